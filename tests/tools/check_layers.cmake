# tests/tools/check_layers.cmake
#
# The layer rule of the top-level CMakeLists.txt over the whole source tree: no file includes a
# header of a layer above its own.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME Layers.NoUpwardInclude
         COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/check_layers.py ${CMAKE_SOURCE_DIR})

# The checker's own test runs it on trees it writes (tests/tools/check_layers_test.cpp).
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/check_layers_test.cpp PROPERTIES
                            COMPILE_DEFINITIONS QF_PYTHON3="${Python3_EXECUTABLE}")
