// The built-in browser without a window: an ImGui context with the default font, frames driven
// by hand, clicks placed from the layout's rules (the popup's edges, the 300-high listing, the
// 180 x 34 confirm and 110 x 34 Cancel buttons at the bottom).
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/launcher_theme.h"
#include "launcher/views/launcher_builtin_browser.h"
#include "launcher/views/launcher_views.h"
#include "support/temp_dir.h"
#include "headless_imgui.h"

namespace {

class Browser : public ::testing::Test {
 protected:
  void SetUp() override {
    headless_imgui_start(&theme_);
    builtin_picker_finish(nullptr);
    const char* home = getenv("HOME");
    old_home_ = home ? home : "";
    setenv("HOME", dir_.path().c_str(), 1);
  }
  void TearDown() override {
    builtin_picker_finish(nullptr);
    ImGui::DestroyContext();
    setenv("HOME", old_home_.c_str(), 1);
  }
  void frame() {
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(1100, 880);
    io.DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    ImGui::Begin("host");
    draw_builtin_picker_host(nullptr, &theme_);
    ImGui::End();
    ImGui::Render();
  }
  void click(ImVec2 at) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = at;
    frame();
    io.MouseDown[0] = true;
    frame();
    io.MouseDown[0] = false;
    frame();
  }
  static ImGuiWindow* window_named(const char* part) {
    for (ImGuiWindow* w : GImGui->Windows)
      if (strstr(w->Name, part) && w->Active) return w;
    return nullptr;
  }
  ImGuiWindow* popup() {
    frame();
    frame();
    return window_named("##builtin_picker_modal");
  }
  // Bottom row: confirm (180 wide) then Cancel after one item spacing.
  ImVec2 confirm_at() {
    ImGuiWindow* w = popup();
    return ImVec2(w->Pos.x + w->WindowPadding.x + 90, w->Pos.y + w->Size.y - w->WindowPadding.y - 17);
  }
  ImVec2 cancel_at() {
    ImVec2 c = confirm_at();
    return ImVec2(c.x + 90 + ImGui::GetStyle().ItemSpacing.x + 55, c.y);
  }
  // The name field, right of its label, one item spacing under the listing.
  ImVec2 name_field_at() {
    ImGuiWindow* w = popup();
    ImGuiWindow* list = window_named("##builtin_picker_entries");
    return ImVec2(w->Pos.x + w->Size.x - w->WindowPadding.x - 20,
                  list->Pos.y + 300 + ImGui::GetStyle().ItemSpacing.y + ImGui::GetFrameHeight() * 0.5f);
  }
  // A click into the folder field, then Enter (with a filter label: three lines above it).
  void enter_in_folder_field() {
    ImGuiWindow* w = popup();
    const float field_y = w->DC.CursorStartPos.y + 3 * ImGui::GetTextLineHeightWithSpacing() + 6 +
                          ImGui::GetStyle().ItemSpacing.y + ImGui::GetFrameHeight() / 2;
    click(ImVec2(w->Pos.x + 300, field_y));
    ImGuiIO& io = ImGui::GetIO();
    io.KeyMap[ImGuiKey_Enter] = 13;
    io.KeysDown[13] = true;
    popup();
    io.KeysDown[13] = false;
  }
  // Row i of the listing.
  ImVec2 row_at(int i) {
    popup();
    ImGuiWindow* list = window_named("##builtin_picker_entries");
    return ImVec2(list->Pos.x + 40, list->DC.CursorStartPos.y + float(i) * ImGui::GetTextLineHeightWithSpacing() +
                                         ImGui::GetTextLineHeight() * 0.5f);
  }
  void open(int kind, std::vector<std::string> patterns, const std::string& start, const char* label = "") {
    PickRequest r;
    r.kind = kind;
    r.patterns = std::move(patterns);
    r.start_folder = start;
    r.filter_label = label;
    r.on_done = [this](const char* path) {
      done_calls_++;
      done_ = path ? path : "(null)";
    };
    open_builtin_picker(nullptr, std::move(r));
  }

  LauncherTheme theme_;
  TempDir dir_;
  std::string old_home_;
  int done_calls_ = 0;
  std::string done_;
};

}  // namespace

TEST_F(Browser, PatternsMatchByEndingOrWholeName) {
  struct Case {
    std::vector<std::string> patterns;
    const char* name;
    bool match;
  } cases[] = {
      {{"*.SFC"}, "Game.sfc", true},
      {{"*.SFC"}, "/roms/.sfc", true},
      {{"*.SFC"}, "game.sfc.bak", false},
      {{"*.*"}, "README", true},
      {{""}, "anything", true},
      {{"*"}, "x", true},
      {{"Save.DAT"}, "c:\\games\\save.dat", true},
      {{"save.dat"}, "save.dat2", false},
      {{"a?c"}, "abc", false},
      {{"a?c"}, "A?C", true},
      {{"x*.sfc"}, "xy.sfc", false},
      {{"*.srm", "*.sav"}, "slot.SAV", true},
      {{}, "anything.at.all", true},
  };
  for (const Case& c : cases) {
    open(0, c.patterns, "");
    EXPECT_EQ(builtin_picker_matches(c.name), c.match) << c.name;
  }
}

TEST_F(Browser, OpeningPicksTitleStartAndDropsAnEarlierRequest) {
  std::string rom = dir_.write("a.sfc", "x");
  open(0, {}, rom);
  EXPECT_STREQ(g_picker.title, "Select file");
  EXPECT_STREQ(g_picker.name, rom.c_str());  // the start file is preselected
  EXPECT_EQ(std::string(g_picker.folder), dir_.path());
  EXPECT_TRUE(g_picker.focus_name);
  open(2, {}, rom);  // replaces the first without calling it back
  EXPECT_EQ(done_calls_, 0);
  EXPECT_STREQ(g_picker.title, "Select folder");
  EXPECT_STREQ(g_picker.name, "");  // a folder request takes only the folder
  EXPECT_EQ(std::string(g_picker.folder), dir_.path());
  open(1, {}, dir_.file("missing/x.srm"));  // no such start: HOME
  EXPECT_STREQ(g_picker.title, "Save file");
  EXPECT_EQ(std::string(g_picker.folder), dir_.path());
  builtin_picker_finish(nullptr);
  EXPECT_EQ(done_calls_, 1);
  EXPECT_EQ(done_, "(null)");
  EXPECT_FALSE(g_picker.open);
}

TEST_F(Browser, ListingPutsFoldersFirstSortsWithoutCaseAndFilters) {
  ASSERT_EQ(mkdir(dir_.file("B").c_str(), 0755), 0);
  dir_.write("Zed.sfc", "x");
  dir_.write("a.sfc", "x");
  dir_.write("notes.txt", "x");
  open(0, {"*.sfc"}, dir_.path(), "SNES ROM (.sfc)");
  click(row_at(1));
  EXPECT_EQ(std::string(g_picker.name), dir_.file("a.sfc"));
  click(row_at(2));
  EXPECT_EQ(std::string(g_picker.name), dir_.file("Zed.sfc"));
  click(row_at(3));  // notes.txt is filtered out: nothing there
  EXPECT_EQ(std::string(g_picker.name), dir_.file("Zed.sfc"));
  click(row_at(0));
  EXPECT_EQ(std::string(g_picker.folder), dir_.file("B"));
  EXPECT_STREQ(g_picker.name, "");
  // A folder that does not exist lists nothing and says so.
  snprintf(g_picker.folder, sizeof(g_picker.folder), "%s", dir_.file("nope").c_str());
  popup();
  EXPECT_STREQ(g_picker.status, "Unable to open this folder.");
  // Enter in the folder field says it plainly.
  enter_in_folder_field();
  popup();
  EXPECT_STREQ(g_picker.status, "That folder does not exist or cannot be opened.");
}

TEST_F(Browser, OpenRequestChecksTheFileAndCancelDeliversNullOnce) {
  dir_.write("a.sfc", "x");
  dir_.write("b.txt", "x");
  open(0, {"*.sfc"}, dir_.path(), "SNES ROM (.sfc)");
  snprintf(g_picker.name, sizeof(g_picker.name), "%s", dir_.file("b.txt").c_str());
  click(confirm_at());
  EXPECT_STREQ(g_picker.status, "Select an existing file matching: SNES ROM (.sfc)");
  EXPECT_EQ(done_calls_, 0);
  snprintf(g_picker.name, sizeof(g_picker.name), "%s", dir_.file("a.sfc").c_str());
  click(confirm_at());
  EXPECT_EQ(done_calls_, 1);
  EXPECT_EQ(done_, dir_.file("a.sfc"));
  EXPECT_FALSE(g_picker.open);
  frame();
  EXPECT_EQ(window_named("##builtin_picker_modal"), nullptr);

  open(0, {"*.sfc"}, dir_.path());
  snprintf(g_picker.name, sizeof(g_picker.name), "missing.sfc");
  click(confirm_at());
  EXPECT_STREQ(g_picker.status, "Select an existing file of the right type.");
  click(cancel_at());
  EXPECT_EQ(done_calls_, 2);
  EXPECT_EQ(done_, "(null)");
  frame();
  frame();
  EXPECT_EQ(done_calls_, 2);
  EXPECT_EQ(window_named("##builtin_picker_modal"), nullptr);
}

TEST_F(Browser, SaveRequestAsksTwiceBeforeOverwritingAndAnEditAsksAgain) {
  dir_.write("slot.srm", "old");
  open(1, {"*.srm"}, dir_.path());
  click(confirm_at());
  EXPECT_STREQ(g_picker.status, "Type a file name to save as.");
  snprintf(g_picker.name, sizeof(g_picker.name), "new.srm");  // bare and new: joined, done at once
  click(confirm_at());
  EXPECT_EQ(done_, dir_.file("new.srm"));

  open(1, {"*.srm"}, dir_.path());
  snprintf(g_picker.name, sizeof(g_picker.name), "nowhere/x.srm");
  click(confirm_at());
  EXPECT_STREQ(g_picker.status, "That folder does not exist.");
  snprintf(g_picker.name, sizeof(g_picker.name), "slot.sr");
  click(confirm_at());
  EXPECT_FALSE(g_picker.overwrite_armed);  // slot.sr is new: finished
  EXPECT_EQ(done_, dir_.file("slot.sr"));

  open(1, {"*.srm"}, dir_.path());
  popup();  // the name field takes the focus on opening
  ImGui::GetIO().AddInputCharactersUTF8("slot.srm");
  popup();
  EXPECT_STREQ(g_picker.name, "slot.srm");
  click(confirm_at());
  EXPECT_TRUE(g_picker.overwrite_armed);
  EXPECT_STREQ(g_picker.status, "That file already exists. Press Overwrite to replace it.");
  const int calls = done_calls_;
  // An edit disarms: the next press warns again instead of overwriting.
  click(name_field_at());
  ImGui::GetIO().AddInputCharacter('x');
  popup();
  EXPECT_STREQ(g_picker.name, "slot.srmx");
  EXPECT_FALSE(g_picker.overwrite_armed);
  ImGuiWindow* w = popup();
  click(ImVec2(w->Pos.x + w->Size.x - 30, w->Pos.y + w->WindowPadding.y + 4));  // off the field
  snprintf(g_picker.name, sizeof(g_picker.name), "slot.srm");  // and back (as a Backspace would)
  click(confirm_at());
  EXPECT_TRUE(g_picker.overwrite_armed);
  EXPECT_EQ(done_calls_, calls);
  click(confirm_at());  // "Overwrite"
  EXPECT_EQ(done_calls_, calls + 1);
  EXPECT_EQ(done_, dir_.file("slot.srm"));
}

TEST_F(Browser, FolderRequestListsFoldersOnlyAndNeedsAnExistingOne) {
  ASSERT_EQ(mkdir(dir_.file("sub").c_str(), 0755), 0);
  dir_.write("a.sfc", "x");
  open(2, {}, dir_.path());
  click(row_at(0));
  EXPECT_EQ(std::string(g_picker.folder), dir_.file("sub"));
  snprintf(g_picker.folder, sizeof(g_picker.folder), "%s", dir_.file("gone").c_str());
  click(confirm_at());
  EXPECT_STREQ(g_picker.status, "Open an existing folder first.");
  snprintf(g_picker.folder, sizeof(g_picker.folder), "%s", dir_.path().c_str());
  g_picker.status[0] = 0;
  click(row_at(1));  // a.sfc is not listed for a folder request
  EXPECT_EQ(std::string(g_picker.folder), dir_.path());
  click(confirm_at());
  EXPECT_EQ(done_, dir_.path());
}

TEST_F(Browser, ACompletionMayOpenTheNextBrowser) {
  dir_.write("a.sfc", "x");
  PickRequest r;
  r.start_folder = dir_.file("a.sfc");
  r.on_done = [this](const char*) {
    done_calls_++;
    PickRequest next;
    next.kind = 2;
    open_builtin_picker(nullptr, std::move(next));
  };
  open_builtin_picker(nullptr, std::move(r));
  click(confirm_at());
  EXPECT_EQ(done_calls_, 1);
  EXPECT_TRUE(g_picker.open);
  EXPECT_EQ(g_picker.kind, 2);
  ASSERT_NE(popup(), nullptr);
}

// A folder message is about the folder the field named; once the listing opens the folder the
// field names now, it goes. A message about anything else stays until its own cause is mended.
TEST_F(Browser, AFolderMessageGoesOnceTheFolderOpens) {
  dir_.write("a.sfc", "x");
  struct Case {
    const char* name;
    bool press_enter;  // the message Enter gives; else the one the listing gives
    const char* message;
  } cases[] = {
      {"the listing's message", false, "Unable to open this folder."},
      {"Enter's message", true, "That folder does not exist or cannot be opened."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open(0, {"*.sfc"}, dir_.path(), "SNES ROM (.sfc)");  // three lines above the folder field
    // The field on its way to a folder that exists: "<folder>/su" before "<folder>/sub".
    snprintf(g_picker.folder, sizeof(g_picker.folder), "%s", dir_.file("su").c_str());
    popup();
    if (c.press_enter) enter_in_folder_field();
    popup();
    EXPECT_STREQ(g_picker.status, c.message);
    ASSERT_EQ(mkdir(dir_.file("sub").c_str(), 0755), 0);
    snprintf(g_picker.folder, sizeof(g_picker.folder), "%s", dir_.file("sub").c_str());
    popup();
    EXPECT_STREQ(g_picker.status, "") << "the folder it names now was opened";
    rmdir(dir_.file("sub").c_str());
    builtin_picker_finish(nullptr);
  }
  // Another message stays while the folder lists.
  open(0, {"*.sfc"}, dir_.path());
  snprintf(g_picker.name, sizeof(g_picker.name), "missing.sfc");
  click(confirm_at());
  popup();
  EXPECT_STREQ(g_picker.status, "Select an existing file of the right type.");
}

TEST_F(Browser, TheTitleBarShowsTheRequestsTitle) {
  PickRequest r;
  r.title = "Select GLSL shader";
  r.start_folder = dir_.path();
  open_builtin_picker(nullptr, std::move(r));
  ImGuiWindow* w = popup();
  ASSERT_NE(w, nullptr);
  EXPECT_FALSE(w->Flags & ImGuiWindowFlags_NoTitleBar);
  const char* name = w->Name;
  EXPECT_EQ(std::string(name, ImGui::FindRenderedTextEnd(name)), "Select GLSL shader");
}
