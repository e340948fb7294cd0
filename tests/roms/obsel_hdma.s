; tests/roms/obsel_hdma.s
;
; OBSEL rewritten by HDMA in the middle of the picture. HDMA channel 1 writes $2101 from the
; table "100 lines $00, then 1 line $C1": sprite size setting 0 (8x8 and 16x16) with the name
; base at word 0 for lines 1-100, then setting 6 (16x32 and 32x64) with the base at word $2000
; from line 101 on. The main program sets OBSEL to $C1 itself before the display starts, so the
; first lines show only what HDMA wrote before line 1.
;
; HDMA moves a line's byte in the horizontal blank after the line is shown: the first entry's
; byte goes out in the blank of line 0, the second entry's in the blank of line 100 (the first
; entry held lines 0-99). Picture row y is line y + 1, so rows 0-99 use setting 0 and base 0,
; rows 100 and on setting 6 and base $2000.
;
; Two sprites start on row 92 (OAM Y 92), both with tile 0, priority 3 and palette 0:
; - sprite 0, large, at X 64: rows 92-99 are the top half of a 16x16 sprite from base 0
;   (colour 129, columns 64-79); rows 100-155 are rows 8-63 of a 32x64 sprite from base $2000
;   (columns 64-95, colour 130 + k on the character row k = (row - 92) / 8 of the sprite).
; - sprite 1, small, at X 160: rows 92-99 are an 8x8 sprite from base 0 (colour 129, columns
;   160-167); rows 100-123 are rows 8-31 of a 16x32 sprite from base $2000 (columns 160-175).
; The other 126 sprites lie off the screen (X -256, Y 224). Nothing else is shown.
;
; The picture treats every line with the registers in force when it is drawn, the way each
; line is drawn here. The console picks the sprites of a line while the line before it is shown,
; before that line's HDMA, so on the console row 100 would still miss sprite 1 (an 8x8 that ended
; on row 99 when the sprites of row 100 were picked).
;
; Base 0 holds tiles $00-$1F in colour 1; base $2000 holds tiles $00-$7F, tile 16 k + c in
; colour 2 + k. Colour 129 is white, colour 130 + k is red 3 + 4 k, green 31 - 4 k, blue 8.
.p816
.smart
.include "snes_header.inc"
.include "init.inc"

QF_HEADER "QF OBSEL HDMA", $20, $00, $05, $00   ; slow LoROM, ROM only, 32 KiB

.segment "CODE"
reset:
  QF_INIT_MACHINE
  lda #$80
  sta $2115            ; VRAM word writes, step after the high byte
  ldx #$0000
  stx $2116
  ldx #.loword(base0_tiles)
  ldy #base0_tiles_end - base0_tiles
  jsr vram_dma
  ldx #$2000
  stx $2116
  ldx #.loword(base1_tiles)
  ldy #base1_tiles_end - base1_tiles
  jsr vram_dma

  lda #129
  sta $2121
  ldx #$0000
: lda colours,x
  sta $2122
  inx
  cpx #colours_end - colours
  bne :-

  ; OAM: every sprite off the screen, then sprites 0 and 1.
  stz $2102
  stz $2103
  ldx #128
: stz $2104            ; X 0 (bit 8 in the high table)
  lda #224
  sta $2104            ; Y 224
  stz $2104            ; tile 0
  stz $2104            ; attributes 0
  dex
  bne :-
  ldx #32
  lda #$55             ; X bit 8 set, small, for every sprite
: sta $2104
  dex
  bne :-
  stz $2102
  stz $2103
  ldx #$0000
: lda oam_low,x
  sta $2104
  inx
  cpx #oam_low_end - oam_low
  bne :-
  stz $2102
  lda #$01
  sta $2103            ; high table, sprites 0-3
  lda #$52             ; sprite 0 large, sprites 2 and 3 off the screen
  sta $2104
  lda #$55
  sta $2104

  lda #$C1
  sta $2101            ; replaced by HDMA before line 1
  lda #$10
  sta $212C            ; sprites on the main screen

  ; Channel 1: HDMA, one register, to OBSEL.
  stz $4310
  lda #$01
  sta $4311
  ldx #.loword(obsel_table)
  stx $4312
  lda #^obsel_table
  sta $4314
  lda #$02
  sta $420C

  lda #$0F
  sta $2100            ; display on, full brightness
  QF_MARK_READY
  lda #$80
  sta $4200            ; NMI
  cli
main_loop:
  wai
  bra main_loop

; DMA of Y bytes from bank 0 address X to VMDATA (channel 0, two registers).
vram_dma:
  lda #$01
  sta $4300
  lda #$18
  sta $4301
  stx $4302
  stz $4304
  sty $4305
  lda #$01
  sta $420B
  rts

QF_COUNTING_HANDLERS

.segment "RODATA"
obsel_table:
  .byte 100, $00
  .byte 1, $C1
  .byte 0

colours:
  .word 31 | (31 << 5) | (31 << 10)
.repeat 8, k
  .word (3 + 4 * k) | ((31 - 4 * k) << 5) | (8 << 10)
.endrepeat
colours_end:

; Sprite 0: X 64, Y 92; sprite 1: X 160, Y 92; tile 0, priority 3, palette 0.
oam_low:
  .byte 64, 92, 0, $30
  .byte 160, 92, 0, $30
oam_low_end:

; A 4-bit tile in one colour: planes 0 and 1 in the first eight words, 2 and 3 in the next.
.macro SOLID_TILE colour
  .repeat 8
    .byte ((colour) & 1) * $FF, (((colour) >> 1) & 1) * $FF
  .endrepeat
  .repeat 8
    .byte (((colour) >> 2) & 1) * $FF, (((colour) >> 3) & 1) * $FF
  .endrepeat
.endmacro

base0_tiles:
.repeat 32
  SOLID_TILE 1
.endrepeat
base0_tiles_end:

base1_tiles:
.repeat 128, t
  SOLID_TILE 2 + (t >> 4)
.endrepeat
base1_tiles_end:

QF_VECTORS reset, qf_nmi, qf_irq
