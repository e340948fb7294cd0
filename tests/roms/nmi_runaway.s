; tests/roms/nmi_runaway.s
;
; A broken image of the kind a damaged dump makes: its NMI vector leads into the main program's
; wait loop, so the NMI handler never reaches an RTI. The loop polls a flag in low RAM that
; nothing ever sets, so it is busy work that no idle shortcut can skip. Every frame's NMI lands
; inside the handler before, pushing one more interrupt frame.
.p816
.smart
.include "snes_header.inc"
.include "init.inc"

QF_HEADER "QF NMI RUNAWAY", $20, $00, $05, $00   ; slow LoROM, ROM only, 32 KiB

WAIT_FLAG = $0030   ; never set
WAKES     = $0032   ; 16-bit, passes the loop made past the flag: stays 0

.segment "CODE"
reset:
  QF_INIT_MACHINE
  QF_MARK_READY
  lda #$80
  sta $4200            ; NMI on
wait_loop:
  lda WAIT_FLAG
  beq wait_loop
  stz WAIT_FLAG
  rep #$20
  .a16
  inc WAKES
  sep #$20
  .a8
  bra wait_loop

unused_irq:
  rti

QF_VECTORS reset, wait_loop, unused_irq
