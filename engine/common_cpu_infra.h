// engine/common_cpu_infra.h
//
// The guest CPU's view of the machine and the runtime's entry: the byte and word accessors of the
// 24-bit guest bus, the register dispatch of the $2000-$5FFF window and the guest pointer lookup,
// the call stack of generated code with its return contexts, and the construction, reset hooks,
// watchdog and DRAM-refresh charge of the machine that the runtime builds.
// (Interface seed: the module fills in the rest of its contract.)
#pragma once
#include <csetjmp>
#include <cstdint>
#include <cstdio>

struct CpuState;
struct Snes;
struct Cpu;
struct Ppu;
struct Dma;
struct SaveLoadInfo;

// ---- Published machine (built by SnesInit) ----
extern Snes* g_snes;
extern Cpu* g_snes_cpu;
extern Ppu* g_ppu;
extern Dma* g_dma;
extern uint8_t* g_rom;
extern uint8_t* g_sram;
extern int g_sram_size;
extern uint8_t g_ram[0x20000];

// ---- Guest bus ----
extern uint64_t g_main_cpu_cycles_estimate;
extern uint64_t g_apu_pace_cycles_estimate;
extern uint8_t g_memsel;  // MEMSEL bit 0 (FastROM)

uint8_t cpu_read8(CpuState* state, uint8_t bank, uint16_t offset);
uint16_t cpu_read16(CpuState* state, uint8_t bank, uint16_t offset);
void cpu_write8(CpuState* state, uint8_t bank, uint16_t offset, uint8_t value);
void cpu_write16(CpuState* state, uint8_t bank, uint16_t offset, uint16_t value);
uint32_t cpu_region_speed(uint32_t address);  // master clocks of one access
uint32_t cpu_sram_offset(uint8_t bank, uint16_t offset);  // 0xFFFFFFFF when not battery RAM

bool wlog_scope_available();
void wlog_scope_enter(const char* tag);
void wlog_scope_exit();
void wlog_addr_note_direct(uint32_t offset, uint8_t value, const char* via);
void cpu_dbg_funcname(const char* name);
extern void (*g_interp_recent_dump_hook)(int count, FILE* out);

// ---- Register dispatch and guest pointers ----
uint8_t ReadReg(uint16_t addr);
uint8_t ReadRegOpenBus(uint16_t addr, uint8_t open_bus);
uint16_t ReadRegWord(uint16_t addr);
void WriteReg(uint16_t addr, uint8_t value);
void WriteRegWord(uint16_t addr, uint16_t value);
uint8_t* RomPtr(uint32_t address);

// Hooks of the game glue; empty in this build.
void debug_on_block_enter(uint32_t pc24, uint16_t a, uint16_t x, uint16_t y);
void debug_on_wram_write_byte(uint32_t offset, uint8_t old_value, uint8_t new_value);
void debug_on_wram_write_word(uint32_t offset, uint16_t old_value, uint16_t new_value);

// ---- Call stack of generated code ----
constexpr int kVexlinStackDepth = 64;
extern const char* g_vexlin_stack[kVexlinStackDepth];
extern int32_t g_vexlin_stack_top;
extern uint16_t g_cpu_entry_s[kVexlinStackDepth];
extern uint8_t g_cpu_entry_return_frame[kVexlinStackDepth];
extern uint8_t g_cpu_entry_s_valid[kVexlinStackDepth];
extern uint8_t g_cpu_entry_tailcall[kVexlinStackDepth];
extern const char* g_last_vexlin_func;
extern uint8_t g_tailcall_context_valid;
extern uint32_t g_interrupt_context_depth;

void VexlinStackPush(const char* name);
void VexlinStackPushInterpreter(const char* name);
const char* VexlinStackPop();
const char* VexlinStackPopYield();
void VexlinStackDump();
void VexlinStackBalDumpStderr();
int cpu_take_tailcall_return_context(uint16_t* s, uint8_t* byte_count);
void cpu_interrupt_context_enter();
uint32_t cpu_interrupt_context_leave();
int cpu_interrupt_context_active();
int32_t cpu_resolve_post_return_skip(uint16_t return_s);
int32_t cpu_unresolved_abandon_balanced(CpuState* state, uint32_t site, uint16_t entry_s,
                                        uint8_t byte_count);
void SnesEnterNativeMode();

// ---- Game registration, machine construction, watchdog and refresh ----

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
  const char* (*snapshot_identity)();
  bool (*check_header)();
  bool (*snapshot_allowed)();
  bool (*input_filter)(uint32_t* input);
  void (*end_of_frame)();
};

extern const RtlGameInfo* g_rtl_game_info;

int RtlRegisterGame(const RtlGameInfo* info);
Snes* SnesInit(const uint8_t* rom, uint32_t size);
const char* rtl_game_title();
void rtl_write_tier2_coverage_manifest();
void rtl_snes_charge_master_cycles(Snes* snes, uint64_t clocks);

extern jmp_buf g_watchdog_jmp;
extern int g_watchdog_enabled;
extern int g_watchdog_tripped;
void WatchdogFrameStart();
void WatchdogCheck();

void snes_refresh_charge();
void snes_refresh_exempt();
void snes_refresh_state_get(uint64_t* phase, uint64_t* charged_upto);
void snes_refresh_state_set(uint64_t phase, uint64_t charged_upto);
