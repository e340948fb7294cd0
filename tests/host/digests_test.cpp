// CRC-32, SHA-1 and SHA-256 against published vectors, with the message lengths around the
// 56-byte boundary that decide whether the length field gets a block of its own, and fed in
// pieces of awkward sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "host/crc32.h"
#include "host/hex_text.h"
#include "host/sha1.h"
#include "host/sha256.h"

namespace {

// One table of messages with their expected digests drives two tests: the first hashes each
// message whole, the second feeds it through the init, update and final calls in pieces, and both
// must reach the same table values. The remaining tests cover what the table can't: zero-length
// updates, agreement between the fast and plain block functions on generated noise, and the hex
// text helpers that turn digests into comparable strings.
struct DigestCase {
  const char* name;
  std::string message;
  const char* sha1;
  const char* sha256;
  uint32_t crc32;
};

// Row order matters, since ZeroLengthPiecesChangeNothing takes index 1 as the "abc" row. The hex
// is lower case because it is compared character by character with what hex_from_bytes writes.
// Padding adds one marker byte and an eight-byte length: 55 + 1 + 8 = 64 fills one block exactly,
// while 56 + 1 + 8 = 65 spills into a second.
const DigestCase kDigestCases[] = {
    {"empty", "", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
     "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", 0x00000000},
    {"abc", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d",
     "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", 0x352441C2},
    {"check string", "123456789", "f7c3bc1d808e04732adf679965ccc34ca7ae3441",
     "15e2b0d3c33891ebb0f1ef609ec419420c20e320ce94c65fbc8c3312448eb225", 0xCBF43926},
    {"two-block FIPS vector", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "84983e441c3bd26ebaae4aa1f95129e5e54670f1",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1", 0x171A3F5F},
    {"55 bytes: length fits the last block", std::string(55, 'a'),
     "c1c8bbdc22796e28c0e15163d20899b65621d65a",
     "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318", 0xAADFE34E},
    {"56 bytes: length needs an extra block", std::string(56, 'a'),
     "c2db330f6083854c99d4b5bfb6e8f29f201be699",
     "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a", 0x79790D37},
    {"63 bytes", std::string(63, 'a'), "03f09f5b158a7a8cdad920bddc29b81c18a551f5",
     "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34", 0x6824C5DE},
    {"64 bytes: one whole block", std::string(64, 'a'), "0098ba824b5c16427bd7a1122a5a442a25ec644d",
     "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb", 0x89B46555},
    {"65 bytes", std::string(65, 'a'), "11655326c708d70319be2610e8a57d9a5b959d3b",
     "635361c48bb9eab14198e76ea8ab7f1a41685d6ad62aa9146d301d4f17eb0ae0", 0xF33FAF5D},
    {"a million a", std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f",
     "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0", 0xDC25BFBC},
};

std::string sha1_hex(const std::string& m) {
  uint8_t digest[kSha1DigestSize];
  snes_sha1_compute(m.data(), m.size(), digest);
  // Two digits per byte plus the terminator. Returning std::string copies the text out of this
  // local buffer and makes EXPECT_EQ compare contents, not pointers.
  char text[2 * kSha1DigestSize + 1];
  hex_from_bytes(digest, sizeof(digest), text);
  return text;
}

std::string sha256_hex(const std::string& m) {
  uint8_t digest[kSha256DigestSize];
  sha256_compute(m.data(), m.size(), digest);
  char text[2 * kSha256DigestSize + 1];
  hex_from_bytes(digest, sizeof(digest), text);
  return text;
}

// Piece sizes that start and end pieces at every position relative to a 64-byte block.
const size_t kPieceSizes[] = {1, 7, 55, 63, 64, 65, 1000};

}  // namespace

TEST(Digests, PublishedVectorsInOneCall) {
  for (const auto& c : kDigestCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sha1_hex(c.message), c.sha1);
    EXPECT_EQ(sha256_hex(c.message), c.sha256);
    EXPECT_EQ(crc32_compute(c.message.data(), c.message.size()), c.crc32);
  }
}

TEST(Digests, FedInPiecesGiveTheSameDigests) {
  for (const auto& c : kDigestCases) {
    for (size_t piece : kPieceSizes) {
      SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
      Sha1Ctx s1;
      Sha256Ctx s256;
      sha1_init(&s1);
      sha256_init(&s256);
      // crc32_update works on the raw register, so the caller starts it at all ones and inverts it
      // once after the last piece. Inverting between pieces would break the chain. For the empty
      // message the loop never runs, and ~0xFFFFFFFF gives the expected 0.
      uint32_t crc = 0xFFFFFFFFu;
      for (size_t at = 0; at < c.message.size(); at += piece) {
        // The last piece is cut to what remains: 65 bytes in pieces of 64 go in as 64, then 1. The
        // subtraction can't wrap because the loop keeps `at` below the size.
        size_t n = std::min(piece, c.message.size() - at);
        sha1_update(&s1, c.message.data() + at, n);
        sha256_update(&s256, c.message.data() + at, n);
        crc = crc32_update(crc, c.message.data() + at, n);
      }
      uint8_t d1[kSha1DigestSize], d256[kSha256DigestSize];
      sha1_final(&s1, d1);
      sha256_final(&s256, d256);
      char t1[41], t256[65];
      hex_from_bytes(d1, sizeof(d1), t1);
      hex_from_bytes(d256, sizeof(d256), t256);
      EXPECT_STREQ(t1, c.sha1);
      EXPECT_STREQ(t256, c.sha256);
      EXPECT_EQ(~crc, c.crc32);
    }
  }
}

TEST(Digests, ZeroLengthPiecesChangeNothing) {
  Sha256Ctx ctx;
  sha256_init(&ctx);
  sha256_update(&ctx, "ab", 2);
  // A null pointer is accepted when the length is zero, and the two bytes already buffered must
  // survive the call.
  sha256_update(&ctx, nullptr, 0);
  sha256_update(&ctx, "c", 1);
  uint8_t digest[kSha256DigestSize];
  sha256_final(&ctx, digest);
  char text[65];
  hex_from_bytes(digest, sizeof(digest), text);
  EXPECT_STREQ(text, kDigestCases[1].sha256);
  EXPECT_EQ(crc32_update(0x12345678u, nullptr, 0), 0x12345678u);
}

// The processor's SHA extensions (used when present) against the plain compression, on blocks
// and states of noise; the CRC's eight-byte loop against one bit at a time, at every alignment
// and tail length.
TEST(Digests, FastPathsAgreeWithThePlainOnes) {
  // A fixed seed makes a failing round repeatable. It must not be zero, because xor and shifts
  // would then yield zero forever.
  uint32_t x = 0x9E3779B9u;
  auto next = [&x] {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
  };
  for (int round = 0; round < 500; round++) {
    uint8_t block[64];
    for (uint8_t& b : block) b = uint8_t(next());
    uint32_t fast256[8], plain256[8], fast1[5], plain1[5];
    // The block functions update the state in place, so each implementation gets its own copy of
    // the same starting words.
    for (int i = 0; i < 8; i++) fast256[i] = plain256[i] = next();
    for (int i = 0; i < 5; i++) fast1[i] = plain1[i] = next();
    sha256_block(fast256, block);
    sha256_block_portable(plain256, block);
    sha1_block(fast1, block);
    sha1_block_portable(plain1, block);
    ASSERT_EQ(memcmp(fast256, plain256, sizeof(fast256)), 0) << "round " << round;
    ASSERT_EQ(memcmp(fast1, plain1, sizeof(fast1)), 0) << "round " << round;
  }
  uint8_t data[80];
  for (uint8_t& b : data) b = uint8_t(next());
  // Eight consecutive starts reach every address modulo 8, however the array itself is aligned.
  // Lengths run from 0 to whatever is left, so 73 bytes at start 7.
  for (size_t start = 0; start < 8; start++) {
    for (size_t length = 0; start + length <= sizeof(data); length++) {
      uint32_t bitwise = 0xFFFFFFFFu;
      for (size_t i = start; i < start + length; i++) {
        bitwise ^= data[i];
        // The reference shifts out the lowest bit first and folds in the reversed polynomial when
        // that bit was set: a register of 2 becomes 1, and 1 becomes 0xEDB88320.
        for (int bit = 0; bit < 8; bit++) bitwise = (bitwise & 1) ? (bitwise >> 1) ^ 0xEDB88320u : bitwise >> 1;
      }
      ASSERT_EQ(crc32_compute(data + start, length), ~bitwise) << start << " " << length;
    }
  }
}

TEST(HexText, RoundTripsAndRejectsMalformedText) {
  const uint8_t bytes[] = {0x00, 0xAB, 0x7F, 0xFF};
  char text[9];
  hex_from_bytes(bytes, 4, text);
  EXPECT_STREQ(text, "00ab7fff");

  uint8_t back[4];
  // Reading takes either letter case, although hex_from_bytes writes only lower case.
  EXPECT_TRUE(hex_to_bytes("00AB7fFF", back, 4));
  EXPECT_EQ(memcmp(back, bytes, 4), 0);

  struct Bad { const char* name; const char* text; };
  // "00ab7fgf" and "00ab 7ff" both have the right eight characters, so a length check alone would
  // let them through; each character has to be tested.
  const Bad kBad[] = {{"too short", "00ab7ff"}, {"too long", "00ab7fff0"}, {"not a digit", "00ab7fgf"},
                      {"blank inside", "00ab 7ff"}, {"empty", ""}, {"null", nullptr}};
  for (const auto& b : kBad) {
    SCOPED_TRACE(b.name);
    EXPECT_FALSE(hex_to_bytes(b.text, back, 4));
  }

  char crc[9];
  // Unlike hex_from_bytes, this writes upper case, and leading zeros are kept so the text is eight
  // digits.
  crc32_to_text(0x0000BEEF, crc);
  EXPECT_STREQ(crc, "0000BEEF");
  EXPECT_TRUE(hex_text_equal("ABcd01", "abCD01"));
  // One text being a prefix of the other isn't equality, so the comparison must also notice where
  // each ends.
  EXPECT_FALSE(hex_text_equal("abcd", "abcd0"));
  EXPECT_FALSE(hex_text_equal(nullptr, "abcd"));
}
