// runtime/common_rtl.cpp
//
// Placeholder bodies until the frame and the APU synchronisation are built: a guest port write
// lands in the audio unit at once, nothing is caught up, and no observer is registered.
#include "runtime/common_rtl.h"

#include "host/host_main.h"
#include "snes/apu.h"
#include "snes/joypad.h"
#include "snes/snes.h"

int32_t g_interp_apu_driving = 0;
uint64_t g_apu_last_sync_master = 0;
int snes_frame_counter = 0;

int RtlRunFrame(uint32_t) { return 0; }
void RtlSetPadState(int pad, uint32_t bits) { joypad_set_pad(pad, bits & 0xFFF); }
uint16_t RtlGetPadState(int pad) { return joypad_get_pad(pad); }
void RtlSetPadConnected(int pad, bool connected) { joypad_set_connected(pad, connected); }
bool RtlGetPadConnected(int pad) { return joypad_get_connected(pad); }
void RtlSetMultitap(int port, bool enabled) { joypad_set_multitap(port, enabled); }
bool RtlGetMultitap(int port) { return joypad_get_multitap(port); }
int RtlPlayerCount() { return joypad_player_count(); }
uint64_t RtlStateGeneration() { return 0; }

void RtlReset(uint32_t) {}
void rtl_reset_host_pacing() {}

void RtlApuWrite(uint16_t address, uint8_t value) {
  if (!g_snes || !g_snes->apu) return;
  RtlApuLock();
  apu_writePortNow(g_snes->apu, address & 3, value);
  RtlApuUnlock();
}

void rtl_sync_apu_to_cpu_locked() {}
uint8_t rtl_apu_port_observers_read(uint16_t, uint8_t value) { return value; }
bool rtl_apu_frame_timeline_active() { return false; }
bool rtl_apu_extended_frame_timing() { return false; }
void RtlEnableExtendedFrameTiming() {}
void RtlAudioWaitForConsumer() {}
