; tests/roms/irq_timeup_dot.s
;
; TIMEUP ($4211) read around the dot at which the timer IRQ's flag rises. A read answers the
; flag as it stands at the read's own bus cycle, the last of its instruction, and clears it;
; the flag rises at the dot HTIME of the line (the H-IRQ alone here). Interrupts stay masked
; (I = 1), so only the reads see the flag.
;
; Each sample takes one line. WAI with HTIME 60 wakes one master clock past dot 60 (H 241);
; from there, on this slow-ROM board (8 master clocks an opcode or operand byte, 6 an I/O
; register access):
;   STY $4207   HTIME = D, written at H 265           (241-271)
;   LDA $4211   r0, read at H 295                      (271-301)
;   LDX $4211   r1, read at H 325                      (301-331)
;   LDY $4211   r2, read at H 355                      (331-361)
;   ...         r3, read some 40 master clocks later
; and the flag rises again at H 4D. r0 also sees the flag that woke the WAI.
;
;   sample  D   H 4D   r0   r1   r2   r3
;   0       70  280    $80  $00  $00  $00   rises during r0's instruction, before its read
;   1       77  308    $80  $80  $00  $00   during r1's, before its read
;   2       85  340    $80  $00  $80  $00   during r2's
;   3       95  380    $80  $00  $00  $80   after r2
;
; Then the flag's other rules: it stays up until it is read (STAYS: read three lines after the
; wake, $80), and turning both timer enables off clears it (CLEARED: $00).
.p816
.smart
.include "snes_header.inc"
.include "init.inc"

QF_HEADER "QF IRQ TIMEUP DOT", $20, $00, $05, $00   ; slow LoROM, ROM only, 32 KiB

INDEX   = $0020
R0      = $0030   ; 4 bytes, one a sample
R1      = $0034
R2      = $0038
R3      = $003C
STAYS   = $0040
CLEARED = $0041
DONE    = $0042   ; $A5 when every sample ran

.segment "CODE"
reset:
  QF_INIT_MACHINE
  QF_MARK_READY
  sep #$10
  .i8
  lda #$10
  sta $4200            ; the H-IRQ alone; I stays set
  ldx #0
sample:
  stx INDEX
  lda #60
  sta $4207
  stz $4208
  lda $4211            ; no flag left from before
  ldy dots,x
  wai                  ; wakes at H 241
  sty $4207
  lda $4211
  ldx $4211
  ldy $4211
  nop
  nop
  xba
  lda $4211
  xba
  phx
  ldx INDEX
  sta R0,x
  pla
  sta R1,x
  tya
  sta R2,x
  xba
  sta R3,x
  inx
  cpx #4
  bne sample

  lda #60
  sta $4207
  lda $4211
  wai
  ldy #3
: lda $2137
  lda $213F
  lda $213D            ; V at the wake
  sta INDEX
: lda $2137
  lda $213F
  lda $213D
  cmp INDEX
  beq :-
  dey
  bne :--
  lda $4211            ; three lines on
  sta STAYS

  lda $4211
  wai
  stz $4200
  lda $4211
  sta CLEARED
  lda #$A5
  sta DONE
forever:
  bra forever

dots:
  .byte 70, 77, 85, 95

nmi_handler:
irq_handler:
  rti

QF_VECTORS reset, nmi_handler, irq_handler
