; tests/roms/apu_port_echo.s
;
; A port conversation with the SPC700, for the APU synchronisation tests. At start-up the program
; uploads a small SPC700 program through the boot ROM's transfer protocol; that program answers
; every byte the CPU writes to port 0 with the byte plus one on its own port 0, within a few
; dozen SPC700 cycles. Then the CPU sends the values 1 to 200, each followed by a pause of about
; a hundred APU cycles, and reads the answer once. On the console the answer is always there by
; then; a read that does not show it yet counts in ECHO_LATE (and the program polls on until it
; comes, counting any byte other than the old or the new answer in ECHO_BAD).
.p816
.smart
.include "snes_header.inc"
.include "init.inc"

QF_HEADER "QF APU PORT ECHO", $20, $00, $05, $00   ; slow LoROM, ROM only, 32 KiB

ECHO_DONE   = $0040    ; 16-bit, exchanges completed
ECHO_LATE   = $0042    ; 16-bit, first reads without the answer
ECHO_BAD    = $0044    ; 16-bit, reads of an unexpected byte
ECHO_VALUE  = $0046    ; the byte being sent
ECHO_EXPECT = $0047    ; its answer
ECHO_COUNT  = 200
SPC_ENTRY   = $0200

.segment "CODE"
reset:
  QF_INIT_MACHINE
  jsr spc_upload
  QF_MARK_READY
  lda #$81
  sta $4200            ; NMI and the automatic joypad read on
  cli
  lda #$01
  sta ECHO_VALUE

@exchange:
  lda ECHO_VALUE
  inc a
  sta ECHO_EXPECT
  lda ECHO_VALUE
  sta $2140
  ldx #$0040
: dex                  ; about 2,200 master clocks: a hundred APU cycles
  bne :-
  lda $2140
  cmp ECHO_EXPECT
  beq @answered
  rep #$20
  .a16
  inc ECHO_LATE
  sep #$20
  .a8
@poll:
  cmp ECHO_VALUE       ; the previous answer
  beq :+
  cmp ECHO_EXPECT
  beq :+
  rep #$20
  .a16
  inc ECHO_BAD
  sep #$20
  .a8
: lda $2140
  cmp ECHO_EXPECT
  bne @poll
@answered:
  rep #$20
  .a16
  inc ECHO_DONE
  sep #$20
  .a8
  inc ECHO_VALUE
  lda ECHO_VALUE
  cmp #ECHO_COUNT + 1
  bne @exchange
done:
  wai
  bra done

; Transfers spc_code to SPC_ENTRY with the boot ROM's protocol and starts it.
spc_upload:
  .a8
  .i16
  rep #$20
  .a16
: lda $2140
  cmp #$BBAA           ; the boot ROM is ready
  bne :-
  sep #$20
  .a8
  lda #<SPC_ENTRY
  sta $2142
  lda #>SPC_ENTRY
  sta $2143
  lda #$01
  sta $2141            ; a block follows
  lda #$CC
  sta $2140
: lda $2140
  cmp #$CC
  bne :-
  ldx #$0000
@next_byte:
  lda spc_code,x
  sta $2141
  txa
  sta $2140
: cmp $2140
  bne :-
  inx
  cpx #spc_code_end - spc_code
  bne @next_byte
  lda #<SPC_ENTRY
  sta $2142
  lda #>SPC_ENTRY
  sta $2143
  stz $2141            ; no more blocks: start at the entry
  txa
  clc
  adc #2
  sta $2140
  inc a                ; the boot ROM echoes the byte, then the program answers it plus one
: cmp $2140
  bne :-
  rts

  QF_COUNTING_HANDLERS

.segment "RODATA"
; Port 0 plus one back to the CPU, forever.
spc_code:
  .byte $E4, $F4       ; mov a, $F4
  .byte $BC            ; inc a
  .byte $C4, $F4       ; mov $F4, a
  .byte $2F, $F9       ; bra spc_code
spc_code_end:

QF_VECTORS reset, qf_nmi, qf_irq
