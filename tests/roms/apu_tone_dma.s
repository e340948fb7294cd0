; tests/roms/apu_tone_dma.s
;
; A tone that plays for as long as the program runs, beside the DMA and interrupts of a busy
; game, for the tests of the sound unit's pace. At start-up the program uploads an SPC700 program
; through the boot ROM's transfer protocol; that program unmutes the S-DSP and keys on voice 0
; with a looping square wave (1 kHz at pitch $1000) under a direct GAIN of $7F, leaving ADSR1 as
; the reset left it, then waits on timer 0 (every 80 x 128 cycles), flips the pitch between $1000
; and $0800 at each tick and reports the ticks counted on its port 0.
;
; The CPU then waits with WAI for good. Its NMI handler sends 4 KiB of ROM to VRAM by DMA; a
; V-IRQ at line 100 writes the IRQ count to port 1 (which the SPC700 program never reads) and
; sends 1 KiB of ROM to the WRAM port by DMA. The screen stays in forced blank.
.p816
.smart
.include "snes_header.inc"
.include "init.inc"

QF_HEADER "QF APU TONE DMA", $20, $00, $05, $00   ; slow LoROM, ROM only, 32 KiB

SPC_ENTRY = $0200
TONE_NMI_DMA = $1000   ; bytes to VRAM per NMI
TONE_IRQ_DMA = $0400   ; bytes to the WRAM port per IRQ

.segment "CODE"
reset:
  QF_INIT_MACHINE
  jsr spc_upload
  ; Channel 0: A to B, address running on, two registers, to VMDATAL/VMDATAH.
  lda #$01
  sta $4300
  lda #$18
  sta $4301
  ; Channel 1: A to B, address running on, one register, to WMDATA.
  stz $4310
  lda #$80
  sta $4311
  lda #$80
  sta $2115            ; VRAM address steps after the high byte
  lda #100
  sta $4209            ; V-IRQ at line 100
  stz $420A
  QF_MARK_READY
  lda #$A1
  sta $4200            ; NMI, the V-IRQ and the automatic joypad read on
  cli
: wai
  bra :-

tone_nmi:
  pha
  phx
  lda $4210
  ldx #$0000
  stx $2116
  ldx #$8000
  stx $4302
  stz $4304
  ldx #TONE_NMI_DMA
  stx $4305
  lda #$01
  sta $420B
  rep #$20
  .a16
  inc QF_NMI_COUNT
  sep #$20
  .a8
  plx
  pla
  rti

tone_irq:
  pha
  phx
  lda $4211            ; acknowledge TIMEUP
  rep #$20
  .a16
  inc QF_IRQ_COUNT
  sep #$20
  .a8
  lda QF_IRQ_COUNT
  sta $2141
  ldx #$4000
  stx $2181            ; WRAM $7E:4000
  stz $2183
  ldx #$8000
  stx $4312
  stz $4314
  ldx #TONE_IRQ_DMA
  stx $4315
  lda #$02
  sta $420B
  plx
  pla
  rti

; Transfers spc_image to SPC_ENTRY with the boot ROM's protocol and starts it there.
  QF_SPC_UPLOAD_ROUTINE spc_image, spc_image_end, SPC_ENTRY

.segment "RODATA"
; $0200: the program; $0300: the sample directory; $0310: the sample.
spc_image:
  .byte $8F, $00, $00  ; mov $00, #$00       ticks counted
  .byte $8F, $6C, $F2  ; mov $F2, #$6C
  .byte $8F, $20, $F3  ; mov $F3, #$20       FLG: out of soft reset, unmuted, no echo writes
  .byte $8F, $5D, $F2  ; mov $F2, #$5D
  .byte $8F, $03, $F3  ; mov $F3, #$03       DIR: $0300
  .byte $8F, $0C, $F2  ; mov $F2, #$0C
  .byte $8F, $7F, $F3  ; mov $F3, #$7F       MVOL (L)
  .byte $8F, $1C, $F2  ; mov $F2, #$1C
  .byte $8F, $7F, $F3  ; mov $F3, #$7F       MVOL (R)
  .byte $8F, $00, $F2  ; mov $F2, #$00
  .byte $8F, $7F, $F3  ; mov $F3, #$7F       voice 0 VOL (L)
  .byte $8F, $01, $F2  ; mov $F2, #$01
  .byte $8F, $7F, $F3  ; mov $F3, #$7F       voice 0 VOL (R)
  .byte $8F, $02, $F2  ; mov $F2, #$02
  .byte $8F, $00, $F3  ; mov $F3, #$00       voice 0 P (L)
  .byte $8F, $03, $F2  ; mov $F2, #$03
  .byte $8F, $10, $F3  ; mov $F3, #$10       voice 0 P (H): pitch $1000
  .byte $8F, $04, $F2  ; mov $F2, #$04
  .byte $8F, $00, $F3  ; mov $F3, #$00       voice 0 SRCN 0
  .byte $8F, $07, $F2  ; mov $F2, #$07
  .byte $8F, $7F, $F3  ; mov $F3, #$7F       voice 0 GAIN: direct, level $7F0
  .byte $8F, $4C, $F2  ; mov $F2, #$4C
  .byte $8F, $01, $F3  ; mov $F3, #$01       KON voice 0
  .byte $8F, $50, $FA  ; mov $FA, #$50       timer 0 target 80
  .byte $8F, $01, $F1  ; mov $F1, #$01       timer 0 on
spc_wait:              ; $024B
  .byte $E4, $FD       ; mov a, $FD          timer 0 ticks
  .byte $F0, $FC       ; beq spc_wait
  .byte $60            ; clrc
  .byte $84, $00       ; adc a, $00
  .byte $C4, $00       ; mov $00, a
  .byte $C4, $F4       ; mov $F4, a          ticks to the CPU
  .byte $8F, $03, $F2  ; mov $F2, #$03
  .byte $E4, $F3       ; mov a, $F3
  .byte $48, $18       ; eor a, #$18         pitch $1000 <-> $0800
  .byte $C4, $F3       ; mov $F3, a
  .byte $2F, $EA       ; bra spc_wait
  .res spc_image + $0100 - *, $00
  .word $0310, $0310   ; source 0: start and loop
  .res spc_image + $0110 - *, $00
  ; A square wave of 32 samples: 16 at +7168, 16 at -7168 (shift 11, filter 0), looping.
  .byte $B0, $77, $77, $77, $77, $77, $77, $77, $77
  .byte $B3, $99, $99, $99, $99, $99, $99, $99, $99
spc_image_end:

QF_VECTORS reset, tone_nmi, tone_irq
