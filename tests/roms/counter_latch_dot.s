; tests/roms/counter_latch_dot.s
;
; The counter latch and HVBJOY against the bus cycle of the access that meets them. A read of
; $2137 latches H and V where the beam stands at the read's own cycle, which comes after its
; instruction's opcode and operand fetches; so does the WRIO ($4201) write whose bit 7 falls; and
; HVBJOY ($4212) answers its blank flags as they stand at its read. Interrupts stay masked
; (I = 1): WAI wakes on the timer one master clock past its dot, and the access under test is
; the first instruction after it, so no DRAM refresh comes between (the wait is not charged any).
; On this slow-ROM board an opcode or operand byte takes 8 master clocks, an I/O register
; access 6.
;
;   sample   wake (line, H)   access                  its cycle at   answer
;   LATCH0   n, 241           LDA $2137               H 265          H 66 (265 / 4)
;   LATCH1   n, 241           LDA $002137             H 273          H 68
;   LATCH2   n, 241           LDA $2136 (A 16-bit)    H 271          H 67, the word's high byte
;   LATCH3   n, 241           STA $4201 (bit 7 off)   H 265          H 66
;   HVB0     n, 1001          LDA $4212               H 1025         $40, the horizontal blank
;   HVB1     224, 1345        LDA $4212               H 5 of 225     $80, the vertical blank
;
; Taken at the instructions' starts, the latch would hold H 60 and HVBJOY answer $00 and $40.
.p816
.smart
.include "snes_header.inc"
.include "init.inc"

QF_HEADER "QF COUNTER LATCH DOT", $20, $00, $05, $00   ; slow LoROM, ROM only, 32 KiB

LATCH   = $0020   ; 4 words: the H each latch sample took
HVB     = $0028   ; 2 bytes: the HVBJOY samples
DONE    = $002A   ; $A5 when every sample ran

; Arms the timer at dot `dot` (with NMITIMEN `enable`) and clears its flag, ready for the WAI.
.macro ARM dot, enable
  ldx #dot
  stx $4207
  lda #enable
  sta $4200
  lda $4211
.endmacro

.segment "CODE"
reset:
  QF_INIT_MACHINE
  QF_MARK_READY
  ldx #224
  stx $4209            ; VTIME, for the last sample

  ARM 60, $10          ; the H-IRQ alone; I stays set
  wai
  lda $2137
  ldy #0
  jsr keep_h

  ARM 60, $10
  wai
  lda f:$002137
  ldy #2
  jsr keep_h

  ARM 60, $10
  rep #$20
  .a16
  wai
  lda $2136
  sep #$20
  .a8
  ldy #4
  jsr keep_h

  lda #$80
  sta $4201            ; WRIO bit 7 on: the next write of 0 latches
  ARM 60, $10
  lda #$00
  wai
  sta $4201
  ldy #6
  jsr keep_h

  ARM 250, $10
  wai
  lda $4212
  sta HVB

  ARM 336, $30         ; the H-IRQ on line VTIME = 224
  wai
  lda $4212
  sta HVB + 1

  stz $4200
  lda #$A5
  sta DONE
forever:
  bra forever

; Stores the latched H (9 bits) as a word at LATCH + Y.
keep_h:
  lda $213F            ; the read resets the flip-flop to the low byte
  lda $213C
  sta LATCH,y
  lda $213C
  and #$01
  sta LATCH + 1,y
  rts

nmi_handler:
irq_handler:
  rti

QF_VECTORS reset, nmi_handler, irq_handler
