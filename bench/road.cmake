# The reference program: the composition's frame in bare GL (no library of ours), the floor
# the road benchmark compares against.
add_executable(reference_gl ${CMAKE_CURRENT_LIST_DIR}/reference/reference_gl.cpp)
target_link_libraries(reference_gl PRIVATE PkgConfig::ZEMDEPS)

# The road benchmark drives the real composition executable through the runner library and
# listens to a private audio server started by the tests' fixture, so it exists with both.
if(benchmark_FOUND AND TARGET zem_runner AND TARGET zem_testsupport AND TARGET quellora)
  add_executable(road_bench ${CMAKE_CURRENT_LIST_DIR}/road/road_bench.cpp)
  target_link_libraries(road_bench PRIVATE zem zem_runner zem_testsupport benchmark::benchmark)
  target_include_directories(road_bench PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(road_bench PRIVATE ZEM_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                                                ZEM_BINARY_DIR="${CMAKE_BINARY_DIR}")
  add_dependencies(road_bench quellora reference_gl)
  if(TARGET test_bench_RoadBench_test)
    add_dependencies(test_bench_RoadBench_test road_bench reference_gl)
  endif()
endif()
