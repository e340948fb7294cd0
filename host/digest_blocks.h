// host/digest_blocks.h
//
// The message framing both SHA digests share: data is cut into 64-byte blocks for a compression
// function, and the message ends with 0x80, zeros and its length in bits, big-endian, in the last
// 8 bytes of a block (an extra block when the marker and the length do not fit).
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

using DigestBlockFn = void (*)(uint32_t* state, const uint8_t* block);

// Feeds length bytes; buffer holds the unfinished block, total the bytes fed so far.
inline void digest_blocks_update(uint32_t* state, uint8_t* buffer, uint64_t* total,
                                 DigestBlockFn block, const void* data, size_t length) {
  if (length == 0) return;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  size_t used = *total % 64;
  *total += length;
  if (used) {
    size_t take = 64 - used < length ? 64 - used : length;
    memcpy(buffer + used, p, take);
    p += take;
    length -= take;
    if (used + take < 64) return;
    block(state, buffer);
  }
  for (; length >= 64; p += 64, length -= 64) block(state, p);
  if (length) memcpy(buffer, p, length);
}

// Pads, compresses the last block(s) and writes the state words big-endian into out.
inline void digest_blocks_finish(uint32_t* state, const uint8_t* buffer, uint64_t total,
                                 DigestBlockFn block, int state_words, uint8_t* out) {
  uint64_t bits = total * 8;
  size_t used = total % 64;
  uint8_t tail[128] = {};
  memcpy(tail, buffer, used);
  tail[used] = 0x80;
  size_t tail_length = used < 56 ? 64 : 128;
  for (int i = 0; i < 8; i++) tail[tail_length - 1 - i] = uint8_t(bits >> (8 * i));
  block(state, tail);
  if (tail_length == 128) block(state, tail + 64);
  for (int i = 0; i < state_words; i++) {
    out[4 * i + 0] = uint8_t(state[i] >> 24);
    out[4 * i + 1] = uint8_t(state[i] >> 16);
    out[4 * i + 2] = uint8_t(state[i] >> 8);
    out[4 * i + 3] = uint8_t(state[i]);
  }
}
