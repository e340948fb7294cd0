// The launcher's digests against the FIPS 180-4 examples and the padding edges (55, 56 and 64
// bytes: the last block that still holds the length, the first that does not, a whole block),
// CRC-32 against its check value, and the translation hook.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/crc32.h"
#include "launcher/crc32.h"
#include "launcher/launcher_i18n.h"
#include "launcher/sha1.h"
#include "launcher/sha256.h"

namespace {

// Feeds fixed inputs to the launcher's SHA-256, SHA-1 and CRC-32 functions and compares the
// results with known values, and CRC-32 with the host's implementation as well. The helpers turn
// raw digests into lowercase hex so that a mismatch is readable; SHA-1 goes through the launcher's
// own formatter, which is thereby tested too. One further test covers the text lookup, which must
// return its argument unchanged.
std::string hex(const uint8_t* d, size_t n) {
  static const char* k = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; i++) {
    // The high half of the byte goes first, so 0xBA becomes "ba".
    s += k[d[i] >> 4];
    s += k[d[i] & 15];
  }
  return s;
}

std::string sha256_of(const std::string& s) {
  uint8_t d[32];
  vexlinui_sha256_compute(s.data(), s.size(), d);
  return hex(d, 32);
}

std::string sha1_of(const std::string& s) {
  uint8_t d[20];
  vexlinui_sha1_compute(s.data(), s.size(), d);
  // 20 bytes give 40 hex digits, and the last place is for the terminator that the conversion to
  // std::string needs.
  char text[41];
  vexlinui_sha1_hex(d, text);
  return text;
}

struct DigestCase {
  const char* name;
  std::string input;
  const char* sha256;
  const char* sha1;
};

// Objects at namespace scope are initialised in order of definition within a file, so this string
// must stay above kDigestCases, which copies it.
const std::string k448 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";  // 56 bytes

const DigestCase kDigestCases[] = {
    {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855",
     "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
    {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
     "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {"448 bits (56 bytes, two padding blocks)", k448,
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1",
     "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
    {"55 bytes (one padding block)", std::string(55, 'a'),
     "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318",
     "c1c8bbdc22796e28c0e15163d20899b65621d65a"},
    {"64 bytes (a whole block, then padding)", std::string(64, 'a'),
     "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb",
     "0098ba824b5c16427bd7a1122a5a442a25ec644d"},
};

TEST(LauncherDigests, ShaVectors) {
  for (const DigestCase& c : kDigestCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sha256_of(c.input), c.sha256);
    EXPECT_EQ(sha1_of(c.input), c.sha1);
  }
}

TEST(LauncherDigests, Crc32) {
  EXPECT_EQ(vexlinui_crc32_compute("abc", 3), 0x352441C2u);
  EXPECT_EQ(vexlinui_crc32_compute("123456789", 9), 0xCBF43926u);
  // A null pointer is accepted with length zero and gives 0, the CRC of no bytes.
  EXPECT_EQ(vexlinui_crc32_compute(nullptr, 0), 0u);
}

TEST(LauncherI18n, HandsTheTextBack) {
  const char* text = "Browse For";
  // EXPECT_EQ on two char pointers compares addresses, so an equal copy of the text would fail
  // here.
  EXPECT_EQ(launcher_i18n_text(text), text);
  ASSERT_NE(launcher_i18n_text(nullptr), nullptr);
  EXPECT_STREQ(launcher_i18n_text(nullptr), "");
  EXPECT_STREQ(launcher_i18n_language(), "en");
}

// The eight-byte steps and the byte tail give the host's result at every length and alignment.
TEST(LauncherDigests, Crc32MatchesTheHostAtEveryLengthAndOffset) {
  // The largest read is offset 7 plus length 291, which ends at 298 and stays inside the 300
  // bytes.
  std::string data(300, 0);
  // 37 is odd, so the pattern goes through 256 different byte values before it repeats.
  for (size_t i = 0; i < data.size(); i++) data[i] = char(i * 37 + 11);
  for (size_t offset = 0; offset < 8; offset++) {
    // The lengths fall on and beside multiples of eight, such as 7, 8 and 9, so the tail is tried
    // empty, short and nearly full.
    for (size_t length : {0, 1, 7, 8, 9, 15, 16, 17, 63, 64, 255, 291}) {
      SCOPED_TRACE(testing::Message() << offset << "+" << length);
      EXPECT_EQ(vexlinui_crc32_compute(data.data() + offset, length), crc32_compute(data.data() + offset, length));
    }
  }
}

}  // namespace
