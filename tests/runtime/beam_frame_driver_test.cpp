// The beam frame driver under RtlRunFrame with real guest code: NMI and V-IRQ delivery over many
// frames in LoROM and HiROM, determinism, the interrupt frame in both CPU modes, the first frame,
// the deadline, WAI with interrupts masked, idle time, and the draw.
#include <gtest/gtest.h>

#include <vector>

#include "engine/interp816.h"
#include "rom_machine.h"
#include "rtl_test_machine.h"
#include "runtime/frame_driver_common.h"

namespace {

// WRAM words of frame_virq.inc.
constexpr uint32_t kNmiCount = 0x10, kIrqCount = 0x12, kMainCount = 0x18, kMainS = 0x1A,
                   kIrqLine = 0x1C;

}  // namespace

TEST(BeamFrameDriver, CountsOneNmiAndOneVIrqPerFrameFor600Frames) {
  for (const char* rom : {"frame_virq_lorom.sfc", "frame_virq_hirom.sfc"}) {
    SCOPED_TRACE(rom);
    RomMachine m(rom);
    int first_nmi_frame = -1;
    uint16_t nmis = 0, irqs = 0, wakes = 0;
    for (int frame = 1; frame <= 600; ++frame) {
      m.run(1);
      uint16_t n = RomMachine::wram16(kNmiCount), q = RomMachine::wram16(kIrqCount);
      uint16_t w = RomMachine::wram16(kMainCount);
      if (first_nmi_frame < 0 && n) first_nmi_frame = frame;
      if (first_nmi_frame > 0 && frame > first_nmi_frame + 1) {
        ASSERT_EQ(n, nmis + 1) << "frame " << frame;
        ASSERT_EQ(q, irqs + 1) << "frame " << frame;
        ASSERT_EQ(w, wakes + 2) << "the main loop wakes for each interrupt";
        ASSERT_EQ(RomMachine::wram16(kIrqLine), 160) << "the IRQ is taken at its line";
        ASSERT_EQ(RomMachine::wram16(kMainS), 0x1FFF) << "every interrupt returns the stack";
      }
      nmis = n, irqs = q, wakes = w;
    }
    ASSERT_GT(first_nmi_frame, 1) << "the program enables NMI only after its start-up";
    EXPECT_LT(first_nmi_frame, 10);
    EXPECT_EQ(nmis, 600 - first_nmi_frame + 1) << "one NMI per frame since it was enabled";
    EXPECT_EQ(snes_frame_counter, 600);
  }
}

TEST(BeamFrameDriver, TwoRunsLeaveTheSameWramEveryFrame) {
  std::vector<uint32_t> crcs[2];
  for (auto& crc : crcs) {
    RomMachine m("frame_virq_lorom.sfc");
    for (int frame = 0; frame < 600; ++frame) {
      m.run(1);
      crc.push_back(RomMachine::wram_crc());
    }
  }
  EXPECT_EQ(crcs[0], crcs[1]);
  EXPECT_NE(crcs[0][598], crcs[0][599]) << "the program changes WRAM every frame";
}

// The frame the driver pushes is the one the interpreter's RTI pulls: bank, PC high, PC low and
// P in both modes, with the emulation-mode stack wrapping within page 1.
TEST(FrameDriverInterrupt, RtiReturnsThroughThePushedFrameInBothModes) {
  struct Case {
    const char* name;
    uint8_t e;
    uint16_t s;
    uint32_t resume;
  } cases[] = {
      {"native", 0, 0x1FF0, 0xC084B6},
      {"emulation", 1, 0x01FF, 0x008123},
      {"emulation, the frame wraps in page 1", 1, 0x0101, 0x00A5A5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RtlTestMachine m;
    g_cpu.e = c.e;
    g_cpu.sp = c.s;
    g_cpu.c = 1, g_cpu.z = 0, g_cpu.n = 1, g_cpu.v = 0, g_cpu.i = 0, g_cpu.d = 0;
    g_cpu.mf = 1, g_cpu.xf = 1;
    frame_driver_push_interrupt_frame(c.resume);
    EXPECT_EQ(g_cpu.p, 0xB1);
    g_ram[0x0300] = 0x40;  // RTI
    Interp816* cpu = interp816_init(
        nullptr, [](void*, uint32_t a) { return g_ram[a & 0x1FFF]; },
        [](void*, uint32_t a, uint8_t v) { g_ram[a & 0x1FFF] = v; });
    cpu->e = c.e;
    cpu->mf = cpu->xf = 1;
    cpu->sp = g_cpu.sp;
    cpu->k = 0;
    cpu->pc = 0x0300;
    interp816_runOpcode(cpu);
    EXPECT_EQ(cpu->sp, c.s) << "the stack is back where it was";
    EXPECT_EQ((uint32_t(cpu->k) << 16) | cpu->pc, c.resume);
    EXPECT_EQ(interp816_getFlags(cpu) & 0xCF, 0xB1 & 0xCF);
    EXPECT_EQ(cpu->c, 1);
    interp816_free(cpu);
  }
}

TEST(BeamFrameDriver, InterruptsInEmulationModeReturnToTheMainLoop) {
  RomMachine m("frame_emu_nmi.sfc");
  m.run(5);
  uint8_t nmis = g_ram[0x10], irqs = g_ram[0x12], wakes = g_ram[0x18];
  ASSERT_GT(nmis, 0);
  m.run(100);
  EXPECT_EQ(g_cpu.e, 1) << "the program stays in emulation mode";
  EXPECT_EQ(uint8_t(g_ram[0x10] - nmis), 100);
  EXPECT_EQ(uint8_t(g_ram[0x12] - irqs), 100);
  EXPECT_EQ(uint8_t(g_ram[0x18] - wakes), 200);
  EXPECT_EQ(g_ram[0x1A], 0xFF) << "the main loop's S low byte";
}

namespace {

// sei; clc; xce; loop: inc $20; bra loop. NMI: inc $22; rti.
std::vector<uint8_t> busy_counting_rom() {
  return make_program_rom({{0x8000, {0x78, 0x18, 0xFB, 0xE6, 0x20, 0x80, 0xFC}},
                           {0x8040, {0xE6, 0x22, 0x40}},
                           {0x8050, {0x40}}},
                          0x8040, 0x8050);
}

}  // namespace

TEST(BeamFrameDriver, TheFirstFrameStartsAtTheResetVectorWithoutNmi) {
  RomMachine m(busy_counting_rom());
  m.snes->nmi_enabled = 1;  // nothing in the program turns it off
  m.run(1);
  EXPECT_GT(g_ram[0x20], 0) << "the program ran from its reset vector";
  EXPECT_EQ(g_ram[0x22], 0) << "no NMI before the guest has started";
  m.run(3);
  EXPECT_EQ(g_ram[0x22], 3) << "every later frame begins with the NMI";
}

TEST(BeamFrameDriver, IdleFramesEndExactlyAtTheStartOfVerticalBlank) {
  // sei; clc; xce; loop: wai; bra loop. No interrupt is ever enabled.
  RomMachine m(make_program_rom({{0x8000, {0x78, 0x18, 0xFB, 0xCB, 0x80, 0xFD}}, {0x8040, {0x40}}},
                                0x8040, 0x8040));
  m.run(1);
  EXPECT_EQ(m.snes->v, 225);
  EXPECT_EQ(m.snes->h, 0);
  EXPECT_TRUE(snes_beam_frame_driver_wai_halted());
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    uint64_t master = g_cpu.master_clock;
    uint64_t steps = g_interp_bridge_steps;
    m.run(1);
    EXPECT_EQ(g_cpu.master_clock - master, 357368u) << "line 225 H 0 to the next line 225";
    EXPECT_EQ(m.snes->master_clock, g_cpu.master_clock);
    EXPECT_EQ(m.snes->v, 225);
    EXPECT_EQ(m.snes->h, 0);
    EXPECT_EQ(g_interp_bridge_steps, steps) << "a halted CPU runs no instruction";
  }
}

TEST(BeamFrameDriver, WaiWithInterruptsMaskedWakesOnTheIrqWithoutTakingIt) {
  // sei; clc; xce; VTIME = 50; $4200 = $20 (V-IRQ only);
  // loop: wai; inc $20; lda $4211; bra loop. IRQ handler: inc $22; rti.
  RomMachine m(make_program_rom(
      {{0x8000, {0x78, 0x18, 0xFB, 0xA9, 0x32, 0x8D, 0x09, 0x42, 0x9C, 0x0A, 0x42, 0xA9,
                 0x20, 0x8D, 0x00, 0x42, 0xCB, 0xE6, 0x20, 0xAD, 0x11, 0x42, 0x80, 0xF8}},
       {0x8040, {0xE6, 0x22, 0x40}},
       {0x8050, {0x40}}},
      0x8050, 0x8040));
  m.run(2);
  uint8_t wakes = g_ram[0x20];
  m.run(10);
  EXPECT_EQ(uint8_t(g_ram[0x20] - wakes), 10) << "one wake-up per frame, at line 50";
  EXPECT_EQ(g_ram[0x22], 0) << "the IRQ is never taken while I is set";
}

TEST(BeamFrameDriver, DrawRendersTheBackdropOfTheFrame) {
  // The idle-loop program writes the frame counter into colour 0 and turns the display on.
  RomMachine m("idle_loops_hirom.sfc");
  m.run(8);
  std::vector<uint32_t> pixels(256 * 224, 0xDEADBEEF);
  PpuBeginDrawing(m.snes->ppu, pixels.data(), 256 * 4, 0);
  snes_beam_frame_driver_draw_ppu_frame();
  uint16_t colour = m.snes->ppu->cgram[0];
  ASSERT_NE(colour, 0);
  for (uint32_t p : {pixels[0], pixels[128 * 256 + 100], pixels[223 * 256 + 255]})
    EXPECT_EQ(p, pixels[0]);
  EXPECT_NE(pixels[0], 0xDEADBEEFu) << "every line was drawn";
  EXPECT_NE(pixels[0], 0u);
}

// The console's reset restarts the program: without it the old main loop would go on waiting,
// with NMI turned off by the reset, over the wiped WRAM.
TEST(BeamFrameDriver, AfterAResetTheProgramStartsAgainFromItsResetVector) {
  RomMachine m("frame_virq_lorom.sfc");
  m.run(30);
  ASSERT_GT(RomMachine::wram16(kNmiCount), 20);
  RtlReset(1);
  EXPECT_EQ(RomMachine::wram16(kNmiCount), 0);
  m.run(30);
  uint16_t nmis = RomMachine::wram16(kNmiCount);
  EXPECT_GT(nmis, 20) << "the program set itself up again and counts frames";
  EXPECT_EQ(RomMachine::wram16(0x14), 0x5146) << "its start-up ran to the end";
  m.run(10);
  EXPECT_EQ(RomMachine::wram16(kNmiCount), nmis + 10);
}

// An NMI that lands while the main program runs with D set (and I clear) starts its handler with
// I set and D clear, as the processor does; RTI gives the main program its flags back.
TEST(BeamFrameDriver, AHandlerStartsWithIrqsMaskedAndDecimalModeOff) {
  // sei; clc; xce; sed; lda #$80; sta $4200; cli; loop: php; pla; sta $26; bra loop.
  // NMI: php; pla; sta $25; lda #9; clc; adc #1; sta $24; rti.
  RomMachine m(make_program_rom(
      {{0x8000,
        {0x78, 0x18, 0xFB, 0xF8, 0xA9, 0x80, 0x8D, 0x00, 0x42, 0x58, 0x08, 0x68, 0x85, 0x26, 0x80,
         0xFA}},
       {0x8040, {0x08, 0x68, 0x85, 0x25, 0xA9, 0x09, 0x18, 0x69, 0x01, 0x85, 0x24, 0x40}},
       {0x8060, {0x40}}},
      0x8040, 0x8060));
  m.run(4);
  EXPECT_EQ(g_ram[0x24], 0x0A) << "9 + 1 in binary";
  EXPECT_EQ(g_ram[0x25] & 0x0C, 0x04) << "the handler's P: I set, D clear";
  EXPECT_EQ(g_ram[0x26] & 0x0C, 0x08) << "the main program's P: D set, I clear";
}

TEST(BeamFrameDriver, TheObservedDrawReportsEveryLineInOrder) {
  RomMachine m("idle_loops_hirom.sfc");
  m.run(4);
  std::vector<uint32_t> pixels(256 * 224);
  PpuBeginDrawing(m.snes->ppu, pixels.data(), 256 * 4, 0);
  std::vector<int> lines;
  snes_beam_frame_driver_draw_ppu_frame_observed(
      [](Ppu*, int line, void* user) { static_cast<std::vector<int>*>(user)->push_back(line); },
      &lines);
  ASSERT_EQ(lines.size(), 224u);
  for (int i = 0; i < 224; ++i) ASSERT_EQ(lines[i], i + 1);
}

// HDMA in the draw follows the console's line timing: the transfer of the horizontal blank
// before a line feeds that line, so a table that sets the backdrop to red, green and blue for one
// line each shows them on the first three lines, each entry written once.
TEST(BeamFrameDriver, DrawAppliesEachHdmaEntryToItsOwnLine) {
  const std::vector<uint8_t> code = {
      0x78,                    // sei
      0xA9, 0x0F, 0x8D, 0x00, 0x21,  // lda #$0F / sta $2100: display on, full brightness
      0x9C, 0x2C, 0x21,        // stz $212C: no layers, the backdrop shows
      0xA9, 0x03, 0x8D, 0x00, 0x43,  // channel 0: mode 3 ($2121, $2121, $2122, $2122)
      0xA9, 0x21, 0x8D, 0x01, 0x43,
      0xA9, 0x00, 0x8D, 0x02, 0x43,  // table at $00:8100
      0xA9, 0x81, 0x8D, 0x03, 0x43,
      0x9C, 0x04, 0x43,
      0xA9, 0x01, 0x8D, 0x0C, 0x42,  // HDMAEN: channel 0
      0x80, 0xFE,              // bra *
  };
  const std::vector<uint8_t> table = {
      0x01, 0x00, 0x00, 0x1F, 0x00,  // one line of red
      0x01, 0x00, 0x00, 0xE0, 0x03,  // one line of green
      0x01, 0x00, 0x00, 0x00, 0x7C,  // then blue
      0x00,
  };
  const std::vector<uint8_t> rti = {0x40};
  RomMachine m(make_program_rom({{0x8000, code}, {0x8100, table}, {0x8200, rti}}, 0x8200, 0x8200));
  m.run(3);
  std::vector<uint32_t> pixels(256 * 224, 0xDEADBEEF);
  PpuBeginDrawing(m.snes->ppu, pixels.data(), 256 * 4, 0);
  snes_beam_frame_driver_draw_ppu_frame();
  auto row = [&](int y) { return pixels[y * 256 + 17]; };
  auto red = [](uint32_t p) { return (p >> 16) & 0xFF; };
  auto green = [](uint32_t p) { return (p >> 8) & 0xFF; };
  auto blue = [](uint32_t p) { return p & 0xFF; };
  EXPECT_TRUE(red(row(0)) && !green(row(0)) && !blue(row(0))) << std::hex << row(0);
  EXPECT_TRUE(!red(row(1)) && green(row(1)) && !blue(row(1))) << std::hex << row(1);
  EXPECT_TRUE(!red(row(2)) && !green(row(2)) && blue(row(2))) << std::hex << row(2);
  EXPECT_EQ(row(223), row(2));
}

// STP stops the CPU until a reset: the code after it never runs, in the frame of the STP or in
// any later one, and the frames still end on time.
TEST(BeamFrameDriver, TheCpuStaysStoppedAfterStp) {
  const std::vector<uint8_t> code = {
      0x78,                    // sei
      0xA9, 0x11, 0x85, 0x10,  // lda #$11 / sta $10
      0xDB,                    // stp
      0xA9, 0x22, 0x85, 0x10,  // lda #$22 / sta $10: never
      0x80, 0xFE,              // bra *
  };
  const std::vector<uint8_t> rti = {0x40};
  RomMachine m(make_program_rom({{0x8000, code}, {0x8200, rti}}, 0x8200, 0x8200));
  for (int frame = 0; frame < 4; ++frame) {
    SCOPED_TRACE(frame);
    const uint64_t before = m.snes->master_clock;
    m.run(1);
    EXPECT_EQ(g_ram[0x10], 0x11);
    if (frame > 0) { EXPECT_EQ(m.snes->master_clock - before, kSnesClocksPerFrame); }
  }
}

// The NMI handler turns forced blank on in the vertical blank, and an HDMA table turns it off
// at line 0 with an entry of 127 lines that writes once: the picture shows from its first line.
TEST(BeamFrameDriver, HdmaAtTheTopOfTheFrameComesAfterTheVblankWrites) {
  const std::vector<uint8_t> code = {
      0x78,                          // sei
      0x9C, 0x21, 0x21,              // stz $2121
      0xA9, 0x1F, 0x8D, 0x22, 0x21,  // colour 0 red
      0x9C, 0x22, 0x21,
      0x9C, 0x2C, 0x21,              // stz $212C: no layers, the backdrop shows
      0x9C, 0x00, 0x43,              // channel 0: mode 0 to $2100
      0x9C, 0x01, 0x43,
      0xA9, 0x00, 0x8D, 0x02, 0x43,  // table at $00:8100
      0xA9, 0x81, 0x8D, 0x03, 0x43,
      0x9C, 0x04, 0x43,
      0xA9, 0x01, 0x8D, 0x0C, 0x42,  // HDMAEN: channel 0
      0xA9, 0x80, 0x8D, 0x00, 0x42,  // NMI on
      0x80, 0xFE,                    // bra *
  };
  const std::vector<uint8_t> table = {0x7F, 0x0F, 0x00};  // display on for 127 lines, then end
  const std::vector<uint8_t> nmi = {
      0xA9, 0x80, 0x8D, 0x00, 0x21,  // lda #$80 / sta $2100: forced blank
      0x40,                          // rti
  };
  RomMachine m(make_program_rom({{0x8000, code}, {0x8100, table}, {0x8200, nmi}}, 0x8200, 0x8200));
  m.run(3);
  std::vector<uint32_t> pixels(256 * 224, 0xDEADBEEF);
  PpuBeginDrawing(m.snes->ppu, pixels.data(), 256 * 4, 0);
  snes_beam_frame_driver_draw_ppu_frame();
  for (int y : {0, 1, 126, 223}) EXPECT_EQ(pixels[y * 256 + 17], 0xFF0000u) << "row " << y;
}

namespace {

// The sum that nmi_three_frames.s computes: NMI_WORK_STEPS passes of its shift register.
uint16_t three_frame_work_sum() {
  uint16_t lfsr = 0xACE1, sum = 0;
  for (int i = 0; i < 3900; ++i) {
    const bool carry = lfsr & 1;
    lfsr = static_cast<uint16_t>(lfsr >> 1);
    if (carry) lfsr ^= 0xB400;
    sum = static_cast<uint16_t>(sum + lfsr);
  }
  return sum;
}

}  // namespace

// A handler whose work takes longer than a frame stops at each frame's deadline and goes on in
// the next: every frame ends at the start of vertical blank, the NMIs that land meanwhile are
// taken inside it (its guard sends them back at once), and its work is done exactly once, with
// the result it has when it runs in one piece.
TEST(BeamFrameDriver, AHandlerSpanningThreeFramesGoesOnWhereItStopped) {
  constexpr uint32_t kWorkStarts = 0x22, kWorkDone = 0x24, kNested = 0x26, kSum = 0x28,
                     kMainWakes = 0x2C, kMainS = 0x2E;
  RomMachine m("nmi_three_frames.sfc");
  int started = -1, finished = -1;
  for (int frame = 1; frame <= 12; ++frame) {
    SCOPED_TRACE(frame);
    const uint64_t master = g_cpu.master_clock;
    m.run(1);
    if (frame > 1) {
      EXPECT_EQ(m.snes->v, 225) << "the frame ends at the start of vertical blank";
      EXPECT_NEAR(double(g_cpu.master_clock - master), double(kSnesClocksPerFrame), 64.0);
    }
    if (started < 0 && RomMachine::wram16(kWorkStarts)) started = frame;
    if (finished < 0 && RomMachine::wram16(kWorkDone)) finished = frame;
  }
  ASSERT_GT(started, 0);
  EXPECT_EQ(finished - started, 2) << "the work spans three frames";
  EXPECT_EQ(RomMachine::wram16(kWorkStarts), 1);
  EXPECT_EQ(RomMachine::wram16(kWorkDone), 1);
  EXPECT_EQ(RomMachine::wram16(kSum), three_frame_work_sum());
  EXPECT_EQ(RomMachine::wram16(kNested), 2) << "the two NMIs that landed in it were taken";
  EXPECT_EQ(g_ram[0x20], 0) << "no longer busy";
  EXPECT_EQ(RomMachine::wram16(kMainS), 0x1FFF) << "every interrupt frame was returned through";
  const uint16_t wakes = RomMachine::wram16(kMainWakes);
  m.run(3);
  EXPECT_EQ(RomMachine::wram16(kMainWakes), wakes) << "NMI is off now: the main loop sleeps";
  EXPECT_TRUE(snes_beam_frame_driver_wai_halted());
}

// A handler that never reaches its RTI costs what the guest time it runs costs: each frame ends
// at its deadline, the next frame's NMI is pushed on top of it as the console takes it, and no
// frame runs to the step cap. After 60 frames it is named once on standard error.
TEST(BeamFrameDriver, AHandlerThatNeverReturnsCostsOnlyTheFramesItRuns) {
  RomMachine m("nmi_runaway.sfc");
  m.run(3);  // start-up clears WRAM and turns NMI on in the third frame
  ASSERT_TRUE(m.snes->nmi_enabled);
  const uint16_t entry = static_cast<uint16_t>(snes_read(m.snes, 0x00FFEA) |
                                               snes_read(m.snes, 0x00FFEB) << 8);
  const uint64_t steps = g_interp_bridge_steps, master = g_cpu.master_clock;
  const uint16_t s = g_cpu.sp;
  testing::internal::CaptureStderr();
  m.run(30);
  const uint64_t run_steps = g_interp_bridge_steps - steps;
  // No instruction takes fewer than 12 master clocks (two cycles at the fastest speed), so 30
  // frames of guest time hold at most this many; one frame run to the step cap holds 2,000,000.
  EXPECT_LE(run_steps, 30 * kSnesClocksPerFrame / 12);
  EXPECT_GT(run_steps, 30 * kSnesClocksPerFrame / 64) << "the handler's loop ran all along";
  EXPECT_NEAR(double(g_cpu.master_clock - master), 30.0 * kSnesClocksPerFrame, 64.0);
  EXPECT_EQ(m.snes->v, 225);
  EXPECT_EQ(uint16_t(s - g_cpu.sp), 4 * 30) << "one more interrupt frame per NMI";
  EXPECT_EQ(RomMachine::wram16(0x32), 0) << "the flag it waits for is never set";
  m.run(40);
  const std::string err = testing::internal::GetCapturedStderr();
  char line[96];
  snprintf(line, sizeof line, "[diag] NMI handler $00:%04X has not returned after 60 frames", entry);
  const size_t at = err.find(line);
  EXPECT_NE(at, std::string::npos) << err;
  EXPECT_EQ(err.find("[diag] NMI handler", at + 1), std::string::npos) << "said once";
  EXPECT_EQ(err.find("[interp_cap]"), std::string::npos) << "no run reached the step cap";
}
