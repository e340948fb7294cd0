// runtime/diagnostics/audio_trace.h
//
// The audio trace: counters and rings fed by hooks in the APU, the S-DSP, the APU sync and the
// audio output, for diagnosing stutter, drops and port-protocol problems. Every hook is called
// with the audio lock held and only stores into fixed arrays.
// (The recording bodies come with the trace module; until then the hooks record nothing.)
#pragma once
#include <cstdint>

// One port event with the beam position at the time (kinds 4-8 of the event ring).
struct AudioTracePortEvent {
  uint64_t sample_position;
  uint32_t frame;
  int16_t beam_line;
  uint16_t beam_dot;
  uint8_t kind;
  uint8_t port;
  uint8_t value;
  uint8_t zero;
  uint8_t reserved[4];
};

// Fills the beam line and dot (and the frame number) at the moment of a port event.
typedef void (*AudioTraceBeamProbe)(int16_t* line, uint16_t* dot, uint32_t* frame);

// Producer context and beam probe.
void audio_trace_set_producer(int context);  // 0 none, 1 inside an APU sync
void audio_trace_set_beam_probe(AudioTraceBeamProbe fn);

// S-DSP and its output ring.
void audio_trace_on_sample(int16_t left, int16_t right, int dropped, uint32_t fill);
void audio_trace_on_reg_write(uint8_t reg, uint8_t value);
void audio_trace_on_consume(uint32_t old_read_counter, uint32_t frames, uint32_t frames_left);

// APU ports.
void audio_trace_on_cpu_port_apply(uint8_t port, uint8_t value);
void audio_trace_on_spc_port_read(uint8_t port, uint8_t value);
void audio_trace_on_spc_port_write(uint8_t port, uint8_t value);
void audio_trace_on_cpu_port_write(uint8_t port, uint8_t value);
void audio_trace_on_cpu_port_read(uint8_t port, uint8_t value);

// Audio output.
void audio_trace_on_output_underflow(uint32_t available, uint32_t missing_frames);
void audio_trace_on_output_priming(uint32_t available);
void audio_trace_on_fast_forward_discard(uint32_t dropped, uint32_t frames_left);

// APU synchronisation.
int audio_trace_on_pace(int consumer_active, uint64_t credit);  // returns consumer_active
void audio_trace_on_guest_sync(int frame_boundary, uint64_t cycles);

// Divergence accumulators.
void audio_trace_on_shadow_div(double x, double y);
void audio_trace_on_faithful_div(double x);
void audio_trace_on_echo_div(double x);
int32_t audio_trace_on_brr_compare(int16_t a, uint8_t b, uint8_t c, int32_t expected,
                                   int32_t actual, int32_t f, int32_t g);  // returns actual

// Readers used elsewhere in the runtime.
uint64_t audio_trace_wall_ms();
uint32_t audio_trace_copy_port_events(uint64_t from, uint32_t n, AudioTracePortEvent* out,
                                      uint64_t* oldest, uint64_t* total);
