# tests/runtime/diagnostics/post_mortem_probe.cmake
#
# The probe program of post_mortem_test.cpp: every way a run can end (a normal exit, Die, the
# crash drill, a fault, an abort, a crash inside the report writer) ends the process, so each runs
# in a program of its own. Its symbols are exported so the report can name its stack frames.
find_package(nlohmann_json 3 REQUIRED)
add_executable(post_mortem_probe ${CMAKE_CURRENT_LIST_DIR}/post_mortem_probe.cpp)
target_link_libraries(post_mortem_probe PRIVATE qf_all)
set_target_properties(post_mortem_probe PROPERTIES ENABLE_EXPORTS ON)
add_dependencies(qf_tests post_mortem_probe)
target_compile_definitions(qf_tests PRIVATE QF_POST_MORTEM_PROBE="$<TARGET_FILE:post_mortem_probe>")
target_link_libraries(qf_tests PRIVATE nlohmann_json::nlohmann_json)
