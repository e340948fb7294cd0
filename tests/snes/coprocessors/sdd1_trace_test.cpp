// The S-DD1 decoder's per-bit trace, switched on by OSTRAVEIL_SDD1_DEBUG: the probe program
// (sdd1_trace_probe.cpp) runs in processes of its own with and without the switch, since it is
// read once per process. The test program decompresses and shows the same with the switch as
// without it, and its traced run prints every stage's lines; hand-made streams trace the bits
// worked out below from the decoder's tables.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/probe_process.h"
#include "support/sdd1_rom_fixture.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace {

ProbeResult run_probe(const std::vector<std::string>& args, bool traced, const TempDir& dir) {
  ProbeCommand command{{QF_SDD1_TRACE_PROBE}, dir.file("stdout.txt"), dir.file("stderr.txt")};
  command.argv.insert(command.argv.end(), args.begin(), args.end());
  ScopedEnv video("SDL_VIDEODRIVER", "dummy");
  ScopedEnv audio("SDL_AUDIODRIVER", "dummy");
  ScopedEnv mmc("OSTRAVEIL_MMC_MAP", nullptr);
  ScopedEnv sdd1("OSTRAVEIL_SDD1_DEBUG", traced ? "" : nullptr);  // any value, the empty one too
  return probe_run(command);
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool starts_with(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

const char* const kStageTags[] = {"[SDD1_BG_PRE]", "[SDD1_GCR_DEBUG]", "[SDD1_GCR]",
                                  "[SDD1_GRC]",    "[SDD1_BG_MID]",    "[SDD1_BG_POST]",
                                  "[SDD1_BG]",     "[SDD1_PEM]",       "[SDD1_CM]"};

bool is_stage_line(const std::string& line) {
  for (const char* tag : kStageTags)
    if (starts_with(line, tag)) return true;
  return false;
}

// The stage lines of each decoded bit, in order: a bit's lines end with its [SDD1_CM] line.
std::vector<std::vector<std::string>> bits_of(const std::string& err) {
  std::vector<std::vector<std::string>> bits(1);
  for (const std::string& line : lines_of(err)) {
    if (!is_stage_line(line)) continue;
    bits.back().push_back(line);
    if (starts_with(line, "[SDD1_CM]")) bits.emplace_back();
  }
  bits.pop_back();
  return bits;
}

}  // namespace

TEST(Sdd1Trace, TheTestProgramDecodesAlikeWithTheSwitchAndTracesEveryStage) {
  TempDir dir;
  const ProbeResult plain = run_probe({"rom", dir.file("plain.bin")}, false, dir);
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.err.find("[SDD1_"), std::string::npos) << "no trace without the switch";
  const ProbeResult traced = run_probe({"rom", dir.file("traced.bin")}, true, dir);
  ASSERT_EQ(traced.status, 0) << traced.err.substr(0, 2000);

  // What the plain run shows is the test program's picture of its tiles.
  const std::vector<uint8_t> tiles = sdd1_fixture_tiles();
  const std::vector<uint32_t> picture = sdd1_fixture_picture(tiles);
  const std::vector<uint8_t> shown = read_file_bytes(dir.file("plain.bin"));
  ASSERT_EQ(shown.size(), tiles.size() + picture.size() * 4);
  EXPECT_TRUE(std::equal(tiles.begin(), tiles.end(), shown.begin())) << "the tiles in VRAM";
  size_t wrong = 0;
  for (size_t i = 0; i < picture.size(); i++) {
    uint32_t pixel;
    memcpy(&pixel, shown.data() + tiles.size() + i * 4, 4);
    wrong += (pixel & 0xFFFFFF) != picture[i];
  }
  EXPECT_EQ(wrong, 0u) << "pixels unlike the tiles";
  EXPECT_TRUE(read_file_bytes(dir.file("traced.bin")) == shown) << "the traced run's VRAM or picture differs";

  // Every stage is traced, each line starting with its tag; the trace covers the process's first
  // 256 bits, the first of the transfer (planes 0 and 1 in turn, as the packed tiles' header
  // says), and then stops.
  const std::vector<std::string> lines = lines_of(traced.err);
  for (const char* tag : kStageTags) {
    size_t n = 0;
    for (const std::string& line : lines) n += starts_with(line, tag);
    EXPECT_GT(n, 0u) << tag;
  }
  const std::vector<std::vector<std::string>> bits = bits_of(traced.err);
  EXPECT_EQ(bits.size(), 256u);
  ASSERT_FALSE(bits.empty());
  EXPECT_TRUE(starts_with(bits.front().back(), "[SDD1_CM] bit_number=0 bitplane_type=00 contextBitsInfo=20 currBitplane=0 "))
      << bits.front().back();
  EXPECT_TRUE(starts_with(bits.back().back(), "[SDD1_CM] bit_number=255 bitplane_type=00 contextBitsInfo=20 currBitplane=1 "))
      << bits.back().back();
}

// Bits of hand-made streams (bitplane type 0x00, context setting 0x00: planes 0 and 1 in turn,
// a plane's context its parity and the bits of its history, all 0 here) with every value worked
// out from the evolution and run-count tables.
TEST(Sdd1Trace, HandMadeStreamsTraceTheirBitsAsTheTablesSay) {
  struct Case {
    const char* name;
    std::vector<std::string> stream;  // hex bytes
    size_t bit;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      // Header 0x08: the first codeword is the nibble's top bit, 1, an escape for code 0 (row 0);
      // its run-count index is that one bit (c >> 7 = 1), entry 1 = 0 MPS bits, so the bit is the
      // LPS at once: 1 XOR MPS 0. Row 0 flips its MPS and moves to its next-LPS row, 25.
      {"an escape in row 0 flips the MPS",
       {"08", "F0"},
       0,
       {"[SDD1_BG_PRE] code_number=0 MPScount=0 LPSind=0",
        "[SDD1_GCR_DEBUG] code_number=0 byte_ptr=000000 bit_count=4 byte=08 next_byte=F0",
        "[SDD1_GCR] code_number=0 codeword=8F escape=1 byte_ptr=000000 bit_count=5",
        "[SDD1_GRC] code_number=0 run_count=0 LPSind=1",
        "[SDD1_BG_MID] code_number=0 MPScount=0 LPSind=1",
        "[SDD1_BG_POST] code_number=0 MPScount=0 LPSind=0 run_ended=1",
        "[SDD1_BG] code_number=0 bit=1 run_ended=1",
        "[SDD1_PEM] context=0 status=0 code_number=0 MPS=0 bit=1 -> status=25 MPS=1",
        "[SDD1_CM] bit_number=0 bitplane_type=00 contextBitsInfo=00 currBitplane=0 prev_bits=0000 context=0 "
        "bit=1"}},
      // Header 0x00: bits 0-3 take the nibble's four 0 codewords (full runs of code 0, one MPS bit
      // each): contexts 0 and 16 go from row 0 to 25 to 26, and the input moves to byte 1. Bit 4,
      // plane 0 in context 0, row 26: code 1, whose run is spent; byte 1 = 0x80 starts with 1, an
      // escape of 1 + 1 bits, "10": run-count entry 2 = 1 MPS bit, then the LPS. The bit is that
      // MPS bit; the run goes on.
      {"a code 1 escape with a run count of 1",
       {"00", "80", "00", "00"},
       4,
       {"[SDD1_BG_PRE] code_number=1 MPScount=0 LPSind=0",
        "[SDD1_GCR_DEBUG] code_number=1 byte_ptr=000001 bit_count=0 byte=80 next_byte=00",
        "[SDD1_GCR] code_number=1 codeword=80 escape=1 byte_ptr=000001 bit_count=2",
        "[SDD1_GRC] code_number=1 run_count=1 LPSind=1",
        "[SDD1_BG_MID] code_number=1 MPScount=1 LPSind=1",
        "[SDD1_BG_POST] code_number=1 MPScount=0 LPSind=1 run_ended=0",
        "[SDD1_BG] code_number=1 bit=0 run_ended=0",
        "[SDD1_PEM] context=0 status=26 code_number=1 MPS=0 bit=0 -> status=26 MPS=0",
        "[SDD1_CM] bit_number=4 bitplane_type=00 contextBitsInfo=00 currBitplane=0 prev_bits=0000 context=0 "
        "bit=0"}},
      // Bit 5, plane 1 in context 16, also in row 26: the run of code 1 is shared, so this bit
      // takes the LPS that bit 4's codeword left, without a codeword of its own. The run ends with
      // the LPS: row 26 keeps its MPS and moves to its next-LPS row, 2.
      {"the LPS of a run another context started",
       {"00", "80", "00", "00"},
       5,
       {"[SDD1_BG_PRE] code_number=1 MPScount=0 LPSind=1",
        "[SDD1_BG_MID] code_number=1 MPScount=0 LPSind=1",
        "[SDD1_BG_POST] code_number=1 MPScount=0 LPSind=0 run_ended=1",
        "[SDD1_BG] code_number=1 bit=1 run_ended=1",
        "[SDD1_PEM] context=16 status=26 code_number=1 MPS=0 bit=1 -> status=2 MPS=0",
        "[SDD1_CM] bit_number=5 bitplane_type=00 contextBitsInfo=00 currBitplane=1 prev_bits=0000 context=16 "
        "bit=1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::vector<std::string> args = {"stream"};
    args.insert(args.end(), c.stream.begin(), c.stream.end());
    const ProbeResult run = run_probe(args, true, dir);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<std::vector<std::string>> bits = bits_of(run.err);
    ASSERT_EQ(bits.size(), 16u) << "two output bytes, one traced group per bit";
    EXPECT_EQ(bits[c.bit], c.lines);
  }
}
