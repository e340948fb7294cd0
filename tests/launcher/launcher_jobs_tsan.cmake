# tests/launcher/launcher_jobs_tsan.cmake
#
# The background-job tests once more under ThreadSanitizer: the launcher core, the host utilities
# and the platform layer compiled a second time with -fsanitize=thread into one test program of
# their own, so that a data race between the worker and the frame loop's poll fails CTest. It is
# left out of the AddressSanitizer and fuzzing builds, whose instrumentation cannot be combined
# with ThreadSanitizer's. The mod provider module, which hands the mod runtime's catalog over,
# stays out: the jobs never reach it, and the mod runtime is not compiled in.
if(NOT QF_SANITIZE AND NOT QF_FUZZ)
  set(tsan_launcher_sources ${QF_LAUNCHER_SOURCES})
  list(FILTER tsan_launcher_sources EXCLUDE REGEX "/launcher_mod_provider\\.cpp$")
  add_executable(launcher_jobs_tsan
    ${CMAKE_CURRENT_LIST_DIR}/launcher_jobs_test.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/temp_dir.cpp
    ${tsan_launcher_sources} ${QF_HOST_UTIL_SOURCES} ${QF_PLATFORM_SOURCES})
  target_include_directories(launcher_jobs_tsan PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests ${QF_STB_INCLUDE_DIR})
  target_compile_options(launcher_jobs_tsan PRIVATE -fsanitize=thread -fno-omit-frame-pointer -g -O1)
  target_link_options(launcher_jobs_tsan PRIVATE -fsanitize=thread)
  target_link_libraries(launcher_jobs_tsan PRIVATE SDL2::SDL2 ${QF_STB_LIBRARY} Freetype::Freetype PkgConfig::QF_HARFBUZZ
    Threads::Threads GTest::gtest GTest::gtest_main)
  add_test(NAME LauncherJobs.ThreadSanitizer COMMAND launcher_jobs_tsan)
  set_tests_properties(LauncherJobs.ThreadSanitizer PROPERTIES
    ENVIRONMENT "${QF_TEST_ENV};TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1" TIMEOUT 300)
endif()
