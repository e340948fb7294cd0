// snes/apu.cpp
//
// Placeholder audio unit: ports land at once, the SPC700 does not run.
#include "snes/apu.h"

#include <cstdlib>

#include "snes/dsp.h"
#include "snes/spc.h"

Apu* apu_init() {
  Apu* apu = static_cast<Apu*>(calloc(1, sizeof(Apu)));
  if (!apu) return nullptr;
  apu->spc = spc_init(apu);
  apu->dsp = dsp_init(apu->ram);
  return apu;
}
void apu_free(Apu* apu) {
  if (!apu) return;
  spc_free(apu->spc);
  dsp_free(apu->dsp);
  free(apu);
}
void apu_reset(Apu*) {}
void apu_cycle(Apu* apu) { apu->apu_cycles++; }
uint8_t apu_cpuRead(Apu* apu, uint16_t address) { return apu->ram[address]; }
void apu_cpuWrite(Apu* apu, uint16_t address, uint8_t value) { apu->ram[address] = value; }
void apu_writePortNow(Apu* apu, uint8_t port, uint8_t value) { apu->in_ports[port & 3] = value; }
bool apu_schedulePortWrite(Apu* apu, uint8_t port, uint8_t value, uint64_t) {
  apu_writePortNow(apu, port, value);
  return true;
}
uint32_t apu_portQueueDepth(const Apu* apu) { return apu->queue_write - apu->queue_read; }
void apu_clearPortQueue(Apu* apu) { apu->queue_read = apu->queue_write = 0; }
bool apu_runUntilPortQueueEmpty(Apu*, uint64_t) { return true; }
bool apu_runToGuestCycle(Apu*, uint64_t, uint64_t) { return true; }
bool apu_waitForTransferReady(Apu*, uint8_t, uint8_t, uint64_t) { return false; }
bool apu_finishHleTransfer(Apu*, uint16_t, uint64_t) { return false; }
void apu_port_sched_save(const Apu*, uint8_t*) {}
void apu_port_sched_restore(Apu*, const uint8_t*) {}
void apu_saveload(Apu*, SaveLoadInfo*) {}
