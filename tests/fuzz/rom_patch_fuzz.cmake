# tests/fuzz/rom_patch_fuzz.cmake
#
# The libFuzzer target of the ROM patch applier, compiled by clang on its own (whatever compiler
# builds the rest) with -fsanitize=fuzzer,address,undefined from the few sources it needs, and
# only when clang++ is installed. The CTest entry fuzzes for a bounded time through
# run_rom_patch_fuzz.sh, which keeps any reproducer; without clang there is neither.
find_program(QF_FUZZ_CLANGXX NAMES clang++)
if(QF_FUZZ_CLANGXX)
  set(rom_patch_fuzz_sources
    ${CMAKE_CURRENT_LIST_DIR}/rom_patch_fuzz.cpp
    ${CMAKE_SOURCE_DIR}/tests/support/patch_writer.cpp
    ${CMAKE_SOURCE_DIR}/runtime/rom_patch.cpp
    ${CMAKE_SOURCE_DIR}/host/util.cpp
    ${CMAKE_SOURCE_DIR}/host/crc32.cpp)
  set(rom_patch_fuzz_binary ${CMAKE_BINARY_DIR}/tests/rom_patch_fuzzer)
  add_custom_command(
    OUTPUT ${rom_patch_fuzz_binary}
    COMMAND ${QF_FUZZ_CLANGXX} -std=c++20 -g -O1 -fno-omit-frame-pointer
            -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
            -I${CMAKE_SOURCE_DIR} -I${CMAKE_SOURCE_DIR}/tests
            ${rom_patch_fuzz_sources} -o ${rom_patch_fuzz_binary}
    DEPENDS ${rom_patch_fuzz_sources}
            ${CMAKE_SOURCE_DIR}/runtime/rom_patch.h ${CMAKE_SOURCE_DIR}/host/util.h
            ${CMAKE_SOURCE_DIR}/tests/support/patch_writer.h
    COMMENT "Building the ROM patch fuzzer with clang"
    VERBATIM)
  add_custom_target(rom_patch_fuzz ALL DEPENDS ${rom_patch_fuzz_binary})
  add_test(NAME rom_patch_fuzz_30s
           COMMAND ${CMAKE_CURRENT_LIST_DIR}/run_rom_patch_fuzz.sh ${rom_patch_fuzz_binary} 30)
  set_tests_properties(rom_patch_fuzz_30s PROPERTIES TIMEOUT 300)
endif()
