; tests/roms/hirq_dma_long.s
;
; An H-IRQ whose handler starts a DMA on every line that lasts past the next line's IRQ dot
; (hirq_dma.inc, with the IRQ at dot 48 and 216 more bytes on channel 1): the next IRQ comes
; while the transfer holds the CPU, and the transfer's colour must still land where its time
; ends, not where that IRQ came.
;
; Timing, in master clocks (slow ROM 8 a byte, I/O 6, internal cycles 6), from the handler's
; first instruction:
;   LDA $4211 30, STZ $2121 30, LDX #2 24, STX $4305 36, LDX #216 24, STX $4315 36, LDA #3 16:
;   STA $420B starts 196 clocks in. A register write happens where its instruction starts, so
;   the transfer starts there and holds the CPU 12 + (8 + 8 x 2) + (8 + 8 x 216) = 1,772
;   clocks; the colour lands at their end, all of the transfer's bytes at once. The STA's own
;   30 clocks follow.
; Out of WAI the handler starts one clock past the IRQ dot and the entry's 60 (two internal
; cycles, four pushes, the vector's two bytes), H 253, so its transfer runs until H 2,221
; counted from the start of its line (40 later when a DRAM refresh falls before the STA):
; H 857 of the next line, past that line's IRQ dot (H 192). That IRQ is taken as soon as
; the handler returns; from then on the handlers follow each other and drift through the lines,
; about two lines apart, and each one's colour lands 1,772 clocks after its STA began, on
; whichever line that is.
;
; On the console channel 0 moves its two bytes first, a few dozen clocks after the STA's last
; cycle, so the colour would land on the handler's own line; only the CPU's stall and the late
; IRQ are the same.
.define HIRQ_TITLE "QF HIRQ DMA LONG"
HIRQ_DOT   = 48
LONG_BYTES = 216
.include "hirq_dma.inc"
