// launcher/launcher_patch_engine.cpp
//
// The runtime has an IPS/BPS applier of its own, but the launcher's formats and rules differ
// (IPS32, an IPS patch accepted without its terminator, the 10-byte BPS number limit, its
// messages), and the launcher may not reach into the runtime's layer, so the engine is its own.
// All size arithmetic is done in 64 bits with explicit overflow checks: the inputs are files the
// player picked, and a hostile header must end in a refusal, never in a huge allocation or a
// wrapped index.
#include "launcher/launcher_patch_engine.h"

#include <cstdlib>
#include <cstring>

#include "launcher/crc32.h"

static constexpr uint64_t kMinOutputLimit = uint64_t(64) << 20;

uint64_t launcher_patch_output_limit(size_t src_len) {
  uint64_t twice = uint64_t(src_len) > (UINT64_MAX >> 1) ? UINT64_MAX : uint64_t(src_len) * 2;
  return twice > kMinOutputLimit ? twice : kMinOutputLimit;
}

int ips_detect_format(const uint8_t* patch, size_t len) {
  if (!patch || len < 4) return 0;
  if (len > 4 && memcmp(patch, "PATCH", 5) == 0) return 1;
  if (len > 4 && memcmp(patch, "IPS32", 5) == 0) return 2;
  if (memcmp(patch, "BPS1", 4) == 0) return 3;
  return 0;
}

static uint64_t read_be(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; i++) v = (v << 8) | p[i];
  return v;
}

bool ips_apply(const uint8_t* src, size_t src_len, const uint8_t* patch, size_t patch_len, uint8_t** out,
               size_t* out_len) {
  if (!out || !out_len || (!src && src_len > 0) || !patch || patch_len <= 4) return false;
  int width;
  const char* terminator;
  if (memcmp(patch, "PATCH", 5) == 0) {
    width = 3;
    terminator = "EOF";
  } else if (memcmp(patch, "IPS32", 5) == 0) {
    width = 4;
    terminator = "EEOF";
  } else {
    return false;
  }
  if (patch_len < size_t(5 + width)) return false;
  const uint64_t limit = launcher_patch_output_limit(src_len);
  if (src_len > limit) return false;

  uint64_t capacity = src_len > 0 ? src_len : 4096;
  uint8_t* buffer = static_cast<uint8_t*>(malloc(size_t(capacity)));
  if (!buffer) return false;
  if (src_len > 0) memcpy(buffer, src, src_len);
  uint64_t size = src_len;
  size_t pos = 5;
  auto fail = [&]() {
    free(buffer);
    return false;
  };
  for (;;) {
    if (patch_len - pos >= size_t(width) && memcmp(patch + pos, terminator, size_t(width)) == 0) break;
    if (patch_len - pos < size_t(width) + 2) return fail();
    uint64_t offset = read_be(patch + pos, width);
    uint64_t n = read_be(patch + pos + width, 2);
    pos += size_t(width) + 2;
    uint64_t run = 0;
    uint8_t run_byte = 0;
    if (n > 0) {
      if (patch_len - pos < n) return fail();
    } else {
      if (patch_len - pos < 3) return fail();
      run = read_be(patch + pos, 2);
      run_byte = patch[pos + 2];
    }
    uint64_t end = offset + (n > 0 ? n : run);  // at most 2^32 + 2^16, no overflow
    if (end > limit) return fail();
    if (end > capacity) {
      uint64_t grown = capacity ? capacity : 4096;
      while (grown < end) grown *= 2;
      if (grown > limit) grown = limit;
      uint8_t* bigger = static_cast<uint8_t*>(realloc(buffer, size_t(grown)));
      if (!bigger) return fail();
      buffer = bigger;
      capacity = grown;
    }
    if (end > size) {
      memset(buffer + size, 0, size_t(end - size));
      size = end;
    }
    if (n > 0) {
      memcpy(buffer + offset, patch + pos, size_t(n));
      pos += size_t(n);
    } else {
      memset(buffer + offset, run_byte, size_t(run));
      pos += 3;
    }
    if (patch_len - pos < size_t(width)) break;  // ends cleanly without a terminator
  }
  *out = buffer;
  *out_len = size_t(size);
  return true;
}

static uint32_t read_le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

namespace {

// A cursor over the BPS action area, which ends where the 12-byte footer starts.
struct BpsReader {
  const uint8_t* data;
  size_t pos;
  size_t end;

  // A number of at most 10 bytes that fits in 64 bits and ends before the footer.
  bool number(uint64_t* value) {
    uint64_t v = 0, shift = 1;
    for (int count = 0; count < 10; count++) {
      if (pos >= end) return false;
      uint8_t b = data[pos++];
      uint64_t part;
      if (__builtin_mul_overflow(uint64_t(b & 0x7F), shift, &part) || __builtin_add_overflow(v, part, &v))
        return false;
      if (b & 0x80) {
        *value = v;
        return true;
      }
      if (__builtin_mul_overflow(shift, uint64_t(128), &shift) || __builtin_add_overflow(v, shift, &v)) return false;
    }
    return false;
  }
};

}  // namespace

// The checks both BPS entry points share, then the decode.
static bool bps_decode(const uint8_t* src, size_t src_len, const uint8_t* patch, size_t patch_len, uint8_t** out,
                       size_t* out_len) {
  if (!out || !out_len || (!src && src_len > 0) || !patch || patch_len <= 18 || memcmp(patch, "BPS1", 4) != 0)
    return false;
  if (vexlinui_crc32_compute(patch, patch_len - 4) != read_le32(patch + patch_len - 4)) return false;
  if (vexlinui_crc32_compute(src, src_len) != read_le32(patch + patch_len - 12)) return false;
  BpsReader r{patch, 4, patch_len - 12};
  uint64_t source_size, target_size, meta_size;
  if (!r.number(&source_size) || !r.number(&target_size) || !r.number(&meta_size)) return false;
  if (source_size != src_len) return false;
  if (meta_size > r.end - r.pos) return false;
  r.pos += size_t(meta_size);
  if (target_size > launcher_patch_output_limit(src_len)) return false;

  uint8_t* target = static_cast<uint8_t*>(malloc(size_t(target_size ? target_size : 1)));
  if (!target) return false;
  auto fail = [&]() {
    free(target);
    return false;
  };
  uint64_t written = 0, source_cursor = 0, target_cursor = 0;
  while (written < target_size) {
    uint64_t action;
    if (!r.number(&action)) return fail();
    uint64_t command = action & 3;
    uint64_t length = (action >> 2) + 1;
    if (length > target_size - written) return fail();
    if (command == 0) {
      if (written + length > src_len) return fail();
      memcpy(target + written, src + written, size_t(length));
    } else if (command == 1) {
      if (length > r.end - r.pos) return fail();
      memcpy(target + written, patch + r.pos, size_t(length));
      r.pos += size_t(length);
    } else {
      uint64_t d;
      if (!r.number(&d)) return fail();
      uint64_t magnitude = d >> 1;
      uint64_t& cursor = command == 2 ? source_cursor : target_cursor;
      if (d & 1) {
        if (magnitude > cursor) return fail();
        cursor -= magnitude;
      } else {
        if (__builtin_add_overflow(cursor, magnitude, &cursor)) return fail();
      }
      if (command == 2) {
        if (cursor > src_len || length > src_len - cursor) return fail();
        memcpy(target + written, src + cursor, size_t(length));
      } else {
        if (cursor >= written) return fail();
        // Byte by byte: an overlapping copy repeats the bytes it has just written.
        for (uint64_t i = 0; i < length; i++) target[written + i] = target[cursor + i];
      }
      cursor += length;
    }
    written += length;
  }
  if (r.pos != r.end) return fail();
  if (vexlinui_crc32_compute(target, target_size) != read_le32(patch + patch_len - 8)) return fail();
  *out = target;
  *out_len = size_t(target_size);
  return true;
}

bool bps_apply(const uint8_t* src, size_t src_len, const uint8_t* patch, size_t patch_len, uint8_t** out,
               size_t* out_len) {
  return bps_decode(src, src_len, patch, patch_len, out, out_len);
}

bool rom_patch_apply(const uint8_t* src, size_t src_len, const uint8_t* patch, size_t patch_len, uint8_t** out,
                     size_t* out_len) {
  if (patch && patch_len > 4 && (memcmp(patch, "PATCH", 5) == 0 || memcmp(patch, "IPS32", 5) == 0))
    return ips_apply(src, src_len, patch, patch_len, out, out_len);
  if (patch && patch_len > 3 && memcmp(patch, "BPS1", 4) == 0)
    return bps_decode(src, src_len, patch, patch_len, out, out_len);
  return ips_apply(src, src_len, patch, patch_len, out, out_len);
}
