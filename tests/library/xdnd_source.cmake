# The test-only drag source that the window drop tests run as another application.
find_package(X11 REQUIRED)
add_executable(zem_xdnd_source ${CMAKE_SOURCE_DIR}/tests/library/helpers/ZemXdndSource.cpp)
target_link_libraries(zem_xdnd_source PRIVATE X11::X11)
set_target_properties(zem_xdnd_source PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/library)
