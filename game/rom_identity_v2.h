// game/rom_identity_v2.h
//
// The identity of the ROM dump this build accepts and of the generated program made from it.
// No dump's digest is known to this build yet, so the accepted identity is empty: the host then
// has nothing to check and takes the player's ROM as it is (a digest of zeros would instead turn
// every real dump away as unknown). Fill in the SHA-256 and CRC-32 of the dump, as lowercase
// hexadecimal, when the program is generated from it.
#pragma once
#include <cstdint>

// SHA-256 and CRC-32 of the accepted dump; empty means no identity.
constexpr const char kRomSha256[] = "";
constexpr const char kRomCrc32[] = "";
constexpr uint32_t kExpectedRomSize = 1048576;

// Digests of the generated program and of the generation run, handed to coverage capture. They
// identify what was generated, not the ROM, and stay placeholders until a generation run
// produces them.
constexpr const char kPlaceholderProgramDigest[] =
    "0000000000000000000000000000000000000000000000000000000000000000";
constexpr const char kPlaceholderGenerationDigest[] =
    "0000000000000000000000000000000000000000000000000000000000000000";
