// tests/mods/snes_text_xlate_table_test.cpp
//
// Translation tables: one table of lines and what each leaves in the table (headers, top-level
// keys, glyphs, patch keys and the value forms), then the two messages that end a read.
#include <gtest/gtest.h>

#include <functional>

#include "mods/snes_text_xlate_table.h"
#include "support/temp_dir.h"

namespace {

using namespace Ostraveil::xlate;

// Parses short table texts and checks the Table that results, with one row per rule: a name, a
// text and a function that inspects the outcome. This helper expects the read to succeed, so the
// rows cover lines that are accepted, ignored or stored as plain text. Each row starts from a
// fresh Table and nothing carries over. Reads that must return false go through parse_table, which
// takes a path instead of a text.
Table read(const std::string& text) {
  Table table;
  std::string error;
  EXPECT_TRUE(parse_table_text(text, table, error)) << error;
  return table;
}

// at() throws when the table has no ROM patch. The reference points into the table, so it must not
// outlive it.
const Patch& rom(const Table& t) { return t.rom_patches.at(0); }

TEST(XlateTable, LinesAndTheirEffect) {
  struct Case {
    const char* name;
    std::string text;
    std::function<void(const Table&)> check;
  };
  const Case cases[] = {
      {"defaults", "", [](const Table& t) {
         EXPECT_EQ(t.default_language, "en");
         EXPECT_TRUE(t.fallbacks.empty() && t.glyphs.empty() && t.rom_patches.empty());
       }},
      {"top-level keys", "default_lang = \"de\"\nfallback_fr = \"en\"\nes_fallback = \"fr\"\n_fallback = \"x\"\nfallback_ = \"y\"\n",
       [](const Table& t) {
         EXPECT_EQ(t.default_language, "de");
         // The prefix form has no minimum length: a bare "fallback_" counts and leaves an empty
         // language name, hence the "" entry.
         const std::map<std::string, std::string> want = {{"", "y"}, {"es", "fr"}, {"fr", "en"}};
         EXPECT_EQ(t.fallbacks, want);  // "_fallback" is 9 characters: not a fallback key
       }},
      {"later fallback replaces", "fallback_fr = \"en\"\nfr_fallback = \"de\"\n",
       [](const Table& t) { EXPECT_EQ(t.fallbacks.at("fr"), "de"); }},
      {"unquoted top-level value ignored", "default_lang = de\n=\n", [](const Table& t) { EXPECT_EQ(t.default_language, "en"); }},
      {"headers", "[[rom_patch]]\n[[ram_patch]]\n[[entry]]\n[[glyph_label]]\n[[vram_patch]]\n[[ vram_patch ]]\n[[other]]\nsrc_hex = \"00\"\n",
       [](const Table& t) {
         EXPECT_EQ(t.rom_patches.size(), 1u);
         // [[ram_patch]], [[entry]] and [[glyph_label]] all add to the RAM list.
         EXPECT_EQ(t.ram_patches.size(), 3u);
         // The second one comes from the header with spaces inside its brackets.
         EXPECT_EQ(t.vram_patches.size(), 2u);
         EXPECT_TRUE(t.vram_patches[1].source.empty());  // the unknown section's keys went nowhere
       }},
      {"empty header returns to the top", "[[rom_patch]]\n[[ ]]\ndefault_lang = \"ja\"\n",
       [](const Table& t) { EXPECT_EQ(t.default_language, "ja"); }},
      {"glyphs: incomplete ones removed",
       "[[glyph]]\nchar = \"A\"\n[[glyph]]\nhex = \"41\"\n[[glyph]]\nutf8 = \"\xC3\xA9\"\nbytes_hex = \"e9 01\"\n",
       [](const Table& t) {
         // The first glyph has no bytes and the second no character; only the third, written with
         // the other key names, is complete.
         ASSERT_EQ(t.glyphs.size(), 1u);
         EXPECT_EQ(t.glyphs[0].key, "\xC3\xA9");
         EXPECT_EQ(t.glyphs[0].bytes, (Bytes{0xE9, 0x01}));
       }},
      {"address forms",
       "[[rom_patch]]\naddress = 0x7E0000\n[[rom_patch]]\naddr = 8257536\n[[rom_patch]]\naddress = 010\n"
       "[[rom_patch]]\naddress = 5\naddress = 0x\n[[rom_patch]]\naddress = 5\naddress = -\n"
       "[[rom_patch]]\naddress = -16\n[[rom_patch]]\naddress = 0x100000000\n[[rom_patch]]\naddress = 4294967295\n",
       [](const Table& t) {
         ASSERT_EQ(t.rom_patches.size(), 8u);
         EXPECT_EQ(t.rom_patches[0].address, 0x7E0000u);
         EXPECT_EQ(t.rom_patches[1].address, 0x7E0000u);
         // A leading zero does not mean octal: 010 is ten.
         EXPECT_EQ(t.rom_patches[2].address, 10u);
         EXPECT_EQ(t.rom_patches[3].address, 5u);  // "0x" alone stores nothing
         EXPECT_EQ(t.rom_patches[3].text_by_language.count("address"), 0u);
         EXPECT_EQ(t.rom_patches[4].address, 5u);
         // A negative number wraps to 32 bits: 2^32 - 16 is 0xFFFFFFF0.
         EXPECT_EQ(t.rom_patches[5].address, 0xFFFFFFF0u);
         // 0x100000000 is one past the 32-bit range and leaves 0, while 4294967295, the largest
         // value that fits, is kept below.
         EXPECT_EQ(t.rom_patches[6].address, 0u);
         EXPECT_EQ(t.rom_patches[7].address, 0xFFFFFFFFu);
       }},
      {"hex separators and cases",
       "[[rom_patch]]\nsrc_hex = \"00 1F\"\nen_hex = \"00-1f\"\nfr_hex = \"00:1F\"\nde_hex = \"001f\"\nit_hex = \"0_0\t1F\"\n",
       [](const Table& t) {
         EXPECT_EQ(rom(t).source, (Bytes{0x00, 0x1F}));
         // Space, dash, colon, underscore and tab are dropped before the digits are paired, so
         // "0_0", a tab and "1F" still give 00 1F.
         for (const char* lang : {"en", "fr", "de", "it"}) EXPECT_EQ(rom(t).bytes_by_language.at(lang), (Bytes{0x00, 0x1F})) << lang;
       }},
      {"bad hex falls through to text",
       "[[rom_patch]]\nsrc_hex = \"abc\"\nfr_hex = \"zz\"\n_hex = \"41\"\nsource_hex = \"\"\n",
       [](const Table& t) {
         EXPECT_TRUE(rom(t).source.empty());
         // Three digits make no whole bytes and "zz" is not hex. Such a value is kept as a text
         // under its full key, suffix included.
         EXPECT_EQ(rom(t).text_by_language.at("src_hex"), "abc");
         EXPECT_EQ(rom(t).text_by_language.at("fr_hex"), "zz");
         EXPECT_EQ(rom(t).text_by_language.at("_hex"), "41");  // too short for a language's bytes
         EXPECT_TRUE(rom(t).bytes_by_language.empty());
       }},
      {"guards, texts and escapes",
       "[[vram_patch]]\nguard_address = 0x20\nguard_hex = \"AA BB\"\nfr = \"Caf\\\"e # here\" # comment\nen = \"a\\\\b\\n\"\n"
       "bad = \"\\x\"\nlate = \"one\"\nlate = \"two\"\naddress = \"12\"\n",
       [](const Table& t) {
         const Patch& p = t.vram_patches.at(0);
         EXPECT_EQ(p.guard_address, 0x20u);
         EXPECT_EQ(p.guard, (Bytes{0xAA, 0xBB}));
         EXPECT_EQ(p.text_by_language.at("fr"), "Caf\"e # here");
         EXPECT_EQ(p.text_by_language.at("en"), "a\\b\n");
         // An unknown escape discards the whole line, so not even an empty text is stored.
         EXPECT_EQ(p.text_by_language.count("bad"), 0u);
         EXPECT_EQ(p.text_by_language.at("late"), "two");
         EXPECT_EQ(p.address, 0u);  // a quoted number is no number: it became a text
         EXPECT_EQ(p.text_by_language.at("address"), "12");
       }},
      {"carriage returns and a last line without its feed", "default_lang = \"pt\"\r\n[[rom_patch]]\r\naddr = 7",
       [](const Table& t) {
         EXPECT_EQ(t.default_language, "pt");
         // The last line counts although no line feed ends it.
         EXPECT_EQ(rom(t).address, 7u);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A failed ASSERT inside a check returns from that function only, so the remaining rows still
    // run.
    c.check(read(c.text));
  }
}

TEST(XlateTable, ReadFailures) {
  TempDir dir;
  Table table;
  std::string error;
  EXPECT_FALSE(parse_table(dir.file("missing.toml"), table, error));
  EXPECT_EQ(error, "cannot open translation table: " + dir.file("missing.toml"));
  EXPECT_FALSE(parse_table(dir.path(), table, error));  // a folder is no table
  EXPECT_EQ(error, "cannot open translation table: " + dir.path());
  // Blank and comment lines count; what came before the bad line stays.
  const std::string path = dir.write("t.toml", "default_lang = \"fr\"\n\n# note\n[[rom_patch]]\n[glyph]\naddr = 1\n");
  EXPECT_FALSE(parse_table(path, table, error));
  // The lines are the language, a blank, the note, [[rom_patch]] and then [glyph], whose single
  // brackets make neither a header nor a key.
  EXPECT_EQ(error, "invalid translation line 5");
  EXPECT_EQ(table.default_language, "fr");
  EXPECT_EQ(table.rom_patches.size(), 1u);
}

}  // namespace
