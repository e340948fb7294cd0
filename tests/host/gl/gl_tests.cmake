# tests/host/gl/gl_tests.cmake
#
# The OpenGL back end and the shader presets in real X windows (Mesa's software rasteriser on
# DISPLAY or an Xvfb of their own): a program of its own so that each windowed test has a timeout
# and the headless suite never opens a GL context.
file(GLOB QF_GL_TEST_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
add_executable(qf_gl_tests ${QF_GL_TEST_SOURCES})
target_link_libraries(qf_gl_tests PRIVATE qf_test_support GTest::gtest GTest::gtest_main ${QF_STB_LIBRARY})
target_include_directories(qf_gl_tests PRIVATE ${QF_STB_INCLUDE_DIR})
set_target_properties(qf_gl_tests PROPERTIES CROSSCOMPILING_EMULATOR "${QF_TEST_LAUNCHER}")
gtest_discover_tests(qf_gl_tests DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 120)
