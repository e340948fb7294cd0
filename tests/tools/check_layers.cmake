# tests/tools/check_layers.cmake
#
# The layer rule of the top-level CMakeLists.txt over the whole source tree: no file includes a
# header of a layer above its own.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME Layers.NoUpwardInclude
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/check_layers.py ${CMAKE_SOURCE_DIR})
