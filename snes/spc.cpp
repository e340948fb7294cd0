// snes/spc.cpp
//
// The SPC700 interpreter. One instruction per call: fetch, a switch over the opcode byte, the
// cycle count from a constant table (a taken conditional branch adds 2). The core is a template
// over its bus: the audio unit's bus (`apu_cpuRead`/`apu_cpuWrite`, with the I/O registers and
// the boot-ROM overlay) is the only one the running console uses; a flat 64 KiB RAM bus exists
// for checking the instruction set against outside vectors, and a noting copy of the audio unit's
// bus tells the unit of every access while it watches one pass of a wait loop (snes/apu.cpp).
// Each bus is its own instantiation, so the console's path pays nothing for the others.
//
// Choices of this core beyond the published instruction set:
// - Register stores to memory read the destination first and discard it (the read has its side
//   effects: a store to $FD-$FF clears that timer's output). MOV (X)+,A and MOV dp,dp do not.
// - MOV dp,#imm reads the address byte before the immediate.
// - DIV computes a plain 16/8 division (A = quotient & $FF, Y = remainder); X = 0 gives A = $FF,
//   Y = the old A.
// - SLEEP and STOP halt the core until reset; the audio unit's timers and S-DSP keep running.
#include "snes/spc.h"

#include <cstdio>
#include <cstdlib>

#include "platform/env_switch.h"
#include "snes/apu.h"
#include "snes/saveload.h"

// Base cost in cycles, indexed by the opcode byte: the row is the high nibble, the column the low
// one. Entries of conditional branches hold the not-taken cost, so opcode 0xD0 costs 2 and becomes
// 4 when branch() takes it. The unconditional 0x2F does not go through branch(), and its entry of
// 4 is the full cost.
const uint32_t spc_cyclesPerOpcode[256] = {
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 5, 4, 5, 4, 6, 8,  // 0x
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 6, 5, 2, 2, 4, 6,  // 1x
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 5, 4, 5, 4, 5, 4,  // 2x
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 6, 5, 2, 2, 3, 8,  // 3x
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 4, 4, 5, 4, 6, 6,  // 4x
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 4, 5, 2, 2, 4, 3,  // 5x
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 4, 4, 5, 4, 5, 5,  // 6x
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 5, 5, 2, 2, 3, 6,  // 7x
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 5, 4, 5, 2, 4, 5,  // 8x
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 5, 5, 2, 2, 12, 5,  // 9x
    2, 8, 4, 5, 3, 4, 3, 6, 2, 6, 4, 4, 5, 2, 4, 4,  // Ax
    2, 8, 4, 5, 4, 5, 5, 6, 5, 5, 5, 5, 2, 2, 3, 4,  // Bx
    2, 8, 4, 5, 4, 5, 4, 7, 2, 5, 6, 4, 5, 2, 4, 9,  // Cx
    2, 8, 4, 5, 5, 6, 6, 7, 4, 5, 5, 5, 2, 2, 6, 3,  // Dx
    2, 8, 4, 5, 3, 4, 3, 6, 2, 4, 5, 3, 4, 3, 4, 3,  // Ex
    2, 8, 4, 5, 4, 5, 5, 6, 3, 4, 5, 4, 2, 2, 4, 3,  // Fx
};

// ---------------------------------------------------------------------------------------------
// Trace of executed instructions, switched on by OSTRAVEIL_SPC_TRACE (looked up once). Dumped to
// standard error when the core halts, which is how a crashed sound driver shows itself.

struct SpcTraceEntry {
  uint16_t pc;
  uint8_t opcode;
};

// Capacity of the ring in instructions. Once it is full, each new entry replaces the oldest one.
constexpr uint32_t kTraceSize = 65536;
// Three states let the run loop skip tracing with one test against 0, while the first instruction
// executed, still at -1, performs the lookup.
static int8_t s_trace_state = -1;  // -1 not looked up yet, 0 off, 1 on
static SpcTraceEntry* s_trace_ring = nullptr;
// The slot the next entry goes to. Together with s_trace_count it also gives the oldest entry, so
// both must move together.
static uint32_t s_trace_head = 0;
static uint32_t s_trace_count = 0;

// The state drops to 0 before anything is tried, so an unset switch or a failed allocation leaves
// tracing off for good and the lookup is not repeated. State 1 therefore guarantees that the ring
// exists.
static bool spc_traceLookup() {
  s_trace_state = 0;
  if (env_text("OSTRAVEIL_SPC_TRACE")) {
    s_trace_ring = static_cast<SpcTraceEntry*>(calloc(kTraceSize, sizeof(SpcTraceEntry)));
    if (s_trace_ring) s_trace_state = 1;
  }
  return s_trace_state == 1;
}

// Resolves the state on first use, then stores one entry. The count stops at kTraceSize while the
// head keeps wrapping, so a full ring has its oldest entry at the head.
static void spc_traceRecord(uint16_t pc, uint8_t opcode) {
  if (s_trace_state < 0 && !spc_traceLookup()) return;
  if (s_trace_state == 0) return;
  s_trace_ring[s_trace_head] = {pc, opcode};
  s_trace_head = (s_trace_head + 1) % kTraceSize;
  if (s_trace_count < kTraceSize) s_trace_count++;
}

// Prints the halting instruction, then the ring from oldest to newest. The halting instruction was
// recorded before it ran, so it is also the last line of the listing.
static void spc_traceDumpHalt(uint16_t pc, uint8_t opcode) {
  const char* what = opcode == 0xEF ? "SLEEP" : opcode == 0xFF ? "STOP" : "other";
  fprintf(stderr, "[spc] HALT at pc=%04x opcode=%02x (%s) after %u traced insns\n", pc, opcode,
          what, s_trace_count);
  // The oldest entry lies s_trace_count slots behind the head; the ring size is added first so
  // that the difference cannot go below zero. With head 2 and count 3 the start is 65535, and the
  // walk visits slots 65535, 0 and 1.
  uint32_t start = (s_trace_head + kTraceSize - s_trace_count) % kTraceSize;
  for (uint32_t k = 0; k < s_trace_count; k++) {
    const SpcTraceEntry& e = s_trace_ring[(start + k) % kTraceSize];
    fprintf(stderr, "[spc] %04x: %02x\n", e.pc, e.opcode);
  }
  // Emptying the ring means that a halt after a later reset lists just the instructions run since
  // this one. The head can stay where it is, because the start is worked out from it.
  s_trace_count = 0;
}

// ---------------------------------------------------------------------------------------------
// Buses.

struct ApuBus {
  // Borrowed from the Spc for the length of one instruction; the bus does not own it.
  Apu* apu;
  uint8_t read(uint16_t address) const { return apu_cpuRead(apu, address); }
  void write(uint16_t address, uint8_t value) const { apu_cpuWrite(apu, address, value); }
};

// The audio unit's bus, telling the unit of every access first.
struct NotedApuBus {
  Apu* apu;
  uint8_t read(uint16_t address) const {
    // The note carries the value read, so the read has to come before it. Operand bytes pass
    // through here too, as fetch() uses the same read; the opcode byte is noted by run_opcode.
    const uint8_t value = apu_cpuRead(apu, address);
    apu_loopNote(apu, address, value, false);
    return value;
  }
  void write(uint16_t address, uint8_t value) const {
    // A write is noted before it takes effect, so the unit hears of it while its state is still
    // the one before the write.
    apu_loopNote(apu, address, value, true);
    apu_cpuWrite(apu, address, value);
  }
};

// The memory must hold all 65536 bytes: addresses are 16 bits wide and are used as indexes without
// a further check.
struct FlatBus {
  uint8_t* ram;
  uint8_t read(uint16_t address) const { return ram[address]; }
  void write(uint16_t address, uint8_t value) const { ram[address] = value; }
};

// Selects the operation of alu() at compile time. Cmp is the one kind whose result is dropped and
// not stored.
enum class Alu { Or, And, Eor, Cmp, Adc, Sbc };

// The core keeps no state of its own: registers and flags live in the Spc, so an instance can be
// built for one instruction and thrown away. Addressing helpers fetch operand bytes as they run
// and so advance PC; each must be called once per operand, in the order the bytes lie in the
// instruction.
template <typename Bus>
class SpcCore {
 public:
  SpcCore(Spc* spc, Bus bus) : s(spc), bus(bus) {}
  void execute(uint8_t opcode);

 private:
  Spc* s;
  Bus bus;

  uint8_t read(uint16_t address) { return bus.read(address); }
  void write(uint16_t address, uint8_t value) { bus.write(address, value); }
  uint8_t fetch() { return read(s->pc++); }
  // The two fetches are separate statements because the low byte comes first in memory and the
  // order of evaluation inside one expression would not be fixed.
  uint16_t fetch16() {
    uint8_t lo = fetch();
    uint8_t hi = fetch();
    return static_cast<uint16_t>(hi << 8 | lo);
  }
  // The direct page is 0x0000 to 0x00FF with P clear and 0x0100 to 0x01FF with P set. This relies
  // on P being exactly 0 or 1.
  uint16_t page(uint8_t offset) const { return static_cast<uint16_t>(s->p << 8 | offset); }

  // Effective addresses. Direct-page arithmetic wraps inside the page.
  uint16_t dp() { return page(fetch()); }
  // The sum is cut to 8 bits before the page is added: operand 0xF8 with X = 0x10 gives offset
  // 0x08 of the same page, not an address in the next one.
  uint16_t dpX() { return page(static_cast<uint8_t>(fetch() + s->x)); }
  uint16_t dpY() { return page(static_cast<uint8_t>(fetch() + s->y)); }
  uint16_t abs() { return fetch16(); }
  // Absolute indexing wraps at 64 KiB instead of at a page: 0xFFFF with X = 2 reaches 0x0001.
  uint16_t absX() { return static_cast<uint16_t>(fetch16() + s->x); }
  uint16_t absY() { return static_cast<uint16_t>(fetch16() + s->y); }
  uint16_t indX() const { return page(s->x); }  // (X)
  uint16_t indY() const { return page(s->y); }  // (Y)
  // Reads a pointer or word from the direct page. At offset 0xFF the high byte comes from offset
  // 0x00 of the same page, unlike readVector, which runs on into the next page.
  uint16_t dpWord(uint8_t offset) {
    uint8_t lo = read(page(offset));
    uint8_t hi = read(page(static_cast<uint8_t>(offset + 1)));
    return static_cast<uint16_t>(hi << 8 | lo);
  }
  // X selects which pointer is read, so it is added to the operand before the lookup and wraps
  // within the page.
  uint16_t dpXInd() { return dpWord(static_cast<uint8_t>(fetch() + s->x)); }  // [dp+X]
  // Y is added to the pointer after it was read, so the result may lie in any page and wraps at 64
  // KiB.
  uint16_t dpIndY() { return static_cast<uint16_t>(dpWord(fetch()) + s->y); }  // [dp]+Y

  void setNZ(uint8_t v) {
    s->n = v >> 7;
    s->z = v == 0;
  }
  // Zero needs all 16 bits clear, and negative is bit 15. Calling setNZ on the high byte instead
  // would report 0x0001 as zero.
  void setNZ16(uint16_t v) {
    s->n = v >> 15;
    s->z = v == 0;
  }

  // Adds with carry and sets N, V, H, Z and C. The carry flag is read for both the sum and the
  // half carry, so it may be overwritten only after both. 0x7F + 0x01 with carry clear gives 0x80:
  // H is set by the carry out of bit 3, and V because two positive operands gave a negative
  // result.
  uint8_t adc(uint8_t a, uint8_t b) {
    unsigned r = a + b + s->c;
    s->h = ((a & 0x0F) + (b & 0x0F) + s->c) > 0x0F;
    s->v = ((~(a ^ b) & (a ^ r)) >> 7) & 1;
    s->c = r > 0xFF;
    setNZ(static_cast<uint8_t>(r));
    return static_cast<uint8_t>(r);
  }
  // Returns the result and leaves storing it to the caller. The three logical kinds break out to
  // the shared setNZ and leave C, H and V alone; the others set their flags themselves and return
  // early.
  template <Alu K>
  uint8_t alu(uint8_t a, uint8_t b) {
    switch (K) {
      case Alu::Or:
        a |= b;
        break;
      case Alu::And:
        a &= b;
        break;
      case Alu::Eor:
        a ^= b;
        break;
      case Alu::Cmp:
        // Carry set means no borrow. The incoming carry plays no part, so a compare needs no SETC
        // before it.
        s->c = a >= b;
        setNZ(static_cast<uint8_t>(a - b));
        return a;
      case Alu::Adc:
        return adc(a, b);
      case Alu::Sbc:
        // Subtraction is addition of the complement, with carry standing for "no borrow": 0x50 -
        // 0x10 with carry set is 0x50 + 0xEF + 1 = 0x140, giving 0x40 with carry still set.
        return adc(a, static_cast<uint8_t>(~b));
    }
    setNZ(a);
    return a;
  }
  template <Alu K>
  void aluA(uint8_t operand) {
    uint8_t r = alu<K>(s->a, operand);
    if (K != Alu::Cmp) s->a = r;
  }
  // Memory-to-memory forms: the source is read before the destination.
  template <Alu K>
  void aluMem(uint16_t dst, uint8_t src) {
    uint8_t r = alu<K>(read(dst), src);
    // A compare leaves the destination unwritten, which matters where a write to an I/O register
    // would have an effect.
    if (K != Alu::Cmp) write(dst, r);
  }
  template <Alu K>
  void aluDpDp() {
    // The first operand byte is the source address and the second the destination. Each dp() call
    // fetches one byte, so swapping these lines would swap the operands.
    uint8_t src = read(dp());
    aluMem<K>(dp(), src);
  }
  template <Alu K>
  void aluDpImm() {
    // The immediate lies before the address byte in the instruction, so it is fetched first.
    uint8_t imm = fetch();
    aluMem<K>(dp(), imm);
  }
  template <Alu K>
  void aluXY() {
    uint8_t src = read(indY());
    aluMem<K>(indX(), src);
  }
  void cmpReg(uint8_t reg, uint8_t operand) { alu<Alu::Cmp>(reg, operand); }

  // Read-modify-write on memory.
  uint8_t asl(uint8_t v) {
    s->c = v >> 7;
    v = static_cast<uint8_t>(v << 1);
    setNZ(v);
    return v;
  }
  uint8_t rol(uint8_t v) {
    // The outgoing bit is held aside because the old carry still has to enter at the other end.
    // 0x80 with carry set becomes 0x01 with carry set again.
    uint8_t carry = v >> 7;
    v = static_cast<uint8_t>(v << 1 | s->c);
    s->c = carry;
    setNZ(v);
    return v;
  }
  uint8_t lsr(uint8_t v) {
    s->c = v & 1;
    v >>= 1;
    setNZ(v);
    return v;
  }
  uint8_t ror(uint8_t v) {
    uint8_t carry = v & 1;
    // The old carry enters at bit 7, so it must be 0 or 1. 0x01 with carry clear becomes 0x00,
    // with carry and zero set.
    v = static_cast<uint8_t>(v >> 1 | s->c << 7);
    s->c = carry;
    setNZ(v);
    return v;
  }
  // Wraps from 0xFF to 0x00 and sets Z there; carry is left alone, so a loop counter does not
  // disturb a multi-byte addition.
  uint8_t inc(uint8_t v) {
    setNZ(++v);
    return v;
  }
  uint8_t dec(uint8_t v) {
    setNZ(--v);
    return v;
  }
  // Performs one read and one write at an address the caller has already worked out. Working it
  // out again for the write would fetch further operand bytes.
  template <uint8_t (SpcCore::*Op)(uint8_t)>
  void modify(uint16_t address) {
    write(address, (this->*Op)(read(address)));
  }

  // A register store reads its destination first and discards the value.
  void store(uint16_t address, uint8_t value) {
    read(address);
    write(address, value);
  }
  void load(uint8_t& reg, uint8_t value) {
    reg = value;
    setNZ(value);
  }

  // The stack lies in page 1 whatever P says, and SP names the next free byte. SP is 8 bits wide,
  // so a push at 0x00 writes 0x0100 and moves SP to 0xFF.
  void push(uint8_t v) { write(0x0100 | s->sp--, v); }
  uint8_t pop() { return read(0x0100 | ++s->sp); }
  // The high byte goes first, so it ends up at the higher address and popPc gets the low byte back
  // first. PC 0x1234 with SP = 0xEF stores 0x12 at 0x01EF and 0x34 at 0x01EE.
  void pushPc() {
    push(s->pc >> 8);
    push(s->pc & 0xFF);
  }
  void popPc() {
    uint8_t lo = pop();
    uint8_t hi = pop();
    s->pc = static_cast<uint16_t>(hi << 8 | lo);
  }
  uint16_t readVector(uint16_t address) {
    uint8_t lo = read(address);
    uint8_t hi = read(static_cast<uint16_t>(address + 1));
    return static_cast<uint16_t>(hi << 8 | lo);
  }

  // The offset is fetched even when the branch is not taken, so that PC moves past it. The jump is
  // relative to the byte after the offset. The extra cycles are added to the table's count, which
  // must already be in s->cycles.
  void branch(bool taken) {
    int8_t rel = static_cast<int8_t>(fetch());
    if (taken) {
      s->pc = static_cast<uint16_t>(s->pc + rel);
      s->cycles += 2;
    }
  }

  // Bit operand of the one-bit instructions: a 13-bit address and a 3-bit bit number.
  void memBit(uint16_t& address, uint8_t& bit) {
    // The top three bits give the bit number and the rest the address, so only 0x0000 to 0x1FFF
    // can be reached. The word 0x6123 means bit 3 of address 0x0123.
    uint16_t w = fetch16();
    address = w & 0x1FFF;
    bit = static_cast<uint8_t>(w >> 13);
  }
  // Returns exactly 0 or 1, so the carry instructions can combine it with C directly, and the
  // inverted forms need just an XOR with 1.
  uint8_t readBit() {
    uint16_t address;
    uint8_t bit;
    memBit(address, bit);
    return (read(address) >> bit) & 1;
  }

  // Word operations on a direct-page pair, which wraps inside the page.
  void addw(uint16_t w) {
    uint16_t ya = static_cast<uint16_t>(s->y << 8 | s->a);
    uint32_t r = ya + w;
    s->c = r > 0xFFFF;
    s->v = ((~(ya ^ w) & (ya ^ r)) >> 15) & 1;
    s->h = ((ya & 0x0FFF) + (w & 0x0FFF)) > 0x0FFF;
    setNZ16(static_cast<uint16_t>(r));
    s->a = r & 0xFF;
    s->y = (r >> 8) & 0xFF;
  }
  // Adds the complement plus one, so C and H set mean no borrow. 0x1000 - 0x0001 becomes 0x1000 +
  // 0xFFFE + 1 = 0x10FFF: the result is 0x0FFF with C set and H clear, as bit 12 had to lend.
  void subw(uint16_t w) {
    uint16_t ya = static_cast<uint16_t>(s->y << 8 | s->a);
    uint16_t nw = static_cast<uint16_t>(~w);
    uint32_t r = ya + nw + 1;
    s->c = r > 0xFFFF;
    s->v = ((~(ya ^ nw) & (ya ^ r)) >> 15) & 1;
    s->h = ((ya & 0x0FFF) + (nw & 0x0FFF) + 1) > 0x0FFF;
    setNZ16(static_cast<uint16_t>(r));
    s->a = r & 0xFF;
    s->y = (r >> 8) & 0xFF;
  }
  // Leaves YA, V and H as they were. Equal words give 0x10000, which sets both C and Z.
  void cmpw(uint16_t w) {
    uint16_t ya = static_cast<uint16_t>(s->y << 8 | s->a);
    uint32_t r = ya + static_cast<uint16_t>(~w) + 1;
    s->c = r > 0xFFFF;
    setNZ16(static_cast<uint16_t>(r));
  }
  // The offset is kept because the pair is addressed again for the write. The word wraps at 16
  // bits, so a step down from 0x0000 gives 0xFFFF; C is not touched.
  void stepWord(int delta) {
    uint8_t offset = fetch();
    uint16_t w = static_cast<uint16_t>(dpWord(offset) + delta);
    write(page(offset), w & 0xFF);
    write(page(static_cast<uint8_t>(offset + 1)), w >> 8);
    setNZ16(w);
  }

  void div() {
    uint16_t ya = static_cast<uint16_t>(s->y << 8 | s->a);
    if (s->x == 0) {
      // The old A must move to Y before A is overwritten.
      s->y = s->a;
      s->a = 0xFF;
      s->v = 1;
      s->n = 1;
      s->z = 0;
      s->h = 1;
      return;
    }
    unsigned q = ya / s->x;
    unsigned r = ya % s->x;
    // H compares the low nibbles of the original Y and of X, so it has to be taken before Y
    // receives the remainder.
    s->h = (s->y & 0x0F) >= (s->x & 0x0F);
    // V reports a quotient that does not fit in A. YA = 0x0300 with X = 2 gives 0x180: A becomes
    // 0x80 and V is set.
    s->v = q > 0xFF;
    s->a = q & 0xFF;
    s->y = static_cast<uint8_t>(r);
    setNZ(s->a);
  }
  // Corrects A after adding two packed decimal bytes, using the C and H that the addition left.
  // 0x15 + 0x27 leaves 0x3C, and adding 6 gives 0x42. After 0x99 + 0x01 = 0x9A both steps apply:
  // 0xFA with carry set, then 0x00.
  void daa() {
    if (s->a > 0x99 || s->c) {
      s->a += 0x60;
      s->c = 1;
    }
    if ((s->a & 0x0F) > 9 || s->h) s->a += 6;
    setNZ(s->a);
  }
  // The counterpart for subtraction, where a clear C or H means a borrow. 0x42 - 0x15 leaves 0x2D
  // with H clear, and taking 6 away gives 0x27.
  void das() {
    if (s->a > 0x99 || !s->c) {
      s->a -= 0x60;
      s->c = 0;
    }
    if ((s->a & 0x0F) > 9 || !s->h) s->a -= 6;
    setNZ(s->a);
  }
};

// Expects PC just past the opcode and s->cycles already loaded from the table. Low nibbles 1 to 3
// are decoded from the opcode's bits and return at once; everything else goes through the full
// switch.
template <typename Bus>
void SpcCore<Bus>::execute(uint8_t op) {
  // The eight columns 1-3 share one shape per column across all rows.
  switch (op & 0x0F) {
    case 0x01: {  // TCALL n
      pushPc();
      // The vectors run downward: TCALL 0 uses 0xFFDE and TCALL 15 uses 0xFFC0.
      s->pc = readVector(static_cast<uint16_t>(0xFFDE - 2 * (op >> 4)));
      return;
    }
    case 0x02: {  // SET1 / CLR1 dp.bit
      uint16_t address = dp();
      // The top three opcode bits are the bit number and bit 4 chooses clearing: 0x62 sets bit 3
      // and 0x72 clears it. No flags change.
      uint8_t mask = static_cast<uint8_t>(1 << (op >> 5));
      uint8_t v = read(address);
      write(address, (op & 0x10) ? (v & ~mask) : (v | mask));
      return;
    }
    case 0x03: {  // BBS / BBC dp.bit, rel
      uint8_t v = read(dp());
      bool set = (v >> (op >> 5)) & 1;
      branch((op & 0x10) ? !set : set);
      return;
    }
    default:
      break;
  }

  switch (op) {
    // Row 0 --------------------------------------------------------------------------------
    case 0x00: break;  // NOP
    case 0x04: aluA<Alu::Or>(read(dp())); break;
    case 0x05: aluA<Alu::Or>(read(abs())); break;
    case 0x06: aluA<Alu::Or>(read(indX())); break;
    case 0x07: aluA<Alu::Or>(read(dpXInd())); break;
    case 0x08: aluA<Alu::Or>(fetch()); break;
    case 0x09: aluDpDp<Alu::Or>(); break;
    case 0x0A: s->c |= readBit(); break;  // OR1 C,m.b
    case 0x0B: modify<&SpcCore::asl>(dp()); break;
    case 0x0C: modify<&SpcCore::asl>(abs()); break;
    case 0x0D: push(spc_getPsw(s)); break;
    case 0x0E: {  // TSET1 abs
      uint16_t address = abs();
      uint8_t v = read(address);
      // N and Z come from A minus the old memory value, so Z means the two were equal, not that
      // they share no bits. Carry is left alone.
      setNZ(static_cast<uint8_t>(s->a - v));
      write(address, v | s->a);
      break;
    }
    case 0x0F:  // BRK
      pushPc();
      push(spc_getPsw(s));
      s->b = 1;
      s->i = 0;
      // Shares its vector with TCALL 0.
      s->pc = readVector(0xFFDE);
      break;

    // Row 1 --------------------------------------------------------------------------------
    case 0x10: branch(!s->n); break;  // BPL
    case 0x14: aluA<Alu::Or>(read(dpX())); break;
    case 0x15: aluA<Alu::Or>(read(absX())); break;
    case 0x16: aluA<Alu::Or>(read(absY())); break;
    case 0x17: aluA<Alu::Or>(read(dpIndY())); break;
    case 0x18: aluDpImm<Alu::Or>(); break;
    case 0x19: aluXY<Alu::Or>(); break;
    case 0x1A: stepWord(-1); break;  // DECW dp
    case 0x1B: modify<&SpcCore::asl>(dpX()); break;
    case 0x1C: s->a = asl(s->a); break;
    case 0x1D: setNZ(--s->x); break;
    case 0x1E: cmpReg(s->x, read(abs())); break;
    case 0x1F: {  // JMP [abs+X]
      uint16_t pointer = absX();
      // The jump target is read from the indexed address; X chooses an entry in a table of
      // pointers.
      s->pc = readVector(pointer);
      break;
    }

    // Row 2 --------------------------------------------------------------------------------
    case 0x20: s->p = 0; break;  // CLRP
    case 0x24: aluA<Alu::And>(read(dp())); break;
    case 0x25: aluA<Alu::And>(read(abs())); break;
    case 0x26: aluA<Alu::And>(read(indX())); break;
    case 0x27: aluA<Alu::And>(read(dpXInd())); break;
    case 0x28: aluA<Alu::And>(fetch()); break;
    case 0x29: aluDpDp<Alu::And>(); break;
    case 0x2A: s->c |= readBit() ^ 1; break;  // OR1 C,/m.b
    case 0x2B: modify<&SpcCore::rol>(dp()); break;
    case 0x2C: modify<&SpcCore::rol>(abs()); break;
    case 0x2D: push(s->a); break;
    case 0x2E: {  // CBNE dp, rel
      uint8_t v = read(dp());
      // The comparison steers just the branch; no flag changes.
      branch(s->a != v);
      break;
    }
    case 0x2F: {  // BRA
      int8_t rel = static_cast<int8_t>(fetch());
      s->pc = static_cast<uint16_t>(s->pc + rel);
      break;
    }

    // Row 3 --------------------------------------------------------------------------------
    case 0x30: branch(s->n); break;  // BMI
    case 0x34: aluA<Alu::And>(read(dpX())); break;
    case 0x35: aluA<Alu::And>(read(absX())); break;
    case 0x36: aluA<Alu::And>(read(absY())); break;
    case 0x37: aluA<Alu::And>(read(dpIndY())); break;
    case 0x38: aluDpImm<Alu::And>(); break;
    case 0x39: aluXY<Alu::And>(); break;
    case 0x3A: stepWord(1); break;  // INCW dp
    case 0x3B: modify<&SpcCore::rol>(dpX()); break;
    case 0x3C: s->a = rol(s->a); break;
    case 0x3D: setNZ(++s->x); break;
    case 0x3E: cmpReg(s->x, read(dp())); break;
    case 0x3F: {  // CALL abs
      // The target is fetched before PC is pushed, so the return address is the instruction after
      // this one. The other order would return into the operand.
      uint16_t target = abs();
      pushPc();
      s->pc = target;
      break;
    }

    // Row 4 --------------------------------------------------------------------------------
    case 0x40: s->p = 1; break;  // SETP
    case 0x44: aluA<Alu::Eor>(read(dp())); break;
    case 0x45: aluA<Alu::Eor>(read(abs())); break;
    case 0x46: aluA<Alu::Eor>(read(indX())); break;
    case 0x47: aluA<Alu::Eor>(read(dpXInd())); break;
    case 0x48: aluA<Alu::Eor>(fetch()); break;
    case 0x49: aluDpDp<Alu::Eor>(); break;
    case 0x4A: s->c &= readBit(); break;  // AND1 C,m.b
    case 0x4B: modify<&SpcCore::lsr>(dp()); break;
    case 0x4C: modify<&SpcCore::lsr>(abs()); break;
    case 0x4D: push(s->x); break;
    case 0x4E: {  // TCLR1 abs
      uint16_t address = abs();
      uint8_t v = read(address);
      setNZ(static_cast<uint8_t>(s->a - v));
      write(address, v & ~s->a);
      break;
    }
    case 0x4F: {  // PCALL up
      uint8_t offset = fetch();
      pushPc();
      s->pc = 0xFF00 | offset;
      break;
    }

    // Row 5 --------------------------------------------------------------------------------
    case 0x50: branch(!s->v); break;  // BVC
    case 0x54: aluA<Alu::Eor>(read(dpX())); break;
    case 0x55: aluA<Alu::Eor>(read(absX())); break;
    case 0x56: aluA<Alu::Eor>(read(absY())); break;
    case 0x57: aluA<Alu::Eor>(read(dpIndY())); break;
    case 0x58: aluDpImm<Alu::Eor>(); break;
    case 0x59: aluXY<Alu::Eor>(); break;
    case 0x5A: cmpw(dpWord(fetch())); break;  // CMPW YA,dp
    case 0x5B: modify<&SpcCore::lsr>(dpX()); break;
    case 0x5C: s->a = lsr(s->a); break;
    case 0x5D: load(s->x, s->a); break;
    case 0x5E: cmpReg(s->y, read(abs())); break;
    case 0x5F: s->pc = abs(); break;

    // Row 6 --------------------------------------------------------------------------------
    case 0x60: s->c = 0; break;  // CLRC
    case 0x64: aluA<Alu::Cmp>(read(dp())); break;
    case 0x65: aluA<Alu::Cmp>(read(abs())); break;
    case 0x66: aluA<Alu::Cmp>(read(indX())); break;
    case 0x67: aluA<Alu::Cmp>(read(dpXInd())); break;
    case 0x68: aluA<Alu::Cmp>(fetch()); break;
    case 0x69: aluDpDp<Alu::Cmp>(); break;
    case 0x6A: s->c &= readBit() ^ 1; break;  // AND1 C,/m.b
    case 0x6B: modify<&SpcCore::ror>(dp()); break;
    case 0x6C: modify<&SpcCore::ror>(abs()); break;
    case 0x6D: push(s->y); break;
    case 0x6E: {  // DBNZ dp, rel
      uint16_t address = dp();
      // The count is written back before the branch is decided, and N and Z keep their values. A
      // count of 0 wraps to 0xFF and branches.
      uint8_t v = static_cast<uint8_t>(read(address) - 1);
      write(address, v);
      branch(v != 0);
      break;
    }
    case 0x6F: popPc(); break;  // RET

    // Row 7 --------------------------------------------------------------------------------
    case 0x70: branch(s->v); break;  // BVS
    case 0x74: aluA<Alu::Cmp>(read(dpX())); break;
    case 0x75: aluA<Alu::Cmp>(read(absX())); break;
    case 0x76: aluA<Alu::Cmp>(read(absY())); break;
    case 0x77: aluA<Alu::Cmp>(read(dpIndY())); break;
    case 0x78: aluDpImm<Alu::Cmp>(); break;
    case 0x79: aluXY<Alu::Cmp>(); break;
    case 0x7A: addw(dpWord(fetch())); break;  // ADDW YA,dp
    case 0x7B: modify<&SpcCore::ror>(dpX()); break;
    case 0x7C: s->a = ror(s->a); break;
    case 0x7D: load(s->a, s->x); break;
    case 0x7E: cmpReg(s->y, read(dp())); break;
    case 0x7F:  // RETI
      // The status was pushed last by BRK, so it comes off first.
      spc_setPsw(s, pop());
      popPc();
      break;

    // Row 8 --------------------------------------------------------------------------------
    case 0x80: s->c = 1; break;  // SETC
    case 0x84: aluA<Alu::Adc>(read(dp())); break;
    case 0x85: aluA<Alu::Adc>(read(abs())); break;
    case 0x86: aluA<Alu::Adc>(read(indX())); break;
    case 0x87: aluA<Alu::Adc>(read(dpXInd())); break;
    case 0x88: aluA<Alu::Adc>(fetch()); break;
    case 0x89: aluDpDp<Alu::Adc>(); break;
    case 0x8A: s->c ^= readBit(); break;  // EOR1 C,m.b
    case 0x8B: modify<&SpcCore::dec>(dp()); break;
    case 0x8C: modify<&SpcCore::dec>(abs()); break;
    case 0x8D: load(s->y, fetch()); break;
    case 0x8E: spc_setPsw(s, pop()); break;
    case 0x8F: {  // MOV dp,#imm: the address byte is read first
      // Both bytes are read relative to PC without fetch(), because they are taken out of order;
      // PC then steps over the two together.
      uint8_t offset = read(static_cast<uint16_t>(s->pc + 1));
      uint8_t imm = read(s->pc);
      s->pc = static_cast<uint16_t>(s->pc + 2);
      store(page(offset), imm);
      break;
    }

    // Row 9 --------------------------------------------------------------------------------
    case 0x90: branch(!s->c); break;  // BCC
    case 0x94: aluA<Alu::Adc>(read(dpX())); break;
    case 0x95: aluA<Alu::Adc>(read(absX())); break;
    case 0x96: aluA<Alu::Adc>(read(absY())); break;
    case 0x97: aluA<Alu::Adc>(read(dpIndY())); break;
    case 0x98: aluDpImm<Alu::Adc>(); break;
    case 0x99: aluXY<Alu::Adc>(); break;
    case 0x9A: subw(dpWord(fetch())); break;  // SUBW YA,dp
    case 0x9B: modify<&SpcCore::dec>(dpX()); break;
    case 0x9C: s->a = dec(s->a); break;
    case 0x9D: load(s->x, s->sp); break;
    case 0x9E: div(); break;
    case 0x9F:  // XCN A
      s->a = static_cast<uint8_t>(s->a >> 4 | s->a << 4);
      setNZ(s->a);
      break;

    // Row A --------------------------------------------------------------------------------
    case 0xA0: s->i = 1; break;  // EI
    case 0xA4: aluA<Alu::Sbc>(read(dp())); break;
    case 0xA5: aluA<Alu::Sbc>(read(abs())); break;
    case 0xA6: aluA<Alu::Sbc>(read(indX())); break;
    case 0xA7: aluA<Alu::Sbc>(read(dpXInd())); break;
    case 0xA8: aluA<Alu::Sbc>(fetch()); break;
    case 0xA9: aluDpDp<Alu::Sbc>(); break;
    case 0xAA: s->c = readBit(); break;  // MOV1 C,m.b
    case 0xAB: modify<&SpcCore::inc>(dp()); break;
    case 0xAC: modify<&SpcCore::inc>(abs()); break;
    case 0xAD: cmpReg(s->y, fetch()); break;
    // Pulling a register sets no flags, unlike the moves that go through load().
    case 0xAE: s->a = pop(); break;
    case 0xAF:  // MOV (X)+,A: no read of the destination
      write(indX(), s->a);
      s->x++;
      break;

    // Row B --------------------------------------------------------------------------------
    case 0xB0: branch(s->c); break;  // BCS
    case 0xB4: aluA<Alu::Sbc>(read(dpX())); break;
    case 0xB5: aluA<Alu::Sbc>(read(absX())); break;
    case 0xB6: aluA<Alu::Sbc>(read(absY())); break;
    case 0xB7: aluA<Alu::Sbc>(read(dpIndY())); break;
    case 0xB8: aluDpImm<Alu::Sbc>(); break;
    case 0xB9: aluXY<Alu::Sbc>(); break;
    case 0xBA: {  // MOVW YA,dp
      uint16_t w = dpWord(fetch());
      s->a = w & 0xFF;
      s->y = w >> 8;
      setNZ16(w);
      break;
    }
    case 0xBB: modify<&SpcCore::inc>(dpX()); break;
    case 0xBC: s->a = inc(s->a); break;
    // Sets no flags, while the opposite move, 0x9D, does.
    case 0xBD: s->sp = s->x; break;
    case 0xBE: das(); break;
    case 0xBF: {  // MOV A,(X)+
      uint8_t v = read(indX());
      s->x++;
      load(s->a, v);
      break;
    }

    // Row C --------------------------------------------------------------------------------
    case 0xC0: s->i = 0; break;  // DI
    case 0xC4: store(dp(), s->a); break;
    case 0xC5: store(abs(), s->a); break;
    case 0xC6: store(indX(), s->a); break;
    case 0xC7: store(dpXInd(), s->a); break;
    case 0xC8: cmpReg(s->x, fetch()); break;
    case 0xC9: store(abs(), s->x); break;
    case 0xCA: {  // MOV1 m.b,C
      uint16_t address;
      uint8_t bit;
      memBit(address, bit);
      uint8_t v = read(address);
      // The bit is cleared and then filled from carry, leaving its neighbours as read. A carry
      // other than 0 or 1 would spill into them.
      v = static_cast<uint8_t>((v & ~(1 << bit)) | (s->c << bit));
      write(address, v);
      break;
    }
    case 0xCB: store(dp(), s->y); break;
    case 0xCC: store(abs(), s->y); break;
    case 0xCD: load(s->x, fetch()); break;
    case 0xCE: s->x = pop(); break;
    case 0xCF: {  // MUL YA
      unsigned r = s->y * s->a;
      s->a = r & 0xFF;
      s->y = (r >> 8) & 0xFF;
      // N and Z look at the high byte alone: 0x10 * 0x0F = 0x00F0 sets Z although the product is
      // not zero.
      s->n = s->y >> 7;
      s->z = s->y == 0;
      break;
    }

    // Row D --------------------------------------------------------------------------------
    case 0xD0: branch(!s->z); break;  // BNE
    case 0xD4: store(dpX(), s->a); break;
    case 0xD5: store(absX(), s->a); break;
    case 0xD6: store(absY(), s->a); break;
    case 0xD7: store(dpIndY(), s->a); break;
    case 0xD8: store(dp(), s->x); break;
    case 0xD9: store(dpY(), s->x); break;
    case 0xDA: {  // MOVW dp,YA: one read of the low byte, then low and high written
      uint8_t offset = fetch();
      read(page(offset));
      write(page(offset), s->a);
      write(page(static_cast<uint8_t>(offset + 1)), s->y);
      break;
    }
    case 0xDB: store(dpX(), s->y); break;
    case 0xDC: setNZ(--s->y); break;
    case 0xDD: load(s->a, s->y); break;
    case 0xDE: {  // CBNE dp+X, rel
      uint8_t v = read(dpX());
      branch(s->a != v);
      break;
    }
    case 0xDF: daa(); break;

    // Row E --------------------------------------------------------------------------------
    case 0xE0: s->v = 0; s->h = 0; break;  // CLRV
    case 0xE4: load(s->a, read(dp())); break;
    case 0xE5: load(s->a, read(abs())); break;
    case 0xE6: load(s->a, read(indX())); break;
    case 0xE7: load(s->a, read(dpXInd())); break;
    case 0xE8: load(s->a, fetch()); break;
    case 0xE9: load(s->x, read(abs())); break;
    case 0xEA: {  // NOT1 m.b
      uint16_t address;
      uint8_t bit;
      memBit(address, bit);
      write(address, read(address) ^ static_cast<uint8_t>(1 << bit));
      break;
    }
    case 0xEB: load(s->y, read(dp())); break;
    case 0xEC: load(s->y, read(abs())); break;
    case 0xED: s->c ^= 1; break;  // NOTC
    case 0xEE: s->y = pop(); break;
    // Nothing is undone here: PC already stands past the opcode, and the run functions stop
    // executing once this flag is set.
    case 0xEF: s->halted = 1; break;  // SLEEP

    // Row F --------------------------------------------------------------------------------
    case 0xF0: branch(s->z); break;  // BEQ
    case 0xF4: load(s->a, read(dpX())); break;
    case 0xF5: load(s->a, read(absX())); break;
    case 0xF6: load(s->a, read(absY())); break;
    case 0xF7: load(s->a, read(dpIndY())); break;
    case 0xF8: load(s->x, read(dp())); break;
    case 0xF9: load(s->x, read(dpY())); break;
    case 0xFA: {  // MOV dp,dp: no read of the destination
      uint8_t v = read(dp());
      write(dp(), v);
      break;
    }
    case 0xFB: load(s->y, read(dpX())); break;
    case 0xFC: setNZ(++s->y); break;
    case 0xFD: load(s->y, s->a); break;
    case 0xFE: {  // DBNZ Y, rel
      s->y--;
      branch(s->y != 0);
      break;
    }
    case 0xFF: s->halted = 1; break;  // STOP

    default:  // columns 1-3, handled above
      break;
  }
}

// ---------------------------------------------------------------------------------------------

Spc* spc_init(Apu* apu) {
  // Zeroed memory leaves PC at 0; spc_reset loads the start address. A failed allocation is
  // returned as null.
  Spc* spc = static_cast<Spc*>(calloc(1, sizeof(Spc)));
  if (spc) spc->apu = apu;
  return spc;
}

void spc_free(Spc* spc) { free(spc); }

void spc_reset(Spc* spc) {
  spc->a = spc->x = spc->y = spc->sp = 0;
  // The start address is read through the audio unit's bus, so it depends on what that bus shows
  // at 0xFFFE at this moment, and spc->apu must be set beforehand.
  uint8_t lo = apu_cpuRead(spc->apu, 0xFFFE);
  uint8_t hi = apu_cpuRead(spc->apu, 0xFFFF);
  spc->pc = static_cast<uint16_t>(hi << 8 | lo);
  spc->c = spc->z = spc->v = spc->n = spc->i = spc->h = spc->p = spc->b = 0;
  // Reset ends a halt; apart from it, just loading a state rewrites this flag.
  spc->halted = 0;
  spc->cycles = 0;
}

// One instruction over the plain bus, or over the noting bus that shows a watched wait loop's
// pass to the audio unit.
template <class Bus, bool kNoted>
static int run_opcode(Spc* spc) {
  spc->cycles = 0;
  // A halted core touches no memory but still reports one cycle, so a caller that adds up cycles
  // keeps moving forward.
  if (spc->halted) return 1;
  uint16_t pc = spc->pc;
  // The opcode is read here and not through the core's bus, which is why the noting variant has to
  // report it separately on the next line.
  uint8_t opcode = apu_cpuRead(spc->apu, pc);
  if constexpr (kNoted) apu_loopNote(spc->apu, pc, opcode, false);
  spc->pc++;
  if (s_trace_state != 0) spc_traceRecord(pc, opcode);
  // Must be set before execute, as a taken branch adds to it.
  spc->cycles = static_cast<uint8_t>(spc_cyclesPerOpcode[opcode]);
  SpcCore<Bus>(spc, Bus{spc->apu}).execute(opcode);
  // Reached once per halt, because later calls return at the top while the flag stays set.
  if (spc->halted && s_trace_state == 1) spc_traceDumpHalt(pc, opcode);
  return spc->cycles;
}

int spc_runOpcode(Spc* spc) { return run_opcode<ApuBus, false>(spc); }

int spc_runOpcodeNoted(Spc* spc) { return run_opcode<NotedApuBus, true>(spc); }

// Also true before the first instruction has looked the switch up, when it is not yet known
// whether tracing is on.
bool spc_tracing() { return s_trace_state != 0; }

// Runs one instruction against plain memory, with no tracing and no side effects of I/O registers.
// The caller sets up the registers itself, since spc_reset reads its vector through the audio
// unit.
int spc_runOpcodeFlat(Spc* spc, uint8_t* ram) {
  spc->cycles = 0;
  if (spc->halted) return 1;
  uint8_t opcode = ram[spc->pc++];
  spc->cycles = static_cast<uint8_t>(spc_cyclesPerOpcode[opcode]);
  SpcCore<FlatBus>(spc, FlatBus{ram}).execute(opcode);
  return spc->cycles;
}

void spc_saveload(Spc* spc, SaveLoadInfo* ctx) {
  // The order of the bytes is the saved format and must match the indexes used for loading below.
  // The cycle count is left out because each run call starts it afresh.
  uint8_t block[kSpcSaveBlockSize] = {
      spc->a, spc->x, spc->y, spc->sp, static_cast<uint8_t>(spc->pc & 0xFF),
      static_cast<uint8_t>(spc->pc >> 8), spc->c, spc->z, spc->v, spc->n, spc->i, spc->h, spc->p,
      spc->b, spc->halted,
  };
  // The stream works on the copy, so saving leaves the live registers alone, and they are taken
  // back only when loading.
  saveload_transfer(ctx, block, sizeof(block));
  if (!saveload_loading(ctx)) return;
  // Flags are kept as 0 or 1 because the arithmetic adds the carry directly.
  spc->a = block[0];
  spc->x = block[1];
  spc->y = block[2];
  spc->sp = block[3];
  spc->pc = static_cast<uint16_t>(block[5] << 8 | block[4]);
  spc->c = block[6] != 0;
  spc->z = block[7] != 0;
  spc->v = block[8] != 0;
  spc->n = block[9] != 0;
  spc->i = block[10] != 0;
  spc->h = block[11] != 0;
  spc->p = block[12] != 0;
  spc->b = block[13] != 0;
  spc->halted = block[14] != 0;
}
