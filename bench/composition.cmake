# The composition benchmark runs on the composition tests' objects (the composition's
# sources with the stand-ins of the stateful node classes), so it exists with the tests.
if(benchmark_FOUND AND TARGET zem_composition_under_test)
  add_executable(composition_bench ${CMAKE_CURRENT_LIST_DIR}/composition/composition_bench.cpp)
  target_link_libraries(composition_bench PRIVATE zem zem_composition_under_test benchmark::benchmark)
  set_target_properties(composition_bench PROPERTIES ENABLE_EXPORTS ON)
endif()
