// runtime/rtl_machine.h
//
// The runtime library's entry: the game callback record and its registration, and the
// construction of the machine that the host (and every test that runs guest code) builds with
// SnesInit. Building the machine is also where the runtime, its diagnostics and the engine are
// wired into the console below them through the hooks those layers offer.
#pragma once
#include <cstddef>
#include <cstdint>

struct Snes;
struct SaveLoadInfo;

// The game callback record.
struct RtlGameInfo {
  const char* name;
  void (*init)();
  void (*run_frame)();
  void (*draw_ppu_frame)();
  void* reserved_hook;
  const char* save_prefix;
  void (*save_extra)(SaveLoadInfo* stream);
  void (*load_extra)(SaveLoadInfo* stream, uint32_t version);
  void (*after_load)(uint32_t version);
  void (*session_reset)();
  void (*after_reset)();
  uint32_t coverage_default;
  uint32_t min_state_version;
  uint64_t (*rollback_extra_bound)();
  uint64_t (*rollback_save_extra)(uint8_t* dst, uint64_t capacity);
  int (*rollback_load_extra)(const uint8_t* src, uint64_t length);
  // The text save states are sealed with (1 to 31 characters), or null for bare states. A game
  // that answers RtlCartridgeIdentity gets states that load only into the cartridge they were
  // made on, while bare states of the versions before identities still load where they fit.
  const char* (*snapshot_identity)();
  bool (*check_header)();
  bool (*snapshot_allowed)();
  bool (*input_filter)(uint32_t* input);
  void (*end_of_frame)();
};

extern const RtlGameInfo* g_rtl_game_info;

int RtlRegisterGame(const RtlGameInfo* info);
Snes* SnesInit(const uint8_t* rom, uint32_t size);
// The cartridge SnesInit last loaded, as its save states name it: the header title (trailing
// spaces dropped, bytes outside ASCII shown as '.'), a space and the CRC-32 of the header's 32
// bytes and the image's size, in 8 hex digits ("QUARRELFIELD 1A2B3C4D"); at most 30 characters.
// Null while no ROM is loaded. The image's size without a copier header, 0 then.
constexpr size_t kRtlCartridgeIdentitySize = 32;
const char* RtlCartridgeIdentity();
uint32_t RtlCartridgeImageSize();
// An identity as the player reads it: the title in quotes and the digest ("\"QUARRELFIELD\"
// 1A2B3C4D"; a text of fewer than 8 characters only quoted).
void RtlDescribeCartridge(const char* identity, char* out, size_t size);
// Registers the runtime's functions (APU sync, port observers, output rate, the diagnostics'
// traces, the producer wait) and the engine's WRAM debug hook with the console and the audio
// lock. SnesInit runs it first; a test that builds the console with snes_init runs it itself.
void rtl_install_machine_hooks();
const char* rtl_game_title();
const char* rtl_mapper_name(int cart_type);  // "lorom", "hirom", ...; "unknown" beyond 8
void rtl_write_tier2_coverage_manifest();
bool rtl_capture_exit_hook_registered();  // the manifest's exit hook is in place
void rtl_snes_charge_master_cycles(Snes* snes, uint64_t clocks);
// The beam position for the audio trace: V and H (0 and 0 without a machine); returns H.
uint16_t snes_beam_probe_for_audio_trace(uint16_t* v, uint16_t* h);
