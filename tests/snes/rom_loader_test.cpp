// ROM header detection and loading: scoring on synthetic images, the cartridge-type decision
// with its title exceptions, the exact loader messages, mirroring to a power of two, the battery
// RAM size (capped at the largest board), the refusal of images without a header, the warning
// for a cut-off dump, and the assembled test ROMs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "snes/cart.h"
#include "snes/snes.h"
#include "snes/snes_other.h"
#include "snes_test_machine.h"
#include "support/rom_image.h"
#include "support/test_files.h"

namespace {

struct LoadResult {
  bool loaded;
  std::string out;
  std::string err;
};

// Loads an image with both output streams captured, so a test can compare the loader's exact text.
// Both captures are read back before returning, because GoogleTest allows one capture per stream
// at a time and the next load starts new ones.
LoadResult load(TestMachine& m, const std::vector<uint8_t>& image) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  bool loaded = snes_loadRom(m.snes, image.data(), static_cast<int>(image.size()));
  std::string out = testing::internal::GetCapturedStdout();
  std::string err = testing::internal::GetCapturedStderr();
  return {loaded, out, err};
}

// Builds a header with the four fields that decide the board; every other field keeps its
// RomHeaderSpec default. A RAM code n stands for 1024 << n bytes, so code 3 is 8192 and code 5 is
// 32768.
RomHeaderSpec spec_with(const char* title, uint8_t map_mode, uint8_t cart_type, uint8_t ram_code = 0) {
  RomHeaderSpec spec;
  spec.title = title;
  spec.map_mode = map_mode;
  spec.cart_type = cart_type;
  spec.ram_size_code = ram_code;
  return spec;
}

// Works on its own copy of the spec and sets maker $33, the value under which readHeader reports
// kind 3 and reads the expansion RAM size. Without it the two codes given here would not select a
// board such as the S-DD1.
RomHeaderSpec extended(RomHeaderSpec spec, uint8_t expansion_ram_code, uint8_t subtype = 0) {
  spec.maker = 0x33;
  spec.expansion_ram_code = expansion_ram_code;
  spec.chip_subtype = subtype;
  return spec;
}


}  // namespace

TEST(RomHeader, ScoreTerms) {
  struct Case {
    const char* name;
    RomHeaderSpec spec;
    int expected;
  };
  // Each row starts from a fresh default spec and changes one field, so the distance from 47 is
  // the cost of that single term.
  auto with = [](auto change) {
    RomHeaderSpec spec;
    change(spec);
    return spec;
  };
  // The full score is 25 + 8 + 8 + 6 = 47. A failed test loses its bonus and takes a penalty as
  // well: the checksum pair goes from +8 to -6, a drop of 14, and a reset vector below $8000 from
  // +8 to -20, a drop of 28. The first opcode is graded: SEI and CLC earn 6, JML 3, an unlisted
  // one such as LDA 0, and STP -6.
  const Case cases[] = {
      {"every test passes, SEI first", {}, 5 * 5 + 8 + 8 + 6},
      {"speed nibble 1", with([](RomHeaderSpec& s) { s.map_mode = 0x10; }), 47 - 9},
      {"layout type 4", with([](RomHeaderSpec& s) { s.map_mode = 0x24; }), 47 - 7},
      {"coprocessor 6", with([](RomHeaderSpec& s) { s.cart_type = 0x60; }), 47 - 7},
      {"chip set 7", with([](RomHeaderSpec& s) { s.cart_type = 0x07; }), 47 - 7},
      {"region $15", with([](RomHeaderSpec& s) { s.region = 0x15; }), 47 - 7},
      {"bad checksum pair", with([](RomHeaderSpec& s) { s.valid_checksum = false; }), 47 - 14},
      {"CLC first", with([](RomHeaderSpec& s) { s.first_opcode = 0x18; }), 47},
      {"JML first", with([](RomHeaderSpec& s) { s.first_opcode = 0x5C; }), 47 - 3},
      {"STP first", with([](RomHeaderSpec& s) { s.first_opcode = 0xDB; }), 47 - 12},
      {"LDA first", with([](RomHeaderSpec& s) { s.first_opcode = 0xA9; }), 47 - 6},
      {"reset below $8000", with([](RomHeaderSpec& s) { s.reset_vector = 0x7000; }), 47 - 28},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> image = make_lorom(1 << 16, c.spec);
    SnesRomHeader h;
    // Reads one fixed place directly, so the raw score is seen; snes_pickRomHeader would lift a
    // negative LoROM score to 0.
    readHeader(image.data(), static_cast<int>(image.size()), kLoRomHeader, &h);
    EXPECT_EQ(h.score, c.expected);
  }
}

TEST(RomHeader, LocationsOutsideTheImage) {
  std::vector<uint8_t> image = make_lorom(1 << 15);
  SnesRomHeader h;
  readHeader(image.data(), static_cast<int>(image.size()), kSnesHeaderLocations[1], &h);
  EXPECT_EQ(h.score, -50) << "the copier candidate of a 32 KiB image";
  // A header takes 64 bytes. From $7FC1 it would end at $8000, one past the last byte of a 32 KiB
  // image, so it has to get the same -50 as a place wholly outside.
  readHeader(image.data(), static_cast<int>(image.size()), 0x7FC1, &h);
  EXPECT_EQ(h.score, -50) << "a header one byte short";

  // A header far below $7FC0 puts its first opcode before the image: that costs 20, not a read.
  std::vector<uint8_t> low = rom_image_body(1 << 16);
  rom_image_write_header(&low, 0x1000, RomHeaderSpec{});
  readHeader(low.data(), static_cast<int>(low.size()), 0x1000, &h);
  // The header fields themselves all pass; the 6 points for the opcode are replaced by -20, which
  // leaves 21.
  EXPECT_EQ(h.score, 5 * 5 + 8 + 8 - 20);
}

TEST(RomHeader, DecodesKindsExtendedFieldsAndTheTitleFilter) {
  // Each packed byte splits into two nibbles: map mode $35 gives speed 3 and layout 5, cartridge
  // type $F5 gives coprocessor 15 and chip set 5. RAM code 5 is 1024 << 5 = 32768, and expansion
  // code 6 is 1024 << 6 = 65536.
  RomHeaderSpec spec = extended(spec_with("ODD\x01TITLE\x7F", 0x35, 0xF5, 0x05), 0x06, 0x10);
  spec.maker_code = "A4";
  spec.game_code = "Q\x02ZE";
  spec.region = 0x02;
  std::vector<uint8_t> image = make_hirom(1 << 17, spec);
  SnesRomHeader h;
  readHeader(image.data(), static_cast<int>(image.size()), kHiRomHeader, &h);
  EXPECT_EQ(h.kind, 3);
  // Bytes outside printable ASCII, here $01 and $7F, turn into dots one for one, and the title
  // keeps its full 21 columns with the trailing spaces.
  EXPECT_STREQ(h.title, "ODD.TITLE.           ");
  EXPECT_EQ(h.speed, 3);
  EXPECT_EQ(h.layout, 5);
  EXPECT_EQ(h.coprocessor, 15);
  EXPECT_EQ(h.chipset, 5);
  EXPECT_EQ(h.ram_size, 32768u);
  EXPECT_STREQ(h.maker_code, "A4");
  EXPECT_STREQ(h.game_code, "Q.ZE");
  EXPECT_EQ(h.expansion_ram_size, 65536u);
  EXPECT_EQ(h.chip_subtype, 0x10);
  EXPECT_TRUE(h.pal);
  // The guess is separate from the layout nibble, which is 5 in this same header.
  EXPECT_EQ(h.layout_guess, 2);

  RomHeaderSpec nul = spec_with("NUL ENDED TITLE", 0x20, 0xF0);
  // A NUL at the end of the title marks kind 2, where the chip sub-type is still read but the
  // expansion RAM size is not.
  nul.title_ends_in_nul = true;
  nul.chip_subtype = 0x22;
  image = make_lorom(1 << 15, nul);
  // The same struct is used again on purpose of the checks below: it still holds kind 3, 65536
  // bytes of expansion RAM and the PAL flag, so readHeader has to overwrite each of them and not
  // just the fields this kind provides.
  readHeader(image.data(), static_cast<int>(image.size()), kLoRomHeader, &h);
  EXPECT_EQ(h.kind, 2);
  EXPECT_EQ(h.chip_subtype, 0x22);
  EXPECT_EQ(h.expansion_ram_size, 0u) << "extended fields only for kind 3";
  EXPECT_FALSE(h.pal);
  EXPECT_EQ(h.layout_guess, 1);

  // A RAM-size byte of 31 is computed in 64 bits, not shifted past the width of an int.
  image = make_lorom(1 << 15, spec_with("BIG", 0x20, 0x02, 0x1F));
  readHeader(image.data(), static_cast<int>(image.size()), kLoRomHeader, &h);
  EXPECT_EQ(h.ram_size, 1024ull << 31);
}

// Expected state of the cartridge after a load. loaded_size counts the image's bytes without a
// copier header, while rom_size is the power of two they are mirrored up to: 40000 bytes give
// 40000 and 65536.
struct LoaderCase {
  const char* name;
  std::vector<uint8_t> image;
  int type;
  uint32_t rom_size;
  uint32_t loaded_size;
  uint32_t sram_size;
};

TEST(RomLoader, PicksTheHeaderAndTheCartridgeType) {
  std::vector<uint8_t> twin = make_hirom(1 << 20, spec_with("TWIN", 0x21, 0x00));
  // Both places now hold the same header, so their scores tie. Its map mode $21 names HiROM, yet
  // the expected type is LoROM: here the place that wins decides the type, not the map mode.
  rom_image_write_header(&twin, kLoRomHeader, spec_with("TWIN", 0x21, 0x00));
  rom_image_write_header(&twin, kHiRomHeader, spec_with("TWIN", 0x21, 0x00));

  // The meaning of a RAM code depends on the board. Code 0 is 1024 << 0 = 1024 bytes on the plain
  // board with chip set 3, nothing on the SA-1, and 65536 bytes on a Super FX that gives no
  // expansion RAM either. With chip set 0 a plain board has no SRAM whatever the code says. An
  // expansion code takes the place of the header code on the Super FX: 5 gives 32768. The S-DD1 is
  // chosen by title or by coprocessor 4 together with maker $33.
  const LoaderCase cases[] = {
      {"32 KiB LoROM", make_lorom(1 << 15), kCartLoRom, 1 << 15, 1 << 15, 0},
      {"1 MiB HiROM with a garbage LoROM header", make_hirom_with_junk(1 << 20), kCartHiRom, 1 << 20, 1 << 20, 0},
      {"equal scores: the LoROM candidate wins", twin, kCartLoRom, 1 << 20, 1 << 20, 0},
      {"LoROM behind a copier header", with_copier_header(make_lorom(1 << 20)), kCartLoRom, 1 << 20, 1 << 20, 0},
      {"HiROM behind a copier header", with_copier_header(make_hirom_with_junk(1 << 20)), kCartHiRom, 1 << 20, 1 << 20, 0},
      {"odd size rounds up", make_lorom(40000), kCartLoRom, 1 << 16, 40000, 0},
      {"STAR OCEAN title", make_lorom(1 << 20, spec_with("STAR OCEAN", 0x20, 0x02, 0x03)), kCartSdd1, 1 << 20, 1 << 20, 8192},
      {"STREET FIGHTER ALPHA2 exactly", make_lorom(1 << 20, spec_with("STREET FIGHTER ALPHA2", 0x20, 0x00)), kCartSdd1, 1 << 20, 1 << 20, 0},
      {"STREET FIGHTER ZERO2 prefix", make_lorom(1 << 20, spec_with("STREET FIGHTER ZERO2J", 0x20, 0x00)), kCartSdd1, 1 << 20, 1 << 20, 0},
      {"STREET FIGHTER ALPHA is no exception", make_lorom(1 << 20, spec_with("STREET FIGHTER ALPHA", 0x20, 0x00)), kCartLoRom, 1 << 20, 1 << 20, 0},
      {"S-DD1 mark", make_lorom(1 << 20, extended(spec_with("MARKED", 0x22, 0x43, 0x03), 0)), kCartSdd1, 1 << 20, 1 << 20, 8192},
      {"coprocessor 4 without maker $33", make_lorom(1 << 20, spec_with("UNMARKED", 0x22, 0x43)), kCartLoRom, 1 << 20, 1 << 20, 1024},
      {"Super FX, expansion RAM", make_lorom(1 << 20, extended(spec_with("FX", 0x20, 0x15, 0x00), 0x05)), kCartSuperFx, 1 << 20, 1 << 20, 32768},
      {"Super FX, header RAM", make_lorom(1 << 20, spec_with("FX", 0x20, 0x15, 0x06)), kCartSuperFx, 1 << 20, 1 << 20, 65536},
      {"Super FX, no RAM given", make_lorom(1 << 20, spec_with("FX", 0x20, 0x13, 0x00)), kCartSuperFx, 1 << 20, 1 << 20, 65536},
      {"SA-1", make_hirom(1 << 20, spec_with("SA1", 0x23, 0x35, 0x03)), kCartSa1, 1 << 20, 1 << 20, 8192},
      {"SA-1 without RAM", make_lorom(1 << 20, spec_with("SA1", 0x23, 0x35, 0x00)), kCartSa1, 1 << 20, 1 << 20, 0},
      {"Cx4", make_lorom(1 << 20, extended(spec_with("CX4", 0x20, 0xF3, 0x00), 0, 0x10)), kCartCx4, 1 << 20, 1 << 20, 0},
      {"DSP-1 on LoROM", make_lorom(1 << 20, spec_with("DSP", 0x20, 0x03, 0x01)), kCartDsp1LoRom, 1 << 20, 1 << 20, 2048},
      {"DSP-1 on HiROM (the one title)", make_hirom(1 << 19, spec_with("SUPER MARIO KART", 0x31, 0x05, 0x01)), kCartDsp1HiRom, 1 << 19, 1 << 19, 2048},
      {"no chip set: no SRAM", make_lorom(1 << 15, spec_with("PLAIN", 0x20, 0x00, 0x03)), kCartLoRom, 1 << 15, 1 << 15, 0},
      {"chip set 2: header RAM", make_lorom(1 << 15, spec_with("BATTERY", 0x20, 0x02, 0x05)), kCartLoRom, 1 << 15, 1 << 15, 32768},
  };
  for (const LoaderCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new machine for each row keeps a cartridge from an earlier row out of the result.
    TestMachine m;
    LoadResult r = load(m, c.image);
    // The checks below read the cartridge, which means nothing after a refusal, so a failed load
    // ends the test and prints the loader's output.
    ASSERT_TRUE(r.loaded) << r.out;
    const Cart* cart = m.snes->cart;
    EXPECT_EQ(cart->type, c.type) << r.out;
    EXPECT_EQ(cart->rom_size, c.rom_size);
    EXPECT_EQ(cart->loaded_size, c.loaded_size);
    EXPECT_EQ(cart->sram_size, c.sram_size);
  }
}

TEST(RomLoader, CopierHeaderIsDropped) {
  std::vector<uint8_t> plain = make_lorom(1 << 20);
  TestMachine m;
  ASSERT_TRUE(load(m, with_copier_header(plain)).loaded);
  // Comparing from the first ROM byte shows that the copier header is skipped and not merely
  // ignored when the header is looked up; otherwise all banks would be shifted.
  EXPECT_EQ(memcmp(m.snes->cart->rom, plain.data(), plain.size()), 0);
}

TEST(RomLoader, DecisionLineAndItsTitleFilter) {
  TestMachine m;
  LoadResult r = load(m, make_lorom(1 << 15, spec_with("BAD\x01\xC8TITLE", 0x20, 0x02, 0x01)));
  ASSERT_TRUE(r.loaded);
  // The whole line is compared, so any change of wording or spacing fails here. The bytes $01 and
  // $C8 print as dots, and the name is padded to 21 columns. Type $02 splits into coproc=0 and
  // chips=2.
  EXPECT_EQ(r.out, "[snes_load] name=BAD..TITLE            coproc=0 chips=2 maker=01 -> cartType=1\n");
  EXPECT_EQ(r.err, "");
}

TEST(RomLoader, RefusalsLeaveTheCartridgeUntouched) {
  struct Case {
    const char* name;
    std::vector<uint8_t> image;
    const char* message;  // the line on standard output
    const char* reason;   // snes_romRefusal, for the player
  };
  // The last two rows have a good header and fail later, at the choice of the board. Type $05 is
  // not taken on a LoROM map, where $03 is, and the HiROM board is accepted under one exact title,
  // so a single extra S is enough for a refusal.
  const Case cases[] = {
      {"empty", std::vector<uint8_t>(), "Failed to load rom: rom to small (0 bytes)\n",
       "not a SNES ROM image: too short (0 bytes; a ROM image has at least 32768)"},
      {"too small", std::vector<uint8_t>(32767, 0), "Failed to load rom: rom to small (32767 bytes)\n",
       "not a SNES ROM image: too short (32767 bytes; a ROM image has at least 32768)"},
      // Every candidate of zeros scores -16; the LoROM one is raised to 0 and wins.
      {"zeros", std::vector<uint8_t>(1 << 20, 0),
       "Failed to load rom: not a SNES ROM image: no header found (the best place, $07FC0, scores 0; a header scores at least 24)\n",
       "not a SNES ROM image: no header found (the best place, $07FC0, scores 0; a header scores at least 24)"},
      {"DSP board of another form", make_lorom(1 << 20, spec_with("DSP", 0x20, 0x05)),
       "Failed to load rom: unsupported NEC DSP board (map=20, cartridge type=05)\n",
       "unsupported NEC DSP board (map=20, cartridge type=05)"},
      {"DSP-1 HiROM board with another title", make_hirom(1 << 20, spec_with("SUPER MARIO KARTS", 0x31, 0x05)),
       "Failed to load rom: unsupported NEC DSP board (map=31, cartridge type=05)\n",
       "unsupported NEC DSP board (map=31, cartridge type=05)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestMachine m;
    std::vector<uint8_t> before = make_lorom(1 << 15);
    // A good 32 KiB cartridge goes in first. The refused images have other sizes, so the checks at
    // the end of the loop would notice a loader that replaced the cartridge before it refused.
    ASSERT_TRUE(load(m, before).loaded);
    // From the second row on, the previous row has left a reason behind, so this also shows that a
    // successful load clears it.
    EXPECT_STREQ(snes_romRefusal(), "");
    // An empty vector's data may be null; the loader must not take that for "no ROM" either.
    static const uint8_t kNoBytes = 0;
    const uint8_t* data = c.image.empty() ? &kNoBytes : c.image.data();
    testing::internal::CaptureStdout();
    const bool checked = snes_checkRomImage(data, static_cast<int>(c.image.size()));
    // The first capture has to be closed before the next one starts; it also keeps the text of the
    // check apart from that of the load.
    const std::string check_out = testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    const bool loaded = snes_loadRom(m.snes, data, static_cast<int>(c.image.size()));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(loaded);
    EXPECT_EQ(out, c.message);
    EXPECT_STREQ(snes_romRefusal(), c.reason);
    // The check ahead of the machine refuses what the loader refuses before the cartridge type,
    // in the same words.
    const bool board = std::string(c.name).find("DSP") != std::string::npos;
    // Rows are sorted by their name: one that contains "DSP" must pass the check silently and be
    // refused by the load alone. Renaming a row or adding a board refusal has to respect that.
    EXPECT_EQ(checked, board);
    EXPECT_EQ(check_out, board ? "" : c.message);
    EXPECT_EQ(m.snes->cart->type, kCartLoRom);
    EXPECT_EQ(m.snes->cart->rom_size, 1u << 15);
    EXPECT_EQ(memcmp(m.snes->cart->rom, before.data(), before.size()), 0);
  }
}

// The fault this mends: any file of 32 KiB or more ran as a cartridge, since the LoROM candidate
// wins at a score of 0, and a random file got a battery RAM of whatever its bytes said. Random
// images are refused as having no header, while the weakest real headers still load.
TEST(RomLoader, AnImageWithoutAHeaderIsRefused) {
  int loaded = 0;
  for (uint32_t seed = 1; seed <= 1000; seed++) {
    // Odd seeds give 131072 bytes and even ones 66048, a 64 KiB image plus 512 bytes, so images
    // with and without the length of a copier header are both tried. The even length still has
    // room for a HiROM header behind the copier header: $101C0 + 64 = $10200 = 66048.
    std::vector<uint8_t> image = rom_image_noise(seed % 2 ? 1 << 17 : (1 << 16) + 512, seed);
    testing::internal::CaptureStdout();
    const bool checked = snes_checkRomImage(image.data(), static_cast<int>(image.size()));
    const std::string out = testing::internal::GetCapturedStdout();
    if (checked) {
      loaded++;
    } else {
      // The best place and its score differ from seed to seed, so the message is compared up to
      // the place. rfind with position 0 returns 0 just when the text begins with this prefix.
      EXPECT_EQ(out.rfind("Failed to load rom: not a SNES ROM image: no header found (the best place, $", 0), 0u) << out;
    }
  }
  // A rate of 1 in 600 means about 1.7 accepted images in 1000, so a limit of 5 leaves room for
  // chance while a much weaker threshold would exceed it.
  EXPECT_LE(loaded, 5) << "random bytes reach a header's score at one place of four in about 1 in 600";

  RomHeaderSpec homebrew;  // every field plausible, the checksum pair left inconsistent
  homebrew.valid_checksum = false;
  homebrew.first_opcode = 0xA9;  // lda #: an opcode the scoring does not know
  RomHeaderSpec low_vector = homebrew;
  low_vector.reset_vector = 0x7F00;  // the CPU would start outside ROM
  RomHeaderSpec slow_nibble_off = homebrew;
  slow_nibble_off.map_mode = 0x00;  // speed nibble 0
  struct Case {
    const char* name;
    RomHeaderSpec spec;
    int score;
    bool loads;
  };
  // The base is 47 - 14 for the checksum pair - 6 for the opcode = 27, which is above the
  // threshold of 24. The low vector takes off 28 and gives -1; the speed nibble takes off 9 and
  // gives 18. Both fall under 24.
  const Case cases[] = {
      {"homebrew without checksum", homebrew, 27, true},
      {"reset vector below $8000", low_vector, -1, false},
      {"speed nibble 0 and no checksum", slow_nibble_off, 18, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> image = make_lorom(1 << 15, c.spec);
    SnesRomHeader candidates[4];
    // Picking names a winner even for an image that is then refused: index 0 is expected in all
    // three rows, and the threshold is applied as a separate step. A caller must look at the score
    // before it relies on the winner.
    const int winner = snes_pickRomHeader(image.data(), static_cast<int>(image.size()), candidates);
    // The LoROM candidate is raised to at least 0 during the pick, so the row with -1 shows 0
    // here.
    EXPECT_EQ(candidates[0].score, c.score < 0 ? 0 : c.score);
    EXPECT_EQ(winner, 0);
    TestMachine m;
    EXPECT_EQ(load(m, image).loaded, c.loads);
  }
}

// A dump cut off before the end its header declares loads (mirrored up as any image) with one
// warning that gives both sizes. A whole dump is more than half of its declared size, since a
// header declares the next power of two at or above the ROM (a 3 MiB game declares 4 MiB), or
// ends in padding: homebrew often declares more than it assembles.
TEST(RomLoader, ACutOffDumpLoadsWithOneWarning) {
  RomHeaderSpec half_mib;
  half_mib.rom_size_code = 0x09;  // 512 KiB
  RomHeaderSpec four_mib;
  // The ROM size code follows the same rule as the RAM code: 1024 << 12 = 4194304 bytes.
  four_mib.rom_size_code = 0x0C;
  struct Case {
    const char* name;
    std::vector<uint8_t> image;
    int image_length;
    uint64_t declared;
    bool cut_off;
  };
  // A program assembled into a smaller image than its header names: its end is padding, which
  // an image cut off from a whole dump does not show over an eighth of its length.
  auto padded = [](std::vector<uint8_t> image, size_t tail, uint8_t filler) {
    // The filler overwrites the end of a finished image. In a 64 KiB LoROM image the header ends
    // at 32768, so a tail of more than 32768 bytes would wipe it out; 30000 starts at 35536 and
    // leaves it whole.
    std::fill(image.end() - static_cast<long>(tail), image.end(), filler);
    return image;
  };
  // An eighth of 65536 is 8192, so a tail of 8192 filler bytes counts as padding and 8191 does
  // not. Exactly half of the declared size, 262144 of 524288, still counts as cut off. Above half,
  // the lengths made of whole 32 KiB banks pass, while 3 MiB + 100000 = 3245728 bytes ends inside
  // a bank and is reported.
  const Case cases[] = {
      {"100,000 of 524,288 bytes", make_lorom(100000, half_mib), 100000, 524288, true},
      {"64 KiB of program and zeros", padded(make_lorom(65536, half_mib), 30000, 0x00), 65536, 524288, false},
      {"64 KiB of program and 0xFF", padded(make_lorom(65536, half_mib), 8192, 0xFF), 65536, 524288, false},
      {"zeros over less than an eighth", padded(make_lorom(65536, half_mib), 8191, 0x00), 65536, 524288, true},
      {"padded behind a copier header", with_copier_header(padded(make_lorom(65536, half_mib), 30000, 0xFF)),
       65536, 524288, false},
      {"behind a copier header", with_copier_header(make_lorom(100000, half_mib)), 100000, 524288, true},
      {"exactly half", make_lorom(262144, half_mib), 262144, 524288, true},
      {"a 3 MiB game declaring 4 MiB", make_lorom(3 << 20, four_mib), 3 << 20, 4 << 20, false},
      {"3 MiB and a bit of 4 MiB", make_lorom((3 << 20) + 100000, four_mib), (3 << 20) + 100000, 4 << 20, true},
      {"a bank short of 4 MiB", make_lorom((4 << 20) - 0x8000, four_mib), (4 << 20) - 0x8000, 4 << 20, false},
      {"the declared size", make_hirom(524288, half_mib), 524288, 524288, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int image_length = 0;
    uint64_t declared = 0;
    const int length = static_cast<int>(c.image.size());
    // The length passed in includes a copier header, but the reported one leaves it out. Both
    // outputs are filled for whole dumps too, as the rows that expect false check them as well.
    EXPECT_EQ(snes_romImageTruncated(c.image.data(), length, &image_length, &declared), c.cut_off);
    EXPECT_EQ(image_length, c.image_length);
    EXPECT_EQ(declared, c.declared);
    TestMachine m;
    LoadResult r = load(m, c.image);
    ASSERT_TRUE(r.loaded) << r.out;
    EXPECT_EQ(m.snes->cart->loaded_size, static_cast<uint32_t>(c.image_length));
    const std::string warning = "[snes_load] warning: the ROM image is " + std::to_string(c.image_length) +
                                " bytes, its header declares " + std::to_string(c.declared) +
                                " bytes; the dump looks cut off and the game may fail where it "
                                "reaches the missing part\n";
    // Equality on the whole error stream also catches a warning printed twice, and any other line
    // there.
    EXPECT_EQ(r.err, c.cut_off ? warning : "");
  }
  // Both output pointers may be null when the caller wants just the answer. The temporary vector
  // lives until the end of the full expression, so its data stays valid during the call.
  EXPECT_FALSE(snes_romImageTruncated(std::vector<uint8_t>(1 << 15, 0).data(), 1 << 15, nullptr, nullptr))
      << "without a header nothing is declared";
}

TEST(RomLoader, UnmodelledCustomCoprocessorWarnsAndLoadsPlain) {
  TestMachine m;
  // Type $F0 is coprocessor 15, as on the Cx4 board, but the sub-type is $02 and not $10. No
  // special board matches, and the cartridge falls back to the plain type of its header's place,
  // HiROM.
  LoadResult r = load(m, make_hirom(1 << 20, extended(spec_with("CUSTOM", 0x21, 0xF0), 0, 0x02)));
  ASSERT_TRUE(r.loaded);
  // The warning comes before the decision line, and both go to standard output. The three escaped
  // bytes are the UTF-8 form of the dash in the message.
  EXPECT_EQ(r.out,
            "Warning! Unmodelled custom coprocessor ($FFBF sub-type 02) \xE2\x80\x94 its register window is "
            "unbacked; expect off-rails reads.\n"
            "[snes_load] name=CUSTOM                coproc=15 chips=0 maker=33 -> cartType=2\n");
  EXPECT_EQ(m.snes->cart->type, kCartHiRom);
}

// The mended fault: battery RAM sizes from the header are computed in 64 bits and capped at the
// largest real board with a warning, on every path that takes a size from the header.
// The loader's own lines: a DSP-1 board also reports its firmware search, which depends on
// what lies in the working folder.
static std::string without_dsp1_notices(const std::string& err) {
  // Copies the text line by line and leaves out lines that begin with the seven characters "[dsp1]
  // ". Kept lines retain their newline, so the result can be compared exactly, and empty input
  // gives an empty string.
  std::string out;
  size_t start = 0;
  while (start < err.size()) {
    size_t end = err.find('\n', start);
    // The end lies one past the newline, which makes each pass move forward; a last line without a
    // newline runs to the end of the text and is not lost.
    end = end == std::string::npos ? err.size() : end + 1;
    if (err.compare(start, 7, "[dsp1] ") != 0) out += err.substr(start, end - start);
    start = end;
  }
  return out;
}

TEST(RomLoader, OversizedBatteryRamIsCappedWithAWarning) {
  struct Case {
    const char* name;
    std::vector<uint8_t> image;
    int type;
    const char* warning;
  };
  // The warning names the size before the cap, 1024 << code. Code $15 gives 2^31, one more than a
  // signed 32-bit int can hold. Code $1F gives 2^41, whose low 32 bits are all zero: in 32-bit
  // arithmetic it would look like no RAM at all and bring no warning. The rows cover each kind of
  // board that takes its size from the header code.
  const Case cases[] = {
      {"LoROM, 512 KiB", make_lorom(1 << 15, spec_with("BIG", 0x20, 0x02, 0x09)), kCartLoRom,
       "[snes_load] battery RAM of 524288 bytes is larger than any board; using 262144 bytes\n"},
      {"HiROM, 2 GiB", make_hirom(1 << 16, spec_with("BIG", 0x21, 0x02, 0x15)), kCartHiRom,
       "[snes_load] battery RAM of 2147483648 bytes is larger than any board; using 262144 bytes\n"},
      {"LoROM, shift of 31", make_lorom(1 << 15, spec_with("BIG", 0x20, 0x02, 0x1F)), kCartLoRom,
       "[snes_load] battery RAM of 2199023255552 bytes is larger than any board; using 262144 bytes\n"},
      {"Super FX header RAM", make_lorom(1 << 20, spec_with("FX", 0x20, 0x15, 0x0C)), kCartSuperFx,
       "[snes_load] battery RAM of 4194304 bytes is larger than any board; using 262144 bytes\n"},
      {"SA-1", make_lorom(1 << 20, spec_with("SA1", 0x23, 0x35, 0x10)), kCartSa1,
       "[snes_load] battery RAM of 67108864 bytes is larger than any board; using 262144 bytes\n"},
      {"DSP-1", make_lorom(1 << 20, spec_with("DSP", 0x20, 0x03, 0x0A)), kCartDsp1LoRom,
       "[snes_load] battery RAM of 1048576 bytes is larger than any board; using 262144 bytes\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestMachine m;
    LoadResult r = load(m, c.image);
    ASSERT_TRUE(r.loaded);
    EXPECT_EQ(m.snes->cart->type, c.type);
    EXPECT_EQ(m.snes->cart->sram_size, kSnesMaxSramSize);
    EXPECT_EQ(without_dsp1_notices(r.err), c.warning);
  }
  TestMachine m;
  // Code 8 is 1024 << 8 = 262144, exactly the cap, so the limit is inclusive and nothing is
  // printed.
  LoadResult r = load(m, make_lorom(1 << 15, spec_with("LARGEST", 0x20, 0x02, 0x08)));
  EXPECT_EQ(m.snes->cart->sram_size, 262144u) << "the largest board itself is kept";
  EXPECT_EQ(r.err, "");
}

TEST(RomLoader, MirrorsAnImageUpToAPowerOfTwo) {
  const size_t mib = 1 << 20;
  // The image is 1.25 MiB. To reach 2 MiB, the last quarter at 1 MiB is copied to 1.25 MiB, and
  // the resulting half is then copied to 1.5 MiB, so the same quarter appears four times in the
  // upper megabyte.
  std::vector<uint8_t> image = make_lorom(mib + mib / 4);
  TestMachine m;
  ASSERT_TRUE(load(m, image).loaded);
  const uint8_t* rom = m.snes->cart->rom;
  // This must hold before the comparisons, which read right up to the 2 MiB mark and would run
  // past a smaller buffer.
  ASSERT_EQ(m.snes->cart->rom_size, 2 * mib);
  EXPECT_EQ(memcmp(rom, image.data(), image.size()), 0);
  EXPECT_EQ(memcmp(rom + mib + mib / 4, image.data() + mib, mib / 4), 0) << "the quarter is repeated";
  EXPECT_EQ(memcmp(rom + mib + mib / 2, image.data() + mib, mib / 4), 0) << "then the half";
  EXPECT_EQ(memcmp(rom + mib + 3 * mib / 4, image.data() + mib, mib / 4), 0);
}

TEST(RomLoader, OneAndAHalfMibHiRomRepeatsItsLastHalf) {
  TestMachine m;
  // 3 << 19 is 1.5 MiB, mirrored up to 2 MiB: the 512 KiB at offset $100000 appear again at
  // $180000.
  ASSERT_TRUE(load(m, make_hirom_with_junk(3 << 19)).loaded);
  Cart* cart = m.snes->cart;
  ASSERT_EQ(cart->type, kCartHiRom);
  for (uint32_t offset : {0x0000u, 0x1234u, 0xFFFFu}) {
    SCOPED_TRACE(offset);
    // HiROM bank $C0 is offset 0, so $D0 reads offset $100000 and $D8 reads $180000, the repeated
    // half. Bank $F8 would be $380000, which wraps at 2 MiB to $180000 as well.
    EXPECT_EQ(cart_read(cart, 0xD8, offset), cart_read(cart, 0xD0, offset));
    EXPECT_EQ(cart_read(cart, 0xF8, offset), cart_read(cart, 0xD0, offset));
  }
  // Guards the loop above: if the two banks held the same bytes, a wrong mirror that repeated the
  // start of the image would pass unnoticed.
  EXPECT_NE(memcmp(cart->rom + 0x100000, cart->rom + 0x000000, 0x10000), 0) << "bank $D0 is not bank $C0";
}

struct TestRomCase {
  const char* file;
  int type;
  uint32_t size;
  uint32_t sram;
  const char* title;
};

TEST(TestRoms, AssembledImagesLoadWithTheirHeadersAndVectors) {
  const TestRomCase cases[] = {
      {"lorom_basic.sfc", kCartLoRom, 1 << 15, 0, "QF LOROM BASIC       "},
      {"hirom_basic.sfc", kCartHiRom, 1 << 16, 0, "QF HIROM BASIC       "},
      {"lorom_sram.sfc", kCartLoRom, 1 << 15, 8192, "QF LOROM SRAM        "},
  };
  for (const TestRomCase& c : cases) {
    SCOPED_TRACE(c.file);
    std::vector<uint8_t> image = read_test_rom(c.file);
    // Stops before the load if the file does not have the expected length, and the message points
    // to the build target that produces it.
    ASSERT_EQ(image.size(), c.size) << "built by the qf_test_roms target into " << QF_TEST_ROM_DIR;
    TestMachine m;
    LoadResult r = load(m, image);
    ASSERT_TRUE(r.loaded) << r.out;
    EXPECT_EQ(m.snes->cart->type, c.type);
    EXPECT_EQ(m.snes->cart->sram_size, c.sram);

    SnesRomHeader candidates[4];
    int winner = snes_pickRomHeader(image.data(), static_cast<int>(image.size()), candidates);
    const SnesRomHeader& h = candidates[winner];
    // Index 0 is the plain LoROM place and index 2 the plain HiROM place, so these images must be
    // recognised without a copier header.
    EXPECT_EQ(winner, c.type == kCartHiRom ? 2 : 0);
    EXPECT_STREQ(h.title, c.title);
    EXPECT_EQ(h.score, 47);
    // The sum runs over the checksum fields too. This works because a checksum and its complement
    // always add the same amount, $FF + $FF = 510, whatever their value. The largest image, 65536
    // bytes, sums to at most 16711680, so 32 bits are enough before the cut to 16.
    uint32_t sum = 0;
    for (uint8_t b : image) sum += b;
    EXPECT_EQ(h.checksum, sum & 0xFFFF) << "the post-link step fixed the checksum";
    EXPECT_EQ(h.checksum ^ h.checksum_complement, 0xFFFF);

    Snes* s = m.snes;
    // The vectors are read over the bus, low byte first, and not from the file. Comparing with
    // h.reset_vector, which came from the image, therefore also tests the mapping of bank 0 for
    // each cartridge type.
    uint16_t reset = snes_read(s, 0x00FFFC) | (snes_read(s, 0x00FFFD) << 8);
    uint16_t nmi = snes_read(s, 0x00FFEA) | (snes_read(s, 0x00FFEB) << 8);
    uint16_t irq = snes_read(s, 0x00FFEE) | (snes_read(s, 0x00FFEF) << 8);
    EXPECT_EQ(reset, 0x8000);
    EXPECT_EQ(reset, h.reset_vector);
    EXPECT_EQ(snes_read(s, reset), 0x78) << "SEI at the reset vector";
    EXPECT_GE(nmi, 0x8000);
    EXPECT_GE(irq, 0x8000);
    // Different handlers make it visible if the two vectors were both filled with one address.
    EXPECT_NE(nmi, irq);
  }
}
