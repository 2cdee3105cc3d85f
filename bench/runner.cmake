# The runner benchmark: round trips between the runner library and the toy composition over
# the real sockets (its process is built with the tests).
if(benchmark_FOUND AND TARGET zem_runner AND TARGET zem_toy_composition)
  add_executable(runner_bench ${CMAKE_CURRENT_LIST_DIR}/runner/runner_bench.cpp)
  target_link_libraries(runner_bench PRIVATE zem_runner benchmark::benchmark)
  target_include_directories(runner_bench PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_definitions(runner_bench PRIVATE ZEM_BINARY_DIR="${CMAKE_BINARY_DIR}")
  add_dependencies(runner_bench zem_toy_composition)
endif()
