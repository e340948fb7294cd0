// runtime/common_rtl.h
//
// The game runtime library's core: machine construction, the frame, and the APU synchronisation
// with its port observers. (Interface seed: grows as the runtime library is built.)
#pragma once
#include <cstdint>

struct Snes;

// The machine record that SnesInit builds and publishes.
extern Snes* g_snes;

// Set by the interpreter bridge while it drives the clock and the APU itself.
extern int32_t g_interp_apu_driving;

void RtlApuWrite(uint16_t address, uint8_t value);
void rtl_sync_apu_to_cpu_locked();
uint8_t rtl_apu_port_observers_read(uint16_t address, uint8_t value);

// The producer throttle run by the audio lock's release on the emulation thread.
void RtlAudioWaitForConsumer();
