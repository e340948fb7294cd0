// A machine that SnesInit builds after another one has run must start from what a fresh process
// has, whatever the last machine left behind in the engine and the runtime. Each case runs a
// first machine into a state a fresh process never has, then builds the next one and looks at
// what that one computes. (The whole frames of the test ROMs, pair by pair against a process of
// their own, are machine_rebuild_run's.)
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "engine/interp_bridge.h"
#include "game/game_rtl.h"
#include "host/audio_lock.h"
#include "rom_machine.h"
#include "runtime/rtl_audio_output.h"
#include "snes/apu.h"
#include "snes/snes.h"

namespace {

// A program that only turns HDMA channel 1 on, and waits.
std::vector<uint8_t> hdma_on_program() {
  return make_program_rom({{0x8000, {0x78,                     // sei
                                     0xA9, 0x02, 0x8D, 0x0C, 0x42,  // lda #$02 / sta $420C
                                     0x80, 0xFE}}},            // bra *
                          0x8000, 0x8000);
}

// A red backdrop on a shown screen, with HDMA channel 1 set up (but never turned on) to blank
// the screen from line 1 on: INIDISP = $80 from the table at $00:9000.
std::vector<uint8_t> red_backdrop_program() {
  return make_program_rom(
      {{0x8000, {0x78, 0x18, 0xFB,        // sei / clc / xce
                 0xA9, 0x80, 0x8D, 0x00, 0x21,  // lda #$80 / sta $2100: forced blank
                 0x9C, 0x21, 0x21,        // stz $2121
                 0xA9, 0x1F, 0x8D, 0x22, 0x21,  // lda #$1F / sta $2122: red
                 0x9C, 0x22, 0x21,        // stz $2122
                 0x9C, 0x2C, 0x21,        // stz $212C: no layers
                 0x9C, 0x10, 0x43,        // stz $4310: one byte a line
                 0x9C, 0x11, 0x43,        // stz $4311: to $2100
                 0x9C, 0x12, 0x43,        // stz $4312
                 0xA9, 0x90, 0x8D, 0x13, 0x43,  // lda #$90 / sta $4313
                 0x9C, 0x14, 0x43,        // stz $4314
                 0xA9, 0x0F, 0x8D, 0x00, 0x21,  // lda #$0F / sta $2100: shown, full brightness
                 0x80, 0xFE}},            // bra *
       {0x9000, {0x7F, 0x80, 0x00}}},
      0x8000, 0x8000);
}

// Machines built as the host builds them, without the test fixture's own put-back of the pads
// and multitaps between machines: the game record given, SnesInit, extended frame timing.
struct HostBuiltMachine {
  std::vector<uint8_t> rom;
  explicit HostBuiltMachine(const RtlGameInfo* game, const char* rom_name)
      : rom(read_test_rom(rom_name)) {
    RtlRegisterGame(game);
    EXPECT_NE(SnesInit(rom.data(), static_cast<uint32_t>(rom.size())), nullptr);
    RtlEnableExtendedFrameTiming();
  }
  ~HostBuiltMachine() {
    snes_set_master_clock_charge_hook(nullptr);
    snes_set_wram_write_log_hook(nullptr);
    ppu_bind_machine(nullptr);
    RtlRegisterGame(nullptr);
    g_snes = nullptr;
  }
  HostBuiltMachine(const HostBuiltMachine&) = delete;
  HostBuiltMachine& operator=(const HostBuiltMachine&) = delete;
};

std::vector<uint32_t> draw(RomMachine& m) {
  std::vector<uint32_t> pixels(256 * 224, 0xDEADBEEF);
  PpuBeginDrawing(m.snes->ppu, pixels.data(), 256 * 4, kPpuRenderLayered);
  m.info.draw_ppu_frame();
  return pixels;
}

}  // namespace

// The resume PC, the yield flags, the deferred APU time, the epochs and the dynamic-read cache:
// what the bridge's residue carries is all zero in a fresh process.
TEST(MachineRebuild, TheBridgeKeepsNothingOfTheLastMachinesRun) {
  {
    RomMachine first("idle_loops_hirom.sfc");
    first.run(5);
  }
  RomMachine next("lorom_basic.sfc");
  uint8_t state[kInterpBridgeResidueSize];
  interp_bridge_rb_state_save(state);
  uint8_t fresh[kInterpBridgeResidueSize] = {'S', 'R', 'B', 'I'};
  for (size_t i = 0; i < sizeof state; i++) EXPECT_EQ(state[i], fresh[i]) << "byte " << i;
  EXPECT_EQ(interp_bridge_lle_resume_pc(), 0u);
  EXPECT_EQ(interp_bridge_lle_took_quiescent(), 0);
}

// HDMAEN is the console's: a new machine's first fields start no channel the last machine had
// turned on.
TEST(MachineRebuild, TheNextMachineDrawsWithNoneOfTheLastMachinesHdmaChannels) {
  {
    RomMachine first(hdma_on_program());
    first.run(2);
  }
  RomMachine next(red_backdrop_program());
  for (int frame = 0; frame < 3; frame++) {
    SCOPED_TRACE(frame);
    next.run(1);
    if (frame == 0) continue;  // the program turns the screen on in its first frame
    const std::vector<uint32_t> pixels = draw(next);
    int wrong = 0;
    for (uint32_t p : pixels) wrong += p != pixels[0];
    EXPECT_EQ(wrong, 0);
    EXPECT_GE(pixels[0] >> 16 & 0xFF, 0xF0u) << "red: " << std::hex << pixels[0];
    EXPECT_EQ(pixels[0] & 0xFFFF, 0u) << "red: " << std::hex << pixels[0];
  }
}

// The last machine's sound, as the output holds it when that machine stopped mid-note: the next
// machine's output starts silent, as a fresh process's does, and fades nothing out.
TEST(MachineRebuild, TheNextMachineIsNotHeardFadingOutTheLastOne) {
  {
    RomMachine first("lorom_basic.sfc");
    first.run(2);
    RtlApuLock();
    g_rtl_audio.hold_l = 12000;
    g_rtl_audio.hold_r = -12000;
    g_rtl_audio.fade_out = kAudioFadeFrames;
    g_rtl_audio.last_output_l = 12000;
    RtlApuUnlock();
  }
  RomMachine next("lorom_basic.sfc");
  int16_t out[2 * 256];
  RtlRenderAudio(out, 256, 2);
  int loud = 0;
  for (int16_t sample : out) loud += sample != 0;
  EXPECT_EQ(loud, 0);
}

// Before the first frame the audio unit catches up by debt, and real time is credited only from
// the last catch-up on: a new machine's first catch-up has none before it.
TEST(MachineRebuild, TheNextMachinesFirstCatchUpCreditsNoRealTime) {
  {
    RomMachine first("lorom_basic.sfc");
    RtlApuWrite(0x2140, 1);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  RomMachine next("lorom_basic.sfc");
  ASSERT_FALSE(rtl_apu_frame_timeline_active());
  const uint32_t before = next.snes->apu->cycles;
  RtlApuWrite(0x2140, 1);
  EXPECT_LT(next.snes->apu->cycles - before, 1024u)
      << "one port access earns about 73 cycles; 5 ms of real time would be 5,120";
}

// The game plugs a multitap into port 2 and leaves its fifth seat empty; a machine built next
// for a record that plugs nothing in has the two pads of a fresh process.
TEST(MachineRebuild, TheNextMachineHasNoneOfTheLastGamesMultitaps) {
  struct PutBack {
    ~PutBack() { RomMachine::put_back_switches(); }
  } put_back;
  { HostBuiltMachine first(&kGameInfo, "pad_demo.sfc"); }
  ASSERT_EQ(RtlPlayerCount(), 5) << "the game's own seats";
  RtlGameInfo plain{};
  plain.name = "plain";
  HostBuiltMachine next(&plain, "pad_demo.sfc");
  EXPECT_EQ(RtlPlayerCount(), 2);
  EXPECT_FALSE(RtlGetMultitap(1));
  for (int pad = 0; pad < 2; pad++) EXPECT_TRUE(RtlGetPadConnected(pad)) << pad;
}

// SNES_MULTITAP overrides the game's multitaps on a machine's first frame, on every machine.
TEST(MachineRebuild, TheEnvironmentsMultitapChoiceReachesTheNextMachineToo) {
  struct PutBack {
    ~PutBack() {
      unsetenv("SNES_MULTITAP");
      RomMachine::put_back_switches();
    }
  } put_back;
  setenv("SNES_MULTITAP", "off", 1);
  for (int machine = 0; machine < 2; machine++) {
    SCOPED_TRACE(machine);
    HostBuiltMachine m(&kGameInfo, "pad_demo.sfc");
    RtlRunFrame(0);
    EXPECT_EQ(RtlPlayerCount(), 2);
  }
}

// The state dump reads a frame's PPU writes back from the write log by frame number, and a new
// machine counts its frames from 0 again: none of the last machine's frames may answer.
TEST(MachineRebuild, TheWriteLogHoldsNoneOfTheLastMachinesFrames) {
  {
    RomMachine first("busy_lorom.sfc");
    first.run(4);
  }
  RomMachine next("lorom_basic.sfc");
  static PpuWriteLogEntry entries[kPpuWriteLogSize];
  for (uint32_t frame = 0; frame < 4; frame++) {
    int32_t overflow = -1;
    EXPECT_EQ(ppu_wlog_collect(frame, entries, kPpuWriteLogSize, &overflow), 0) << frame;
    EXPECT_EQ(overflow, 0) << frame;
  }
}
