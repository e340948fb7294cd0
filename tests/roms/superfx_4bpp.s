; tests/roms/superfx_4bpp.s
;
; A Super FX picture program (see superfx_show.inc): the GSU draws the command list below into
; its screen (SCMR $0D), the S-CPU shows it through BG1 in mode 1.
.p816
.smart
.include "snes_header.inc"
.include "init.inc"
.include "gsu.inc"

QF_HEADER "QF SUPERFX 4BPP", $20, $15, $05, $06

SFX_SCMR = $0D
SFX_BGMODE = 1
SFX_ROWS = 20
SFX_CHAR = 32
SFX_REPEAT = 0

.include "superfx_show.inc"

.segment "CODE"
display_list:
  .byte 3, 10, 100                         ; a trapezoid widening to the right
  .word 20 * 256, 60 * 256, $0080, $0180
  .byte 5
  .byte 3, 40, 80                          ; a triangle over it
  .word 200 * 256, 200 * 256, $FF00, $0040
  .byte 12
  .byte 2, 0                               ; a line rising by 1/2 per column
  .word 159 * 256 + 128
  .byte 255
  .word $FF80
  .byte 15
  .byte 1, 255, 159, 9
  .byte 1, 0, 0, 14
  .byte 0
