// runtime/common_rtl.cpp
//
// One guest frame per RtlRunFrame: the input word is filtered, cleaned of impossible direction
// pairs and stored in the pads; the APU frame timeline opens; the watchdog is armed and the
// game's frame hook runs the frame driver; then the frame boundary: dumps and traces, the frame
// counter, coverage's tick, the APU run up to the frame's end stamp, the mod tick, the battery
// RAM's publishing when it changed, the fps line and the game's end-of-frame hook.
//
// The watchdog leaves a frame that hangs in generated code by a long jump back into RtlRunFrame.
// Nothing on the jumped-over path may own a resource that needs a destructor: RtlRunFrame keeps
// only plain values between setjmp and the hooks, and what the jump skips in the bridge is put
// back by interp_bridge_reset_after_abandon before the frame boundary runs.
//
// Also here: the resets (RtlReset, rtl_reset_host_pacing) and the state generation.
//
// The path of one frame, from the host's call to the pixels:
//  1. RtlRunFrame (here) arms the frame and calls the game record's run_frame hook
//     (g_rtl_game_info, registered by RtlRegisterGame; this game's is GameRunOneFrame).
//  2. The hook runs the frame driver: snes_beam_frame_driver_run_frame (runtime/
//     beam_frame_driver.cpp), which sets the master-clock deadline and delivers NMI and IRQ.
//  3. The driver calls interp_bridge_run_until_quiescent (engine/interp_bridge_run.cpp), which
//     runs until the deadline, a WAI, an idle loop or the step cap.
//  4. Each guest instruction is one run_step (engine/interp_bridge_step.cpp), which calls
//     interp816_runOpcode (engine/interp816.cpp) for the instruction itself.
//  5. The interpreter's memory accesses go through the bus callbacks bridge_bus_read and
//     bridge_bus_write (engine/interp_bridge_bus.cpp) to the guest bus (cpu_read8, cpu_write8,
//     ReadReg, WriteReg in engine/common_cpu_infra*.cpp).
//  6. The guest bus reaches the devices: WRAM, the cartridge (cart_read), the PPU (ppu_write,
//     whose writes the raster recorder stamps with their line), DMA and the APU ports; the beam
//     (snes/snes_beam.cpp) runs HDMA, the timer IRQs and the vblank NMI as the clock advances.
//  7. At the draw (the record's draw_ppu_frame hook, snes_beam_frame_driver_draw_ppu_frame), each
//     line first gets its recorded register writes back (ppu_rasterApplyLine) and is then drawn
//     (ppu_runLine, snes/ppu_line.cpp).
#include "runtime/common_rtl.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "engine/common_cpu_infra.h"
#include "engine/cpu_state.h"
#include "engine/interp_bridge.h"
#include "engine/vexlin_hw.h"
#include "host/audio_lock.h"
#include "platform/env_switch.h"
#include "runtime/beam_frame_driver.h"
#include "runtime/diagnostics/audio_trace.h"
#include "runtime/diagnostics/framedump.h"
#include "runtime/diagnostics/ppu_dma_trace.h"
#include "runtime/generic_frame_driver.h"
#include "runtime/mod_audio.h"
#include "runtime/rtl_machine.h"
#include "runtime/save_slots.h"
#include "snes/apu.h"
#include "snes/dsp.h"
#include "snes/joypad.h"
#include "snes/ppu.h"
#include "snes/snes.h"

uint8_t g_rtl_speculative_frame = 0;
SpcPlayer* g_spc_player = nullptr;

static uint64_t s_state_generation = 0;
// The mod runtime's per-frame tick (snes_mod_runtime_frame_tick_c), registered at the host's
// start-up.
static void (*s_mod_frame_tick)() = nullptr;

void rtl_set_mod_frame_tick_hook(void (*tick)()) { s_mod_frame_tick = tick; }
static int s_multitap_applied = 0;
static uint64_t s_apu_boundary_calls = 0;
static uint64_t s_apu_boundary_ns = 0;

// ---------------------------------------------------------------------------------------------
// Pads

constexpr uint32_t kPadMask = 0xFFF;
constexpr uint32_t kUpDown = 0x030;
constexpr uint32_t kLeftRight = 0x0C0;

static uint32_t clear_pair(uint32_t bits, uint32_t pair) {
  return (bits & pair) == pair ? bits & ~pair : bits;
}

void RtlSetPadState(int pad, uint32_t bits) {
  bits = clear_pair(clear_pair(bits, kUpDown), kLeftRight) & kPadMask;
  joypad_set_pad(pad, static_cast<uint16_t>(bits));
  if (g_snes && (pad == 0 || pad == 1)) g_snes->pad_word[pad] = static_cast<uint16_t>(bits);
}

uint16_t RtlGetPadState(int pad) { return joypad_get_pad(pad); }
void RtlSetPadConnected(int pad, bool connected) { joypad_set_connected(pad, connected); }
bool RtlGetPadConnected(int pad) { return joypad_get_connected(pad); }
void RtlSetMultitap(int port, bool enabled) { joypad_set_multitap(port, enabled); }
bool RtlGetMultitap(int port) { return joypad_get_multitap(port); }
int RtlPlayerCount() { return joypad_player_count(); }

uint64_t RtlStateGeneration() { return s_state_generation; }
void rtl_state_generation_bump() { ++s_state_generation; }
void rtl_state_generation_set(uint64_t generation) { s_state_generation = generation; }

void RtlSetSpeculativeFrame(bool speculative) { g_rtl_speculative_frame = speculative ? 1 : 0; }
bool RtlSpeculativeFrame() { return g_rtl_speculative_frame != 0; }

void rtl_apu_perf_snapshot(uint64_t* nanoseconds, uint64_t* calls) {
  if (nanoseconds) *nanoseconds = s_apu_boundary_ns;
  if (calls) *calls = s_apu_boundary_calls;
}

// Both pads travel in the word: pad 1 in bits 0-11, pad 2 in bits 12-23.
static uint32_t clear_opposite_directions(uint32_t input) {
  input = clear_pair(input, kUpDown);
  input = clear_pair(input, kLeftRight);
  input = clear_pair(input, kUpDown << 12);
  return clear_pair(input, kLeftRight << 12);
}

void rtl_apply_environment_multitap_again() { s_multitap_applied = 0; }

static void apply_multitap_from_environment() {
  const char* value = env_text("SNES_MULTITAP");
  if (!value || !value[0]) return;
  struct Choice {
    const char* name;
    bool port1, port2;
  };
  static const Choice kChoices[] = {
      {"off", false, false},  {"none", false, false}, {"0", false, false},
      {"port1", true, false}, {"1", true, false},     {"port2", false, true},
      {"2", false, true},     {"both", true, true},   {"8", true, true},
  };
  for (const Choice& c : kChoices) {
    if (strcmp(value, c.name) != 0) continue;
    joypad_set_multitap(0, c.port1);
    joypad_set_multitap(1, c.port2);
    fprintf(stderr, "ostraveil: multitap port1=%d port2=%d (%d seats)\n",
            joypad_get_multitap(0) ? 1 : 0, joypad_get_multitap(1) ? 1 : 0, joypad_player_count());
    return;
  }
  fprintf(stderr,
          "SNES_MULTITAP=%s not understood (expected port1, port2, both, or off) \xE2\x80\x94 "
          "ignoring\n",
          value);
}

static void store_frame_pads(uint32_t input) {
  uint16_t pad1 = static_cast<uint16_t>(input & kPadMask);
  uint16_t pad2 = static_cast<uint16_t>((input >> 12) & kPadMask);
  if (g_snes) {
    g_snes->pad_word[0] = pad1;
    g_snes->pad_word[1] = pad2;
  }
  joypad_set_pad(0, pad1);
  joypad_set_pad(1, pad2);
}

// The previous frame's APU target becomes this frame's base. An APU that no port write has
// mapped onto the timeline yet (the first frame after power-on or a reset, the first after a
// state load) is mapped here, at the frame's first moment, so that the frame boundary runs it
// the frame's length whatever the guest does in the frame.
static void open_frame_timeline() {
  g_apu_frame_time_valid = 1;
  g_apu_frame_start_master = g_cpu.master_clock;
  g_apu_frame_clock[0] = g_cpu.master_clock;
  g_apu_frame_clock[1] = g_apu_frame_clock[2];
  if (g_snes && g_snes->apu && !g_snes->apu->mapping_valid) {
    RtlApuLock();
    rtl_apu_map_timeline_locked();
    RtlApuUnlock();
  }
}

// ---------------------------------------------------------------------------------------------
// Developer traces: byte-change logs of WRAM, ARAM and the DSP registers, and the raw DSP output.

struct ByteTrace {
  const char* env;
  int enabled;  // -1 not decided yet
  FILE* file;
  uint32_t frame;
  bool primed;
  uint32_t size;
  uint8_t* last;
};

static uint8_t s_wram_trace_last[8192];
static uint8_t s_aram_trace_last[65536];
static uint8_t s_dspreg_trace_last[128];
static ByteTrace s_byte_traces[3] = {
    {"OSTRAVEIL_WRAM_TRACE_FILE", -1, nullptr, 0, false, 8192, s_wram_trace_last},
    {"OSTRAVEIL_APURAM_TRACE_FILE", -1, nullptr, 0, false, 65536, s_aram_trace_last},
    {"OSTRAVEIL_DSPREG_TRACE_FILE", -1, nullptr, 0, false, 128, s_dspreg_trace_last},
};

static int s_dspout_enabled = -1;
static FILE* s_dspout_file = nullptr;
static bool s_dspout_primed = false;
static uint32_t s_dspout_last_write = 0;
// Set once every trace is known to be off, so a frame without traces costs one test.
static int s_traces_off = -1;

static bool open_trace(int* enabled, FILE** file, const char* env, const char* mode) {
  if (*enabled < 0) {
    const char* path = env_nonempty_text(env);
    *file = path ? fopen(path, mode) : nullptr;
    *enabled = *file ? 1 : 0;
  }
  return *enabled == 1;
}

static void log_byte_trace(ByteTrace* t, const uint8_t* bytes) {
  if (!open_trace(&t->enabled, &t->file, t->env, "a") || !bytes) return;
  ++t->frame;
  if (!t->primed) {
    for (uint32_t i = 0; i < t->size; ++i)
      fprintf(t->file, "{\"f\":%u,\"adr\":\"0x%05x\",\"old\":\"0x00\",\"val\":\"0x%02x\"}\n",
              t->frame, i, bytes[i]);
    memcpy(t->last, bytes, t->size);
    t->primed = true;
    return;
  }
  for (uint32_t i = 0; i < t->size; ++i) {
    if (bytes[i] == t->last[i]) continue;
    fprintf(t->file, "{\"f\":%u,\"adr\":\"0x%05x\",\"old\":\"0x%02x\",\"val\":\"0x%02x\"}\n",
            t->frame, i, t->last[i], bytes[i]);
    t->last[i] = bytes[i];
  }
  if (t->frame % 30 == 0) fflush(t->file);
}

static void log_dsp_output(Dsp* dsp) {
  if (!open_trace(&s_dspout_enabled, &s_dspout_file, "OSTRAVEIL_DSPOUT", "wb") || !dsp) return;
  uint32_t write = dsp_output_ring_write(dsp);
  if (s_dspout_primed) {
    // The counter moves back when the ring is reset, loaded or rewound: nothing is new then.
    // More than the ring holds means the oldest are overwritten: its newest frames are dumped.
    uint32_t produced = write - s_dspout_last_write;
    if (static_cast<int32_t>(produced) < 0) produced = 0;
    if (produced > kDspRingFrames) produced = kDspRingFrames;
    for (uint32_t c = write - produced; c != write; ++c)
      fwrite(dsp->ring.frames[c & kDspRingMask], 4, 1, s_dspout_file);
  }
  s_dspout_last_write = write;
  s_dspout_primed = true;
}

static void run_developer_traces() {
  if (s_traces_off == 1) return;
  Apu* apu = g_snes ? g_snes->apu : nullptr;
  Dsp* dsp = apu ? apu->dsp : nullptr;
  log_byte_trace(&s_byte_traces[0], g_ram);
  if (apu) log_byte_trace(&s_byte_traces[1], apu->ram);
  if (dsp) log_byte_trace(&s_byte_traces[2], dsp->regs);
  if (dsp) log_dsp_output(dsp);
  bool undecided = false, any_on = false;
  for (const ByteTrace& t : s_byte_traces) {
    undecided |= t.enabled < 0;
    any_on |= t.enabled == 1;
  }
  undecided |= s_dspout_enabled < 0;
  any_on |= s_dspout_enabled == 1;
  if (!undecided && !any_on) s_traces_off = 1;
}

// ---------------------------------------------------------------------------------------------
// Frame boundary

static uint64_t frame_end_apu_target() {
  if (!g_extended_frame_timing)
    return static_cast<uint64_t>(snes_frame_counter) * kApuCyclesPerFrame;
  uint64_t elapsed =
      g_cpu.master_clock > g_apu_frame_clock[0] ? g_cpu.master_clock - g_apu_frame_clock[0] : 0;
  uint64_t target = g_apu_frame_clock[1] + elapsed * kApuCyclesPerFrame / kMasterClocksPerFrame;
  target = std::max(target, g_apu_frame_clock[1] + kApuCyclesPerFrame);
  g_apu_frame_clock[2] = target;
  g_apu_frame_clock[3] = target - g_apu_frame_clock[1];
  return target;
}

static void sync_apu_to_frame_end() {
  bool timed = env_present("OSTRAVEIL_PHASE_MS");
  uint64_t started = timed ? ostraveil_host_now_ns() : 0;
  RtlApuLock();
  audio_trace_set_producer(1);
  Apu* apu = g_snes ? g_snes->apu : nullptr;
  // A queue cleared inside the frame (an upload) took the mapping with it: from here on.
  rtl_apu_map_timeline_locked();
  uint64_t before = apu ? apu->apu_cycles : 0;
  uint64_t target = frame_end_apu_target();
  bool reached = apu ? apu_runToGuestCycle(apu, target, 0x100000) : true;
  audio_trace_on_guest_sync(1, apu ? apu->apu_cycles - before : 0);
  audio_trace_set_producer(0);
  if (!reached) fprintf(stderr, "[apu] frame-boundary guest-clock sync timed out\n");
  RtlApuUnlock();
  if (timed) {
    ++s_apu_boundary_calls;
    s_apu_boundary_ns += ostraveil_host_now_ns() - started;
  }
}

static int s_fps_enabled = -1;
static int s_frames = 0;
static int s_last_sec = 0;

static void report_fps() {
  if (s_fps_enabled < 0) s_fps_enabled = env_present("OSTRAVEIL_FPS") ? 1 : 0;
  if (!s_fps_enabled) return;
  int sec = static_cast<int>(static_cast<uint32_t>(time(nullptr)));
  ++s_frames;
  if (s_last_sec == 0) s_last_sec = sec;
  if (sec != s_last_sec) {
    fprintf(stderr, "[fps] %d fps (frame=%d)\n", s_frames, snes_frame_counter);
    s_frames = 0;
    s_last_sec = sec;
  }
}

static void finish_frame() {
  if (g_framedump_callback) g_framedump_callback(static_cast<uint32_t>(snes_frame_counter), g_ram);
  ppudma_frame_snapshot(snes_frame_counter);
  run_developer_traces();
  ++snes_frame_counter;
  Tier2CoverageTick();
  if (!g_rtl_speculative_frame) {
    sync_apu_to_frame_end();
    // The audio trace's statistics line is written here, outside the audio lock.
    audio_trace_flush_stats();
    // Run-ahead may have marked the frame speculative while the lock's release waited.
    if (!g_rtl_speculative_frame && s_mod_frame_tick) s_mod_frame_tick();
    RtlSramFrameTick();
  }
  report_fps();
  const RtlGameInfo* info = g_rtl_game_info;
  if (info && info->end_of_frame) info->end_of_frame();
}

int RtlRunFrame(uint32_t input) {
  const RtlGameInfo* info = g_rtl_game_info;
  if (info && info->input_filter && !info->input_filter(&input)) return 0;
  input = clear_opposite_directions(input);
  if (!s_multitap_applied) {
    s_multitap_applied = 1;
    apply_multitap_from_environment();
  }
  store_frame_pads(input);
  open_frame_timeline();

  WatchdogFrameStart();
  if (setjmp(g_watchdog_jmp) == 0) {
    if (g_rtl_game_info && g_rtl_game_info->run_frame) g_rtl_game_info->run_frame();
  } else {
    // The watchdog abandoned the frame from inside generated code; the bridge's nesting and
    // ownership records still describe the runs that were jumped over. The driver raises the
    // NMI-taken flag only around the NMI it delivers; an NMI handler that was jumped out of
    // leaves it raised.
    interp_bridge_reset_after_abandon();
    if (g_snes) g_snes->nmi_taken = 0;
  }
  // The jump buffer dies with this call: generated code that runs between frames (a draw that
  // delivers the V-IRQ, a frozen frame redrawn under a menu) must never jump to it.
  g_watchdog_enabled = 0;
  finish_frame();
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Resets

// The frame timeline, the frame counter and the pacing estimates, measured from the present.
static void reset_timeline_and_pacing() {
  g_apu_frame_time_valid = 0;
  for (uint64_t& clock : g_apu_frame_clock) clock = 0;
  snes_frame_counter = 0;
  g_main_cpu_cycles_estimate = 0;
  g_apu_pace_cycles_estimate = 0;
  g_apu_last_sync_cycles = 0;
  g_apu_frame_start_master = g_cpu.master_clock;
  g_apu_last_sync_master = g_cpu.master_clock;
}

void rtl_reset_host_pacing() {
  reset_timeline_and_pacing();
  snes_mod_audio_stop_all();
  snes_refresh_state_set(0, g_cpu.master_clock);
}

// A console reset restarts the program at its reset vector in emulation mode, as the hardware
// does. The frame drivers' resume addresses and the guest registers would otherwise keep the old
// program running over the wiped WRAM with NMI disabled. The clocks run on.
static void restart_guest_at_reset_vector() {
  snes_beam_frame_driver_reset();
  snes_generic_frame_driver_reset();
  uint64_t cycles = g_cpu.cycles, master = g_cpu.master_clock, step_start = g_cpu.step_start;
  cpu_state_init(&g_cpu, g_cpu.wram ? g_cpu.wram : g_ram);
  g_cpu.cycles = cycles;
  g_cpu.master_clock = master;
  g_cpu.step_start = step_start;
}

void RtlReset(uint32_t flags) {
  reset_timeline_and_pacing();
  ++s_state_generation;
  snes_mod_audio_stop_all();
  snes_refresh_state_set(0, g_cpu.master_clock);

  if (g_snes) {
    // The console reset rewrites the audio unit and the S-DSP output ring that the audio thread
    // reads, so it happens under the audio lock.
    RtlApuLock();
    snes_reset(g_snes, true);
    RtlApuUnlock();
    g_snes->master_clock = g_cpu.master_clock;
  }
  g_memsel = 0;  // the console's reset clears MEMSEL: ROM is slow until the game asks again
  SnesEnterNativeMode();
  if (g_ppu) ppu_reset(g_ppu);
  restart_guest_at_reset_vector();

  if (!(flags & 1) && g_sram && g_sram_size > 0)
    memset(g_sram, 0, static_cast<size_t>(g_sram_size));

  RtlApuLock();
  rtl_audio_output_reset_locked();
  if (g_spc_player && g_spc_player->reset) g_spc_player->reset(g_spc_player);
  RtlApuUnlock();

  const RtlGameInfo* info = g_rtl_game_info;
  if (info && info->after_reset) info->after_reset();
}
