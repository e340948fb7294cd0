// snes/snes_hooks.cpp
//
// The hooks through which the layers above the console serve it (see the header), and what each
// call falls back to when nothing is registered: the console's own behaviour without a runtime.
#include "snes/snes_hooks.h"

#include "host/audio_lock.h"
#include "snes/apu.h"
#include "snes/snes.h"

// Static zero initialisation leaves every pointer null, so the wrappers below already take their
// fallbacks before any setter has run.
SnesAudioHooks g_snes_audio_hooks = {};
SnesTraceHooks g_snes_trace_hooks = {};
SnesModHooks g_snes_mod_hooks = {};
SnesWramDebugHook g_snes_wram_debug_hook = nullptr;

// Copies the whole table, so the caller's struct need not outlive the call. Nothing is merged: a
// member left null drops the hook registered before.
void snes_set_audio_hooks(const SnesAudioHooks* hooks) {
  g_snes_audio_hooks = hooks ? *hooks : SnesAudioHooks{};
}
void snes_set_trace_hooks(const SnesTraceHooks* hooks) {
  g_snes_trace_hooks = hooks ? *hooks : SnesTraceHooks{};
}
void snes_set_mod_hooks(const SnesModHooks* hooks) {
  g_snes_mod_hooks = hooks ? *hooks : SnesModHooks{};
}
void snes_set_wram_debug_hook(SnesWramDebugHook fn) { g_snes_wram_debug_hook = fn; }

void snes_apu_port_write(Snes* snes, uint16_t address, uint8_t value) {
  if (g_snes_audio_hooks.port_write) {
    g_snes_audio_hooks.port_write(address, value);
    return;
  }
  // Checked only on the fallback path; a registered hook runs even when snes is null.
  if (!snes || !snes->apu) return;
  RtlApuLock();
  // The low two bits pick the port, so $2146 reaches port 2, as $2142 does.
  apu_writePortNow(snes->apu, address & 3, value);
  RtlApuUnlock();
}

void snes_apu_sync_locked() {
  if (g_snes_audio_hooks.sync_locked) g_snes_audio_hooks.sync_locked();
}

// read_apu_port calls this with the audio lock held and traces the byte it returns, not the raw
// one.
uint8_t snes_apu_port_read_filter(uint16_t address, uint8_t value) {
  return g_snes_audio_hooks.port_read_filter ? g_snes_audio_hooks.port_read_filter(address, value)
                                             : value;
}

void snes_apu_defer_sync() {
  if (g_snes_audio_hooks.defer_sync) {
    g_snes_audio_hooks.defer_sync();
    return;
  }
  // sync_locked expects its caller to hold the lock, whereas defer_sync above must be entered
  // without it.
  RtlApuLock();
  snes_apu_sync_locked();
  RtlApuUnlock();
}

bool snes_apu_frame_timeline_active() {
  return g_snes_audio_hooks.frame_timeline_active && g_snes_audio_hooks.frame_timeline_active();
}

bool snes_apu_extended_frame_timing() {
  return g_snes_audio_hooks.extended_frame_timing && g_snes_audio_hooks.extended_frame_timing();
}

void snes_apu_note_sync_master(uint64_t master_clock) {
  if (g_snes_audio_hooks.note_sync_master) g_snes_audio_hooks.note_sync_master(master_clock);
}

// Asked afresh on each call, never cached here.
double snes_audio_output_rate() {
  return g_snes_audio_hooks.output_rate ? g_snes_audio_hooks.output_rate() : 32040.0;
}
