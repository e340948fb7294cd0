// mods/mod_archive.cpp
//
// The ZIP walk, the inflate decoder and the installer. Every offset is computed in 64 bits with
// its addends checked before the sum is used, so a hostile archive cannot wrap a 32-bit field
// around to point back inside the file. The limits (the file size, the total of declared sizes,
// the entry count, the name length) bound the memory an archive can demand before any output is
// made; an entry's buffer is reserved only once its own checks passed.
//
// Names are extracted at their lexically normal form and only ever below the staging folder; the
// destination is checked again after links are resolved, and an installed version that is being
// replaced is moved aside first and put back if the new one cannot take its place.
#include "mods/mod_archive.h"

#include <chrono>
#include <cstring>

#include "host/crc32.h"
#include "mods/mod_export.h"
#include "mods/mod_fs.h"
#include "mods/mod_manifest.h"

namespace Ostraveil {

namespace {

// Neither reader checks bounds: the caller must know that two or four bytes exist at the offset.
uint32_t le16(const std::vector<uint8_t>& b, uint64_t at) { return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8; }
uint32_t le32(const std::vector<uint8_t>& b, uint64_t at) { return le16(b, at) | le16(b, at + 2) << 16; }

constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kLocalSignature = 0x04034b50;
// The end record has 22 fixed bytes and a trailing comment whose length is a 16-bit field.
// Together they limit how far back the record can start.
constexpr uint64_t kEndRecordBytes = 22;
constexpr uint64_t kLongestComment = 65535;

// Returning false lets a failing step be a single return statement. A null error drops the
// message.
bool fail(std::string* error, const std::string& message) {
  if (error) *error = message;
  return false;
}

// Names in messages: control bytes shown as \xNN so a hostile name cannot drive a terminal.
std::string printable_name(std::string_view name) {
  std::string out;
  for (const char c : name) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) {
      static const char kHex[] = "0123456789abcdef";
      // The two hex digits are the byte's high and low halves: 0x1B becomes \x1b.
      out += "\\x";
      out += kHex[u >> 4];
      out += kHex[u & 15];
    } else {
      out += c;
    }
  }
  return out;
}

// ---- inflate ----

const uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const uint16_t kDistanceBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,
                                    33,  49,  65,  97,  129, 193,  257,  385,  513,  769,
                                    1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The code length lengths arrive in this order, so a block can leave out the last ones; those not
// sent stay 0.
const uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Adds whole bytes above the bits already held and stops as soon as n are there. After the take
// that follows, fewer than 8 bits remain, which inflate_stored relies on. False means the input
// ended.
bool need_bits(DeflateBits& in, unsigned n) {
  while (in.count < n) {
    if (in.pos >= in.size) return false;
    in.buffer |= uint64_t(in.data[in.pos++]) << in.count;
    in.count += 8;
  }
  return true;
}

// A count of 0 succeeds with the value 0 and consumes nothing, so length and distance codes
// without extra bits need no special case.
bool take_bits(DeflateBits& in, unsigned n, uint32_t& value) {
  if (!need_bits(in, n)) return false;
  value = uint32_t(in.buffer & ((uint64_t(1) << n) - 1));
  in.buffer >>= n;
  in.count -= n;
  return true;
}

struct FixedCodes {
  DeflateHuffman literal, distance;
  FixedCodes() {
    std::vector<uint8_t> lengths(288);
    // The lengths cover all 288 symbols because the code is built from the full set, although
    // inflate_codes refuses 286 and 287. The same holds for 30 and 31 of the 32 distance codes.
    for (size_t i = 0; i < 288; i++) lengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
    build_huffman(lengths, literal);
    build_huffman(std::vector<uint8_t>(32, 5), distance);
  }
};

// Decodes one block's symbols up to its end symbol, 256. The output is appended to what earlier
// blocks produced, so a distance may reach back into them, and it never grows beyond expected.
bool inflate_codes(DeflateBits& in, const DeflateHuffman& literal, const DeflateHuffman& distance,
                   size_t expected, std::vector<uint8_t>& out) {
  for (;;) {
    uint16_t symbol = 0;
    if (!decode_symbol(in, literal, symbol)) return false;
    if (symbol < 256) {
      if (out.size() >= expected) return false;
      out.push_back(uint8_t(symbol));
      continue;
    }
    if (symbol == 256) return true;
    if (symbol > 285) return false;
    uint32_t extra = 0;
    const unsigned index = symbol - 257u;
    if (!take_bits(in, kLengthExtra[index], extra)) return false;
    // Symbol 266 has index 9: the base is 13 with one extra bit, so the length is 13 or 14.
    // Distances are built the same way from their own tables.
    const size_t length = kLengthBase[index] + extra;
    uint16_t code = 0;
    if (!decode_symbol(in, distance, code) || code > 29) return false;
    if (!take_bits(in, kDistanceExtra[code], extra)) return false;
    const size_t back = kDistanceBase[code] + extra;
    // A distance may not reach before the first output byte. The output never exceeds expected, so
    // the subtraction cannot wrap.
    if (back > out.size() || length > expected - out.size()) return false;
    const size_t from = out.size() - back;
    // Copied byte by byte because the source may run into bytes written by this same loop: a
    // distance of 1 and a length of 5 repeat the last byte five times. Indexing also stays valid
    // when the vector grows.
    for (size_t i = 0; i < length; i++) out.push_back(out[from + i]);  // may overlap itself
  }
}

bool inflate_stored(DeflateBits& in, size_t expected, std::vector<uint8_t>& out) {
  in.buffer = 0;  // the rest of the current byte; whole bytes are never buffered ahead
  in.count = 0;
  if (in.size - in.pos < 4) return false;
  const uint32_t len = uint32_t(in.data[in.pos]) | uint32_t(in.data[in.pos + 1]) << 8;
  const uint32_t nlen = uint32_t(in.data[in.pos + 2]) | uint32_t(in.data[in.pos + 3]) << 8;
  in.pos += 4;
  // The second field is the first with all its bits inverted: a length of 5 needs 0xFFFA. Anything
  // else means the data is damaged or out of step.
  if ((len ^ 0xFFFFu) != nlen) return false;
  // Both the input left and the output still allowed must cover the block before a byte is copied.
  if (in.size - in.pos < len || len > expected - out.size()) return false;
  out.insert(out.end(), in.data + in.pos, in.data + in.pos + len);
  in.pos += len;
  return true;
}

bool inflate_dynamic(DeflateBits& in, size_t expected, std::vector<uint8_t>& out) {
  uint32_t hlit = 0, hdist = 0, hclen = 0;
  if (!take_bits(in, 5, hlit) || !take_bits(in, 5, hdist) || !take_bits(in, 4, hclen)) return false;
  // The stored counts are offsets from the smallest allowed: 29 and 29 stand for 286 literal and
  // length codes and 30 distance codes, 316 lengths in one list.
  const size_t literal_count = hlit + 257, total = literal_count + hdist + 1;
  std::vector<uint8_t> lengths(19, 0);
  // The count is between 4 and 19, so the index stays inside kCodeLengthOrder.
  for (uint32_t i = 0; i < hclen + 4; i++) {
    uint32_t length = 0;
    if (!take_bits(in, 3, length)) return false;
    lengths[kCodeLengthOrder[i]] = uint8_t(length);
  }
  DeflateHuffman code_lengths;
  if (!build_huffman(lengths, code_lengths)) return false;
  // One list for both codes: a run may cross from the literal lengths into the distance lengths.
  lengths.assign(total, 0);
  size_t index = 0;
  while (index < total) {
    uint16_t symbol = 0;
    if (!decode_symbol(in, code_lengths, symbol)) return false;
    if (symbol < 16) {
      lengths[index++] = uint8_t(symbol);
      continue;
    }
    uint8_t value = 0;
    uint32_t repeat = 0;
    if (symbol == 16) {
      // Symbol 16 repeats the previous length 3 to 6 times and so cannot come first. The other two
      // write zeros, 3 to 10 of them for symbol 17 and 11 to 138 for symbol 18.
      if (index == 0) return false;
      value = lengths[index - 1];
      if (!take_bits(in, 2, repeat)) return false;
      repeat += 3;
    } else if (symbol == 17) {
      if (!take_bits(in, 3, repeat)) return false;
      repeat += 3;
    } else {
      if (!take_bits(in, 7, repeat)) return false;
      repeat += 11;
    }
    // A run must end within the list; this keeps the writes below inside lengths.
    if (repeat > total - index) return false;
    for (uint32_t i = 0; i < repeat; i++) lengths[index++] = value;
  }
  DeflateHuffman literal, distance;
  const std::vector<uint8_t> literal_lengths(lengths.begin(), lengths.begin() + long(literal_count));
  const std::vector<uint8_t> distance_lengths(lengths.begin() + long(literal_count), lengths.end());
  if (!build_huffman(literal_lengths, literal) || !build_huffman(distance_lengths, distance)) return false;
  return inflate_codes(in, literal, distance, expected, out);
}

}  // namespace

// Builds a canonical code from the lengths alone: how many codes each length has, and the symbols
// sorted by length, then by number. Lengths 2, 1, 3, 3 give the symbol order 1, 0, 2, 3 and the
// codes 10, 0, 110, 111. On false the code is not usable.
bool build_huffman(const std::vector<uint8_t>& lengths, DeflateHuffman& code) {
  std::memset(code.count, 0, sizeof code.count);
  for (const uint8_t length : lengths) {
    if (length > 15) return false;
    code.count[length]++;
  }
  if (code.count[0] == lengths.size()) return false;  // no code at all
  int left = 1;
  for (int length = 1; length <= 15; length++) {
    // Counts the codes still free at this length: each one left over doubles with another bit. For
    // lengths 2, 1, 3, 3 it goes 1, 1, 0. A set that leaves codes free passes, and decode_symbol
    // fails on a pattern nobody owns.
    left = 2 * left - code.count[length];
    if (left < 0) return false;  // over-subscribed
  }
  uint16_t offsets[16] = {};
  // Where each length's symbols begin in the sorted list. The loop stops at 14 because it writes
  // the entry after its own.
  for (int length = 1; length < 15; length++) offsets[length + 1] = uint16_t(offsets[length] + code.count[length]);
  code.symbols.assign(lengths.size() - code.count[0], 0);
  for (size_t symbol = 0; symbol < lengths.size(); symbol++) {
    if (lengths[symbol] != 0) code.symbols[offsets[lengths[symbol]]++] = uint16_t(symbol);
  }
  return true;
}

// Reads the code bit by bit, first bit highest. At each length, first is the lowest code and index
// the number of shorter codes. With the example in build_huffman the bits 1, 1, 0 match nothing at
// lengths 1 and 2; at length 3 value and first are both 6 and index is 2, which gives symbol 2.
bool decode_symbol(DeflateBits& bits, const DeflateHuffman& code, uint16_t& symbol) {
  int value = 0, first = 0, index = 0;
  for (int length = 1; length <= 15; length++) {
    uint32_t bit = 0;
    if (!take_bits(bits, 1, bit)) return false;
    value |= int(bit);
    const int count = code.count[length];
    // The value never falls below first here: a length that did not match left it at or above
    // first + count, and both then double.
    if (value - count < first) {
      symbol = code.symbols[size_t(index + (value - first))];
      return true;
    }
    index += count;
    first = (first + count) << 1;
    value <<= 1;
  }
  // Fifteen bits matched no code, which can happen only when the lengths left codes free.
  return false;
}

bool inflate_deflate(const uint8_t* data, size_t size, size_t expected, std::vector<uint8_t>& out) {
  // Built on the first call and only read after that.
  static const FixedCodes kFixed;
  out.clear();
  DeflateBits in;
  in.data = data;
  // Null data counts as empty input, so the first read of the block header fails.
  in.size = data ? size : 0;
  for (;;) {
    uint32_t final_block = 0, type = 0;
    if (!take_bits(in, 1, final_block) || !take_bits(in, 2, type)) return false;
    // Stays false for block type 3, which has no decoder. After a failure out may hold part of the
    // data; read_archive_entry clears it.
    bool ok = false;
    if (type == 0) ok = inflate_stored(in, expected, out);
    else if (type == 1) ok = inflate_codes(in, kFixed.literal, kFixed.distance, expected, out);
    else if (type == 2) ok = inflate_dynamic(in, expected, out);
    if (!ok) return false;
    if (final_block) return out.size() == expected;  // bytes after the final block do not matter
  }
}

// Accepts only relative names that stay below their starting folder, with both slashes as
// separators. On success normal, if given, gets the cleaned form joined with "/"; on failure it is
// left untouched.
bool safe_archive_name(std::string_view name, std::string* normal) {
  if (name.empty() || name.size() > kArchiveMaxNameBytes) return false;
  if (name[0] == '/' || name[0] == '\\') return false;
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  // Refuses names that start with a drive such as "C:", which Windows does not treat as relative
  // to the target folder.
  if (name.size() >= 2 && letter(name[0]) && name[1] == ':') return false;
  for (const char c : name) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) return false;
  }
  // The lexically normal form: "." dropped, ".." taking back the component before it, repeated
  // separators collapsed; a name that ends in a separator, "." or ".." keeps an empty last part.
  std::vector<std::string_view> parts;
  bool trailing = false;
  size_t start = 0;
  // The bound includes the end of the name so that the empty part after a last separator is seen:
  // for "a/" the second round starts at 2, finds nothing and sets trailing.
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = name.size();
    const std::string_view part = name.substr(start, end - start);
    const bool last = end == name.size();
    if (part.empty() || part == ".") {
      trailing = trailing || last;
    } else if (part == "..") {
      // Takes back a real component but piles up when there is none: "a/../b" becomes "b", while
      // "a/../../b" keeps a ".." and is refused below.
      if (!parts.empty() && parts.back() != "..") parts.pop_back();
      else parts.push_back(part);
      trailing = trailing || last;
    } else {
      parts.push_back(part);
    }
    start = end + 1;
  }
  // No parts are left for a name such as "a/..", which would mean the starting folder itself.
  if (parts.empty() || trailing) return false;
  for (const std::string_view part : parts) {
    if (part == "..") return false;
  }
  if (normal) {
    normal->clear();
    for (const std::string_view part : parts) {
      if (!normal->empty()) *normal += '/';
      normal->append(part);
    }
  }
  return true;
}

// Walks the central directory and checks each record before it is stored; no payload is read here.
// After a failure entries may hold the records accepted so far and must not be used.
bool read_archive_entries(const std::vector<uint8_t>& archive, std::vector<ArchiveEntry>& entries,
                          std::string* error) {
  entries.clear();
  const uint64_t size = archive.size();
  if (size < kEndRecordBytes) return fail(error, "not a ZIP archive");
  // The lowest offset at which the end record can start. An archive of 100000 bytes is searched
  // down to 34443, a small one down to 0.
  const uint64_t lowest = size > kEndRecordBytes + kLongestComment ? size - kEndRecordBytes - kLongestComment : 0;
  uint64_t end_record = 0;
  bool found = false;
  // Starts one past the last possible offset because the condition decrements before the body
  // runs, which lets the unsigned counter reach 0 without wrapping. Going backwards, the record
  // nearest the end of the file is the one used.
  for (uint64_t at = size - kEndRecordBytes + 1; at-- > lowest;) {
    if (le32(archive, at) == kEndSignature) {
      end_record = at;
      found = true;
      break;
    }
  }
  if (!found) return fail(error, "ZIP end record is missing");
  const uint32_t count = le16(archive, end_record + 10);
  const uint64_t directory_size = le32(archive, end_record + 12);
  const uint64_t directory_offset = le32(archive, end_record + 16);
  // The offset is compared first, so the subtraction after it cannot wrap.
  if (count > kArchiveMaxEntries || directory_offset > size || directory_size > size - directory_offset) {
    return fail(error, "ZIP central directory is invalid");
  }
  if (count == 0) return fail(error, "archive has no root manifest.toml");
  uint64_t at = directory_offset, total = 0;
  bool manifest = false;
  int manifests = 0;
  for (uint32_t i = 0; i < count; i++) {
    // A central record has 46 fixed bytes; they must exist before one of its fields is read.
    if (at > size || size - at < 46 || le32(archive, at) != kCentralSignature) {
      return fail(error, "ZIP entry record is invalid");
    }
    const uint32_t flags = le16(archive, at + 8), method = le16(archive, at + 10);
    if (flags & 1) return fail(error, "encrypted ZIP entries are not supported");
    if (method != 0 && method != 8) return fail(error, "ZIP compression method is not supported");
    const uint64_t n = le16(archive, at + 28), m = le16(archive, at + 30), k = le16(archive, at + 32);
    // The three variable parts follow the fixed bytes. Their sum is held to what is left, which
    // also keeps at within the archive when it advances at the end of the loop.
    if (n + m + k > size - at - 46) return fail(error, "ZIP entry name is truncated");
    ArchiveEntry entry;
    entry.method = uint16_t(method);
    entry.crc32 = le32(archive, at + 16);
    entry.compressed_size = le32(archive, at + 20);
    entry.uncompressed_size = le32(archive, at + 24);
    entry.local_header_offset = le32(archive, at + 42);
    std::string stored(archive.begin() + long(at + 46), archive.begin() + long(at + 46 + n));
    // Backslashes become slashes first, so the directory test below sees either kind of trailing
    // separator.
    for (char& c : stored) {
      if (c == '\\') c = '/';
    }
    entry.name = stored;
    // A trailing slash marks a directory. It is taken off because safe_archive_name refuses names
    // that end in a separator; only one is removed, so "a//" is still refused.
    if (!entry.name.empty() && entry.name.back() == '/') {
      entry.is_directory = true;
      entry.name.pop_back();
    }
    if (entry.name.size() > kArchiveMaxNameBytes) {
      // Shown cut: the whole name is no use in a message, and a long one filled the launcher's line.
      return fail(error, "ZIP entry name is longer than " + std::to_string(kArchiveMaxNameBytes) + " bytes (" +
                             std::to_string(n) + "): " + printable_name(std::string_view(stored).substr(0, 60)) +
                             "...");
    }
    // entry.path gets the normal form, which decides where the entry is extracted; entry.name
    // keeps the spelling of the archive.
    if (!safe_archive_name(entry.name, &entry.path)) return fail(error, "unsafe ZIP path: " + printable_name(stored));
    total += entry.uncompressed_size;
    if (total > kArchiveMaxBytes) return fail(error, "expanded archive exceeds the size limit");
    // Two entries that land on the root manifest leave the package to whichever comes last,
    // while a listing of the archive shows the first: which package this is cannot be told.
    if (!entry.is_directory && entry.path == "manifest.toml" && manifests++ > 0)
      return fail(error, "archive has more than one root manifest.toml");
    // The stored name must be exactly manifest.toml, while the duplicate check above compares the
    // normal form. So "./manifest.toml" counts towards the duplicates but does not serve as the
    // required manifest.
    manifest = manifest || (!entry.is_directory && entry.name == "manifest.toml");
    entries.push_back(std::move(entry));
    at += 46 + n + m + k;
  }
  if (!manifest) return fail(error, "archive has no root manifest.toml");
  return true;
}

// Expects an entry from read_archive_entries on the same archive. The sizes, the method and the
// checksum come from that record; the local header only shows where the payload starts. After a
// failure bytes is empty.
bool read_archive_entry(const std::vector<uint8_t>& archive, const ArchiveEntry& entry,
                        std::vector<uint8_t>& bytes, std::string* error) {
  bytes.clear();
  const uint64_t size = archive.size(), local = entry.local_header_offset;
  if (local > size || size - local < 30 || le32(archive, local) != kLocalSignature) {
    return fail(error, "ZIP local entry is invalid");
  }
  // The name and extra field lengths are read from the local header again because they can differ
  // from those in the central directory.
  const uint64_t payload = local + 30 + le16(archive, local + 26) + le16(archive, local + 28);
  if (payload > size || entry.compressed_size > size - payload) return fail(error, "ZIP entry payload is invalid");
  const uint8_t* data = archive.data() + payload;
  if (entry.method == 8) {
    // The size is the archive's claim, but read_archive_entries has already held the total of all
    // entries to kArchiveMaxBytes.
    bytes.reserve(entry.uncompressed_size);
    if (!inflate_deflate(data, entry.compressed_size, entry.uncompressed_size, bytes)) {
      bytes.clear();
      return fail(error, "cannot inflate ZIP entry: " + printable_name(entry.name));
    }
  } else {
    // Only method 0 gets here, since the listing refuses everything but 0 and 8. Stored data is
    // its own output, so the two sizes must agree.
    if (entry.compressed_size != entry.uncompressed_size) return fail(error, "stored ZIP entry has inconsistent size");
    bytes.assign(data, data + entry.uncompressed_size);
  }
  // Taken over the unpacked bytes, so it covers the decoder's result as well as the stored data.
  if (crc32_compute(bytes.data(), bytes.size()) != entry.crc32) {
    bytes.clear();
    return fail(error, "ZIP entry checksum failed: " + printable_name(entry.name));
  }
  return true;
}

namespace {

// Removes the staging folder on every way out that has not published it, exceptions included.
struct StagingGuard {
  Path path;
  // Set only once the folder has been created, so a failed creation deletes nothing, and cleared
  // after the rename that publishes it.
  bool armed = false;
  ~StagingGuard() {
    if (armed) mod_fs_remove_all(path);
  }
};

// Looks at the last dot and compares case: "a.b.snesmod" passes, while "a.SNESMOD" and a file
// named just ".snesmod" do not.
bool has_extension(const Path& path) {
  const std::string name = path.filename().string();
  const size_t dot = name.rfind('.');
  return dot != std::string::npos && dot != 0 && name.compare(dot, std::string::npos, ".snesmod") == 0;
}

// Used to give the staging folder and the set-aside old version names of their own for each
// install.
uint64_t nanoseconds_now() {
  return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::system_clock::now().time_since_epoch()).count());
}

// Compares the paths as text and does not resolve links. For the folder /m/s, /m/s/a gives "a" and
// passes, /m/x gives "../x" and fails, and the folder itself gives "." and fails.
bool inside(const Path& folder, const Path& target) {
  const Path relative = target.lexically_normal().lexically_relative(folder.lexically_normal());
  return !relative.empty() && *relative.begin() != ".." && relative != ".";
}

}  // namespace

// Unpacks into a staging folder, reads the manifest there and only then touches the packages
// folder, so a bad archive leaves installed packages as they were. The id and version outputs are
// written only on success.
bool install_archive(Runtime& runtime, const Path& path, std::string* id, std::string* version,
                     std::string* error, bool replace) {
  if (!has_extension(path)) return fail(error, "SNES mod archives must use the .snesmod extension");
  std::vector<uint8_t> archive;
  if (!read_file(path, archive, error)) return false;
  std::vector<ArchiveEntry> entries;
  if (!read_archive_entries(archive, entries, error)) return false;

  const Path& root = runtime.root;
  StagingGuard staging;
  // Placed under the same root as packages so that publishing can be a rename of the finished tree
  // instead of a copy.
  staging.path = root / (".staging-" + std::to_string(nanoseconds_now()));
  std::error_code code = mod_fs_make_directories(root);
  if (!code) code = mod_fs_make_directory(staging.path);
  if (code) return fail(error, "cannot create staging directory: " + system_text(code));
  staging.armed = true;

  std::vector<uint8_t> bytes;
  for (const ArchiveEntry& entry : entries) {
    const Path target = staging.path / entry.path;
    if (!inside(staging.path, target)) return fail(error, "unsafe ZIP path: " + printable_name(entry.name));
    if (entry.is_directory) {
      code = mod_fs_make_directories(target);
      if (code) return fail(error, "cannot create archive directory: " + system_text(code));
      continue;
    }
    if (!read_archive_entry(archive, entry, bytes, error)) return false;
    // An archive need not list its folders, so a file's parents are created on demand.
    code = mod_fs_make_directories(target.parent_path());
    if (code) return fail(error, "cannot create archive parent directory: " + system_text(code));
    if (mod_fs_write_file(target, bytes.data(), bytes.size())) {
      return fail(error, "cannot extract archive entry: " + printable_name(entry.name));
    }
  }
  // Swapping with an empty vector gives the memory back, which clear would not do. The entries own
  // their strings and do not point into the archive.
  std::vector<uint8_t>().swap(archive);  // the extracted tree is all that is needed now

  Package package;
  std::string message;
  if (!read_manifest(staging.path / "manifest.toml", package, &message)) return fail(error, message);
  // The reader refuses these already; the names become folders, so they are checked here again.
  if (!valid_id(package.id) || !valid_version(package.version)) return fail(error, "manifest has an invalid version");

  const Path packages = root / "packages";
  const Path destination = packages / package.id / package.version;
  // Only the parent is created: the version folder itself comes into being through the rename
  // below.
  code = mod_fs_make_directories(destination.parent_path());
  if (code) return fail(error, "cannot publish installed package: " + system_text(code));
  // A link planted under packages/ must not carry the package (or, when replacing, the deletion)
  // to a folder outside the mods tree.
  std::error_code resolve_error;
  const Path resolved_parent = std::filesystem::weakly_canonical(destination.parent_path(), resolve_error);
  // Only packages is resolved here, with the id appended as it is. A mods folder reached through a
  // link still matches on both sides, but if packages/foo is itself a link elsewhere, the two
  // paths differ and the install stops.
  const Path expected_parent = std::filesystem::weakly_canonical(packages, resolve_error) / package.id;
  if (resolve_error || resolved_parent != expected_parent) {
    return fail(error, "cannot publish installed package: the package folder lies outside the mods folder");
  }
  std::error_code exists_error;
  // Does not follow links, so a link in place of the version folder is seen as a link and refused
  // by the folder test below.
  const auto status = std::filesystem::symlink_status(destination, exists_error);
  // A missing destination is the normal case and can set the error as well; only other errors stop
  // the install.
  if (exists_error && status.type() != std::filesystem::file_type::not_found) {
    return fail(error, "cannot publish installed package: " + system_text(exists_error));
  }
  const bool present = status.type() != std::filesystem::file_type::not_found;
  if (present && status.type() != std::filesystem::file_type::directory) {
    return fail(error, "cannot replace the installed package: it is not a folder");
  }
  if (present && !replace) return fail(error, package.id + " " + package.version + " is already installed");

  Path old;
  if (present) {
    // Moved aside, not deleted: a failing rename below puts it back.
    old = root / (".old-" + std::to_string(nanoseconds_now()));
    // Clears the name for the new version, as a rename cannot be counted on to replace a folder
    // that has files in it.
    code = mod_fs_rename(destination, old);
    if (code) return fail(error, "cannot replace the installed package: " + system_text(code));
  }
  code = mod_fs_rename(staging.path, destination);
  if (code) {
    // The old version returns to its place, and the guard, still armed, removes the staging folder
    // when the function returns.
    if (present) mod_fs_rename(old, destination);
    return fail(error, "cannot publish installed package: " + system_text(code));
  }
  staging.armed = false;
  mod_fs_sync_folder(destination.parent_path());
  if (present) mod_fs_remove_all(old);  // a leftover costs space only; the new version is in place
  // What the runtime remembers under this id and version may describe the files just replaced.
  forget_package_memos(runtime, package.id, package.version);
  if (id) *id = package.id;
  if (version) *version = package.version;
  return true;
}

}  // namespace Ostraveil
