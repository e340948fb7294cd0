// snes/coprocessors/sdd1_decoder.cpp
//
// The S-DD1's decompressor: an adaptive bit-level context model over Golomb-coded runs. Each of
// 32 contexts (bitplane parity and neighbouring bits of the same plane) keeps a row of the
// evolution table, which names one of eight run codes; the code's current run yields the bits.
// The output logic turns the bit stream into planar tile bytes. Pure computation over a byte
// source (a memory buffer, or the cartridge ROM through the MMC), with fixed-size state only: one
// DMA may ask for 65,536 bytes, half a million bits through the whole chain.
#include <cstdio>
#include <cstring>

#include "snes/coprocessors/sdd1.h"

const uint8_t kSdd1EvolutionTable[33][3] = {
    {0, 25, 25}, {0, 2, 1},   {0, 3, 1},   {0, 4, 2},   {0, 5, 3},   {1, 6, 4},   {1, 7, 5},
    {1, 8, 6},   {1, 9, 7},   {2, 10, 8},  {2, 11, 9},  {2, 12, 10}, {2, 13, 11}, {3, 14, 12},
    {3, 15, 13}, {3, 16, 14}, {3, 17, 15}, {4, 18, 16}, {4, 19, 17}, {5, 20, 18}, {5, 21, 19},
    {6, 22, 20}, {6, 23, 21}, {7, 24, 22}, {7, 24, 23}, {0, 26, 1},  {1, 27, 2},  {2, 28, 4},
    {3, 29, 8},  {4, 30, 12}, {5, 31, 16}, {6, 32, 18}, {7, 24, 22},
};

// Entry i in [2^k, 2^(k+1)) is (2^k - 1) minus (i - 2^k) with its k bits reversed.
static constexpr uint8_t run_count_entry(int i) {
  if (i == 0) return 0;
  int k = 0;
  while ((2 << k) <= i) k++;
  const int j = i - (1 << k);
  int reversed = 0;
  for (int b = 0; b < k; b++)
    if (j & (1 << b)) reversed |= 1 << (k - 1 - b);
  return static_cast<uint8_t>(((1 << k) - 1) - reversed);
}

const uint8_t kSdd1RunCountTable[256] = {
#define R(i) run_count_entry(i)
#define R8(i) R(i), R(i + 1), R(i + 2), R(i + 3), R(i + 4), R(i + 5), R(i + 6), R(i + 7)
#define R64(i) R8(i), R8(i + 8), R8(i + 16), R8(i + 24), R8(i + 32), R8(i + 40), R8(i + 48), R8(i + 56)
    R64(0), R64(64), R64(128), R64(192)
#undef R64
#undef R8
#undef R
};

// The per-bit trace of the debug switch, for the first bits of the process (a whole transfer
// would print half a million lines). It reads the state only, so the bits do not depend on it.
static int s_bit_trace_left = -1;

uint8_t sdd1_read_from_buf(Sdd1Decoder* d) {
  return d->byte_ptr < d->source_size ? d->source_buffer[d->byte_ptr] : 0;
}

// The byte at the decoder's position plus delta (24-bit wrap for the ROM source).
static inline uint8_t read_at(Sdd1Decoder* d, uint32_t delta) {
  const uint32_t saved = d->byte_ptr;
  d->byte_ptr = (saved + delta) & 0xFFFFFF;
  const uint8_t value = d->read(d);
  d->byte_ptr = saved;
  return value;
}

// The two input bytes a codeword may span, read through the source once per position.
static inline void fetch_pair(Sdd1Decoder* d, uint8_t* first, uint8_t* second) {
  if (!d->cache_valid || d->cached_ptr != d->byte_ptr) {
    if (d->cache_valid && ((d->cached_ptr + 1) & 0xFFFFFF) == d->byte_ptr) {
      d->cached[0] = d->cached[1];
    } else {
      d->cached[0] = d->read(d);
    }
    d->cached[1] = read_at(d, 1);
    d->cached_ptr = d->byte_ptr;
    d->cache_valid = 1;
  }
  *first = d->cached[0];
  *second = d->cached[1];
}

void sdd1_prepareDecomp(Sdd1Decoder* d) {
  if (s_bit_trace_left < 0) s_bit_trace_left = sdd1_debug_on() ? 256 : 0;
  const uint8_t header = d->read(d);
  d->bit_count = 4;
  memset(d->MPScount, 0, sizeof d->MPScount);
  memset(d->LPSind, 0, sizeof d->LPSind);
  memset(d->status, 0, sizeof d->status);
  memset(d->MPS, 0, sizeof d->MPS);
  memset(d->prev_bits, 0, sizeof d->prev_bits);
  d->bit_number = 0;
  d->cache_valid = 0;
  d->bitplane_type = header & 0xC0;
  d->contextBitsInfo = header & 0x30;
  static const uint8_t kFirstPlane[4] = {1, 7, 3, 0};
  d->currBitplane = kFirstPlane[d->bitplane_type >> 6];
}

// The Golomb code reader: the next codeword of code number n sets up that code's run.
[[gnu::noinline]] static void read_codeword(Sdd1Decoder* d, int n) {
  uint8_t first, second;
  fetch_pair(d, &first, &second);
  uint8_t c = static_cast<uint8_t>(first << d->bit_count);
  d->bit_count++;
  if (c & 0x80) {
    c = static_cast<uint8_t>(c | (second >> (9 - d->bit_count)));
    d->bit_count = static_cast<uint8_t>(d->bit_count + n);
    d->LPSind[n] = 1;
    d->MPScount[n] = kSdd1RunCountTable[c >> (7 - n)];
  } else {
    d->MPScount[n] = static_cast<uint8_t>(1u << n);
  }
  if (d->bit_count & 8) {
    d->byte_ptr = (d->byte_ptr + 1) & 0xFFFFFF;
    d->bit_count &= 7;
  }
}

// One bit of code n's run; *ended tells whether the run is over.
[[gnu::always_inline]] static inline uint8_t get_run_bit(Sdd1Decoder* d, int n, bool* ended) {
  if (!d->MPScount[n] && !d->LPSind[n]) read_codeword(d, n);
  if (d->MPScount[n]) {
    const uint8_t left = --d->MPScount[n];
    *ended = !left && !d->LPSind[n];
    return 0;
  }
  d->LPSind[n] = 0;
  *ended = true;
  return 1;
}

[[gnu::always_inline]] static inline uint8_t estimate(Sdd1Decoder* d, int x) {
  const uint8_t row = d->status[x];
  const uint8_t mps = d->MPS[x];
  bool ended;
  const uint8_t bit = get_run_bit(d, kSdd1EvolutionTable[row][0], &ended);
  if (ended) {
    if (bit) {
      if (row < 2) d->MPS[x] ^= 1;
      d->status[x] = kSdd1EvolutionTable[row][2];
    } else {
      d->status[x] = kSdd1EvolutionTable[row][1];
    }
  }
  return bit ^ mps;
}


static void trace_bit(Sdd1Decoder* d, int x, uint8_t bit) {
  s_bit_trace_left--;
  fprintf(stderr,
          "[SDD1_CM] bit_number=%u currBitplane=%u context=%d status=%u MPS=%u byte_ptr=%06X "
          "bit_count=%u bit=%u\n",
          d->bit_number, d->currBitplane, x, d->status[x], d->MPS[x], d->byte_ptr, d->bit_count, bit);
}

// The context model for one bitplane type and context setting (known for a whole transfer, so
// each pair gets its own copy of the loop).
template <int kType, int kCtx>
static inline uint8_t get_bit_of(Sdd1Decoder* d) {
  if constexpr (kType == 0x00) {
    d->currBitplane ^= 1;
  } else if constexpr (kType == 0x40) {
    d->currBitplane ^= 1;
    if (!(d->bit_number & 0x7F)) d->currBitplane = (d->currBitplane + 2) & 7;
  } else if constexpr (kType == 0x80) {
    d->currBitplane ^= 1;
    if (!(d->bit_number & 0x7F)) d->currBitplane ^= 2;
  } else {
    d->currBitplane = d->bit_number & 7;
  }
  const uint16_t p = d->prev_bits[d->currBitplane];
  int x = (d->currBitplane & 1) << 4;
  if constexpr (kCtx == 0x00) x |= ((p & 0x1C0) >> 5) | (p & 1);
  else if constexpr (kCtx == 0x10) x |= ((p & 0x180) >> 5) | (p & 1);
  else if constexpr (kCtx == 0x20) x |= ((p & 0xC0) >> 5) | (p & 1);
  else x |= ((p & 0x180) >> 5) | (p & 3);
  const uint8_t bit = estimate(d, x);
  if (s_bit_trace_left > 0) [[unlikely]]
    trace_bit(d, x, bit);
  d->prev_bits[d->currBitplane] = static_cast<uint16_t>((p << 1) | bit);
  d->bit_number++;
  return bit;
}

template <int kType, int kCtx>
static void launch(Sdd1Decoder* d, uint8_t* out, uint32_t length) {
  if constexpr (kType == 0xC0) {
    for (uint32_t i = 0; i < length; i++) {
      uint8_t byte = 0;
      for (int b = 0; b < 8; b++) byte = static_cast<uint8_t>(byte | (get_bit_of<kType, kCtx>(d) << b));
      out[i] = byte;
    }
  } else {
    for (uint32_t i = 0; i < length; i += 2) {
      uint8_t first = 0, second = 0;
      for (int b = 7; b >= 0; b--) {
        first = static_cast<uint8_t>(first | (get_bit_of<kType, kCtx>(d) << b));
        second = static_cast<uint8_t>(second | (get_bit_of<kType, kCtx>(d) << b));
      }
      out[i] = first;
      if (i + 1 < length) out[i + 1] = second;
    }
  }
}

template <int kType>
static void launch_type(Sdd1Decoder* d, uint8_t* out, uint32_t length) {
  switch (d->contextBitsInfo) {
    case 0x00: launch<kType, 0x00>(d, out, length); break;
    case 0x10: launch<kType, 0x10>(d, out, length); break;
    case 0x20: launch<kType, 0x20>(d, out, length); break;
    default: launch<kType, 0x30>(d, out, length); break;
  }
}

uint8_t sdd1_cm_getBit(Sdd1Decoder* d) {
  switch (d->bitplane_type) {
    case 0x00: return d->contextBitsInfo == 0x00 ? get_bit_of<0x00, 0x00>(d) : d->contextBitsInfo == 0x10 ? get_bit_of<0x00, 0x10>(d) : d->contextBitsInfo == 0x20 ? get_bit_of<0x00, 0x20>(d) : get_bit_of<0x00, 0x30>(d);
    case 0x40: return d->contextBitsInfo == 0x00 ? get_bit_of<0x40, 0x00>(d) : d->contextBitsInfo == 0x10 ? get_bit_of<0x40, 0x10>(d) : d->contextBitsInfo == 0x20 ? get_bit_of<0x40, 0x20>(d) : get_bit_of<0x40, 0x30>(d);
    case 0x80: return d->contextBitsInfo == 0x00 ? get_bit_of<0x80, 0x00>(d) : d->contextBitsInfo == 0x10 ? get_bit_of<0x80, 0x10>(d) : d->contextBitsInfo == 0x20 ? get_bit_of<0x80, 0x20>(d) : get_bit_of<0x80, 0x30>(d);
    default: return d->contextBitsInfo == 0x00 ? get_bit_of<0xC0, 0x00>(d) : d->contextBitsInfo == 0x10 ? get_bit_of<0xC0, 0x10>(d) : d->contextBitsInfo == 0x20 ? get_bit_of<0xC0, 0x20>(d) : get_bit_of<0xC0, 0x30>(d);
  }
}

void sdd1_ol_launch(Sdd1Decoder* d, uint8_t* out) {
  const uint32_t length = d->length ? d->length : 65536u;
  switch (d->bitplane_type) {
    case 0x00: launch_type<0x00>(d, out, length); break;
    case 0x40: launch_type<0x40>(d, out, length); break;
    case 0x80: launch_type<0x80>(d, out, length); break;
    default: launch_type<0xC0>(d, out, length); break;
  }
}
void sdd1_decompress(uint8_t* out, const uint8_t* source, size_t source_size, uint16_t length) {
  static int s_lines = 0;
  Sdd1Decoder d{};
  d.read = sdd1_read_from_buf;
  d.context = &d;
  d.source_buffer = source;
  d.source_size = source_size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(source_size);
  d.byte_ptr = 0;
  d.length = length;
  sdd1_prepareDecomp(&d);
  sdd1_ol_launch(&d, out);
  if (sdd1_debug_on() && s_lines < 10) {
    s_lines++;
    const uint32_t n = length ? length : 65536u;
    fprintf(stderr, "[SDD1_DECOMP_TEST] len=%d first16: ", static_cast<int>(n));
    for (uint32_t i = 0; i < n && i < 16; i++) fprintf(stderr, "%02X ", out[i]);
    fprintf(stderr, "\n");
  }
}
