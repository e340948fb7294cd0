; tests/roms/frame_virq_lorom.s
;
; frame_virq.inc on a slow LoROM board.
.p816
.smart
.include "snes_header.inc"
.include "init.inc"

QF_HEADER "QF FRAME VIRQ LOROM", $20, $00, $05, $00   ; slow LoROM, ROM only, 32 KiB

.include "frame_virq.inc"
