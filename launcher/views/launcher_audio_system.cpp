// launcher/views/launcher_audio_system.cpp
//
// The audio and system panels. Both only show and forward: each row calls a model operation,
// which clamps and gates. The system panel serves consoles that boot a BIOS: a console whose
// descriptor names its BIOS file gets the named form (found automatically beside the game or in
// bios/, or chosen); the others get the generic form with the bundled-BIOS switches.
#include "launcher/views/launcher_audio_system.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/launcher_audio_edit.h"
#include "launcher/launcher_discs.h"
#include "launcher/launcher_i18n.h"
#include "launcher/launcher_jobs.h"
#include "launcher/launcher_model.h"
#include "launcher/views/launcher_pick_requests.h"
#include "launcher/views/launcher_settings_page.h"
#include "launcher/views/launcher_views.h"
#include "launcher/views/ui_compat.h"

namespace {

const char* tr(const char* text) { return launcher_i18n_text(text); }
ImVec4 vec(const LauncherRgba& c) { return ImVec4(c.r, c.g, c.b, c.a); }

// Writes a muted label and leaves the cursor on the same line where a control of the given width
// will end at the right edge. The caller must draw that control next.
void labelled(const LauncherTheme& th, const char* label, float control_width) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(vec(th.text_muted), "%s", tr(label));
  ImGui::SameLine(0, 0);
  float remaining = ImGui::GetContentRegionAvail().x;
  // With 400 pixels left and a control of 150, the cursor moves 250 to the right. With 155 left it
  // would move just 5, so the gap space_m is used instead and the control runs past the edge
  // rather than touching the label.
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(th.space_m, remaining - control_width));
}

// The cursor where a control of this width ends at the column's right edge, on the same line.
void at_right_edge(float width, float gap) {
  // SameLine with no spacing returns to the end of the last item, so the width measured next is
  // what is really left on that line.
  ImGui::SameLine(0, 0);
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(gap, ImGui::GetContentRegionAvail().x - width));
}

// Treats a null pointer and an empty string alike, as optional descriptor texts may be either.
bool has(const char* text) { return text && text[0]; }

void volume_row(LauncherModel* model, const LauncherTheme& th) {
  // The 150 is the sum of the row: two buttons of 32, two gaps of 6 and a number field of 74.
  // Changing one of them means changing this total too.
  labelled(th, "Volume", 150);
  ImGui::PushID("vol");
  bool minus = ImGui::Button("-", ImVec2(32, 30));
  ImGui::SameLine(0, 6);
  const float field_x = ImGui::GetCursorPosX();
  char text[16];
  // The percent sign is passed as an argument, so it needs no escaping in the format.
  snprintf(text, sizeof(text), "%d%s", model->settings.volume, "%");
  const float text_w = ImGui::CalcTextSize(text).x;
  // Centres the number in its 74-pixel field: a text 40 wide starts 17 pixels in. The "+" button
  // is then placed from field_x, not from the text, so it stays put when the number gains a digit.
  ImGui::SetCursorPosX(field_x + (74 - text_w) * 0.5f);
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(text);
  ImGui::SameLine(0, 0);
  ImGui::SetCursorPosX(field_x + 74 + 6);
  bool plus = ImGui::Button("+", ImVec2(32, 30));
  ImGui::PopID();
  // The change is applied after the row is drawn, so the new value shows on the next frame. The
  // model's call takes a step, not a target value.
  if (plus)
    launcher_model_volume_delta(model, 5);
  else if (minus)
    launcher_model_volume_delta(model, -5);
}

void device_row(LauncherModel* model, const LauncherTheme& th) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(vec(th.text_muted), "%s", tr("Output device"));
  ImGui::SameLine(0, th.space_m);
  ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x);
  const char* current = launcher_model_audio_device_label(model);
  if (ImGui::BeginCombo("##audiodev", tr(current ? current : ""))) {
    const char* stored = model->settings.audio_device;
    // An empty stored name stands for the system default, and choosing it passes null to the
    // model.
    if (ImGui::Selectable(tr("(system default)"), stored[0] == 0)) launcher_model_set_audio_device(model, nullptr);
    for (int i = 0; i < model->audio_device_count; i++) {
      const char* name = model->descriptor.audio_devices[i];
      // Skips null and empty names, which could be neither compared nor shown as an entry.
      if (!has(name)) continue;
      // Two devices may report the same name; the index keeps their entries' IDs apart.
      ImGui::PushID(i);
      if (ImGui::Selectable(name, strcmp(name, model->settings.audio_device) == 0))
        launcher_model_set_audio_device(model, name);
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
}

void msu1_rows(LauncherModel* model, const LauncherTheme& th) {
  bool on = model->settings.msu1_enabled != 0;
  // The local bool just feeds the checkbox. A click asks the model to toggle its own value instead
  // of copying this one back.
  if (ImGui::Checkbox(tr("Enable MSU-1 music"), &on)) launcher_model_toggle_msu1(model);
  if (has(model->descriptor.msu1_note)) {
    ImGui::SameLine(0, 6);
    ImGui::TextColored(vec(th.accent), "(?)");
    if (ui_compat::item_tooltip_due(ui_compat::kDelayNone, false)) {
      ImGui::BeginTooltip();
      ImGui::PushTextWrapPos(360);
      ImGui::TextUnformatted(model->descriptor.msu1_note);
      ImGui::PopTextWrapPos();
      ImGui::EndTooltip();
    }
  }
  ImGui::SameLine(0, 14);
  char shown[192];
  const char* dir = model->settings.msu1_dir;
  // Leaves room for the Browse button (78) and its gap, but keeps at least 50 pixels for the path,
  // which is shortened from the left so that its last folders stay readable.
  elide_left(dir[0] ? dir : tr("(not set)"), std::max(50.0f, ImGui::GetContentRegionAvail().x - 78 - th.space_s), shown,
             sizeof(shown));
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(vec(th.text_muted), "%s", shown);
  at_right_edge(78, th.space_s);
  ImGui::PushID("msu1");
  if (ImGui::Button(tr("Browse"), ImVec2(78, 30)))
    ui_pick_folder(model, tr("Select MSU-1 music folder"), [model](const char* path) {
      // A null path changes nothing, and a path too long for the settings array is turned down by
      // pick_path_fits before the model sees it.
      if (path &&
          pick_path_fits(model, path, sizeof(model->settings.msu1_dir), "That MSU-1 folder's path is too long."))
        launcher_model_set_msu1_dir(model, path);
    });
  ImGui::PopID();
}

// The form for a console whose descriptor names its BIOS file: the path or how it was found, a
// picker, a status line and, for a chosen file, a way back to the automatic search.
void named_bios_form(LauncherModel* model, const LauncherTheme& th) {
  const LauncherSettings& s = model->settings;
  const float G = th.space_m, S = th.space_s;
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(vec(th.text_muted), "%s", tr("BIOS"));
  ImGui::SameLine(0, G);
  // A file the player chose comes first, then one found automatically, then the empty state. The
  // colour below follows the same split: only a chosen path is drawn in the primary colour.
  const char* status = s.bios_path[0]       ? s.bios_path
                       : model->bios_usable ? tr("Found automatically")
                                            : tr("Not selected");
  char shown[192];
  elide_left(status, std::max(50.0f, ImGui::GetContentRegionAvail().x - 120 - S), shown, sizeof(shown));
  ImGui::TextColored(vec(s.bios_path[0] ? th.text_primary : th.text_muted), "%s", shown);
  at_right_edge(120, S);
  char title[160];
  snprintf(title, sizeof(title), tr("Select %s"), model->descriptor.bios_name);
  if (ImGui::Button(tr("Select BIOS..."), ImVec2(120, 34))) request_bios_picker(model, title, false);
  char line[320];
  // The model's own status text wins when it has one. Otherwise the line is the BIOS name followed
  // by "OK" or "required".
  if (model->bios_status_text[0])
    snprintf(line, sizeof(line), "%s", model->bios_status_text);
  else
    snprintf(line, sizeof(line), "%s %s", model->descriptor.bios_name, model->bios_usable ? tr("OK") : tr("required"));
  // A usable BIOS can still be shown as a warning: when the model raises its notice, the line must
  // not look like plain success.
  const bool warn = !model->bios_usable || model->bios_unusable_notice;
  ImGui::PushStyleColor(ImGuiCol_Text, vec(warn ? th.warn : th.good));
  ImGui::TextWrapped("%s", line);
  ImGui::PopStyleColor();
  // Clear makes sense just for a chosen file. It requests an empty path, which is what the status
  // above reads as "not chosen".
  if (s.bios_path[0]) {
    if (ImGui::Button(tr("Clear"), ImVec2(0, 34))) launcher_model_request_bios_path(model, "");
    char tip[320];
    snprintf(tip, sizeof(tip), tr("Forget this file and look for %s automatically (beside the game, then in bios/)."),
             model->descriptor.bios_name);
    ui_compat::item_tooltip(tip, ui_compat::kDelayNone);
  }
}

void generic_bios_form(LauncherModel* model, const LauncherTheme& th) {
  const LauncherSettings& s = model->settings;
  const float G = th.space_m, S = th.space_s;
  // Without a profile the id is empty, so both tests below fail and the form takes its neutral
  // wording.
  const char* id = model->profile && model->profile->id ? model->profile->id : "";
  const bool gba = strcmp(id, "gba") == 0, psx = strcmp(id, "psx") == 0;
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(vec(th.text_muted), "%s", tr("BIOS"));
  ImGui::SameLine(0, G);
  char shown[192];
  // With no file chosen, GBA says that a retail BIOS is required, while the other consoles on this
  // form show the bundled OpenBIOS as the one in use.
  const char* text = s.bios_path[0] ? s.bios_path : gba ? tr("Retail GBA BIOS required") : "OpenBIOS";
  elide_left(text, std::max(50.0f, ImGui::GetContentRegionAvail().x - 96 - S), shown, sizeof(shown));
  ImGui::TextColored(vec(s.bios_path[0] ? th.text_primary : th.text_muted), "%s", shown);
  at_right_edge(96, S);
  if (ImGui::Button(tr("Browse"), ImVec2(96, 34)))
    request_bios_picker(model, gba ? tr("Select Game Boy Advance BIOS (gba_bios.bin)") : tr("Select BIOS file"), false);
  // The second row holds the way back from a chosen file. Outside "psx" there is nothing to undo
  // without one; "psx" keeps its row, with the button disabled, because the FMV option may follow.
  if (!psx && !s.bios_path[0]) return;
  // Indents the second row by the width of the "BIOS" label and its gap, so it lines up under the
  // path.
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + ImGui::CalcTextSize(tr("BIOS")).x + G);
  if (psx) {
    // Kept in a local because the button may clear the path between BeginDisabled and EndDisabled.
    // Testing the setting again there could leave the two calls unbalanced.
    const bool set = s.bios_path[0] != 0;
    if (!set) ImGui::BeginDisabled();
    if (ImGui::Button(tr("Use OpenBIOS"), ImVec2(0, 34))) launcher_model_request_bios_path(model, "");
    if (!set) ImGui::EndDisabled();
    ui_compat::item_tooltip(set ? tr("Switch to bundled OpenBIOS (no rebuild).") : tr("OpenBIOS is already selected."),
                            ui_compat::kDelayNone, true);
    if (model->descriptor.pgo_optimize) {
      ImGui::Dummy(ImVec2(0, 14));
      ImGui::PushStyleColor(ImGuiCol_Text, vec(th.text_muted));
      ImGui::TextWrapped("%s", tr("Train this PC on the intro FMV, then rebuild with profile-guided optimization. "
                                  "Safe for rollback netplay \xE2\x80\x94 each peer may optimize independently."));
      ImGui::PopStyleColor();
      ImGui::Dummy(ImVec2(0, 8));
      const bool no_file = !model->rom_set || !model->rom_path[0];
      // The model's size text reads "--" when it has no size for the file, which is treated here
      // like having no disc image.
      const bool unreadable = strcmp(model->rom_size_text, "--") == 0;
      // Also computed once, so the disabled pair stays balanced even though the click between them
      // may start a job.
      const bool blocked = no_file || unreadable || model->job_running;
      if (blocked) ImGui::BeginDisabled();
      if (ImGui::Button(tr("Optimize FMV Playback"), ImVec2(0, 34))) launcher_model_request_pgo_optimize(model);
      if (blocked) ImGui::EndDisabled();
      // A running job is named first; the other two reasons share one message, since choosing a
      // disc image settles both.
      const char* tip = !blocked ? tr("Instrument \xE2\x86\x92 play intro (~3 min) \xE2\x86\x92 rebuild with PGO. "
                                      "Uses existing generated C (no setup wizard).")
                        : model->job_running ? tr("A build job is already running.")
                                             : tr("Select a disc image first.");
      ui_compat::item_tooltip(tip, ui_compat::kDelayNormal, true);
    }
  } else {
    if (ImGui::Button(tr("Clear"), ImVec2(0, 34))) launcher_model_request_bios_path(model, "");
    // What Clear leads to differs: GBA has no bundled replacement and can't launch without a file,
    // while the others return to the included BIOS.
    ui_compat::item_tooltip(gba ? tr("Remove this selection. A retail GBA BIOS is required before the game can launch.")
                                : tr("Stop using this BIOS and go back to the one included with this build."));
  }
}

}  // namespace

bool avail_system(const LauncherModel* model) { return launcher_model_bios_applies(model); }

// Draws the rows without a surrounding child, which panel_audio_draw supplies. Optional rows
// depend on the descriptor and on the model's counts, so a console sees just what it can use.
void draw_audio_controls(LauncherModel* model, const LauncherTheme& th) {
  if (!model) return;
  eyebrow_tracked(tr("AUDIO"));
  // A missing profile counts as having an adjustable rate. The button steps through the rates and
  // shows the current one as its label.
  if (!(model->profile && model->profile->fixed_sample_rate)) {
    labelled(th, "Sample rate", 150);
    const char* label = launcher_model_freq_label(model);
    if (ImGui::Button(label ? label : "", ImVec2(150, 30))) launcher_model_cycle_freq(model);
  }
  volume_row(model, th);
  // Both the count and the array are checked, because device_row indexes the names without testing
  // the array itself.
  if (model->audio_device_count > 0 && model->descriptor.audio_devices) device_row(model, th);
  if (model->descriptor.spu_hq_offered) {
    // The checkbox has no visible label, so its width is one frame height and that is what gets
    // aligned to the right edge.
    labelled(th, "High-quality SPU", ImGui::GetFrameHeight());
    bool on = model->settings.spu_hq != 0;
    if (ImGui::Checkbox("##spuhq", &on)) launcher_model_toggle_spu_hq(model);
  }
  if (model->descriptor.msu1_offered) msu1_rows(model, th);
  if (model->language_count >= 1) {
    ImGui::Dummy(ImVec2(0, 6));
    eyebrow_tracked(tr("LOCALIZATION"));
    labelled(th, "Language", 150);
    const char* label = launcher_model_language_label(model);
    if (ImGui::Button(label ? label : "", ImVec2(150, 30))) launcher_model_cycle_language(model);
  }
}

void draw_system_controls(LauncherModel* model, const LauncherTheme& th) {
  if (!model) return;
  eyebrow_tracked(tr("SYSTEM"));
  // Applies to the buttons of whichever form is drawn and must be popped after it, so both forms
  // return here normally even when they stop early.
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(14, 8));
  if (has(model->descriptor.bios_name))
    named_bios_form(model, th);
  else
    generic_bios_form(model, th);
  ImGui::PopStyleVar();
}

void panel_audio_draw(LauncherModel* model, const LauncherTheme* theme) {
  if (!model || !theme) return;
  // Optional rows make the content's height vary, and a single-column page has no neighbour to
  // line up with; in these cases the panel grows with its content.
  const bool auto_size = model->descriptor.spu_hq_offered || model->language_count > 0 ||
                         model->audio_device_count > 0 || !g_settings_two_col;
  if (auto_size) {
    ui_compat::begin_auto_child("audio", 0, true);
    draw_audio_controls(model, *theme);
    ui_compat::end_auto_child();
  } else {
    // Otherwise the child takes the space that remains, with scrolling turned off because the
    // short fixed set of rows needs none.
    ImGui::BeginChild("audio", ImVec2(0, 0), true, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    draw_audio_controls(model, *theme);
    // ImGui requires EndChild after BeginChild whatever that returned, so the result is not
    // tested.
    ImGui::EndChild();
  }
}

// Supplies the bordered child around draw_system_controls. It doesn't test avail_system, so the
// caller decides whether the console has a BIOS panel at all.
void panel_system_draw(LauncherModel* model, const LauncherTheme* theme) {
  if (!model || !theme) return;
  ui_compat::begin_auto_child("system", 0, true);
  draw_system_controls(model, *theme);
  ui_compat::end_auto_child();
}
