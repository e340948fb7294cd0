; tests/roms/irq_dma_hold.s
;
; A timer IRQ that rises while a general DMA holds the processor. The processor polled its
; interrupt inputs before the last cycle of the instruction that wrote MDMAEN, and the transfer
; runs after that write: the instruction after the write runs before the IRQ is taken, as after
; a write that raises an interrupt itself.
;
; The H-IRQ alone at dot 100 wakes a WAI with I set (H 401) and is acknowledged; the program sets
; up a transfer of 200 bytes from ROM to WMDATA (8 x 201 + 12 = 1,620 master clocks, longer than
; a line, so the next line's dot 100 falls inside it), unmasks, and starts it with STX $420B with
; $10 in A, followed by LDA #$20 and LDA #$30. The handler stores the A it interrupted in MARK:
; $20 (the IRQ came after LDA #$20). Taken right after the write, it would find $10.
.p816
.smart
.include "snes_header.inc"
.include "init.inc"

QF_HEADER "QF IRQ DMA HOLD", $20, $00, $05, $00   ; slow LoROM, ROM only, 32 KiB

MARK    = $0030
DONE    = $0031   ; $A5 once the case ran

.segment "CODE"
reset:
  QF_INIT_MACHINE
  QF_MARK_READY
  sep #$10
  .i8
  lda #100
  sta $4207
  stz $4208
  lda #$10
  sta $4200            ; the H-IRQ alone
  lda $4211
  wai                  ; wakes at H 401 with I set
  lda $4211            ; acknowledged: the next one comes at dot 100 of the next line
  stz $2181
  stz $2182
  lda #$01
  sta $2183            ; WMDATA writes to $7F:0000
  lda #$00
  sta $4300            ; A to B, one register, increment
  lda #$80
  sta $4301            ; WMDATA
  stz $4302
  lda #$80
  sta $4303
  stz $4304            ; from $00:8000
  lda #200
  sta $4305
  stz $4306            ; 200 bytes
  ldx #$01
  cli
  lda #$10
  stx $420B            ; the transfer; the IRQ rises inside it
  lda #$20
  lda #$30
  sei
  lda #$A5
  sta DONE
forever:
  bra forever

irq_handler:
  sta MARK
  lda $4211            ; acknowledge TIMEUP
  stz $4200            ; and turn the timer off
  rti

nmi_handler:
  rti

QF_VECTORS reset, nmi_handler, irq_handler
