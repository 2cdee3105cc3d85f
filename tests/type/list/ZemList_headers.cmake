# The list headers are C contracts: one C source includes those of this folder's element
# types and calls through them, so that a C++-only construct in them breaks the build.
add_library(zem_list_c_headers OBJECT ${CMAKE_SOURCE_DIR}/tests/type/list/ZemList_headers_check.c)
target_include_directories(zem_list_c_headers PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_options(zem_list_c_headers PRIVATE -std=c11 -pedantic)
