# tests/e2e/e2e.cmake
#
# The program end to end: quarrelfield_e2e copies the built executable into fresh folders and
# runs it on the pad demo ROM, headless with the dummy drivers, and once in a real X window
# (DISPLAY, or an Xvfb it starts; skipped with a message when there is neither). identity_probe is
# the same program with a stock-ROM identity, which the mod catalog needs.
add_executable(identity_probe ${CMAKE_CURRENT_LIST_DIR}/identity_probe.cpp)
target_link_libraries(identity_probe PRIVATE qf_all)
set_target_properties(identity_probe PROPERTIES ENABLE_EXPORTS ON)
add_executable(quarrelfield_e2e ${CMAKE_CURRENT_LIST_DIR}/quarrelfield_e2e.cpp)
target_link_libraries(quarrelfield_e2e PRIVATE qf_test_support GTest::gtest GTest::gtest_main)
target_compile_definitions(quarrelfield_e2e PRIVATE QF_QUARRELFIELD="$<TARGET_FILE:quarrelfield>"
                           QF_IDENTITY_PROBE="$<TARGET_FILE:identity_probe>")
add_dependencies(quarrelfield_e2e quarrelfield identity_probe qf_test_roms)
set_target_properties(quarrelfield_e2e PROPERTIES CROSSCOMPILING_EMULATOR "${QF_TEST_LAUNCHER}")
gtest_discover_tests(quarrelfield_e2e DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 600)

# PLAY in the launcher before the game starts the game: a program that runs the host for a
# descriptor expecting the pad demo (its "host" mode) and tests it from outside.
add_executable(launcher_play_e2e ${CMAKE_CURRENT_LIST_DIR}/launcher_play_e2e.cpp)
target_link_libraries(launcher_play_e2e PRIVATE qf_test_support GTest::gtest)
add_dependencies(launcher_play_e2e qf_test_roms)
set_target_properties(launcher_play_e2e PROPERTIES CROSSCOMPILING_EMULATOR "${QF_TEST_LAUNCHER}")
gtest_discover_tests(launcher_play_e2e DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 180)
