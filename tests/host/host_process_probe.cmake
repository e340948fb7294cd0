# tests/host/host_process_probe.cmake
#
# The probe program of host_process_test.cpp: crash handlers, Die and the relaunch end or start
# processes, so they are exercised in a program of their own that the tests run.
add_executable(host_process_probe ${CMAKE_CURRENT_LIST_DIR}/host_process_probe.cpp)
target_link_libraries(host_process_probe PRIVATE qf_all)
add_dependencies(qf_tests host_process_probe)
target_compile_definitions(qf_tests PRIVATE QF_HOST_PROCESS_PROBE="$<TARGET_FILE:host_process_probe>")
