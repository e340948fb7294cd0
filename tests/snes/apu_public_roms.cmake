# tests/snes/apu_public_roms.cmake
#
# The published sound-unit and I/O test programs of the shared test data, each in a process of
# its own, against the verdicts in apu_public_roms_main.cpp. Without the folder (a checkout on its
# own) every one is reported as skipped.
add_executable(apu_public_roms_run ${CMAKE_CURRENT_LIST_DIR}/apu_public_roms_main.cpp)
target_link_libraries(apu_public_roms_run PRIVATE qf_test_support)

set(QF_PUBLIC_SOUND_ROMS
  blargg_2010-03-14_controller_strobebehavior.sfc
  blargg_2010-03-14_exec_io_tests_1-test_exec_from_io.sfc
  blargg_2010-03-14_exec_io_tests_2-test_single_instr.sfc
  blargg_2010-03-14_exec_io_tests_3-test_write_disable.sfc
  blargg_2010-03-14_exec_io_tests_4-test_ram_disable.sfc
  blargg_2010-03-14_speed_2_freezes2.sfc
  blargg_2010-03-14_test_ram_disable_ipl.sfc
  blargg_2010-03-14_test_speed.sfc
  blargg_2010-03-14_test_timer_speed.sfc
  blargg_2010-03-14_test_timer_speed2.sfc
  blargg_2010-03-14_test_timer_speed3.sfc
  blargg_2010-03-14_test_timer_speed_2.sfc
  blargg_2010-03-14_test_timer_stop.sfc
  blargg_2010-03-14_test_timer_stop2.sfc
  spc_mem_access_times.sfc
  spc_timer.sfc)
set(QF_PUBLIC_SOUND_ROM_DIR ${QF_TESTDATA_DIR}/roms/blargg)
foreach(rom IN LISTS QF_PUBLIC_SOUND_ROMS)
  string(REGEX REPLACE "^blargg_2010-03-14_|\\.sfc$" "" short ${rom})
  add_test(NAME public_sound_roms_${short}
           COMMAND apu_public_roms_run ${QF_PUBLIC_SOUND_ROM_DIR} ${rom})
  set_tests_properties(public_sound_roms_${short} PROPERTIES ENVIRONMENT "${QF_TEST_ENV}"
                       SKIP_REGULAR_EXPRESSION "skipped: cannot read")
endforeach()
