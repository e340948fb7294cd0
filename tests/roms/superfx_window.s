; tests/roms/superfx_window.s
;
; A Super FX picture program (see superfx_show.inc) shown through an HDMA window: the GSU draws
; the command list below into its 2 bpp screen (SCMR $08), the S-CPU shows it through BG1 in
; mode 0 on lines 40 to 119 only. The shapes cross both edges of the window.
.p816
.smart
.include "snes_header.inc"
.include "init.inc"
.include "gsu.inc"

QF_HEADER "QF SUPERFX WINDOW", $20, $15, $05, $06

SFX_SCMR = $08
SFX_BGMODE = 0
SFX_ROWS = 16
SFX_CHAR = 16
SFX_REPEAT = 0
SFX_WINDOW = 1

.include "superfx_show.inc"

.segment "CODE"
display_list:
  .byte 3, 20, 100                         ; rows 20-119, widening by a column a side every 2 rows
  .word 64 * 256, 192 * 256, $FF80, $0080
  .byte 1
  .byte 2, 0                               ; a line of slope 7/16 from (0, 10)
  .word 10 * 256
  .byte 255
  .word $0070
  .byte 3
  .byte 1, 0, 39, 2                        ; the rows just outside and inside each edge
  .byte 1, 0, 40, 2
  .byte 1, 255, 119, 2
  .byte 1, 255, 120, 2
  .byte 0
