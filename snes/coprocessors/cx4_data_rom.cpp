// snes/coprocessors/cx4_data_rom.cpp
//
// The HG51B's data ROM: 1,024 constants of 24 bits (reciprocals, square roots, sine, arcsine,
// tangent and cosine tables) that its programs read with RDROM. No file is needed: the table is
// computed from closed forms when the cartridge is loaded. Whether double-precision maths gives
// the chip's exact values depends on the platform's maths library, so the loader also looks for a
// dump of the real table and compares; a dump that differs wins and the difference is reported.
#include <cmath>
#include <initializer_list>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/env_switch.h"
#include "snes/coprocessors/cx4.h"

namespace {

constexpr int kDumpBytes = 3072;

// floor(sqrt(n)) in integers: Newton's iteration from above, then a final correction.
uint64_t integer_sqrt(uint64_t n) {
  uint64_t x = (n + 1) / 2;
  while (x > 0) {
    const uint64_t next = (x + n / x) / 2;
    if (next >= x) break;
    x = next;
  }
  while ((x + 1) * (x + 1) <= n) x++;
  while (x * x > n) x--;
  return x;
}

void compute_table(uint32_t* t) {
  const double pi = 3.141592653589793;
  t[0] = 0xFFFFFF;
  for (uint32_t i = 1; i < 256; i++) t[i] = 0x800000 / i;
  t[256] = 0;
  for (uint64_t k = 1; k < 256; k++) t[256 + k] = static_cast<uint32_t>(integer_sqrt(k << 40));
  for (int k = 0; k < 128; k++) {
    t[512 + k] = static_cast<uint32_t>(std::floor(std::sin(k * pi / 256) * 16777216.0));
    t[640 + k] = static_cast<uint32_t>(std::floor(std::asin(k / 128.0) * 5340353.715440872));
    t[768 + k] = static_cast<uint32_t>(std::floor(std::tan(k * pi / 256) * 65536.0));
    const double c = std::floor(std::cos(k * pi / 256) * 16777216.0);
    t[896 + k] = c > 16777215.0 ? 0xFFFFFF : static_cast<uint32_t>(c);
  }
  // The chip's values where double precision lands one below (tan of pi/4) or elsewhere.
  t[832] = 0x10000;
  t[960] = 11863283;
  for (int i = 0; i < 1024; i++) t[i] &= 0xFFFFFF;
}

}  // namespace

void cx4_synthesize_data_rom(Cx4* cx4) {
  if (cx4) compute_table(cx4->data_rom);
}

int cx4_verify_against_file(Cx4* cx4, const char* path) {
  if (!cx4 || !path) return 0;
  FILE* f = fopen(path, "rb");
  if (!f) return 0;
  uint8_t bytes[kDumpBytes];
  const size_t got = fread(bytes, 1, sizeof(bytes), f);
  fclose(f);
  if (got < sizeof(bytes)) {
    fprintf(stderr, "[cx4] %s is %u bytes, expected 3072 \xE2\x80\x94 ignoring\n", path,
            static_cast<unsigned>(got));
    return 0;
  }
  uint32_t file_table[1024];
  unsigned differences = 0, first = 0;
  for (int i = 0; i < 1024; i++) {
    file_table[i] = bytes[i * 3] | bytes[i * 3 + 1] << 8 | uint32_t(bytes[i * 3 + 2]) << 16;
    if (file_table[i] != cx4->data_rom[i] && differences++ == 0) first = static_cast<unsigned>(i);
  }
  if (differences == 0) {
    fprintf(stderr, "[cx4] data ROM synthesis VERIFIED bit-exact against %s (1024/1024)\n", path);
    return 1;
  }
  fprintf(stderr,
          "\n[cx4] ***  SYNTHESIS MISMATCH  ***\n"
          "[cx4] %u of 1024 synthesized entries differ from %s (first at %u:\n"
          "[cx4] synth=%#08x file=%#08x). Trusting the FILE and continuing.\n"
          "[cx4] This means the closed-form model is wrong on this platform's\n"
          "[cx4] maths library; please report the library and its version.\n\n",
          differences, path, first, cx4->data_rom[first], file_table[first]);
  memcpy(cx4->data_rom, file_table, sizeof(file_table));
  return 1;
}

int cx4_load_firmware(Cx4* cx4, const char* rom_path) {
  if (!cx4) return 0;
  compute_table(cx4->data_rom);
  cx4->data_rom_ready = 1;
  if (const char* env = env_nonempty_text("OSTRAVEIL_CX4_ROM"))
    if (cx4_verify_against_file(cx4, env)) return 1;
  for (const char* name : {"cx4.rom", "cx4.data.rom", "firmware/cx4.rom"})
    if (cx4_verify_against_file(cx4, name)) return 1;
  if (rom_path && rom_path[0] && strlen(rom_path) <= 1007) {
    const std::string path(rom_path);
    const size_t slash = path.find_last_of("/\\");
    const std::string beside = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + "cx4.rom";
    if (cx4_verify_against_file(cx4, beside.c_str())) return 1;
  }
  fprintf(stderr,
          "[cx4] data ROM synthesized from closed forms (no cx4.rom present to cross-check against; "
          "none is required)\n");
  return 1;
}

uint32_t cx4_firmware_loaded(const Cx4* cx4) { return cx4 ? cx4->data_rom_ready : 0; }
