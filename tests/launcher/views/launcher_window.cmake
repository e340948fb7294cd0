# tests/launcher/views/launcher_window.cmake
#
# The launcher in real windows: a program of its own, so that each of its tests gets a timeout
# (a window that never closes must not hang the suite). Each test sets the X driver for itself;
# the fonts are placed beside the program as beside the game's executable. Every *_xtest.cpp
# beside this file belongs to it; launcher_window_harness.h is their shared fixture.
file(GLOB QF_LAUNCHER_XTESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*_xtest.cpp)
add_executable(launcher_window_tests ${QF_LAUNCHER_XTESTS})
target_link_libraries(launcher_window_tests PRIVATE qf_test_support GTest::gtest GTest::gtest_main)
set_target_properties(launcher_window_tests PROPERTIES CROSSCOMPILING_EMULATOR "${QF_TEST_LAUNCHER}")
gtest_discover_tests(launcher_window_tests DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 120)
qf_place_launcher_fonts(${CMAKE_CURRENT_BINARY_DIR})
