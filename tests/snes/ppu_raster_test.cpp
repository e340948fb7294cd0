// The raster recorder: writes numbered by their beam line within a field, replayed line by line
// when the frame is drawn; palette writes kept with their beam position and replayed from it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "snes/ppu.h"
#include "snes/snes.h"
#include "support/ppu_scene.h"
#include "support/saveload_stream.h"

namespace {

// A machine whose PPU the recorder follows, with the beam placed by hand.
class RasterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wram_.assign(kSnesWramSize, 0);
    snes_ = snes_init(wram_.data());
    ppu_reset(snes_->ppu);
    ppu_bind_machine(snes_);
    ppu_rasterReset();
  }
  void TearDown() override {
    ppu_rasterReset();
    ppu_bind_machine(nullptr);
    snes_free(snes_);
  }
  Ppu* ppu() { return snes_->ppu; }
  void write_at(int beam_line, uint8_t reg, uint8_t value) {
    snes_->v = static_cast<uint16_t>(beam_line);
    ppu_write(ppu(), reg, value);
  }
  // The vertical-blank edge of the beam: the recording field completes.
  void field_boundary() {
    snes_->v = 225;
    ppu_rasterFieldBoundary();
  }
  // Replays up to the state in which `line` is drawn and answers TM there.
  uint8_t tm_when_drawing(int line) {
    ppu_rasterApplyLine(ppu(), line - 1);
    return ppu()->regs.tm;
  }
  // Colour `index` := BGR555 `colour` through CGADD and CGDATA, with the beam at (line, h).
  void colour_at(int beam_line, int h, uint8_t index, uint16_t colour) {
    snes_->v = static_cast<uint16_t>(beam_line);
    snes_->h = static_cast<uint16_t>(h);
    ppu_write(ppu(), 0x21, index);
    ppu_write(ppu(), 0x22, colour & 0xFF);
    ppu_write(ppu(), 0x22, colour >> 8);
  }
  // The frame as the beam frame driver draws it: replay, then every line.
  // The palette scene below, drawn by the renderer the flags choose.
  void expect_palette_writes_at_their_beam_position(uint32_t render_flags);
  std::vector<uint32_t> draw(uint32_t render_flags = kPpuRenderLayered) {
    std::vector<uint32_t> frame(256 * 224);
    PpuBeginDrawing(ppu(), frame.data(), 1024, render_flags);
    ppu_rasterRenderBegin(ppu());
    ppu_runLine(ppu(), 0);
    for (int line = 1; line <= 224; line++) {
      ppu_rasterApplyLine(ppu(), line - 1);
      ppu_runLine(ppu(), line);
    }
    ppu_rasterRenderEnd(ppu());
    return frame;
  }
  static uint32_t at(const std::vector<uint32_t>& frame, int x, int line) {
    return frame[(line - 1) * 256 + x];
  }

  std::vector<uint8_t> wram_;
  Snes* snes_ = nullptr;
};

}  // namespace

TEST_F(RasterTest, NumbersLinesFromTheFieldStartAndReplaysInOrder) {
  ppu_rasterBegin(ppu());  // arms; field 0 starts with TM = 0
  write_at(230, 0x2C, 0x01);
  write_at(100, 0x2C, 0x03);
  field_boundary();
  write_at(240, 0x2C, 0x07);  // already the next field
  EXPECT_EQ(ppu()->regs.tm, 0x07);

  char dump[4096];
  const int length = ppu_rasterDebugDump(dump, sizeof dump);
  const std::string text(dump, length);
  EXPECT_NE(text.find("\"completed\":{\"count\":2"), std::string::npos) << text;
  EXPECT_NE(text.find("{\"l\":230,\"r\":\"0x212C\",\"v\":\"0x01\"},{\"l\":100"), std::string::npos)
      << text;
  EXPECT_EQ(text.back(), '}');

  ppu_rasterRenderBegin(ppu());
  EXPECT_EQ(ppu()->regs.tm, 0x00);  // the field's start block
  EXPECT_EQ(tm_when_drawing(1), 0x01);    // the vertical-blank write lands before line 1
  EXPECT_EQ(tm_when_drawing(100), 0x01);
  EXPECT_EQ(tm_when_drawing(101), 0x03);  // a write during line 100 shows from line 101
  ppu_rasterRenderEnd(ppu());
  EXPECT_EQ(ppu()->regs.tm, 0x07);  // back to the live state of the running guest
}

// A write during line 224 is read by no line of the picture, but it is the guest's register all
// the same: the replay must leave it in place, or the next field starts without it.
TEST_F(RasterTest, AWriteDuringTheLastLineOutlivesTheReplay) {
  struct Case {
    const char* name;
    bool completed;  // the field drawn is a completed one (else the first frame's, still open)
  };
  const Case cases[] = {{"completed field", true}, {"field still being recorded", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ppu_rasterReset();
    ppu()->regs.bgsc[0] = 0x00;
    ppu_rasterBegin(ppu());
    write_at(224, 0x07, 0x20);  // BG1SC
    if (c.completed) field_boundary();
    draw();
    EXPECT_EQ(ppu()->regs.bgsc[0], 0x20);
    field_boundary();  // the next field starts from what the replay left
    draw();
    EXPECT_EQ(ppu()->regs.bgsc[0], 0x20);
  }
}

TEST_F(RasterTest, FirstFrameReplaysTheFieldBeingRecorded) {
  ppu()->regs.tm = 0x10;
  ppu_rasterBegin(ppu());
  write_at(50, 0x2C, 0x11);
  ppu_rasterRenderBegin(ppu());
  EXPECT_EQ(ppu()->regs.tm, 0x10);
  EXPECT_EQ(tm_when_drawing(50), 0x10);
  EXPECT_EQ(tm_when_drawing(51), 0x11);
  ppu_rasterRenderEnd(ppu());
}

TEST_F(RasterTest, DropsWritesPastCapacityWithOneMessage) {
  ppu_rasterBegin(ppu());
  testing::internal::CaptureStderr();
  for (int i = 0; i < 4096; i++) write_at(10, 0x2C, static_cast<uint8_t>(i & 0x7F));
  write_at(10, 0x2C, 0xEE);
  write_at(11, 0x2C, 0xEF);
  const std::string messages = testing::internal::GetCapturedStderr();
  EXPECT_EQ(ppu_rasterDropped(0), 2u);
  size_t count = 0;
  for (size_t at = messages.find("[ppu]"); at != std::string::npos; at = messages.find("[ppu]", at + 1))
    count++;
  EXPECT_EQ(count, 1u) << messages;
  field_boundary();
  ppu_rasterRenderBegin(ppu());
  EXPECT_EQ(tm_when_drawing(224), 4095 & 0x7F);  // the dropped writes are not replayed
  ppu_rasterRenderEnd(ppu());
}

TEST_F(RasterTest, HandsBackHdmaenAtItsLine) {
  ppu_rasterBegin(ppu());
  ppu_rasterRecord(0x420C, 50, 0x03);
  field_boundary();
  ppu_rasterRenderBegin(ppu());
  uint8_t value = 0;
  ppu_rasterApplyLine(ppu(), 49);
  EXPECT_EQ(ppu_rasterTakeHdmaen(&value), 0);
  ppu_rasterApplyLine(ppu(), 50);
  EXPECT_EQ(ppu_rasterTakeHdmaen(&value), 1);
  EXPECT_EQ(value, 0x03);
  EXPECT_EQ(ppu_rasterTakeHdmaen(&value), 0);
  ppu_rasterRenderEnd(ppu());
}

// What HDMA starts from at line 0: the field's start value, replaced by the writes of its
// vertical blank, not by later ones.
TEST_F(RasterTest, HdmaenAtLine0IsTheStartValueOrTheLastVblankWrite) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, uint8_t>> writes;  // beam line, HDMAEN
    uint8_t expected;
  };
  const Case kCases[] = {
      {"no writes", {}, 0x05},
      {"vblank writes", {{226, 0x00}, {240, 0x02}}, 0x02},
      {"a vblank write, then mid-frame", {{230, 0x00}, {0, 0x01}, {100, 0x03}}, 0x00},
      {"mid-frame only", {{100, 0x03}}, 0x05},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ppu_rasterReset();
    g_ostraveil_last_hdmaen = 0x05;
    ppu_rasterBegin(ppu());
    field_boundary();  // the field starts with 0x05
    for (const auto& [line, value] : c.writes) ppu_rasterRecord(0x420C, line, value);
    field_boundary();
    uint8_t value = 0xEE;
    EXPECT_EQ(ppu_rasterHdmaenAtLine0(&value), 0) << "no replay yet";
    ppu_rasterRenderBegin(ppu());
    EXPECT_EQ(ppu_rasterHdmaenAtLine0(&value), 1);
    EXPECT_EQ(value, c.expected);
    ppu_rasterRenderEnd(ppu());
  }
  g_ostraveil_last_hdmaen = 0;
}

TEST_F(RasterTest, MemoryPortsAreNotRecordedAndOamPortSurvivesReplay) {
  ppu_rasterBegin(ppu());
  write_at(20, 0x16, 0x00);
  write_at(20, 0x18, 0x42);  // VRAM data
  write_at(30, 0x02, 0x10);  // OAMADDL is recorded (it is part of the register block)
  field_boundary();
  ppu()->oam_address = 0x55;
  ppu()->oam_high_table = 1;
  ppu()->oam_second_write = 1;
  ppu()->oam_buffer = 0x99;
  ppu_rasterRenderBegin(ppu());
  ppu_rasterApplyLine(ppu(), 224);
  EXPECT_EQ(ppu()->regs.oamaddl, 0x10);
  ppu_rasterRenderEnd(ppu());
  EXPECT_EQ(ppu()->oam_address, 0x55);
  EXPECT_EQ(ppu()->oam_high_table, 1);
  EXPECT_EQ(ppu()->oam_second_write, 1);
  EXPECT_EQ(ppu()->oam_buffer, 0x99);
  char dump[2048];
  const std::string text(dump, ppu_rasterDebugDump(dump, sizeof dump));
  EXPECT_EQ(text.find("0x2118"), std::string::npos);
  EXPECT_EQ(text.find("0x2116"), std::string::npos);
}

TEST_F(RasterTest, DisarmedRecorderLeavesRegistersAlone) {
  write_at(10, 0x2C, 0x05);  // not armed: nothing recorded
  ppu_rasterRenderBegin(ppu());
  ppu_rasterApplyLine(ppu(), 100);
  ppu_rasterRenderEnd(ppu());
  EXPECT_EQ(ppu()->regs.tm, 0x05);
  char dump[64];
  EXPECT_EQ(std::string(dump, ppu_rasterDebugDump(dump, sizeof dump)),
            "{\"armed\":0,\"have_completed\":0,");
}

// A whole recorded field drawn through the replay: BG1 switched on at beam line 99 and its
// horizontal scroll changed at line 149 show from lines 100 and 150.
TEST_F(RasterTest, ReplaysARecordedFieldIntoAFrame) {
  Ppu* p = ppu();
  p->regs.inidisp = 0x0F;
  p->regs.bgsc[0] = 0x04;  // map at 0x400
  p->regs.bg12nba = 0x01;  // characters at 0x1000
  p->regs.bgvofs[0] = 0x3FF;
  for (int row = 0; row < 8; row++) p->vram[0x1000 + 8 + row] = 0x00FF;  // tile 1: colour 1
  p->vram[0x400 + 0] = 1;                                                // map (0, y): tile 1
  for (int y = 1; y < 32; y++) p->vram[0x400 + y * 32] = 1;
  p->cgram[0] = 0;
  p->cgram[1] = 0x001F;
  ppu_rasterBegin(p);
  write_at(99, 0x2C, 0x01);
  write_at(149, 0x0D, 0xF8);  // BG1HOFS = 0x0F8 (byte pair)
  write_at(149, 0x0D, 0x00);
  field_boundary();
  write_at(10, 0x2C, 0x00);  // the next field has begun and switches BG1 off again

  std::vector<uint32_t> frame(256 * 224);
  PpuBeginDrawing(p, frame.data(), 1024, kPpuRenderLayered);
  ppu_rasterRenderBegin(p);
  ppu_runLine(p, 0);
  for (int line = 1; line <= 224; line++) {
    ppu_rasterApplyLine(p, line - 1);
    ppu_runLine(p, line);
  }
  ppu_rasterRenderEnd(p);
  const uint32_t red = PpuScene::rgb(31, 0, 0);
  EXPECT_EQ(frame[98 * 256 + 0], 0u);      // line 99
  EXPECT_EQ(frame[99 * 256 + 0], red);     // line 100: column 0 shows tile column 0
  EXPECT_EQ(frame[99 * 256 + 8], 0u);
  EXPECT_EQ(frame[149 * 256 + 0], 0u);     // line 150: scrolled by 248, tile column 0 at x 8
  EXPECT_EQ(frame[149 * 256 + 8], red);
  EXPECT_EQ(frame[149 * 256 + 15], red);
  EXPECT_EQ(frame[149 * 256 + 16], 0u);
  EXPECT_EQ(p->regs.tm, 0x00);
}

namespace {

constexpr uint16_t kRed = 0x001F, kGreen = 0x03E0, kBlue = 0x7C00, kWhite = 0x7FFF, kGrey = 0x294A;
uint32_t shown(uint16_t c) { return PpuScene::rgb(c & 31, (c >> 5) & 31, (c >> 10) & 31); }

}  // namespace

// The backdrop (colour 0) on every line of a frame with no layer: a write in vertical blank
// shows from line 1, one in a line's horizontal blank from the next line, and one made while a
// line is shown from the first column shown after it (column x at H 4x).
void RasterTest::expect_palette_writes_at_their_beam_position(uint32_t render_flags) {
  ppu()->regs.inidisp = 0x0F;
  ppu()->cgram[0] = kWhite;
  ppu_rasterBegin(ppu());
  colour_at(230, 500, 0, kRed);
  colour_at(100, 1100, 0, kGreen);
  colour_at(150, 401, 0, kBlue);  // column 101 on
  colour_at(150, 1023, 0, kGrey);  // past the last column: line 151 on
  colour_at(200, 0, 0, kRed);      // the whole line
  ppu_write(ppu(), 0x21, 0x40);    // the port as the guest left it
  ppu_write(ppu(), 0x22, 0x12);
  field_boundary();

  const std::vector<uint32_t> frame = draw(render_flags);
  EXPECT_EQ(at(frame, 0, 1), shown(kRed));
  EXPECT_EQ(at(frame, 255, 100), shown(kRed));
  EXPECT_EQ(at(frame, 0, 101), shown(kGreen));
  EXPECT_EQ(at(frame, 100, 150), shown(kGreen));
  EXPECT_EQ(at(frame, 101, 150), shown(kBlue));
  EXPECT_EQ(at(frame, 255, 150), shown(kBlue));
  EXPECT_EQ(at(frame, 0, 151), shown(kGrey));
  EXPECT_EQ(at(frame, 255, 199), shown(kGrey));
  EXPECT_EQ(at(frame, 0, 200), shown(kRed));
  EXPECT_EQ(at(frame, 0, 224), shown(kRed));
  EXPECT_EQ(ppu()->cgram[0], kRed) << "the guest's palette is back after the replay";
  EXPECT_EQ(ppu()->cgram_address, 0x40);
  EXPECT_EQ(ppu()->cgram_second_write, 1);
  EXPECT_EQ(ppu()->cgram_buffer, 0x12);
}

TEST_F(RasterTest, PaletteWritesShowFromTheirBeamPosition) {
  expect_palette_writes_at_their_beam_position(kPpuRenderLayered);
}

// The per-pixel renderer takes the same writes at the same columns.
TEST_F(RasterTest, PaletteWritesShowFromTheirBeamPositionInTheLegacyRenderer) {
  expect_palette_writes_at_their_beam_position(0);
}

// The replay starts from the palette as it was before the field's first write, whatever put it
// there (here a change no log saw, as a drawing HDMA's are), and after it the palette is the
// live one, the writes of the field already running included.
TEST_F(RasterTest, PaletteReplayStartsFromThePaletteBeforeTheFieldsWrites) {
  ppu()->regs.inidisp = 0x0F;
  ppu()->regs.tm = 0x01;
  ppu()->regs.bgsc[0] = 0x04;
  ppu()->regs.bgvofs[0] = 0x3FF;
  for (int row = 0; row < 8; row++) ppu()->vram[0x08 + row] = 0x00FF;  // tile 1: colour 1
  for (int x = 16; x < 32; x++)
    for (int y = 0; y < 32; y++) ppu()->vram[0x400 + y * 32 + x] = 1;  // right half: colour 1
  ppu_rasterBegin(ppu());
  colour_at(10, 1200, 0, kRed);
  field_boundary();
  ppu()->cgram[1] = kGrey;
  colour_at(100, 1200, 0, kGreen);
  colour_at(120, 1200, 1, kBlue);
  field_boundary();
  colour_at(230, 0, 0, kWhite);  // the next field has begun

  const std::vector<uint32_t> frame = draw();
  EXPECT_EQ(at(frame, 0, 1), shown(kRed));
  EXPECT_EQ(at(frame, 0, 100), shown(kRed));
  EXPECT_EQ(at(frame, 0, 101), shown(kGreen));
  EXPECT_EQ(at(frame, 128, 1), shown(kGrey));
  EXPECT_EQ(at(frame, 128, 120), shown(kGrey));
  EXPECT_EQ(at(frame, 128, 121), shown(kBlue));
  EXPECT_EQ(ppu()->cgram[0], kWhite);
  EXPECT_EQ(ppu()->cgram[1], kBlue);
  EXPECT_EQ(draw(), frame) << "a second draw of the same field shows the same";
}

TEST_F(RasterTest, AFieldWithTooManyPaletteWritesIsDrawnWithItsLastPalette) {
  ppu()->regs.inidisp = 0x0F;
  ppu_rasterBegin(ppu());
  testing::internal::CaptureStderr();
  for (int i = 0; i < 8192; i++) colour_at(i / 64, 1100, 0, kRed);
  colour_at(200, 1100, 0, kGreen);
  const std::string messages = testing::internal::GetCapturedStderr();
  EXPECT_NE(messages.find("[ppu] raster field holds 8192 palette writes"), std::string::npos)
      << messages;
  field_boundary();
  const std::vector<uint32_t> frame = draw();
  EXPECT_EQ(at(frame, 0, 1), shown(kGreen));
  EXPECT_EQ(at(frame, 0, 224), shown(kGreen));
  EXPECT_EQ(ppu()->cgram[0], kGreen);
}

// A loaded state brings a palette no log led to: the replay shows it as loaded instead of
// undoing writes of another timeline on top of it. Saving changes nothing.
TEST_F(RasterTest, ALoadedPaletteIsNotUndone) {
  ppu()->regs.inidisp = 0x0F;
  ppu_rasterBegin(ppu());
  colour_at(50, 1100, 0, kRed);
  field_boundary();
  colour_at(60, 1100, 0, kGreen);
  WriteStream saved;
  ppu_saveload(ppu(), &saved.info);
  std::vector<uint32_t> frame = draw();
  EXPECT_EQ(at(frame, 0, 50), 0u) << "saving leaves the log alone";
  EXPECT_EQ(at(frame, 0, 51), shown(kRed));

  ppu()->cgram[0] = kBlue;
  ReadStream load(saved.bytes);
  ppu_saveload(ppu(), &load.info);
  frame = draw();
  EXPECT_EQ(at(frame, 0, 1), shown(kGreen));
  EXPECT_EQ(at(frame, 0, 224), shown(kGreen));
}
