; tests/roms/nmi_rdnmi_dot.s
;
; RDNMI ($4210) read around the dot at which the vblank flag rises: H 0 of line 225. A read
; answers the flag (bit 7, with the CPU version 2 in the low bits) as it stands at the read's own
; bus cycle, the last of its instruction, and clears it. NMI stays off, so only the reads see the
; flag; the timer IRQ is masked (I = 1) and only wakes WAI.
;
; One sample a frame. WAI with the H and V IRQ at line 224, dot D wakes one master clock past
; H 4D; from there, on this slow-ROM board (8 master clocks an opcode or operand byte, 6 an I/O
; register access), with W = 4D + 1:
;   LDA $4211   TIMEUP cleared                 (W to W+30)
;   LDA $4210   r1, read at W+54               (W+30 to W+60)
;   LDX $4210   r2, read at W+84               (W+60 to W+90)
;   LDY $4210   r3, read at W+114              (W+90 to W+120)
;   ...         r4, some 9,000 master clocks later, in vblank
; and the flag rises at W' = 1364 on line 224's count.
;
;   sample  D    W     r1   r2   r3   r4
;   0       300  1201  $02  $02  $02  $82   all before the rise
;   1       324  1297  $02  $82  $02  $02   rises during r2's instruction, before its read
;   2       331  1325  $82  $02  $02  $02   rises during r1's instruction, before its read
;   3       335  1341  $82  $02  $02  $02   rises before r1's instruction
;
; Then the flag's end: not read in vblank, it is down again after the frame wraps (WRAPPED, read
; on line 10: $02).
.p816
.smart
.include "snes_header.inc"
.include "init.inc"

QF_HEADER "QF NMI RDNMI DOT", $20, $00, $05, $00   ; slow LoROM, ROM only, 32 KiB

INDEX   = $0020
R1      = $0030   ; 4 bytes, one a sample
R2      = $0034
R3      = $0038
R4      = $003C
WRAPPED = $0040
DONE    = $0041   ; $A5 when every sample ran

.segment "CODE"
reset:
  QF_INIT_MACHINE
  QF_MARK_READY
  sep #$10
  .i8
  lda #224
  sta $4209
  stz $420A
  ldx #0
sample:
  stx INDEX
  lda dots,x
  sta $4207
  lda #1
  sta $4208            ; HTIME = 256 + dots[x]
  lda #$30
  sta $4200            ; H and V IRQ at (224, D); I stays set
  lda #200
  jsr qf_wait_line
  wai
  lda $4211
  lda $4210
  ldx $4210
  ldy $4210
  stz $4200
  phx
  ldx INDEX
  sta R1,x
  pla
  sta R2,x
  tya
  sta R3,x
  ldy #0               ; some 9,000 master clocks
: dey
  bne :-
  lda $4210
  sta R4,x
  inx
  cpx #4
  bne sample

  lda #200
  jsr qf_wait_line
  lda #10
  jsr qf_wait_line
  lda $4210
  sta WRAPPED
  lda #$A5
  sta DONE
forever:
  bra forever

QF_WAIT_LINE_ROUTINE

dots:
  .byte 300 - 256, 324 - 256, 331 - 256, 335 - 256

nmi_handler:
irq_handler:
  rti

QF_VECTORS reset, nmi_handler, irq_handler
