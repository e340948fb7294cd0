# tests/snes/coprocessors/sdd1_trace_probe.cmake
#
# The probe program of sdd1_trace_test.cpp: the S-DD1's developer switch is read once per
# process, so the runs with and without it are processes of their own.
add_executable(sdd1_trace_probe ${CMAKE_CURRENT_LIST_DIR}/sdd1_trace_probe.cpp)
target_link_libraries(sdd1_trace_probe PRIVATE qf_test_support)
if(TARGET qf_test_roms)
  add_dependencies(sdd1_trace_probe qf_test_roms)
endif()
add_dependencies(qf_tests sdd1_trace_probe)
target_compile_definitions(qf_tests PRIVATE QF_SDD1_TRACE_PROBE="$<TARGET_FILE:sdd1_trace_probe>")
