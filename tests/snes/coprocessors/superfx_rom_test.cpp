// The Super FX picture programs (tests/roms/superfx_*.s) run the way the host runs a game: the
// S-CPU starts a GSU job, waits for its IRQ, copies the GSU's RAM to VRAM and shows it through
// BG1; each picture is the one tests/golden/make_superfx_golden.py works out from the program.
// superfx_window shows its picture through an HDMA window on INIDISP and copies it with a DMA
// mask that also names the HDMA channel, as games do.
// Along the way the whole chip meets the console: the $3000-$32FF registers, the IRQ line the
// frame driver polls, DMA out of game RAM, the job log and the save state.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/rom_machine.h"
#include "runtime/savestate.h"
#include "snes/coprocessors/superfx.h"
#include "snes/saveload.h"
#include "support/ppu_scene.h"

namespace {

std::vector<uint32_t> draw_frame(RomMachine& m) {
  std::vector<uint32_t> pixels(256 * 224, 0xDEADBEEF);
  PpuBeginDrawing(m.snes->ppu, pixels.data(), 256 * 4, kPpuRenderLayered);
  m.info.draw_ppu_frame();
  return pixels;
}

TEST(SuperFxRom, PicturesMatchTheirGoldens) {
  for (const char* name : {"superfx_2bpp", "superfx_4bpp", "superfx_8bpp", "superfx_window"}) {
    SCOPED_TRACE(name);
    RomMachine m((std::string(name) + ".sfc").c_str());
    ASSERT_EQ(m.snes->cart->type, kCartSuperFx);
    ASSERT_NE(m.snes->cart->superfx, nullptr);
    m.run(8);
    ASSERT_EQ(RomMachine::wram16(0x14), 0x5146) << "the job ended and the picture was shown";
    EXPECT_EQ(m.snes->cart->superfx->irq_line, 0) << "the handler acknowledged the IRQ";
    const std::string differences = compare_with_golden(draw_frame(m), std::string("superfx/") + name + ".ppm");
    EXPECT_TRUE(differences.empty()) << differences;
  }
}

TEST(SuperFxRom, SaveStateCarriesTheChipMidJob) {
  RomMachine m("superfx_fill.sfc");
  m.run(3);
  SuperFx* sfx = m.snes->cart->superfx;
  ASSERT_NE(sfx, nullptr);
  std::vector<SuperFxJob> jobs(4096);
  const int before = superfx_job_log(jobs.data(), 4096);
  EXPECT_GT(before, 0);
  const uint64_t size = RtlSaveSnapshotToMemory(nullptr, 0);
  ASSERT_GT(size, 0u);
  std::vector<uint8_t> state(size);
  ASSERT_EQ(RtlSaveSnapshotToMemory(state.data(), size), size);
  uint8_t block[kSuperFxBlockSize];
  superfx_pack_block(sfx, block);
  m.run(2);  // the chip moves on
  ASSERT_TRUE(RtlLoadSnapshotFromMemory(state.data(), size));
  uint8_t loaded[kSuperFxBlockSize];
  superfx_pack_block(m.snes->cart->superfx, loaded);
  EXPECT_EQ(std::vector<uint8_t>(block, block + sizeof block), std::vector<uint8_t>(loaded, loaded + sizeof loaded));
  m.run(2);
  EXPECT_EQ(RomMachine::wram16(0x14), 0x5146);
}

}  // namespace
