; tests/roms/hirq_dma_column.s
;
; An H-IRQ whose handler starts a DMA on every line, early enough that the transfer lands while
; the line is shown (hirq_dma.inc, with the IRQ at dot 48 and only the colour's two bytes): each
; picture row changes colour at the column where that line's transfer landed, and the H latched
; after the transfer tells how far the line had got once the CPU ran again.
;
; Timing, in master clocks (slow ROM 8 a byte, I/O 6, internal cycles 6), with the beam's IRQ
; at H 4 x 48 = 192 and the handler's first instruction one clock past it, H 193, as the CPU
; leaves WAI:
;   LDA $4211 30, STZ $2121 30, LDX #2 24, STX $4305 36, LDA #1 16: STA $420B starts at
;   H 193 + 136 = 329. A register write happens where its instruction starts, so the transfer
;   starts there, holds the CPU 12 + 8 + 8 x 2 = 36 clocks, and its colour is in place at
;   H 365: column (365 + 3) / 4 = 92 on, that line shows the new colour.
;   The STA takes its 30 clocks after the transfer's 36: the LDA $2137 that follows starts at
;   H 193 + 202 = 395 and latches at its read, after its three fetches: H 419, dot 104.
; A DRAM refresh (40 clocks) charged before the STA moves both by 40 (column 102, dot 114); one
; charged between the STA and the LDA moves only the latch.
;
; On the console the same program runs later in the line: the IRQ takes a few clocks to reach
; the CPU, its entry (two internal cycles, four pushes, the vector) takes about 60 more before
; the handler's first fetch, the $420B write is the STA's last cycle, the transfer begins a
; little after it and writes its two bytes one after the other, and the refresh falls at the
; same dot of every line (after this transfer). The colour changes some 20 to 30 columns further
; right there.
.define HIRQ_TITLE "QF HIRQ DMA COLUMN"
HIRQ_DOT   = 48
LONG_BYTES = 0
.include "hirq_dma.inc"
