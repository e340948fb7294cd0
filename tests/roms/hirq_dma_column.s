; tests/roms/hirq_dma_column.s
;
; An H-IRQ whose handler starts a DMA on every line, early enough that the transfer lands while
; the line is shown (hirq_dma.inc, with the IRQ at dot 48 and only the colour's two bytes): each
; picture row changes colour at the column where that line's transfer landed, and the H latched
; after the transfer tells how far the line had got once the CPU ran again.
;
; Timing, in master clocks (slow ROM 8 a byte, I/O 6, internal cycles 6), with the beam's IRQ
; at H 4 x 48 = 192: the CPU leaves WAI one clock past it, and the entry (two internal cycles
; 12, four pushes to WRAM 32, the vector's two ROM bytes 16) brings the handler's first
; instruction to H 193 + 60 = 253:
;   LDA $4211 30, STZ $2121 30, LDX #2 24, STX $4305 36, LDA #1 16: STA $420B starts at
;   H 253 + 136 = 389. A register write happens where its instruction starts, so the transfer
;   starts there, holds the CPU 12 + 8 + 8 x 2 = 36 clocks, and its colour is in place at
;   H 425: column (425 + 3) / 4 = 107 on, that line shows the new colour.
;   The STA takes its 30 clocks after the transfer's 36: the LDA $2137 that follows starts at
;   H 253 + 202 = 455 and latches at its read, after its three fetches: H 479, dot 119.
; A DRAM refresh (40 clocks) charged before the STA moves both by 40 (column 117, dot 129); one
; charged between the STA and the LDA moves only the latch.
;
; On the console the same program runs later in the line: the IRQ takes a few clocks to reach
; the CPU, the $420B write is the STA's last cycle, the transfer begins a little after it and
; writes its two bytes one after the other, and the refresh falls at the same dot of every line
; (after this transfer). The colour changes some 5 to 15 columns further right there.
.define HIRQ_TITLE "QF HIRQ DMA COLUMN"
HIRQ_DOT   = 48
LONG_BYTES = 0
.include "hirq_dma.inc"
