// runtime/rom_patch.h
//
// IPS and BPS patches applied to a ROM image in memory, under a size limit; content variants
// build a variant's image from the player's ROM with them. A failure never leaves a partial
// result behind.
#pragma once
#include <cstddef>
#include <cstdint>

enum {
  kRomPatchOk = 0,
  kRomPatchInvalid = 1,      // not a valid IPS or BPS file
  kRomPatchWrongSource = 2,  // a BPS patch made for another source ROM
  kRomPatchChecksum = 3,     // the BPS result fails its own checksum
  kRomPatchTooLarge = 4,     // the result would exceed the size limit
  kRomPatchOutOfMemory = 5,
};

enum {
  kRomPatchKindNone = 0,
  kRomPatchKindIps = 1,  // starts with "PATCH"
  kRomPatchKindBps = 2,  // starts with "BPS1" and is longer than 15 bytes
};

// The kind of patch; 0 for null data or 7 bytes or fewer.
int snes_rom_patch_detect(const uint8_t* data, size_t length);

// Applies the patch to the source. On success (0) *result is a newly allocated buffer of
// *result_length bytes that the caller frees; on any other code *result is null and
// *result_length 0. Without result_length the code is 1.
int snes_rom_patch_apply(const uint8_t* source, size_t source_length, const uint8_t* patch,
                         size_t patch_length, size_t size_limit, uint8_t** result,
                         size_t* result_length);

// The text of a result code ("ok", "patch is not a valid IPS or BPS file", ...).
const char* snes_rom_patch_status_text(int code);
