// The model: the console profile for every name the hosts use and the two fallbacks, the clamps
// and normalisations of initialisation as one table, where the start-up ROM comes from, the
// view switch, and restore-defaults with and without a defaults record.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "launcher/launcher_files.h"
#include "launcher/launcher_model.h"
#include "support/temp_dir.h"

namespace {

// Checks what the model works out from a host config, saved settings and a ROM path, by building a
// fresh model and reading its fields back. Most tests start from a zeroed config and set only the
// fields they are about, so a changed result points at those fields. init_model is the common
// path: it owns the new model, runs launcher_model_init on it and returns it, and either record or
// the path may be null. The ROM tests add a fixture that redirects the working directory and the
// executable path to temporary folders, since start-up looks for sidecar files in both. The view
// and defaults tests keep calling functions on one model, so their steps depend on the ones
// before.
std::unique_ptr<LauncherModel> init_model(const LauncherSettings* settings, const VexlinLauncherCConfig* cfg,
                                          const char* rom_path = nullptr) {
  std::unique_ptr<LauncherModel> model(new LauncherModel());
  launcher_model_init(model.get(), settings, cfg, rom_path);
  return model;
}

TEST(LauncherProfiles, EveryConsoleNameAndTheFallbacks) {
  struct NameCase {
    const char* name;
    const LauncherSystemProfile* expected;
  };
  // Several names contain one another: NINTENDO sits inside SUPER NINTENDO, NINTENDO 64 and
  // NINTENDO DS, and GAME BOY begins both GAME BOY COLOR and GAME BOY ADVANCE. A lookup that
  // accepted the short name as a partial match first would pick the wrong row. The last two
  // entries, an empty and an unknown name, land on the SNES row.
  const NameCase cases[] = {
      {"PLAYSTATION", &kSystemProfilePsx},
      {"SUPER NINTENDO", &kSystemProfileSnes},
      {"super nintendo", &kSystemProfileSnes},
      {"NINTENDO 64", &kSystemProfileN64},
      {"SEGA GENESIS", &kSystemProfileGenesis},
      {"Genesis", &kSystemProfileGenesis},
      {"GAME BOY ADVANCE", &kSystemProfileGba},
      {"NINTENDO ENTERTAINMENT SYSTEM", &kSystemProfileNes},
      {"NINTENDO", &kSystemProfileNes},
      {"FAMICOM", &kSystemProfileNes},
      {"FAMICOM DISK SYSTEM", &kSystemProfileNes},
      {"GAME BOY COLOR", &kSystemProfileGbc},
      {"GAME BOY", &kSystemProfileGb},
      {"NINTENDO DS", &kSystemProfileNds},
      {"MASTER SYSTEM", &kSystemProfile_smsgg},
      {"VIRTUAL BOY", &kSystemProfile_vb},
      {"", &kSystemProfileSnes},
      {"ATARI LYNX", &kSystemProfileSnes},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.name);
    VexlinLauncherCConfig cfg{};
    cfg.console_name = c.name;
    // Compares addresses, so the lookup has to return the shared profile object itself; an equal
    // copy would fail.
    EXPECT_EQ(launcher_profile_for(&cfg), c.expected);
  }
  EXPECT_EQ(launcher_profile_for(nullptr), &kSystemProfileSnes);
  // A host that names no known console but offers what only the PlayStation host offers.
  int VexlinLauncherCConfig::*psx_offers[] = {
      &VexlinLauncherCConfig::pad_mode_offered, &VexlinLauncherCConfig::window_size_offered,
      &VexlinLauncherCConfig::renderer_offered, &VexlinLauncherCConfig::uses_bios,
      &VexlinLauncherCConfig::internal_resolution_offered};
  // Each pass sets one offer in a fresh config, which shows that a single offer is enough. An
  // empty name alone gives the SNES row in the table above, so the offer is what turns the answer
  // to PlayStation.
  for (auto offer : psx_offers) {
    VexlinLauncherCConfig cfg{};
    cfg.console_name = "";
    cfg.*offer = 1;
    EXPECT_EQ(launcher_profile_for(&cfg), &kSystemProfilePsx);
  }
  // The SNES host offers a renderer choice too; its name decides.
  VexlinLauncherCConfig snes{};
  snes.console_name = "SUPER NINTENDO";
  snes.renderer_offered = 1;
  EXPECT_EQ(launcher_profile_for(&snes), &kSystemProfileSnes);
}

TEST(LauncherProfiles, SnesRowIsTheOneThisHostUses) {
  const LauncherSystemProfile& p = kSystemProfileSnes;
  EXPECT_STREQ(p.id, "snes");
  // An ASSERT because the loop below reads twelve buttons by index, which is only meaningful if
  // the row has them.
  ASSERT_EQ(p.pad_button_count, 12);
  const char* names[] = {"Up", "Down", "Left", "Right", "A", "B", "X", "Y", "L", "R", "Start", "Select"};
  for (int i = 0; i < 12; i++) {
    EXPECT_STREQ(p.pad_buttons[i].name, names[i]);
    // On this row the button's position, its code and its place in the binding order are the same
    // number, so Up is 0 and Select is 11. Reordering one list without the others breaks this.
    EXPECT_EQ(p.pad_buttons[i].code, i);
    EXPECT_EQ(p.bind_order[i], i);
  }
  EXPECT_EQ(p.max_players, 2);
  // The whole mask is compared, so switching any feature bit of the SNES row on or off means
  // changing this value too.
  EXPECT_EQ(p.feature_mask, 0xC7FFu);
  // Only the product is fixed: 3 by 4 and 2 by 6 would both pass, as long as there is one cell per
  // button.
  EXPECT_EQ(p.bind_grid_columns * p.bind_grid_rows, 12);
  EXPECT_EQ(p.file_pattern_count, 4);
  EXPECT_STREQ(p.file_label, "SNES ROM (.sfc .smc .fig .swc)");
  EXPECT_STREQ(p.settings_panels[2], "hotkeys");
  // The panel list ends with a null entry, here after three panels.
  EXPECT_EQ(p.settings_panels[3], nullptr);
  // Every row's lists end and its buttons fit the model's label tables.
  const LauncherSystemProfile* rows[] = {&kSystemProfileSnes, &kSystemProfilePsx, &kSystemProfileN64,
                                         &kSystemProfileGenesis, &kSystemProfileNes, &kSystemProfileGba,
                                         &kSystemProfileGbc, &kSystemProfileGb, &kSystemProfileNds,
                                         &kSystemProfile_smsgg, &kSystemProfile_vb};
  // The rows are listed by hand, so a new console profile gets these checks only once it is added
  // to the array above.
  for (const LauncherSystemProfile* row : rows) {
    SCOPED_TRACE(row->id);
    EXPECT_LE(row->pad_button_count, kLauncherBindInputs);
    EXPECT_STREQ(row->controller_panels[0], "controller_config");
    EXPECT_EQ(row->controller_panels[1], nullptr);
  }
}

// One row of the clamp table: set changes the config and settings before initialisation, holds
// judges the finished model, and name labels a failure.
struct ClampCase {
  const char* name;
  std::function<void(VexlinLauncherCConfig&, LauncherSettings&)> set;
  std::function<bool(const LauncherModel&)> holds;
};

TEST(LauncherModelInit, ClampsAndNormalisations) {
  // Static, so that the lambdas below can use the lists without capturing them.
  static const char* const kAspects[] = {"4:3", "8:7", "1:1"};
  static const char* const kViews[] = {"a", "b"};
  // Out-of-range values are handled in two ways, and the rows pin which one applies to each field.
  // Some go to the nearest limit: run-ahead 9 becomes 4, assist value 9 in a range of 2 to 6
  // becomes 6, and aspect 5 in a list of three becomes index 2. Others drop to a fixed value:
  // display view 2 of two views becomes 0, interpolation rate 100 becomes 0 and FMV filter 0
  // becomes 4.
  const ClampCase cases[] = {
      {"players 4 on SNES become 2", [](auto& c, auto&) { c.players = 4; },
       [](const LauncherModel& m) { return m.max_players == 2; }},
      {"players 0 mean 2", [](auto& c, auto&) { c.players = 0; c.console_name = "PLAYSTATION"; },
       [](const LauncherModel& m) { return m.max_players == 2; }},
      {"players 12 clamp to 8", [](auto& c, auto&) { c.players = 12; c.console_name = "PLAYSTATION"; },
       [](const LauncherModel& m) { return m.max_players == 8; }},
      {"default pad mode 5 clamps to 2 on every seat", [](auto& c, auto&) { c.default_pad_mode = 5; },
       [](const LauncherModel& m) { return m.settings.pad_modes[0] == 2 && m.settings.pad_modes[7] == 2; }},
      {"pak limit 9 clamps to 4", [](auto& c, auto&) { c.pak_limit = 9; },
       [](const LauncherModel& m) { return m.pak_limit == 4; }},
      {"assist count 12 clamps to 8", [](auto& c, auto&) { c.assist_count = 12; },
       [](const LauncherModel& m) { return m.assist_count == 8; }},
      {"assist pad seat outside the count", [](auto& c, auto&) { c.assist_count = 2; c.assist_pad_seat = 3; },
       [](const LauncherModel& m) { return m.assist_pad_seat == -1; }},
      {"assist pad seat is zero-based", [](auto& c, auto&) { c.assist_count = 2; c.assist_pad_seat = 2; },
       [](const LauncherModel& m) { return m.assist_pad_seat == 1; }},
      {"assist range and a value below 1",
       [](auto& c, auto& s) { c.assist_min = 0; c.assist_max = 1; s.assist_value = 0; },
       [](const LauncherModel& m) { return m.assist_min == 2 && m.assist_max == 2 && m.settings.assist_value == 2; }},
      {"assist value above the range", [](auto& c, auto& s) { c.assist_min = 2; c.assist_max = 6; s.assist_value = 9; },
       [](const LauncherModel& m) { return m.settings.assist_value == 6; }},
      // Rewind values off the offered choices are the game's and stay; only what it would not
      // take becomes its default.
      {"rewind depth 120 and interval 30", [](auto&, auto& s) { s.rewind_depth = 120; s.rewind_interval = 30; },
       [](const LauncherModel& m) { return m.settings.rewind_depth == 120 && m.settings.rewind_interval == 30; }},
      {"rewind interval 7", [](auto&, auto& s) { s.rewind_depth = 200; s.rewind_interval = 7; },
       [](const LauncherModel& m) { return m.settings.rewind_depth == 200 && m.settings.rewind_interval == 7; }},
      {"rewind beyond what the game takes", [](auto&, auto& s) { s.rewind_depth = 601; s.rewind_interval = 0; },
       [](const LauncherModel& m) { return m.settings.rewind_depth == 60 && m.settings.rewind_interval == 6; }},
      {"display view beyond the host's views",
       [](auto& c, auto& s) { c.display_views = kViews; c.display_view_index = 2; s.display_view = 2; },
       [](const LauncherModel& m) { return m.display_view_count == 2 && m.settings.display_view == 0; }},
      {"display view count without a list",
       [](auto& c, auto&) { c.display_view_index = 5; },
       [](const LauncherModel& m) { return m.display_view_count == 0; }},
      {"a patch without the offer is dropped",
       [](auto&, auto& s) { s.rom_patch_enabled = 1; snprintf(s.rom_patch_path, 512, "p.ips"); },
       [](const LauncherModel& m) { return !m.settings.rom_patch_enabled && !m.settings.rom_patch_path[0]; }},
      {"an offered patch stays, its prepared result does not",
       [](auto& c, auto& s) {
         // Without this offer the switch and the path would both be dropped, as in the row before.
         c.rom_patch_offered = 1;
         s.rom_patch_enabled = 1;
         snprintf(s.rom_patch_path, 512, "p.ips");
         // Forty-one bytes hold the forty hex digits of a SHA-1 and the terminator. The short text
         // only has to be non-empty, so that its clearing can be seen.
         snprintf(s.rom_patch_sha1, 41, "abc");
       },
       [](const LauncherModel& m) {
         return m.settings.rom_patch_enabled && !strcmp(m.settings.rom_patch_path, "p.ips") &&
                !m.settings.rom_patch_sha1[0];
       }},
      {"run-ahead 9 clamps to 4", [](auto& c, auto& s) { c.run_ahead_offered = 1; s.run_ahead = 9; },
       [](const LauncherModel& m) { return m.settings.run_ahead == 4; }},
      {"frame blend becomes 0 or 1", [](auto& c, auto& s) { c.frame_blend_offered = 1; s.frame_blend = 7; },
       [](const LauncherModel& m) { return m.settings.frame_blend == 1; }},
      {"aspect beyond the list", [](auto& c, auto& s) { c.aspect_labels = kAspects; c.aspect_count = 3; s.display_aspect = 5; },
       [](const LauncherModel& m) { return m.settings.display_aspect == 2; }},
      {"aspect 1 kept by its mask bit", [](auto& c, auto& s) { c.aspect_mask = 2; s.display_aspect = 1; },
       [](const LauncherModel& m) { return m.settings.display_aspect == 1; }},
      {"aspect 2 without its mask bit", [](auto& c, auto& s) { c.aspect_mask = 2; s.display_aspect = 2; },
       [](const LauncherModel& m) { return m.settings.display_aspect == 0; }},
      {"window width 1000", [](auto& c, auto& s) { c.window_size_offered = 1; s.window_width = 1000; },
       [](const LauncherModel& m) { return m.settings.window_width == 960; }},
      {"VSync 7", [](auto& c, auto& s) { c.vsync_offered = 1; s.vsync = 7; },
       [](const LauncherModel& m) { return m.settings.vsync == 1; }},
      {"FMV filter 0", [](auto&, auto& s) { s.fmv_filter = 0; },
       [](const LauncherModel& m) { return m.settings.fmv_filter == 4; }},
      {"interpolation rate 100", [](auto& c, auto& s) { c.frame_interp_offered = 1; s.interp_fps = 100; },
       [](const LauncherModel& m) { return m.settings.interp_fps == 0; }},
      {"deadzone steps round the first deadzone down",
       [](auto& c, auto& s) { c.deadzone_steps = 1; s.deadzones[0] = 23; s.deadzones[1] = 90; },
       [](const LauncherModel& m) { return m.settings.deadzones[0] == 20 && m.settings.deadzones[1] == 20; }},
      {"deadzone steps cap at 50", [](auto& c, auto& s) { c.deadzone_steps = 1; s.deadzones[0] = 57; },
       [](const LauncherModel& m) { return m.settings.deadzones[0] == 50 && m.settings.deadzones[1] == 50; }},
      {"mouse sensitivity 0 resets the mouse block",
       [](auto& c, auto& s) { c.mouse_offered = 1; s.sources[0] = 2; s.mouse_sensitivity = 0; },
       [](const LauncherModel& m) {
         // A sensitivity of 0 replaces the mouse settings as a group: sources[0] was set to 2 and
         // comes back as 1. By contrast, 0.9 in the next row is merely limited to 0.5.
         const LauncherSettings& s = m.settings;
         return s.sources[0] == 1 && s.mouse_with_keyboard == 1 && s.mouse_sensitivity == 0.06f &&
                s.mouse_invert_y == 1 && s.mouse_binds[1] == 2 && s.mouse_binds[2] == -1;
       }},
      {"mouse sensitivity 0.9", [](auto& c, auto& s) { c.mouse_offered = 1; s.mouse_sensitivity = 0.9f; },
       [](const LauncherModel& m) { return m.settings.mouse_sensitivity == 0.5f; }},
      {"gyro sensitivity below 0", [](auto& c, auto& s) { c.gyro_offered = 1; s.gyro_sensitivity = -1; },
       [](const LauncherModel& m) { return m.settings.gyro_sensitivity == 1.0f; }},
      {"netplay needs the switch and the table", [](auto& c, auto&) { c.netplay_enabled = 1; },
       [](const LauncherModel& m) { return !m.netplay_enabled; }},
      {"the match block is cleared", [](auto&, auto& s) { memset(s.netplay_match, 0x5A, sizeof(s.netplay_match)); },
       [](const LauncherModel& m) { return m.settings.netplay_match[0] == 0 && m.settings.netplay_match[247] == 0; }},
  };
  for (const ClampCase& c : cases) {
    SCOPED_TRACE(c.name);
    VexlinLauncherCConfig cfg{};
    // The SNES profile is the starting point, and it limits players to 2. The rows that need a
    // higher limit switch to PLAYSTATION, where 12 players become 8.
    cfg.console_name = "SUPER NINTENDO";
    LauncherSettings settings{};
    // Non-zero starting values that differ from the defaults of 60 and 6; the rewind rows
    // overwrite both.
    settings.rewind_depth = 100;
    settings.rewind_interval = 4;
    // Has to run before init_model, because the clamps are applied during initialisation.
    c.set(cfg, settings);
    auto model = init_model(&settings, &cfg);
    EXPECT_TRUE(c.holds(*model));
  }
}

TEST(LauncherModelInit, WithoutRecordOrSettings) {
  auto model = init_model(nullptr, nullptr);
  EXPECT_STREQ(model->game_name, "Unknown Game");
  EXPECT_STREQ(model->region_text, "");
  EXPECT_STREQ(model->media_word, "ROM");
  EXPECT_EQ(model->max_players, 2);
  EXPECT_EQ(model->profile, &kSystemProfileSnes);
  EXPECT_EQ(model->disc_selected, -1);
  EXPECT_EQ(model->rom_verdict, kVerdictNone);
  EXPECT_STREQ(model->rom_size_text, "--");
  // The same 60 and 6 that replace rewind values the game would not take.
  EXPECT_EQ(model->settings.rewind_depth, 60);
  EXPECT_EQ(model->settings.rewind_interval, 6);
  EXPECT_TRUE(model->bios_usable);
  EXPECT_EQ(model->button_count, 12);
  EXPECT_STREQ(model->button_names[11], "Select");
  // Seat 7 and input 23 lie beyond the two players and twelve buttons of this profile, so the
  // labels must be filled past the part in use.
  EXPECT_STREQ(model->key_labels[7][23], "(unbound)");
  EXPECT_STREQ(model->pad_labels[0][0], "(unbound)");
  EXPECT_EQ(model->np_input_delay, 6);
  EXPECT_STREQ(model->np_host_port, "7777");
}

class LauncherStartRom : public testing::Test {
 protected:
  // Only the folder part matters to these tests: no file of this name is created, but sidecars
  // written to exe then count as lying beside the executable.
  void SetUp() override { lm_set_exe_path_for_tests((exe.path() + "/quarrelfield").c_str()); }
  // Clears the override so that the temporary path does not carry over into later tests.
  void TearDown() override { lm_set_exe_path_for_tests(nullptr); }
  // The name is appended to the 2048 filler bytes so that differently named ROMs also differ in
  // content. Returns the path of the written file.
  std::string rom(const char* name) { return roms.write(name, std::string(2048, 'r') + name); }

  TempDir cwd, exe, roms;
  // Must stay below cwd: members are built in order, so the folder exists before it is entered,
  // and they are destroyed in reverse, so this scope ends before the folder object goes.
  ScopedCwd in_cwd{cwd.path()};
};

TEST_F(LauncherStartRom, HostPathThenSidecarsInOrder) {
  std::string a = rom("a.sfc"), b = rom("b.sfc"), c = rom("c.sfc"), d = rom("d.sfc");
  VexlinLauncherCConfig cfg{};
  cfg.console_name = "SUPER NINTENDO";
  cfg.rom_sidecar_name = "game.cfg";
  // Each sidecar names a different ROM, so the path in the model tells which file was read.
  cwd.write("game.cfg", a + "\n");
  cwd.write("rom.cfg", b + "\n");
  cwd.write("disc.cfg", c + "\n");

  EXPECT_STREQ(init_model(nullptr, &cfg, d.c_str())->rom_path, d.c_str());
  // A host path that does not exist is passed over and the search moves on to the sidecar named in
  // the config.
  EXPECT_STREQ(init_model(nullptr, &cfg, "/nowhere/x.sfc")->rom_path, a.c_str());
  // Deleting the current winner exposes the next source, so these removals must follow the search
  // order: the configured name, then rom.cfg, then disc.cfg.
  remove(cwd.file("game.cfg").c_str());
  EXPECT_STREQ(init_model(nullptr, &cfg)->rom_path, b.c_str());
  remove(cwd.file("rom.cfg").c_str());
  EXPECT_STREQ(init_model(nullptr, &cfg)->rom_path, c.c_str());
  remove(cwd.file("disc.cfg").c_str());
  // Nothing found: the host's path stays, judged as it is.
  auto model = init_model(nullptr, &cfg, "/nowhere/x.sfc");
  EXPECT_STREQ(model->rom_path, "/nowhere/x.sfc");
  EXPECT_EQ(model->rom_verdict, kVerdictUnreadable);
}

TEST_F(LauncherStartRom, RomCfgBesideTheExecutableIsVerifiedAtStart) {
  std::string a = rom("a.sfc");
  // The working directory holds no sidecar here, so only this copy can supply the path. The
  // Windows line ending must be stripped, or the path would not match.
  exe.write("rom.cfg", a + "\r\n");
  VexlinLauncherCConfig cfg{};
  cfg.console_name = "SUPER NINTENDO";
  auto model = init_model(nullptr, &cfg);
  EXPECT_STREQ(model->rom_path, a.c_str());
  EXPECT_TRUE(model->rom_set);
  EXPECT_EQ(model->rom_verdict, kVerdictNotVerified);  // no identity to compare with
  // A SHA-256 is 32 bytes, hence 64 hex digits. The hash is worked out even though there is
  // nothing to compare it with.
  EXPECT_EQ(strlen(model->rom_sha256_hex), 64u);
}

TEST(LauncherModelView, SwitchesAndConfigPlayer) {
  auto model = init_model(nullptr, nullptr);
  launcher_model_set_view(model.get(), kViewMods);
  EXPECT_EQ(model->view, kViewMods);
  // An unknown view number is ignored and the current view stays.
  launcher_model_set_view(model.get(), 10);
  EXPECT_EQ(model->view, kViewMods);
  // Unlike a bad view number, a bad player is clamped to 0 through 7 and the view still opens: 12
  // becomes 7 and -3 becomes 0.
  launcher_model_open_config(model.get(), 12);
  EXPECT_EQ(model->view, kViewControllerConfig);
  EXPECT_EQ(model->config_player, 7);
  launcher_model_open_config(model.get(), -3);
  EXPECT_EQ(model->config_player, 0);
  launcher_model_set_view(nullptr, 1);  // tolerated
}

TEST(LauncherModelView, NetplayViewsRaiseTheActivity) {
  // Static because the callback is a plain function pointer, so its lambda cannot capture locals.
  static int s_active = -1, s_view = -1, s_calls = 0;
  // Static initialisers run only once per process, so the values are set again here in case the
  // test is repeated.
  s_active = s_view = -1;
  s_calls = 0;
  VexlinLauncherCNetplayCallbacks table{};
  VexlinLauncherCConfig cfg{};
  cfg.console_name = "SUPER NINTENDO";
  cfg.netplay_enabled = 1;
  // The table's slots are all null; its presence together with the switch is enough to enable
  // netplay. The clamp table covers the switch without a table.
  cfg.netplay = &table;
  cfg.netplay_activity = [](int active, int view) {
    s_active = active;
    s_view = view;
    s_calls++;
  };
  auto model = init_model(nullptr, &cfg);
  ASSERT_TRUE(model->netplay_enabled);
  launcher_model_set_view(model.get(), kViewLobby);
  EXPECT_TRUE(model->netplay_active);
  EXPECT_EQ(s_active, 1);
  EXPECT_EQ(s_view, kViewLobby);
  launcher_model_set_view(model.get(), kViewNetplayBrowser);
  // Moving from one netplay view to another does not report again; the callback fires when the
  // activity changes.
  EXPECT_EQ(s_calls, 1);  // already active
  // Set by hand to show that leaving the netplay views resets it, along with the activity.
  model->np_lobbies_requested = true;
  launcher_model_set_view(model.get(), kViewDashboard);
  EXPECT_FALSE(model->netplay_active);
  EXPECT_FALSE(model->np_lobbies_requested);
  EXPECT_EQ(s_active, 0);
  EXPECT_EQ(s_view, 0);
}

TEST(LauncherModelDefaults, RestoreWithAndWithoutARecord) {
  VexlinLauncherCConfig cfg{};
  cfg.console_name = "SUPER NINTENDO";
  auto without = init_model(nullptr, &cfg);
  EXPECT_FALSE(launcher_model_can_restore_defaults(without.get()));
  // With no defaults record the request is ignored, and the restore below leaves the volume at 33.
  launcher_model_request_restore_defaults(without.get());
  EXPECT_FALSE(without->restore_defaults_confirm);
  without->settings.volume = 33;
  launcher_model_restore_defaults(without.get());
  EXPECT_EQ(without->settings.volume, 33);

  LauncherSettings defaults{};
  defaults.volume = 80;
  defaults.rewind_depth = 120;
  defaults.rewind_interval = 30;
  // Out of range on purpose: the restored value is 4, so a defaults record passes through the
  // clamps as well, while rewind 120 and 30 survive unchanged.
  defaults.run_ahead = 9;
  cfg.defaults = &defaults;
  auto with = init_model(nullptr, &cfg);
  EXPECT_TRUE(launcher_model_can_restore_defaults(with.get()));
  launcher_model_request_restore_defaults(with.get());
  EXPECT_TRUE(with->restore_defaults_confirm);
  launcher_model_cancel_restore_defaults(with.get());
  EXPECT_FALSE(with->restore_defaults_confirm);
  // Moves the volume away from the default, so that the 80 checked below can only come from the
  // restore.
  with->settings.volume = 10;
  launcher_model_request_restore_defaults(with.get());
  // The restore also closes the confirmation, with no separate cancel needed.
  launcher_model_restore_defaults(with.get());
  EXPECT_FALSE(with->restore_defaults_confirm);
  EXPECT_EQ(with->settings.volume, 80);
  EXPECT_EQ(with->settings.rewind_depth, 120);
  EXPECT_EQ(with->settings.rewind_interval, 30);
  EXPECT_EQ(with->settings.run_ahead, 4);
  EXPECT_FALSE(launcher_model_can_restore_defaults(nullptr));
}

}  // namespace
