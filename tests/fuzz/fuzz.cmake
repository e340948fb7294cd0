# tests/fuzz/fuzz.cmake
#
# libFuzzer targets, built only in a build configured with clang and QF_FUZZ=ON (the top-level
# CMakeLists then compiles everything with -fsanitize=fuzzer-no-link,address,undefined).
# tests/fuzz/run_savestate_fuzz.sh makes such a build in build-fuzz and runs the target for a
# bounded time; the CTest entry below does the same from inside that build.
if(QF_FUZZ)
  add_executable(savestate_fuzz ${CMAKE_CURRENT_LIST_DIR}/savestate_fuzz.cpp)
  target_link_libraries(savestate_fuzz PRIVATE qf_all)
  target_compile_definitions(savestate_fuzz PRIVATE QF_TEST_ROM_DIR="${CMAKE_BINARY_DIR}/tests/roms")
  target_link_options(savestate_fuzz PRIVATE -fsanitize=fuzzer)
  add_dependencies(savestate_fuzz qf_test_roms)
  add_test(NAME savestate_fuzz_60s
           COMMAND ${CMAKE_CURRENT_LIST_DIR}/run_savestate_fuzz.sh --no-build 60
           WORKING_DIRECTORY ${CMAKE_BINARY_DIR})
  set_tests_properties(savestate_fuzz_60s PROPERTIES
    ENVIRONMENT "${QF_TEST_ENV};QF_FUZZ_BUILD_DIR=${CMAKE_BINARY_DIR}" TIMEOUT 600)
endif()
