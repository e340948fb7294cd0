# tests/snes/ws_shadow_oom.cmake
#
# The widescreen shadow's world buffers under allocation failure. The program replaces malloc
# and calloc for its whole process (it fails the n-th allocation on request), so it runs apart
# from qf_tests, and only in the plain build: under the sanitizers the allocator is theirs.
if(QF_SANITIZE)
  return()
endif()
add_executable(qf_ws_shadow_oom ${CMAKE_CURRENT_LIST_DIR}/ws_shadow_oom_main.cpp)
target_link_libraries(qf_ws_shadow_oom PRIVATE qf_test_support GTest::gtest GTest::gtest_main)
add_test(NAME WsShadow.AllocationIsAllOrNothing COMMAND qf_ws_shadow_oom)
set_tests_properties(WsShadow.AllocationIsAllOrNothing PROPERTIES ENVIRONMENT "${QF_TEST_ENV}")
