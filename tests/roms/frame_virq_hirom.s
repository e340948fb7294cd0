; tests/roms/frame_virq_hirom.s
;
; frame_virq.inc on a fast HiROM board, its code in bank $00 $8000-$FFFF (= ROM offset $8000).
.p816
.smart
.include "snes_header.inc"
.include "init.inc"

QF_HEADER "QF FRAME VIRQ HIROM", $31, $00, $06, $00   ; fast HiROM, ROM only, 64 KiB

.include "frame_virq.inc"
