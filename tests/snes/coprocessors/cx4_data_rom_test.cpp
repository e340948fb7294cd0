// The Cx4's data ROM: the computed table's telling entries and its ranges, and the cross-check
// against a dump: equal, differing (the dump wins), short (skipped for the next candidate) and
// longer than the table, with the order in which the places are searched.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "snes/coprocessors/cx4.h"
#include "support/temp_dir.h"

namespace {

struct Table {
  Cx4* c = cx4_create(nullptr, 0, nullptr, 0);
  Table() { cx4_synthesize_data_rom(c); }
  ~Table() { cx4_destroy(c); }
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;
};

// The table as a dump: 1,024 little-endian 24-bit words.
std::string dump_of(const uint32_t* table, size_t bytes = 3072) {
  std::string out(bytes, '\0');
  for (int i = 0; i < 1024; i++)
    for (int k = 0; k < 3; k++) out[i * 3 + k] = static_cast<char>(table[i] >> (8 * k));
  return out;
}

// Runs the test body in a fresh working directory and goes back afterwards.
struct ScopedCwd {
  std::string old;
  explicit ScopedCwd(const std::string& dir) {
    char buffer[4096];
    old = getcwd(buffer, sizeof(buffer)) ? buffer : ".";
    EXPECT_EQ(chdir(dir.c_str()), 0);
  }
  ~ScopedCwd() { EXPECT_EQ(chdir(old.c_str()), 0); }
};

TEST(Cx4DataRom, TellingEntries) {
  Table t;
  const struct {
    int index;
    uint32_t value;
  } cases[] = {
      {0, 0xFFFFFF},     {1, 0x800000},   {255, 0x008080},       {256, 0},
      {257, 0x100000},   {511, 16744415}, {832, 0x10000},        {896, 0xFFFFFF},
      {960, 11863283},   {512, 0},        {768, 0},              {640, 0},
  };
  for (const auto& k : cases) EXPECT_EQ(t.c->data_rom[k.index], k.value) << "entry " << k.index;
  for (int i = 0; i < 1024; i++) EXPECT_LE(t.c->data_rom[i], 0xFFFFFFu) << i;
}

TEST(Cx4DataRom, SquareRootsAreExactAndTablesMonotone) {
  Table t;
  for (uint64_t k = 1; k < 256; k++) {
    const uint64_t n = k << 40, e = t.c->data_rom[256 + k];
    EXPECT_LE(e * e, n) << k;
    EXPECT_GT((e + 1) * (e + 1), n) << k;
  }
  for (int i = 1; i < 128; i++) {
    EXPECT_GT(t.c->data_rom[512 + i], t.c->data_rom[511 + i]) << "sin " << i;
    EXPECT_GT(t.c->data_rom[640 + i], t.c->data_rom[639 + i]) << "asin " << i;
    EXPECT_GT(t.c->data_rom[768 + i], t.c->data_rom[767 + i]) << "tan " << i;
    EXPECT_LT(t.c->data_rom[896 + i], t.c->data_rom[895 + i]) << "cos " << i;
  }
}

TEST(Cx4DataRom, CrossCheckAgainstOneFile) {
  TempDir dir;
  Table t;
  const std::string same = dir.write("same.rom", dump_of(t.c->data_rom));
  testing::internal::CaptureStderr();
  EXPECT_EQ(cx4_verify_against_file(t.c, same.c_str()), 1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("VERIFIED bit-exact against " + same + " (1024/1024)"),
            std::string::npos);

  // A longer dump: only its first 3,072 bytes count.
  const std::string longer = dir.write("long.rom", dump_of(t.c->data_rom, 4096));
  testing::internal::CaptureStderr();
  EXPECT_EQ(cx4_verify_against_file(t.c, longer.c_str()), 1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("VERIFIED"), std::string::npos);

  // Too short: reported, not decided.
  const std::string shorter = dir.write("short.rom", std::string(100, '\x01'));
  testing::internal::CaptureStderr();
  EXPECT_EQ(cx4_verify_against_file(t.c, shorter.c_str()), 0);
  EXPECT_NE(testing::internal::GetCapturedStderr().find(shorter + " is 100 bytes, expected 3072"), std::string::npos);
  EXPECT_EQ(cx4_verify_against_file(t.c, dir.file("absent.rom").c_str()), 0);

  // One changed word: the mismatch block, and the file's whole table is taken.
  uint32_t changed[1024];
  for (int i = 0; i < 1024; i++) changed[i] = t.c->data_rom[i];
  changed[77] ^= 0x000100;
  const std::string differs = dir.write("differs.rom", dump_of(changed));
  testing::internal::CaptureStderr();
  EXPECT_EQ(cx4_verify_against_file(t.c, differs.c_str()), 1);
  const std::string message = testing::internal::GetCapturedStderr();
  EXPECT_EQ(message.rfind("\n[cx4] ***  SYNTHESIS MISMATCH  ***\n", 0), 0u) << message;
  EXPECT_NE(message.find("1 of 1024 synthesized entries differ from " + differs + " (first at 77:"), std::string::npos);
  EXPECT_NE(message.find("Trusting the FILE"), std::string::npos);
  for (int i = 0; i < 1024; i++) EXPECT_EQ(t.c->data_rom[i], changed[i]) << i;
}

TEST(Cx4DataRom, SearchOrder) {
  TempDir work, game;
  Table reference;
  uint32_t marked[1024];
  for (int i = 0; i < 1024; i++) marked[i] = reference.c->data_rom[i];
  marked[3] = 0x123456;

  {
    // The environment's file is too short: the search goes on to cx4.rom.
    ScopedCwd cwd(work.path());
    const std::string short_file = work.write("short.rom", std::string(10, '\0'));
    work.write("cx4.rom", dump_of(marked));
    ScopedEnv env("OSTRAVEIL_CX4_ROM", short_file.c_str());
    Cx4* c = cx4_create(nullptr, 0, nullptr, 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(cx4_load_firmware(c, nullptr), 1);
    const std::string message = testing::internal::GetCapturedStderr();
    EXPECT_NE(message.find("is 10 bytes"), std::string::npos);
    EXPECT_EQ(c->data_rom[3], 0x123456u) << "cx4.rom decided";
    EXPECT_EQ(cx4_firmware_loaded(c), 1u);
    cx4_destroy(c);
  }
  {
    // A missing file named by the environment is passed over silently; so is a missing cx4.rom.
    ScopedCwd cwd(work.path());
    ScopedEnv env("OSTRAVEIL_CX4_ROM", work.file("absent.rom").c_str());
    game.write("cx4.rom", dump_of(marked));
    EXPECT_EQ(unlink(work.file("cx4.rom").c_str()), 0);
    Cx4* c = cx4_create(nullptr, 0, nullptr, 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(cx4_load_firmware(c, (game.path() + "/game.sfc").c_str()), 1);
    (void)testing::internal::GetCapturedStderr();
    EXPECT_EQ(c->data_rom[3], 0x123456u) << "the file beside the game decided";
    cx4_destroy(c);

    // Nothing anywhere: the computed table and a note.
    c = cx4_create(nullptr, 0, nullptr, 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(cx4_load_firmware(c, nullptr), 1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("data ROM synthesized from closed forms"), std::string::npos);
    EXPECT_EQ(c->data_rom[3], reference.c->data_rom[3]);
    EXPECT_EQ(cx4_firmware_loaded(c), 1u);
    cx4_destroy(c);
  }
  EXPECT_EQ(cx4_load_firmware(nullptr, nullptr), 0);
  EXPECT_EQ(cx4_firmware_loaded(nullptr), 0u);
}

}  // namespace
