// A libFuzzer target for the ".snesmod" reader, all in memory: the central-directory walk with
// its name rule and limits, each file entry's local header, payload, inflate and CRC-32, and the
// inflate decoder on its own over the raw input. Results are checked against the reader's
// contract; a breach aborts, and libFuzzer keeps the input.
//
// With QF_FUZZ_WRITE_SEEDS=<folder> in the environment it writes a few archives there (stored,
// deflated at several levels, with folders and data-descriptor flags) and exits.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "host/crc32.h"
#include "mods/mod_archive.h"
#include "mods/zip_builder.h"

namespace {

using namespace Ostraveil;

// Entries that would make the run slow without reaching more code are passed over.
constexpr uint32_t kFuzzEntryLimit = 1 << 20;

std::string raw_deflate(const std::string& data, int level, int strategy) {
  z_stream z{};
  deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy);
  std::string out(deflateBound(&z, uLong(data.size())) + 16, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = uInt(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}


void write_seeds(const std::string& folder) {
  const std::string manifest = zip_test_manifest();
  std::string text;
  for (int i = 0; i < 300; i++) text += "line " + std::to_string(i % 17) + " of the package\n";
  int n = 0;
  for (const int level : {0, 1, 6, 9}) {
    for (const int strategy : {Z_DEFAULT_STRATEGY, Z_FIXED, Z_HUFFMAN_ONLY}) {
      ZipEntrySpec deflated;
      deflated.name = "data\\notes.txt";
      deflated.data = text;
      deflated.method = 8;
      deflated.flags = 8;  // as a streaming writer leaves it
      deflated.payload = raw_deflate(text, level, strategy);
      ZipEntrySpec tiny = deflated;
      tiny.name = "a/../tiny.bin";
      tiny.data = "x";
      tiny.payload = raw_deflate("x", level, strategy);
      fuzz_write_seed(folder, "archive" + std::to_string(n++),
                 zip_build({zip_stored("manifest.toml", manifest), zip_stored("data/", ""), deflated, tiny}));
    }
  }
  ZipBuildOptions comment;
  comment.comment = "a comment";
  fuzz_write_seed(folder, "stored", zip_build({zip_stored("manifest.toml", manifest), zip_stored("empty", "")}, comment));
  fuzz_write_seed(folder, "raw_deflate", raw_deflate(text, 9, Z_DEFAULT_STRATEGY));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_write_seeds_if_asked(write_seeds);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> archive(data, data + size);
  std::vector<ArchiveEntry> entries;
  std::string error;
  if (read_archive_entries(archive, entries, &error)) {
    FUZZ_CHECK(!entries.empty() && entries.size() <= kArchiveMaxEntries);
    bool manifest = false;
    for (const ArchiveEntry& entry : entries) {
      FUZZ_CHECK(safe_archive_name(entry.name));
      // The extraction name: components that are neither empty, "." nor "..", below the folder.
      size_t start = 0;
      while (true) {
        const size_t end = entry.path.find('/', start);
        const std::string part = entry.path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        FUZZ_CHECK(!part.empty() && part != "." && part != "..");
        if (end == std::string::npos) break;
        start = end + 1;
      }
      manifest = manifest || (entry.name == "manifest.toml" && !entry.is_directory);
      if (entry.is_directory || entry.uncompressed_size > kFuzzEntryLimit) continue;
      std::vector<uint8_t> bytes;
      if (read_archive_entry(archive, entry, bytes, &error)) {
        FUZZ_CHECK(bytes.size() == entry.uncompressed_size);
        FUZZ_CHECK(crc32_compute(bytes.data(), bytes.size()) == entry.crc32);
      } else {
        FUZZ_CHECK(!error.empty() && bytes.empty());
      }
    }
    FUZZ_CHECK(manifest);
  } else {
    FUZZ_CHECK(!error.empty());
  }
  // The decoder alone: the first two bytes choose the expected size.
  if (size >= 2) {
    const size_t expected = size_t(data[0]) << 8 | data[1];
    std::vector<uint8_t> out;
    if (inflate_deflate(data + 2, size - 2, expected, out)) FUZZ_CHECK(out.size() == expected);
    FUZZ_CHECK(out.size() <= expected);
  }
  return 0;
}
