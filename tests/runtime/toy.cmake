# The toy composition: the real process entry and runtime around a three-node stand-in graph,
# so that start, runner traffic and stop are tested over real sockets.
add_executable(zem_toy_composition ${CMAKE_SOURCE_DIR}/runtime/main.cpp
               ${CMAKE_SOURCE_DIR}/tests/runtime/toy/ZemToyComposition.cpp)
target_link_libraries(zem_toy_composition PRIVATE zem)
set_target_properties(zem_toy_composition PROPERTIES ENABLE_EXPORTS ON
                      RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/runtime)
