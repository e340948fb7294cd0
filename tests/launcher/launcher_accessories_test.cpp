// Accessories and saves: the blank memory card's bytes, the block masks, the multitap, stylus,
// Transfer Pak and solar rules, the Zapper toggles through the bindings seam, save import and
// clear (backup content, self-import, an injected failed copy that leaves both files as they
// were), and the password record's round trip and rejections.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "host/file_publish.h"
#include "launcher/launcher_accessories.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_seam.h"
#include "support/temp_dir.h"

namespace {

// Drives the launcher model's accessory and save rules call by call, and reads the results from
// the model's settings or from the bytes of files in a temporary directory. Tests that need a
// model build a fresh one here, with an optional config to choose the console, and then set
// descriptor fields by hand to offer or withdraw a feature. Two things are shared by the whole
// process: the installed seam and the write limit for published files. A test that changes either
// must put it back, the seam from its saved copy and the limit with -1, or later tests inherit it.
std::unique_ptr<LauncherModel> make_model(const VexlinLauncherCConfig* cfg = nullptr) {
  std::unique_ptr<LauncherModel> m(new LauncherModel());
  launcher_model_init(m.get(), nullptr, cfg, nullptr);
  return m;
}

// A file that cannot be opened gives "<missing>", so a failed comparison tells an absent file from
// an empty one. Binary mode keeps carriage returns and NUL bytes as they are.
std::string read_file(const std::string& path) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return "<missing>";
  std::string s;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), f)) > 0) s.append(buf, n);
  fclose(f);
  return s;
}

TEST(LauncherAccessories, BlankMemoryCardImage) {
  TempDir dir;
  std::string path = dir.file("card.mcd");
  ASSERT_EQ(vexlinui_memcard_format_file(path.c_str()), 0);
  std::string card = read_file(path);
  // 131072 bytes are 16 blocks of 8192, and each block is 64 frames of 128. The offsets below are
  // written as frame times 128 plus the byte within the frame.
  ASSERT_EQ(card.size(), 131072u);
  // The cast matters where char is signed: a 0xFF byte would otherwise compare as -1.
  auto at = [&](size_t i) { return uint8_t(card[i]); };
  EXPECT_EQ(at(0), 'M');
  EXPECT_EQ(at(1), 'C');
  // The header's check byte: 'M' is 0x4D and 'C' is 0x43, and their XOR is 0x0E because the other
  // bytes cancel out or are zero.
  EXPECT_EQ(at(127), 0x0E);
  EXPECT_EQ(at(128), 0xA0);
  EXPECT_EQ(at(136), 0xFF);
  EXPECT_EQ(at(137), 0xFF);
  // In a directory frame the two 0xFF bytes cancel each other, so the check byte equals the
  // leading 0xA0. Frame 15 is the last of these frames.
  EXPECT_EQ(at(255), 0xA0);
  EXPECT_EQ(at(15 * 128 + 127), 0xA0);
  for (int i = 0; i < 4; i++) EXPECT_EQ(at(16 * 128 + i), 0xFF);
  // Four 0xFF bytes cancel in pairs, which makes this check byte zero.
  EXPECT_EQ(at(16 * 128 + 127), 0x00);
  EXPECT_EQ(at(36 * 128), 0x00);
  // Offset 8064 is frame 63, the last of block 0, and it must repeat the header frame in full,
  // check byte included.
  EXPECT_EQ(card.substr(8064, 128), card.substr(0, 128));
  EXPECT_EQ(at(8192), 0xFF);
  EXPECT_EQ(at(131071), 0xFF);
  // Every frame of block 0 ends in the XOR of its other bytes.
  for (int frame = 0; frame < 64; frame++) {
    uint8_t x = 0;
    for (int i = 0; i < 127; i++) x ^= at(size_t(frame) * 128 + size_t(i));
    EXPECT_EQ(at(size_t(frame) * 128 + 127), x) << frame;
  }
  EXPECT_EQ(vexlinui_memcard_format_file(""), -1);
  // The formatter does not create directories, so a path inside a missing one fails with -1, as
  // the empty path does.
  EXPECT_EQ(vexlinui_memcard_format_file(dir.file("absent/card.mcd").c_str()), -1);
}

TEST(LauncherAccessories, MemoryCardMasksAndNewCard) {
  TempDir dir;
  auto m = make_model();
  // These masks come from a model with no card chosen and no inspector set. Bit n stands for block
  // n: 37 is 32 + 4 + 1, so blocks 0, 2 and 5, and 9 is blocks 0 and 3.
  EXPECT_EQ(launcher_model_memcard_blocks_used(m.get(), 0), 37);
  EXPECT_EQ(launcher_model_memcard_blocks_used(m.get(), 1), 9);
  EXPECT_EQ(launcher_model_memcard_blocks_used(m.get(), 2), 0);
  std::string path = dir.file("new.mcd");
  // A successful format points the slot at the new file and marks it as created, and its mask
  // drops from 9 to 0.
  launcher_model_new_memcard(m.get(), 1, path.c_str());
  EXPECT_TRUE(m->memcard_created[1]);
  EXPECT_EQ(launcher_model_memcard_blocks_used(m.get(), 1), 0);
  EXPECT_STREQ(m->settings.memcard_paths[1], path.c_str());
  // A card that cannot be written leaves the slot as it was.
  launcher_model_new_memcard(m.get(), 0, dir.file("absent/x.mcd").c_str());
  EXPECT_STREQ(m->settings.memcard_paths[0], "");
  EXPECT_FALSE(m->memcard_created[0]);

  // Stands in for the host's card reader. Marking blocks 0 and 2 must come back as the mask 1 + 4
  // = 5, which also checks the bit order.
  m->descriptor.memcard_inspect = [](const char*, VexlinLauncherCMemcardInfo* info) {
    info->formatted = 1;
    info->block_used[0] = info->block_used[2] = true;
    return 1;
  };
  // Choosing a path is what runs the inspector, so the flags and the mask are filled without a
  // separate call.
  launcher_model_set_memcard_path(m.get(), 0, path.c_str());
  EXPECT_TRUE(m->memcard_inspected[0]);
  EXPECT_TRUE(m->memcard_formatted[0]);
  EXPECT_EQ(launcher_model_memcard_blocks_used(m.get(), 0), 0x5);
  launcher_model_toggle_memcard(m.get(), 0);
  EXPECT_EQ(m->settings.memcard_enabled[0], 0);
}

TEST(LauncherAccessories, MultitapStylusPakAndSolarRules) {
  VexlinLauncherCConfig psx{};
  psx.console_name = "PLAYSTATION";
  psx.players = 8;
  auto m = make_model(&psx);
  ASSERT_TRUE(launcher_model_multitap_available(m.get()));
  m->settings.multitap = 1;
  // Player 5 can be configured only while the multitap is on. Turning it off must move the
  // selection back to player 1, or the launcher would stay on a player who is no longer there.
  m->config_player = 5;
  launcher_model_toggle_multitap(m.get());
  EXPECT_EQ(m->settings.multitap, 0);
  EXPECT_EQ(m->config_player, 1);
  EXPECT_TRUE(launcher_model_multitap_analog_available(m.get()));
  m->pad_kind = 2;
  EXPECT_FALSE(launcher_model_multitap_analog_available(m.get()));  // a fixed digital pad
  // When the host offers a separate pad mode choice, the digital pad kind no longer rules out
  // analog pads on the multitap.
  m->descriptor.pad_mode_split_offered = true;
  EXPECT_TRUE(launcher_model_multitap_analog_available(m.get()));
  EXPECT_FALSE(launcher_model_multitap_available(make_model().get()));

  auto d = make_model();
  launcher_model_toggle_virtual_stylus(d.get());
  EXPECT_EQ(d->settings.virtual_stylus, 0);  // not offered
  d->descriptor.virtual_stylus_offered = true;
  launcher_model_toggle_virtual_stylus(d.get());
  // The setting has three states: 0 is no choice yet, 1 is on and -1 is off. For the stylus no
  // choice counts as on, so the first toggle goes to -1 and the next to 1.
  EXPECT_EQ(d->settings.virtual_stylus, -1);
  launcher_model_toggle_virtual_stylus(d.get());
  EXPECT_EQ(d->settings.virtual_stylus, 1);
  EXPECT_TRUE(launcher_model_virtual_stylus_enabled(d.get()));

  VexlinLauncherCConfig n64{};
  n64.console_name = "NINTENDO 64";
  n64.players = 4;
  n64.pak_limit = 4;
  auto p = make_model(&n64);
  ASSERT_GE(launcher_model_pak_ports(p.get()), 2);
  p->settings.tpak_enabled[1] = 0;
  // Choosing a save without a ROM must not switch the pak on: the setting stays 0 and the port
  // reads as disabled.
  launcher_model_set_tpak_save(p.get(), 1, "save.sav");
  EXPECT_EQ(p->settings.tpak_enabled[1], 0);
  EXPECT_FALSE(launcher_model_tpak_enabled(p.get(), 1));
  // Writes the path directly, bypassing the setter, so that tpak_enabled is still 0. A port with a
  // ROM and no explicit choice counts as enabled.
  strcpy(p->settings.tpak_rom_paths[1], "cart.gb");
  EXPECT_TRUE(launcher_model_tpak_enabled(p.get(), 1));
  // An explicit off wins over the ROM path, which is still set.
  p->settings.tpak_enabled[1] = -1;
  EXPECT_FALSE(launcher_model_tpak_enabled(p.get(), 1));
  launcher_model_toggle_tpak(p.get(), 1);
  EXPECT_EQ(p->settings.tpak_enabled[1], 1);
  launcher_model_toggle_tpak(p.get(), 1);
  EXPECT_EQ(p->settings.tpak_enabled[1], -1);
  // Clearing goes back to 0 and not to -1, so a ROM chosen later is not held off by an old choice.
  launcher_model_clear_tpak(p.get(), 1);
  EXPECT_EQ(p->settings.tpak_enabled[1], 0);
  EXPECT_STREQ(p->settings.tpak_rom_paths[1], "");
  launcher_model_set_tpak_rom(p.get(), 7, "x.gb");  // out of range: nothing
  auto snes = make_model();
  EXPECT_EQ(launcher_model_pak_ports(snes.get()), 0);

  VexlinLauncherCConfig gba{};
  gba.solar_offered = 1;
  auto s = make_model(&gba);
  launcher_model_set_solar_zip(s.get(), "  12345  ");
  EXPECT_STREQ(s->settings.solar_zip, "12345");
  // Leading and trailing blanks are trimmed first, tabs included, and then the text is cut to 15
  // characters: the 21 digits end at ...12345.
  launcher_model_set_solar_zip(s.get(), "\t123456789012345678901");
  EXPECT_STREQ(s->settings.solar_zip, "123456789012345");
  launcher_model_set_solar_country(s.get(), " DEUTSCHLAND ");
  // The country is trimmed and cut to seven characters, so the eleven letters of DEUTSCHLAND
  // become DEUTSCH.
  EXPECT_STREQ(s->settings.solar_country, "DEUTSCH");
  // Numbers out of range are brought to a limit and not refused: 2000 becomes 1200, and the step
  // of -1 below becomes 0.
  launcher_model_set_solar_full_sun(s.get(), 2000);
  EXPECT_EQ(s->settings.solar_full_sun, 1200);
  launcher_model_set_solar_manual_step(s.get(), -1);
  EXPECT_EQ(s->settings.solar_manual_step, 0);
  launcher_model_set_solar_source(s.get(), 7);
  EXPECT_EQ(s->settings.solar_source, 1);
  // Once the feature is withdrawn the setters do nothing, and the value stored earlier stays.
  s->descriptor.solar_offered = false;
  launcher_model_set_solar_zip(s.get(), "999");
  EXPECT_STREQ(s->settings.solar_zip, "123456789012345");
}

// Globals, because the replacement function below captures nothing and has no other place to
// record its arguments. The start value -5 is none of the toggle states, so a call that never came
// cannot pass for a real one.
int s_zapper_calls = 0, s_zapper_mouse = -5, s_zapper_crosshair = -5;

TEST(LauncherAccessories, ZapperTogglesGoToTheBindingsOrTheSettings) {
  // The whole seam is copied and one entry replaced, so the other calls keep working during the
  // test and the original can be installed again at the end.
  LauncherSeam saved = *launcher_seam();
  LauncherSeam seam = saved;
  seam.binds_set_zapper = [](int mouse, int crosshair) {
    s_zapper_calls++;
    s_zapper_mouse = mouse;
    s_zapper_crosshair = crosshair;
  };
  launcher_seam_install(&seam);
  auto m = make_model();
  launcher_model_toggle_zapper_mouse(m.get());
  EXPECT_EQ(s_zapper_calls, 0);  // not offered
  m->descriptor.zapper_offered = true;
  launcher_model_toggle_zapper_mouse(m.get());
  EXPECT_EQ(s_zapper_calls, 1);
  // Toggling one of the two settings still sends both, because the bindings take the pair in a
  // single call.
  EXPECT_EQ(s_zapper_mouse, 1);
  EXPECT_EQ(s_zapper_crosshair, 0);
  // With this flag the host stores the bindings itself, so the toggle changes the setting and the
  // seam's call count stays at 1.
  m->descriptor.host_keeps_bindings = true;
  launcher_model_toggle_zapper_crosshair(m.get());
  EXPECT_EQ(s_zapper_calls, 1);
  EXPECT_EQ(m->settings.zapper_crosshair, 1);
  launcher_model_toggle_zapper_crosshair(m.get());
  EXPECT_EQ(m->settings.zapper_crosshair, -1);
  launcher_seam_install(&saved);
}

// A model with a save to replace and another file to import. The directory is declared first, so
// it exists before the files are written and is removed after the other members are gone.
struct SaveFixture {
  TempDir dir;
  std::string save, backup, chosen;
  std::unique_ptr<LauncherModel> model = make_model();
  SaveFixture() {
    save = dir.write("game.srm", "old save");
    backup = save + ".bak";
    chosen = dir.write("other.srm", "imported save");
    // The path strings are not changed after this point, so the pointer taken here stays valid for
    // as long as the fixture lives.
    model->descriptor.save_path = save.c_str();
  }
};

TEST(LauncherAccessories, ImportAndClearKeepABackup) {
  {
    SaveFixture f;
    // The old save goes to the .bak file before the chosen file is written over it, so the backup
    // holds the earlier content and not the imported one.
    launcher_model_import_sram(f.model.get(), f.chosen.c_str());
    EXPECT_EQ(read_file(f.save), "imported save");
    EXPECT_EQ(read_file(f.backup), "old save");
    EXPECT_STREQ(f.model->status_error_text, "");
  }
  {
    // Importing the save onto itself keeps it (and backs it up).
    SaveFixture f;
    launcher_model_import_sram(f.model.get(), f.save.c_str());
    EXPECT_EQ(read_file(f.save), "old save");
    EXPECT_EQ(read_file(f.backup), "old save");
  }
  {
    // Without a save file there is nothing to back up.
    SaveFixture f;
    remove(f.save.c_str());
    launcher_model_import_sram(f.model.get(), f.chosen.c_str());
    EXPECT_EQ(read_file(f.save), "imported save");
    EXPECT_FALSE(file_exists(f.backup));
  }
  {
    SaveFixture f;
    // Clearing deletes the save instead of emptying it, after the same backup step.
    launcher_model_clear_sram(f.model.get());
    EXPECT_FALSE(file_exists(f.save));
    EXPECT_EQ(read_file(f.backup), "old save");
  }
}

TEST(LauncherAccessories, FailedCopiesLeaveBothFilesAndSaySo) {
  {
    SaveFixture f;
    // An older backup is put in place to show that a failed copy does not destroy it either.
    write_text_file(f.backup, "older backup");
    // With a limit of 0 the very first write fails. That is the backup, so the import has to stop
    // before it touches the save.
    FilePublishSetWriteLimitForTests(0);
    launcher_model_import_sram(f.model.get(), f.chosen.c_str());
    FilePublishSetWriteLimitForTests(-1);
    EXPECT_STREQ(f.model->status_error_text, "Could not import the save file.");
    EXPECT_EQ(read_file(f.save), "old save");
    EXPECT_EQ(read_file(f.backup), "older backup");
  }
  {
    // The backup succeeds, the import itself fails: the save is untouched.
    SaveFixture f;
    FilePublishSetWriteLimitForTests(8);  // "old save" is 8 bytes
    // The 8-byte backup just fits, but "imported save" is 13 bytes and does not. The error text is
    // the same as when the backup fails, and the new backup remains.
    launcher_model_import_sram(f.model.get(), f.chosen.c_str());
    FilePublishSetWriteLimitForTests(-1);
    EXPECT_STREQ(f.model->status_error_text, "Could not import the save file.");
    EXPECT_EQ(read_file(f.save), "old save");
    EXPECT_EQ(read_file(f.backup), "old save");
  }
  {
    SaveFixture f;
    write_text_file(f.backup, "older backup");
    FilePublishSetWriteLimitForTests(0);
    // Deleting after a failed backup would lose the only copy, so the save must still be there.
    launcher_model_clear_sram(f.model.get());
    FilePublishSetWriteLimitForTests(-1);
    EXPECT_STREQ(f.model->status_error_text, "Could not back up the save file; nothing was cleared.");
    EXPECT_EQ(read_file(f.save), "old save");
    EXPECT_EQ(read_file(f.backup), "older backup");
  }
}

TEST(LauncherAccessories, PasswordRecordRoundTripAndRejections) {
  TempDir dir;
  std::string save = dir.file("pass.srm");
  auto m = make_model();
  m->descriptor.password_save_path = save.c_str();
  launcher_model_password_commit(m.get(), "1234-5678-1234");
  std::string bytes = read_file(save);
  ASSERT_EQ(bytes.size(), 2048u);
  // The length is given because the tag contains a NUL, where a plain C string would end.
  EXPECT_EQ(bytes.substr(0, 8), std::string("TZKPASS\0", 8));
  EXPECT_EQ(bytes[8], 1);
  EXPECT_EQ(bytes[9], 1);
  // The twelve digits are stored as plain values in bytes 9 to 20, not as ASCII: the first is 1
  // and the last is 4.
  EXPECT_EQ(bytes[20], 4);
  uint8_t h = 0x5A;
  // The check byte covers the digits alone and is cut to 8 bits at each step. For the first digit,
  // 0x5A times 33 is 0xB9A, XOR 1 gives 0xB9B, and 0x9B is carried on.
  for (int i = 0; i < 12; i++) h = uint8_t((h * 33) ^ uint8_t(bytes[9 + i]));
  EXPECT_EQ(uint8_t(bytes[21]), h);
  EXPECT_STREQ(m->password_text, "1234-5678-1234");

  // One fault each: a digit 9, too few digits, too many, a wrong separator, and nothing at all. A
  // refused text must leave the stored record byte for byte as it was.
  for (const char* bad : {"1234-5678-1239", "1234-5678-123", "1234-5678-12345", "1234x5678-1234", ""}) {
    SCOPED_TRACE(bad);
    launcher_model_password_commit(m.get(), bad);
    EXPECT_EQ(read_file(save), bytes);
  }
  // A damaged check byte or version reloads as an empty password.
  std::string damaged = bytes;
  damaged[21] = char(damaged[21] ^ 1);
  write_text_file(save, damaged);
  launcher_model_password_reload(m.get());
  EXPECT_STREQ(m->password_text, "");
  damaged = bytes;
  // The check byte does not cover the version, so it still matches here and the version has to be
  // tested on its own.
  damaged[8] = 2;
  write_text_file(save, damaged);
  launcher_model_password_reload(m.get());
  EXPECT_STREQ(m->password_text, "");

  // An existing larger file keeps its other bytes; the record goes at the offset.
  std::string big(4096, 'z');
  write_text_file(save, big);
  m->descriptor.password_offset = 100;
  // Outer blanks are trimmed and spaces are accepted between the groups, and the text comes back
  // with dashes.
  launcher_model_password_commit(m.get(), " 8765 4321 8765 ");
  std::string after = read_file(save);
  EXPECT_EQ(after.size(), 4096u);
  EXPECT_EQ(after.substr(0, 100), big.substr(0, 100));
  // The record is 22 bytes long: 8 of tag, 1 version, 12 digits and 1 check byte. From offset 100
  // it therefore ends just before 122.
  EXPECT_EQ(after.substr(122), big.substr(122));
  EXPECT_STREQ(m->password_text, "8765-4321-8765");

  // The plain-text form.
  auto t = make_model();
  std::string text_path = dir.file("password.txt");
  t->descriptor.password_text_path = text_path.c_str();
  // The typed carriage return is kept in the file with a newline added after it, while the text
  // shown in the launcher drops both.
  launcher_model_password_commit(t.get(), "ABC\r");
  EXPECT_EQ(read_file(text_path), "ABC\r\n");
  EXPECT_STREQ(t->password_text, "ABC");
}

}  // namespace
