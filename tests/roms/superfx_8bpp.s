; tests/roms/superfx_8bpp.s
;
; A Super FX picture program (see superfx_show.inc): the GSU draws the command list below into
; its screen (SCMR $2B), the S-CPU shows it through BG1 in mode 3.
.p816
.smart
.include "snes_header.inc"
.include "init.inc"
.include "gsu.inc"

QF_HEADER "QF SUPERFX 8BPP", $20, $15, $05, $06

SFX_SCMR = $2B
SFX_BGMODE = 3
SFX_ROWS = 24
SFX_CHAR = 64
SFX_REPEAT = 0

.include "superfx_show.inc"

.segment "CODE"
display_list:
  .byte 3, 0, 192                          ; the whole screen in colour $81
  .word 0, 255 * 256, 0, 0
  .byte $81
  .byte 3, 20, 150                         ; a triangle widening by 1/2 on each side
  .word 128 * 256, 128 * 256, $FF80, $0080
  .byte $C3
  .byte 2, 5                               ; a line falling by 5/16 per column
  .word 180 * 256
  .byte 250
  .word $FFB0
  .byte $3F
  .byte 1, 0, 191, $FF
  .byte 1, 255, 0, $10
  .byte 0
