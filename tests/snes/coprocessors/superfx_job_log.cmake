# tests/snes/coprocessors/superfx_job_log.cmake
#
# The Super FX job log is process-wide and never reset, so the test that counts every job ever
# started runs in a process of its own.
add_executable(qf_superfx_job_log ${CMAKE_CURRENT_LIST_DIR}/superfx_job_log_main.cpp)
target_link_libraries(qf_superfx_job_log PRIVATE qf_test_support GTest::gtest GTest::gtest_main)
add_test(NAME SuperFxJobLog.RingKeepsTheNewest COMMAND qf_superfx_job_log)
set_tests_properties(SuperFxJobLog.RingKeepsTheNewest PROPERTIES ENVIRONMENT "${QF_TEST_ENV}")
