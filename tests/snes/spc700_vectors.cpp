// Runs the public per-instruction SPC700 vectors against the core on a flat 64 KiB RAM (no I/O
// registers, no boot-ROM overlay). Each case loads registers and RAM, runs one instruction and
// compares A, X, Y, SP, PC, PSW, every listed RAM byte and the cycle count (the length of the
// case's cycle list).
//
// Two behaviours of this core differ from the hardware the vectors were recorded on, on purpose;
// cases that differ only there are counted in a named deviation class instead of failing:
// - DIV YA,X with a quotient above 511 or X = 0: the core does a plain division (A = quotient &
//   $FF, Y = remainder; X = 0 gives A = $FF, Y = the old A), the hardware an iterative one.
// - The cycle table: EI and DI are counted as 2 cycles (hardware 3), SLEEP and STOP as 3 (the
//   vectors record 7 cycles of the halt).
//
// Usage: spc700_vectors [directory]   (default: the shared vector directory)
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "snes/spc.h"

namespace fs = std::filesystem;
using nlohmann::json;

enum Verdict { kPassed, kFailed, kDeviationDiv, kDeviationCycles };

struct RunResult {
  Verdict verdict;
  std::string detail;
};

static bool is_cycle_table_deviation(uint8_t opcode) {
  return opcode == 0xA0 || opcode == 0xC0 || opcode == 0xEF || opcode == 0xFF;
}

static void add_mismatch(std::string* detail, const char* what, unsigned got, unsigned want) {
  char line[96];
  snprintf(line, sizeof(line), " %s=%02X(want %02X)", what, got, want);
  *detail += line;
}

static RunResult run_case(const json& c, std::vector<uint8_t>& ram) {
  const json& in = c["initial"];
  const json& out = c["final"];
  for (const auto& pair : in["ram"]) ram[pair[0].get<unsigned>() & 0xFFFF] = pair[1].get<uint8_t>();

  Spc spc{};
  spc.a = in["a"].get<uint8_t>();
  spc.x = in["x"].get<uint8_t>();
  spc.y = in["y"].get<uint8_t>();
  spc.sp = in["sp"].get<uint8_t>();
  spc.pc = in["pc"].get<uint16_t>();
  spc_setPsw(&spc, in["psw"].get<uint8_t>());
  uint8_t opcode = ram[spc.pc];
  uint8_t old_a = spc.a, old_x = spc.x, old_y = spc.y;
  int cycles = spc_runOpcodeFlat(&spc, ram.data());

  std::string detail;
  bool a_ok = spc.a == out["a"].get<uint8_t>();
  bool y_ok = spc.y == out["y"].get<uint8_t>();
  uint8_t psw = spc_getPsw(&spc);
  uint8_t want_psw = out["psw"].get<uint8_t>();
  bool others_ok = true;  // everything except A, Y, N, Z and the cycle count
  if (!a_ok) add_mismatch(&detail, "A", spc.a, out["a"].get<uint8_t>());
  if (!y_ok) add_mismatch(&detail, "Y", spc.y, out["y"].get<uint8_t>());
  if (spc.x != out["x"].get<uint8_t>()) {
    add_mismatch(&detail, "X", spc.x, out["x"].get<uint8_t>());
    others_ok = false;
  }
  if (spc.sp != out["sp"].get<uint8_t>()) {
    add_mismatch(&detail, "SP", spc.sp, out["sp"].get<uint8_t>());
    others_ok = false;
  }
  if (spc.pc != out["pc"].get<uint16_t>()) {
    add_mismatch(&detail, "PC", spc.pc, out["pc"].get<uint16_t>());
    others_ok = false;
  }
  if (psw != want_psw) add_mismatch(&detail, "PSW", psw, want_psw);
  if ((psw ^ want_psw) & 0x7D) others_ok = false;  // bits other than N (7) and Z (1)
  for (const auto& pair : out["ram"]) {
    unsigned address = pair[0].get<unsigned>() & 0xFFFF;
    uint8_t want = pair[1].get<uint8_t>();
    if (ram[address] != want) {
      char what[16];
      snprintf(what, sizeof(what), "[%04X]", address);
      add_mismatch(&detail, what, ram[address], want);
      others_ok = false;
    }
  }
  int want_cycles = static_cast<int>(c["cycles"].size());
  bool cycles_ok = cycles == want_cycles;
  if (!cycles_ok) add_mismatch(&detail, "cycles", cycles, want_cycles);

  // Leave the RAM zeroed for the next case.
  for (const auto& pair : in["ram"]) ram[pair[0].get<unsigned>() & 0xFFFF] = 0;
  for (const auto& pair : out["ram"]) ram[pair[0].get<unsigned>() & 0xFFFF] = 0;

  if (detail.empty()) return {kPassed, ""};
  bool regs_ok = a_ok && y_ok && psw == want_psw && others_ok;
  if (opcode == 0x9E && others_ok && cycles_ok) {
    unsigned ya = static_cast<unsigned>(old_y) << 8 | old_a;
    if (old_x == 0 || ya / old_x > 511) return {kDeviationDiv, detail};
  }
  if (regs_ok && !cycles_ok && is_cycle_table_deviation(opcode) &&
      static_cast<uint32_t>(cycles) == spc_cyclesPerOpcode[opcode])
    return {kDeviationCycles, detail};
  return {kFailed, detail};
}

int main(int argc, char** argv) {
  fs::path dir = argc > 1 ? fs::path(argv[1]) : fs::path(QF_TESTDATA_DIR) / "spc700";
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec))
    if (entry.path().extension() == ".json") files.push_back(entry.path());
  if (ec || files.empty()) {
    fprintf(stderr, "[spc700_vectors] no vector files in %s\n", dir.string().c_str());
    return 1;
  }
  std::sort(files.begin(), files.end());

  std::vector<uint8_t> ram(0x10000, 0);
  int passed = 0, failed = 0, deviation_div = 0, deviation_cycles = 0;
  constexpr int kShownFailures = 40;
  for (const auto& path : files) {
    std::ifstream stream(path);
    json cases = json::parse(stream, nullptr, false);
    if (cases.is_discarded() || !cases.is_array()) {
      fprintf(stderr, "[spc700_vectors] %s is not a JSON array of cases\n",
              path.filename().string().c_str());
      failed++;
      continue;
    }
    for (const auto& c : cases) {
      RunResult r = run_case(c, ram);
      switch (r.verdict) {
        case kPassed: passed++; break;
        case kDeviationDiv: deviation_div++; break;
        case kDeviationCycles: deviation_cycles++; break;
        case kFailed:
          if (failed < kShownFailures)
            printf("FAIL %s:%s\n", c["name"].get<std::string>().c_str(), r.detail.c_str());
          failed++;
          break;
      }
    }
  }
  printf("deviation DIV quotient above 511 or X = 0: %d cases\n", deviation_div);
  printf("deviation cycle table (EI, DI, SLEEP, STOP): %d cases\n", deviation_cycles);
  printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
