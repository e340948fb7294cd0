// The entry call with a fake window and frame loop installed in the seam: the whole order of a
// launcher run, launcher-window.ini, what flows back to the host for each action, the relaunch
// executable; then the netplay handoff against a fake service table: its status files, each
// failure text, and the environment variable cleared afterwards.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "launcher/launcher_files.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_ng_capi.h"
#include "launcher/launcher_platform_sdl2.h"
#include "launcher/launcher_seam.h"
#include "launcher/launcher_settings.h"
#include "launcher/launcher_theme.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace {

// ---- The fake window and frame loop ----

struct FakeRun {
  std::vector<std::string> calls;
  bool open_fails = false;
  bool selftest_runs = false;
  int action = kActionPlay;
  int logical_width = 1280, logical_height = 720;  // the size the player left the window at
  std::string patched_rom;                          // a prepared patch the frame loop leaves
  std::string relaunch_exe;
  bool settle_match = false;                        // the lobby settles a match during the run
  int volume_seen_at_start = -1;
  bool snes_seen = false;
};
FakeRun* s_run = nullptr;

const LauncherSeam kFakeSeam = {
    []() {
      s_run->calls.push_back("selftest");
      return s_run->selftest_runs ? 1 : 0;
    },
    [](const char* label) { s_run->calls.push_back(std::string("mark ") + label); },
    [](LauncherPlatform* platform, const char* title, int width, int height) {
      s_run->calls.push_back("open " + std::string(title) + " " + std::to_string(width) + "x" + std::to_string(height));
      if (s_run->open_fails) return 0;
      platform->logical_width = width;
      platform->logical_height = height;
      return 1;
    },
    [](LauncherPlatform*, const char* path) { s_run->calls.push_back(std::string("icon ") + (path ? path : "-")); },
    [](LauncherPlatform*) { s_run->calls.push_back("close"); },
    [](int quit) { s_run->calls.push_back("quit_sdl " + std::to_string(quit)); },
    [](LauncherModel*, const char* config, const char* binds) {
      s_run->calls.push_back(std::string("binds ") + (config ? config : "-") + " " + (binds ? binds : "-"));
    },
    [](LauncherTheme* out, const char* code) {
      s_run->calls.push_back(std::string("theme ") + (code ? code : "-"));
      out->font_size = 18;
      return out;
    },
    [](LauncherPlatform* platform, LauncherModel* model, const LauncherTheme* theme) {
      s_run->calls.push_back("run " + std::to_string(int(theme->font_size)));
      s_run->volume_seen_at_start = model->settings.volume;
      s_run->snes_seen = model->console_is_snes;
      // The player edits a setting, maybe prepares a patch, resizes the window and leaves.
      model->settings.volume = 55;
      snprintf(model->patched_rom_path, sizeof(model->patched_rom_path), "%s", s_run->patched_rom.c_str());
      snprintf(model->relaunch_exe, sizeof(model->relaunch_exe), "%s", s_run->relaunch_exe.c_str());
      if (s_run->settle_match) memset(model->settings.netplay_match, 0x77, sizeof(model->settings.netplay_match));
      platform->logical_width = s_run->logical_width;
      platform->logical_height = s_run->logical_height;
      model->action = s_run->action;
      return model->action;
    },
    nullptr,  // the Zapper switches: no bindings layer in these runs
};

class LauncherEntry : public testing::Test {
 public:
  void SetUp() override {
    s_run = &run;
    saved_seam = *launcher_seam();
    launcher_seam_install(&kFakeSeam);
    lm_set_exe_path_for_tests((exe.path() + "/quarrelfield").c_str());
    config_path = dir.file("config.ini");
    cfg.console_name = "SUPER NINTENDO";
    cfg.config_path = config_path.c_str();
    cfg.icon_path = "icon.png";
    settings.volume = 30;
    memset(settings.netplay_match, 0x77, sizeof(settings.netplay_match));
  }
  void TearDown() override {
    launcher_seam_install(&saved_seam);
    lm_set_exe_path_for_tests(nullptr);
    s_run = nullptr;
  }
  int enter(const char* rom_path = nullptr, const VexlinLauncherCConfig* record = nullptr, bool use_record = true) {
    out_rom[0] = '?';
    out_rom[1] = 0;
    return vexlin_launcher_run_window(nullptr, &settings, use_record ? (record ? record : &cfg) : nullptr, "ignored",
                                      rom_path, out_rom, sizeof(out_rom));
  }
  std::string window_file() { return dir.file("launcher-window.ini"); }

  TempDir dir, exe, cwd;
  ScopedCwd in_cwd{cwd.path()};
  FakeRun run;
  LauncherSeam saved_seam{};
  std::string config_path;
  VexlinLauncherCConfig cfg{};
  LauncherSettings settings{};
  char out_rom[600];
};

TEST_F(LauncherEntry, CallOrderOfAWholeRun) {
  write_text_file(config_path, "[Sound]\nVolume = 40\n");
  cfg.binds_path = "keys.ini";
  std::string rom = dir.write("game.sfc", std::string(2048, 'x'));
  ASSERT_EQ(enter(rom.c_str()), 0);
  const std::vector<std::string> expected = {
      "selftest",
      "mark vlx:run_window:enter",
      "open Launcher 1100x880",
      "icon icon.png",
      "binds " + config_path + " keys.ini",
      "mark vlx:model+binds_ready",
      "theme -",
      "run 18",
      "close",
      "mark vlx:platform_closed",
  };
  EXPECT_EQ(run.calls, expected);
  EXPECT_EQ(run.volume_seen_at_start, 40);  // config.ini was read before the model was built
  EXPECT_TRUE(run.snes_seen);
  // The working settings came back, and the changed row went to config.ini.
  EXPECT_EQ(settings.volume, 55);
  EXPECT_EQ(read_file_text(config_path), "[Sound]\nVolume = 55\n");
  EXPECT_STREQ(out_rom, rom.c_str());
  // No identity: any readable ROM is remembered.
  EXPECT_EQ(read_file_text(cwd.file("rom.cfg")), rom + "\n");
  EXPECT_EQ(read_file_text(exe.file("rom.cfg")), rom + "\n");
  EXPECT_EQ(read_file_text(window_file()), "# Launcher dimensions in logical UI units.\nlogical_width=1280\nlogical_height=720\n");
}

// A host that writes config.ini itself after the launcher gets the changed rows handed over, and
// the file is left as it was; a later call that changes nothing leaves nothing to take.
TEST_F(LauncherEntry, AHostThatWritesTheFileGetsTheChangedRows) {
  write_text_file(config_path, "[Sound]\nVolume = 40\n");
  struct stat before {};
  ASSERT_EQ(stat(config_path.c_str(), &before), 0);
  cfg.settings_by_host = 1;
  ASSERT_EQ(enter(), 0);
  EXPECT_EQ(settings.volume, 55);
  EXPECT_EQ(read_file_text(config_path), "[Sound]\nVolume = 40\n");
  struct stat after {};
  ASSERT_EQ(stat(config_path.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  const std::vector<ConfigIniEdit> edits = launcher_settings_take_handed_over().edits;
  ASSERT_EQ(edits.size(), 1u);
  EXPECT_EQ(edits[0].section, "Sound");
  EXPECT_EQ(edits[0].key, "Volume");
  EXPECT_EQ(edits[0].value, "55");
  EXPECT_TRUE(launcher_settings_take_handed_over().edits.empty());

  write_text_file(config_path, "[Sound]\nVolume = 55\n");
  ASSERT_EQ(enter(), 0);
  EXPECT_TRUE(launcher_settings_take_handed_over().edits.empty());
}

TEST_F(LauncherEntry, SelfTestAndNoWindowEndTheCallEarly) {
  run.selftest_runs = true;
  EXPECT_EQ(enter(), 2);
  EXPECT_EQ(run.calls, std::vector<std::string>{"selftest"});
  run = FakeRun();
  run.open_fails = true;
  write_text_file(config_path, "[Sound]\nVolume = 40\n");
  EXPECT_EQ(enter(), 2);
  EXPECT_EQ(settings.volume, 30);  // untouched
  EXPECT_EQ(run.calls.back(), "open Launcher 1100x880");
  EXPECT_STREQ(out_rom, "?");
  // With the initial table, as in this build until the window layer exists.
  launcher_seam_install(nullptr);
  EXPECT_EQ(enter(), 2);
}

TEST_F(LauncherEntry, WindowSizeFile) {
  struct SizeCase {
    const char* name;
    const char* text;
    const char* opened;
  };
  const std::string long_line = "logical_width=1280" + std::string(300, ' ') + "\nlogical_height=800\n";
  const SizeCase cases[] = {
      {"both valid", "logical_width=1280 \nlogical_height=800\r\n", "open Launcher 1280x800"},
      {"a width of 199", "logical_width=199\nlogical_height=800\n", "open Launcher 1100x880"},
      {"900 followed by a letter", "logical_width=900x\nlogical_height=800\n", "open Launcher 1100x880"},
      {"the height missing", "logical_width=1280\n", "open Launcher 1100x880"},
      {"comments and other keys", "# x\nwidth=5\nlogical_width=16384\nlogical_height=200\n", "open Launcher 16384x200"},
      {"a line over 255 bytes", long_line.c_str(),
       "open Launcher 1100x880"},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.name);
    run = FakeRun();
    write_text_file(window_file(), c.text);
    run.logical_width = 150;  // too small to be written back: the file stays
    enter();
    EXPECT_EQ(run.calls[2], c.opened);
    EXPECT_EQ(read_file_text(window_file()), c.text);
  }
  EXPECT_EQ(launcher_window_dimension("1280\t\r\n"), 1280);
  EXPECT_EQ(launcher_window_dimension("16385"), 0);
  EXPECT_EQ(launcher_window_dimension(""), 0);
  EXPECT_EQ(launcher_window_dimension("99999999999999999999999"), 0);
}

TEST_F(LauncherEntry, WindowSizeFileLocation) {
  // A config path without a separator: the file goes to the working directory.
  cfg.config_path = "config.ini";
  enter();
  EXPECT_TRUE(file_exists(cwd.file("launcher-window.ini")));
  // No record: no file, no settings, bindings without paths.
  remove(cwd.file("launcher-window.ini").c_str());
  run = FakeRun();
  enter(nullptr, nullptr, false);
  EXPECT_FALSE(file_exists(cwd.file("launcher-window.ini")));
  EXPECT_EQ(run.calls[3], "binds - -");
  EXPECT_FALSE(run.snes_seen);
  // A folder so long that the name would not fit: no file.
  std::string deep = dir.path() + "/" + std::string(200, 'a');
  for (int i = 0; i < 4; i++) deep += "/" + std::string(200, 'b');
  const std::string deep_config = deep + "/config.ini";
  cfg.config_path = deep_config.c_str();
  run = FakeRun();
  enter();
  EXPECT_EQ(run.calls[2], "open Launcher 1100x880");
}

TEST_F(LauncherEntry, UnreadableWindowFileIsLeftAlone) {
  ASSERT_EQ(mkfifo(window_file().c_str(), 0600), 0);
  enter();
  struct stat info;
  ASSERT_EQ(lstat(window_file().c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  EXPECT_EQ(run.calls[2], "open Launcher 1100x880");
}

TEST_F(LauncherEntry, InGameLauncherDoesNotReloadConfig) {
  write_text_file(config_path, "[Sound]\nVolume = 40\n");
  cfg.in_game = 1;
  enter();
  EXPECT_EQ(run.volume_seen_at_start, 30);
}

TEST_F(LauncherEntry, ActionsAndWhatComesBack) {
  // Play with nothing chosen, no sidecar and no host path: an empty ROM.
  EXPECT_EQ(enter(nullptr), 0);
  EXPECT_STREQ(out_rom, "");

  // Play with a host path that does not open and no sidecar: the model keeps it and hands it back.
  run = FakeRun();
  EXPECT_EQ(enter("/nowhere/game.sfc"), 0);
  EXPECT_STREQ(out_rom, "/nowhere/game.sfc");

  // Play with a prepared patch: the patched image is what runs, and a match the lobby settled
  // reaches the host.
  std::string rom = dir.write("game.sfc", std::string(2048, 'x'));
  run = FakeRun();
  run.patched_rom = "/cache/patched.sfc";
  run.settle_match = true;
  EXPECT_EQ(enter(rom.c_str()), 0);
  EXPECT_STREQ(out_rom, "/cache/patched.sfc");
  EXPECT_EQ(settings.netplay_match[0], 0x77);

  // Quit, and a window closed without an action, clear the match block and leave out_rom.
  for (int action : {kActionQuit, kActionNone}) {
    SCOPED_TRACE(action);
    run = FakeRun();
    run.action = action;
    run.settle_match = true;
    EXPECT_EQ(enter(rom.c_str()), 1);
    EXPECT_EQ(settings.netplay_match[0], 0);
    EXPECT_EQ(settings.netplay_match[247], 0);
    EXPECT_STREQ(out_rom, "?");
  }
}

TEST_F(LauncherEntry, RelaunchRecordsTheExecutable) {
  char exe_path[600];
  run.action = kActionRelaunch;
  run.relaunch_exe = "/opt/game/quarrelfield-new";
  run.settle_match = true;
  EXPECT_EQ(enter("/nowhere/game.sfc"), 3);
  EXPECT_STREQ(out_rom, "/nowhere/game.sfc");
  EXPECT_EQ(settings.netplay_match[0], 0x77);
  ASSERT_EQ(vexlin_launcher_relaunch_exe(exe_path, sizeof(exe_path)), 1);
  EXPECT_STREQ(exe_path, "/opt/game/quarrelfield-new");
  char small[8];
  ASSERT_EQ(vexlin_launcher_relaunch_exe(small, sizeof(small)), 1);
  EXPECT_STREQ(small, "/opt/ga");
  EXPECT_EQ(vexlin_launcher_relaunch_exe(nullptr, 10), 0);
  EXPECT_EQ(vexlin_launcher_relaunch_exe(exe_path, 0), 0);
  // The next call clears it, whatever it ends in.
  run = FakeRun();
  enter();
  EXPECT_EQ(vexlin_launcher_relaunch_exe(exe_path, sizeof(exe_path)), 0);
}

TEST_F(LauncherEntry, OverlongRomPathIsNotCutIntoTheHostsBuffer) {
  run.patched_rom = "/cache/a-rather-long-name.sfc";
  char small[16] = "?";
  EXPECT_EQ(vexlin_launcher_run_window(nullptr, &settings, &cfg, nullptr, nullptr, small, sizeof(small)), 0);
  EXPECT_STREQ(small, "");
}

TEST_F(LauncherEntry, PreserveSdlReachesTheWindowLayer) {
  vexlin_launcher_set_preserve_sdl(1);
  vexlin_launcher_set_preserve_sdl(0);
  EXPECT_EQ(run.calls, (std::vector<std::string>{"quit_sdl 0", "quit_sdl 1"}));
  EXPECT_EQ(equal("Super Nintendo", "SUPER NINTENDO"), 1);
  EXPECT_EQ(equal("SNES", "SUPER NINTENDO"), 0);
  EXPECT_EQ(equal(nullptr, ""), 0);
}

// ---- The netplay handoff ----

struct FakeService {
  int accept_result = 0;
  std::string refusal;
  std::string record_seen;
  int match_result = 1;
  int32_t settled = 1, slot = 1;
  uint32_t session = 4242;
  const char* last_error = nullptr;
  int launched = 0;
};
FakeService* s_service = nullptr;

int fake_clear_ok(void*, const char*) { return 1; }
int fake_clear_fails(void*, const char*) { return 0; }

class LauncherHandoff : public LauncherEntry {
 public:
  void SetUp() override {
    LauncherEntry::SetUp();
    record = dir.write("match.launch", "{\"lobby\":\"abc\"}");
    reset();
  }
  void TearDown() override {
    s_service = nullptr;
    LauncherEntry::TearDown();
  }
  void reset() {
    service = FakeService();
    s_service = &service;
    table = VexlinLauncherCNetplayCallbacks{};
    table.user = &service;
    table.accept_launch_record = [](void*, const char* text, char* error, int capacity) {
      s_service->record_seen = text;
      snprintf(error, size_t(capacity), "%s", s_service->refusal.c_str());
      return s_service->accept_result;
    };
    table.get_match_info = [](void*, void* block) {
      LauncherNetplayMatchHead head{s_service->settled, s_service->slot, s_service->session};
      memcpy(block, &head, sizeof(head));
      static_cast<uint8_t*>(block)[247] = 0xEE;
      return s_service->match_result;
    };
    table.last_error = [](void*) { return s_service->last_error; };
    table.match_launched = [](void*) { s_service->launched++; };
    cfg.netplay = &table;
    mods = VexlinLauncherCModProvider{};
    mods.clear_for_match = fake_clear_ok;
    cfg.mods = &mods;
    memset(settings.netplay_match, 0, sizeof(settings.netplay_match));
    remove((record + ".status").c_str());
  }
  int hand_off(const std::string& path, const char* rom = "/roms/game.sfc") {
    ScopedEnv env("VEXLIN_NETPLAY_LAUNCH", path.c_str());
    int result = enter(rom);
    EXPECT_EQ(getenv("VEXLIN_NETPLAY_LAUNCH"), nullptr);  // cleared for the rest of the process
    return result;
  }
  std::string status() { return read_file_text(record + ".status"); }
  static std::string failure(const std::string& why) { return "{\"ok\":false,\"why\":\"" + why + "\"}\n"; }

  FakeService service;
  VexlinLauncherCNetplayCallbacks table{};
  VexlinLauncherCModProvider mods{};
  std::string record;
};

TEST_F(LauncherHandoff, SuccessWritesTwelveBytesAndNoWindowOpens) {
  ASSERT_EQ(hand_off(record), 0);
  EXPECT_EQ(status(), "{\"ok\":true}\n");
  EXPECT_EQ(status().size(), 12u);
  EXPECT_EQ(service.record_seen, "{\"lobby\":\"abc\"}");
  EXPECT_EQ(service.launched, 1);
  EXPECT_STREQ(out_rom, "/roms/game.sfc");
  LauncherNetplayMatchHead head;
  memcpy(&head, settings.netplay_match, sizeof(head));
  EXPECT_EQ(head.session, 4242u);
  EXPECT_EQ(head.slot, 1);
  EXPECT_EQ(settings.netplay_match[247], 0xEE);
  EXPECT_EQ(run.calls, std::vector<std::string>{"selftest"});
  // Without a ROM from the host the ROM to run is empty.
  reset();
  ASSERT_EQ(hand_off(record, nullptr), 0);
  EXPECT_STREQ(out_rom, "");
}

TEST_F(LauncherHandoff, FailureTextsAndTheirStatusFiles) {
  struct FailureCase {
    const char* name;
    std::function<void(LauncherHandoff&)> set;
    std::string why;
  };
  const FailureCase cases[] = {
      {"refused with a text that needs escaping",
       [](LauncherHandoff& t) {
         t.service.accept_result = 1;
         t.service.refusal = "bad \"seat\"\\\tnow";
       },
       "bad \\\"seat\\\"\\\\ now"},
      {"refused without a text", [](LauncherHandoff& t) { t.service.accept_result = -1; },
       "the game refused the launch record"},
      {"no match settled", [](LauncherHandoff& t) { t.service.settled = 0; }, "the game could not settle the match"},
      {"no match, with the service's reason",
       [](LauncherHandoff& t) {
         t.service.match_result = 0;
         t.service.last_error = "peer_timeout";
       },
       "the game could not settle the match: peer_timeout"},
      {"mods not cleared", [](LauncherHandoff& t) { t.mods.clear_for_match = fake_clear_fails; },
       "the game's mods could not be cleared for the match"},
      {"this build's null table", [](LauncherHandoff& t) { t.cfg.netplay = nullptr; },
       "this build of the game cannot start a match it did not negotiate itself; update the game"},
      {"a table without the match slot", [](LauncherHandoff& t) { t.table.get_match_info = nullptr; },
       "this build of the game cannot start a match it did not negotiate itself; update the game"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    reset();
    c.set(*this);
    EXPECT_EQ(hand_off(record), 1);
    EXPECT_EQ(status(), failure(c.why));
    EXPECT_EQ(settings.netplay_match[0], 0);
    EXPECT_EQ(service.launched, 0);
    EXPECT_EQ(run.calls, std::vector<std::string>{"selftest"});
    run = FakeRun();
  }
}

TEST_F(LauncherHandoff, RecordsThatCannotBeUsed) {
  // Empty, and one byte over 4 MiB (sparse, never read).
  for (off_t size : {off_t(0), off_t(4194305)}) {
    SCOPED_TRACE(size);
    reset();
    int fd = open(record.c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, size), 0);
    close(fd);
    EXPECT_EQ(hand_off(record), 1);
    EXPECT_EQ(status(), failure("the launch record " + record + " is empty or too large"));
    EXPECT_EQ(service.record_seen, "");
  }
  // Exactly 4 MiB is taken.
  reset();
  ASSERT_TRUE(write_text_file(record, std::string(4194304, 'r')));
  EXPECT_EQ(hand_off(record), 0);
  EXPECT_EQ(service.record_seen.size(), 4194304u);
  // Missing.
  reset();
  std::string missing = dir.file("gone.launch");
  EXPECT_EQ(hand_off(missing), 1);
  EXPECT_EQ(read_file_text(missing + ".status"), failure("cannot read the launch record " + missing));
}

TEST_F(LauncherHandoff, OverlongRecordPathFailsWithoutAStatusFileUnderACutName) {
  // A path over 1,023 bytes whose first 1,023 bytes name a real record: cut, it would be read.
  std::string long_path = dir.path();
  while (long_path.size() + 201 < 1023) {
    long_path += "/" + std::string(200, 'd');
    ASSERT_EQ(mkdir(long_path.c_str(), 0700), 0);
  }
  long_path += "/" + std::string(1023 - long_path.size() - 1, 'r');
  ASSERT_EQ(long_path.size(), 1023u);
  ASSERT_TRUE(write_text_file(long_path, "{}"));
  std::string longer = long_path + "x";
  EXPECT_EQ(hand_off(longer), 1);
  EXPECT_EQ(service.record_seen, "");
  EXPECT_FALSE(file_exists(long_path + ".status"));
  // At 1,023 bytes it is used.
  reset();
  EXPECT_EQ(hand_off(long_path), 0);
  EXPECT_EQ(read_file_text(long_path + ".status"), "{\"ok\":true}\n");
}

}  // namespace
