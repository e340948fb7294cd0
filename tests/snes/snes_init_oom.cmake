# tests/snes/snes_init_oom.cmake
#
# snes_init under allocation failure. The program replaces malloc and calloc for its whole
# process (it fails the n-th allocation on request), so it runs apart from qf_tests, and only in
# the plain build: under the sanitizers the allocator is theirs.
if(QF_SANITIZE)
  return()
endif()
add_executable(qf_snes_init_oom ${CMAKE_CURRENT_LIST_DIR}/snes_init_oom_main.cpp)
target_link_libraries(qf_snes_init_oom PRIVATE qf_test_support GTest::gtest GTest::gtest_main)
add_test(NAME SnesInit.OutOfMemory COMMAND qf_snes_init_oom)
set_tests_properties(SnesInit.OutOfMemory PROPERTIES ENVIRONMENT "${QF_TEST_ENV}")
