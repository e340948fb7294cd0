; tests/roms/interrupt_write_dot.s
;
; Writes to NMITIMEN and HTIME act where the beam stands at the write's own bus cycle, the last
; cycle of the storing instruction, not where the instruction began.
;
; NMI cases. The vblank flag goes up at line 225 and down at the frame wrap; with the NMI enable
; off through vblank and RDNMI never read, it is still up on line 261. The H and V timer (I set,
; so only WAI sees it) wakes the program on line 261 one master clock past dot D (H 4D + 1);
; STA $4200, three bytes of slow ROM (24 master clocks) and then the write, turns the NMI enable
; on. An enable that finds the flag up raises the NMI; one written after the wrap finds it down.
; NMIS[case] counts the NMIs taken from the write until line 10 of the next frame.
;
;   case  D    STA starts  write at        NMIS
;   0     300  H 1201      H 1225 (261)    1
;   1     334  H 1337      H 1361 (261)    1    the last dot pair before the wrap
;   2     336  H 1345      H 1369: 5 of 0  0    the instruction began before the wrap
;
; HTIME case. The H-IRQ alone (I set) wakes the program at H 241 (dot 60); LDA $4211 clears the
; flag that woke it (read at H 265), STY $4207 (H 271-301) writes HTIME = 70 (H 280) at H 295,
; past that dot, and LDA $4211 reads at H 325: the flag does not rise in this line (PASSED =
; $00). Had the write acted at the instruction's start (H 271), the dot would have been ahead and
; the flag up by the read.
.p816
.smart
.include "snes_header.inc"
.include "init.inc"

QF_HEADER "QF IRQ WRITE DOT", $20, $00, $05, $00   ; slow LoROM, ROM only, 32 KiB

INDEX   = $0020
NMIS    = $0030   ; 3 bytes, one a case
PASSED  = $0034
DONE    = $0035   ; $A5 when every case ran

.segment "CODE"
reset:
  QF_INIT_MACHINE
  QF_MARK_READY
  sep #$10
  .i8
  ldx #0
nmi_case:
  stx INDEX
  lda dots,x
  sta $4207
  lda #1
  sta $4208            ; D is above 255
  lda #<261
  sta $4209
  lda #>261
  sta $420A
  lda #$30
  sta $4200            ; the H and V timer, NMI off; I stays set
  lda #240
  jsr wait_line        ; past the start of vblank: the flag is up
  lda $4211            ; no timer flag left from before
  lda QF_NMI_COUNT
  pha
  lda #$B0
  wai                  ; wakes on line 261 at H 4D + 1
  sta $4200            ; NMI on, the timer still on
  nop
  nop
  lda #10
  jsr wait_line
  stz $4200
  pla
  eor #$FF
  sec
  adc QF_NMI_COUNT     ; NMIs since the write
  ldx INDEX
  sta NMIS,x
  inx
  cpx #3
  bne nmi_case

  lda #60
  sta $4207
  stz $4208
  lda #$10
  sta $4200            ; the H-IRQ alone; I stays set
  lda $4211
  ldy #70
  wai                  ; wakes at H 241
  lda $4211            ; the flag that woke it, read at H 265
  sty $4207            ; HTIME 70 (H 280), written at H 295
  lda $4211            ; read at H 325
  sta PASSED
  stz $4200

  lda #$A5
  sta DONE
forever:
  bra forever

dots:
  .byte 300 - 256, 334 - 256, 336 - 256   ; low bytes of D

; Returns on line A (0-255) of the beam, found through the latched counters; A is 8-bit.
wait_line:
  sta QF_LINE
: lda $2137
  lda $213F
  lda $213D
  cmp QF_LINE
  bne :-
  rts

QF_COUNTING_HANDLERS

QF_VECTORS reset, qf_nmi, qf_irq
