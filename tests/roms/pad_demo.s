; tests/roms/pad_demo.s
;
; A small program that shows, sounds and answers: the one the README starts and the end-to-end
; tests drive. A checkerboard on BG1 scrolls one pixel a frame, a white 8x8 sprite moves with
; the D-pad, and the SPC700 plays a square wave whose pitch A raises and B lowers; Start swaps
; the backdrop colour. Every frame waits for the NMI, reads pad 1 once the automatic joypad read
; is done, and updates the PPU and the APU ports within vertical blank.
;
; WRAM the tests read (all 16-bit, little-endian):
;   $0100 presses of A          $0102 pad 1 as read from $4218
;   $0104 sprite X              $0106 sprite Y
;   $0108 frames counted by the main loop
;   $010A pitch (high byte of the voice's pitch register)
;   $010C backdrop flag (Start toggles bit 0)
.p816
.smart
.include "snes_header.inc"
.include "init.inc"

QF_HEADER "QF PAD DEMO", $20, $00, $05, $00   ; slow LoROM, ROM only, 32 KiB

A_PRESSES   = $0100
PAD         = $0102
SPRITE_X    = $0104
SPRITE_Y    = $0106
FRAMES      = $0108
PITCH       = $010A
BACKDROP    = $010C
PAD_PREV    = $0110
PAD_NEW     = $0112
SCROLL      = $0114
SPC_ENTRY   = $0200

PITCH_START = $08        ; 1 kHz with the 32-sample wave below
PITCH_MAX   = $3F

.segment "CODE"
reset:
  QF_INIT_MACHINE
  jsr spc_upload
  jsr ppu_setup
  rep #$20
  .a16
  lda #120
  sta SPRITE_X
  lda #104
  sta SPRITE_Y
  lda #PITCH_START
  sta PITCH
  sep #$20
  .a8
  QF_MARK_READY
  lda #$0F
  sta $2100            ; display on, full brightness
  lda #$81
  sta $4200            ; NMI and the automatic joypad read on

main_loop:
  .a8
  .i16
  wai
: lda $4212
  lsr a
  bcs :-               ; the automatic read is still running
  rep #$20
  .a16
  lda $4218
  sta PAD
  lda PAD_PREV
  eor #$FFFF
  and PAD
  sta PAD_NEW
  lda PAD
  sta PAD_PREV
  ; The D-pad (high byte: B Y Select Start Up Down Left Right) moves the sprite while held.
  lda PAD
  bit #$0800
  beq :+
  dec SPRITE_Y
: bit #$0400
  beq :+
  inc SPRITE_Y
: bit #$0200
  beq :+
  dec SPRITE_X
: bit #$0100
  beq :+
  inc SPRITE_X
: lda SPRITE_X
  and #$00FF
  sta SPRITE_X
  lda SPRITE_Y
  and #$00FF
  sta SPRITE_Y
  ; New presses: A raises the pitch and is counted, B lowers it, Start swaps the backdrop.
  lda PAD_NEW
  bit #$0080
  beq :+
  inc A_PRESSES
  lda PITCH
  cmp #PITCH_MAX
  bcs :+
  inc PITCH
: lda PAD_NEW
  bit #$8000
  beq :+
  lda PITCH
  cmp #$02
  bcc :+
  dec PITCH
: lda PAD_NEW
  bit #$1000
  beq :+
  lda BACKDROP
  eor #$0001
  sta BACKDROP
: inc SCROLL
  inc FRAMES
  sep #$20
  .a8
  jsr update_ppu
  lda PITCH
  sta $2140
  lda #$50
  sta $2141
  jmp main_loop

update_ppu:
  .a8
  .i16
  lda SCROLL
  sta $210D            ; BG1HOFS
  lda SCROLL + 1
  and #$03
  sta $210D
  stz $2102            ; OAM address 0: sprite 0
  stz $2103
  lda SPRITE_X
  sta $2104
  lda SPRITE_Y
  sta $2104
  stz $2104            ; tile 0
  lda #$30
  sta $2104            ; priority 3, palette 0
  stz $2121            ; backdrop colour
  lda BACKDROP
  lsr a
  bcs :+
  lda #<$2800
  sta $2122
  lda #>$2800
  sta $2122
  rts
: lda #<$0010
  sta $2122
  lda #>$0010
  sta $2122
  rts

; ---- start-up --------------------------------------------------------------------------------

; Transfers spc_block to SPC_ENTRY with the boot ROM's protocol and starts it.
  QF_SPC_UPLOAD_ROUTINE spc_block, spc_block_end, SPC_ENTRY

ppu_setup:
  .a8
  .i16
  stz $2105            ; mode 0
  stz $2101            ; 8x8 sprites, sprite characters at word 0
  lda #$10
  sta $2107            ; BG1 tilemap at word $1000
  lda #$02
  sta $210B            ; BG1 characters at word $2000
  lda #$11
  sta $212C            ; BG1 and sprites on the main screen
  lda #$80
  sta $2115            ; VRAM word steps after the high byte
  ; sprite character 0 at word 0: 4 planes, colour 1 everywhere
  stz $2116
  stz $2117
  ldx #$0000
: lda #$FF
  sta $2118
  stz $2119
  inx
  cpx #8
  bne :-
  ldx #$0000
: stz $2118
  stz $2119
  inx
  cpx #8
  bne :-
  ; BG1 characters at word $2000: 0 blank, 1 colour 1, 2 colour 2, 3 a colour-3 diagonal
  stz $2116
  lda #$20
  sta $2117
  ldx #$0000
: lda bg_tiles,x
  sta $2118
  lda bg_tiles + 1,x
  sta $2119
  inx
  inx
  cpx #bg_tiles_end - bg_tiles
  bne :-
  ; BG1 tilemap: a checkerboard of tiles 1 and 2 with a diagonal tile every fourth column
  stz $2116
  lda #$10
  sta $2117
  ldy #$0000           ; entry index, 0..1023
@map:
  tya
  and #$03
  beq @diag
  tya
  lsr a
  lsr a
  lsr a
  lsr a
  lsr a                ; row parity in bit 0 (A is 8 bits: the low byte of Y)
  sta $00
  tya
  eor $00
  and #$01
  inc a                ; tile 1 or 2
  bra @put
@diag:
  lda #$03
@put:
  sta $2118
  stz $2119
  iny
  cpy #1024
  bne @map
  ; palette: BG colours 1-3, sprite colour 129
  lda #$01
  sta $2121
  ldx #$0000
: lda bg_colours,x
  sta $2122
  inx
  cpx #6
  bne :-
  lda #129
  sta $2121
  lda #$FF
  sta $2122
  lda #$7F
  sta $2122
  ; every sprite below the picture, then sprite 0 small with X bit 8 clear
  stz $2102
  stz $2103
  ldx #$0000
: stz $2104
  lda #$F0
  sta $2104
  stz $2104
  stz $2104
  inx
  cpx #128
  bne :-
  ldx #$0000
: stz $2104
  inx
  cpx #32
  bne :-
  jsr update_ppu
  rts

; ---- interrupts ------------------------------------------------------------------------------

demo_nmi:
  rep #$30
  .a16
  .i16
  pha
  inc QF_NMI_COUNT
  sep #$20
  .a8
  lda $4210
  rep #$30
  .a16
  pla
  rti

demo_irq:
  rti

; ---- data ------------------------------------------------------------------------------------

.segment "RODATA"
bg_tiles:
  .res 16, $00                        ; tile 0: blank
  .repeat 8
    .byte $FF, $00                    ; tile 1: colour 1
  .endrep
  .repeat 8
    .byte $00, $FF                    ; tile 2: colour 2
  .endrep
  .repeat 8, r
    .byte <($C0 >> r | $C0 << (8 - r)), <($C0 >> r | $C0 << (8 - r))  ; tile 3: colour 3
  .endrep
bg_tiles_end:

bg_colours:
  .word $03E0, $001F, $7E00           ; green, red, light blue

; The sound program, loaded at $0200: the S-DSP set up for one voice that loops a square wave,
; then forever the pitch's high byte from port 0 and the voice volume from port 1. The sample
; directory follows at $0300 and the BRR wave right after it.
spc_block:
  .byte $8F, $6C, $F2, $8F, $20, $F3  ; FLG: unmuted, echo writes off
  .byte $8F, $5D, $F2, $8F, $03, $F3  ; DIR: $0300
  .byte $8F, $0C, $F2, $8F, $60, $F3  ; MVOL L
  .byte $8F, $1C, $F2, $8F, $60, $F3  ; MVOL R
  .byte $8F, $2C, $F2, $8F, $00, $F3  ; EVOL L
  .byte $8F, $3C, $F2, $8F, $00, $F3  ; EVOL R
  .byte $8F, $2D, $F2, $8F, $00, $F3  ; PMON
  .byte $8F, $3D, $F2, $8F, $00, $F3  ; NON
  .byte $8F, $4D, $F2, $8F, $00, $F3  ; EON
  .byte $8F, $00, $F2, $8F, $50, $F3  ; voice 0 VOL L
  .byte $8F, $01, $F2, $8F, $50, $F3  ; voice 0 VOL R
  .byte $8F, $02, $F2, $8F, $00, $F3  ; pitch low
  .byte $8F, $03, $F2, $8F, PITCH_START, $F3  ; pitch high
  .byte $8F, $04, $F2, $8F, $00, $F3  ; source 0
  .byte $8F, $05, $F2, $8F, $00, $F3  ; ADSR off: GAIN decides
  .byte $8F, $07, $F2, $8F, $7F, $F3  ; GAIN: direct, full
  .byte $8F, $5C, $F2, $8F, $00, $F3  ; KOFF none
  .byte $8F, $4C, $F2, $8F, $01, $F3  ; KON voice 0
spc_loop = SPC_ENTRY + * - spc_block
  .byte $8F, $03, $F2, $FA, $F4, $F3  ; pitch high from port 0
  .byte $8F, $00, $F2, $FA, $F5, $F3  ; VOL L from port 1
  .byte $8F, $01, $F2, $FA, $F5, $F3  ; VOL R from port 1
  .byte $FA, $F4, $F4                 ; port 0 echoed back
spc_branch:
  .byte $2F, <(spc_loop - (SPC_ENTRY + spc_branch + 2 - spc_block))  ; bra spc_loop
  .res 256 - (* - spc_block), $00
  ; $0300: the sample directory, one entry (start, loop)
  .word $0304, $0304
  ; $0304: two BRR blocks of 16 samples, +7 then -7 at shift 10, looping
  .byte $A0, $77, $77, $77, $77, $77, $77, $77, $77
  .byte $A3, $99, $99, $99, $99, $99, $99, $99, $99
spc_block_end:

QF_VECTORS reset, demo_nmi, demo_irq
