; tests/roms/nmi_enable.s
;
; NMITIMEN's NMI enable against the vblank flag. The processor takes an NMI on the rising edge
; of (vblank flag AND enable): at the start of vblank when the enable is on, and also when the
; enable goes from 0 to 1 while the flag is still up (nobody has read RDNMI since line 225).
; Such an NMI is taken after the instruction that follows the write. Writing 1 over 1 is no
; edge; neither is an enable while the flag is down (read, or outside vblank).
;
; The NMI handler counts itself into HITS[CASE] and notes MARK, which the main program clears
; before each case and increments right after its write; it does not read RDNMI, so the flag
; stays up for the next case. After each case the main program copies HITS[CASE] to CHECK[CASE]
; before it goes on, so a late NMI shows there too.
;
; Cases, all in one vblank but 5 and 7:
;   1  flag up and unread, enable 0 -> 1          NMI, MARK 1
;   2  the same write again (1 -> 1)              none
;   3  disable, then enable again, flag up        NMI, MARK 1
;   4  RDNMI read ($82, then $02), disable, enable   none
;   5  the next frame's vblank start, enable on   NMI
;   6  line 100: disable, enable (flag down)      none
;   7  the vblank after case 6                    NMI
.p816
.smart
.include "snes_header.inc"
.include "init.inc"

QF_HEADER "QF NMI ENABLE", $20, $00, $05, $00   ; slow LoROM, ROM only, 32 KiB

CASE    = $0020   ; 16-bit, the case under way
MARK    = $0022   ; incremented by the main program right after each write
HITS    = $0030   ; 8 bytes: NMIs taken during case i
SEEN    = $0038   ; 8 bytes: MARK when the NMI of case i came
CHECK   = $0040   ; 8 bytes: HITS[i] once the main program moved past case i
RDNMI1  = $0048   ; case 4's first RDNMI read
RDNMI2  = $0049   ; and its second
DONE    = $004A   ; $A5 when every case ran

.segment "CODE"
reset:
  QF_INIT_MACHINE
  QF_MARK_READY
  jsr wait_vblank_start

  ldx #1
  stx CASE
  lda #$80
  sta $4200            ; 0 -> 1 with the flag up
  inc MARK
  inc MARK
  jsr settle

  ldx #2
  stx CASE
  lda #$80
  sta $4200            ; 1 -> 1
  inc MARK
  inc MARK
  jsr settle

  ldx #3
  stx CASE
  stz $4200
  lda #$80
  sta $4200            ; 0 -> 1 again, the flag still up
  inc MARK
  inc MARK
  jsr settle

  ldx #4
  stx CASE
  lda $4210
  sta RDNMI1
  lda $4210
  sta RDNMI2
  stz $4200
  lda #$80
  sta $4200            ; 0 -> 1 with the flag down
  inc MARK
  inc MARK
  jsr settle

  ldx #5
  stx CASE
: lda HITS + 5         ; the next vblank's NMI
  beq :-
  jsr settle

  lda #100
  jsr qf_wait_line
  ldx #6
  stx CASE
  stz $4200
  lda #$80
  sta $4200            ; outside vblank
  inc MARK
  inc MARK
  jsr settle
  ldx #7
  stx CASE
: lda HITS + 7
  beq :-
  jsr settle
  lda #$A5
  sta DONE
forever:
  bra forever

; MARK cleared for the next case after CHECK[CASE] took HITS[CASE]; a few instructions first,
; so an NMI that comes late still lands in this case.
settle:
  nop
  nop
  ldx CASE
  lda HITS,x
  sta CHECK,x
  stz MARK
  rts

; Returns just after line 225 began: HVBJOY's vblank bit seen clear, then set.
wait_vblank_start:
: lda $4212
  bmi :-
: lda $4212
  bpl :-
  rts

QF_WAIT_LINE_ROUTINE

nmi_handler:
  pha
  phx
  ldx CASE
  inc HITS,x
  lda MARK
  sta SEEN,x
  plx
  pla
  rti

irq_handler:
  rti

QF_VECTORS reset, nmi_handler, irq_handler
