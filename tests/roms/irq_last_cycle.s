; tests/roms/irq_last_cycle.s
;
; Which instruction an interrupt comes after, when the beam raises it in the middle of an
; instruction and when in its last cycle, and when a register write raises one in its last
; cycle. The handler stores the A it interrupted (the program loads a new mark into A with
; every instruction), and the IRQ handler's first write (STZ $4201, with WRIO bit 7 up) latches
; the counters at its own write cycle, which says when it came.
;
; The console polls its interrupt inputs before an instruction's last cycle: an IRQ that rises in
; that cycle is seen only at the next instruction's poll and taken after it. Here the
; interpreter brings the beam to the end of each instruction and the timer IRQ it raised is
; taken after that instruction, wherever its dot fell (TIMEUP looked at before the next one). A
; register write, which is its instruction's last cycle, holds the interrupt it raises for the
; next instruction, as the console does.
;
; Cases 0 and 1 put the H-IRQ's dot at a fixed distance from the program's own instructions: the
; H-IRQ alone (I = 1) wakes a WAI after dot 160, LDA $2137 latches the dot d the beam stands at,
; and HTIME = d + K follows. On this slow-ROM board (8 master clocks an opcode, operand or
; WRAM byte through bank $7E, 6 an I/O register or internal cycle), from the wake at t0:
;   LDA $2137            read at t0 + 24: d = (t0 + 24) / 4
;   LDA $213C, XBA, LDA $213C, AND, XBA, REP #$21, ADC #K (A 16-bit)
;   STA $4207            HTIME = d + K, written at t0 + 216 and 222
;   SEP #$20, LDA $4211  the wake's flag down (read at t0 + 274)
;   CLI                  t0 + 280 .. 294
;   LDA #1               t0 + 294 .. 310
;   LDA $7E:0040 (2)     t0 + 310 .. 350, its last cycle from t0 + 342        <- the instruction
;   LDA $7E:0041 (3)     t0 + 350 .. 390                                         under test
;   LDA $7E:0042 (4)
; The dot 4(d + K) lies 23 + 4K master clocks after t0 here (t0 = 641, d = 166):
;
;   case  K    the dot at   in the load of 2        MARK  HDOT   the console
;   0     74   t0 + 319     its first cycle         2     268    2, about 268
;   1     81   t0 + 347     its last cycle          2     268    3, about 278
;
; Both IRQs are taken after the load of 2, at t0 + 350; the entry takes 60 master clocks, and
; the handler's STZ $4201 writes 24 later: H 641 + 434 = 1075, dot 268. On the console, which
; latches d as well and so keeps the same distances, case 1's IRQ comes after the load of 3, 40
; master clocks (10 dots) later. Both windows lie between the console's refresh (about H 538)
; and dot 323.
;
; Case 2, in the vertical blank with its NMI flag up and unread: STY $4200 turns the NMI enable
; on in its last cycle, after LDA #5. The NMI is taken after the instruction that follows the
; write, the load of 6 (MARK = 6), here as on the console.
.p816
.smart
.include "snes_header.inc"
.include "init.inc"

QF_HEADER "QF IRQ LAST CYCLE", $20, $00, $05, $00   ; slow LoROM, ROM only, 32 KiB

MARK    = $0030   ; 3 bytes: A when the interrupt of case i came
HDOT    = $0034   ; 2 words: the dot the IRQ handler's first write latched, cases 0 and 1
DONE    = $0038   ; $A5 when every case ran
MARKS   = $0040   ; 2, 3, 4 for cases 0 and 1; 6, 7, 8 for case 2

.macro BEAM_CASE n, k
  ldx #n
  lda #160
  sta $4207
  stz $4208
  lda #$10
  sta $4200            ; the H-IRQ alone at dot 160; I stays set
  lda $4211            ; no flag left from before
  wai                  ; t0, one master clock past the dot here
  lda $2137            ; latches d
  lda $213C
  xba
  lda $213C
  and #$01
  xba
  rep #$21
  .a16
  adc #k
  sta $4207            ; HTIME = d + k
  sep #$20
  .a8
  lda $4211
  cli
  lda #1
  lda f:$7E0000 + MARKS      ; 2: the instruction under test
  lda f:$7E0000 + MARKS + 1  ; 3
  lda f:$7E0000 + MARKS + 2  ; 4
  sei
.endmacro

.segment "CODE"
reset:
  QF_INIT_MACHINE
  QF_MARK_READY
  sep #$10
  .i8
  ldx #0
: lda marks,x
  sta MARKS,x
  inx
  cpx #6
  bne :-
  lda #$80
  sta $4201            ; WRIO bit 7 up: the handler's STZ $4201 latches

  BEAM_CASE 0, 74
  BEAM_CASE 1, 81

  ldx #2
: lda $4212
  bpl :-               ; the vertical blank
  ldy #$80
  lda #5
  sty $4200            ; the NMI enable on with the flag up, in the write's last cycle
  lda f:$7E0000 + MARKS + 3  ; 6
  lda f:$7E0000 + MARKS + 4  ; 7
  lda f:$7E0000 + MARKS + 5  ; 8

  lda #$A5
  sta DONE
forever:
  bra forever

marks:
  .byte 2, 3, 4, 6, 7, 8

irq_handler:
  stz $4201            ; the first write: the counters latch at its write cycle
  sta MARK,x
  txa
  asl a
  tay
  lda $213C
  sta HDOT,y
  lda $213C
  and #$01
  sta HDOT + 1,y
  lda #$80
  sta $4201
  lda $4211            ; acknowledge TIMEUP
  stz $4200            ; and turn the timer off
  rti

nmi_handler:
  sta MARK,x
  lda $4210
  stz $4200            ; the NMI enable off again
  rti

QF_VECTORS reset, nmi_handler, irq_handler
