// tests/launcher/views/headless_imgui.h
//
// The start of every windowless view test: an ImGui context that keeps no ini file, with the
// default font baked (no renderer ever uploads it) and the launcher's default theme loaded.
#pragma once
#include <imgui.h>

#include <functional>

#include "launcher/launcher_theme.h"

inline void headless_imgui_start(LauncherTheme* theme) {
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.Fonts->AddFontDefault();
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  launcher_theme_by_name(theme, nullptr);
}

// One frame of a display of display_size with a title-less window ("host") of window_size at its
// top left, in which draw draws.
inline void headless_imgui_window_frame(ImVec2 display_size, ImVec2 window_size, const std::function<void()>& draw) {
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = display_size;
  io.DeltaTime = 1.0f / 60.0f;
  ImGui::NewFrame();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(window_size);
  ImGui::Begin("host", nullptr, ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize);
  draw();
  ImGui::End();
  ImGui::Render();
}
