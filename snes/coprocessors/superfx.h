// snes/coprocessors/superfx.h
//
// The Super FX: the GSU graphics processor of cartridge type 3, the register file through which
// the S-CPU programs it ($3000-$32FF), the game RAM and ROM it shares with the S-CPU, and the
// enhancement tools built on re-running a GSU job on a private copy of its start state
// (widescreen re-run, presentation replay, PC hooks and peeks).
//
// One GSU clock is one master clock of the console; the two clock settings differ only in the
// cost of each bus access. The chip keeps the master time it has reached (`sync_clock`) and what
// it still owes (`owed_clocks`); superfx_sync works the debt off one step at a time.
#pragma once
#include <cstddef>
#include <cstdint>

struct SaveLoadInfo;
struct SuperFx;

// SFR bits.
enum : uint16_t {
  kSfrZ = 1 << 1,
  kSfrCy = 1 << 2,
  kSfrS = 1 << 3,
  kSfrOv = 1 << 4,
  kSfrG = 1 << 5,
  kSfrR = 1 << 6,
  kSfrAlt1 = 1 << 8,
  kSfrAlt2 = 1 << 9,
  kSfrIl = 1 << 10,
  kSfrIh = 1 << 11,
  kSfrB = 1 << 12,
  kSfrIrq = 1 << 15,
};

struct SuperFxReg {
  uint16_t value;
  uint8_t modified;
};

struct SuperFxPixelCache {
  uint16_t offset;     // ((y & $FF) << 5) + ((x & $FF) >> 3); 0xFFFF = none
  uint8_t pending;     // bit 7 - (x & 7) for every pixel present
  uint8_t colour[8];   // indexed by 7 - (x & 7)
};

typedef void (*SuperFxHookFn)(SuperFx* sfx, uint32_t address24, void* user);

struct SuperFxHook {
  uint32_t address;  // 24-bit
  SuperFxHookFn callback;
  void* user;
};

struct SuperFxPresentationReplay;
typedef int (*SuperFxReplayStartFn)(void* user, SuperFx* live, uint8_t* ram_copy);
typedef void (*SuperFxReplayFinishFn)(void* user, SuperFxPresentationReplay* replay);

struct SuperFx {
  uint8_t* rom;  // the cartridge's
  uint32_t rom_size, rom_mask;
  uint8_t* ram;  // the cartridge's game RAM
  uint32_t ram_size, ram_mask;

  SuperFxReg r[16];
  uint16_t sfr;
  uint8_t pbr, rombr, rambr;
  uint16_t cbr;
  uint8_t scbr, scmr, colr, por, bramr, vcr, cfgr, clsr;
  uint8_t prefetch;
  uint16_t last_ram_address;
  uint8_t src_reg, dst_reg;
  uint32_t rom_countdown;
  uint8_t rom_data;
  uint32_t ram_countdown;
  uint16_t ram_buffer_address;
  uint8_t ram_buffer_data;
  uint8_t cache[512];
  uint8_t cache_valid[32];
  SuperFxPixelCache pixel_cache[2];  // [0] primary, [1] secondary
  uint64_t sync_clock;
  int64_t owed_clocks;
  uint8_t irq_line;  // the IRQ towards the S-CPU
  uint32_t current_address;  // PBR << 16 | R15 of the byte in `prefetch`; 0xFFFFFFFF = none

  // Enhancements. Every pointer here is owned by the record that allocated it; copies of a record
  // (snapshots, re-runs, replays) null the ones they do not use and never free any.
  SuperFxHook* hooks;
  uint16_t hook_count, hook_capacity;
  uint8_t redirect_pending;
  uint16_t redirect_pc;
  uint32_t enhancement_mode;  // 0 off, 1 widescreen re-run, 2 presentation replay
  uint8_t* back_index;
  uint8_t* back_mask;
  uint8_t* front_index;
  uint8_t* front_mask;
  SuperFx* snapshot;
  uint8_t* ram_snapshot;
  uint16_t wide_width;
  uint16_t extra_columns;
  uint8_t wide_height;
  uint8_t capture_armed, render_pending, plot_redirect, front_valid, last_render_ok;
  uint8_t zero_word_count;
  uint16_t zero_words[8];
  uint16_t shift_value, edge_value;
  uint16_t job_pc;
  uint16_t shift_word_address, edge_word_address;
  uint8_t job_bank;
  SuperFxPresentationReplay* presentation;
};

struct SuperFxPresentationReplay {
  SuperFx sfx;  // the job-start copy, also the replay's working state
  uint8_t* ram;  // owned RAM copy of the RAM size
  uint8_t job_bank;
  uint16_t job_pc;
  uint8_t accepted, finished;
  SuperFxReplayStartFn start;
  SuperFxReplayFinishFn finish;
  void* user;
};

struct SuperFxJob {
  uint64_t start_master;
  uint64_t stop_master;  // 0 while the job runs
  uint64_t pc24;
};

enum { kSuperFxBlockSize = 696, kSuperFxWideMax = 800 * 192, kSuperFxStepGuard = 2000000 };

// ---- Device contract ----
SuperFx* superfx_create(uint8_t* rom, uint32_t rom_size, uint8_t* ram, uint32_t ram_size);
void superfx_destroy(SuperFx* sfx);
void superfx_reset(SuperFx* sfx);
void superfx_sync(SuperFx* sfx, uint64_t master_clock);
// Stopped with both buffers at rest and no enhancement running: until the S-CPU writes to the
// chip, a catch-up only pays off the debt in whole 6-clock steps, so one catch-up over a long
// span ends where many short ones end.
bool superfx_at_rest(const SuperFx* sfx);
void superfx_saveload(SuperFx* sfx, SaveLoadInfo* ctx);
uint8_t superfx_cpu_read_io(SuperFx* sfx, uint16_t address);
void superfx_cpu_write_io(SuperFx* sfx, uint16_t address, uint8_t value);
uint8_t superfx_cpu_read_rom(SuperFx* sfx, uint32_t offset, uint8_t open_bus);
uint8_t superfx_cpu_read_ram(SuperFx* sfx, uint32_t offset, uint8_t open_bus);
void superfx_cpu_write_ram(SuperFx* sfx, uint32_t offset, uint8_t value);
// Where the S-CPU's reads of ROM (offsets as superfx_cpu_read_rom takes them) or of game RAM
// answer from one run of the buffer: the byte at offset, with in *length how many follow it
// there (at most max); null while the GSU owns that memory and the reads answer otherwise.
const uint8_t* superfx_cpu_rom_run(const SuperFx* sfx, uint32_t offset, uint32_t max, uint32_t* length);
const uint8_t* superfx_cpu_ram_run(const SuperFx* sfx, uint32_t offset, uint32_t max, uint32_t* length);
int superfx_is_running(const SuperFx* sfx);

// The newest jobs of the process, oldest first: min(jobs logged, 4,096, max(capacity, 0)).
int superfx_job_log(SuperFxJob* out, int capacity);

// The block exactly as superfx_saveload moves it (field by field at fixed offsets, zero padding),
// and back. Unpacking leaves the bindings and the enhancement state alone.
void superfx_pack_block(const SuperFx* sfx, uint8_t out[kSuperFxBlockSize]);
void superfx_unpack_block(SuperFx* sfx, const uint8_t in[kSuperFxBlockSize]);

// ---- The GSU itself ----
void superfx_run_one(SuperFx* sfx);
// Steps while at least 6 clocks are owed, at most max_steps of them, as that many superfx_run_one
// calls would (the idle ones at once). The catch-up's loop.
void superfx_run(SuperFx* sfx, int max_steps);
void superfx_step_clocks(SuperFx* sfx, uint32_t n);
uint8_t superfx_read_opcode(SuperFx* sfx, uint16_t pc);
uint8_t superfx_read_ram_buffer(SuperFx* sfx, uint16_t address);
uint32_t superfx_pixel_address(uint8_t scbr, uint8_t scmr, uint8_t por, uint8_t x, uint8_t y);
void superfx_flush_pixel(SuperFx* sfx, SuperFxPixelCache* cache);
void superfx_instruction(SuperFx* sfx, uint8_t opcode);
// The colour index of pixel (x, y) as the planes in RAM hold it (planes outside RAM read 0).
uint8_t superfx_peek_pixel(const SuperFx* sfx, const uint8_t* ram, uint8_t x, uint8_t y);

// ---- Enhancements ----
void superfx_set_enhancement_mode(SuperFx* sfx, uint32_t mode);
uint32_t superfx_get_enhancement_mode(const SuperFx* sfx);
void superfx_set_widescreen(SuperFx* sfx, uint16_t extra_columns, uint8_t job_bank, uint16_t job_pc,
                            uint16_t shift_word_address, uint16_t edge_word_address, uint8_t height);
void superfx_set_widescreen_replay_zero_words(SuperFx* sfx, const uint16_t* addresses, int count);
int superfx_get_widescreen_frame(SuperFx* sfx, const uint8_t** index, const uint8_t** mask, uint16_t* width,
                                 uint8_t* height);
void superfx_latch_widescreen_frame(SuperFx* sfx);
int superfx_set_presentation_replay(SuperFx* sfx, uint8_t job_bank, uint16_t job_pc, SuperFxReplayStartFn start,
                                    SuperFxReplayFinishFn finish, void* user);
int superfx_replay_snapshot(const SuperFx* source, uint8_t* ram, SuperFx* out);
int superfx_replay_snapshot_with_hooks(const SuperFx* source, uint8_t* ram, SuperFx* out, const SuperFxHook* hooks,
                                       int count);
int superfx_set_pc_hook(SuperFx* sfx, uint32_t address24, SuperFxHookFn callback, void* user);
void superfx_clear_pc_hooks(SuperFx* sfx);
void superfx_hook_redirect(SuperFx* sfx, uint16_t pc);
uint16_t superfx_reg(const SuperFx* sfx, int number);
void superfx_set_reg(SuperFx* sfx, int number, uint16_t value);
uint8_t superfx_ram_peek(const SuperFx* sfx, uint16_t address);

// Called by the job start and the catch-up loop (superfx.cpp) and by the GSU's STOP and PLOT.
void superfx_enh_job_started(SuperFx* sfx);
void superfx_enh_after_step(SuperFx* sfx);
int superfx_enh_hook_check(SuperFx* sfx);  // 1: a redirect ended the step
void superfx_wide_plot(SuperFx* sfx);
void superfx_wide_rpix(SuperFx* sfx);
