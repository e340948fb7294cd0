// ROM verdicts 0 to 4 on synthetic images: the copier header, the catalog rows (one with only a
// CRC-32), the archive magics, the header descriptions with their checksum test, and files that
// are not regular or far too large.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/crc32.h"
#include "host/hex_text.h"
#include "host/rom_identity.h"
#include "host/sha1.h"
#include "host/sha256.h"
#include "support/rom_image.h"
#include "support/temp_dir.h"

namespace {

// Computes the reference digest straight from the hash function, so the expected values in these
// tests do not come from the identity check itself. The 32 digest bytes become 64 hex digits, and
// the 65th character holds the terminator.
std::string sha256_hex(const uint8_t* data, size_t size) {
  uint8_t d[32];
  sha256_compute(data, size, d);
  char hex[65];
  hex_from_bytes(d, 32, hex);
  return hex;
}
std::string sha256_hex(const std::vector<uint8_t>& v) { return sha256_hex(v.data(), v.size()); }

// Gives the CRC-32 in the text form that catalog rows and the identity use: 8 hex digits plus the
// terminator.
std::string crc_text(const std::vector<uint8_t>& v) {
  char text[9];
  crc32_to_text(crc32_compute(v.data(), v.size()), text);
  return text;
}

// It has the full 64-digit length of a SHA-256 text, and it lives as long as the program, so
// catalog rows may keep its c_str() pointer.
const std::string kOther(64, 'a');  // the expected SHA-256 of these tests: no image has it

// The outcome of one check: the returned verdict, the filled identity, and an owned copy of the
// message that outlives the local buffer it was written to.
struct Check {
  int verdict;
  SnesRomIdentity id;
  std::string message;
};

// Runs the in-memory check and gathers its outputs. Leaving game null selects the short messages
// ("Wrong ROM: ..."); a game name selects the longer launcher sentences, to which a requirement
// can be added.
Check check(const std::vector<uint8_t>& image, const SnesRomRevision* catalog, int count, const std::string& expected,
            const char* game = nullptr, const char* requirement = nullptr) {
  Check c{};
  char message[1536];
  c.verdict = snes_rom_identity_check_image(image.data(), image.size(), catalog, count, expected.c_str(), game,
                                            requirement, &c.id, message, sizeof(message));
  // Placed here so that each image passed through this helper also proves that the return value
  // and the identity's own verdict agree.
  EXPECT_EQ(c.verdict, c.id.verdict);
  c.message = message;
  return c;
}

std::vector<uint8_t> lorom(size_t size = 0x20000) { return make_lorom(size); }

}  // namespace

TEST(RomIdentity, ExpectedRomAndNoIdentity) {
  std::vector<uint8_t> image = lorom();
  Check c = check(image, nullptr, 0, sha256_hex(image));
  EXPECT_EQ(c.verdict, kRomIdentityExpected);
  EXPECT_EQ(c.message, "");
  // Recognising the expected digest needs no catalog, so the verdict can be good while no row was
  // matched.
  EXPECT_EQ(c.id.matched_row, -1);
  EXPECT_EQ(std::string(c.id.sha256), sha256_hex(image));
  uint8_t sha1[20];
  snes_sha1_compute(image.data(), image.size(), sha1);
  char sha1_hex[41];
  hex_from_bytes(sha1, 20, sha1_hex);
  EXPECT_STREQ(c.id.sha1, sha1_hex);
  EXPECT_EQ(std::string(c.id.crc32), crc_text(image));
  // Upper-case expected text matches too.
  std::string upper = sha256_hex(image);
  // The digest text holds only ASCII digits and letters, so passing a plain char to toupper is
  // within its allowed range.
  for (char& ch : upper) ch = char(toupper(ch));
  EXPECT_EQ(check(image, nullptr, 0, upper).verdict, kRomIdentityExpected);
  // No expected SHA-256: every image is taken.
  EXPECT_EQ(check(image, nullptr, 0, "").verdict, kRomIdentityExpected);
  // ... and a file is not even read, not even a missing or empty one.
  SnesRomIdentity id;
  // The old text shows that the early return really clears the message instead of leaving the
  // caller's buffer untouched.
  char message[64] = "stale";
  // The path does not exist, so this verdict is only possible if the empty expected digest is
  // handled before the file is opened.
  EXPECT_EQ(snes_rom_identity_check_file("/nonexistent/rom.sfc", nullptr, 0, "", "Game", nullptr, &id, message,
                                         sizeof(message)),
            kRomIdentityExpected);
  EXPECT_EQ(id.matched_row, -1);
  EXPECT_STREQ(message, "");
  // A null expected digest counts like an empty one, and the identity and the message buffer may
  // both be left out.
  EXPECT_EQ(snes_rom_identity_check_file(nullptr, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0), 0);
}

TEST(RomIdentity, CopierHeaderIsLeftOutOfTheDigests) {
  std::vector<uint8_t> rom = lorom(0x100000);
  std::vector<uint8_t> headered = with_copier_header(rom);
  // 1,048,576 bytes of ROM plus the 512-byte copier header.
  ASSERT_EQ(headered.size(), 1049088u);
  // The expected digest is that of the bare ROM, so the match holds only if the 512 leading bytes
  // are skipped before hashing.
  EXPECT_EQ(check(headered, nullptr, 0, sha256_hex(rom)).verdict, kRomIdentityExpected);
  std::vector<uint8_t> odd = rom;
  odd.push_back(0);  // 1,048,577 bytes: hashed whole
  Check c = check(odd, nullptr, 0, sha256_hex(rom));
  EXPECT_EQ(std::string(c.id.sha256), sha256_hex(odd));
  EXPECT_EQ(c.verdict, kRomIdentityUnknownDump);
}

TEST(RomIdentity, OtherRevisionsOfTheCatalog) {
  std::vector<uint8_t> image = lorom();
  // The rows below store only a pointer to this text, so the string must stay alive until the last
  // check that uses them.
  const std::string crc = crc_text(image);
  // The fields are label, SHA-256, SHA-1, CRC-32 and note. The first row carries the expected
  // digest and so supplies the label of the wanted ROM; the third can match the image by CRC-32
  // alone.
  const SnesRomRevision catalog[] = {
      {"Quarrelfield (USA)", kOther.c_str(), nullptr, nullptr, nullptr},
      {"", "", "", "", ""},                                       // no digests: never matches
      {"Quarrelfield (Japan)", nullptr, nullptr, crc.c_str(), "The Japanese release has other text."},
  };
  Check c = check(image, catalog, 3, kOther);
  EXPECT_EQ(c.verdict, kRomIdentityOtherRevision);
  EXPECT_EQ(c.id.matched_row, 2);
  EXPECT_EQ(c.message, "Wrong ROM: this is Quarrelfield (Japan). Select Quarrelfield (USA) (SHA-256 " + kOther + ").");
  // The launcher form adds the matched row's note and then the requirement. The short form above
  // leaves the note out although the same row matched.
  Check f = check(image, catalog, 3, kOther, "Quarrelfield", "Use the 1 MB dump.");
  EXPECT_EQ(f.message, "This is Quarrelfield (Japan). Quarrelfield needs Quarrelfield (USA) (SHA-256 " + kOther +
                           "). The Japanese release has other text. Use the 1 MB dump.");

  // A nameless row is "a different ROM"; without a catalog row for the expected digest the
  // required label is "the original ROM".
  const SnesRomRevision nameless[] = {{nullptr, nullptr, nullptr, crc.c_str(), nullptr}};
  EXPECT_EQ(check(image, nameless, 1, kOther).message,
            "Wrong ROM: this is a different ROM. Select the original ROM (SHA-256 " + kOther + ").");

  // Of two matching rows the later one wins only when it is the expected one.
  const std::string sha = sha256_hex(image);
  // All three rows match the image. With kOther expected, none of them is the wanted ROM and index
  // 0 stays. With the image's own SHA-256 expected, row 1 carries that digest and replaces row 0,
  // and row 2 does not replace it in turn.
  const SnesRomRevision both[] = {{"first", nullptr, nullptr, crc.c_str(), nullptr},
                                  {"second", sha.c_str(), nullptr, nullptr, nullptr},
                                  {"third", nullptr, nullptr, crc.c_str(), nullptr}};
  EXPECT_EQ(check(image, both, 3, kOther).id.matched_row, 0);
  EXPECT_EQ(check(image, both, 3, sha).id.matched_row, 1);
  // A row whose CRC-32 matches but whose SHA-1 does not is no match.
  const std::string zero_sha1(40, '0');  // named: the row keeps only its pointer
  // Each digest that a row lists has to agree; one matching CRC-32 does not outweigh a differing
  // SHA-1.
  const SnesRomRevision mixed[] = {{"mixed", nullptr, zero_sha1.c_str(), crc.c_str(), nullptr}};
  EXPECT_EQ(check(image, mixed, 1, kOther).verdict, kRomIdentityUnknownDump);
}

TEST(RomIdentity, CatalogLookups) {
  // Rows b and c hold the same digest in different case, so the lookup has to ignore case and
  // return the first of the two, index 1.
  const SnesRomRevision rows[] = {{"a", "", nullptr, nullptr, nullptr},
                                  {"b", "ABCDEF", nullptr, nullptr, nullptr},
                                  {"c", "abcdef", nullptr, nullptr, nullptr}};
  EXPECT_EQ(snes_rom_revision_find_sha256(rows, 3, "abcdef"), 1);
  // Row a has an empty digest, which a plain text comparison would find here. An empty search text
  // must find nothing.
  EXPECT_EQ(snes_rom_revision_find_sha256(rows, 3, ""), -1);
  // A null table is accepted even though the count claims three rows.
  EXPECT_EQ(snes_rom_revision_find_sha256(nullptr, 3, "abcdef"), -1);
  EXPECT_EQ(snes_rom_revision_find_sha256(rows, 3, "123"), -1);
  const SnesRomRevision full = {"x", "aa", "bb", "CC", nullptr};
  EXPECT_TRUE(snes_rom_revision_matches(&full, "AA", "bb", "cc"));
  EXPECT_FALSE(snes_rom_revision_matches(&full, "aa", "bb", "cd"));
  // A digest that the row lists but the caller cannot supply counts as a mismatch, not as
  // something to skip.
  EXPECT_FALSE(snes_rom_revision_matches(&full, "aa", nullptr, "cc"));
  // With no digest to compare, nothing could disagree, so such a row needs an explicit refusal or
  // it would match every image.
  const SnesRomRevision empty = {"x", nullptr, "", nullptr, nullptr};
  EXPECT_FALSE(snes_rom_revision_matches(&empty, "aa", "bb", "cc"));
  EXPECT_FALSE(snes_rom_revision_matches(nullptr, "aa", "bb", "cc"));
}

TEST(RomIdentity, UnlistedDumpsAreDescribedByTheirHeader) {
  std::vector<uint8_t> image = lorom();
  const std::string sha = sha256_hex(image);
  // Without a catalog there is no row to name, so the message falls back on the title, version and
  // region read from the image's header.
  Check s = check(image, nullptr, 0, kOther);
  EXPECT_EQ(s.verdict, kRomIdentityUnknownDump);
  EXPECT_EQ(s.message, "Not a known dump (header \"QF SYNTHETIC IMAGE\" v1.0, North America). Select the original ROM "
                       "(SHA-256 " + kOther + ").");
  // The launcher form also quotes the image's own SHA-256, so a user can look the dump up, and
  // puts the requirement last.
  Check f = check(image, nullptr, 0, kOther, "Quarrelfield", "Needs the USA dump.");
  EXPECT_EQ(f.message, "Its header reads \"QF SYNTHETIC IMAGE\" v1.0 (North America). This file does not match any "
                       "known dump (its SHA-256 is " + sha + "). It may be another revision or region, a hack, a "
                       "translation or a bad dump. Quarrelfield needs the original ROM (SHA-256 " + kOther +
                       "). Needs the USA dump.");
  // Without any plausible header the description is left out.
  std::vector<uint8_t> noise(0x8000, 0x00);
  EXPECT_EQ(check(noise, nullptr, 0, kOther).message, "Not a known dump. Select the original ROM (SHA-256 " + kOther + ").");
  Check nf = check(noise, nullptr, 0, kOther, "Quarrelfield");
  // rfind with position 0 can only match at the start, so this tests that the message begins with
  // the sentence and no header description precedes it.
  EXPECT_EQ(nf.message.rfind("This file does not match any known dump", 0), 0u);
}

TEST(RomIdentity, HeaderDescriptions) {
  char text[256];
  // A patched dump: complement and checksum agree with each other but not with the bytes.
  std::vector<uint8_t> patched = lorom();
  // Flipping the same bits in the low bytes of checksum and complement keeps them complementary.
  // It also keeps the byte sum of the image: a pair 0x12 and 0xED becomes 0x47 and 0xB8, and both
  // pairs add up to 0xFF. Only the stored checksum is now wrong.
  patched[0x7FDE] ^= 0x55;
  patched[0x7FDC] ^= 0x55;
  ASSERT_TRUE(snes_rom_describe_header(patched.data(), patched.size(), text, sizeof(text)));
  EXPECT_STREQ(text, "Its header reads \"QF SYNTHETIC IMAGE\" v1.0 (North America), but its checksum no longer "
                     "matches, so it has been patched or is a bad dump.");
  // The short form reports the same finding inside the parentheses, after the region.
  EXPECT_NE(check(patched, nullptr, 0, kOther).message.find("North America, checksum mismatch). Select"),
            std::string::npos);

  // Equal scores: the LoROM header is described.
  RomHeaderSpec lo, hi;
  lo.title = "LOROM TITLE";
  hi.title = "HIROM TITLE";
  hi.map_mode = 0x21;
  std::vector<uint8_t> both = make_lorom(0x20000, lo);
  // The second header goes into the same image, so both places hold a plausible header and the
  // choice depends on the tie rule.
  rom_image_write_header(&both, kHiRomHeader, hi);
  // A checksum and its complement add 0x1FE to the byte sum whatever their value, which is what
  // allows two headers in one image to hold the right sum together.
  rom_image_fix_checksum(&both, kLoRomHeader);
  rom_image_fix_checksum(&both, kHiRomHeader);
  ASSERT_TRUE(snes_rom_describe_header(both.data(), both.size(), text, sizeof(text)));
  EXPECT_STREQ(text, "Its header reads \"LOROM TITLE\" v1.0 (North America).");

  // A HiROM image; a region code of 18 or more is left out; odd title bytes become blanks.
  RomHeaderSpec spec;
  // The quote would end the quoted title early in the message, so it becomes a blank like the
  // control byte; the blank at the end is then dropped, leaving "A B".
  spec.title = "A\"B\x01";
  spec.region = 18;
  spec.version = 3;
  std::vector<uint8_t> hirom = make_hirom_with_junk(0x20000, spec);
  ASSERT_TRUE(HostDescribeRom(nullptr, hirom.data(), hirom.size(), text, sizeof(text)));
  EXPECT_STREQ(text, "Its header reads \"A B\" v1.3.");

  // A size that is not a power of two is summed as the console does.
  std::vector<uint8_t> odd = make_lorom(0x18000);
  // These placeholders add 0x1FE, just as the final complement and checksum will, so the sum taken
  // now is still right after they are written.
  odd[0x7FDC] = odd[0x7FDD] = 0xFF;
  odd[0x7FDE] = odd[0x7FDF] = 0;
  uint32_t sum = 0;
  for (size_t i = 0; i < 0x10000; i++) sum += odd[i];
  for (size_t i = 0x10000; i < 0x18000; i++) sum += 2u * odd[i];
  // Only the low 16 bits of the sum are kept.
  uint16_t checksum = uint16_t(sum);
  // Both fields are stored low byte first, the complement at 0x7FDC and the checksum at 0x7FDE.
  odd[0x7FDE] = checksum & 0xFF;
  odd[0x7FDF] = checksum >> 8;
  odd[0x7FDC] = uint8_t(~checksum & 0xFF);
  odd[0x7FDD] = uint8_t(~checksum >> 8);
  ASSERT_TRUE(snes_rom_describe_header(odd.data(), odd.size(), text, sizeof(text)));
  EXPECT_STREQ(text, "Its header reads \"QF SYNTHETIC IMAGE\" v1.0 (North America).");

  // 64 KiB covers the LoROM and the HiROM header places, so both are rejected for their contents.
  // The output text must then be emptied, not left with the previous description.
  std::vector<uint8_t> blank(0x10000, 0);
  EXPECT_FALSE(snes_rom_describe_header(blank.data(), blank.size(), text, sizeof(text)));
  EXPECT_STREQ(text, "");
  EXPECT_FALSE(snes_rom_describe_header(nullptr, 0, text, sizeof(text)));
  std::vector<uint8_t> tiny(0x7FC0 + 63, 0);  // the header would end past the image
  EXPECT_FALSE(snes_rom_describe_header(tiny.data(), tiny.size(), text, sizeof(text)));
}

TEST(RomIdentity, Archives) {
  struct Case {
    std::vector<uint8_t> magic;
    const char* kind;
  };
  const Case cases[] = {
      {{'P', 'K', 3, 4}, "ZIP"},        {{'P', 'K', 5, 6}, "ZIP"},   {{'P', 'K', 7, 8}, "ZIP"},
      {{0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C}, "7-Zip"}, {{'R', 'a', 'r', '!', 0x1A, 0x07}, "RAR"},
      {{0x1F, 0x8B}, "gzip"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    std::vector<uint8_t> image = c.magic;
    // Pads behind the magic, so each kind is recognised by its first bytes alone, whatever follows
    // them.
    image.resize(300, 0x11);
    Check s = check(image, nullptr, 0, kOther);
    EXPECT_EQ(s.verdict, kRomIdentityArchive);
    EXPECT_STREQ(s.id.archive_kind, c.kind);
    EXPECT_EQ(s.message, std::string("This is a ") + c.kind + " archive: extract the ROM from it first.");
    Check f = check(image, nullptr, 0, kOther, "Quarrelfield", "Ignored for archives.");
    EXPECT_EQ(f.message, std::string("This is a ") + c.kind +
                             " archive, not a ROM. Extract it first, then select the .sfc or .smc file that was inside.");
  }
  // Too short for its magic, or a ZIP that is a listed revision: not an archive verdict.
  EXPECT_EQ(check({'P', 'K', 3}, nullptr, 0, kOther).verdict, kRomIdentityUnknownDump);
  std::vector<uint8_t> zip = {'P', 'K', 3, 4, 9, 9};
  const std::string crc = crc_text(zip);
  const SnesRomRevision row[] = {{"zipped", nullptr, nullptr, crc.c_str(), nullptr}};
  // The catalog is consulted before the archive magic, so a listed digest wins even though the
  // bytes start like a ZIP.
  EXPECT_EQ(check(zip, row, 1, kOther).verdict, kRomIdentityOtherRevision);
}

TEST(RomIdentity, EmptyAndUnreadableFiles) {
  // An empty vector may hand over a null data pointer together with size 0, so the check must
  // settle this case before it touches the bytes.
  Check e = check({}, nullptr, 0, kOther, "Quarrelfield");
  EXPECT_EQ(e.verdict, kRomIdentityUnreadable);
  EXPECT_EQ(e.message, "This file is empty.");
  EXPECT_EQ(check({}, nullptr, 0, kOther).message, "Cannot read this file (it is empty).");

  TempDir dir;
  const std::string empty = dir.write("empty.sfc", "");
  const std::string fifo = dir.file("pipe.sfc");
  // An ordinary open of a FIFO for reading waits until a writer appears. None ever does here, so a
  // reader that did not rule out such files first would hang the test.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string huge = dir.file("huge.sfc");
  {
    int fd = open(huge.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    // One byte over the limit; the cast comes before the addition, so the sum is formed in off_t.
    ASSERT_EQ(ftruncate(fd, off_t(kRomFileMaxBytes) + 1), 0);  // sparse: costs no disk
    close(fd);
  }
  const std::string at_cap = dir.file("cap.sfc");
  {
    int fd = open(at_cap.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    // Exactly at the limit, which is still allowed: the file is read as zeros and ends up as an
    // unknown dump instead of an unreadable file.
    ASSERT_EQ(ftruncate(fd, off_t(kRomFileMaxBytes)), 0);
    close(fd);
  }
  // One path with its verdict and the message in both forms, with and without a game name. A null
  // message is not compared.
  struct Case {
    std::string path;
    int verdict;
    const char* friendly;
    const char* plain;
  };
  const Case cases[] = {
      {empty, kRomIdentityUnreadable, "This file is empty.", "Cannot read this file (it is empty)."},
      {dir.file("missing.sfc"), kRomIdentityUnreadable, "This file could not be read. It may have been moved or deleted.",
       "Cannot read this file."},
      {dir.path(), kRomIdentityUnreadable, "This file could not be read. It may have been moved or deleted.",
       "Cannot read this file."},
      {fifo, kRomIdentityUnreadable, "This file could not be read. It may have been moved or deleted.",
       "Cannot read this file."},
      {huge, kRomIdentityUnreadable, "This file is larger than any SNES cartridge (over 16 MiB), so it cannot be a ROM.",
       "Cannot read this file (it is too large to be a ROM)."},
      {at_cap, kRomIdentityUnknownDump, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    char message[512];
    SnesRomIdentity id;
    EXPECT_EQ(snes_rom_identity_check_file(c.path.c_str(), nullptr, 0, kOther.c_str(), "Quarrelfield", nullptr, &id,
                                           message, sizeof(message)),
              c.verdict);
    if (c.friendly) {
      EXPECT_STREQ(message, c.friendly);
    }
    // The second run leaves out the game name, which selects the plain wording, and also passes a
    // null identity.
    EXPECT_EQ(snes_rom_identity_check_file(c.path.c_str(), nullptr, 0, kOther.c_str(), nullptr, nullptr, nullptr,
                                           message, sizeof(message)),
              c.verdict);
    if (c.plain) {
      EXPECT_STREQ(message, c.plain);
    }
  }
  // Both outputs start with the opposite of what is expected, so the test sees that the failing
  // read really sets them.
  size_t size = 1;
  bool too_large = false;
  EXPECT_EQ(snes_rom_read_file(huge.c_str(), &size, &too_large), nullptr);
  EXPECT_TRUE(too_large);
  EXPECT_EQ(size, 0u);
}

TEST(RomIdentity, MessagesAreCutToTheBuffer) {
  std::vector<uint8_t> image = lorom();
  char message[16];
  snes_rom_identity_check_image(image.data(), image.size(), nullptr, 0, kOther.c_str(), "Quarrelfield", nullptr,
                                nullptr, message, sizeof(message));
  // The 16-byte buffer takes 15 characters and the terminator, so the sentence stops in the middle
  // of "reads".
  EXPECT_EQ(std::string(message), std::string("Its header read"));
  char small[4] = "abc";
  // The buffer is already full with three characters and the terminator, so appending has to leave
  // it as it is.
  appendf(small, sizeof(small), "%s", "xyz");
  EXPECT_STREQ(small, "abc");
}

// The cut-off warning in its two lengths: the launcher's sentence, and the on-screen display's
// line, which must fit the OSD box over a 256-pixel frame (16 pixels a character at twice the
// font's size, halved onto the frame, 2 pixels in: 31 characters at most).
TEST(RomIdentity, ACutOffDumpIsNamedForTheLauncherAndForTheScreen) {
  RomHeaderSpec half_mib;
  // The header's size code is a power of two in KiB: 1 << 9 is 512, and 1 << 13 is 8192 for the
  // code 0x0D below.
  half_mib.rom_size_code = 0x09;  // 512 KiB
  RomHeaderSpec eight_mib;
  eight_mib.rom_size_code = 0x0D;
  struct Case {
    const char* name;
    std::vector<uint8_t> image;
    const char* notice;  // null: no warning
  };
  // Sizes are rounded down to whole KiB: 100,000 bytes are 97.6 KiB and show as 97. With the 512
  // header bytes counted it would be 98, so the second case also proves that the copier header is
  // left out. In the third, 1,053,576 bytes give 1028.
  const Case cases[] = {
      {"32 KiB of 512", make_lorom(32768, half_mib), "ROM cut off: 32 of 512 KiB"},
      {"behind a copier header", with_copier_header(make_lorom(100000, half_mib)), "ROM cut off: 97 of 512 KiB"},
      {"1 MiB and a bit of 8 MiB", make_lorom((1 << 20) + 5000, eight_mib), "ROM cut off: 1028 of 8192 KiB"},
      {"a whole dump", make_lorom(524288, half_mib), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char sentence[512], notice[64];
    const int warned = HostWarnRom(nullptr, c.image.data(), c.image.size(), sentence, sizeof(sentence));
    const bool noticed = HostRomCutOffNotice(c.image.data(), c.image.size(), notice, sizeof(notice));
    EXPECT_EQ(warned, c.notice ? 1 : 0);
    EXPECT_EQ(noticed, c.notice != nullptr);
    // The buffer starts uninitialised, so the function must write an empty string even when there
    // is nothing to warn about.
    EXPECT_STREQ(notice, c.notice ? c.notice : "");
    EXPECT_LE(strlen(notice), 31u);
    // The sentence is looked at only when a warning is due; for a whole dump just the return value
    // counts.
    if (c.notice) { EXPECT_NE(std::string(sentence).find("it looks cut off"), std::string::npos) << sentence; }
  }
}
