; tests/roms/superfx_fill.s
;
; A Super FX picture program (see superfx_show.inc): the GSU draws the command list below into
; its screen (SCMR $2B), the S-CPU shows it through BG1 in mode 3.
.p816
.smart
.include "snes_header.inc"
.include "init.inc"
.include "gsu.inc"

QF_HEADER "QF SUPERFX FILL", $20, $15, $05, $06

SFX_SCMR = $2B
SFX_BGMODE = 3
SFX_ROWS = 24
SFX_CHAR = 64
SFX_REPEAT = 1

.include "superfx_show.inc"

.segment "CODE"
display_list:
  .byte 3, 0, 192                          ; the whole screen, every job
  .word 0, 255 * 256, 0, 0
  .byte $81
  .byte 0
