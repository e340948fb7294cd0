# tests/roms/roms.cmake
#
# Test ROM fixtures: small 65816 programs assembled with ca65 and linked with ld65 into complete
# images with internal headers, vectors and fixed checksums, in ${CMAKE_BINARY_DIR}/tests/roms
# (the QF_TEST_ROM_DIR that test code sees). The aggregate target qf_test_roms builds them all;
# qf_tests and the benchmarks depend on it.
#
# Adding a ROM is two lines: write tests/roms/<name>.s (include "snes_header.inc" and
# "init.inc", use QF_HEADER, QF_VECTORS and QF_INIT_MACHINE; see lorom_basic.s), pick or write a
# linker config (lorom.cfg: 32 KiB LoROM; hirom.cfg: 64 KiB HiROM), and add
#
#   qf_add_test_rom(NAME <name> SOURCE <name>.s CONFIG lorom.cfg)
#
# at the end of this file. OUTPUT_EXT changes the extension (default .sfc). Sources and configs
# are taken relative to this folder; every *.inc here is a dependency of every ROM.

find_program(QF_CA65 ca65 REQUIRED)
find_program(QF_LD65 ld65 REQUIRED)
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(QF_TEST_ROM_SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR})
set(QF_TEST_ROM_DIR ${CMAKE_BINARY_DIR}/tests/roms)
set(QF_TEST_ROM_CHECKSUM_TOOL ${CMAKE_SOURCE_DIR}/tools/snes_fix_checksum.py)
file(MAKE_DIRECTORY ${QF_TEST_ROM_DIR})
file(GLOB QF_TEST_ROM_INCLUDES CONFIGURE_DEPENDS ${QF_TEST_ROM_SOURCE_DIR}/*.inc)

add_custom_target(qf_test_roms ALL)

function(qf_add_test_rom)
  cmake_parse_arguments(ROM "" "NAME;SOURCE;CONFIG;OUTPUT_EXT" "" ${ARGN})
  if(NOT ROM_NAME OR NOT ROM_SOURCE OR NOT ROM_CONFIG)
    message(FATAL_ERROR "qf_add_test_rom needs NAME, SOURCE and CONFIG")
  endif()
  if(NOT ROM_OUTPUT_EXT)
    set(ROM_OUTPUT_EXT .sfc)
  endif()
  set(source ${QF_TEST_ROM_SOURCE_DIR}/${ROM_SOURCE})
  set(config ${QF_TEST_ROM_SOURCE_DIR}/${ROM_CONFIG})
  set(object ${QF_TEST_ROM_DIR}/${ROM_NAME}.o)
  set(linked ${QF_TEST_ROM_DIR}/${ROM_NAME}.linked)
  set(image ${QF_TEST_ROM_DIR}/${ROM_NAME}${ROM_OUTPUT_EXT})
  add_custom_command(
    OUTPUT ${image}
    COMMAND ${QF_CA65} --cpu 65816 -I ${QF_TEST_ROM_SOURCE_DIR} -o ${object} ${source}
    COMMAND ${QF_LD65} -C ${config} -o ${linked} ${object}
    COMMAND ${Python3_EXECUTABLE} ${QF_TEST_ROM_CHECKSUM_TOOL} ${linked} ${image}
    DEPENDS ${source} ${config} ${QF_TEST_ROM_INCLUDES} ${QF_TEST_ROM_CHECKSUM_TOOL}
    BYPRODUCTS ${object} ${linked}
    COMMENT "Assembling test ROM ${ROM_NAME}${ROM_OUTPUT_EXT}"
    VERBATIM)
  add_custom_target(qf_test_rom_${ROM_NAME} DEPENDS ${image})
  add_dependencies(qf_test_roms qf_test_rom_${ROM_NAME})
  set_property(GLOBAL APPEND PROPERTY QF_TEST_ROM_IMAGES ${ROM_NAME}${ROM_OUTPUT_EXT})
endfunction()

qf_add_test_rom(NAME lorom_basic SOURCE lorom_basic.s CONFIG lorom.cfg)
qf_add_test_rom(NAME hirom_basic SOURCE hirom_basic.s CONFIG hirom.cfg)
qf_add_test_rom(NAME lorom_sram SOURCE lorom_sram.s CONFIG lorom.cfg)
qf_add_test_rom(NAME lorom_sram_other SOURCE lorom_sram_other.s CONFIG lorom.cfg)
qf_add_test_rom(NAME lorom_sram_64k SOURCE lorom_sram_64k.s CONFIG lorom.cfg)
qf_add_test_rom(NAME frame_virq_lorom SOURCE frame_virq_lorom.s CONFIG lorom.cfg)
qf_add_test_rom(NAME frame_virq_hirom SOURCE frame_virq_hirom.s CONFIG hirom.cfg)
qf_add_test_rom(NAME frame_emu_nmi SOURCE frame_emu_nmi.s CONFIG lorom.cfg)
qf_add_test_rom(NAME idle_loops_hirom SOURCE idle_loops_hirom.s CONFIG hirom_idle.cfg)
qf_add_test_rom(NAME idle_lookalike_hirom SOURCE idle_lookalike_hirom.s CONFIG hirom_idle.cfg)
qf_add_test_rom(NAME busy_lorom SOURCE busy_lorom.s CONFIG lorom.cfg)
qf_add_test_rom(NAME nmi_runaway SOURCE nmi_runaway.s CONFIG lorom.cfg)
qf_add_test_rom(NAME nmi_three_frames SOURCE nmi_three_frames.s CONFIG lorom.cfg)
qf_add_test_rom(NAME hirq_palette SOURCE hirq_palette.s CONFIG lorom.cfg)
qf_add_test_rom(NAME apu_port_echo SOURCE apu_port_echo.s CONFIG lorom.cfg)
qf_add_test_rom(NAME sdd1_dma SOURCE sdd1_dma.s CONFIG lorom.cfg)
qf_add_test_rom(NAME pad_demo SOURCE pad_demo.s CONFIG lorom.cfg)
qf_add_test_rom(NAME sa1_duo SOURCE sa1_duo.s CONFIG lorom.cfg)
qf_add_test_rom(NAME cx4_demo SOURCE cx4_demo.s CONFIG cx4.cfg)
qf_add_test_rom(NAME superfx_2bpp SOURCE superfx_2bpp.s CONFIG lorom.cfg)
qf_add_test_rom(NAME superfx_4bpp SOURCE superfx_4bpp.s CONFIG lorom.cfg)
qf_add_test_rom(NAME superfx_8bpp SOURCE superfx_8bpp.s CONFIG lorom.cfg)
qf_add_test_rom(NAME superfx_fill SOURCE superfx_fill.s CONFIG lorom.cfg)
qf_add_test_rom(NAME superfx_window SOURCE superfx_window.s CONFIG lorom.cfg)
qf_add_test_rom(NAME obsel_hdma SOURCE obsel_hdma.s CONFIG lorom.cfg)
qf_add_test_rom(NAME hirq_dma_column SOURCE hirq_dma_column.s CONFIG lorom.cfg)
qf_add_test_rom(NAME hirq_dma_long SOURCE hirq_dma_long.s CONFIG lorom.cfg)
qf_add_test_rom(NAME nmi_enable SOURCE nmi_enable.s CONFIG lorom.cfg)
qf_add_test_rom(NAME irq_enable SOURCE irq_enable.s CONFIG lorom.cfg)
qf_add_test_rom(NAME irq_timeup_dot SOURCE irq_timeup_dot.s CONFIG lorom.cfg)
qf_add_test_rom(NAME counter_latch_dot SOURCE counter_latch_dot.s CONFIG lorom.cfg)
qf_add_test_rom(NAME irq_unmask SOURCE irq_unmask.s CONFIG lorom.cfg)
qf_add_test_rom(NAME interrupt_write_dot SOURCE interrupt_write_dot.s CONFIG lorom.cfg)
qf_add_test_rom(NAME irq_dma_hold SOURCE irq_dma_hold.s CONFIG lorom.cfg)
qf_add_test_rom(NAME cpu_stop SOURCE cpu_stop.s CONFIG lorom.cfg)
qf_add_test_rom(NAME nmi_rdnmi_dot SOURCE nmi_rdnmi_dot.s CONFIG lorom.cfg)
qf_add_test_rom(NAME hdma_midframe SOURCE hdma_midframe.s CONFIG lorom.cfg)
qf_add_test_rom(NAME dma_hblank_vram SOURCE dma_hblank_vram.s CONFIG lorom.cfg)
qf_add_test_rom(NAME apu_tone_dma SOURCE apu_tone_dma.s CONFIG lorom.cfg)
qf_add_test_rom(NAME irq_last_cycle SOURCE irq_last_cycle.s CONFIG lorom.cfg)
