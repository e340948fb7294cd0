// IPS and BPS patches on small sources: the conformance tables of both formats (trailers after
// "EOF", run lengths, growth and the size limit; checksums, copy cursors and the output size),
// the kind detection, and that no refusal hands out a buffer or a length.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/rom_patch.h"
#include "support/patch_writer.h"

namespace {

// Multiplying by 7, which is odd, makes any 256 consecutive bytes all different, so a copy taken
// from a nearby wrong offset changes the result instead of going unnoticed.
PatchBytes pattern(size_t size, uint8_t seed = 1) {
  PatchBytes b(size);
  for (size_t i = 0; i < size; i++) b[i] = uint8_t(i * 7 + seed);
  return b;
}

struct Applied {
  int code;
  PatchBytes result;
  bool buffer_given;  // a non-null result pointer came back
};

// Runs one patch and moves the outcome into a value the caller can compare. The returned buffer is
// copied into a vector and then freed here, so no test has to own it. Both outputs start with junk
// values: a refusal that left the pointer alone would come back as a given buffer.
Applied apply(const PatchBytes& source, const PatchBytes& patch, size_t limit) {
  uint8_t* out = reinterpret_cast<uint8_t*>(1);  // must be overwritten whatever happens
  size_t length = 12345;
  Applied a;
  a.code = snes_rom_patch_apply(source.data(), source.size(), patch.data(), patch.size(), limit,
                                &out, &length);
  a.buffer_given = out != nullptr;
  if (out) a.result.assign(out, out + length);
  // Checking the length here covers each refusal in both conformance tables, which look only at
  // the code and the buffer flag.
  if (!out) {
    EXPECT_EQ(length, 0u) << "a refusal reports no length";
  }
  free(out);
  return a;
}

// Takes base by value, so the caller's source stays intact, and only ever lengthens it. With a
// source of 0x2000 bytes, one byte placed at 0x2FFF gives 0x3000 bytes, with zeros from 0x2000 to
// 0x2FFE.
PatchBytes with(PatchBytes base, size_t offset, const PatchBytes& bytes) {
  if (base.size() < offset + bytes.size()) base.resize(offset + bytes.size(), 0);
  std::copy(bytes.begin(), bytes.end(), base.begin() + offset);
  return base;
}

}  // namespace

TEST(RomPatch, DetectsTheKind) {
  struct DetectCase {
    const char* name;
    PatchBytes data;
    int kind;
  };
  // The four marker bytes plus twelve zeros make the shortest input recognised as BPS. Nothing
  // after the marker is meaningful, so detection goes by marker and length and says nothing about
  // whether the patch can be applied.
  const PatchBytes bps16 = {'B', 'P', 'S', '1', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  const DetectCase cases[] = {
      {"7 bytes of IPS", {'P', 'A', 'T', 'C', 'H', 'E', 'O'}, 0},
      {"8 bytes of IPS", {'P', 'A', 'T', 'C', 'H', 'E', 'O', 'F'}, 1},
      {"BPS of 15 bytes", PatchBytes(bps16.begin(), bps16.end() - 1), 0},
      {"BPS of 16 bytes", bps16, 2},
      {"neither", PatchBytes(32, 'x'), 0},
  };
  for (const DetectCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(snes_rom_patch_detect(c.data.data(), c.data.size()), c.kind);
  }
  // A null pointer must be turned down before the length is believed, or the marker would be read
  // through it.
  EXPECT_EQ(snes_rom_patch_detect(nullptr, 100), 0);
}

TEST(RomPatch, StatusTexts) {
  // The position in this array is the status code, and the tables below expect the same numbers,
  // such as 2 for another source and 4 for the limit.
  const char* const texts[] = {"ok",
                               "patch is not a valid IPS or BPS file",
                               "patch was made for a different source ROM",
                               "patched result failed its own checksum",
                               "patched result exceeds the size limit",
                               "out of memory"};
  for (int code = 0; code <= 5; code++) EXPECT_STREQ(snes_rom_patch_status_text(code), texts[code]);
  EXPECT_STREQ(snes_rom_patch_status_text(6), "unknown patch error");
  EXPECT_STREQ(snes_rom_patch_status_text(-1), "unknown patch error");
}

// Each call spoils one argument and leaves the others usable, so a missing check shows up as that
// call's failure.
TEST(RomPatch, RefusesBadArguments) {
  const PatchBytes source = pattern(64);
  const PatchBytes patch = IpsWriter().finish();
  uint8_t* out = nullptr;
  size_t length = 0;
  EXPECT_EQ(snes_rom_patch_apply(nullptr, 64, patch.data(), patch.size(), 1024, &out, &length), 1);
  EXPECT_EQ(snes_rom_patch_apply(source.data(), 64, nullptr, 8, 1024, &out, &length), 1);
  EXPECT_EQ(
      snes_rom_patch_apply(source.data(), 64, patch.data(), patch.size(), 1024, nullptr, &length),
      1);
  EXPECT_EQ(
      snes_rom_patch_apply(source.data(), 64, patch.data(), patch.size(), 1024, &out, nullptr), 1);
  // A limit of 0 is a bad argument, code 1, whereas a limit that is merely too small gives code 4.
  EXPECT_EQ(snes_rom_patch_apply(source.data(), 64, patch.data(), patch.size(), 0, &out, &length),
            1);
  // The patch is just "PATCH" and "EOF", 8 bytes, so a length of 7 cuts off its last letter.
  EXPECT_EQ(snes_rom_patch_apply(source.data(), 64, patch.data(), 7, 1024, &out, &length), 1);
  EXPECT_EQ(out, nullptr);
}

TEST(RomPatch, IpsConformance) {
  const PatchBytes source = pattern(0x2000);
  struct IpsCase {
    const char* name;
    PatchBytes patch;
    size_t limit;
    int code;
    PatchBytes expected;  // checked when the code is 0
  };
  // The three bytes after "EOF" are a big-endian size: 00 10 00 is 4096 and shortens the result,
  // 01 00 00 is 65536 and leaves the 8192 bytes alone. A record is a 3-byte offset, a 2-byte size
  // and data; size 0 means a 2-byte count and one fill byte. The limit applies to the end of a
  // write: one byte at 0x2FFF ends at 0x3000 and fits, two do not. Offset 0x123456 lies above 1 <<
  // 20, hence that case's larger limit.
  const IpsCase cases[] = {
      {"only PATCH and EOF: a copy", IpsWriter().finish(), 1 << 20, 0, source},
      {"EOF + 1 trailing byte", IpsWriter().finish({0x00}), 1 << 20, 1, {}},
      {"EOF + 2 trailing bytes", IpsWriter().finish({0x00, 0x10}), 1 << 20, 1, {}},
      {"EOF + 3 bytes cut to 4096", IpsWriter().finish({0x00, 0x10, 0x00}), 1 << 20, 0,
       PatchBytes(source.begin(), source.begin() + 4096)},
      {"EOF + 3 bytes never lengthen", IpsWriter().finish({0x01, 0x00, 0x00}), 1 << 20, 0, source},
      {"EOF + 4 trailing bytes", IpsWriter().finish({0x00, 0x10, 0x00, 0x00}), 1 << 20, 1, {}},
      {"record inside the source", IpsWriter().record(0x10, {1, 2, 3}).finish(), 1 << 20, 0,
       with(source, 0x10, {1, 2, 3})},
      {"record past the end zero-fills the gap", IpsWriter().record(0x2004, {9, 9}).finish(),
       1 << 20, 0, with(with(source, 0x2000, {0, 0, 0, 0}), 0x2004, {9, 9})},
      {"record far past the first capacity", IpsWriter().record(0x123456, {7}).finish(), 1 << 24, 0,
       with(source, 0x123456, {7})},
      {"record ending exactly at the limit", IpsWriter().record(0x2FFF, {5}).finish(), 0x3000, 0,
       with(source, 0x2FFF, {5})},
      {"record ending past the limit", IpsWriter().record(0x2FFF, {5, 5}).finish(), 0x3000, 4, {}},
      {"run length", IpsWriter().run(0x20, 5, 0xAB).finish(), 1 << 20, 0,
       with(source, 0x20, PatchBytes(5, 0xAB))},
      {"run length past the limit", IpsWriter().run(0x2FFF, 2, 0xAB).finish(), 0x3000, 4, {}},
      {"run length with count 0", IpsWriter().run(0x20, 0, 0xAB).finish(), 1 << 20, 1, {}},
      {"run length cut short", IpsWriter().raw({0, 0, 0x20, 0, 0, 0, 5}).finish(), 1 << 20, 1, {}},
      {"record header cut short", IpsWriter().raw({0, 0, 0x20, 0}).unfinished(), 1 << 20, 1, {}},
      {"record data cut short", IpsWriter().raw({0, 0, 0x20, 0, 4, 1, 2}).finish(), 1 << 20, 1, {}},
      {"no EOF", IpsWriter().record(0x10, {1}).unfinished(), 1 << 20, 1, {}},
      {"limit below the source length", IpsWriter().finish(), 0x1FFF, 4, {}},
      {"later records overwrite earlier ones",
       IpsWriter().record(0x10, {1, 2, 3}).run(0x11, 1, 0xEE).finish(), 1 << 20, 0,
       with(source, 0x10, {1, 0xEE, 3})},
  };
  for (const IpsCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Applied a = apply(source, c.patch, c.limit);
    EXPECT_EQ(a.code, c.code) << snes_rom_patch_status_text(a.code);
    EXPECT_EQ(a.buffer_given, c.code == 0);
    if (c.code == 0) {
      // Comparing inside EXPECT_TRUE keeps a mismatch from printing the vectors' contents; the
      // size is reported instead.
      EXPECT_TRUE(a.result == c.expected) << "result of " << a.result.size() << " bytes";
    }
  }
}

TEST(RomPatch, BpsConformance) {
  const PatchBytes source = pattern(256);
  PatchBytes target = source;
  target[3] = 0x99;
  target.insert(target.end(), {0xA1, 0xA2, 0xA1, 0xA2, 0xA1, 0xA2});

  // Source read 3, one new byte, a source copy of the rest, then a run that repeats itself.
  auto good = [&](BpsWriter& w) {
    // The output position goes 3, 4, 256, 258, 262. The last copy starts at 256 with only two
    // bytes written there, so its third and fourth bytes are ones it has just produced; a block
    // copy that ignores the overlap would get them wrong.
    w.source_read(3);
    w.target_read({0x99});
    w.source_copy(252, 4);
    w.target_read({0xA1, 0xA2});
    w.target_copy(4, 256);
  };
  // The metadata string sits ahead of the actions, so the decoder has to skip it to find the first
  // one.
  BpsWriter w(source.size(), target.size(), "meta");
  good(w);
  const PatchBytes patch = w.finish(source, target);

  PatchBytes bad_crc = patch;
  bad_crc.back() ^= 1;
  PatchBytes bad_target_crc = patch;
  // A BPS patch ends in three 4-byte checksums: source, target, patch. Eight bytes from the end is
  // therefore the target's. The patch checksum is then recomputed, since otherwise the patch would
  // be refused with code 1 before the target is compared.
  bad_target_crc[bad_target_crc.size() - 8] ^= 1;
  bps_fix_patch_crc(&bad_target_crc);
  PatchBytes other_rom = source;
  // The size stays the same, so only the source checksum can tell this ROM from the right one.
  other_rom[0] ^= 0xFF;

  struct Hostile {
    const char* name;
    void (*actions)(BpsWriter&);
  };
  // Sizes are 256 for the source and 262 for the target, so a source read of 257 fits the output
  // but not the source, and a copy of 8 from 250 ends at 258. An action number holds the length
  // less one, shifted left by two, with the command in the low bits: 299 << 2 | 1 announces 300
  // literal bytes that the patch does not contain.
  const Hostile hostile[] = {
      {"source read past the source", [](BpsWriter& w) { w.source_read(257); }},
      {"source copy cursor below 0", [](BpsWriter& w) { w.source_copy(4, -1); }},
      {"source copy running past the source", [](BpsWriter& w) { w.source_copy(8, 250); }},
      {"target copy of bytes not written yet", [](BpsWriter& w) { w.target_copy(4, 0); }},
      {"target copy cursor past the output",
       [](BpsWriter& w) {
         w.source_read(4);
         w.target_copy(2, 5);
       }},
      {"target read past the patch", [](BpsWriter& w) { w.number((300 - 1) << 2 | 1); }},
      {"output longer than the target size", [](BpsWriter& w) { w.source_read(263); }},
      {"output shorter than the target size", [](BpsWriter& w) { w.source_read(100); }},
  };

  struct BpsCase {
    std::string name;
    PatchBytes source, patch;
    size_t limit;
    int code;
  };
  // The target is 262 bytes long, so a limit of 261 gives code 4 and 262 passes. The 16-byte cut
  // is long enough to be detected as BPS, but the marker and the 12 checksum bytes leave no room
  // for the size numbers.
  std::vector<BpsCase> cases = {
      {"applies", source, patch, 1 << 20, 0},
      {"patch checksum wrong", source, bad_crc, 1 << 20, 1},
      {"another source ROM", other_rom, patch, 1 << 20, 2},
      {"source of another size", PatchBytes(source.begin(), source.end() - 1), patch, 1 << 20, 2},
      {"target checksum wrong", source, bad_target_crc, 1 << 20, 3},
      {"target size above the limit", source, patch, target.size() - 1, 4},
      {"target size exactly the limit", source, patch, target.size(), 0},
      {"16 bytes", source, PatchBytes(patch.begin(), patch.begin() + 16), 1 << 20, 1},
  };
  for (const Hostile& h : hostile) {
    BpsWriter hw(source.size(), target.size());
    h.actions(hw);
    // Code 1 is expected even when the output is merely too short, so the actions must be refused
    // for themselves and not through a target checksum mismatch, which is code 3.
    cases.push_back({h.name, source, hw.finish(source, target), 1 << 20, 1});
  }
  // A size number running past the actions area.
  PatchBytes runaway = {'B', 'P', 'S', '1', 0x00, 0x00, 0x00, 0x00, 0x00};
  // A BPS number ends at a byte with its top bit set, and these five zeros have none. The 12 bytes
  // added are the checksum area, which the number must not run into.
  runaway.resize(runaway.size() + 12, 0);
  // A wrong patch checksum also gives code 1, so without this the case could pass before the size
  // number was ever read.
  bps_fix_patch_crc(&runaway);
  cases.push_back({"size number past the actions", source, runaway, 1 << 20, 1});

  for (const BpsCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Applied a = apply(c.source, c.patch, c.limit);
    EXPECT_EQ(a.code, c.code) << snes_rom_patch_status_text(a.code);
    EXPECT_EQ(a.buffer_given, c.code == 0);
    if (c.code == 0) {
      // All patches that apply here build the same target, so the cases carry no expected result
      // of their own.
      EXPECT_TRUE(a.result == target);
    }
  }
}
