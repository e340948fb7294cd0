// The state dump over a bare machine: the exact set of files and their sizes, the picture files
// (rows from the first column, the 24-bit bottom-up BMP), the register record as strict JSON, the
// write log with its sources, the summary line, the names without a folder, and the result when
// an image cannot be written.
#include "runtime/diagnostics/state_dump.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "../rtl_test_machine.h"
#include "host/audio_lock.h"
#include "runtime/diagnostics/audio_trace.h"
#include "snes/cart.h"
#include "snes/dma.h"
#include "snes/ppu.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace {

// Lists the whole folder, so that a test can also notice a file too many. file_size throws on
// failure and has no portable result for a folder, so call this before a test puts a folder in
// there.
std::map<std::string, uintmax_t> files_in(const std::string& dir) {
  std::map<std::string, uintmax_t> out;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    out[e.path().filename().string()] = std::filesystem::file_size(e.path());
  return out;
}

// A 288-pixel-wide picture of 224 rows whose pixel (x, y) is 0x00YYXXXX-ish and unique.
std::vector<uint32_t> wide_picture() {
  // The row sits in bits 16 to 23 and the column in the low bits, so a wrong pitch or first column
  // changes the value. Pixel (16, 223) is 0xAADF0010. The constant top byte shows whether the
  // fourth byte is kept.
  std::vector<uint32_t> px(288 * 224);
  for (int y = 0; y < 224; y++)
    for (int x = 0; x < 288; x++) px[y * 288 + x] = static_cast<uint32_t>(y << 16 | x) | 0xAA000000u;
  return px;
}

}  // namespace

TEST(StateDump, WritesEveryFileWithItsSize) {
  RtlTestMachine m;
  std::vector<uint8_t> rom(0x8000, 0);
  ASSERT_TRUE(cart_load(m.snes->cart, kCartLoRom, rom.data(), static_cast<int>(rom.size()), 0x2000));
  g_ram[0x1234] = 0x56;
  m.snes->cart->sram[7] = 0x99;
  g_ppu->oam_high[31] = 0x42;
  PpuRegs& r = g_ppu->regs;
  r.bgmode = 9;
  r.m7a = -2;
  r.m7x = 0xFFF0;  // -16 as a signed 16-bit value
  // The two logic registers are reported as one number, wobjlog in the high byte: 0x02 and 0x01
  // give 0x0201.
  r.wbglog = 0x01;
  r.wobjlog = 0x02;
  m.snes->dma->channel[7].b_address = 0x18;
  m.snes->dma->channel[7].hdma_enabled = 1;
  m.snes->v = 100;
  m.snes->h = 40;
  // Larger than 32 bits can hold, so a clock cut to 32 bits would show in the info text.
  g_cpu.master_clock = 123456789012ull;

  // Two port events of known kinds; the trace's ring is process-wide, so others may precede them.
  RtlApuLock();
  audio_trace_on_cpu_port_write(2, 0x5A);
  audio_trace_on_cpu_port_apply(3, 0xA5);
  RtlApuUnlock();

  TempDir dir;
  const std::vector<uint32_t> px = wide_picture();
  testing::internal::CaptureStderr();
  // The row pitch is in bytes, 288 * 4 = 1152, and 16 is the first column. The dump keeps 256
  // columns, 16 to 271, and leaves out 16 on each side.
  const int result = snes_state_dump(dir.path().c_str(), "snap", px.data(), 288 * 4, 16, 224, 77);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(result, 0);

  const std::map<std::string, uintmax_t> files = files_in(dir.path());
  // The BMP is a 54-byte header plus 256 * 3 * 224 = 172,032 bytes of pixels; a row of 768 bytes
  // is a multiple of 4 and needs no padding. OAM is 512 bytes plus the 32 of oam_high.
  std::map<std::string, uintmax_t> sizes = {
      {"snap.fb.bgrx", 256 * 4 * 224}, {"snap.fb.bmp", 172086},   {"snap.wram.bin", 131072},
      {"snap.vram.bin", 65536},        {"snap.cgram.bin", 512},   {"snap.oam.bin", 544},
      {"snap.sram.bin", 0x2000},
  };
  for (const auto& [name, size] : sizes) {
    SCOPED_TRACE(name);
    ASSERT_EQ(files.count(name), 1u);
    EXPECT_EQ(files.at(name), size);
  }
  for (const char* name : {"snap.regs.json", "snap.ppuw.tsv", "snap.dma.tsv", "snap.apu.tsv", "snap.info.json"})
    EXPECT_EQ(files.count(name), 1u) << name;
  EXPECT_EQ(files.size(), sizes.size() + 5) << "no .gsu.tsv without a Super FX";

  // Rows start at the first column; the BMP runs bottom up in blue, green, red.
  const std::vector<uint8_t> bgrx = read_file_bytes(dir.file("snap.fb.bgrx"));
  uint32_t first;
  memcpy(&first, bgrx.data(), 4);
  EXPECT_EQ(first, px[16]);
  // The last pixel of the last row, at byte 229,372 of 229,376. It is right only if every row was
  // moved by the first column and packed to 1024 bytes.
  memcpy(&first, bgrx.data() + 1024 * 223 + 4 * 255, 4);
  EXPECT_EQ(first, px[223 * 288 + 16 + 255]);
  const std::vector<uint8_t> bmp = read_file_bytes(dir.file("snap.fb.bmp"));
  // In the BMP header, byte 28 holds the bits per pixel and byte 22 starts the height. A positive
  // height means bottom-up rows, so the pixel data at byte 54 begins with picture row 223.
  EXPECT_EQ(bmp[28], 24);
  EXPECT_EQ(bmp[22] | bmp[23] << 8, 224);
  const uint32_t bottom_left = px[223 * 288 + 16];
  // For 0xAADF0010 the three bytes are 0x10, 0x00 and 0xDF; the top byte is dropped.
  EXPECT_EQ(bmp[54], bottom_left & 0xFF);
  EXPECT_EQ(bmp[55], (bottom_left >> 8) & 0xFF);
  EXPECT_EQ(bmp[56], (bottom_left >> 16) & 0xFF);

  EXPECT_EQ(read_file_bytes(dir.file("snap.wram.bin"))[0x1234], 0x56);
  EXPECT_EQ(read_file_bytes(dir.file("snap.sram.bin"))[7], 0x99);
  // oam_high follows the 512 bytes of the main table, so its entry 31 is byte 512 + 31 = 543.
  EXPECT_EQ(read_file_bytes(dir.file("snap.oam.bin"))[543], 0x42);

  nlohmann::json regs;
  ASSERT_NO_THROW(regs = nlohmann::json::parse(read_file_text(dir.file("snap.regs.json"))));
  EXPECT_EQ(regs["frame"], 77);
  EXPECT_EQ(regs["bgmode"], 9);
  EXPECT_EQ(regs["m7matrix"][0], -2);
  // Entry 4 is m7x, set to 0xFFF0 above: it must come out signed, not as 65520.
  EXPECT_EQ(regs["m7matrix"][4], -16);
  EXPECT_EQ(regs["wbgobjlog"], 0x0201);
  ASSERT_EQ(regs["dma"].size(), 8u);
  EXPECT_EQ(regs["dma"][7]["bAdr"], 0x18);
  EXPECT_EQ(regs["dma"][7]["hdmaActive"], 1);

  // No DMA ran, so the log is its heading alone; the file is written all the same.
  EXPECT_EQ(read_file_text(dir.file("snap.dma.tsv")), "# frame\tline\tphase\tchannel\tdir\tsource\tbreg\tdest\tsize\n");
  const std::string apu = read_file_text(dir.file("snap.apu.tsv"));
  EXPECT_EQ(apu.substr(0, apu.find('\n') + 1), "# frame\tscanline\thclock\tevent\tport\tvalue\tsample\n");
  // The search runs from the end because older events of the same kind may be in the ring. The
  // leading tab leaves the timing columns before it unchecked.
  const size_t write_row = apu.rfind("\tcpu_wr\t2\t5A\t");
  const size_t apply_row = apu.rfind("\tcpu_ap\t3\tA5\t");
  EXPECT_NE(write_row, std::string::npos) << apu.substr(apu.size() > 400 ? apu.size() - 400 : 0);
  EXPECT_NE(apply_row, std::string::npos);
  EXPECT_LT(write_row, apply_row) << "oldest first";
  const std::string info = read_file_text(dir.file("snap.info.json"));
  EXPECT_EQ(info,
            "{\"frame\": 77, \"fb_width\": 256, \"fb_height\": 224, \"pixel_format\": \"BGRX8888\", "
            "\"source\": \"ostraveil\", \"layer_mask\": 255, \"sram_size\": 8192, \"master_clock\": "
            "123456789012, \"vpos\": 100, \"hpos\": 40}\n");
  EXPECT_NO_THROW({
    const auto parsed = nlohmann::json::parse(info);
    (void)parsed;
  });
}

TEST(StateDump, LogsTheFramesPpuWritesWithTheirSources) {
  RtlTestMachine m;
  // The write log reads the frame number through this pointer. It is 5 to match the frame asked
  // for in the dump below.
  uint32_t frame = 5;
  ppu_bind_frame_counter(&frame);
  g_ppu_wlog_src = 0;
  ppu_write(g_ppu, 0x05, 0x01);  // BGMODE from the CPU
  g_ppu_wlog_src = 2;
  ppu_write(g_ppu, 0x0D, 0x22);  // BG1HOFS from HDMA
  // The source is a global, so it goes back to 0 (cpu); otherwise writes in later tests would be
  // logged as HDMA.
  g_ppu_wlog_src = 0;
  // The counter is a local variable: unbind it before the test returns, or the PPU keeps a pointer
  // to a dead stack slot.
  ppu_bind_frame_counter(nullptr);
  TempDir dir;
  testing::internal::CaptureStderr();
  snes_state_dump(dir.path().c_str(), "w", nullptr, 0, 0, 0, 5);
  testing::internal::GetCapturedStderr();
  const std::string tsv = read_file_text(dir.file("w.ppuw.tsv"));
  EXPECT_EQ(tsv.substr(0, tsv.find('\n') + 1), "# frame\tline\taddr\tvalue\tsource\n");
  EXPECT_NE(tsv.find("\t2105\t01\tcpu\n"), std::string::npos) << tsv;
  EXPECT_NE(tsv.find("\t210D\t22\thdma\n"), std::string::npos) << tsv;
}

TEST(StateDump, WithoutPixelsOrFolderAndWithAnUnwritableImage) {
  RtlTestMachine m;
  TempDir dir;
  {
    // Without a folder the names are relative, so the dump must run inside the temporary
    // directory.
    ScopedCwd cwd(dir.path());
    testing::internal::CaptureStderr();
    EXPECT_EQ(snes_state_dump("", "bare", nullptr, 1024, 0, 224, 3), 0);
    testing::internal::GetCapturedStderr();
  }
  const auto files = files_in(dir.path());
  EXPECT_EQ(files.count("bare.fb.bgrx"), 0u);
  EXPECT_EQ(files.count("bare.fb.bmp"), 0u);
  // This machine had no cart_load call, unlike the first test, which asked for 0x2000 bytes.
  EXPECT_EQ(files.count("bare.sram.bin"), 0u) << "no battery RAM";
  EXPECT_EQ(files.count("bare.wram.bin"), 1u);
  nlohmann::json info = nlohmann::json::parse(read_file_text(dir.file("bare.info.json")));
  // The call passed a height of 224, but with null pixels there is no picture and the height is
  // reported as 0.
  EXPECT_EQ(info["fb_height"], 0);

  // A folder in the way of the VRAM image: that image fails, the rest is still written.
  std::filesystem::create_directory(dir.file("x.vram.bin"));
  testing::internal::CaptureStderr();
  // One failed image is enough for -1, so that result does not mean an empty dump.
  EXPECT_EQ(snes_state_dump(dir.path().c_str(), "x", nullptr, 0, 0, 0, 3), -1);
  const std::string err = testing::internal::GetCapturedStderr();
  // The whole of stderr is compared: one line for the image that failed and nothing for those that
  // were written.
  EXPECT_EQ(err, "state_dump: cannot open '" + dir.file("x.vram.bin") + "'\n");
  EXPECT_TRUE(file_exists(dir.file("x.cgram.bin")));
  EXPECT_TRUE(file_exists(dir.file("x.info.json")));
}
