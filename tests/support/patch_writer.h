// tests/support/patch_writer.h
//
// Writes IPS and BPS patches byte by byte, including malformed ones: records past any limit, run
// lengths of 0, trailers of any length, wrong checksums and copy cursors that leave their buffer.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

using PatchBytes = std::vector<uint8_t>;

class IpsWriter {
 public:
  IpsWriter();
  IpsWriter& record(uint32_t offset, const PatchBytes& data);
  IpsWriter& run(uint32_t offset, uint16_t count, uint8_t fill);
  IpsWriter& raw(const PatchBytes& bytes);
  // "EOF" followed by the given trailing bytes (3 of them are a truncation size).
  PatchBytes finish(const PatchBytes& trailing = {}) const;
  PatchBytes unfinished() const { return out_; }

 private:
  PatchBytes out_;
};

class BpsWriter {
 public:
  BpsWriter(uint64_t source_size, uint64_t target_size, const std::string& metadata = "");
  void number(uint64_t value);
  void raw(const PatchBytes& bytes);
  void source_read(uint64_t length);
  void target_read(const PatchBytes& bytes);
  void source_copy(uint64_t length, int64_t delta);
  void target_copy(uint64_t length, int64_t delta);
  // The finished patch with the CRC-32 of the given source and target and its own.
  PatchBytes finish(const PatchBytes& source, const PatchBytes& target) const;

 private:
  PatchBytes out_;
};

// Writes the CRC-32 of all bytes but the last 4 into the last 4 (little-endian).
void bps_fix_patch_crc(PatchBytes* patch);
