; tests/roms/frame_emu_nmi.s
;
; A program that never leaves emulation mode: 8-bit registers, the stack in page 1. The vblank
; NMI and a V-IRQ at line 100 are counted through the native vectors ($FFEA, $FFEE), which the
; frame drivers use in both modes. The main loop waits with WAI and counts its wake-ups and notes
; S, so a wrong interrupt frame shows as a lost count or a drifting stack.
.p816
.smart
.include "snes_header.inc"

QF_HEADER "QF FRAME EMU NMI", $20, $00, $05, $00   ; slow LoROM, ROM only, 32 KiB

EMU_NMI_COUNT  = $0010
EMU_IRQ_COUNT  = $0012
EMU_MAIN_COUNT = $0018
EMU_MAIN_S     = $001A

.segment "CODE"
reset:
  sei
  ldx #$FF
  txs                  ; S = $01FF; the CPU stays in emulation mode
  lda #$80
  sta $2100
  stz $420B
  stz $420C
  lda #100
  sta $4209
  stz $420A
  lda #$A1
  sta $4200            ; NMI, V-IRQ and the automatic joypad read on
  cli
main_loop:
  wai
  inc EMU_MAIN_COUNT
  tsx
  stx EMU_MAIN_S
  bra main_loop

emu_nmi:
  pha
  inc EMU_NMI_COUNT
  lda $4210
  pla
  rti

emu_irq:
  pha
  inc EMU_IRQ_COUNT
  lda $4211
  pla
  rti

QF_VECTORS reset, emu_nmi, emu_irq
