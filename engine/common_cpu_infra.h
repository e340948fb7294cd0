// engine/common_cpu_infra.h
//
// The guest CPU's view of the machine and the runtime's entry: the byte and word accessors of the
// 24-bit guest bus, the register dispatch of the $2000-$5FFF window and the guest pointer lookup,
// the call stack of generated code with its return contexts, and the watchdog and DRAM-refresh
// charge of the machine that the runtime builds (runtime/rtl_machine.h builds it).
//
// The implementation is split by concern: common_cpu_infra.cpp (the bus accessors),
// common_cpu_infra_regs.cpp (register dispatch), common_cpu_infra_pointers.cpp (guest pointers),
// common_cpu_infra_wlog.cpp (the developer write logs), common_cpu_infra_stack.cpp (call stack,
// return contexts, abandons) and common_cpu_infra_machine.cpp (watchdog, refresh).
#pragma once
#include <csetjmp>
#include <cstdint>
#include <cstdio>

struct CpuState;
struct Snes;
struct Cart;
struct Cpu;
struct Ppu;
struct Dma;
struct SaveLoadInfo;

// ---- Published machine (built by SnesInit) ----
extern Snes* g_snes;
extern Cpu* g_snes_cpu;
extern Ppu* g_ppu;
extern Dma* g_dma;
extern uint8_t* g_rom;  // the cartridge's ROM image; null while no ROM is loaded
extern uint8_t* g_sram;
extern int g_sram_size;
extern uint8_t g_ram[0x20000];
// Frames completed since the last reset; the runtime advances it once per frame (RtlRunFrame).
extern int snes_frame_counter;

// ---- Guest bus ----
extern uint64_t g_main_cpu_cycles_estimate;  // +0x100 per access to the register window
extern uint64_t g_apu_pace_cycles_estimate;  // +0x100 per access to $2140-$217F
extern uint8_t g_memsel;  // MEMSEL bit 0 (FastROM)

uint8_t cpu_read8(CpuState* state, uint8_t bank, uint16_t offset);
uint16_t cpu_read16(CpuState* state, uint8_t bank, uint16_t offset);  // high byte at offset + 1
void cpu_write8(CpuState* state, uint8_t bank, uint16_t offset, uint8_t value);
void cpu_write16(CpuState* state, uint8_t bank, uint16_t offset, uint16_t value);
// The same with the access time added to the state's master clock first.
uint8_t cpu_read8_paced(CpuState* state, uint8_t bank, uint16_t offset);
uint16_t cpu_read16_paced(CpuState* state, uint8_t bank, uint16_t offset);
void cpu_write8_paced(CpuState* state, uint8_t bank, uint16_t offset, uint8_t value);
void cpu_write16_paced(CpuState* state, uint8_t bank, uint16_t offset, uint16_t value);
uint32_t cpu_region_speed(uint32_t address);  // master clocks of one access
uint32_t cpu_sram_offset(uint8_t bank, uint16_t offset);  // 0xFFFFFFFF when not battery RAM

// Called for guest stores to WRAM $1E72-$1E79 (bank $7E and the low mirror) with the offset and
// the interpreter's current PC; null uninstalls.
typedef void (*CpuStageWindowStoreHook)(uint16_t offset, uint32_t pc24);
void cpu_set_stage_window_store_hook(CpuStageWindowStoreHook fn);

// Scoped write log (OSTRAVEIL_WLOG), opened around calls of chosen generated bodies.
bool wlog_scope_available();
void wlog_scope_enter(const char* tag);
void wlog_scope_exit();
// The console's own WRAM stores, for the address-range write log (OSTRAVEIL_WLOG_ADDR).
void wlog_addr_note_direct(uint32_t offset, uint8_t value, const char* via);
// Closes both write logs and lets the next access read their switches again (tests only).
void wlog_reset_for_tests();
void cpu_dbg_funcname(const char* name);
extern void (*g_interp_recent_dump_hook)(int count, FILE* out);

// ---- Register dispatch and guest pointers ----
uint8_t ReadReg(uint16_t addr);
uint8_t ReadRegOpenBus(uint16_t addr, uint8_t open_bus);
uint16_t ReadRegWord(uint16_t addr);
void WriteReg(uint16_t addr, uint8_t value);
void WriteRegWord(uint16_t addr, uint16_t value);
void vexlin_write_internal_reg(uint16_t addr, uint8_t value);
uint8_t vexlin_read_internal_reg(uint16_t addr);
// A filter that may swallow a guest write to an APU port before it reaches the APU (non-zero:
// swallowed); the mod runtime registers one at the host's start-up. Null: none.
typedef int (*CpuApuWriteFilter)(uint16_t address, uint8_t value);
void cpu_set_apu_write_filter(CpuApuWriteFilter fn);

// Host pointer to the ROM byte behind a 24-bit address. Where there is none (no cartridge, WRAM
// banks, registers, unmapped space) the answer is the ROM's first byte, so that a caller always
// gets a readable byte, and g_fail is set.
uint8_t* RomPtr(uint32_t address);
// The chip RAM a coprocessor board lends the guest pointers (the Cx4's work RAM at $6000-$7FFF),
// asked before the ROM; the coprocessor library registers it at start-up. Null (the hook or its
// answer): the cartridge's ROM pointer rule alone.
typedef uint8_t* (*CpuChipRamPointer)(Cart* cart, uint8_t bank, uint16_t offset);
void cpu_set_chip_ram_pointer(CpuChipRamPointer fn);
// Host pointer for the 24-bit pointer stored at `pointer` (address low, high, bank) plus index,
// the carry going into the bank. WRAM is resolved as the guest bus does.
uint8_t* IndirPtr_Slow(const uint8_t* pointer, uint32_t index);
extern uint8_t g_fail;  // a ROM-pointer lookup had to fall back (sticky)
void MemCpy(void* dst, const void* src, int len);  // nothing for len <= 0
int Unreachable();

// Hooks of the game glue; empty in this build.
void debug_on_block_enter(uint32_t pc24, uint16_t a, uint16_t x, uint16_t y);
// Whether this build's block hook does anything: the bridge copies the registers out and back
// around every call only when it does. The hook is empty in this build.
inline constexpr bool kDebugOnBlockEnterActive = false;
inline constexpr bool kDebugOnWramWriteActive = false;  // the same for the WRAM byte hook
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
extern int32_t g_wlog_aot_slot;  // frame that opened the write-log scope, -1 for none

extern uint8_t g_tailcall_context_valid;
extern uint16_t g_tailcall_entry_s;
extern uint8_t g_tailcall_hrv;
extern uint32_t g_interrupt_context_depth;

// A pending tail-call context, as a nested dispatch preserves it.
struct CpuTailcallContext {
  uint8_t valid;
  uint16_t entry_s;
  uint8_t hrv;
};

void VexlinStackPush(const char* name);
void VexlinStackPushInterpreter(const char* name);
const char* VexlinStackPop();
const char* VexlinStackPopYield();
// Pushes made while the stack was full; the next pops consume them before popping frames, so the
// stack stays balanced against the calls that made them.
uint32_t vexlin_stack_dropped_pushes();
// Empties the stack (and forgets dropped pushes), closing a write-log scope a frame opened.
void vexlin_stack_reset();
void VexlinStackDump();
void vexlin_dump_frame_array(FILE* file, uint16_t match_s);
void VexlinStackBalDumpStderr();
void VexlinStackBalDumpJson(FILE* file);

void cpu_tailcall_inherit_return_context(uint16_t s, uint8_t byte_count);
int cpu_take_tailcall_return_context(uint16_t* s, uint8_t* byte_count);
void cpu_tailcall_context_save(CpuTailcallContext* record);
void cpu_tailcall_context_restore(const CpuTailcallContext* record);
void cpu_interrupt_context_enter();
uint32_t cpu_interrupt_context_leave();
int cpu_interrupt_context_active();
int32_t cpu_resolve_ancestor_skip(uint16_t return_s);
int32_t cpu_resolve_post_return_skip(uint16_t return_s);

// The ledger of calls abandoned as if the callee had returned at once.
struct CpuUnresolvedAbandon {
  uint32_t site;  // 24-bit
  uint64_t hits;
  int32_t first_frame;
  int32_t last_frame;
  uint8_t last_hrv;
};
constexpr int kUnresolvedAbandonSites = 256;
extern CpuUnresolvedAbandon g_unresolved_abandons[kUnresolvedAbandonSites];
extern int32_t g_unresolved_abandon_count;
extern uint64_t g_unresolved_abandon_total;
extern uint64_t g_unresolved_abandon_overflow;
int32_t cpu_unresolved_abandon_balanced(CpuState* state, uint32_t site, uint16_t entry_s,
                                        uint8_t byte_count);
void CpuUnresolvedAbandonDumpJson(FILE* file);

void* vexlin_snap_lookup();
uint8_t* SnesRomPtr(uint32_t address);
// Host pointer for a DB-relative indirect access through the direct-page word at dp_offset.
uint8_t* IndirPtrDB(uint32_t dp_offset, uint32_t index);
void SnesEnterNativeMode();

// ---- Watchdog and refresh ----

// The frame watchdog: a frame that spends more than 5 s of real time in generated code that
// calls WatchdogCheck is abandoned by a long jump to g_watchdog_jmp (value 1). The jumped-over
// frames must hold nothing with a destructor.
extern jmp_buf g_watchdog_jmp;
extern int g_watchdog_enabled;
extern int g_watchdog_tripped;
extern int g_watchdog_counter;        // checks since the last clock sample
extern uint64_t g_frame_start_clock;  // watchdog clock (ms) at the start of the frame
void WatchdogFrameStart();
void WatchdogCheck();
// Replaces the watchdog's monotonic millisecond clock; null restores it.
void watchdog_set_clock_for_tests(uint64_t (*now_ms)());

extern uint64_t g_refresh_charged_upto;  // master clock up to which refresh is charged; 0 none
extern uint64_t g_refresh_phase;         // master clocks into the current refresh line
void snes_refresh_charge();
// snes_refresh_charge for the guest master clock `clock` (g_cpu.master_clock), with the common
// case inline: no refresh line was crossed since the last charge, only the phase moves.
constexpr uint64_t kRefreshLineClocks = 1364;  // master clocks from one refresh to the next
inline void snes_refresh_charge_at(uint64_t clock) {
  const uint64_t u = g_refresh_charged_upto;
  if (u != 0 && u <= clock) {
    const uint64_t d = g_refresh_phase + (clock - u);
    if (d < kRefreshLineClocks) {
      g_refresh_phase = d;
      g_refresh_charged_upto = clock;
      return;
    }
  }
  snes_refresh_charge();
}
void snes_refresh_exempt();
void snes_refresh_state_get(uint64_t* phase, uint64_t* charged_upto);
void snes_refresh_state_set(uint64_t phase, uint64_t charged_upto);
