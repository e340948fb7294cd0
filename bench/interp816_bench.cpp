// bench/interp816_bench.cpp
//
// Interpreter throughput over a flat 16 MiB memory: a guest loop that mixes 8- and 16-bit loads
// and stores, binary and decimal ADC/SBC, branches, JSR/RTS, indexed, indirect and long-indirect
// modes and a block move. Runs it with byte callbacks only and with the word callbacks, and
// reports guest instructions per second for each; the headline is the slower of the two.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine/interp816.h"

namespace {

std::vector<uint8_t> s_memory(1u << 24);

uint8_t bench_read8(void* mem, uint32_t addr) { return static_cast<uint8_t*>(mem)[addr]; }
void bench_write8(void* mem, uint32_t addr, uint8_t v) { static_cast<uint8_t*>(mem)[addr] = v; }
bool bench_read16(void* mem, uint32_t lo, uint32_t hi, uint16_t* out) {
  auto* m = static_cast<uint8_t*>(mem);
  *out = uint16_t(m[lo] | m[hi] << 8);
  return true;
}
uint8_t bench_write16(void* mem, uint32_t lo, uint32_t hi, uint16_t v, uint32_t) {
  auto* m = static_cast<uint8_t*>(mem);
  m[lo] = uint8_t(v);
  m[hi] = uint8_t(v >> 8);
  return 1;
}

// Just enough of an assembler to place the loop: bytes, labels and 8-bit branch fix-ups.
struct Emitter {
  uint32_t pc;
  void b(std::initializer_list<uint8_t> bytes) {
    for (uint8_t v : bytes) s_memory[pc++] = v;
  }
  void w(uint8_t op, uint16_t v) { b({op, uint8_t(v), uint8_t(v >> 8)}); }
  void branch(uint8_t op, uint32_t target) {
    b({op, uint8_t(int(target) - int(pc + 2))});
  }
};

constexpr uint32_t kStart = 0x008000;
constexpr uint32_t kSub = 0x009000;

void build_program() {
  Emitter e{kStart};
  e.b({0x18, 0xFB});          // CLC; XCE: native mode
  e.b({0xC2, 0x30});          // REP #$30
  e.w(0xA9, 0x1FFF);          // LDA #$1FFF
  e.b({0x1B});                // TCS
  e.w(0xA9, 0x0000);          // LDA #0
  e.b({0x5B});                // TCD
  e.w(0xA9, 0x2100);          // LDA #$2100
  e.b({0x85, 0x10});          // STA $10: (dp) pointer
  e.w(0xA9, 0x4000);          // LDA #$4000
  e.b({0x85, 0x12});          // STA $12: [dp] pointer $7E:4000
  e.b({0xE2, 0x20, 0xA9, 0x7E, 0x85, 0x14, 0xC2, 0x20});  // SEP #$20; LDA #$7E; STA $14; REP #$20
  uint32_t outer = e.pc;
  // 16-bit section: 32 iterations.
  e.w(0xA2, 0x0000);          // LDX #0
  e.w(0xA0, 0x0000);          // LDY #0
  uint32_t l1 = e.pc;
  e.w(0xBD, 0x2000);          // LDA $2000,X
  e.b({0x18});                // CLC
  e.w(0x69, 0x1234);          // ADC #$1234
  e.w(0x9D, 0x3000);          // STA $3000,X
  e.b({0xB1, 0x10});          // LDA ($10),Y
  e.b({0xE5, 0x16});          // SBC $16
  e.b({0x97, 0x12});          // STA [$12],Y
  e.b({0xE8, 0xE8, 0xC8, 0xC8});  // INX; INX; INY; INY
  e.w(0xE0, 0x0040);          // CPX #$40
  e.branch(0xD0, l1);         // BNE
  // 8-bit decimal section: 32 iterations.
  e.b({0xE2, 0x20, 0xF8});    // SEP #$20; SED
  e.w(0xA2, 0x0000);          // LDX #0
  uint32_t l2 = e.pc;
  e.w(0xBD, 0x2000);          // LDA $2000,X
  e.b({0x18});                // CLC
  e.w(0x7D, 0x3000);          // ADC $3000,X
  e.w(0x9D, 0x4000);          // STA $4000,X
  e.b({0x38, 0xE9, 0x15});    // SEC; SBC #$15
  e.b({0x85, 0x18});          // STA $18
  e.b({0xE8});                // INX
  e.w(0xE0, 0x0020);          // CPX #$20
  e.branch(0xD0, l2);         // BNE
  e.b({0xD8, 0xC2, 0x20});    // CLD; REP #$20
  // Subroutine calls: 16 iterations.
  e.w(0xA2, 0x0010);          // LDX #16
  uint32_t l3 = e.pc;
  e.w(0x20, uint16_t(kSub));  // JSR sub
  e.b({0xCA});                // DEX
  e.branch(0xD0, l3);         // BNE
  // Block move of 64 bytes.
  e.w(0xA9, 0x003F);          // LDA #63
  e.w(0xA2, 0x2000);          // LDX #$2000
  e.w(0xA0, 0x5000);          // LDY #$5000
  e.b({0x54, 0x00, 0x00});    // MVN $00,$00
  e.w(0x4C, uint16_t(outer)); // JMP outer

  Emitter s{kSub};
  s.b({0x48});                // PHA
  s.b({0xA5, 0x16});          // LDA $16
  s.b({0x0A});                // ASL A
  s.b({0x1A});                // INC A
  s.b({0x85, 0x16});          // STA $16
  s.b({0x68});                // PLA
  s.b({0x60});                // RTS

  for (uint32_t i = 0; i < 0x100; i++) s_memory[0x2000 + i] = uint8_t(i * 7 + 3);
}

double run(bool word_callbacks, uint64_t steps) {
  Interp816* cpu = interp816_init(s_memory.data(), bench_read8, bench_write8);
  if (word_callbacks) {
    cpu->read16 = bench_read16;
    cpu->write16 = bench_write16;
  }
  cpu->pc = uint16_t(kStart);
  cpu->e = 1;
  cpu->mf = cpu->xf = cpu->i = 1;
  cpu->sp = 0x01FF;
  auto t0 = std::chrono::steady_clock::now();
  uint64_t cycles = 0;
  for (uint64_t n = 0; n < steps; n++) cycles += interp816_runOpcode(cpu);
  auto t1 = std::chrono::steady_clock::now();
  double seconds = std::chrono::duration<double>(t1 - t0).count();
  // Keep the result observable so the loop is not optimized away.
  if (cycles == 0 || cpu->stopped) fprintf(stderr, "[bench] guest stopped\n");
  interp816_free(cpu);
  return double(steps) / seconds;
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t steps = argc > 1 ? strtoull(argv[1], nullptr, 0) : 200000000ull;
  build_program();
  run(false, steps / 20);  // warm up caches and branch predictors
  double best_bytes = 0, best_words = 0;
  for (int round = 0; round < 3; round++) {
    double bytes = run(false, steps);
    double words = run(true, steps);
    if (bytes > best_bytes) best_bytes = bytes;
    if (words > best_words) best_words = words;
  }
  // The loop must really have run: the block move copied its 64 bytes and nothing hit BRK.
  for (uint32_t i = 0; i < 64; i++) {
    if (s_memory[0x5000 + i] != s_memory[0x2000 + i] || interp816_brk_report_count() != 0) {
      fprintf(stderr, "[bench] the guest program did not run as built\n");
      return 1;
    }
  }
  if (getenv("OSTRAVEIL_INTERP_OPCODE_HIST")) interp816_opcode_hist_dump();
  printf("byte callbacks:   %.1f Minstr/s, %.2f ns/instr\n", best_bytes / 1e6, 1e9 / best_bytes);
  printf("16-bit callbacks: %.1f Minstr/s, %.2f ns/instr\n", best_words / 1e6, 1e9 / best_words);
  printf("headline: the slower of the two, best of 3 rounds of %llu steps\n",
         static_cast<unsigned long long>(steps));
  double headline = best_bytes < best_words ? best_bytes : best_words;
  printf("interp816_bench: %.1f Minstr/s\n", headline / 1e6);
  return 0;
}
