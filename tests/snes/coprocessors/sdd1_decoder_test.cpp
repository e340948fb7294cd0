// The S-DD1 decoder's batched loops (sdd1_ol_launch over a memory buffer or the ROM) against a
// plain bit-by-bit decoder written here from the rules, on random and edge-case streams: the
// output bytes, the input position the decoder ends at (a DMA channel keeps it) and the whole
// decoder record afterwards, for every bitplane type and context setting. Any byte string is a
// valid compressed stream, so random input reaches every context, every code and every run
// length, including the run-count table's limits; lengths that stop inside runs leave them open.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "snes/coprocessors/sdd1.h"
#include "support/sdd1_encoder.h"

namespace {

// The plain decoder: one bit at a time through the context model (the steps the tests' encoder
// shares), the probability estimation and the Golomb code reader, as the rules state them.
struct PlainDecoder {
  std::function<uint8_t(uint32_t)> byte_at;  // the input byte at a 24-bit position
  uint32_t ptr = 0;
  int bit_count = 0;
  uint8_t mps_count[8] = {}, lps_ind[8] = {}, status[32] = {}, mps[32] = {};
  uint16_t prev[8] = {};
  uint8_t type = 0, context_bits = 0, plane = 0;
  uint16_t bit_number = 0;

  void prepare(uint32_t start) {
    ptr = start;
    const uint8_t header = byte_at(ptr);
    bit_count = 4;
    type = header & 0xC0;
    context_bits = header & 0x30;
    const uint8_t first_plane[4] = {1, 7, 3, 0};
    plane = first_plane[type >> 6];
  }

  void read_codeword(int n) {
    uint8_t c = static_cast<uint8_t>(byte_at(ptr) << bit_count);
    bit_count++;
    if (c & 0x80) {
      c = static_cast<uint8_t>(c | (byte_at((ptr + 1) & 0xFFFFFF) >> (9 - bit_count)));
      bit_count += n;
      lps_ind[n] = 1;
      mps_count[n] = kSdd1RunCountTable[c >> (7 - n)];
    } else {
      mps_count[n] = static_cast<uint8_t>(1 << n);
    }
    if (bit_count & 8) {
      ptr = (ptr + 1) & 0xFFFFFF;
      bit_count &= 7;
    }
  }

  int get_bit() {
    plane = sdd1_next_plane(type, plane, bit_number);
    const uint16_t p = prev[plane];
    const int x = sdd1_context_of(plane, context_bits, p);
    const uint8_t row = status[x], old_mps = mps[x];
    const int n = kSdd1EvolutionTable[row][0];
    if (!mps_count[n] && !lps_ind[n]) read_codeword(n);
    int raw;
    if (mps_count[n]) {
      raw = 0;
      mps_count[n]--;
    } else {
      raw = 1;
      lps_ind[n] = 0;
    }
    if (!mps_count[n] && !lps_ind[n]) {
      if (raw) {
        if (row < 2) mps[x] ^= 1;
        status[x] = kSdd1EvolutionTable[row][2];
      } else {
        status[x] = kSdd1EvolutionTable[row][1];
      }
    }
    const int bit = raw ^ old_mps;
    prev[plane] = static_cast<uint16_t>((p << 1) | bit);
    bit_number++;
    return bit;
  }

  void launch(uint8_t* out, uint32_t length) {
    for (uint32_t i = 0; i < length; i += (type == 0xC0 ? 1 : 2)) {
      if (type == 0xC0) {
        uint8_t byte = 0;
        for (int b = 0; b < 8; b++) byte = static_cast<uint8_t>(byte | (get_bit() << b));
        out[i] = byte;
        continue;
      }
      uint8_t first = 0, second = 0;
      for (int b = 7; b >= 0; b--) {
        first = static_cast<uint8_t>(first | (get_bit() << b));
        second = static_cast<uint8_t>(second | (get_bit() << b));
      }
      out[i] = first;
      if (i + 1 < length) out[i + 1] = second;
    }
  }
};

// Everything a decoder leaves behind, in one comparable text.
std::string record_of(uint32_t ptr, int bit_count, const uint8_t* mps_count, const uint8_t* lps_ind,
                      const uint8_t* status, const uint8_t* mps, const uint16_t* prev, int plane,
                      int bit_number) {
  std::ostringstream s;
  s << "ptr " << ptr << " bit_count " << bit_count << "\nruns";
  for (int n = 0; n < 8; n++) s << " " << int(mps_count[n]) << (lps_ind[n] ? "L" : "");
  s << "\ncontexts";
  for (int x = 0; x < 32; x++) s << " " << int(status[x]) << (mps[x] ? "+" : "");
  s << "\nplanes";
  for (int k = 0; k < 8; k++) s << " " << prev[k];
  s << "\nplane " << plane << " bit " << bit_number;
  return s.str();
}

std::string record_of(const Sdd1Decoder& d) {
  return record_of(d.byte_ptr, d.bit_count, d.MPScount, d.LPSind, d.status, d.MPS, d.prev_bits,
                   d.currBitplane, d.bit_number);
}

std::string record_of(const PlainDecoder& d) {
  return record_of(d.ptr, d.bit_count, d.mps_count, d.lps_ind, d.status, d.mps, d.prev, d.plane,
                   d.bit_number);
}

struct Decoded {
  std::vector<uint8_t> out;
  std::string record;
};

// The product over a memory source, from its first byte: warm_up bits through sdd1_cm_getBit
// first (so that the batched loop starts from a record in mid-stream), then the output logic.
Decoded product_from_buffer(const std::vector<uint8_t>& source, uint32_t length, int warm_up) {
  Sdd1Decoder d{};
  d.read = sdd1_read_from_buf;
  d.context = &d;
  d.source_buffer = source.data();
  d.source_size = static_cast<uint32_t>(source.size());
  d.length = static_cast<uint16_t>(length);
  sdd1_prepareDecomp(&d);
  for (int i = 0; i < warm_up; i++) sdd1_cm_getBit(&d);
  Decoded result;
  result.out.assign(length ? length : 65536u, 0xEE);
  sdd1_ol_launch(&d, result.out.data());
  result.record = record_of(d);
  return result;
}

Decoded plain_from(std::function<uint8_t(uint32_t)> byte_at, uint32_t start, uint32_t length,
                   int warm_up) {
  PlainDecoder d;
  d.byte_at = std::move(byte_at);
  d.prepare(start);
  for (int i = 0; i < warm_up; i++) d.get_bit();
  Decoded result;
  result.out.assign(length ? length : 65536u, 0xEE);
  d.launch(result.out.data(), length ? length : 65536u);
  result.record = record_of(d);
  return result;
}

Decoded plain_from_buffer(const std::vector<uint8_t>& source, uint32_t length, int warm_up) {
  return plain_from([&source](uint32_t at) { return at < source.size() ? source[at] : uint8_t(0); },
                    0, length, warm_up);
}

// The batched loops against the plain decoder on a memory source: output and record.
testing::AssertionResult batched_matches_plain(const std::vector<uint8_t>& source, uint32_t length,
                                               int warm_up = 0) {
  const Decoded want = plain_from_buffer(source, length, warm_up);
  const Decoded got = product_from_buffer(source, length, warm_up);
  if (got.out != want.out) {
    size_t at = 0;
    while (got.out[at] == want.out[at]) at++;
    return testing::AssertionFailure() << "output differs first at byte " << at;
  }
  if (got.record != want.record)
    return testing::AssertionFailure() << "records differ:\n" << got.record << "\nwanted:\n" << want.record;
  return testing::AssertionSuccess();
}

std::vector<uint8_t> filled(uint8_t header, uint8_t fill, size_t size) {
  std::vector<uint8_t> s(size, fill);
  s[0] = static_cast<uint8_t>(header | (fill & 0x0F));
  return s;
}

std::vector<uint8_t> random_stream(uint8_t header, size_t size, std::mt19937& rng) {
  std::vector<uint8_t> s(size);
  for (uint8_t& b : s) b = static_cast<uint8_t>(rng());
  s[0] = static_cast<uint8_t>(header | (s[0] & 0x0F));
  return s;
}

// Input that is mostly one fill with random bytes sprinkled in: long runs that climb to the top
// rows (code 7, whose full run is the longest, 128 bits) broken now and then.
std::vector<uint8_t> sparse_stream(uint8_t header, uint8_t fill, size_t size, std::mt19937& rng) {
  std::vector<uint8_t> s = filled(header, fill, size);
  for (size_t i = 1; i < size; i++)
    if (rng() % 40 == 0) s[i] = static_cast<uint8_t>(rng());
  return s;
}

const uint8_t kHeaders[16] = {0x00, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70,
                              0x80, 0x90, 0xA0, 0xB0, 0xC0, 0xD0, 0xE0, 0xF0};

}  // namespace

// Fills make the edges: 0x00 is nothing but full runs (every context climbs to code 7 and its
// 128-bit runs), 0xFF nothing but escapes with the shortest run (the LPS at once, run-count entry
// 0 at the top of each range), 0x80 escapes with the longest counted run (1 and n zeros: 2^n - 1
// MPS bits) mixed with full runs, the others mixtures. Lengths stop mid-pair, mid-block (planes
// change every 128 bits) and inside open runs; the source is as long as the test says, so the
// decoder reads zeros past it.
TEST(Sdd1Batched, MatchesThePlainDecoderOnEdgeStreams) {
  const uint8_t fills[] = {0x00, 0xFF, 0x80, 0x01, 0xAA, 0x55, 0xF0, 0x0F, 0x7F, 0xFE};
  const uint32_t lengths[] = {1, 2, 3, 15, 16, 17, 127, 128, 129, 300, 4097};
  const size_t source_sizes[] = {1, 9, 64, 5000};
  for (uint8_t header : kHeaders)
    for (uint8_t fill : fills)
      for (size_t size : source_sizes)
        for (uint32_t length : lengths) {
          SCOPED_TRACE(testing::Message() << "header " << std::hex << int(header) << " fill "
                                          << int(fill) << std::dec << " source " << size
                                          << " length " << length);
          ASSERT_TRUE(batched_matches_plain(filled(header, fill, size), length));
        }
}

TEST(Sdd1Batched, MatchesThePlainDecoderOnRandomStreams) {
  std::mt19937 rng(2024);
  const uint32_t lengths[] = {5, 64, 255, 1000, 8193};
  for (int round = 0; round < 6; round++)
    for (uint8_t header : kHeaders)
      for (uint32_t length : lengths) {
        const size_t size = 1 + rng() % (length + 64);
        const bool sparse = round & 1;
        const std::vector<uint8_t> source =
            sparse ? sparse_stream(header, round & 2 ? 0x00 : 0xFF, size, rng) : random_stream(header, size, rng);
        SCOPED_TRACE(testing::Message() << "round " << round << " header " << std::hex << int(header)
                                        << std::dec << " source " << size << " length " << length);
        ASSERT_TRUE(batched_matches_plain(source, length));
      }
}

// Odd lengths of every bitplane type until each type has stopped both inside a run of MPS bits
// and with only a run's LPS left: the bytes and the record left behind agree with the plain
// decoder, which would take the open runs over as they are.
TEST(Sdd1Batched, StopsInsideRunsAndBeforeTheirLpsOfEveryType) {
  std::mt19937 rng(99);
  for (uint8_t header : {uint8_t(0x10), uint8_t(0x50), uint8_t(0x90), uint8_t(0xD0)}) {
    bool inside = false, before_lps = false;
    for (int attempt = 0; attempt < 400 && !(inside && before_lps); attempt++) {
      const uint32_t length = 1 + 2 * (rng() % 600);
      const std::vector<uint8_t> source = attempt & 1 ? sparse_stream(header, 0x00, length + 64, rng)
                                                      : random_stream(header, length + 64, rng);
      SCOPED_TRACE(testing::Message() << "header " << std::hex << int(header) << std::dec
                                      << " attempt " << attempt << " length " << length);
      ASSERT_TRUE(batched_matches_plain(source, length));
      Sdd1Decoder d{};
      d.read = sdd1_read_from_buf;
      d.context = &d;
      d.source_buffer = source.data();
      d.source_size = static_cast<uint32_t>(source.size());
      d.length = static_cast<uint16_t>(length);
      sdd1_prepareDecomp(&d);
      std::vector<uint8_t> out(length);
      sdd1_ol_launch(&d, out.data());
      for (int n = 0; n < 8; n++) {
        inside |= d.MPScount[n] > 0;
        before_lps |= d.MPScount[n] == 0 && d.LPSind[n];
      }
    }
    EXPECT_TRUE(inside) << "header " << std::hex << int(header);
    EXPECT_TRUE(before_lps) << "header " << std::hex << int(header);
  }
}

// A whole 65,536-byte transfer (length 0) of every bitplane type, random and sparse.
TEST(Sdd1Batched, MatchesThePlainDecoderOnWholeTransfers) {
  std::mt19937 rng(65536);
  for (uint8_t header : {uint8_t(0x10), uint8_t(0x60), uint8_t(0xA0), uint8_t(0xF0)})
    for (bool sparse : {false, true}) {
      SCOPED_TRACE(testing::Message() << "header " << std::hex << int(header) << " sparse " << sparse);
      const std::vector<uint8_t> source =
          sparse ? sparse_stream(header, 0x00, 70000, rng) : random_stream(header, 70000, rng);
      ASSERT_TRUE(batched_matches_plain(source, 0));
    }
}

// The batched loop taking over a record that sdd1_cm_getBit has moved on: runs open, contexts
// off their first rows, a plane history in place. A warm-up that leaves the output logic off a
// byte boundary goes on bit by bit, and must still agree.
TEST(Sdd1Batched, TakesOverARecordInMidStream) {
  std::mt19937 rng(16);
  for (uint8_t header : kHeaders)
    for (int warm_up : {5, 8, 16, 32, 128, 1600}) {
      SCOPED_TRACE(testing::Message() << "header " << std::hex << int(header) << std::dec
                                      << " warm-up " << warm_up);
      const std::vector<uint8_t> source = random_stream(header, 3000, rng);
      ASSERT_TRUE(batched_matches_plain(source, 2000, warm_up));
    }
}

// The ROM source through the MMC, by DMA: a stream that runs across the end of a 1 MiB window
// into a window mapped elsewhere, across the end of the ROM (zeros), and across the top of the
// 24-bit space into bank $00 (mapped by $4804). The channel keeps the position the decoder ends
// at, which is where the next transfer of a chained stream would begin.
TEST(Sdd1Batched, RomStreamsAcrossWindowsTheRomEndAndTheAddressWrap) {
  struct Case {
    const char* name;
    uint32_t source;  // S-CPU address of the header byte
    uint8_t mmc[4];   // $4804-$4807
    uint32_t rom_size;
  };
  const Case cases[] = {
      {"window $C0-$CF into $D0-$DF on block 3", 0xCFFF00, {0, 3, 2, 1}, 0x400000},
      {"the ROM ends inside the window", 0xC1FF00, {0, 1, 2, 3}, 0x20000},
      {"into a window mapped beyond the ROM", 0xDFFF80, {0, 2, 5, 1}, 0x300000},
      {"$FF:FFxx wraps to $00:0000", 0xFFFF40, {1, 0, 2, 3}, 0x400000},
  };
  std::mt19937 rng(3);
  for (const Case& c : cases) {
    std::vector<uint8_t> rom(c.rom_size);
    for (uint8_t& b : rom) b = static_cast<uint8_t>(rng());
    for (uint8_t header : {uint8_t(0x00), uint8_t(0x50), uint8_t(0xB0), uint8_t(0xE0)}) {
      SCOPED_TRACE(testing::Message() << c.name << " header " << std::hex << int(header));
      Sdd1* s = sdd1_create(rom.data(), c.rom_size, nullptr, 0);
      for (int r = 0; r < 4; r++) sdd1_write(s, static_cast<uint16_t>(0x4804 + r), c.mmc[r]);
      auto mapped = [&](uint32_t address) -> uint8_t {
        const uint32_t offset = (uint32_t(c.mmc[(address >> 20) & 3] & 0xF) << 20) | (address & 0xFFFFF);
        return offset < c.rom_size ? rom[offset] : 0;
      };
      const int32_t at = sdd1_mmc_offset(s, c.source);
      ASSERT_GE(at, 0);
      rom[at] = static_cast<uint8_t>(header | (rom[at] & 0x0F));
      const uint32_t length = 1024;
      const Decoded want = plain_from(mapped, c.source, length, 0);
      sdd1_write(s, 0x4800, 0x04);
      sdd1_write(s, 0x4801, 0x04);
      sdd1_dma_init(s, 2, c.source, length);
      std::vector<uint8_t> got;
      while (sdd1_dma_active(s, 2)) got.push_back(sdd1_dma_get_byte(s, 2));
      EXPECT_EQ(got, want.out);
      PlainDecoder end;
      end.byte_at = mapped;
      end.prepare(c.source);
      std::vector<uint8_t> scratch(length);
      end.launch(scratch.data(), length);
      EXPECT_EQ(s->dma[2].current, end.ptr) << "the position the transfer ends at";
      sdd1_destroy(s);
    }
  }
}
