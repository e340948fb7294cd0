// The settings page without a window: the column rule, the shared combo rows that must leave a
// stored value alone until the player picks one, the rewind rows, and the audio and system
// panels' buttons, each found on screen by its ImGui id.
#include "launcher/views/launcher_settings_page.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <string>

#include "headless_views.h"
#include "launcher/launcher_audio_edit.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_setting_columns.h"
#include "launcher/launcher_settings.h"
#include "launcher/views/launcher_audio_system.h"
#include "launcher/views/launcher_pick_requests.h"

namespace {

const char* const kRenderers[] = {"SDL", "OpenGL"};

class SettingsPage : public ViewsHeadless {
 protected:
  // The SNES descriptor of this build: renderer, VSync, frame blending, run-ahead, rewind, aspect.
  void snes_offers() {
    cfg_.renderer_offered = 1;
    cfg_.renderer_labels = kRenderers;
    cfg_.renderer_count = 2;
    cfg_.vsync_offered = cfg_.frame_blend_offered = cfg_.run_ahead_offered = cfg_.rewind_offered = 1;
    static const char* const kAspects[] = {"4:3", "8:7", "1:1"};
    cfg_.aspect_labels = kAspects;
    cfg_.aspect_count = 3;
    cfg_.aspect_label = "Display aspect";
  }
  ImGuiWindow* disp() { return window_named("/disp"); }
};

TEST_F(SettingsPage, OneOrTwoColumnsAtTheMeasuredWidth) {
  start(kViewSettings);
  frames(3);
  ImGuiWindow* left = window_named("set_l");
  ASSERT_NE(left, nullptr);
  ASSERT_TRUE(g_settings_two_col);
  const float G = theme_.space_m;
  // In two columns set_l is half of the page's width less the gap: the page's width follows.
  const float page = left->Size.x * 2 + G;
  const float offset = width_ - page;
  const float need = ImGui::CalcTextSize("Affine background smoothing").x + 150 + 3 * G;
  struct Case {
    float half;
    bool two;
  } cases[] = {{need + 2, true}, {need - 2, false}};
  for (const Case& c : cases) {
    width_ = c.half * 2 + G + offset;
    frames(3);
    EXPECT_EQ(g_settings_two_col, c.two) << c.half;
    ImGuiWindow* l = window_named("set_l");
    ImGuiWindow* r = window_named("set_r");
    ASSERT_NE(l, nullptr);
    ASSERT_NE(r, nullptr);
    if (c.two) {
      EXPECT_FLOAT_EQ(r->Pos.y, l->Pos.y);
      EXPECT_GT(r->Pos.x, l->Pos.x + l->Size.x);
    } else {
      EXPECT_FLOAT_EQ(r->Pos.x, l->Pos.x);
      EXPECT_GE(r->Pos.y, l->Pos.y + l->Size.y + G - 0.5f);
    }
  }
}

TEST_F(SettingsPage, TwoColumnsWithoutOptionalRowsAreBothFixedHeight) {
  cfg_.console_name = "NINTENDO ENTERTAINMENT SYSTEM";  // a profile listing video and audio
  start(kViewSettings);
  frames(3);
  ImGuiWindow* l = window_named("set_l");
  ImGuiWindow* r = window_named("set_r");
  ASSERT_NE(l, nullptr);
  ASSERT_NE(r, nullptr);
  EXPECT_FLOAT_EQ(l->Size.y, 240);
  EXPECT_FLOAT_EQ(r->Size.y, 240);
  ImGuiWindow* d = window_named("/disp");
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(d->Flags & ImGuiWindowFlags_NoScrollbar);
}

// A stored value the setter would clamp stays until the player picks; a pick goes through.
TEST_F(SettingsPage, SharedCombosLeaveAStoredValueAloneUntilAPick) {
  snes_offers();
  LauncherSettings s{};
  s.window_scale = 12;
  s.fullscreen = 5;
  s.volume = 50;
  s.vsync = 1;
  start(kViewSettings, &s);
  model_->settings.run_ahead = 9;  // beyond what loading accepts; the row must not clamp it either
  frames(5);
  EXPECT_EQ(model_->settings.window_scale, 12);
  EXPECT_EQ(model_->settings.fullscreen, 5);
  EXPECT_EQ(model_->settings.run_ahead, 9);

  ASSERT_NE(disp(), nullptr);
  ASSERT_TRUE(click("/disp", {"##window_scale"}));
  ImGuiWindow* popup = window_named("##Combo_");
  ASSERT_NE(popup, nullptr);
  ASSERT_TRUE(click("##Combo_", id_in(popup, 2, "3x")));
  EXPECT_EQ(model_->settings.window_scale, 3);
  EXPECT_EQ(model_->settings.fullscreen, 5);

  // The combo offers the scales config.ini's WindowScale holds beyond the old six.
  ASSERT_TRUE(click("/disp", {"##window_scale"}));
  popup = window_named("##Combo_");
  ASSERT_NE(popup, nullptr);
  ASSERT_TRUE(click("##Combo_", id_in(popup, 7, "8x")));
  EXPECT_EQ(model_->settings.window_scale, 8);
}

// Which rows a descriptor gets: this build's SNES descriptor the full set, a descriptor with
// only basic picture rows the compact set (its VSync a checkbox, no renderer).
TEST_F(SettingsPage, RowSetsFollowTheDescriptor) {
  struct Case {
    bool snes;
    const char* id;
    bool shown;
  } cases[] = {{true, "##window_scale", true},  {true, "##renderer", true},      {true, "##fullscreen", true},
               {true, "##filter", true},        {true, "##frame_blend", true},   {true, "##vsync_mode", true},
               {true, "##rewind_enabled", true}, {true, "##run_ahead", true},    {true, "##vsync", false},
               {false, "##window_scale", true}, {false, "##vsync", true},       {false, "##vsync_mode", false},
               {false, "##renderer", false},    {false, "##frame_blend", true}};
  for (bool snes : {true, false}) {
    memset(&cfg_, 0, sizeof(cfg_));
    cfg_.game_name = "Quarrelfield";
    cfg_.console_name = "SUPER NINTENDO";
    if (snes) {
      snes_offers();
    } else {
      cfg_.vsync_offered = cfg_.frame_blend_offered = 1;
    }
    LauncherSettings s{};
    s.window_scale = 2;
    s.vsync = 2;
    start(kViewSettings, &s);
    frames(3);
    ASSERT_NE(disp(), nullptr);
    for (const Case& c : cases) {
      if (c.snes != snes) continue;
      ImVec2 at;
      EXPECT_EQ(find("/disp", id_in(disp(), {c.id}), &at), c.shown) << (snes ? "full set: " : "compact set: ") << c.id;
    }
  }
}

// The page column of the settings table: every config.ini row the launcher reads and writes is
// shown somewhere; the rows the page has code of its own for are on screen under the id the
// table names (the full row set), and the check boxes the page draws from the table are in both
// row sets, each flipping its own field and nothing else.
TEST_F(SettingsPage, EveryRowOfTheTableIsOnThePageItNames) {
  for (const LauncherSettingRow& row : kSettings) {
    const SettingsPageRow* page = nullptr;
    for (int i = 0; i < kSettingsPageRowCount; i++)
      if (kSettingsPageRows[i].setting == row.setting) page = &kSettingsPageRows[i];
    ASSERT_NE(page, nullptr) << row.setting->key;
    EXPECT_NE(page->shows, kPageHidden) << row.setting->key << " is read and written but never shown";
    EXPECT_EQ(page->shows == kPageTableCheck || page->shows == kPageOwnRow, page->id != nullptr) << row.setting->key;
  }
  for (bool full : {true, false}) {
    memset(&cfg_, 0, sizeof(cfg_));
    cfg_.game_name = "Quarrelfield";
    cfg_.console_name = "SUPER NINTENDO";
    if (full) snes_offers();
    for (int i = 0; i < kSettingsPageRowCount; i++) {
      const SettingsPageRow& row = kSettingsPageRows[i];
      if (row.launcher->offer && (full || row.shows == kPageTableCheck)) cfg_.*row.launcher->offer = 1;
    }
    LauncherSettings s{};
    s.window_scale = 2;
    s.vsync = 2;
    s.rewind_enabled = 1;
    start(kViewSettings, &s);
    frames(3);
    ASSERT_NE(disp(), nullptr);
    for (int i = 0; i < kSettingsPageRowCount; i++) {
      const SettingsPageRow& row = kSettingsPageRows[i];
      if (row.shows != kPageTableCheck && !(full && row.shows == kPageOwnRow)) continue;
      SCOPED_TRACE(std::string(full ? "full set: " : "compact set: ") + row.setting->key);
      ImVec2 at;
      ASSERT_TRUE(find("/disp", id_in(disp(), {row.id}), &at)) << row.id;
      if (row.shows != kPageTableCheck) continue;
      const LauncherSettings before = model_->settings;
      click_at(at);
      LauncherSettings expected = before;
      *LauncherColumnInt(&expected, *row.launcher) = !LauncherColumnInt(&before, *row.launcher);
      EXPECT_EQ(memcmp(&model_->settings, &expected, sizeof(expected)), 0);
    }
  }
}

// The rewind rows step from the value they hold, on the offered choices or off them (the game's
// own 60 and 6, from config.ini, which the page leaves as they are until a step), and only while
// rewind is on.
TEST_F(SettingsPage, RewindRowsStepFromTheirValueOnlyWhileRewindIsOn) {
  struct Case {
    int depth, interval;
    int stepped_depth, stepped_interval;
  } cases[] = {{100, 4, 150, 8}, {60, 6, 100, 8}, {600, 60, 50, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.depth);
    snes_offers();
    LauncherSettings s{};
    s.window_scale = 2;
    s.rewind_enabled = 1;
    s.rewind_depth = c.depth;
    s.rewind_interval = c.interval;
    start(kViewSettings, &s);
    frames(3);
    EXPECT_EQ(model_->settings.rewind_depth, c.depth);
    EXPECT_EQ(model_->settings.rewind_interval, c.interval);
    ImVec2 depth, interval;
    ASSERT_TRUE(find("/disp", id_in(disp(), {"###rewind_depth"}), &depth));
    ASSERT_TRUE(find("/disp", id_in(disp(), {"###rewind_interval"}), &interval));
    click_at(depth);
    click_at(interval);
    EXPECT_EQ(model_->settings.rewind_depth, c.stepped_depth);
    EXPECT_EQ(model_->settings.rewind_interval, c.stepped_interval);
    model_->settings.rewind_enabled = 0;
    click_at(interval);
    EXPECT_EQ(model_->settings.rewind_interval, c.stepped_interval);
  }
}

TEST(SettingsTexts, RewindIntervalTooltipNamesEveryInterval) {
  EXPECT_STREQ(rewind_interval_tooltip(),
               "Frames between rewind snapshots (1 / 4 / 8 / 12 / 15 / 30).\n"
               "Smaller intervals give finer control when choosing a moment.\nTakes effect on the next launch.");
}

TEST(SettingsTexts, LowestResolutionPreview) {
  struct {
    int floor;
    const char* label;
  } cases[] = {{1, "Native"}, {720, "720p"}, {1080, "1080p"}, {1440, "1440p"}, {0, "720p"}, {2160, "720p"}};
  for (const auto& c : cases) EXPECT_STREQ(settings_resolution_floor_label(c.floor), c.label) << c.floor;
}

TEST_F(SettingsPage, VolumeButtonsStayInRange) {
  snes_offers();
  LauncherSettings s{};
  s.window_scale = 2;
  s.volume = 100;
  start(kViewSettings, &s);
  frames(3);
  ImGuiWindow* audio = window_named("/audio");
  ASSERT_NE(audio, nullptr);
  const ImGuiID vol = ImHashStr("vol", 0, audio->ID);
  ImVec2 plus, minus;
  ASSERT_TRUE(find("/audio", ImHashStr("+", 0, vol), &plus));
  ASSERT_TRUE(find("/audio", ImHashStr("-", 0, vol), &minus));
  click_at(plus);
  EXPECT_EQ(model_->settings.volume, 100);
  click_at(minus);
  EXPECT_EQ(model_->settings.volume, 95);
  model_->settings.volume = 0;
  click_at(minus);
  EXPECT_EQ(model_->settings.volume, 0);
}

TEST_F(SettingsPage, DeviceListSkipsEmptyNamesAndStoresAPick) {
  static const char* const kDevices[] = {"Speakers", "", "Headset"};
  cfg_.console_name = "PLAYSTATION";
  cfg_.audio_devices = kDevices;
  cfg_.audio_device_count = 3;
  start(kViewSettings);
  frames(3);
  ASSERT_TRUE(click("/audio", {"##audiodev"}));
  ImGuiWindow* popup = window_named("##Combo_");
  ASSERT_NE(popup, nullptr);
  ImVec2 at;
  EXPECT_FALSE(find("##Combo_", id_in(popup, 1, ""), &at));
  ASSERT_TRUE(click("##Combo_", id_in(popup, 2, "Headset")));
  EXPECT_STREQ(model_->settings.audio_device, "Headset");
  ASSERT_TRUE(click("/audio", {"##audiodev"}));
  popup = window_named("##Combo_");
  ASSERT_NE(popup, nullptr);
  ASSERT_TRUE(click("##Combo_", id_in(popup, {"(system default)"})));
  EXPECT_STREQ(model_->settings.audio_device, "");
}

// The system panel's BIOS forms: the PlayStation's bundled-BIOS switch and the Game Boy
// Advance's Clear both forget the chosen file; the panel is absent where no BIOS applies.
TEST_F(SettingsPage, BiosFormsForgetTheChosenFile) {
  struct Case {
    const char* console;
    const char* button;
  } cases[] = {{"PLAYSTATION", "Use OpenBIOS"}, {"GAME BOY ADVANCE", "Clear"}};
  for (const Case& c : cases) {
    cfg_.console_name = c.console;
    cfg_.uses_bios = 1;
    cfg_.bios_check = [](const char*, VexlinLauncherCBiosCheck* out) {
      out->usable = 1;
      return 1;
    };
    LauncherSettings s{};
    s.window_scale = 2;
    snprintf(s.bios_path, sizeof(s.bios_path), "%s", "/bios/retail.bin");
    start(kViewSettings, &s);
    frames(3);
    ASSERT_TRUE(avail_system(model_.get())) << c.console;
    ASSERT_NE(window_named("/system"), nullptr) << c.console;
    ASSERT_TRUE(click("/system", {c.button})) << c.console;
    EXPECT_STREQ(model_->settings.bios_path, "") << c.console;
  }
  cfg_.console_name = "SUPER NINTENDO";
  cfg_.uses_bios = 0;
  start(kViewSettings);
  frames(3);
  EXPECT_FALSE(avail_system(model_.get()));
}

int answer_bios(const char*, const char* const*, int, const char*, char* buf, size_t size) {
  snprintf(buf, size, "%s", "/bios/scph5501.bin");
  return 1;
}

// The named form: "Select BIOS..." stores the file the dialog answers once the host's check
// accepts it; "Clear" then forgets it.
TEST_F(SettingsPage, NamedBiosFormSelectsThroughTheCheckAndClears) {
  cfg_.console_name = "PLAYSTATION";
  cfg_.uses_bios = 1;
  cfg_.bios_name = "scph5501.bin";
  cfg_.bios_check = [](const char* path, VexlinLauncherCBiosCheck* out) {
    out->usable = path && path[0];
    return 1;
  };
  NativePickerHooks hooks{[] { return 1; }, answer_bios, answer_bios, nullptr};
  pick_set_native_hooks_for_tests(&hooks);
  LauncherSettings s{};
  s.window_scale = 2;
  start(kViewSettings, &s);
  frames(3);
  const bool selected = click("/system", {"Select BIOS..."});
  const std::string stored = model_->settings.bios_path;
  const bool cleared = selected && click("/system", {"Clear"});
  pick_reset_for_tests();
  ASSERT_TRUE(selected);
  EXPECT_EQ(stored, "/bios/scph5501.bin");
  ASSERT_TRUE(cleared);
  EXPECT_STREQ(model_->settings.bios_path, "");
}

}  // namespace
