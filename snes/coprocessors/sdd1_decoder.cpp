// snes/coprocessors/sdd1_decoder.cpp
//
// The S-DD1's decompressor: an adaptive bit-level context model over Golomb-coded runs. Each of
// 32 contexts (bitplane parity and neighbouring bits of the same plane) keeps a row of the
// evolution table, which names one of eight run codes; the code's current run yields the bits.
// The output logic turns the bit stream into planar tile bytes. Pure computation over a byte
// source (a memory buffer, or the cartridge ROM through the MMC), with fixed-size state only: one
// DMA may ask for 65,536 bytes, half a million bits through the whole chain.
//
// Two decoders share the rules. The plain one takes each bit through the decoder record, as
// sdd1_cm_getBit hands it out; the developer traces and unknown byte sources use it. The batched
// one (sdd1_ol_launch over a memory buffer or the ROM) keeps the model in registers and a small
// local table, for one observation: a context's row and MPS change only when a run ends, so until
// then a bit is simply the context's MPS and costs one look-up and one counter step. It holds:
//   - each code's run as the bits left in it (one byte lane of a 64-bit word per code) and
//     whether its last bit is the LPS (another lane word);
//   - each context's state, code and MPS in one 16-bit model word;
//   - the input as a 64-bit window of upcoming bits, refilled from the source's contiguous
//     bytes, so that a codeword is one look-up in a table of all eight codes' codewords;
//   - the bitplanes' previous bits in locals, whose low eight bits are the output byte.
// A run ends every few bits at moments no branch predictor can guess; the branches the loops
// keep are the ones whose mispredictions cost less than the work of going without them (type
// 0xC0, where most bits take a codeword of their own, keeps none per bit). The
// batched decoder reads codewords at exactly the moments the plain one does, so it ends at the
// same input position, and it writes the whole record back when it is done.
#include <cstdio>
#include <cstring>

#include "snes/coprocessors/sdd1.h"

constexpr uint8_t kSdd1EvolutionTable[33][3] = {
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

// The per-bit trace of the debug switch covers the first bits of the process (a whole transfer
// would print some four million lines); prepareDecomp reads the switch once. The trace reads the
// decoder's state and never writes it, so the bits do not depend on it.
constexpr int kTracedBits = 256;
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
  if (s_bit_trace_left < 0) s_bit_trace_left = sdd1_debug_on() ? kTracedBits : 0;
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

// ---- The plain decoder ---------------------------------------------------------------------
//
// Each step exists twice, by kTrace: the traced copy prints the step's lines (one decoded bit
// goes through the context model, the probability estimation, the bits generator and, when its
// code's run is spent, the Golomb code reader), the other is the same code without them. Lines
// of one bit come innermost first and end with its [SDD1_CM] line.

[[gnu::cold, gnu::noinline]] static void trace_codeword_in(const Sdd1Decoder* d, int n, uint8_t first,
                                                           uint8_t second) {
  fprintf(stderr, "[SDD1_GCR_DEBUG] code_number=%d byte_ptr=%06X bit_count=%u byte=%02X next_byte=%02X\n", n,
          d->byte_ptr, d->bit_count, first, second);
}

[[gnu::cold, gnu::noinline]] static void trace_codeword_out(const Sdd1Decoder* d, int n, uint8_t codeword) {
  fprintf(stderr, "[SDD1_GCR] code_number=%d codeword=%02X escape=%u byte_ptr=%06X bit_count=%u\n", n, codeword,
          codeword >> 7, d->byte_ptr, d->bit_count);
  fprintf(stderr, "[SDD1_GRC] code_number=%d run_count=%u LPSind=%u\n", n, d->MPScount[n], d->LPSind[n]);
}

// Code n's run as the generator meets it, and once a spent run has been read anew.
[[gnu::cold, gnu::noinline]] static void trace_run_before(const Sdd1Decoder* d, int n) {
  fprintf(stderr, "[SDD1_BG_PRE] code_number=%d MPScount=%u LPSind=%u\n", n, d->MPScount[n], d->LPSind[n]);
}

[[gnu::cold, gnu::noinline]] static void trace_run_ready(const Sdd1Decoder* d, int n) {
  fprintf(stderr, "[SDD1_BG_MID] code_number=%d MPScount=%u LPSind=%u\n", n, d->MPScount[n], d->LPSind[n]);
}

[[gnu::cold, gnu::noinline]] static void trace_run_bit(const Sdd1Decoder* d, int n, uint8_t bit, bool ended) {
  fprintf(stderr, "[SDD1_BG_POST] code_number=%d MPScount=%u LPSind=%u run_ended=%d\n", n, d->MPScount[n],
          d->LPSind[n], ended);
  fprintf(stderr, "[SDD1_BG] code_number=%d bit=%u run_ended=%d\n", n, bit, ended);
}

[[gnu::cold, gnu::noinline]] static void trace_estimate(const Sdd1Decoder* d, int x, uint8_t row, uint8_t mps,
                                                        uint8_t bit) {
  fprintf(stderr, "[SDD1_PEM] context=%d status=%u code_number=%u MPS=%u bit=%u -> status=%u MPS=%u\n", x, row,
          kSdd1EvolutionTable[row][0], mps, bit, d->status[x], d->MPS[x]);
}

[[gnu::cold, gnu::noinline]] static void trace_bit(const Sdd1Decoder* d, uint16_t p, int x, uint8_t bit) {
  s_bit_trace_left--;
  fprintf(stderr,
          "[SDD1_CM] bit_number=%u bitplane_type=%02X contextBitsInfo=%02X currBitplane=%u prev_bits=%04X "
          "context=%d bit=%u\n",
          d->bit_number, d->bitplane_type, d->contextBitsInfo, d->currBitplane, p, x, bit);
}

// The Golomb code reader: the next codeword of code number n sets up that code's run.
template <bool kTrace>
[[gnu::noinline]] static void read_codeword(Sdd1Decoder* d, int n) {
  uint8_t first, second;
  fetch_pair(d, &first, &second);
  if constexpr (kTrace) trace_codeword_in(d, n, first, second);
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
  if constexpr (kTrace) trace_codeword_out(d, n, c);
}

// The bits generator: one bit of code n's run; *ended tells whether the run is over.
template <bool kTrace>
[[gnu::always_inline]] static inline uint8_t get_run_bit(Sdd1Decoder* d, int n, bool* ended) {
  if constexpr (kTrace) trace_run_before(d, n);
  if (!d->MPScount[n] && !d->LPSind[n]) read_codeword<kTrace>(d, n);
  if constexpr (kTrace) trace_run_ready(d, n);
  uint8_t bit;
  if (d->MPScount[n]) {
    const uint8_t left = --d->MPScount[n];
    *ended = !left && !d->LPSind[n];
    bit = 0;
  } else {
    d->LPSind[n] = 0;
    *ended = true;
    bit = 1;
  }
  if constexpr (kTrace) trace_run_bit(d, n, bit, *ended);
  return bit;
}

// The probability estimation for context x.
template <bool kTrace>
[[gnu::always_inline]] static inline uint8_t estimate(Sdd1Decoder* d, int x) {
  const uint8_t row = d->status[x];
  const uint8_t mps = d->MPS[x];
  bool ended;
  const uint8_t bit = get_run_bit<kTrace>(d, kSdd1EvolutionTable[row][0], &ended);
  if (ended) {
    if (bit) {
      if (row < 2) d->MPS[x] ^= 1;
      d->status[x] = kSdd1EvolutionTable[row][2];
    } else {
      d->status[x] = kSdd1EvolutionTable[row][1];
    }
  }
  if constexpr (kTrace) trace_estimate(d, x, row, mps, bit ^ mps);
  return bit ^ mps;
}

// The neighbouring bits of a plane's history that select its context, for one context setting.
template <int kCtx>
static inline uint32_t context_bits(uint32_t p) {
  if constexpr (kCtx == 0x00) return ((p & 0x1C0) >> 5) | (p & 1);
  else if constexpr (kCtx == 0x10) return ((p & 0x180) >> 5) | (p & 1);
  else if constexpr (kCtx == 0x20) return ((p & 0xC0) >> 5) | (p & 1);
  else return ((p & 0x180) >> 5) | (p & 3);
}

// The context model for one bitplane type and context setting (known for a whole transfer, so
// each pair gets its own copy of the loop).
template <int kType, int kCtx, bool kTrace>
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
  const int x = ((d->currBitplane & 1) << 4) | static_cast<int>(context_bits<kCtx>(p));
  const uint8_t bit = estimate<kTrace>(d, x);
  if constexpr (kTrace) trace_bit(d, p, x, bit);
  d->prev_bits[d->currBitplane] = static_cast<uint16_t>((p << 1) | bit);
  d->bit_number++;
  return bit;
}

// One bit for the output logic: a traced run stops tracing when the trace's bits are spent.
template <int kType, int kCtx, bool kTrace>
static inline uint8_t next_bit(Sdd1Decoder* d) {
  if constexpr (kTrace) {
    if (s_bit_trace_left > 0) return get_bit_of<kType, kCtx, true>(d);
  }
  return get_bit_of<kType, kCtx, false>(d);
}

template <int kType, int kCtx, bool kTrace>
static void launch_plain(Sdd1Decoder* d, uint8_t* out, uint32_t length) {
  if constexpr (kType == 0xC0) {
    for (uint32_t i = 0; i < length; i++) {
      uint8_t byte = 0;
      for (int b = 0; b < 8; b++) byte = static_cast<uint8_t>(byte | (next_bit<kType, kCtx, kTrace>(d) << b));
      out[i] = byte;
    }
  } else {
    for (uint32_t i = 0; i < length; i += 2) {
      uint8_t first = 0, second = 0;
      for (int b = 7; b >= 0; b--) {
        first = static_cast<uint8_t>(first | (next_bit<kType, kCtx, kTrace>(d) << b));
        second = static_cast<uint8_t>(second | (next_bit<kType, kCtx, kTrace>(d) << b));
      }
      out[i] = first;
      if (i + 1 < length) out[i + 1] = second;
    }
  }
}

template <bool kTrace>
static uint8_t get_bit(Sdd1Decoder* d) {
  const uint8_t ctx = d->contextBitsInfo;
  switch (d->bitplane_type) {
    case 0x00: return ctx == 0x00 ? get_bit_of<0x00, 0x00, kTrace>(d) : ctx == 0x10 ? get_bit_of<0x00, 0x10, kTrace>(d) : ctx == 0x20 ? get_bit_of<0x00, 0x20, kTrace>(d) : get_bit_of<0x00, 0x30, kTrace>(d);
    case 0x40: return ctx == 0x00 ? get_bit_of<0x40, 0x00, kTrace>(d) : ctx == 0x10 ? get_bit_of<0x40, 0x10, kTrace>(d) : ctx == 0x20 ? get_bit_of<0x40, 0x20, kTrace>(d) : get_bit_of<0x40, 0x30, kTrace>(d);
    case 0x80: return ctx == 0x00 ? get_bit_of<0x80, 0x00, kTrace>(d) : ctx == 0x10 ? get_bit_of<0x80, 0x10, kTrace>(d) : ctx == 0x20 ? get_bit_of<0x80, 0x20, kTrace>(d) : get_bit_of<0x80, 0x30, kTrace>(d);
    default: return ctx == 0x00 ? get_bit_of<0xC0, 0x00, kTrace>(d) : ctx == 0x10 ? get_bit_of<0xC0, 0x10, kTrace>(d) : ctx == 0x20 ? get_bit_of<0xC0, 0x20, kTrace>(d) : get_bit_of<0xC0, 0x30, kTrace>(d);
  }
}

uint8_t sdd1_cm_getBit(Sdd1Decoder* d) {
  if (s_bit_trace_left > 0) [[unlikely]]
    return get_bit<true>(d);
  return get_bit<false>(d);
}

// ---- The batched decoder -------------------------------------------------------------------

namespace {

// A context's model word: the state (row * 2 + MPS) in the high byte; the low byte holds the
// shift of its code's lane (8 * code number) in bits 3-5 and the MPS in bit 0.
constexpr uint16_t model_word(int row, int mps) {
  return static_cast<uint16_t>(((row * 2 + mps) << 8) | (kSdd1EvolutionTable[row][0] << 3) | mps);
}

// The model word after a run ends in state s (index s * 2 + 1 when it ended with the LPS).
struct NextModel {
  uint16_t word[33 * 2 * 2];
  constexpr NextModel() : word() {
    for (int row = 0; row < 33; row++)
      for (int mps = 0; mps < 2; mps++) {
        const int s = row * 2 + mps;
        word[s * 2] = model_word(kSdd1EvolutionTable[row][1], mps);
        word[s * 2 + 1] = model_word(kSdd1EvolutionTable[row][2], row < 2 ? mps ^ 1 : mps);
      }
  }
};
constexpr NextModel kNextModel;

// Every codeword of every code, indexed by code number and the next eight input bits: its length
// in bits 0-3, the bits of its run (its last bit included) in bits 4-11, and in bit 12 whether
// that last bit is the LPS.
struct Codewords {
  uint16_t word[8][256];
  constexpr Codewords() : word() {
    for (int n = 0; n < 8; n++)
      for (int c = 0; c < 256; c++) {
        if (c & 0x80) {
          const int count = run_count_entry(c >> (7 - n));
          word[n][c] = static_cast<uint16_t>((n + 1) | ((count + 1) << 4) | (1 << 12));
        } else {
          word[n][c] = static_cast<uint16_t>(1 | ((1 << n) << 4));
        }
      }
  }
};
constexpr Codewords kCodewords;

// The input bytes behind the bit window: the source's bytes as contiguous spans (a span without
// bytes reads zeros), fetched ahead of the decoder's position. Only touched at a refill.
struct Input {
  Sdd1Decoder* d;
  const uint8_t* ptr;  // the span's next byte; null in a span of zeros
  uint32_t left;       // bytes left in the span
  uint32_t fetched;    // bytes taken since the decoder's position
};

bool has_spans(const Sdd1Decoder* d) {
  return d->read == sdd1_read_from_buf || (d->read == sdd1_read_from_stream && d->cartridge);
}

[[gnu::noinline]] void next_span(Input* in) {
  Sdd1Decoder* d = in->d;
  const uint32_t address = (d->byte_ptr + in->fetched) & 0xFFFFFF;
  if (d->read == sdd1_read_from_buf) {
    const uint32_t to_wrap = 0x1000000u - address;
    if (address < d->source_size) {
      const uint32_t size = d->source_size - address;
      in->ptr = d->source_buffer + address;
      in->left = size < to_wrap ? size : to_wrap;
    } else {
      in->ptr = nullptr;
      in->left = to_wrap;
    }
  } else {
    in->ptr = sdd1_stream_span(d->cartridge, address, &in->left);
  }
}

inline uint64_t load_be64(const uint8_t* p) {
  uint64_t v;
  memcpy(&v, p, 8);
  return __builtin_bswap64(v);
}

// The upcoming input bits from bit 63 down: `have` of them are counted as fetched; the bits below
// them are zero or already the bits of the next byte, which a refill ORs in again.
struct Window {
  uint64_t bits;
  int have;
};

[[gnu::noinline]] Window refill_slow(Input* in, Window w) {
  while (w.have <= 56) {
    if (!in->left) next_span(in);
    const uint64_t byte = in->ptr ? *in->ptr++ : 0;
    in->left--;
    in->fetched++;
    w.bits |= byte << (56 - w.have);
    w.have += 8;
  }
  return w;
}

// Tops the window up to at least 57 bits.
[[gnu::always_inline]] inline void refill(Input& in, uint64_t& window, int& have) {
  if (in.left >= 8 && in.ptr) [[likely]] {
    window |= load_be64(in.ptr) >> have;
    const int bytes = (64 - have) >> 3;
    in.ptr += bytes;
    in.left -= bytes;
    in.fetched += bytes;
    have += bytes * 8;
    return;
  }
  const Window w = refill_slow(&in, Window{window, have});
  window = w.bits;
  have = w.have;
}

// A refill for a window that may already be full (have from 1 to 64), where it does nothing.
[[gnu::always_inline]] inline void top_up(Input& in, uint64_t& window, int& have) {
  if (in.left >= 8 && in.ptr) [[likely]] {
    window |= (load_be64(in.ptr) >> 1) >> (have - 1);
    const int bytes = (64 - have) >> 3;
    in.ptr += bytes;
    in.left -= bytes;
    in.fetched += bytes;
    have += bytes * 8;
    return;
  }
  if (have <= 56) {
    const Window w = refill_slow(&in, Window{window, have});
    window = w.bits;
    have = w.have;
  }
}

// The decoder's state while the batched loop runs: scalars only, so that they stay in registers
// (the contexts' model words are a table beside it).
struct Model {
  uint64_t runs;    // byte lane n: bits left in code n's run, its last bit included
  uint64_t lps;     // bit 0 of lane n: code n's run ends with the LPS
  uint64_t window;  // upcoming input bits
  int have;         // valid bits in window
};

// A codeword is due for the code whose lane is at shift: its run goes into the lane (one
// look-up serves every codeword of every code). Answers the run's length in bits.
[[gnu::always_inline]] inline uint32_t read_run(Model& m, Input& in, uint32_t shift) {
  if (m.have < 8) refill(in, m.window, m.have);
  const uint32_t code = kCodewords.word[shift >> 3][m.window >> 56];
  const int length = code & 15;
  m.window <<= length;
  m.have -= length;
  const uint32_t bits = (code >> 4) & 0xFF;
  m.runs += static_cast<uint64_t>(bits) << shift;
  m.lps = (m.lps & ~(1ull << shift)) | (static_cast<uint64_t>(code >> 12) << shift);
  return bits;
}

// The model word of a context after the bit whose lane held left bits: the next row when that
// was the run's last bit. Sets lps to whether the bit was the LPS.
[[gnu::always_inline]] inline uint32_t next_model(const Model& m, uint32_t word, uint32_t shift,
                                                  uint32_t left, uint32_t& lps) {
  const uint32_t last = left == 1;
  lps = last & static_cast<uint32_t>(m.lps >> shift);
  const uint32_t moved = kNextModel.word[(word >> 8) * 2 + lps];
  return word ^ ((word ^ moved) & (0u - last));
}

// One bit of the run of the code at shift, for the context x with model word `word`, whatever
// the lane holds, without a branch: the codeword at the window's top is looked up every time and
// taken only when the lane is empty; the context moves on when the bit is its run's last. The
// window must hold a whole codeword. It keeps a lane's LPS flag clear while the lane is empty (as
// model_load leaves it), where read_run overwrites the flag instead.
[[gnu::always_inline]] inline uint32_t flat_bit(Model& m, uint16_t* context, uint32_t x, uint32_t word) {
  const uint32_t shift = word & 0x38;
  const uint32_t held = static_cast<uint32_t>(m.runs >> shift) & 0xFF;
  const uint32_t code = (&kCodewords.word[0][0])[(shift << 5) | static_cast<uint32_t>(m.window >> 56)];
  const uint32_t fresh = 0u - static_cast<uint32_t>(held == 0);
  const uint32_t length = code & 15 & fresh;
  m.window <<= length;
  m.have -= static_cast<int>(length);
  const uint32_t left = held | ((code >> 4) & 0xFF & fresh);
  m.runs += static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(left - 1 - held))) << shift;
  const uint32_t taken = (code >> 12) & fresh & 1;
  const uint32_t flag = (static_cast<uint32_t>(m.lps >> shift) & 1) | taken;
  const uint32_t last = left == 1;
  const uint32_t lps = last & flag;
  m.lps = (m.lps | (static_cast<uint64_t>(taken) << shift)) ^ (static_cast<uint64_t>(lps) << shift);
  const uint32_t moved = kNextModel.word[(word >> 8) * 2 + lps];
  context[x] = static_cast<uint16_t>(last ? moved : word);
  return (word & 1) ^ lps;
}

// One decoded bit of context x, whose model word is given. Most bits are a run's MPS bits before
// its last one and pass both tests as predicted; a run's first bit (its codeword is due) and its
// last (the context moves on) each miss one. One test for both cases would miss a second time on
// telling them apart.
[[gnu::always_inline]] inline uint32_t model_bit(Model& m, Input& in, uint16_t* context, uint32_t x,
                                                 uint32_t word) {
  const uint32_t shift = word & 0x38;
  uint32_t left = (m.runs >> shift) & 0xFF;
  if (left == 0) [[unlikely]]
    left = read_run(m, in, shift);
  m.runs -= 1ull << shift;
  if (left == 1) [[unlikely]] {
    uint32_t lps;
    context[x] = static_cast<uint16_t>(next_model(m, word, shift, left, lps));
    return (word & 1) ^ lps;
  }
  return word & 1;
}

[[gnu::always_inline]] inline void model_load(Model& m, Input& in, uint16_t* context, uint32_t* prev,
                                              Sdd1Decoder* d) {
  for (int k = 0; k < 8; k++) prev[k] = d->prev_bits[k];
  m.runs = 0;
  m.lps = 0;
  for (int n = 0; n < 8; n++) {
    const uint64_t lps = d->LPSind[n] ? 1 : 0;
    m.runs |= (d->MPScount[n] + lps) << (8 * n);
    m.lps |= lps << (8 * n);
  }
  for (int x = 0; x < 32; x++) context[x] = model_word(d->status[x], d->MPS[x] & 1);
  in = Input{d, nullptr, 0, 0};
  m.window = 0;
  m.have = 0;
  refill(in, m.window, m.have);
  m.window <<= d->bit_count;
  m.have -= d->bit_count;
}

[[gnu::always_inline]] inline void model_store(const Model& m, const Input& in, const uint16_t* context,
                                               const uint32_t* prev, Sdd1Decoder* d) {
  for (int k = 0; k < 8; k++) d->prev_bits[k] = static_cast<uint16_t>(prev[k]);
  for (int n = 0; n < 8; n++) {
    const uint32_t left = (m.runs >> (8 * n)) & 0xFF;
    const uint32_t lps = left ? static_cast<uint32_t>(m.lps >> (8 * n)) & 1 : 0;
    d->LPSind[n] = static_cast<uint8_t>(lps);
    d->MPScount[n] = static_cast<uint8_t>(left - lps);
  }
  for (int x = 0; x < 32; x++) {
    const uint32_t state = context[x] >> 8;
    d->status[x] = static_cast<uint8_t>(state >> 1);
    d->MPS[x] = static_cast<uint8_t>(state & 1);
  }
  const uint32_t consumed = in.fetched * 8 - static_cast<uint32_t>(m.have);
  d->byte_ptr = (d->byte_ptr + (consumed >> 3)) & 0xFFFFFF;
  d->bit_count = static_cast<uint8_t>(consumed & 7);
  d->cache_valid = 0;
}

// The next bit of a plane with history p whose context's model word is word; word becomes that of
// the plane's next bit. That context is the history's older bits (known early) and the newest
// bit, so both candidate words are read before the newest bit is known (a run end of the other
// plane, in between, touches only contexts of the other parity).
template <int kCtx>
[[gnu::always_inline]] inline void plane_bit(Model& m, Input& in, uint16_t* context, uint32_t& p,
                                             uint32_t& word, uint32_t base) {
  const uint32_t bit = model_bit(m, in, context, base | context_bits<kCtx>(p), word);
  const uint32_t older = base | context_bits<kCtx>(p << 1);
  const uint32_t word0 = context[older], word1 = context[older | 1];
  word = bit ? word1 : word0;
  p = (p << 1) | bit;
}

// Types 0x00, 0x40 and 0x80: a byte pair takes 16 bits alternating between two planes, the first
// byte's plane first; the pair of planes may change only every 128 bits, so it is fixed for
// blocks of eight pairs and both histories stay in locals.
template <int kType, int kCtx>
[[gnu::noinline]] void launch_pairs(Sdd1Decoder* d, uint8_t* out, uint32_t length) {
  Model m;
  Input in;
  uint16_t context[32];
  uint32_t prev[8];
  model_load(m, in, context, prev, d);
  uint32_t plane = d->currBitplane;
  uint32_t bit_number = d->bit_number;
  uint32_t i = 0;
  while (i < length) {
    uint32_t first = plane ^ 1;
    if constexpr (kType == 0x40) {
      if (!(bit_number & 0x7F)) first = (first + 2) & 7;
    } else if constexpr (kType == 0x80) {
      if (!(bit_number & 0x7F)) first ^= 2;
    }
    const uint32_t second = first ^ 1;
    uint32_t pairs_left = (length - i + 1) / 2;
    if constexpr (kType != 0x00) {
      const uint32_t in_block = (128 - (bit_number & 0x7F)) >> 4;
      if (pairs_left > in_block) pairs_left = in_block;
    }
    const uint32_t base_a = (first & 1) << 4, base_b = base_a ^ 16;
    uint32_t a = prev[first], b = prev[second];
    uint32_t word_a = context[base_a | context_bits<kCtx>(a)];
    uint32_t word_b = context[base_b | context_bits<kCtx>(b)];
    for (uint32_t pair = 0; pair < pairs_left; pair++, i += 2) {
#pragma GCC unroll 8
      for (int bit = 0; bit < 8; bit++) {
        plane_bit<kCtx>(m, in, context, a, word_a, base_a);
        plane_bit<kCtx>(m, in, context, b, word_b, base_b);
      }
      out[i] = static_cast<uint8_t>(a);
      if (i + 1 < length) out[i + 1] = static_cast<uint8_t>(b);
    }
    prev[first] = a;
    prev[second] = b;
    plane = second;
    bit_number += pairs_left * 16;
  }
  d->currBitplane = static_cast<uint8_t>(plane);
  d->bit_number = static_cast<uint16_t>(bit_number);
  model_store(m, in, context, prev, d);
}

// Type 0xC0: each byte takes one bit of each of the eight planes, plane 0 into bit 0.
template <int kCtx>
[[gnu::noinline]] void launch_bytes(Sdd1Decoder* d, uint8_t* out, uint32_t length) {
  Model m;
  Input in;
  uint16_t context[32];
  uint32_t prev[8];
  model_load(m, in, context, prev, d);
  for (uint32_t i = 0; i < length; i++) {
    uint32_t byte = 0;
#pragma GCC unroll 8
    for (int k = 0; k < 8; k++) {
      // Four codewords fit in the window after a refill (a codeword is at most 8 bits).
      if ((k & 3) == 0) top_up(in, m.window, m.have);
      const uint32_t x = static_cast<uint32_t>((k & 1) << 4) | context_bits<kCtx>(prev[k]);
      const uint32_t bit = flat_bit(m, context, x, context[x]);
      prev[k] = (prev[k] << 1) | bit;
      byte |= bit << k;
    }
    out[i] = static_cast<uint8_t>(byte);
  }
  if (length) d->currBitplane = 7;
  d->bit_number = static_cast<uint16_t>(d->bit_number + length * 8);
  model_store(m, in, context, prev, d);
}

template <int kType, int kCtx>
void launch(Sdd1Decoder* d, uint8_t* out, uint32_t length) {
  // The batched loops start at a byte boundary of the output; the traces and other sources go
  // bit by bit.
  const uint32_t align = kType == 0xC0 ? 7 : 15;
  if (s_bit_trace_left > 0) [[unlikely]] {
    launch_plain<kType, kCtx, true>(d, out, length);
  } else if (!has_spans(d) || (d->bit_number & align)) {
    launch_plain<kType, kCtx, false>(d, out, length);
  } else if constexpr (kType == 0xC0) {
    launch_bytes<kCtx>(d, out, length);
  } else {
    launch_pairs<kType, kCtx>(d, out, length);
  }
}

template <int kType>
void launch_type(Sdd1Decoder* d, uint8_t* out, uint32_t length) {
  switch (d->contextBitsInfo) {
    case 0x00: launch<kType, 0x00>(d, out, length); break;
    case 0x10: launch<kType, 0x10>(d, out, length); break;
    case 0x20: launch<kType, 0x20>(d, out, length); break;
    default: launch<kType, 0x30>(d, out, length); break;
  }
}

}  // namespace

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
