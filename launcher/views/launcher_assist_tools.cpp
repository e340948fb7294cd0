// launcher/views/launcher_assist_tools.cpp
//
// The Assist Tools page (view 5): the host's optional convenience mode, its fast-forward speed
// and the assist or host shortcut table; and the two helpers the configuration view's shortcut
// table shares with it: whether a controller column can be offered (on the PlayStation profile
// only while player 1's pad is plugged in) and the chord hint.
#include <SDL.h>
#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "launcher/launcher_i18n.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_sources.h"
#include "launcher/views/launcher_controls.h"
#include "launcher/views/launcher_controls_common.h"
#include "launcher/views/launcher_views.h"
#include "launcher/views/ui_compat.h"

using controls::note_item;
using controls::text_coloured;

namespace {

const char* tr(const char* text) { return launcher_i18n_text(text); }

// Draws a row per shortcut with a button for its key and, when offered, one for its pad binding.
// Pressing a button starts a capture in the model, and the binding itself is not changed here.
// draw_assist_tools calls this only when assist_names is set, because the rows index it without a
// check.
void assist_table(LauncherModel* m, const LauncherTheme& th) {
  // Decided once per frame: the column count, the headers, the cells and the footer must all agree
  // on it.
  const bool pad_col = assist_pad_column_available(m);
  const bool psx = controls::profile_is(m, "psx");
  text_coloured(th.accent_text, tr(m->descriptor.assist_offered ? "ASSIST CONTROLS" : "HOST SHORTCUTS"));
  text_coloured(th.text_muted,
                tr(m->descriptor.assist_offered ? "Global controls; they only operate while Assist Tools is enabled."
                                                : "Press a controller button or chord."));
  if (ImGui::BeginTable("assist_binds", pad_col ? 3 : 2, ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_RowBg)) {
    ImGui::TableSetupColumn(tr("Action"), ImGuiTableColumnFlags_WidthFixed, 150);
    ImGui::TableSetupColumn(tr("Keyboard"), ImGuiTableColumnFlags_WidthFixed, 180);
    if (pad_col) ImGui::TableSetupColumn(tr("Controller"), ImGuiTableColumnFlags_WidthFixed, 180);
    ImGui::TableHeadersRow();
    // Shows eight shortcuts at most, whatever the model's count says; draw_assist_pad_chord_hint
    // uses the same limit.
    const int n = m->assist_count > 8 ? 8 : m->assist_count;
    for (int i = 0; i < n; i++) {
      // The row number and the "key" or "pad" scope make each button's ID unique; without them,
      // two buttons that both read "(unbound)" would collide.
      ImGui::PushID(i);
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      ImGui::TextUnformatted(m->descriptor.assist_names[i] ? m->descriptor.assist_names[i] : "");
      ImGui::TableNextColumn();
      ImGui::PushID("key");
      char label[112], key[128];
      // The prompt replaces the label in just the cell being captured. The slot number alone is
      // not enough: assist_capture tells these captures from other ones, and capture_pad tells the
      // two columns apart.
      if (m->capture_active && m->assist_capture && !m->capture_pad && m->capture_slot == i) {
        snprintf(label, sizeof(label), "%s", tr("[ press a key... ]"));
      } else {
        const int code = m->settings.assist_keys[i];
        // Codes below 1 mean no key. A scancode SDL has no name for gives an empty string and is
        // shown as unbound too.
        const char* name = code >= 1 ? SDL_GetScancodeName(SDL_Scancode(code)) : nullptr;
        snprintf(label, sizeof(label), "%s", name && name[0] ? name : "(unbound)");
      }
      // The last argument picks the device to listen to: 0 for the keyboard here, 1 for the
      // controller in the next column.
      if (ImGui::Button(label, ImVec2(170, 0))) launcher_model_begin_assist_capture(m, i, 0);
      // Records the cell together with its visible text: row 2 bound to F5 gives "assist2.key:F5".
      snprintf(key, sizeof(key), "assist%d.key:%s", i, label);
      note_item(key);
      ImGui::PopID();
      if (pad_col) {
        ImGui::TableNextColumn();
        ImGui::PushID("pad");
        const int code = m->settings.assist_pads[i];
        if (m->capture_active && m->assist_capture && m->capture_pad && m->capture_slot == i) {
          snprintf(label, sizeof(label), "%s", tr("[ press a button... ]"));
        } else {
          assist_pad_label(code, psx, label, sizeof(label));
        }
        if (ImGui::Button(label, ImVec2(170, 0))) launcher_model_begin_assist_capture(m, i, 1);
        snprintf(key, sizeof(key), "assist%d.pad:%s", i, label);
        note_item(key);
        ImGui::PopID();
      }
      ImGui::PopID();
    }
    ImGui::EndTable();
  }
  draw_assist_pad_footer(m, th, pad_col);
  if (ImGui::Button(tr(m->descriptor.assist_offered ? "Reset Assist Controls" : "Reset Host Shortcuts")))
    launcher_model_reset_assist_bindings(m);
  note_item("assist:reset");
  // Checks assist_capture as well, so a capture started elsewhere doesn't show this prompt.
  if (m->capture_active && m->assist_capture) text_coloured(th.warn, tr("Listening... (Esc cancels, Backspace unbinds)"));
}

}  // namespace

bool assist_pad_column_available(const LauncherModel* model) {
  // Other consoles, and a model without a usable profile, get the controller column
  // unconditionally. The checks below apply to the "psx" profile.
  if (!model || !model->profile || !model->profile->id || !controls::profile_is(model, "psx")) return true;
  // Source 2 is a gamepad. With another source for player 1, a plugged-in pad doesn't count.
  if (model->settings.sources[0] != 2) return false;
  const int id = model->pad_instance_ids[0];
  const char* guid = model->settings.pad_guids[0];
  for (int i = 0; i < g_pad_count; i++) {
    // A pad matches by its instance ID or by the stored GUID. An ID of 0 and an empty GUID mean
    // nothing is recorded, so they must not match; comparing an empty GUID would accept a pad that
    // has none.
    if (id != 0 && g_pads[i].instance_id == id) return true;
    if (guid[0] && strcmp(g_pads[i].guid, guid) == 0) return true;
  }
  return false;
}

void draw_assist_pad_chord_hint(const LauncherModel* model, const LauncherTheme& theme) {
  if (!model || model->assist_count <= 0 || !controls::profile_is(model, "psx")) return;
  const int n = model->assist_count > 8 ? 8 : model->assist_count;
  for (int i = 0; i < n; i++) {
    const int code = model->settings.assist_pads[i];
    // Codes 1 to 999 are single-button bindings, the ones that need Select held. One of them is
    // enough to show the hint, so the loop returns at the first and the text appears once.
    if (code >= 1 && code <= 999) {
      const char* hint = "Single-button shortcuts fire with Select held; capture two buttons together for a chord "
                         "without Select.";
      text_coloured(theme.text_muted, tr(hint));
      note_item("chord hint");
      return;
    }
  }
}

// Writes a pad binding as the player has to press it. On the "psx" profile a single-button code
// gets "select + " in front, matching the rule in the chord hint; chords, unbound codes and other
// profiles keep the plain label.
void assist_pad_label(int code, bool psx, char* out, size_t size) {
  char pad[96];
  settings_pad_label(code, pad, sizeof(pad));
  if (psx && code >= 1 && code <= 999) snprintf(out, size, "select + %s", pad);
  else snprintf(out, size, "%s", pad);
}

// Explains the controller column: the chord hint when it is shown, or the reason it is hidden. The
// hidden case arises only on the "psx" profile, where source 2 means the pad is missing and
// another source means a gamepad was not chosen.
void draw_assist_pad_footer(const LauncherModel* model, const LauncherTheme& theme, bool pad_column) {
  if (pad_column) {
    draw_assist_pad_chord_hint(model, theme);
    return;
  }
  const char* hint = model->settings.sources[0] == 2 ? "Controller shortcuts hidden: Player 1's gamepad is not connected."
                                                     : "Controller shortcuts hidden: set Player 1's input source to a gamepad.";
  text_coloured(theme.text_muted, tr(hint));
  note_item(hint);
}

void draw_assist_tools(LauncherModel* model, const LauncherTheme* theme) {
  if (!model || !theme) return;
  const LauncherTheme& th = *theme;
  ui_compat::begin_auto_child("assist_tools_page", 0, true);
  eyebrow_tracked(tr("ASSIST TOOLS / CHEATS"));
  // ImGui needs a bool while the setting is an int, so the value is converted both ways and
  // written back only on a click.
  bool enabled = model->settings.assist_enabled != 0;
  if (ImGui::Checkbox(tr("Enable Assist Tools / Cheats"), &enabled)) model->settings.assist_enabled = enabled ? 1 : 0;
  note_item("Enable Assist Tools / Cheats");
  ImGui::Dummy(ImVec2(0, 6));
  const char* note = model->descriptor.assist_note && model->descriptor.assist_note[0]
                         ? model->descriptor.assist_note
                         : "This optional host mode enables game-specific convenience features. The game window "
                           "should disclose when it is active.";
  controls::text_wrapped_coloured(th.text_muted, note);
  // A range with no room to move, such as 1 to 1, hides the slider. Otherwise it edits the stored
  // setting directly.
  if (model->assist_min < model->assist_max) {
    ImGui::Dummy(ImVec2(0, 8));
    text_coloured(th.accent_text, tr("FAST-FORWARD SPEED"));
    text_coloured(th.text_muted, tr("Target emulation speed while Fast-forward is held or latched."));
    ImGui::SetNextItemWidth(360);
    ImGui::SliderInt("##assist_fast_forward_speed", &model->settings.assist_value, model->assist_min, model->assist_max,
                     "%dx");
    note_item("##assist_fast_forward_speed");
  }
  // The table appears when the host keeps the bindings itself and there are named shortcuts to
  // list. It doesn't depend on the checkbox above, so bindings can be changed while assist is off.
  if (model->descriptor.host_keeps_bindings) {
    ImGui::Dummy(ImVec2(0, 8));
    if (model->assist_count > 0 && model->descriptor.assist_names) assist_table(model, th);
  }
  ui_compat::end_auto_child();
}
