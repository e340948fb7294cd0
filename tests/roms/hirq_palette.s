; tests/roms/hirq_palette.s
;
; Palettes rewritten from an H-IRQ on every line. BG1 is a mode 3 (8-bit) layer of solid tiles:
; every tile row shows 16 bands, 16 pixels wide, in the 16 colours of one group, colours 128-143
; on even rows and 0-15 on odd rows. The timer raises an IRQ at dot 170 of every line (HTIME
; 170, NMITIMEN $90, no V-IRQ) and the main program waits with WAI for good.
;
; The NMI handler sets CGADD to 0 and sends the first 256 bytes of palette_stream (colours
; 0-127) by DMA on channel 0. The IRQ handler latches the counters, reads the line from $213D
; and, on lines below 216, sends the next 32 bytes of the stream (16 colours) on the same
; channel, its source address running on from where the last transfer stopped. So line V writes
; colours 128 + 16 V and on (wrapping at 256): the group of the tile row that starts on line V
; gets new colours in that line's horizontal blank, 16 new colours every 8 lines.
;
; Timing, in master clocks (slow ROM 8 a byte, I/O 6, WRAM 8, internal cycles 6): the CPU
; leaves WAI one clock past the IRQ dot, H 681; the entry (two internal cycles, four pushes, the
; vector's two bytes: 60) starts the handler at H 741, and its STA $420B 298 clocks later, at
; H 1039; the transfer holds the CPU 12 + 8 + 8 x 32 = 276 clocks, so the colours land at H 1315,
; inside the horizontal blank (H 1024-1363), after the line was shown. A DRAM refresh (40 clocks)
; that falls into the handler moves this by 40, to H 1355, still inside the blank.
;
; The stream word for line V (-8..-1 stand for the NMI's block) and slot j is
; red 2j + 1, green (V + 8) & 31, blue ((V + 8) >> 5) * 4 + 3.
.p816
.smart
.include "snes_header.inc"
.include "init.inc"

QF_HEADER "QF HIRQ PALETTE", $20, $00, $05, $00   ; slow LoROM, ROM only, 32 KiB

HIRQ_DOT      = 170
HIRQ_LAST     = 216    ; first line without a transfer
TILEMAP_WORDS = $4000  ; BG1 tilemap in VRAM (BG1SC $40)

.segment "CODE"
reset:
  QF_INIT_MACHINE
  ; VRAM: the 32 tiles at word 0, the tilemap at TILEMAP_WORDS; word writes through $2118.
  lda #$80
  sta $2115
  ldx #$0000
  stx $2116
  ldx #.loword(tiles)
  ldy #tiles_end - tiles
  jsr vram_dma
  ldx #TILEMAP_WORDS
  stx $2116
  ldx #.loword(tilemap)
  ldy #tilemap_end - tilemap
  jsr vram_dma

  lda #$03
  sta $2105            ; mode 3, 8x8 tiles
  lda #(TILEMAP_WORDS >> 8)
  sta $2107            ; BG1 map, 32 x 32
  stz $210B            ; BG1 characters at 0
  stz $210D            ; BG1 scroll 0, 0
  stz $210D
  stz $210E
  stz $210E
  lda #$01
  sta $212C            ; BG1 on the main screen

  ; Channel 0: A to B, address running on, one register, to CGDATA.
  stz $4300
  lda #$22
  sta $4301
  ldx #.loword(palette_stream)
  stx $4302
  lda #^palette_stream
  sta $4304

  QF_WAIT_WITH_HIRQ HIRQ_DOT

; DMA of Y bytes from bank 0 address X to VMDATA (channel 1, two registers).
vram_dma:
  lda #$01
  sta $4310
  lda #$18
  sta $4311
  stx $4312
  stz $4314
  sty $4315
  lda #$02
  sta $420B
  rts

; Both handlers interrupt only the WAI loop: A is 8-bit and X/Y 16-bit on entry.
hirq_nmi:
  pha
  phx
  lda $4210
  stz $2121            ; CGADD 0
  ldx #.loword(palette_stream)
  stx $4302
  ldx #256
  stx $4305
  lda #$01
  sta $420B
  plx
  pla
  rti

hirq_irq:
  pha
  lda $4211            ; acknowledge TIMEUP
  lda $2137            ; latch H and V
  lda $213D            ; V bits 0-7
  cmp #HIRQ_LAST
  lda $213D            ; V bit 8
  and #$01
  bne @done            ; lines 256-261
  bcs @done            ; lines 216-255
  lda #32
  sta $4305
  stz $4306
  lda #$01
  sta $420B            ; 16 colours, continuing the stream and CGADD
@done:
  pla
  rti

.segment "RODATA"
; Tile t (0-31) is solid colour (t & 15) | ((t & 16) << 3): 0-15, then 128-143.
tiles:
.repeat 32, t
  .repeat 4, q
    .repeat 8
      .byte ((((t & 15) | ((t & 16) << 3)) >> (2 * q)) & 1) * $FF
      .byte ((((t & 15) | ((t & 16) << 3)) >> (2 * q + 1)) & 1) * $FF
    .endrepeat
  .endrepeat
.endrepeat
tiles_end:

; Tile row r, column c: colour 16 * group + c / 2, group 8 on even rows and 0 on odd ones.
tilemap:
.repeat 32, r
  .repeat 32, c
    .word (1 - (r & 1)) * 16 + (c >> 1)
  .endrepeat
.endrepeat
tilemap_end:

palette_stream:
.repeat 224, row
  .repeat 16, j
    .word (2 * j + 1) | ((row & 31) << 5) | (((row >> 5) * 4 + 3) << 10)
  .endrepeat
.endrepeat

QF_VECTORS reset, hirq_nmi, hirq_irq
