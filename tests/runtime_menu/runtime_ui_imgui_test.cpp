// The menu's ImGui renderer in a headless ImGui context (default font, no back end): window sizes
// and panes per layout, the pointer (hover and clicks found by moving the mouse over the rows),
// in-place text editing, the status countdown at two frame rates, and a closed menu's toast.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <string>

#include "menu_host.h"
#include "runtime_menu/runtime_ui_imgui.h"

namespace {

class ImGuiMenu : public ::testing::Test {
 protected:
  void SetUp() override {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.Fonts->AddFontDefault();
    unsigned char* pixels;
    int w, h;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    io.KeyMap[ImGuiKey_Escape] = 27;
    io.KeyMap[ImGuiKey_Enter] = 13;
    display(1280, 720);
  }
  void TearDown() override {
    if (ui_) vexlin_runtime_ui_destroy(ui_);
    ImGui::DestroyContext();
  }

  void display(float w, float h) { ImGui::GetIO().DisplaySize = ImVec2(w, h); }

  VexlinRuntimeUi* make(const VexlinRuntimeUiItem* items, size_t count, int style = 0) {
    VexlinRuntimeUiDesc d = host_.desc(items, count);
    d.style_flags = style;
    ui_ = vexlin_runtime_ui_create(&d);
    EXPECT_NE(ui_, nullptr);
    vexlin_runtime_ui_set_backdrop(ui_, 0.5f, 1.0f);
    return ui_;
  }

  void frame(float dt = 1.0f / 60.0f) {
    ImGui::GetIO().DeltaTime = dt;
    ImGui::NewFrame();
    vexlin_runtime_ui_render_imgui(ui_);
    ImGui::Render();
  }
  // A click at the mouse position: two frames of hovering (the pointer came there first; an item
  // that others may overlap only takes the pointer a frame after it was left to it), a frame with
  // the button down, one with it up.
  void click() {
    frame();
    frame();
    ImGui::GetIO().MouseDown[0] = true;
    frame();
    ImGui::GetIO().MouseDown[0] = false;
    frame();
  }
  void mouse(float x, float y) { ImGui::GetIO().MousePos = ImVec2(x, y); }

  static ImGuiWindow* window(const char* name) {
    ImGuiWindow* w = ImGui::FindWindowByName(name);
    return w && w->Active ? w : nullptr;
  }
  // A child window of the menu by its own name ("##sections", "##items", "##content").
  static ImGuiWindow* child(const char* name) {
    for (ImGuiWindow* w : GImGui->Windows)
      if (w->Active && strstr(w->Name, "##vexlin-runtime-ui/") == w->Name && strstr(w->Name, name)) return w;
    return nullptr;
  }

  // Moves the pointer down the middle of a child window until hovering has selected page row
  // `row`; returns the pointer's height there, or -1.
  float find_row(ImGuiWindow* pane, size_t row) {
    const float x = pane->Pos.x + pane->Size.x * 0.3f;
    ui_->in_section = 0;  // hovering a row puts the focus back
    for (float y = pane->Pos.y + 2.0f; y < pane->Pos.y + pane->Size.y; y += 3.0f) {
      mouse(x, y);
      frame();
      if (ui_->in_section && ui_->selected_row == row) return y;
    }
    return -1.0f;
  }

  MenuHost host_;
  VexlinRuntimeUi* ui_ = nullptr;
};

const VexlinRuntimeUiItem kTwoSections[] = {
    menu_item("video.scale", "Video", "Scale", VEXLIN_RUNTIME_UI_RANGE, 1, 8),
    menu_item("video.smooth", "Video", "Smooth", VEXLIN_RUNTIME_UI_TOGGLE),
    menu_item("audio.volume", "Audio", "Volume", VEXLIN_RUNTIME_UI_RANGE, 0, 100),
    menu_item("system.name", "System", "Name", VEXLIN_RUNTIME_UI_TEXT),
};

TEST_F(ImGuiMenu, WindowSizeAndPanesFollowTheDisplayAndTheLayout) {
  struct Case {
    float w, h;
    int style;
    float window_w, window_h;
    bool two_panes;
  };
  const Case cases[] = {
      {1280, 720, 0, 780, 672, true},
      {600, 480, 0, 552, 432, false},
      {1920, 1080, VEXLIN_RUNTIME_UI_STYLE_TOUCH, 1866, 1026, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " style " << c.style);
    make(kTwoSections, 4, c.style);
    vexlin_runtime_ui_open(ui_);
    display(c.w, c.h);
    frame();
    ImGuiWindow* w = window("##vexlin-runtime-ui");
    ASSERT_NE(w, nullptr);
    EXPECT_FLOAT_EQ(w->Size.x, c.window_w);
    EXPECT_FLOAT_EQ(w->Size.y, c.window_h);
    EXPECT_FLOAT_EQ(w->Pos.x, (c.w - c.window_w) / 2);
    EXPECT_EQ(child("##sections") != nullptr, c.two_panes);
    EXPECT_EQ(child("##items") != nullptr, c.two_panes);
    EXPECT_EQ(child("##content") != nullptr, !c.two_panes);
    if (c.style) {
      // Touch scale 92 / 44: the window's corner radius 14 and the section list's width follow.
      EXPECT_NEAR(w->WindowRounding, 14.0f * 92.0f / 44.0f, 1e-3);
      EXPECT_NEAR(child("##sections")->Size.x, 0.2f * 1866.0f, 1.0f);
    } else {
      EXPECT_FLOAT_EQ(w->WindowRounding, 14.0f);
    }
    EXPECT_TRUE(w->Flags & ImGuiWindowFlags_NoNavInputs) << "the host drives the menu";
    vexlin_runtime_ui_destroy(ui_);
    ui_ = nullptr;
  }
}

TEST_F(ImGuiMenu, HoveringASectionSwitchesTheRightPaneButNotTheFocus) {
  make(kTwoSections, 4);
  vexlin_runtime_ui_open(ui_);
  frame();
  ASSERT_EQ(ui_->section_count, 3u);
  ASSERT_EQ(ui_->in_section, 0);
  ImGuiWindow* list = child("##sections");
  ASSERT_NE(list, nullptr);
  // Down the section list until the third section is hovered.
  for (float y = list->Pos.y + 2; y < list->Pos.y + list->Size.y && ui_->selected_section != 2; y += 3) {
    mouse(list->Pos.x + 40, y);
    frame();
  }
  EXPECT_EQ(ui_->selected_section, 2u);
  EXPECT_EQ(ui_->in_section, 0) << "the keyboard focus stays on the section list";
  EXPECT_EQ(vexlin_runtime_ui_page_entry_count(ui_), 1u) << "the right pane shows System";
}

TEST_F(ImGuiMenu, RangeRowsStepWithTheirButtonsAndNotWithARowClick) {
  host_.values["video.scale"] = 3;
  host_.values["video.smooth"] = 0;
  make(kTwoSections, 4);
  vexlin_runtime_ui_open(ui_);
  frame();
  ImGuiWindow* pane = child("##items");
  ASSERT_NE(pane, nullptr);
  const float top = find_row(pane, 0);
  ASSERT_GT(top, 0.0f);
  const float y = top + 24;  // the middle of the 44-pixel row, where the buttons are centred
  click();
  EXPECT_EQ(host_.values["video.scale"], 3) << "a click on the row itself";
  // The "+" button ends 8 pixels before the row's right edge and is 38 wide; "-" is 6 left of it.
  // The row reaches half the item spacing past the pane's work area.
  const float right = pane->WorkRect.Max.x + 4;
  mouse(right - 8 - 19, y);
  click();
  EXPECT_EQ(host_.values["video.scale"], 4);
  mouse(right - 8 - 38 - 6 - 19, y);
  click();
  click();
  EXPECT_EQ(host_.values["video.scale"], 2);
  // A toggle's row click is the accept button.
  ASSERT_GT(find_row(pane, 1), 0.0f);
  click();
  EXPECT_EQ(host_.values["video.smooth"], 1);
}

TEST_F(ImGuiMenu, TextEditingTakesNavigationKeysAndEscapeKeepsTheOldText) {
  host_.texts["system.name"] = "Ada";
  make(kTwoSections, 4);
  vexlin_runtime_ui_open(ui_);
  ASSERT_TRUE(vexlin_runtime_ui_open_section(ui_, "System"));
  frame();
  ImGuiWindow* pane = child("##items");
  ASSERT_NE(pane, nullptr);
  ASSERT_GT(find_row(pane, 0), 0.0f);
  click();
  ASSERT_EQ(ui_->text_editing, 1);
  frame();
  frame();
  EXPECT_FALSE(window("##vexlin-runtime-ui")->Flags & ImGuiWindowFlags_NoNavInputs);
  EXPECT_STREQ(ui_->text_buffer, "Ada");
  ImGui::GetIO().AddInputCharacter('x');
  frame();
  ImGui::GetIO().KeysDown[27] = true;
  frame();
  ImGui::GetIO().KeysDown[27] = false;
  frame();
  EXPECT_EQ(ui_->text_editing, 0);
  EXPECT_EQ(host_.texts["system.name"], "Ada");
  EXPECT_TRUE(host_.text_sets.empty());
  EXPECT_TRUE(window("##vexlin-runtime-ui")->Flags & ImGuiWindowFlags_NoNavInputs);

  // Again, and Enter commits what was typed.
  click();
  ASSERT_EQ(ui_->text_editing, 1);
  frame();
  frame();
  ImGui::GetIO().AddInputCharacter('B');
  frame();
  ImGui::GetIO().KeysDown[13] = true;
  frame();
  ImGui::GetIO().KeysDown[13] = false;
  frame();
  EXPECT_EQ(ui_->text_editing, 0);
  EXPECT_EQ(host_.texts["system.name"], "B") << "all text is selected when editing starts";
}

TEST_F(ImGuiMenu, TheStatusCountsSixtiethsOfASecondAtAnyFrameRate) {
  make(kTwoSections, 4);
  vexlin_runtime_ui_open(ui_);
  auto frames_shown = [&](float dt) {
    vexlin_runtime_ui_set_status(ui_, "Saved");
    const int timer = ui_->status_timer;
    EXPECT_GT(timer, 0);
    int frames = 0;
    while (ui_->status_timer > 0 && frames < 10000) {
      frame(dt);
      frames++;
    }
    return std::pair<int, int>(timer, frames);
  };
  const auto at60 = frames_shown(1.0f / 60.0f);
  const auto at30 = frames_shown(1.0f / 30.0f);
  EXPECT_EQ(at60.second, at60.first);
  EXPECT_EQ(at30.second, (at30.first + 1) / 2) << "half as many frames, the same time";
  // Frames of 1/45 s leave fractions that carry over: the time still matches within a frame.
  const auto at45 = frames_shown(1.0f / 45.0f);
  EXPECT_NEAR(at45.second * 60.0 / 45.0, at45.first, 60.0 / 45.0);
}

TEST_F(ImGuiMenu, AClosedMenuWithAToastDrawsOnlyTheToast) {
  make(kTwoSections, 4);
  vexlin_runtime_ui_set_toast(ui_, "Quick save", "Slot 1");
  frame();
  frame();  // a window that sizes itself to its content is placed once it knows its size
  EXPECT_EQ(window("##vexlin-runtime-ui"), nullptr);
  ImGuiWindow* toast = window("##vexlin-runtime-ui-toast");
  ASSERT_NE(toast, nullptr);
  EXPECT_TRUE(toast->Flags & ImGuiWindowFlags_NoInputs);
  EXPECT_NEAR(toast->Pos.x + toast->Size.x / 2, 640.0f, 1.0f) << "centred at the top";
  EXPECT_FLOAT_EQ(toast->Pos.y, 24.0f);
  // Without a toast a closed menu draws nothing; without a context nothing happens at all.
  vexlin_runtime_ui_set_toast(ui_, nullptr, nullptr);
  frame();
  EXPECT_EQ(window("##vexlin-runtime-ui-toast"), nullptr);
  ImGuiContext* context = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(nullptr);
  vexlin_runtime_ui_render_imgui(ui_);
  vexlin_runtime_ui_render_imgui(nullptr);
  ImGui::SetCurrentContext(context);
}

}  // namespace
