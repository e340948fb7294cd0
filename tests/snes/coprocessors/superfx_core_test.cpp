// The GSU at its device API, over the test's own ROM and RAM: instructions (registers in,
// registers, flags and memory out, values worked out by hand), the clock cost of steps, and the
// pixel caches behind PLOT and RPIX.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "snes/coprocessors/superfx.h"
#include "support/gsu_asm.h"

namespace {

constexpr uint16_t kFlagMask = kSfrZ | kSfrCy | kSfrS | kSfrOv;

struct Gsu {
  std::vector<uint8_t> rom = std::vector<uint8_t>(0x20000);
  std::vector<uint8_t> ram = std::vector<uint8_t>(0x10000);
  SuperFx* s;
  Gsu() : s(superfx_create(rom.data(), uint32_t(rom.size()), ram.data(), uint32_t(ram.size()))) {}
  ~Gsu() { superfx_destroy(s); }
  Gsu(const Gsu&) = delete;
  Gsu& operator=(const Gsu&) = delete;

  // Places the program where bank 0 shows ROM at pc (both halves of a bank show the same 32 KiB)
  // and starts a job there through the S-CPU's registers.
  void start(const std::vector<uint8_t>& code, uint16_t pc) {
    std::copy(code.begin(), code.end(), rom.begin() + (pc & 0x7FFF));
    superfx_cpu_write_io(s, 0x301E, pc & 0xFF);
    superfx_cpu_write_io(s, 0x301F, pc >> 8);
  }
  int run_to_stop(int limit = 100000) {
    int steps = 0;
    while ((s->sfr & kSfrG) && steps < limit) {
      superfx_run_one(s);
      steps++;
    }
    superfx_run_one(s);  // two idle steps let the last buffered write land
    superfx_run_one(s);
    return steps;
  }
  // Clocks one step costs.
  int64_t step() {
    const int64_t before = s->owed_clocks;
    superfx_run_one(s);
    return before - s->owed_clocks;
  }
  uint16_t reg(int n) const { return s->r[n].value; }
};

struct InstrCase {
  const char* name;
  std::vector<uint8_t> code;  // run from $0000 (cached) and ended by STOP
  std::vector<std::pair<int, uint16_t>> in;
  uint16_t sfr_in;
  std::vector<std::pair<int, uint16_t>> out;
  int flags;  // expected Z/CY/S/OV bits, -1 unchecked
  std::vector<std::pair<uint16_t, uint8_t>> ram_in = {};
};

std::vector<uint8_t> prog(GsuAsm a) { return a.stop().nop().bytes; }

TEST(SuperFxCore, InstructionTable) {
  const InstrCase cases[] = {
      {"ADD: positive overflow", prog(GsuAsm().from(1).to(3).add(2)), {{1, 0x7FFF}, {2, 1}}, 0,
       {{3, 0x8000}, {1, 0x7FFF}}, kSfrS | kSfrOv},
      {"ADC #1 with carry wraps", prog(GsuAsm().alt3().raw({0x51})), {{0, 0xFFFF}}, kSfrCy, {{0, 0x0001}}, kSfrCy},
      {"SUB #1 from $8000 overflows", prog(GsuAsm().alt2().sub(1)), {{0, 0x8000}}, 0, {{0, 0x7FFF}},
       kSfrCy | kSfrOv},
      {"SUB below zero clears carry", prog(GsuAsm().sub(1)), {{0, 0}, {1, 1}}, 0, {{0, 0xFFFF}}, kSfrS},
      {"SBC borrows when carry clear", prog(GsuAsm().alt1().sub(1)), {{0, 5}, {1, 2}}, 0, {{0, 2}}, kSfrCy},
      {"CMP changes only flags", prog(GsuAsm().cmp(1)), {{0, 3}, {1, 3}}, 0, {{0, 3}, {1, 3}}, kSfrZ | kSfrCy},
      {"ALT1 then ALT2 is ALT3 (CMP, not SUB #1)", prog(GsuAsm().alt1().alt2().sub(1)), {{0, 3}, {1, 3}}, 0,
       {{0, 3}}, kSfrZ | kSfrCy},
      {"MERGE $1234/$5678: Z from $F0F0", prog(GsuAsm().raw({0x70})), {{7, 0x1234}, {8, 0x5678}}, 0,
       {{0, 0x1256}}, kSfrZ | kSfrCy | kSfrOv},
      {"MERGE $0F00/$0F00: no mask bit", prog(GsuAsm().raw({0x70})), {{7, 0x0F00}, {8, 0x0F00}}, kFlagMask,
       {{0, 0x0F0F}}, 0},
      {"ASR of $FFFF", prog(GsuAsm().raw({0x96})), {{0, 0xFFFF}}, 0, {{0, 0xFFFF}}, kSfrS | kSfrCy},
      {"DIV2 of $FFFF", prog(GsuAsm().alt1().raw({0x96})), {{0, 0xFFFF}}, 0, {{0, 0}}, kSfrZ | kSfrCy},
      {"DIV2 of $FFFE", prog(GsuAsm().alt1().raw({0x96})), {{0, 0xFFFE}}, 0, {{0, 0xFFFF}}, kSfrS},
      {"LSR", prog(GsuAsm().raw({0x03})), {{0, 0x8001}}, kSfrS, {{0, 0x4000}}, kSfrCy},
      {"ROL through carry", prog(GsuAsm().raw({0x04})), {{0, 0x8001}}, kSfrCy, {{0, 0x0003}}, kSfrCy},
      {"ROR through carry", prog(GsuAsm().raw({0x97})), {{0, 0x0002}}, kSfrCy, {{0, 0x8001}}, kSfrS},
      {"FMULT $4000 x $4000", prog(GsuAsm().raw({0x9F})), {{0, 0x4000}, {6, 0x4000}}, 0, {{0, 0x1000}}, 0},
      {"LMULT -1 x 3 into R0:R4", prog(GsuAsm().alt1().raw({0x9F})), {{0, 0xFFFF}, {6, 3}}, 0,
       {{0, 0xFFFF}, {4, 0xFFFD}}, kSfrS | kSfrCy},
      {"MULT signed bytes", prog(GsuAsm().raw({0x81})), {{0, 0x12FE}, {1, 0x0003}}, 0, {{0, 0xFFFA}}, kSfrS},
      {"UMULT unsigned bytes", prog(GsuAsm().alt1().raw({0x81})), {{0, 0x12FE}, {1, 0x0003}}, 0, {{0, 0x02FA}}, 0},
      {"MULT #5", prog(GsuAsm().alt2().raw({0x85})), {{0, 0x00FF}}, 0, {{0, 0xFFFB}}, kSfrS},
      {"AND, BIC #, OR, XOR #", prog(GsuAsm().from(1).to(2).raw({0x73}).from(1).to(3).alt3().raw({0x7C})
                                        .from(1).to(4).raw({0xC5}).from(1).to(7).alt3().raw({0xCF})),
       {{1, 0x0F0F}, {3, 0x00FF}, {5, 0xF000}}, 0, {{2, 0x000F}, {3, 0x0F03}, {4, 0xFF0F}, {7, 0x0F00}}, 0},
      {"SWAP, NOT, LOB, HIB, SEX", prog(GsuAsm().from(1).to(2).raw({0x4D}).from(1).to(3).raw({0x4F})
                                          .from(1).to(4).raw({0x9E}).from(1).to(5).raw({0xC0})
                                          .from(1).to(6).raw({0x95})),
       {{1, 0x12F4}}, 0, {{2, 0xF412}, {3, 0xED0B}, {4, 0x00F4}, {5, 0x0012}, {6, 0xFFF4}}, kSfrS},
      {"INC wraps to zero, DEC", prog(GsuAsm().dec(2).inc(1)), {{1, 0xFFFF}, {2, 0}}, 0, {{1, 0}, {2, 0xFFFF}},
       kSfrZ},
      {"IBT sign-extends, IWT", prog(GsuAsm().ibt(11, -128).iwt(3, 0x1234)), {}, 0, {{11, 0xFF80}, {3, 0x1234}}, -1},
      {"MOVE and MOVES (OV from bit 7)", prog(GsuAsm().move(5, 1).moves(6, 2)), {{1, 0x1234}, {2, 0x0080}}, 0,
       {{5, 0x1234}, {6, 0x0080}}, kSfrOv},
      {"LINK #3", prog(GsuAsm().nop().link(3)), {}, 0, {{11, 0x0005}}, -1},
      {"LOOP runs its delay slot each pass",
       prog(GsuAsm().ibt(12, 3).ibt(13, 4).inc(0).loop().inc(1)), {}, 0, {{0, 3}, {1, 3}, {12, 0}}, 0},
      {"a branch between a prefix and its instruction keeps the prefix",
       prog(GsuAsm().from(1).to(3).bra(2).add(2).inc(0)), {{1, 0x10}, {2, 0x20}}, 0, {{3, 0x30}, {0, 0}}, -1},
      {"branch not taken", prog(GsuAsm().beq(1).inc(1).inc(0)), {}, 0, {{0, 1}, {1, 1}}, -1},
      // Every prefix picks the form of its column, also in the rows whose ALT2 or ALT3 form is
      // another column's.
      {"ALT3 IBT is LMS", prog(GsuAsm().alt3().raw({0xA5, 0x10})), {}, 0, {{5, 0x2211}}, -1,
       {{0x20, 0x11}, {0x21, 0x22}}},
      {"ALT3 IWT is LM", prog(GsuAsm().alt3().iwt(5, 0x0020)), {}, 0, {{5, 0x2211}}, -1,
       {{0x20, 0x11}, {0x21, 0x22}}},
      {"ALT2 IBT is SMS (read back by LMS)", prog(GsuAsm().alt2().raw({0xA4, 0x10}).alt1().raw({0xA5, 0x10})),
       {{4, 0xBEEF}}, 0, {{5, 0xBEEF}}, -1},
      {"ALT2 LDW is LDW, ALT3 LDW is LDB", prog(GsuAsm().to(2).alt2().ldw(1).to(3).alt3().ldw(1)),
       {{1, 0x0101}}, 0, {{2, 0xAABB}, {3, 0x00BB}}, -1, {{0x100, 0xAA}, {0x101, 0xBB}}},
      {"ALT3 STW is STB, ALT2 STW is STW", prog(GsuAsm().alt3().stw(1).alt2().stw(2).to(3).ldw(1).to(4).ldw(2)),
       {{0, 0x1234}, {1, 0x0040}, {2, 0x0050}}, 0, {{3, 0x0034}, {4, 0x1234}}, -1},
      {"ALT2 FMULT keeps R4", prog(GsuAsm().alt2().raw({0x9F})), {{0, 0xFFFF}, {4, 0x5555}, {6, 3}}, 0,
       {{0, 0xFFFF}, {4, 0x5555}}, kSfrS | kSfrCy},
      {"ALT3 FMULT is LMULT", prog(GsuAsm().alt3().raw({0x9F})), {{0, 0xFFFF}, {4, 0x5555}, {6, 3}}, 0,
       {{0, 0xFFFF}, {4, 0xFFFD}}, kSfrS | kSfrCy},
      {"ALT2 ASR is ASR", prog(GsuAsm().alt2().raw({0x96})), {{0, 0xFFFF}}, 0, {{0, 0xFFFF}}, kSfrS | kSfrCy},
      {"ALT3 ASR is DIV2", prog(GsuAsm().alt3().raw({0x96})), {{0, 0xFFFF}}, 0, {{0, 0}}, kSfrZ | kSfrCy},
      {"ALT2 PLOT is PLOT, ALT3 PLOT is RPIX", prog(GsuAsm().alt2().plot().alt3().plot()), {{0, 0x7777}, {1, 5}},
       0, {{1, 6}, {0, 0}}, kSfrZ},
      {"ALT1 clears B: TO after WITH and ALT1 names Rd only",
       prog(GsuAsm().with(1).alt1().to(2).add(3)), {{1, 0x10}, {3, 0x20}}, kSfrCy, {{2, 0x31}, {1, 0x10}}, 0},
      {"ALT2 clears B: FROM after WITH and ALT2 names Rs only",
       prog(GsuAsm().with(5).alt2().from(1).add(2)), {{1, 0x100}, {5, 7}}, 0, {{5, 0x102}, {1, 0x100}}, 0},
      {"ALT2 then ALT1 is ALT3 (CMP)", prog(GsuAsm().alt2().alt1().sub(1)), {{0, 3}, {1, 3}}, 0, {{0, 3}},
       kSfrZ | kSfrCy},
  };
  for (const InstrCase& c : cases) {
    SCOPED_TRACE(c.name);
    Gsu g;
    for (auto [n, v] : c.in) g.s->r[n].value = v;
    for (auto [at, v] : c.ram_in) g.ram[at] = v;
    g.s->sfr = c.sfr_in;
    g.start(c.code, 0x0000);
    ASSERT_LT(g.run_to_stop(), 100000);
    for (auto [n, v] : c.out) EXPECT_EQ(g.reg(n), v) << "R" << n;
    if (c.flags >= 0) {
      EXPECT_EQ(g.s->sfr & kFlagMask, c.flags);
    }
    EXPECT_EQ(g.s->sfr & (kSfrAlt1 | kSfrAlt2 | kSfrB), 0);
  }
}

TEST(SuperFxCore, WordAccessesUseAddressXorOne) {
  Gsu g;
  g.ram[0x0100] = 0xAA;
  g.ram[0x0101] = 0xBB;
  g.ram[0x0020] = 0x11;  // LMS word at $10 × 2
  g.ram[0x0021] = 0x22;
  g.s->r[1].value = 0x0101;
  g.s->r[3].value = 0x0201;
  g.s->r[4].value = 0x1234;
  // LDW (R1) into R0; STW R4 at (R3); LMS R5, ($20); SBK stores R4 at the last address ($20).
  g.start(prog(GsuAsm().ldw(1).from(4).stw(3).alt1().raw({0xA5, 0x10}).from(4).raw({0x90})), 0);
  g.run_to_stop();
  EXPECT_EQ(g.reg(0), 0xAABB) << "low byte at $101, high byte at $100";
  EXPECT_EQ(g.ram[0x0201], 0x34);
  EXPECT_EQ(g.ram[0x0200], 0x12);
  EXPECT_EQ(g.reg(5), 0x2211);
  EXPECT_EQ(g.ram[0x0020], 0x34);
  EXPECT_EQ(g.ram[0x0021], 0x12);
}

TEST(SuperFxCore, WritesOfR15JumpAfterOneDelaySlot) {
  // Each jump form targets $0020: the byte after it (INC R0) runs, the one after that (INC R1)
  // is skipped, and the target stops.
  struct JumpCase {
    const char* name;
    GsuAsm jump;
  };
  const JumpCase cases[] = {
      {"JMP R8", GsuAsm().iwt(8, 0x20).jmp(8)},
      {"MOVE R15, R8", GsuAsm().iwt(8, 0x20).move(15, 8)},
      {"IBT R15", GsuAsm().ibt(15, 0x20)},
      {"IWT R15", GsuAsm().iwt(15, 0x20)},
      {"LM R15", GsuAsm().lm(15, 0x0040)},
      {"BRA", GsuAsm().nop().bra(int8_t(0x20 - 3))},
  };
  for (const JumpCase& c : cases) {
    SCOPED_TRACE(c.name);
    Gsu g;
    g.ram[0x40] = 0x20;
    std::vector<uint8_t> code = GsuAsm(c.jump).inc(0).inc(1).stop().bytes;
    code.resize(0x20, 0x01);
    code.push_back(0x00);
    code.push_back(0x01);
    g.start(code, 0);
    g.run_to_stop();
    EXPECT_EQ(g.reg(0), 1);
    EXPECT_EQ(g.reg(1), 0);
    EXPECT_EQ(g.reg(15), 0x22);
  }
}

TEST(SuperFxCore, RomBufferAndColour) {
  Gsu g;
  g.rom[0x10000 + 0x0123] = 0xA7;  // bank 2 ($02:0123 is ROM offset 2 × $8000 + $123)
  g.s->r[0].value = 0x0002;
  g.s->r[1].value = 0x55AA;
  // ROMB from R0; IWT R14 ($0123) starts the fetch; GETB into R2, GETBH R1 into R3, GETBL R1 into
  // R4, GETBS into R5; GETC sets COLR (POR 0).
  g.start(prog(GsuAsm().romb().iwt(14, 0x0123).to(2).getb().from(1).to(3).alt1().getb()
                   .from(1).to(4).alt2().getb().to(5).alt3().getb().getc()),
          0);
  g.run_to_stop();
  EXPECT_EQ(g.s->rombr, 2);
  EXPECT_EQ(g.reg(2), 0x00A7);
  EXPECT_EQ(g.reg(3), 0xA7AA);
  EXPECT_EQ(g.reg(4), 0x55A7);
  EXPECT_EQ(g.reg(5), 0xFFA7);
  EXPECT_EQ(g.s->colr, 0xA7);
  // The colour rule: POR bit 2 takes the high nibble, bit 3 keeps COLR's high nibble.
  g.s->colr = 0x30;
  g.s->por = 0x04;
  g.s->r[0].value = 0x00C5;
  superfx_instruction(g.s, 0x4E);
  EXPECT_EQ(g.s->colr, 0x3C);
  g.s->por = 0x08;
  superfx_instruction(g.s, 0x4E);
  EXPECT_EQ(g.s->colr, 0x35);
}

TEST(SuperFxClocks, IdleStepsAndCacheFillVersusHit) {
  for (int clsr = 0; clsr < 2; clsr++) {
    SCOPED_TRACE(clsr ? "CLSR 1" : "CLSR 0");
    const int64_t m = clsr ? 5 : 6, h = clsr ? 1 : 2;
    Gsu g;
    superfx_cpu_write_io(g.s, 0x3039, uint8_t(clsr));
    EXPECT_EQ(g.step(), 6) << "G clear costs 6 whatever CLSR";
    g.start(prog(GsuAsm().nop().nop()), 0x0000);
    EXPECT_EQ(g.step(), 16 * m) << "first fetch fills line 0";
    EXPECT_EQ(g.s->cache_valid[0], 1);
    EXPECT_EQ(g.step(), h) << "then hits";
    // FMULT: 7·H beyond its fetch, 3·H with fast multiply; MULT: H, or nothing with fast multiply.
    for (int fast = 0; fast < 2; fast++) {
      Gsu f;
      superfx_cpu_write_io(f.s, 0x3039, uint8_t(clsr));
      superfx_cpu_write_io(f.s, 0x3037, fast ? 0x20 : 0);
      f.start(prog(GsuAsm().raw({0x9F, 0x81})), 0x0000);
      f.step();  // the fill
      EXPECT_EQ(f.step(), h + (fast ? 3 : 7) * h) << "FMULT";
      EXPECT_EQ(f.step(), h + (fast ? 0 : h)) << "MULT";
    }
  }
}

TEST(SuperFxClocks, UncachedFetchWaitsForTheRightBuffer) {
  const int64_t m = 6;
  {
    Gsu g;  // PBR 0: the fetch waits for the ROM buffer the R14 write started
    g.start(prog(GsuAsm().nop()), 0x8000);
    superfx_set_reg(g.s, 14, 0);
    EXPECT_EQ(g.s->rom_countdown, uint32_t(m));
    EXPECT_EQ(g.step(), 2 * m);
    EXPECT_EQ(g.s->sfr & kSfrR, 0);
  }
  {
    Gsu g;  // PBR $70: code in RAM; a pending ROM fetch does not hold it, a RAM write does
    g.ram[0x8000] = 0x01;
    superfx_cpu_write_io(g.s, 0x3034, 0x70);
    superfx_set_reg(g.s, 14, 0);
    g.start({}, 0x8000);
    EXPECT_EQ(g.step(), m);
    EXPECT_EQ(g.s->rom_countdown, 0u) << "the ROM countdown ran during the step";
    g.s->ram_countdown = 4;
    EXPECT_EQ(g.step(), 4 + m);
  }
  {
    Gsu g;  // CBR rotates the cache window: CACHE at $0103 sets CBR $0100 and empties the cache
    g.s->cache_valid[3] = 1;
    g.start(prog(GsuAsm().nop().nop().nop().cache()), 0x0100);
    g.run_to_stop();
    EXPECT_EQ(g.s->cbr, 0x0100);
    EXPECT_EQ(g.s->cache_valid[3], 0);
    EXPECT_EQ(g.s->cache_valid[0], 1) << "the rest of the job ran from line 0 of the new window";
  }
}

// Direct PLOT/RPIX over registers set by hand.
void plot_at(SuperFx* s, uint16_t x, uint8_t y) {
  s->r[1].value = x;
  s->r[2].value = y;
  superfx_instruction(s, 0x4C);
}
uint16_t rpix_at(SuperFx* s, uint16_t x, uint8_t y) {
  s->r[1].value = x;
  s->r[2].value = y;
  s->sfr |= kSfrAlt1;
  superfx_instruction(s, 0x4C);
  return s->r[0].value;
}

TEST(SuperFxPixels, PlotWritesTheBytesOfItsCharacterRowOnlyAfterTheSecondaryFlush) {
  struct PixelCase {
    const char* name;
    uint8_t scmr, por, scbr, colour;
    uint16_t x;
    uint8_t y;
    std::vector<std::pair<uint32_t, uint8_t>> bytes;  // RAM offset, value
  };
  // Pixel (10, 13) lies in character column 1, row 1, on its row 5 (byte 10 of the character),
  // bit 5. Characters run down a column first: 16, 20 or 24 to a column for 128, 160 or 192
  // lines, so this one is character 17, 21 or 25, of 16, 32 or 64 bytes at 2, 4 or 8 bpp.
  const PixelCase cases[] = {
      {"2bpp, 128 lines", 0x00, 0, 0, 3, 10, 13, {{0x11A, 0x20}, {0x11B, 0x20}}},
      {"2bpp, 160 lines", 0x04, 0, 0, 3, 10, 13, {{0x15A, 0x20}, {0x15B, 0x20}}},
      {"2bpp, 192 lines", 0x20, 0, 0, 3, 10, 13, {{0x19A, 0x20}, {0x19B, 0x20}}},
      {"4bpp, 128 lines, planes 0 and 2", 0x01, 0, 0, 0x05, 10, 13, {{0x22A, 0x20}, {0x23A, 0x20}}},
      {"4bpp, 160 lines, planes 0 and 2", 0x05, 0, 0, 0x05, 10, 13, {{0x2AA, 0x20}, {0x2BA, 0x20}}},
      {"4bpp, 192 lines, planes 0 and 2", 0x21, 0, 0, 0x05, 10, 13, {{0x32A, 0x20}, {0x33A, 0x20}}},
      {"8bpp, 128 lines, planes 0 2 5 7", 0x03, 0, 0, 0xA5, 10, 13,
       {{0x44A, 0x20}, {0x45A, 0x20}, {0x46B, 0x20}, {0x47B, 0x20}}},
      {"8bpp, 160 lines, planes 0 2 5 7", 0x07, 0, 0, 0xA5, 10, 13,
       {{0x54A, 0x20}, {0x55A, 0x20}, {0x56B, 0x20}, {0x57B, 0x20}}},
      {"8bpp, 192 lines, planes 0 2 5 7", 0x23, 0, 0, 0xA5, 10, 13,
       {{0x64A, 0x20}, {0x65A, 0x20}, {0x66B, 0x20}, {0x67B, 0x20}}},
      {"4bpp, OBJ layout", 0x01, 0x10, 0, 0x0F, 130, 13,
       {{0x220A, 0x20}, {0x220B, 0x20}, {0x221A, 0x20}, {0x221B, 0x20}}},
      {"2bpp, OBJ height mode, SCBR 1", 0x24, 0, 1, 0x02, 200, 100, {{0x2099, 0x80}}},
  };
  for (const PixelCase& c : cases) {
    SCOPED_TRACE(c.name);
    Gsu g;
    g.s->scmr = c.scmr;
    g.s->por = c.por;
    g.s->scbr = c.scbr;
    g.s->colr = c.colour;
    plot_at(g.s, c.x, c.y);
    plot_at(g.s, uint16_t(c.x ^ 0x80), uint8_t(c.y ^ 0x40));  // into the primary; ours to the secondary
    EXPECT_EQ(g.s->r[1].value, (c.x ^ 0x80) + 1);
    std::vector<uint8_t> before = g.ram;
    EXPECT_EQ(before, std::vector<uint8_t>(g.ram.size())) << "nothing in RAM yet";
    g.s->colr = 0;
    g.s->por |= 0x01;  // a transparent-off colour 0 pixel elsewhere flushes the secondary
    plot_at(g.s, uint16_t(c.x ^ 0x40), uint8_t(c.y ^ 0x20));
    std::vector<uint8_t> expected(g.ram.size());
    for (auto [at, v] : c.bytes) expected[at] = v;
    EXPECT_EQ(g.ram, expected);
  }
}

TEST(SuperFxPixels, TransparencyDitherAndReadBack) {
  Gsu g;
  g.s->scmr = 0x01;  // 4bpp
  g.s->colr = 0x30;  // low nibble 0: transparent
  plot_at(g.s, 5, 0);
  EXPECT_EQ(g.s->r[1].value, 6) << "a skipped pixel still advances R1";
  EXPECT_EQ(g.s->pixel_cache[0].pending, 0);
  g.s->scmr = 0x03;  // 8bpp: COLR $30 is not 0, so it plots...
  plot_at(g.s, 5, 0);
  EXPECT_EQ(g.s->pixel_cache[0].pending, 0x04);
  g.s->por = 0x08;  // ...unless the high nibble is frozen, when the low nibble decides
  plot_at(g.s, 6, 0);
  EXPECT_EQ(g.s->pixel_cache[0].pending, 0x04);

  Gsu d;
  d.s->scmr = 0x01;
  d.s->por = 0x02;  // dither
  d.s->colr = 0x3C;
  plot_at(d.s, 0, 0);  // even: low nibble
  plot_at(d.s, 1, 0);  // odd: high nibble
  plot_at(d.s, 9, 0);  // odd: high nibble, another row
  EXPECT_EQ(rpix_at(d.s, 0, 0), 0x0C);
  EXPECT_EQ(rpix_at(d.s, 1, 0), 0x03);
  EXPECT_EQ(rpix_at(d.s, 9, 0), 0x03);
  EXPECT_EQ(d.s->pixel_cache[0].pending | d.s->pixel_cache[1].pending, 0) << "RPIX flushed both";
  EXPECT_EQ(rpix_at(d.s, 2, 0), 0);
  EXPECT_EQ(d.s->sfr & (kSfrZ | kSfrS), kSfrZ);
}

TEST(SuperFxPixels, AFlushMergesWithTheBufferedByteThatLandsDuringIt) {
  // (0,0) at 2 bpp is bit 7 of RAM $0000 and $0001. Its partial row is flushed while a buffered
  // STB of $0F to $0000 still waits: the flush's first clock step lands that byte, and only then
  // is the old byte read and merged.
  Gsu g;
  g.start(prog(GsuAsm().ibt(0, 1).color().ibt(1, 0).ibt(2, 0).plot().ibt(1, 8).plot()
                   .ibt(0, 0x0F).ibt(3, 0).ibt(1, 16).stb(3).plot()),
          0);
  g.run_to_stop();
  EXPECT_EQ(g.ram[0], 0x8F);
  EXPECT_EQ(g.ram[1], 0x00);
}

TEST(SuperFxPixels, AFullRowMovesToTheSecondaryWithEveryByteInBothCaches) {
  // The saved state holds both caches whole: the row that fills keeps its colour bytes in the
  // primary (pending 0) as well as in the secondary, the last pixel's byte included, whichever
  // pixel of the row comes last.
  for (int last = 0; last < 8; last++) {
    SCOPED_TRACE(last);
    Gsu g;
    g.s->scmr = 0x03;  // 8bpp
    for (int k = 0; k < 8; k++) {
      const int x = k == 7 ? last : (k < last ? k : k + 1);
      g.s->colr = static_cast<uint8_t>(0x10 + x);
      plot_at(g.s, static_cast<uint16_t>(16 + x), 3);
    }
    const SuperFxPixelCache& primary = g.s->pixel_cache[0];
    const SuperFxPixelCache& secondary = g.s->pixel_cache[1];
    EXPECT_EQ(primary.pending, 0);
    EXPECT_EQ(secondary.pending, 0xFF);
    EXPECT_EQ(primary.offset, (3 << 5) + 2);
    EXPECT_EQ(secondary.offset, (3 << 5) + 2);
    for (int x = 0; x < 8; x++) {
      EXPECT_EQ(primary.colour[7 - x], 0x10 + x) << x;
      EXPECT_EQ(secondary.colour[7 - x], 0x10 + x) << x;
    }
  }
}

TEST(SuperFxClocks, FlushCostsMPerPlaneOrTwiceThatForAPartialRow) {
  const int64_t m = 6;
  Gsu g;
  g.s->scmr = 0x00;  // 2bpp
  g.s->colr = 1;
  plot_at(g.s, 0, 0);
  plot_at(g.s, 8, 0);  // (0,0) moves to the secondary
  int64_t before = g.s->owed_clocks;
  plot_at(g.s, 16, 0);  // flushes the partial row of (0,0)
  EXPECT_EQ(before - g.s->owed_clocks, 2 * 2 * m);
  for (uint16_t x = 24; x < 32; x++) plot_at(g.s, x, 0);  // a full row goes to the secondary...
  before = g.s->owed_clocks;
  plot_at(g.s, 40, 0);  // ...and its flush writes without reading
  EXPECT_EQ(before - g.s->owed_clocks, 2 * m);
  EXPECT_EQ(g.ram[0x300], 0xFF) << "x 24..31 is character 48 (column 3 of 16 rows), 16 bytes each";
}

TEST(SuperFxCore, StopRaisesTheIrqUnlessMasked) {
  for (int masked = 0; masked < 2; masked++) {
    Gsu g;
    superfx_cpu_write_io(g.s, 0x3037, masked ? 0x80 : 0);
    g.start(prog(GsuAsm()), 0);
    g.run_to_stop();
    EXPECT_EQ(g.s->irq_line, masked ? 0 : 1);
    EXPECT_EQ(g.s->prefetch, 0x01);
    EXPECT_EQ(g.s->current_address, 0xFFFFFFFFu);
  }
}

}  // namespace
