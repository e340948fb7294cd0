// The host's records for the launcher and the way edited settings come back: the value mappings
// in both directions, what reaches config.ini, and the reasons a resume needs a restart.
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/config_rows.h"
#include "host/config_schema.h"
#include "host/game_host.h"
#include "host/host_commands.h"
#include "host/host_control.h"
#include "host/host_main.h"
#include "host/host_renderer.h"
#include "host/launcher_handoff.h"
#include "host/tzk_config.h"
#include "host/tzk_config_keys.h"
#include "host/tzk_config_writer.h"
#include "launcher/launcher_ng_capi.h"
#include "launcher/launcher_setting_columns.h"
#include "launcher/launcher_settings.h"
#include "mods/mod_model.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace {

struct HandoffFixture : ::testing::Test {
  void SetUp() override {
    ConfigResetForTests();
    saved_game_ = g_game;
    memset(&game_, 0, sizeof(game_));
    game_.display_name = "Quarrelfield";
    game_.region = "USA";
    game_.players = 2;
    game_.offers_aspect = 1;
    game_.offers_shader = 1;
    g_game = &game_;
  }
  void TearDown() override {
    g_game = saved_game_;
    ConfigResetForTests();
  }
  const GameHostDescriptor* saved_game_ = nullptr;
  GameHostDescriptor game_;
  LauncherSettings settings_;
  VexlinLauncherCConfig config_;
};

}  // namespace

TEST_F(HandoffFixture, SettingsComeFromTheConfiguration) {
  struct Case {
    int vsync_config, vsync_launcher;
  } vsyncs[] = {{0, 2}, {1, 1}, {2, 3}};
  for (const Case& c : vsyncs) {
    g_config.VSync = uint8_t(c.vsync_config);
    g_config.GamepadDeadzone = 3277;
    g_config.WindowScale = 0;
    g_config.DisplayAspect = 5;
    g_config.EnableGamepad[0] = 1;
    g_config.EnableGamepad[1] = 1;
    BuildLauncherConfig(&settings_, &config_, nullptr, 0);
    EXPECT_EQ(settings_.vsync, c.vsync_launcher);
    EXPECT_EQ(settings_.deadzones[0], 10);
    EXPECT_EQ(settings_.window_scale, 2);
    EXPECT_EQ(settings_.display_aspect, 0);
  }
  EXPECT_STREQ(config_.game_name, "Quarrelfield");
  EXPECT_STREQ(config_.region, "(USA)");
  EXPECT_STREQ(config_.console_name, "SUPER NINTENDO");
  EXPECT_STREQ(config_.media_word, "ROM");
  EXPECT_EQ(config_.aspect_count, 3);
  EXPECT_STREQ(config_.aspect_label, "Display aspect");
  EXPECT_EQ(config_.in_game, 0);
  EXPECT_NE(config_.describe_rom, nullptr);
  EXPECT_NE(std::string(config_.requirement_hint).find("Headered (.smc)"), std::string::npos);
  BuildLauncherConfig(&settings_, &config_, nullptr, 1);
  EXPECT_EQ(config_.in_game, 1);
}

// Without the mod runtime the launcher learns why, in a player's words for this build's missing
// identity, else with the runtime's reason (once, without its own "Mods are unavailable: ").
TEST_F(HandoffFixture, WhyModsAreUnavailableReachesTheLauncher) {
  Ostraveil::state() = Ostraveil::Runtime();  // no catalog: no provider
  const std::string advice = "\n\nMend or remove what it names, then start the game again.";
  struct Case {
    bool identity;
    const char* reason;
    std::string says;
  } cases[] = {
      {false, "invalid SNES mod target identity",
       "Mods are off in this build: it carries no stock-ROM identity (the SHA-256 of the dump the game was translated "
       "from), and every mod package is checked against it."},
      {true, "/game/mods/preloaded/packages/a/1.0/manifest.toml: invalid manifest line 12",
       "Mods are unavailable: /game/mods/preloaded/packages/a/1.0/manifest.toml: invalid manifest line 12" + advice},
      {true, "Mods are unavailable: permission denied", "Mods are unavailable: permission denied" + advice},
  };
  for (const Case& c : cases) {
    LauncherNoteModsUnavailable(c.identity, c.reason);
    BuildLauncherConfig(&settings_, &config_, nullptr, 0);
    EXPECT_EQ(config_.mods, nullptr);
    ASSERT_NE(config_.mods_unavailable, nullptr) << c.reason;
    EXPECT_EQ(config_.mods_unavailable, c.says);
  }
  LauncherForgetModsUnavailableForTests();
  BuildLauncherConfig(&settings_, &config_, nullptr, 0);
  EXPECT_EQ(config_.mods_unavailable, nullptr);
}

// The sources the launcher shows and hands back. Player 1 without a source in the file plays
// from the keyboard, as the game loop has it without the launcher: EnableGamepad1 (on in the
// config.ini a fresh install writes) only lets a controller take the seat as well. Read as
// "gamepad", it put every keyboard player of a fresh install on a controller they did not have.
TEST_F(HandoffFixture, PlayerSourcesKeepTheKeyboardUnlessAFileChoseOtherwise) {
  struct Case {
    const char* name;
    const char* file;
    int player1, player2;
  };
  const Case cases[] = {
      {"the default config.ini", nullptr, 1, 2},
      {"no controller seats", "[GamepadMap]\nEnableGamepad1 = false\nEnableGamepad2 = false\n", 1, 0},
      {"the gamepad chosen in the launcher", "[Controller]\nSourceP1 = 2\nSourceP2 = 1\n", 2, 1},
      {"player 1 turned off", "[Controller]\nSourceP1 = 0\n", 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConfigResetForTests();
    TempDir dir;
    const std::string path = dir.write("config.ini", c.file ? c.file : ConfigDefaultText(nullptr, true));
    testing::internal::CaptureStdout();
    ParseConfigFile(path.c_str());
    testing::internal::GetCapturedStdout();
    BuildLauncherConfig(&settings_, &config_, path.c_str(), 0);
    EXPECT_EQ(settings_.sources[0], c.player1);
    EXPECT_EQ(settings_.sources[1], c.player2);
    EXPECT_EQ(settings_.sources[2], 0);
    // Handed back unchanged, the game reads the keyboard for a keyboard player 1.
    ApplyLauncherSettings(&settings_, path.c_str());
    EXPECT_EQ(g_config.SourceP[0], c.player1);
  }
}

TEST_F(HandoffFixture, EditedSettingsReachConfigIni) {
  TempDir dir;
  std::string path = dir.write("config.ini", "[General]\nSkipLauncher = 0\n");
  g_config.GamepadDeadzone = 3277;
  BuildLauncherConfig(&settings_, &config_, path.c_str(), 0);
  struct Case {
    int vsync_launcher, vsync_config;
  } vsyncs[] = {{2, 0}, {3, 2}, {1, 1}, {7, 1}};
  for (const Case& c : vsyncs) {
    settings_.vsync = c.vsync_launcher;
    settings_.volume = 130;
    settings_.enable_audio = 0;
    settings_.sources[1] = 2;
    ApplyLauncherSettings(&settings_, path.c_str());
    EXPECT_EQ(g_config.VSync, c.vsync_config) << c.vsync_launcher;
    EXPECT_EQ(g_config.Volume, 100);
    EXPECT_EQ(g_config.GamepadDeadzone, 3277);  // 10 % goes back as it came
    EXPECT_EQ(g_config.EnableGamepad[1], 1);
    EXPECT_EQ(g_config.EnableAudio, 0);
  }
  std::string text = read_file_text(path);
  EXPECT_NE(text.find("EnableAudio = 0"), std::string::npos) << text;
}

// PLAY writes config.ini once: the launcher hands the rows the player changed to the host, whose
// write carries them with its own (a launcher-only row among them), and leaves the file alone.
TEST_F(HandoffFixture, TheLaunchersRowsAndTheHostsAreWrittenTogether) {
  TempDir dir;
  std::string path = dir.write("config.ini", "[GamepadMap]\n# the second pad\nDeadzoneP2 = 10\n");
  BuildLauncherConfig(&settings_, &config_, path.c_str(), 0);
  EXPECT_EQ(config_.settings_by_host, 1);
  LauncherSettings baseline = settings_;
  settings_.deadzones[1] = 25;
  settings_.window_scale = 4;
  launcher_settings_save(&settings_, &baseline, &config_);
  EXPECT_EQ(read_file_text(path), "[GamepadMap]\n# the second pad\nDeadzoneP2 = 10\n");
  ApplyLauncherSettings(&settings_, path.c_str());
  const std::string text = read_file_text(path);
  EXPECT_EQ(text.rfind("[GamepadMap]\n# the second pad\nDeadzoneP2 = 25\n", 0), 0u) << text;
  EXPECT_NE(text.find("WindowScale = 4\n"), std::string::npos) << text;
  EXPECT_TRUE(launcher_settings_take_handed_over().edits.empty());
}

// Fullscreen chosen in the in-game launcher and refused by the window system: config.ini already
// holds the choice, so the setting goes back to the window the game still has and is written so
// at exit; the launcher, opened again, shows a window.
TEST_F(HandoffFixture, AFullscreenTheWindowSystemRefusedGoesBackToTheWindow) {
  TempDir dir;
  ScopedCwd here(dir.path());  // the live apply re-reads keybinds.ini beside the program
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  HostCommandResetForTests();
  g_window = SDL_CreateWindow("test", 0, 0, 320, 240, SDL_WINDOW_RESIZABLE);
  ASSERT_NE(g_window, nullptr) << SDL_GetError();
  for (bool refused : {true, false}) {
    SCOPED_TRACE(refused ? "refused" : "taken");
    HostSetWindowFullscreenForTests(refused ? +[](SDL_Window*, uint32_t) { return -1; }
                                            : +[](SDL_Window*, uint32_t) { return 0; });
    const Config before = g_config;
    g_config.Fullscreen = 1;
    g_config_dirty = false;
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    ApplyLiveSettings(&before);
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_config.Fullscreen, refused ? 0 : 1);
    if (refused) {
      EXPECT_TRUE(g_config_dirty) << "config.ini holds the launcher's choice until the exit rewrites it";
    }
    EXPECT_EQ(g_win_flags & SDL_WINDOW_FULLSCREEN_DESKTOP, refused ? 0u : uint32_t(SDL_WINDOW_FULLSCREEN_DESKTOP))
        << "the hotkey toggles from the window as it is";
    BuildLauncherConfig(&settings_, &config_, nullptr, 1);
    EXPECT_EQ(settings_.fullscreen, refused ? 0 : 1);
    g_config.Fullscreen = 0;
    g_win_flags = SDL_WINDOW_RESIZABLE;
  }
  HostSetWindowFullscreenForTests(nullptr);
  SDL_DestroyWindow(g_window);
  g_window = nullptr;
  HostCommandResetForTests();
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// A resume from the in-game launcher hands the back end the swap interval and keeps the VSync
// setting: the interval used to go through ostraveil_set_vsync, so adaptive (-1) and a frame
// delay turned off (0) came back as VSync off, written to config.ini at exit.
TEST_F(HandoffFixture, AResumeKeepsTheVSyncSetting) {
  TempDir dir;
  ScopedCwd here(dir.path());  // the live apply re-reads keybinds.ini beside the program
  const RendererFuncs saved = g_renderer_funcs;
  g_renderer_funcs = RendererFuncs{};
  static int s_interval;
  g_renderer_funcs.SetVSync = [](int interval) { s_interval = interval; };
  const struct {
    uint8_t vsync;
    uint8_t no_frame_delay;
    int interval;
  } cases[] = {{kVSyncAdaptive, 0, -1}, {kVSyncOn, 0, 1}, {kVSyncOn, 1, 0}, {kVSyncOff, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.vsync) * 10 + c.no_frame_delay);
    g_config.VSync = c.vsync;
    g_config.DisableFrameDelay = c.no_frame_delay;
    const Config before = g_config;
    s_interval = 99;
    testing::internal::CaptureStdout();
    ApplyLiveSettings(&before);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(s_interval, c.interval);
    EXPECT_EQ(g_config.VSync, c.vsync);
  }
  g_renderer_funcs = saved;
}

TEST_F(HandoffFixture, EachSideReadsTheVSyncTheOtherWrote) {
  // The host and the launcher spell VSync in config.ini each with their own words and number it
  // each their own way; a choice written by one side must come back as the same choice on the
  // other. A value neither side knows counts as on.
  TempDir dir;
  const std::string path = dir.file("config.ini");
  struct Choice {
    uint8_t host;
    int launcher;
  } choices[] = {
      {kVSyncOff, kLauncherVSyncOff}, {kVSyncOn, kLauncherVSyncOn}, {kVSyncAdaptive, kLauncherVSyncAdaptive}};
  for (const Choice& c : choices) {
    SCOPED_TRACE(int(c.host));
    unlink(path.c_str());
    g_config.VSync = c.host;
    ASSERT_TRUE(WriteConfigFile(path.c_str()));
    BuildLauncherConfig(&settings_, &config_, path.c_str(), 0);
    EXPECT_EQ(settings_.vsync, c.launcher);
    LauncherSettings read = settings_;
    read.vsync = 0;
    launcher_settings_load(&read, &config_);
    EXPECT_EQ(read.vsync, c.launcher);

    LauncherSettings written = settings_, baseline = settings_;
    baseline.vsync = 0;
    written.vsync = c.launcher;
    write_text_file(path, "[Graphics]\n");
    config_.settings_by_host = 0;  // the launcher's own write
    launcher_settings_save(&written, &baseline, &config_);
    g_config.VSync = 9;
    testing::internal::CaptureStderr();
    ParseConfigFile(path.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(g_config.VSync, c.host);
  }
  g_config.VSync = 9;
  BuildLauncherConfig(&settings_, &config_, path.c_str(), 0);
  EXPECT_EQ(settings_.vsync, kLauncherVSyncOn);
  settings_.vsync = 0;
  ApplyLauncherSettings(&settings_, path.c_str());
  EXPECT_EQ(g_config.VSync, kVSyncOn);
}

TEST_F(HandoffFixture, RestartReasons) {
  TempDir dir;
  std::string a = dir.write("a.sfc", "same bytes");
  std::string b = dir.write("b.sfc", "same bytes");
  std::string c = dir.write("c.sfc", "other bytes");
  Config before = g_config, after = g_config;
  EXPECT_EQ(LauncherRestartReason(&before, &after, a.c_str(), b.c_str(), false), nullptr);  // same dump elsewhere
  EXPECT_EQ(LauncherRestartReason(&before, &after, a.c_str(), "", false), nullptr);
  EXPECT_STREQ(LauncherRestartReason(&before, &after, a.c_str(), c.c_str(), false), "a different ROM");
  after.Volume = before.Volume + 10;
  after.WindowScale = uint8_t(before.WindowScale + 1);
  EXPECT_EQ(LauncherRestartReason(&before, &after, a.c_str(), a.c_str(), false), nullptr);  // live settings
  after = before;
  after.EnableAudio = !before.EnableAudio;
  EXPECT_STREQ(LauncherRestartReason(&before, &after, a.c_str(), a.c_str(), false), "audio output");
  after = before;
  after.OutputMethod = before.OutputMethod == kOutputOpenGL ? kOutputSdl : kOutputOpenGL;
  EXPECT_STREQ(LauncherRestartReason(&before, &after, a.c_str(), a.c_str(), false), "the renderer");
  after = before;
  snprintf(after.Renderer, sizeof(after.Renderer), "software");
  EXPECT_STREQ(LauncherRestartReason(&before, &after, a.c_str(), a.c_str(), false), "the renderer");
  after = before;
  after.AudioFreq = uint16_t(before.AudioFreq == 48000 ? 44100 : 48000);
  EXPECT_STREQ(LauncherRestartReason(&before, &after, a.c_str(), a.c_str(), false), "the audio rate");
  after = before;
  EXPECT_STREQ(LauncherRestartReason(&before, &after, a.c_str(), a.c_str(), true), "the mods");
  EXPECT_TRUE(lps_streq_ci("SNES"));
  EXPECT_FALSE(lps_streq_ci("snes9"));
  EXPECT_FALSE(lps_streq_ci(nullptr));
}

// The mod choices changed when state.toml differs after the in-game launcher in presence, size
// or bytes; rewriting the same bytes is no change, and an empty file is not an absent one.
TEST(HandoffModState, ChangesThatCountAsNewModChoices) {
  TempDir dir;
  const std::string path = dir.file("state.toml");
  struct Row {
    const char* name;
    const char* before;  // null: no file
    const char* after;
    bool changed;
  };
  const Row rows[] = {
      {"absent both times", nullptr, nullptr, false},
      {"same bytes written again", "[mods]\na = 1\n", "[mods]\na = 1\n", false},
      {"created", nullptr, "[mods]\n", true},
      {"deleted", "[mods]\n", nullptr, true},
      {"same size, other bytes", "[mods]\na = 1\n", "[mods]\na = 2\n", true},
      {"grown", "[mods]\n", "[mods]\nb = 1\n", true},
      {"emptied", "[mods]\n", "", true},
      {"empty file created", nullptr, "", true},
  };
  for (const Row& row : rows) {
    unlink(path.c_str());
    if (row.before) dir.write("state.toml", row.before);
    LauncherModState before = LauncherModStateRead(path.c_str());
    EXPECT_EQ(before.present, row.before != nullptr) << row.name;
    unlink(path.c_str());
    if (row.after) dir.write("state.toml", row.after);
    EXPECT_EQ(LauncherModStateChanged(before, path.c_str()), row.changed) << row.name;
  }
  // Without mods there is no path: nothing to compare and never a change.
  EXPECT_FALSE(LauncherModStateRead("").present);
  EXPECT_FALSE(LauncherModStateRead(nullptr).present);
  EXPECT_FALSE(LauncherModStateChanged(LauncherModStateRead(nullptr), nullptr));
}

namespace {

// The columns of a line of host/config_rows.h that the hand-off goes by.
struct RowSides {
  const ConfigSetting* setting;
  ConfigField host;
  ConfigHandOff handoff;
  ConfigApply apply;
};
#define QF_ROW_SIDES(name, schema, host, launcher, handoff, apply, page) \
  RowSides{&config_schema::name, ConfigHostColumnOf(config_schema::name).field, handoff, apply},
const RowSides kRowSides[] = {QF_CONFIG_ROWS(QF_ROW_SIDES)};
#undef QF_ROW_SIDES

bool is_text(const ConfigField& f) { return f.type == kFieldText || f.type == kFieldFileText; }

std::string host_value(const ConfigField& f) {
  if (!is_text(f)) return std::to_string(ConfigFieldNumber(g_config, f));
  const char* text = ConfigFieldText(g_config, f);
  return text ? text : "";
}

// Values of config.ini for a row other than its default, in the order to try them. A renderer is
// used only with the output method it belongs to, so that line comes with it.
std::vector<std::string> other_values(const ConfigSetting& s) {
  std::vector<std::string> out;
  auto add = [&](long long v) {
    if (v == s.default_value || (s.zero_is_unset && v == 0)) return;
    char text[64];
    ConfigSettingFormat(s, v, text, sizeof(text));
    out.push_back(text);
  };
  if (&s == &config_schema::kRenderer) return {"opengl\nOutputMethod = OpenGL"};
  if (s.kind == kValueText) return {"assets/shaders/crt.glslp"};
  if (&s == &config_schema::kGamepadDeadzone) return {std::to_string(ConfigDeadzoneAxisUnits(20))};
  if (s.kind == kValueFlag) add(!s.default_value);
  if (s.words)
    for (int i = 0; i < s.words->count; i++) add(s.words->list[i].value);
  if (s.offered)
    for (int i = 0; i < s.offered->count; i++) add(s.offered->values[i]);
  if (s.kind == kValueNumber) {
    add(s.range.high);
    add(s.range.low);
    for (long long v = s.range.low; s.range.high - s.range.low <= 16 && v <= s.range.high; v++) add(v);
  }
  return out;
}

}  // namespace

// Every setting with a field on both sides of the hand-off crosses both ways: a value config.ini
// gives the host reaches the launcher's field, and the launcher's field, changed by the player,
// comes back as that value. A row without a copy either way leaves the host at the default.
TEST_F(HandoffFixture, EveryRowWithAFieldOnBothSidesCrossesBothWays) {
  game_.players = 8;
  game_.offers_rewind = 1;
  TempDir dir;
  const std::string path = dir.file("config.ini");
  auto build = [&](const std::string& text, LauncherSettings* s) {
    ConfigResetForTests();
    write_text_file(path, text);
    testing::internal::CaptureStderr();
    ParseConfigFile(path.c_str());
    testing::internal::GetCapturedStderr();
    BuildLauncherConfig(s, &config_, path.c_str(), 0);
  };
  int crossed = 0;
  for (const RowSides& row : kRowSides) {
    const ConfigSetting& s = *row.setting;
    const LauncherColumn& launcher = LauncherColumnOf(s);
    const bool both = row.host.type != kFieldNone && launcher.field;
    SCOPED_TRACE(std::string(s.section) + " " + s.key);
    EXPECT_EQ(both, row.handoff != kHandNone) << "a field on both sides and a hand-off go together";
    EXPECT_TRUE(row.handoff == kHandNone || row.apply != kApplyNone) << "a row handed back says how it applies";
    if (!both) continue;
    LauncherSettings defaults, changed;
    build("", &defaults);
    std::string wanted;
    bool differs = false;
    for (const std::string& value : other_values(s)) {
      build("[" + std::string(s.section) + "]\n" + s.key + " = " + value + "\n", &changed);
      wanted = host_value(row.host);
      differs = memcmp(reinterpret_cast<const char*>(&changed) + launcher.offset,
                       reinterpret_cast<const char*>(&defaults) + launcher.offset, size_t(launcher.size)) != 0;
      if (differs) break;
    }
    ASSERT_TRUE(differs) << "no value of config.ini reached the launcher's field";
    build("", &defaults);
    ASSERT_NE(host_value(row.host), wanted);
    ApplyLauncherSettings(&changed, path.c_str());
    EXPECT_EQ(host_value(row.host), wanted);
    crossed++;
  }
  EXPECT_GE(crossed, 20);
}
