; tests/roms/irq_enable.s
;
; The timer IRQ against writes to NMITIMEN, HTIME and VTIME made while the beam runs. The
; processor takes the IRQ on the rising edge of its condition, which the comparators test at
; every dot: with the V-IRQ alone the condition is "the line is VTIME", true for that whole line;
; with the H-IRQ it is "the dot is HTIME" (and the line VTIME with both). So a write that makes
; the condition true where the beam stands raises the IRQ at once, and a changed position counts
; from the next comparison: a later dot or line still comes in this line or frame, one already
; passed does not.
;
; Every IRQ the handler takes is logged as four bytes: the case, V (low byte) and H (the dot,
; 16-bit) latched in the handler. After each case the main program stores the number of log
; entries in CHECK[case], a few instructions after its last write, so an IRQ that comes late
; shows there. Interrupts are on (I = 0) throughout.
;
;   1  V-IRQ on, VTIME moved onto the current line 50        IRQ on line 50, at once
;   2  VTIME 60, the V-IRQ enabled on line 60                 IRQ on line 60, at once
;   3  on line 60, VTIME moved to 70                          IRQ at the start of line 70
;   4  on line 72, VTIME moved to 71                          none this frame
;   5  H-IRQ alone, HTIME 10; the handler moves HTIME to 280 (later in the line), then, from
;      the second IRQ's handler, which runs into the next line, to 10 (a dot that line has
;      passed); the third turns the timer off               dots 10 and 280 of line n, dot 10
;                                                             of line n + 2
;   6  H and V, HTIME 250, VTIME moved onto line 130           IRQ on line 130 at dot 250
;   7  H and V, on line 140 HTIME 10 and VTIME 140             none this frame
.p816
.smart
.include "snes_header.inc"
.include "init.inc"

QF_HEADER "QF IRQ ENABLE", $20, $00, $05, $00   ; slow LoROM, ROM only, 32 KiB

CASE    = $0020   ; 16-bit, the case under way
COUNT5  = $0022   ; IRQs of case 5 so far
LOGN    = $0026   ; 16-bit, bytes in LOG
CHECK   = $0030   ; 8 bytes: log entries once the main program moved past case i
DONE    = $0038   ; $A5 when every case ran
LOG     = $0100   ; 4 bytes an IRQ: case, V low byte, H low byte, H high byte

.segment "CODE"
reset:
  QF_INIT_MACHINE
  QF_MARK_READY
  cli
  lda #0
  jsr qf_wait_line     ; a frame of our own from its first line

  ldx #300            ; VTIME 300: never
  stx $4209
  lda #$20
  sta $4200            ; the V-IRQ alone
  lda #50
  jsr qf_wait_line
  ldx #1
  stx CASE
  stz $420A            ; VTIME 44, a line passed
  lda #50
  sta $4209            ; VTIME 50: the current line
  jsr settle

  stz $4200
  lda #60
  sta $4209
  jsr qf_wait_line
  ldx #2
  stx CASE
  lda #$20
  sta $4200            ; enabled on its line
  jsr settle

  ldx #3
  stx CASE
  lda #70
  sta $4209            ; a line to come
  lda #72
  jsr qf_wait_line
  jsr settle

  ldx #4
  stx CASE
  lda #71
  sta $4209            ; the line just passed
  lda #90
  jsr qf_wait_line
  jsr settle
  stz $4200

  ldx #5
  stx CASE
  ldx #10
  stx $4207
  lda #$10
  sta $4200            ; the H-IRQ alone
: lda COUNT5
  cmp #3
  bne :-
  jsr settle

  ldx #250
  stx $4207
  ldx #300
  stx $4209
  lda #$30
  sta $4200            ; H and V, VTIME 300
  lda #130
  jsr qf_wait_line
  ldx #6
  stx CASE
  stz $420A            ; VTIME 44
  lda #130
  sta $4209            ; VTIME 130, the dot still to come
  lda #132
  jsr qf_wait_line
  jsr settle

  lda #140
  jsr qf_wait_line
  ldx #7
  stx CASE
  ldx #10
  stx $4207            ; dot 10, passed
  lda #140
  sta $4209            ; VTIME 140, the current line
  lda #150
  jsr qf_wait_line
  jsr settle
  stz $4200

  lda #$A5
  sta DONE
forever:
  bra forever

; CHECK[CASE] = log entries, a few instructions after the case's last write.
settle:
  nop
  nop
  rep #$20
  .a16
  lda LOGN
  lsr a
  lsr a
  sep #$20
  .a8
  ldx CASE
  sta CHECK,x
  rts

QF_WAIT_LINE_ROUTINE

; The latch comes first, then case 5's move of HTIME, then the log: the handler takes some 950
; master clocks, and case 5's positions leave room for it (the second IRQ of line n comes after
; the first one's handler returned). The latch takes the counters some 45 dots past the IRQ's
; dot: the entry's 60 master clocks, the 106 of PHA, PHX, LDA $4211 and LDA $2137 up to its
; read, and what was left of the instruction the IRQ came in; so the second IRQ's latch at
; dot 280 + 45 stays in line n, and its handler's write of HTIME 10 comes some 65 dots
; after, at dot 50 of line n + 1.
irq_handler:
  pha
  phx
  lda $4211            ; acknowledge TIMEUP
  lda $2137
  lda CASE
  cmp #5
  bne @log
  inc COUNT5
  lda COUNT5
  cmp #1
  bne :+
  ldx #280
  stx $4207            ; later in this line
  bra @log
: cmp #2
  bne :+
  ldx #10
  stx $4207            ; passed in this line, which is the one after the IRQ's
  bra @log
: stz $4200
@log:
  lda $213F
  ldx LOGN
  lda CASE
  sta LOG,x
  lda $213D
  sta LOG + 1,x
  lda $213D
  lda $213C
  sta LOG + 2,x
  lda $213C
  and #$01
  sta LOG + 3,x
  inx
  inx
  inx
  inx
  stx LOGN
  plx
  pla
  rti

nmi_handler:
  rti

QF_VECTORS reset, nmi_handler, irq_handler
