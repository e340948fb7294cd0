// runtime/diagnostics/audio_trace.cpp
//
// Minimal bodies: every hook has its final signature and records nothing yet, so the audio path
// can call them from the start. The recorder itself replaces these bodies.
#include "runtime/diagnostics/audio_trace.h"

#include <SDL.h>

void audio_trace_set_producer(int) {}
void audio_trace_set_beam_probe(AudioTraceBeamProbe) {}

void audio_trace_on_sample(int16_t, int16_t, int, uint32_t) {}
void audio_trace_on_reg_write(uint8_t, uint8_t) {}
void audio_trace_on_consume(uint32_t, uint32_t, uint32_t) {}

void audio_trace_on_cpu_port_apply(uint8_t, uint8_t) {}
void audio_trace_on_spc_port_read(uint8_t, uint8_t) {}
void audio_trace_on_spc_port_write(uint8_t, uint8_t) {}
void audio_trace_on_cpu_port_write(uint8_t, uint8_t) {}
void audio_trace_on_cpu_port_read(uint8_t, uint8_t) {}

void audio_trace_on_output_underflow(uint32_t, uint32_t) {}
void audio_trace_on_output_priming(uint32_t) {}
void audio_trace_on_fast_forward_discard(uint32_t, uint32_t) {}

int audio_trace_on_pace(int consumer_active, uint64_t) { return consumer_active; }
void audio_trace_on_guest_sync(int, uint64_t) {}

void audio_trace_on_shadow_div(double, double) {}
void audio_trace_on_faithful_div(double) {}
void audio_trace_on_echo_div(double) {}
int32_t audio_trace_on_brr_compare(int16_t, uint8_t, uint8_t, int32_t, int32_t actual, int32_t,
                                   int32_t) {
  return actual;
}

uint64_t audio_trace_wall_ms() { return SDL_GetTicks64(); }

uint32_t audio_trace_copy_port_events(uint64_t, uint32_t, AudioTracePortEvent*, uint64_t* oldest,
                                      uint64_t* total) {
  if (oldest) *oldest = 0;
  if (total) *total = 0;
  return 0;
}
