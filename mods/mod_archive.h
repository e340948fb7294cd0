// mods/mod_archive.h
//
// ".snesmod" archives: a ZIP file whose root holds the package's manifest.toml. The reader accepts
// only a small, safe subset of ZIP (stored or deflate entries, no encryption, no ZIP64), inflates
// with its own decoder so that no compression library goes into the program, and checks every
// entry's CRC-32. The installer unpacks into a fresh staging folder beside the installed packages
// and moves it into root/packages/<id>/<version> only once the whole package has been read.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "mods/mod_model.h"

namespace Ostraveil {

constexpr uint32_t kArchiveMaxEntries = 4096;
constexpr size_t kArchiveMaxNameBytes = 512;

struct ArchiveEntry {
  std::string name;  // '\' turned into '/', a directory's one trailing '/' removed
  std::string path;  // the name's lexically normal form: where it is extracted
  uint16_t method = 0;  // 0 stored, 8 deflate
  uint32_t crc32 = 0;
  uint32_t compressed_size = 0;
  uint32_t uncompressed_size = 0;
  uint32_t local_header_offset = 0;
  bool is_directory = false;
};

// Bits of a deflate stream, least significant first; one byte is fetched whenever fewer bits are
// buffered than needed. Running past the end is a failure, never an implicit zero.
struct DeflateBits {
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t pos = 0;
  uint64_t buffer = 0;
  unsigned count = 0;
};

// A canonical Huffman code: how many codes each length 0..15 has, and the symbols ordered by
// code length, then by value.
struct DeflateHuffman {
  uint16_t count[16] = {};
  std::vector<uint16_t> symbols;
};

// The entry-name rule: 1 to 512 bytes, no byte below 0x20 nor 0x7F, no leading '/' or '\', no
// drive prefix, and after resolving "." and ".." and collapsing separators no component left
// that is empty, "." or "..". The normal form goes to *normal when given.
bool safe_archive_name(std::string_view name, std::string* normal = nullptr);

// Fails for a length above 15, a code without any non-zero length and an over-subscribed code;
// an incomplete code is accepted.
bool build_huffman(const std::vector<uint8_t>& lengths, DeflateHuffman& code);
bool decode_symbol(DeflateBits& bits, const DeflateHuffman& code, uint16_t& symbol);
// A raw deflate stream to exactly `expected` bytes; the output never grows past it.
bool inflate_deflate(const uint8_t* data, size_t size, size_t expected, std::vector<uint8_t>& out);

// Walks the central directory of an archive held in memory: the end record, each entry's header,
// the name rule, the total of declared sizes and the root manifest.toml. The messages are the
// installer's.
bool read_archive_entries(const std::vector<uint8_t>& archive, std::vector<ArchiveEntry>& entries,
                          std::string* error);
// One file entry's bytes: the local header, the payload, inflate or the stored copy, the CRC-32.
bool read_archive_entry(const std::vector<uint8_t>& archive, const ArchiveEntry& entry,
                        std::vector<uint8_t>& bytes, std::string* error);

// Installs the archive at path into root/packages/<id>/<version>; an installed copy of that
// version is replaced only when `replace` is set, and is kept whenever the install fails. The
// in-memory catalog is the caller's to refresh.
bool install_archive(Runtime& runtime, const Path& path, std::string* id, std::string* version,
                     std::string* error, bool replace);

}  // namespace Ostraveil
