// tests/support/saveload_stream.cpp
#include "support/saveload_stream.h"

#include <cstring>

// Implements the serializer's callbacks over memory. A callback receives only the SaveLoadInfo
// pointer and casts it back to its stream, so info must stay the first member of each stream
// struct. Transfers then count, append or copy out bytes.
static void counting_transfer(SaveLoadInfo* ctx, void*, size_t size) {
  reinterpret_cast<CountingStream*>(ctx)->total += size;
}

CountingStream::CountingStream() : info{counting_transfer, nullptr, kSaveLoadSave} {}

static void write_transfer(SaveLoadInfo* ctx, void* p, size_t size) {
  auto* s = reinterpret_cast<WriteStream*>(ctx);
  const uint8_t* b = static_cast<const uint8_t*>(p);
  s->bytes.insert(s->bytes.end(), b, b + size);
}

static bool write_peek(SaveLoadInfo*, size_t, void*, size_t) { return false; }

WriteStream::WriteStream() : info{write_transfer, write_peek, kSaveLoadSave} {}

static void read_transfer(SaveLoadInfo* ctx, void* p, size_t size) {
  auto* s = reinterpret_cast<ReadStream*>(ctx);
  // A failure sticks: asking for 8 bytes with 4 left copies none, zeroes the target and leaves
  // position alone, and later reads fail too.
  if (s->failed || s->position + size > s->bytes->size()) {
    s->failed = true;
    memset(p, 0, size);
    return;
  }
  memcpy(p, s->bytes->data() + s->position, size);
  s->position += size;
}

static bool read_peek(SaveLoadInfo* ctx, size_t offset, void* dst, size_t size) {
  auto* s = reinterpret_cast<ReadStream*>(ctx);
  // A peek past the end neither sets failed nor moves position.
  if (s->failed || s->position + offset + size > s->bytes->size()) return false;
  memcpy(dst, s->bytes->data() + s->position + offset, size);
  return true;
}

// Only a pointer to source is kept, so the vector must outlive the stream.
ReadStream::ReadStream(const std::vector<uint8_t>& source)
    : info{read_transfer, read_peek, kSaveLoadLoad}, bytes(&source) {}
