// The views without a window: an ImGui context with the default font and no renderer, frames
// driven by hand, the layout read back from ImGui's windows. Clicks are placed from the rules of
// the layout (button sizes and offsets), never from positions the code reported.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "launcher/launcher_model.h"
#include "launcher/launcher_ng_capi.h"
#include "launcher/launcher_theme.h"
#include "launcher/views/launcher_views.h"
#include "headless_imgui.h"

namespace {

class Headless : public ::testing::Test {
 protected:
  void SetUp() override {
    headless_imgui_start(&theme_);
    g_th = &theme_;
    model_ = std::make_unique<LauncherModel>();
    memset(&cfg_, 0, sizeof(cfg_));
    cfg_.game_name = "Quarrelfield";
    cfg_.console_name = "SUPER NINTENDO";
    launcher_model_init(model_.get(), nullptr, &cfg_, nullptr);
  }
  void TearDown() override {
    g_th = nullptr;
    ImGui::DestroyContext();
  }
  void frame(float width, float height) {
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(width, height);
    io.DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    draw_ui(model_.get(), &theme_, int(width));
    ImGui::Render();
  }
  // A left click at a point: pressed on one frame, released on the next.
  void click(float x, float y, float width, float height) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(x, y);
    frame(width, height);
    io.MouseDown[0] = true;
    frame(width, height);
    io.MouseDown[0] = false;
    frame(width, height);
  }
  static ImGuiWindow* window_named(const char* part) {
    for (ImGuiWindow* w : GImGui->Windows)
      if (strstr(w->Name, part) && w->Active) return w;
    return nullptr;
  }
  // A few frames (a window new in the first draws nothing yet), and every text the launcher's
  // window drew in the last one: ImGui's log of rendered text, which the end of that window hands
  // to the clipboard.
  std::string frame_text(float width, float height) {
    frame(width, height);
    frame(width, height);
    static std::string s_logged;
    s_logged.clear();
    ImGuiIO& io = ImGui::GetIO();
    io.SetClipboardTextFn = [](void*, const char* text) { s_logged += text; };
    io.DisplaySize = ImVec2(width, height);
    io.DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    ImGui::LogToClipboard();
    draw_ui(model_.get(), &theme_, int(width));
    ImGui::LogFinish();
    ImGui::Render();
    io.SetClipboardTextFn = nullptr;
    return s_logged;
  }
  void restart() {
    launcher_model_init(model_.get(), nullptr, &cfg_, nullptr);
    model_->console_is_snes = 1;
  }

  LauncherTheme theme_;
  VexlinLauncherCConfig cfg_;
  std::unique_ptr<LauncherModel> model_;
};

}  // namespace

TEST_F(Headless, DashboardColumnsFollowTheWidth) {
  frame(819, 600);
  frame(819, 600);
  EXPECT_EQ(window_named("/dash_l"), nullptr);
  frame(820, 600);
  frame(820, 600);
  ImGuiWindow* left = window_named("/dash_l");
  ImGuiWindow* right = window_named("/dash_r");
  ASSERT_NE(left, nullptr);
  ASSERT_NE(right, nullptr);
  EXPECT_FLOAT_EQ(left->Size.x, 400);
  EXPECT_FLOAT_EQ(right->Pos.x, left->Pos.x + 400 + theme_.space_m);
  EXPECT_TRUE(g_game_fill_h);  // no save panel: the game column fills the page
}

TEST_F(Headless, BackLeadsToTheRightView) {
  struct Case {
    int from, to;
  } cases[] = {{9, 8}, {3, 8}, {1, 0}, {5, 0}, {6, 0}, {2, 0}};
  const float W = 1100, H = 880;
  for (const Case& c : cases) {
    model_->view = c.from;
    frame(W, H);
    // "< Back" is 110 x 34, right-aligned to the content edge, 6 below the header's top.
    click(W - theme_.space_l - 55, theme_.space_l + 6 + 17, W, H);
    EXPECT_EQ(model_->view, c.to) << "from " << c.from;
  }
}

TEST_F(Headless, DialogsOpenFromTheirFlagsAndCloseOnTheirButtons) {
  const float W = 1100, H = 880;
  struct Case {
    bool LauncherModel::*flag;
    const char* title;
    const char* text;
  } cases[] = {
      {&LauncherModel::skip_launcher_confirm, "Skip the launcher on boot?",
       "The launcher will no longer appear - the game boots straight in. Run with \"--launcher\" or set "
       "\"SkipLauncher = 0\" in config.ini to bring it back."},
      {&LauncherModel::restore_defaults_confirm, "Restore default settings?",
       "This resets display, audio, controller, and launcher choices. Your selected ROM, SRAM, and save states are "
       "not changed."},
  };
  for (const Case& c : cases) {
    model_.get()->*c.flag = true;
    frame(W, H);
    frame(W, H);
    ImGuiWindow* popup = window_named(c.title);
    ASSERT_NE(popup, nullptr) << c.title;
    // "Cancel" is the first button under the wrapped text (wrap at 440) and one spacing.
    const ImGuiStyle& style = ImGui::GetStyle();
    float wrap = 440 - style.WindowPadding.x;
    float text_h = ImGui::CalcTextSize(c.text, nullptr, false, wrap).y;
    float y = popup->DC.CursorStartPos.y + text_h + 2 * style.ItemSpacing.y + ImGui::GetFrameHeight() * 0.5f;
    click(popup->DC.CursorStartPos.x + 60, y, W, H);
    EXPECT_FALSE(model_.get()->*c.flag) << c.title;
    frame(W, H);
    EXPECT_EQ(window_named(c.title), nullptr) << c.title;
  }
}

// PLAY without a ROM was drawn as lit as a usable PLAY: a disabled call-to-action is unlit (no
// accent colour, no glow) with its label in the muted text colour; an enabled one keeps both.
TEST_F(Headless, ADisabledCallToActionIsDrawnUnlit) {
  auto colours_of = [&](bool enabled) {
    std::vector<ImU32> colours;
    headless_imgui_window_frame(ImVec2(400, 200), ImVec2(400, 200), [&] {
      ImGui::SetCursorPos(ImVec2(40, 40));
      EXPECT_FALSE(neon_cta("##play", "PLAY", ImVec2(210, 46), enabled, true));
      for (const ImDrawVert& v : ImGui::GetWindowDrawList()->VtxBuffer) colours.push_back(v.col);
    });
    return colours;
  };
  auto drew = [](const std::vector<ImU32>& colours, const LauncherRgba& c) {
    const ImU32 rgb = ImGui::GetColorU32(ImVec4(c.r, c.g, c.b, 1.0f)) & 0x00FFFFFFu;
    for (ImU32 col : colours)
      if ((col & 0x00FFFFFFu) == rgb && (col >> 24) != 0) return true;
    return false;
  };
  const std::vector<ImU32> lit = colours_of(true), unlit = colours_of(false);
  EXPECT_TRUE(drew(lit, theme_.accent));
  EXPECT_TRUE(drew(lit, theme_.on_accent));
  EXPECT_FALSE(drew(unlit, theme_.accent));
  EXPECT_FALSE(drew(unlit, theme_.accent_deep));
  EXPECT_FALSE(drew(unlit, theme_.on_accent));
  EXPECT_TRUE(drew(unlit, theme_.text_muted));
  EXPECT_TRUE(drew(unlit, theme_.control));
}

// The settings page and the Mods view say alike when their choices are kept, with the footer's
// own button: PLAY before the game, RESUME in the in-game launcher.
TEST_F(Headless, TheSettingsAndModsPagesSayAlikeWhenChoicesAreKept) {
  // A provider with the per-feature slots and no feature: the Mods view's page switch and pages.
  // Static: the fixture's record keeps its address after the test.
  static VexlinLauncherCModProvider mods{};
  mods.feature_count = [](void*) { return 0; };
  mods.feature_get = [](void*, int, VexlinLauncherCModFeature*) { return 0; };
  mods.feature_option_get = [](void*, const char*, const char*, int, VexlinLauncherCModOption*) { return 0; };
  mods.feature_enable = [](void*, const char*, const char*, int) { return 0; };
  mods.feature_set_option = [](void*, const char*, const char*, const char*, const char*) { return 0; };
  cfg_.mods = &mods;
  const float W = 1100, H = 880;
  struct Case {
    int in_game;
    const char* says;
  } cases[] = {
      {0, "Changes are kept when you press PLAY or close the launcher."},
      {1, "Changes are kept when you press RESUME or close the launcher."},
  };
  for (const Case& c : cases) {
    cfg_.in_game = c.in_game;
    restart();
    for (int view : {kViewSettings, kViewMods}) {
      model_->view = view;
      const std::string text = frame_text(W, H);
      EXPECT_NE(text.find(c.says), std::string::npos) << "view " << view << ", in game " << c.in_game << ":\n" << text;
      EXPECT_EQ(text.find("Changes are saved"), std::string::npos) << text;
    }
  }
}

// Without a mod provider the header still has its "Mods" button when the host said why, and the
// view says it; without a reason there is no button.
TEST_F(Headless, WithoutModsTheModsButtonLeadsToTheReason) {
  const float W = 1100, H = 880;
  const char* reason = "Mods are unavailable: /game/mods/preloaded/packages/x/1.0/manifest.toml: invalid manifest line 12";
  for (const char* why : {reason, static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(why ? "a reason" : "no reason");
    cfg_.mods = nullptr;
    cfg_.mods_unavailable = why;
    restart();
    model_->view = kViewDashboard;
    EXPECT_EQ(frame_text(W, H).find("Mods") != std::string::npos, why != nullptr);
    // The rightmost header button: "Mods" after "Settings", or "Settings" alone.
    click(W - theme_.space_l - 55, theme_.space_l + 6 + 17, W, H);
    EXPECT_EQ(model_->view, why ? kViewMods : kViewSettings);
    if (why) {
      EXPECT_NE(frame_text(W, H).find(reason), std::string::npos);
    }
  }
}

TEST_F(Headless, PanelRegistryLookups) {
  const LauncherPanel* all = launcher_panels_all();
  int rows = 0;
  while (all[rows].id) rows++;
  EXPECT_EQ(rows, 12);
  EXPECT_EQ(launcher_panel_find("tpak"), &all[4]);
  EXPECT_EQ(launcher_panel_find(nullptr), nullptr);
  EXPECT_EQ(launcher_panel_find("nope"), nullptr);
  EXPECT_STREQ(launcher_backend_name(), "Dear ImGui");
  const char* const list[] = {"save", "game", "ghost", nullptr};
  EXPECT_EQ(find_composed(list, "game", model_.get()), &all[0]);
  EXPECT_EQ(find_composed(list, "save", model_.get()), nullptr);  // listed, but no save here
  EXPECT_EQ(find_composed(list, "ghost", model_.get()), nullptr);
  EXPECT_EQ(find_composed(list, "controller", model_.get()), nullptr);
  EXPECT_EQ(launcher_panel_available(nullptr, model_.get()), 0);
  EXPECT_EQ(launcher_panel_available(&all[0], model_.get()), 1);
  model_->save_available = true;
  EXPECT_EQ(find_composed(list, "save", model_.get()), &all[3]);
}

namespace {

// Clusters are the bytes 0xF0 0x9F ... four-byte sequences; "rendering" gives a 2 x 3 sprite,
// except for the cluster 0xF0 0x9F 0x98 0xA1, which fails.
int scan(const char* text, size_t offset, size_t* start, size_t* length) {
  for (size_t i = offset; text[i]; i++)
    if (static_cast<unsigned char>(text[i]) == 0xF0 && text[i + 1] && text[i + 2] && text[i + 3]) {
      *start = i;
      *length = 4;
      return 1;
    }
  return 0;
}
int render(const char* cluster, size_t, int, unsigned char** pixels, int* w, int* h) {
  if (static_cast<unsigned char>(cluster[2]) == 0x98 && static_cast<unsigned char>(cluster[3]) == 0xA1) return 0;
  *w = 2;
  *h = 3;
  *pixels = static_cast<unsigned char*>(calloc(24, 1));
  return 1;
}

struct EmojiFixture : ::testing::Test {
  void SetUp() override {
    EmojiHooks hooks = {scan, render};
    emoji_reset_for_tests();
    emoji_set_hooks_for_tests(&hooks);
    emoji_render_sprites(18);
  }
  void TearDown() override {
    emoji_set_hooks_for_tests(nullptr);
    emoji_reset_for_tests();
  }
};

}  // namespace

TEST_F(EmojiFixture, ClustersBecomePrivateUseGlyphsAndComeBack) {
  char shown[64], plain[1024];
  emoji_display("hi \xF0\x9F\x98\x80!", shown, sizeof(shown));
  EXPECT_STREQ(shown, "hi \xEE\x80\x80!");  // U+E000
  EXPECT_TRUE(g_emoji_atlas_dirty);
  emoji_display("\xF0\x9F\x98\x81\xF0\x9F\x98\x80", shown, sizeof(shown));
  EXPECT_STREQ(shown, "\xEE\x80\x81\xEE\x80\x80");  // a new one gets U+E001; the known one keeps its glyph
  emoji_restore(shown, plain);
  EXPECT_STREQ(plain, "\xF0\x9F\x98\x81\xF0\x9F\x98\x80");
  // A failed rendering stays text (and is not tried again); unknown private-use glyphs and broken
  // sequences are copied as they are.
  emoji_display("\xF0\x9F\x98\xA1", shown, sizeof(shown));
  EXPECT_STREQ(shown, "\xF0\x9F\x98\xA1");
  EXPECT_EQ(emoji_sprite_count(), 3);
  emoji_restore("\xEE\x80\x85 \xEE\x80", plain);
  EXPECT_STREQ(plain, "\xEE\x80\x85 \xEE\x80");
  // The output is cut to its size.
  char tiny[3];
  emoji_display("\xF0\x9F\x98\x80zz", tiny, sizeof(tiny));
  EXPECT_EQ(strlen(tiny), 2u);
}

TEST_F(EmojiFixture, TheSpriteLimitKeepsLaterClustersAsText) {
  char text[8], shown[16];
  for (int i = 0; i < kEmojiMaxSprites; i++) {
    text[0] = char(0xF0);
    text[1] = char(0x9F);
    text[2] = char(0xA0 + (i >> 6));
    text[3] = char(0x80 + (i & 63));
    text[4] = 0;
    emoji_display(text, shown, sizeof(shown));
  }
  EXPECT_EQ(emoji_sprite_count(), kEmojiMaxSprites);
  emoji_display("\xF0\x9F\xBF\xBE", shown, sizeof(shown));
  EXPECT_STREQ(shown, "\xF0\x9F\xBF\xBE");
}

TEST_F(EmojiFixture, NewSpritesRebuildTheAtlasAtMostEveryQuarterSecond) {
  char shown[16];
  emoji_note_atlas_built(10.0);
  emoji_display("\xF0\x9F\x98\x80", shown, sizeof(shown));
  ASSERT_TRUE(g_emoji_atlas_dirty);
  EXPECT_FALSE(emoji_atlas_rebuild_due(10.1, false));
  EXPECT_TRUE(emoji_atlas_rebuild_due(10.1, true));  // a scale change rebuilds at once
  EXPECT_TRUE(emoji_atlas_rebuild_due(10.25, false));
  g_emoji_atlas_dirty = false;
  EXPECT_FALSE(emoji_atlas_rebuild_due(20.0, false));
}
