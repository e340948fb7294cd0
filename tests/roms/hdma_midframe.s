; tests/roms/hdma_midframe.s
;
; An HDMA channel enabled in the middle of the frame: from which line its table starts. Channel
; 0 sends one byte a line (mode 0) from a table in ROM to WMDATA ($2180), so every transfer
; lands in WRAM at the data port's address and moves it on by one: the bytes written count the
; lines that transferred, and their values say which table bytes those lines used.
;
; Every frame the NMI handler (at the start of vblank) turns HDMA off, clears the 256 bytes at
; $7E:2000 and points the data port there; the main program turns channel 0 on by HDMAEN on line
; ENABLE_LINE (early in the line) and waits for the next NMI. The table is one repeat entry of
; 127 lines whose bytes are 1, 2, 3, ... (then the end).
;
; An HDMA channel enabled mid-frame loads its table's first entry from its table start ($43x2)
; at the next line's HDMA dot and transfers from the line after. HDMA runs at the horizontal
; blank of lines 0-224 and feeds the line after it, and register writes made during a line are
; taken to be made in its horizontal blank, after that line's HDMA: enabled on line 100, the
; entry is loaded at line 101 and lines 102-224 transfer, 123 bytes, 1 to 123, the first one
; shown on line 103. The lines before transfer nothing: the channel was off when the frame's
; HDMA started at line 0.
.p816
.smart
.include "snes_header.inc"
.include "init.inc"

QF_HEADER "QF HDMA MIDFRAME", $20, $00, $05, $00   ; slow LoROM, ROM only, 32 KiB

ENABLE_LINE = 100
FRAMES  = $0022   ; NMIs taken
BUFFER  = $2000   ; 256 bytes of bank $7E written by the HDMA channel

.segment "CODE"
reset:
  QF_INIT_MACHINE
  stz $4300            ; A to B, direct, one register
  lda #$80
  sta $4301            ; WMDATA
  ldx #.loword(table)
  stx $4302
  lda #^table
  sta $4304
  QF_MARK_READY
  lda #$80
  sta $4200            ; NMI on
  cli
main_loop:
  lda FRAMES
: cmp FRAMES
  beq :-               ; the next vblank
  lda #ENABLE_LINE
  jsr qf_wait_line
  lda #$01
  sta $420C            ; channel 0 on, mid-frame
  bra main_loop

QF_WAIT_LINE_ROUTINE

nmi_handler:
  pha
  phx
  lda $4210
  stz $420C            ; HDMA off
  ldx #0
  lda #0
: sta f:$7E0000 | BUFFER,x
  inx
  cpx #256
  bne :-
  lda #<BUFFER
  sta $2181
  lda #>BUFFER
  sta $2182
  stz $2183
  inc FRAMES
  plx
  pla
  rti

irq_handler:
  rti

.segment "RODATA"
table:
  .byte $80 | 127
.repeat 127, i
  .byte i + 1
.endrepeat
  .byte 0

QF_VECTORS reset, nmi_handler, irq_handler
