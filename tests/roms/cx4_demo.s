; tests/roms/cx4_demo.s
;
; A Cx4 board program. The S-CPU first has the chip copy 16 bytes from ROM $00:D000 into its RAM
; by DMA, waiting on the status byte, and copies them to WRAM $0100. Then it starts the chip's
; program at $00:C000: the chip loads the 24-bit word at its RAM offset 0, adds $80 and stores
; it at offset $10, stores data-ROM entry 1 at offset $14, and halts, which raises its IRQ. The
; IRQ handler copies offsets $10-$16 to WRAM $0110, acknowledges the chip at $7F51 and counts.
.p816
.smart
.include "snes_header.inc"
.include "init.inc"

.segment "EXTHDR"
  .byte "01"           ; maker code
  .byte "QFCX"         ; game code
  .res 7, $00
  .byte $00            ; expansion RAM
  .byte $00            ; special version
  .byte $10            ; chip subtype: Cx4

.segment "HEADER"
  .byte "QF CX4 DEMO"
  .res 21 - 11, $20
  .byte $20            ; slow LoROM
  .byte $F3            ; custom chip, ROM + RAM + battery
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
  ; DMA: ROM $00:D000 -> chip RAM $00:6000, 16 bytes.
  stz $7F40
  lda #$D0
  sta $7F41
  stz $7F42
  lda #$10
  sta $7F43
  stz $7F44
  stz $7F45
  lda #$60
  sta $7F46
  stz $7F47            ; starts the transfer
: lda $7F5E
  bmi :-               ; busy
  ldx #$0000
: lda $6000,x
  sta $0100,x
  inx
  cpx #$0010
  bne :-
  ; The program: cache base $00C000, bank 0, PC 0.
  stz $7F49
  lda #$C0
  sta $7F4A
  stz $7F4B
  stz $7F4D
  stz $7F4E
  QF_MARK_READY
  cli
  stz $7F4F            ; starts the chip
main_loop:
  wai
  bra main_loop

irq:
  rep #$20
  .a16
  pha
  inc QF_IRQ_COUNT
  sep #$20
  .a8
  phx
  ldx #$0000
: lda $6010,x
  sta $0110,x
  inx
  cpx #$0007
  bne :-
  plx
  lda #$01
  sta $7F51            ; drops the line
  stz $7F51            ; and lets the next halt raise it again
  rep #$20
  .a16
  pla
  rti
  .a8

nmi:
  rti

.segment "CX4PROG"
  .word $6C00          ; RAM register byte 0 = RAM[0 + DPR]
  .word $6D01          ; byte 1 = RAM[1]
  .word $6E02          ; byte 2 = RAM[2]
  .word $600C          ; A = RAM register
  .word $8480          ; A = $80 + A
  .word $E00C          ; RAM register = A
  .word $EC10          ; RAM[$10] = byte 0
  .word $ED11
  .word $EE12
  .word $7401          ; ROM = data ROM[1]
  .word $6008          ; A = ROM
  .word $E00C
  .word $EC14
  .word $ED15
  .word $EE16
  .word $FC00          ; halt

.segment "CX4DATA"
  .byte $10, $20, $30, $40, $50, $60, $70, $80, $90, $A0, $B0, $C0, $D0, $E0, $F0, $FF

QF_VECTORS reset, nmi, irq
