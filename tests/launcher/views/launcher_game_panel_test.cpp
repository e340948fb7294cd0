// The game panel and the save row without a window: an ImGui context with the default font and
// no renderer, the panel drawn into a window of its own, sizes read back from ImGui's windows and
// clicks placed from the layout's rules.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "launcher/launcher_accessories.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_ng_capi.h"
#include "launcher/launcher_rom.h"
#include "launcher/launcher_theme.h"
#include "launcher/views/launcher_builtin_browser.h"
#include "launcher/views/launcher_game_panel.h"
#include "launcher/views/launcher_pick_requests.h"
#include "launcher/views/launcher_save_panel.h"
#include "launcher/views/launcher_views.h"
#include "support/temp_dir.h"
#include "support/test_files.h"
#include "headless_imgui.h"

namespace {

// The two answers the fakes below give. A test changes them between frames to make the desktop
// picker vanish or fail, and SetUp puts them back so nothing leaks into the next test.
int s_available = 1, s_result = 0;
int fake_available() { return s_available; }
// Stands in for a desktop file dialog without opening one: the path comes back empty and the
// result is s_result, where -1 plays a dialog that failed.
int fake_file(const char*, const char* const*, int, const char*, char* buf, size_t) {
  buf[0] = 0;
  return s_result;
}
const NativePickerHooks kFake = {fake_available, fake_file, fake_file, nullptr};

// Each test gets its own ImGui context, theme, config and model. The tests draw whole frames
// through frame(), then read sizes from ImGui's internal windows or press at points computed from
// the layout.
class GamePanel : public ::testing::Test {
 protected:
  void SetUp() override {
    headless_imgui_start(&theme_);
    g_th = &theme_;
    s_available = 1;
    s_result = 0;
    pick_set_native_hooks_for_tests(&kFake);
    model_ = std::make_unique<LauncherModel>();
    memset(&cfg_, 0, sizeof(cfg_));
    cfg_.game_name = "Quarrelfield";
    cfg_.console_name = "SUPER NINTENDO";
    launcher_model_init(model_.get(), nullptr, &cfg_, nullptr);
    // Both texts are emptied so that a height measured before a test sets a message is that of the
    // bare panel.
    model_->rom_verdict_message[0] = 0;
    model_->status_error_text[0] = 0;
  }
  // The picker is closed while the model and the context still exist. g_th points into this
  // fixture, so it is cleared before theme_ goes away.
  void TearDown() override {
    builtin_picker_finish(nullptr);
    pick_reset_for_tests();
    g_th = nullptr;
    ImGui::DestroyContext();
  }
  void frame(const std::function<void()>& draw) {
    headless_imgui_window_frame(ImVec2(1100, 880), ImVec2(host_width_, 860), draw);
  }
  // ImGui sizes an auto-fitting window from the content of the frame before, so a change shows in
  // Size only after a further frame. Measuring after a single one would read the old height.
  void panel_frames(int n = 3) {
    for (int i = 0; i < n; i++) frame([&] { draw_game_panel(model_.get(), &theme_, false); });
  }
  // Three frames: one to hover, one with the button down, one with it up, since an ImGui button by
  // default fires on release over the item it was pressed on. The draw passed in must submit the
  // same items in all three.
  void click(ImVec2 at, const std::function<void()>& draw) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = at;
    frame(draw);
    io.MouseDown[0] = true;
    frame(draw);
    io.MouseDown[0] = false;
    frame(draw);
  }
  // Matches part of the name, because ImGui builds a child window's name from its parent's name,
  // its own and an id. Windows stay in the list after they close, so the Active test is what makes
  // a dismissed dialog come back as null.
  static ImGuiWindow* window_named(const char* part) {
    for (ImGuiWindow* w : GImGui->Windows)
      if (strstr(w->Name, part) && w->Active) return w;
    return nullptr;
  }

  float host_width_ = 420;
  LauncherTheme theme_;
  VexlinLauncherCConfig cfg_;
  std::unique_ptr<LauncherModel> model_;
  TempDir dir_;
};

}  // namespace

// The art gets what is left of g_game_visible_h after the padding and the 198. 95 is one short of
// the minimum and draws none, 96 and 368 are the two limits, and 600 is cut to 368.
TEST_F(GamePanel, BoxArtTakesTheRoomLeftBetween96And368) {
  // With a desktop picker, no save, message or notice, everything under the art takes 198.
  const float pad = ImGui::GetStyle().WindowPadding.y, spacing = ImGui::GetStyle().ItemSpacing.y;
  g_game_visible_h = 0;
  panel_frames();
  const float bare = window_named("/game")->Size.y;
  struct Case {
    float room;  // what is left for the art
    float art;   // its height, 0 none
  } cases[] = {{95, 0}, {96, 96}, {250, 250}, {368, 368}, {600, 368}};
  for (const Case& c : cases) {
    g_game_visible_h = c.room + 2 * pad + 198;
    panel_frames();
    // Art adds its own height, 10 more and two item spacings: for a room of 250 the panel grows by
    // 260 plus the spacings.
    const float grown = window_named("/game")->Size.y - bare;
    EXPECT_FLOAT_EQ(grown, c.art > 0 ? c.art + 10 + 2 * spacing : 0) << "room " << c.room;
  }
  // A save row reserves 96 more: the same height now leaves 96 less for the art.
  model_->save_available = true;
  g_game_visible_h = 250 + 2 * pad + 198;
  panel_frames();
  const float with_save = window_named("/game")->Size.y;
  model_->save_available = false;
  // Without the save row, 250 - 96 leaves a room of 154, the same art height as in the panel with
  // the row. The art therefore cancels out and the row accounts for the difference.
  g_game_visible_h = 250 - 96 + 2 * pad + 198;
  panel_frames();
  EXPECT_GT(with_save, window_named("/game")->Size.y);  // the save row drawn, the art 154 high
}

TEST_F(GamePanel, CopyDetailsOnlyWithAMessageAndItCopiesTheReport) {
  g_game_visible_h = 0;
  // Emptied first, so that the report found at the end can only have come from the click.
  ImGui::SetClipboardText("");
  panel_frames();
  const float bare = window_named("/game")->Size.y;
  snprintf(model_->rom_verdict_message, sizeof(model_->rom_verdict_message), "This is not the expected dump.");
  panel_frames();
  ImGuiWindow* game = window_named("/game");
  // The message wraps at the content width, so its height has to be computed with that width to
  // match what the panel drew.
  const float width = game->ContentRegionRect.GetWidth();
  const float lh = ImGui::GetTextLineHeight(), sp = ImGui::GetStyle().ItemSpacing.y;
  const float message_h = ImGui::CalcTextSize(model_->rom_verdict_message, nullptr, false, width).y;
  EXPECT_FLOAT_EQ(game->Size.y - bare, 4 + sp + message_h + sp + lh + sp);  // spacer, message, button
  // "Copy details": the small button under the message, one line high.
  const ImVec2 at(game->DC.CursorStartPos.x + 20, game->DC.CursorStartPos.y + lh + sp + 4 + sp + message_h + sp + lh / 2);
  // The y of the click adds up what stands above the button: one text line, the spacer of 4 and
  // the wrapped message, each with its spacing, then half a line to reach the button's middle.
  click(at, [&] { draw_game_panel(model_.get(), &theme_, false); });
  char report[2048];
  launcher_model_rom_report(model_.get(), report, sizeof(report));
  EXPECT_STREQ(ImGui::GetClipboardText(), report);
  EXPECT_NE(std::string(report).find("This is not the expected dump."), std::string::npos);
}

// The button's rectangle is read back after drawing, and a width of 0 means it was not drawn.
// Frames must therefore run after each change of state before the rectangle is asked for again.
TEST_F(GamePanel, BuiltInButtonAppearsAfterOneNativeFailure) {
  float rect[4];
  panel_frames();
  game_panel_builtin_button_rect_for_tests(rect);
  EXPECT_EQ(rect[2], 0);  // a working desktop picker: no built-in button
  s_result = -1;          // the dialog fails once
  // The fake returns -1, so this one request both records the failure and falls back to the
  // built-in browser.
  request_rom_picker(model_.get(), nullptr, nullptr, 0, nullptr, false);
  EXPECT_TRUE(g_native_picker_failed);
  EXPECT_TRUE(g_picker.open);
  builtin_picker_finish(nullptr);
  // The desktop picker works again from here, yet the button must stay: the recorded failure
  // decides, not the latest result.
  s_result = 0;
  panel_frames();
  game_panel_builtin_button_rect_for_tests(rect);
  EXPECT_GT(rect[2], 0);  // shown for the rest of the run
  s_available = 0;        // no desktop picker at all: shown too
  pick_reset_for_tests();
  // Installed again after the reset so that the fakes, now reporting no picker, still answer.
  pick_set_native_hooks_for_tests(&kFake);
  panel_frames();
  game_panel_builtin_button_rect_for_tests(rect);
  EXPECT_GT(rect[2], 0);
}

TEST_F(GamePanel, ClearAsksFirstAndKeepsABackup) {
  const std::string save = dir_.write("Quarrelfield.srm", "SAVE");
  model_->descriptor.save_path = save.c_str();
  model_->save_available = true;
  auto draw = [&] { draw_save_row(model_.get(), &theme_); };
  for (int i = 0; i < 2; i++) frame(draw);
  ImGuiWindow* host = window_named("host");
  const float right = host->ContentRegionRect.Max.x;
  // The middle of an 84 wide button that ends at the content's right edge.
  const ImVec2 clear(right - 42, host->DC.CursorStartPos.y + 15);
  // Cancel has to come first: confirming removes the file, and the second round needs it still
  // there.
  struct Step {
    bool confirm;  // press Clear in the dialog (else Cancel)
    bool save_left;
  } steps[] = {{false, true}, {true, false}};
  for (const Step& s : steps) {
    click(clear, draw);
    // One more frame after the release, so the dialog the click opened has been drawn and can be
    // found and measured.
    frame(draw);
    EXPECT_TRUE(save_clear_confirm_open());
    EXPECT_EQ(read_file_text(save), "SAVE");  // nothing happens before the answer
    ImGuiWindow* dialog = window_named("Clear the battery save?");
    ASSERT_NE(dialog, nullptr);
    const float sp = ImGui::GetStyle().ItemSpacing.y;
    // Skips two text lines with their spacing, then goes half a button down. Across, Cancel is 120
    // wide with its middle at 60, and Clear's middle lies at 120 plus the spacing plus 60.
    const float y = dialog->DC.CursorStartPos.y + 2 * (ImGui::GetTextLineHeight() + sp) + ImGui::GetFrameHeight() / 2;
    const float x = dialog->DC.CursorStartPos.x + (s.confirm ? 120 + ImGui::GetStyle().ItemSpacing.x + 60 : 60);
    click(ImVec2(x, y), draw);
    frame(draw);
    EXPECT_FALSE(save_clear_confirm_open());
    EXPECT_EQ(window_named("Clear the battery save?"), nullptr);
    EXPECT_EQ(file_exists(save), s.save_left);
  }
  EXPECT_EQ(read_file_text(save + ".bak"), "SAVE");
  // Both kinds of slash separate folders on every platform, and a path that ends in one has no
  // name to show.
  EXPECT_STREQ(save_shown_name("C:\\saves\\a.srm"), "a.srm");
  EXPECT_STREQ(save_shown_name("/saves/"), "");
}

TEST_F(GamePanel, ImportGoesThroughTheBuiltInBrowserAndKeepsTheOldSave) {
  s_available = 0;  // no desktop picker: the built-in browser answers
  const std::string save = dir_.write("Quarrelfield.srm", "OLD");
  const std::string source = dir_.write("other.sav", "NEW");
  model_->descriptor.save_path = save.c_str();
  model_->save_available = true;
  auto draw = [&] { draw_save_row(model_.get(), &theme_); };
  for (int i = 0; i < 2; i++) frame(draw);
  ImGuiWindow* host = ImGui::FindWindowByName("host");
  // "Import": 84 wide, 168 + space_s from the right edge.
  click(ImVec2(host->ContentRegionRect.Max.x - 168 - theme_.space_s + 42, host->DC.CursorStartPos.y + 15), draw);
  ASSERT_TRUE(g_picker.open);
  EXPECT_STREQ(g_picker.title, "Import SRAM save");
  EXPECT_EQ(g_picker.patterns, (std::vector<std::string>{"*.srm", "*.sav"}));
  // Plays the user's choice. The import is done by the time this call returns, so the files can be
  // read without drawing another frame.
  builtin_picker_finish(source.c_str());
  EXPECT_EQ(read_file_text(save), "NEW");
  EXPECT_EQ(read_file_text(save + ".bak"), "OLD");
}

namespace {
// Reports a formatted card with blocks 0, 1 and 14 in use, two neighbours and one far apart, so a
// misplaced bit would show.
int inspect_card(const char*, VexlinLauncherCMemcardInfo* out) {
  out->formatted = 1;
  out->block_used[0] = out->block_used[1] = out->block_used[14] = true;
  return 1;
}
}  // namespace

TEST_F(GamePanel, MemoryCardsCountTheirBlocksAndStackWhenNarrow) {
  cfg_.console_name = "PLAYSTATION";
  cfg_.memcard_inspect = inspect_card;
  // The console and the inspect hook were changed after SetUp, so the model is set up again from
  // the new config.
  launcher_model_init(model_.get(), nullptr, &cfg_, nullptr);
  EXPECT_TRUE(avail_save(model_.get()));
  launcher_model_set_memcard_path(model_.get(), 0, "/cards/a.mcd");
  // The result is a mask with one bit per block, not a count: 1 + 2 + 0x4000 for blocks 0, 1 and
  // 14.
  EXPECT_EQ(launcher_model_memcard_blocks_used(model_.get(), 0), 0x4003);
  struct Case {
    float width;
    bool side_by_side;
  } cases[] = {{2 * 300 + 8 + 2 * 8 - 1, false}, {2 * 300 + 8 + 2 * 8 + 40, true}};  // content = width - padding
  // Two cards of 300 and a gap of 8 need 608 of content. The first width leaves 607 and stacks
  // them, the second leaves 648 and sets them side by side; the cards keep their 300 either way.
  for (const Case& c : cases) {
    host_width_ = c.width;
    for (int i = 0; i < 3; i++) frame([&] { panel_save_draw(model_.get(), &theme_); });
    ImGuiWindow* first = window_named("/mcc0");
    ImGuiWindow* second = window_named("/mcc1");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->Pos.y == first->Pos.y, c.side_by_side) << c.width;
    EXPECT_FLOAT_EQ(first->Size.x, 300);
  }
  EXPECT_FALSE(g_save_fill_h);
}

// Whether any vertex the game panel drew has this colour (text is drawn in its colour).
static bool panel_drew_colour(const LauncherRgba& c) {
  // Packed the way ImGui packs vertex colours, so the comparison can be exact.
  ImU32 want = ImGui::GetColorU32(ImVec4(c.r, c.g, c.b, c.a));
  for (ImGuiWindow* w : GImGui->Windows) {
    if (!strstr(w->Name, "/game") || !w->Active) continue;
    for (const ImDrawVert& v : w->DrawList->VtxBuffer)
      if (v.col == want) return true;
  }
  return false;
}

// The verdict and its message are set directly on the model, so no ROM is checked here. Verdict 1
// must draw in the good colour and not the warning one, and 3 to 6 the other way round.
TEST_F(GamePanel, HeadlineColourAndMessageFollowTheVerdict) {
  const std::string rom = dir_.write("game.sfc", "x");
  snprintf(model_->rom_path, sizeof(model_->rom_path), "%s", rom.c_str());
  g_game_visible_h = 0;
  struct Case {
    int verdict;
    bool good;
    const char* message;
  } cases[] = {{1, true, ""},
               {3, false, "This is another revision."},
               {4, false, "This file matches no known dump."},
               {5, false, "This is an archive."},
               {6, false, "The file could not be read."}};
  panel_frames();
  // Measured before a verdict is set and with no room for art, so any growth in the loop comes
  // from the message and its button.
  const float bare = window_named("/game")->Size.y;
  for (const Case& c : cases) {
    model_->rom_set = true;
    model_->rom_verdict = c.verdict;
    snprintf(model_->rom_verdict_message, sizeof(model_->rom_verdict_message), "%s", c.message);
    panel_frames();
    EXPECT_EQ(panel_drew_colour(theme_.good), c.good) << c.verdict;
    EXPECT_EQ(panel_drew_colour(theme_.warn), !c.good) << c.verdict;
    EXPECT_EQ(window_named("/game")->Size.y > bare, c.message[0] != 0) << c.verdict;  // message and button
    char headline[64];
    launcher_model_rom_headline(model_.get(), headline, sizeof(headline));
    EXPECT_NE(headline[0], 0);
  }
}
