// snes/coprocessors/cx4_interface.cpp
//
// What the rest of the console sees of the Cx4: the I/O space at $7F40-$7FFF (shared by the
// S-CPU and the chip's own bus), the S-CPU's window onto the chip's RAM, the interrupt vectors the
// chip supplies while it owns the bus, the interrupt line, the save-state block and the counters
// and start log that developers read.
//
// The S-CPU programs the chip while it is halted: the cache base and program bank, then $7F4F
// starts it; $7F47 and $7F48 start a DMA or a cache preload instead. Writing them while the chip
// runs only stores the value.
#include <cstring>

#include "snes/coprocessors/cx4.h"
#include "snes/saveload.h"

namespace {

// A DMA that run_dma refuses leaves dma_enable set, so a locked chip still counts as busy until
// $7F53 clears the request.
inline bool busy(const Cx4* c) { return c->cache_enable || c->dma_enable || c->bus_enable; }

// Bit 6 means running or busy and bit 7 busy alone: a plain running program reads 0x40, a halted
// chip with a DMA pending 0xC0.
uint8_t status(const Cx4* c) {
  const bool b = busy(c);
  return static_cast<uint8_t>((c->suspend_enable ? 0x01 : 0) | (c->i ? 0x02 : 0) |
                              ((b || !c->halt) ? 0x40 : 0) | (b ? 0x80 : 0));
}

// Bytes count from the low end: index 1 of 0x123456 is 0x34.
inline uint8_t byte_of(uint32_t value, int index) { return static_cast<uint8_t>(value >> (index * 8)); }
inline void set_byte(uint32_t* value, int index, uint8_t byte) {
  *value = (*value & ~(0xFFu << (index * 8))) | uint32_t(byte) << (index * 8);
}

// $6000-$7FFF with address bits 11-10 not both set: RAM (always below 3,072 there).
inline bool is_ram(uint16_t address) { return (address & 0xE000) == 0x6000 && (address & 0x0C00) != 0x0C00; }
// Bit 12 is ignored, so the registers repeat: $6F4F reaches the same one as $7F4F.
inline bool is_io(uint16_t address) { return (address & 0xEC00) == 0x6C00; }

}  // namespace

uint8_t cx4_io_read(Cx4* c, uint16_t offset) {
  if (!c) return 0;
  offset &= 0x3FF;
  if (offset >= 0x380) {
    const int k = offset & 0x3F;
    // The two ranges are mirrors of the sixteen 3-byte registers. The check keeps k at 47 or
    // below, so k / 3 stays within gpr: 0x3AF gives k = 47, the high byte of gpr[15].
    if ((offset >= 0x380 && offset <= 0x3AF) || (offset >= 0x3C0 && offset <= 0x3EF))
      return byte_of(c->gpr[k / 3], k % 3);
    return 0;
  }
  if (offset >= 0x360) return c->vectors[offset & 0x1F];
  switch (offset) {
    case 0x340: case 0x341: case 0x342: return byte_of(c->dma_source, offset - 0x340);
    case 0x343: case 0x344: return byte_of(c->dma_length, offset - 0x343);
    case 0x345: case 0x346: case 0x347: return byte_of(c->dma_target, offset - 0x345);
    case 0x348: return c->cache_page;
    case 0x349: case 0x34A: case 0x34B: return byte_of(c->cache_base, offset - 0x349);
    case 0x34C: return static_cast<uint8_t>((c->cache_lock[0] & 1) | (c->cache_lock[1] & 1) << 1);
    case 0x34D: return byte_of(c->cache_pb, 0);
    case 0x34E: return byte_of(c->cache_pb, 1);
    case 0x34F: return c->cache_pc;
    case 0x350: return static_cast<uint8_t>(c->rom_wait << 4 | c->ram_wait);
    case 0x351: return c->irq_disable;
    case 0x352: return c->rom_flag;
    case 0x358: case 0x35A: return 0;
    default:
      // The cases above take 0x358 and 0x35A out of this range first; the other offsets in it
      // share one status byte.
      if (offset >= 0x353 && offset <= 0x35F) return status(c);
      return 0;
  }
}

void cx4_io_write(Cx4* c, uint16_t offset, uint8_t value) {
  if (!c) return;
  offset &= 0x3FF;
  if (offset >= 0x380) {
    const int k = offset & 0x3F;
    if ((offset >= 0x380 && offset <= 0x3AF) || (offset >= 0x3C0 && offset <= 0x3EF))
      set_byte(&c->gpr[k / 3], k % 3, value);
    return;
  }
  if (offset >= 0x360) {
    c->vectors[offset & 0x1F] = value;
    return;
  }
  switch (offset) {
    case 0x340: case 0x341: case 0x342: set_byte(&c->dma_source, offset - 0x340, value); return;
    case 0x343: case 0x344: {
      // set_byte works on 32 bits, so the 16-bit length goes through a wider copy to keep the
      // write off the neighbouring fields.
      uint32_t length = c->dma_length;
      set_byte(&length, offset - 0x343, value);
      c->dma_length = static_cast<uint16_t>(length);
      return;
    }
    case 0x345: case 0x346: set_byte(&c->dma_target, offset - 0x345, value); return;
    // The high byte of the target is the trigger, so source, length and the two low target bytes
    // must be in place before it. The chip stays halted; cx4_sync tests dma_enable before halt and
    // does the copy there.
    case 0x347:
      set_byte(&c->dma_target, 2, value);
      if (c->halt) c->dma_enable = 1;
      return;
    case 0x348:
      // This is only the page where cx4_cache starts looking. It switches to the other page if
      // that one already holds the program address, or if it is unlocked and has to be filled.
      c->cache_page = value & 1;
      if (c->halt) c->cache_enable = 1;
      return;
    case 0x349: case 0x34A: case 0x34B: set_byte(&c->cache_base, offset - 0x349, value); return;
    case 0x34C:
      c->cache_lock[0] = value & 1;
      c->cache_lock[1] = (value >> 1) & 1;
      return;
    case 0x34D: c->cache_pb = static_cast<uint16_t>((c->cache_pb & 0x7F00) | value); return;
    case 0x34E: c->cache_pb = static_cast<uint16_t>(((value << 8) & 0x7FFF) | (c->cache_pb & 0xFF)); return;
    case 0x34F:
      c->cache_pc = value;
      // The program bank is copied only at a start, because cross_page and far jumps change pb
      // while the program runs. No page is loaded here: instruction compares the cache tag and
      // fills the page before the first fetch.
      if (c->halt) {
        c->halt = 0;
        c->pb = c->cache_pb;
        c->pc = value;
        // The count keeps growing and only the slot wraps: start number 4096 overwrites slot 0,
        // while its sequence still tells the two apart.
        Cx4RunEntry& e = c->run_ring[c->run_ring_count % kCx4RunRingSize];
        e.sequence = c->run_ring_count;
        e.program_bank = c->cache_pb;
        e.pc = value;
        e.spare = 0;
        e.cache_base = c->cache_base;
        c->run_ring_count++;
      }
      return;
    case 0x350:
      c->ram_wait = value & 7;
      c->rom_wait = (value >> 4) & 7;
      return;
    case 0x351:
      c->irq_disable = value & 1;
      // Disabling also withdraws an interrupt already raised. Enabling again does not bring it
      // back; the next halt has to raise it.
      if (value & 1) {
        c->i = 0;
        c->irq_line = 0;
      }
      return;
    case 0x352: c->rom_flag = value & 1; return;
    case 0x353:
      // Also drops the DMA request: a ROM-to-ROM transfer left it set, and the next sync would
      // run it again and lock the chip for good.
      c->lock = 0;
      // The flag is set directly and not through halt_chip, so a forced stop raises no interrupt.
      c->halt = 1;
      c->dma_enable = 0;
      return;
    case 0x355:
      c->suspend_enable = 1;
      // A zero duration means no time limit: cx4_sync burns all owed cycles until $7F5D ends the
      // suspend.
      c->suspend_duration = 0;
      return;
    case 0x356: case 0x357: case 0x358: case 0x359: case 0x35A: case 0x35B: case 0x35C:
      c->suspend_enable = 1;
      // The offset picks the length in steps of 32 cycles, from 32 at 0x356 to 224 at 0x35C, which
      // still fits the 8-bit field.
      c->suspend_duration = static_cast<uint8_t>((offset - 0x355) * 32);
      return;
    case 0x35D: c->suspend_enable = 0; return;
    case 0x35E: c->i = 0; return;
    default: return;
  }
}

uint8_t cx4_read(Cx4* c, uint16_t address) {
  if (!c) return 0;
  if (is_io(address)) return cx4_io_read(c, address & 0x3FF);
  if (is_ram(address)) return c->ram[address & 0xFFF];
  return 0;
}

void cx4_write(Cx4* c, uint16_t address, uint8_t value) {
  if (!c) return;
  if (is_io(address))
    cx4_io_write(c, address & 0x3FF, value);
  else if (is_ram(address))
    c->ram[address & 0xFFF] = value;
}

bool cx4_owns_bus(const Cx4* c) { return c && busy(c); }

// The low six address bits choose the source. $FFEA gives k = 42 and so vectors[10], the byte
// written through $7F6A. Below 32 the result matches a read of $7F40 + k.
uint8_t cx4_read_vector_override(Cx4* c, uint16_t address) {
  if (!c) return 0;
  const int k = address & 0x3F;
  if (k >= 32) return c->vectors[k & 0x1F];
  if (k <= 18) return cx4_io_read(c, static_cast<uint16_t>(0x340 + k));
  if (k == 24 || k == 26) return 0;
  return status(c);
}

// The pointer aims at live chip RAM and is valid only as long as the record. The RAM ends at $6BFF
// or $7BFF, so a caller walking on from it must stop there.
uint8_t* cx4_ram_ptr(Cx4* c, uint16_t address) {
  if (!c || !is_ram(address)) return nullptr;
  return &c->ram[address & 0xFFF];
}

uint8_t cx4_irq_pending(const Cx4* c) { return c ? c->irq_line : 0; }

void cx4_irq_acknowledge(Cx4* c) {
  if (c) c->irq_line = 0;
}

// Saving and loading share this one sequence, so the order and sizes of the transfers are the
// format. Host pointers, the data ROM and the developer counters stay out of it.
void cx4_saveload(Cx4* c, SaveLoadInfo* ctx) {
  if (!c || !ctx) return;
  uint8_t spare[4] = {};
  auto move = [ctx](void* p, size_t n) { saveload_transfer(ctx, p, n); };
  move(c->cache, sizeof(c->cache));
  move(c->ram, sizeof(c->ram));
  // Registers: 112 bytes.
  move(&c->pb, 2);
  move(&c->pc, 1);
  move(&c->n, 1);
  move(&c->z, 1);
  move(&c->c, 1);
  move(&c->v, 1);
  move(&c->i, 1);
  move(&c->a, 4);
  move(&c->p, 2);
  move(spare, 2);
  move(&c->mul, 8);
  move(&c->mdr, 4);
  move(&c->rom, 4);
  move(&c->ram_reg, 4);
  move(&c->mar, 4);
  move(&c->dpr, 4);
  move(c->gpr, sizeof(c->gpr));
  move(spare, 4);
  // I/O state: 84 bytes.
  move(&c->lock, 1);
  move(&c->halt, 1);
  move(&c->irq_disable, 1);
  move(&c->rom_flag, 1);
  move(c->vectors, sizeof(c->vectors));
  move(&c->rom_wait, 1);
  move(&c->ram_wait, 1);
  move(&c->suspend_enable, 1);
  move(&c->suspend_duration, 1);
  move(&c->cache_enable, 1);
  move(&c->cache_page, 1);
  move(&c->cache_lock[0], 1);
  move(&c->cache_lock[1], 1);
  move(&c->cache_tag[0], 4);
  move(&c->cache_tag[1], 4);
  move(&c->cache_base, 4);
  move(&c->cache_pb, 2);
  move(&c->cache_pc, 1);
  move(spare, 1);
  move(&c->dma_enable, 1);
  move(spare, 3);
  move(&c->dma_source, 4);
  move(&c->dma_target, 4);
  move(&c->dma_length, 2);
  move(spare, 2);
  move(&c->bus_enable, 1);
  move(&c->bus_reading, 1);
  move(&c->bus_writing, 1);
  move(&c->bus_pending, 1);
  move(&c->bus_address, 4);
  move(c->stack, sizeof(c->stack));
  move(&c->irq_line, 1);
  // Signed, since a DMA or cache fill can leave the chip in debt, which it must go on repaying
  // after a load.
  move(&c->owed, 8);
  move(&c->remainder, 4);
  if (saveload_loading(ctx)) {
    // A damaged file must not index outside the cache or leave values wider than the chip's.
    c->cache_page &= 1;
    c->pb &= 0x7FFF;
    c->p &= 0x7FFF;
    c->cache_pb &= 0x7FFF;
    c->rom_wait &= 7;
    c->ram_wait &= 7;
    // cx4_sync relies on a remainder below one second of master clock, the divisor it carries
    // against.
    c->remainder %= 21477272u;
  }
}

// cx4_sync measures elapsed time from this value, so it must belong to the same timeline as the
// restored master clock. Too early a value grants a burst of cycles; too late a one makes the next
// sync run nothing.
void cx4_saveload_clock(Cx4* c, SaveLoadInfo* ctx) {
  if (!c || !ctx) return;
  saveload_transfer(ctx, &c->last_master_time, 8);
}

uint32_t cx4_run_ring_count(const Cx4* c) { return c ? c->run_ring_count : 0; }
uint64_t cx4_instructions_executed(const Cx4* c) { return c ? c->instructions : 0; }
uint32_t cx4_rdrom_hits(const Cx4* c) { return c ? c->rdrom_hits : 0; }
uint32_t cx4_rdrom_block_hits(const Cx4* c, int quarter) {
  return c && quarter >= 0 && quarter <= 3 ? c->rdrom_block_hits[quarter] : 0;
}

uint32_t cx4_rdrom_distinct(const Cx4* c) {
  if (!c) return 0;
  uint32_t n = 0;
  // One bit stands for each data ROM word, so repeated reads of a word count once.
  for (uint32_t word : c->rdrom_bitmap) n += static_cast<uint32_t>(__builtin_popcount(word));
  return n;
}

void cx4_rdrom_index_range(const Cx4* c, uint32_t* lowest_out, uint32_t* highest_out) {
  // Without a read both results are 0, the same as when only word 0 was read; the hit count tells
  // them apart.
  const bool any = c && c->rdrom_any;
  if (lowest_out) *lowest_out = any ? c->rdrom_lowest : 0;
  if (highest_out) *highest_out = any ? c->rdrom_highest : 0;
}

uint8_t cx4_locked(const Cx4* c) { return c ? c->lock : 0; }

uint32_t cx4_run_ring_copy(const Cx4* c, Cx4RunEntry* out, uint32_t count) {
  if (!c || !out || count == 0) return 0;
  uint32_t n = count;
  if (n > static_cast<uint32_t>(kCx4RunRingSize)) n = kCx4RunRingSize;
  if (n > c->run_ring_count) n = c->run_ring_count;
  // With 5000 starts and a request for 3, first is 4997 and slots 901 to 903 are copied. The
  // limits above keep first from going below zero or reaching entries already overwritten.
  const uint32_t first = c->run_ring_count - n;
  for (uint32_t k = 0; k < n; k++) out[k] = c->run_ring[(first + k) % kCx4RunRingSize];
  return n;
}
