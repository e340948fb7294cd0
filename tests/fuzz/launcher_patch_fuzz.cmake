# tests/fuzz/launcher_patch_fuzz.cmake
#
# The libFuzzer target of the launcher's patch engine, compiled by clang on its own (whatever
# compiler builds the rest) with -fsanitize=fuzzer,address,undefined from the few sources it
# needs, and only when clang++ is installed. The CTest entry fuzzes for a bounded time through
# run_rom_patch_fuzz.sh (its work folder sits beside the binary, apart from the runtime
# applier's); without clang there is neither.
find_program(QF_FUZZ_CLANGXX NAMES clang++)
if(QF_FUZZ_CLANGXX)
  set(launcher_patch_fuzz_sources
    ${CMAKE_CURRENT_LIST_DIR}/launcher_patch_fuzz.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/patch_writer.cpp
    ${CMAKE_SOURCE_DIR}/launcher/launcher_patch_engine.cpp
    ${CMAKE_SOURCE_DIR}/launcher/crc32.cpp
    ${CMAKE_SOURCE_DIR}/host/crc32.cpp)
  set(launcher_patch_fuzz_binary ${CMAKE_BINARY_DIR}/tests/launcher_patch_fuzz/launcher_patch_fuzzer)
  add_custom_command(
    OUTPUT ${launcher_patch_fuzz_binary}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/tests/launcher_patch_fuzz
    COMMAND ${QF_FUZZ_CLANGXX} -std=c++20 -g -O1 -fno-omit-frame-pointer
            -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
            -I${CMAKE_SOURCE_DIR} -I${CMAKE_SOURCE_DIR}/tests
            ${launcher_patch_fuzz_sources} -o ${launcher_patch_fuzz_binary}
    DEPENDS ${launcher_patch_fuzz_sources}
            ${CMAKE_SOURCE_DIR}/launcher/launcher_patch_engine.h ${CMAKE_SOURCE_DIR}/launcher/crc32.h
            ${CMAKE_SOURCE_DIR}/tests/support/patch_writer.h
    COMMENT "Building the launcher patch fuzzer with clang"
    VERBATIM)
  add_custom_target(launcher_patch_fuzz ALL DEPENDS ${launcher_patch_fuzz_binary})
  add_test(NAME launcher_patch_fuzz_30s
           COMMAND ${CMAKE_CURRENT_LIST_DIR}/run_rom_patch_fuzz.sh ${launcher_patch_fuzz_binary} 30)
  set_tests_properties(launcher_patch_fuzz_30s PROPERTIES TIMEOUT 300)
endif()
