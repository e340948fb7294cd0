// host/rom_image_verify.h
//
// Plain checks of a ROM file against one CRC-32 or SHA-256 value, for builds that carry no
// revision catalog. The copier header (a file size of 512 modulo 1024) is left out of every
// digest. And the one check every ROM passes before the console is built from it: whether it can
// be loaded at all, and if not, why.
#pragma once
#include <cstddef>
#include <cstdint>

struct RomImage {
  uint8_t* buffer;     // the whole file; freed by rom_image_free
  const uint8_t* data; // the ROM inside it, after a copier header
  size_t size;         // bytes at data
};

// Reads the file ("[Launcher] Cannot open '%s'\n" when it cannot be opened). False for an empty
// or unreadable file.
bool rom_image_load(const char* path, RomImage* image);
void rom_image_free(RomImage* image);

// Expected 0 accepts anything; otherwise a mismatch is reported on standard error and in a
// warning box titled "Wrong ROM", and the result is false.
bool ostraveil_rom_verify_crc32(const char* path, uint32_t expected);
// Null accepts anything; otherwise the same for the 32-byte SHA-256.
bool ostraveil_rom_verify_sha256(const char* path, const uint8_t* expected);
// Index of the first of count 32-byte values the file's SHA-256 equals; -1 when none
// ("[Launcher] ROM SHA-256 %s matches no known hash.\n") or the file cannot be loaded.
int ostraveil_rom_match_sha256(const char* path, const uint8_t (*values)[32], int count);

// Reads a ROM file whole for loading. False, with the reason in words for the player and nothing
// kept, when it cannot be loaded: "missing", "not a regular file (a folder)", "unreadable (...)",
// "too large (...)", or the loader's own refusal ("too short (...)", "no header found (...)"),
// which also prints the loader's line unless quiet. On success the caller frees *data.
bool ostraveil_rom_read_for_loading(const char* path, uint8_t** data, size_t* size, char* reason,
                                    size_t reason_size, bool quiet = false);
// The same check without keeping the bytes, and without a word.
bool ostraveil_rom_loadable(const char* path);
// The same check with the reason kept (reason may be null), and without a word.
bool ostraveil_rom_would_load(const char* path, char* reason, size_t reason_size);
// A refused ROM is the player's mistake, not a crash: the console gets "Error: unable to load
// rom" and a line naming the file and the reason, and (only where someone can see it) an error
// box whose first line is "unable to load rom". A hint, when given, is the box's last paragraph
// and the console's last line: how to get to another ROM.
void ostraveil_rom_report_refusal(const char* window_title, const char* path, const char* reason,
                                  const char* hint = nullptr);
