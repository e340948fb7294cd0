; tests/roms/sa1_duo.s
;
; An SA-1 board program with code for both processors. The S-CPU points the SA-1's vectors at
; sa1_main, sa1_nmi and sa1_irq, releases its reset ($2200 = $20, then $00), enables the IRQ from
; the SA-1 and waits. The SA-1 sets itself up, leaves the results of its arithmetic unit, its bit
; reader, two DMA transfers and a type-2 character conversion in I-RAM, and raises an IRQ with
; message 5 towards the S-CPU. The S-CPU's handler keeps the message, acknowledges it and answers
; with an IRQ carrying message + 1, which the SA-1's handler keeps. From then on the SA-1 loops
; busily; its timer interrupts it once a frame (line 10), and each time it raises an IRQ with
; message 7 towards the S-CPU, which answers again.
;
; I-RAM results (SA-1 addresses $0000-$07FF):
;   $0200 multiply -7 x 3 (4 bytes)       $0204 divide -7 / 2 (quotient, remainder; 2 bytes each)
;   $0208 cumulative sum 15 - 100 (5 bytes), $020D its overflow byte ($230B)
;   $0210 bit reader: fixed mode 5 bytes, auto-increment 4 bytes
;   $0220 $2301 after the ROM DMA (DMA flag in bit 5)
;   $0230 message from the S-CPU, $0231 IRQs from the S-CPU, $0240 timer IRQs
;   $0250 the busy loop's 16-bit counter
;   $0300 ROM -> I-RAM DMA of dma_data (16 bytes); $0400 type-2 conversion, 2 rows at 2 bpp
; BW-RAM $1000: I-RAM -> BW-RAM DMA of the same 16 bytes.
; S-CPU WRAM: $0020 the last message from the SA-1, QF_IRQ_COUNT the IRQs taken.
.p816
.smart
.include "snes_header.inc"
.include "init.inc"

QF_HEADER "QF SA1 DUO", $23, $35, $05, $03   ; SA-1, ROM + RAM + battery, 32 KiB, 8 KiB BW-RAM

SA1_MESSAGE   = $0020

.segment "CODE"

; ---- S-CPU -----------------------------------------------------------------------------------

reset:
  QF_INIT_MACHINE
  ldx #sa1_main
  stx $2203
  ldx #sa1_nmi
  stx $2205
  ldx #sa1_irq
  stx $2207
  lda #$20
  sta $2200            ; held in reset
  stz $2200            ; released: the SA-1 starts at sa1_main
  lda #$80
  sta $2201            ; the SA-1's IRQ reaches the S-CPU
  QF_MARK_READY
  cli
main_loop:
  wai
  bra main_loop

cpu_irq:
  rep #$20
  .a16
  pha
  inc QF_IRQ_COUNT
  sep #$20
  .a8
  lda $2300
  and #$0F
  sta SA1_MESSAGE
  lda #$80
  sta $2202            ; acknowledged
  lda SA1_MESSAGE
  inc a
  and #$0F
  ora #$80
  sta $2200            ; IRQ with the message + 1 towards the SA-1
  rep #$20
  .a16
  pla
  rti
  .a8

cpu_nmi:
  rti

; ---- SA-1 ------------------------------------------------------------------------------------

sa1_main:
  .a8
  .i8
  sei
  clc
  xce
  sep #$20
  lda #$FF
  sta $222A            ; I-RAM writable for the SA-1
  rep #$10
  .i16
  ldx #$07FF
  txs
  lda #$80
  sta $2227            ; BW-RAM writable for the SA-1

  ; multiply -7 x 3
  stz $2250
  rep #$20
  .a16
  lda #$FFF9
  sta $2251
  lda #$0003
  sta $2253
  lda $2306
  sta $0200
  lda $2308
  sta $0202
  ; divide -7 / 2
  sep #$20
  .a8
  lda #$01
  sta $2250
  rep #$20
  .a16
  lda #$FFF9
  sta $2251
  lda #$0002
  sta $2253
  lda $2306
  sta $0204
  lda $2308
  sta $0206
  ; cumulative sum: 5 x 3, then 5 x -20
  sep #$20
  .a8
  lda #$02
  sta $2250            ; also clears the result
  rep #$20
  .a16
  lda #$0005
  sta $2251
  lda #$0003
  sta $2253
  lda #$FFEC
  sta $2253
  lda $2306
  sta $0208
  lda $2308
  sta $020A
  sep #$20
  .a8
  lda $230A
  sta $020C
  lda $230B
  sta $020D

  ; bit reader over bit_data, fixed mode
  ldx #.loword(bit_data)
  stx $2259
  lda #^bit_data
  sta $225B            ; position 0
  lda $230C
  sta $0210
  lda $230D
  sta $0211
  lda #$04
  sta $2258            ; fixed mode: 4 bits on at once
  lda $230C
  sta $0212
  lda $230D
  sta $0213
  lda #$0C
  sta $2258            ; 12 more: two whole bytes on
  lda $230C
  sta $0214
  ; auto-increment by 8 bits at each $230D read
  lda #$88
  sta $2258
  ldx #.loword(bit_data)
  stx $2259
  lda #^bit_data
  sta $225B
  lda $230D
  sta $0215
  lda $230C
  sta $0216
  lda $230D
  sta $0217
  lda $230C
  sta $0218

  ; DMA ROM -> I-RAM $0300, 16 bytes
  lda #$80
  sta $2230            ; enabled, ROM to I-RAM
  ldx #.loword(dma_data)
  stx $2232
  lda #^dma_data
  sta $2234
  ldx #16
  stx $2238
  stz $2235
  lda #$03
  sta $2236            ; starts
  lda $2301
  sta $0220
  lda #$20
  sta $220B            ; DMA flag cleared
  ; DMA I-RAM $0300 -> BW-RAM $1000, 16 bytes
  lda #$86
  sta $2230            ; enabled, I-RAM to BW-RAM
  ldx #$0300
  stx $2232
  stz $2234
  ldx #16
  stx $2238
  stz $2235
  lda #$10
  sta $2236
  stz $2237            ; starts
  lda #$20
  sta $220B

  ; type-2 character conversion at 2 bpp into I-RAM $0400
  lda #$A0
  sta $2230            ; enabled, conversion, type 2
  lda #$02
  sta $2231            ; 2 bits per pixel
  stz $2235
  lda #$04
  sta $2236
  ldx #$0000
: lda conv_pixels,x
  sta $2240,x
  inx
  cpx #16
  bne :-
  stz $2230

  ; timer: line 10, once a frame
  ldx #10
  stx $2214
  lda #$02
  sta $2210            ; V enable
  lda #$C0
  sta $220A            ; IRQ from the S-CPU and the timer IRQ
  lda #$85
  sta $2209            ; IRQ with message 5 towards the S-CPU
  cli
sa1_loop:
  rep #$20
  .a16
  inc $0250
  sep #$20
  .a8
  bra sa1_loop

sa1_irq:
  .a8
  pha
  php
  sep #$20
  lda $2301
  bit #$40
  beq @from_cpu
  lda #$40
  sta $220B            ; timer flag cleared
  inc $0240
  lda #$87
  sta $2209            ; IRQ with message 7 towards the S-CPU
  lda $2301
@from_cpu:
  bit #$80
  beq @done
  and #$0F
  sta $0230
  inc $0231
  lda #$80
  sta $220B
@done:
  plp
  pla
  rti

sa1_nmi:
  rti

.segment "RODATA"
bit_data:
  .byte $12, $34, $56, $78, $9A
dma_data:
  .byte $10, $21, $32, $43, $54, $65, $76, $87, $98, $A9, $BA, $CB, $DC, $ED, $FE, $0F
conv_pixels:
  .byte 0, 1, 2, 3, 0, 1, 2, 3
  .byte 3, 3, 3, 3, 0, 0, 0, 0

QF_VECTORS reset, cpu_nmi, cpu_irq
