; tests/roms/lorom_sram_64k.s
;
; A LoROM board with 64 KiB of battery RAM ($70:0000-$71:7FFF): it writes "SK" to SRAM $70:0000
; and counts its boots in $70:0002, as lorom_sram does with its 8 KiB.
.p816
.smart
.include "snes_header.inc"
.include "init.inc"
.include "sram_boots.inc"

QF_HEADER "QF LOROM SRAM 64K", $20, $02, $05, $06    ; slow LoROM, ROM + RAM + battery, 64 KiB SRAM
QF_SRAM_BOOTS 'S', 'K'
