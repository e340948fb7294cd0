// engine/common_cpu_infra.cpp
//
// Placeholder bodies until the guest bus, the register dispatch, the call stack and the machine
// construction are built.
#include "engine/common_cpu_infra.h"

Snes* g_snes = nullptr;
Cpu* g_snes_cpu = nullptr;
Ppu* g_ppu = nullptr;
Dma* g_dma = nullptr;
uint8_t* g_rom = nullptr;
uint8_t* g_sram = nullptr;
int g_sram_size = 0;
uint8_t g_ram[0x20000];

uint64_t g_main_cpu_cycles_estimate = 0;
uint64_t g_apu_pace_cycles_estimate = 0;
uint8_t g_memsel = 0;

uint8_t cpu_read8(CpuState*, uint8_t, uint16_t) { return 0; }
uint16_t cpu_read16(CpuState*, uint8_t, uint16_t) { return 0; }
void cpu_write8(CpuState*, uint8_t, uint16_t, uint8_t) {}
void cpu_write16(CpuState*, uint8_t, uint16_t, uint16_t) {}
uint32_t cpu_region_speed(uint32_t) { return 8; }
uint32_t cpu_sram_offset(uint8_t, uint16_t) { return 0xFFFFFFFFu; }
bool wlog_scope_available() { return false; }
void wlog_scope_enter(const char*) {}
void wlog_scope_exit() {}
void wlog_addr_note_direct(uint32_t, uint8_t, const char*) {}
void cpu_dbg_funcname(const char*) {}
void (*g_interp_recent_dump_hook)(int, FILE*) = nullptr;

uint8_t ReadReg(uint16_t) { return 0; }
uint8_t ReadRegOpenBus(uint16_t, uint8_t open_bus) { return open_bus; }
uint16_t ReadRegWord(uint16_t) { return 0; }
void WriteReg(uint16_t, uint8_t) {}
void WriteRegWord(uint16_t, uint16_t) {}
uint8_t* RomPtr(uint32_t) { return g_rom; }

void debug_on_block_enter(uint32_t, uint16_t, uint16_t, uint16_t) {}
void debug_on_wram_write_byte(uint32_t, uint8_t, uint8_t) {}
void debug_on_wram_write_word(uint32_t, uint16_t, uint16_t) {}

const char* g_vexlin_stack[kVexlinStackDepth];
int32_t g_vexlin_stack_top = 0;
uint16_t g_cpu_entry_s[kVexlinStackDepth];
uint8_t g_cpu_entry_return_frame[kVexlinStackDepth];
uint8_t g_cpu_entry_s_valid[kVexlinStackDepth];
uint8_t g_cpu_entry_tailcall[kVexlinStackDepth];
const char* g_last_vexlin_func = "(none)";
uint8_t g_tailcall_context_valid = 0;
uint32_t g_interrupt_context_depth = 0;

void VexlinStackPush(const char*) {}
void VexlinStackPushInterpreter(const char*) {}
const char* VexlinStackPop() { return "(none)"; }
const char* VexlinStackPopYield() { return "(none)"; }
void VexlinStackDump() {}
void VexlinStackBalDumpStderr() {}
int cpu_take_tailcall_return_context(uint16_t*, uint8_t*) { return 0; }
void cpu_interrupt_context_enter() {}
uint32_t cpu_interrupt_context_leave() { return 0; }
int cpu_interrupt_context_active() { return 0; }
int32_t cpu_resolve_post_return_skip(uint16_t) { return -1; }
int32_t cpu_unresolved_abandon_balanced(CpuState*, uint32_t, uint16_t, uint8_t) { return 0; }
void SnesEnterNativeMode() {}

const RtlGameInfo* g_rtl_game_info = nullptr;
int RtlRegisterGame(const RtlGameInfo* info) {
  g_rtl_game_info = info;
  return 0;
}
Snes* SnesInit(const uint8_t*, uint32_t) { return nullptr; }
const char* rtl_game_title() { return "unknown"; }
void rtl_write_tier2_coverage_manifest() {}
void rtl_snes_charge_master_cycles(Snes*, uint64_t) {}

jmp_buf g_watchdog_jmp;
int g_watchdog_enabled = 0;
int g_watchdog_tripped = 0;
void WatchdogFrameStart() {}
void WatchdogCheck() {}

void snes_refresh_charge() {}
void snes_refresh_exempt() {}
void snes_refresh_state_get(uint64_t* phase, uint64_t* charged_upto) {
  if (phase) *phase = 0;
  if (charged_upto) *charged_upto = 0;
}
void snes_refresh_state_set(uint64_t, uint64_t) {}
