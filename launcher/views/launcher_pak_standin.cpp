// launcher/views/launcher_pak_standin.cpp
//
// Weak stand-ins of the accessory panels' pak pieces: a strong definition elsewhere in the
// program replaces each of them.
#include "launcher/views/launcher_pak_standin.h"

#include <imgui.h>

#include "launcher/launcher_accessories.h"
#include "launcher/launcher_i18n.h"

__attribute__((weak)) void pak_kind_picker(LauncherModel* model, int port, float width) {
  const char* const kinds[2] = {"None", "Transfer Pak"};
  const int current = launcher_model_tpak_enabled(model, port) ? 1 : 0;
  ImGui::PushID("pak");
  ImGui::SetNextItemWidth(width);
  if (ImGui::BeginCombo("##pakkind", launcher_i18n_text(kinds[current]))) {
    for (int k = 0; k < 2; k++)
      if (ImGui::Selectable(launcher_i18n_text(kinds[k]), k == current) && k != current)
        launcher_model_toggle_tpak(model, port);
    ImGui::EndCombo();
  }
  ImGui::PopID();
}

__attribute__((weak)) void draw_pak_card(LauncherModel*, const LauncherTheme*, int, float) {}

__attribute__((weak)) void pak_body_transfer(LauncherModel*, const LauncherTheme*, int) {}
