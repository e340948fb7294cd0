// tests/mods/zip_builder.h
//
// A small ZIP writer for tests: every field of an entry can be set by hand, so one table can
// describe a well-formed archive and each way of breaking it. Sizes and the CRC-32 are filled in
// from the data unless a test overrides them.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/crc32.h"

struct ZipEntrySpec {
  std::string name;
  std::string data;     // the uncompressed bytes
  std::string payload;  // what is stored; the data itself when empty and method 0
  uint16_t method = 0;
  uint16_t flags = 0;
  std::optional<uint32_t> crc, compressed_size, uncompressed_size, local_offset;
};

inline ZipEntrySpec zip_stored(const std::string& name, const std::string& data) {
  ZipEntrySpec e;
  e.name = name;
  e.data = data;
  return e;
}

struct ZipBuildOptions {
  std::string comment;
  std::optional<uint16_t> entry_count;
  std::optional<uint32_t> directory_offset, directory_size;
  std::string trailing;  // bytes after the end record, beyond its comment
};

inline void zip_put16(std::string& out, uint32_t v) {
  out += char(v & 0xFF);
  out += char((v >> 8) & 0xFF);
}
inline void zip_put32(std::string& out, uint32_t v) {
  zip_put16(out, v & 0xFFFF);
  zip_put16(out, v >> 16);
}

inline std::string zip_build(const std::vector<ZipEntrySpec>& entries, const ZipBuildOptions& options = {}) {
  std::string out, directory;
  for (const ZipEntrySpec& e : entries) {
    const std::string& payload = e.method == 0 && e.payload.empty() ? e.data : e.payload;
    const uint32_t crc = e.crc.value_or(crc32_compute(e.data.data(), e.data.size()));
    const uint32_t csize = e.compressed_size.value_or(uint32_t(payload.size()));
    const uint32_t usize = e.uncompressed_size.value_or(uint32_t(e.data.size()));
    const uint32_t offset = e.local_offset.value_or(uint32_t(out.size()));
    zip_put32(out, 0x04034b50);
    zip_put16(out, 20);
    zip_put16(out, e.flags);
    zip_put16(out, e.method);
    zip_put32(out, 0);
    zip_put32(out, crc);
    zip_put32(out, csize);
    zip_put32(out, usize);
    zip_put16(out, uint32_t(e.name.size()));
    zip_put16(out, 0);
    out += e.name;
    out += payload;
    zip_put32(directory, 0x02014b50);
    zip_put16(directory, 20);
    zip_put16(directory, 20);
    zip_put16(directory, e.flags);
    zip_put16(directory, e.method);
    zip_put32(directory, 0);
    zip_put32(directory, crc);
    zip_put32(directory, csize);
    zip_put32(directory, usize);
    zip_put16(directory, uint32_t(e.name.size()));
    zip_put16(directory, 0);
    zip_put16(directory, 0);
    zip_put16(directory, 0);
    zip_put16(directory, 0);
    zip_put32(directory, 0);
    zip_put32(directory, offset);
    directory += e.name;
  }
  const uint32_t directory_offset = uint32_t(out.size());
  out += directory;
  zip_put32(out, 0x06054b50);
  zip_put16(out, 0);
  zip_put16(out, 0);
  const uint16_t count = options.entry_count.value_or(uint16_t(entries.size()));
  zip_put16(out, count);
  zip_put16(out, count);
  zip_put32(out, options.directory_size.value_or(uint32_t(directory.size())));
  zip_put32(out, options.directory_offset.value_or(directory_offset));
  zip_put16(out, uint32_t(options.comment.size()));
  out += options.comment;
  out += options.trailing;
  return out;
}

inline std::vector<uint8_t> zip_bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// A manifest that reads, for archives and installed trees.
inline std::string zip_test_manifest(const std::string& id = "demo.pack", const std::string& version = "1.0.0",
                                     const std::string& sha = std::string(64, 'a')) {
  return "format_version = 1\nid = \"" + id + "\"\nversion = \"" + version +
         "\"\nname = \"Demo\"\n\n[[target]]\ngame_id = \"quarrelfield\"\nrom_sha256 = \"" + sha +
         "\"\n\n[[feature]]\nid = \"main\"\nname = \"Main\"\n";
}
