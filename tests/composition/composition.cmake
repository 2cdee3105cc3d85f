# The composition's tests. The composition's sources belong to the executable, so the tests
# compile them (with the simple node classes) into one object library of their own, together
# with test stand-ins: for the six stateful node classes always, and for a type module
# tests/composition/standin/type/<path>.cpp only while type/<path>.h does not exist in the
# tree (then the real module is used instead). The stand-ins' headers are found after the
# tree's.
set(ZEM_COMPOSITION_TEST_DIR ${CMAKE_CURRENT_LIST_DIR})
file(GLOB_RECURSE zem_composition_standins CONFIGURE_DEPENDS ${ZEM_COMPOSITION_TEST_DIR}/standin/*.cpp)
set(zem_composition_test_sources ${ZEM_COMPOSITION_SOURCES})
foreach(standin ${zem_composition_standins})
  file(RELATIVE_PATH rel ${ZEM_COMPOSITION_TEST_DIR}/standin ${standin})
  string(REGEX REPLACE "\\.cpp$" ".h" header ${rel})
  # The stateful node classes are always stood in for: these tests are about the event
  # flow, not about GL or audio devices (the test executable's definitions take the place
  # of libzem's).
  if(rel MATCHES "^node/" OR NOT EXISTS ${CMAKE_SOURCE_DIR}/${header})
    list(APPEND zem_composition_test_sources ${standin})
  endif()
endforeach()
# The simple node classes whose types are still missing from the tree are compiled again
# here, where they see the stand-in types (their copies in libzem are then empty).
file(GLOB_RECURSE zem_simple_node_sources CONFIGURE_DEPENDS
     ${CMAKE_SOURCE_DIR}/node/zem.data/*.cpp ${CMAKE_SOURCE_DIR}/node/zem.list/*.cpp
     ${CMAKE_SOURCE_DIR}/node/zem.math/*.cpp ${CMAKE_SOURCE_DIR}/node/zem.point/*.cpp
     ${CMAKE_SOURCE_DIR}/node/zem.transform/*.cpp ${CMAKE_SOURCE_DIR}/node/zem.image/zem.image.get.width.cpp
     ${CMAKE_SOURCE_DIR}/node/quv.point/*.cpp ${CMAKE_SOURCE_DIR}/node/zem.select/*.cpp
     ${CMAKE_SOURCE_DIR}/node/zem.in/*.cpp ${CMAKE_SOURCE_DIR}/node/zem.out/*.cpp
     ${CMAKE_SOURCE_DIR}/node/zem.event/*.cpp)
# A class whose first line's __has_include names only files of the tree is complete in libzem
# already; only the others are compiled again here (two copies would break the one
# definition rule).
foreach(node_source ${zem_simple_node_sources})
  file(STRINGS ${node_source} first_line LIMIT_COUNT 1)
  string(REGEX MATCHALL "__has_include\\(\"[^\"]+\"\\)" needed "${first_line}")
  set(in_libzem TRUE)
  foreach(item ${needed})
    string(REGEX REPLACE "__has_include\\(\"([^\"]+)\"\\)" "\\1" header "${item}")
    if(NOT EXISTS ${CMAKE_SOURCE_DIR}/${header})
      set(in_libzem FALSE)
    endif()
  endforeach()
  if(NOT in_libzem)
    list(APPEND zem_composition_test_sources ${node_source})
  endif()
endforeach()
list(APPEND zem_composition_test_sources ${ZEM_COMPOSITION_TEST_DIR}/harness/ZemCompositionHarness.cpp)

if(EXISTS ${CMAKE_SOURCE_DIR}/platform/ZemRuntimeServices.h)
  add_library(zem_composition_under_test OBJECT ${zem_composition_test_sources})
  target_include_directories(zem_composition_under_test PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated
                             ${ZEM_COMPOSITION_TEST_DIR}/standin ${ZEM_COMPOSITION_TEST_DIR}/harness)
  target_link_libraries(zem_composition_under_test PUBLIC PkgConfig::ZEMDEPS Threads::Threads)

  # Runs after the test targets exist (they are made from tests/**/*_test.cpp below).
  function(zem_link_composition_tests)
    file(GLOB tests ${ZEM_COMPOSITION_TEST_DIR}/*_test.cpp)
    foreach(test_source ${tests})
      get_filename_component(name ${test_source} NAME_WE)
      if(TARGET test_composition_${name})
        target_link_libraries(test_composition_${name} PRIVATE zem_composition_under_test)
        set_tests_properties(composition/${name} PROPERTIES LABELS "composition;runtime")
      endif()
    endforeach()
  endfunction()
  cmake_language(DEFER CALL zem_link_composition_tests)
endif()

# The composition and the simple node classes pick up optional modules with __has_include,
# which no dependency scanner sees. Every configure (a new module's sources re-run it) gives
# them a definition that names which of those modules are present, so that a module's
# arrival recompiles them.
set(zem_optional_modules
    type/ZemReal.h type/ZemInteger.h type/ZemBoolean.h type/ZemPoint2d.h type/ZemTransform2d.h type/ZemColor.h
    type/ZemAnchor.h type/ZemOrientation.h type/ZemMultisample.h type/ZemImageColorDepth.h type/ZemImage.h
    type/ZemLayer.h type/ZemAudioSamples.h type/ZemAudioInputDevice.h type/ZemSceneObject.h
    type/list/ZemList_ZemReal.h type/list/ZemList_ZemPoint2d.h type/list/ZemList_ZemLayer.h
    type/list/ZemList_ZemAudioSamples.h node/zem.audio/zem.audio.receive.h node/zem.audio/zem.audio.image.waveform2.h
    node/zem.image/zem.image.color.adjust.h node/zem.layer/zem.layer.make.scaled.h
    node/zem.layer/zem.layer.render.image2.h)
set(zem_optional_signature "")
foreach(module ${zem_optional_modules})
  if(EXISTS ${CMAKE_SOURCE_DIR}/${module})
    string(APPEND zem_optional_signature 1)
  else()
    string(APPEND zem_optional_signature 0)
  endif()
endforeach()
file(GLOB_RECURSE zem_optional_users CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/composition/*.cpp
     ${CMAKE_SOURCE_DIR}/node/zem.data/*.cpp ${CMAKE_SOURCE_DIR}/node/zem.list/*.cpp
     ${CMAKE_SOURCE_DIR}/node/zem.math/*.cpp ${CMAKE_SOURCE_DIR}/node/zem.point/*.cpp
     ${CMAKE_SOURCE_DIR}/node/zem.transform/*.cpp ${CMAKE_SOURCE_DIR}/node/zem.image/zem.image.get.width.cpp
     ${CMAKE_SOURCE_DIR}/node/quv.point/*.cpp ${CMAKE_SOURCE_DIR}/node/zem.select/*.cpp
     ${CMAKE_SOURCE_DIR}/node/zem.in/*.cpp ${CMAKE_SOURCE_DIR}/node/zem.out/*.cpp)
set_property(SOURCE ${zem_optional_users} ${zem_composition_standins} APPEND PROPERTY COMPILE_DEFINITIONS
             ZEM_OPTIONAL_MODULES=${zem_optional_signature})
