# tests/runtime/machine_rebuild.cmake
#
# A machine built after another one in the same process must run as the first machine of a
# fresh process runs: for every ordered pair of these test ROMs (a ROM after itself too), the
# second's frames after the first's are compared with its frames in a process of its own. The
# sanitizer build runs the pairs that start with the first ROM and each ROM after itself.
add_executable(machine_rebuild_run ${CMAKE_CURRENT_LIST_DIR}/machine_rebuild_main.cpp)
target_link_libraries(machine_rebuild_run PRIVATE qf_test_support)
if(TARGET qf_test_roms)
  add_dependencies(machine_rebuild_run qf_test_roms)
endif()

set(QF_REBUILD_ROMS busy_lorom superfx_fill sa1_duo pad_demo idle_loops_hirom idle_lookalike_hirom
    lorom_sram cx4_demo sdd1_dma)
foreach(first IN LISTS QF_REBUILD_ROMS)
  foreach(second IN LISTS QF_REBUILD_ROMS)
    if(QF_SANITIZE AND NOT first STREQUAL second AND NOT first STREQUAL "busy_lorom")
      continue()
    endif()
    add_test(NAME machine_rebuild_${first}_then_${second}
             COMMAND machine_rebuild_run ${first}.sfc ${second}.sfc)
    set_tests_properties(machine_rebuild_${first}_then_${second} PROPERTIES
      ENVIRONMENT "${QF_TEST_ENV}")
  endforeach()
endforeach()
