# tests/fuzz/fuzz.cmake
#
# libFuzzer targets, built only in the sanitizer build made with clang and QF_FUZZ=ON (setup.sh
# --tests configures build-san that way; the top-level CMakeLists then compiles every file with
# AddressSanitizer, UndefinedBehaviorSanitizer and fuzzer coverage). Each target gets a CTest entry
# that fuzzes it for a bounded time through run_fuzz.sh, which seeds the corpus from the target
# itself (QF_FUZZ_WRITE_SEEDS) and keeps any reproducer under <build>/fuzz/<name>/artifacts.
#
# qf_add_fuzz_target(NAME SECONDS SOURCE... [MAX_LEN n]) adds one.
if(NOT QF_FUZZ)
  return()
endif()

function(qf_add_fuzz_target name seconds)
  cmake_parse_arguments(FUZZ "" "MAX_LEN" "" ${ARGN})
  if(NOT FUZZ_MAX_LEN)
    set(FUZZ_MAX_LEN 4096)
  endif()
  add_executable(${name} ${FUZZ_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE qf_test_support)
  target_compile_definitions(${name} PRIVATE QF_TEST_ROM_DIR="${CMAKE_BINARY_DIR}/tests/roms")
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  add_dependencies(${name} qf_test_roms)
  add_test(NAME Fuzz.${name}
           COMMAND ${CMAKE_CURRENT_LIST_DIR}/run_fuzz.sh $<TARGET_FILE:${name}>
                   ${CMAKE_BINARY_DIR}/fuzz/${name} ${seconds} ${FUZZ_MAX_LEN})
  set_tests_properties(Fuzz.${name} PROPERTIES ENVIRONMENT "${QF_TEST_ENV}"
                       TIMEOUT ${seconds}0)
endfunction()

# Save states of the busy test program, loaded and then run for two frames.
qf_add_fuzz_target(savestate_fuzz 60 ${CMAKE_CURRENT_LIST_DIR}/savestate_fuzz.cpp MAX_LEN 400000)
# IPS and BPS patches through the ROM patch applier.
qf_add_fuzz_target(rom_patch_fuzz 20 ${CMAKE_CURRENT_LIST_DIR}/rom_patch_fuzz.cpp MAX_LEN 70000)
# IPS, IPS32 and BPS patches through the launcher's patch engine.
qf_add_fuzz_target(launcher_patch_fuzz 20 ${CMAKE_CURRENT_LIST_DIR}/launcher_patch_fuzz.cpp MAX_LEN 70000)
# ".snesmod" archives in memory: the directory walk, the name rule, inflate and the CRC-32. zlib
# only makes the deflated seeds.
find_package(ZLIB REQUIRED)
qf_add_fuzz_target(mod_archive_fuzz 40 ${CMAKE_CURRENT_LIST_DIR}/mod_archive_fuzz.cpp MAX_LEN 65536)
target_link_libraries(mod_archive_fuzz PRIVATE ZLIB::ZLIB)
# Package manifests and state.toml from a buffer.
qf_add_fuzz_target(mod_manifest_fuzz 40 ${CMAKE_CURRENT_LIST_DIR}/mod_manifest_fuzz.cpp MAX_LEN 8192)
# The settings readers, each fed files it writes into a scratch folder: config.ini with an
# include and config.local.ini through the reader, its conversions and its writer; keybinds.ini
# through its reader and writer; test scripts with 64 ticks; shader presets without GL.
qf_add_fuzz_target(config_ini_fuzz 20 ${CMAKE_CURRENT_LIST_DIR}/config_ini_fuzz.cpp MAX_LEN 8192)
qf_add_fuzz_target(keybinds_ini_fuzz 30 ${CMAKE_CURRENT_LIST_DIR}/keybinds_ini_fuzz.cpp MAX_LEN 4096)
qf_add_fuzz_target(test_script_fuzz 20 ${CMAKE_CURRENT_LIST_DIR}/test_script_fuzz.cpp MAX_LEN 4096)
qf_add_fuzz_target(shader_preset_fuzz 20 ${CMAKE_CURRENT_LIST_DIR}/shader_preset_fuzz.cpp MAX_LEN 4096)
# ROM images of every board the loader knows, each loaded and run for three frames.
qf_add_fuzz_target(rom_loader_fuzz 60 ${CMAKE_CURRENT_LIST_DIR}/rom_loader_fuzz.cpp MAX_LEN 33000)
