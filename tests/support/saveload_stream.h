// tests/support/saveload_stream.h
//
// Serializer streams for tests: one that only counts, one that writes into a byte vector and one
// that reads back from a byte vector (with peek), each noting a short read.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "snes/saveload.h"

struct CountingStream {
  SaveLoadInfo info;
  size_t total = 0;
  CountingStream();
};

struct WriteStream {
  SaveLoadInfo info;
  std::vector<uint8_t> bytes;
  WriteStream();
};

struct ReadStream {
  SaveLoadInfo info;
  const std::vector<uint8_t>* bytes;
  size_t position = 0;
  bool failed = false;
  explicit ReadStream(const std::vector<uint8_t>& source);
  bool at_end() const { return position == bytes->size(); }
};
