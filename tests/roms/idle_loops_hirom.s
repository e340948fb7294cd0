; tests/roms/idle_loops_hirom.s
;
; A frame built from the game's idle patterns, on a fast HiROM board whose main loop runs in bank
; $C0. Each frame:
;   1. vblank NMI (counted); the main loop wakes from WAI, clears the NMI-wait flag $D9, stirs
;      WRAM, writes the backdrop colour and an APU port;
;   2. at $C0:84A3 it polls HVBJOY until vertical blank ends;
;   3. at $C0:84A8 it waits in a loop of plain WRAM reads ($7E:00DA) for the V-IRQ at line 100,
;      whose handler sets $DA and moves VTIME to 216;
;   4. at $C0:84B2 it waits in the game's NMI-wait loop (LDA $D9 / BEQ) for the V-IRQ at line
;      216, whose handler sets $D9 and moves VTIME back to 100;
;   5. it waits with WAI for the next NMI.
; Every wait ends at an interrupt and the frame ends in WAI, so the idle shortcuts may change how
; a wait is timed inside the frame but not what the frame leaves in WRAM, the picture or the
; master clock at its end.
.p816
.smart
.include "snes_header.inc"
.include "init.inc"

QF_HEADER "QF IDLE LOOPS HIROM", $31, $00, $06, $00   ; fast HiROM, ROM only, 64 KiB

IDLE_NMI_WAIT = $00D9    ; the game's NMI-wait flag
IDLE_IRQ_WAIT = $00DA    ; set by the line-100 IRQ
IDLE_VTIME    = $00E0    ; the VTIME last programmed
IDLE_FRAMES   = $0020    ; 16-bit, frames seen by the main loop
IDLE_LFSR     = $0022
IDLE_STIR     = $0100    ; 16 bytes

.segment "CODE"
reset:
  QF_INIT_MACHINE
  lda #$01
  sta $420D            ; FastROM
  rep #$20
  .a16
  lda #$ACE1
  sta IDLE_LFSR
  sep #$20
  .a8
  lda #100
  sta $4209
  sta IDLE_VTIME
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
  stz IDLE_NMI_WAIT
  rep #$30
  .a16
  .i16
  inc IDLE_FRAMES
  ldx #$000E
stir:
  lda IDLE_LFSR
  lsr a
  bcc :+
  eor #$B400
: sta IDLE_LFSR
  sta IDLE_STIR,x
  dex
  dex
  bpl stir
  sep #$20
  .a8
  stz $2121
  lda IDLE_FRAMES
  sta $2122
  lda IDLE_FRAMES + 1
  and #$7F
  sta $2122
  lda IDLE_FRAMES
  and #$0F
  sta $2141
  jmp vblank_end_wait

.segment "IDLE"
vblank_end_wait:       ; $C0:84A3
  lda $4212
  bmi vblank_end_wait
irq_wait:              ; $C0:84A8
  lda f:$7E0000 | IDLE_IRQ_WAIT
  beq irq_wait
  stz a:IDLE_IRQ_WAIT  ; $C0:84AE
  nop
nmi_wait:              ; $C0:84B2
  lda IDLE_NMI_WAIT
  beq nmi_wait
  jmp frame_top        ; $C0:84B6
  .assert vblank_end_wait = $84A3, error, "the HVBJOY loop must sit at $84A3"
  .assert nmi_wait = $84B2, error, "the NMI-wait loop must sit at $84B2"

.segment "CODE"
idle_nmi:
  rep #$20
  .a16
  pha
  inc QF_NMI_COUNT
  sep #$20
  .a8
  lda $4210
  rep #$20
  .a16
  pla
  rti

idle_irq:
  rep #$20
  .a16
  pha
  inc QF_IRQ_COUNT
  sep #$20
  .a8
  lda $4211
  lda IDLE_VTIME
  cmp #100
  bne @at216
  lda #1
  sta IDLE_IRQ_WAIT
  lda #216
  bra @program
@at216:
  lda #1
  sta IDLE_NMI_WAIT
  lda #100
@program:
  sta $4209
  sta IDLE_VTIME
  rep #$20
  .a16
  pla
  rti
  .a8

QF_VECTORS reset, idle_nmi, idle_irq
