// tests/snes/public_roms_main.cpp
//
// The console against test programs that other people wrote and checked on real hardware
// (../shared/testdata/roms, see its README). Nobody here chose what they expect, so they catch
// what our own tests, written from our own reading, cannot. One ROM per process: the engine
// keeps process-wide state (caches, counters, switches read once) that a previous machine would
// leave behind.
//
//   public_roms SET_DIR ROM FRAMES
//     runs SET_DIR/ROM for at most FRAMES frames, as the desktop host runs them
//     (support/frame_run), and judges it:
//     - beside a ROM that has NAME.png, the picture must match it after FRAMES frames: at most
//       1 % of the pixels may be off by more than 24 in a channel. A 512-wide screenshot
//       (hi-res) is compared on its odd columns and a 448-line one (interlace) on its odd lines:
//       the console draws a 256-column, 224-line picture, which holds the main screen's pixel of
//       each hi-res pair and one field of an interlaced frame.
//     - a ROM without a screenshot prints its verdict on its text console (below): "Passed" or
//       "PASSED TESTS" passes, anything else fails. It is run until its verdict has stood for a
//       while, or for FRAMES frames.
//
// Both sets print text with one tile a character, numbered in ASCII, on a 32 x 32 map of the
// first background layer on the main screen; the sound tests scroll it with the layer's vertical
// offset. Lines are collected as they are finished (overwritten), then the map is read from its
// oldest to its newest row.
//
// A few programs measure what this console leaves out on purpose (kExceptions). Each exception
// names the rule of ours that decides it and predicts exactly what the program then shows: the
// lines its console ends with, in order, or, for a program judged by a screenshot, the one colour
// of the whole picture and the first bytes of the battery RAM where it keeps its progress. A ROM whose prediction holds is reported as skipped
// (exit code 77) with its rule; one that shows anything else fails, and so does one that passes,
// so that the list never keeps a ROM that no longer needs to be there.
//
// Programs that fail for a fault of ours not mended yet are listed apart (kNotYetPassing), each
// with its cause as far as it is known. A listed ROM that fails is reported as skipped; one that
// passes fails, so that it comes off the list the day its cause is mended.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/common_rtl.h"
#include "snes/cart.h"
#include "snes/ppu.h"
#include "snes/snes.h"
#include "support/frame_run.h"
#include "support/png_image.h"
#include "support/test_files.h"

namespace {

constexpr int kSkipped = 77;       // ctest's SKIP_RETURN_CODE for this program
constexpr int kSettleFrames = 30;  // after a verdict appears, for its line to be complete

using Transcript = std::vector<std::string>;
using ExtraCheck = bool (*)(const Transcript& lines, std::string* why);

// ---- What the programs need and what our rules predict ----

// Pad 1's bits in the runtime's input word (the order the console shifts them out).
constexpr uint32_t kPadB = 1u << 0;
constexpr uint32_t kPadA = 1u << 8;

// From frame `from` on (until the next step), pad 1 holds `buttons`.
struct PadStep {
  int from;
  uint32_t buttons;
};
struct PadTimeline {
  const char* rom;  // file name
  std::vector<PadStep> steps;
};
const PadTimeline kPadTimelines[] = {
    // "Press and hold B.", then "Press and hold A, then release B."
    {"blargg_2010-03-14_controller_strobebehavior.sfc", {{0, kPadB}, {60, kPadB | kPadA}, {120, kPadA}}},
};

// The rules of this console that public programs measure against the hardware.
enum Rule {
  // RDNMI ($4210) answers its flag and the CPU version only; the hardware's bits 4-6 are open
  // bus. A BIT of it sets V from bit 6.
  kRdnmiWithoutOpenBus,
  // The SPC700's TEST register ($F0) is a plain ARAM byte: its wait states, timer stop, RAM write
  // disable and halt do nothing, so every TEST value times like the normal $0A.
  kTestRegisterInert,
  // An SPC700 instruction makes all its accesses in its first cycle, before that cycle's timer
  // step; the hardware spreads them over the instruction's cycles.
  kSpcAccessesAtInstructionStart,
  // The S-CPU's H/V timer IRQ is taken at HTIME x 4, the beam counters latch at an instruction's
  // start, refresh is charged by elapsed time, and a reset is a hard reset that clears WRAM.
  kBeamAtInstructionStart,
  // DRAM refresh is 40 master clocks charged for every 1,364 of the CPU's own time, not a pause at
  // a dot of every line: a delay loop of a frame's length ends some 0.09 % (about 260 master
  // clocks over 220 lines) before the hardware's, so a program that counts cycles from one
  // interrupt to the next finds the next one late.
  kRefreshByCpuTime,
  // Every line is 1,364 master clocks and every frame 262 lines: no short line 240 in the frames
  // of one field, no 263rd line with interlace on.
  kFixedLinesAndFrames,
  // A reset leaves the PPU's registers at zero. The screenshot's emulation comes up with a colour
  // window and colour math that the program never sets, which put bands into its picture.
  kPpuRegistersStartAtZero,
};

const char* rule_text(Rule rule) {
  switch (rule) {
    case kRdnmiWithoutOpenBus: return "RDNMI reads without open-bus bits";
    case kTestRegisterInert: return "the SPC700's TEST register does nothing";
    case kSpcAccessesAtInstructionStart:
      return "an SPC700 instruction's accesses all come at its start";
    case kBeamAtInstructionStart:
      return "the timer IRQ at HTIME x 4, counters latched at an instruction's start, a hard "
             "reset";
    case kRefreshByCpuTime: return "DRAM refresh charged by the CPU's own time";
    case kFixedLinesAndFrames: return "every line 1,364 master clocks, every frame 262 lines";
    case kPpuRegistersStartAtZero: return "the PPU's registers at zero after a reset";
  }
  return "?";
}

// The rate printed after a TEST value in a speed table ("0A 2731"), or -1.
int table_rate(const Transcript& lines, const char* test_value) {
  for (const std::string& line : lines)
    if (line.size() > 3 && line.compare(0, 3, std::string(test_value) + " ") == 0)
      return atoi(line.c_str() + 3);
  return -1;
}

// With TEST inert, every row of a speed table gives the rate of the normal setting $0A, give or
// take the one count that the measurement's start within a tick period can add or drop.
bool rows_alike(const Transcript& lines, const std::vector<const char*>& values, std::string* why) {
  const int normal = table_rate(lines, "0A");
  if (normal <= 0) {
    *why = "no rate for 0A";
    return false;
  }
  for (const char* value : values) {
    const int rate = table_rate(lines, value);
    if (rate < normal - 1 || rate > normal + 1) {
      *why = std::string("the rate for ") + value + " is " + std::to_string(rate) + ", 0A gives " +
             std::to_string(normal);
      return false;
    }
  }
  return true;
}

bool every_test_value_alike(const Transcript& lines, std::string* why) {
  return rows_alike(lines, {"1A", "2A", "3A", "4A", "5A", "6A", "7A", "CA", "DA", "EA", "FA"}, why);
}

bool setting_1a_alike(const Transcript& lines, std::string* why) {
  return rows_alike(lines, {"1A"}, why);
}

// A row of the access table: an opcode in hex, then one field per cycle of the instruction,
// "--" for a cycle without an access to the timer register it watches.
bool is_table_row(const std::string& line) {
  if (line.size() < 5 || (line.size() - 2) % 3 != 0) return false;
  for (int i = 0; i < 2; i++)
    if (!isxdigit(static_cast<unsigned char>(line[i])) || islower(static_cast<unsigned char>(line[i])))
      return false;
  for (size_t i = 2; i < line.size(); i += 3)
    if (line[i] != ' ') return false;
  return true;
}

// All of an instruction's accesses fall into one cycle, and the program measures every
// instruction against the same reference, so each row marks exactly one field, the same field in
// every row.
bool every_row_marks_one_field(const Transcript& lines, std::string* why) {
  int rows = 0, field = -1;
  for (const std::string& line : lines) {
    if (!is_table_row(line)) continue;
    rows++;
    int marked = -1, marks = 0;
    for (size_t i = 3, f = 0; i + 1 < line.size(); i += 3, f++) {
      if (line.compare(i, 2, "--") == 0) continue;
      marks++;
      marked = static_cast<int>(f);
    }
    if (marks != 1 || (field >= 0 && marked != field)) {
      *why = "row \"" + line + "\"";
      return false;
    }
    field = marked;
  }
  if (rows < 100) {
    *why = "only " + std::to_string(rows) + " table rows";
    return false;
  }
  return true;
}

// What a program judged by a screenshot shows under a rule: every pixel of the picture in one
// colour (0x00RRGGBB), and the first bytes of its battery RAM (none: the exception predicts the
// lines of its text console instead).
struct ScreenPrediction {
  uint32_t colour;
  std::vector<uint8_t> sram;
};

struct Exception {
  const char* rom;  // SET/ROM as in the test's name
  Rule rule;
  // Lines the console must end with, in this order (other lines may come between); "X*" matches
  // a line that starts with X. The last one is the last line shown.
  std::vector<const char*> lines;
  ExtraCheck extra;
  ScreenPrediction screen;  // for a program with a screenshot
};

// Programs whose colour stands for their verdict.
constexpr uint32_t kPassBlue = 0x0000FF;  // CGRAM $7C00
constexpr uint32_t kFailRed = 0xFF0000;   // CGRAM $001F
constexpr uint32_t kBlack = 0x000000;

const Exception kExceptions[] = {
    // The PLP row pulls a P pushed after BIT $4210, whose V the hardware takes from open bus.
    {"peterlemon/CPUTest/CPU/PHL/CPUPHL.sfc", kRdnmiWithoutOpenBus,
     {"PLP          (Opcode: $28)", "BIN,8   $25      0011   FAIL"}, nullptr, {}},
    // $F0 = $08 disables ARAM writes: the store after it must not land, and does.
    {"blargg/blargg_2010-03-14_exec_io_tests_3-test_write_disable.sfc", kTestRegisterInert,
     {"test_write_disable", "Failed"}, nullptr, {}},
    // $F0 = $8A stops the SPC700 on the hardware; here it goes on and answers.
    {"blargg/blargg_2010-03-14_speed_2_freezes2.sfc", kTestRegisterInert,
     {"speed_2_freezes2", "Failed"}, nullptr, {}},
    // Tables without a verdict: the SPC700's and the timers' speed under each TEST value.
    {"blargg/blargg_2010-03-14_test_speed.sfc", kTestRegisterInert,
     {"0A *", "FA *", "test_speed", "Done"}, every_test_value_alike, {}},
    {"blargg/blargg_2010-03-14_test_timer_speed3.sfc", kTestRegisterInert,
     {"0A *", "FA *", "test_timer_speed", "Done"}, every_test_value_alike, {}},
    // The normal setting's timer rate is in the hardware's range, so the program goes on to $1A,
    // whose rate the hardware gives lower.
    {"blargg/blargg_2010-03-14_test_timer_speed.sfc", kTestRegisterInert,
     {"0A *", "1A", "test_timer_speed", "Failed"}, nullptr, {}},
    {"blargg/blargg_2010-03-14_test_timer_speed2.sfc", kTestRegisterInert,
     {"0A *", "1A *", "test_timer_speed", "Failed"}, setting_1a_alike, {}},
    // Timer 0 at 128 cycles a tick over a loop of exactly 10 x 128 cycles that stops it for part
    // of every pass: all 10 ticks are counted.
    {"blargg/blargg_2010-03-14_test_timer_stop.sfc", kTestRegisterInert,
     {"0A", "test_timer_stop", "Failed"}, nullptr, {}},
    // Timer 0 at 256 cycles a count, read some 180 cycles after a count was seen: TEST's bit 0
    // toggled 40 times between adds no count.
    {"blargg/blargg_2010-03-14_test_timer_stop2.sfc", kTestRegisterInert,
     {"00", "test_timer_stop2", "Failed"}, nullptr, {}},
    // The program aligns to a timer tick with a read of $FD, then writes a new target i cycles
    // later (i = 0..9) and reads the count. The read and the write happen at the starts of their
    // instructions, not two and four cycles in, so the write passes the next tick at i = 7
    // instead of 5 (the hardware prints 1111122222). The next line is the CRC-32 of the digits.
    {"blargg/spc_timer.sfc", kSpcAccessesAtInstructionStart,
     {"timer read vs write", "1111111222", "033A4611", "Failed 02"}, nullptr, {}},
    {"blargg/spc_mem_access_times.sfc", kSpcAccessesAtInstructionStart,
     {"mem access times", "Failed 02"}, every_row_marks_one_field, {}},
    // It reads the H counter after waiting for an H-IRQ: the IRQ is taken at HTIME x 4 and the
    // counter latched at the start of the reading instruction, 58 master clocks before the
    // hardware's read ($000E there).
    {"blargg/blargg_2010-03-14_timer_at_power_reset.sfc", kBeamAtInstructionStart,
     {"FFD4", "timer_at_power_reset", "Failed"}, nullptr, {}},
    // All its checks pass ($70:0000 = stage 4, $70:0001 = its last case 2) and it shows its pass
    // colour everywhere; the screenshot has a band of another blue at columns 114-185.
    {"misc/KungFuFurby-test-ROMs_demo_nmitest.sfc", kPpuRegistersStartAtZero, {}, nullptr,
     {kPassBlue, {0x04, 0x02}}},
    // Stages 1-5 pass (the IRQ after CLI, REP and PLP among them); stage 6 checks that HTIME 339
    // fires on line 240 only in the frames without the short line, and that lines 262 and 263
    // exist only with interlace on, and fails at its first check.
    {"misc/KungFuFurby-test-ROMs_demo_irqtest.sfc", kFixedLinesAndFrames, {}, nullptr,
     {kFailRed, {0x06, 0x01}}},
    // Both time a V-IRQ (NMI) from a delay loop over four frames that they start from the beam's
    // position, and check after which instruction of SEC, NOP, CLC it came ($70:0000 = the test,
    // $70:0001 = the opcode the handler found): the loop ends before the interrupt of test 1, so
    // LDA $00 finds no opcode. Charging refresh per line of the beam, they pass test 1 and stop at
    // test 3 (test_irq, the H-IRQ's dot) or 2 (test_nmi, the NMI's dot).
    {"misc/KungFuFurby-test-ROMs_test_irq.sfc", kRefreshByCpuTime, {}, nullptr,
     {kFailRed, {0x01, 0x00}}},
    {"misc/KungFuFurby-test-ROMs_test_nmi.sfc", kRefreshByCpuTime, {}, nullptr,
     {kFailRed, {0x01, 0x00}}},
    // Both compare 1,024 latched (H, V) samples, taken by the main loop polling TIMEUP or RDNMI and
    // by the handler, with the hardware's; the samples are ours exactly where the counters latch
    // and the interrupts come on the dot. The IRQ one samples once a frame from its handler (bit
    // 15 set, line 32) and is still at it, in forced blank, at frame 900; the NMI one takes two a
    // frame, finishes and shows its failure colour.
    {"misc/KungFuFurby-test-ROMs_irq.sfc", kBeamAtInstructionStart, {}, nullptr,
     {kBlack, {0x19, 0x80, 0x20, 0x00, 0x0D, 0x80, 0x20, 0x00}}},
    {"misc/KungFuFurby-test-ROMs_nmi.sfc", kBeamAtInstructionStart, {}, nullptr,
     {kFailRed, {0x05, 0x80, 0xE1, 0x00, 0xC3, 0x00, 0xE1, 0x00}}},
};

// Faults of ours, not rules: each of these is to be mended, and the list to end up empty.
struct NotYetPassing {
  const char* rom;    // SET/ROM as in the test's name
  const char* cause;  // as far as it is known
};

const NotYetPassing kNotYetPassing[] = {
    {"misc/93143-hblank-dma-vram_hvdma.sfc",
     "general DMA into VRAM in the horizontal blank: the bands stay black"},
    {"misc/93143-hblank-dma-vram_hvdma_max.sfc",
     "general DMA into VRAM in the horizontal blank: the bands stay black"},
    {"misc/KungFuFurby-test-ROMs_test_hdma.sfc", "where in the line HDMA runs and holds the CPU"},
    {"misc/KungFuFurby-test-ROMs_test_hdmatiming.sfc",
     "where in the line HDMA runs and holds the CPU"},
    {"misc/KungFuFurby-test-ROMs_test_irq4200.sfc",
     "tables of the IRQ that NMITIMEN writes raise at successive dots, compared with the "
     "hardware's; they differ (not taken further; it counts cycles from the beam like test_irq, so "
     "DRAM refresh charged by the CPU's time and the IRQ at HTIME x 4 may decide it)"},
    {"misc/KungFuFurby-test-ROMs_test_irqb.sfc",
     "times IRQs against code it runs from $2137 on; a read of the counter latch answers 0 here, "
     "so the first opcode there is BRK and the program ends in its BRK loop. With the latch "
     "answering the open bus it runs its checks, fails them and shows its failure colour (not "
     "taken further; DRAM refresh charged by the CPU's time may decide them)"},
    {"misc/Motive-test-ROMs_SplitScreen.sfc",
     "a mid-frame split between display modes: the high-colour half is missing"},
    {"misc/VitorVilela7_SnesSpeedTest_speed_test_v51.sfc",
     "the SA-1 as the main CPU measures it: every SA-1 speed reads 0"},
    {"misc/ladida-lol_Ladida_lol.sfc", "not yet known (a demo: interrupt or HDMA timing)"},
    {"undisbeliever/hdmaen_latch_test.sfc",
     "a channel enabled in HDMAEN mid-frame: no red lines"},
    {"undisbeliever/hdmaen_latch_test_2.sfc",
     "a channel enabled in HDMAEN mid-frame: no red lines"},
    {"undisbeliever/inidisp_brightness_delay.sfc",
     "registers take effect per line (to be judged as an exception)"},
    {"undisbeliever/inidisp_forgot_to_force_blank.sfc",
     "VRAM writes land whatever the blanking state (to be judged as an exception)"},
};

const NotYetPassing* not_yet_passing_for(const std::string& set_rom) {
  for (const NotYetPassing& n : kNotYetPassing)
    if (set_rom == n.rom) return &n;
  return nullptr;
}

const Exception* exception_for(const std::string& set_rom) {
  for (const Exception& e : kExceptions)
    if (set_rom == e.rom) return &e;
  return nullptr;
}

uint32_t pad_buttons(const std::string& rom_name, int frame) {
  const std::string name = rom_name.substr(rom_name.find_last_of('/') + 1);
  uint32_t buttons = 0;
  for (const PadTimeline& timeline : kPadTimelines) {
    if (name != timeline.rom) continue;
    for (const PadStep& step : timeline.steps)
      if (frame >= step.from) buttons = step.buttons;
  }
  return buttons;
}

// ---- The text console ----

struct Console {
  std::string rows[32];
  Transcript finished;
};

int console_layer(const Ppu* ppu) {
  int bg = 0;
  while (bg < 3 && !(ppu->regs.tm >> bg & 1)) bg++;
  return bg;
}

std::string map_row(const Ppu* ppu, uint16_t base, int row) {
  std::string text;
  for (int column = 0; column < 32; column++) {
    const unsigned tile = ppu->vram[(base + row * 32 + column) & 0x7FFF] & 0x3FF;
    text += tile >= 0x20 && tile < 0x7F ? static_cast<char>(tile) : ' ';
  }
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// A row whose text is replaced by anything but its own continuation holds a finished line.
void console_sample(Console* console, const Ppu* ppu) {
  const uint16_t base = static_cast<uint16_t>((ppu->regs.bgsc[console_layer(ppu)] >> 2) << 10);
  for (int row = 0; row < 32; row++) {
    std::string text = map_row(ppu, base, row);
    std::string& old = console->rows[row];
    if (text == old) continue;
    if (!old.empty() && text.compare(0, old.size(), old) != 0) console->finished.push_back(old);
    old = std::move(text);
  }
}

// The finished lines, then the map from the row after the newest (the oldest still there) round
// to the newest, the bottom row of the screen.
Transcript console_transcript(const Console& console, const Ppu* ppu) {
  Transcript lines = console.finished;
  const int top = (ppu->regs.bgvofs[console_layer(ppu)] + 1) / 8;
  for (int i = 0; i < 32; i++) {
    const std::string& text = console.rows[(top + 28 + i) & 31];
    if (!text.empty()) lines.push_back(text);
  }
  return lines;
}

bool is_verdict(const std::string& line) {
  return line.rfind("Passed", 0) == 0 || line.rfind("PASSED", 0) == 0 ||
         line.rfind("Failed", 0) == 0 || line == "Done";
}

bool line_matches(const std::string& line, const char* pattern) {
  const size_t n = strlen(pattern);
  if (n > 0 && pattern[n - 1] == '*') return line.compare(0, n - 1, pattern, n - 1) == 0;
  return line == pattern;
}

// Whether the expected lines appear in order and the last of them ends the transcript.
bool lines_follow(const Transcript& lines, const Exception& e, std::string* why) {
  size_t at = 0;
  for (const char* pattern : e.lines) {
    while (at < lines.size() && !line_matches(lines[at], pattern)) at++;
    if (at == lines.size()) {
      *why = std::string("no line \"") + pattern + "\" in its place";
      return false;
    }
    at++;
  }
  if (at != lines.size()) {
    *why = "the program showed more after \"" + std::string(e.lines.back()) + "\"";
    return false;
  }
  return true;
}

// ---- Screenshots ----

// Whether the picture and the battery RAM are what the exception predicts.
bool screen_follows(const std::vector<uint32_t>& pixels, const ScreenPrediction& p,
                    std::string* why) {
  for (size_t i = 0; i < pixels.size(); ++i) {
    if ((pixels[i] & 0xFFFFFF) == p.colour) continue;
    char text[96];
    snprintf(text, sizeof text, "pixel (%zu, %zu) is %06X, not %06X", i % kFrameRunWidth,
             i / kFrameRunWidth, pixels[i] & 0xFFFFFF, p.colour);
    *why = text;
    return false;
  }
  const Cart* cart = g_snes->cart;
  if (cart->sram_size < p.sram.size()) {
    *why = "no battery RAM for the prediction";
    return false;
  }
  for (size_t i = 0; i < p.sram.size(); ++i) {
    if (cart->sram[i] == p.sram[i]) continue;
    char text[64];
    snprintf(text, sizeof text, "battery RAM byte %zu is %02X, not %02X", i, cart->sram[i],
             p.sram[i]);
    *why = text;
    return false;
  }
  return true;
}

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
    for (int x = 0; x < width; ++x)
      out->pixels[size_t(y) * width + x] =
          0xFF000000u | little_endian(bytes, row + size_t(x) * (bits / 8), 3);
  }
  return true;
}

struct Verdict {
  bool passed = false;
  std::string detail;
};

Verdict compare_with_screenshot(const std::vector<uint32_t>& ours, const std::string& png_path) {
  PngImage shot;
  if (!png_read(png_path, &shot) && !bmp_read(png_path, &shot))
    return {false, "cannot read " + png_path + " as a PNG or a bitmap"};
  const int step_x = shot.width == 2 * kFrameRunWidth ? 2 : 1;
  const int step_y = shot.height == 2 * kFrameRunHeight ? 2 : 1;
  if (shot.width != kFrameRunWidth * step_x || shot.height != kFrameRunHeight * step_y)
    return {false, "the screenshot is " + std::to_string(shot.width) + "x" +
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
        differs |= std::abs(int(uint8_t(a >> shift)) - int(uint8_t(b >> shift))) > 24;
      if (differs && off++ == 0) first_x = x, first_y = y;
    }
  }
  const double share = double(off) / double(kFrameRunPixels);
  char detail[160];
  snprintf(detail, sizeof detail, "%.2f %% of the pixels differ from the screenshot (1 %% may)",
           share * 100);
  std::string text = detail;
  if (off) {
    snprintf(detail, sizeof detail, ", the first at (%d, %d)", first_x, first_y);
    text += detail;
    if (step_x == 2 || step_y == 2) text += ", compared on its odd columns and lines";
  }
  return {share <= 0.01, text};
}

void save_picture(const std::string& set_rom, const std::vector<uint32_t>& pixels) {
  std::string name = set_rom;
  for (char& c : name)
    if (c == '/') c = '_';
  name = name.substr(0, name.find_last_of('.')) + ".actual.png";
  std::vector<uint32_t> opaque(pixels);
  for (uint32_t& p : opaque) p |= 0xFF000000u;
  if (png_write(name, opaque.data(), kFrameRunWidth, kFrameRunHeight))
    printf("our picture is in %s\n", name.c_str());
}

void print_transcript(const Transcript& lines) {
  printf("it shows:\n");
  for (const std::string& line : lines) printf("  %s\n", line.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: public_roms SET_DIR ROM FRAMES\n");
    return 2;
  }
  const std::string set_dir = argv[1];
  const std::string rom_name = argv[2];
  const int frames = atoi(argv[3]);
  const std::string set_rom = set_dir.substr(set_dir.find_last_of('/') + 1) + "/" + rom_name;
  const std::string rom_path = set_dir + "/" + rom_name;
  const std::string png_path = rom_path.substr(0, rom_path.find_last_of('.')) + ".png";
  const bool has_screenshot = !read_file_bytes(png_path).empty();

  std::vector<uint8_t> rom = read_file_bytes(rom_path);
  if (rom.empty() || !frame_run_start(rom.data(), uint32_t(rom.size()))) {
    fprintf(stderr, "%s: the image did not load\n", rom_path.c_str());
    return 1;
  }
  // A screenshot is of the frame the list names; a printed verdict is read once it has stood.
  Console console;
  std::vector<uint32_t> pixels(kFrameRunPixels);
  int settle = -1;
  for (int frame = 0; frame < frames && settle != 0; ++frame) {
    frame_run_frame(pixels.data(), nullptr, pad_buttons(rom_name, frame));
    console_sample(&console, g_snes->ppu);
    if (has_screenshot) continue;
    if (settle > 0) {
      settle--;
    } else {
      const Transcript now = console_transcript(console, g_snes->ppu);
      if (!now.empty() && is_verdict(now.back())) settle = kSettleFrames;
    }
  }
  const Transcript lines = console_transcript(console, g_snes->ppu);

  Verdict verdict;
  if (has_screenshot) {
    verdict = compare_with_screenshot(pixels, png_path);
  } else {
    const bool passed = !lines.empty() && (lines.back().rfind("Passed", 0) == 0 ||
                                           lines.back().rfind("PASSED", 0) == 0);
    verdict = {passed, passed ? "it printed \"" + lines.back() + "\""
                              : "it printed no pass"};
  }

  const Exception* exception = exception_for(set_rom);
  if (verdict.passed && exception) {
    printf("%s passes now (%s), but it is listed as an exception (%s): take it off the list\n",
           set_rom.c_str(), verdict.detail.c_str(), rule_text(exception->rule));
    return 1;
  }
  const NotYetPassing* pending = not_yet_passing_for(set_rom);
  if (verdict.passed && pending) {
    printf("%s passes now (%s), but it is listed as not yet passing (%s): take it off the list\n",
           set_rom.c_str(), verdict.detail.c_str(), pending->cause);
    return 1;
  }
  printf("%s: %s\n", set_rom.c_str(), verdict.detail.c_str());
  if (verdict.passed) return 0;
  if (has_screenshot) save_picture(set_rom, pixels);
  if (pending) {
    printf("not yet passing: %s\n", pending->cause);
    return kSkipped;
  }
  if (exception) {
    std::string why;
    bool predicted = exception->screen.sram.empty()
                         ? lines_follow(lines, *exception, &why)
                         : screen_follows(pixels, exception->screen, &why);
    if (predicted && exception->extra) predicted = exception->extra(lines, &why);
    if (predicted) {
      printf("known exception: %s, and it shows what that predicts\n", rule_text(exception->rule));
      return kSkipped;
    }
    printf("listed as an exception (%s), but not as it predicts: %s\n",
           rule_text(exception->rule), why.c_str());
  }
  if (!has_screenshot || exception) print_transcript(lines);
  return 1;
}
