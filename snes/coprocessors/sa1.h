// snes/coprocessors/sa1.h
//
// The SA-1: a second 65816 inside the cartridge, with 2 KiB of its own RAM (I-RAM), the battery
// RAM (BW-RAM) seen both as bytes and as a packed-pixel bitmap, a memory controller that maps up
// to 8 MiB of ROM through four block registers, a register file at $2200-$23FF shared with the
// S-CPU, a multiply/divide unit, a variable-length bit reader, an H/V timer, interrupts in both
// directions, DMA and two kinds of character conversion.
//
// The SA-1's instructions run on the engine's shared 65816 interpreter over sa1_bus_read and
// sa1_bus_write; the cartridge layer routes every S-CPU access of the board to sa1_cpu_read and
// sa1_cpu_write and catches the chip up to the master clock with sa1_sync.
#pragma once
#include <cstddef>
#include <cstdint>

struct Interp816;
struct SaveLoadInfo;

// The register state, saved as one 128-byte block; the byte positions are the save layout.
// Flags hold 0 or 1; multi-byte fields are little-endian.
struct Sa1Registers {
  // $2200, written by the S-CPU.
  uint8_t irq_to_sa1;        // 0: bit 7
  uint8_t wait;              // 1: bit 6, parks the SA-1
  uint8_t reset;             // 2: bit 5, holds the SA-1 in reset
  uint8_t nmi_to_sa1;        // 3: bit 4
  uint8_t message_to_sa1;    // 4: bits 3-0
  // $2201.
  uint8_t cpu_irq_enable;      // 5: bit 7
  uint8_t cpu_dma_irq_enable;  // 6: bit 5
  uint8_t spare7;
  uint16_t reset_vector;  // 8: $2203-$2204
  uint16_t nmi_vector;    // 10: $2205-$2206
  uint16_t irq_vector;    // 12: $2207-$2208
  // $2209, written by the SA-1.
  uint8_t irq_to_cpu;             // 14: bit 7
  uint8_t cpu_irq_vector_select;  // 15: bit 6
  uint8_t cpu_nmi_vector_select;  // 16: bit 4
  uint8_t message_to_cpu;         // 17: bits 3-0
  // $220A.
  uint8_t sa1_cpu_irq_enable;    // 18: bit 7, IRQ from the S-CPU
  uint8_t sa1_timer_irq_enable;  // 19: bit 6
  uint8_t sa1_dma_irq_enable;    // 20: bit 5
  uint8_t sa1_nmi_enable;        // 21: bit 4
  uint16_t cpu_nmi_vector;  // 22: $220C-$220D
  uint16_t cpu_irq_vector;  // 24: $220E-$220F
  // $2210.
  uint8_t timer_linear;    // 26: bit 7
  uint8_t timer_v_enable;  // 27: bit 1
  uint8_t timer_h_enable;  // 28: bit 0
  uint8_t spare29;
  uint16_t h_compare;  // 30: $2212-$2213
  uint16_t v_compare;  // 32: $2214-$2215
  uint8_t mmc_lorom[4];  // 34-37: bit 7 of $2220-$2223 (the LoROM area follows the block too)
  uint8_t mmc_block[4];  // 38-41: bits 2-0 of $2220-$2223, a 1 MiB block each
  uint8_t cpu_bwram_block;         // 42: $2224 bits 4-0
  uint8_t sa1_bitmap_mode;         // 43: $2225 bit 7
  uint8_t sa1_bwram_block;         // 44: $2225 bits 6-0
  uint8_t cpu_bwram_write_enable;  // 45: $2226 bit 7
  uint8_t sa1_bwram_write_enable;  // 46: $2227 bit 7
  uint8_t bwram_protect;           // 47: $2228 bits 3-0, the first 256 << n bytes
  uint8_t cpu_iram_write_enable;   // 48: $2229, one bit per 256-byte page
  uint8_t sa1_iram_write_enable;   // 49: $222A
  // $2230.
  uint8_t dma_enable;      // 50: bit 7
  uint8_t dma_priority;    // 51: bit 6
  uint8_t dma_convert;     // 52: bit 5, character conversion
  uint8_t dma_type1;       // 53: bit 4
  uint8_t dma_dest;        // 54: bit 2 (0 I-RAM, 1 BW-RAM)
  uint8_t dma_source;      // 55: bits 1-0 (0 ROM, 1 BW-RAM, 2 I-RAM)
  // $2231, written by both processors.
  uint8_t convert_end;     // 56: bit 7
  uint8_t convert_width;   // 57: bits 4-2, at most 5
  uint8_t convert_depth;   // 58: bits 1-0 (0 8 bpp, 1 4 bpp, 2 2 bpp)
  uint8_t spare59;
  uint32_t dma_source_address;  // 60: $2232-$2234
  uint32_t dma_dest_address;    // 64: $2235-$2237
  uint16_t dma_length;          // 68: $2238-$2239, 0 means 65,536
  uint8_t bitmap_2bpp;          // 70: $223F bit 7 (else 4-bit pixels)
  uint8_t bitmap_file[16];      // 71-86: $2240-$224F
  uint8_t math_cumulative;      // 87: $2250 bit 1
  uint8_t math_divide;          // 88: $2250 bit 0
  uint8_t spare89;
  uint16_t math_a;  // 90: $2251-$2252
  uint16_t math_b;  // 92: $2253-$2254
  uint8_t spare94[2];
  uint64_t math_result;     // 96: 40 bits used
  uint8_t math_overflow;    // 104
  uint8_t bits_auto;        // 105: $2258 bit 7
  uint8_t bits_length;      // 106: $2258 bits 3-0, 0 stored as 16
  uint8_t bits_position;    // 107: 0-7
  uint32_t bits_address;    // 108: $2259-$225B, 24 bits
  uint8_t cpu_irq_flag;     // 112: S-CPU side, IRQ from the SA-1
  uint8_t cpu_dma_flag;     // 113: S-CPU side, character conversion DMA
  uint8_t sa1_irq_flag;     // 114: SA-1 side, IRQ from the S-CPU
  uint8_t sa1_timer_flag;   // 115
  uint8_t sa1_dma_flag;     // 116
  uint8_t sa1_nmi_flag;     // 117
  uint16_t latched_h;       // 118
  uint16_t latched_v;       // 120
  uint8_t spare122[6];
};
static_assert(sizeof(Sa1Registers) == 128, "the register block is saved as 128 bytes");
static_assert(offsetof(Sa1Registers, math_result) == 96 && offsetof(Sa1Registers, bits_address) == 108 &&
                  offsetof(Sa1Registers, latched_h) == 118,
              "the register block keeps its saved byte positions");

// What the observer is handed (a developer hook; nothing in the program sets one).
struct Sa1ObserverEvent {
  uint32_t pc24;
  uint64_t master_clock;
  const uint8_t* iram;
  const uint8_t* bwram;
  uint64_t iram_size;
  uint64_t bwram_size;
  uint16_t x;
};
using Sa1Observer = void (*)(void* context, const Sa1ObserverEvent* event);

constexpr uint32_t kSa1IramSize = 2048;
constexpr uint32_t kSa1SaveBlockSize = 2238;

struct Sa1 {
  uint8_t* rom;  // the cartridge's (not owned)
  uint32_t rom_size;
  uint8_t* bwram;  // the cartridge's battery RAM (not owned); null when the board has none
  uint32_t bwram_size;
  uint8_t iram[kSa1IramSize];
  uint8_t spare[4];
  Interp816* cpu;  // the SA-1's own interpreter context (owned)
  Sa1Registers regs;
  uint64_t master_clock;  // master-clock time the SA-1 has reached
  uint64_t instructions;
  uint32_t h_counter;  // timer position within the line
  uint16_t v_counter;
  uint8_t convert_row;     // type-2 conversion row, 0-15
  uint8_t convert_active;  // type-1 conversion in progress
  uint8_t open_bus;        // last byte the SA-1 bus moved
  uint8_t vector_override; // 0 none, 1 NMI, 2 IRQ: the SA-1's vectors answer bank 0's
  uint32_t wait_cycles;    // extra SA-1 cycles charged to the current instruction
  uint32_t cpu_bus_address;  // the S-CPU's current 24-bit bus address
  Sa1Observer observer;
  void* observer_context;
  uint32_t observer_pcs[4];
  uint32_t observer_count;
  uint8_t busy;  // a sync is running: a nested one returns at once
  uint32_t rom_mask;    // rom_size - 1 when a power of two, else 0
  uint32_t bwram_mask;  // the same for BW-RAM
};

// Null (with nothing left allocated) when an allocation fails. Ends in the reset state.
Sa1* sa1_create(uint8_t* rom, uint32_t rom_size, uint8_t* bwram, uint32_t bwram_size);
void sa1_destroy(Sa1* sa1);
void sa1_reset(Sa1* sa1);

// The SA-1 processor's bus (the interpreter's byte callbacks; mem is the Sa1).
uint8_t sa1_bus_read(void* mem, uint32_t address24);
void sa1_bus_write(void* mem, uint32_t address24, uint8_t value);

// The S-CPU's view of the board. Unmapped reads (and a null record) answer open_bus.
uint8_t sa1_cpu_read(Sa1* sa1, uint8_t bank, uint16_t address, uint8_t open_bus);
void sa1_cpu_write(Sa1* sa1, uint8_t bank, uint16_t address, uint8_t value);
// A host pointer where the S-CPU address is plain memory (ROM through the block registers,
// I-RAM, BW-RAM); null for registers, overridden vectors and unmapped space.
uint8_t* sa1_cpu_memory_ptr(Sa1* sa1, uint8_t bank, uint16_t address);

void sa1_set_cpu_bus_address(Sa1* sa1, uint32_t address24);
// Runs the SA-1 until its clock reaches master_time; the part of an instruction past the target
// carries over to the next call.
void sa1_sync(Sa1* sa1, uint64_t master_time);
// Nonzero while the SA-1 holds an enabled IRQ towards the S-CPU.
int sa1_cpu_irq_pending(const Sa1* sa1);
// The 2,238-byte block: registers of the interpreter, the register block, I-RAM, the counters.
void sa1_saveload(Sa1* sa1, SaveLoadInfo* ctx);

// Up to 4 PCs at which the callback sees the SA-1 between instructions; a null callback removes
// it. 0 (nothing changed) for a bad list.
int sa1_set_observer(Sa1* sa1, const uint32_t* addresses, uint32_t count, Sa1Observer callback,
                     void* context);
uint64_t sa1_instructions_executed(const Sa1* sa1);
uint64_t sa1_master_clock(const Sa1* sa1);
