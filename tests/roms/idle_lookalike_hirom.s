; tests/roms/idle_lookalike_hirom.s
;
; A wait that stands where the game's NMI-wait loop stands and looks like it, but is another
; loop: at $C0:84B2 it reads $DB, not $D9 (LDA $DB / BEQ), with the V-IRQ at line 216 enabled
; as the game has it. The bridge's NMI-wait skip must check the bytes and leave this loop to the
; interpreter: a skip that read $D9 here would never see the flag that the IRQ sets.
; Each frame:
;   1. vblank NMI (counted); the main loop wakes from WAI, clears $DB, counts the frame and
;      writes its count as the backdrop colour;
;   2. at $C0:84B2 it waits for $DB, which the V-IRQ at line 216 sets;
;   3. it waits with WAI for the next NMI.
; $D9 stays 0 throughout.
.p816
.smart
.include "snes_header.inc"
.include "init.inc"

QF_HEADER "QF IDLE LOOKALIKE", $31, $00, $06, $00   ; fast HiROM, ROM only, 64 KiB

LOOK_FLAG   = $00DB    ; set by the line-216 IRQ
LOOK_FRAMES = $0020    ; 16-bit, frames seen by the main loop

.segment "CODE"
reset:
  QF_INIT_MACHINE
  lda #$01
  sta $420D            ; FastROM
  lda #216
  sta $4209
  stz $420A
  stz $212C            ; backdrop only
  lda #$0F
  sta $2100
  QF_MARK_READY
  lda #$A1
  sta $4200            ; NMI, V-IRQ and the automatic joypad read on
  cli
  jml $C00000 | frame_top

frame_top:             ; runs in bank $C0
  wai
  stz LOOK_FLAG
  rep #$20
  .a16
  inc LOOK_FRAMES
  sep #$20
  .a8
  stz $2121
  lda LOOK_FRAMES
  sta $2122
  lda LOOK_FRAMES + 1
  and #$7F
  sta $2122
  jmp flag_wait

.segment "IDLE"
  .res $84B2 - $84A3, $EA
flag_wait:             ; $C0:84B2
  lda LOOK_FLAG
  beq flag_wait
  jmp frame_top        ; $C0:84B6
  .assert flag_wait = $84B2, error, "the wait must sit where the game's NMI-wait loop sits"

.segment "CODE"
QF_COUNTING_HANDLERS

look_irq:
  rep #$20
  .a16
  pha
  inc QF_IRQ_COUNT
  sep #$20
  .a8
  lda $4211
  lda #1
  sta LOOK_FLAG
  rep #$20
  .a16
  pla
  rti
  .a8

QF_VECTORS reset, qf_nmi, look_irq
