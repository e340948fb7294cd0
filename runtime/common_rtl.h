// runtime/common_rtl.h
//
// The game runtime library's core: one guest frame per call (RtlRunFrame) with the pads, the
// watchdog and everything that belongs to the frame boundary; the resets; the mapping of the
// guest's master clock onto the APU's time line, with the stamped port writes and the port
// observers; and the producer side of the audio output (its render state and the throttle that
// the audio lock's release runs on the emulation thread).
#pragma once
#include <cstdint>

struct Snes;

// The machine record that SnesInit builds and publishes (defined with the machine construction).
extern Snes* g_snes;

// ---- The frame ----

// Frames completed since the last reset; incremented once per RtlRunFrame after the game's
// frame hook. Defined with the published machine (engine/common_cpu_infra.h), as the engine and
// the console stamp their logs with it.
extern int snes_frame_counter;

// Runs one guest frame for the input word (bits 0-11 pad 1, 12-23 pad 2; bits 24-31 reach only
// the game's input filter). Always 0.
int RtlRunFrame(uint32_t input);

// Pads 0-7. RtlSetPadState clears opposite directions pressed together and keeps 12 bits; pads
// 0 and 1 also go into the machine's pad words.
void RtlSetPadState(int pad, uint32_t bits);
uint16_t RtlGetPadState(int pad);
void RtlSetPadConnected(int pad, bool connected);
bool RtlGetPadConnected(int pad);
void RtlSetMultitap(int port, bool enabled);
bool RtlGetMultitap(int port);
int RtlPlayerCount();
// The next frame applies SNES_MULTITAP again, as the first frame of a process does (SnesInit:
// the choice overrides the multitaps of each machine's game, not only of the first machine's).
void rtl_apply_environment_multitap_again();

// Bumped by every RtlReset and every successful save-state load (not by rollback loads); the
// host empties its audio buffer and restarts rewind when it changes.
uint64_t RtlStateGeneration();
void rtl_state_generation_bump();
void rtl_state_generation_set(uint64_t generation);  // rollback loads put it back

// The mod runtime's per-frame tick, run after the APU's frame-boundary sync of every frame that is
// not speculative; null: none. The mod runtime registers it at the host's start-up.
void rtl_set_mod_frame_tick_hook(void (*tick)());

// Set by run-ahead around frames whose results are thrown away: such a frame runs the guest and
// counts, but neither advances the APU nor ticks the mod runtime, and the producer never waits.
extern uint8_t g_rtl_speculative_frame;
void RtlSetSpeculativeFrame(bool speculative);
bool RtlSpeculativeFrame();

// Frame-boundary APU sync statistics, counted only while OSTRAVEIL_PHASE_MS is set.
void rtl_apu_perf_snapshot(uint64_t* nanoseconds, uint64_t* calls);

// ---- Resets ----

// Hard-resets the machine and restarts the guest at its reset vector; bit 0 set keeps the battery
// RAM, clear zeroes it.
void RtlReset(uint32_t flags);
// Clears the APU frame timeline, the frame counter and the pacing estimates (run by SnesInit).
void rtl_reset_host_pacing();

// The host's optional SPC player. Only its reset entry is used here; the host creates the object
// and calls the same entry once after creating it.
struct SpcPlayer {
  void* host_slot0;
  void* host_slot1;
  void (*reset)(SpcPlayer* player);
};
extern SpcPlayer* g_spc_player;

// ---- APU synchronisation ----

constexpr uint64_t kApuCyclesPerFrame = 17088;
constexpr uint64_t kMasterClocksPerFrame = 357368;

// The frame timeline (rollback snapshots carry it).
extern uint8_t g_apu_frame_time_valid;   // 1 from the first frame after a reset on
extern uint8_t g_extended_frame_timing;  // set for good by RtlEnableExtendedFrameTiming
extern uint64_t g_apu_frame_start_master;
// [0] master clock at the start of this frame, [1] APU stamp at its start, [2] APU stamp at the
// end of the last frame, [3] the last frame's length in APU cycles.
extern uint64_t g_apu_frame_clock[4];

// Catch-up mode, used while the timeline is inactive. The guest bus raises the pace estimate
// (g_apu_pace_cycles_estimate) by 256 for every access to the APU ports.
extern uint64_t g_apu_last_sync_cycles;
extern uint64_t g_apu_last_sync_master;
// Set by the interpreter bridge while it drives the clock and the APU itself (the console
// defines it, snes/snes.h).
extern int32_t g_interp_apu_driving;

// The APU stamp that the guest's present master clock maps to.
uint64_t rtl_apu_guest_stamp();

// A guest write to an APU port ($2140-$217F); takes the audio lock itself.
void RtlApuWrite(uint16_t address, uint8_t value);
// Brings the APU up to the guest's present; the caller holds the audio lock and reads a port
// right after.
void rtl_sync_apu_to_cpu_locked();
// While the timeline is active, maps the guest's present stamp to the APU's present cycle when
// the APU has no mapping yet; the caller holds the audio lock.
void rtl_apu_map_timeline_locked();
// Counts the host time the port syncs inside frames spend running the APU (for benchmarks; off
// at start). The frame-boundary sync is counted by rtl_apu_perf_snapshot.
void rtl_apu_sync_profile(bool on);
void rtl_apu_sync_profile_read(uint64_t* nanoseconds, uint64_t* calls);
// Adds the catch-up debt earned since the last call (nothing while the interpreter drives).
void rtl_accumulate_apu_catchup();
// Forgets what the catch-up mode saw of the audio consumer and when it last ran, as before the
// first catch-up of a process: a new machine's first catch-up credits no real time.
void rtl_apu_catchup_forget();
bool rtl_apu_frame_timeline_active();
bool rtl_apu_extended_frame_timing();
void RtlEnableExtendedFrameTiming();
// The last frame's length in frames of 17,088 APU cycles (1.0 without extended timing).
double RtlLastFramePeriods();
void rtl_apu_snapshot_pacing(uint64_t* start_master, uint8_t* valid);
void rtl_apu_restore_pacing(uint64_t start_master, uint8_t valid);
void RtlNetplayAudioReset();

// Port observers: a write observer returning non-zero swallows the write; a read observer may
// rewrite the byte and ends the chain by returning non-zero. Eight of each; registered and
// removed on the emulation thread only.
typedef int (*RtlApuPortObserver)(uint16_t address, uint8_t value);
typedef int (*RtlApuPortReadObserver)(uint16_t address, uint8_t* value);
int RtlAddApuPortObserver(RtlApuPortObserver fn);
void RtlRemoveApuPortObserver(RtlApuPortObserver fn);
int RtlAddApuPortReadObserver(RtlApuPortReadObserver fn);
void RtlRemoveApuPortReadObserver(RtlApuPortReadObserver fn);
int rtl_apu_port_observers_filter(uint16_t address, uint8_t value);
uint8_t rtl_apu_port_observers_read(uint16_t address, uint8_t value);

// ---- Audio output, producer side ----

// The render state the audio thread's renderer works on; touched only under the audio lock.
struct RtlAudioRenderState {
  double output_rate;  // Hz
  uint8_t priming;     // waiting for the ring to fill
  double occupancy;    // smoothed ring fill in frames; negative: none yet
  double phase;        // fractional read position in ring frames
  uint32_t starved;    // a fade-in is due
  uint32_t fade_pos;
  uint32_t fade_out;
  int16_t hold_l, hold_r;  // the last resampled frame, where a fade-out starts
  uint8_t fast_forward;
  uint32_t recovery_remaining;
  uint32_t recovery_frames;
  int16_t recovery_anchor_l, recovery_anchor_r;
  int16_t last_output_l, last_output_r;
};
extern RtlAudioRenderState g_rtl_audio;

// Puts the render state back to where a reset leaves it (caller holds the audio lock); the holds
// stay, so the output fades out from the last frame heard.
void rtl_audio_output_reset_locked();
// Puts the render state back to where a fresh process starts (caller holds the audio lock), the
// output rate kept: a new machine is not heard fading out from the last machine's sound.
void rtl_audio_output_restart_locked();
// The host's producer wait; RtlAudioWaitForConsumer calls it unless fast-forward is on, the
// frame is speculative or this thread is already inside it.
void RtlAudioSetProducerWait(void (*wait)());
// The installed wait (null until the host installs one), and whether this thread is inside it.
extern void (*g_audio_producer_wait)();
extern thread_local uint8_t g_audio_producer_wait_active;
// The device's output rate in Hz: integers outside 8,000..192,000 are ignored. The rate is read
// by the MSU-1 mixer; 32,040 (the S-DSP's own rate) until the host sets the device's.
void RtlSetAudioOutputRate(int rate);
double RtlAudioOutputRate();
void RtlAudioWaitForConsumer();
