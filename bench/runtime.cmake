# The runtime benchmark: an event through a 23-node chain beside 23 plain calls, with the
# allocations each event makes (counted by standing in for the C library's malloc outside
# sanitizer builds).
if(benchmark_FOUND)
  add_executable(runtime_bench ${CMAKE_CURRENT_LIST_DIR}/runtime/runtime_bench.cpp)
  target_link_libraries(runtime_bench PRIVATE zem benchmark::benchmark)
  target_include_directories(runtime_bench PRIVATE ${CMAKE_SOURCE_DIR})
  set_target_properties(runtime_bench PROPERTIES ENABLE_EXPORTS ON)
endif()
