# The window benchmark shows frames in a graphics window on a private X server started by
# the tests' fixture, so it exists with the test support library.
if(benchmark_FOUND AND TARGET zem_testsupport)
  add_executable(window_bench ${CMAKE_CURRENT_LIST_DIR}/window/window_bench.cpp)
  target_link_libraries(window_bench PRIVATE zem zem_testsupport benchmark::benchmark)
  target_include_directories(window_bench PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  set_target_properties(window_bench PROPERTIES ENABLE_EXPORTS ON)
endif()
