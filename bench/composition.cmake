# The composition benchmark runs the composition's library with the composition tests'
# harness (in-process telemetry), so it exists with the tests.
if(benchmark_FOUND AND TARGET zem_composition_harness)
  add_executable(composition_bench ${CMAKE_CURRENT_LIST_DIR}/composition/composition_bench.cpp)
  target_link_libraries(composition_bench PRIVATE
                        "$<LINK_LIBRARY:WHOLE_ARCHIVE,zem_composition_harness,zem_composition>" zem benchmark::benchmark)
  set_target_properties(composition_bench PROPERTIES ENABLE_EXPORTS ON)
endif()
