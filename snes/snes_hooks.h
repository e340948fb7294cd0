// snes/snes_hooks.h
//
// The console is the lowest emulation layer and calls nothing above it. Where a device must reach
// up (the runtime's APU sync and port observers, the output rate the MSU-1 mixes at, the
// diagnostics' traces, the mods' text translation and synthetic SRAM size, the engine's WRAM
// debug hook), the layer above registers its functions here: the runtime when it builds the
// machine (SnesInit), the mods at the host's start-up. A device calls a hook only when it is set,
// so a hot path pays one test against null while nothing is registered, and a console built on
// its own (the console's tests) behaves as it always did without the layers above.
#pragma once
#include <cstdint>

struct Snes;

// ---- Audio: APU ports and the output rate, served by the runtime ----

struct SnesAudioHooks {
  // A guest write to an APU port ($2140-$217F); takes the audio lock itself.
  void (*port_write)(uint16_t address, uint8_t value);
  // Brings the APU up to the guest's present; the caller holds the audio lock.
  void (*sync_locked)();
  // The port read observers: may rewrite the byte a port read answers.
  uint8_t (*port_read_filter)(uint16_t address, uint8_t value);
  // The runtime's frame timeline: whether it drives the APU, and whether extended frame timing is
  // on (the engine's bridge asks both).
  bool (*frame_timeline_active)();
  bool (*extended_frame_timing)();
  // Notes the guest master clock of an APU catch-up the engine makes.
  void (*note_sync_master)(uint64_t master_clock);
  // The host's output rate in Hz, which the MSU-1 mixes at.
  double (*output_rate)();
  // A catch-up that nothing waits for: the APU is owed the time up to the guest's present and
  // runs it before anything looks at it; takes the audio lock itself where it needs it.
  void (*defer_sync)();
};
extern SnesAudioHooks g_snes_audio_hooks;
void snes_set_audio_hooks(const SnesAudioHooks* hooks);  // null removes them all

// What the devices call. Without the runtime: a port write goes straight into the APU's input
// port under the audio lock, a sync does nothing, a read answers the port byte unchanged, the
// timeline is off, and the output rate is the S-DSP's own 32,040 Hz.
void snes_apu_port_write(Snes* snes, uint16_t address, uint8_t value);
void snes_apu_sync_locked();
uint8_t snes_apu_port_read_filter(uint16_t address, uint8_t value);
bool snes_apu_frame_timeline_active();
bool snes_apu_extended_frame_timing();
void snes_apu_note_sync_master(uint64_t master_clock);
double snes_audio_output_rate();
// Without the runtime: a sync under the audio lock.
void snes_apu_defer_sync();
// Whether the runtime settles what the APU is owed before anything reads it (its deferred sync is
// registered); without it every catch-up runs at once.
inline bool snes_apu_defers_syncs() { return g_snes_audio_hooks.defer_sync != nullptr; }

// ---- Traces, served by the runtime's diagnostics ----

struct SnesTraceHooks {
  // The S-DSP and its output ring.
  void (*audio_sample)(int16_t left, int16_t right, int dropped, uint32_t fill);
  void (*audio_dsp_reg_write)(uint8_t reg, uint8_t value);
  void (*audio_consume)(uint32_t old_read_counter, uint32_t frames, uint32_t frames_left);
  // The APU ports.
  void (*audio_cpu_port_apply)(uint8_t port, uint8_t value);
  void (*audio_spc_port_read)(uint8_t port, uint8_t value);
  void (*audio_spc_port_write)(uint8_t port, uint8_t value);
  void (*audio_cpu_port_read)(uint8_t port, uint8_t value);
  // 1 while the APU runs inside a sync or catch-up, 0 after.
  void (*audio_producer)(int context);
  // A general DMA start, and an interrupt handler about to run (the engine's bridge).
  void (*dma_start)(int channel, int direction, uint8_t a_bank, uint16_t a_address,
                    uint8_t b_address, uint16_t size);
  void (*interrupt)(uint8_t nmi_taken);
  // count more SPC700 port accesses of one port and byte (write: 1 for a write), each of which
  // the read or write hook would hear only as a count: it has already been told the byte. The
  // audio unit's pass over a wait loop reports its accesses this way; null: one call of the
  // read or write hook per access.
  void (*audio_spc_port_repeat)(uint8_t port, uint8_t value, uint8_t write, uint32_t count);
};
extern SnesTraceHooks g_snes_trace_hooks;
void snes_set_trace_hooks(const SnesTraceHooks* hooks);  // null removes them all

// ---- Mods ----

struct SnesModHooks {
  // After a VRAM write through the PPU's data ports (text translation).
  void (*vram_write)();
  // The battery RAM size that boards without one of their own get (0: none).
  uint32_t (*synthetic_sram_size)();
};
extern SnesModHooks g_snes_mod_hooks;
void snes_set_mod_hooks(const SnesModHooks* hooks);  // null removes them all

// ---- The engine's WRAM debug hook ----

// Called after each WRAM byte store the console makes (snes_write, the WRAM data port) with the
// offset, the old and the new value; null uninstalls.
typedef void (*SnesWramDebugHook)(uint32_t offset, uint8_t old_value, uint8_t new_value);
extern SnesWramDebugHook g_snes_wram_debug_hook;
void snes_set_wram_debug_hook(SnesWramDebugHook fn);
