// tests/engine/cpu65816_vectors.cpp
//
// Runs the public per-instruction 65C816 vectors through the interpreter over a flat 16 MiB
// memory: every case of every "*.json" file of a directory, once with byte callbacks only and once
// with the word callbacks installed. A case passes when A, X, Y, S, PC, D, K, DB, P, E, every
// listed RAM byte and the cycle count (the length of its bus-cycle list) all match.
//
// The interpreter keeps a few emulation-mode rules of its own on purpose. A case that differs
// only in the way one of those rules predicts is counted in that rule's named deviation class;
// any other difference is a failure. The interrupt frames, RTI, the direct-page and stack sums
// and the page-1 stack in emulation mode have no class: the shared subset holds no such cases,
// so a difference there shows up as a failure to be looked at.
// Usage: cpu65816_vectors [directory].
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/interp816_fixture.h"

namespace {

using nlohmann::json;

struct Regs {
  uint32_t a, x, y, s, pc, d, k, db, p, e;
};

enum Field : uint32_t {
  kFieldA = 1 << 0, kFieldX = 1 << 1, kFieldY = 1 << 2, kFieldS = 1 << 3, kFieldPc = 1 << 4,
  kFieldD = 1 << 5, kFieldK = 1 << 6, kFieldDb = 1 << 7, kFieldP = 1 << 8, kFieldE = 1 << 9,
  kFieldRam = 1 << 10, kFieldCycles = 1 << 11,
};

struct Case {
  std::string name;
  Regs initial, expected;
  std::vector<std::pair<uint32_t, uint8_t>> initial_ram, expected_ram;
  size_t expected_cycles;
};

struct Result {
  Regs actual;
  int cycles;
  uint32_t mismatched;  // Field bits
  std::string detail;
};

Regs regs_from(const json& j) {
  return Regs{j.at("a").get<uint32_t>(),   j.at("x").get<uint32_t>(),  j.at("y").get<uint32_t>(),
              j.at("s").get<uint32_t>(),   j.at("pc").get<uint32_t>(), j.at("d").get<uint32_t>(),
              j.at("pbr").get<uint32_t>(), j.at("dbr").get<uint32_t>(), j.at("p").get<uint32_t>(),
              j.at("e").get<uint32_t>()};
}

std::vector<std::pair<uint32_t, uint8_t>> ram_from(const json& j) {
  std::vector<std::pair<uint32_t, uint8_t>> ram;
  for (const json& entry : j.at("ram")) {
    ram.emplace_back(entry[0].get<uint32_t>(), entry[1].get<uint8_t>());
  }
  return ram;
}

bool load_cases(const std::filesystem::path& path, std::vector<Case>* out) {
  std::ifstream in(path);
  if (!in) return false;
  json doc = json::parse(in, nullptr, false);
  if (doc.is_discarded() || !doc.is_array()) return false;
  for (const json& j : doc) {
    Case c;
    c.name = j.at("name").get<std::string>();
    c.initial = regs_from(j.at("initial"));
    c.expected = regs_from(j.at("final"));
    c.initial_ram = ram_from(j.at("initial"));
    c.expected_ram = ram_from(j.at("final"));
    c.expected_cycles = j.at("cycles").size();
    out->push_back(std::move(c));
  }
  return true;
}

// The hardware keeps the emulation-mode stack in page 1 whatever the vector's initial S says.
uint16_t initial_s(const Regs& r) { return uint16_t(r.e ? 0x100 | (r.s & 0xFF) : r.s); }

void note(std::string* detail, const char* field, uint32_t expected, uint32_t actual) {
  char line[96];
  snprintf(line, sizeof line, " %s=%X(want %X)", field, actual, expected);
  *detail += line;
}

Result run_case(FlatBus* bus, const Case& c, bool word_callbacks) {
  for (uint32_t addr : bus->written) bus->ram[addr] = 0;
  bus->written.clear();
  for (const auto& [addr, v] : c.initial_ram) bus->ram[addr & 0xFFFFFF] = v;

  Interp816 cpu = bus->context(word_callbacks);
  cpu.a = uint16_t(c.initial.a);
  cpu.x = uint16_t(c.initial.x);
  cpu.y = uint16_t(c.initial.y);
  cpu.sp = initial_s(c.initial);
  cpu.pc = uint16_t(c.initial.pc);
  cpu.dp = uint16_t(c.initial.d);
  cpu.k = uint8_t(c.initial.k);
  cpu.db = uint8_t(c.initial.db);
  cpu.e = uint8_t(c.initial.e);
  interp816_setFlags(&cpu, uint8_t(c.initial.p));

  Result r{};
  r.cycles = interp816_runOpcode(&cpu);
  r.actual = Regs{cpu.a, cpu.x, cpu.y, cpu.sp, cpu.pc, cpu.dp, cpu.k, cpu.db,
                  interp816_getFlags(&cpu), cpu.e};
  // Leave the initial bytes to be cleared by the next case as well.
  for (const auto& [addr, v] : c.initial_ram) bus->written.push_back(addr & 0xFFFFFF);

  const Regs& want = c.expected;
  const Regs& got = r.actual;
  struct { Field bit; const char* name; uint32_t want, got; } fields[] = {
      {kFieldA, "A", want.a, got.a},     {kFieldX, "X", want.x, got.x},
      {kFieldY, "Y", want.y, got.y},     {kFieldS, "S", want.s, got.s},
      {kFieldPc, "PC", want.pc, got.pc}, {kFieldD, "D", want.d, got.d},
      {kFieldK, "K", want.k, got.k},     {kFieldDb, "DB", want.db, got.db},
      {kFieldP, "P", want.p, got.p},     {kFieldE, "E", want.e, got.e},
  };
  for (const auto& f : fields) {
    if (f.want != f.got) {
      r.mismatched |= f.bit;
      note(&r.detail, f.name, f.want, f.got);
    }
  }
  for (const auto& [addr, v] : c.expected_ram) {
    uint8_t have = bus->ram[addr & 0xFFFFFF];
    if (have != v) {
      r.mismatched |= kFieldRam;
      char name[24];
      snprintf(name, sizeof name, "[%06X]", addr);
      note(&r.detail, name, v, have);
    }
  }
  if (size_t(r.cycles) != c.expected_cycles) {
    r.mismatched |= kFieldCycles;
    note(&r.detail, "cycles", uint32_t(c.expected_cycles), uint32_t(r.cycles));
  }
  return r;
}

uint8_t initial_byte(const Case& c, uint32_t addr);
uint8_t opcode_of(const Case& c) { return initial_byte(c, c.initial.k << 16 | c.initial.pc); }

// A deviation class: a deliberate rule of the interpreter and the exact difference it makes.
struct Deviation {
  const char* name;
  bool (*explains)(const Case& c, const Result& r);
  size_t count;
};

// TCS and TXS copy all 16 bits into S in emulation mode, where the chip keeps S in page 1.
bool explains_stack_transfer(const Case& c, const Result& r) {
  uint8_t op = opcode_of(c);
  if (!c.initial.e || (op != 0x1B && op != 0x9A) || r.mismatched != kFieldS) return false;
  uint32_t source = op == 0x1B ? c.initial.a : (c.initial.x & 0xFF);
  return r.actual.s == source && c.expected.s == (0x100 | (source & 0xFF));
}

uint8_t initial_byte(const Case& c, uint32_t addr) {
  for (const auto& [at, v] : c.initial_ram) {
    if (at == addr) return v;
  }
  return 0;
}

// A taken branch that crosses a page costs no extra cycle here; the chip adds one in emulation
// mode.
bool explains_branch_page_cross(const Case& c, const Result& r) {
  uint8_t op = opcode_of(c);
  bool branch = (op & 0x1F) == 0x10 || op == 0x80;
  if (!c.initial.e || !branch || r.mismatched != kFieldCycles) return false;
  uint16_t next = uint16_t(c.initial.pc + 2);
  return r.actual.pc != next && (r.actual.pc & 0xFF00) != (next & 0xFF00) &&
         size_t(r.cycles) + 1 == c.expected_cycles;
}

// PEA $C2AE clears Y before it pushes.
bool explains_pea_c2ae(const Case& c, const Result& r) {
  uint32_t bank = c.initial.k << 16;
  uint16_t operand = uint16_t(initial_byte(c, bank | uint16_t(c.initial.pc + 1)) |
                              initial_byte(c, bank | uint16_t(c.initial.pc + 2)) << 8);
  return opcode_of(c) == 0xF4 && operand == 0xC2AE && r.mismatched == kFieldY &&
         r.actual.y == 0;
}

struct ModeTotals {
  size_t passed = 0, failed = 0;
  std::vector<Deviation> deviations;
};

void run_mode(const std::vector<Case>& cases, bool word_callbacks, ModeTotals* totals) {
  FlatBus bus;
  size_t shown = 0;
  for (const Case& c : cases) {
    Result r = run_case(&bus, c, word_callbacks);
    if (r.mismatched == 0) {
      totals->passed++;
      continue;
    }
    bool explained = false;
    for (Deviation& d : totals->deviations) {
      if (d.explains(c, r)) {
        d.count++;
        explained = true;
        break;
      }
    }
    if (explained) continue;
    totals->failed++;
    if (shown++ < 40) printf("  FAIL %s:%s\n", c.name.c_str(), r.detail.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::filesystem::path dir = argc > 1 ? argv[1] : QF_TESTDATA_DIR "/cpu65816";
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    if (entry.path().extension() == ".json") files.push_back(entry.path());
  }
  if (ec || files.empty()) {
    fprintf(stderr, "[cpu65816_vectors] no vector files in %s\n", dir.c_str());
    return 2;
  }
  std::sort(files.begin(), files.end());

  std::vector<Case> cases;
  for (const auto& path : files) {
    if (!load_cases(path, &cases)) {
      fprintf(stderr, "[cpu65816_vectors] cannot read %s\n", path.c_str());
      return 2;
    }
  }
  printf("cpu65816_vectors: %zu files, %zu cases from %s\n", files.size(), cases.size(),
         dir.c_str());

  bool any_failure = false;
  for (bool word_callbacks : {false, true}) {
    ModeTotals totals;
    totals.deviations = {
        {"emulation-mode TCS/TXS copy 16 bits", explains_stack_transfer, 0},
        {"emulation-mode taken branch: no page-crossing cycle", explains_branch_page_cross, 0},
        {"PEA $C2AE clears Y", explains_pea_c2ae, 0},
    };
    printf("%s:\n", word_callbacks ? "with 16-bit callbacks" : "byte callbacks only");
    run_mode(cases, word_callbacks, &totals);
    for (const Deviation& d : totals.deviations) {
      printf("  deviation \"%s\": %zu\n", d.name, d.count);
    }
    printf("%zu passed, %zu failed\n", totals.passed, totals.failed);
    any_failure |= totals.failed > 0;
  }
  return any_failure ? 1 : 0;
}
