// snes/coprocessors/cx4.h
//
// The Cx4: the HG51B S169 coprocessor of some LoROM boards, a 24-bit processor that runs programs
// out of a two-page instruction cache filled from the cartridge ROM, with 3,072 bytes of work RAM,
// a 1,024-word data ROM of constants and a DMA engine. The core (cx4.cpp) is caught up to the
// console's master clock at 20 MHz and models its bus with wait states, the cache, DMA, suspend
// and lock; the data ROM (cx4_data_rom.cpp) is computed from closed forms, with an optional dump
// of the real table to compare against; the S-CPU side (cx4_interface.cpp) is the I/O space at
// $7F40-$7FFF, the RAM window, the vector override while the chip owns the bus, the interrupt,
// the save-state block and the developer counters. Every entry point accepts a null record.
#pragma once
#include <cstdint>

struct SaveLoadInfo;

// One start of a program by $7F4F, as the run ring keeps it (12 bytes).
struct Cx4RunEntry {
  uint32_t sequence;
  uint16_t program_bank;
  uint8_t pc;
  uint8_t spare;
  uint32_t cache_base;
};
static_assert(sizeof(Cx4RunEntry) == 12, "a run-ring entry is 12 bytes");

constexpr int kCx4RamSize = 3072;
constexpr int kCx4RunRingSize = 4096;

struct Cx4 {
  uint16_t cache[2][256];  // the two program pages, one instruction word each
  uint32_t data_rom[1024];
  uint8_t ram[kCx4RamSize];
  uint16_t pb;  // program bank, 15 bits
  uint8_t pc;   // word within the current page
  uint8_t n, z, c, v;
  uint8_t i;  // interrupt flag: set when the chip halts with its interrupt enabled
  uint32_t a;
  uint16_t p;  // page register, 15 bits
  uint16_t spare0;
  uint64_t mul;  // 48 bits
  uint32_t mdr, rom, ram_reg, mar, dpr;
  uint32_t gpr[16];
  uint32_t spare1;
  uint8_t lock;
  uint8_t halt;
  uint8_t irq_disable;
  uint8_t rom_flag;
  uint8_t vectors[32];
  uint8_t rom_wait, ram_wait;
  uint8_t suspend_enable, suspend_duration;
  uint8_t cache_enable;
  uint8_t cache_page;
  uint8_t cache_lock[2];
  uint32_t cache_tag[2];
  uint32_t cache_base;
  uint16_t cache_pb;
  uint8_t cache_pc;
  uint8_t dma_enable;
  uint32_t dma_source, dma_target;
  uint16_t dma_length;
  uint8_t bus_enable, bus_reading, bus_writing;
  uint8_t bus_pending;
  uint32_t bus_address;
  uint32_t stack[8];
  const uint8_t* rom_image;
  uint32_t rom_size;
  uint8_t* sram;
  uint32_t sram_size;
  uint8_t mapping_mode;  // always 0: the second bus map is not built
  uint8_t irq_line;
  uint32_t data_rom_ready;
  uint64_t last_master_time;
  int64_t owed;
  uint32_t remainder;
  uint32_t busy;
  Cx4RunEntry run_ring[kCx4RunRingSize];
  // Developer counters.
  uint32_t run_ring_count;
  uint64_t instructions;
  uint32_t rdrom_hits;
  uint32_t rdrom_warned;
  uint32_t rdrom_bitmap[32];
  uint32_t rdrom_block_hits[4];
  uint32_t rdrom_lowest, rdrom_highest;
  uint32_t rdrom_any;
};

// ---- Core (cx4.cpp) ----
Cx4* cx4_create(const uint8_t* rom, uint32_t rom_size, uint8_t* sram, uint32_t sram_size);
void cx4_destroy(Cx4* cx4);
void cx4_reset(Cx4* cx4);
void cx4_sync(Cx4* cx4, uint64_t master_time);

// The HG51B's own bus, the cost of one access on it, and the chip's internals that the S-CPU side
// and the tests reach.
uint8_t cx4_bus_read(Cx4* cx4, uint32_t address);
void cx4_bus_write(Cx4* cx4, uint32_t address, uint8_t value);
int cx4_wait(const Cx4* cx4, uint32_t address);
int cx4_cache(Cx4* cx4);  // makes the current program page present; 0 when both pages are locked
uint32_t cx4_read_register(Cx4* cx4, uint8_t number);
void cx4_write_register(Cx4* cx4, uint8_t number, uint32_t value);
void insn_rdrom(Cx4* cx4, uint32_t index);
void insn_jsr(Cx4* cx4, uint8_t target, bool far);
void insn_skip(Cx4* cx4);
// Runs one instruction as the sync loop would (the cache check first); for tests.
void cx4_step(Cx4* cx4);

// ---- Data ROM (cx4_data_rom.cpp) ----
int cx4_load_firmware(Cx4* cx4, const char* rom_path);
void cx4_synthesize_data_rom(Cx4* cx4);
int cx4_verify_against_file(Cx4* cx4, const char* path);
uint32_t cx4_firmware_loaded(const Cx4* cx4);

// ---- S-CPU side (cx4_interface.cpp) ----
uint8_t cx4_io_read(Cx4* cx4, uint16_t offset);  // offset = address & 0x3FF
void cx4_io_write(Cx4* cx4, uint16_t offset, uint8_t value);
uint8_t cx4_read(Cx4* cx4, uint16_t address);
void cx4_write(Cx4* cx4, uint16_t address, uint8_t value);
bool cx4_owns_bus(const Cx4* cx4);
uint8_t cx4_read_vector_override(Cx4* cx4, uint16_t address);
uint8_t* cx4_ram_ptr(Cx4* cx4, uint16_t address);
uint8_t cx4_irq_pending(const Cx4* cx4);
void cx4_irq_acknowledge(Cx4* cx4);
void cx4_saveload(Cx4* cx4, SaveLoadInfo* ctx);
void cx4_saveload_clock(Cx4* cx4, SaveLoadInfo* ctx);

uint32_t cx4_run_ring_count(const Cx4* cx4);
uint64_t cx4_instructions_executed(const Cx4* cx4);
uint32_t cx4_rdrom_hits(const Cx4* cx4);
uint32_t cx4_rdrom_block_hits(const Cx4* cx4, int quarter);
uint32_t cx4_rdrom_distinct(const Cx4* cx4);
void cx4_rdrom_index_range(const Cx4* cx4, uint32_t* lowest_out, uint32_t* highest_out);
uint8_t cx4_locked(const Cx4* cx4);
// Copies the most recent min(count, 4,096, starts) run-ring entries, oldest first.
uint32_t cx4_run_ring_copy(const Cx4* cx4, Cx4RunEntry* out, uint32_t count);
