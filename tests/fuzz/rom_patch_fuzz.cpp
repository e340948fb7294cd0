// A libFuzzer target for the ROM patch applier (IPS, and BPS through the host's applier).
//
// The first input byte chooses the source size, the size limit and two repairs: the BPS patch
// checksum and the BPS source checksum, which random bytes would almost never get right, so
// that the fuzzer reaches the BPS actions. The rest of the input is the patch. Every result is
// checked against the applier's contract; a breach aborts, and libFuzzer keeps the input.
//
// With QF_FUZZ_WRITE_SEEDS=<folder> in the environment it writes a few valid patches there and
// exits, so a run starts from inputs that get past the headers.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "host/crc32.h"
#include "runtime/rom_patch.h"
#include "support/patch_writer.h"

// The applier's file reader can stop the program on an allocation failure; nothing here reads
// files, so reaching this is a fault of its own.
[[noreturn]] void Die(const char* message) {
  fprintf(stderr, "Die: %s\n", message);
  abort();
}

namespace {

void write_seed(const std::string& folder, const char* name, uint8_t flags, const PatchBytes& patch) {
  fuzz_write_seed(folder, name, patch.data(), patch.size(), flags);
}

const size_t kSourceSizes[4] = {0, 1, 512, 4096};
const size_t kLimits[4] = {1, 4096, 65536, 16777216};

std::vector<uint8_t> source_of(size_t size) {
  std::vector<uint8_t> source(size + 1);  // never a null pointer, also for size 0
  for (size_t i = 0; i < size; i++) source[i] = uint8_t(i * 31 + 7);
  return source;
}

void write_seeds(const std::string& folder) {
  const uint8_t flags = 3 << 2 | 2 << 4 | 3;  // 4096-byte source, 64 KiB limit, both repairs
  std::vector<uint8_t> full = source_of(4096);
  const PatchBytes source(full.begin(), full.end() - 1);
  write_seed(folder, "ips_records", flags,
             IpsWriter().record(0x10, {1, 2, 3}).run(0x2000, 300, 0xEE).finish());
  write_seed(folder, "ips_truncate", flags, IpsWriter().record(0x1000, {9}).finish({0, 0x08, 0}));
  PatchBytes target = source;
  target[5] = 0x42;
  target.insert(target.end(), {1, 2, 1, 2, 1, 2});
  BpsWriter w(source.size(), target.size(), "seed");
  w.source_read(5);
  w.target_read({0x42});
  w.source_copy(4090, 6);
  w.target_read({1, 2});
  w.target_copy(4, 4096);
  write_seed(folder, "bps_actions", flags, w.finish(source, target));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_write_seeds_if_asked(write_seeds);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t flags = data[0];
  const size_t source_size = kSourceSizes[(flags >> 2) & 3];
  const size_t limit = kLimits[(flags >> 4) & 3];
  const std::vector<uint8_t> source = source_of(source_size);
  std::vector<uint8_t> patch(data + 1, data + size);

  const bool bps = patch.size() >= 19 && memcmp(patch.data(), "BPS1", 4) == 0;
  if (bps && (flags & 2))
    fuzz_put_le32(&patch[patch.size() - 12], crc32_compute(source.data(), source_size));
  if (bps && (flags & 1))
    fuzz_put_le32(&patch[patch.size() - 4], crc32_compute(patch.data(), patch.size() - 4));

  // An exact-size copy, so that AddressSanitizer sees any read past the patch's end.
  uint8_t* exact = static_cast<uint8_t*>(malloc(patch.size() ? patch.size() : 1));
  if (!patch.empty()) memcpy(exact, patch.data(), patch.size());

  uint8_t* result = reinterpret_cast<uint8_t*>(&patch);  // must be overwritten
  size_t result_length = 99;
  const int code = snes_rom_patch_apply(source.data(), source_size, exact, patch.size(), limit,
                                        &result, &result_length);
  FUZZ_CHECK(code >= 0 && code <= 5);
  if (code == 0) {
    FUZZ_CHECK(result != nullptr);
    FUZZ_CHECK(result_length <= limit);
    const int kind = snes_rom_patch_detect(exact, patch.size());
    FUZZ_CHECK(kind != 0);
    if (kind == 2) {
      FUZZ_CHECK(crc32_compute(result, result_length) == fuzz_get_le32(exact + patch.size() - 8));
    }
    volatile uint8_t sink = 0;
    for (size_t i = 0; i < result_length; i++) sink = sink + result[i];  // every byte readable
    (void)sink;
    free(result);
  } else {
    FUZZ_CHECK(result == nullptr);
    FUZZ_CHECK(result_length == 0);
  }
  free(exact);
  return 0;
}
