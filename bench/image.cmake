# image_bench (built by the loop over bench/*_bench.cpp) also reads frames as a runner does.
if(TARGET image_bench AND TARGET zem_runner)
  target_link_libraries(image_bench PRIVATE zem_runner)
endif()
