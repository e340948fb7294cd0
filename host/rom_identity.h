// host/rom_identity.h
//
// Is this the ROM the build was made from? And when it is not, what is it: another revision the
// catalog knows, a dump it does not list (described by its internal header), an archive that
// still has to be extracted, or a file that cannot be read. The answer comes with a message for
// the player, short or friendly.
#pragma once
#include <cstddef>
#include <cstdint>

#include "snes/snes_other.h"

// One row of a revision catalog (40 bytes); every member may be null or empty.
struct SnesRomRevision {
  const char* name;    // label of the revision, for messages
  const char* sha256;  // 64 hexadecimal digits
  const char* sha1;    // 40
  const char* crc32;   // 8
  const char* note;    // a sentence appended to the message that names this revision
};
static_assert(sizeof(SnesRomRevision) == 40, "a catalog row is five pointers");

enum SnesRomIdentityVerdict {
  kRomIdentityExpected = 0,       // the expected ROM, or no identity to check
  kRomIdentityOtherRevision = 1,  // another revision listed in the catalog
  kRomIdentityUnknownDump = 2,    // a dump the catalog does not list
  kRomIdentityArchive = 3,        // an archive (ZIP, 7-Zip, RAR, gzip)
  kRomIdentityUnreadable = 4,     // unreadable or empty
};

struct SnesRomIdentity {
  int verdict;
  const char* archive_kind;  // "ZIP", "7-Zip", "RAR" or "gzip" with verdict 3, else null
  int matched_row;           // catalog row the file matches, -1 for none
  char sha256[65];           // lower-case hexadecimal
  char sha1[41];
  char crc32[9];             // "%08X"
};

// The largest file taken for a ROM: the loader's own bound, the most ROM a board maps behind a
// copier header. Anything larger is not a ROM, and refusing it before it is read keeps a huge
// file out of memory.
constexpr size_t kRomFileMaxBytes = size_t(kSnesMaxRomSize);

// Reads a ROM file whole into a new buffer (the caller frees it). Only a regular file of at most
// kRomFileMaxBytes is read; a folder, a pipe or a device is refused without blocking. Null on
// any failure, with *too_large set when the file was refused for its size (when given).
uint8_t* snes_rom_read_file(const char* path, size_t* size, bool* too_large = nullptr);

// With no expected SHA-256 (null or empty): clears the identity, empties the message and returns
// 0 without reading the file. Otherwise reads it (snes_rom_read_file) and checks the image; a
// file that cannot be read gives 4 with "This file could not be read. It may have been moved or
// deleted." (with a game name) or "Cannot read this file." (without). identity and message may
// be null.
int snes_rom_identity_check_file(const char* path, const SnesRomRevision* catalog, int catalog_count,
                                 const char* expected_sha256, const char* game_name,
                                 const char* requirement, SnesRomIdentity* identity, char* message,
                                 size_t message_size);

// The verdict for an image held in memory (a 512-byte copier header is skipped when the size
// modulo 1024 is exactly 512). The game name selects the friendly messages; the requirement text
// is appended to them.
int snes_rom_identity_check_image(const uint8_t* image, size_t size, const SnesRomRevision* catalog,
                                  int catalog_count, const char* expected_sha256, const char* game_name,
                                  const char* requirement, SnesRomIdentity* identity, char* message,
                                  size_t message_size);

// Index of the first row whose SHA-256 equals sha256 (letter case ignored, empty rows skipped);
// -1 when none or the catalog is null.
int snes_rom_revision_find_sha256(const SnesRomRevision* catalog, int count, const char* sha256);

// True when every non-empty digest of the row equals the given one and the row has at least one.
bool snes_rom_revision_matches(const SnesRomRevision* row, const char* sha256, const char* sha1,
                               const char* crc32);

// The friendly description of the image's internal header ("Its header reads ..."), without
// copier-header stripping; false with an empty text when no plausible header is found.
bool snes_rom_describe_header(const uint8_t* image, size_t size, char* text, size_t text_size);

// The launcher's describe-ROM hook (the launcher's VexlinLauncherCDescribeRomFn): 1 with the
// sentence in text, else 0 with an empty text; 0 when there is no room for a text. context is
// ignored.
int HostDescribeRom(void* context, const uint8_t* image, size_t size, char* text, size_t text_size);
// The launcher's warn-ROM hook, with the same contract: 1 with a sentence when the whole file
// (copier header included) is a dump cut off before the ROM size its header declares (the
// loader's rule and sizes), else 0 with an empty text.
int HostWarnRom(void* context, const uint8_t* image, size_t size, char* text, size_t text_size);
// The launcher's refuse-ROM hook, with the same contract: 1 with the loader's reason ("too short
// (...)", "no header found (...)", "too large (...)") when the console would refuse the whole
// file (copier header included), else 0 with an empty text.
int HostRefuseRom(void* context, const uint8_t* image, size_t size, char* text, size_t text_size);
// The same warning short enough for one line of the on-screen display over a 256-pixel frame
// (at most 31 characters: "ROM cut off: 32 of 512 KiB"), for a player who started without a
// console to read; false with an empty text for a whole dump.
bool HostRomCutOffNotice(const uint8_t* image, size_t size, char* text, size_t text_size);

// Appends formatted text when the buffer still has room (the result is always NUL-terminated).
void appendf(char* text, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
