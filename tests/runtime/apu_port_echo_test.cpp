// An assembled program talks to the SPC700 over the ports: it uploads an answering program
// through the boot ROM's protocol and then sends 200 bytes, each read back once after a pause
// in which the SPC700 on the console would long have answered. The sync before every port read
// must make the answer visible by then; the frame boundary keeps giving 534 samples a frame.
#include <gtest/gtest.h>

#include "host/audio_lock.h"
#include "rom_machine.h"
#include "snes/apu.h"
#include "snes/dsp.h"

TEST(ApuPortEcho, TheSpc700AnswersEveryWriteBeforeTheGuestReadsItBack) {
  RomMachine m("apu_port_echo.sfc");
  ASSERT_NE(m.snes, nullptr);
  int frames = 0;
  while (RomMachine::wram16(0x0040) < 200 && frames < 120) {
    m.run(1);
    ++frames;
  }
  EXPECT_EQ(RomMachine::wram16(0x0040), 200) << "exchanges completed in " << frames << " frames";
  EXPECT_EQ(RomMachine::wram16(0x0042), 0) << "reads that did not show the answer yet";
  EXPECT_EQ(RomMachine::wram16(0x0044), 0) << "reads of a byte that was never sent";
  const uint8_t uploaded[] = {0xE4, 0xF4, 0xBC, 0xC4, 0xF4, 0x2F, 0xF9};
  for (size_t i = 0; i < sizeof(uploaded); ++i)
    EXPECT_EQ(m.snes->apu->ram[0x0200 + i], uploaded[i]) << "ARAM $" << std::hex << 0x200 + i;

  // Drained each frame, the ring grows by 534 samples a frame on average.
  Dsp* dsp = m.snes->apu->dsp;
  uint64_t produced = 0;
  for (int i = 0; i < 60; ++i) {
    RtlApuLock();
    dsp_advance(dsp, dsp_available(dsp));
    const uint32_t before = dsp_output_ring_write(dsp);
    RtlApuUnlock();
    m.run(1);
    produced += dsp_output_ring_write(dsp) - before;
  }
  EXPECT_GE(produced, 60u * 534u);
  EXPECT_LE(produced, 60u * 534u + 1u);
}
