// snes/coprocessors/sa1.cpp
//
// The SA-1's record, its two memory maps (its own bus and the S-CPU's view), the register file,
// the arithmetic unit and the bit reader. The clocked half (sync, timer, interrupts, DMA,
// character conversion, save state) is in sa1_timing.cpp.
//
// Every BW-RAM offset the chip forms from a game-set block register, address or DMA pointer is
// reduced modulo the BW-RAM size before it touches memory; a board without BW-RAM reads the open
// bus there, drops the writes and hands out no pointer.
#include "snes/coprocessors/sa1.h"

#include <cstdlib>
#include <cstring>

#include "engine/interp816.h"
#include "snes/coprocessors/sa1_internal.h"

// ---- Memory helpers ----

namespace sa1_detail {

// Reduces a raw offset to one inside the BW-RAM and reports whether there is any. On false *out is
// left unset, so callers must test the result before they use it. The zero-size test also keeps
// the modulo from dividing by zero.
bool bwram_offset(const Sa1* s, uint32_t raw, uint32_t* out) {
  if (!s->bwram || !s->bwram_size) return false;
  *out = s->bwram_mask ? (raw & s->bwram_mask) : raw % s->bwram_size;
  return true;
}

// Expects an offset already reduced by bwram_offset. Either processor's enable bit opens the whole
// BW-RAM to both; with both clear, a block at the bottom is refused. With bwram_protect at 2 the
// limit is 256 << 2 = 0x400, so 0x3FF is refused and 0x400 passes. The offset is taken modulo 256
// KB, so the protected block repeats in larger memories, and settings of 10 and up refuse every
// offset.
bool bwram_writable(const Sa1* s, uint32_t offset) {
  const Sa1Registers& r = s->regs;
  if (r.cpu_bwram_write_enable || r.sa1_bwram_write_enable) return true;
  return (offset & 0x3FFFF) >= (256u << r.bwram_protect);
}

uint8_t bwram_read(Sa1* s, uint32_t raw, uint8_t open_bus) {
  uint32_t o;
  return bwram_offset(s, raw, &o) ? s->bwram[o] : open_bus;
}

void bwram_write(Sa1* s, uint32_t raw, uint8_t value) {
  uint32_t o;
  if (bwram_offset(s, raw, &o) && bwram_writable(s, o)) s->bwram[o] = value;
}

// The packed-pixel view: 2-bit pixels four to a byte, or 4-bit pixels two to a byte.
uint8_t bitmap_read(Sa1* s, uint32_t pixel, uint8_t open_bus) {
  uint32_t o;
  // Pixel numbers count from the low bits of a byte upwards. In 2-bit mode pixel 7 is byte 1,
  // shift 6; in 4-bit mode pixel 5 is byte 2, shift 4. The result is the bare pixel value, with
  // the upper bits zero.
  if (s->regs.bitmap_2bpp) {
    if (!bwram_offset(s, pixel >> 2, &o)) return open_bus;
    return (s->bwram[o] >> ((pixel & 3) * 2)) & 3;
  }
  if (!bwram_offset(s, pixel >> 1, &o)) return open_bus;
  return (s->bwram[o] >> ((pixel & 1) * 4)) & 0xF;
}

void bitmap_write(Sa1* s, uint32_t pixel, uint8_t value) {
  uint32_t o;
  if (s->regs.bitmap_2bpp) {
    // The offset test must come first: o has no value until bwram_offset succeeds. Protection is
    // judged on the byte that holds the pixel, not on the pixel number.
    if (!bwram_offset(s, pixel >> 2, &o) || !bwram_writable(s, o)) return;
    const int shift = (pixel & 3) * 2;
    // Read, modify, write: the other pixels in the byte keep their values, and surplus high bits
    // of value are dropped.
    s->bwram[o] = uint8_t((s->bwram[o] & ~(3 << shift)) | ((value & 3) << shift));
    return;
  }
  if (!bwram_offset(s, pixel >> 1, &o) || !bwram_writable(s, o)) return;
  const int shift = (pixel & 1) * 4;
  s->bwram[o] = uint8_t((s->bwram[o] & ~(0xF << shift)) | ((value & 0xF) << shift));
}

// The ROM offset of a ROM-range address through the block registers, or -1 outside ROM. The
// S-CPU vector override is the caller's business.
int64_t rom_offset(const Sa1* s, uint32_t address24) {
  // Besides the missing-ROM case, this keeps the modulo at the end from dividing by zero.
  if (!s->rom || !s->rom_size) return -1;
  const uint8_t bank = uint8_t(address24 >> 16);
  const uint16_t address = uint16_t(address24);
  uint32_t offset;
  // Banks $C0-$FF are four 1 MB windows, one per block register. With mmc_block[1] = 5, address
  // $D21234 picks register 1 and gives 5 << 20 | 0x21234 = 0x521234.
  if (bank >= 0xC0) {
    const int reg = (bank >> 4) & 3;
    offset = (uint32_t(s->regs.mmc_block[reg] & 7) << 20) | (address24 & 0xFFFFF);
  } else if (!(bank & 0x40) && address >= 0x8000) {
    // The 32 KB banks fall into four groups: $00-$1F use register 0, $20-$3F register 1, $80-$9F
    // register 2 and $A0-$BF register 3.
    const int reg = ((bank & 0x80) >> 6) | ((bank >> 5) & 1);
    // The fixed layout, 32 KB per bank, with banks $80-$BF starting at 2 MB. $A18000 gives
    // 0x200000 + 0x108000 = 0x308000. If mmc_lorom[3] is set and its block is 6, just the low 20
    // bits survive and the result is 0x608000.
    const uint32_t lorom =
        ((bank & 0x80) ? 0x200000u : 0u) + (uint32_t(bank & 0x3F) << 15) + (address & 0x7FFFu);
    offset = s->regs.mmc_lorom[reg] ? (uint32_t(s->regs.mmc_block[reg] & 7) << 20) | (lorom & 0xFFFFF)
                                    : lorom;
  } else {
    return -1;
  }
  // A zero mask means the size is not a usable power of two, so the slower modulo does the
  // wrapping.
  return s->rom_mask ? (offset & s->rom_mask) : offset % s->rom_size;
}

// Banks $00 and $80 at the S-CPU's NMI and IRQ vectors while the SA-1 redirects them.
static bool cpu_vector_byte(const Sa1* s, uint32_t address24, uint8_t* out) {
  // The mask ignores bit 23, which lets both banks through with one test. The even address gets
  // the low byte of the vector, the odd one the high byte.
  if ((address24 & 0x7F0000) != 0) return false;
  const uint16_t a = uint16_t(address24);
  const Sa1Registers& r = s->regs;
  if ((a == 0xFFEA || a == 0xFFEB) && r.cpu_nmi_vector_select) {
    *out = uint8_t(r.cpu_nmi_vector >> ((a & 1) * 8));
    return true;
  }
  if ((a == 0xFFEE || a == 0xFFEF) && r.cpu_irq_vector_select) {
    *out = uint8_t(r.cpu_irq_vector >> ((a & 1) * 8));
    return true;
  }
  return false;
}

// The vector override has to be tried before the ROM lookup, since the same addresses also map to
// ROM. It works even when no ROM is present.
uint8_t rom_cpu_read(const Sa1* s, uint32_t address24, uint8_t open_bus) {
  uint8_t vector;
  if (cpu_vector_byte(s, address24, &vector)) return vector;
  const int64_t offset = rom_offset(s, address24);
  return offset >= 0 ? s->rom[offset] : open_bus;
}

// A level, not an event: it stays up as long as some source has both its flag and its enable set,
// and falls when the flag is cleared through $220B or the enable through $220A.
bool sa1_irq_line(const Sa1* s) {
  const Sa1Registers& r = s->regs;
  return (r.sa1_timer_irq_enable && r.sa1_timer_flag) || (r.sa1_dma_irq_enable && r.sa1_dma_flag) ||
         (r.sa1_cpu_irq_enable && r.sa1_irq_flag);
}

// Register writes compare this level before and after their change, so that an NMI is requested on
// the rising edge alone.
bool sa1_nmi_line(const Sa1* s) { return s->regs.sa1_nmi_enable && s->regs.sa1_nmi_flag; }

}  // namespace sa1_detail

using namespace sa1_detail;

namespace {

inline bool in_rom_range(uint32_t address24) {
  // Bit 22 clear and bit 15 set selects the upper half of banks $00-$3F and $80-$BF in one
  // comparison; the second test adds the full banks from $C0 up.
  return (address24 & 0x408000) == 0x008000 || (address24 >> 16) >= 0xC0;
}

// A ROM access by the SA-1 waits a cycle while the S-CPU is on the ROM too.
inline void charge_rom_contention(Sa1* s) {
  if (in_rom_range(s->cpu_bus_address)) s->wait_cycles++;
}

// The 8 KB window at $6000-$7FFF, moved in 8 KB steps by a 7-bit block number. Block 5 and address
// $6123 give 0xA000 | 0x123 = 0xA123. In bitmap mode the caller takes this number as a pixel index
// instead of a byte offset.
inline uint32_t sa1_window_offset(const Sa1* s, uint16_t address) {
  return (address & 0x1FFFu) | (uint32_t(s->regs.sa1_bwram_block & 0x7F) << 13);
}

// The S-CPU's window has its own block register of 5 bits, so it reaches the first 256 KB before
// the offset is reduced to the BW-RAM size.
inline uint32_t cpu_window_offset(const Sa1* s, uint16_t address) {
  return (address & 0x1FFFu) | (uint32_t(s->regs.cpu_bwram_block & 0x1F) << 13);
}

// ---- Arithmetic unit ----

void math_run(Sa1Registers& r) {
  const int32_t product = int32_t(int16_t(r.math_a)) * int32_t(int16_t(r.math_b));
  if (r.math_cumulative) {
    // The running sum is held in 40 bits. Adding 1 to 0xFFFFFFFFFF gives 2^40: the overflow flag
    // is set and the stored result wraps to 0. The flag is rewritten on each cumulative step, and
    // the other modes leave it alone.
    const int64_t sum = int64_t(r.math_result & 0xFFFFFFFFFFull) + product;
    // A sum that leaves 0 .. 2^40 - 1 overflows; a negative running sum counts as such.
    r.math_overflow = (sum < 0 || sum > 0xFFFFFFFFFFll) ? 1 : 0;
    r.math_result = uint64_t(sum) & 0xFFFFFFFFFFull;
    r.math_b = 0;
  } else if (r.math_divide) {
    if (r.math_b == 0) {
      r.math_result = 0;
    } else {
      const int32_t a = int16_t(r.math_a);
      const int32_t b = r.math_b;  // the divisor is unsigned
      // C++ division rounds toward zero, which can leave a negative remainder; adding b brings it
      // into 0 .. b - 1 and the quotient follows from it. For -7 / 3, rem goes from -1 to 2 and
      // the quotient is (-7 - 2) / 3 = -3, so the result is 0x0002FFFD: remainder in the upper 16
      // bits, quotient in the lower.
      int32_t rem = a % b;
      if (rem < 0) rem += b;
      const int32_t quotient = (a - rem) / b;
      r.math_result = (uint64_t(uint32_t(rem) & 0xFFFF) << 16) | (uint32_t(quotient) & 0xFFFF);
    }
    r.math_a = 0;
    r.math_b = 0;
  } else {
    // The product is cut to 32 bits before widening, so a negative one does not extend its sign
    // into the fifth result byte: -1 is stored as 0x00FFFFFFFF.
    r.math_result = uint64_t(uint32_t(product));
    r.math_b = 0;
  }
}

// ---- Bit reader ----

// The reader's own map: what the SA-1 can point it at.
uint8_t bits_byte(Sa1* s, uint32_t address24) {
  // The window reads up to two bytes past its address, so the wrap at 24 bits is done here. Unlike
  // sa1_bus_read, this path adds no wait cycles, leaves open_bus alone and yields 0xFF where
  // nothing answers.
  address24 &= 0xFFFFFF;
  const uint8_t bank = uint8_t(address24 >> 16);
  const uint16_t a = uint16_t(address24);
  if (bank >= 0xC0 || (!(bank & 0x40) && a >= 0x8000)) {
    const int64_t offset = rom_offset(s, address24);
    return offset >= 0 ? s->rom[offset] : 0xFF;
  }
  if (bank >= 0x40 && bank <= 0x4F) return bwram_read(s, address24 - 0x400000, 0xFF);
  if (!(bank & 0x40)) {
    if ((a & 0xE000) == 0x6000) return bwram_read(s, sa1_window_offset(s, a), 0xFF);
    if (a < 0x0800 || (a >= 0x3000 && a < 0x3800)) return s->iram[a & 0x7FF];
  }
  return 0xFF;
}

// Three bytes are fetched, low byte first, because the bit position can be as high as 7: 24 - 7
// leaves 17 bits, enough for the 16 that $230C and $230D return.
uint32_t bits_window(Sa1* s) {
  const uint32_t at = s->regs.bits_address;
  const uint32_t value = bits_byte(s, at) | uint32_t(bits_byte(s, at + 1)) << 8 |
                         uint32_t(bits_byte(s, at + 2)) << 16;
  return value >> s->regs.bits_position;
}

// Keeps bits_position within 0 .. 7 by carrying whole bytes into the address. From position 5, a
// step of 6 bits makes 11: the address goes up by 1 and the position becomes 3.
void bits_advance(Sa1Registers& r, uint32_t bits) {
  const uint32_t position = r.bits_position + bits;
  r.bits_address = (r.bits_address + (position >> 3)) & 0xFFFFFF;
  r.bits_position = uint8_t(position & 7);
}

// ---- SA-1 register file ----

uint8_t sa1_register_read(Sa1* s, uint16_t a) {
  Sa1Registers& r = s->regs;
  switch (a) {
    // The shifts rely on each flag being exactly 0 or 1; a larger value would spill into its
    // neighbour's bit.
    case 0x2301:
      return uint8_t((r.message_to_sa1 & 0xF) | r.sa1_nmi_flag << 4 | r.sa1_dma_flag << 5 |
                     r.sa1_timer_flag << 6 | r.sa1_irq_flag << 7);
    case 0x2302:
      // Reading $2302 freezes both counters, and the next three registers return the frozen
      // copies. A program must therefore read $2302 first to get four bytes that belong to the
      // same moment.
      r.latched_h = uint16_t(s->h_counter >> 2);
      r.latched_v = s->v_counter;
      return uint8_t(r.latched_h);
    case 0x2303:
      return uint8_t(r.latched_h >> 8);
    case 0x2304:
      return uint8_t(r.latched_v);
    case 0x2305:
      return uint8_t(r.latched_v >> 8);
    case 0x2306: case 0x2307: case 0x2308: case 0x2309: case 0x230A:
      // One byte of the 40-bit result per address, lowest first. After a division, $2306-$2307
      // hold the quotient and $2308-$2309 the remainder.
      return uint8_t(r.math_result >> ((a - 0x2306) * 8));
    case 0x230B:
      return uint8_t(r.math_overflow << 7);
    case 0x230C:
      return uint8_t(bits_window(s));
    case 0x230D: {
      // The value is taken before the advance. In automatic mode this read moves the reader on, so
      // the low byte at $230C has to be read before it.
      const uint8_t value = uint8_t(bits_window(s) >> 8);
      if (r.bits_auto) bits_advance(r, r.bits_length);
      return value;
    }
    default:
      return s->open_bus;
  }
}

inline void set_low(uint16_t& word, uint8_t v) { word = uint16_t((word & 0xFF00) | v); }
inline void set_high(uint16_t& word, uint8_t v) { word = uint16_t((word & 0x00FF) | v << 8); }
// Replaces one byte of a register that is written in pieces. Index 1 with v = 0xAB turns 0x123456
// into 0x12AB56. The callers pass indexes 0 to 2, so the top byte is not touched.
inline void set_byte(uint32_t& value, int index, uint8_t v) {
  value = (value & ~(0xFFu << (index * 8))) | uint32_t(v) << (index * 8);
}

void sa1_register_write(Sa1* s, uint16_t a, uint8_t v) {
  Sa1Registers& r = s->regs;
  switch (a) {
    case 0x2209:
      r.irq_to_cpu = v >> 7;
      r.cpu_irq_vector_select = (v >> 6) & 1;
      r.cpu_nmi_vector_select = (v >> 4) & 1;
      r.message_to_cpu = v & 0xF;
      // Bit 7 can raise the flag but a zero does not lower it; the S-CPU acknowledges it through
      // $2202.
      if (v & 0x80) r.cpu_irq_flag = 1;
      return;
    case 0x220A: {
      // Sampled before the enables change. Enabling the NMI while its flag is already pending
      // counts as a rising edge and requests the interrupt at once; rewriting the same value does
      // not request it again.
      const bool nmi_before = sa1_nmi_line(s);
      r.sa1_cpu_irq_enable = v >> 7;
      r.sa1_timer_irq_enable = (v >> 6) & 1;
      r.sa1_dma_irq_enable = (v >> 5) & 1;
      r.sa1_nmi_enable = (v >> 4) & 1;
      if (!nmi_before && sa1_nmi_line(s)) s->cpu->nmi_wanted = 1;
      return;
    }
    case 0x220B:
      // Writing a one acknowledges that source; zero bits leave their flags as they are.
      if (v & 0x80) r.sa1_irq_flag = 0;
      if (v & 0x40) r.sa1_timer_flag = 0;
      if (v & 0x20) r.sa1_dma_flag = 0;
      if (v & 0x10) r.sa1_nmi_flag = 0;
      return;
    case 0x220C: set_low(r.cpu_nmi_vector, v); return;
    case 0x220D: set_high(r.cpu_nmi_vector, v); return;
    case 0x220E: set_low(r.cpu_irq_vector, v); return;
    case 0x220F: set_high(r.cpu_irq_vector, v); return;
    case 0x2210:
      r.timer_linear = v >> 7;
      r.timer_v_enable = (v >> 1) & 1;
      r.timer_h_enable = v & 1;
      return;
    case 0x2211:
      s->h_counter = 0;
      s->v_counter = 0;
      return;
    case 0x2212: set_low(r.h_compare, v); return;
    case 0x2213: set_high(r.h_compare, v); return;
    case 0x2214: set_low(r.v_compare, v); return;
    case 0x2215: set_high(r.v_compare, v); return;
    case 0x2225:
      r.sa1_bitmap_mode = v >> 7;
      r.sa1_bwram_block = v & 0x7F;
      return;
    case 0x2227: r.sa1_bwram_write_enable = v >> 7; return;
    case 0x222A: r.sa1_iram_write_enable = v; return;
    case 0x2230:
      r.dma_enable = v >> 7;
      r.dma_priority = (v >> 6) & 1;
      r.dma_convert = (v >> 5) & 1;
      r.dma_type1 = (v >> 4) & 1;
      r.dma_dest = (v >> 2) & 1;
      r.dma_source = v & 3;
      // Turning DMA off rewinds the row counter for the register-fed conversion.
      if (!(v & 0x80)) s->convert_row = 0;
      return;
    case 0x2238: set_low(r.dma_length, v); return;
    case 0x2239: set_high(r.dma_length, v); return;
    case 0x223F: r.bitmap_2bpp = v >> 7; return;
    case 0x2250:
      r.math_cumulative = (v >> 1) & 1;
      r.math_divide = v & 1;
      // Selecting cumulative mode clears the sum, even if the mode was already on, so this write
      // starts a new series.
      if (v & 2) r.math_result = 0;
      return;
    case 0x2251: set_low(r.math_a, v); return;
    case 0x2252: set_high(r.math_a, v); return;
    case 0x2253: set_low(r.math_b, v); return;
    case 0x2254:
      // The high byte triggers the calculation, so math_a and the low byte of math_b must be
      // written before it.
      set_high(r.math_b, v);
      math_run(r);
      return;
    case 0x2258:
      r.bits_auto = v >> 7;
      // Four bits cannot hold 16, so a zero length stands for it.
      r.bits_length = (v & 0xF) ? (v & 0xF) : 16;
      // In manual mode this write itself is the step; in automatic mode the step waits for a read
      // of $230D.
      if (!r.bits_auto) bits_advance(r, r.bits_length);
      return;
    case 0x2259: set_byte(r.bits_address, 0, v); return;
    case 0x225A: set_byte(r.bits_address, 1, v); return;
    case 0x225B:
      set_byte(r.bits_address, 2, v);
      // Writing the top address byte restarts at bit 0, so it belongs last when the reader is
      // pointed at new data.
      r.bits_position = 0;
      return;
    default:
      break;
  }
  if (a >= 0x2231 && a <= 0x2237) {
    sa1_shared_write(s, a, v);
  } else if (a >= 0x2240 && a <= 0x224F) {
    r.bitmap_file[a - 0x2240] = v;
    // The byte is stored before this test, so the row that is converted includes it. The last
    // register of each half of the 16-byte file is the trigger; the half must be filled before it.
    if ((a == 0x2247 || a == 0x224F) && r.dma_enable && r.dma_convert && !r.dma_type1)
      sa1_convert_type2_row(s);
  }
}

}  // namespace

// ---- Shared registers ($2231-$2237) ----

void sa1_detail::sa1_shared_write(Sa1* s, uint16_t a, uint8_t v) {
  Sa1Registers& r = s->regs;
  switch (a) {
    case 0x2231:
      r.convert_end = v >> 7;
      // Out-of-range fields are clamped: v = 0x1F has width 7 and depth 3, which are stored as 5
      // and 2.
      r.convert_width = uint8_t(((v >> 2) & 7) > 5 ? 5 : (v >> 2) & 7);
      r.convert_depth = uint8_t((v & 3) == 3 ? 2 : v & 3);
      if (v & 0x80) s->convert_active = 0;
      return;
    case 0x2232: case 0x2233: case 0x2234:
      set_byte(r.dma_source_address, a - 0x2232, v);
      return;
    case 0x2235:
      set_byte(r.dma_dest_address, 0, v);
      return;
    case 0x2236:
      set_byte(r.dma_dest_address, 1, v);
      // The destination bytes double as start triggers. Control, source and length must be in
      // place beforehand, and the bytes go in rising order. With dma_dest at 0 the middle byte
      // starts a normal transfer; with dma_dest at 1 it is the top byte at $2237, after all three
      // are stored.
      if (r.dma_enable && r.dma_convert && r.dma_type1) {
        sa1_convert_type1_start(s);
      } else if (r.dma_enable && !r.dma_convert && r.dma_dest == 0) {
        sa1_dma_normal(s);
      }
      return;
    case 0x2237:
      set_byte(r.dma_dest_address, 2, v);
      if (r.dma_enable && !r.dma_convert && r.dma_dest == 1) sa1_dma_normal(s);
      return;
    default:
      return;
  }
}

// ---- The SA-1's bus ----

uint8_t sa1_bus_read(void* mem, uint32_t address24) {
  Sa1* s = static_cast<Sa1*>(mem);
  address24 &= 0xFFFFFF;
  const uint8_t bank = uint8_t(address24 >> 16);
  const uint16_t a = uint16_t(address24);
  uint8_t value;
  // While an override is active, the NMI and IRQ vector addresses of bank 0 yield the SA-1's own
  // vector registers: 1 selects the NMI vector, any other nonzero value the IRQ vector. This must
  // precede the ROM branch, which would answer the same addresses with ROM bytes or the S-CPU's
  // vectors.
  if (s->vector_override && bank == 0 && a >= 0xFFEA &&
      (a <= 0xFFEB || (a & 0xFFFE) == 0xFFEE || (a & 0xFFFE) == 0xFFFA || a >= 0xFFFE)) {
    const uint16_t vector = s->vector_override == 1 ? s->regs.nmi_vector : s->regs.irq_vector;
    value = uint8_t(vector >> ((a & 1) * 8));
  } else if (!(bank & 0x40)) {
    if (a >= 0x8000) {
      charge_rom_contention(s);
      value = rom_cpu_read(s, address24, s->open_bus);
    } else if (a < 0x0800 || (a >= 0x3000 && a < 0x3800)) {
      value = s->iram[a & 0x7FF];
    } else if ((a & 0xE000) == 0x6000) {
      // BW-RAM accesses cost the SA-1 an extra cycle each, with no regard to what the S-CPU is
      // doing; I-RAM accesses add none.
      s->wait_cycles++;
      const uint32_t o = sa1_window_offset(s, a);
      value = s->regs.sa1_bitmap_mode ? bitmap_read(s, o, s->open_bus) : bwram_read(s, o, s->open_bus);
    } else if (a >= 0x2300 && a < 0x2310) {
      value = sa1_register_read(s, a);
    } else if (a >= 0x2200 && a < 0x2400) {
      value = 0xFF;
    } else {
      value = s->open_bus;
    }
  } else if (bank >= 0xC0) {
    charge_rom_contention(s);
    value = rom_cpu_read(s, address24, s->open_bus);
  } else if (bank < 0x60) {
    s->wait_cycles++;
    value = bwram_read(s, address24 - 0x400000, s->open_bus);
  } else if (bank < 0x70) {
    s->wait_cycles++;
    value = bitmap_read(s, address24 - 0x600000, s->open_bus);
  } else {
    value = s->open_bus;
  }
  // Updated last, so that the branches above still see the previous bus value when nothing drives
  // the bus.
  s->open_bus = value;
  return value;
}

void sa1_bus_write(void* mem, uint32_t address24, uint8_t value) {
  Sa1* s = static_cast<Sa1*>(mem);
  address24 &= 0xFFFFFF;
  // The value stays on the bus even if the write is then refused or hits ROM.
  s->open_bus = value;
  const uint8_t bank = uint8_t(address24 >> 16);
  const uint16_t a = uint16_t(address24);
  if (!(bank & 0x40)) {
    if (a >= 0x8000) {
      charge_rom_contention(s);
    } else if (a < 0x0800 || (a >= 0x3000 && a < 0x3800)) {
      // Each enable bit guards 256 bytes of I-RAM. Address $3512 has page number 5 and needs bit
      // 5; $0512 is the same byte and needs the same bit.
      if (s->regs.sa1_iram_write_enable & (1u << ((a >> 8) & 7))) s->iram[a & 0x7FF] = value;
    } else if ((a & 0xE000) == 0x6000) {
      s->wait_cycles++;
      const uint32_t o = sa1_window_offset(s, a);
      if (s->regs.sa1_bitmap_mode)
        bitmap_write(s, o, value);
      else
        bwram_write(s, o, value);
    } else if (a >= 0x2209 && a <= 0x225B) {
      sa1_register_write(s, a, value);
    }
  } else if (bank >= 0xC0) {
    charge_rom_contention(s);
  } else if (bank < 0x60) {
    s->wait_cycles++;
    bwram_write(s, address24 - 0x400000, value);
  } else if (bank < 0x70) {
    s->wait_cycles++;
    bitmap_write(s, address24 - 0x600000, value);
  }
}

// ---- The S-CPU's view ----

uint8_t sa1_cpu_read(Sa1* s, uint8_t bank, uint16_t a, uint8_t open_bus) {
  // A null record is accepted and behaves like an empty bus.
  if (!s) return open_bus;
  const uint32_t address24 = uint32_t(bank) << 16 | a;
  if (!(bank & 0x40) && a < 0x8000) {
    if (a >= 0x2200 && a < 0x2400) {
      if (a != 0x2300) return open_bus;
      const Sa1Registers& r = s->regs;
      return uint8_t((r.message_to_cpu & 0xF) | r.cpu_nmi_vector_select << 4 | r.cpu_dma_flag << 5 |
                     r.cpu_irq_vector_select << 6 | r.cpu_irq_flag << 7);
    }
    if (a >= 0x3000 && a < 0x3800) return s->iram[a & 0x7FF];
    if ((a & 0xE000) == 0x6000) {
      uint32_t o;
      if (!bwram_offset(s, cpu_window_offset(s, a), &o)) return open_bus;
      // While a type 1 conversion is active, BW-RAM reads by the S-CPU are answered by the
      // converter instead of memory. It receives the offset after reduction to the BW-RAM size.
      return s->convert_active ? sa1_convert_type1_read(s, o) : s->bwram[o];
    }
    return open_bus;
  }
  if (bank >= 0x40 && bank <= 0x4F) {
    uint32_t o;
    if (!bwram_offset(s, uint32_t(bank & 0xF) << 16 | a, &o)) return open_bus;
    return s->convert_active ? sa1_convert_type1_read(s, o) : s->bwram[o];
  }
  // Banks $50-$7F also end up here; rom_offset rejects them and the open bus value comes back.
  return rom_cpu_read(s, address24, open_bus);
}

static void cpu_register_write(Sa1* s, uint16_t a, uint8_t v) {
  Sa1Registers& r = s->regs;
  switch (a) {
    case 0x2200: {
      // Both old states must be captured before the fields are overwritten, because the restart
      // and the NMI act on changes. Clearing the reset bit restarts the SA-1 once; writing zero
      // again does nothing more. The message and pending flags are already stored when sa1_restart
      // is called.
      const bool was_reset = r.reset;
      const bool nmi_before = sa1_nmi_line(s);
      r.irq_to_sa1 = v >> 7;
      r.wait = (v >> 6) & 1;
      r.reset = (v >> 5) & 1;
      r.nmi_to_sa1 = (v >> 4) & 1;
      r.message_to_sa1 = v & 0xF;
      // These bits only set the pending flags; the SA-1 clears them through $220B.
      if (v & 0x80) r.sa1_irq_flag = 1;
      if (v & 0x10) r.sa1_nmi_flag = 1;
      if (was_reset && !r.reset) sa1_restart(s);
      if (!nmi_before && sa1_nmi_line(s)) s->cpu->nmi_wanted = 1;
      return;
    }
    case 0x2201:
      r.cpu_irq_enable = v >> 7;
      r.cpu_dma_irq_enable = (v >> 5) & 1;
      return;
    case 0x2202:
      if (v & 0x80) r.cpu_irq_flag = 0;
      if (v & 0x20) r.cpu_dma_flag = 0;
      return;
    case 0x2203: set_low(r.reset_vector, v); return;
    case 0x2204: set_high(r.reset_vector, v); return;
    case 0x2205: set_low(r.nmi_vector, v); return;
    case 0x2206: set_high(r.nmi_vector, v); return;
    case 0x2207: set_low(r.irq_vector, v); return;
    case 0x2208: set_high(r.irq_vector, v); return;
    case 0x2220: case 0x2221: case 0x2222: case 0x2223:
      r.mmc_lorom[a - 0x2220] = v >> 7;
      r.mmc_block[a - 0x2220] = v & 7;
      return;
    case 0x2224: r.cpu_bwram_block = v & 0x1F; return;
    case 0x2226: r.cpu_bwram_write_enable = v >> 7; return;
    case 0x2228: r.bwram_protect = v & 0xF; return;
    case 0x2229: r.cpu_iram_write_enable = v; return;
    default:
      if (a >= 0x2231 && a <= 0x2237) sa1_shared_write(s, a, v);
      return;
  }
}

void sa1_cpu_write(Sa1* s, uint8_t bank, uint16_t a, uint8_t v) {
  if (!s) return;
  if (!(bank & 0x40) && a < 0x8000) {
    if (a >= 0x2200 && a < 0x2400) {
      cpu_register_write(s, a, v);
    } else if (a >= 0x3000 && a < 0x3800) {
      // The S-CPU has its own enable mask for the same 2 KB, again one bit per 256 bytes.
      if (s->regs.cpu_iram_write_enable & (1u << ((a >> 8) & 7))) s->iram[a & 0x7FF] = v;
    } else if ((a & 0xE000) == 0x6000) {
      bwram_write(s, cpu_window_offset(s, a), v);
    }
    return;
  }
  if (bank >= 0x40 && bank <= 0x4F) bwram_write(s, uint32_t(bank & 0xF) << 16 | a, v);
}

// Gives a direct pointer to the byte behind an address, or null where no plain memory lies behind
// it, as with the registers. Neighbouring addresses may map elsewhere, so the result holds for the
// given address and the current block registers.
uint8_t* sa1_cpu_memory_ptr(Sa1* s, uint8_t bank, uint16_t a) {
  if (!s) return nullptr;
  const uint32_t address24 = uint32_t(bank) << 16 | a;
  uint32_t o;
  if (!(bank & 0x40) && a < 0x8000) {
    if (a >= 0x3000 && a < 0x3800) return s->iram + (a & 0x7FF);
    if ((a & 0xE000) == 0x6000 && bwram_offset(s, cpu_window_offset(s, a), &o)) return s->bwram + o;
    return nullptr;
  }
  if (bank >= 0x40 && bank <= 0x4F)
    return bwram_offset(s, uint32_t(bank & 0xF) << 16 | a, &o) ? s->bwram + o : nullptr;
  uint8_t vector;
  // A redirected vector byte lives in a register, not in ROM, so a pointer to the ROM byte would
  // show the wrong value.
  if (cpu_vector_byte(s, address24, &vector)) return nullptr;
  const int64_t offset = rom_offset(s, address24);
  return offset >= 0 ? s->rom + offset : nullptr;
}

// ---- Record ----

static uint32_t power_of_two_mask(uint32_t size) {
  // 0x40000 gives 0x3FFFF, while 0x300000 gives 0, which tells the offset code to use modulo. A
  // size of 1 also gives 0, and modulo 1 is still correct.
  return size && (size & (size - 1)) == 0 ? size - 1 : 0;
}

// The record keeps the ROM and BW-RAM pointers without owning them: they must outlive it, and
// sa1_destroy does not free them. Returns null if the record or its interpreter cannot be created.
Sa1* sa1_create(uint8_t* rom, uint32_t rom_size, uint8_t* bwram, uint32_t bwram_size) {
  Sa1* s = static_cast<Sa1*>(calloc(1, sizeof(Sa1)));
  if (!s) return nullptr;
  s->rom = rom;
  // A null pointer forces its size to 0, whatever the caller passed.
  s->rom_size = rom ? rom_size : 0;
  s->bwram = bwram;
  s->bwram_size = bwram ? bwram_size : 0;
  s->rom_mask = power_of_two_mask(s->rom_size);
  s->bwram_mask = power_of_two_mask(s->bwram_size);
  s->cpu = interp816_init(s, sa1_bus_read, sa1_bus_write);
  if (!s->cpu) {
    free(s);
    return nullptr;
  }
  interp816_set_brk_hook_enabled(s->cpu, 0);
  sa1_reset(s);
  return s;
}

// Accepts null. The interpreter goes first, since its pointer is kept in the record.
void sa1_destroy(Sa1* s) {
  if (!s) return;
  interp816_free(s->cpu);
  free(s);
}
