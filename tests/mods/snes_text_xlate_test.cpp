// tests/mods/snes_text_xlate_test.cpp
//
// The translation runtime on a bare console with a ROM image, work RAM and VRAM: when each kind
// of patch is written and over what, language chains and glyph fallbacks, addresses that would
// reach past the end of memory, and the status report as strict JSON.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstring>

#include "engine/common_cpu_infra.h"
#include "mods/snes_text_xlate.h"
#include "snes/cart.h"
#include "snes/ppu.h"
#include "snes/snes.h"
#include "snes/snes_hooks.h"
#include "support/temp_dir.h"

namespace {

// Drives the translation runtime through its C entry points: a table is written to a temporary
// file and loaded, bytes are placed in ROM, work RAM or VRAM, and snes_text_xlate_on_frame_c makes
// one pass. Memory and the counters of the status report then show what was written. Patches are
// applied by the pass, so the tests run one after a load, a language change or a memory write
// before they look. XlateMachine supplies the console and ties it to the runtime through
// process-wide globals and the VRAM write hook, which is why only one machine should exist at a
// time.
constexpr uint32_t kRomSize = 0x8000;

struct XlateMachine {
  TempDir dir;
  Snes* snes = nullptr;
  XlateMachine() {
    // The runtime and g_ram outlive a machine, so both are cleared of what an earlier test left.
    snes_text_xlate_shutdown_c();
    std::memset(g_ram, 0, sizeof g_ram);
    snes = snes_init(g_ram);
    EXPECT_NE(snes, nullptr);
    // The 0xEE filler matches no source text, which makes untouched ROM easy to recognise.
    std::vector<uint8_t> rom(kRomSize, 0xEE);
    EXPECT_TRUE(cart_load(snes->cart, 1, rom.data(), int(rom.size()), 0));
    snes_reset(snes, true);
    // No call in these tests hands the console to the runtime, so the globals have to point at it
    // before the first pass.
    g_snes = snes;
    g_ppu = snes->ppu;
    // Static, so the hook table stays valid after the constructor returns.
    static const SnesModHooks kHooks = {snes_text_xlate_on_vram_write_c, nullptr};
    snes_set_mod_hooks(&kHooks);
  }
  // The runtime, the hooks and the globals let go of the console before it is freed. The temporary
  // folder goes last, because members are destroyed after this body.
  ~XlateMachine() {
    snes_text_xlate_shutdown_c();
    snes_set_mod_hooks(nullptr);
    g_snes = nullptr;
    g_ppu = nullptr;
    snes_free(snes);
  }
  // Returns the result instead of asserting, since a fatal assertion cannot end the calling test
  // from in here; callers wrap it in ASSERT_TRUE. Each load overwrites the same table.toml.
  bool load(const std::string& table, const char* language) {
    const int ok = snes_text_xlate_init_c(dir.write("table.toml", table).c_str(), language);
    EXPECT_EQ(ok, 1) << snes_text_xlate_last_error_c();
    return ok == 1;
  }
  // The offset is not checked; it has to stay below kRomSize.
  uint8_t* rom(uint32_t at) const { return snes->cart->rom + at; }
  std::string rom_text(uint32_t at, size_t n) const { return std::string(reinterpret_cast<char*>(rom(at)), n); }
  std::string ram_text(uint32_t at, size_t n) const { return std::string(reinterpret_cast<char*>(g_ram + at), n); }
  void put_ram(uint32_t at, const std::string& text) const { std::memcpy(g_ram + at, text.data(), text.size()); }
  // Through the data ports, as the game writes VRAM.
  void port_write(uint16_t word, uint8_t low, uint8_t high) const {
    // With 0x80 the VRAM address steps only after the high byte is written, so both halves land in
    // the same word.
    snes_write(snes, 0x2115, 0x80);
    snes_write(snes, 0x2116, uint8_t(word));
    snes_write(snes, 0x2117, uint8_t(word >> 8));
    snes_write(snes, 0x2118, low);
    snes_write(snes, 0x2119, high);
  }
  uint16_t vram(uint16_t word) const { return snes->ppu->vram[word]; }
  // A null command gives the same kind of report as "stats". The returned length is that of the
  // whole report even when it was cut, so a length below the buffer size means nothing is missing.
  nlohmann::json stats() const {
    char buffer[2048];
    const int length = snes_text_xlate_debug_json_c(nullptr, buffer, sizeof buffer);
    EXPECT_LT(length, int(sizeof buffer));
    return nlohmann::json::parse(std::string(buffer, size_t(length)));
  }
};

const char* kRomTable =
    "[[rom_patch]]\naddress = 0x100\nsrc_hex = \"48 45 4C 4C 4F\"\nfr = \"SALUT\"\n"   // HELLO -> SALUT
    "[[rom_patch]]\naddress = 0x200\nsrc_hex = \"48 45 4C 4C 4F\"\nfr = \"BONJOUR\"\n"  // other length
    "[[rom_patch]]\naddress = 0x300\nsrc_hex = \"48 45 4C 4C 4F\"\nfr = \"SALUT\"\n";   // ROM holds something else

TEST(TextXlate, RomPatchesOnceAfterALoadAndPutBackByOff) {
  XlateMachine m;
  std::memcpy(m.rom(0x100), "HELLO", 5);
  std::memcpy(m.rom(0x200), "HELLO", 5);
  ASSERT_TRUE(m.load(kRomTable, "fr"));
  snes_text_xlate_on_frame_c();
  EXPECT_EQ(m.rom_text(0x100, 5), "SALUT");
  // BONJOUR has seven bytes and its source five, so the patch is left out although the source
  // matches.
  EXPECT_EQ(m.rom_text(0x200, 5), "HELLO");
  EXPECT_EQ(m.rom_text(0x300, 5), std::string(5, '\xEE'));
  EXPECT_EQ(m.stats()["rom_applies"], 1);
  std::memcpy(m.rom(0x100), "HELLO", 5);  // not looked at again until the language changes
  snes_text_xlate_on_frame_c();
  EXPECT_EQ(m.rom_text(0x100, 5), "HELLO");
  // Naming the same language again is enough to have the ROM patches looked at once more.
  snes_text_xlate_set_language_c("fr");
  snes_text_xlate_on_frame_c();
  EXPECT_EQ(m.rom_text(0x100, 5), "SALUT");
  snes_text_xlate_set_language_c(nullptr);  // "off": the source bytes go back
  snes_text_xlate_on_frame_c();
  EXPECT_EQ(m.rom_text(0x100, 5), "HELLO");
  // Two translations and one return to the source: putting bytes back counts as an apply too.
  EXPECT_EQ(m.stats()["rom_applies"], 3);
  char identity[8];
  snes_text_xlate_identity_c(identity, sizeof identity);
  EXPECT_STREQ(identity, "off");
  snes_text_xlate_set_language_c("de");  // a language the patch lacks puts the source back too
  std::memcpy(m.rom(0x100), "SALUT", 5);
  snes_text_xlate_on_frame_c();
  EXPECT_EQ(m.rom_text(0x100, 5), "HELLO");
}

TEST(TextXlate, RamPatchesEveryPassOnlyOverAKnownForm) {
  XlateMachine m;
  // 0x7E0010 is a bus address in work RAM and 0x30 a plain offset; both forms end up as offsets
  // into g_ram.
  ASSERT_TRUE(m.load("[[ram_patch]]\naddress = 0x7E0010\nsrc_hex = \"41 42\"\nfr = \"CD\"\nde_hex = \"45 46\"\n"
                     "[[entry]]\naddr = 0x30\nsrc_hex = \"41 42\"\nfr = \"CDE\"\n",
                     "fr"));
  snes_text_xlate_on_frame_c();
  EXPECT_EQ(m.ram_text(0x10, 2), std::string(2, '\0'));  // neither source nor translation
  m.put_ram(0x10, "AB");
  m.put_ram(0x30, "AB");
  snes_text_xlate_on_frame_c();
  EXPECT_EQ(m.ram_text(0x10, 2), "CD");
  EXPECT_EQ(m.ram_text(0x30, 2), "AB");  // a three-byte translation never goes over two bytes
  m.put_ram(0x10, "AB");  // the game writes its text again
  snes_text_xlate_on_frame_c();
  EXPECT_EQ(m.ram_text(0x10, 2), "CD");
  m.put_ram(0x10, "EF");  // another known translation is replaced as well
  snes_text_xlate_on_frame_c();
  EXPECT_EQ(m.ram_text(0x10, 2), "CD");
  m.put_ram(0x10, "XY");  // reused for something else
  snes_text_xlate_on_frame_c();
  EXPECT_EQ(m.ram_text(0x10, 2), "XY");
  // AB twice and EF once. The passes over zeros and XY, and the entry of the wrong length, added
  // nothing.
  EXPECT_EQ(m.stats()["ram_applies"], 3);
  snes_text_xlate_set_language_c("off");
  m.put_ram(0x10, "CD");
  snes_text_xlate_on_frame_c();
  EXPECT_EQ(m.ram_text(0x10, 2), "CD");  // RAM is never put back
}

TEST(TextXlate, VramPatchesAfterPortWritesWithAndWithoutAGuard) {
  XlateMachine m;
  ASSERT_TRUE(m.load("[[vram_patch]]\naddress = 0x200\nsrc_hex = \"01 02\"\nfr_hex = \"03 04\"\n"
                     "[[vram_patch]]\naddress = 0x301\nsrc_hex = \"10 20\"\nfr_hex = \"30 40\"\n"
                     "guard_address = 0x400\nguard_hex = \"AA BB\"\n",
                     "fr"));
  snes_text_xlate_on_frame_c();  // the load's first pass: nothing matches yet
  // Table addresses count bytes and the ports count words, so word 0x100 is bytes 0x200 and 0x201.
  m.port_write(0x100, 0x01, 0x02);
  m.port_write(0x180, 0x55, 0x66);  // bytes 0x301-0x302: neither source nor translation
  snes_text_xlate_on_frame_c();
  // The low byte comes first in a word, so 03 04 reads as 0x0403.
  EXPECT_EQ(m.vram(0x100), 0x0403);
  EXPECT_EQ(m.vram(0x180), 0x6655);  // the guard does not match yet
  m.snes->ppu->vram[0x100] = 0x0201;  // written behind the ports' back: no pass looks
  snes_text_xlate_on_frame_c();
  EXPECT_EQ(m.vram(0x100), 0x0201);
  m.port_write(0x200, 0xAA, 0xBB);  // the guard, through the ports
  snes_text_xlate_on_frame_c();
  // A port write anywhere brings back the pass over all VRAM patches, so the word changed directly
  // above is translated now as well.
  EXPECT_EQ(m.vram(0x100), 0x0403);
  // These bytes still held neither source nor translation: for a guarded patch the matching guard
  // is what counts. The low half keeps its 0x55.
  EXPECT_EQ(m.vram(0x180), 0x3055);  // byte 0x301 is the high half of word 0x180
  EXPECT_EQ(m.vram(0x181), 0x0040);
  // Word 0x100 was written twice and the guarded patch once.
  EXPECT_EQ(m.stats()["vram_applies"], 3);
}

TEST(TextXlate, LanguageChainsAndGlyphFallbacks) {
  XlateMachine m;
  std::string table =
      "fallback_fr = \"en\"\nfallback_en = \"fr\"\n"
      "[[glyph]]\nchar = \"\xC3\xA0\"\nhex = \"7B\"\n"
      "[[ram_patch]]\naddress = 0x100\nsrc_hex = \"78 78 78 78\"\nfr = \"Caf\xC3\xA9\"\nen = \"Cafe\"\n"
      "[[ram_patch]]\naddress = 0x110\nsrc_hex = \"78 78\"\nfr = \"\xC3\xA0!\"\n"
      "[[ram_patch]]\naddress = 0x120\nsrc_hex = \"78 78\"\nl8 = \"ok\"\n"
      "[[ram_patch]]\naddress = 0x130\nsrc_hex = \"78 78\"\nl9 = \"no\"\n";
  // Adds l1 to l2 up to l9 to l10. The lines go in at the front because a key after a [[...]]
  // header would belong to that section.
  for (int i = 1; i < 10; i++) table.insert(0, "fallback_l" + std::to_string(i) + " = \"l" + std::to_string(i + 1) + "\"\n");
  ASSERT_TRUE(m.load(table, "fr"));
  // "xxxx" is 78 78 78 78; the two-byte patches look at its first half only.
  for (uint32_t at : {0x100u, 0x110u, 0x120u, 0x130u}) m.put_ram(at, "xxxx");
  snes_text_xlate_on_frame_c();
  EXPECT_EQ(m.ram_text(0x100, 4), "Cafe");  // no glyph for é: the fallback's text
  // The message stays although the fallback's text was written, so an error here does not mean
  // that the patch failed.
  EXPECT_STREQ(snes_text_xlate_last_error_c(), "missing glyph mapping for '\xC3\xA9'");
  // The two UTF-8 bytes of the letter become the single byte 7B, so the translation fits the
  // two-byte source.
  EXPECT_EQ(m.ram_text(0x110, 2), "{!");  // a mapped glyph and a plain ASCII byte
  EXPECT_EQ(m.stats()["effective_language"], "en");  // the cycle stops at the repeat
  snes_text_xlate_set_language_c("l1");
  snes_text_xlate_on_frame_c();
  // The chain holds eight languages, l1 to l8, and this patch has its text in the last of them.
  EXPECT_EQ(m.ram_text(0x120, 2), "ok");
  EXPECT_EQ(m.ram_text(0x130, 2), "xx");  // the ninth language is cut off
  EXPECT_EQ(m.stats()["effective_language"], "l8");
  // Nine from the loop plus the fr and en pair.
  EXPECT_EQ(m.stats()["language_fallbacks"], 11);
}

TEST(TextXlate, AddressesReachingPastMemoryAreSkipped) {
  XlateMachine m;
  const std::string source(64, '0');  // 32 bytes of zeros: what every memory holds at first
  const std::string target(64, '1');
  std::string table;
  for (const char* section : {"rom_patch", "ram_patch", "vram_patch"}) {
    // The first two are the same 32-bit value; adding the 32-byte length wraps it to 0x10, which
    // would look in range. 0x7FFFF0 lies 16 bytes before the end of work RAM at 0x800000, so half
    // the patch would hang over.
    for (const char* address : {"-16", "0xFFFFFFF0", "0x7FFFF0"}) {
      table += std::string("[[") + section + "]]\naddress = " + address + "\nsrc_hex = \"" + source +
               "\"\nfr_hex = \"" + target + "\"\n";
    }
  }
  // Starts at 0x7FE1, so its 32 bytes would end one past the 0x8000 bytes of ROM.
  table += std::string("[[rom_patch]]\naddress = ") + std::to_string(kRomSize - 31) + "\nsrc_hex = \"" + source +
           "\"\nfr_hex = \"" + target + "\"\n";
  // The target ends exactly at 0x10000, the end of VRAM, and would fit. Only the guard address is
  // out of range, and adding its two bytes wraps to 1.
  table += "[[vram_patch]]\naddress = 0xFFE0\nsrc_hex = \"" + source + "\"\nfr_hex = \"" + target +
           "\"\nguard_address = 0xFFFFFFFF\nguard_hex = \"00 00\"\n";
  // Here the guard's first byte is the last one of VRAM and its second lies beyond it.
  table += "[[vram_patch]]\naddress = 0xFFE0\nsrc_hex = \"" + source + "\"\nfr_hex = \"" + target +
           "\"\nguard_address = 0xFFFF\nguard_hex = \"00 00\"\n";
  ASSERT_TRUE(m.load(table, "fr"));
  // With the filler gone the zero source matches everywhere in ROM, so only the address checks can
  // hold a write back.
  std::memset(m.rom(0), 0, kRomSize);
  const std::vector<uint8_t> rom_before(m.rom(0), m.rom(0) + kRomSize);
  snes_text_xlate_on_frame_c();
  EXPECT_EQ(std::vector<uint8_t>(m.rom(0), m.rom(0) + kRomSize), rom_before);
  // ASSERT stops at the first changed byte instead of reporting thousands.
  for (uint32_t i = 0; i < 0x20000; i++) ASSERT_EQ(g_ram[i], 0) << i;
  for (uint32_t i = 0; i < 0x8000; i++) ASSERT_EQ(m.vram(uint16_t(i)), 0) << i;
  const nlohmann::json s = m.stats();
  EXPECT_EQ(s["rom_applies"], 0);
  EXPECT_EQ(s["ram_applies"], 0);
  EXPECT_EQ(s["vram_applies"], 0);
  // All five were loaded, so the zero counts come from skipping and not from a table that lost its
  // patches.
  EXPECT_EQ(s["vram_patches"], 5);
}

TEST(TextXlate, LoadingAndTheSmallEntryPoints) {
  XlateMachine m;
  char identity[16];
  snes_text_xlate_set_language_c("de");
  snes_text_xlate_identity_c(identity, sizeof identity);
  EXPECT_STREQ(identity, "off");  // no active table
  EXPECT_EQ(snes_text_xlate_init_c(nullptr, "fr"), 0);
  EXPECT_STREQ(snes_text_xlate_last_error_c(), "missing translation table path");
  EXPECT_EQ(snes_text_xlate_init_c(m.dir.file("none.toml").c_str(), "fr"), 0);
  EXPECT_EQ(std::string(snes_text_xlate_last_error_c()), "cannot open translation table: " + m.dir.file("none.toml"));
  EXPECT_EQ(snes_text_xlate_init_c(m.dir.write("bad.toml", "[[rom_patch]]\noops\n").c_str(), "fr"), 0);
  EXPECT_STREQ(snes_text_xlate_last_error_c(), "invalid translation line 2");
  // After three failed loads there is still no active table, whatever language was asked for.
  snes_text_xlate_identity_c(identity, sizeof identity);
  EXPECT_STREQ(identity, "off");
  ASSERT_TRUE(m.load("", "ja"));  // the load's own language replaces the earlier one
  snes_text_xlate_identity_c(identity, sizeof identity);
  EXPECT_STREQ(identity, "ja");
  identity[0] = 'x';
  identity[1] = 'y';
  // A size of one leaves room for the terminator only; the byte behind it must stay as it was.
  snes_text_xlate_identity_c(identity, 1);
  EXPECT_EQ(identity[0], 0);
  EXPECT_EQ(identity[1], 'y');
  // A null buffer or a size of zero must be accepted without a write.
  snes_text_xlate_identity_c(nullptr, 4);
  snes_text_xlate_identity_c(identity, 0);
  EXPECT_EQ(snes_text_xlate_debug_json_c(nullptr, nullptr, 10), 0);
  char small[8];
  // The result is the length of the whole error report, 48, while the buffer gets seven characters
  // and the terminator.
  EXPECT_EQ(snes_text_xlate_debug_json_c("reload", small, sizeof small), 48);
  EXPECT_STREQ(small, "{\"ok\":f");
  const int full = snes_text_xlate_debug_json_c("stats", small, sizeof small);
  EXPECT_GT(full, 100);
  EXPECT_EQ(std::strlen(small), 7u);
}

TEST(TextXlate, StatusReportIsStrictJsonForAnyTablePath) {
  XlateMachine m;
  // Control bytes, a quote, a backslash, the stray bytes FF and C3, a valid euro sign and an
  // encoded surrogate, which is not valid UTF-8.
  const std::string name = std::string("t\x01\x1F\"\\\t\xFF\xC3(\xE2\x82\xAC\xED\xA0\x80.toml");
  const std::string path = m.dir.write(name, "default_lang = \"fr\"\nfallback_fr = \"en\"\n[[glyph]]\nchar = \"a\"\nhex = \"01\"\n");
  // An empty language means "off", even though the table names a default.
  ASSERT_EQ(snes_text_xlate_init_c(path.c_str(), ""), 1) << snes_text_xlate_last_error_c();
  char buffer[2048];
  const int length = snes_text_xlate_debug_json_c("stats", buffer, sizeof buffer);
  ASSERT_EQ(size_t(length), std::strlen(buffer));
  nlohmann::json report;
  // The parser rejects raw control characters and broken UTF-8, so one unescaped byte of the path
  // would fail here.
  ASSERT_NO_THROW(report = nlohmann::json::parse(std::string(buffer))) << buffer;
  EXPECT_EQ(report["ok"], true);
  EXPECT_EQ(report["language"], "off");
  EXPECT_EQ(report["effective_language"], "off");
  EXPECT_EQ(report["glyphs"], 1);
  const std::string table = report["table"];
  // Each invalid byte turns into its own U+FFFD, written EF BF BD: one for FF, one for C3 and
  // three for ED A0 80. The euro sign passes unchanged.
  EXPECT_EQ(table, m.dir.path() + "/t\x01\x1F\"\\\t\xEF\xBF\xBD\xEF\xBF\xBD(\xE2\x82\xAC\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD.toml");
  snes_text_xlate_set_language_c("fr");
  EXPECT_EQ(m.stats()["effective_language"], "en");
}

}  // namespace
