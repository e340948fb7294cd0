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
