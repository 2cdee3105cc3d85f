# The program that the URL tests copy into a folder of their own and start from "/".
add_executable(zem_url_normalize ${CMAKE_SOURCE_DIR}/tests/type/helpers/ZemUrlNormalizeProcess.cpp)
target_link_libraries(zem_url_normalize PRIVATE zem)
set_target_properties(zem_url_normalize PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/type)
