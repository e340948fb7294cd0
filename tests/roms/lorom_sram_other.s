; tests/roms/lorom_sram_other.s
;
; Another game on the board of lorom_sram (slow LoROM, 8 KiB of battery RAM): its header has
; another title, and it writes "ZZ" to SRAM $70:0000 and counts its boots in $70:0002. Its battery
; save has the size of lorom_sram's, so only the cartridge's identity tells the two apart.
.p816
.smart
.include "snes_header.inc"
.include "init.inc"
.include "sram_boots.inc"

QF_HEADER "QF OTHER SRAM", $20, $02, $05, $03    ; slow LoROM, ROM + RAM + battery, 8 KiB SRAM
QF_SRAM_BOOTS 'Z', 'Z'
