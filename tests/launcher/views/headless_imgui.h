// tests/launcher/views/headless_imgui.h
//
// The start of every windowless view test: an ImGui context that keeps no ini file, with the
// default font baked (no renderer ever uploads it) and the launcher's default theme loaded.
#pragma once
#include <imgui.h>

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
