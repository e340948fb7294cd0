// host/rom_identity.cpp
//
// The check hashes the image (without a copier header) once with all three digests: SHA-256
// decides, SHA-1 and CRC-32 only serve to recognise rows of a catalog that lists other revisions
// by those. Reading never trusts a file's own idea of its size: only a regular file is opened
// for reading, its size comes from fstat, it is capped, and a file that changes size while it is
// read is refused.
#include "host/rom_identity.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/crc32.h"
#include "host/hex_text.h"
#include "host/sha1.h"
#include "host/sha256.h"
#include "host/util.h"
#include "snes/snes_other.h"

// Builds a message over several calls: each one finds the current end and formats after it, so the
// caller must put a NUL in text[0] before the first call. Output that does not fit is cut by
// vsnprintf, and later calls then change nothing.
void appendf(char* text, size_t size, const char* format, ...) {
  if (!text || size == 0) return;
  size_t used = strnlen(text, size);
  // With a size of 8, seven used characters leave room for the terminator alone. The same branch
  // catches a buffer with no NUL in it, where strnlen returns size, and ends it at its last byte.
  if (used >= size - 1) {
    text[size - 1] = 0;
    return;
  }
  va_list args;
  va_start(args, format);
  vsnprintf(text + used, size - used, format, args);
  va_end(args);
}

uint8_t* snes_rom_read_file(const char* path, size_t* size, bool* too_large) {
  if (size) *size = 0;
  if (too_large) *too_large = false;
  uint8_t* data = nullptr;
  // Each result other than kFileRead becomes null; a file over the cap is the one failure the
  // caller can tell apart, through too_large.
  FileReadResult result = ReadFileIfPresent(path, &data, size, kRomFileMaxBytes);
  if (too_large) *too_large = result == kFileTooLarge;
  return result == kFileRead ? data : nullptr;
}

static bool has_text(const char* s) { return s && s[0]; }

int snes_rom_revision_find_sha256(const SnesRomRevision* catalog, int count, const char* sha256) {
  if (!catalog || !has_text(sha256)) return -1;
  for (int i = 0; i < count; i++)
    if (has_text(catalog[i].sha256) && hex_text_equal(catalog[i].sha256, sha256)) return i;
  return -1;
}

bool snes_rom_revision_matches(const SnesRomRevision* row, const char* sha256, const char* sha1,
                               const char* crc32) {
  if (!row) return false;
  bool any = false;
  const struct {
    const char* row;
    const char* given;
  } digests[] = {{row->sha256, sha256}, {row->sha1, sha1}, {row->crc32, crc32}};
  for (const auto& d : digests) {
    // An empty digest in the row sets no condition, so a row that lists just a CRC-32 can match on
    // that alone.
    if (!has_text(d.row)) continue;
    any = true;
    // A digest the row lists but the caller did not supply counts as a mismatch, not as unknown.
    if (!d.given || !hex_text_equal(d.row, d.given)) return false;
  }
  // Without this flag a row with no digests would match every file.
  return any;
}

// ---- Header description ----

static const uint32_t kBases[] = {0x7FC0, 0xFFC0, 0x40FFC0, 0x407FC0};
// Indexed by the header's region byte, 0 to 17. The bound in find_header has to change together
// with this table.
static const char* const kRegions[] = {"Japan",       "North America", "Europe",    "Sweden",  "Finland",
                                       "Denmark",     "France",        "Netherlands", "Spain", "Germany",
                                       "Italy",       "China",         "Indonesia", "South Korea",
                                       "International", "Canada",      "Brazil",    "Australia"};

static uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

// Rates how much the bytes at h look like a cartridge header, from 0 to 9. The checksum pair gives
// 4 and the other tests together at most 5, so the minimum of 6 in find_header can't be reached
// without the pair plus a fitting map byte or a readable title.
static int score_header(const uint8_t* h, uint32_t base) {
  int score = 0;
  // The complement and the checksum are bitwise opposites in a finished ROM, for example 0xEDCB
  // and 0x1234.
  if ((le16(h + 0x1C) ^ le16(h + 0x1E)) == 0xFFFF) score += 4;
  uint8_t map = h[0x15];
  if ((map & 0xE0) == 0x20) {
    // Bases ending in 0xFFC0 take a low digit of 1 or 5, since the mask 0x0B ignores bit 2; so
    // 0x21, 0x25, 0x31 and 0x35 all fit. The bases ending in 0x7FC0 take 0, 2 or 3.
    bool fits = (base & 0xFFFF) == 0xFFC0 ? (map & 0x0B) == 0x01
                                          : ((map & 0x0F) == 0 || (map & 0x0F) == 2 || (map & 0x0F) == 3);
    if (fits) score += 2;
  }
  int printable = 0;
  for (int i = 0; i < 21; i++) {
    uint8_t c = h[i];
    // The second range covers half-width katakana, used in Japanese titles.
    if ((c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xDF)) printable++;
  }
  // Two of the 21 title bytes may be odd before the points are lost.
  if (printable >= 19) score += 2;
  // This word is the reset vector. The CPU starts in bank 0, where cartridge ROM appears from
  // 0x8000 up, so a lower address makes a header unlikely.
  if (le16(h + 0x3C) >= 0x8000) score += 1;
  return score;
}

// The console's checksum: a size that is not a power of two counts as the largest power of two
// below it plus its remainder repeated until it fills that power of two again.
static uint16_t console_checksum(const uint8_t* image, size_t size) {
  // Needs at least one byte of image; find_header calls it after a header was found, which takes
  // 64 bytes.
  size_t power = 1;
  while (power * 2 <= size) power *= 2;
  uint32_t sum = 0;
  for (size_t i = 0; i < power; i++) sum += image[i];
  size_t rest = size - power;
  // For 11 bytes, power is 8 and rest is 3: the tail counts twice, then its first two bytes once
  // more, which makes 8 again. For 3 MiB, the last 1 MiB counts twice. Wrapping of the 32-bit sum
  // does no harm because the result keeps the low 16 bits.
  if (rest > 0) {
    const uint8_t* tail = image + power;
    uint32_t tail_sum = 0;
    for (size_t i = 0; i < rest; i++) tail_sum += tail[i];
    size_t repeats = power / rest;
    sum += uint32_t(tail_sum * repeats);
    for (size_t i = 0; i < power % rest; i++) sum += tail[i];
  }
  return uint16_t(sum);
}

// Filled by find_header when it returns true, and not to be read otherwise. The title has room for
// 21 characters and a NUL; region is null for a code outside the table.
struct HeaderFacts {
  char title[22];
  unsigned version;
  const char* region;
  bool checksum_ok;
};

// Scores each candidate place and keeps the best. The offsets count from the start of the ROM, so
// a copier header has to be skipped by the caller or every candidate is 512 bytes off.
static bool find_header(const uint8_t* image, size_t size, HeaderFacts* facts) {
  if (!image) return false;
  int best = -1;
  const uint8_t* header = nullptr;
  for (uint32_t base : kBases) {
    // The size is tested against 64 first because size - 64 would wrap around for a smaller image.
    if (size < 64 || base > size - 64) continue;
    int score = score_header(image + base, base);
    // A tie keeps the earlier entry of kBases, so 0x7FC0 wins over 0xFFC0 at equal scores.
    if (score > best) {
      best = score;
      header = image + base;
    }
  }
  if (!header || best < 6) return false;
  for (int i = 0; i < 21; i++) {
    uint8_t c = header[i];
    // Quotes are blanked because the title is printed between quotes. Katakana bytes, which count
    // as printable in the score, become blanks here.
    facts->title[i] = (c < 0x20 || c > 0x7E || c == '"') ? ' ' : char(c);
  }
  int n = 21;
  while (n > 0 && facts->title[n - 1] == ' ') n--;
  facts->title[n] = 0;
  facts->version = header[0x1B];
  facts->region = header[0x19] <= 17 ? kRegions[header[0x19]] : nullptr;
  facts->checksum_ok = console_checksum(image, size) == le16(header + 0x1E);
  return true;
}

// The long form is a whole sentence for the friendly messages, the short one a fragment to go
// inside parentheses. The text is emptied before the search, both for appendf and so that a
// failure leaves nothing behind.
static bool describe(const uint8_t* image, size_t size, bool long_form, char* text, size_t text_size) {
  if (text && text_size) text[0] = 0;
  HeaderFacts facts;
  if (!find_header(image, size, &facts)) return false;
  if (long_form) {
    appendf(text, text_size, "Its header reads \"%s\" v1.%u", facts.title, facts.version);
    if (facts.region) appendf(text, text_size, " (%s)", facts.region);
    appendf(text, text_size, "%s",
            facts.checksum_ok ? "." : ", but its checksum no longer matches, so it has been patched or is a bad dump.");
  } else {
    appendf(text, text_size, "header \"%s\" v1.%u", facts.title, facts.version);
    if (facts.region) appendf(text, text_size, ", %s", facts.region);
    if (!facts.checksum_ok) appendf(text, text_size, ", checksum mismatch");
  }
  return true;
}

bool snes_rom_describe_header(const uint8_t* image, size_t size, char* text, size_t text_size) {
  return describe(image, size, true, text, text_size);
}

int HostDescribeRom(void*, const uint8_t* image, size_t size, char* text, size_t text_size) {
  if (!text || text_size == 0) return 0;
  return snes_rom_describe_header(image, size, text, text_size) ? 1 : 0;
}

int HostWarnRom(void*, const uint8_t* image, size_t size, char* text, size_t text_size) {
  if (!text || text_size == 0) return 0;
  text[0] = 0;
  int image_length = 0;
  uint64_t declared = 0;
  // The size is bounded before it is narrowed to int, and the truncation check runs last because
  // it needs that int.
  if (!image || size > size_t(kSnesMaxRomSize) ||
      !snes_romImageTruncated(image, int(size), &image_length, &declared))
    return 0;
  snprintf(text, text_size,
           "This dump is %d bytes, but its header declares %llu: it looks cut off, and the game may fail "
           "where it reaches the missing part.",
           image_length, static_cast<unsigned long long>(declared));
  return 1;
}

int HostRefuseRom(void*, const uint8_t* image, size_t size, char* text, size_t text_size) {
  if (!text || text_size == 0) return 0;
  text[0] = 0;
  // Tested before the loader's check, which takes the size as an int. The shift turns bytes into
  // MiB.
  if (size > size_t(kSnesMaxRomSize)) {
    snprintf(text, text_size, "too large (%zu bytes; no cartridge holds more than %d MiB of ROM)", size,
             kSnesMaxCartridgeRom >> 20);
    return 1;
  }
  if (snes_checkRomImage(image, int(size), false)) return 0;
  // The refusal text takes no argument and belongs to the check just made, so it is copied out
  // before another image is checked.
  snprintf(text, text_size, "%s", snes_romRefusal());
  return 1;
}

bool HostRomCutOffNotice(const uint8_t* image, size_t size, char* text, size_t text_size) {
  if (!text || text_size == 0) return false;
  text[0] = 0;
  int image_length = 0;
  uint64_t declared = 0;
  if (!image || size > size_t(kSnesMaxRomSize) ||
      !snes_romImageTruncated(image, int(size), &image_length, &declared))
    return false;
  // Both divisions round down: 33000 bytes show as 32 KiB.
  snprintf(text, text_size, "ROM cut off: %d of %llu KiB", image_length / 1024,
           static_cast<unsigned long long>(declared / 1024));
  return true;
}

// ---- The check ----

static void clear_identity(SnesRomIdentity* identity) {
  if (!identity) return;
  memset(identity, 0, sizeof(*identity));
  // Zero would name the first catalog row. The zeroed verdict, on the other hand, equals
  // kRomIdentityExpected, so failing paths must set theirs after this call.
  identity->matched_row = -1;
}

// Looks at the start of the whole file, and each test checks the length before it touches the
// bytes. The result is a string literal, so the identity may keep it after the image is freed.
static const char* archive_kind(const uint8_t* image, size_t size) {
  // The three PK pairs are a ZIP's usual first entry, the end record that an empty archive starts
  // with, and the marker of a split archive.
  if (size >= 4 && image[0] == 'P' && image[1] == 'K' &&
      ((image[2] == 3 && image[3] == 4) || (image[2] == 5 && image[3] == 6) || (image[2] == 7 && image[3] == 8)))
    return "ZIP";
  static const uint8_t k7z[] = {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C};
  if (size >= 6 && memcmp(image, k7z, 6) == 0) return "7-Zip";
  if (size >= 6 && memcmp(image, "Rar!\x1A\x07", 6) == 0) return "RAR";
  if (size >= 2 && image[0] == 0x1F && image[1] == 0x8B) return "gzip";
  return nullptr;
}

static void set_message(char* message, size_t size, const char* text) {
  if (message && size) snprintf(message, size, "%s", text);
}

int snes_rom_identity_check_image(const uint8_t* image, size_t size, const SnesRomRevision* catalog,
                                  int catalog_count, const char* expected_sha256, const char* game_name,
                                  const char* requirement, SnesRomIdentity* identity_out, char* message,
                                  size_t message_size) {
  SnesRomIdentity local;
  // Later steps read digests and verdict back from the identity, so a local one stands in when the
  // caller wants none.
  SnesRomIdentity* identity = identity_out ? identity_out : &local;
  clear_identity(identity);
  if (message && message_size) message[0] = 0;
  // Besides choosing the wording, this guards each use of game_name in a format, which may be null
  // in the short form.
  bool friendly = has_text(game_name);
  if (!image || size == 0) {
    identity->verdict = kRomIdentityUnreadable;
    set_message(message, message_size, friendly ? "This file is empty." : "Cannot read this file (it is empty).");
    return identity->verdict;
  }
  const uint8_t* data = image;
  size_t data_size = size;
  // A file of 524800 bytes is 512 KiB plus 512, so hashing starts at byte 512. A file of exactly
  // 512 bytes leaves nothing to hash. image and size keep the whole file for the archive test.
  if (size % 1024 == 512) {
    data += 512;
    data_size -= 512;
  }
  uint8_t sha256[kSha256DigestSize], sha1[kSha1DigestSize];
  sha256_compute(data, data_size, sha256);
  snes_sha1_compute(data, data_size, sha1);
  hex_from_bytes(sha256, sizeof(sha256), identity->sha256);
  hex_from_bytes(sha1, sizeof(sha1), identity->sha1);
  crc32_to_text(crc32_compute(data, data_size), identity->crc32);

  if (catalog) {
    for (int i = 0; i < catalog_count; i++) {
      if (!snes_rom_revision_matches(&catalog[i], identity->sha256, identity->sha1, identity->crc32)) continue;
      // The first matching row is kept unless a later one carries the expected SHA-256; that row
      // takes over, so the index names the expected revision even if another row shares its
      // digests.
      if (identity->matched_row < 0 ||
          (has_text(expected_sha256) && has_text(catalog[i].sha256) && hex_text_equal(catalog[i].sha256, expected_sha256)))
        identity->matched_row = i;
    }
  }
  // Decided before the archive test, so an expected image is accepted whatever its first bytes
  // are. With no expected digest the verdict is the same, but the digests and matched row are
  // still filled in.
  if (!has_text(expected_sha256) || hex_text_equal(identity->sha256, expected_sha256)) {
    identity->verdict = kRomIdentityExpected;
    return identity->verdict;
  }
  if (identity->matched_row < 0) {
    // Asked after the catalog found nothing, so a listed dump that happens to start like an
    // archive is still named as a revision.
    if (const char* kind = archive_kind(image, size)) {
      identity->verdict = kRomIdentityArchive;
      identity->archive_kind = kind;
      if (message && message_size) {
        if (friendly)
          snprintf(message, message_size,
                   "This is a %s archive, not a ROM. Extract it first, then select the .sfc or .smc file that was inside.",
                   kind);
        else
          snprintf(message, message_size, "This is a %s archive: extract the ROM from it first.", kind);
      }
      return identity->verdict;
    }
    identity->verdict = kRomIdentityUnknownDump;
  } else {
    identity->verdict = kRomIdentityOtherRevision;
  }

  // Gives -1 for a null catalog, which keeps the next statement from indexing it.
  int expected_row = snes_rom_revision_find_sha256(catalog, catalog_count, expected_sha256);
  const char* required_name =
      expected_row >= 0 && has_text(catalog[expected_row].name) ? catalog[expected_row].name : "the original ROM";
  char required[256];
  snprintf(required, sizeof(required), "%s (SHA-256 %s)", required_name, expected_sha256);

  // Verdict and identity are complete at this point; the rest is wording.
  if (!message || message_size == 0) return identity->verdict;
  if (identity->verdict == kRomIdentityUnknownDump) {
    char header[256];
    bool described = describe(data, data_size, friendly, header, sizeof(header));
    if (!friendly) {
      appendf(message, message_size, "Not a known dump");
      if (described) appendf(message, message_size, " (%s)", header);
      appendf(message, message_size, ". Select %s.", required);
    } else {
      if (described) appendf(message, message_size, "%s ", header);
      appendf(message, message_size,
              "This file does not match any known dump (its SHA-256 is %s). It may be another revision or "
              "region, a hack, a translation or a bad dump. %s needs %s.",
              identity->sha256, game_name, required);
    }
  } else {
    // The index is valid here because kRomIdentityOtherRevision is set just when a row matched.
    const SnesRomRevision& row = catalog[identity->matched_row];
    const char* name = has_text(row.name) ? row.name : "a different ROM";
    if (!friendly) {
      appendf(message, message_size, "Wrong ROM: this is %s. Select %s.", name, required);
    } else {
      appendf(message, message_size, "This is %s. %s needs %s.", name, game_name, required);
      if (has_text(row.note)) appendf(message, message_size, " %s", row.note);
    }
  }
  // Reached for unknown dumps and other revisions; the archive message has returned earlier and
  // goes without the requirement.
  if (friendly && has_text(requirement)) appendf(message, message_size, " %s", requirement);
  return identity->verdict;
}

int snes_rom_identity_check_file(const char* path, const SnesRomRevision* catalog, int catalog_count,
                                 const char* expected_sha256, const char* game_name,
                                 const char* requirement, SnesRomIdentity* identity, char* message,
                                 size_t message_size) {
  // Unlike the image check, this leaves the digests empty and matched_row at -1, because nothing
  // is read.
  if (!has_text(expected_sha256)) {
    clear_identity(identity);
    if (message && message_size) message[0] = 0;
    return kRomIdentityExpected;
  }
  size_t size = 0;
  bool too_large = false;
  uint8_t* image = snes_rom_read_file(path, &size, &too_large);
  if (!image) {
    clear_identity(identity);
    // Set after the clearing, which would reset it to the value for an expected ROM.
    if (identity) identity->verdict = kRomIdentityUnreadable;
    bool friendly = has_text(game_name);
    if (too_large)
      set_message(message, message_size,
                  friendly ? "This file is larger than any SNES cartridge (over 16 MiB), so it cannot be a ROM."
                           : "Cannot read this file (it is too large to be a ROM).");
    else
      set_message(message, message_size,
                  friendly ? "This file could not be read. It may have been moved or deleted." : "Cannot read this file.");
    return kRomIdentityUnreadable;
  }
  int verdict = snes_rom_identity_check_image(image, size, catalog, catalog_count, expected_sha256, game_name,
                                              requirement, identity, message, message_size);
  // The identity holds its own copies of the digests and no pointer into the image, so the buffer
  // can go before the caller reads the result.
  free(image);
  return verdict;
}
