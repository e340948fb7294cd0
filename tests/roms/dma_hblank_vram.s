; tests/roms/dma_hblank_vram.s
;
; General DMA into VRAM from the horizontal blank of visible lines. VRAM takes writes only while
; the picture is not being fetched: in vertical blank, or with forced blank on; the usual way to
; send a few bytes mid-frame is to set forced blank at the start of a line's horizontal blank,
; transfer, and clear it before the next line is shown. This program does that from an H-IRQ
; on 32 lines in a row, 8 bytes a line, the VRAM address and the source running on from one
; line's transfer to the next: words $1000-$107F get bytes 0-255 of the stream, word w the bytes
; 2w (low) and 2w + 1 (high), and nothing else in VRAM changes.
;
; Timing, in master clocks (slow ROM 8 a byte, I/O 6, internal cycles 6): the IRQ at dot 245
; starts the handler at H 981; INIDISP $8F is written at H 1043, inside the horizontal blank
; (from H 1024), the transfer holds the CPU 12 + 8 + 8 x 8 = 84 clocks, and INIDISP $0F is
; written at about H 1265, before the line ends. So the picture never shows forced blank: every
; line of the frame shows the backdrop (CGRAM colour 0, written as $7FFF).
.p816
.smart
.include "snes_header.inc"
.include "init.inc"

QF_HEADER "QF DMA HBLANK VRAM", $20, $00, $05, $00   ; slow LoROM, ROM only, 32 KiB

HIRQ_DOT  = 245
LINES     = 32
COUNT     = $0022   ; transfers made
DONE      = $0024   ; $A5 once the 32 transfers were made

.segment "CODE"
reset:
  QF_INIT_MACHINE
  stz $2121
  lda #$FF
  sta $2122
  lda #$7F
  sta $2122            ; backdrop white
  stz $212C            ; no layers: every pixel is the backdrop
  lda #$80
  sta $2115            ; VRAM address up by one after the high byte
  ldx #$1000
  stx $2116
  lda #$01
  sta $4310            ; A to B, address running on, VMDATAL/VMDATAH
  lda #$18
  sta $4311
  ldx #.loword(stream)
  stx $4312
  lda #^stream
  sta $4314
  stz $4316            ; the size's high byte
  ldx #HIRQ_DOT
  stx $4207
  lda #$0F
  sta $2100            ; display on
  QF_MARK_READY
  lda #0
  jsr qf_wait_line     ; a frame shown from its first line
  lda #50
  jsr qf_wait_line
  lda #$10
  sta $4200            ; the H-IRQ alone
  cli
main_loop:
  wai
  lda COUNT
  cmp #LINES
  bne main_loop
  stz $4200
  lda #$A5
  sta DONE
forever:
  bra forever

QF_WAIT_LINE_ROUTINE

; Interrupts only the WAI loop: A 8-bit, X/Y 16-bit.
irq_handler:
  pha
  lda #$8F
  sta $2100            ; forced blank, in the horizontal blank
  lda #8
  sta $4315            ; 8 bytes ($4316 is 0 after every transfer)
  lda #$02
  sta $420B
  lda #$0F
  sta $2100            ; the picture back on before the next line
  lda $4211
  inc COUNT
  lda COUNT
  cmp #LINES
  bne :+
  stz $4200            ; the last one
: pla
  rti

nmi_handler:
  rti

.segment "RODATA"
stream:
.repeat 256, i
  .byte i
.endrepeat

QF_VECTORS reset, nmi_handler, irq_handler
