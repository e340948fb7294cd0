// tests/snes/public_roms_main.cpp
//
// The console against test programs that other people wrote and checked on real hardware
// (../shared/testdata/roms, see its README). Nobody here chose what they expect, so they catch
// what our own tests, written from our own reading, cannot. One ROM per process: the engine
// keeps process-wide state (caches, counters, switches read once) that a previous machine would
// leave behind.
//
//   public_roms SET_DIR ROM FRAMES EXCEPTIONS_FILE
//     runs SET_DIR/ROM for FRAMES frames, as the desktop host runs them (support/frame_run),
//     and judges the picture:
//     - beside a ROM that has NAME.png, the picture must match it: at most 1 % of the pixels may
//       be off by more than 24 in a channel. A 512-wide screenshot (hi-res) is compared on its
//       odd columns and a 448-line one (interlace) on its odd lines: the console draws a
//       256-column, 224-line picture, which holds the main screen's pixel of each hi-res pair
//       and one field of an interlaced frame.
//     - a ROM without a screenshot prints its verdict as text on a background layer, one tile a
//       character in ASCII order (the sound-unit and I/O tests): "Passed" or "PASSED" passes,
//       "Failed" fails, and text with neither is no verdict, which fails too.
//     A ROM listed in EXCEPTIONS_FILE is one whose result the console's own rules decide against
//     the hardware: it is reported as skipped (exit code 77) with the list's reason while it
//     fails, and fails once it passes, so that the list never keeps a ROM that no longer needs
//     to be there.
//
// Some tests ask for buttons on pad 1 (a table below): they are pressed on a timeline of frames.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/common_rtl.h"
#include "snes/ppu.h"
#include "snes/snes.h"
#include "support/frame_run.h"
#include "support/png_image.h"
#include "support/test_files.h"

namespace {

constexpr int kSkipped = 77;  // ctest's SKIP_RETURN_CODE for this program

// Pad 1's bits in the runtime's input word (the order the console shifts them out).
constexpr uint32_t kPadB = 1u << 0;
constexpr uint32_t kPadA = 1u << 8;

// From frame `from` on (until the next step), the pad holds `input`.
struct PadStep {
  int from;
  uint32_t input;
};
struct PadTimeline {
  const char* rom;  // file name
  PadStep steps[4];
};
const PadTimeline kPadTimelines[] = {
    // "Press and hold B.", then "Press and hold A, then release B."
    {"blargg_2010-03-14_controller_strobebehavior.sfc",
     {{0, kPadB}, {120, kPadB | kPadA}, {240, kPadA}, {-1, 0}}},
};

uint32_t pad_input(const std::string& rom, int frame) {
  const std::string name = rom.substr(rom.find_last_of('/') + 1);
  uint32_t input = 0;
  for (const PadTimeline& timeline : kPadTimelines) {
    if (name != timeline.rom) continue;
    for (const PadStep& step : timeline.steps)
      if (step.from >= 0 && frame >= step.from) input = step.input;
  }
  return input;
}

// The reason the exceptions file gives for the ROM, or empty. A line is "ROM: reason"; lines
// starting with '#' and blank lines are comments.
std::string exception_reason(const std::string& list_path, const std::string& set_rom) {
  const std::string text = read_file_text(list_path);
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line.empty() || line[0] == '#') continue;
    const size_t colon = line.find(": ");
    if (colon != std::string::npos && line.compare(0, colon, set_rom) == 0)
      return line.substr(colon + 2);
  }
  return {};
}

struct Verdict {
  bool passed = false;
  std::string detail;
};

uint8_t channel(uint32_t pixel, int shift) { return uint8_t(pixel >> shift); }

uint32_t little_endian(const std::vector<uint8_t>& bytes, size_t at, int size) {
  uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = value << 8 | bytes[at + i];
  return value;
}

// One screenshot of the set is a Windows bitmap under a .png name: an uncompressed 24- or 32-bit
// one is read here, rows bottom-up unless its height is negative.
bool bmp_read(const std::string& path, PngImage* out) {
  const std::vector<uint8_t> bytes = read_file_bytes(path);
  if (bytes.size() < 54 || bytes[0] != 'B' || bytes[1] != 'M') return false;
  const uint32_t offset = little_endian(bytes, 10, 4);
  const int width = int(little_endian(bytes, 18, 4));
  const int raw_height = int(little_endian(bytes, 22, 4));
  const int bits = int(little_endian(bytes, 28, 2));
  const uint32_t compression = little_endian(bytes, 30, 4);
  const int height = raw_height < 0 ? -raw_height : raw_height;
  if (width <= 0 || width > 4096 || height == 0 || height > 4096 || compression != 0 ||
      (bits != 24 && bits != 32))
    return false;
  const size_t row_bytes = (size_t(width) * (bits / 8) + 3) & ~size_t(3);
  if (offset + row_bytes * height > bytes.size()) return false;
  out->width = width;
  out->height = height;
  out->pixels.assign(size_t(width) * height, 0);
  for (int y = 0; y < height; ++y) {
    const size_t row = offset + row_bytes * size_t(raw_height < 0 ? y : height - 1 - y);
    for (int x = 0; x < width; ++x) {
      const size_t at = row + size_t(x) * (bits / 8);
      out->pixels[size_t(y) * width + x] = 0xFF000000u | little_endian(bytes, at, 3);
    }
  }
  return true;
}

Verdict compare_with_screenshot(const std::vector<uint32_t>& ours, const std::string& png_path) {
  PngImage shot;
  if (!png_read(png_path, &shot) && !bmp_read(png_path, &shot))
    return {false, "cannot read " + png_path + " as a PNG or a bitmap"};
  const int step_x = shot.width == 2 * kFrameRunWidth ? 2 : 1;
  const int step_y = shot.height == 2 * kFrameRunHeight ? 2 : 1;
  if (shot.width != kFrameRunWidth * step_x || shot.height != kFrameRunHeight * step_y)
    return {false, "screenshot is " + std::to_string(shot.width) + "x" +
                       std::to_string(shot.height) + ", not 256 or 512 by 224 or 448"};
  long off = 0;
  int first_x = -1, first_y = -1;
  for (int y = 0; y < kFrameRunHeight; ++y) {
    for (int x = 0; x < kFrameRunWidth; ++x) {
      const uint32_t a = ours[size_t(y) * kFrameRunWidth + x];
      const uint32_t b = shot.pixels[size_t(y * step_y + step_y - 1) * shot.width +
                                     size_t(x * step_x + step_x - 1)];
      bool differs = false;
      for (int shift = 0; shift <= 16; shift += 8)
        differs |= std::abs(int(channel(a, shift)) - int(channel(b, shift))) > 24;
      if (differs && off++ == 0) first_x = x, first_y = y;
    }
  }
  const double share = double(off) / double(kFrameRunPixels);
  char detail[160];
  snprintf(detail, sizeof detail, "%.2f %% of the pixels differ (at most 1 %% may)", share * 100);
  std::string text = detail;
  if (off) {
    char first[64];
    snprintf(first, sizeof first, ", the first at (%d, %d)", first_x, first_y);
    text += first;
    if (step_x == 2 || step_y == 2) text += "; compared on the screenshot's odd columns/lines";
  }
  return {share <= 0.01, text};
}

// The text of every background layer the main screen shows, as 32 lines of 32 characters of its
// first tilemap, tiles 0x20-0x7E read as ASCII and anything else as a blank.
std::string screen_text(const Ppu* ppu) {
  std::string text;
  for (int layer = 0; layer < 4; ++layer) {
    if (!(ppu->regs.tm & (1u << layer))) continue;
    const uint16_t base = uint16_t((ppu->regs.bgsc[layer] & 0xFC) << 8);
    for (int row = 0; row < 32; ++row) {
      std::string line;
      for (int column = 0; column < 32; ++column) {
        const unsigned tile = ppu->vram[(base + row * 32 + column) & 0x7FFF] & 0x3FF;
        line += tile >= 0x20 && tile < 0x7F ? char(tile) : ' ';
      }
      line.erase(line.find_last_not_of(' ') + 1);
      if (!line.empty()) text += line + "\n";
    }
  }
  return text;
}

Verdict read_printed_verdict(const Ppu* ppu) {
  const std::string text = screen_text(ppu);
  const bool failed = text.find("Failed") != std::string::npos;
  const bool passed =
      text.find("Passed") != std::string::npos || text.find("PASSED") != std::string::npos;
  if (passed && !failed) return {true, "it printed a pass"};
  return {false, std::string(failed ? "it printed a failure" : "it printed no verdict") +
                     "; the screen reads:\n" + text};
}

void save_picture(const std::string& rom, const std::vector<uint32_t>& pixels) {
  std::string name = rom;
  std::replace(name.begin(), name.end(), '/', '_');
  name = name.substr(0, name.find_last_of('.')) + ".actual.png";
  std::vector<uint32_t> opaque(pixels);
  for (uint32_t& p : opaque) p |= 0xFF000000u;
  if (png_write(name, opaque.data(), kFrameRunWidth, kFrameRunHeight))
    printf("our picture is in %s\n", name.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: public_roms SET_DIR ROM FRAMES EXCEPTIONS_FILE\n");
    return 2;
  }
  const std::string set_dir = argv[1];
  const std::string rom_name = argv[2];
  const int frames = atoi(argv[3]);
  const std::string set_rom = set_dir.substr(set_dir.find_last_of('/') + 1) + "/" + rom_name;
  const std::string rom_path = set_dir + "/" + rom_name;

  std::vector<uint8_t> rom = read_file_bytes(rom_path);
  if (rom.empty() || !frame_run_start(rom.data(), uint32_t(rom.size()))) {
    fprintf(stderr, "%s: the image did not load\n", rom_path.c_str());
    return 1;
  }
  std::vector<uint32_t> pixels(kFrameRunPixels);
  for (int frame = 0; frame < frames; ++frame)
    frame_run_frame(pixels.data(), nullptr, pad_input(rom_name, frame));

  const std::string png_path = rom_path.substr(0, rom_path.find_last_of('.')) + ".png";
  const bool has_screenshot = !read_file_bytes(png_path).empty();
  const Verdict verdict = has_screenshot ? compare_with_screenshot(pixels, png_path)
                                         : read_printed_verdict(g_snes->ppu);
  const std::string reason = exception_reason(argv[4], set_rom);

  if (verdict.passed && !reason.empty()) {
    printf("%s passes now (%s), but it is listed as an exception (\"%s\"): take it off %s\n",
           set_rom.c_str(), verdict.detail.c_str(), reason.c_str(), argv[4]);
    return 1;
  }
  if (verdict.passed) {
    printf("%s after %d frames: %s\n", set_rom.c_str(), frames, verdict.detail.c_str());
    return 0;
  }
  printf("%s after %d frames: %s\n", set_rom.c_str(), frames, verdict.detail.c_str());
  if (has_screenshot) save_picture(set_rom, pixels);
  if (!reason.empty()) {
    printf("known exception: %s\n", reason.c_str());
    return kSkipped;
  }
  return 1;
}
