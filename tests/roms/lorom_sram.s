; tests/roms/lorom_sram.s
;
; A LoROM board with 8 KiB of battery RAM. At start-up the program writes "QF" to SRAM $70:0000
; and counts its boots in the byte at $70:0002, then idles like lorom_basic.
.p816
.smart
.include "snes_header.inc"
.include "init.inc"
.include "sram_boots.inc"

QF_HEADER "QF LOROM SRAM", $20, $02, $05, $03    ; slow LoROM, ROM + RAM + battery, 8 KiB SRAM
QF_SRAM_BOOTS 'Q', 'F'
