// game/rom_identity_v2.h
//
// The identity of the ROM dump this build accepts and of the generated program made from it.
// The shipped game ROM is not available to this build yet, so these are placeholders: digits
// that no real dump produces. Replace all four with the real values when the program is
// generated from the dump.
#pragma once
#include <cstdint>

// SHA-256 and CRC-32 of the accepted dump, lowercase hexadecimal.
constexpr const char kPlaceholderRomSha256[] =
    "0000000000000000000000000000000000000000000000000000000000000000";
constexpr const char kPlaceholderRomCrc32[] = "00000000";
constexpr uint32_t kExpectedRomSize = 1048576;

// Digests of the generated program and of the generation run, handed to coverage capture.
constexpr const char kPlaceholderProgramDigest[] =
    "0000000000000000000000000000000000000000000000000000000000000000";
constexpr const char kPlaceholderGenerationDigest[] =
    "0000000000000000000000000000000000000000000000000000000000000000";
