// A program whose HDMA rewrites OBSEL in the middle of the picture (tests/roms/obsel_hdma.s),
// run through RtlRunFrame and drawn through the game's draw hook: the sprite size setting and the
// name base HDMA writes in a line's horizontal blank hold for the sprites of the lines after it,
// also for a sprite that began above that line.
#include <gtest/gtest.h>

#include <vector>

#include "rom_machine.h"
#include "support/ppu_scene.h"

namespace {

struct Rect {
  int x0, y0, x1, y1;  // columns x0..x1 - 1 of rows y0..y1 - 1
  uint32_t colour;
};

uint32_t row_colour(int k) { return PpuScene::rgb(3 + 4 * k, 31 - 4 * k, 8); }

// The picture the program's comment works out: rows 0-99 with setting 0 and base 0, rows 100
// and on with setting 6 and base $2000; both sprites start on row 92.
std::vector<uint32_t> expected_picture() {
  std::vector<uint32_t> want(256 * 224, 0);
  std::vector<Rect> rects = {
      {64, 92, 80, 100, PpuScene::rgb(31, 31, 31)},   // sprite 0, top of a 16x16
      {160, 92, 168, 100, PpuScene::rgb(31, 31, 31)},  // sprite 1, an 8x8
  };
  for (int k = 1; k < 8; k++) rects.push_back({64, 92 + 8 * k, 96, 100 + 8 * k, row_colour(k)});
  for (int k = 1; k < 4; k++) rects.push_back({160, 92 + 8 * k, 176, 100 + 8 * k, row_colour(k)});
  for (const Rect& r : rects)
    for (int y = r.y0; y < r.y1; y++)
      for (int x = r.x0; x < r.x1; x++) want[y * 256 + x] = r.colour;
  return want;
}

}  // namespace

TEST(ObselHdma, SizeAndNameBaseChangeFromTheLineAfterTheTransfer) {
  RomMachine m("obsel_hdma.sfc");
  m.run(4);
  ASSERT_EQ(RomMachine::wram16(0x14), 0x5146) << "the program did not start";
  const std::vector<uint32_t> want = expected_picture();
  for (uint32_t flags : {0u, kPpuRenderLayered}) {
    SCOPED_TRACE(flags);
    std::vector<uint32_t> got(256 * 224, 0xDEADBEEF);
    PpuBeginDrawing(m.snes->ppu, got.data(), 256 * 4, flags);
    m.info.draw_ppu_frame();
    int wrong = 0;
    for (int y = 0; y < 224; y++) {
      for (int x = 0; x < 256; x++) {
        if (got[y * 256 + x] == want[y * 256 + x]) continue;
        if (++wrong <= 8)
          ADD_FAILURE() << "row " << y << " column " << x << ": " << std::hex
                        << got[y * 256 + x] << " instead of " << want[y * 256 + x];
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}
