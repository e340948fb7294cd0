// launcher/views/launcher_rom_patch_box.cpp
//
// The box changes the patch choice only through the model's patch functions, which keep the
// prepared patched ROM and its message consistent with the chosen file.
#include "launcher/views/launcher_rom_patch_box.h"

#include <imgui.h>

#include "launcher/launcher_i18n.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_patch.h"
#include "launcher/launcher_theme.h"
#include "launcher/views/launcher_pick_requests.h"
#include "launcher/views/launcher_mods_view.h"
#include "launcher/views/launcher_views.h"

// Draws the patch switch, the two buttons, the file line and the messages from the model's current
// state, and sends each change back through a model function. Browse only files a request, whose
// completion may run at once or in a later frame.
void draw_rom_patch_box(LauncherModel* model, const LauncherTheme* theme) {
  if (!model || !theme) return;
  eyebrow_tracked(launcher_i18n_text("ROM PATCH"));
  bool on = model->settings.rom_patch_enabled != 0;
  if (ImGui::Checkbox(launcher_i18n_text("Enable ROM patch"), &on)) launcher_model_toggle_rom_patch(model);
  ImGui::SameLine();
  // Places the buttons against the right edge: with the cursor at 200 and 400 left, x is 600 - 95
  // - 70 - 8 = 427.
  const float x = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x - 95 - 70 - 8;
  ImGui::SetCursorPosX(x);
  if (ImGui::Button(launcher_i18n_text("Browse..."), ImVec2(95, 28))) {
    ui_pick_file(model, "Select ROM patch", {"*.ips", "*.ips32", "*.bps"}, "ROM patches", [model](const char* path) {
      if (path) launcher_model_set_rom_patch(model, path);
    });
  }
  ImGui::SameLine(0, 8);
  // Read once after Browse, so a path picked by a blocking dialog already counts in this frame.
  // Holding the value also keeps BeginDisabled and EndDisabled paired when Clear empties the path
  // between them.
  const bool have_path = model->settings.rom_patch_path[0] != 0;
  if (!have_path) ImGui::BeginDisabled();
  if (ImGui::Button(launcher_i18n_text("Clear"), ImVec2(70, 28))) launcher_model_clear_rom_patch(model);
  if (!have_path) ImGui::EndDisabled();
  char shown[384];
  elide_left(have_path ? model->settings.rom_patch_path : launcher_i18n_text("No patch selected"),
             ImGui::GetContentRegionAvail().x, shown, sizeof(shown));
  mod_text_colored(theme->text_muted, shown);
  // IsItemHovered refers to the item drawn last, so this has to follow the path text directly.
  if (have_path && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", model->settings.rom_patch_path);
  if (model->descriptor.rom_patch_note && model->descriptor.rom_patch_note[0]) mod_text_wrapped(model->descriptor.rom_patch_note);
  if (model->rom_patch_message[0]) mod_text_colored(theme->accent, model->rom_patch_message);
}
