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
// names the rule of ours that decides it (where several meet in one program, the others too: it
// would still fail with any one of them gone) and predicts exactly what it then shows: for
// a text program the lines its console ends with, in order (so for one with a screenshot too,
// where its text says more than its pixels); for one judged by its screenshot the share of
// pixels that then differ from the screenshot (a narrow range), the colour of named areas of the
// picture that the rule decides and, for a program that keeps its progress or its records
// there, the first bytes of its battery RAM. A ROM whose prediction holds is reported as
// skipped (exit code 77) with its rules; one that shows anything else fails, and so does one that
// passes, so that the list never keeps a ROM that no longer needs to be there.
//
// Whatever a program shows, the sound unit must keep the console's pace all the while: every
// frame gives it at least the 17,088 SPC700 cycles of a frame (534 S-DSP samples), more when the
// frame ran longer, and after every frame it has made at least the samples that the master clock
// since power-on is worth (17,088 cycles per 357,368 clocks, one sample per 32 cycles). The
// frame boundary truncates each frame's cycles, so it may trail by less than one cycle a frame.
// A program that falls behind fails, on any list.
//
// Programs that fail for a fault of ours not mended yet are listed apart (kNotYetPassing), each
// with its cause as far as it is known. A listed ROM that fails is reported as skipped; one that
// passes fails, so that it comes off the list the day its cause is mended.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/common_rtl.h"
#include "snes/apu.h"
#include "snes/dsp.h"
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
  // The H/V timer IRQ's flag rises as the beam reaches HTIME x 4 (dot 0 of line VTIME for the
  // V-IRQ alone), and the beam stops one master clock past that dot. The IRQ is taken at the
  // first instruction boundary after the dot, wherever in the instruction the dot fell, its last
  // cycle too; a CPU waiting for it in WAI runs again where the frame driver moved its clock, one
  // master clock past the dot. On the hardware the IRQ line rises some master clocks after the
  // dot, and an IRQ that rises in an instruction's last cycle is taken after the next one.
  kTimerIrqAtHtimeTimesFour,
  // A channel whose HDMAEN bit a write sets in the middle of a frame is, at the next line's HDMA,
  // pointed at its table start ($43x2-$43x4) and loads the entry there, transferring nothing on
  // that line. The hardware goes on from the table address and line counter the channel holds
  // ($43x8-$43xA).
  kHdmaenRestartsTable,
  // An HDMAEN write reaches HDMA after the transfers of the line it was made on: the picture is
  // drawn after the guest's frame, and the write is handed back with the other register writes
  // of its line, before the next line is drawn and that line's HDMA runs. On the hardware a write
  // made before the line's HDMA counts for that line's transfers.
  kHdmaenAfterItsLinesHdma,
  // A PPU register written while a line is shown takes effect from the next line, not from the
  // dot it was written at.
  kRegistersPerLine,
  // A write to the data ports of VRAM, CGRAM and OAM ($2118/$2119, $2122, $2104) stores at the
  // port's address and moves it on, whatever the display is doing; the hardware drops or
  // misplaces the writes made while the picture is being fetched.
  kMemoryAlwaysTakesWrites,
  // HDMA runs while the picture is drawn, after the guest's frame: during the frame it takes no
  // time from the CPU and changes no channel register ($43x5-$43xA) that the CPU reads back.
  kHdmaWhileDrawing,
  // HDMA always moves its bytes from the A-bus to the B-bus, whatever a channel's direction bit
  // says: a channel set to read a B-bus register writes its table's bytes to it instead (a read
  // of $2137 by HDMA latches nothing).
  kHdmaAlwaysAToB,
  // The CPU's open-bus byte is the last byte of the CPU's own reads and writes: the bytes a DMA
  // or HDMA moves never become it, so a CPU read of an unmapped address after a transfer finds the
  // CPU's own last byte. On the hardware the transfer's bytes are on the bus too.
  kDmaLeavesTheOpenBus,
  // DRAM refresh adds 40 master clocks to the CPU's clock for every 1,364 that the CPU itself
  // has run since the last charge, not a pause at a dot of every line of the beam: a delay loop of
  // a frame's length ends some 0.09 % (about 260 master clocks over 220 lines) before the
  // hardware's, so a program that counts cycles from one interrupt to the next finds the next one
  // late, and where in a line the charge falls follows the CPU's time since power-on.
  kRefreshByCpuTime,
  // Every line is 1,364 master clocks and every frame 262 lines: no short line 240 in the frames
  // of one field, no 263rd line with interlace on.
  kFixedLinesAndFrames,
  // A reset leaves the PPU's registers at zero. The screenshot's emulation comes up with a colour
  // window and colour math that the program never sets, which put bands into its picture.
  kPpuRegistersStartAtZero,
  // A general DMA takes exactly 12 master clocks a start, 8 a channel and 8 a byte. The hardware
  // also waits for its 8-clock DMA cycle before the transfer and for the CPU's cycle after it,
  // which a one-byte transfer shows as some 8 master clocks more.
  kDmaChargeWithoutAlignment,
  // A read of $2137 latches the counters and answers 0, not the open bus: code run from $2137
  // meets BRK there.
  kCounterLatchReadsZero,
  // A loop that polls RDNMI or TIMEUP is an idle loop: those reads are neither continuous reads
  // nor writes, so the third identical pass ends the run. The frame driver then moves the clock
  // on by the master clocks until the next timer IRQ's dot, at most 1,363, and one more (a line
  // of 1,364 when no IRQ is due), never past the frame's end at line 225, and delivers the
  // interrupt there, one master clock past its dot, between two instructions. On the hardware the
  // loop runs on, the interrupt comes in the middle of one of its instructions, and the loop
  // sometimes reads the flag before the interrupt is taken.
  kIdlePollOfInterruptFlags,
  // A frame runs to line 225, dot 0: its run of the main program ends at the first instruction
  // boundary at or past that dot, and the next frame begins there with the NMI, before any other
  // instruction. On the hardware the NMI rises a few master clocks into the line and, coming in
  // an instruction's last cycle, is taken after the next one.
  kNmiAtLine225,
  // The SA-1 waits one cycle on every ROM access while the S-CPU's bus address is ROM too, which
  // it nearly always is while the S-CPU runs from ROM: such a loop runs at half speed, where the
  // hardware's SA-1 loses next to nothing.
  kSa1WaitsWhileTheCpuIsOnRom,
  // The S-CPU reads the open bus at $230E, where the hardware's SA-1 answers its version.
  kSa1VersionReadsOpenBus,
  // The multiplier and the divider answer at once: from the WRMPYB or WRDIVB write on, RDMPY and
  // RDDIV hold the finished result. The hardware works 8 CPU cycles on a product and 16 on a
  // quotient, a read before then finds the partial result, and a second write while it works
  // changes the result in its own way.
  kMulDivAtOnce,
  // A DMA between WRAM and the WRAM data port ($2180) moves its bytes as any other does: each byte
  // lands and the port address advances. On the hardware WRAM cannot take both sides of one
  // transfer: from WRAM to the port nothing is written, and either way the port address stays
  // where it was.
  kWramPortTakesDma,
  // The CPU reads a LoROM board's cartridge space through the bank's ROM pointer, and a bank with
  // bit 6 set ($40-$7D, $C0-$FF) has one at every offset outside the battery RAM: $0000-$7FFF
  // there read the ROM as $8000-$FFFF do. A 32 KiB LoROM board of the hardware leaves them
  // unmapped, and reads there find the open bus.
  kLoRomRomBelow8000,
};

const char* rule_text(Rule rule) {
  switch (rule) {
    case kRdnmiWithoutOpenBus: return "RDNMI reads without open-bus bits";
    case kTestRegisterInert: return "the SPC700's TEST register does nothing";
    case kSpcAccessesAtInstructionStart:
      return "an SPC700 instruction's accesses all come at its start";
    case kTimerIrqAtHtimeTimesFour: return "the timer IRQ at HTIME x 4";
    case kHdmaenRestartsTable:
      return "a channel enabled in HDMAEN mid-frame loads its entry from its table start";
    case kHdmaenAfterItsLinesHdma: return "an HDMAEN write reaches HDMA after its line's transfers";
    case kRegistersPerLine: return "a PPU register write takes effect from the next line";
    case kMemoryAlwaysTakesWrites:
      return "the VRAM, CGRAM and OAM ports take writes whatever the display does";
    case kHdmaWhileDrawing: return "HDMA runs while the picture is drawn, after the guest's frame";
    case kHdmaAlwaysAToB: return "HDMA moves its bytes from the A-bus to the B-bus only";
    case kDmaLeavesTheOpenBus: return "DMA bytes never become the CPU's open-bus byte";
    case kRefreshByCpuTime: return "DRAM refresh charged by the CPU's own time";
    case kFixedLinesAndFrames: return "every line 1,364 master clocks, every frame 262 lines";
    case kPpuRegistersStartAtZero: return "the PPU's registers at zero after a reset";
    case kDmaChargeWithoutAlignment:
      return "a general DMA takes 12 master clocks a start, 8 a channel and 8 a byte";
    case kCounterLatchReadsZero: return "a read of $2137 answers 0";
    case kIdlePollOfInterruptFlags: return "a loop polling RDNMI or TIMEUP is an idle loop";
    case kNmiAtLine225: return "the NMI where the frame's run ends, from line 225, dot 0";
    case kSa1WaitsWhileTheCpuIsOnRom:
      return "the SA-1 waits a cycle a ROM access while the S-CPU is on ROM";
    case kSa1VersionReadsOpenBus: return "the SA-1's version register reads the open bus";
    case kMulDivAtOnce: return "the multiplier and the divider answer at once";
    case kWramPortTakesDma: return "a DMA between WRAM and the WRAM port moves its bytes";
    case kLoRomRomBelow8000:
      return "a LoROM board reads ROM below $8000 of the banks $40-$7D and $C0-$FF";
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

// The screenshot as the comparison reads it: the console's pixel (x, y) of a 256 x 224 picture.
struct Screenshot {
  PngImage image;
  int step_x = 1, step_y = 1;  // 2 for a hi-res or interlaced screenshot
  uint32_t at(int x, int y) const {
    return image.pixels[size_t(y * step_y + step_y - 1) * image.width + size_t(x * step_x + step_x - 1)];
  }
};

// Columns x0..x1-1 of rows y0..y1-1 of the picture, all in one colour (0xRRGGBB, within the
// screenshot comparison's tolerance).
struct Area {
  const char* name;
  int x0, y0, x1, y1;
  uint32_t rgb;
};

// What a rule predicts for a program judged by its screenshot.
struct PicturePrediction {
  double min_share, max_share;  // percent of the pixels that differ from the screenshot
  std::vector<Area> areas;
  std::vector<uint8_t> sram = {};  // the first bytes of the battery RAM, where it keeps its verdict
  int latched_h = -1, latched_v = -1;  // the counters the last latch took, where not -1
  // For a program that keeps records in its battery RAM and writes over them later: the first
  // bytes the battery RAM holds after frame `records_frame` (counted from 1), where not 0.
  int records_frame = 0;
  std::vector<uint8_t> records = {};
};

struct Exception {
  const char* rom;  // SET/ROM as in the test's name
  Rule rule;
  // Lines the console must end with, in this order (other lines may come between); "X*" matches
  // a line that starts with X. The last one is the last line shown.
  std::vector<const char*> lines;
  ExtraCheck extra;
  PicturePrediction picture = {};  // instead of lines: for a program judged by its screenshot
  // The other rules that meet in it: it would still fail with any one of them gone.
  std::vector<Rule> also = {};
};

// The exception's rules, for its verdict line.
std::string rules_text(const Exception& e) {
  std::string text = rule_text(e.rule);
  for (Rule rule : e.also) text += std::string("; ") + rule_text(rule);
  return text;
}

// inidisp_brightness_delay: its IRQ handler writes INIDISP on lines 8 + 32k (brightness 15) and
// 24 + 32k (0), some 80 dots into the line. Each write shows from the next line, so the picture
// is bands of 16 whole rows from row 8 on (line y is row y - 1), dark above them; the screenshot
// changes within rows 7 + 16k instead, which hold the brightness before the write here.
std::vector<Area> brightness_bands() {
  std::vector<Area> areas = {{"rows 0-7 dark", 0, 0, 256, 8, 0x000000}};
  for (int k = 0; k < 14; k++) {
    const int y0 = 8 + 16 * k;
    areas.push_back({k % 2 ? "a dark band" : "a bright band", 0, y0, 256, std::min(y0 + 16, 224),
                     k % 2 ? 0x000000u : 0xFFFFFFu});
  }
  return areas;
}

// Programs whose colour stands for their verdict.
constexpr uint32_t kPassBlue = 0x0000FF;  // CGRAM $7C00
constexpr uint32_t kFailRed = 0xFF0000;   // CGRAM $001F
constexpr uint32_t kBlack = 0x000000;
// The SA-1 speed test's text and the blue of its panels.
constexpr uint32_t kTextWhite = 0xF7F7F7;
constexpr uint32_t kTextBlue = 0x00006B;
// The memory test's green labels and white verdicts.
constexpr uint32_t kMemtestGreen = 0x00FF00;
constexpr uint32_t kMemtestWhite = 0xFFFFFF;

// The snes_mul_div_timing programs print one row a read of the result, in groups with a "?" row
// between them; the divider's table, when every read finds the quotient $4021 and the remainder 1
// of $8043 / 2, then the CRC-32 of what it printed.
std::vector<const char*> divider_rows_at_once() {
  const char* row = "4021 0001";
  std::vector<const char*> rows = {row, "?", "?", row, "?", "?", row, row, row, "?"};
  rows.insert(rows.end(), 41, row);
  rows.insert(rows.end(), {"72004135", "div_timing", "Failed"});
  return rows;
}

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
    // It waits in WAI for an H-IRQ and latches the H counter: the CPU runs again one master clock
    // past HTIME x 4 and prints FFEC, 34 short of the hardware's 000E (woken 34 master clocks
    // later, it prints 000E and passes). The 34 are the IRQ line's rise after the dot, which this
    // rule leaves out, and the processor's time to leave WAI, which nothing here charges; the
    // program does not tell them apart. No refresh comes between the wake and the latch.
    {"blargg/blargg_2010-03-14_timer_at_power_reset.sfc", kTimerIrqAtHtimeTimesFour,
     {"FFEC", "timer_at_power_reset", "Failed"}, nullptr},
    // The channel's table start ($43x2) and table address ($43x8) both point at four bytes of
    // colour data (red for the backdrop), $43xA = 0, and the program turns the channel on around
    // the line's HDMA dot: the hardware transfers them from $43x8 on the lines where the write
    // came first. Started from its table start, the channel takes the first byte, 0, for the
    // line count of an end and stops at once: no line turns red. The screenshot has 59 red rows
    // (52 in the second program).
    {"undisbeliever/hdmaen_latch_test.sfc", kHdmaenRestartsTable, {}, nullptr,
     {26.30, 26.38, {{"the whole picture white", 0, 0, 256, 224, 0xFFFFFF}}}},
    {"undisbeliever/hdmaen_latch_test_2.sfc", kHdmaenRestartsTable, {}, nullptr,
     {23.17, 23.25, {{"the whole picture white", 0, 0, 256, 224, 0xFFFFFF}}}},
    // The line-160 IRQ writes HDMAEN during line 161, turning on a channel to the backdrop colour
    // with $43xA = 1: on the hardware its count runs out at that line's HDMA, which loads the
    // table's first entry, and the gradient of 8-row bands starts at row 162. Here the write
    // reaches HDMA after line 161's transfers, so the first entry is loaded at line 162 and every
    // band starts a row later (one row in 8 differs); taken at line 161's HDMA, the restart from
    // the table start would load that entry there too.
    {"misc/ladida-lol_Ladida_lol.sfc", kHdmaenAfterItsLinesHdma, {}, nullptr,
     {3.55, 3.60,
      {{"rows 0-159 white", 0, 0, 256, 160, 0xFFFFFF},
       {"row 162 still white", 0, 162, 256, 163, 0xFFFFFF},
       {"rows 163-170, the first band", 0, 163, 256, 171, 0xFF0000},
       {"rows 219-223, the last band", 0, 219, 256, 224, 0x180000}}}},
    {"undisbeliever/inidisp_brightness_delay.sfc", kRegistersPerLine, {}, nullptr,
     {4.25, 4.32, brightness_bands()}},
    // It uploads its tiles, tilemap, sprites and palette with the display on: they all land, and
    // the picture is the one it meant (bricks, "8 bpp" labels, the yellow "OBJ" sprites), where
    // the screenshot shows the leftovers of the memories it filled before.
    {"undisbeliever/inidisp_forgot_to_force_blank.sfc", kMemoryAlwaysTakesWrites, {}, nullptr,
     {96.08, 96.15,
      {{"a brick", 1, 1, 63, 7, 0x5A3129},
       {"the mortar under it", 1, 7, 64, 8, 0x392118},
       {"inside the O of the sprites", 75, 89, 99, 95, 0xFFF731}}}},
    // It measures, after HDMAEN writes around the frame's start, the channels' line counters and
    // the beam position that HDMA's time leaves, and keeps each measurement in its battery RAM:
    // the first writes HDMAEN $FF, runs a sled of NOPs, writes 0 and latches the counters twice.
    // HDMA takes no time here and sets up no channel register during the frame: it latches H 304
    // of line 0, then H 10 of line 1, and $430A and $437A read back the 2 it wrote (bytes 0-7).
    // The second (its channels at a count of 1, three WDMs before the sled) latches H 306 and 12
    // of line 1, and both counters read 0, as the drawing of the frame before left them (bytes
    // 8-15). That is not what it expects, and it shows its red failure screen. With refresh charged
    // at a dot of each line every latch comes 10 dots later (H 314 and 20, 326 and 32), the first
    // counters still read 2, and it still fails: HDMA's time and its counters are missing there.
    {"misc/KungFuFurby-test-ROMs_test_hdmatiming.sfc", kHdmaWhileDrawing, {}, nullptr,
     {100.0, 100.0, {{"the whole picture red", 0, 0, 256, 224, 0xFF0000}},
      {0x30, 0x01, 0x0A, 0x00, 0x01, 0x00, 0x02, 0x02,
       0x32, 0x01, 0x0C, 0x00, 0x01, 0x00, 0x00, 0x00}},
     {kRefreshByCpuTime}},
    // High colour left, hi-res right of an H-IRQ that switches BGMODE in the middle of each line
    // (HDMA puts the high-colour mode back in the horizontal blank). Drawn a line at a time, every
    // line takes the hi-res registers the IRQ wrote on the line before, over the HDMA: the left
    // columns, empty in the hi-res layer, stay black, and the hi-res half is drawn where it belongs.
    {"misc/Motive-test-ROMs_SplitScreen.sfc", kRegistersPerLine, {}, nullptr,
     {30.05, 30.20, {{"the high-colour half black", 0, 0, 160, 224, 0x000000}}}},
    // All its checks pass ($70:0000 = stage 4, $70:0001 = its last case 2) and it shows its pass
    // colour everywhere; the screenshot has a band of another blue at columns 114-185.
    {"misc/KungFuFurby-test-ROMs_demo_nmitest.sfc", kPpuRegistersStartAtZero, {}, nullptr,
     {28.05, 28.20, {{"the whole picture blue", 0, 0, 256, 224, kPassBlue}}, {0x04, 0x02}}},
    // Stages 1-5 pass (the IRQ after CLI, REP and PLP among them); stage 6 checks that HTIME 339
    // fires on line 240 only in the frames without the short line, and that lines 262 and 263
    // exist only with interlace on, and fails at its first check.
    {"misc/KungFuFurby-test-ROMs_demo_irqtest.sfc", kFixedLinesAndFrames, {}, nullptr,
     {100.0, 100.0, {{"the whole picture red", 0, 0, 256, 224, kFailRed}}, {0x06, 0x01}}},
    // Both time a V-IRQ (NMI) from a delay loop over four frames that they start from the beam's
    // position, and check after which instruction of SEC, NOP, CLC it came ($70:0000 = the test,
    // $70:0001 = the opcode the handler found). test_irq's loop ends before the interrupt of
    // test 1, so LDA $00 finds no opcode; charging refresh at a dot of each line, it finds SEC
    // ($38), and with the V-IRQ taken 20 master clocks past its dot as well it passes test 1 and
    // stops at test 2. test_nmi's alignment ends with its NMITIMEN write at line 261, H 1362, two
    // clocks before the vblank flag falls: the NMI comes at once, and the one at line 225 inside
    // the delay loop, whose byte ($02) LDA $00 finds. Charging refresh at a dot of each line, the
    // write comes after the fall and the NMI one instruction early (NOP, $EA); with the NMI 12 to
    // 20 master clocks later too, it passes test 1 and stops at test 2, which wants the NMI that
    // came in an instruction's last cycle after the next one.
    {"misc/KungFuFurby-test-ROMs_test_irq.sfc", kRefreshByCpuTime, {}, nullptr,
     {100.0, 100.0, {{"the whole picture red", 0, 0, 256, 224, kFailRed}}, {0x01, 0x00}},
     {kTimerIrqAtHtimeTimesFour}},
    {"misc/KungFuFurby-test-ROMs_test_nmi.sfc", kRefreshByCpuTime, {}, nullptr,
     {100.0, 100.0, {{"the whole picture red", 0, 0, 256, 224, kFailRed}}, {0x01, 0x02}},
     {kNmiAtLine225}},
    // The same NMI test as test_nmi in two other builds, with the same alignment and delay loop:
    // the NMITIMEN write at line 261 raises the NMI at once, and LDA $00 finds the byte the line
    // 225 NMI came at in the delay loop ($A9, $E2). Charging refresh at a dot of each line both
    // find NOP ($EA); with the NMI 12 to 20 master clocks later too, both pass test 1 and stop at
    // test 2 ($70:0001 = $18).
    {"hwtests/nmi_irq_nmi_pf_test_nmi.sfc", kRefreshByCpuTime, {}, nullptr,
     {100.0, 100.0, {{"the whole picture red", 0, 0, 256, 224, kFailRed}}, {0x01, 0xA9}},
     {kNmiAtLine225}},
    {"hwtests/snestest_082506_test_nmi.sfc", kRefreshByCpuTime, {}, nullptr,
     {100.0, 100.0, {{"the whole picture red", 0, 0, 256, 224, kFailRed}}, {0x01, 0xE2}},
     {kNmiAtLine225}},
    // Both compare 1,024 latched (H, V) samples, taken by the main loop polling TIMEUP or RDNMI and
    // by the handler, with the hardware's table. The polling loop (LDA $4211 or $4210 and a
    // branch) reads no register whose value the loop detector watches, so it ends as an idle
    // loop: the frame driver moves the clock to one master clock past the interrupt's dot and
    // delivers it there, and the handler takes every sample, one a frame ($2E and $22 for the IRQ
    // one's first two H here, $2B and $29 on the hardware, where the loop runs on and the IRQ
    // comes in the middle of one of its instructions). The IRQ one (line 32) is still sampling,
    // in forced blank, at frame 900 (it ends at frame 1,024 and shows its failure colour). The
    // NMI one takes two a frame (its handler latches one too) and finishes at frame 512. What its
    // code says: it writes no INIDISP while it samples, so its display stays as the reset left
    // it (here on, at brightness 0); some 1.7 frames after its last sample, its table compared,
    // it writes its verdict colour to CGRAM 0 ($7C00 for a pass, $001F for a failure), then
    // INIDISP = $0F (A9 0F 8D 00 21 at file offset $88: display on, full brightness) and loops
    // there. So here the picture is its failure colour at full brightness. The screenshot is a
    // uniform dark blue (0, 0, 24), neither colour at full brightness; from that picture alone
    // (nothing in the program says so) it follows that there the colour write, made while nothing
    // blanked the display, did not land as written. Here the port takes it, so even its pass
    // colour would differ from the screenshot everywhere.
    {"misc/KungFuFurby-test-ROMs_irq.sfc", kIdlePollOfInterruptFlags, {}, nullptr,
     {6.60, 6.70, {{"the whole picture black", 0, 0, 256, 224, kBlack}},
      {0x2E, 0x80, 0x20, 0x00, 0x22, 0x80, 0x20, 0x00}}},
    {"misc/KungFuFurby-test-ROMs_nmi.sfc", kIdlePollOfInterruptFlags, {}, nullptr,
     {100.0, 100.0, {{"the whole picture red", 0, 0, 256, 224, kFailRed}},
      {0x1A, 0x80, 0xE1, 0x00, 0xD8, 0x00, 0xE1, 0x00}},
     {kNmiAtLine225, kMemoryAlwaysTakesWrites}},
    // Its line IRQ (HTIME 85) wakes the main program's WAI, reads the H counter and jumps through
    // a table of delays for dots 204-222 before its DMA. Woken one master clock past the dot and
    // entered 60 later, with no refresh between the wake and its LDA $2137, it reads 192 on line 1:
    // the jump lands outside the table and the program runs off before its first DMA, with the
    // display still black. With refresh at a dot of each line it reads 202; with the IRQ taken 14
    // master clocks past its dot too, 206, and its picture matches. Where the code it runs off
    // into last latches the counters follows from that jump: H 121 of line 0.
    {"misc/93143-hblank-dma-vram_hvdma_max.sfc", kRefreshByCpuTime, {}, nullptr,
     {100.0, 100.0, {{"the whole picture black", 0, 0, 256, 224, kBlack}}, {}, 121, 0},
     {kTimerIrqAtHtimeTimesFour}},
    // Its start-up calibration aligns to the beam from two latched H counts, waits some 37 lines,
    // makes a one-byte DMA and wants the H counter at $65 after it; it reads $59 (48 master clocks
    // short) and starts again every other frame, in forced blank, counting its attempts in
    // $70:0000 ($C2 after 900 frames: 450 attempts). 40 of the 48 clocks are the refresh of the 37
    // lines waited, charged per 1,364 clocks of the CPU's time instead of per line; the other 8 are
    // the DMA's alignment (with refresh at a dot of each line it reads $63, with 8 clocks more in
    // the DMA $65). The $59 is the counters' last latch when the frames end, at line 0. Past the
    // calibration, its checks read back the channel registers ($43x5-$43xA) that the frame's first
    // HDMA sets up on the hardware, and it shows its red failure screen.
    {"misc/KungFuFurby-test-ROMs_test_hdma.sfc", kRefreshByCpuTime, {}, nullptr,
     {100.0, 100.0, {{"the whole picture black", 0, 0, 256, 224, kBlack}}, {0xC2}, 0x59, 0},
     {kDmaChargeWithoutAlignment, kHdmaWhileDrawing}},
    // After a beam alignment it writes NMITIMEN at successive dots around an H-IRQ at HTIME 0 and
    // a V-IRQ at line 1 and compares the IRQs they raise with the hardware's table. The alignment
    // ends where refresh charged by the CPU's time leaves it, a few dots off, and the table it
    // keeps in battery RAM differs (its first 20 bytes $FF, then 0): red. With refresh charged at a dot of every line of the beam instead, it passes.
    {"misc/KungFuFurby-test-ROMs_test_irq4200.sfc", kRefreshByCpuTime, {}, nullptr,
     {100.0, 100.0, {{"the whole picture red", 0, 0, 256, 224, kFailRed}},
      {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
       0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}}},
    // It times a V-IRQ against code that it runs from $00:2137 on, through the PPU's read ports:
    // on the hardware the opcode fetch there latches the counters at line 1, dot 7 (the first
    // entry of its table) and reads the open bus ($21, the jump's last byte), and the V-IRQ is
    // taken after the instruction fetched there. Here the fetch comes at
    // line 0, dot 327 (H 1310, 82 master clocks early), latches there and reads 0: the first
    // opcode is BRK and the program ends in its BRK loop, in forced blank. Refresh charged at a
    // dot of each line moves its code 80 master clocks later, and then the V-IRQ, taken at the
    // first instruction boundary past its dot, comes before the jump instead.
    {"misc/KungFuFurby-test-ROMs_test_irqb.sfc", kCounterLatchReadsZero, {}, nullptr,
     {100.0, 100.0, {{"the whole picture black", 0, 0, 256, 224, kBlack}}, {}, 327, 0},
     {kRefreshByCpuTime, kTimerIrqAtHtimeTimesFour}},
    // Its figures, each the speed that a loop of the SA-1's measures while the S-CPU does one thing
    // for a frame. The S-CPU ROM / SA-1 ROM row reads 05.37819 (the screenshot: 10.73835), as the
    // SA-1 waits on every ROM access; "SA-1 VER" reads "----h" (0101h); the S-CPU's HDMA rows read
    // as the rows without HDMA (02.60796, the screenshot 01.81015 to 02.42857), as HDMA takes no
    // time from the frame. Its DMA rows read 10.87357 and 10.87538 (10.64640, 10.63288): the
    // S-CPU starts 1,024-byte DMAs back to back from line 0 on, the measurement ends with the NMI,
    // and the last DMA of the frame starts at line 224 and holds the CPU to line 230, so the
    // frame it measures is some 4,500 master clocks longer than 357,368 (the next one as much
    // shorter); where the DMAs fall is what refresh and the DMA charge make of the loop. The
    // S-CPU's own rows read some 0.07 % high (02.60796 for 02.60616), which refresh charged at a
    // dot of each line puts right (02.60525 to 02.60616). The other SA-1 figures differ from the
    // 4th decimal on.
    {"misc/VitorVilela7_SnesSpeedTest_speed_test_v51.sfc", kSa1WaitsWhileTheCpuIsOnRom, {}, nullptr,
     {2.07, 2.15,
      {{"the left side of the 0 that leads 05.37819", 185, 44, 186, 48, kTextWhite},
       {"SA-1 VER: the cells of its digits above their dashes", 209, 211, 240, 213, kTextBlue},
       {"SA-1 VER: the cells of its digits below their dashes", 209, 214, 240, 217, kTextBlue}}},
     {kSa1VersionReadsOpenBus, kHdmaWhileDrawing, kRefreshByCpuTime, kDmaChargeWithoutAlignment}},
    // A table of the product (RDMPY) and of RDDIV, read 2 to 11 cycles after the WRMPYB write of
    // $A5 x $81: every row reads the finished $5325 and $0081, where the hardware's first rows
    // read the partial products. The line before the name is the CRC-32 of the rows.
    {"hwtests/muldiv_tests_mul_timing.sfc", kMulDivAtOnce,
     {"CLK RDMPY RDDIV", "02  5325  0081", "03  5325  0081", "04  5325  0081", "05  5325  0081",
      "06  5325  0081", "07  5325  0081", "08  5325  0081", "09  5325  0081", "0A  5325  0081",
      "0B  5325  0081", "97CB816F", "mul_timing", "Failed"},
     nullptr},
    // The same for the quotient and the remainder, read 2 to 17 cycles after the WRDIVB write:
    // every row reads the finished $1855 and 2.
    {"hwtests/muldiv_tests_div_timing.sfc", kMulDivAtOnce,
     {"CLK RDDIV RDMPY", "02  1855  0002", "03  1855  0002", "04  1855  0002", "05  1855  0002",
      "06  1855  0002", "07  1855  0002", "08  1855  0002", "09  1855  0002", "0A  1855  0002",
      "0B  1855  0002", "0C  1855  0002", "0D  1855  0002", "0E  1855  0002", "0F  1855  0002",
      "10  1855  0002", "11  1855  0002", "CAC7C438", "div_timing", "Failed"},
     nullptr},
    // The checks before it pass (the product, RDDIV after it, WRMPYA written during a product);
    // check 7 writes WRMPYB again while the hardware's first product is still being made, which
    // clears the partial product there and keeps the first multiplicand B (check 8). Answered at
    // once, the second write is a product of its own.
    {"hwtests/muldiv_tests_mul_behavior.sfc", kMulDivAtOnce,
     {"WRMPYB write during mul should", "clear intermediate result", "mul_behavior", "Failed #7"},
     nullptr},
    // The checks before it pass (the results, WRDIV written during a division); check 6 writes
    // WRDIVB again while the hardware's first division is still running, which reloads RDMPY from
    // the WRDIV written last there and keeps the first divisor (checks 7 and 8). Answered at once,
    // the second write is a division of its own.
    {"hwtests/muldiv_tests_div_behavior.sfc", kMulDivAtOnce,
     {"WRDIVB write during div should", "reload WRDIV into RDMPY", "div_behavior", "Failed #6"},
     nullptr},
    // Each row is a read of RDMPY's high, then its low byte, some cycles after a WRMPYB write of 1
    // that follows a product $FF x $FF, in instruction layouts that move the read by a cycle or
    // two: every row reads the finished $00FF, where the hardware reads the partial products. The
    // 08FF row reads through LDX, TXA and XBA, which print the accumulator's other byte.
    {"hwtests/snes_mul_div_timing_mul_timing.sfc", kMulDivAtOnce,
     {"00FF", "?", "?", "00FF", "?", "?", "08FF", "00FF", "00FF", "?", "00FF", "00FF", "00FF",
      "00FF", "00FF", "00FF", "00FF", "00FF", "00FF", "00FF", "00FF", "00FF", "00FF", "00FF",
      "00FF", "9A30CB27", "mul_timing", "Failed"},
     nullptr},
    {"hwtests/snes_mul_div_timing_div_timing.sfc", kMulDivAtOnce, divider_rows_at_once(), nullptr},
    // The program is misc/KungFuFurby test_hdma above, at other addresses and without its first
    // clearing of OAM and CGRAM: the same calibration, checks and verdict, and the same figures.
    // The calibration fails every time, reading H $59, and the attempts counted in $70:0000 reach
    // $C2 after 900 frames.
    {"hwtests/snestest_082506_test_hdma.sfc", kRefreshByCpuTime, {}, nullptr,
     {100.0, 100.0, {{"the whole picture black", 0, 0, 256, 224, kBlack}}, {0xC2}, 0x59, 0},
     {kDmaChargeWithoutAlignment, kHdmaWhileDrawing}},
    // With the WRAM port at $0800 it moves 1,024 bytes of $AA from $7E:1000 to the port, writes
    // $3F to the port and keeps what it finds in $70:0000-$70:0007: $7E:0800, $7E:0C00, $7E:08FF,
    // then the channel's A address, bank and count. The bytes landed here and the port moved on
    // to $0C00 (AA 3F AA), where the hardware wrote none of them and left the port at $0800
    // (3F 55 55); the channel ends at $7E:1400 with a count of 0 on both. It shows its red
    // failure screen before it tries the other direction.
    {"hwtests/test_dmavalid_v01_test_dmavalid.sfc", kWramPortTakesDma, {}, nullptr,
     {100.0, 100.0, {{"the whole picture red", 0, 0, 256, 224, kFailRed}},
      {0xAA, 0x3F, 0xAA, 0x00, 0x14, 0x7E, 0x00, 0x00}}},
    {"hwtests/test_mdrhdma_test_dmavalid.sfc", kWramPortTakesDma, {}, nullptr,
     {100.0, 100.0, {{"the whole picture red", 0, 0, 256, 224, kFailRed}},
      {0xAA, 0x3F, 0xAA, 0x00, 0x14, 0x7E, 0x00, 0x00}}},
    // After a beam alignment it turns on an HDMA channel that writes $FF to $21FF on every line and
    // reads the open bus at $21FC in a loop, keeping each word it reads in $70:0000 on, until the
    // word is not $2121 (the last operand byte its own fetches leave on the bus); then it shows its
    // blue screen. The hardware's HDMA puts its byte on the bus between a fetch and the read now
    // and then. Here HDMA runs while the frame is drawn, between two instructions, and its bytes
    // never become the CPU's open-bus byte either (either alone keeps every read at $2121), so the
    // loop reads $2121 for ever, in forced blank, and its words run round the whole 32 KiB battery
    // RAM. Nothing latches the counters after the alignment's last latch, H 98 of line 225.
    {"hwtests/test_mdrhdma_test_mdrhdma.sfc", kHdmaWhileDrawing, {}, nullptr,
     {100.0, 100.0, {{"the whole picture black", 0, 0, 256, 224, kBlack}},
      std::vector<uint8_t>(0x8000, 0x21), 98, 225},
     {kDmaLeavesTheOpenBus}},
    // It first keeps two counter readings in $70:0000-$70:0003: the H the counters hold after an
    // HDMA channel that reads $2137 from the B-bus ran on line 0 (the hardware's HDMA latches
    // them there), then the H of its own LDA $2137 after a sled of NOPs that such a channel
    // reading $2138 runs beside. Here the first channel writes its table's byte to $2137 instead,
    // and runs only while the frame is drawn, after the CPU's reading (either alone latches
    // nothing before it): the first reading is the alignment's last latch, H 95 (of line 225);
    // the second, the CPU's own at line 0, H 287, with no HDMA time before it. By frame 10 both
    // are kept. Then it runs the open-bus loop of test_mdrhdma with $5A and $A5 on the bus from
    // $70:0004 on, and ends the same way, over those readings too (by frame 25), the counters
    // last latched by its third alignment, H 102 of line 225.
    {"hwtests/test_mdrhdma2_test_mdrhdma.sfc", kHdmaWhileDrawing, {}, nullptr,
     {100.0, 100.0, {{"the whole picture black", 0, 0, 256, 224, kBlack}},
      std::vector<uint8_t>(0x8000, 0x21), 102, 225, 10,
      {0x5F, 0x00, 0x1F, 0x01, 0x21, 0x21, 0x21, 0x21}},
     {kHdmaAlwaysAToB, kDmaLeavesTheOpenBus}},
    // For each of the 256 banks it reads $6000 (the lower half) and $8000 (the upper) twice and
    // writes them, and lists the runs of banks that answer the open bus ("???"), ROM and RAM. The
    // lower half of $40-$7D and $C0-$FF reads ROM here: its list has five lines where the
    // screenshot's has three ($00-$7D ???, $7E-$7F RAM, $80-$FF ???), and the upper half's heading
    // and three lines (as the screenshot's) come two text rows lower.
    {"hwtests/blobs_memtest.sfc", kLoRomRomBelow8000, {}, nullptr,
     {5.98, 6.04,
      {{"ROM at $40-$7D, row 6: the R's stem", 200, 48, 203, 55, kMemtestWhite},
       {"ROM at $C0-$FF, row 9: the R's stem", 200, 72, 203, 79, kMemtestWhite},
       {"a fifth line on row 9: the B of BANK", 24, 72, 27, 79, kMemtestGreen},
       {"the upper half's heading on row 11: the T's stem", 10, 88, 13, 95, kMemtestGreen},
       {"row 12, between the heading and its lines", 0, 96, 256, 104, kBlack},
       {"nothing below the upper half's three lines", 0, 128, 256, 224, kBlack}}}},
};

// Faults of ours, not rules: each of these is to be mended, and the list to end up empty.
struct NotYetPassing {
  const char* rom;    // SET/ROM as in the test's name
  const char* cause;  // as far as it is known
};

// Empty: every public program either passes or is an exception. A fault found later is listed
// here until it is mended or shown to be a rule of the console.
const std::vector<NotYetPassing> kNotYetPassing = {};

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
  if (e.lines.empty()) {
    *why = "the exception predicts no lines";
    return false;
  }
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
  double share = 0;  // percent of the pixels that differ from the screenshot
};

// Reads the screenshot beside a ROM: an empty text, or why it cannot be compared.
std::string read_screenshot(const std::string& png_path, Screenshot* out) {
  PngImage& shot = out->image;
  if (!png_read(png_path, &shot) && !bmp_read(png_path, &shot))
    return "cannot read " + png_path + " as a PNG or a bitmap";
  out->step_x = shot.width == 2 * kFrameRunWidth ? 2 : 1;
  out->step_y = shot.height == 2 * kFrameRunHeight ? 2 : 1;
  if (shot.width != kFrameRunWidth * out->step_x || shot.height != kFrameRunHeight * out->step_y)
    return "the screenshot is " + std::to_string(shot.width) + "x" + std::to_string(shot.height) +
           ", not 256 or 512 by 224 or 448";
  return "";
}

Verdict compare_with_screenshot(const std::vector<uint32_t>& ours, const Screenshot& shot) {
  const int step_x = shot.step_x, step_y = shot.step_y;
  long off = 0;
  int first_x = -1, first_y = -1;
  for (int y = 0; y < kFrameRunHeight; ++y) {
    for (int x = 0; x < kFrameRunWidth; ++x) {
      const uint32_t a = ours[size_t(y) * kFrameRunWidth + x];
      const uint32_t b = shot.at(x, y);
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
  return {share <= 0.01, text, share * 100};
}

bool near(uint32_t pixel, uint32_t rgb) {
  for (int shift = 0; shift <= 16; shift += 8)
    if (std::abs(int(uint8_t(pixel >> shift)) - int(uint8_t(rgb >> shift))) > 24) return false;
  return true;
}

// Whether the picture shows what the prediction says (a program whose prediction names areas).
bool picture_follows(const std::vector<uint32_t>& pixels, double share,
                     const PicturePrediction& p, const std::vector<uint8_t>& records_seen,
                     std::string* why) {
  if (share < p.min_share || share > p.max_share) {
    char text[120];
    snprintf(text, sizeof text, "%.2f %% of the pixels differ, %.2f-%.2f %% predicted", share,
             p.min_share, p.max_share);
    *why = text;
    return false;
  }
  for (const Area& a : p.areas) {
    for (int y = a.y0; y < a.y1; ++y) {
      for (int x = a.x0; x < a.x1; ++x) {
        const uint32_t pixel = pixels[size_t(y) * kFrameRunWidth + x] & 0xFFFFFF;
        if (near(pixel, a.rgb)) continue;
        char text[160];
        snprintf(text, sizeof text, "%s: (%d, %d) is %06X, %06X predicted", a.name, x, y, pixel,
                 a.rgb);
        *why = text;
        return false;
      }
    }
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
  if (p.records_frame > 0 && records_seen.size() < p.records.size()) {
    *why = "the run ended before the frame whose records the prediction names";
    return false;
  }
  for (size_t i = 0; i < p.records.size(); ++i) {
    if (records_seen[i] == p.records[i]) continue;
    char text[96];
    snprintf(text, sizeof text, "after frame %d battery RAM byte %zu is %02X, not %02X",
             p.records_frame, i, records_seen[i], p.records[i]);
    *why = text;
    return false;
  }
  const Ppu* ppu = g_snes->ppu;
  if ((p.latched_h >= 0 && ppu->latched_h != p.latched_h) ||
      (p.latched_v >= 0 && ppu->latched_v != p.latched_v)) {
    char text[96];
    snprintf(text, sizeof text, "the counters last latched H %d, V %d, not H %d, V %d",
             ppu->latched_h, ppu->latched_v, p.latched_h, p.latched_v);
    *why = text;
    return false;
  }
  return true;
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

// The sound unit's pace against the master clock, frame by frame (see the top of this file).
struct SoundPace {
  uint64_t start_master = 0;
  uint32_t start_write = 0;
  uint32_t last_write = 0;
  int frames = 0;
  std::string fault;  // the first frame that broke the pace, empty while none did

  void start() {
    start_master = frame_run_master_clock();
    start_write = last_write = dsp_output_ring_write(g_snes->apu->dsp);
  }
  void after_frame() {
    const uint32_t write = dsp_output_ring_write(g_snes->apu->dsp);
    const uint32_t made = write - last_write;
    const uint64_t total = write - start_write;
    last_write = write;
    frames++;
    const uint64_t cycles = (frame_run_master_clock() - start_master) * 17088 / 357368;
    const uint64_t owed = cycles > uint64_t(frames) ? (cycles - frames) / 32 : 0;
    if (!fault.empty() || (made >= 534 && total >= owed)) return;
    char text[200];
    snprintf(text, sizeof text,
             "the sound unit fell behind in frame %d: %u samples in the frame (534 at least), "
             "%llu since power-on (%llu at least)",
             frames - 1, made, static_cast<unsigned long long>(total),
             static_cast<unsigned long long>(owed));
    fault = text;
  }
};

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
  const Exception* exception = exception_for(set_rom);
  const int records_frame = exception ? exception->picture.records_frame : 0;
  std::vector<uint8_t> records_seen;
  Console console;
  std::vector<uint32_t> pixels(kFrameRunPixels);
  int settle = -1;
  SoundPace pace;
  pace.start();
  for (int frame = 0; frame < frames && settle != 0; ++frame) {
    frame_run_frame(pixels.data(), nullptr, pad_buttons(rom_name, frame));
    pace.after_frame();
    if (frame + 1 == records_frame) {
      const Cart* cart = g_snes->cart;
      records_seen.assign(cart->sram, cart->sram + cart->sram_size);
    }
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
  Screenshot shot;
  std::string unreadable;
  if (has_screenshot) {
    unreadable = read_screenshot(png_path, &shot);
    verdict = unreadable.empty() ? compare_with_screenshot(pixels, shot) : Verdict{false, unreadable};
  } else {
    const bool passed = !lines.empty() && (lines.back().rfind("Passed", 0) == 0 ||
                                           lines.back().rfind("PASSED", 0) == 0);
    verdict = {passed, passed ? "it printed \"" + lines.back() + "\""
                              : "it printed no pass"};
  }

  if (!pace.fault.empty()) {
    printf("%s: %s\n", set_rom.c_str(), pace.fault.c_str());
    return 1;
  }
  if (verdict.passed && exception) {
    printf("%s passes now (%s), but it is listed as an exception (%s): take it off the list\n",
           set_rom.c_str(), verdict.detail.c_str(), rules_text(*exception).c_str());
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
    std::string why = unreadable;
    bool predicted;
    if (!exception->picture.areas.empty()) {
      predicted = has_screenshot && unreadable.empty() &&
                  picture_follows(pixels, verdict.share, exception->picture, records_seen, &why);
    } else {
      predicted = lines_follow(lines, *exception, &why);
      if (predicted && exception->extra) predicted = exception->extra(lines, &why);
    }
    if (predicted) {
      printf("known exception: %s, and it shows what that predicts\n",
             rules_text(*exception).c_str());
      return kSkipped;
    }
    printf("listed as an exception (%s), but not as it predicts: %s\n",
           rules_text(*exception).c_str(), why.c_str());
  }
  if (!has_screenshot || (exception && exception->picture.areas.empty())) print_transcript(lines);
  return 1;
}
