// runtime/rom_patch.cpp
//
// IPS and BPS patches for content variants. IPS is applied here: a working buffer that starts
// as a copy of the source and grows by doubling as records write past its end, never beyond the
// caller's limit, with the optional truncation size after "EOF". BPS goes through the host's
// hardened applier, which tells why it refused; its verdicts map one to one onto the codes here.
//
// Every offset and length of a patch is outside input: each record is checked against the bytes
// that remain in the patch and against the limit before anything is copied.
#include "runtime/rom_patch.h"

#include <cstdlib>
#include <cstring>

#include "host/util.h"

namespace {

constexpr size_t kIpsHeader = 5;  // "PATCH"
constexpr size_t kIpsFirstCapacity = 32768;

struct IpsBuffer {
  uint8_t* data;
  size_t capacity;
  size_t length;  // bytes of the result so far
  size_t limit;
};

// Doubles the capacity until it holds `end` (capped at the limit, which the caller has already
// checked `end` against), zero-filling the new part so that gaps read as zeros.
bool ips_reserve(IpsBuffer* buf, size_t end) {
  if (end <= buf->capacity) return true;
  size_t capacity = buf->capacity;
  while (capacity < end) capacity = capacity > buf->limit / 2 ? buf->limit : capacity * 2;
  uint8_t* grown = static_cast<uint8_t*>(realloc(buf->data, capacity));
  if (!grown) return false;
  memset(grown + buf->capacity, 0, capacity - buf->capacity);
  buf->data = grown;
  buf->capacity = capacity;
  return true;
}

uint32_t be24(const uint8_t* p) { return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]; }
uint32_t be16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }

// Runs the records into buf; the result code.
int ips_run(const uint8_t* patch, size_t patch_length, IpsBuffer* buf) {
  size_t pos = kIpsHeader;
  while (patch_length - pos > 2) {
    if (memcmp(patch + pos, "EOF", 3) == 0) {
      const size_t trailing = patch_length - pos - 3;
      if (trailing == 0) return kRomPatchOk;
      if (trailing != 3) return kRomPatchInvalid;
      const size_t cut = be24(patch + pos + 3);  // truncation never lengthens the result
      if (cut < buf->length) buf->length = cut;
      return kRomPatchOk;
    }
    if (patch_length - pos < 5) return kRomPatchInvalid;
    const size_t offset = be24(patch + pos);
    const size_t size = be16(patch + pos + 3);
    pos += 5;
    size_t count = size;
    uint8_t fill = 0;
    const uint8_t* data = nullptr;
    if (size == 0) {  // run-length record
      if (patch_length - pos < 3) return kRomPatchInvalid;
      count = be16(patch + pos);
      fill = patch[pos + 2];
      pos += 3;
      if (count == 0) return kRomPatchInvalid;
    } else {
      if (patch_length - pos < size) return kRomPatchInvalid;
      data = patch + pos;
      pos += size;
    }
    const size_t end = offset + count;  // at most 2^24 + 2^16, no overflow
    if (end > buf->limit) return kRomPatchTooLarge;
    if (!ips_reserve(buf, end)) return kRomPatchOutOfMemory;
    if (data) {
      memcpy(buf->data + offset, data, count);
    } else {
      memset(buf->data + offset, fill, count);
    }
    if (end > buf->length) buf->length = end;
  }
  return kRomPatchInvalid;  // the records ran out before "EOF"
}

int apply_ips(const uint8_t* source, size_t source_length, const uint8_t* patch,
              size_t patch_length, size_t size_limit, uint8_t** result, size_t* result_length) {
  if (size_limit < source_length) return kRomPatchTooLarge;
  IpsBuffer buf = {nullptr, kIpsFirstCapacity, source_length, size_limit};
  while (buf.capacity < source_length) buf.capacity *= 2;
  if (buf.capacity > size_limit) buf.capacity = size_limit;
  buf.data = static_cast<uint8_t*>(calloc(buf.capacity ? buf.capacity : 1, 1));
  if (!buf.data) return kRomPatchOutOfMemory;
  memcpy(buf.data, source, source_length);
  const int code = ips_run(patch, patch_length, &buf);
  if (code != kRomPatchOk) {
    free(buf.data);
    return code;
  }
  *result = buf.data;
  *result_length = buf.length;
  return kRomPatchOk;
}

int apply_bps(const uint8_t* source, size_t source_length, const uint8_t* patch,
              size_t patch_length, size_t size_limit, uint8_t** result, size_t* result_length) {
  if (patch_length <= 16) return kRomPatchInvalid;
  switch (ApplyBpsChecked(source, source_length, patch, patch_length, size_limit, result,
                          result_length)) {
    case kBpsApplied: return kRomPatchOk;
    case kBpsWrongSource: return kRomPatchWrongSource;
    case kBpsTargetMismatch: return kRomPatchChecksum;
    case kBpsTooLarge: return kRomPatchTooLarge;
    case kBpsOutOfMemory: return kRomPatchOutOfMemory;
    case kBpsMalformed: break;
  }
  return kRomPatchInvalid;
}

}  // namespace

int snes_rom_patch_detect(const uint8_t* data, size_t length) {
  if (!data || length <= 7) return kRomPatchKindNone;
  if (memcmp(data, "PATCH", 5) == 0) return kRomPatchKindIps;
  if (memcmp(data, "BPS1", 4) == 0 && length > 15) return kRomPatchKindBps;
  return kRomPatchKindNone;
}

int snes_rom_patch_apply(const uint8_t* source, size_t source_length, const uint8_t* patch,
                         size_t patch_length, size_t size_limit, uint8_t** result,
                         size_t* result_length) {
  if (result) *result = nullptr;
  if (!result_length) return kRomPatchInvalid;
  *result_length = 0;
  if (!source || !patch || !result || size_limit == 0 || patch_length <= 7) return kRomPatchInvalid;
  int code = kRomPatchInvalid;
  switch (snes_rom_patch_detect(patch, patch_length)) {
    case kRomPatchKindIps:
      code =
          apply_ips(source, source_length, patch, patch_length, size_limit, result, result_length);
      break;
    case kRomPatchKindBps:
      code =
          apply_bps(source, source_length, patch, patch_length, size_limit, result, result_length);
      break;
  }
  if (code != kRomPatchOk) {
    *result = nullptr;
    *result_length = 0;
  }
  return code;
}

const char* snes_rom_patch_status_text(int code) {
  switch (code) {
    case kRomPatchOk: return "ok";
    case kRomPatchInvalid: return "patch is not a valid IPS or BPS file";
    case kRomPatchWrongSource: return "patch was made for a different source ROM";
    case kRomPatchChecksum: return "patched result failed its own checksum";
    case kRomPatchTooLarge: return "patched result exceeds the size limit";
    case kRomPatchOutOfMemory: return "out of memory";
  }
  return "unknown patch error";
}
