// tests/launcher/views/headless_views.h
//
// The launcher's views without a window: an ImGui context with the default font and no renderer,
// the whole launcher layout drawn frame by frame, and the mouse moved and clicked by hand. An
// item is found by its ImGui id: the mouse sweeps a window until ImGui reports that item hovered,
// so clicks never depend on positions the code under test reported.
#pragma once
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <initializer_list>
#include <memory>

#include "launcher/launcher_model.h"
#include "launcher/launcher_ng_capi.h"
#include "launcher/launcher_theme.h"
#include "launcher/views/launcher_views.h"
#include "headless_imgui.h"
#include "launcher/launcher_files.h"
#include "support/temp_dir.h"

class ViewsHeadless : public ::testing::Test {
 protected:
  // The launcher keeps its setup files (rom.cfg and the like) beside the executable and in the
  // working folder; both point into a folder of this test's own, so tests running side by side
  // never read what another one chose.
  void SetUp() override {
    sandbox_cwd_ = std::make_unique<ScopedCwd>(sandbox_.path());
    lm_set_exe_path_for_tests((sandbox_.path() + "/quarrelfield").c_str());
    headless_imgui_start(&theme_);
    g_th = &theme_;
    model_ = std::make_unique<LauncherModel>();
    memset(&cfg_, 0, sizeof(cfg_));
    cfg_.game_name = "Quarrelfield";
    cfg_.console_name = "SUPER NINTENDO";
  }
  void TearDown() override {
    g_th = nullptr;
    ImGui::DestroyContext();
    lm_set_exe_path_for_tests(nullptr);
    sandbox_cwd_.reset();
  }
  // Builds the model from cfg_ and settings (null: the defaults) on the given view.
  void start(int view, const LauncherSettings* settings = nullptr) {
    launcher_model_init(model_.get(), settings, &cfg_, nullptr);
    model_->console_is_snes = cfg_.console_name && strcmp(cfg_.console_name, "SUPER NINTENDO") == 0;
    model_->view = view;
  }
  void frame() {
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(width_, height_);
    io.DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    draw_ui(model_.get(), &theme_, int(width_));
    ImGui::Render();
  }
  void frames(int n) {
    for (int i = 0; i < n; i++) frame();
  }
  static ImGuiWindow* window_named(const char* part) {
    ImGuiContext& g = *GImGui;
    for (ImGuiWindow* w : g.Windows)
      if (w->Active && strstr(w->Name, part)) return w;
    return nullptr;
  }
  // The id of a path of labels (and id scopes) inside a window.
  static ImGuiID id_in(const ImGuiWindow* window, std::initializer_list<const char*> path) {
    ImGuiID id = window->ID;
    for (const char* part : path) id = ImHashStr(part, 0, id);
    return id;
  }
  static ImGuiID id_in(const ImGuiWindow* window, int scope, const char* label) {
    ImGuiID id = ImHashData(&scope, sizeof(scope), window->ID);
    return ImHashStr(label, 0, id);
  }
  // Sweeps a window until the item is hovered; true with its point.
  bool find(const char* window_part, ImGuiID id, ImVec2* at) {
    ImGuiWindow* w = window_named(window_part);
    if (!w) return false;
    const ImVec2 pos = w->Pos, size = w->Size;
    ImGuiIO& io = ImGui::GetIO();
    for (float y = pos.y + 2; y < pos.y + size.y; y += 4)
      for (float dx : {size.x - 14, size.x - 60, size.x - 110, size.x - 150, 20.0f, 60.0f, 120.0f, 200.0f}) {
        if (dx < 0 || dx > size.x) continue;
        io.MousePos = ImVec2(pos.x + dx, y);
        frame();
        if (GImGui->HoveredId == id) {
          *at = io.MousePos;
          return true;
        }
      }
    return false;
  }
  // A left click at a point: pressed on one frame, released on the next.
  void click_at(const ImVec2& at) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = at;
    frame();
    io.MouseDown[0] = true;
    frame();
    io.MouseDown[0] = false;
    frame();
    io.MousePos = ImVec2(-1000, -1000);
    frame();
  }
  bool click(const char* window_part, ImGuiID id) {
    ImVec2 at;
    if (!find(window_part, id, &at)) return false;
    click_at(at);
    return true;
  }
  // Clicks an item given by its labels inside a window, looking the window up first.
  bool click(const char* window_part, std::initializer_list<const char*> path) {
    ImGuiWindow* w = window_named(window_part);
    return w && click(window_part, id_in(w, path));
  }

  float width_ = 1100, height_ = 880;
  TempDir sandbox_;
  std::unique_ptr<ScopedCwd> sandbox_cwd_;
  LauncherTheme theme_;
  std::unique_ptr<LauncherModel> model_;
  VexlinLauncherCConfig cfg_;
};
