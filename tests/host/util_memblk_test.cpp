// The two lookups in packed index blocks, on blocks built here, including malformed ones.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/util.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Stores the low byte first, and the casts drop any higher bits. put24 and put32 rely on that:
// they pass the whole value here and then add what lies above, so 0x00A000 in 24 bits becomes the
// bytes 00 A0 00.
void put16(Bytes& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void put24(Bytes& b, uint32_t v) {
  put16(b, v);
  b.push_back(uint8_t(v >> 16));
}
void put32(Bytes& b, uint32_t v) {
  put16(b, v);
  put16(b, v >> 16);
}
void put_text(Bytes& b, const char* s) { b.insert(b.end(), s, s + strlen(s)); }

// An indexed block: offset table, data, optional remap table and count, trailer.
struct IndexedBlock {
  // Each offset is where the next entry starts, counted from the first data byte. Entry 0 starts
  // at 0 and has no offset, so N offsets describe N + 1 entries.
  std::vector<uint32_t> offsets;
  bool offsets16 = false;
  std::string data;
  std::vector<uint32_t> remap;  // empty: not remapped; else N + 1 entries
  // Also picks the width of the remap entries: one byte up to 255, two bytes above.
  uint32_t remapped_count = 0;  // R
  int trailer_count = -1;       // N written into the trailer; -1: from the tables

  // The trailer comes last, so a reader has to work from the end of the block. With 16-bit offsets
  // {2, 5}, data "aabbbc", remap {2, 0, 1, 0} and R = 2 the block is 4 + 6 + 4 + 2 + 2 = 18 bytes,
  // and its trailer is 3 | 0x4000 | 0x8000 = 0xC003.
  Bytes build() const {
    Bytes b;
    for (uint32_t o : offsets) offsets16 ? put16(b, o) : put32(b, o);
    put_text(b, data.c_str());
    // The count shares its 16 bits with the two flags and is not masked, so it has to stay below
    // 0x4000.
    uint32_t n = trailer_count >= 0 ? uint32_t(trailer_count)
                 : remap.empty() ? uint32_t(offsets.size())
                                 : uint32_t(remap.size() - 1);
    if (!remap.empty()) {
      for (uint32_t r : remap) remapped_count <= 255 ? b.push_back(uint8_t(r)) : put16(b, r);
      put16(b, remapped_count);
    }
    put16(b, n | (remap.empty() ? 0 : 0x4000) | (offsets16 ? 0x8000 : 0));
    return b;
  }
};

std::string entry(const Bytes& block, size_t index) {
  MemBlk out = {reinterpret_cast<const uint8_t*>("sentinel"), 99};
  FindIndexInMemblk(&out, MemBlk{block.data(), block.size()}, index);
  if (!out.data) return out.size == 0 ? "<none>" : "<none with size>";
  return std::string(reinterpret_cast<const char*>(out.data), out.size);
}

}  // namespace

TEST(UtilIndexedBlock, EntriesBetweenOffsetsAndToThePayloadEnd) {
  struct Case { const char* name; IndexedBlock block; std::vector<std::string> expected; };
  // A bad offset spoils only the entries it bounds. With {5, 3}, entry 0 is bytes 0 to 4, entry 1
  // would run from 5 back to 3 and is refused, and entry 2 runs from 3 to the end. With remap {2,
  // 0, 1, 0}, index 0 leads to entry 2, "c", and index 4 lies beyond N = 3.
  const Case kCases[] = {
      {"count 2, 32-bit offsets: three entries", {{3, 7}, false, "AAABBBBCC", {}},
       {"AAA", "BBBB", "CC", "<none>"}},
      {"count 2, 16-bit offsets", {{3, 7}, true, "AAABBBBCC", {}}, {"AAA", "BBBB", "CC", "<none>"}},
      {"count 0: the whole payload", {{}, false, "whole", {}}, {"whole", "<none>"}},
      {"empty entries", {{0, 0}, true, "xy", {}}, {"", "", "xy"}},
      {"offsets going backwards", {{5, 3}, true, "abcdefg", {}}, {"abcde", "<none>", "defg"}},
      {"offset past the payload", {{2, 100}, true, "abcdefg", {}}, {"ab", "<none>", "<none>"}},
      {"remapped through a byte table", {{2, 5}, true, "aabbbc", {2, 0, 1, 0}, 2},
       {"c", "aa", "bbb", "aa", "<none>"}},
      {"remap entry beyond the offset count", {{2, 5}, true, "aabbbc", {3, 0}, 2},
       {"<none>", "aa", "<none>"}},
      {"count larger than the payload holds", {{}, true, "abc", {}, 0, 0xFFF}, {"<none>"}},
      {"remap table larger than the block", {{}, true, "", {1}, 0, 200}, {"<none>"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Bytes block = c.block.build();
    for (size_t i = 0; i < c.expected.size(); i++) EXPECT_EQ(entry(block, i), c.expected[i]) << "entry " << i;
  }
}

TEST(UtilIndexedBlock, WideRemapTableAndTinyBlocks) {
  // 256 offsets force a 16-bit remap table: entry j is data byte j.
  IndexedBlock wide;
  wide.offsets16 = true;
  for (uint32_t i = 0; i < 256; i++) {
    wide.offsets.push_back(i + 1);
    wide.data.push_back(char('A' + i % 26));
  }
  // Sits at data position 256, where the last offset points, so it is entry 256. That number does
  // not fit a one-byte remap entry.
  wide.data.push_back('!');
  wide.remap = {256, 5, 0};
  wide.remapped_count = 256;
  Bytes block = wide.build();
  EXPECT_EQ(entry(block, 0), "!");
  EXPECT_EQ(entry(block, 1), "F");
  EXPECT_EQ(entry(block, 2), "A");
  EXPECT_EQ(entry(block, 3), "<none>");

  const Bytes one = {0x00};
  const Bytes remapped_without_room = {0x00, 0x00, 0x40};  // trailer wants R before it
  EXPECT_EQ(entry(one, 0), "<none>");
  EXPECT_EQ(entry(remapped_without_room, 0), "<none>");
  // The nonzero size shows that a null block still gets its result cleared.
  MemBlk out = {nullptr, 5};
  FindIndexInMemblk(&out, MemBlk{nullptr, 100}, 0);
  EXPECT_EQ(out.size, 0u);
}

namespace {

// Writes the count, then all keys, then all offsets, each 24 bits wide. Offsets count from the
// start of the block, so two runs fill 2 + 6 + 6 = 14 bytes and 14 is the first position after the
// tables. Keys must be given in ascending order for the bisection.
Bytes address_block(const std::vector<std::pair<uint32_t, uint32_t>>& runs, size_t total_size) {
  Bytes b;
  put16(b, uint32_t(runs.size()));
  for (const auto& r : runs) put24(b, r.first);
  for (const auto& r : runs) put24(b, r.second);
  while (b.size() < total_size) b.push_back(uint8_t(b.size()));
  return b;
}

long lookup(const Bytes& block, uint32_t address) {
  const uint8_t* p = FindAddrInMemblk(MemBlk{block.data(), block.size()}, address);
  return p ? long(p - block.data()) : -1;
}

}  // namespace

TEST(UtilAddressBlock, MapsRunsOfAddressesOntoRunsOfBytes) {
  Bytes block = address_block({{0x008000, 14}, {0x00A000, 20}}, 30);
  // An address belongs to the last key not above it, and its distance from that key is added to
  // the offset: 0x00A009 gives 20 + 9 = 29, the last byte. Runs store no length, so only the block
  // size ends them.
  struct Case { uint32_t address; long offset; };
  const Case kCases[] = {
      {0x007FFF, -1},  // below the first key
      {0x008000, 14}, {0x008003, 17},
      {0x009FFF, -1},  // 14 + 0x1FFF lies past the block
      {0x00A000, 20}, {0x00A009, 29},
      {0x00A00A, -1},  // offset 30 is the block size
      {0xFFFFFFFF, -1},
  };
  for (const auto& c : kCases) EXPECT_EQ(lookup(block, c.address), c.offset) << std::hex << c.address;
}

TEST(UtilAddressBlock, BisectionAgreesWithALinearSearch) {
  std::vector<std::pair<uint32_t, uint32_t>> runs;
  // The gaps between keys widen, from 0x10 up to 0xB0, so the later runs pass the end of the
  // 200-byte block before the next key begins. Key 0x290 has offset 65 and gives null from 0x317
  // to 0x33F.
  for (uint32_t i = 0; i < 7; i++) runs.push_back({0x100 + i * i * 16, 50 + i * 3});
  Bytes block = address_block(runs, 200);
  for (uint32_t address = 0xF0; address < 0x500; address++) {
    long expected = -1;
    // The keys ascend, so the last match that overwrites the result is the nearest key below or at
    // the address.
    for (const auto& r : runs)
      if (r.first <= address) expected = long(r.second + (address - r.first));
    if (expected >= long(block.size())) expected = -1;
    ASSERT_EQ(lookup(block, address), expected) << std::hex << address;
  }
}

TEST(UtilAddressBlock, MalformedBlocksGiveNull) {
  Bytes no_keys = address_block({}, 10);
  // Two runs already take 14 bytes, so the requested size of 10 adds no filler.
  Bytes short_tables = address_block({{0, 2}, {5, 3}}, 10);
  short_tables[0] = 5;  // claims 5 keys: needs 32 bytes
  const Bytes tiny = {0x01};
  EXPECT_EQ(lookup(no_keys, 0), -1);
  EXPECT_EQ(lookup(short_tables, 0), -1);
  EXPECT_EQ(lookup(tiny, 0), -1);
  EXPECT_EQ(FindAddrInMemblk(MemBlk{nullptr, 64}, 0), nullptr);
}
