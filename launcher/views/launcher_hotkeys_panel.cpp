// launcher/views/launcher_hotkeys_panel.cpp
//
// Two panels of the settings page: the hotkeys table (the game's system shortcuts, rebound by a
// hotkey capture that the frame loop completes and the bindings layer writes into [KeyMap] of
// config.ini) and the input panel with the multitap and virtual-stylus switches of the consoles
// that have them.
#include <imgui.h>

#include <cstdio>

#include "launcher/binds/launcher_bind_conflicts.h"
#include "launcher/binds/launcher_hotkeys.h"
#include "launcher/launcher_accessories.h"
#include "launcher/launcher_i18n.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_sources.h"
#include "launcher/views/launcher_controls.h"
#include "launcher/views/launcher_controls_common.h"
#include "launcher/views/launcher_views.h"
#include "launcher/views/ui_compat.h"

using controls::note_item;

namespace {

// A checkbox that asks the model to toggle only when the click's new value differs from what
// the model reports (another change may already have switched it).
void model_checkbox(LauncherModel* m, const char* label, int (*enabled)(const LauncherModel*),
                    void (*toggle)(LauncherModel*), const char* tooltip) {
  // Read from the model afresh on each frame, so the box follows changes made elsewhere. Checkbox
  // flips only this local copy; the model changes through toggle alone.
  bool on = enabled(m) != 0;
  if (ImGui::Checkbox(launcher_i18n_text(label), &on) && on != (enabled(m) != 0)) toggle(m);
  // Passes the untranslated label, so the noted name does not depend on the language.
  note_item(label);
  if (tooltip && ui_compat::item_tooltip_due(ui_compat::kDelayNormal, false)) {
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(320);
    ImGui::TextUnformatted(launcher_i18n_text(tooltip));
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
  }
}

}  // namespace

void panel_hotkeys_draw(LauncherModel* model, const LauncherTheme* theme) {
  if (!model || !theme) return;
  const LauncherTheme& th = *theme;
  ui_compat::begin_auto_child("hotkeys", 0, true);
  eyebrow_tracked(launcher_i18n_text("HOTKEYS"));
  // One bit per hotkey row: a mask of 5 offers rows 0 and 2. The shifts below need
  // kLauncherHotkeys to be no more than 32.
  const unsigned mask = launcher_hotkeys_offered_mask(model);
  // The widest name among the offered rows, measured ahead of drawing so that the buttons can line
  // up. Rows not offered do not widen it.
  float name_w = 0;
  for (int row = 0; row < kLauncherHotkeys; row++) {
    if (!(mask & (1u << row))) continue;
    const float w = ImGui::CalcTextSize(launcher_i18n_text(launcher_hotkey_name(row))).x;
    if (w > name_w) name_w = w;
  }
  // One column per 280 of width, held between 1 and 3: 200 gives 0 and so 1, 700 gives 2, and 1200
  // gives 4 and so 3.
  int columns = int(ImGui::GetContentRegionAvail().x / 280.0f);
  columns = columns < 1 ? 1 : columns > 3 ? 3 : columns;
  if (ImGui::BeginTable("hk", columns)) {
    for (int row = 0; row < kLauncherHotkeys; row++) {
      if (!(mask & (1u << row))) continue;
      ImGui::TableNextColumn();
      // The row number goes into the ID, since several buttons may read "(unbound)" or name the
      // same key and would otherwise collide.
      ImGui::PushID(row);
      const char* name = launcher_i18n_text(launcher_hotkey_name(row));
      ImGui::AlignTextToFramePadding();
      controls::text_coloured(th.text_muted, name);
      // The gap makes up for the name's own width. With the widest name at 120, a name of 80 gets
      // 56 and the widest gets 16, so both buttons start 136 in from the names.
      ImGui::SameLine(0, name_w + 16 - ImGui::CalcTextSize(name).x);
      const bool waiting = model->hotkey_capture_active && model->hotkey_capture_index == row;
      bool clicked;
      char key[64];
      if (waiting) {
        controls::push_button_colours(th.accent, th.accent, th.accent, th.on_accent);
        clicked = ImGui::Button(launcher_i18n_text("[ press... ]"), ImVec2(130, 0));
        controls::pop_button_colours();
        // The noted text carries the row and its state, such as "hk3:[ press... ]" while row 3
        // waits for a key, and the key's label otherwise.
        snprintf(key, sizeof(key), "hk%d:[ press... ]", row);
      } else {
        const char* label = model->hotkey_labels[row][0] ? model->hotkey_labels[row] : launcher_i18n_text("(unbound)");
        // A key shared with a keyboard player's button or another hotkey: the page says what acts.
        char shared[200];
        const bool clash = launcher_binds_hotkey_shared_with(model, row, shared, sizeof(shared)) > 0;
        // Popped right after the button, so the warning colour does not reach the tooltip's text.
        if (clash) ImGui::PushStyleColor(ImGuiCol_Text, controls::vec(th.warn));
        clicked = ImGui::Button(label, ImVec2(130, 0));
        if (clash) {
          ImGui::PopStyleColor();
          if (ui_compat::item_tooltip_due(ui_compat::kDelayNone, false))
            ImGui::SetTooltip("%s is also bound to %s.\nIn game a hotkey takes its key before the pad, and of two "
                              "hotkeys on one key only one acts.\nClick to bind another key.",
                              label, shared);
        }
        snprintf(key, sizeof(key), "hk%d:%s%s", row, label, clash ? " [shared]" : "");
      }
      note_item(key);
      // Only starts the capture for this row; the new label shows up in hotkey_labels on a later
      // frame. The waiting button can be clicked too and then starts the capture for the same row
      // again.
      if (clicked) launcher_model_begin_hk_capture(model, row);
      ImGui::PopID();
    }
    ImGui::EndTable();
  }
  ui_compat::end_auto_child();
}

// True if at least one switch of panel_input_draw would show. A switch added there needs its test
// here as well, or this answers no for a console that has only that one.
bool avail_input(const LauncherModel* model) {
  return launcher_model_multitap_available(model) || launcher_model_multitap_analog_available(model) ||
         launcher_model_virtual_stylus_available(model);
}

void panel_input_draw(LauncherModel* model, const LauncherTheme* theme) {
  if (!model || !theme) return;
  ui_compat::begin_auto_child("input", 0, true);
  eyebrow_tracked(launcher_i18n_text("INPUT"));
  bool first = true;
  // Puts the space before a switch and skips it for the first one shown, so a switch that is left
  // out leaves no hole. With only the multitap and the stylus on offer there is a single gap
  // between them.
  auto gap = [&]() {
    if (!first) ImGui::Dummy(ImVec2(0, theme->space_s));
    first = false;
  };
  if (launcher_model_multitap_available(model)) {
    gap();
    model_checkbox(model, "Multitap", launcher_model_multitap_enabled, launcher_model_toggle_multitap,
                   "Enable SCPH-1070 multitap for 3+ player seats. Off limits Play Local to two native controller "
                   "ports. Netplay lobbies with 3 or more players always use multitap.");
  }
  // Asked separately from the plain multitap, so either switch can appear without the other.
  if (launcher_model_multitap_analog_available(model)) {
    gap();
    model_checkbox(model, "Multitap analog (hack)", launcher_model_multitap_analog_enabled,
                   launcher_model_toggle_multitap_analog,
                   "Allow DualShock sticks on multitap tap seats (not faithful \xE2\x80\x94 many titles expect digital "
                   "taps). Saved to game.toml / settings. Netplay hosts can enforce this for the lobby.");
  }
  if (launcher_model_virtual_stylus_available(model)) {
    gap();
    model_checkbox(model, "Virtual Stylus", launcher_model_virtual_stylus_enabled, launcher_model_toggle_virtual_stylus,
                   nullptr);
  }
  ui_compat::end_auto_child();
}
