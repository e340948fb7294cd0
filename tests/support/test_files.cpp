// tests/support/test_files.cpp
#include "support/test_files.h"

#include <cstdio>
#include <cstdlib>

#include "host/util.h"

std::vector<uint8_t> read_file_bytes(const std::string& path) {
  size_t length = 0;
  uint8_t* data = ReadWholeFile(path.c_str(), &length);
  if (!data) return {};
  std::vector<uint8_t> bytes(data, data + length);
  // The buffer from ReadWholeFile is the caller's to free; the vector already holds its own copy.
  free(data);
  return bytes;
}

std::string read_file_text(const std::string& path) {
  const std::vector<uint8_t> bytes = read_file_bytes(path);
  // Built from the iterator range, so a zero byte does not end the text early.
  return std::string(bytes.begin(), bytes.end());
}

std::vector<uint8_t> read_test_rom(const char* name) {
  const std::string path = std::string(QF_TEST_ROM_DIR) + "/" + name;
  std::vector<uint8_t> data = read_file_bytes(path);
  // A zero-length file also arrives here as empty and is reported as missing.
  if (data.empty()) fprintf(stderr, "[test] missing test ROM %s (built by qf_test_roms)\n", path.c_str());
  return data;
}
