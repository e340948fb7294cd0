// tests/support/sdd1_encoder.h
//
// A compressor for the S-DD1's format, for tests and the benchmark: it mirrors the decoder's
// context model and probability estimation bit for bit and writes each code's runs as the
// codewords the decoder reads (a 0 for a full run of 2^n more-probable symbols, a 1 and n bits
// for a shorter run ending in a less-probable symbol: the inverse of the run count table).
// Codewords go out in the order their runs start, which is the order the decoder asks for them.
#pragma once
#include <cstdint>
#include <vector>

#include "snes/coprocessors/sdd1.h"

// The context model's two steps, as the rules state them (the tests' plain decoder shares them):
// the plane of the next bit, and the context of a bit of that plane with history p.
inline uint8_t sdd1_next_plane(uint8_t bitplane_type, uint8_t plane, uint16_t bit_number) {
  switch (bitplane_type) {
    case 0x00: return plane ^ 1;
    case 0x40: plane ^= 1; return !(bit_number & 0x7F) ? (plane + 2) & 7 : plane;
    case 0x80: plane ^= 1; return !(bit_number & 0x7F) ? plane ^ 2 : plane;
    default: return bit_number & 7;
  }
}

inline int sdd1_context_of(uint8_t plane, uint8_t context_bits, uint16_t p) {
  const int x = (plane & 1) << 4;
  switch (context_bits) {
    case 0x00: return x | ((p & 0x1C0) >> 5) | (p & 1);
    case 0x10: return x | ((p & 0x180) >> 5) | (p & 1);
    case 0x20: return x | ((p & 0xC0) >> 5) | (p & 1);
    default: return x | ((p & 0x180) >> 5) | (p & 3);
  }
}

inline std::vector<uint8_t> sdd1_encode(const std::vector<uint8_t>& data, uint8_t bitplane_type,
                                        uint8_t context_bits) {
  const uint32_t length = static_cast<uint32_t>(data.size());
  // The decoder's bit order.
  std::vector<uint8_t> bits;
  if (bitplane_type == 0xC0) {
    for (uint32_t i = 0; i < length; i++)
      for (int b = 0; b < 8; b++) bits.push_back((data[i] >> b) & 1);
  } else {
    for (uint32_t i = 0; i < length; i += 2)
      for (int b = 7; b >= 0; b--) {
        bits.push_back((data[i] >> b) & 1);
        bits.push_back(i + 1 < length ? (data[i + 1] >> b) & 1 : 0);
      }
  }
  struct Run {
    int n;
    uint32_t count;
    bool lps;
  };
  std::vector<Run> runs;
  int open[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
  uint8_t status[32] = {}, mps[32] = {};
  uint16_t prev[8] = {};
  static const uint8_t kFirstPlane[4] = {1, 7, 3, 0};
  uint8_t plane = kFirstPlane[bitplane_type >> 6];
  uint16_t bit_number = 0;
  for (uint8_t bit : bits) {
    const uint16_t p = prev[plane = sdd1_next_plane(bitplane_type, plane, bit_number)];
    const int x = sdd1_context_of(plane, context_bits, p);
    const uint8_t row = status[x];
    const int n = kSdd1EvolutionTable[row][0];
    const uint8_t symbol = bit ^ mps[x];
    if (open[n] < 0) {
      open[n] = static_cast<int>(runs.size());
      runs.push_back({n, 0, false});
    }
    Run& run = runs[open[n]];
    bool ended;
    if (symbol) {
      run.lps = true;
      ended = true;
    } else {
      ended = ++run.count == (1u << n);
    }
    if (ended) {
      open[n] = -1;
      if (symbol) {
        if (row < 2) mps[x] ^= 1;
        status[x] = kSdd1EvolutionTable[row][2];
      } else {
        status[x] = kSdd1EvolutionTable[row][1];
      }
    }
    prev[plane] = static_cast<uint16_t>((p << 1) | bit);
    bit_number++;
  }
  std::vector<uint8_t> out;
  uint32_t used = 0;
  auto put = [&](int b) {
    if (used % 8 == 0) out.push_back(0);
    if (b) out.back() |= static_cast<uint8_t>(0x80 >> (used % 8));
    used++;
  };
  for (int b = 7; b >= 4; b--) put(((bitplane_type | context_bits) >> b) & 1);
  for (const Run& run : runs) {
    if (!run.lps) {
      put(0);  // a full run (an unfinished last run reads as one too)
      continue;
    }
    put(1);
    const uint32_t target = (1u << run.n) - 1 - run.count;
    uint32_t j = 0;
    for (int b = 0; b < run.n; b++)
      if (target & (1u << b)) j |= 1u << (run.n - 1 - b);
    for (int b = run.n - 1; b >= 0; b--) put((j >> b) & 1);
  }
  return out;
}
