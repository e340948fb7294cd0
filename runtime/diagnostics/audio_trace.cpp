// runtime/diagnostics/audio_trace.cpp
//
// An always-on recorder of the audio path. The hooks run inside the audio lock on both threads
// (the S-DSP and the port hooks on the emulation thread, consumption, priming and underflow on
// the audio thread), so the lock is the trace's only protection and every hook is a few stores
// into fixed rings indexed by masking free-running counts.
//
// The once-per-second statistics line is the one piece of I/O. The sample hook runs deep inside
// an APU sync, under the lock the audio thread waits on, so it only copies the line's figures
// into a small pending ring; audio_trace_flush_stats, run by the frame boundary after it has
// released the lock, takes the copies under the lock and writes them outside it. The choice of
// output (OSTRAVEIL_AUDIO_STATS) is made there too, on the first line.
#include "platform/env_switch.h"
#include "runtime/diagnostics/audio_trace.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/audio_lock.h"
#include "host/file_publish.h"

// Each ring size has to be a power of two, since only then does masking with size - 1 equal a
// modulo. With a ring of 8 the mask is 7, and item 13 lands in slot 5.
constexpr uint32_t kEventMask = kAudioTraceEventRing - 1;
constexpr uint32_t kPortMask = kAudioTracePortRing - 1;
constexpr uint32_t kSnapMask = kAudioTraceSnapRing - 1;
constexpr uint32_t kSampleMask = kAudioTraceSampleRing - 1;
constexpr uint64_t kSnapIntervalMs = 1000;
// The clock is read once per 32 samples (1 ms of sound), not per sample: a snapshot is at most
// that late, and the sample hook stays a handful of stores.
constexpr uint64_t kClockCheckMask = 31;
// Compared strictly and per channel: a dropped pair with a peak of 256 is not counted as audible,
// one with 257 is.
constexpr int kAudibleThreshold = 256;
// The floor of audio_trace_consume_quantum, which therefore gives a usable figure before the first
// consumption has been seen.
constexpr uint32_t kMinConsumeQuantum = 534;
constexpr int kPendingLines = 8;
constexpr uint32_t kWavRate = 32040;
constexpr uint64_t kWavMaxSamples = kAudioTraceSampleRing;

// Several fields double as ring positions: `events`, `snapshots` and `produced` are the
// free-running counts that index s_events, s_snaps and s_pcm. They must not be reset apart from
// their rings.
static AudioTraceStats s_stats;
static AudioTraceEvent s_events[kAudioTraceEventRing];
static AudioTracePortEvent s_port_ring[kAudioTracePortRing];
// The port ring has its own count because the port items also take numbers in the event ring,
// where the other kinds of event are interleaved with them.
static uint64_t s_port_count = 0;
static AudioTraceSnap s_snaps[kAudioTraceSnapRing];
static uint32_t s_pcm[kAudioTraceSampleRing];

static int s_producer = 0;
static AudioTraceBeamProbe s_beam_probe = nullptr;
// The free-running number of the event that counts the current run of dropped samples, or -1 when
// no run is open. It is not a slot, so on_sample can tell whether the ring has since reused the
// slot.
static int64_t s_open_drop_event = -1;
static std::atomic<uint32_t> s_max_consume_chunk{0};
static uint64_t s_last_snap_ms = 0;
// Copies of the produced and consumed counts for audio_trace_sample_clocks, which reads them
// without taking the audio lock. The hooks store them right after changing the real counts.
static std::atomic<uint64_t> s_produced_published{0};
static std::atomic<uint64_t> s_consumed_published{0};

// Per-port state that keeps polling loops from flooding the rings. "Fresh" means the other side
// has written since the last logged read, so the next read is logged even if the byte is
// unchanged; "last" is the byte last logged.
static bool s_cpu_wr_pending[4];
static bool s_cpu_rd_fresh[4];
static bool s_spc_rd_fresh[4];
static uint8_t s_cpu_rd_last[4];
static uint8_t s_spc_rd_last[4];
static uint8_t s_spc_wr_last[4];

static uint64_t (*s_clock_override)() = nullptr;

// The statistics output: -1 undecided, 0 off, 1 on. Decided and used by the flush only.
static std::atomic<int> s_stats_mode{-1};
static FILE* s_stats_out = nullptr;
static bool s_stats_header_written = false;

// One statistics line, copied under the lock.
struct PendingLine {
  uint64_t ms, produced, consumed, dropped, dropped_audible, drop_runs, underflows, consume_calls;
  uint32_t fill, high_water;
  uint64_t produced_context1, produced_context2, missing_frames, priming_blocks;
};
// Both counts run freely and their difference is the number of waiting lines, kept at 8 or below
// by take_snapshot. They stay consistent when the 32-bit counts wrap, because 8 divides 2^32.
static PendingLine s_pending[kPendingLines];
static uint32_t s_pending_write = 0;
static uint32_t s_pending_read = 0;

// ---------------------------------------------------------------------------------------------
// Clocks

uint64_t audio_trace_wall_ms() { return s_clock_override ? s_clock_override() : SDL_GetTicks64(); }

// Whole seconds and the remainder are scaled separately. At a frequency of 10,000,000 a counter of
// 25,000,000 gives 2 * 10^9 plus 5,000,000 * 10^9 / 10,000,000, which is 2,500,000,000 ns.
uint64_t audio_trace_wall_ns() {
  static const uint64_t frequency = SDL_GetPerformanceFrequency();
  const uint64_t counter = SDL_GetPerformanceCounter();
  // Split so the product cannot overflow for any realistic uptime.
  return counter / frequency * 1000000000ull + counter % frequency * 1000000000ull / frequency;
}

// Replaces the millisecond clock only, which drives the snapshots; audio_trace_wall_ns keeps using
// the performance counter. Null restores the SDL clock.
void audio_trace_set_clock_for_tests(uint64_t (*ms)()) { s_clock_override = ms; }

// Clears the counts, rings and port state together under the lock, so no index outlives its ring.
// The clock override and the beam probe are left installed.
void audio_trace_reset_for_tests() {
  RtlApuLock();
  s_stats = AudioTraceStats{};
  memset(s_events, 0, sizeof(s_events));
  memset(s_port_ring, 0, sizeof(s_port_ring));
  s_port_count = 0;
  memset(s_snaps, 0, sizeof(s_snaps));
  memset(s_pcm, 0, sizeof(s_pcm));
  s_producer = 0;
  s_open_drop_event = -1;
  s_max_consume_chunk = 0;
  s_last_snap_ms = 0;
  s_produced_published = 0;
  s_consumed_published = 0;
  for (int p = 0; p < 4; ++p) {
    s_cpu_wr_pending[p] = s_cpu_rd_fresh[p] = s_spc_rd_fresh[p] = false;
    s_cpu_rd_last[p] = s_spc_rd_last[p] = s_spc_wr_last[p] = 0;
  }
  // stderr belongs to the process and must not be closed here. With the mode back at -1, the next
  // flush that has a line chooses the output again.
  if (s_stats_out && s_stats_out != stderr) fclose(s_stats_out);
  s_stats_out = nullptr;
  s_stats_header_written = false;
  s_stats_mode = -1;
  s_pending_read = s_pending_write = 0;
  RtlApuUnlock();
}

// ---------------------------------------------------------------------------------------------
// Rings

static uint64_t push_event(uint8_t kind, uint8_t reg_or_port, uint8_t value, uint32_t count) {
  const uint64_t index = s_stats.events++;
  AudioTraceEvent& e = s_events[index & kEventMask];
  e.sample_position = s_stats.produced;
  e.count = count;
  e.kind = kind;
  e.reg_or_port = reg_or_port;
  e.value = value;
  e.producer = static_cast<uint8_t>(s_producer);
  return index;
}

static void close_drop_run() { s_open_drop_event = -1; }

// A logged port item goes into the port ring with the beam position and into the event ring
// with the frame number as its count.
static void log_port(uint8_t kind, uint8_t port, uint8_t value) {
  // Without a probe the position and frame stay zero, so the item is still logged.
  int16_t line = 0;
  uint16_t dot = 0;
  uint32_t frame = 0;
  if (s_beam_probe) s_beam_probe(&line, &dot, &frame);  // the machine's probe gives the frame too
  AudioTracePortEvent& p = s_port_ring[s_port_count++ & kPortMask];
  p.sample_position = s_stats.produced;
  p.frame = frame;
  p.beam_line = line;
  p.beam_dot = dot;
  p.kind = kind;
  p.port = port;
  p.value = value;
  p.zero = 0;
  memset(p.reserved, 0, sizeof(p.reserved));
  push_event(kind, port, value, frame);
}

// ---------------------------------------------------------------------------------------------
// Hooks

void audio_trace_set_producer(int context) { s_producer = context; }
void audio_trace_set_beam_probe(AudioTraceBeamProbe fn) { s_beam_probe = fn; }

// Rare case of the sample hook: a second has passed since the last snapshot.
static void take_snapshot(uint64_t now, uint32_t fill) {
  // Runs after on_sample has updated its counters, so the figures include the sample that
  // triggered it. The snapshot is stored even when statistics output is off; only the pending line
  // is skipped.
  s_last_snap_ms = now;
  AudioTraceSnap& snap = s_snaps[s_stats.snapshots++ & kSnapMask];
  snap.ms = now;
  snap.produced = s_stats.produced;
  snap.dropped = s_stats.dropped;
  snap.consumed = s_stats.consumed;
  snap.occupancy = fill;
  // An undecided mode (-1) still queues lines, because the output is not chosen until the flush
  // finds one waiting.
  if (s_stats_mode.load(std::memory_order_relaxed) == 0) return;
  // Kept for the flush; when it falls behind by a whole ring the oldest lines give way.
  if (s_pending_write - s_pending_read >= static_cast<uint32_t>(kPendingLines)) ++s_pending_read;
  PendingLine& l = s_pending[s_pending_write++ % kPendingLines];
  l = PendingLine{now,
                  s_stats.produced,
                  s_stats.consumed,
                  s_stats.dropped,
                  s_stats.dropped_audible,
                  s_stats.drop_runs,
                  s_stats.underflows,
                  s_stats.consume_calls,
                  fill,
                  s_stats.high_water,
                  s_stats.produced_context1,
                  s_stats.produced_context2,
                  s_stats.missing_frames,
                  s_stats.priming_blocks};
}

// Dropped samples are stored and counted in `produced` like the others, so positions have no gaps
// and a WAV dump contains them too. `dropped` only adds the loss accounting.
void audio_trace_on_sample(int16_t left, int16_t right, int dropped, uint32_t fill) {
  const uint64_t position = s_stats.produced;
  // The casts through uint16_t stop a negative left sample from sign-extending over the right one:
  // left -1 and right 2 pack to 0x0002FFFF.
  s_pcm[position & kSampleMask] =
      static_cast<uint16_t>(left) | (static_cast<uint32_t>(static_cast<uint16_t>(right)) << 16);
  if (dropped) {
    // Event i is still held while events - i is at most the ring size; beyond that its slot
    // belongs to a newer event and raising the count would corrupt it. A long run is then
    // continued in a new event, which adds to drop_runs again.
    const bool pushed_out = s_open_drop_event >= 0 &&
                            s_stats.events - static_cast<uint64_t>(s_open_drop_event) >
                                kAudioTraceEventRing;
    if (s_open_drop_event < 0 || pushed_out) {
      // Pushed before `produced` advances, so the event carries the position of the first dropped
      // sample itself.
      s_open_drop_event = static_cast<int64_t>(push_event(kAudioEventDropRun, 0, 0, 1));
      ++s_stats.drop_runs;
    } else {
      ++s_events[static_cast<uint64_t>(s_open_drop_event) & kEventMask].count;
    }
    ++s_stats.dropped;
    if (left < -kAudibleThreshold || left > kAudibleThreshold || right < -kAudibleThreshold ||
        right > kAudibleThreshold)
      ++s_stats.dropped_audible;
  } else {
    s_open_drop_event = -1;
  }
  s_stats.produced = position + 1;
  if (s_producer == 1) ++s_stats.produced_context1;
  if (s_producer == 2) ++s_stats.produced_context2;
  if (fill > s_stats.high_water) s_stats.high_water = fill;
  s_stats.occupancy = fill;
  s_produced_published.store(s_stats.produced, std::memory_order_relaxed);
  // Tests the position before the increment, so the clock is read at samples 0, 32, 64 and so on.
  // This must stay after the counter updates, which take_snapshot copies.
  if ((position & kClockCheckMask) == 0) {
    const uint64_t now = audio_trace_wall_ms();
    if (now - s_last_snap_ms >= kSnapIntervalMs) take_snapshot(now, fill);
  }
}

void audio_trace_on_reg_write(uint8_t reg, uint8_t value) {
  ++s_stats.register_writes;
  push_event(kAudioEventDspRegister, reg, value, 0);
  // 0x4C is the S-DSP key-on register, where each set bit starts a voice; a write of zero starts
  // none and is not counted.
  if (reg == 0x4C && value != 0) ++s_stats.key_on_writes;
  // Ends the current drop run, so that drops after this write get an event of their own and the
  // ring keeps their order relative to it.
  close_drop_run();
}

// The event's count holds the frames left after the read, not the frames taken; those go into
// `consumed`.
void audio_trace_on_consume(uint32_t, uint32_t frames, uint32_t frames_left) {
  ++s_stats.consume_calls;
  push_event(kAudioEventConsume, 0, 0, frames_left);
  s_stats.occupancy = frames_left;
  s_stats.consumed += frames;
  s_consumed_published.store(s_stats.consumed, std::memory_order_relaxed);
  // A separate load and store is enough to keep the maximum, because the hooks run under the audio
  // lock; the atomic serves the reader that does not take it.
  if (frames > s_max_consume_chunk.load(std::memory_order_relaxed))
    s_max_consume_chunk.store(frames, std::memory_order_relaxed);
  close_drop_run();
}

// Runs when a CPU write reaches the port, which is when an unread byte can be lost. Only a nonzero
// byte counts as pending: 5, then 0, then 7 without a read between adds one overwrite, for the 5,
// as the 0 leaves nothing pending.
void audio_trace_on_cpu_port_apply(uint8_t port, uint8_t value) {
  port &= 3;
  if (s_cpu_wr_pending[port]) ++s_stats.overwritten_cpu_writes[port];
  s_cpu_wr_pending[port] = value != 0;
  s_spc_rd_fresh[port] = true;
  log_port(kAudioEventCpuPortApplied, port, value);
}

// Any read clears the pending mark, even one that is not logged. A read is logged when a byte was
// applied since the last logged read or when the value differs, so a polling loop adds only to
// spc_port_reads.
void audio_trace_on_spc_port_read(uint8_t port, uint8_t value) {
  port &= 3;
  ++s_stats.spc_port_reads;
  s_cpu_wr_pending[port] = false;
  if (!s_spc_rd_fresh[port] && value == s_spc_rd_last[port]) return;
  log_port(kAudioEventSpcPortRead, port, value);
  s_spc_rd_last[port] = value;
  s_spc_rd_fresh[port] = false;
  ++s_stats.spc_port_reads_logged;
}

// A repeated value is not logged, but it still marks the port fresh, so the CPU's next read of it
// is. The last value starts at 0, so a first write of 0 counts as a repeat.
void audio_trace_on_spc_port_write(uint8_t port, uint8_t value) {
  port &= 3;
  ++s_stats.spc_port_writes;
  s_cpu_rd_fresh[port] = true;
  if (value == s_spc_wr_last[port]) return;
  s_spc_wr_last[port] = value;
  log_port(kAudioEventSpcPortWrite, port, value);
}

// Gives the same result as `count` single calls with nothing else touching the port between them.
// After the first call the value matches the last one and, for reads, the fresh mark is clear, so
// each further call would only raise the counter.
void audio_trace_on_spc_port_repeat(uint8_t port, uint8_t value, uint8_t write, uint32_t count) {
  if (count == 0) return;
  // The first access as the single hooks hear it; the rest find the byte already told.
  if (write) {
    audio_trace_on_spc_port_write(port, value);
    s_stats.spc_port_writes += count - 1;
  } else {
    audio_trace_on_spc_port_read(port, value);
    s_stats.spc_port_reads += count - 1;
  }
}

// Logs every write, repeats included, and leaves the pending and fresh marks alone; those change
// in audio_trace_on_cpu_port_apply.
void audio_trace_on_cpu_port_write(uint8_t port, uint8_t value) {
  port &= 3;
  ++s_stats.cpu_port_writes;
  log_port(kAudioEventCpuPortWrite, port, value);
}

// Filters polling the same way as the SPC side, with s_cpu_rd_fresh set by the SPC's writes. Only
// logged reads are counted here.
void audio_trace_on_cpu_port_read(uint8_t port, uint8_t value) {
  port &= 3;
  if (!s_cpu_rd_fresh[port] && value == s_cpu_rd_last[port]) return;
  log_port(kAudioEventCpuPortRead, port, value);
  s_cpu_rd_last[port] = value;
  s_cpu_rd_fresh[port] = false;
  ++s_stats.cpu_port_reads_logged;
}

// Changes counters only: no event is pushed, and an open drop run stays open.
void audio_trace_on_output_underflow(uint32_t available, uint32_t missing_frames) {
  ++s_stats.underflows;
  s_stats.occupancy = available;
  s_stats.missing_frames += missing_frames;
}

void audio_trace_on_output_priming(uint32_t available) {
  ++s_stats.priming_blocks;
  s_stats.occupancy = available;
}

void audio_trace_on_fast_forward_discard(uint32_t dropped, uint32_t frames_left) {
  s_stats.discarded_fast_forward += dropped;
  s_stats.occupancy = frames_left;
}

// Hands consumer_active back unchanged, so the call can stand inside the caller's own expression.
int audio_trace_on_pace(int consumer_active, uint64_t credit) {
  s_stats.pace_credit += credit;
  ++s_stats.pace_calls;
  s_stats.consumer_active = consumer_active != 0;
  return consumer_active;
}

void audio_trace_on_guest_sync(int frame_boundary, uint64_t cycles) {
  if (frame_boundary)
    s_stats.frame_sync_cycles += cycles;
  else
    s_stats.port_sync_cycles += cycles;
}

// Keeps what is needed for a root mean square, sqrt(sum_squares / count), and the peak, without
// storing the single values.
static void accumulate(uint64_t* count, double* sum_squares, double* largest, double square,
                       double magnitude) {
  ++*count;
  *sum_squares += square;
  *largest = std::max(*largest, magnitude);
}

static double magnitude_of(double x) { return x < 0 ? -x : x; }

void audio_trace_on_shadow_div(double x, double y) {
  accumulate(&s_stats.shadow_div_count, &s_stats.shadow_div_sum_squares, &s_stats.shadow_div_max,
             (x * x + y * y) / 2.0, std::max(magnitude_of(x), magnitude_of(y)));
}

void audio_trace_on_faithful_div(double x) {
  accumulate(&s_stats.faithful_div_count, &s_stats.faithful_div_sum_squares,
             &s_stats.faithful_div_max, x * x, magnitude_of(x));
}

void audio_trace_on_echo_div(double x) {
  accumulate(&s_stats.echo_div_count, &s_stats.echo_div_sum_squares, &s_stats.echo_div_max, x * x,
             magnitude_of(x));
}

// Returns `actual` whatever the outcome, so the comparison never changes the value that is passed
// on. Equal results count too, with a difference of 0.
int32_t audio_trace_on_brr_compare(int16_t a, uint8_t b, uint8_t c, int32_t expected,
                                   int32_t actual, int32_t f, int32_t g) {
  // Scales the difference to 16-bit full scale: expected 100 and actual 36 give 64 / 32768, about
  // 0.00195.
  const double x = static_cast<double>(expected - actual) / 32768.0;
  accumulate(&s_stats.brr_compare_count, &s_stats.brr_compare_sum_squares,
             &s_stats.brr_compare_max, x * x, magnitude_of(x));
  // Only the first mismatch keeps its inputs; later ones show in the sum and the peak alone.
  if (expected != actual && !s_stats.brr_first_mismatch_captured) {
    s_stats.brr_first_mismatch_captured = 1;
    s_stats.brr_first_a = a;
    s_stats.brr_first_cb = static_cast<uint16_t>((c << 8) | b);
    s_stats.brr_first_rest[0] = static_cast<uint32_t>(expected);
    s_stats.brr_first_rest[1] = static_cast<uint32_t>(actual);
    s_stats.brr_first_rest[2] = static_cast<uint32_t>(f);
    s_stats.brr_first_rest[3] = static_cast<uint32_t>(g);
  }
  return actual;
}

// ---------------------------------------------------------------------------------------------
// The statistics line

static void decide_stats_output() {
  const char* value = env_text("OSTRAVEIL_AUDIO_STATS");
  int mode = 0;
  if (value && value[0] && strcmp(value, "0") != 0) {
    if (strcmp(value, "1") == 0) {
      s_stats_out = stderr;
    } else {
      s_stats_out = fopen(value, "a");
      if (!s_stats_out)
        fprintf(stderr, "[audio] cannot open the statistics file %s; statistics off\n", value);
    }
    mode = s_stats_out ? 1 : 0;
  }
  s_stats_mode.store(mode, std::memory_order_relaxed);
}

// Must be called without the audio lock held by the caller's own work, as it takes the lock for
// the copy and does its file output after releasing it.
void audio_trace_flush_stats() {
  if (s_stats_mode.load(std::memory_order_relaxed) == 0) return;
  PendingLine lines[kPendingLines];
  int n = 0;
  RtlApuLock();
  // Cannot overrun `lines`, because take_snapshot never leaves more than kPendingLines waiting.
  while (s_pending_read != s_pending_write)
    lines[n++] = s_pending[s_pending_read++ % kPendingLines];
  RtlApuUnlock();
  if (n == 0) return;
  if (s_stats_mode.load(std::memory_order_relaxed) < 0) decide_stats_output();
  if (s_stats_mode.load(std::memory_order_relaxed) != 1) return;
  if (!s_stats_header_written) {
    fputs("# ms produced consumed dropped dropped_audible drop_runs underflows consume_calls "
          "occupancy hiwater prod_cpu prod_audio missing_frames priming\n",
          s_stats_out);
    s_stats_header_written = true;
  }
  for (int i = 0; i < n; ++i) {
    const PendingLine& l = lines[i];
    fprintf(s_stats_out, "%llu %llu %llu %llu %llu %llu %llu %llu %u %u %llu %llu %llu %llu\n",
            static_cast<unsigned long long>(l.ms), static_cast<unsigned long long>(l.produced),
            static_cast<unsigned long long>(l.consumed),
            static_cast<unsigned long long>(l.dropped),
            static_cast<unsigned long long>(l.dropped_audible),
            static_cast<unsigned long long>(l.drop_runs),
            static_cast<unsigned long long>(l.underflows),
            static_cast<unsigned long long>(l.consume_calls), l.fill, l.high_water,
            static_cast<unsigned long long>(l.produced_context1),
            static_cast<unsigned long long>(l.produced_context2),
            static_cast<unsigned long long>(l.missing_frames),
            static_cast<unsigned long long>(l.priming_blocks));
  }
  // Flushed with each batch, so the lines reach the output at once instead of sitting in the stdio
  // buffer.
  fflush(s_stats_out);
}

// ---------------------------------------------------------------------------------------------
// Readers

uint32_t audio_trace_consume_quantum() {
  // The largest single consumption seen so far, never below the floor. It only grows, until a test
  // reset clears it.
  return std::max(s_max_consume_chunk.load(std::memory_order_relaxed), kMinConsumeQuantum);
}

// The two loads are independent, so the pair need not belong to one moment.
void audio_trace_sample_clocks(uint64_t* produced, uint64_t* consumed) {
  if (produced) *produced = s_produced_published.load(std::memory_order_relaxed);
  if (consumed) *consumed = s_consumed_published.load(std::memory_order_relaxed);
}

void audio_trace_get_stats(AudioTraceStats* destination) {
  if (!destination) return;
  RtlApuLock();
  *destination = s_stats;
  RtlApuUnlock();
}

// Copies items numbered from `from` on, skipping ahead to the oldest one still held. With a ring
// of 8 and a count of 20 that is item 12: from 5 starts at 12, and from 18 yields two items. A
// caller sees a gap when *oldest is above its `from`. The audio lock must be held.
template <typename T>
static uint32_t copy_ring(const T* ring, uint32_t mask, uint64_t count, uint64_t from, uint32_t n,
                          T* out, uint64_t* oldest) {
  const uint64_t ring_size = static_cast<uint64_t>(mask) + 1;
  const uint64_t first_held = count > ring_size ? count - ring_size : 0;
  if (oldest) *oldest = first_held;
  uint32_t copied = 0;
  // `oldest` is set before this return, so a call with a null `out` can ask just for the range
  // held.
  if (!out) return 0;
  for (uint64_t i = std::max(from, first_held); i < count && copied < n; ++i)
    out[copied++] = ring[i & mask];
  return copied;
}

uint32_t audio_trace_copy_events(uint64_t from, uint32_t n, AudioTraceEvent* out,
                                 uint64_t* oldest) {
  RtlApuLock();
  uint32_t copied = copy_ring(s_events, kEventMask, s_stats.events, from, n, out, oldest);
  RtlApuUnlock();
  return copied;
}

uint32_t audio_trace_copy_port_events(uint64_t from, uint32_t n, AudioTracePortEvent* out,
                                      uint64_t* oldest, uint64_t* total) {
  RtlApuLock();
  uint32_t copied = copy_ring(s_port_ring, kPortMask, s_port_count, from, n, out, oldest);
  if (total) *total = s_port_count;
  RtlApuUnlock();
  return copied;
}

uint32_t audio_trace_copy_snaps(uint64_t from, uint32_t n, AudioTraceSnap* out, uint64_t* oldest) {
  RtlApuLock();
  uint32_t copied = copy_ring(s_snaps, kSnapMask, s_stats.snapshots, from, n, out, oldest);
  RtlApuUnlock();
  return copied;
}

// Writes byte by byte, low byte first, so the file is little-endian on any host. Like the other
// put helpers it returns the position after what it wrote, which lets the header be built as a
// chain.
static uint8_t* put_u16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  return p + 2;
}
static uint8_t* put_u32(uint8_t* p, uint32_t v) {
  return put_u16(put_u16(p, static_cast<uint16_t>(v)), static_cast<uint16_t>(v >> 16));
}
static uint8_t* put_tag(uint8_t* p, const char* tag) {
  const size_t n = strlen(tag);
  memcpy(p, tag, n);
  return p + n;
}

constexpr size_t kWavHeaderBytes = 44;

// The dump goes through the publish helper, so a failed write leaves an older dump of the same
// name as it was instead of a partial file.
int audio_trace_dump_wav(const char* path, int64_t from, uint64_t samples, uint64_t* first,
                         uint64_t* count) {
  // Zeroed first, so that on a failure the caller reads an empty range.
  if (first) *first = 0;
  if (count) *count = 0;
  if (!path || !path[0]) return -1;
  // Zero samples asks for the whole ring, and larger requests are cut to it.
  const uint64_t wanted = samples == 0 ? kWavMaxSamples : std::min(samples, kWavMaxSamples);
  // Allocated before the lock is taken, so the audio thread does not wait on the allocator.
  // `wanted` is an upper bound; the count copied may be smaller.
  uint8_t* file = static_cast<uint8_t*>(malloc(kWavHeaderBytes + 4 * wanted));
  if (!file) {
    fprintf(stderr, "audio_trace_dump_wav: out of memory for %llu samples\n",
            static_cast<unsigned long long>(wanted));
    return -1;
  }
  uint8_t* data = file + kWavHeaderBytes;
  RtlApuLock();
  const uint64_t produced = s_stats.produced;
  const uint64_t oldest = produced > kWavMaxSamples ? produced - kWavMaxSamples : 0;
  // A negative `from` means the oldest sample held. The start is then cut to `produced`, so that
  // produced - start cannot wrap; a start in the future gives a valid file with no samples.
  uint64_t start = from >= 0 ? std::max(oldest, static_cast<uint64_t>(from)) : oldest;
  start = std::min(start, produced);
  const uint64_t n = std::min(wanted, produced - start);
  // Left in the low half, so little-endian order puts left before right.
  for (uint64_t i = 0; i < n; ++i) put_u32(data + 4 * i, s_pcm[(start + i) & kSampleMask]);
  RtlApuUnlock();

  uint8_t* p = put_tag(file, "RIFF");
  // The RIFF size leaves out its own tag and size field: 44 - 8 = 36 bytes of header plus the
  // data. For 32040 samples that is 36 + 128160 = 128196.
  p = put_u32(p, static_cast<uint32_t>(36 + 4 * n));
  p = put_tag(p, "WAVEfmt ");
  p = put_u32(p, 16);
  p = put_u16(p, 1);  // PCM
  p = put_u16(p, 2);  // channels
  p = put_u32(p, kWavRate);
  // Bytes per second: four bytes per stereo sample, so 32040 * 4 = 128160.
  p = put_u32(p, kWavRate * 4);
  p = put_u16(p, 4);   // block
  p = put_u16(p, 16);  // bits
  p = put_tag(p, "data");
  put_u32(p, static_cast<uint32_t>(4 * n));

  int result = -1;
  FilePublish fp;
  if (!FilePublishBegin(&fp, path)) {
    fprintf(stderr, "audio_trace_dump_wav: cannot open %s\n", path);
  } else if (!FilePublishWrite(&fp, file, kWavHeaderBytes + 4 * n) || !FilePublishCommit(&fp)) {
    FilePublishAbort(&fp);
    fprintf(stderr, "audio_trace_dump_wav: write failed for %s\n", path);
  } else {
    // The range is reported only after the commit has succeeded.
    if (first) *first = start;
    if (count) *count = n;
    result = 0;
  }
  free(file);
  return result;
}
