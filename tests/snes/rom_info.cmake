# tests/snes/rom_info.cmake
#
# The rom_info demo on the assembled test ROMs: what it reports about the loader's decision,
# the cartridge and the reset vector.
set(QF_ROM_INFO_LOROM_REPORT
  "chosen header: +candidate 0 at \\$07FC0 \\(no copier header\\)\ntitle: +\"QF LOROM BASIC       \"\n.*cartridge: +type 1 \\(lorom\\)\nmap: +LoROM[^\n]*\nROM: +32768 bytes mapped \\(32768 loaded\\)\nSRAM: +0 bytes\nreset vector: +\\$8000 \\(header \\$8000\\), first opcode \\$78\n")
add_test(NAME RomInfo.ReportsLoRomBasic COMMAND rom_info ${QF_TEST_ROM_DIR}/lorom_basic.sfc)
set_tests_properties(RomInfo.ReportsLoRomBasic PROPERTIES PASS_REGULAR_EXPRESSION "${QF_ROM_INFO_LOROM_REPORT}")

set(QF_ROM_INFO_HIROM_REPORT
  "chosen header: +candidate 2 at \\$0FFC0 \\(no copier header\\)\n.*cartridge: +type 2 \\(hirom\\)\n.*SRAM: +0 bytes\nreset vector: +\\$8000 \\(header \\$8000\\), first opcode \\$78\n")
add_test(NAME RomInfo.ReportsHiRomBasic COMMAND rom_info ${QF_TEST_ROM_DIR}/hirom_basic.sfc)
set_tests_properties(RomInfo.ReportsHiRomBasic PROPERTIES PASS_REGULAR_EXPRESSION "${QF_ROM_INFO_HIROM_REPORT}")

add_test(NAME RomInfo.ReportsTheBatteryRam COMMAND rom_info ${QF_TEST_ROM_DIR}/lorom_sram.sfc)
set_tests_properties(RomInfo.ReportsTheBatteryRam PROPERTIES PASS_REGULAR_EXPRESSION "\nSRAM: +8192 bytes\n")

add_test(NAME RomInfo.FailsOnAMissingFile COMMAND rom_info ${QF_TEST_ROM_DIR}/no_such_rom.sfc)
set_tests_properties(RomInfo.FailsOnAMissingFile PROPERTIES WILL_FAIL TRUE)

# What is not a ROM image is refused before it is read: a device that never ends, and a file
# larger than any image (made sparse, so it takes no disk space).
add_test(NAME RomInfo.RefusesADeviceWithoutReadingIt COMMAND rom_info /dev/zero)
set_tests_properties(RomInfo.RefusesADeviceWithoutReadingIt PROPERTIES
  PASS_REGULAR_EXPRESSION "rom_info: /dev/zero is not a regular file\n" TIMEOUT 30)
set(QF_ROM_INFO_BIG ${CMAKE_CURRENT_BINARY_DIR}/rom_info_too_big.sfc)
add_test(NAME RomInfo.RefusesAFileLargerThanAnyRomWithoutReadingIt
  COMMAND sh -c "truncate -s 16777729 \"$2\" && \"$1\" \"$2\"; status=$?; rm -f \"$2\"; exit $status"
          sh $<TARGET_FILE:rom_info> ${QF_ROM_INFO_BIG})
set_tests_properties(RomInfo.RefusesAFileLargerThanAnyRomWithoutReadingIt PROPERTIES
  PASS_REGULAR_EXPRESSION "rom_info_too_big.sfc is 16777729 bytes, more than a ROM image can be \\(16777728 bytes\\)\n"
  TIMEOUT 30)
