; tests/roms/sdd1_dma.s
;
; An S-DD1 board program: enables decompression for DMA channel 0 ($4800/$4801), points the
; channel at $C0:4000 (ROM offset $4000 through the first bank register) with 4,096 bytes for
; VRAM $0000, starts it at $420B, then shows what landed: the 128 tiles of 4 bits per pixel as
; BG1 of mode 1, the tilemap at word $1000 naming tile (row * 32 + column) & 127 in each cell,
; colours 0-3 black, red ($001F), green ($03E0) and blue ($7C00), and BG1's vertical scroll at
; -1 so that the picture's first row is the map's first. Marks itself ready and waits. The test
; writes the compressed bytes at file offset $4000 before loading; here that space is filler.
.p816
.smart
.include "snes_header.inc"
.include "init.inc"

.segment "HEADER"
  .byte "QF SDD1 DMA"
  .res 21 - 11, $20
  .byte $32            ; fast LoROM
  .byte $43            ; S-DD1, ROM + RAM + battery
  .byte $05            ; 32 KiB
  .byte $00
  .byte $01
  .byte $33            ; maker: extended header
  .byte $00
  .word $FFFF
  .word $0000

.segment "CODE"
reset:
  QF_INIT_MACHINE
  lda #$80
  sta $2115            ; VRAM increment after the high byte
  stz $2116
  stz $2117
  lda #$01
  sta $4300            ; two registers, A to B
  lda #$18
  sta $4301            ; $2118
  ldx #$4000
  stx $4302
  lda #$C0
  sta $4304
  ldx #$1000
  stx $4305            ; 4,096 bytes
  lda #$01
  sta $4800            ; decompression for channel 0
  sta $4801
  sta $420B
  ; Colours 0-3.
  stz $2121
  ldx #$0000
@palette:
  lda palette,x
  sta $2122
  inx
  cpx #8
  bne @palette
  ; The tilemap, 32 x 32 cells at word $1000.
  ldx #$1000
  stx $2116
  rep #$20
  .a16
  ldx #$0000
@map:
  txa
  and #$007F
  sta $2118
  inx
  cpx #$0400
  bne @map
  sep #$20
  .a8
  lda #$01
  sta $2105            ; mode 1
  lda #$10
  sta $2107            ; BG1 map at word $1000, 32 x 32
  stz $210B            ; BG1 tiles at word $0000
  stz $210D
  stz $210D            ; BG1 horizontal scroll 0
  lda #$FF
  sta $210E
  lda #$03
  sta $210E            ; BG1 vertical scroll -1
  lda #$01
  sta $212C            ; BG1 on the main screen
  lda #$0F
  sta $2100            ; display on, full brightness
  QF_MARK_READY
  cli
main_loop:
  wai
  bra main_loop

  QF_COUNTING_HANDLERS

palette:
  .word $0000, $001F, $03E0, $7C00

code_end:
.assert code_end < $C000, error, "the compressed data goes at $C000 (file $4000)"

QF_VECTORS reset, qf_nmi, qf_irq
