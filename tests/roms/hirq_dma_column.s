; tests/roms/hirq_dma_column.s
;
; An H-IRQ whose handler starts a DMA on every line, early enough that the transfer lands while
; the line is shown. Nothing is on the screen but the backdrop, colour 0, and the handler sends
; one new colour 0 (two bytes to CGDATA, channel 0) on every line, so each picture row changes
; colour at the column where that line's transfer landed. After the transfer it latches the
; counters and keeps the H it read at hpos_table + 2 V: how far the line had got once the CPU
; ran again.
;
; The timer raises an IRQ at dot 48 (HTIME 48, NMITIMEN $90, no V-IRQ) and the main program
; waits with WAI for good. The NMI handler points channel 0 at the start of colour_stream, so
; line 225 sends entry 0 and line V entry (V + 37) mod 262: red V & 31, green V >> 3 & 31, blue
; 31 - (V & 31), for V = 0..261.
;
; Timing, in master clocks (slow ROM 8 a byte, I/O 6, internal cycles 6), with the beam's IRQ
; at H 4 x 48 = 192 and the handler's first instruction one clock past it, H 193, as the CPU
; leaves WAI:
;   LDA $4211 30, STZ $2121 30, LDX #2 24, STX $4305 36, LDA #1 16: STA $420B starts at
;   H 193 + 136 = 329. A register write happens where its instruction starts, so the transfer
;   starts there, holds the CPU 12 + 8 + 8 x 2 = 36 clocks, and its colour is in place at
;   H 365: column (365 + 3) / 4 = 92 on, that line shows the new colour.
;   The STA takes its 30 clocks after the transfer's 36: the LDA $2137 that follows starts,
;   and latches, at H 193 + 202 = 395, dot 98.
; A DRAM refresh (40 clocks) charged before the STA moves both by 40 (column 102, dot 108); one
; charged between the STA and the latch moves only the latch.
;
; On the console the same program runs later in the line: the IRQ takes a few clocks to reach
; the CPU, its entry (two internal cycles, four pushes, the vector) takes about 60 more before
; the handler's first fetch, the $420B write is the STA's last cycle, the transfer begins a
; little after it and writes its two bytes one after the other, and the refresh falls at the
; same dot of every line (after this transfer). The colour changes some 20 to 30 columns further
; right there.
.p816
.smart
.include "snes_header.inc"
.include "init.inc"

QF_HEADER "QF HIRQ DMA COLUMN", $20, $00, $05, $00   ; slow LoROM, ROM only, 32 KiB

HIRQ_DOT   = 48
HPOS_TABLE = $0400   ; 262 words in WRAM
LATCH_H    = $20     ; direct-page scratch words
LATCH_V    = $22

.segment "CODE"
reset:
  QF_INIT_MACHINE
  stz $212C            ; nothing on the main screen: every pixel is the backdrop
  ; Channel 0: A to B, address running on, one register, to CGDATA.
  stz $4300
  lda #$22
  sta $4301
  ldx #.loword(colour_stream)
  stx $4302
  lda #^colour_stream
  sta $4304

  QF_WAIT_WITH_HIRQ HIRQ_DOT

; Both handlers interrupt only the WAI loop, which keeps nothing in the registers: A is 8-bit and
; X/Y 16-bit on entry.
hirq_nmi:
  lda $4210
  ldx #.loword(colour_stream)
  stx $4302
  rti

hirq_irq:
  lda $4211            ; acknowledge TIMEUP
  stz $2121            ; CGADD 0
  ldx #2
  stx $4305
  lda #$01
  sta $420B            ; colour 0, the stream's next entry
  lda $2137            ; latch H and V
  lda $213C
  sta z:LATCH_H
  lda $213C
  and #$01
  sta z:LATCH_H + 1
  lda $213D
  sta z:LATCH_V
  lda $213D
  and #$01
  sta z:LATCH_V + 1
  rep #$20
  .a16
  lda z:LATCH_V
  asl a
  tax
  lda z:LATCH_H
  sta HPOS_TABLE,x
  sep #$20
  .a8
  rti

.segment "RODATA"
colour_stream:
.repeat 262, e
  stream_line .set (e + 225) .mod 262
  .word (stream_line & 31) | (((stream_line >> 3) & 31) << 5) | ((31 - (stream_line & 31)) << 10)
.endrepeat

QF_VECTORS reset, hirq_nmi, hirq_irq
