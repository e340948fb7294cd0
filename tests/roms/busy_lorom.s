; tests/roms/busy_lorom.s
;
; A program that never waits, for the frame benchmark. At start-up it uploads a small echo
; program to the SPC700 through the boot ROM's transfer protocol, puts 16 tiles into VRAM and
; turns on BG1 in mode 0 with an HDMA wave on its horizontal scroll. Then the main loop keeps the
; CPU busy for good: it rewrites one tilemap entry per pass from a shift register, walks the
; palette, and every 16th pass writes a counter to an APU port and reads the echo back. The NMI
; handler copies the whole tilemap and the palette to the PPU by DMA, moves the wave's phase and
; scrolls BG1 down a line, so every frame looks different.
.p816
.smart
.include "snes_header.inc"
.include "init.inc"

QF_HEADER "QF BUSY LOROM", $20, $00, $05, $00   ; slow LoROM, ROM only, 32 KiB

TILEMAP     = $7E2000  ; 32 x 32 entries, 2048 bytes
PALETTE     = $0300    ; 32 colours, 64 bytes
BUSY_LFSR   = $0030
BUSY_INDEX  = $0032    ; byte offset of the next tilemap entry
BUSY_FRAMES = $0034
BUSY_APU    = $0036    ; counter sent to the APU
BUSY_ECHO   = $0038    ; the last echo read back
BUSY_TMP    = $003A
SPC_ENTRY   = $0200

.segment "CODE"
reset:
  QF_INIT_MACHINE
  jsr spc_upload
  jsr ppu_setup
  rep #$20
  .a16
  lda #$ACE1
  sta BUSY_LFSR
  sep #$20
  .a8
  QF_MARK_READY
  lda #$0F
  sta $2100            ; display on, full brightness
  lda #$81
  sta $4200            ; NMI and the automatic joypad read on
  cli

main_loop:
  rep #$30
  .a16
  .i16
  lda BUSY_LFSR
  lsr a
  bcc :+
  eor #$B400
: sta BUSY_LFSR
  and #$1C0F           ; tile 0-15, palette 0-7
  ldx BUSY_INDEX
  sta f:TILEMAP,x
  txa
  inc a
  inc a
  and #$07FE
  sta BUSY_INDEX
  bit #$001E
  bne main_loop
  ; every 16th pass: a palette step and an APU port exchange
  lsr a
  lsr a
  lsr a
  lsr a
  and #$003E
  tax
  lda PALETTE,x
  clc
  adc #$0421
  and #$7FFF
  sta PALETTE,x
  sep #$20
  .a8
  inc BUSY_APU
  lda BUSY_APU
  sta $2140
  lda $2140
  sta BUSY_ECHO
  bra main_loop

; ---- start-up --------------------------------------------------------------------------------

; Transfers spc_code to SPC_ENTRY with the boot ROM's protocol and starts it.
  QF_SPC_UPLOAD_ROUTINE spc_code, spc_code_end, SPC_ENTRY

ppu_setup:
  .a8
  .i16
  lda #$80
  sta $2115            ; VRAM word steps after the high byte
  stz $2116
  stz $2117
  lda #$01
  sta $4300            ; two registers, $2118/$2119
  lda #$18
  sta $4301
  ldx #.loword(tiles)
  stx $4302
  lda #^tiles
  sta $4304
  ldx #tiles_end - tiles
  stx $4305
  lda #$01
  sta $420B
  stz $2105            ; mode 0
  lda #$10
  sta $2107            ; BG1 tilemap at word $1000
  stz $210B            ; BG1 tiles at word 0
  lda #$01
  sta $212C            ; BG1 on the main screen
  rep #$20
  .a16
  ldx #$003E
: txa
  asl a
  asl a
  asl a
  asl a
  eor #$5A5A
  and #$7FFF
  sta PALETTE,x
  dex
  dex
  bpl :-
  sep #$20
  .a8
  lda #$02
  sta $4310            ; one register written twice: BG1HOFS
  lda #$0D
  sta $4311
  ldx #.loword(wave_table)
  stx $4312
  lda #^wave_table
  sta $4314
  lda #$02
  sta $420C
  rts

; ---- interrupts ------------------------------------------------------------------------------

busy_nmi:
  rep #$30
  .a16
  .i16
  pha
  phx
  sep #$20
  .a8
  lda $4210
  inc QF_NMI_COUNT
  ; tilemap to VRAM word $1000
  lda #$80
  sta $2115
  stz $2116
  lda #$10
  sta $2117
  lda #$01
  sta $4300
  lda #$18
  sta $4301
  ldx #.loword(TILEMAP)
  stx $4302
  lda #^TILEMAP
  sta $4304
  ldx #2048
  stx $4305
  lda #$01
  sta $420B
  ; palette to CGRAM 0
  stz $2121
  stz $4300
  lda #$22
  sta $4301
  ldx #PALETTE
  stx $4302
  stz $4304
  ldx #64
  stx $4305
  lda #$01
  sta $420B
  ; wave phase and vertical scroll
  rep #$20
  .a16
  inc BUSY_FRAMES
  lda BUSY_FRAMES
  and #$003F
  sta BUSY_TMP
  asl a
  adc BUSY_TMP         ; carry is clear: 3 bytes per entry
  adc #.loword(wave_table)
  sta $4312
  sep #$20
  .a8
  lda BUSY_FRAMES
  sta $210E
  stz $210E
  lda #$02
  sta $420C
  rep #$30
  .a16
  plx
  pla
  rti

busy_irq:
  rti

; ---- data ------------------------------------------------------------------------------------

.segment "RODATA"
; The echo program: CPU port 0 and 1 back to the CPU, forever.
spc_code:
  .byte $E4, $F4       ; mov a, $F4
  .byte $C4, $F4       ; mov $F4, a
  .byte $E4, $F5       ; mov a, $F5
  .byte $C4, $F5       ; mov $F5, a
  .byte $2F, $F6       ; bra spc_code
spc_code_end:

tiles:                 ; 16 two-plane tiles
.repeat 16, t
  .repeat 8, r
    .byte <((t * 17) ^ (r * 37) ^ $55)
    .byte <((t * 29) + (r * 11))
  .endrep
.endrep
tiles_end:

; One HDMA entry per line (count 1, then BG1HOFS low and high), a triangle of period 64; the NMI
; starts the table 0-63 entries in, so 224 + 64 entries are needed.
wave_table:
.repeat 288, i
  .byte 1
  .byte ((i & 32) / 32) * (31 - (i & 31)) + (1 - (i & 32) / 32) * (i & 31)
  .byte 0
.endrep
  .byte 0

QF_VECTORS reset, busy_nmi, busy_irq
