; tests/roms/hirom_basic.s
;
; The HiROM counterpart of lorom_basic: the same program on a fast HiROM board, its code in
; bank $00 $8000-$FFFF (= ROM offset $8000).
.p816
.smart
.include "snes_header.inc"
.include "init.inc"

QF_HEADER "QF HIROM BASIC", $31, $00, $06, $00   ; fast HiROM, ROM only, 64 KiB

.segment "CODE"
reset:
  QF_INIT_MACHINE
  QF_MARK_READY
  lda #$81
  sta $4200
  cli
main_loop:
  wai
  bra main_loop

  QF_COUNTING_HANDLERS

QF_VECTORS reset, qf_nmi, qf_irq
