// runtime/snapshot_guard.cpp
//
// The identity envelope of save states. Opening checks everything (magic, identity, length, CRC)
// before it hands out the payload, so a state of another build or a damaged one is refused
// before any part of the loader looks inside it.
#include "runtime/snapshot_guard.h"

#include <cstring>

#include "host/crc32.h"

static const uint8_t kGuardMagic[8] = {'R', 'S', 'G', 'U', 'A', 'R', 'D', 0x01};

bool snes_snapshot_guard_identity_valid(const char* identity) {
  return identity && identity[0] && memchr(identity, 0, 32) != nullptr;
}

// The identity as its 32 stored bytes.
static void padded_identity(const char* identity, uint8_t out[32]) {
  memset(out, 0, 32);
  memcpy(out, identity, strlen(identity));
}

uint64_t snes_snapshot_guard_finish(uint8_t* buffer, uint64_t capacity, uint64_t length,
                                    const char* identity) {
  if (!snes_snapshot_guard_identity_valid(identity)) return 0;
  if (length > UINT64_MAX - kSnapshotGuardOverhead) return 0;
  const uint64_t total = length + kSnapshotGuardOverhead;
  if (!buffer) return total;
  if (capacity < total) return 0;
  memcpy(buffer, kGuardMagic, sizeof(kGuardMagic));
  memcpy(buffer + 8, &length, 8);
  padded_identity(identity, buffer + 16);
  const uint32_t crc = crc32_compute(buffer, static_cast<size_t>(total - 4));
  memcpy(buffer + total - 4, &crc, 4);
  return total;
}

bool snes_snapshot_guard_open(const uint8_t* buffer, uint64_t size, const char* identity,
                              const uint8_t** payload, uint64_t* length) {
  if (!buffer || !payload || !length) return false;
  if (size >= 8 && memcmp(buffer, kGuardMagic, sizeof(kGuardMagic)) == 0) {
    if (!snes_snapshot_guard_identity_valid(identity) || size < kSnapshotGuardOverhead) return false;
    uint64_t stored_length;
    memcpy(&stored_length, buffer + 8, 8);
    if (stored_length != size - kSnapshotGuardOverhead) return false;
    uint8_t expected[32];
    padded_identity(identity, expected);
    if (memcmp(buffer + 16, expected, 32) != 0) return false;
    uint32_t stored_crc;
    memcpy(&stored_crc, buffer + size - 4, 4);
    if (stored_crc != crc32_compute(buffer, static_cast<size_t>(size - 4))) return false;
    *payload = buffer + kSnapshotGuardHeaderSize;
    *length = stored_length;
    return true;
  }
  if (identity) return false;  // this build requires the envelope
  *payload = buffer;
  *length = size;
  return true;
}

SnapshotGuardVerdict snes_snapshot_guard_inspect(const uint8_t* buffer, uint64_t size,
                                                 char identity[kSnapshotGuardIdentitySize]) {
  if (identity) memset(identity, 0, kSnapshotGuardIdentitySize);
  if (!buffer || size < 8 || memcmp(buffer, kGuardMagic, sizeof(kGuardMagic)) != 0) return kGuardBare;
  if (size < kSnapshotGuardOverhead) return kGuardShort;
  uint64_t stored_length;
  memcpy(&stored_length, buffer + 8, 8);
  if (stored_length < size - kSnapshotGuardOverhead) return kGuardBytesLeftOver;
  if (stored_length > size - kSnapshotGuardOverhead) return kGuardShort;
  uint32_t stored_crc;
  memcpy(&stored_crc, buffer + size - 4, 4);
  if (stored_crc != crc32_compute(buffer, static_cast<size_t>(size - 4))) return kGuardCrcMismatch;
  // The stored bytes as text: up to the first NUL, never past the 31st character.
  if (identity) memcpy(identity, buffer + 16, kSnapshotGuardIdentitySize - 1);
  return kGuardIntact;
}
