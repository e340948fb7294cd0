// Sidecars and the commit: where rom.cfg is read from and written to, which ROM qualifies, the
// line rules (CR LF, a line too long for the buffer), a sidecar that cannot be read, the disc
// consoles' three sidecars and hooks, and the shared file helpers.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "host/file_publish.h"
#include "host/rom_identity.h"
#include "launcher/launcher_files.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_rom.h"
#include "launcher/sha256.h"
#include "support/rom_image.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace {

class LauncherSidecars : public testing::Test {
 protected:
  void SetUp() override {
    lm_set_exe_path_for_tests((exe.path() + "/quarrelfield").c_str());
    cfg.console_name = "SUPER NINTENDO";
    cfg.game_name = "Quarrelfield";
    good_path = roms.write("good.sfc", std::string(4096, 'g'));
    other_path = roms.write("other.sfc", std::string(4096, 'o'));
  }
  void TearDown() override { lm_set_exe_path_for_tests(nullptr); }
  void expect_good() {
    std::string bytes(4096, 'g');
    vexlinui_sha256_compute(bytes.data(), bytes.size(), sha256[0]);
    cfg.expected_sha256 = sha256;
    cfg.expected_sha256_count = 1;
  }
  // Opens the launcher on a ROM and closes it again.
  void run_and_commit(const std::string& rom) {
    std::unique_ptr<LauncherModel> model(new LauncherModel());
    launcher_model_init(model.get(), nullptr, &cfg, nullptr);
    launcher_model_set_rom(model.get(), rom.c_str());
    LauncherSettings out{};
    model->settings.volume = 42;
    launcher_model_commit(model.get(), &out);
    EXPECT_EQ(out.volume, 42);
  }

  TempDir cwd, exe, roms;
  ScopedCwd in_cwd{cwd.path()};
  VexlinLauncherCConfig cfg{};
  uint8_t sha256[1][32];
  std::string good_path, other_path;
};

TEST_F(LauncherSidecars, VerifiedRomIsWrittenToBothFolders) {
  expect_good();
  run_and_commit(good_path);
  EXPECT_EQ(read_file_text(cwd.file("rom.cfg")), good_path + "\n");
  EXPECT_EQ(read_file_text(exe.file("rom.cfg")), good_path + "\n");
}

TEST_F(LauncherSidecars, UnverifiedRomIsNotWrittenWhenAnIdentityExists) {
  expect_good();
  cwd.write("rom.cfg", good_path + "\n");
  run_and_commit(other_path);  // verdict 4
  EXPECT_EQ(read_file_text(cwd.file("rom.cfg")), good_path + "\n");
  EXPECT_FALSE(file_exists(exe.file("rom.cfg")));
}

TEST_F(LauncherSidecars, AnyReadableRomIsWrittenWithoutAnIdentity) {
  run_and_commit(other_path);
  EXPECT_EQ(read_file_text(cwd.file("rom.cfg")), other_path + "\n");
  // A relative choice is remembered as an absolute path.
  ScopedCwd in_roms(roms.path());
  run_and_commit("good.sfc");
  EXPECT_EQ(read_file_text(exe.file("rom.cfg")), good_path + "\n");
}

// Without an identity the console's own refusal decides what is remembered: a text file picked
// in the launcher is not written to rom.cfg (it would be offered again at every start), nor is a
// path with a line break, which one line cannot hold; a ROM that loads is.
TEST_F(LauncherSidecars, OnlyAFileTheConsoleLoadsIsRememberedWithoutAnIdentity) {
  cfg.refuse_rom = HostRefuseRom;
  const std::vector<uint8_t> image = make_lorom(0x8000);
  const std::string rom = roms.write("game.sfc", std::string(image.begin(), image.end()));
  const std::string text = roms.write("notes.txt", std::string(44, 't') + "\n");
  const std::string broken = roms.write("two\nlines.sfc", std::string(image.begin(), image.end()));
  cwd.write("rom.cfg", rom + "\n");
  for (const std::string& refused : {text, broken}) {
    SCOPED_TRACE(refused);
    run_and_commit(refused);
    EXPECT_EQ(read_file_text(cwd.file("rom.cfg")), rom + "\n");
    EXPECT_FALSE(file_exists(exe.file("rom.cfg")));
  }
  run_and_commit(rom);
  EXPECT_EQ(read_file_text(exe.file("rom.cfg")), rom + "\n");
}

TEST_F(LauncherSidecars, AbsoluteSidecarNameIsOneFileForBothCopies) {
  std::string own = roms.file("remembered.txt");
  cfg.rom_sidecar_name = own.c_str();
  run_and_commit(good_path);
  EXPECT_EQ(read_file_text(own), good_path + "\n");
  EXPECT_FALSE(file_exists(cwd.file("remembered.txt")));
  EXPECT_FALSE(file_exists(exe.file("remembered.txt")));
  char found[1100];
  ASSERT_TRUE(lm_try_cached_rom_name(own.c_str(), found, sizeof(found)));
  EXPECT_STREQ(found, good_path.c_str());
}

TEST_F(LauncherSidecars, ReadingTakesCrLfAndFallsBackToTheExecutablesCopy) {
  char found[1100];
  cwd.write("rom.cfg", good_path + "\r\n");
  ASSERT_TRUE(lm_try_cached_rom_name("rom.cfg", found, sizeof(found)));
  EXPECT_STREQ(found, good_path.c_str());
  // The working directory's copy names a deleted file: the executable's copy is tried.
  cwd.write("rom.cfg", roms.file("deleted.sfc") + "\n");
  exe.write("rom.cfg", other_path + "\n");
  ASSERT_TRUE(lm_try_cached_rom_name("rom.cfg", found, sizeof(found)));
  EXPECT_STREQ(found, other_path.c_str());
  remove(exe.file("rom.cfg").c_str());
  EXPECT_FALSE(lm_try_cached_rom_name("rom.cfg", found, sizeof(found)));
  EXPECT_STREQ(found, "");
  // An empty first line is nothing, whatever follows.
  cwd.write("rom.cfg", "\n" + good_path + "\n");
  EXPECT_FALSE(lm_try_cached_rom_name("rom.cfg", found, sizeof(found)));
}

TEST_F(LauncherSidecars, LineLongerThanTheBufferIsSkippedNotCut) {
  // A real file whose path is exactly 1,023 characters, and a sidecar line that continues it:
  // cut to the buffer, the line would name that other file.
  std::string path = roms.path();
  while (path.size() + 201 < 1023) {
    path += "/" + std::string(200, 'd');
    ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
  }
  path += "/" + std::string(1023 - path.size() - 1, 'f');
  ASSERT_EQ(path.size(), 1023u);
  ASSERT_TRUE(write_text_file(path, "rom"));
  cwd.write("rom.cfg", path + "/and-more.sfc\n");
  exe.write("rom.cfg", good_path + "\n");
  char found[1100];
  ASSERT_TRUE(lm_try_cached_rom_name("rom.cfg", found, sizeof(found)));
  EXPECT_STREQ(found, good_path.c_str());
  // The same path on a line of its own fits and is taken.
  cwd.write("rom.cfg", path + "\n");
  ASSERT_TRUE(lm_try_cached_rom_name("rom.cfg", found, sizeof(found)));
  EXPECT_EQ(std::string(found), path);
}

TEST_F(LauncherSidecars, UnreadableSidecarIsLeftAlone) {
  ASSERT_EQ(mkfifo(cwd.file("rom.cfg").c_str(), 0600), 0);
  char found[1100];
  exe.write("rom.cfg", other_path + "\n");
  ASSERT_TRUE(lm_try_cached_rom_name("rom.cfg", found, sizeof(found)));  // does not block on the pipe
  run_and_commit(good_path);
  struct stat info;
  ASSERT_EQ(lstat(cwd.file("rom.cfg").c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  EXPECT_EQ(read_file_text(exe.file("rom.cfg")), good_path + "\n");
}

TEST_F(LauncherSidecars, WriteAndRemove) {
  lm_write_sidecar_in_dir(exe.path().c_str(), "bios.cfg", "/bios/scph.bin");
  EXPECT_EQ(read_file_text(exe.file("bios.cfg")), "/bios/scph.bin\n");
  lm_write_sidecar_in_dir((exe.path() + "/").c_str(), "bios.cfg", "");
  EXPECT_FALSE(file_exists(exe.file("bios.cfg")));
  lm_write_sidecar_in_dir(nullptr, "here.cfg", "x");
  EXPECT_EQ(read_file_text(cwd.file("here.cfg")), "x\n");
  lm_write_sidecar_in_dir(exe.path().c_str(), "", "x");  // no name: nothing
  FilePublishSetWriteLimitForTests(0);
  lm_write_sidecar_in_dir(nullptr, "here.cfg", "y");
  FilePublishSetWriteLimitForTests(-1);
  EXPECT_EQ(read_file_text(cwd.file("here.cfg")), "x\n");
}

TEST(LauncherSidecarNames, CandidatesAndSameNames) {
  char out[1200];
  EXPECT_TRUE(lm_cache_candidate_path("/opt/game", "rom.cfg", out, sizeof(out)));
  EXPECT_STREQ(out, "/opt/game/rom.cfg");
  EXPECT_TRUE(lm_cache_candidate_path("/opt/game", "C:rom.cfg", out, sizeof(out)));
  EXPECT_STREQ(out, "C:rom.cfg");
  EXPECT_TRUE(lm_cache_candidate_path("", "rom.cfg", out, sizeof(out)));
  EXPECT_STREQ(out, "rom.cfg");
  EXPECT_FALSE(lm_cache_candidate_path("/opt", "", out, sizeof(out)));
  EXPECT_FALSE(lm_cache_candidate_path(std::string(1095, 'd').c_str(), "rom.cfg", out, sizeof(out)));
  EXPECT_TRUE(lm_same_cache_name("saves/ROM.CFG", "rom.cfg"));
  EXPECT_TRUE(lm_same_cache_name("a\\rom.cfg", "b/rom.cfg"));
  EXPECT_FALSE(lm_same_cache_name("rom.cfg", "disc.cfg"));
  EXPECT_FALSE(lm_same_cache_name("", ""));
}

TEST(LauncherFileHelpers, ReadWholeFileAndCopy) {
  TempDir dir;
  uint8_t* data = nullptr;
  size_t size = 99;
  ASSERT_TRUE(lm_read_whole_file(dir.write("empty", "").c_str(), &data, &size));
  EXPECT_EQ(size, 0u);
  ASSERT_NE(data, nullptr);
  free(data);
  ASSERT_EQ(mkfifo(dir.file("pipe").c_str(), 0600), 0);
  EXPECT_FALSE(lm_read_whole_file(dir.file("pipe").c_str(), &data, &size));
  EXPECT_EQ(data, nullptr);
  EXPECT_FALSE(lm_read_whole_file(dir.file("missing").c_str(), &data, &size));
  EXPECT_FALSE(lm_read_whole_file(dir.path().c_str(), &data, &size));

  std::string source(20000, 's');
  for (size_t i = 0; i < source.size(); i++) source[i] = char(i * 31);
  lm_copy_file(dir.write("source", source).c_str(), dir.file("target").c_str());
  EXPECT_EQ(read_file_text(dir.file("target")), source);
  dir.write("target", "old");
  FilePublishSetWriteLimitForTests(9000);  // fails in the second block
  lm_copy_file(dir.file("source").c_str(), dir.file("target").c_str());
  FilePublishSetWriteLimitForTests(-1);
  EXPECT_EQ(read_file_text(dir.file("target")), "old");
  lm_copy_file(dir.file("missing").c_str(), dir.file("target").c_str());
  EXPECT_EQ(read_file_text(dir.file("target")), "old");

  char small[4];
  safe_copy(small, sizeof(small), "abcdef");
  EXPECT_STREQ(small, "abc");
  safe_copy(small, sizeof(small), nullptr);
  EXPECT_STREQ(small, "");
}

TEST_F(LauncherSidecars, DiscConsoleWritesAllThreeAndCallsItsHook) {
  static std::string s_rom, s_bios;
  static int s_calls = 0;
  s_calls = 0;
  std::string disc1 = roms.write("Game (Disc 1).bin", "one"), disc2 = roms.file("Game (Disc 2).bin");
  VexlinLauncherCDiscEntry discs[] = {{1, "Disc 1", disc1.c_str()}, {2, "Disc 2", disc2.c_str()}};
  cfg.console_name = "PLAYSTATION";
  cfg.uses_bios = 1;
  cfg.disc_set = discs;
  cfg.disc_set_count = 2;
  cfg.persist_setup_discs = [](void*, const char* const* paths, int count, const char* bios) {
    s_calls++;
    s_rom = std::string(paths[0]) + "|" + paths[1] + "|" + std::to_string(count);
    s_bios = bios;
  };
  std::unique_ptr<LauncherModel> model(new LauncherModel());
  launcher_model_init(model.get(), nullptr, &cfg, disc1.c_str());
  snprintf(model->settings.bios_path, sizeof(model->settings.bios_path), "/bios/scph1001.bin");
  lm_persist_setup_sidecars(model.get());
  for (const TempDir* d : {&cwd, &exe}) {
    EXPECT_EQ(read_file_text(d->file("rom.cfg")), disc1 + "\n");
    EXPECT_EQ(read_file_text(d->file("disc.cfg")), disc1 + "\n" + disc2 + "\n");
    EXPECT_EQ(read_file_text(d->file("bios.cfg")), "/bios/scph1001.bin\n");
  }
  EXPECT_EQ(s_calls, 1);
  EXPECT_EQ(s_rom, disc1 + "|" + disc2 + "|2");
  EXPECT_EQ(s_bios, "/bios/scph1001.bin");
  // A disc console never writes rom.cfg at commit.
  remove(cwd.file("rom.cfg").c_str());
  launcher_model_commit(model.get(), nullptr);
  EXPECT_FALSE(file_exists(cwd.file("rom.cfg")));
  // A host that keeps the choices itself gets only the hook; an empty BIOS removes bios.cfg.
  model->descriptor.sidecars_by_host = true;
  model->settings.bios_path[0] = 0;
  lm_persist_setup_sidecars(model.get());
  EXPECT_TRUE(file_exists(cwd.file("bios.cfg")));
  EXPECT_EQ(s_calls, 2);
  model->descriptor.sidecars_by_host = false;
  lm_persist_setup_sidecars(model.get());
  EXPECT_FALSE(file_exists(cwd.file("bios.cfg")));
}

}  // namespace
