; tests/roms/lorom_basic.s
;
; The smallest well-formed LoROM program: starts up, enables the vblank NMI and the automatic
; joypad read, marks itself ready and waits for interrupts forever. NMIs are counted at
; QF_NMI_COUNT.
.p816
.smart
.include "snes_header.inc"
.include "init.inc"

QF_HEADER "QF LOROM BASIC", $20, $00, $05, $00   ; slow LoROM, ROM only, 32 KiB

.segment "CODE"
reset:
  QF_INIT_MACHINE
  QF_MARK_READY
  lda #$81
  sta $4200            ; NMI and the automatic joypad read on
  cli
main_loop:
  wai
  bra main_loop

  QF_COUNTING_HANDLERS

QF_VECTORS reset, qf_nmi, qf_irq
