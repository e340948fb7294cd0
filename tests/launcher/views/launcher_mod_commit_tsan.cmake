# tests/launcher/views/launcher_mod_commit_tsan.cmake
#
# The mod commit job's tests once more under ThreadSanitizer: the commit module with the launcher
# core, the host utilities and the platform layer compiled a second time with -fsanitize=thread,
# so that a race between the worker's result and the frame loop's poll fails CTest. Left out of
# the AddressSanitizer and fuzzing builds, as the jobs' TSan program is.
if(NOT QF_SANITIZE AND NOT QF_FUZZ)
  set(tsan_commit_sources ${QF_LAUNCHER_SOURCES})
  list(FILTER tsan_commit_sources EXCLUDE REGEX "/launcher_mod_provider\\.cpp$")
  add_executable(launcher_mod_commit_tsan
    ${CMAKE_CURRENT_LIST_DIR}/launcher_mod_commit_test.cpp
    ${CMAKE_SOURCE_DIR}/launcher/views/launcher_mod_commit.cpp
    ${tsan_commit_sources} ${QF_HOST_UTIL_SOURCES} ${QF_PLATFORM_SOURCES})
  target_include_directories(launcher_mod_commit_tsan PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests ${QF_STB_INCLUDE_DIR})
  target_compile_options(launcher_mod_commit_tsan PRIVATE -fsanitize=thread -fno-omit-frame-pointer -g -O1)
  target_link_options(launcher_mod_commit_tsan PRIVATE -fsanitize=thread)
  target_link_libraries(launcher_mod_commit_tsan PRIVATE SDL2::SDL2 ${QF_STB_LIBRARY} Freetype::Freetype PkgConfig::QF_HARFBUZZ
    Threads::Threads GTest::gtest GTest::gtest_main)
  add_test(NAME LauncherModCommit.ThreadSanitizer COMMAND launcher_mod_commit_tsan)
  set_tests_properties(LauncherModCommit.ThreadSanitizer PROPERTIES
    ENVIRONMENT "${QF_TEST_ENV};TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1" TIMEOUT 300)
endif()
