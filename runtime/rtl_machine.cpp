// runtime/rtl_machine.cpp
//
// The runtime library's entry: binding the game's callback record, building the machine over the
// one WRAM array and publishing it, and stamping coverage capture with the ROM's identity.
//
// The console and the engine sit below the runtime and never call up into it: every place where
// they must reach the runtime, its diagnostics or the engine's debug hooks is a hook that the
// construction below installs (rtl_install_machine_hooks), before the first guest instruction.
#include "runtime/rtl_machine.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/common_cpu_infra.h"
#include "engine/cpu_state.h"
#include "engine/interp_bridge.h"
#include "engine/program_module.h"
#include "engine/tier2_capture.h"
#include "host/audio_lock.h"
#include "host/crc32.h"
#include "host/sha256.h"
#include "runtime/beam_frame_driver.h"
#include "runtime/common_rtl.h"
#include "runtime/diagnostics/audio_trace.h"
#include "runtime/diagnostics/ppu_dma_trace.h"
#include "runtime/generic_frame_driver.h"
#include "runtime/rtl_apu_sync.h"
#include "snes/cart.h"
#include "snes/coprocessors/coprocessors.h"
#include "snes/dma.h"
#include "snes/joypad.h"
#include "snes/msu1.h"
#include "snes/ppu.h"
#include "snes/snes.h"
#include "snes/snes_hooks.h"
#include "snes/snes_other.h"

const RtlGameInfo* g_rtl_game_info = nullptr;

static bool s_capture_exit_registered = false;
static Snes* s_built_machine = nullptr;  // the machine SnesInit made, which it may replace

// ---------------------------------------------------------------------------------------------
// Registration and small queries

int RtlRegisterGame(const RtlGameInfo* info) {
  g_rtl_game_info = info;
  tier2_capture_set_default_enabled(info && info->coverage_default ? 1 : 0);
  return msu1_init() ? 1 : 0;
}

const char* rtl_game_title() {
  return g_rtl_game_info && g_rtl_game_info->name ? g_rtl_game_info->name : "unknown";
}

const char* rtl_mapper_name(int cart_type) {
  static const char* const kMappers[9] = {"unknown", "lorom", "hirom",      "superfx", "cx4",
                                          "dsp1",    "dsp1_hirom", "sa1", "sdd1"};
  return cart_type >= 0 && cart_type <= 8 ? kMappers[cart_type] : "unknown";
}

void rtl_write_tier2_coverage_manifest() { Tier2CoverageWriteDefaultManifest(rtl_game_title()); }

// A DMA's time: the transfer that follows lands where that time ends. A timer IRQ met on the way
// stops a sync at its dot; it only raises its flag here (the CPU is held), so the beam goes on.
void rtl_snes_charge_master_cycles(Snes* snes, uint64_t clocks) {
  g_cpu.master_clock += clocks;
  while (snes->master_clock < g_cpu.master_clock) {
    const uint64_t before = snes->master_clock;
    snes_sync_master_clock(snes, g_cpu.master_clock);
    if (snes->master_clock == before) break;  // the beam is held
  }
}

uint16_t snes_beam_probe_for_audio_trace(uint16_t* v, uint16_t* h) {
  const uint16_t line = g_snes ? g_snes->v : 0;
  const uint16_t dot = g_snes ? g_snes->h : 0;
  if (v) *v = line;
  if (h) *h = dot;
  return dot;
}

// The audio trace's probe also wants the frame number.
static void audio_trace_beam_probe(int16_t* line, uint16_t* dot, uint32_t* frame) {
  uint16_t v = 0, h = 0;
  snes_beam_probe_for_audio_trace(&v, &h);
  if (line) *line = static_cast<int16_t>(v);
  if (dot) *dot = h;
  if (frame) *frame = static_cast<uint32_t>(snes_frame_counter);
}

// ---------------------------------------------------------------------------------------------
// The hooks of the layers below

static void note_apu_sync_master(uint64_t master_clock) { g_apu_last_sync_master = master_clock; }

void rtl_install_machine_hooks() {
  static const SnesAudioHooks kAudio = {
      /*port_write=*/RtlApuWrite,
      /*sync_locked=*/rtl_sync_apu_to_cpu_locked,
      /*port_read_filter=*/rtl_apu_port_observers_read,
      /*frame_timeline_active=*/rtl_apu_frame_timeline_active,
      /*extended_frame_timing=*/rtl_apu_extended_frame_timing,
      /*note_sync_master=*/note_apu_sync_master,
      /*output_rate=*/RtlAudioOutputRate,
      /*defer_sync=*/rtl_defer_apu_sync,
  };
  static const SnesTraceHooks kTrace = {
      /*audio_sample=*/audio_trace_on_sample,
      /*audio_dsp_reg_write=*/audio_trace_on_reg_write,
      /*audio_consume=*/audio_trace_on_consume,
      /*audio_cpu_port_apply=*/audio_trace_on_cpu_port_apply,
      /*audio_spc_port_read=*/audio_trace_on_spc_port_read,
      /*audio_spc_port_write=*/audio_trace_on_spc_port_write,
      /*audio_cpu_port_read=*/audio_trace_on_cpu_port_read,
      /*audio_producer=*/audio_trace_set_producer,
      /*dma_start=*/ppudma_record_dma,
      /*interrupt=*/ppudma_note_interrupt,
      /*audio_spc_port_repeat=*/audio_trace_on_spc_port_repeat,
  };
  snes_set_audio_hooks(&kAudio);
  snes_set_trace_hooks(&kTrace);
  snes_set_wram_debug_hook(debug_on_wram_write_byte);
  HostAudioLockSetDefaultReleaseWait(RtlAudioWaitForConsumer);
}

// ---------------------------------------------------------------------------------------------
// Machine construction

static void publish_cartridge() {
  Cart* cart = g_snes->cart;
  g_rom = cart->rom;
  g_sram = cart->sram;
  g_sram_size = static_cast<int>(cart->sram_size);
}

static void stamp_coverage_identity(const Cart* cart) {
  uint8_t digest[kSha256DigestSize];
  sha256_compute(cart->rom, cart->loaded_size, digest);
  char hex[2 * kSha256DigestSize + 1];
  for (size_t i = 0; i < kSha256DigestSize; i++) snprintf(hex + 2 * i, 3, "%02x", digest[i]);

  const SnesProgramModule* module = snes_program_module_active();
  if (!module) module = snes_program_module_find("main");
  const char* mapper = rtl_mapper_name(cart->type);
  if (module) {
    tier2_capture_set_identity(hex, module->id, module->program_digest, mapper);
    tier2_capture_set_build_digest(module->generation_digest);
  } else {
    tier2_capture_set_identity(hex, "main", "", mapper);
    tier2_capture_set_build_digest("");
  }
}

// The cartridge's identity for its save states: the header title and a digest of the header's 32
// bytes with the image's size. Another game, another revision (its version byte and checksum) or
// a cut or padded dump gets another identity; a patch that keeps the header (a translation, a
// mod) keeps it, so the game's states follow it. Computed once per machine: the save and load
// paths ask for it on every snapshot.
static char s_cartridge_identity[kRtlCartridgeIdentitySize];
static uint32_t s_cartridge_size = 0;

static void stamp_cartridge_identity(const uint8_t* rom, uint32_t size) {
  s_cartridge_identity[0] = 0;
  s_cartridge_size = 0;
  SnesRomHeader candidates[4];
  const int winner = rom && size ? snes_pickRomHeader(rom, static_cast<int>(size), candidates) : -1;
  if (winner < 0) return;
  const SnesRomHeader& h = candidates[winner];
  const uint32_t image_size = size - (winner == 1 || winner == 3 ? kSnesCopierHeaderSize : 0);
  uint32_t state = crc32_update(0xFFFFFFFFu, rom + h.location, 32);
  const uint8_t size_bytes[4] = {uint8_t(image_size), uint8_t(image_size >> 8), uint8_t(image_size >> 16),
                                 uint8_t(image_size >> 24)};
  state = crc32_update(state, size_bytes, sizeof size_bytes);
  char title[sizeof h.title];
  snprintf(title, sizeof title, "%s", h.title);
  size_t length = strlen(title);
  while (length > 0 && title[length - 1] == ' ') title[--length] = 0;
  snprintf(s_cartridge_identity, sizeof s_cartridge_identity, "%s%s%08X", title, length ? " " : "",
           ~state);
  s_cartridge_size = image_size;
}

const char* RtlCartridgeIdentity() { return s_cartridge_identity[0] ? s_cartridge_identity : nullptr; }
uint32_t RtlCartridgeImageSize() { return s_cartridge_size; }

void RtlDescribeCartridge(const char* identity, char* out, size_t size) {
  const size_t length = strlen(identity);
  if (length < 8) {
    snprintf(out, size, "\"%s\"", identity);
    return;
  }
  const int title = static_cast<int>(length > 8 ? length - 9 : 0);
  snprintf(out, size, "\"%.*s\" %s", title, identity, identity + length - 8);
}

static void call_game_init() {
  if (g_rtl_game_info && g_rtl_game_info->init) g_rtl_game_info->init();
}

// What the last machine's run left in the engine and the runtime and a fresh process does not
// have, so that a machine built in its place runs as the first one of a process does. What stays
// is set up for the process, not learned from a machine: switches read once, registered hooks,
// observers and idle polls, the output rate, extended frame timing, the rings and the counters.
static void forget_last_machine() {
  // The frame drivers start the guest at its reset vector (a resume address of 0); one left from
  // the last machine would run this one's ROM from the middle of another program.
  snes_beam_frame_driver_reset();
  snes_generic_frame_driver_reset();
  interp_bridge_reset_for_new_machine();
  // The last HDMAEN value starts each field's HDMA in the draw: the new console has none on.
  g_ostraveil_last_hdmaen = 0;
  ppu_wlog_reset();
  // The game's init plugs its multitaps into ports that have none, and the environment's choice
  // overrides them on the first frame, as in a fresh process.
  joypad_restore_defaults();
  rtl_apply_environment_multitap_again();
  rtl_apu_catchup_forget();
  RtlApuLock();
  rtl_audio_output_restart_locked();
  RtlApuUnlock();
}

Snes* SnesInit(const uint8_t* rom, uint32_t size) {
  rtl_install_machine_hooks();
  if (s_built_machine) {
    // A second construction replaces the machine; nothing may keep pointing into the old one.
    ppu_bind_machine(nullptr);
    if (g_snes == s_built_machine) g_snes = nullptr;
    snes_free(s_built_machine);
    s_built_machine = nullptr;
  }
  forget_last_machine();
  stamp_cartridge_identity(nullptr, 0);
  g_snes_cpu = nullptr;
  g_ppu = nullptr;
  g_dma = nullptr;
  g_rom = nullptr;
  g_sram = nullptr;
  g_sram_size = 0;

  coprocessors_register();  // the cartridge's chip table, before any ROM is loaded
  g_snes = snes_init(g_ram);
  if (!g_snes) {
    fprintf(stderr, "[snes] out of memory building the machine\n");
    return nullptr;
  }
  s_built_machine = g_snes;
  snes_set_master_clock_charge_hook(rtl_snes_charge_master_cycles);
  snes_set_wram_write_log_hook(wlog_addr_note_direct);

  cpu_state_init(&g_cpu, g_ram);
  cart_set_master_clock_source(g_snes->cart, &g_cpu.step_start);

  g_snes_cpu = g_snes->cpu;
  g_dma = g_snes->dma;
  g_ppu = g_snes->ppu;
  ppu_bind_machine(g_snes);
  static_assert(sizeof(snes_frame_counter) == sizeof(uint32_t), "the PPU stamps the frame count");
  ppu_bind_frame_counter(reinterpret_cast<const uint32_t*>(&snes_frame_counter));
  audio_trace_set_beam_probe(audio_trace_beam_probe);

  if (size == 0) {
    // No ROM: a machine with only a small battery RAM, for tools and tests.
    cart_load(g_snes->cart, kCartNone, nullptr, 0, 2048);
    call_game_init();
    ppu_reset(g_ppu);
    dma_reset(g_dma);
    publish_cartridge();
    return g_snes;
  }

  if (!snes_loadRom(g_snes, rom, static_cast<int>(size))) return nullptr;
  g_rom = g_snes->cart->rom;
  stamp_cartridge_identity(rom, size);

  tier2_capture_set_entry_probe(cpu_dispatch_entry_reason);
  tier2_capture_set_checkpoint_hook(rtl_write_tier2_coverage_manifest);
  tier2_capture_set_title_source(rtl_game_title);
  if (!s_capture_exit_registered) {
    s_capture_exit_registered = true;
    atexit(rtl_write_tier2_coverage_manifest);
  }
  Tier2CoverageReset();
  stamp_coverage_identity(g_snes->cart);

  call_game_init();

  snes_reset(g_snes, true);
  g_memsel = 0;  // a new machine starts with slow ROM, whatever the last one had set
  rtl_reset_host_pacing();
  g_snes->master_clock = g_cpu.master_clock;
  SnesEnterNativeMode();

  publish_cartridge();
  return g_snes;
}

bool rtl_capture_exit_hook_registered() { return s_capture_exit_registered; }
