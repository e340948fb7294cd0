; tests/roms/cpu_stop.s
;
; STP stops the processor until a reset: neither the NMI of each vertical blank nor a timer IRQ
; wakes it, and the instruction after STP never runs.
;
; The program enables the NMI and a V-IRQ on line 100, unmasks, and waits until each handler has
; run twice (NMIS and IRQS count them). It then sets DONE and stops. AFTER stays 0 (the store
; after STP), and NMIS and IRQS keep the values they had when the program stopped.
.p816
.smart
.include "snes_header.inc"
.include "init.inc"

QF_HEADER "QF CPU STOP", $20, $00, $05, $00   ; slow LoROM, ROM only, 32 KiB

NMIS    = $0030
IRQS    = $0031
DONE    = $0032   ; $A5 once the program stopped
AFTER   = $0033   ; $EE if the instruction after STP ran

.segment "CODE"
reset:
  QF_INIT_MACHINE
  QF_MARK_READY
  lda #100
  sta $4209
  stz $420A            ; V-IRQ on line 100
  lda #$A0
  sta $4200            ; NMI and V-IRQ
  cli
wait:
  lda NMIS
  cmp #2
  bcc wait
  lda IRQS
  cmp #2
  bcc wait
  lda #$A5
  sta DONE
  stp
  lda #$EE
  sta AFTER
forever:
  bra forever

irq_handler:
  pha
  lda $4211            ; acknowledge TIMEUP
  inc IRQS
  pla
  rti

nmi_handler:
  pha
  lda $4210
  inc NMIS
  pla
  rti

QF_VECTORS reset, nmi_handler, irq_handler
