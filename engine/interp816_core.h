// engine/interp816_core.h
//
// The body of the 65C816 interpreter (interp816.cpp) as templates over the bus it reaches
// memory through, so that an owner whose bus is known at build time gets its accesses inline
// instead of through the context's callbacks. Every function takes the context as an
// Interp816On<Bus>: a pointer to the context that also names the bus. interp816.cpp instantiates
// the step over the context's own callbacks (Interp816CallbackBus); the interpreter bridge
// instantiates it over its guest bus, whose callbacks are the same functions, so both
// instantiations compute the same thing. The step stays the one of interp816.cpp: its opening
// comment lists the deliberate choices.
//
// The counters and the phase profiler's countdown live in interp816.cpp; the step here updates
// them exactly as the callback step does.
#pragma once
#include <cstdint>
#include <cstring>

#include "engine/interp816.h"

#define QF_INLINE inline __attribute__((always_inline))
#define QF_NOINLINE __attribute__((noinline))

// A context seen through a bus. Bus has static read8, write8, read16 and write16 taking the
// context first, with the meaning of the callbacks of the same names (read16 and write16 may
// decline), and read_pair and write_pair: two byte accesses (read lo then hi; write first then
// second) made at once, with exactly the effect of the two, where the bus can; false to have them
// made one by one.
template <class B>
struct Interp816On {
  using Bus = B;
  Interp816* cpu;
  Interp816* operator->() const { return cpu; }
  operator Interp816*() const { return cpu; }
};

// The context's own callbacks.
struct Interp816CallbackBus {
  static uint8_t read8(Interp816* c, uint32_t addr) { return c->read8(c->mem, addr); }
  static void write8(Interp816* c, uint32_t addr, uint8_t v) { c->write8(c->mem, addr, v); }
  static bool read16(Interp816* c, uint32_t lo, uint32_t hi, uint16_t* out) {
    return c->read16 && c->read16(c->mem, lo, hi, out);
  }
  static bool write16(Interp816* c, uint32_t lo, uint32_t hi, uint16_t v, uint32_t rmw) {
    return c->write16 && c->write16(c->mem, lo, hi, v, rmw);
  }
  static bool read_pair(Interp816*, uint32_t, uint32_t, uint16_t*) { return false; }
  static bool write_pair(Interp816*, uint32_t, uint8_t, uint32_t, uint8_t) { return false; }
};

// Counters of the interpreted work, per 256-byte page of the guest address space; the totals are
// the sums over the pages, made when they are asked for, so that a step counts in one place.
constexpr uint32_t kInterp816PageCount = 65536;
// One page's two counters side by side, so that a step touches one cache line of the table.
struct Interp816PageCounts {
  uint64_t insns;
  uint64_t cycles;
};
extern Interp816PageCounts g_interp816_pages[kInterp816PageCount];
// Steps until the phase profiler's next sample; never reaches 0 while it is off.
extern uint32_t g_interp816_sample_countdown;
// Nonzero while a profiler needs the profiled step (or its switches are not yet read): an owner
// with its own instantiation then takes interp816_runOpcode instead.
extern uint8_t g_interp816_profiling;

// The BRK report (at most a few per process) and the phase profiler's sample.
void interp816_note_brk(const Interp816* c);
void interp816_phase_sample(const Interp816* c);

namespace interp816_core {

constexpr uint32_t kVectorCop = 0x00FFE4;
constexpr uint32_t kVectorBrkNative = 0x00FFE6;
constexpr uint32_t kVectorNmi = 0x00FFEA;
constexpr uint32_t kVectorIrq = 0x00FFEE;
constexpr uint32_t kVectorReset = 0x00FFFC;
constexpr uint32_t kVectorBrkEmulation = 0x00FFFE;

}  // namespace interp816_core

// ---------------------------------------------------------------------------------------------
// Bus, fetch and stack helpers.

namespace interp816_core {

struct AdrPair {
  uint32_t lo;  // address of the low byte
  uint32_t hi;  // address of the high byte, for 16-bit operations
};

template <class C>
QF_INLINE uint8_t rd(C c, uint32_t addr) { return C::Bus::read8(c.cpu, addr); }
template <class C>
QF_INLINE void wr(C c, uint32_t addr, uint8_t v) { C::Bus::write8(c.cpu, addr, v); }

template <class C>
QF_INLINE uint8_t fetch8(C c) {
  uint8_t v = rd(c, uint32_t(c->k) << 16 | c->pc);
  c->pc++;
  return v;
}
template <class C>
QF_INLINE uint16_t fetch16(C c) {
  const uint32_t bank = uint32_t(c->k) << 16;
  uint16_t w;
  if (C::Bus::read_pair(c.cpu, bank | c->pc, bank | uint16_t(c->pc + 1), &w)) {
    c->pc = uint16_t(c->pc + 2);
    return w;
  }
  uint16_t lo = fetch8(c);
  return uint16_t(lo | fetch8(c) << 8);
}
template <class C>
QF_INLINE uint32_t fetch24(C c) {
  uint32_t lo = fetch16(c);
  return lo | uint32_t(fetch8(c)) << 16;
}

// A 24-bit address whose high byte is the next address, carrying into the next bank.
QF_INLINE AdrPair pair24(uint32_t lo) {
  lo &= 0xFFFFFF;
  return {lo, (lo + 1) & 0xFFFFFF};
}
// A bank-0 address whose high byte wraps within bank 0.
QF_INLINE AdrPair pair0(uint32_t lo) { return {lo & 0xFFFF, (lo + 1) & 0xFFFF}; }

template <class C>
QF_INLINE uint16_t read_word(C c, AdrPair a) {
  uint16_t w;
  if (C::Bus::read16(c.cpu, a.lo, a.hi, &w)) return w;
  if (C::Bus::read_pair(c.cpu, a.lo, a.hi, &w)) return w;
  uint16_t lo = rd(c, a.lo);
  return uint16_t(lo | rd(c, a.hi) << 8);
}
template <class C>
QF_INLINE void write_word(C c, AdrPair a, uint16_t v) {
  if (C::Bus::write16(c.cpu, a.lo, a.hi, v, 0)) return;
  if (C::Bus::write_pair(c.cpu, a.lo, uint8_t(v), a.hi, uint8_t(v >> 8))) return;
  wr(c, a.lo, uint8_t(v));
  wr(c, a.hi, uint8_t(v >> 8));
}
// The write-back of a read-modify-write goes high byte first, as the chip does.
template <class C>
QF_INLINE void write_word_rmw(C c, AdrPair a, uint16_t v) {
  if (C::Bus::write16(c.cpu, a.lo, a.hi, v, 1)) return;
  if (C::Bus::write_pair(c.cpu, a.hi, uint8_t(v >> 8), a.lo, uint8_t(v))) return;
  wr(c, a.hi, uint8_t(v >> 8));
  wr(c, a.lo, uint8_t(v));
}

// In emulation mode the stack stays in page 1: only the low byte of S moves.
template <class C>
QF_INLINE void push8(C c, uint8_t v) {
  wr(c, c->sp, v);
  c->sp = c->e ? uint16_t(0x100 | ((c->sp - 1) & 0xFF)) : uint16_t(c->sp - 1);
}
template <class C>
QF_INLINE uint8_t pull8(C c) {
  c->sp = c->e ? uint16_t(0x100 | ((c->sp + 1) & 0xFF)) : uint16_t(c->sp + 1);
  return rd(c, c->sp);
}
template <class C>
QF_INLINE void push16(C c, uint16_t v) {
  push8(c, uint8_t(v >> 8));
  push8(c, uint8_t(v));
}
template <class C>
QF_INLINE uint16_t pull16(C c) {
  uint16_t lo = pull8(c);
  return uint16_t(lo | pull8(c) << 8);
}

template <class C>
QF_INLINE uint16_t read_vector(C c, uint32_t vector) {
  return read_word(c, {vector, vector + 1});
}

QF_INLINE uint8_t compose_p(const Interp816* c) {
  return uint8_t(c->n << 7 | c->v << 6 | c->mf << 5 | c->xf << 4 | c->d << 3 | c->i << 2 |
                 c->z << 1 | c->c);
}

// After anything that can change E, M or X: emulation mode keeps 8-bit registers and the stack
// in page 1; 8-bit index registers have a zero high byte.
template <class C>
QF_INLINE void apply_status_rules(C c) {
  if (c->e) {
    c->mf = c->xf = 1;
    c->sp = uint16_t(0x100 | (c->sp & 0xFF));
    c->x &= 0xFF;
    c->y &= 0xFF;
  } else if (c->xf) {
    c->x &= 0xFF;
    c->y &= 0xFF;
  }
}

template <class C>
QF_INLINE void set_p(C c, uint8_t p) {
  c->n = p >> 7 & 1;
  c->v = p >> 6 & 1;
  c->mf = p >> 5 & 1;
  c->xf = p >> 4 & 1;
  c->d = p >> 3 & 1;
  c->i = p >> 2 & 1;
  c->z = p >> 1 & 1;
  c->c = p & 1;
  apply_status_rules(c);
}

// Every direct-page based mode costs a cycle when D is not page aligned.
template <class C>
QF_INLINE void dp_penalty(C c) { c->cycles += (c->dp & 0xFF) != 0; }

template <int B>
constexpr uint32_t kMask = (1u << B) - 1;

template <int B, class C>
QF_INLINE void set_nz(C c, uint32_t v) {
  c->z = (v & kMask<B>) == 0;
  c->n = (v >> (B - 1)) & 1;
}

// ---------------------------------------------------------------------------------------------
// Addressing. Inline modes first, then the resolvers with the names the switch combines.

template <class C>
QF_INLINE AdrPair adr_imm(C c, uint8_t eight_bit) {
  uint32_t bank = uint32_t(c->k) << 16;
  AdrPair a{bank | c->pc, bank | uint16_t(c->pc + 1)};
  c->pc = uint16_t(c->pc + (eight_bit ? 1 : 2));
  return a;
}
template <class C>
QF_INLINE AdrPair adr_dp(C c) {
  uint8_t op = fetch8(c);
  dp_penalty(c);
  return pair0(c->dp + op);
}
template <class C>
QF_INLINE AdrPair adr_dpx(C c) {
  uint8_t op = fetch8(c);
  dp_penalty(c);
  return pair0(c->dp + op + c->x);
}
template <class C>
QF_INLINE AdrPair adr_dpy(C c) {
  uint8_t op = fetch8(c);
  dp_penalty(c);
  return pair0(c->dp + op + c->y);
}
template <class C>
QF_INLINE AdrPair adr_abs(C c) {
  uint16_t op = fetch16(c);
  return pair24(uint32_t(c->db) << 16 | op);
}
template <class C>
QF_INLINE AdrPair adr_sr(C c) {
  uint8_t op = fetch8(c);
  return pair0(c->sp + op);
}

template <class C>
QF_INLINE AdrPair interp816_adrAbl(C c) { return pair24(fetch24(c)); }
template <class C>
QF_INLINE AdrPair interp816_adrAlx(C c) { return pair24(fetch24(c) + c->x); }

// Indexed reads cost a cycle when the index carries out of the page, and always with 16-bit
// index registers. Stores and read-modify-writes have that cycle in their base count.
template <class C>
QF_INLINE AdrPair indexed_abs(C c, uint16_t index, bool read) {
  uint16_t op = fetch16(c);
  if (read) c->cycles += int((op & 0xFF) + index > 0xFF) | int(!c->xf);
  return pair24((uint32_t(c->db) << 16) + op + index);
}
template <class C>
QF_INLINE AdrPair interp816_adrAbx(C c, bool read) { return indexed_abs(c, c->x, read); }
template <class C>
QF_INLINE AdrPair interp816_adrAby(C c, bool read) { return indexed_abs(c, c->y, read); }

template <class C>
QF_INLINE AdrPair interp816_adrIdp(C c) {
  uint8_t op = fetch8(c);
  dp_penalty(c);
  uint16_t ptr = read_word(c, pair0(c->dp + op));
  return pair24(uint32_t(c->db) << 16 | ptr);
}
template <class C>
QF_INLINE AdrPair interp816_adrIdx(C c) {
  uint8_t op = fetch8(c);
  dp_penalty(c);
  uint16_t ptr = read_word(c, pair0(c->dp + op + c->x));
  return pair24(uint32_t(c->db) << 16 | ptr);
}
template <class C>
QF_INLINE AdrPair interp816_adrIdy(C c, bool read) {
  uint8_t op = fetch8(c);
  dp_penalty(c);
  uint16_t ptr = read_word(c, pair0(c->dp + op));
  if (read) c->cycles += int((ptr & 0xFF) + c->y > 0xFF) | int(!c->xf);
  return pair24((uint32_t(c->db) << 16 | ptr) + c->y);
}
template <class C>
QF_INLINE uint32_t long_pointer(C c) {
  uint8_t op = fetch8(c);
  dp_penalty(c);
  uint32_t at = uint16_t(c->dp + op);
  uint32_t lo = read_word(c, pair0(at));
  return lo | uint32_t(rd(c, uint16_t(at + 2))) << 16;
}
template <class C>
QF_INLINE AdrPair interp816_adrIdl(C c) { return pair24(long_pointer(c)); }
template <class C>
QF_INLINE AdrPair interp816_adrIly(C c) { return pair24(long_pointer(c) + c->y); }
template <class C>
QF_INLINE AdrPair interp816_adrIsy(C c) {
  uint8_t op = fetch8(c);
  uint16_t ptr = read_word(c, pair0(c->sp + op));
  return pair24((uint32_t(c->db) << 16 | ptr) + c->y);
}
// The target of JMP (a,X) and JSR (a,X): a word in the program bank.
template <class C>
QF_INLINE uint16_t interp816_adrIax(C c, uint16_t op) {
  uint32_t bank = uint32_t(c->k) << 16;
  uint16_t at = uint16_t(op + c->x);
  return read_word(c, {bank | at, bank | uint16_t(at + 1)});
}

// ---------------------------------------------------------------------------------------------
// Operations. The selecting flag (M or X) picks 8 or 16 bits; 16 bits cost the extra cycles.

template <class C>
QF_INLINE void interp816_lda(C c, AdrPair a) {
  if (c->mf) {
    uint8_t v = rd(c, a.lo);
    c->a = uint16_t((c->a & 0xFF00) | v);
    set_nz<8>(c, v);
  } else {
    c->cycles++;
    c->a = read_word(c, a);
    set_nz<16>(c, c->a);
  }
}
template <class C>
QF_INLINE void load_index(C c, AdrPair a, uint16_t* reg) {
  if (c->xf) {
    uint8_t v = rd(c, a.lo);
    *reg = v;
    set_nz<8>(c, v);
  } else {
    c->cycles++;
    *reg = read_word(c, a);
    set_nz<16>(c, *reg);
  }
}
template <class C>
QF_INLINE void interp816_ldx(C c, AdrPair a) { load_index(c, a, &c->x); }
template <class C>
QF_INLINE void interp816_ldy(C c, AdrPair a) { load_index(c, a, &c->y); }

template <class C>
QF_INLINE void store(C c, AdrPair a, uint16_t v, uint8_t eight_bit) {
  if (eight_bit) {
    wr(c, a.lo, uint8_t(v));
  } else {
    c->cycles++;
    write_word(c, a, v);
  }
}
template <class C>
QF_INLINE void interp816_sta(C c, AdrPair a) { store(c, a, c->a, c->mf); }
template <class C>
QF_INLINE void interp816_stz(C c, AdrPair a) { store(c, a, 0, c->mf); }
template <class C>
QF_INLINE void interp816_stx(C c, AdrPair a) { store(c, a, c->x, c->xf); }
template <class C>
QF_INLINE void interp816_sty(C c, AdrPair a) { store(c, a, c->y, c->xf); }

// The memory operand of an M-width operation.
template <class C>
QF_INLINE uint32_t read_m(C c, AdrPair a) {
  if (c->mf) return rd(c, a.lo);
  c->cycles++;
  return read_word(c, a);
}
template <class C>
QF_INLINE void set_a(C c, uint32_t v) {
  if (c->mf) {
    c->a = uint16_t((c->a & 0xFF00) | (v & 0xFF));
    set_nz<8>(c, v);
  } else {
    c->a = uint16_t(v);
    set_nz<16>(c, v);
  }
}
template <class C>
QF_INLINE void interp816_and(C c, AdrPair a) { set_a(c, c->a & read_m(c, a)); }
template <class C>
QF_INLINE void interp816_ora(C c, AdrPair a) { set_a(c, c->a | read_m(c, a)); }
template <class C>
QF_INLINE void interp816_eor(C c, AdrPair a) { set_a(c, c->a ^ read_m(c, a)); }

template <int B, class C>
QF_INLINE uint32_t add_binary(C c, uint32_t a, uint32_t v) {
  uint32_t sum = a + v + c->c;
  c->v = ((~(a ^ v) & (a ^ sum)) >> (B - 1)) & 1;
  c->c = sum > kMask<B>;
  return sum & kMask<B>;
}

// Decimal addition digit by digit; V is taken before the top digit is corrected.
template <int B, class C>
QF_INLINE uint32_t adc_decimal(C c, uint32_t a, uint32_t v) {
  uint32_t r = (a & 0xF) + (v & 0xF) + c->c;
  if (r >= 0xA) r = ((r + 0x6) & 0xF) | 0x10;
  r = (a & 0xF0) + (v & 0xF0) + r;
  if (B == 16) {
    if (r >= 0xA0) r = ((r + 0x60) & 0xFF) | 0x100;
    r = (a & 0xF00) + (v & 0xF00) + r;
    if (r >= 0xA00) r = ((r + 0x600) & 0xFFF) | 0x1000;
    r = (a & 0xF000) + (v & 0xF000) + r;
  }
  c->v = ((~(a ^ v) & (v ^ r)) >> (B - 1)) & 1;
  if (r > (B == 16 ? 0x9FFFu : 0x9Fu)) r += B == 16 ? 0x6000 : 0x60;
  c->c = r > kMask<B>;
  return r & kMask<B>;
}

// One lower digit of a decimal subtraction (w is the inverted operand): a digit that did not
// carry borrowed and is corrected by 6; a correction that goes below 0 stays in the digit and
// does not carry into the next one.
QF_INLINE int32_t sbc_digit(int32_t r, int32_t digit_top, int32_t correction) {
  if (r <= digit_top) {
    r -= correction;
    r &= r < 0 ? digit_top : (digit_top << 1 | 1);
  }
  return r;
}

template <int B, class C>
QF_INLINE uint32_t sbc_decimal(C c, uint32_t a, uint32_t w) {
  int32_t r = int32_t((a & 0xF) + (w & 0xF) + c->c);
  r = sbc_digit(r, 0xF, 0x6);
  r = int32_t((a & 0xF0) + (w & 0xF0)) + r;
  if (B == 16) {
    r = sbc_digit(r, 0xFF, 0x60);
    r = int32_t((a & 0xF00) + (w & 0xF00)) + r;
    r = sbc_digit(r, 0xFFF, 0x600);
    r = int32_t((a & 0xF000) + (w & 0xF000)) + r;
  }
  c->v = ((~(a ^ w) & (w ^ uint32_t(r))) >> (B - 1)) & 1;
  if (r <= int32_t(kMask<B>)) r -= B == 16 ? 0x6000 : 0x60;
  c->c = r > int32_t(kMask<B>);
  return uint32_t(r) & kMask<B>;
}

template <class C>
QF_INLINE void interp816_adc(C c, AdrPair adr) {
  uint32_t v = read_m(c, adr);
  if (c->mf) {
    uint32_t a = c->a & 0xFF;
    set_a(c, c->d ? adc_decimal<8>(c, a, v) : add_binary<8>(c, a, v));
  } else {
    set_a(c, c->d ? adc_decimal<16>(c, c->a, v) : add_binary<16>(c, c->a, v));
  }
}
template <class C>
QF_INLINE void interp816_sbc(C c, AdrPair adr) {
  uint32_t v = read_m(c, adr);
  if (c->mf) {
    uint32_t a = c->a & 0xFF, w = v ^ 0xFF;
    set_a(c, c->d ? sbc_decimal<8>(c, a, w) : add_binary<8>(c, a, w));
  } else {
    uint32_t w = v ^ 0xFFFF;
    set_a(c, c->d ? sbc_decimal<16>(c, c->a, w) : add_binary<16>(c, c->a, w));
  }
}

template <int B, class C>
QF_INLINE void compare(C c, uint32_t reg, uint32_t v) {
  reg &= kMask<B>;
  c->c = reg >= v;
  set_nz<B>(c, reg - v);
}
template <class C>
QF_INLINE void interp816_cmp(C c, AdrPair a) {
  if (c->mf) {
    compare<8>(c, c->a, rd(c, a.lo));
  } else {
    c->cycles++;
    compare<16>(c, c->a, read_word(c, a));
  }
}
template <class C>
QF_INLINE void compare_index(C c, AdrPair a, uint16_t reg) {
  if (c->xf) {
    compare<8>(c, reg, rd(c, a.lo));
  } else {
    c->cycles++;
    compare<16>(c, reg, read_word(c, a));
  }
}
template <class C>
QF_INLINE void interp816_cpx(C c, AdrPair a) { compare_index(c, a, c->x); }
template <class C>
QF_INLINE void interp816_cpy(C c, AdrPair a) { compare_index(c, a, c->y); }

template <class C>
QF_INLINE void interp816_bit(C c, AdrPair a) {
  uint32_t v = read_m(c, a);
  int top = c->mf ? 7 : 15;
  c->z = (c->a & v & (c->mf ? 0xFF : 0xFFFF)) == 0;
  c->n = (v >> top) & 1;
  c->v = (v >> (top - 1)) & 1;
}
// BIT with an immediate operand only tests: N and V stay.
template <class C>
QF_INLINE void bit_immediate(C c, AdrPair a) {
  uint32_t v = read_m(c, a);
  c->z = (c->a & v & (c->mf ? 0xFF : 0xFFFF)) == 0;
}

enum class Rmw { kAsl, kLsr, kRol, kRor, kInc, kDec };

template <int B, class C>
QF_INLINE uint32_t rmw_apply(C c, Rmw op, uint32_t v) {
  constexpr uint32_t top = 1u << (B - 1);
  switch (op) {
    case Rmw::kAsl: c->c = (v & top) != 0; v <<= 1; break;
    case Rmw::kLsr: c->c = v & 1; v >>= 1; break;
    case Rmw::kRol: { uint32_t in = c->c; c->c = (v & top) != 0; v = v << 1 | in; break; }
    case Rmw::kRor: { uint32_t in = c->c ? top : 0; c->c = v & 1; v = v >> 1 | in; break; }
    case Rmw::kInc: v++; break;
    case Rmw::kDec: v--; break;
  }
  v &= kMask<B>;
  set_nz<B>(c, v);
  return v;
}

template <Rmw kOp, class C>
QF_INLINE void modify_memory(C c, AdrPair a) {
  if (c->mf) {
    uint32_t v = rmw_apply<8>(c, kOp, rd(c, a.lo));
    wr(c, a.lo, uint8_t(v));
  } else {
    c->cycles += 2;
    uint32_t v = rmw_apply<16>(c, kOp, read_word(c, a));
    write_word_rmw(c, a, uint16_t(v));
  }
}
template <Rmw kOp, class C>
QF_INLINE void modify_a(C c) {
  if (c->mf) {
    c->a = uint16_t((c->a & 0xFF00) | rmw_apply<8>(c, kOp, c->a & 0xFF));
  } else {
    c->a = uint16_t(rmw_apply<16>(c, kOp, c->a));
  }
}
template <class C>
QF_INLINE void interp816_asl(C c, AdrPair a) { modify_memory<Rmw::kAsl>(c, a); }
template <class C>
QF_INLINE void interp816_lsr(C c, AdrPair a) { modify_memory<Rmw::kLsr>(c, a); }
template <class C>
QF_INLINE void interp816_rol(C c, AdrPair a) { modify_memory<Rmw::kRol>(c, a); }
template <class C>
QF_INLINE void interp816_ror(C c, AdrPair a) { modify_memory<Rmw::kRor>(c, a); }
template <class C>
QF_INLINE void interp816_inc(C c, AdrPair a) { modify_memory<Rmw::kInc>(c, a); }
template <class C>
QF_INLINE void interp816_dec(C c, AdrPair a) { modify_memory<Rmw::kDec>(c, a); }

template <class C>
QF_INLINE void test_and_modify(C c, AdrPair a, bool set) {
  if (c->mf) {
    uint8_t v = rd(c, a.lo), acc = uint8_t(c->a);
    c->z = (v & acc) == 0;
    wr(c, a.lo, set ? uint8_t(v | acc) : uint8_t(v & ~acc));
  } else {
    c->cycles += 2;
    uint16_t v = read_word(c, a);
    c->z = (v & c->a) == 0;
    write_word_rmw(c, a, set ? uint16_t(v | c->a) : uint16_t(v & ~c->a));
  }
}
template <class C>
QF_INLINE void interp816_tsb(C c, AdrPair a) { test_and_modify(c, a, true); }
template <class C>
QF_INLINE void interp816_trb(C c, AdrPair a) { test_and_modify(c, a, false); }

// Register-to-register: the destination's width decides.
template <class C>
QF_INLINE void transfer_to_a(C c, uint16_t v) {
  if (c->mf) {
    c->a = uint16_t((c->a & 0xFF00) | (v & 0xFF));
    set_nz<8>(c, v);
  } else {
    c->a = v;
    set_nz<16>(c, v);
  }
}
template <class C>
QF_INLINE void transfer_to_index(C c, uint16_t* reg, uint16_t v) {
  if (c->xf) {
    *reg = v & 0xFF;
    set_nz<8>(c, v);
  } else {
    *reg = v;
    set_nz<16>(c, v);
  }
}
template <class C>
QF_INLINE void step_index(C c, uint16_t* reg, int delta) {
  transfer_to_index(c, reg, uint16_t(*reg + delta));
}

template <class C>
QF_INLINE void push_a_width(C c, uint16_t v, uint8_t eight_bit) {
  if (eight_bit) {
    push8(c, uint8_t(v));
  } else {
    c->cycles++;
    push16(c, v);
  }
}
template <class C>
QF_INLINE void pull_index(C c, uint16_t* reg) {
  if (c->xf) {
    *reg = pull8(c);
    set_nz<8>(c, *reg);
  } else {
    c->cycles++;
    *reg = pull16(c);
    set_nz<16>(c, *reg);
  }
}

template <class C>
QF_INLINE void branch_if(C c, bool taken) {
  int8_t offset = int8_t(fetch8(c));
  if (taken) {
    c->cycles++;
    c->pc = uint16_t(c->pc + offset);
  }
}

template <class C>
QF_INLINE void block_move(C c, int step) {
  uint8_t dst = fetch8(c);
  uint8_t src = fetch8(c);
  c->db = dst;
  uint8_t v = rd(c, uint32_t(src) << 16 | c->x);
  wr(c, uint32_t(dst) << 16 | c->y, v);
  c->a--;
  c->x = uint16_t(c->x + step);
  c->y = uint16_t(c->y + step);
  if (c->xf) {
    c->x &= 0xFF;
    c->y &= 0xFF;
  }
  if (c->a != 0xFFFF) c->pc = uint16_t(c->pc - 3);
}


// NMI and IRQ entry: the native frame in both modes.
template <class C>
void interp816_doInterrupt(C c, uint32_t vector) {
  push8(c, c->k);
  push16(c, c->pc);
  push8(c, compose_p(c));
  c->k = 0;
  c->cycles++;
  c->i = 1;
  c->d = 0;
  c->pc = read_vector(c, vector);
}

template <class C>
void do_brk(C c) {
  if (c->brk_hook_enabled) interp816_note_brk(c);
  fetch8(c);  // signature byte
  if (!c->e) push8(c, c->k);
  push16(c, c->pc);
  push8(c, compose_p(c));
  c->k = 0;
  c->i = 1;
  c->d = 0;
  if (!c->e) {
    c->cycles++;
    c->pc = read_vector(c, kVectorBrkNative);
  } else {
    c->pc = read_vector(c, kVectorBrkEmulation);
  }
}

template <class C>
void do_cop(C c) {
  fetch8(c);  // signature byte
  push8(c, c->k);
  push16(c, c->pc);
  push8(c, compose_p(c));
  c->k = 0;
  c->i = 1;
  c->d = 0;
  c->cycles++;
  c->pc = read_vector(c, kVectorCop);
}

template <class C>
void do_rti(C c) {
  set_p(c, pull8(c));
  c->pc = pull16(c);
  c->k = pull8(c);
  c->cycles++;
}

// The memory-operand modes shared by the accumulator group (ORA AND EOR ADC STA LDA CMP SBC):
// opcode base + 01, 03, 05, 07, 0D, 0F, 11, 12, 13, 15, 17, 19, 1D, 1F. Immediate (base + 09)
// is written out per operation because STA has none.
#define QF_ACCUMULATOR_MODES(base, OP, READ)                          \
  case (base) + 0x01: OP(c, interp816_adrIdx(c)); break;              \
  case (base) + 0x03: OP(c, adr_sr(c)); break;                        \
  case (base) + 0x05: OP(c, adr_dp(c)); break;                        \
  case (base) + 0x07: OP(c, interp816_adrIdl(c)); break;              \
  case (base) + 0x0D: OP(c, adr_abs(c)); break;                       \
  case (base) + 0x0F: OP(c, interp816_adrAbl(c)); break;              \
  case (base) + 0x11: OP(c, interp816_adrIdy(c, READ)); break;        \
  case (base) + 0x12: OP(c, interp816_adrIdp(c)); break;              \
  case (base) + 0x13: OP(c, interp816_adrIsy(c)); break;              \
  case (base) + 0x15: OP(c, adr_dpx(c)); break;                       \
  case (base) + 0x17: OP(c, interp816_adrIly(c)); break;              \
  case (base) + 0x19: OP(c, interp816_adrAby(c, READ)); break;        \
  case (base) + 0x1D: OP(c, interp816_adrAbx(c, READ)); break;        \
  case (base) + 0x1F: OP(c, interp816_adrAlx(c)); break;

// The shift and rotate group: dp, accumulator, abs, dp,X, abs,X at base + 06, 0A, 0E, 16, 1E.
#define QF_SHIFT_MODES(base, OP, KIND)                                \
  case (base) + 0x06: OP(c, adr_dp(c)); break;                        \
  case (base) + 0x0A: modify_a<KIND>(c); break;                       \
  case (base) + 0x0E: OP(c, adr_abs(c)); break;                       \
  case (base) + 0x16: OP(c, adr_dpx(c)); break;                       \
  case (base) + 0x1E: OP(c, interp816_adrAbx(c, false)); break;

template <class C>
QF_INLINE void interp816_doOpcode(C c, uint8_t opcode) {
  switch (opcode) {
    QF_ACCUMULATOR_MODES(0x00, interp816_ora, true)
    QF_ACCUMULATOR_MODES(0x20, interp816_and, true)
    QF_ACCUMULATOR_MODES(0x40, interp816_eor, true)
    QF_ACCUMULATOR_MODES(0x60, interp816_adc, true)
    QF_ACCUMULATOR_MODES(0x80, interp816_sta, false)
    QF_ACCUMULATOR_MODES(0xA0, interp816_lda, true)
    QF_ACCUMULATOR_MODES(0xC0, interp816_cmp, true)
    QF_ACCUMULATOR_MODES(0xE0, interp816_sbc, true)
    case 0x09: interp816_ora(c, adr_imm(c, c->mf)); break;
    case 0x29: interp816_and(c, adr_imm(c, c->mf)); break;
    case 0x49: interp816_eor(c, adr_imm(c, c->mf)); break;
    case 0x69: interp816_adc(c, adr_imm(c, c->mf)); break;
    case 0xA9: interp816_lda(c, adr_imm(c, c->mf)); break;
    case 0xC9: interp816_cmp(c, adr_imm(c, c->mf)); break;
    case 0xE9: interp816_sbc(c, adr_imm(c, c->mf)); break;

    QF_SHIFT_MODES(0x00, interp816_asl, Rmw::kAsl)
    QF_SHIFT_MODES(0x20, interp816_rol, Rmw::kRol)
    QF_SHIFT_MODES(0x40, interp816_lsr, Rmw::kLsr)
    QF_SHIFT_MODES(0x60, interp816_ror, Rmw::kRor)
    case 0x1A: modify_a<Rmw::kInc>(c); break;
    case 0x3A: modify_a<Rmw::kDec>(c); break;
    case 0xC6: interp816_dec(c, adr_dp(c)); break;
    case 0xCE: interp816_dec(c, adr_abs(c)); break;
    case 0xD6: interp816_dec(c, adr_dpx(c)); break;
    case 0xDE: interp816_dec(c, interp816_adrAbx(c, false)); break;
    case 0xE6: interp816_inc(c, adr_dp(c)); break;
    case 0xEE: interp816_inc(c, adr_abs(c)); break;
    case 0xF6: interp816_inc(c, adr_dpx(c)); break;
    case 0xFE: interp816_inc(c, interp816_adrAbx(c, false)); break;
    case 0x04: interp816_tsb(c, adr_dp(c)); break;
    case 0x0C: interp816_tsb(c, adr_abs(c)); break;
    case 0x14: interp816_trb(c, adr_dp(c)); break;
    case 0x1C: interp816_trb(c, adr_abs(c)); break;

    case 0x24: interp816_bit(c, adr_dp(c)); break;
    case 0x2C: interp816_bit(c, adr_abs(c)); break;
    case 0x34: interp816_bit(c, adr_dpx(c)); break;
    case 0x3C: interp816_bit(c, interp816_adrAbx(c, true)); break;
    case 0x89: bit_immediate(c, adr_imm(c, c->mf)); break;

    case 0x64: interp816_stz(c, adr_dp(c)); break;
    case 0x74: interp816_stz(c, adr_dpx(c)); break;
    case 0x9C: interp816_stz(c, adr_abs(c)); break;
    case 0x9E: interp816_stz(c, interp816_adrAbx(c, false)); break;

    case 0xA2: interp816_ldx(c, adr_imm(c, c->xf)); break;
    case 0xA6: interp816_ldx(c, adr_dp(c)); break;
    case 0xAE: interp816_ldx(c, adr_abs(c)); break;
    case 0xB6: interp816_ldx(c, adr_dpy(c)); break;
    case 0xBE: interp816_ldx(c, interp816_adrAby(c, true)); break;
    case 0xA0: interp816_ldy(c, adr_imm(c, c->xf)); break;
    case 0xA4: interp816_ldy(c, adr_dp(c)); break;
    case 0xAC: interp816_ldy(c, adr_abs(c)); break;
    case 0xB4: interp816_ldy(c, adr_dpx(c)); break;
    case 0xBC: interp816_ldy(c, interp816_adrAbx(c, true)); break;
    case 0x86: interp816_stx(c, adr_dp(c)); break;
    case 0x8E: interp816_stx(c, adr_abs(c)); break;
    case 0x96: interp816_stx(c, adr_dpy(c)); break;
    case 0x84: interp816_sty(c, adr_dp(c)); break;
    case 0x8C: interp816_sty(c, adr_abs(c)); break;
    case 0x94: interp816_sty(c, adr_dpx(c)); break;
    case 0xE0: interp816_cpx(c, adr_imm(c, c->xf)); break;
    case 0xE4: interp816_cpx(c, adr_dp(c)); break;
    case 0xEC: interp816_cpx(c, adr_abs(c)); break;
    case 0xC0: interp816_cpy(c, adr_imm(c, c->xf)); break;
    case 0xC4: interp816_cpy(c, adr_dp(c)); break;
    case 0xCC: interp816_cpy(c, adr_abs(c)); break;

    case 0x10: branch_if(c, !c->n); break;
    case 0x30: branch_if(c, c->n); break;
    case 0x50: branch_if(c, !c->v); break;
    case 0x70: branch_if(c, c->v); break;
    case 0x90: branch_if(c, !c->c); break;
    case 0xB0: branch_if(c, c->c); break;
    case 0xD0: branch_if(c, !c->z); break;
    case 0xF0: branch_if(c, c->z); break;
    case 0x80: {  // BRA: the base count holds the taken cycle
      int8_t offset = int8_t(fetch8(c));
      c->pc = uint16_t(c->pc + offset);
      break;
    }
    case 0x82: {  // BRL
      uint16_t offset = fetch16(c);
      c->pc = uint16_t(c->pc + offset);
      break;
    }

    case 0x4C: c->pc = fetch16(c); break;
    case 0x5C: {  // JML long
      uint32_t target = fetch24(c);
      c->pc = uint16_t(target);
      c->k = uint8_t(target >> 16);
      break;
    }
    case 0x6C: {  // JMP (a): the pointer is in bank 0
      uint16_t ptr = fetch16(c);
      c->pc = read_word(c, pair0(ptr));
      break;
    }
    case 0x7C: {  // JMP (a,X)
      uint16_t op = fetch16(c);
      c->pc = interp816_adrIax(c, op);
      break;
    }
    case 0xDC: {  // JML [a]: three bytes in bank 0
      uint16_t ptr = fetch16(c);
      uint16_t target = read_word(c, pair0(ptr));
      c->k = rd(c, uint16_t(ptr + 2));
      c->pc = target;
      break;
    }
    case 0x20: {  // JSR: pushes the address of its last operand byte
      uint16_t target = fetch16(c);
      push16(c, uint16_t(c->pc - 1));
      c->pc = target;
      break;
    }
    case 0xFC: {  // JSR (a,X)
      uint16_t op = fetch16(c);
      push16(c, uint16_t(c->pc - 1));
      c->pc = interp816_adrIax(c, op);
      break;
    }
    case 0x22: {  // JSL
      uint32_t target = fetch24(c);
      push8(c, c->k);
      push16(c, uint16_t(c->pc - 1));
      c->pc = uint16_t(target);
      c->k = uint8_t(target >> 16);
      break;
    }
    case 0x60: c->pc = uint16_t(pull16(c) + 1); break;
    case 0x6B: {  // RTL
      c->pc = uint16_t(pull16(c) + 1);
      c->k = pull8(c);
      break;
    }
    case 0x40: do_rti(c); break;
    case 0x00: do_brk(c); break;
    case 0x02: do_cop(c); break;

    case 0x08: push8(c, compose_p(c)); break;
    case 0x28: set_p(c, pull8(c)); break;
    case 0x48: push_a_width(c, c->a, c->mf); break;
    case 0x68: {  // PLA
      if (c->mf) {
        uint8_t v = pull8(c);
        c->a = uint16_t((c->a & 0xFF00) | v);
        set_nz<8>(c, v);
      } else {
        c->cycles++;
        c->a = pull16(c);
        set_nz<16>(c, c->a);
      }
      break;
    }
    case 0xDA: push_a_width(c, c->x, c->xf); break;
    case 0x5A: push_a_width(c, c->y, c->xf); break;
    case 0xFA: pull_index(c, &c->x); break;
    case 0x7A: pull_index(c, &c->y); break;
    case 0x8B: push8(c, c->db); break;
    case 0xAB: {  // PLB
      c->db = pull8(c);
      set_nz<8>(c, c->db);
      break;
    }
    case 0x4B: push8(c, c->k); break;
    case 0x0B: push16(c, c->dp); break;
    case 0x2B: {  // PLD
      c->dp = pull16(c);
      set_nz<16>(c, c->dp);
      break;
    }
    case 0xF4: {  // PEA
      uint16_t v = fetch16(c);
      if (v == 0xC2AE) c->y = 0;
      push16(c, v);
      break;
    }
    case 0xD4: {  // PEI
      uint8_t op = fetch8(c);
      dp_penalty(c);
      push16(c, read_word(c, pair0(c->dp + op)));
      break;
    }
    case 0x62: {  // PER
      uint16_t offset = fetch16(c);
      push16(c, uint16_t(c->pc + offset));
      break;
    }

    case 0x18: c->c = 0; break;
    case 0x38: c->c = 1; break;
    case 0x58: c->i = 0; break;
    case 0x78: c->i = 1; break;
    case 0xB8: c->v = 0; break;
    case 0xD8: c->d = 0; break;
    case 0xF8: c->d = 1; break;
    case 0xC2: {  // REP
      uint8_t bits = fetch8(c);
      set_p(c, compose_p(c) & ~bits);
      break;
    }
    case 0xE2: {  // SEP
      uint8_t bits = fetch8(c);
      set_p(c, compose_p(c) | bits);
      break;
    }
    case 0xFB: {  // XCE
      uint8_t carry = c->c;
      c->c = c->e;
      c->e = carry;
      apply_status_rules(c);
      break;
    }

    case 0xAA: transfer_to_index(c, &c->x, c->a); break;
    case 0xA8: transfer_to_index(c, &c->y, c->a); break;
    case 0xBA: transfer_to_index(c, &c->x, c->sp); break;
    case 0x9B: transfer_to_index(c, &c->y, c->x); break;
    case 0xBB: transfer_to_index(c, &c->x, c->y); break;
    case 0x8A: transfer_to_a(c, c->x); break;
    case 0x98: transfer_to_a(c, c->y); break;
    case 0x9A: c->sp = c->x; break;  // TXS and TCS move 16 bits, also in emulation mode
    case 0x1B: c->sp = c->a; break;
    case 0x3B: {  // TSC
      c->a = c->sp;
      set_nz<16>(c, c->a);
      break;
    }
    case 0x5B: {  // TCD
      c->dp = c->a;
      set_nz<16>(c, c->dp);
      break;
    }
    case 0x7B: {  // TDC
      c->a = c->dp;
      set_nz<16>(c, c->a);
      break;
    }
    case 0xEB: {  // XBA
      c->a = uint16_t(c->a >> 8 | c->a << 8);
      set_nz<8>(c, c->a);
      break;
    }
    case 0xE8: step_index(c, &c->x, 1); break;
    case 0xCA: step_index(c, &c->x, -1); break;
    case 0xC8: step_index(c, &c->y, 1); break;
    case 0x88: step_index(c, &c->y, -1); break;

    case 0x44: block_move(c, -1); break;  // MVP
    case 0x54: block_move(c, 1); break;   // MVN
    case 0x42: fetch8(c); break;          // WDM: the operand read reaches the bus
    case 0xEA: break;
    case 0xCB: c->waiting = 1; break;
    case 0xDB: c->stopped = 1; break;
  }
}

#undef QF_ACCUMULATOR_MODES
#undef QF_SHIFT_MODES

// ---------------------------------------------------------------------------------------------
// The step.

// A stopped or waiting CPU, or an interrupt request. Returns the step's cycles when the step
// ends here, 0 when the instruction at PC is to run (an IRQ masked by I ends WAI).
template <class C>
QF_NOINLINE int step_requests(C c) {
  if (c->stopped) {
    c->cycles = 1;
    return 1;
  }
  if (c->nmi_wanted) {
    c->waiting = 0;
    c->nmi_wanted = 0;
    c->cycles = 7;
    interp816_doInterrupt(c, kVectorNmi);
    return c->cycles;
  }
  if (c->irq_wanted) {
    c->waiting = 0;
    if (c->i) return 0;
    c->irq_wanted = 0;
    c->cycles = 7;
    interp816_doInterrupt(c, kVectorIrq);
    return c->cycles;
  }
  if (c->waiting) {
    c->cycles = 1;
    return 1;
  }
  return 0;
}

QF_INLINE void count_step(uint32_t addr, uint8_t cycles) {
  Interp816PageCounts& page = g_interp816_pages[addr >> 8];
  page.insns++;
  page.cycles += cycles;
}

// The instruction whose opcode the owner has read at addr (K:PC), with that read's bus work,
// left for the owner to count (count_step).
template <class C>
QF_INLINE int run_fetched_uncounted(C c, uint32_t addr, uint8_t opcode) {
  c->pc++;
  g_interp816_cur_pc = addr;
  c->cycles = uint8_t(cyclesPerOpcode[opcode]);
  interp816_doOpcode(c, opcode);
  return c->cycles;
}

template <class C>
QF_INLINE int run_fetched(C c, uint32_t addr, uint8_t opcode) {
  const int cycles = run_fetched_uncounted(c, addr, opcode);
  count_step(addr, uint8_t(cycles));
  return cycles;
}

template <class C>
QF_INLINE int plain_step(C c) {
  if (--g_interp816_sample_countdown == 0) [[unlikely]] interp816_phase_sample(c);
  c->cycles = 0;
  uint32_t requests;
  memcpy(&requests, &c->irq_wanted, sizeof requests);
  if (requests) [[unlikely]] {
    if (int cycles = step_requests(c)) return cycles;
  }
  uint32_t addr = uint32_t(c->k) << 16 | c->pc;
  return run_fetched(c, addr, rd(c, addr));
}

}  // namespace interp816_core

#undef QF_INLINE
#undef QF_NOINLINE
