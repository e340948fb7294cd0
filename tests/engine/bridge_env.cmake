# The bridge's developer switches are read once per process: one process per setting.
add_executable(bridge_env ${CMAKE_CURRENT_LIST_DIR}/bridge_env_main.cpp)
target_include_directories(bridge_env PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(bridge_env PRIVATE qf_test_support GTest::gtest GTest::gtest_main)
if(TARGET qf_test_roms)
  add_dependencies(bridge_env qf_test_roms)
endif()

set(QF_BRIDGE_TARGETS_FILE ${CMAKE_CURRENT_BINARY_DIR}/bridge_forced_targets.txt)
file(WRITE ${QF_BRIDGE_TARGETS_FILE} "c08000\nzz\n80:1234\n008100\n")
set(QF_BRIDGE_WLOG_FILE ${CMAKE_CURRENT_BINARY_DIR}/bridge_wlog_state.txt)

# name | gtest filter | environment (comma-separated)
set(QF_BRIDGE_ENV_CASES
  "step_cap_below_minimum|BridgeEnv.StepCap*|OSTRAVEIL_INTERP_STEP_CAP=500,QF_EXPECT_STEP_CAP=1000"
  "step_cap_garbage|BridgeEnv.StepCap*|OSTRAVEIL_INTERP_STEP_CAP=lots,QF_EXPECT_STEP_CAP=1000"
  "step_cap_2500|BridgeEnv.StepCap*|OSTRAVEIL_INTERP_STEP_CAP=2500,QF_EXPECT_STEP_CAP=2500"
  "noapu|BridgeEnv.NoApu*|OSTRAVEIL_INTERP_NOAPU=1"
  "no_d9ff|BridgeEnv.NmiWaitSkipOff|OSTRAVEIL_NO_D9FF=1"
  "no_d9ff_zero|BridgeEnv.NmiWaitSkipOn|OSTRAVEIL_NO_D9FF=0"
  "no_vblank_ff|BridgeEnv.VblankFastForwardOff|OSTRAVEIL_NO_VBLANK_FF=yes"
  "no_pollgate|BridgeEnv.PollGateOff*|OSTRAVEIL_NO_POLLGATE=1,OSTRAVEIL_INTERP_STEP_CAP=1000"
  "flush_every_step|BridgeEnv.FlushThreshold|OSTRAVEIL_LLE_APU_FLUSH_THRESH=-5,QF_EXPECT_THRESH=0"
  "flush_threshold_hex|BridgeEnv.FlushThreshold|OSTRAVEIL_LLE_APU_FLUSH_THRESH=0x100,QF_EXPECT_THRESH=256"
  "flush_threshold_default|BridgeEnv.FlushThreshold|QF_EXPECT_THRESH=1024"
  "forced_target_file|BridgeEnv.ForcedTargetFile|OSTRAVEIL_LLE_INTERP_TARGET_FILE=${QF_BRIDGE_TARGETS_FILE}"
  "interp_target|BridgeEnv.InterpTarget|OSTRAVEIL_LLE_INTERP_TARGET=808100"
  "no_scheduler_bounce|BridgeEnv.SchedulerBounceOff|OSTRAVEIL_LLE_BOUNCE=0"
  "c2watch|BridgeEnv.C2Watch*|OSTRAVEIL_C2WATCH=1"
  "wlog_state|BridgeEnv.WlogState*|OSTRAVEIL_WLOG_STATE=1,OSTRAVEIL_WLOG_ADDR=0150:0151:${QF_BRIDGE_WLOG_FILE},QF_EXPECT_WLOG_FILE=${QF_BRIDGE_WLOG_FILE}"
  "fresh_process|BridgeEnv.FreshProcess*|"
)
foreach(entry IN LISTS QF_BRIDGE_ENV_CASES)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 name)
  list(GET fields 1 filter)
  list(LENGTH fields n)
  set(env "${QF_TEST_ENV}")
  if(n GREATER 2)
    list(GET fields 2 extra)
    if(NOT extra STREQUAL "")
      string(REPLACE "," ";" extra "${extra}")
      list(APPEND env ${extra})
    endif()
  endif()
  add_test(NAME bridge_env.${name} COMMAND bridge_env --gtest_filter=${filter})
  set_tests_properties(bridge_env.${name} PROPERTIES ENVIRONMENT "${env}")
endforeach()
