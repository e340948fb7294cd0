// runtime/common_rtl.cpp
//
// Placeholder bodies until the APU synchronisation is built: port writes land at once.
#include "runtime/common_rtl.h"

int32_t g_interp_apu_driving = 0;

void RtlApuWrite(uint16_t, uint8_t) {}
void rtl_sync_apu_to_cpu_locked() {}
uint8_t rtl_apu_port_observers_read(uint16_t, uint8_t value) { return value; }
void RtlAudioWaitForConsumer() {}
