// Control flow and processor states: branches, jumps and calls, the stack in both modes, NMI/IRQ
// entry, BRK, COP and RTI, WAI and STP, block moves, and the context's lifecycle (init, reset,
// saved image).
#include <gtest/gtest.h>

#include <vector>

#include "engine/interp816_fixture.h"
#include "support/saveload_stream.h"

namespace {

struct BranchCase {
  const char* name;
  bool emulation;
  uint32_t at;  // K:PC of the branch
  std::vector<uint8_t> code;
  uint8_t n, v, c, z;
  uint32_t want_pc24;
  int cycles;
};

const BranchCase kBranchCases[] = {
    {"BNE not taken", false, 0x008000, {0xD0, 0x10}, 0, 0, 0, 1, 0x008002, 2},
    {"BNE taken", false, 0x008000, {0xD0, 0x10}, 0, 0, 0, 0, 0x008012, 3},
    {"BEQ taken back across a page", false, 0x008100, {0xF0, 0xF0}, 0, 0, 0, 1, 0x0080F2, 3},
    {"BEQ across a page in emulation mode", true, 0x008100, {0xF0, 0xF0}, 0, 0, 0, 1, 0x0080F2,
     3},
    {"BPL taken", false, 0x008000, {0x10, 0x02}, 0, 0, 0, 0, 0x008004, 3},
    {"BMI taken", false, 0x008000, {0x30, 0x02}, 1, 0, 0, 0, 0x008004, 3},
    {"BMI not taken", false, 0x008000, {0x30, 0x02}, 0, 0, 0, 0, 0x008002, 2},
    {"BVC taken", false, 0x008000, {0x50, 0x02}, 0, 0, 0, 0, 0x008004, 3},
    {"BVS taken", false, 0x008000, {0x70, 0x02}, 0, 1, 0, 0, 0x008004, 3},
    {"BCC taken", false, 0x008000, {0x90, 0x02}, 0, 0, 0, 0, 0x008004, 3},
    {"BCS taken", false, 0x008000, {0xB0, 0x02}, 0, 0, 1, 0, 0x008004, 3},
    {"BCS not taken", false, 0x008000, {0xB0, 0x02}, 0, 0, 0, 0, 0x008002, 2},
    {"BRA across a page in emulation mode", true, 0x0080F0, {0x80, 0x20}, 0, 0, 0, 0, 0x008112,
     3},
    {"BRA wraps within the bank", false, 0x12FFFE, {0x80, 0x04}, 0, 0, 0, 0, 0x120004, 3},
    {"BRL wraps within the bank", false, 0x12FFF0, {0x82, 0x20, 0x00}, 0, 0, 0, 0, 0x120013, 4},
    {"BRL backwards", false, 0x128000, {0x82, 0x00, 0xF0}, 0, 0, 0, 0, 0x127003, 4},
};

TEST(Interp816Control, BranchesAddOneCycleWhenTakenAndNoneForPages) {
  Rig rig;
  for (const BranchCase& c : kBranchCases) {
    SCOPED_TRACE(c.name);
    rig.reset(true, true, true);
    if (c.emulation) rig.emulation();
    rig.cpu.n = c.n;
    rig.cpu.v = c.v;
    rig.cpu.c = c.c;
    rig.cpu.z = c.z;
    for (size_t i = 0; i < c.code.size(); i++) {
      uint32_t addr = (c.at & 0xFF0000) | ((c.at + i) & 0xFFFF);
      rig.bus.poke(addr, {c.code[i]});
    }
    rig.cpu.k = uint8_t(c.at >> 16);
    rig.cpu.pc = uint16_t(c.at);
    EXPECT_EQ(rig.step(), c.cycles);
    EXPECT_EQ(rig.pc24(), c.want_pc24);
  }
}

struct JumpCase {
  const char* name;
  std::vector<uint8_t> code;  // at $12:8000
  uint16_t x;
  std::vector<std::pair<uint32_t, uint8_t>> memory;
  uint32_t want_pc24;
  int cycles;
  std::vector<uint8_t> pushed;  // from $00:01FF downwards
};

const JumpCase kJumpCases[] = {
    {"JMP abs keeps K", {0x4C, 0x34, 0x12}, 0, {}, 0x121234, 3, {}},
    {"JML long", {0x5C, 0x56, 0x34, 0xAB}, 0, {}, 0xAB3456, 4, {}},
    {"JMP (a) reads its pointer in bank 0",
     {0x6C, 0x00, 0x30}, 0, {{0x003000, 0x78}, {0x003001, 0x56}, {0x123000, 0xEE}},
     0x125678, 5, {}},
    {"JMP (a) pointer at $FFFF wraps in bank 0",
     {0x6C, 0xFF, 0xFF}, 0, {{0x00FFFF, 0x78}, {0x000000, 0x56}}, 0x125678, 5, {}},
    {"JMP (a,X) reads its target in bank K",
     {0x7C, 0x00, 0x30}, 4, {{0x123004, 0x78}, {0x123005, 0x56}, {0x003004, 0xEE}},
     0x125678, 6, {}},
    {"JML [a] takes bank and address from bank 0",
     {0xDC, 0x00, 0x30}, 0, {{0x003000, 0x56}, {0x003001, 0x34}, {0x003002, 0xAB}},
     0xAB3456, 6, {}},
    {"JSR pushes the address of its last byte", {0x20, 0x34, 0x12}, 0, {}, 0x121234, 6,
     {0x80, 0x02}},
    {"JSL pushes K and the address of its last byte", {0x22, 0x56, 0x34, 0xAB}, 0, {}, 0xAB3456,
     8, {0x12, 0x80, 0x03}},
    {"JSR (a,X) in bank K", {0xFC, 0x00, 0x30}, 4, {{0x123004, 0x78}, {0x123005, 0x56}},
     0x125678, 8, {0x80, 0x02}},
};

TEST(Interp816Control, JumpsAndCalls) {
  Rig rig;
  for (const JumpCase& c : kJumpCases) {
    for (bool words : {false, true}) {
      SCOPED_TRACE(testing::Message() << c.name << (words ? ", word callbacks" : ", bytes"));
      rig.reset(words, true, true);
      rig.cpu.x = c.x;
      for (const auto& [addr, v] : c.memory) rig.bus.poke(addr, {v});
      for (size_t i = 0; i < c.code.size(); i++) rig.bus.poke(0x128000 + i, {c.code[i]});
      rig.cpu.k = 0x12;
      rig.cpu.pc = 0x8000;
      EXPECT_EQ(rig.step(), c.cycles);
      EXPECT_EQ(rig.pc24(), c.want_pc24);
      EXPECT_EQ(rig.cpu.sp, 0x01FF - c.pushed.size());
      for (size_t i = 0; i < c.pushed.size(); i++) EXPECT_EQ(rig.bus.peek(0x01FF - i), c.pushed[i]);
    }
  }
}

TEST(Interp816Control, ReturnsPullWhatCallsPushed) {
  Rig rig;
  rig.reset(true, true, true);
  rig.code(0x128000, {0x22, 0x00, 0x90, 0x34});  // JSL $34:9000
  rig.bus.poke(0x349000, {0x20, 0x00, 0xA0});     // JSR $A000
  rig.bus.poke(0x34A000, {0x60});                 // RTS
  rig.bus.poke(0x349003, {0x6B});                 // RTL
  rig.step();
  rig.step();
  EXPECT_EQ(rig.pc24(), 0x34A000);
  EXPECT_EQ(rig.step(), 6);
  EXPECT_EQ(rig.pc24(), 0x349003);
  EXPECT_EQ(rig.step(), 6);
  EXPECT_EQ(rig.pc24(), 0x128004);
  EXPECT_EQ(rig.cpu.sp, 0x01FF);
}

TEST(Interp816Control, EmulationModeStackWrapsInPageOne) {
  Rig rig;
  rig.reset(true, true, true);
  rig.emulation();
  rig.cpu.sp = 0x0100;
  rig.code(0x008000, {0x20, 0x00, 0x90});  // JSR $9000
  rig.bus.poke(0x009000, {0x0B, 0x2B, 0x60});  // PHD; PLD; RTS
  rig.cpu.dp = 0xBEEF;
  rig.step();
  EXPECT_EQ(rig.bus.peek(0x000100), 0x80);  // high byte at $0100, then S wraps to $01FF
  EXPECT_EQ(rig.bus.peek(0x0001FF), 0x02);
  EXPECT_EQ(rig.cpu.sp, 0x01FE);
  rig.step();  // PHD: two more bytes, S stays in page 1
  EXPECT_EQ(rig.cpu.sp, 0x01FC);
  rig.cpu.dp = 0;
  EXPECT_EQ(rig.step(), 5);  // PLD
  EXPECT_EQ(rig.cpu.dp, 0xBEEF);
  EXPECT_EQ(rig.cpu.n, 1);
  rig.step();  // RTS pulls across the wrap again
  EXPECT_EQ(rig.pc24(), 0x008003);
  EXPECT_EQ(rig.cpu.sp, 0x0100);
}

TEST(Interp816Control, PushesAndPulls) {
  Rig rig;
  // 16-bit register pushes and pulls cost one more cycle; high byte pushed first.
  rig.reset(true, false, false);
  rig.cpu.a = 0x1234;
  rig.cpu.x = 0x8000;
  rig.code(0x008000, {0x48, 0xDA, 0x7A, 0x68});  // PHA; PHX; PLY; PLA
  EXPECT_EQ(rig.step(), 4);
  EXPECT_EQ(rig.bus.peek(0x01FF), 0x12);
  EXPECT_EQ(rig.bus.peek(0x01FE), 0x34);
  EXPECT_EQ(rig.step(), 4);
  EXPECT_EQ(rig.step(), 5);
  EXPECT_EQ(rig.cpu.y, 0x8000);
  EXPECT_EQ(rig.cpu.n, 1);
  rig.cpu.a = 0;
  EXPECT_EQ(rig.step(), 5);
  EXPECT_EQ(rig.cpu.a, 0x1234);
  EXPECT_EQ(rig.cpu.sp, 0x01FF);

  // PHB/PLB, PHK and PHP/PLP move single bytes; PLB sets N and Z.
  rig.reset(true, true, true);
  rig.cpu.db = 0x80;
  rig.cpu.k = 0x12;
  rig.code(0x128000, {0x8B, 0x4B, 0xAB, 0xAB});  // PHB; PHK; PLB; PLB
  EXPECT_EQ(rig.step(), 3);
  EXPECT_EQ(rig.step(), 3);
  EXPECT_EQ(rig.step(), 4);
  EXPECT_EQ(rig.cpu.db, 0x12);
  rig.step();
  EXPECT_EQ(rig.cpu.db, 0x80);
  EXPECT_EQ(rig.cpu.n, 1);
}

TEST(Interp816Control, PushEffectiveAddresses) {
  Rig rig;
  // PEA pushes its operand; only the operand $C2AE clears Y first.
  for (uint16_t operand : {uint16_t(0xC2AE), uint16_t(0xC2AF)}) {
    SCOPED_TRACE(operand);
    rig.reset(true, true, true);
    rig.cpu.y = 0x55;
    rig.code(0x008000, {0xF4, uint8_t(operand), uint8_t(operand >> 8)});
    EXPECT_EQ(rig.step(), 5);
    EXPECT_EQ(rig.bus.peek16(0x01FE), operand);
    EXPECT_EQ(rig.cpu.y, operand == 0xC2AE ? 0x00 : 0x55);
  }
  // PEI pushes the word at D + operand (one more cycle when D is not page aligned).
  rig.reset(true, true, true);
  rig.cpu.dp = 0x0101;
  rig.bus.poke16(0x000111, 0xCAFE);
  rig.code(0x008000, {0xD4, 0x10});
  EXPECT_EQ(rig.step(), 7);
  EXPECT_EQ(rig.bus.peek16(0x01FE), 0xCAFE);
  // PER pushes the address after itself plus the offset.
  rig.reset(true, true, true);
  rig.code(0x008000, {0x62, 0xFD, 0xFF});
  EXPECT_EQ(rig.step(), 6);
  EXPECT_EQ(rig.bus.peek16(0x01FE), 0x8000);
}

// A context ready for an interrupt: K:PC = $12:3456, vectors installed.
void prepare_interrupt(Rig* rig, bool emulation) {
  rig->reset(true, true, true);
  if (emulation) rig->emulation();
  rig->code(0x123456, {0xEA});
  rig->bus.poke16(0x00FFE4, 0xC0C0);  // COP
  rig->bus.poke16(0x00FFE6, 0xB0B0);  // BRK, native
  rig->bus.poke16(0x00FFEA, 0xA0A0);  // NMI
  rig->bus.poke16(0x00FFEE, 0x9090);  // IRQ
  rig->bus.poke16(0x00FFFE, 0x8080);  // BRK, emulation
  rig->cpu.d = 1;
  rig->cpu.c = 1;
}

TEST(Interp816Control, NmiAndIrqPushTheNativeFrameInBothModes) {
  struct Entry {
    const char* name;
    bool emulation, nmi;
    uint16_t s;
    uint16_t vector_target;
    uint32_t frame[4];  // addresses of K, PCH, PCL, P
    uint16_t s_after;
  };
  const Entry entries[] = {
      {"NMI, native", false, true, 0x01FF, 0xA0A0, {0x1FF, 0x1FE, 0x1FD, 0x1FC}, 0x01FB},
      {"IRQ, native", false, false, 0x1000, 0x9090, {0x1000, 0xFFF, 0xFFE, 0xFFD}, 0x0FFC},
      {"IRQ, emulation, wrapping in page 1", true, false, 0x0101, 0x9090,
       {0x101, 0x100, 0x1FF, 0x1FE}, 0x01FD},
      {"NMI, emulation", true, true, 0x01FF, 0xA0A0, {0x1FF, 0x1FE, 0x1FD, 0x1FC}, 0x01FB},
  };
  Rig rig;
  for (const Entry& e : entries) {
    SCOPED_TRACE(e.name);
    prepare_interrupt(&rig, e.emulation);
    rig.cpu.i = 0;
    rig.cpu.sp = e.s;
    uint8_t p = interp816_getFlags(&rig.cpu);
    (e.nmi ? rig.cpu.nmi_wanted : rig.cpu.irq_wanted) = 1;
    EXPECT_EQ(rig.step(), 8);
    EXPECT_EQ(rig.bus.peek(e.frame[0]), 0x12);
    EXPECT_EQ(rig.bus.peek(e.frame[1]), 0x34);
    EXPECT_EQ(rig.bus.peek(e.frame[2]), 0x56);
    EXPECT_EQ(rig.bus.peek(e.frame[3]), p);
    EXPECT_EQ(rig.cpu.sp, e.s_after);
    EXPECT_EQ(rig.pc24(), e.vector_target);
    EXPECT_EQ(rig.cpu.i, 1);
    EXPECT_EQ(rig.cpu.d, 0);
    EXPECT_EQ(rig.cpu.nmi_wanted | rig.cpu.irq_wanted, 0);
  }
}

TEST(Interp816Control, NmiComesFirstAndAMaskedIrqWaits) {
  Rig rig;
  prepare_interrupt(&rig, false);
  rig.cpu.i = 0;
  rig.cpu.nmi_wanted = 1;
  rig.cpu.irq_wanted = 1;
  rig.bus.poke(0x00A0A0, {0xEA, 0x58});  // NOP; CLI
  EXPECT_EQ(rig.step(), 8);
  EXPECT_EQ(rig.pc24(), 0x00A0A0);
  EXPECT_EQ(rig.cpu.irq_wanted, 1);
  // The NMI set I: the IRQ stays pending while instructions run.
  EXPECT_EQ(rig.step(), 2);
  EXPECT_EQ(rig.step(), 2);  // CLI
  EXPECT_EQ(rig.cpu.irq_wanted, 1);
  EXPECT_EQ(rig.step(), 8);
  EXPECT_EQ(rig.pc24(), 0x009090);
  EXPECT_EQ(rig.cpu.irq_wanted, 0);
}

TEST(Interp816Control, WaiEndsOnAnyRequestAndStpOnlyOnReset) {
  Rig rig;
  prepare_interrupt(&rig, false);
  rig.cpu.i = 1;
  rig.code(0x008000, {0xCB, 0xEA, 0x58, 0xEA});  // WAI; NOP; CLI; NOP
  EXPECT_EQ(rig.step(), 3);
  EXPECT_EQ(rig.cpu.waiting, 1);
  EXPECT_EQ(rig.step(), 1);
  EXPECT_EQ(rig.step(), 1);
  EXPECT_EQ(rig.pc24(), 0x008001);
  // A masked IRQ ends the wait and the next instruction runs; the IRQ stays pending.
  rig.cpu.irq_wanted = 1;
  EXPECT_EQ(rig.step(), 2);
  EXPECT_EQ(rig.cpu.waiting, 0);
  EXPECT_EQ(rig.pc24(), 0x008002);
  EXPECT_EQ(rig.step(), 2);  // CLI
  EXPECT_EQ(rig.step(), 8);  // and the IRQ is taken as soon as I is clear
  EXPECT_EQ(rig.pc24(), 0x009090);

  // An NMI ends a wait by entering its handler.
  prepare_interrupt(&rig, false);
  rig.code(0x008000, {0xCB});
  rig.step();
  rig.cpu.nmi_wanted = 1;
  EXPECT_EQ(rig.step(), 8);
  EXPECT_EQ(rig.cpu.waiting, 0);
  EXPECT_EQ(rig.pc24(), 0x00A0A0);

  // STP: every step costs 1, NMI or not, until a reset.
  prepare_interrupt(&rig, false);
  rig.bus.poke16(0x00FFFC, 0x8123);
  rig.code(0x008000, {0xDB});
  EXPECT_EQ(rig.step(), 3);
  rig.cpu.nmi_wanted = 1;
  for (int i = 0; i < 3; i++) EXPECT_EQ(rig.step(), 1);
  EXPECT_EQ(rig.pc24(), 0x008001);
  EXPECT_EQ(rig.cpu.nmi_wanted, 1);
  interp816_reset(&rig.cpu);
  EXPECT_EQ(rig.cpu.stopped, 0);
  EXPECT_EQ(rig.pc24(), 0x008123);
}

TEST(Interp816Control, BrkAndCopVectorByMode) {
  struct Soft {
    const char* name;
    uint8_t opcode;
    bool emulation;
    int cycles;
    uint16_t target;
    size_t frame_bytes;
  };
  const Soft cases[] = {
      {"BRK native", 0x00, false, 8, 0xB0B0, 4},
      {"BRK emulation", 0x00, true, 7, 0x8080, 3},
      {"COP native", 0x02, false, 8, 0xC0C0, 4},
      {"COP emulation", 0x02, true, 8, 0xC0C0, 4},
  };
  Rig rig;
  for (const Soft& c : cases) {
    SCOPED_TRACE(c.name);
    prepare_interrupt(&rig, c.emulation);
    rig.cpu.brk_hook_enabled = 0;
    rig.cpu.i = 0;
    rig.code(0x123456, {c.opcode, 0x99});
    uint8_t p = interp816_getFlags(&rig.cpu);
    EXPECT_EQ(rig.step(), c.cycles);
    EXPECT_EQ(rig.pc24(), c.target);
    EXPECT_EQ(rig.cpu.sp, 0x01FF - c.frame_bytes);
    // The return address skips the signature byte; P goes last (bit 4 is the X flag).
    uint32_t top = 0x01FF;
    if (c.frame_bytes == 4) {
      EXPECT_EQ(rig.bus.peek(top--), 0x12);
    }
    EXPECT_EQ(rig.bus.peek(top--), 0x34);
    EXPECT_EQ(rig.bus.peek(top--), 0x58);
    EXPECT_EQ(rig.bus.peek(top), p);
    EXPECT_EQ(rig.cpu.i, 1);
    EXPECT_EQ(rig.cpu.d, 0);
  }
}

TEST(Interp816Control, RtiPullsFourBytesInBothModes) {
  for (bool emulation : {false, true}) {
    SCOPED_TRACE(emulation ? "emulation" : "native");
    Rig rig;
    rig.reset(true, true, true);
    if (emulation) rig.emulation();
    rig.cpu.x = 0x0012;
    rig.cpu.sp = 0x01FB;
    rig.bus.poke(0x0001FC, {0x03, 0x56, 0x34, 0x12});  // P, PCL, PCH, K
    rig.code(0x008000, {0x40});
    EXPECT_EQ(rig.step(), 7);
    EXPECT_EQ(rig.pc24(), 0x123456);
    EXPECT_EQ(rig.cpu.sp, 0x01FF);
    // P = $03 asks for 16-bit registers: only native mode grants them.
    EXPECT_EQ(interp816_getFlags(&rig.cpu), emulation ? 0x33 : 0x03);
  }
}

TEST(Interp816Control, BrkIsReportedAtMostEightTimesPerProcess) {
  Rig rig;
  auto run_brk = [&rig](uint8_t hook) {
    prepare_interrupt(&rig, false);
    rig.cpu.brk_hook_enabled = hook;
    rig.code(0x123456, {0x00, 0x00});
    testing::internal::CaptureStderr();
    rig.step();
    return testing::internal::GetCapturedStderr();
  };
  // A context with the hook off vectors silently and does not use up a report.
  uint32_t before = interp816_brk_report_count();
  EXPECT_EQ(run_brk(0), "");
  EXPECT_EQ(interp816_brk_report_count(), before);
  EXPECT_EQ(rig.pc24(), 0x00B0B0);

  while (interp816_brk_report_count() < 8) {
    std::string report = run_brk(1);
    EXPECT_EQ(report,
              "[brk] architectural BRK at $12:3456 (m=1 x=1 e=0 sp=$01FF) -- vectoring; a guest "
              "that reaches BRK is off the rails\n");
  }
  EXPECT_EQ(run_brk(1), "");
  EXPECT_EQ(interp816_brk_report_count(), 8u);
  EXPECT_EQ(rig.pc24(), 0x00B0B0);
}

TEST(Interp816Control, BlockMovesRepeatUntilTheCountRunsOut) {
  Rig rig;
  // MVN with A = 0 copies one byte and moves on.
  rig.reset(true, true, false);
  rig.cpu.a = 0;
  rig.cpu.x = 0x1000;
  rig.cpu.y = 0x2000;
  rig.bus.poke(0x341000, {0xAA});
  rig.code(0x008000, {0x54, 0x7E, 0x34});  // MVN dst $7E, src $34
  EXPECT_EQ(rig.step(), 7);
  EXPECT_EQ(rig.bus.peek(0x7E2000), 0xAA);
  EXPECT_EQ(rig.cpu.a, 0xFFFF);
  EXPECT_EQ(rig.cpu.db, 0x7E);
  EXPECT_EQ(rig.cpu.x, 0x1001);
  EXPECT_EQ(rig.cpu.y, 0x2001);
  EXPECT_EQ(rig.pc24(), 0x008003);

  // MVN with A = 2: three steps of 7 cycles, ascending.
  rig.reset(true, true, false);
  rig.cpu.a = 2;
  rig.cpu.x = 0x1000;
  rig.cpu.y = 0x2000;
  rig.bus.poke(0x341000, {0x11, 0x22, 0x33});
  rig.code(0x008000, {0x54, 0x7E, 0x34});
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(rig.step(), 7);
    EXPECT_EQ(rig.pc24(), i < 2 ? 0x008000 : 0x008003);
  }
  EXPECT_EQ(rig.bus.peek(0x7E2000), 0x11);
  EXPECT_EQ(rig.bus.peek(0x7E2002), 0x33);
  EXPECT_EQ(rig.cpu.a, 0xFFFF);

  // MVP descends.
  rig.reset(true, true, false);
  rig.cpu.a = 2;
  rig.cpu.x = 0x1002;
  rig.cpu.y = 0x2002;
  rig.bus.poke(0x341000, {0x11, 0x22, 0x33});
  rig.code(0x008000, {0x44, 0x7E, 0x34});
  for (int i = 0; i < 3; i++) rig.step();
  EXPECT_EQ(rig.bus.peek(0x7E2000), 0x11);
  EXPECT_EQ(rig.bus.peek(0x7E2002), 0x33);
  EXPECT_EQ(rig.cpu.x, 0x0FFF);
  EXPECT_EQ(rig.cpu.y, 0x1FFF);
  EXPECT_EQ(rig.pc24(), 0x008003);

  // With 8-bit index registers X and Y wrap within their low byte.
  rig.reset(true, true, true);
  rig.cpu.a = 1;
  rig.cpu.x = 0x00FF;
  rig.cpu.y = 0x00FF;
  rig.bus.poke(0x3400FF, {0x44});
  rig.bus.poke(0x340000, {0x55});
  rig.code(0x008000, {0x54, 0x7E, 0x34});
  rig.step();
  EXPECT_EQ(rig.cpu.x, 0x0000);
  rig.step();
  EXPECT_EQ(rig.bus.peek(0x7E00FF), 0x44);
  EXPECT_EQ(rig.bus.peek(0x7E0000), 0x55);
}

TEST(Interp816Control, WdmReadsAndSkipsItsOperand) {
  Rig rig;
  rig.reset(true, true, true);
  rig.code(0x008000, {0x42, 0x77});
  rig.bus.record = true;
  EXPECT_EQ(rig.step(), 2);
  EXPECT_EQ(rig.pc24(), 0x008002);
  EXPECT_EQ(rig.bus.events,
            (std::vector<BusEvent>{{'r', 0x008000, 0x42, 0}, {'r', 0x008001, 0x77, 0}}));
}

TEST(Interp816Control, InitResetAndTheSavedImage) {
  FlatBus bus;
  Interp816* cpu = interp816_init(&bus, FlatBus::read8, FlatBus::write8);
  ASSERT_NE(cpu, nullptr);
  EXPECT_EQ(cpu->brk_hook_enabled, 1);
  EXPECT_EQ(cpu->read16, nullptr);
  EXPECT_EQ(cpu->sp, 0);
  EXPECT_EQ(cpu->e, 0);

  // Reset reads the vector through the byte callback and keeps the BRK-hook flag.
  interp816_set_brk_hook_enabled(cpu, 0);
  interp816_set_brk_hook_enabled(nullptr, 1);  // ignored
  cpu->read16 = FlatBus::read16;
  cpu->stopped = cpu->waiting = cpu->irq_wanted = 1;
  bus.poke16(0x00FFFC, 0x8765);
  bus.record = true;
  interp816_reset(cpu);
  EXPECT_EQ(bus.events, (std::vector<BusEvent>{{'r', 0xFFFC, 0x65, 0}, {'r', 0xFFFD, 0x87, 0}}));
  EXPECT_EQ(cpu->pc, 0x8765);
  EXPECT_EQ(cpu->sp, 0x0100);
  EXPECT_EQ(interp816_getFlags(cpu), 0x34);
  EXPECT_EQ(cpu->e, 1);
  EXPECT_EQ(cpu->brk_hook_enabled, 0);
  EXPECT_EQ(cpu->stopped | cpu->waiting | cpu->irq_wanted, 0);

  // The saved image: 28 bytes from A through the BRK-hook flag, words little-endian.
  cpu->a = 0x1234;
  cpu->dp = 0xABCD;
  cpu->k = 0x7E;
  cpu->nmi_wanted = 1;
  cpu->brk_hook_enabled = 1;
  WriteStream out;
  interp816_saveload(cpu, &out.info);
  ASSERT_EQ(out.bytes.size(), 28u);
  EXPECT_EQ(out.bytes[0], 0x34);
  EXPECT_EQ(out.bytes[1], 0x12);
  EXPECT_EQ(out.bytes[10], 0xCD);  // D
  EXPECT_EQ(out.bytes[12], 0x7E);  // K
  EXPECT_EQ(out.bytes[23], 0);     // IRQ wanted
  EXPECT_EQ(out.bytes[24], 1);     // NMI wanted
  EXPECT_EQ(out.bytes[27], 1);     // BRK hook

  Interp816* copy = interp816_init(&bus, FlatBus::read8, FlatBus::write8);
  ReadStream in(out.bytes);
  interp816_saveload(copy, &in.info);
  EXPECT_TRUE(in.at_end());
  EXPECT_EQ(copy->a, 0x1234);
  EXPECT_EQ(copy->pc, 0x8765);
  EXPECT_EQ(copy->dp, 0xABCD);
  EXPECT_EQ(copy->k, 0x7E);
  EXPECT_EQ(copy->e, 1);
  EXPECT_EQ(copy->nmi_wanted, 1);
  EXPECT_EQ(copy->read8, FlatBus::read8);  // the callbacks are not part of the image
  interp816_free(copy);
  interp816_free(cpu);
}

}  // namespace

namespace {

// Published instruction lengths with 8-bit immediates.
const uint8_t kLength[256] = {
    // 0 1  2  3  4  5  6  7  8  9  A  B  C  D  E  F
    2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4,  // 0
    2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,  // 1
    3, 2, 4, 2, 2, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4,  // 2
    2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,  // 3
    1, 2, 2, 2, 3, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4,  // 4
    2, 2, 2, 2, 3, 2, 2, 2, 1, 3, 1, 1, 4, 3, 3, 4,  // 5
    1, 2, 3, 2, 2, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4,  // 6
    2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,  // 7
    2, 2, 3, 2, 2, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4,  // 8
    2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,  // 9
    2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4,  // A
    2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,  // B
    2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4,  // C
    2, 2, 2, 2, 2, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,  // D
    2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 1, 1, 3, 3, 3, 4,  // E
    2, 2, 2, 2, 3, 2, 2, 2, 1, 3, 1, 1, 3, 3, 3, 4,  // F
};

bool transfers_control(uint8_t op) {
  switch (op) {
    case 0x00: case 0x02: case 0x20: case 0x22: case 0x40: case 0x4C: case 0x5C:
    case 0x60: case 0x6B: case 0x6C: case 0x7C: case 0xDC: case 0xFC:
      return true;
    default:
      return false;
  }
}

bool is_branch(uint8_t op) { return (op & 0x1F) == 0x10 || op == 0x80 || op == 0x82; }

TEST(Interp816Opcodes, ImmediatesOfSixteenBitRegistersAreOneByteLonger) {
  EXPECT_EQ(interp816_instruction_length(0xA9, 0, 1), 3);  // LDA #
  EXPECT_EQ(interp816_instruction_length(0x29, 0, 0), 3);  // AND #
  EXPECT_EQ(interp816_instruction_length(0xA9, 1, 0), 2);
  EXPECT_EQ(interp816_instruction_length(0xA2, 1, 0), 3);  // LDX #
  EXPECT_EQ(interp816_instruction_length(0xE0, 0, 1), 2);  // CPX # follows X only
  EXPECT_EQ(interp816_instruction_length(0xAD, 0, 0), 3);  // LDA abs does not grow
}

TEST(Interp816Opcodes, EveryOpcodeRunsInBothModesWithItsPublishedLength) {
  // Zeroed memory makes every operand, pointer and offset 0: no index carries, no page crosses,
  // branches land after themselves and MVN/MVP with A = 0 move on. Under these conditions no
  // cycle adjustment applies, so each step costs the base count.
  Rig rig;
  for (bool emulation : {false, true}) {
    for (int op = 0; op < 256; op++) {
      if (transfers_control(uint8_t(op))) continue;
      SCOPED_TRACE(testing::Message() << "opcode $" << std::hex << op
                                      << (emulation ? " emulation" : " native"));
      rig.reset(true, true, true);
      if (emulation) rig.emulation();
      rig.code(0x128000, {uint8_t(op)});
      int cycles = rig.step();
      EXPECT_EQ(rig.pc24(), 0x128000u + kLength[op]);
      EXPECT_EQ(interp816_instruction_length(uint8_t(op), 1, 1), kLength[op]);
      if (!is_branch(uint8_t(op))) {
        EXPECT_EQ(uint32_t(cycles), cyclesPerOpcode[op]);
      } else {
        EXPECT_LE(uint32_t(cycles), cyclesPerOpcode[op] + 1);
      }
    }
  }
}

}  // namespace
