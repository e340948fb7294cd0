// tests/support/patch_writer.cpp
#include "support/patch_writer.h"

#include "host/crc32.h"

// Builds IPS and BPS patches by appending encoded records to a byte buffer in call order, with no
// check that they make sense. Each finish works on a copy of the buffer, so a writer can go on
// after it. The BPS side sends its lengths and offsets through one variable-length number encoder
// and ends with three little-endian checksums.
static void put32(PatchBytes& b, uint32_t v) {
  for (int i = 0; i < 4; i++) b.push_back(uint8_t(v >> (8 * i)));
}

IpsWriter::IpsWriter() : out_{'P', 'A', 'T', 'C', 'H'} {}

// The length field holds 16 bits, so data must stay within 65535 bytes to match it. Empty data
// writes a length of 0, which is the mark of a run.
IpsWriter& IpsWriter::record(uint32_t offset, const PatchBytes& data) {
  out_.insert(out_.end(), {uint8_t(offset >> 16), uint8_t(offset >> 8), uint8_t(offset),
                           uint8_t(data.size() >> 8), uint8_t(data.size())});
  out_.insert(out_.end(), data.begin(), data.end());
  return *this;
}

IpsWriter& IpsWriter::run(uint32_t offset, uint16_t count, uint8_t fill) {
  out_.insert(out_.end(), {uint8_t(offset >> 16), uint8_t(offset >> 8), uint8_t(offset), 0, 0,
                           uint8_t(count >> 8), uint8_t(count), fill});
  return *this;
}

IpsWriter& IpsWriter::raw(const PatchBytes& bytes) {
  out_.insert(out_.end(), bytes.begin(), bytes.end());
  return *this;
}

PatchBytes IpsWriter::finish(const PatchBytes& trailing) const {
  PatchBytes patch = out_;
  patch.insert(patch.end(), {'E', 'O', 'F'});
  patch.insert(patch.end(), trailing.begin(), trailing.end());
  return patch;
}

BpsWriter::BpsWriter(uint64_t source_size, uint64_t target_size, const std::string& metadata)
    : out_{'B', 'P', 'S', '1'} {
  number(source_size);
  number(target_size);
  number(metadata.size());
  out_.insert(out_.end(), metadata.begin(), metadata.end());
}

// Seven bits go out per byte, lowest first, and bit 7 marks the last byte. The decrement between
// bytes gives each value a single encoding: 127 is FF, 128 is 00 80.
void BpsWriter::number(uint64_t value) {
  for (;;) {
    uint8_t low = value & 0x7F;
    value >>= 7;
    if (value == 0) {
      out_.push_back(0x80 | low);
      return;
    }
    out_.push_back(low);
    value--;
  }
}

void BpsWriter::raw(const PatchBytes& bytes) {
  out_.insert(out_.end(), bytes.begin(), bytes.end());
}
// The low two bits select the action and the rest hold length - 1, so length must be at least 1. A
// length of 5 gives 4 << 2 = 16, the byte 90.
void BpsWriter::source_read(uint64_t length) { number((length - 1) << 2 | 0); }
void BpsWriter::target_read(const PatchBytes& bytes) {
  number((bytes.size() - 1) << 2 | 1);
  raw(bytes);
}
void BpsWriter::source_copy(uint64_t length, int64_t delta) {
  number((length - 1) << 2 | 2);
  // The sign sits in bit 0 below the magnitude: -3 becomes 3 << 1 | 1 = 7.
  number(uint64_t(delta < 0 ? -delta : delta) << 1 | (delta < 0));
}
void BpsWriter::target_copy(uint64_t length, int64_t delta) {
  number((length - 1) << 2 | 3);
  number(uint64_t(delta < 0 ? -delta : delta) << 1 | (delta < 0));
}

PatchBytes BpsWriter::finish(const PatchBytes& source, const PatchBytes& target) const {
  PatchBytes patch = out_;
  put32(patch, crc32_compute(source.data(), source.size()));
  put32(patch, crc32_compute(target.data(), target.size()));
  // Must come last, since it covers the source and target checksums appended just above.
  put32(patch, crc32_compute(patch.data(), patch.size()));
  return patch;
}

void bps_fix_patch_crc(PatchBytes* patch) {
  if (patch->size() < 4) return;
  const uint32_t crc = crc32_compute(patch->data(), patch->size() - 4);
  for (int i = 0; i < 4; i++) (*patch)[patch->size() - 4 + i] = uint8_t(crc >> (8 * i));
}
