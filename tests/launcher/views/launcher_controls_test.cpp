// The controller, hotkeys, input and assist views without a window: an ImGui context with the
// default font and no renderer, frames driven by hand inside one host window of a chosen width,
// every console profile built from its descriptor name, bindings stored in a temporary folder.
// Clicks go to the rectangles ImGui gave the controls on the frame before.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <SDL.h>

#include <cstring>
#include <functional>
#include <list>
#include <memory>
#include <string>

#include "headless_imgui.h"
#include "launcher/binds/launcher_binds.h"
#include "launcher/binds/launcher_pad_store.h"
#include "launcher/launcher_accessories.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_ng_capi.h"
#include "launcher/launcher_sources.h"
#include "launcher/launcher_theme.h"
#include "launcher/views/launcher_controls.h"
#include "launcher/views/launcher_views.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace {

const char* const kAssistNames[3] = {"Fast-forward", "Rewind", "Turbo"};

class ControlViews : public ::testing::Test {
 protected:
  void SetUp() override {
    cwd_ = std::make_unique<ScopedCwd>(dir_.path());
    headless_imgui_start(&theme_);
    g_th = &theme_;
    memset(&cfg_, 0, sizeof(cfg_));
    cfg_.game_name = "Quarrelfield";
    cfg_.console_name = "SUPER NINTENDO";
    g_pad_count = 0;
    controls_forget_items_for_tests();
    controller_automap_reset();
  }
  void TearDown() override {
    g_pad_count = 0;
    g_th = nullptr;
    ImGui::DestroyContext();
    vlx_pad_binds_forget_all_for_tests();
  }
  void init(const char* console) {
    cfg_.console_name = console;
    model_ = std::make_unique<LauncherModel>();
    launcher_model_init(model_.get(), &settings_, &cfg_, nullptr);
    config_ = dir_.file("config.ini");
    // The bindings keep the path's pointer past this test (later views still refresh through it),
    // so it is kept for the whole run.
    static std::list<std::string> s_kept_paths;
    s_kept_paths.push_back(config_);
    testing::internal::CaptureStdout();
    launcher_binds_load(model_.get(), s_kept_paths.back().c_str(), nullptr);
    testing::internal::GetCapturedStdout();
  }
  // One frame with draw() inside a borderless window of the given size at the origin.
  void frame(float width, const std::function<void()>& draw, float height = 2000) {
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(width + 40, height);
    io.DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(width, height));
    ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    draw();
    ImGui::End();
    ImGui::Render();
  }
  void frames(float width, const std::function<void()>& draw, int n = 3) {
    for (int i = 0; i < n; i++) frame(width, draw);
  }
  // Tall enough that no box falls outside the window (ImGui skips the items of a hidden child).
  void config_view(int n = 3) {
    for (int i = 0; i < n; i++) frame(1000, [&] { draw_controller_config_view(model_.get(), theme_); }, 2000);
  }
  bool drawn(const std::string& label) {
    float a, b, c, d;
    return controls_item_rect_for_tests(label.c_str(), &a, &b, &c, &d);
  }
  // Clicks the control drawn under that label (pressed on one frame, released on the next).
  void click(const std::string& label, float width, const std::function<void()>& draw, int button = 0) {
    float x0, y0, x1, y1;
    ASSERT_TRUE(controls_item_rect_for_tests(label.c_str(), &x0, &y0, &x1, &y1)) << label;
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2((x0 + x1) / 2, (y0 + y1) / 2);
    frame(width, draw);
    io.MouseDown[button] = true;
    frame(width, draw);
    io.MouseDown[button] = false;
    frame(width, draw);
    frame(width, draw);  // what the click changed, drawn
  }
  LauncherGamepad pad(int id, const char* name, const char* guid) {
    LauncherGamepad p{};
    p.instance_id = id;
    snprintf(p.name, sizeof(p.name), "%s", name);
    snprintf(p.guid, sizeof(p.guid), "%s", guid);
    return p;
  }

  TempDir dir_;
  std::unique_ptr<ScopedCwd> cwd_;
  LauncherTheme theme_;
  VexlinLauncherCConfig cfg_;
  LauncherSettings settings_{};
  std::unique_ptr<LauncherModel> model_;
  std::string config_;
};

}  // namespace

TEST(ControllerLabels, PadButtonNamesAndEncodedBindings) {
  struct {
    int button;
    const char* label;
  } buttons[] = {{SDL_CONTROLLER_BUTTON_A, "a"},
                 {SDL_CONTROLLER_BUTTON_BACK, "select"},
                 {SDL_CONTROLLER_BUTTON_LEFTSTICK, "l3"},
                 {SDL_CONTROLLER_BUTTON_RIGHTSTICK, "r3"},
                 {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, "l1"},
                 {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, "r1"},
                 {SDL_CONTROLLER_BUTTON_DPAD_UP, "dpup"},
                 {99, "button"}};
  for (const auto& c : buttons) EXPECT_STREQ(settings_pad_button_label(c.button), c.label) << c.button;
  struct {
    int code;
    const char* text;
  } codes[] = {{0, "(unbound)"},   {-3, "(unbound)"}, {1, "a"},           {100, "leftx-"},
               {101, "leftx+"},    {107, "righty+"},  {1000, "(unbound)"}, {1005, "a + x"},
               {1000 + (1 << 4) + (1 << 9), "select + l1"}};
  for (const auto& c : codes) {
    char out[96];
    settings_pad_label(c.code, out, sizeof(out));
    EXPECT_STREQ(out, c.text) << c.code;
  }
  char small[4];
  settings_pad_label(1005, small, sizeof(small));
  EXPECT_STREQ(small, "a +");
  // Every button held: the text stops at 95 characters.
  char all[200];
  settings_pad_label(0x7fffffff, all, sizeof(all));  // bits 0..30 of code - 1000, nearly all set
  EXPECT_EQ(strlen(all), 95u);
}

TEST_F(ControlViews, SourceListTakenEntriesDuplicatesAndLimit) {
  cfg_.players = 2;
  init("SUPER NINTENDO");
  LauncherGamepad pads[3] = {pad(5, "Gamepad", "guid-a"), pad(6, "Arcade Stick", "guid-b"), pad(7, "", "guid-a")};
  launcher_model_set_source(model_.get(), 0, 2, 5, "Gamepad", "guid-a");
  ControllerSourceEntry list[kControllerSourceMax];
  ASSERT_EQ(controller_source_list_build(model_.get(), 1, pads, 3, list), 2);  // guid-a once
  EXPECT_STREQ(list[0].name, "Controller");                                    // "Gamepad" renamed
  EXPECT_EQ(list[0].instance_id, 5);
  EXPECT_TRUE(list[0].connected);
  EXPECT_STREQ(list[1].name, "Arcade Stick");
  EXPECT_TRUE(controller_source_taken(model_.get(), 1, list[0]));   // seat 0 holds it
  EXPECT_FALSE(controller_source_taken(model_.get(), 0, list[0]));  // not for seat 0 itself
  EXPECT_FALSE(controller_source_taken(model_.get(), 1, list[1]));

  // More pads than the list holds: 32 entries, the rest left out.
  std::vector<LauncherGamepad> many;
  for (int i = 0; i < 40; i++) {
    char guid[8];
    snprintf(guid, sizeof(guid), "g%d", i);
    many.push_back(pad(i + 1, "Pad", guid));
  }
  EXPECT_EQ(controller_source_list_build(model_.get(), 1, many.data(), 40, list), kControllerSourceMax);
  EXPECT_STREQ(list[31].guid, "g31");

  // The drawn list: the taken pad shows in seat 2's list but disabled.
  memcpy(g_pads, pads, sizeof(pads));
  g_pad_count = 3;
  frames(400, [&] { draw_source_selectables(model_.get(), 1); }, 2);
  EXPECT_TRUE(drawn("src:Controller [taken]"));
  EXPECT_TRUE(drawn("src:Arcade Stick"));
  click("src:Controller [taken]", 400, [&] { draw_source_selectables(model_.get(), 1); });
  EXPECT_EQ(model_->settings.sources[1], 0);  // cannot be chosen
  click("src:Arcade Stick", 400, [&] { draw_source_selectables(model_.get(), 1); });
  EXPECT_EQ(model_->settings.sources[1], 2);
  EXPECT_STREQ(model_->settings.pad_guids[1], "guid-b");
}

// "connected" on a card means the seat's input is there. A gamepad source without its controller
// (the default hand-off once named the gamepad for every fresh install) showed a green
// "connected" over a seat that had no input at all.
TEST_F(ControlViews, ASeatWhoseControllerIsMissingSaysSo) {
  cfg_.players = 2;
  init("SUPER NINTENDO");
  auto card = [&] { draw_player_panel(model_.get(), theme_, 0, 400); };
  const LauncherGamepad plugged[1] = {pad(4, "Arcade Stick", "guid-b")};
  struct Case {
    const char* name;
    int source;
    const char* guid;  // the seat's pad; null: none named
    int pads;          // of `plugged`
    ControllerSeatState state;
    const char* shown;
  };
  const Case cases[] = {
      {"no source", 0, nullptr, 1, kSeatNotAssigned, "state:not assigned"},
      {"the keyboard", 1, nullptr, 0, kSeatConnected, "state:connected"},
      {"a gamepad, none plugged in", 2, nullptr, 0, kSeatControllerMissing, "state:controller missing"},
      {"a gamepad, any pad will do", 2, nullptr, 1, kSeatConnected, "state:connected"},
      {"the seat's own pad, plugged in", 2, "guid-b", 1, kSeatConnected, "state:connected"},
      {"the seat's own pad, another plugged in", 2, "guid-x", 1, kSeatControllerMissing, "state:controller missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    launcher_model_set_source(model_.get(), 0, c.source, 4, c.guid ? "Pad" : nullptr, c.guid);
    if (c.source == 2 && !c.guid) model_->settings.pad_guids[0][0] = 0;
    EXPECT_EQ(controller_seat_state(model_.get(), 0, plugged, c.pads), c.state);
    memcpy(g_pads, plugged, sizeof(plugged));
    g_pad_count = c.pads;
    controls_forget_items_for_tests();
    frames(500, card, 2);
    EXPECT_TRUE(drawn(c.shown)) << c.shown;
  }
}

TEST_F(ControlViews, RememberedPlayStationPadIsListedWhileUnplugged) {
  init("PLAYSTATION");
  // Saved once while plugged in, then the seat went back to the keyboard and the pad away.
  launcher_model_set_source(model_.get(), 0, 2, 3, "DualSense", "guid-ds");
  launcher_binds_save_psx_gamepad(model_.get(), 1);
  launcher_model_set_source(model_.get(), 0, 1, 0, nullptr, nullptr);
  ASSERT_GE(launcher_binds_psx_known_count(), 1);
  frames(400, [&] { draw_source_selectables(model_.get(), 0); }, 2);
  EXPECT_TRUE(drawn("src:DualSense (disconnected)"));
  click("src:DualSense (disconnected)", 400, [&] { draw_source_selectables(model_.get(), 0); });
  EXPECT_EQ(model_->settings.sources[0], 2);
  EXPECT_STREQ(model_->settings.pad_guids[0], "guid-ds");
}

TEST_F(ControlViews, PlayerTabsFollowTheSeatCount) {
  cfg_.players = 4;  // the SNES profile keeps two
  init("SUPER NINTENDO");
  auto panel = [&] { panel_controller_draw(model_.get(), &theme_); };
  frames(600, panel, 2);
  EXPECT_TRUE(drawn("ptab0"));
  EXPECT_TRUE(drawn("ptab1"));
  EXPECT_FALSE(drawn("ptab2"));
  click("ptab1", 600, panel);
  click("Configure", 600, panel);
  EXPECT_EQ(model_->config_player, 1);
  EXPECT_EQ(model_->view, kViewControllerConfig);

  // The same panel with one seat: no tabs, and the second seat's tab falls back to the first.
  cfg_.players = 1;
  init("SUPER NINTENDO");
  controls_forget_items_for_tests();
  frames(600, panel, 2);
  EXPECT_FALSE(drawn("ptab0"));
  click("Configure", 600, panel);
  EXPECT_EQ(model_->config_player, 0);
}

TEST_F(ControlViews, DeadzoneSliderRangeShrinksAfterADragBelowHalf) {
  init("SUPER NINTENDO");
  launcher_model_set_deadzone(model_.get(), 0, 60);
  config_view();
  EXPECT_TRUE(drawn("##dz 0..100"));
  float x0, y0, x1, y1;
  ASSERT_TRUE(controls_item_rect_for_tests("##dz 0..100", &x0, &y0, &x1, &y1));
  ImGuiIO& io = ImGui::GetIO();
  const float grab = ImGui::GetStyle().GrabMinSize;
  io.MousePos = ImVec2(x0 + 60 * (x1 - x0) / 100, (y0 + y1) / 2);
  config_view(1);
  io.MouseDown[0] = true;
  config_view(1);
  // The grab's centre travels over the frame less its padding and grab width.
  const float travel = (x1 - x0) - 2 * ImGui::GetStyle().FramePadding.x - grab;
  io.MousePos = ImVec2(x0 + ImGui::GetStyle().FramePadding.x + grab / 2 + 0.40f * travel, (y0 + y1) / 2);
  config_view(2);
  io.MouseDown[0] = false;
  config_view(2);
  EXPECT_EQ(model_->settings.deadzones[0], 40);
  controls_forget_items_for_tests();
  config_view(1);
  EXPECT_TRUE(drawn("##dz 0..50"));
  EXPECT_FALSE(drawn("##dz 0..100"));
}

TEST_F(ControlViews, SnesGridIsThreeColumnsOfFour) {
  init("SUPER NINTENDO");
  config_view();
  // Cell k of the grid (row-major) shows Up, A, L, Down, B, R...: read back by the cell's x.
  const char* order[12] = {"Up", "A", "L", "Down", "B", "R", "Left", "X", "Start", "Right", "Y", "Select"};
  float xs[3] = {0, 0, 0};
  for (int k = 0; k < 12; k++) {
    bool found = false;
    for (int b = 0; b < 12 && !found; b++) {
      if (strcmp(model_->profile->pad_buttons[b].name, order[k]) != 0) continue;
      std::string key = "bind" + std::to_string(k) + ":" + model_->key_labels[0][b];
      float x0, y0, x1, y1;
      found = controls_item_rect_for_tests(key.c_str(), &x0, &y0, &x1, &y1);
      if (k < 3) {
        xs[k] = x0;
      } else if (found) {
        EXPECT_FLOAT_EQ(x0, xs[k % 3]) << order[k];
      }
    }
    EXPECT_TRUE(found) << order[k];
  }
  EXPECT_LT(xs[0], xs[1]);
  EXPECT_LT(xs[1], xs[2]);
}

TEST_F(ControlViews, FallbackGridWhenTheLayoutDoesNotFit) {
  // The NES profile has no grid layout: its buttons go in natural order, as many columns as fit.
  init("NINTENDO ENTERTAINMENT SYSTEM");
  frames(700, [&] { draw_controller_config_view(model_.get(), theme_); });
  float a0, b0, c0, d0, a1, b1, c1, d1;
  ASSERT_TRUE(controls_item_rect_for_tests(("bind0:" + std::string(model_->key_labels[0][0])).c_str(), &a0, &b0, &c0, &d0));
  ASSERT_TRUE(controls_item_rect_for_tests(("bind1:" + std::string(model_->key_labels[0][1])).c_str(), &a1, &b1, &c1, &d1));
  EXPECT_GT(a1, a0);  // button 1 beside button 0
  EXPECT_FLOAT_EQ(b1, b0);
}

TEST_F(ControlViews, HotkeyColumnsRowsAndUnboundLabel) {
  init("SUPER NINTENDO");
  auto panel = [&] { panel_hotkeys_draw(model_.get(), &theme_); };
  // Distinct x positions of the drawn hotkey buttons, by content width.
  auto columns = [&](float width) {
    controls_forget_items_for_tests();
    frames(width, panel, 3);
    std::vector<float> xs;
    int rows = 0;
    for (int row = 0; row < kLauncherHotkeys; row++) {
      std::string key = "hk" + std::to_string(row) + ":" +
                        (model_->hotkey_labels[row][0] ? model_->hotkey_labels[row] : "(unbound)");
      float x0, y0, x1, y1;
      if (!controls_item_rect_for_tests(key.c_str(), &x0, &y0, &x1, &y1)) continue;
      rows++;
      bool seen = false;
      for (float x : xs) seen = seen || x == x0;
      if (!seen) xs.push_back(x0);
    }
    return std::make_pair(int(xs.size()), rows);
  };
  // The panel's content is its width less two window paddings and the child's padding.
  const float pad = 2 * ImGui::GetStyle().WindowPadding.x * 2;
  EXPECT_EQ(columns(559 + pad).first, 1);
  EXPECT_EQ(columns(560 + pad).first, 2);
  EXPECT_EQ(columns(839 + pad).first, 2);
  auto three = columns(840 + pad);
  EXPECT_EQ(three.first, 3);
  EXPECT_EQ(three.second, 13);  // without the in-game launcher
  cfg_.in_game_supported = 1;
  init("SUPER NINTENDO");
  EXPECT_EQ(columns(840 + pad).second, 14);

  // An empty label shows "(unbound)" and its button still starts a capture.
  model_->hotkey_labels[3][0] = 0;
  controls_forget_items_for_tests();
  frames(900, panel, 2);
  click("hk3:(unbound)", 900, panel);
  EXPECT_TRUE(model_->hotkey_capture_active);
  EXPECT_EQ(model_->hotkey_capture_index, 3);
  EXPECT_TRUE(drawn("hk3:[ press... ]"));
}

TEST_F(ControlViews, InputPanelSwitchesOnlyWhenTheModelDiffers) {
  cfg_.players = 4;
  init("PLAYSTATION");
  model_->descriptor.virtual_stylus_offered = true;
  model_->settings.virtual_stylus = -1;
  EXPECT_TRUE(avail_input(model_.get()));
  auto panel = [&] { panel_input_draw(model_.get(), &theme_); };
  frames(500, panel, 2);
  EXPECT_TRUE(drawn("Multitap"));
  EXPECT_TRUE(drawn("Multitap analog (hack)"));
  click("Multitap", 500, panel);
  EXPECT_EQ(launcher_model_multitap_enabled(model_.get()), 1);
  click("Virtual Stylus", 500, panel);
  EXPECT_EQ(launcher_model_virtual_stylus_enabled(model_.get()), 1);
  click("Multitap", 500, panel);
  EXPECT_EQ(launcher_model_multitap_enabled(model_.get()), 0);

  init("SUPER NINTENDO");
  EXPECT_FALSE(avail_input(model_.get()));
}

TEST_F(ControlViews, PlayStationKeyboardTable) {
  init("PLAYSTATION");
  model_->settings.sources[0] = 1;
  // Cross's primary on the same key as Circle's: both warn.
  launcher_binds_set_button_slot(model_.get(), 1, 6, 0, SDL_SCANCODE_X);
  launcher_binds_set_button_slot(model_.get(), 1, 5, 0, SDL_SCANCODE_X);
  config_view();
  EXPECT_TRUE(drawn("psxkey:Cross.0=X [warn]"));
  EXPECT_TRUE(drawn("psxkey:Circle.0=X [warn]"));
  // Right-click clears a binding.
  click("psxkey:Circle.0=X [warn]", 1000, [&] { draw_controller_config_view(model_.get(), theme_); }, 1);
  EXPECT_STREQ(model_->key_labels[0][5], "(unbound)");
  controls_forget_items_for_tests();
  config_view();
  EXPECT_TRUE(drawn("psxkey:Cross.0=X"));
  // "Map All Bindings" starts the walk with the first slot's primary key.
  click("Map All Bindings", 1000, [&] { draw_controller_config_view(model_.get(), theme_); });
  EXPECT_TRUE(model_->map_all_active);
  EXPECT_TRUE(model_->capture_active);
  EXPECT_TRUE(drawn("psx:status"));
}

TEST_F(ControlViews, PlayStationPadTableAndHiddenShortcutColumn) {
  cfg_.assist_names = kAssistNames;
  cfg_.assist_count = 3;
  cfg_.host_keeps_bindings = 1;
  cfg_.assist_offered = 1;
  init("PLAYSTATION");
  model_->settings.assist_pads[0] = 3;  // a single button
  // Player 1 on the keyboard: no controller column.
  model_->settings.sources[0] = 1;
  EXPECT_FALSE(assist_pad_column_available(model_.get()));
  config_view();
  EXPECT_TRUE(drawn("Controller shortcuts hidden: set Player 1's input source to a gamepad."));
  EXPECT_FALSE(drawn("cfgassist0.pad:select + x"));
  // On a plugged pad: the pad table, the controller column with "select + " and the chord hint.
  LauncherGamepad p = pad(9, "DualShock", "guid-p");
  g_pads[0] = p;
  g_pad_count = 1;
  launcher_model_set_source(model_.get(), 0, 2, 9, "DualShock", "guid-p");
  EXPECT_TRUE(assist_pad_column_available(model_.get()));
  controls_forget_items_for_tests();
  config_view();
  EXPECT_TRUE(drawn("cfgassist0.pad:select + x"));
  EXPECT_TRUE(drawn("chord hint"));
  EXPECT_TRUE(drawn("psxpad:Cross=" + std::string(model_->pad_labels[0][6][0] ? model_->pad_labels[0][6] : "(unbound)")));
  // The same pad unplugged: hidden again, with the other reason.
  g_pad_count = 0;
  controls_forget_items_for_tests();
  config_view();
  EXPECT_TRUE(drawn("Controller shortcuts hidden: Player 1's gamepad is not connected."));
}

TEST_F(ControlViews, N64GridAndRenameDialog) {
  init("NINTENDO 64");
  const std::string store = dir_.file("input.ini");
  launcher_model_set_source(model_.get(), 0, 2, 4, "", "guid-n");
  launcher_binds_refresh(model_.get());
  auto view = [&] { draw_controller_config_view(model_.get(), theme_); };
  frames(1200, view, 3);
  // 3 x 6: eighteen cells, the first three on one row.
  float x[3], y[3];
  for (int k = 0; k < 3; k++) {
    bool found = false;
    for (int b = 0; b < 18 && !found; b++) {
      float x0, y0, x1, y1;
      std::string key = "bind" + std::to_string(k) + ":" +
                        (model_->pad_labels[0][b][0] ? model_->pad_labels[0][b] : std::string("(unbound)"));
      if (controls_item_rect_for_tests(key.c_str(), &x0, &y0, &x1, &y1)) {
        found = true;
        x[k] = x0;
        y[k] = y0;
      }
      key = "bind" + std::to_string(k) + ":" + model_->key_labels[0][b];
      if (!found && controls_item_rect_for_tests(key.c_str(), &x0, &y0, &x1, &y1)) {
        found = true;
        x[k] = x0;
        y[k] = y0;
      }
    }
    ASSERT_TRUE(found) << k;
  }
  EXPECT_LT(x[0], x[1]);
  EXPECT_LT(x[1], x[2]);
  EXPECT_FLOAT_EQ(y[0], y[2]);
  click("Rename Gamepad", 1200, view);
  frames(1200, view, 2);
  ASSERT_TRUE(drawn("##n64_rename_pad"));
  ImGuiIO& io = ImGui::GetIO();
  io.AddInputCharactersUTF8("Blue");  // the field has the focus and starts empty (the pad has no name)
  frames(1200, view, 2);
  click("rename:OK", 1200, view);
  char name[64];
  vlx_n64_pad_binds_name(store.c_str(), "guid-n", name, sizeof(name));
  EXPECT_STREQ(name, "Blue");
}

TEST_F(ControlViews, ZapperCameraAndAssistPage) {
  cfg_.zapper_offered = 1;
  init("NINTENDO ENTERTAINMENT SYSTEM");
  // A provider whose one feature is enabled and adds camera input.
  static VexlinLauncherCModProvider provider;
  memset(&provider, 0, sizeof(provider));
  provider.feature_count = [](void*) { return 1; };
  provider.feature_get = [](void*, int, VexlinLauncherCModFeature* out) {
    snprintf(out->title, sizeof(out->title), "%s", "Voxel");
    out->enabled = 1;
    out->camera_controls = 1;
    return 1;
  };
  model_->descriptor.mods = &provider;
  auto view = [&] { draw_controller_config_view(model_.get(), theme_); };
  frames(1000, view, 3);
  const std::string look_up = std::string("cam:Look up=") + model_->camera_labels[0];
  EXPECT_TRUE(drawn(look_up));
  click(look_up, 1000, view);
  EXPECT_TRUE(model_->camera_capture_active);
  EXPECT_TRUE(drawn("cam:Look up=[ press a key... ]"));
  const bool mouse = model_->zapper_mouse;
  click("Mouse acts as the Zapper", 1000, view);
  EXPECT_NE(model_->zapper_mouse, mouse);
  // Without the camera feature there is no camera box.
  model_->descriptor.mods = nullptr;
  launcher_model_cancel_camera_capture(model_.get());
  controls_forget_items_for_tests();
  frames(1000, view, 2);
  EXPECT_FALSE(drawn(look_up));

  // The Assist Tools page with an assist config: enable box, speed slider, the shortcut table.
  cfg_.assist_names = kAssistNames;
  cfg_.assist_count = 3;
  cfg_.host_keeps_bindings = 1;
  cfg_.assist_offered = 1;
  cfg_.assist_min = 2;
  cfg_.assist_max = 8;
  init("SUPER NINTENDO");
  model_->settings.assist_keys[1] = SDL_SCANCODE_F2;
  auto page = [&] { draw_assist_tools(model_.get(), &theme_); };
  frames(900, page, 3);
  EXPECT_TRUE(drawn("##assist_fast_forward_speed"));
  EXPECT_TRUE(drawn("assist1.key:F2"));
  EXPECT_TRUE(drawn("assist0.pad:(unbound)"));  // every profile but the PlayStation has the column
  click("Enable Assist Tools / Cheats", 900, page);
  EXPECT_EQ(model_->settings.assist_enabled, 1);
  click("assist2.pad:(unbound)", 900, page);
  EXPECT_TRUE(model_->capture_active && model_->assist_capture && model_->capture_pad);
  EXPECT_TRUE(drawn("assist2.pad:[ press a button... ]"));
}

namespace {

// A netplay service whose answers the test sets.
struct FakeNetplay {
  int match_result = 0, match_active = 0, match_seat = -1;
  const char* default_name = "guest";
  std::vector<VexlinLauncherCNetplayMember> members;
  int is_host_calls = 0;
};
FakeNetplay s_np;

VexlinLauncherCNetplayCallbacks fake_netplay() {
  VexlinLauncherCNetplayCallbacks cb;
  memset(&cb, 0, sizeof(cb));
  cb.get_match_info = [](void*, void* block) {
    int32_t head[2] = {s_np.match_active, s_np.match_seat};
    memcpy(block, head, sizeof(head));
    return s_np.match_result;
  };
  cb.default_player_name = [](void*) { return s_np.default_name; };
  cb.member_count = [](void*) { return int(s_np.members.size()); };
  cb.get_member = [](void*, int i, VexlinLauncherCNetplayMember* out) {
    *out = s_np.members[size_t(i)];
    return 1;
  };
  cb.is_host = [](void*) {
    s_np.is_host_calls++;
    return 1;
  };
  return cb;
}

VexlinLauncherCNetplayMember member(const char* name, int position) {
  VexlinLauncherCNetplayMember m;
  memset(&m, 0, sizeof(m));
  snprintf(m.name, sizeof(m.name), "%s", name);
  m.position = position;
  return m;
}

}  // namespace

TEST_F(ControlViews, NetplayTitleNamesTheLocalSeat) {
  init("SUPER NINTENDO");
  VexlinLauncherCNetplayCallbacks cb = fake_netplay();
  model_->descriptor.netplay = &cb;
  model_->netplay_enabled = true;
  auto card = [&] { draw_player_panel(model_.get(), theme_, 0, 400); };
  struct Case {
    int match_result, match_active, match_seat;
    const char* settings_name;
    std::vector<VexlinLauncherCNetplayMember> members;
    const char* title;
  } cases[] = {
      {1, 1, 2, "", {}, "title:PLAYER 3 / NETPLAY"},                                     // the match block
      {1, 0, 2, "", {member("host", 0), member("guest", 1)}, "title:PLAYER 2 / NETPLAY"},  // inactive block
      {0, 0, 0, "me", {member("me", -1), member("x", 0)}, "title:PLAYER 1 / NETPLAY"},     // row index
      {0, 0, 0, "me", {member("x", 0), member("me", -1)}, "title:PLAYER 2 / NETPLAY"},
      {0, 0, 0, "nobody", {member("x", 4)}, "title:PLAYER 1 / NETPLAY"},                   // not found
  };
  for (const Case& c : cases) {
    s_np.match_result = c.match_result;
    s_np.match_active = c.match_active;
    s_np.match_seat = c.match_seat;
    s_np.members = c.members;
    snprintf(model_->settings.netplay_name, sizeof(model_->settings.netplay_name), "%s", c.settings_name);
    controls_forget_items_for_tests();
    frames(500, card, 1);
    EXPECT_TRUE(drawn(c.title)) << c.title;
  }
  EXPECT_GT(s_np.is_host_calls, 0);
  model_->netplay_enabled = false;
  controls_forget_items_for_tests();
  frames(500, card, 1);
  EXPECT_TRUE(drawn("title:PLAYER 1"));
}

TEST_F(ControlViews, PadModeButtonsOfASeat) {
  cfg_.pad_mode_offered = 1;
  cfg_.pad_mode_split_offered = 1;
  init("PLAYSTATION");
  auto card = [&] { draw_player_panel(model_.get(), theme_, 0, 400); };
  // A keyboard seat on a profile without a mode table cannot take the analog mode.
  launcher_model_set_source(model_.get(), 0, 1, 0, nullptr, nullptr);
  model_->settings.pad_modes[0] = 2;
  frames(500, card, 2);
  if (model_->profile->pad_modes) GTEST_SKIP() << "this profile has its own mode table";
  EXPECT_TRUE(drawn("mode:Analog [disabled]"));
  EXPECT_TRUE(drawn("mode:D-Pad [current]"));
  launcher_model_set_source(model_.get(), 0, 2, 3, "Pad", "guid-m");
  model_->settings.pad_modes[0] = 2;
  controls_forget_items_for_tests();
  frames(500, card, 2);
  click("mode:Analog", 500, card);
  EXPECT_EQ(model_->settings.pad_modes[0], 1);
  EXPECT_TRUE(drawn("mode:Analog [current]"));
}
