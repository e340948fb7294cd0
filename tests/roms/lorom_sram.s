; tests/roms/lorom_sram.s
;
; A LoROM board with 8 KiB of battery RAM. At start-up the program writes "QF" to SRAM $70:0000
; and counts its boots in the byte at $70:0002, then idles like lorom_basic.
.p816
.smart
.include "snes_header.inc"
.include "init.inc"

QF_HEADER "QF LOROM SRAM", $20, $02, $05, $03    ; slow LoROM, ROM + RAM + battery, 8 KiB SRAM

SRAM = $700000

.segment "CODE"
reset:
  QF_INIT_MACHINE
  lda #'Q'
  sta f:SRAM
  lda #'F'
  sta f:SRAM + 1
  lda f:SRAM + 2
  inc a
  sta f:SRAM + 2
  QF_MARK_READY
  lda #$81
  sta $4200
  cli
main_loop:
  wai
  bra main_loop

  QF_COUNTING_HANDLERS

QF_VECTORS reset, qf_nmi, qf_irq
