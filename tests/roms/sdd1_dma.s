; tests/roms/sdd1_dma.s
;
; An S-DD1 board program: enables decompression for DMA channel 0 ($4800/$4801), points the
; channel at $C0:4000 (ROM offset $4000 through the first bank register) with 4,096 bytes for
; VRAM $0000, starts it at $420B, marks itself ready and waits. The test writes the compressed
; bytes at file offset $4000 before loading; here that space is filler.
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
  QF_MARK_READY
  cli
main_loop:
  wai
  bra main_loop

  QF_COUNTING_HANDLERS

code_end:
.assert code_end < $C000, error, "the compressed data goes at $C000 (file $4000)"

QF_VECTORS reset, qf_nmi, qf_irq
