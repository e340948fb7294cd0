; tests/roms/superfx_2bpp.s
;
; A Super FX picture program (see superfx_show.inc): the GSU draws the command list below into
; its screen (SCMR $08), the S-CPU shows it through BG1 in mode 0.
.p816
.smart
.include "snes_header.inc"
.include "init.inc"
.include "gsu.inc"

QF_HEADER "QF SUPERFX 2BPP", $20, $15, $05, $06

SFX_SCMR = $08
SFX_BGMODE = 0
SFX_ROWS = 16
SFX_CHAR = 16
SFX_REPEAT = 0

.include "superfx_show.inc"

.segment "CODE"
display_list:
  .byte 1, 0, 0, 1                         ; corner pixels and one inside
  .byte 1, 255, 0, 2
  .byte 1, 0, 127, 3
  .byte 1, 255, 127, 1
  .byte 1, 100, 50, 2
  .byte 3, 60, 40                          ; triangle: rows 60-99, apex at x 128
  .word 128 * 256, 128 * 256, $FF00, $0080
  .byte 2
  .byte 2, 10                              ; a line of slope 1/4 from (10, 20.5)
  .word 20 * 256 + 128
  .byte 200
  .word $0040
  .byte 3
  .byte 2, 0                               ; a row at y 100
  .word 100 * 256
  .byte 255
  .word 0
  .byte 1
  .byte 0
