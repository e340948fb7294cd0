// runtime/diagnostics/audio_trace.cpp
//
// Placeholder bodies: the trace records nothing until its module is built.
#include "runtime/diagnostics/audio_trace.h"

void audio_trace_set_producer(int) {}
void audio_trace_on_sample(int16_t, int16_t, int, uint32_t) {}
void audio_trace_on_reg_write(uint8_t, uint8_t) {}
void audio_trace_on_consume(uint32_t, uint32_t, uint32_t) {}
void audio_trace_on_cpu_port_apply(uint8_t, uint8_t) {}
void audio_trace_on_spc_port_read(uint8_t, uint8_t) {}
void audio_trace_on_spc_port_write(uint8_t, uint8_t) {}
void audio_trace_on_cpu_port_write(uint8_t, uint8_t) {}
void audio_trace_on_cpu_port_read(uint8_t, uint8_t) {}
