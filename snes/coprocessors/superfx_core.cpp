// snes/coprocessors/superfx_core.cpp
//
// The GSU: its own view of the cartridge bus, the 512-byte instruction cache, the ROM buffer and
// the RAM write buffer, the two pixel caches behind PLOT and RPIX, and the executor with the clock
// cost of every step.
//
// The two buffers are countdowns settled inside every clock step rather than events: a pending
// ROM fetch or RAM write completes when enough clocks have passed, whatever the GSU was doing in
// the meantime, and an instruction that needs the buffer first waits for the rest of its
// countdown. Each step executes the byte fetched in the step before, which is what gives every
// write of R15 its delay slot.
//
// The executor works on a `Core`: the state every step touches (the clocks still owed as a
// running sum, SFR, the prefix, the prefetched byte, whether a buffer counts down), copied out of
// the record when a run starts and back when it ends, so that the compiler keeps it in registers
// while game RAM and the cache are written through byte pointers. Whatever leaves the executor
// (STOP, the widescreen PLOT) sees the record stored first. The prefix selects a row of a decode
// table made once, so an instruction costs one dispatch whatever its ALT and B bits. A run keeps a
// window over the cache line it fetches from, and a step acts on the modified flags of R14 and R15
// only after an instruction that may have set them. A run's LOOP that jumps back into a pixel
// span inside the window goes on through the span's iterations in a loop of their own
// (run_span), a character row at a time where it can. A single step (superfx_run_one) works on a
// `RecordCore` instead, which leaves the prefix's registers in the record and loads no more than
// the step uses; the steps of a pixel loop (NOP, LOOP, PLOT) that hit the cache with both buffers
// idle take a `QuickCore`, which needs no call and few registers.
#include <algorithm>
#include <bit>
#include <cstring>

#include "snes/coprocessors/superfx.h"

#define GSU_INLINE inline __attribute__((always_inline))

namespace {

inline bool in_ram_banks(uint32_t address24) {
  const uint32_t bank = address24 >> 16;
  return bank == 0x70 || bank == 0x71;
}

inline uint8_t bus_read(const SuperFx* s, uint32_t a) {
  const uint32_t bank = (a >> 16) & 0xFF;
  if (bank <= 0x3F) {
    if (!s->rom) return 0;
    return s->rom[((bank & 0x3F) * 0x8000 + (a & 0x7FFF)) & s->rom_mask];
  }
  if (bank <= 0x5F) return s->rom ? s->rom[a & s->rom_mask] : 0;
  if (bank == 0x70 || bank == 0x71) return s->ram ? s->ram[a & s->ram_mask] : 0;
  return 0;
}

inline uint32_t ram_bank_address(const SuperFx* s, uint16_t a) {
  return ((0x70u + s->rambr) << 16) | a;
}

GSU_INLINE int plane_count(uint8_t scmr) {
  static const int kPlanes[4] = {2, 4, 4, 8};
  return kPlanes[scmr & 3];
}

GSU_INLINE uint32_t pixel_address(uint8_t scbr, uint8_t scmr, uint8_t por, uint8_t x, uint8_t y) {
  const uint32_t planes = static_cast<uint32_t>(plane_count(scmr));
  const int h = ((scmr >> 5) & 1) * 2 + ((scmr >> 2) & 1);
  uint32_t cn;
  if (h == 3 || (por & 0x10))
    cn = ((y & 0x80u) << 2) + ((x & 0x80u) << 1) + ((y & 0x78u) << 1) + ((x & 0x78u) >> 3);
  else if (h == 0)
    cn = (x >> 3) * 16u + (y >> 3);
  else if (h == 1)
    cn = (x >> 3) * 20u + (y >> 3);
  else
    cn = (x >> 3) * 24u + (y >> 3);
  return 0x700000u + scbr * 1024u + cn * planes * 8u + (y & 7u) * 2u;
}

// The eight colour bytes of a pixel cache as one word, colour byte k in bits 8k..8k+7.
static_assert(std::endian::native == std::endian::little, "colour byte k is byte k of the word");

GSU_INLINE uint64_t colours_of(const SuperFxPixelCache& c) {
  uint64_t colours;
  memcpy(&colours, c.colour, 8);
  return colours;
}

// Byte p of the result holds bit p of every colour byte (bit k from colour k): the bytes of the
// row's planes, from one transpose of the 8 x 8 bit matrix.
GSU_INLINE uint64_t plane_bytes(uint64_t x) {
  uint64_t t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAull;
  x ^= t ^ (t << 7);
  t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCull;
  x ^= t ^ (t << 14);
  t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ull;
  x ^= t ^ (t << 28);
  return x;
}

constexpr uint16_t kPrefixBits = kSfrAlt1 | kSfrAlt2 | kSfrB;
constexpr uint32_t kNoWindow = 0xFFFF0000u;  // no PC lies 0-15 above it
constexpr uint32_t kPrefixAlt1 = kSfrAlt1, kPrefixAlt2 = kSfrAlt2, kPrefixB = kSfrB;

// The state a step touches, held by the executor between load and save. The buffers' countdowns
// and the pixel caches stay in the record: a step asks only whether either countdown runs. kH is
// the cost of a cache hit at the run's CLSR, 1 or 2 (a memory access costs 4 more); only the
// S-CPU writes CLSR, never while a run goes on.
template <int kH>
struct Core {
  int64_t owed;  // the running sum every clock step charges
  // FROM's register in bits 0-3, TO's in bits 4-7, and ALT1, ALT2 and B where SFR holds them
  // (bits 8, 9 and 12): decode_bits() | opcode indexes the decode table.
  uint32_t prefix;
  uint16_t sfr;  // without ALT1, ALT2 and B, which the prefix holds
  uint32_t bank;  // PBR << 16, the top of every current address
  uint32_t address;  // current_address, written by every step, stored with the rest
  uint8_t prefetch;
  bool busy;  // rom_countdown or ram_countdown is not 0
  // The fetch's window: the first PC of a valid cache line, open only while neither buffer
  // counts down, so that a fetch inside it is a cache hit costing H and nothing else. Changes of
  // CBR or of the lines' flags and a buffer's start close it; a fetch through the cache opens it.
  uint32_t window;
  const uint8_t* line;  // the cache bytes of the window's line
  static constexpr bool kSpans = true;  // a run's LOOP may go on through a pixel span
  static constexpr int64_t h = kH;
  static constexpr int64_t m() { return kH + 4; }
  GSU_INLINE void set_address(SuperFx*, uint32_t a) { address = a; }
  GSU_INLINE void set_busy() {
    busy = true;
    window = kNoWindow;
  }
  GSU_INLINE void close_window() { window = kNoWindow; }
  GSU_INLINE void open_window(const SuperFx* s, uint16_t pc, uint16_t offset) {
    if (busy) return;
    window = pc & 0xFFF0u;  // CBR is a multiple of 16
    line = s->cache + (offset & 0x1F0);
  }
  GSU_INLINE int src() const { return prefix & 15; }
  GSU_INLINE int dst() const { return (prefix >> 4) & 15; }
  GSU_INLINE uint32_t decode_bits() const { return prefix & kPrefixBits; }
  GSU_INLINE void to(int n) { prefix = (prefix & ~0xF0u) | n << 4; }
  GSU_INLINE void with(int n) { prefix = (prefix & (kPrefixAlt1 | kPrefixAlt2)) | kPrefixB | n << 4 | n; }
  GSU_INLINE void from(int n) { prefix = (prefix & ~0xFu) | n; }
  GSU_INLINE void alt(uint32_t bits) { prefix = (prefix | bits) & ~kPrefixB; }
  GSU_INLINE void reset_prefix() { prefix = 0; }

  GSU_INLINE void load(const SuperFx* s) {
    owed = s->owed_clocks;
    sfr = s->sfr & ~kPrefixBits;
    prefix = (s->src_reg & 15u) | (s->dst_reg & 15u) << 4 | (s->sfr & kPrefixBits);
    bank = static_cast<uint32_t>(s->pbr) << 16;
    address = s->current_address;
    prefetch = s->prefetch;
    busy = (s->rom_countdown | s->ram_countdown) != 0;
    window = kNoWindow;
    line = s->cache;
  }
  GSU_INLINE void save(SuperFx* s) const {
    s->owed_clocks = owed;
    s->sfr = static_cast<uint16_t>(sfr | (prefix & kPrefixBits));
    s->src_reg = static_cast<uint8_t>(src());
    s->dst_reg = static_cast<uint8_t>(dst());
    s->current_address = address;
    s->prefetch = prefetch;
  }
};

// The core of a single step: SFR whole, with the prefix's registers left in the record, so that
// one step loads and stores only what it uses.
template <int kH>
struct RecordCore {
  SuperFx* const s;
  int64_t owed;
  uint16_t sfr;  // with ALT1, ALT2 and B
  uint8_t prefetch;
  uint32_t bank;
  bool busy;
  static constexpr uint32_t window = kNoWindow;  // a single step fetches through the cache
  static constexpr const uint8_t* line = nullptr;
  static constexpr bool kSpans = false;
  static constexpr int64_t h = kH;
  static constexpr int64_t m() { return kH + 4; }
  GSU_INLINE void set_address(SuperFx* record, uint32_t a) { record->current_address = a; }
  GSU_INLINE void set_busy() { busy = true; }
  GSU_INLINE void close_window() {}
  GSU_INLINE void open_window(const SuperFx*, uint16_t, uint16_t) {}
  GSU_INLINE explicit RecordCore(SuperFx* record) : s(record) { load(record); }
  GSU_INLINE int src() const { return s->src_reg & 15; }
  GSU_INLINE int dst() const { return s->dst_reg & 15; }
  GSU_INLINE uint32_t decode_bits() const { return sfr & kPrefixBits; }
  GSU_INLINE void to(int n) { s->dst_reg = static_cast<uint8_t>(n); }
  GSU_INLINE void with(int n) {
    sfr |= kSfrB;
    s->src_reg = s->dst_reg = static_cast<uint8_t>(n);
  }
  GSU_INLINE void from(int n) { s->src_reg = static_cast<uint8_t>(n); }
  GSU_INLINE void alt(uint32_t bits) { sfr = static_cast<uint16_t>((sfr | bits) & ~kPrefixB); }
  GSU_INLINE void reset_prefix() {
    sfr &= ~kPrefixBits;
    s->src_reg = s->dst_reg = 0;
  }

  GSU_INLINE void load(const SuperFx* record) {
    owed = record->owed_clocks;
    sfr = record->sfr;
    prefetch = record->prefetch;
    bank = static_cast<uint32_t>(record->pbr) << 16;
    busy = (record->rom_countdown | record->ram_countdown) != 0;
  }
  GSU_INLINE void save(SuperFx* record) const {
    record->owed_clocks = owed;
    record->sfr = sfr;
    record->prefetch = prefetch;
  }
};

// Whether a core is a single step's.
template <class C>
constexpr bool kSingleStep = false;
template <int kH>
constexpr bool kSingleStep<RecordCore<kH>> = true;

template <class C>
GSU_INLINE void load(C& c, const SuperFx* s) {
  c.load(s);
}

template <class C>
GSU_INLINE void save(const C& c, SuperFx* s) {
  c.save(s);
}

// ---- Clocks and buffers ----

// The buffers' part of a clock step of n; true when the ROM buffer's fetch completed.
__attribute__((noinline)) bool settle_buffers(SuperFx* s, uint32_t n) {
  bool fetched = false;
  if (s->rom_countdown) {
    s->rom_countdown -= n < s->rom_countdown ? n : s->rom_countdown;
    if (!s->rom_countdown) {
      fetched = true;
      s->rom_data = bus_read(s, static_cast<uint32_t>(s->rombr) << 16 | s->r[14].value);
    }
  }
  if (s->ram_countdown) {
    s->ram_countdown -= n < s->ram_countdown ? n : s->ram_countdown;
    if (!s->ram_countdown && s->ram) s->ram[ram_bank_address(s, s->ram_buffer_address) & s->ram_mask] = s->ram_buffer_data;
  }
  return fetched;
}

template <class C>
GSU_INLINE void clock(SuperFx* s, C& c, int64_t n) {
  if (c.busy) [[unlikely]] {
    if (settle_buffers(s, static_cast<uint32_t>(n))) c.sfr &= ~kSfrR;
    c.busy = (s->rom_countdown | s->ram_countdown) != 0;
  }
  c.owed -= n;
}

template <class C>
GSU_INLINE void wait_rom(SuperFx* s, C& c) {
  if (s->rom_countdown) clock(s, c, s->rom_countdown);
}
template <class C>
GSU_INLINE void wait_ram(SuperFx* s, C& c) {
  if (s->ram_countdown) clock(s, c, s->ram_countdown);
}

template <class C>
GSU_INLINE uint8_t read_ram_buffer(SuperFx* s, C& c, uint16_t a) {
  wait_ram(s, c);
  return s->ram ? s->ram[ram_bank_address(s, a) & s->ram_mask] : 0;
}

template <class C>
GSU_INLINE void ram_write_byte(SuperFx* s, C& c, uint16_t a, uint8_t d) {
  wait_ram(s, c);
  s->ram_buffer_address = a;
  s->ram_buffer_data = d;
  s->ram_countdown = static_cast<uint32_t>(c.m());
  c.set_busy();
}

// Word accesses take their high byte at address XOR 1, not address + 1.
template <class C>
GSU_INLINE void ram_write_word(SuperFx* s, C& c, uint16_t a, uint16_t v) {
  s->last_ram_address = a;
  ram_write_byte(s, c, a, v & 0xFF);
  ram_write_byte(s, c, a ^ 1, v >> 8);
}
template <class C>
GSU_INLINE uint16_t ram_read_word(SuperFx* s, C& c, uint16_t a) {
  s->last_ram_address = a;
  const uint8_t lo = read_ram_buffer(s, c, a);
  return static_cast<uint16_t>(lo | read_ram_buffer(s, c, a ^ 1) << 8);
}

// ---- Instruction fetch ----

template <class C>
GSU_INLINE void fill_cache_line(SuperFx* s, C& c, uint16_t offset) {
  const uint16_t from = static_cast<uint16_t>((s->cbr + (offset & 0xFFF0)) & 0xFFF0);
  for (int k = 0; k < 16; k++) {
    clock(s, c, c.m());
    s->cache[(offset & 0x1F0) + k] = bus_read(s, static_cast<uint32_t>(s->pbr) << 16 | static_cast<uint16_t>(from + k));
  }
  s->cache_valid[offset >> 4] = 1;
}

template <class C>
GSU_INLINE uint8_t fetch(SuperFx* s, C& c, uint16_t pc) {
  const uint32_t in_window = pc - c.window;
  if (in_window < 16) [[likely]] {
    c.owed -= c.h;
    return c.line[in_window];
  }
  const uint16_t offset = static_cast<uint16_t>(pc - s->cbr);
  if (offset < 512) [[likely]] {
    if (s->cache_valid[offset >> 4]) [[likely]]
      clock(s, c, c.h);
    else
      fill_cache_line(s, c, offset);
    c.open_window(s, pc, offset);
    return s->cache[offset];
  }
  if (s->pbr < 0x60)
    wait_rom(s, c);
  else
    wait_ram(s, c);
  clock(s, c, c.m());
  return bus_read(s, static_cast<uint32_t>(s->pbr) << 16 | pc);
}

template <class C>
GSU_INLINE uint8_t fetch_immediate(SuperFx* s, C& c) {
  const uint8_t v = c.prefetch;
  const uint16_t pc = ++s->r[15].value;
  c.set_address(s, c.bank | pc);
  c.prefetch = fetch(s, c, pc);
  s->r[15].modified = 0;
  return v;
}

// ---- Registers and flags ----

GSU_INLINE void set_reg(SuperFx* s, int n, uint16_t v) {
  s->r[n].value = v;
  s->r[n].modified = 1;
}

template <class C>
GSU_INLINE void set_flag(C& c, uint16_t flag, bool on) {
  c.sfr = static_cast<uint16_t>(on ? c.sfr | flag : c.sfr & ~flag);
}

template <class C>
GSU_INLINE void set_sz(C& c, uint16_t v) {
  c.sfr &= ~(kSfrS | kSfrZ);
  if (v & 0x8000) c.sfr |= kSfrS;
  if (v == 0) c.sfr |= kSfrZ;
}

// Rd := v with S and Z of v, the common end of the ALU rows.
template <class C>
GSU_INLINE void set_result(SuperFx* s, C& c, uint16_t v) {
  set_reg(s, c.dst(), v);
  set_sz(c, v);
}

// Rd := v, a byte, with S of its bit 7 and Z: LOB and HIB.
template <class C>
GSU_INLINE void set_byte_result(SuperFx* s, C& c, uint16_t v) {
  set_reg(s, c.dst(), v);
  set_flag(c, kSfrS, v & 0x80);
  set_flag(c, kSfrZ, v == 0);
}

GSU_INLINE void apply_colour(SuperFx* s, uint8_t v) {
  if (s->por & 0x04)
    s->colr = static_cast<uint8_t>((s->colr & 0xF0) | (v >> 4));
  else if (s->por & 0x08)
    s->colr = static_cast<uint8_t>((s->colr & 0xF0) | (v & 0x0F));
  else
    s->colr = v;
}

// ---- Pixels ----

template <class C>
GSU_INLINE void flush_row(SuperFx* s, C& c, SuperFxPixelCache& row) {
  const uint8_t x = static_cast<uint8_t>(row.offset << 3), y = static_cast<uint8_t>(row.offset >> 5);
  const uint32_t base = pixel_address(s->scbr, s->scmr, s->por, x, y);
  const int planes = plane_count(s->scmr);
  const uint64_t bytes = plane_bytes(colours_of(row));
  const uint8_t pending = row.pending;
  const uint32_t last = base + ((planes - 1) >> 1) * 16 + ((planes - 1) & 1);
  row.pending = 0;
  uint8_t* const ram = s->ram;
  const uint32_t mask = s->ram_mask;
  if (!c.busy && in_ram_banks(base) && in_ram_banks(last) && ram && mask) [[likely]] {
    // Every plane in game RAM and both buffers idle: the clock steps charge nothing but time.
    c.owed -= planes * c.m() * (pending == 0xFF ? 1 : 2);
    // Planes come in pairs, the two bytes of a word of the character row, and the pair p, p + 1
    // lies 8p on. The row's address is even, so a pair never straddles the end of RAM (of 2 bytes
    // at least).
    const uint16_t keep = static_cast<uint16_t>(~(pending | pending << 8));
    for (int p = 0; p < planes; p += 2) {
      uint8_t* const at = ram + ((base + 8 * p) & mask);
      uint16_t pair = static_cast<uint16_t>(bytes >> (8 * p));
      if (pending != 0xFF) {
        uint16_t old;
        memcpy(&old, at, 2);
        pair = static_cast<uint16_t>((pair & ~keep) | (old & keep));
      }
      memcpy(at, &pair, 2);
    }
    return;
  }
  for (int p = 0; p < planes; p++) {
    const uint32_t a = base + (p >> 1) * 16 + (p & 1);
    uint8_t data = static_cast<uint8_t>(bytes >> (8 * p));
    if (pending != 0xFF) {
      clock(s, c, c.m());
      const uint8_t old = in_ram_banks(a) ? bus_read(s, a) : 0;
      data = static_cast<uint8_t>((data & pending) | (old & ~pending));
    }
    clock(s, c, c.m());
    if (in_ram_banks(a) && ram) ram[a & mask] = data;
  }
}

// Whether a PLOT draws its pixel (transparency): colour 0 is not drawn unless POR bit 0 says so;
// at 8 bpp all of COLR counts unless POR bit 3 freezes the high nibble.
GSU_INLINE bool plot_draws(const SuperFx* s) {
  const uint8_t opaque_bits = (s->scmr & 3) == 3 && !(s->por & 0x08) ? 0xFF : 0x0F;
  return (s->por & 0x01) || (s->colr & opaque_bits);
}

// The colour a PLOT draws at x, y: COLR, or under POR's dither (not at 8 bpp) one of its nibbles
// by the parity of x ^ y.
GSU_INLINE uint8_t plot_colour(const SuperFx* s, uint8_t x, uint8_t y) {
  const uint8_t colr = s->colr;
  if (!(s->por & 0x02) || (s->scmr & 3) == 3) return colr;
  return static_cast<uint8_t>((((x ^ y) & 1) ? colr >> 4 : colr) & 0x0F);
}

template <class C>
GSU_INLINE void plot(SuperFx* s, C& c) {
  const uint16_t x16 = s->r[1].value;
  const uint8_t x = x16 & 0xFF, y = s->r[2].value & 0xFF;
  if (plot_draws(s)) {
    const uint8_t colour = plot_colour(s, x, y);
    const uint16_t position = static_cast<uint16_t>((y << 5) + (x >> 3));
    const int bit = 7 - (x & 7);
    SuperFxPixelCache& primary = s->pixel_cache[0];
    SuperFxPixelCache& secondary = s->pixel_cache[1];
    if (position == primary.offset) {
      const uint8_t pending = static_cast<uint8_t>(primary.pending | 1u << bit);
      if (pending == 0xFF) {
        // The row is copied before this pixel's byte goes into it: a load of the whole row just
        // after the store of one byte of it waits until that store is done.
        if (secondary.pending) flush_row(s, c, secondary);
        secondary = primary;
        secondary.colour[bit] = colour;
        secondary.pending = 0xFF;
        primary.colour[bit] = colour;
        primary.pending = 0;
      } else {
        primary.colour[bit] = colour;
        primary.pending = pending;
      }
    } else {
      if (secondary.pending) flush_row(s, c, secondary);
      secondary = primary;
      primary.offset = position;
      primary.colour[bit] = colour;
      primary.pending = static_cast<uint8_t>(1u << bit);
    }
  }
  set_reg(s, 1, static_cast<uint16_t>(x16 + 1));
}

template <class C>
GSU_INLINE void rpix(SuperFx* s, C& c) {
  if (s->pixel_cache[1].pending) flush_row(s, c, s->pixel_cache[1]);
  if (s->pixel_cache[0].pending) flush_row(s, c, s->pixel_cache[0]);
  const uint8_t x = s->r[1].value & 0xFF, y = s->r[2].value & 0xFF;
  const uint32_t base = pixel_address(s->scbr, s->scmr, s->por, x, y);
  const int planes = plane_count(s->scmr);
  uint16_t result = 0;
  for (int p = 0; p < planes; p++) {
    clock(s, c, c.m());
    const uint32_t a = base + (p >> 1) * 16 + (p & 1);
    const uint8_t byte = in_ram_banks(a) ? bus_read(s, a) : 0;
    result |= static_cast<uint16_t>(((byte >> (7 - (x & 7))) & 1) << p);
  }
  set_reg(s, c.dst(), result);
  c.sfr &= ~kSfrS;
  set_flag(c, kSfrZ, result == 0);
}

}  // namespace

// The job log's stop time lives with the interface (superfx.cpp).
void superfx_job_stopped(SuperFx* sfx);

namespace {

__attribute__((noinline, cold)) void stop(SuperFx* s) {
  if (s->presentation && s->presentation->accepted) {
    s->presentation->accepted = 0;
    s->presentation->finished = 1;
  }
  if (s->capture_armed) {
    s->capture_armed = 0;
    if (s->enhancement_mode == 1) s->render_pending = 1;
  }
  if (!(s->cfgr & 0x80)) {
    s->sfr |= kSfrIrq;
    s->irq_line = 1;
  }
  superfx_job_stopped(s);
  s->prefetch = 0x01;
  s->current_address = 0xFFFFFFFFu;
  s->sfr &= ~(kSfrG | kSfrAlt1 | kSfrAlt2 | kSfrB);
  s->src_reg = s->dst_reg = 0;
}

// The record's own functions for what leaves the executor: the record is stored before and the
// core taken from it again after.
template <void (*kFn)(SuperFx*), class C>
GSU_INLINE void through_record(SuperFx* s, C& c) {
  save(c, s);
  kFn(s);
  load(c, s);
}

GSU_INLINE bool wide_plot(const SuperFx* s) { return s->plot_redirect && s->enhancement_mode == 1; }

// ---- Decoding ----

enum Operation : uint8_t {
  kOpStop, kOpNop, kOpCache, kOpLsr, kOpRol, kOpBranch,
  kOpTo, kOpMove, kOpWith, kOpFrom, kOpMoves, kOpAlt1, kOpAlt2, kOpAlt3,
  kOpStw, kOpStb, kOpLoop, kOpLdw, kOpLdb, kOpPlot, kOpRpix, kOpSwap, kOpColor, kOpCmode, kOpNot,
  kOpAdd, kOpAdc, kOpAddImm, kOpAdcImm, kOpSub, kOpSbc, kOpSubImm, kOpCmp,
  kOpMerge, kOpAnd, kOpBic, kOpAndImm, kOpBicImm, kOpMult, kOpUmult, kOpMultImm, kOpUmultImm,
  kOpSbk, kOpLink, kOpSex, kOpAsr, kOpDiv2, kOpRor, kOpJmp, kOpLjmp, kOpLob, kOpFmult, kOpLmult,
  kOpIbt, kOpLms, kOpSms, kOpHib, kOpOr, kOpXor, kOpOrImm, kOpXorImm,
  kOpInc, kOpGetc, kOpRamb, kOpRomb, kOpDec, kOpGetb, kOpGetbh, kOpGetbl, kOpGetbs,
  kOpIwt, kOpLm, kOpSm,
};

// The operation of an opcode under a prefix: mode is B << 2 | ALT2 << 1 | ALT1.
constexpr Operation decode(int mode, int op) {
  const int alt = mode & 3, n = op & 15;
  const bool b = mode & 4, alt1 = alt & 1;
  switch (op >> 4) {
    case 0x0: {
      constexpr Operation kLow[5] = {kOpStop, kOpNop, kOpCache, kOpLsr, kOpRol};
      return n < 5 ? kLow[n] : kOpBranch;
    }
    case 0x1: return b ? kOpMove : kOpTo;
    case 0x2: return kOpWith;
    case 0x3:
      if (n <= 0xB) return alt1 ? kOpStb : kOpStw;
      return n == 0xC ? kOpLoop : n == 0xD ? kOpAlt1 : n == 0xE ? kOpAlt2 : kOpAlt3;
    case 0x4:
      if (n <= 0xB) return alt1 ? kOpLdb : kOpLdw;
      if (n == 0xC) return alt1 ? kOpRpix : kOpPlot;
      if (n == 0xD) return kOpSwap;
      return n == 0xE ? (alt1 ? kOpCmode : kOpColor) : kOpNot;
    case 0x5: {
      constexpr Operation kRow[4] = {kOpAdd, kOpAdc, kOpAddImm, kOpAdcImm};
      return kRow[alt];
    }
    case 0x6: {
      constexpr Operation kRow[4] = {kOpSub, kOpSbc, kOpSubImm, kOpCmp};
      return kRow[alt];
    }
    case 0x7: {
      constexpr Operation kRow[4] = {kOpAnd, kOpBic, kOpAndImm, kOpBicImm};
      return n == 0 ? kOpMerge : kRow[alt];
    }
    case 0x8: {
      constexpr Operation kRow[4] = {kOpMult, kOpUmult, kOpMultImm, kOpUmultImm};
      return kRow[alt];
    }
    case 0x9:
      if (n == 0) return kOpSbk;
      if (n <= 4) return kOpLink;
      if (n == 5) return kOpSex;
      if (n == 6) return alt1 ? kOpDiv2 : kOpAsr;
      if (n == 7) return kOpRor;
      if (n <= 0xD) return alt1 ? kOpLjmp : kOpJmp;
      return n == 0xE ? kOpLob : (alt1 ? kOpLmult : kOpFmult);
    case 0xA: return alt == 0 ? kOpIbt : alt == 2 ? kOpSms : kOpLms;
    case 0xB: return b ? kOpMoves : kOpFrom;
    case 0xC: {
      constexpr Operation kRow[4] = {kOpOr, kOpXor, kOpOrImm, kOpXorImm};
      return n == 0 ? kOpHib : kRow[alt];
    }
    case 0xD: return n < 0xF ? kOpInc : alt == 2 ? kOpRamb : alt == 3 ? kOpRomb : kOpGetc;
    case 0xE: {
      constexpr Operation kRow[4] = {kOpGetb, kOpGetbh, kOpGetbl, kOpGetbs};
      return n < 0xF ? kOpDec : kRow[alt];
    }
    default: return alt == 0 ? kOpIwt : alt == 2 ? kOpSm : kOpLm;
  }
}

// Index (SFR & (B | ALT2 | ALT1)) | opcode: rows 0-3 and 16-19 of 256.
struct DecodeTable {
  Operation at[kSfrB + 0x400];
  constexpr DecodeTable() : at() {
    for (int i = 0; i < kSfrB + 0x400; i++) at[i] = decode(((i >> 8) & 3) | ((i >> 10) & 4), i & 0xFF);
  }
};
constexpr DecodeTable kDecode;

// Whether the branch of opcode 05-0F is taken, one bit per value of SFR bits 1-4 (Z, CY, S, OV).
struct BranchTable {
  uint16_t taken[16];
  constexpr BranchTable() : taken() {
    for (int op = 5; op < 16; op++) {
      for (int f = 0; f < 16; f++) {
        const bool z = f & 1, cy = f & 2, sgn = f & 4, ov = f & 8;
        const bool conditions[11] = {true, sgn == ov, sgn != ov, !z, z, !sgn, sgn, !cy, cy, !ov, ov};
        if (conditions[op - 5]) taken[op] = static_cast<uint16_t>(taken[op] | 1u << f);
      }
    }
  }
};
constexpr BranchTable kBranches;

// ---- Pixel spans ----
//
// Drawing code fills a span one pixel a LOOP: `loop; plot` with R13 at the LOOP and the PLOT in
// its delay slot, or `plot; loop; nop` with R13 at the PLOT. When a run's LOOP jumps back into
// either, with every byte of it inside the fetch's window, the iterations that follow go in a
// loop of their own with R1, R12 and the primary pixel cache in locals: each step does what the
// step by step run does (the fetch from the window, the pixel and the flush of a row, the count)
// and the loop stops where that run would stop. The window is open, so neither buffer counts
// down, and nothing in the loop starts one.

enum SpanForm { kNoSpan, kSpanPlotInSlot, kSpanPlotLoopNop };

// Which span R15 (just set from R13 by a LOOP) leads into, with the delay slot's byte prefetched.
template <class C>
GSU_INLINE SpanForm span_form(const SuperFx* s, const C& c) {
  const uint32_t off = static_cast<uint32_t>(s->r[15].value) - c.window;
  if (off >= 15) return kNoSpan;
  const uint8_t* const b = c.line + off;
  SpanForm form = kNoSpan;
  if (c.prefetch == 0x4C && b[0] == 0x3C && b[1] == 0x4C)
    form = kSpanPlotInSlot;
  else if (c.prefetch == 0x01 && off < 14 && b[0] == 0x4C && b[1] == 0x3C && b[2] == 0x01)
    form = kSpanPlotLoopNop;
  return form != kNoSpan && !wide_plot(s) ? form : kNoSpan;
}

// The iterations of a span from the step after its LOOP jumped, on a copy of the run's core
// (passed and returned by value, so that the run's own stays in registers). The cycle's steps
// fetch R13 + i in turn: with k of them, after step i R15 is R13 + i + 1, before the first (and
// after a LOOP that jumped) it is R13; the last fetched byte is the one prefetched.
template <SpanForm kForm, class C>
__attribute__((noinline)) C run_span(SuperFx* s, C c) {
  constexpr int k = kForm == kSpanPlotInSlot ? 2 : 3;
  SuperFxReg* const r = s->r;
  const uint16_t t = r[15].value;
  uint16_t x = r[1].value, count = r[12].value;
  const uint8_t y = r[2].value & 0xFF;
  const bool drawn = plot_draws(s);
  const uint8_t colour_at[2] = {plot_colour(s, 0, y), plot_colour(s, 1, y)};  // by x & 1
  SuperFxPixelCache& secondary = s->pixel_cache[1];
  uint16_t offset = s->pixel_cache[0].offset;
  uint8_t pending = s->pixel_cache[0].pending;
  uint64_t colours = colours_of(s->pixel_cache[0]);
  bool plotted = false;
  // The colours of a row's pixels, pixel j (x & 7) in byte 7 - j as the cache holds them.
  const uint64_t row_colours =
      colour_at[1] * 0x0001000100010001ull | static_cast<uint64_t>(colour_at[0]) * 0x0100010001000100ull;
  // An iteration's fetches, and the clocks owed from which eight iterations stop at none of their
  // steps, whatever the two rows they flush cost (a row not full reads its bytes first).
  constexpr int64_t per = k * c.h;
  const int64_t safe_row = 6 + 8 * per + 4 * plane_count(s->scmr) * c.m();

  int last;  // R13 + last is the byte fetched last
  uint16_t pc;  // R15 where the loop stops
  for (;;) {
    if (drawn && c.owed >= safe_row && count > 8 && (x & 7) == 0) {
      // Eight iterations from a character's left edge, into a row the primary cache does not
      // hold: its first pixel moves the primary to the secondary (flushing the secondary's row),
      // its last fills the row, which moves to the secondary (flushing the former primary's).
      const uint16_t position = static_cast<uint16_t>((y << 5) + ((x & 0xFF) >> 3));
      if (position != offset) {
        if (secondary.pending) flush_row(s, c, secondary);
        if (pending) {
          secondary.offset = offset;
          memcpy(secondary.colour, &colours, 8);
          secondary.pending = pending;
          flush_row(s, c, secondary);
        }
        secondary.offset = position;
        memcpy(secondary.colour, &row_colours, 8);
        secondary.pending = 0xFF;
        offset = position;
        colours = row_colours;
        pending = 0;
        x = static_cast<uint16_t>(x + 8);
        count = static_cast<uint16_t>(count - 8);
        c.owed -= 8 * per;
        plotted = true;
        continue;
      }
    }
    if (c.owed < 6) {
      last = k - 1;
      pc = t;
      break;
    }
    if constexpr (kForm == kSpanPlotLoopNop) {
      c.owed -= c.h;  // NOP, fetching the PLOT
      if (c.owed < 6) {
        last = 0;
        pc = static_cast<uint16_t>(t + 1);
        break;
      }
    }
    c.owed -= c.h;  // PLOT, fetching the LOOP
    const uint8_t xb = x & 0xFF;
    if (drawn) {
      const uint16_t position = static_cast<uint16_t>((y << 5) + (xb >> 3));
      const int shift = 8 * (7 - (xb & 7));
      const uint8_t bit = static_cast<uint8_t>(0x80u >> (xb & 7));
      const uint64_t with = (colours & ~(0xFFull << shift)) | static_cast<uint64_t>(colour_at[xb & 1]) << shift;
      if (position == offset) {
        if ((pending | bit) == 0xFF) {
          if (secondary.pending) flush_row(s, c, secondary);
          secondary.offset = offset;
          memcpy(secondary.colour, &with, 8);
          secondary.pending = 0xFF;
          pending = 0;
        } else {
          pending |= bit;
        }
      } else {
        if (secondary.pending) flush_row(s, c, secondary);
        secondary.offset = offset;
        memcpy(secondary.colour, &colours, 8);
        secondary.pending = pending;
        offset = position;
        pending = bit;
      }
      colours = with;
    }
    x++;
    plotted = true;
    if (c.owed < 6) {
      last = k - 2;
      pc = static_cast<uint16_t>(t + k - 1);
      break;
    }
    c.owed -= c.h;  // LOOP, fetching the delay slot's byte
    if (--count == 0) {
      last = k - 1;
      pc = static_cast<uint16_t>(t + k);
      break;
    }
  }
  r[15].value = pc;
  c.address = c.bank | static_cast<uint16_t>(t + last);
  c.prefetch = c.line[static_cast<uint32_t>(t) - c.window + last];
  if (plotted) set_reg(s, 1, x);
  r[12].value = count;  // the LOOP before the span set its flag
  set_sz(c, count);
  s->pixel_cache[0].offset = offset;
  s->pixel_cache[0].pending = pending;
  memcpy(s->pixel_cache[0].colour, &colours, 8);
  return c;
}

// ---- The executor ----

template <class C>
GSU_INLINE void add(SuperFx* s, C& c, uint16_t vs, uint16_t operand, uint32_t carry) {
  const uint32_t result = vs + operand + carry;
  const uint16_t v = static_cast<uint16_t>(result);
  set_flag(c, kSfrOv, (~(vs ^ operand) & (operand ^ result)) & 0x8000);
  set_flag(c, kSfrCy, result > 0xFFFF);
  set_result(s, c, v);
}

template <class C>
GSU_INLINE void subtract(SuperFx* s, C& c, uint16_t vs, uint16_t operand, int32_t borrow, bool store) {
  const int32_t result = static_cast<int32_t>(vs) - static_cast<int32_t>(operand) - borrow;
  const uint16_t v = static_cast<uint16_t>(result);
  set_flag(c, kSfrOv, ((vs ^ operand) & (vs ^ v)) & 0x8000);
  set_flag(c, kSfrCy, result >= 0);
  set_sz(c, v);
  if (store) set_reg(s, c.dst(), v);
}

template <class C>
GSU_INLINE void multiply(SuperFx* s, C& c, uint16_t vs, uint16_t operand, bool is_unsigned) {
  const uint16_t v = is_unsigned
                         ? static_cast<uint16_t>((vs & 0xFF) * (operand & 0xFF))
                         : static_cast<uint16_t>(static_cast<int8_t>(vs & 0xFF) * static_cast<int8_t>(operand & 0xFF));
  set_result(s, c, v);
  if (!(s->cfgr & 0x20)) clock(s, c, c.h);
}

template <class C>
GSU_INLINE void fraction_multiply(SuperFx* s, C& c, uint16_t vs, bool low_word) {
  const int32_t p = static_cast<int32_t>(static_cast<int16_t>(vs)) * static_cast<int16_t>(s->r[6].value);
  const uint32_t up = static_cast<uint32_t>(p);
  if (low_word) set_reg(s, 4, static_cast<uint16_t>(up & 0xFFFF));
  set_reg(s, c.dst(), static_cast<uint16_t>(up >> 16));
  set_flag(c, kSfrS, up & 0x80000000u);
  set_flag(c, kSfrZ, (up >> 16) == 0);
  set_flag(c, kSfrCy, up & 0x8000);
  clock(s, c, ((s->cfgr & 0x20) ? 3 : 7) * c.h);
}

// ASR, and DIV2, which takes $FFFF to 0 rather than to itself.
template <class C>
GSU_INLINE void shift_right(SuperFx* s, C& c, uint16_t vs, bool div2) {
  const uint16_t v = div2 && vs == 0xFFFF ? 0 : static_cast<uint16_t>((vs >> 1) | (vs & 0x8000));
  set_flag(c, kSfrCy, vs & 1);
  set_result(s, c, v);
}

template <class C>
GSU_INLINE uint16_t fetch_word(SuperFx* s, C& c) {
  const uint8_t lo = fetch_immediate(s, c);
  const uint8_t hi = fetch_immediate(s, c);
  return static_cast<uint16_t>(lo | hi << 8);
}

// How a step ends after its instruction: kEndAny when it may have written R14 or R15 through the
// register file (a register index or a call out of the executor), kEndPlain when it wrote
// neither, kEndJump when it wrote R15 itself (without its modified flag) and not R14.
enum StepEnd { kEndStop, kEndAny, kEndPlain, kEndJump };

template <class C>
GSU_INLINE StepEnd reset_prefix(C& c, StepEnd end) {
  c.reset_prefix();
  return end;
}

// LOOP: R12 counts down, and R15 goes to R13 (true) unless the count reached 0.
template <class C>
GSU_INLINE bool loop_jumps(SuperFx* s, C& c) {
  const uint16_t v = static_cast<uint16_t>(s->r[12].value - 1);
  set_reg(s, 12, v);
  set_sz(c, v);
  c.reset_prefix();
  if (v == 0) return false;
  s->r[15].value = s->r[13].value;
  return true;
}

template <bool kSpans = false, class C>
GSU_INLINE StepEnd execute(SuperFx* s, C& c, uint8_t op) {
  // A quick step has an executor of its own, which a call with other template arguments would
  // pass over for this one without a word.
  static_assert(!requires { C::kQuickStep; }, "a quick step's instruction goes to its own executor");
  const int n = op & 0x0F;
  SuperFxReg* const r = s->r;
  // The three instructions of a pixel loop (PLOT, LOOP and the NOP in its delay slot) go by
  // compares ahead of the table's one jump, which every other instruction takes. Not in a single
  // step's whole way, which they seldom take (see QuickCore).
  Operation operation;
  if (!kSingleStep<C> && op == 0x4C && !(c.decode_bits() & kPrefixAlt1))
    operation = kOpPlot;
  else if (!kSingleStep<C> && op == 0x3C)
    operation = kOpLoop;
  else if (!kSingleStep<C> && op == 0x01)
    operation = kOpNop;
  else
    operation = kDecode.at[c.decode_bits() | op];
  switch (operation) {
    case kOpStop:
      through_record<stop>(s, c);
      return kEndStop;
    case kOpNop:
      return reset_prefix(c, kEndPlain);
    case kOpCache:
      if (s->cbr != (r[15].value & 0xFFF0)) {
        s->cbr = r[15].value & 0xFFF0;
        for (uint8_t& v : s->cache_valid) v = 0;
        c.close_window();
      }
      return reset_prefix(c, kEndPlain);
    case kOpLsr: {
      const uint16_t vs = r[c.src()].value;
      set_flag(c, kSfrCy, vs & 1);
      set_result(s, c, vs >> 1);
      return reset_prefix(c, kEndAny);
    }
    case kOpRol: {
      const uint16_t vs = r[c.src()].value;
      const uint16_t v = static_cast<uint16_t>(vs << 1 | ((c.sfr & kSfrCy) ? 1 : 0));
      set_flag(c, kSfrCy, vs & 0x8000);
      set_result(s, c, v);
      return reset_prefix(c, kEndAny);
    }
    case kOpBranch: {
      const int8_t disp = static_cast<int8_t>(fetch_immediate(s, c));
      // Branches keep the prefix state.
      if (!((kBranches.taken[n] >> ((c.sfr >> 1) & 15)) & 1)) return kEndPlain;
      r[15].value = static_cast<uint16_t>(r[15].value + disp);
      return kEndJump;
    }
    case kOpTo:
      c.to(n);
      return kEndPlain;
    case kOpMove:
      set_reg(s, n, r[c.src()].value);
      return reset_prefix(c, kEndAny);
    case kOpWith:
      c.with(n);
      return kEndPlain;
    case kOpFrom:
      c.from(n);
      return kEndPlain;
    case kOpMoves: {
      const uint16_t v = r[n].value;
      set_flag(c, kSfrOv, v & 0x80);
      set_result(s, c, v);
      return reset_prefix(c, kEndAny);
    }
    case kOpAlt1:
      c.alt(kPrefixAlt1);
      return kEndPlain;
    case kOpAlt2:
      c.alt(kPrefixAlt2);
      return kEndPlain;
    case kOpAlt3:
      c.alt(kPrefixAlt1 | kPrefixAlt2);
      return kEndPlain;
    case kOpStw:
      ram_write_word(s, c, r[n].value, r[c.src()].value);
      return reset_prefix(c, kEndPlain);
    case kOpStb: {
      const uint16_t a = r[n].value;
      s->last_ram_address = a;
      ram_write_byte(s, c, a, r[c.src()].value & 0xFF);
      return reset_prefix(c, kEndPlain);
    }
    case kOpLoop: {
      if (!loop_jumps(s, c)) return kEndPlain;
      if constexpr (kSpans) {
        const SpanForm form = span_form(s, c);
        if (form == kSpanPlotInSlot)
          c = run_span<kSpanPlotInSlot>(s, c);
        else if (form == kSpanPlotLoopNop)
          c = run_span<kSpanPlotLoopNop>(s, c);
      }
      return kEndJump;
    }
    case kOpLdw:
      set_reg(s, c.dst(), ram_read_word(s, c, r[n].value));
      return reset_prefix(c, kEndAny);
    case kOpLdb: {
      const uint16_t a = r[n].value;
      s->last_ram_address = a;
      set_reg(s, c.dst(), read_ram_buffer(s, c, a));
      return reset_prefix(c, kEndAny);
    }
    case kOpPlot:
      if (wide_plot(s)) [[unlikely]]
        through_record<superfx_wide_plot>(s, c);
      else
        plot(s, c);
      return reset_prefix(c, kEndPlain);
    case kOpRpix:
      if (wide_plot(s)) [[unlikely]]
        through_record<superfx_wide_rpix>(s, c);
      else
        rpix(s, c);
      return reset_prefix(c, kEndAny);
    case kOpSwap: {
      const uint16_t vs = r[c.src()].value;
      set_result(s, c, static_cast<uint16_t>(vs << 8 | vs >> 8));
      return reset_prefix(c, kEndAny);
    }
    case kOpColor:
      apply_colour(s, r[c.src()].value & 0xFF);
      return reset_prefix(c, kEndPlain);
    case kOpCmode:
      s->por = r[c.src()].value & 0x1F;
      return reset_prefix(c, kEndPlain);
    case kOpNot:
      set_result(s, c, static_cast<uint16_t>(~r[c.src()].value));
      return reset_prefix(c, kEndAny);
    case kOpAdd:
      add(s, c, r[c.src()].value, r[n].value, 0);
      return reset_prefix(c, kEndAny);
    case kOpAdc:
      add(s, c, r[c.src()].value, r[n].value, (c.sfr & kSfrCy) ? 1 : 0);
      return reset_prefix(c, kEndAny);
    case kOpAddImm:
      add(s, c, r[c.src()].value, static_cast<uint16_t>(n), 0);
      return reset_prefix(c, kEndAny);
    case kOpAdcImm:
      add(s, c, r[c.src()].value, static_cast<uint16_t>(n), (c.sfr & kSfrCy) ? 1 : 0);
      return reset_prefix(c, kEndAny);
    case kOpSub:
      subtract(s, c, r[c.src()].value, r[n].value, 0, true);
      return reset_prefix(c, kEndAny);
    case kOpSbc:
      subtract(s, c, r[c.src()].value, r[n].value, (c.sfr & kSfrCy) ? 0 : 1, true);
      return reset_prefix(c, kEndAny);
    case kOpSubImm:
      subtract(s, c, r[c.src()].value, static_cast<uint16_t>(n), 0, true);
      return reset_prefix(c, kEndAny);
    case kOpCmp:
      subtract(s, c, r[c.src()].value, r[n].value, 0, false);
      return reset_prefix(c, kEndAny);
    case kOpMerge: {
      const uint16_t v = static_cast<uint16_t>((r[7].value & 0xFF00) | (r[8].value >> 8));
      set_reg(s, c.dst(), v);
      set_flag(c, kSfrS, v & 0x8080);
      set_flag(c, kSfrOv, v & 0xC0C0);
      set_flag(c, kSfrCy, v & 0xE0E0);
      set_flag(c, kSfrZ, v & 0xF0F0);
      return reset_prefix(c, kEndAny);
    }
    case kOpAnd:
      set_result(s, c, r[c.src()].value & r[n].value);
      return reset_prefix(c, kEndAny);
    case kOpBic:
      set_result(s, c, r[c.src()].value & ~r[n].value);
      return reset_prefix(c, kEndAny);
    case kOpAndImm:
      set_result(s, c, r[c.src()].value & n);
      return reset_prefix(c, kEndAny);
    case kOpBicImm:
      set_result(s, c, r[c.src()].value & ~n);
      return reset_prefix(c, kEndAny);
    case kOpMult:
      multiply(s, c, r[c.src()].value, r[n].value, false);
      return reset_prefix(c, kEndAny);
    case kOpUmult:
      multiply(s, c, r[c.src()].value, r[n].value, true);
      return reset_prefix(c, kEndAny);
    case kOpMultImm:
      multiply(s, c, r[c.src()].value, static_cast<uint16_t>(n), false);
      return reset_prefix(c, kEndAny);
    case kOpUmultImm:
      multiply(s, c, r[c.src()].value, static_cast<uint16_t>(n), true);
      return reset_prefix(c, kEndAny);
    case kOpSbk:
      ram_write_word(s, c, s->last_ram_address, r[c.src()].value);
      return reset_prefix(c, kEndPlain);
    case kOpLink:
      set_reg(s, 11, static_cast<uint16_t>(r[15].value + n));
      return reset_prefix(c, kEndPlain);
    case kOpSex:
      set_result(s, c, static_cast<uint16_t>(static_cast<int8_t>(r[c.src()].value & 0xFF)));
      return reset_prefix(c, kEndAny);
    case kOpAsr:
      shift_right(s, c, r[c.src()].value, false);
      return reset_prefix(c, kEndAny);
    case kOpDiv2:
      shift_right(s, c, r[c.src()].value, true);
      return reset_prefix(c, kEndAny);
    case kOpRor: {
      const uint16_t vs = r[c.src()].value;
      const uint16_t v = static_cast<uint16_t>(((c.sfr & kSfrCy) ? 0x8000 : 0) | vs >> 1);
      set_flag(c, kSfrCy, vs & 1);
      set_result(s, c, v);
      return reset_prefix(c, kEndAny);
    }
    case kOpJmp:
      r[15].value = r[n].value;
      c.reset_prefix();
      return kEndJump;
    case kOpLjmp: {
      const uint16_t vs = r[c.src()].value;
      s->pbr = r[n].value & 0x7F;
      c.bank = static_cast<uint32_t>(s->pbr) << 16;
      r[15].value = vs;
      s->cbr = vs & 0xFFF0;
      for (uint8_t& v : s->cache_valid) v = 0;
      c.close_window();
      c.reset_prefix();
      return kEndJump;
    }
    case kOpLob:
      set_byte_result(s, c, r[c.src()].value & 0xFF);
      return reset_prefix(c, kEndAny);
    case kOpFmult:
      fraction_multiply(s, c, r[c.src()].value, false);
      return reset_prefix(c, kEndAny);
    case kOpLmult:
      fraction_multiply(s, c, r[c.src()].value, true);
      return reset_prefix(c, kEndAny);
    case kOpIbt: {
      const uint8_t imm = fetch_immediate(s, c);
      set_reg(s, n, static_cast<uint16_t>(static_cast<int8_t>(imm)));
      return reset_prefix(c, kEndAny);
    }
    case kOpLms: {
      const uint8_t imm = fetch_immediate(s, c);
      set_reg(s, n, ram_read_word(s, c, static_cast<uint16_t>(imm << 1)));
      return reset_prefix(c, kEndAny);
    }
    case kOpSms: {
      const uint8_t imm = fetch_immediate(s, c);
      ram_write_word(s, c, static_cast<uint16_t>(imm << 1), r[n].value);
      return reset_prefix(c, kEndPlain);
    }
    case kOpHib:
      set_byte_result(s, c, r[c.src()].value >> 8);
      return reset_prefix(c, kEndAny);
    case kOpOr:
      set_result(s, c, r[c.src()].value | r[n].value);
      return reset_prefix(c, kEndAny);
    case kOpXor:
      set_result(s, c, r[c.src()].value ^ r[n].value);
      return reset_prefix(c, kEndAny);
    case kOpOrImm:
      set_result(s, c, r[c.src()].value | n);
      return reset_prefix(c, kEndAny);
    case kOpXorImm:
      set_result(s, c, r[c.src()].value ^ n);
      return reset_prefix(c, kEndAny);
    case kOpInc: {
      const uint16_t v = static_cast<uint16_t>(r[n].value + 1);
      set_reg(s, n, v);
      set_sz(c, v);
      return reset_prefix(c, kEndAny);
    }
    case kOpDec: {
      const uint16_t v = static_cast<uint16_t>(r[n].value - 1);
      set_reg(s, n, v);
      set_sz(c, v);
      return reset_prefix(c, kEndAny);
    }
    case kOpGetc:
      wait_rom(s, c);
      apply_colour(s, s->rom_data);
      return reset_prefix(c, kEndPlain);
    case kOpRamb:
      wait_ram(s, c);
      s->rambr = r[c.src()].value & 1;
      return reset_prefix(c, kEndPlain);
    case kOpRomb:
      wait_rom(s, c);
      s->rombr = r[c.src()].value & 0x7F;
      return reset_prefix(c, kEndPlain);
    case kOpGetb:
      wait_rom(s, c);
      set_reg(s, c.dst(), s->rom_data);
      return reset_prefix(c, kEndAny);
    case kOpGetbh:
      wait_rom(s, c);
      set_reg(s, c.dst(), static_cast<uint16_t>(s->rom_data << 8 | (r[c.src()].value & 0xFF)));
      return reset_prefix(c, kEndAny);
    case kOpGetbl:
      wait_rom(s, c);
      set_reg(s, c.dst(), static_cast<uint16_t>((r[c.src()].value & 0xFF00) | s->rom_data));
      return reset_prefix(c, kEndAny);
    case kOpGetbs:
      wait_rom(s, c);
      set_reg(s, c.dst(), static_cast<uint16_t>(static_cast<int8_t>(s->rom_data)));
      return reset_prefix(c, kEndAny);
    case kOpIwt:
      set_reg(s, n, fetch_word(s, c));
      return reset_prefix(c, kEndAny);
    case kOpLm:
      set_reg(s, n, ram_read_word(s, c, fetch_word(s, c)));
      return reset_prefix(c, kEndAny);
    case kOpSm: {
      const uint16_t word = fetch_word(s, c);
      ram_write_word(s, c, word, r[n].value);
      return reset_prefix(c, kEndPlain);
    }
    default:
      __builtin_unreachable();  // the table holds nothing else
  }
}

// One step of a running GSU (steps 3 to 6 of a step; the caller has tested G and the hooks);
// false when it stopped the GSU (which still ends as every step ends). R15's modified flag is
// clear when it starts: the caller clears it before a run's first step, and every step ends with
// it clear. So does R14's, but the S-CPU may have set it since the run's last step: the first
// step of a run is exact and tests both flags whatever the instruction wrote; the steps after it
// test them only after an instruction that may have written R14 or R15 through the register file.
template <bool kExact, class C>
GSU_INLINE bool step(SuperFx* s, C& c) {
  const uint8_t op = c.prefetch;
  const uint16_t pc = s->r[15].value;
  c.set_address(s, c.bank | pc);
  c.prefetch = fetch(s, c, pc);
  const StepEnd end = execute<!kExact && C::kSpans>(s, c, op);
  if (!kExact) {
    if (end == kEndPlain) {
      s->r[15].value++;
      return true;
    }
    if (end == kEndJump) return true;
  } else if (end == kEndJump) {
    s->r[15].modified = 1;
  }
  const bool running = end != kEndStop;
  if (!(s->r[14].modified | s->r[15].modified)) [[likely]] {
    s->r[15].value++;
    return running;
  }
  if (s->r[14].modified) {
    s->r[14].modified = 0;
    c.sfr |= kSfrR;
    s->rom_countdown = static_cast<uint32_t>(c.m());
    c.set_busy();
  }
  if (s->r[15].modified)
    s->r[15].modified = 0;
  else
    s->r[15].value++;
  return running;
}

// Steps on the core at one CLSR while at least 6 clocks are owed, to the STOP that ends the job
// at most. G is set and R15's modified flag clear. A function of its own for each CLSR: inside
// superfx_run with the other the compiler kept less of the core in registers.
template <int kH>
__attribute__((noinline)) void run_steps(SuperFx* s) {
  Core<kH> c;
  load(c, s);
  if (step<true>(s, c) && c.owed >= 6)
    while (step<false>(s, c) && c.owed >= 6) {
    }
  save(c, s);
}

// One step, on the record itself.
template <int kH>
GSU_INLINE void run_step(SuperFx* s) {
  RecordCore<kH> c(s);
  step<true>(s, c);
  save(c, s);
}

// A single step of the record after the S-CPU's writes: the hooks, then one step.
__attribute__((noinline)) void run_one_whole(SuperFx* s) {
  if (s->hook_count && s->current_address != 0xFFFFFFFFu && superfx_enh_hook_check(s)) return;
  s->r[15].modified = 0;
  if (s->clsr)
    run_step<1>(s);
  else
    run_step<2>(s);
}

// The core of a quick step: a single step of NOP, LOOP (kLoop) or PLOT, with no hook armed, both
// buffers idle and the fetch in a valid cache line, whose byte the core takes at once. Such a step
// calls nothing, and superfx_run_one keeps NOP and LOOP in call-clobbered registers and saves none
// of its caller's. Any other step leaves superfx_run_one before it has changed anything and goes
// the whole way.
template <int kH, bool kLoop>
struct QuickCore : RecordCore<kH> {
  static constexpr bool kQuickStep = true;
  uint8_t fetched;  // the cache byte at R15
  // offset: R15 - CBR, the fetch's place in the cache.
  GSU_INLINE QuickCore(SuperFx* record, uint32_t offset) : RecordCore<kH>(record), fetched(record->cache[offset]) {
    this->busy = false;
  }
};

// step<true> fetches for a quick step here: a cache hit.
template <int kH, bool kLoop>
GSU_INLINE uint8_t fetch(SuperFx*, QuickCore<kH, kLoop>& c, uint16_t) {
  c.owed -= c.h;
  return c.fetched;
}

// step<true> executes a quick step's instruction here: LOOP and NOP as execute has them, and what
// is left of a PLOT whose pixel went in before the step (quick_plot). It takes step's template
// argument as the executor does (a quick step never goes on through a span).
template <bool kSpans = false, int kH, bool kLoop>
GSU_INLINE StepEnd execute(SuperFx* s, QuickCore<kH, kLoop>& c, uint8_t) {
  if constexpr (kLoop) return loop_jumps(s, c) ? kEndJump : kEndPlain;
  return reset_prefix(c, kEndPlain);
}

// Whether the next single step may be a quick one, with offset the fetch's place in the cache: no
// hook is armed, both buffers are idle and the fetch hits a valid cache line.
GSU_INLINE bool quick_fetch(const SuperFx* s, uint32_t& offset) {
  if (s->hook_count || (s->rom_countdown | s->ram_countdown)) return false;
  offset = static_cast<uint16_t>(s->r[15].value - s->cbr);
  return offset < 512 && s->cache_valid[offset >> 4];
}

template <int kH, bool kLoop>
GSU_INLINE void run_quick_step(SuperFx* s, uint32_t offset) {
  QuickCore<kH, kLoop> c(s, offset);
  s->r[15].modified = 0;
  step<true>(s, c);
  save(c, s);
}

// PLOT as plot has it when the pixel only joins the primary cache's row and does not complete it,
// or is not drawn: true when it did so, false when it did nothing. ALT1 is clear (not RPIX).
GSU_INLINE bool quick_plot(SuperFx* s) {
  if (wide_plot(s)) return false;
  const uint16_t x16 = s->r[1].value;
  const uint8_t x = x16 & 0xFF, y = s->r[2].value & 0xFF;
  if (plot_draws(s)) {
    SuperFxPixelCache& primary = s->pixel_cache[0];
    const int bit = 7 - (x & 7);
    const uint8_t pending = static_cast<uint8_t>(primary.pending | 1u << bit);
    if (static_cast<uint16_t>((y << 5) + (x >> 3)) != primary.offset || pending == 0xFF) return false;
    primary.colour[bit] = plot_colour(s, x, y);
    primary.pending = pending;
  }
  set_reg(s, 1, static_cast<uint16_t>(x16 + 1));
  return true;
}

// What plot needs of a core in a quick step: the clocks of its flushes, counted from 0, as neither
// buffer counts down.
template <int kH>
struct PixelCore {
  int64_t owed = 0;
  uint16_t sfr = 0;
  bool busy = false;
  static constexpr int64_t h = kH;
  static constexpr int64_t m() { return kH + 4; }
};

// The quick step of a PLOT that moves a pixel row (or is widescreen, which goes the whole way):
// plot itself, ahead of the step as in quick_plot, on a core of its own, so that no more than
// the record and the fetch's place are kept through its flushes. The step adds their clocks to the
// fetch's.
template <int kH>
__attribute__((noinline)) void run_quick_plot_rows(SuperFx* s, uint32_t offset) {
  if (wide_plot(s)) {
    run_one_whole(s);
    return;
  }
  PixelCore<kH> pixels;
  plot(s, pixels);
  QuickCore<kH, false> c(s, offset);
  c.owed += pixels.owed;
  s->r[15].modified = 0;
  step<true>(s, c);
  save(c, s);
}

// The quick step of a PLOT, in a function of its own: its pixel takes more registers than the
// other quick steps. The pixel goes in first, as a fetch that hits the cache with the buffers idle
// touches nothing of it.
template <int kH>
__attribute__((noinline)) void run_quick_plot(SuperFx* s, uint32_t offset) {
  if (quick_plot(s))
    run_quick_step<kH, false>(s, offset);
  else
    run_quick_plot_rows<kH>(s, offset);
}

__attribute__((noinline, cold)) void run_idle_step(SuperFx* s) { superfx_step_clocks(s, 6); }

// The record's own functions run on a core at the record's CLSR, loaded before and stored after.
template <class F>
void with_core(SuperFx* s, F&& f) {
  if (s->clsr) {
    Core<1> c;
    load(c, s);
    f(c);
    save(c, s);
  } else {
    Core<2> c;
    load(c, s);
    f(c);
    save(c, s);
  }
}

}  // namespace

void superfx_step_clocks(SuperFx* s, uint32_t n) {
  with_core(s, [&](auto& c) { clock(s, c, n); });
}

uint8_t superfx_read_opcode(SuperFx* s, uint16_t pc) {
  uint8_t v = 0;
  with_core(s, [&](auto& c) { v = fetch(s, c, pc); });
  return v;
}

uint8_t superfx_read_ram_buffer(SuperFx* s, uint16_t address) {
  uint8_t v = 0;
  with_core(s, [&](auto& c) { v = read_ram_buffer(s, c, address); });
  return v;
}

uint32_t superfx_pixel_address(uint8_t scbr, uint8_t scmr, uint8_t por, uint8_t x, uint8_t y) {
  return pixel_address(scbr, scmr, por, x, y);
}

void superfx_flush_pixel(SuperFx* s, SuperFxPixelCache* cache) {
  if (!cache->pending) return;
  with_core(s, [&](auto& c) { flush_row(s, c, *cache); });
}

uint8_t superfx_peek_pixel(const SuperFx* s, const uint8_t* ram, uint8_t x, uint8_t y) {
  const uint32_t base = pixel_address(s->scbr, s->scmr, s->por, x, y);
  const int planes = plane_count(s->scmr);
  uint8_t result = 0;
  for (int p = 0; p < planes; p++) {
    const uint32_t a = base + (p >> 1) * 16 + (p & 1);
    const uint8_t byte = in_ram_banks(a) && ram ? ram[a & s->ram_mask] : 0;
    result |= static_cast<uint8_t>(((byte >> (7 - (x & 7))) & 1) << p);
  }
  return result;
}

void superfx_instruction(SuperFx* s, uint8_t op) {
  with_core(s, [&](auto& c) {
    if (execute(s, c, op) == kEndJump) s->r[15].modified = 1;
  });
}

// NOP, LOOP and PLOT take quick steps when their fetch may.
void superfx_run_one(SuperFx* s) {
  if (!(s->sfr & kSfrG)) [[unlikely]] {
    run_idle_step(s);
    return;
  }
  uint32_t offset;
  switch (s->prefetch) {
    case 0x01:
      if (!quick_fetch(s, offset)) break;
      s->clsr ? run_quick_step<1, false>(s, offset) : run_quick_step<2, false>(s, offset);
      return;
    case 0x3C:
      if (!quick_fetch(s, offset)) break;
      s->clsr ? run_quick_step<1, true>(s, offset) : run_quick_step<2, true>(s, offset);
      return;
    case 0x4C:  // PLOT, or RPIX after ALT1
      if ((s->sfr & kSfrAlt1) || !quick_fetch(s, offset)) break;
      s->clsr ? run_quick_plot<1>(s, offset) : run_quick_plot<2>(s, offset);
      return;
  }
  run_one_whole(s);
}

void superfx_run(SuperFx* s, int max_steps) {
  // Every step costs a clock at least, so a debt of at most max_steps + 5 clocks cannot reach the
  // guard; a larger one (or a hook) goes step by step and counts.
  if (s->hook_count || s->owed_clocks - 5 > max_steps) {
    for (int steps = 0; steps < max_steps && s->owed_clocks >= 6; steps++) {
      if (!(s->sfr & kSfrG)) {
        superfx_step_clocks(s, static_cast<uint32_t>(std::min<int64_t>(s->owed_clocks / 6, max_steps - steps) * 6));
        break;
      }
      superfx_run_one(s);
    }
    return;
  }
  if (s->owed_clocks < 6) return;
  if (s->sfr & kSfrG) {
    s->r[15].modified = 0;
    if (s->clsr)
      run_steps<1>(s);
    else
      run_steps<2>(s);
  }
  // Idle steps of 6 clocks only count the buffers down, and nothing they read can change within
  // the run: every step that fits goes in one clock step.
  if (s->owed_clocks >= 6 && !(s->sfr & kSfrG)) superfx_step_clocks(s, static_cast<uint32_t>(s->owed_clocks / 6 * 6));
}
