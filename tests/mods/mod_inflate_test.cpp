// tests/mods/mod_inflate_test.cpp
//
// The program's own inflate: hand-written streams for the corners (stored blocks, incomplete and
// over-subscribed codes, a leading repeat, the reserved symbols, distances too far back, input
// that ends), and zlib's raw deflate at every level and strategy as the reference.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

#include "mods/mod_archive.h"

namespace {

using namespace Ostraveil;

// Bits least significant first, as deflate stores its header fields and extra bits.
struct BitWriter {
  std::vector<uint8_t> bytes;
  unsigned used = 0;
  void put(uint32_t value, unsigned count) {
    for (unsigned i = 0; i < count; i++) {
      if (used == 0) bytes.push_back(0);
      bytes.back() |= uint8_t(((value >> i) & 1) << used);
      used = (used + 1) & 7;
    }
  }
  // A Huffman code, first bit the most significant.
  void code(const char* bits) {
    for (; *bits; bits++) put(*bits == '1', 1);
  }
};

bool inflate_all(const std::vector<uint8_t>& in, size_t expected, std::vector<uint8_t>& out) {
  return inflate_deflate(in.data(), in.size(), expected, out);
}

std::vector<uint8_t> zlib_raw_deflate(const std::vector<uint8_t>& data, int level, int strategy) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy), Z_OK);
  std::vector<uint8_t> out(deflateBound(&z, uLong(data.size())) + 64);
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = uInt(data.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

TEST(ModInflate, MatchesZlibAtEveryLevelAndStrategy) {
  std::vector<uint8_t> data;
  std::mt19937 random(7);
  const std::string text = "The quick brown fox jumps over the lazy dog. ";
  for (int i = 0; i < 2000; i++) data.insert(data.end(), text.begin(), text.end());
  for (int i = 0; i < 40000; i++) data.push_back(uint8_t(random()));
  data.insert(data.end(), 70000, 0x5A);  // matches at the longest length and distance
  for (int i = 0; i < 30000; i++) data.push_back(uint8_t(random() % 4));
  const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
  for (int level = 0; level <= 9; level++) {
    for (const int strategy : strategies) {
      const std::vector<uint8_t> packed = zlib_raw_deflate(data, level, strategy);
      std::vector<uint8_t> out;
      ASSERT_TRUE(inflate_all(packed, data.size(), out)) << "level " << level << " strategy " << strategy;
      ASSERT_EQ(out, data) << "level " << level << " strategy " << strategy;
    }
  }
  const std::vector<uint8_t> empty = zlib_raw_deflate({}, 6, Z_DEFAULT_STRATEGY);
  std::vector<uint8_t> out{1};
  EXPECT_TRUE(inflate_all(empty, 0, out));
  EXPECT_TRUE(out.empty());
}

TEST(ModInflate, ExactSizeTrailingBytesAndTruncation) {
  const std::vector<uint8_t> data(1000, 'x');
  std::vector<uint8_t> packed = zlib_raw_deflate(data, 9, Z_DEFAULT_STRATEGY);
  std::vector<uint8_t> out;
  EXPECT_FALSE(inflate_all(packed, data.size() - 1, out));
  EXPECT_FALSE(inflate_all(packed, data.size() + 1, out));
  std::vector<uint8_t> trailing = packed;
  trailing.insert(trailing.end(), {0xFF, 0xFF, 0x00});
  EXPECT_TRUE(inflate_all(trailing, data.size(), out));
  for (size_t cut = 0; cut < packed.size(); cut++) {
    EXPECT_FALSE(inflate_all(std::vector<uint8_t>(packed.begin(), packed.begin() + long(cut)), data.size(), out))
        << "cut at " << cut;
  }
}

TEST(ModInflate, StoredBlocks) {
  // Two blocks: a stored one (not final), then a final stored one after a partial byte.
  std::vector<uint8_t> s = {0x00, 0x03, 0x00, 0xFC, 0xFF, 'a', 'b', 'c', 0x01, 0x01, 0x00, 0xFE, 0xFF, 'd'};
  std::vector<uint8_t> out;
  ASSERT_TRUE(inflate_all(s, 4, out));
  EXPECT_EQ(std::string(out.begin(), out.end()), "abcd");
  std::vector<uint8_t> bad_nlen = s;
  bad_nlen[3] = 0xFD;
  EXPECT_FALSE(inflate_all(bad_nlen, 4, out));
  EXPECT_FALSE(inflate_all(s, 3, out));                  // a stored block may not pass the size
  EXPECT_FALSE(inflate_all({0x07}, 0, out));             // block type 3
  EXPECT_FALSE(inflate_all({0x01, 0x05, 0x00, 0xFA, 0xFF, 'a'}, 5, out));  // LEN past the input
}

// A fixed block: literal codes of 8 bits from 0x30 for 0-143, length codes of 7 bits from 0 for
// 256-279, 8 bits from 0xC0 for 280-287; distances 5 bits.
std::vector<uint8_t> fixed_block(const std::vector<const char*>& codes) {
  BitWriter w;
  w.put(1, 1);
  w.put(1, 2);
  for (const char* c : codes) w.code(c);
  return w.bytes;
}

TEST(ModInflate, FixedBlockSymbolsAndDistances) {
  const char* kA = "10010001";     // 'a' = 0x30 + 97
  const char* kEnd = "0000000";    // 256
  const char* kLen3 = "0000001";   // 257
  std::vector<uint8_t> out;
  ASSERT_TRUE(inflate_all(fixed_block({kA, kLen3, "00000", kEnd}), 4, out));  // distance 1
  EXPECT_EQ(std::string(out.begin(), out.end()), "aaaa");
  EXPECT_FALSE(inflate_all(fixed_block({kA, kLen3, "00001", kEnd}), 4, out));  // distance 2: too far
  EXPECT_FALSE(inflate_all(fixed_block({kA, "11000110", kEnd}), 1, out));      // symbol 286
  EXPECT_FALSE(inflate_all(fixed_block({kA, "11000111", kEnd}), 1, out));      // symbol 287
  EXPECT_FALSE(inflate_all(fixed_block({kA, kLen3, "11110", kEnd}), 4, out));  // distance 30
  EXPECT_FALSE(inflate_all(fixed_block({kA, kLen3, "11111", kEnd}), 4, out));  // distance 31
  EXPECT_FALSE(inflate_all(fixed_block({kA, kA}), 2, out));                    // no end of block
}

// A dynamic block with HLIT 257 and HDIST 1 whose literal code holds only 'A' (length 1) and
// end-of-block (length 2): an incomplete code. The code-length code is 18 -> 0, 1 -> 10,
// 0 -> 110, 2 -> 111.
std::vector<uint8_t> dynamic_block(unsigned distance_length, const std::vector<const char*>& data) {
  BitWriter w;
  w.put(1, 1);
  w.put(2, 2);
  w.put(0, 5);   // HLIT
  w.put(0, 5);   // HDIST
  w.put(14, 4);  // 18 code-length lengths in the order 16 17 18 0 8 7 9 6 10 5 11 4 12 3 13 2 14 1
  const unsigned lengths[18] = {0, 0, 1, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 2};
  for (const unsigned l : lengths) w.put(l, 3);
  w.code("0"), w.put(65 - 11, 7);         // 65 zeros
  w.code("10");                           // 'A': 1
  w.code("0"), w.put(138 - 11, 7);        // 190 zeros
  w.code("0"), w.put(52 - 11, 7);
  w.code("111");                          // 256: 2
  w.code(distance_length ? "10" : "110");  // distance 0: 1 or 0
  for (const char* c : data) w.code(c);
  return w.bytes;
}

TEST(ModInflate, DynamicCodes) {
  std::vector<uint8_t> out;
  ASSERT_TRUE(inflate_all(dynamic_block(1, {"0", "0", "0", "10"}), 3, out));
  EXPECT_EQ(std::string(out.begin(), out.end()), "AAA");
  // The open code 11 never decodes; the walk gives up at the end of the input.
  EXPECT_FALSE(inflate_all(dynamic_block(1, {"0", "11", "0", "10"}), 3, out));
  // A distance code without any length is refused even when no match uses it.
  EXPECT_FALSE(inflate_all(dynamic_block(0, {"0", "10"}), 1, out));

  // The first code-length symbol is a repeat of a previous length that does not exist.
  BitWriter w;
  w.put(1, 1);
  w.put(2, 2);
  w.put(0, 5);
  w.put(0, 5);
  w.put(0, 4);                   // four lengths: 16, 17, 18, 0
  for (const unsigned l : {1u, 0u, 0u, 1u}) w.put(l, 3);  // 0 -> 0, 16 -> 1
  w.code("1");
  w.put(0, 2);
  w.put(0, 16);
  EXPECT_FALSE(inflate_all(w.bytes, 1, out));
}

TEST(ModInflate, HuffmanTables) {
  DeflateHuffman code;
  EXPECT_TRUE(build_huffman({1}, code));            // incomplete
  EXPECT_TRUE(build_huffman({2, 1, 3, 3}, code));   // complete
  EXPECT_EQ(code.symbols, (std::vector<uint16_t>{1, 0, 2, 3}));
  EXPECT_FALSE(build_huffman({1, 1, 1}, code));     // over-subscribed
  EXPECT_FALSE(build_huffman({0, 0, 0}, code));     // no code
  EXPECT_FALSE(build_huffman({16}, code));
  EXPECT_FALSE(build_huffman(std::vector<uint8_t>(32, 0), code));
  ASSERT_TRUE(build_huffman({1}, code));
  const uint8_t ones[] = {0xFF, 0xFF};
  DeflateBits bits;
  bits.data = ones;
  bits.size = 2;
  uint16_t symbol = 0;
  EXPECT_FALSE(decode_symbol(bits, code, symbol));  // 15 bits match no code
  EXPECT_EQ(bits.pos, 2u);
}

}  // namespace
