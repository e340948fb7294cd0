; tests/roms/nmi_three_frames.s
;
; An NMI handler whose work spans three frames, guarded as games guard such a handler: the NMIs
; that land while it works find the busy flag set, count themselves and return at once. The
; work is a running sum over NMI_WORK_STEPS passes of a shift register, so any pass dropped or
; run twice shows in the sum. The handler then disables NMI, so the sum is made once; the main
; loop waits with WAI and counts its wake-ups and notes S after each one.
.p816
.smart
.include "snes_header.inc"
.include "init.inc"

QF_HEADER "QF NMI THREE FRAMES", $20, $00, $05, $00   ; slow LoROM, ROM only, 32 KiB

NMI_WORK_STEPS = 3900
BUSY        = $0020   ; 8-bit, the handler is at work
WORK_STARTS = $0022   ; 16-bit, NMIs that started the work
WORK_DONE   = $0024   ; 16-bit, NMIs that finished it
NESTED      = $0026   ; 16-bit, NMIs that found the handler busy
SUM         = $0028   ; 16-bit, the work's result
LFSR        = $002A   ; 16-bit shift register of the work
MAIN_WAKES  = $002C   ; 16-bit, wake-ups of the main loop
MAIN_S      = $002E   ; 16-bit, S in the main loop

.segment "CODE"
reset:
  QF_INIT_MACHINE
  rep #$20
  .a16
  lda #$ACE1
  sta LFSR
  sep #$20
  .a8
  QF_MARK_READY
  lda #$80
  sta $4200            ; NMI on
  cli
main_loop:
  wai
  rep #$30
  .a16
  .i16
  inc MAIN_WAKES
  tsc
  sta MAIN_S
  sep #$20
  .a8
  bra main_loop

nmi:
  rep #$30
  .a16
  .i16
  pha
  phx
  sep #$20
  .a8
  lda $4210            ; acknowledge
  lda BUSY
  bne nested
  inc BUSY
  rep #$20
  .a16
  inc WORK_STARTS
  ldx #NMI_WORK_STEPS
work:
  lda LFSR
  lsr a
  bcc :+
  eor #$B400
: sta LFSR
  clc
  adc SUM
  sta SUM
  dex
  bne work
  inc WORK_DONE
  sep #$20
  .a8
  stz $4200            ; the work is made once
  stz BUSY
  bra done
nested:
  rep #$20
  .a16
  inc NESTED
done:
  rep #$30
  .a16
  .i16
  plx
  pla
  rti

unused_irq:
  rti

QF_VECTORS reset, nmi, unused_irq
