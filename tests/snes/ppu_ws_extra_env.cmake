# tests/snes/ppu_ws_extra_env.cmake
#
# PpuWsExtraOverride reads OSTRAVEIL_WS_EXTRA once per process, so a negative value is tried in
# a process of its own.
add_executable(qf_ppu_ws_extra_env ${CMAKE_CURRENT_LIST_DIR}/ppu_ws_extra_env_main.cpp)
target_link_libraries(qf_ppu_ws_extra_env PRIVATE qf_test_support GTest::gtest GTest::gtest_main)
add_test(NAME PpuWidescreen.NegativeExtraOverrideIsClamped COMMAND qf_ppu_ws_extra_env)
set_tests_properties(PpuWidescreen.NegativeExtraOverrideIsClamped PROPERTIES
  ENVIRONMENT "${QF_TEST_ENV};OSTRAVEIL_WS_EXTRA=-40")
