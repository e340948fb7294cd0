; tests/roms/irq_unmask.s
;
; When the processor takes an IRQ that is already pending as the program unmasks it. The 65816
; polls its interrupt inputs before the last cycle of each instruction and takes a pending one
; after that instruction. CLI, REP #$04 and PLP clear I only in their last cycle, after the poll,
; so the IRQ waits for the end of the instruction that follows them. RTI pulls P before its last
; cycle, so the flags it pulls are the ones the poll sees.
;
; Every case masks interrupts, arms the V-IRQ for line 100 and waits with WAI, which wakes when
; the IRQ rises without taking it (I = 1). Then it loads marks into A around the instruction that
; unmasks; the handler stores the A it interrupted in MARK[case] and turns the timer off.
;
;   case  after the wake                                                   MARK
;   1     LDA #1, CLI, LDA #2, LDA #3                                      2
;   2     LDA #1, REP #$04, LDA #2, LDA #3                                 2
;   3     P with I clear pushed; LDA #1, PLP, LDA #2, LDA #3               2
;   4     a frame with I clear for RTI; LDA #1, RTI; then LDA #2            1  (right after RTI)
;   5     a frame with I set for RTI; LDA #1, CLI, RTI; then LDA #2,
;         LDA #3, CLI, LDA #4, LDA #5                                      4  (CLI let nothing
;                                                                             in before RTI)
.p816
.smart
.include "snes_header.inc"
.include "init.inc"

QF_HEADER "QF IRQ UNMASK", $20, $00, $05, $00   ; slow LoROM, ROM only, 32 KiB

CASE    = $0020   ; 16-bit, the case under way
MARK    = $0030   ; 8 bytes: A when the IRQ of case i came
DONE    = $0038   ; $A5 when every case ran

.macro ARM_AND_WAIT n
  sei
  ldx #n
  stx CASE
  lda $4211            ; no flag left from before
  lda #$20
  sta $4200            ; the V-IRQ alone, at line 100
  wai                  ; wakes with the IRQ pending and masked
.endmacro

.segment "CODE"
reset:
  QF_INIT_MACHINE
  QF_MARK_READY
  ldx #100
  stx $4209

  ARM_AND_WAIT 1
  lda #1
  cli
  lda #2
  lda #3

  ARM_AND_WAIT 2
  lda #1
  rep #$04
  lda #2
  lda #3

  ARM_AND_WAIT 3
  php
  pla
  and #$FB
  pha                  ; P with I clear
  lda #1
  plp
  lda #2
  lda #3

  ARM_AND_WAIT 4
  phk
  pea case4_back
  php
  pla
  and #$FB
  pha                  ; an interrupt frame whose P has I clear
  lda #1
  rti
case4_back:
  lda #2
  lda #3

  ARM_AND_WAIT 5
  phk
  pea case5_back
  php                  ; an interrupt frame whose P has I set
  lda #1
  cli
  rti
case5_back:
  lda #2
  lda #3
  cli
  lda #4
  lda #5

  sei
  lda #$A5
  sta DONE
forever:
  bra forever

irq_handler:
  pha
  phx
  ldx CASE
  sta MARK,x
  lda $4211            ; acknowledge TIMEUP
  stz $4200            ; and turn the timer off
  plx
  pla
  rti

nmi_handler:
  rti

QF_VECTORS reset, nmi_handler, irq_handler
