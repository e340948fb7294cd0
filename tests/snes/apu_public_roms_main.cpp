// tests/snes/apu_public_roms_main.cpp
//
// The published sound-unit and I/O test programs of the shared test data (the "blargg" folder),
// one per process (the engine keeps process-wide state that an earlier run would leave behind),
// judged by what they print on their text console. A program that checks behaviour this console
// model has must print the hardware's verdict. A few measure behaviour the model leaves out on
// purpose; each of those belongs to a named class whose rule predicts exactly what the program
// prints, and anything else is a failure:
// - "TEST register inert": the SPC700's TEST register ($F0) is a plain ARAM byte. Its wait
//   states, timer stop and RAM write disable have no effect, so the speed and timer tables come
//   out alike for every TEST value, stopped timers keep counting and a "disabled" store lands.
// - "accesses at instruction start": an SPC700 instruction makes all its accesses in its first
//   cycle, before that cycle's timer step (the hardware spreads them over the instruction's
//   cycles). A program that times a timer access within an instruction sees every access at one
//   and the same point.
//
// The programs print on a 32 x 32 text map of the first background layer on the main screen,
// whose tile numbers are the character codes; the console scrolls it with the layer's vertical
// offset. Lines are collected as they are finished (overwritten), then the map from its oldest to
// its newest row.
//
//   apu_public_roms_run DIRECTORY ROM_FILE_NAME
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "game/game_rtl.h"
#include "host/audio_lock.h"
#include "runtime/common_rtl.h"
#include "runtime/rtl_machine.h"
#include "snes/apu.h"
#include "snes/dsp.h"
#include "snes/ppu.h"
#include "snes/snes.h"
#include "support/frame_run.h"
#include "support/test_files.h"

namespace {

constexpr int kMaxFrames = 900;    // past the end of every program of the folder
constexpr int kSettleFrames = 30;  // after the verdict appears, for its line to be complete

// Pad 1's buttons from a frame on (bit 0 B, bit 8 A, serial order).
struct PadStep {
  int frame;
  uint32_t buttons;
};

enum Class { kHardware, kTestRegisterInert, kAccessesAtInstructionStart };

const char* class_name(Class c) {
  switch (c) {
    case kHardware: return "the hardware's verdict";
    case kTestRegisterInert: return "TEST register inert";
    case kAccessesAtInstructionStart: return "accesses at instruction start";
  }
  return "?";
}

using Transcript = std::vector<std::string>;
using ExtraCheck = bool (*)(const Transcript& lines, std::string* why);

struct Expectation {
  const char* rom;
  Class kind;
  // Lines that must appear in this order (other lines may come between); "X*" matches any line
  // that starts with X. The last one is the program's final line.
  std::vector<const char*> lines;
  std::vector<PadStep> pad;
  ExtraCheck extra;
};

bool line_matches(const std::string& line, const char* pattern) {
  const size_t n = strlen(pattern);
  if (n > 0 && pattern[n - 1] == '*') return line.compare(0, n - 1, pattern, n - 1) == 0;
  return line == pattern;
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

const std::vector<const char*> kAllTestValues = {"1A", "2A", "3A", "4A", "5A", "6A",
                                                 "7A", "CA", "DA", "EA", "FA"};

bool every_test_value_alike(const Transcript& lines, std::string* why) {
  return rows_alike(lines, kAllTestValues, why);
}

bool setting_1a_alike(const Transcript& lines, std::string* why) {
  return rows_alike(lines, {"1A"}, why);
}

// A row of the access table: an opcode in hex, then one field per cycle of the instruction,
// "--" for a cycle without an access to the timer register it watches.
bool is_table_row(const std::string& line) {
  if (line.size() < 5 || (line.size() - 2) % 3 != 0) return false;
  for (int i = 0; i < 2; i++)
    if (!isdigit(static_cast<unsigned char>(line[i])) && (line[i] < 'A' || line[i] > 'F'))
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

const Expectation kExpectations[] = {
    {"blargg_2010-03-14_controller_strobebehavior.sfc", kHardware,
     {"controller strobe behavior", "Passed"}, {{0, 0x001}, {60, 0x101}, {120, 0x100}}, nullptr},
    {"blargg_2010-03-14_exec_io_tests_1-test_exec_from_io.sfc", kHardware,
     {"test_exec_from_io", "Passed"}, {}, nullptr},
    {"blargg_2010-03-14_exec_io_tests_2-test_single_instr.sfc", kHardware,
     {"test_single_instr", "Passed"}, {}, nullptr},
    {"blargg_2010-03-14_exec_io_tests_4-test_ram_disable.sfc", kHardware,
     {"test_ram_disable", "Passed"}, {}, nullptr},
    {"blargg_2010-03-14_test_ram_disable_ipl.sfc", kHardware,
     {"test_ram_disable_ipl", "Passed"}, {}, nullptr},
    {"blargg_2010-03-14_test_timer_speed_2.sfc", kHardware,
     {"test_timer_speed_2", "Passed"}, {}, nullptr},
    // $F0 = $08 disables ARAM writes: the store after it must not land, and does.
    {"blargg_2010-03-14_exec_io_tests_3-test_write_disable.sfc", kTestRegisterInert,
     {"test_write_disable", "Failed"}, {}, nullptr},
    // $F0 = $8A stops the SPC700 on the hardware; here it goes on and answers.
    {"blargg_2010-03-14_speed_2_freezes2.sfc", kTestRegisterInert,
     {"speed_2_freezes2", "Failed"}, {}, nullptr},
    // Tables without a verdict: the SPC700's and the timers' speed under each TEST value.
    {"blargg_2010-03-14_test_speed.sfc", kTestRegisterInert,
     {"0A *", "FA *", "test_speed", "Done"}, {}, every_test_value_alike},
    {"blargg_2010-03-14_test_timer_speed3.sfc", kTestRegisterInert,
     {"0A *", "FA *", "test_timer_speed", "Done"}, {}, every_test_value_alike},
    // The normal setting's timer rate is in the hardware's range, so the program goes on to $1A,
    // whose rate the hardware gives lower.
    {"blargg_2010-03-14_test_timer_speed.sfc", kTestRegisterInert,
     {"0A *", "1A", "test_timer_speed", "Failed"}, {}, nullptr},
    {"blargg_2010-03-14_test_timer_speed2.sfc", kTestRegisterInert,
     {"0A *", "1A *", "test_timer_speed", "Failed"}, {}, setting_1a_alike},
    // Timer 0 at 128 cycles a tick over a loop of exactly 10 x 128 cycles that stops it for part
    // of every pass: all 10 ticks are counted.
    {"blargg_2010-03-14_test_timer_stop.sfc", kTestRegisterInert,
     {"0A", "test_timer_stop", "Failed"}, {}, nullptr},
    // Timer 0 at 256 cycles a count, read some 180 cycles after a count was seen: TEST's bit 0
    // toggled 40 times between adds no count.
    {"blargg_2010-03-14_test_timer_stop2.sfc", kTestRegisterInert,
     {"00", "test_timer_stop2", "Failed"}, {}, nullptr},
    // The program aligns to a timer tick with a read of $FD, then writes a new target i cycles
    // later (i = 0..9) and reads the count. The read and the write happen at the starts of their
    // instructions, not two and four cycles in, so the write passes the next tick at i = 7
    // instead of 5 (the hardware prints 1111122222). The next line is the CRC-32 of the digits.
    {"spc_timer.sfc", kAccessesAtInstructionStart,
     {"timer read vs write", "1111111222", "033A4611", "Failed 02"}, {}, nullptr},
    {"spc_mem_access_times.sfc", kAccessesAtInstructionStart,
     {"mem access times", "Failed 02"}, {}, every_row_marks_one_field},
};

// The console as it stands: the text of every map row, and the lines finished so far.
struct Console {
  std::string rows[32];
  Transcript finished;
};

std::string map_row(const Ppu* ppu, uint16_t base, int row) {
  std::string text;
  for (int col = 0; col < 32; col++) {
    const uint8_t ch = ppu->vram[(base + row * 32 + col) & 0x7FFF] & 0xFF;
    text += ch >= 0x20 && ch < 0x7F ? static_cast<char>(ch) : ' ';
  }
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

int console_layer(const Ppu* ppu) {
  int bg = 0;
  while (bg < 3 && !(ppu->regs.tm >> bg & 1)) bg++;
  return bg;
}

// A row whose text is replaced by anything but its own continuation holds a finished line.
void console_sample(Console* console, const Ppu* ppu) {
  const int bg = console_layer(ppu);
  const uint16_t base = static_cast<uint16_t>((ppu->regs.bgsc[bg] >> 2) << 10);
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
  const int bg = console_layer(ppu);
  const int top = (ppu->regs.bgvofs[bg] + 1) / 8;
  for (int i = 0; i < 32; i++) {
    const std::string& text = console.rows[(top + 28 + i) & 31];
    if (!text.empty()) lines.push_back(text);
  }
  return lines;
}

bool is_verdict(const std::string& line) {
  return line.rfind("Passed", 0) == 0 || line.rfind("Failed", 0) == 0 || line == "Done";
}

void drain_audio(Snes* snes) {
  RtlApuLock();
  Dsp* dsp = snes->apu->dsp;
  dsp_advance(dsp, dsp_available(dsp));
  RtlApuUnlock();
}

// Runs the program until its verdict has been on screen for a while; the transcript.
Transcript run_program(const Expectation& e) {
  Console console;
  std::vector<uint32_t> pixels(kFrameRunPixels);
  int settle = -1;
  for (int frame = 0; frame < kMaxFrames && settle != 0; frame++) {
    uint32_t buttons = 0;
    for (const PadStep& step : e.pad)
      if (frame >= step.frame) buttons = step.buttons;
    RtlRunFrame(buttons);
    PpuBeginDrawing(g_snes->ppu, pixels.data(), kFrameRunWidth * 4, kPpuRenderLayered);
    kGameInfo.draw_ppu_frame();
    drain_audio(g_snes);
    console_sample(&console, g_snes->ppu);
    if (settle > 0) {
      settle--;
    } else if (settle < 0) {
      const Transcript now = console_transcript(console, g_snes->ppu);
      if (!now.empty() && is_verdict(now.back())) settle = kSettleFrames;
    }
  }
  return console_transcript(console, g_snes->ppu);
}

// Whether the expected lines appear in order and the last of them ends the transcript.
bool lines_follow(const Transcript& lines, const Expectation& e, std::string* why) {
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
    *why = "the program printed more after \"" + std::string(e.lines.back()) + "\"";
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: apu_public_roms_run DIRECTORY ROM_FILE_NAME\n");
    return 2;
  }
  const char* name = argv[2];
  const Expectation* e = nullptr;
  for (const Expectation& candidate : kExpectations)
    if (strcmp(candidate.rom, name) == 0) e = &candidate;
  if (!e) {
    fprintf(stderr, "[public-roms] %s has no expectation\n", name);
    return 1;
  }
  const std::string path = std::string(argv[1]) + "/" + name;
  std::vector<uint8_t> rom = read_file_bytes(path);
  if (rom.empty()) {
    printf("[public-roms] %s skipped: cannot read %s\n", name, path.c_str());
    return 0;
  }
  if (!frame_run_start(rom.data(), static_cast<uint32_t>(rom.size()))) {
    fprintf(stderr, "[public-roms] %s did not load\n", name);
    return 1;
  }
  const Transcript lines = run_program(*e);
  std::string why;
  bool ok = lines_follow(lines, *e, &why);
  if (ok && e->extra) ok = e->extra(lines, &why);
  if (ok) {
    printf("[public-roms] %s: \"%s\" (%s)\n", name, lines.back().c_str(), class_name(e->kind));
    return 0;
  }
  fprintf(stderr, "[public-roms] %s: not %s: %s; it printed:\n", name, class_name(e->kind),
          why.c_str());
  for (const std::string& line : lines) fprintf(stderr, "  %s\n", line.c_str());
  return 1;
}
