// runtime/snapshot_guard.h
//
// The identity envelope around a save state: a game that names its build (a text of 1 to 31
// characters) gets states that only load into that same build, and any damage to the bytes is
// caught by a CRC-32 before the state reaches the serializer.
//
// Layout (little-endian): "RSGUARD" + 0x01 (8 bytes), the u64 payload length, the identity
// NUL-padded to 32 bytes, the payload, and the u32 CRC-32 of everything before it. The envelope
// is the payload length + 52 bytes.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint64_t kSnapshotGuardHeaderSize = 48;
constexpr uint64_t kSnapshotGuardOverhead = 52;

struct SnapshotGuardHeader {
  uint8_t magic[8];     // "RSGUARD" and the envelope version 1
  uint64_t length;      // payload bytes
  char identity[32];    // NUL-padded
};
static_assert(sizeof(SnapshotGuardHeader) == kSnapshotGuardHeaderSize, "the header is 48 bytes");

// Non-null, not empty, and a NUL among the first 32 bytes (1 to 31 characters).
bool snes_snapshot_guard_identity_valid(const char* identity);
// Writes the header and the CRC trailer around a payload already placed at buffer + 48; answers
// the envelope's size, or 0 for an invalid identity, a buffer too small or an impossible length.
// With a null buffer it only answers the size.
uint64_t snes_snapshot_guard_finish(uint8_t* buffer, uint64_t capacity, uint64_t length,
                                    const char* identity);
// Finds the payload. An enveloped buffer must carry exactly this identity, its stated length and
// an intact CRC; a bare buffer is accepted only when no identity is required (null).
bool snes_snapshot_guard_open(const uint8_t* buffer, uint64_t size, const char* identity,
                              const uint8_t** payload, uint64_t* length);

// What an envelope that did not open holds, so that a refusal can say why: none at all (a bare
// state), one cut short or followed by more bytes than it states, one whose bytes no longer give
// its CRC-32, or an intact one, sealed with an identity of its own, which is copied out as text.
enum SnapshotGuardVerdict : uint8_t {
  kGuardBare,
  kGuardShort,
  kGuardBytesLeftOver,
  kGuardCrcMismatch,
  kGuardIntact,
};
constexpr size_t kSnapshotGuardIdentitySize = 32;
SnapshotGuardVerdict snes_snapshot_guard_inspect(const uint8_t* buffer, uint64_t size,
                                                 char identity[kSnapshotGuardIdentitySize]);
