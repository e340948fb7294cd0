// tests/fuzz/fuzz_support.h
//
// What the fuzz targets share: the contract check that aborts (so libFuzzer keeps the input),
// the seed files written when QF_FUZZ_WRITE_SEEDS names a folder, and little-endian words for
// the patch formats' checksums.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#define FUZZ_CHECK(condition)                               \
  do {                                                      \
    if (!(condition)) {                                     \
      fprintf(stderr, "contract broken: %s\n", #condition); \
      abort();                                              \
    }                                                       \
  } while (0)

// One seed file: the optional leading byte (0..255; -1 for none), then the bytes. A scratch
// input for the fuzzer, not a file that matters, so it is written in place.
inline void fuzz_write_seed(const std::string& folder, const std::string& name, const void* bytes, size_t size,
                            int first_byte = -1) {
  FILE* f = fopen((folder + "/" + name).c_str(), "wb");
  if (!f) return;
  if (first_byte >= 0) fputc(first_byte, f);
  fwrite(bytes, 1, size, f);
  fclose(f);
}
inline void fuzz_write_seed(const std::string& folder, const std::string& name, const std::string& bytes) {
  fuzz_write_seed(folder, name, bytes.data(), bytes.size());
}

// For LLVMFuzzerInitialize: with QF_FUZZ_WRITE_SEEDS set, writes the target's seeds into that
// folder and ends the program; otherwise returns.
inline void fuzz_write_seeds_if_asked(void (*write_seeds)(const std::string& folder)) {
  if (const char* folder = getenv("QF_FUZZ_WRITE_SEEDS")) {
    write_seeds(folder);
    exit(0);
  }
}

inline void fuzz_put_le32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (8 * i));
}
inline uint32_t fuzz_get_le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
