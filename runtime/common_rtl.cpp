// runtime/common_rtl.cpp
//
// Placeholder bodies until the APU synchronisation is built: a guest port write lands in the
// audio unit at once, nothing is caught up, and no observer is registered.
#include "runtime/common_rtl.h"

#include "host/host_main.h"
#include "snes/apu.h"
#include "snes/snes.h"

Snes* g_snes = nullptr;
int32_t g_interp_apu_driving = 0;

void RtlApuWrite(uint16_t address, uint8_t value) {
  if (!g_snes || !g_snes->apu) return;
  RtlApuLock();
  apu_writePortNow(g_snes->apu, address & 3, value);
  RtlApuUnlock();
}

void rtl_sync_apu_to_cpu_locked() {}
uint8_t rtl_apu_port_observers_read(uint16_t, uint8_t value) { return value; }
void RtlAudioWaitForConsumer() {}
