// runtime/common_rtl.h
//
// The game runtime library's core: the frame, the pads, the resets, and the APU synchronisation
// with its port observers. (Interface seed: grows as the runtime library is built.)
#pragma once
#include <cstdint>

struct Snes;

// The machine record that SnesInit builds and publishes (defined with the machine construction).
extern Snes* g_snes;

// ---- The frame ----
extern int snes_frame_counter;  // frames completed since the last reset
int RtlRunFrame(uint32_t input);
void RtlSetPadState(int pad, uint32_t bits);
uint16_t RtlGetPadState(int pad);
void RtlSetPadConnected(int pad, bool connected);
bool RtlGetPadConnected(int pad);
void RtlSetMultitap(int port, bool enabled);
bool RtlGetMultitap(int port);
int RtlPlayerCount();
uint64_t RtlStateGeneration();

// ---- Resets ----
void RtlReset(uint32_t flags);  // bit 0 set keeps the battery RAM
void rtl_reset_host_pacing();

// ---- APU synchronisation ----
// Set by the interpreter bridge while it drives the clock and the APU itself.
extern int32_t g_interp_apu_driving;
extern uint64_t g_apu_last_sync_master;

void RtlApuWrite(uint16_t address, uint8_t value);
void rtl_sync_apu_to_cpu_locked();
uint8_t rtl_apu_port_observers_read(uint16_t address, uint8_t value);
bool rtl_apu_frame_timeline_active();
bool rtl_apu_extended_frame_timing();
void RtlEnableExtendedFrameTiming();

// The producer throttle run by the audio lock's release on the emulation thread.
void RtlAudioWaitForConsumer();
