# The fuzz targets: each tests/fuzz/<Name>_fuzz.cpp, with its seed corpus (and the inputs
# kept from faults found) in tests/fuzz/corpus/<Name>/.
# - With QUELLORA_FUZZ (clang): libFuzzer executables tests/fuzz/zem_fuzz_<Name> in the build
#   folder; scripts/fuzz.sh builds and runs them.
# - In every other build with the tests: the same targets replay their corpora, one CTest
#   test fuzz/<Name> each.
include_guard(GLOBAL)
file(GLOB ZEM_FUZZ_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/fuzz/*_fuzz.cpp)
foreach(fuzz_source ${ZEM_FUZZ_SOURCES})
  get_filename_component(fuzz_name ${fuzz_source} NAME_WE)
  string(REGEX REPLACE "_fuzz$" "" fuzz_name "${fuzz_name}")
  set(fuzz_target zem_fuzz_${fuzz_name})
  if(QUELLORA_FUZZ)
    add_executable(${fuzz_target} ${fuzz_source})
    target_link_options(${fuzz_target} PRIVATE -fsanitize=fuzzer)
  else()
    add_executable(${fuzz_target} ${fuzz_source} ${CMAKE_SOURCE_DIR}/tests/fuzz/ZemFuzzReplay.cpp)
    add_test(NAME fuzz/${fuzz_name} COMMAND ${fuzz_target} ${CMAKE_SOURCE_DIR}/tests/fuzz/corpus/${fuzz_name})
    set_tests_properties(fuzz/${fuzz_name} PROPERTIES TIMEOUT 600 LABELS fuzz)
  endif()
  target_link_libraries(${fuzz_target} PRIVATE zem)
  if(TARGET zem_runner)
    target_link_libraries(${fuzz_target} PRIVATE zem_runner)
  endif()
  target_include_directories(${fuzz_target} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  # Exported: the control-request target is its own composition, found by name.
  set_target_properties(${fuzz_target} PROPERTIES ENABLE_EXPORTS ON RUNTIME_OUTPUT_DIRECTORY
                                                  ${CMAKE_BINARY_DIR}/tests/fuzz)
endforeach()
