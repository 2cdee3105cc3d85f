# The second process of the interprocess image tests.
add_executable(zem_image_process ${CMAKE_SOURCE_DIR}/tests/type/helpers/ZemImageProcess.cpp)
target_link_libraries(zem_image_process PRIVATE zem)
set_target_properties(zem_image_process PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/type)
