// runtime/diagnostics/audio_trace.h
//
// The audio trace: counters and rings fed by hooks in the APU, the S-DSP, the APU sync and the
// audio output, for diagnosing stutter, drops and port-protocol problems. Every hook is called
// with the audio lock held and only stores into fixed arrays; the readers take the lock
// themselves. Time in the trace is counted in samples: an event's sample position is the number
// of samples the S-DSP had produced when it happened.
#pragma once
#include <cstdint>

// Totals since the process started; resets and state loads do not clear them.
struct AudioTraceStats {
  uint64_t produced;
  uint64_t produced_context1;
  uint64_t produced_context2;
  uint64_t dropped;  // refused by the full output ring
  uint64_t drop_runs;
  uint64_t dropped_audible;  // dropped with a channel outside -256..256
  uint64_t consumed;
  uint64_t discarded_fast_forward;
  uint64_t underflows;
  uint64_t priming_blocks;
  uint64_t missing_frames;
  uint64_t consume_calls;
  uint64_t register_writes;
  uint64_t key_on_writes;
  uint32_t high_water;
  uint32_t occupancy;
  uint64_t events;
  uint64_t snapshots;
  uint64_t pace_credit;
  uint64_t pace_calls;
  uint32_t consumer_active;
  uint64_t frame_sync_cycles;
  uint64_t port_sync_cycles;
  uint64_t cpu_port_writes;
  uint64_t spc_port_reads;
  uint64_t spc_port_reads_logged;
  uint64_t spc_port_writes;
  uint64_t cpu_port_reads_logged;
  uint64_t overwritten_cpu_writes[4];
  uint64_t shadow_div_count;
  double shadow_div_sum_squares;
  double shadow_div_max;
  uint64_t faithful_div_count;
  double faithful_div_sum_squares;
  double faithful_div_max;
  uint64_t brr_compare_count;
  double brr_compare_sum_squares;
  double brr_compare_max;
  uint32_t brr_first_mismatch_captured;
  int16_t brr_first_a;
  uint16_t brr_first_cb;  // (c << 8) | b
  uint32_t brr_first_rest[4];  // expected, actual, f, g
  uint64_t echo_div_count;
  double echo_div_sum_squares;
  double echo_div_max;
};

// Event kinds of the event ring (and of the port ring, 4-8).
enum : uint8_t {
  kAudioEventDspRegister = 1,
  kAudioEventDropRun = 2,
  kAudioEventConsume = 3,
  kAudioEventCpuPortWrite = 4,
  kAudioEventSpcPortRead = 5,
  kAudioEventSpcPortWrite = 6,
  kAudioEventCpuPortRead = 7,
  kAudioEventCpuPortApplied = 8,
};

constexpr uint32_t kAudioTraceEventRing = 16384;
constexpr uint32_t kAudioTracePortRing = 65536;
constexpr uint32_t kAudioTraceSnapRing = 512;
constexpr uint32_t kAudioTraceSampleRing = 65536;

struct AudioTraceEvent {
  uint64_t sample_position;
  uint32_t count;  // drop run length, frames left after a consumption, or a port event's frame
  uint8_t kind;
  uint8_t reg_or_port;
  uint8_t value;
  uint8_t producer;
};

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

// The once-per-second snapshot.
struct AudioTraceSnap {
  uint64_t ms;
  uint64_t produced;
  uint64_t dropped;
  uint64_t consumed;
  uint32_t occupancy;
};

// Fills the beam line and dot and the frame number (frames since reset) at the moment of a port
// event; SnesInit installs the machine's. Without one all three are 0.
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
// count accesses that the read or write hook would only count (the byte is the one last told).
void audio_trace_on_spc_port_repeat(uint8_t port, uint8_t value, uint8_t write, uint32_t count);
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

// The once-per-second statistics line (OSTRAVEIL_AUDIO_STATS: "1" standard error, another
// non-empty value other than "0" a file appended to). The sample hook only copies the figures
// under the lock; this writes the copied lines. Called on the emulation thread without the
// audio lock (the frame boundary does, after its APU sync).
void audio_trace_flush_stats();

// Readers.
uint64_t audio_trace_wall_ms();  // the host's millisecond tick
uint64_t audio_trace_wall_ns();  // the performance counter in nanoseconds
// The largest consumption so far, at least 534. Read without the lock.
uint32_t audio_trace_consume_quantum();
// Either pointer may be null. Read without the lock.
void audio_trace_sample_clocks(uint64_t* produced, uint64_t* consumed);
void audio_trace_get_stats(AudioTraceStats* destination);
// Copy ring entries from index `from` on (at least the oldest still held), at most n; oldest is
// set to the index of the oldest entry the ring still holds. Return the number copied.
uint32_t audio_trace_copy_events(uint64_t from, uint32_t n, AudioTraceEvent* out,
                                 uint64_t* oldest);
uint32_t audio_trace_copy_port_events(uint64_t from, uint32_t n, AudioTracePortEvent* out,
                                      uint64_t* oldest, uint64_t* total);
uint32_t audio_trace_copy_snaps(uint64_t from, uint32_t n, AudioTraceSnap* out, uint64_t* oldest);
// Writes up to `samples` (0: all the ring holds, 65,536 at most) recent output samples from
// position `from` on (negative: the oldest held) as a 16-bit stereo 32,040 Hz WAV file. 0 on
// success with first/count set; -1 with both 0 on failure.
int audio_trace_dump_wav(const char* path, int64_t from, uint64_t samples, uint64_t* first,
                         uint64_t* count);

// Replaces the millisecond tick (null restores the host's); for tests of the per-second work.
void audio_trace_set_clock_for_tests(uint64_t (*ms)());
// Puts every counter, ring and port record back to zero and forgets the statistics output (a
// file is closed), as at process start. Tests only: the running program never clears the trace.
void audio_trace_reset_for_tests();
