# The composition's tests run the composition's own library (the real node classes under
# it) with a harness in the test executable whose telemetry calls take the place of the
# runtime state's (the executable's definitions come before libzem's).
set(ZEM_COMPOSITION_TEST_DIR ${CMAKE_CURRENT_LIST_DIR})
add_library(zem_composition_harness STATIC ${ZEM_COMPOSITION_TEST_DIR}/harness/ZemCompositionHarness.cpp)
target_include_directories(zem_composition_harness PUBLIC ${ZEM_COMPOSITION_TEST_DIR}/harness)
target_link_libraries(zem_composition_harness PUBLIC zem zem_testsupport)

# Runs after the test targets exist (they are made from tests/**/*_test.cpp below).
function(zem_link_composition_tests)
  file(GLOB tests ${ZEM_COMPOSITION_TEST_DIR}/*_test.cpp)
  foreach(test_source ${tests})
    get_filename_component(name ${test_source} NAME_WE)
    if(TARGET test_composition_${name})
      target_link_libraries(test_composition_${name} PRIVATE
                            "$<LINK_LIBRARY:WHOLE_ARCHIVE,zem_composition_harness,zem_composition>")
      set_tests_properties(composition/${name} PROPERTIES LABELS "composition;runtime")
    endif()
  endforeach()
endfunction()
cmake_language(DEFER CALL zem_link_composition_tests)
