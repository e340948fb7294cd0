# tests/runtime/idle_shortcuts.cmake
#
# The idle shortcuts of quiescent runs, each switched off by its environment variable in a
# process of its own, must leave the frames of the idle-loop test program exactly as they are
# with every shortcut on; the NMI-wait skip must also save most of the interpreted steps. The
# vblank fast-forward only acts for runs without a deadline, which the frame drivers never make,
# so switching it off changes nothing at all.
add_executable(idle_shortcuts_run ${CMAKE_CURRENT_LIST_DIR}/idle_shortcuts_main.cpp)
target_link_libraries(idle_shortcuts_run PRIVATE qf_test_support)
if(TARGET qf_test_roms)
  add_dependencies(idle_shortcuts_run qf_test_roms)
endif()

set(QF_IDLE_ROM ${QF_TEST_ROM_DIR}/idle_loops_hirom.sfc)
set(QF_IDLE_OUT ${CMAKE_CURRENT_BINARY_DIR}/idle_shortcuts)
file(MAKE_DIRECTORY ${QF_IDLE_OUT})
set(QF_IDLE_CASES
  "all_on|"
  "no_d9ff|OSTRAVEIL_NO_D9FF=1"
  "no_vblank_ff|OSTRAVEIL_NO_VBLANK_FF=1"
  "no_loop_detect|OSTRAVEIL_NO_LOOP_DETECT=1")
foreach(entry IN LISTS QF_IDLE_CASES)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 name)
  list(LENGTH parts count)
  set(env "${QF_TEST_ENV}")
  if(count GREATER 1)
    list(GET parts 1 switch)
    if(switch)
      list(APPEND env "${switch}")
    endif()
  endif()
  add_test(NAME idle_shortcuts_${name}
           COMMAND idle_shortcuts_run ${QF_IDLE_ROM} 300 ${QF_IDLE_OUT}/${name}.txt)
  set_tests_properties(idle_shortcuts_${name} PROPERTIES
    ENVIRONMENT "${env}" FIXTURES_SETUP idle_shortcuts)
endforeach()
add_test(NAME idle_shortcuts_compare
         COMMAND idle_shortcuts_run --compare ${QF_IDLE_OUT}/all_on.txt
                 ${QF_IDLE_OUT}/no_d9ff.txt fewer
                 ${QF_IDLE_OUT}/no_vblank_ff.txt same
                 ${QF_IDLE_OUT}/no_loop_detect.txt fewer)
set_tests_properties(idle_shortcuts_compare PROPERTIES FIXTURES_REQUIRED idle_shortcuts)
