// runtime/diagnostics/audio_trace.h
//
// The audio trace: counters and rings fed by hooks in the APU, the S-DSP, the APU sync and the
// audio output. (Interface seed: the audio trace module fills in the rest of its contract.)
#pragma once
#include <cstdint>

void audio_trace_set_producer(int context);
void audio_trace_on_sample(int16_t left, int16_t right, int dropped, uint32_t fill);
void audio_trace_on_reg_write(uint8_t reg, uint8_t value);
void audio_trace_on_consume(uint32_t old_read_counter, uint32_t frames, uint32_t frames_left);
void audio_trace_on_cpu_port_apply(uint8_t port, uint8_t value);
void audio_trace_on_spc_port_read(uint8_t port, uint8_t value);
void audio_trace_on_spc_port_write(uint8_t port, uint8_t value);
void audio_trace_on_cpu_port_write(uint8_t port, uint8_t value);
void audio_trace_on_cpu_port_read(uint8_t port, uint8_t value);
