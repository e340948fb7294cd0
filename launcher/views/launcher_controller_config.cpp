// launcher/views/launcher_controller_config.cpp
//
// The controller configuration view (view 2) for the seat being configured: the source and
// pad-profile box, the controller pak, the mouse and motion options, the 3D-camera table of mods
// that add camera input, the binding table with its capture prompts and the auto-map walk, the
// light-gun box and the shortcut table. Bindings are stored by the bindings layer; the captures
// are the model's and are completed by the frame loop, which is why a capture's Escape does not
// reach ImGui and the walk watches the loop's Escape count instead.
#include <SDL.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <cstring>

#include "launcher/binds/launcher_bind_conflicts.h"
#include "launcher/binds/launcher_binds.h"
#include "launcher/launcher_accessories.h"
#include "launcher/launcher_gamepad.h"
#include "launcher/launcher_i18n.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_sources.h"
#include "launcher/views/launcher_accessory_panels.h"
#include "launcher/views/launcher_controls.h"
#include "launcher/views/launcher_controls_common.h"
#include "launcher/views/launcher_views.h"
#include "launcher/views/ui_compat.h"

using controls::note_item;
using controls::text_coloured;
using controls::vec;

namespace {

// The seat the auto-map walk belongs to, or -1 when no walk runs. It is set and cleared together
// with the step below.
int s_automap_player = -1;
// The step to start next, not the one being captured: while a capture of the walk runs, its step
// is this value minus one.
int s_automap_i = -1;
unsigned s_automap_escapes = 0;  // the frame loop's Escape count when the walk last looked
char s_snes_rename_buf[64], s_n64_rename_buf[64], s_rename_buf[64];
// One-shot requests: a Rename button sets its flag and rename_dialog clears it when it opens the
// popup.
bool s_snes_rename_open = false, s_n64_rename_open = false, s_rename_open = false;
// Times on ImGui's clock up to which the "Input Profile Saved!" line is shown; 0 means it never
// shows before a first save.
double s_n64_saved_until = 0, s_profile_saved_until = 0, s_kb_profile_saved_until = 0;
void (*s_frame_hook)(LauncherModel*) = nullptr;
int s_dz_drag_top = 50;  // the deadzone slider's range while it is held

// The row number here is also the index into the model's camera labels and the index handed to the
// camera capture, so reordering this list means reordering those and kPadDefaults too.
const char* const kActionLabels[12] = {"Look up",  "Look down", "Look left",       "Look right",
                                       "Roll left", "Roll right", "Zoom in",       "Zoom out",
                                       "Sprites smaller", "Sprites larger", "Reset view", "Toggle Voxel 3D"};
const char* const kPadDefaults[12] = {"Right stick up", "Right stick down", "Right stick left", "Right stick right",
                                      "-", "-", "-", "-", "-", "-", "-", "-"};
// Indexed like the settings' mouse_binds.
const char* const kMouseRows[3] = {"Left click", "Right click", "Middle click"};

const char* tr(const char* text) { return launcher_i18n_text(text); }

// The console profile's own name wins; without a profile, or for a button outside its list, the
// launcher's general name is used.
const char* button_name(const LauncherModel* m, int b) {
  const LauncherSystemProfile* p = m->profile;
  if (p && p->pad_buttons && b >= 0 && b < p->pad_button_count) return p->pad_buttons[b].name;
  return launcher_button_name(b);
}

// Source 2 is a gamepad. The GUID is what the saved pad profiles need here: without one the
// profile buttons are disabled and the PlayStation view shows the keyboard table.
bool on_pad_with_guid(const LauncherModel* m, int s) { return m->settings.sources[s] == 2 && m->settings.pad_guids[s][0]; }

void row_label(const LauncherTheme& th, const char* label) {
  ImGui::AlignTextToFramePadding();
  text_coloured(th.text_muted, tr(label));
  ImGui::SameLine(0, th.space_m);
}

void heading(const LauncherTheme& th, const char* text) { text_coloured(th.accent_text, text); }

// A button coloured as a capture prompt.
bool prompt_button(const LauncherTheme& th, const char* label, const ImVec2& size) {
  controls::push_button_colours(th.accent, th.accent, th.accent, th.on_accent);
  bool clicked = ImGui::Button(label, size);
  controls::pop_button_colours();
  return clicked;
}

// The connected pad that plays a gamepad seat, by its instance id or its GUID. SDL numbers pads
// from 0, so an id of 0 is a real pad here, not "none": the seat's pad is the one found.
bool seat_pad(const LauncherModel* m, int s, int* instance) {
  if (m->settings.sources[s] != 2) return false;
  const int want = m->pad_instance_ids[s];
  const char* guid = m->settings.pad_guids[s];
  for (int i = 0; i < g_pad_count; i++) {
    // With no instance id in the model only the GUID can match, and an empty GUID matches nothing,
    // so two empty strings never pass for the same pad.
    if ((want != 0 && g_pads[i].instance_id == want) || (guid[0] && strcmp(g_pads[i].guid, guid) == 0)) {
      *instance = g_pads[i].instance_id;
      return true;
    }
  }
  return false;
}

// Codes below 1 and codes SDL has no name for both read "(unbound)", so the caller always gets a
// printable label.
void scancode_label(int code, char* out, size_t size) {
  const char* name = code >= 1 ? SDL_GetScancodeName(SDL_Scancode(code)) : nullptr;
  snprintf(out, size, "%s", name && name[0] ? name : "(unbound)");
}

// A rename dialog; true when confirmed with a non-empty name.
bool rename_dialog(const char* title, const char* prompt, const char* input_id, char* buf, size_t size, bool* open) {
  // The flag carries the click from the button to this point, so that OpenPopup and
  // BeginPopupModal run under the same ID stack; a popup opened under another ID would not be
  // found.
  if (*open) {
    ImGui::OpenPopup(title);
    *open = false;
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    // Centred only on the opening frame, which leaves the player free to move the dialog
    // afterwards.
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
  }
  bool confirmed = false;
  if (ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
    ImGui::TextUnformatted(tr(prompt));
    ImGui::SetNextItemWidth(320);
    // Only on the first frame, else the field would take the focus back from the buttons on every
    // frame.
    if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
    bool enter = ImGui::InputText(input_id, buf, size, ImGuiInputTextFlags_EnterReturnsTrue);
    note_item(input_id);
    ImGui::Spacing();
    if (ImGui::Button(tr("Cancel"), ImVec2(120, 0))) ImGui::CloseCurrentPopup();
    note_item("rename:Cancel");
    ImGui::SameLine();
    // Read after the field was drawn, so it reflects this frame's typing. Enter needs its own
    // check below, because disabling the OK button does not stop the key.
    const bool empty = buf[0] == 0;
    if (empty) ImGui::BeginDisabled();
    if (ImGui::Button(tr("OK"), ImVec2(120, 0)) || (enter && !empty)) {
      confirmed = true;
      ImGui::CloseCurrentPopup();
    }
    if (empty) ImGui::EndDisabled();
    note_item("rename:OK");
    ImGui::EndPopup();
  }
  return confirmed;
}

// Moves the cursor so that a control of width w ends at the content edge.
void at_content_edge(float w, bool only_when_left) {
  // Both the content edge and the cursor are relative to the window, so they can be compared. With
  // an edge at 500 and w 130 the control starts at 370.
  const float edge = ImGui::GetWindowContentRegionMax().x - w;
  // With only_when_left, a cursor already at 420 stays there instead of going back to 370 and
  // drawing over the control before it.
  if (!only_when_left || ImGui::GetCursorPosX() < edge) ImGui::SetCursorPosX(edge);
}

// Seats count from 0 in the model's arrays, while the bindings layer's save, rename and delete
// calls take players from 1, hence the s + 1 in each of them.
void draw_source_box(LauncherModel* m, const LauncherTheme& th, int s) {
  const bool psx = controls::profile_is(m, "psx"), snes = controls::profile_is(m, "snes"),
             n64 = controls::profile_is(m, "n64");
  // Only while the pad has a GUID but still no name; once the name is filled in, the call is no
  // longer made.
  if (psx && m->settings.sources[s] == 2 && m->settings.pad_guids[s][0] && !m->pad_names[s][0])
    launcher_binds_hydrate_psx_pad_names(m);
  ui_compat::begin_auto_child("cfg_src", 0, true);
  char text[96];
  snprintf(text, sizeof(text), "%s %d", tr("CONTROLLER - PLAYER"), s + 1);
  heading(th, text);
  ImGui::Spacing();
  row_label(th, "Input source");
  ImGui::SetNextItemWidth(200);
  if (ImGui::BeginCombo("##csrc", tr(launcher_model_player_src_label(m, s)))) {
    draw_source_selectables(m, s);
    ImGui::EndCombo();
  }
  note_item("##csrc");
  // Fixed for the rest of this function: BeginDisabled and EndDisabled below both test this copy,
  // so they stay paired even if a button between them changes the seat's pad.
  const bool pad = on_pad_with_guid(m, s);
  if (snes) {
    ImGui::SameLine();
    if (!pad) ImGui::BeginDisabled();
    if (ImGui::Button(tr("Save Profile"))) launcher_binds_save_snes_gamepad(m, s + 1);
    note_item("Save Profile");
    ui_compat::item_tooltip("Store this controller's mapping, name and deadzone so it comes back next time it is selected",
                            ui_compat::kDelayNone);
    ImGui::SameLine();
    if (ImGui::Button(tr("Rename"))) {
      // The dialog starts from the current name, so a small correction does not mean typing it all
      // again.
      snprintf(s_snes_rename_buf, sizeof(s_snes_rename_buf), "%s", m->pad_names[s]);
      s_snes_rename_open = true;
    }
    note_item("Rename");
    ImGui::SameLine();
    at_content_edge(130, true);
    if (ImGui::Button(tr("Delete Profile"), ImVec2(130, 0))) launcher_binds_delete_snes_gamepad(m, s + 1);
    note_item("Delete Profile");
    ui_compat::item_tooltip("Forget this controller's saved profile. The mapping in use is not changed.",
                            ui_compat::kDelayNone);
    if (!pad) ImGui::EndDisabled();
    // Called every frame, since the popup must be submitted to stay up, and after EndDisabled, so
    // its field and buttons do not inherit the disabled state.
    if (rename_dialog("Rename Controller", "Display name for this controller:", "##snes_rename_pad", s_snes_rename_buf,
                      sizeof(s_snes_rename_buf), &s_snes_rename_open))
      launcher_binds_rename_snes_gamepad(m, s + 1, s_snes_rename_buf);
  } else if (n64) {
    ImGui::SameLine();
    if (!pad) ImGui::BeginDisabled();
    if (ImGui::Button(tr("Save Profile"))) {
      launcher_binds_save_n64_gamepad(m, s + 1);
      // The confirmation line stays for two and a half seconds; another save starts that time
      // again.
      s_n64_saved_until = ImGui::GetTime() + 2.5;
    }
    note_item("Save Profile");
    ui_compat::item_tooltip("Store this controller's mapping, name and deadzone so it comes back next time it is selected",
                            ui_compat::kDelayNone);
    ImGui::SameLine();
    if (ImGui::Button(tr("Rename Gamepad"))) {
      snprintf(s_n64_rename_buf, sizeof(s_n64_rename_buf), "%s", m->pad_names[s]);
      s_n64_rename_open = true;
    }
    note_item("Rename Gamepad");
    ImGui::SameLine();
    at_content_edge(130, true);
    if (ImGui::Button(tr("Delete Gamepad"), ImVec2(130, 0))) launcher_binds_delete_n64_gamepad(m, s + 1);
    note_item("Delete Gamepad");
    ui_compat::item_tooltip("Forget this controller's saved mapping, name and deadzone.", ui_compat::kDelayNone);
    if (!pad) ImGui::EndDisabled();
    if (ImGui::GetTime() < s_n64_saved_until) text_coloured(th.accent_text, tr("Input Profile Saved!"));
    if (rename_dialog(tr("Rename Gamepad"), "Display name for this gamepad:", "##n64_rename_pad", s_n64_rename_buf,
                      sizeof(s_n64_rename_buf), &s_n64_rename_open))
      launcher_binds_rename_n64_gamepad(m, s + 1, s_n64_rename_buf);
  } else if (psx) {
    // This row has no save button for PlayStation; Save Profile stands under the binding tables
    // instead.
    ImGui::SameLine();
    if (!pad) ImGui::BeginDisabled();
    if (ImGui::Button(tr("Rename Gamepad"))) {
      snprintf(s_rename_buf, sizeof(s_rename_buf), "%s", m->pad_names[s]);
      s_rename_open = true;
    }
    note_item("Rename Gamepad");
    ImGui::SameLine();
    at_content_edge(130, false);
    if (ImGui::Button(tr("Delete Gamepad"), ImVec2(130, 0))) launcher_binds_delete_psx_gamepad(m, s + 1);
    note_item("Delete Gamepad");
    if (!pad) ImGui::EndDisabled();
    if (rename_dialog("Rename Gamepad", "Display name for this gamepad:", "##rename_pad", s_rename_buf,
                      sizeof(s_rename_buf), &s_rename_open))
      launcher_binds_rename_psx_gamepad(m, s + 1, s_rename_buf);
  }
  row_label(th, "Deadzone");
  int dz = m->settings.deadzones[s];
  // The range follows the value (0..50 up to 50, else 0..100), but not while the slider is held:
  // a range that changed under the pointer would move the value the player is dragging.
  const bool held = ImGui::GetActiveID() == ImGui::GetID("##dz");
  // For example a value of 60 gives 0..100; dragged down to 30 the range stays 0..100 while held,
  // and becomes 0..50 on the first frame after release.
  const int top = held ? s_dz_drag_top : dz <= 50 ? 50 : 100;
  s_dz_drag_top = top;
  ImGui::SetNextItemWidth(240);
  // AlwaysClamp also limits a number typed into the slider, which ImGui would otherwise let past
  // the ends of the range.
  if (ImGui::SliderInt("##dz", &dz, 0, top, "%d%%", ImGuiSliderFlags_AlwaysClamp)) launcher_model_set_deadzone(m, s, dz);
  note_item(top == 50 ? "##dz 0..50" : "##dz 0..100");
  ui_compat::end_auto_child();
}

void draw_pak_box(LauncherModel* m, const LauncherTheme& th, int s) {
  // Seats past the last pak port get no box at all.
  if (s >= launcher_model_pak_ports(m)) return;
  ui_compat::begin_auto_child("cfg_pak", 0, true);
  heading(th, tr("CONTROLLER PAK"));
  ImGui::PushID(s);
  pak_kind_picker(m, s, ImGui::GetContentRegionAvail().x);
  // Read after the picker was drawn, so the body can follow a choice made in this same frame.
  // Entry 1 is the one for an enabled tpak, entry 0 the one for all else.
  const PakKind& kind = kPakKinds[launcher_model_tpak_enabled(m, s) ? 1 : 0];
  // A kind without a body of its own shows just the picker.
  if (kind.body) {
    ImGui::Dummy(ImVec2(0, 8));
    kind.body(m, &th, s);
  }
  ImGui::PopID();
  ui_compat::end_auto_child();
}

// Drawn only for a seat on source 1 and only when the host offers the mouse. The sensitivity,
// inversion and button settings are not per seat: they are one set shared by whichever seat shows
// this box.
void draw_mouse_box(LauncherModel* m, const LauncherTheme& th, int s) {
  if (!m->descriptor.mouse_offered || m->settings.sources[s] != 1) return;
  ui_compat::begin_auto_child("cfg_mouse", 0, true);
  eyebrow_tracked(tr("MOUSE"));
  row_label(th, "Sensitivity");
  float sens = m->settings.mouse_sensitivity;
  ImGui::SetNextItemWidth(200);
  if (ImGui::SliderFloat("##msens", &sens, 0.01f, 0.5f, "%.2f")) launcher_model_set_mouse_sensitivity(m, sens);
  // Copies for the checkboxes to write to. The model is changed by the toggle calls, so the edited
  // copies are simply dropped.
  bool ix = m->settings.mouse_invert_x != 0, iy = m->settings.mouse_invert_y != 0;
  if (ImGui::Checkbox(tr("Invert X"), &ix)) launcher_model_toggle_mouse_invert_x(m);
  ImGui::SameLine();
  if (ImGui::Checkbox(tr("Invert Y"), &iy)) launcher_model_toggle_mouse_invert_y(m);
  // Without a profile the count is 0, and the combos then offer "None" alone.
  const int count = m->profile ? m->profile->pad_button_count : 0;
  for (int i = 0; i < 3; i++) {
    ImGui::PushID(i);
    row_label(th, kMouseRows[i]);
    const int bind = m->settings.mouse_binds[i];
    ImGui::SetNextItemWidth(200);
    // A stored button past the end of this profile's list also reads "None", so the name lookup
    // never gets an index the profile lacks.
    if (ImGui::BeginCombo("##mbtn", bind < 0 || bind >= count ? tr("None") : button_name(m, bind))) {
      if (ImGui::Selectable(tr("None"), bind < 0)) launcher_model_set_mouse_bind(m, i, -1);
      for (int j = 0; j < count; j++) {
        // Two buttons may carry the same name; the index keeps their entries distinct for ImGui.
        ImGui::PushID(j);
        if (ImGui::Selectable(button_name(m, j), bind == j)) launcher_model_set_mouse_bind(m, i, j);
        ImGui::PopID();
      }
      ImGui::EndCombo();
    }
    ImGui::PopID();
  }
  ui_compat::end_auto_child();
}

// Returns the pad record itself, unlike seat_pad, because the motion box needs its sensor values.
// With an instance id either the id or the GUID may match; without one only the GUID counts, among
// the first 8 pads.
const LauncherGamepad* seat0_pad(const LauncherModel* m) {
  if (m->settings.sources[0] != 2) return nullptr;
  const int id = m->pad_instance_ids[0];
  const char* guid = m->settings.pad_guids[0];
  for (int i = 0; i < g_pad_count; i++) {
    if (id != 0) {
      if (g_pads[i].instance_id == id || (guid[0] && strcmp(g_pads[i].guid, guid) == 0)) return &g_pads[i];
    } else if (i < 8 && guid[0] && strcmp(g_pads[i].guid, guid) == 0) {
      return &g_pads[i];
    }
  }
  return nullptr;
}

// The meter is drawn even without a usable sensor: sensor and out then stay 0, the needle rests in
// the centre, and it takes the warning colour.
void draw_motion_box(LauncherModel* m, const LauncherTheme& th) {
  if (!m->descriptor.gyro_offered) return;
  ui_compat::begin_auto_child("cfg_motion", 0, true);
  eyebrow_tracked(tr("MOTION"));
  row_label(th, "Gyro sensitivity");
  float g = m->settings.gyro_sensitivity;
  ImGui::SetNextItemWidth(200);
  if (ImGui::SliderFloat("##gyrosens", &g, 0.25f, 4.0f, "%.2fx")) launcher_model_set_gyro_sensitivity(m, g);
  const LauncherGamepad* pad = seat0_pad(m);
  float sensor = 0, out = 0;
  if (!pad) {
    ImGui::TextUnformatted(tr("No gyro controller detected"));
  } else if (!pad->gyro_valid) {
    ImGui::TextUnformatted(tr("Selected controller has no gyro sensor"));
  } else {
    ImGui::TextUnformatted(pad->name);
    sensor = pad->gyro_rate;
    // A turn of 2 rad/s at sensitivity 1.5 gives -384; the sign is reversed from the sensor's. At
    // sensitivity 4 a rate of 3 rad/s already reaches the limit of 1536.
    out = -128.0f * sensor * m->settings.gyro_sensitivity;
    out = out < -1536 ? -1536 : out > 1536 ? 1536 : out;
  }
  float w = ImGui::GetContentRegionAvail().x;
  if (w > 360) w = 360;
  // Draws nothing; it reserves the meter's area in the layout, and its rectangle is what the
  // draw-list calls below use.
  ImGui::InvisibleButton("##gyro_meter", ImVec2(w, 26));
  const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  ImDrawList* d = ImGui::GetWindowDrawList();
  d->AddRectFilled(a, b, controls::u32(th.control), th.radius_s);
  d->AddRect(a, b, controls::u32(th.border), th.radius_s, 0, 1);
  const float cx = (a.x + b.x) / 2;
  for (int i = -2; i <= 2; i++) {
    // Five marks at 20 percent steps around the centre: at the full width of 360 they stand 72 and
    // 144 pixels to either side.
    const float x = cx + float(i) * w * 0.2f;
    d->AddLine(ImVec2(x, a.y + 7), ImVec2(x, b.y - 7), controls::u32(i == 0 ? th.text_muted : th.border), i == 0 ? 2.0f : 1.0f);
  }
  // The limit of 1536 maps to half the width. An output of -384 on 360 pixels puts the needle 45
  // pixels left of the centre.
  const float pos = cx + w * (out / 1536.0f) * 0.5f;
  // The rectangle needs its left corner first, so the two ends swap when the output is negative.
  // At zero there is no bar, just the needle.
  if (out != 0)
    d->AddRectFilled(ImVec2(pos < cx ? pos : cx, a.y + 9), ImVec2(pos < cx ? cx : pos, b.y - 9), controls::u32(th.accent), 3);
  d->AddLine(ImVec2(pos, a.y + 3), ImVec2(pos, b.y - 3), controls::u32(pad && pad->gyro_valid ? th.good : th.warn), 3);
  ImGui::Text("Output %+.0f / 1536   Sensor %+.2f rad/s", double(out), double(sensor));
  controls::text_wrapped_coloured(th.text_muted, tr("A compatible controller motion sensor is used automatically. "
                                                    "Mouse drag remains available as a fallback."));
  ui_compat::end_auto_child();
}

// True as soon as one enabled mod feature has camera controls. A host without a mod provider, or
// one lacking either callback, counts as having none.
bool camera_feature_enabled(const LauncherModel* m) {
  VexlinLauncherCModProvider* mods = m->descriptor.mods;
  if (!mods || !mods->feature_count || !mods->feature_get) return false;
  const int n = mods->feature_count(mods->user);
  for (int i = 0; i < n; i++) {
    VexlinLauncherCModFeature f;
    // Cleared before each call, so fields a provider does not fill read as off.
    memset(&f, 0, sizeof(f));
    if (mods->feature_get(mods->user, i, &f) && f.enabled && f.camera_controls) return true;
  }
  return false;
}

void draw_camera_box(LauncherModel* m, const LauncherTheme& th) {
  if (!camera_feature_enabled(m)) return;
  // Comes before the table, which reads the camera labels from the model.
  launcher_binds_refresh_camera(m);
  ui_compat::begin_auto_child("cfg_camera", 0, true);
  eyebrow_tracked(tr("3D CAMERA"));
  controls::text_wrapped_coloured(th.text_muted, tr("Active while the enabled Voxel mod is running. Right-stick look is "
                                                    "the gamepad default; keyboard actions use the numpad."));
  ImGui::Spacing();
  if (ImGui::BeginTable("camera_binds", 3, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingStretchProp)) {
    ImGui::TableSetupColumn(tr("Action"), ImGuiTableColumnFlags_WidthStretch, 1.2f);
    ImGui::TableSetupColumn(tr("Keyboard"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
    ImGui::TableSetupColumn(tr("Gamepad default"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
    ImGui::TableHeadersRow();
    for (int row = 0; row < 12; row++) {
      // Several rows can show the same label, such as the same key, and ImGui derives a button's
      // ID from its label; the row number keeps them apart.
      ImGui::PushID(row);
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      ImGui::TextUnformatted(tr(kActionLabels[row]));
      ImGui::TableNextColumn();
      // The prompt replaces the label in place, so the row being captured is the one that changes
      // its look.
      const bool waiting = m->camera_capture_active && m->camera_capture_index == row;
      const char* label = waiting ? tr("[ press a key... ]") : m->camera_labels[row];
      bool clicked = waiting ? prompt_button(th, label, ImVec2(-1, 0)) : ImGui::Button(label, ImVec2(-1, 0));
      if (clicked) launcher_model_begin_camera_capture(m, row);
      char key[48];
      snprintf(key, sizeof(key), "cam:%s=%s", kActionLabels[row], label);
      note_item(key);
      ImGui::TableNextColumn();
      text_coloured(th.text_muted, tr(kPadDefaults[row]));
      ImGui::PopID();
    }
    ImGui::EndTable();
  }
  if (ImGui::Button(tr("Reset Camera Bindings"))) launcher_binds_reset_camera(m);
  if (m->camera_capture_active) text_coloured(th.warn, tr("Listening... (Esc cancels, Backspace unbinds)"));
  ui_compat::end_auto_child();
}

// ---- General binding layout ----

struct Grid {
  int columns;
  bool layout;  // the profile's grid is used
};

// Maps a table cell to a button. The table fills row by row, while bind_order lists buttons column
// by column. With 3 columns and 4 rows, cell 5 is row 1, column 2, so it takes entry 1 + 2 * 4 =
// 9. Without a layout, cell and button are the same number.
int cell_button(const LauncherModel* m, const Grid& g, int k, int n) {
  const LauncherSystemProfile* p = m->profile;
  if (!g.layout) return k;
  const int c = p->bind_grid_columns, r = p->bind_grid_rows;
  const int idx = k / c + (k % c) * r;
  return idx >= 0 && idx < n ? p->bind_order[idx] : k;
}

// Step i of the walk: the button it binds.
int walk_button(const LauncherModel* m, const Grid& g, int step, int n) {
  // Follows bind_order directly, so with a layout the walk goes down each column before the next
  // one, not across as the table is filled.
  if (!g.layout) return step;
  const LauncherSystemProfile* p = m->profile;
  return step >= 0 && step < n ? p->bind_order[step] : 0;
}

// Ends the walk alone; a capture it already started belongs to the model and is not touched here.
void stop_walk() { s_automap_player = s_automap_i = -1; }

// Serves two stores. When the host keeps the bindings, labels come from the settings' own key and
// pad codes, with one slot for each button; otherwise they come from the label arrays of the
// bindings layer.
void draw_general_binds(LauncherModel* m, const LauncherTheme& th, int s) {
  const bool host = m->descriptor.host_keeps_bindings;
  const LauncherSystemProfile* p = m->profile;
  const int slots = host ? 1 : (p && p->key_slots > 1 ? p->key_slots : 1);
  // The seat shows pad buttons here only if its source is a gamepad and either the host or the
  // profile keeps pad bindings in this table; else a gamepad seat still sees its keys.
  const bool pad_table = (host || (p && p->pads_in_key_table)) && m->settings.sources[s] == 2;
  char text[96];
  // Comes before the cells, which read the label arrays.
  if (!host) launcher_binds_refresh(m);
  snprintf(text, sizeof(text), (host || (p && p->pads_in_key_table)) ? "INPUT BINDINGS - PLAYER %d" : "KEYBOARD BINDINGS - PLAYER %d",
           s + 1);
  heading(th, text);
  const int n = launcher_model_active_button_count(m, s);
  float widest = 0;
  for (int b = 0; b < n; b++) {
    float w = ImGui::CalcTextSize(button_name(m, b)).x;
    if (w > widest) widest = w;
  }
  // Room for the longest name plus 20 pixels, but at least 70: a widest name of 62 gives 82, one
  // of 40 gives 70.
  const float W = widest + 20 > 70 ? widest + 20 : 70;
  const float control = slots == 1 ? 160.0f : 118.0f;
  // One control of 160, or two of 118 with a gap of 6, plus 16 of margin. With W at 82 a cell is
  // 258 or 340 wide.
  const float cell = slots == 1 ? W + 160 + 16 : W + 118 + 6 + 118 + 16;
  Grid grid{0, false};
  // The profile's grid is used only if it has exactly as many cells as the seat has buttons;
  // otherwise its order would leave buttons out or name ones that are not active.
  if (p && p->bind_order && p->bind_grid_columns > 0 && p->bind_grid_rows > 0 &&
      p->bind_grid_columns * p->bind_grid_rows == n) {
    grid.columns = p->bind_grid_columns;
    grid.layout = true;
  } else {
    // As many whole cells as fit, held to 1..4: 900 pixels with cells of 258 give 3 columns. At
    // least one is needed, as a table cannot have none.
    int c = int(ImGui::GetContentRegionAvail().x / cell);
    grid.columns = c < 1 ? 1 : c > 4 ? 4 : c;
  }
  // A shortcut capture also uses capture_slot, there as a shortcut number. Left in, capturing
  // shortcut 2 would light up button 2 in this table.
  const bool capturing = m->capture_active && !m->assist_capture;
  if (ImGui::BeginTable("binds", grid.columns, ImGuiTableFlags_SizingFixedFit)) {
    for (int c = 0; c < grid.columns; c++) ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, cell);
    for (int k = 0; k < n; k++) {
      ImGui::TableNextColumn();
      const int b = cell_button(m, grid, k, n);
      // The ID follows the button, not the cell, so it stays the same when the window's width
      // changes the number of columns.
      ImGui::PushID(b);
      const char* name = button_name(m, b);
      ImGui::AlignTextToFramePadding();
      text_coloured(th.text_muted, name);
      const float nw = ImGui::CalcTextSize(name).x;
      // Pads the name out to W so that the controls line up in a column; a name that fills W still
      // keeps a gap of 6.
      ImGui::SameLine(0, W - nw > 6 ? W - nw : 6);
      char label[64], key[96];
      if (pad_table) {
        ImGui::PushID("pad");
        const bool waiting = capturing && m->capture_pad && m->capture_slot == b;
        if (waiting) snprintf(label, sizeof(label), "%s", tr("[ press a button... ]"));
        else if (host) settings_pad_label(m->settings.pad_binds[s][b], label, sizeof(label));
        else snprintf(label, sizeof(label), "%s", m->pad_labels[s][b][0] ? m->pad_labels[s][b] : "(unbound)");
        bool clicked = waiting ? prompt_button(th, label, ImVec2(control, 0)) : ImGui::Button(label, ImVec2(control, 0));
        if (clicked) launcher_model_begin_pad_capture(m, b);
        snprintf(key, sizeof(key), "bind%d:%s", k, label);
        note_item(key);
        ImGui::PopID();
      } else if (slots == 1) {
        const bool waiting = capturing && !m->capture_pad && m->capture_slot == b;
        if (waiting) snprintf(label, sizeof(label), "%s", tr("[ press a key... ]"));
        else if (host) scancode_label(m->settings.key_binds[s][b], label, sizeof(label));
        else snprintf(label, sizeof(label), "%s", m->key_labels[s][b][0] ? m->key_labels[s][b] : "(unbound)");
        // A key a hotkey also holds does nothing for the button in game: shown, not hidden.
        const int taken = waiting || host ? -1 : launcher_binds_pad_key_taken_by(m, s + 1, b);
        // The colour is popped under the same test after the button, so pushes and pops stay
        // balanced.
        if (taken >= 0) ImGui::PushStyleColor(ImGuiCol_Text, vec(th.warn));
        bool clicked = waiting ? prompt_button(th, label, ImVec2(control, 0)) : ImGui::Button(label, ImVec2(control, 0));
        if (taken >= 0) {
          ImGui::PopStyleColor();
          if (ui_compat::item_tooltip_due(ui_compat::kDelayNone, false))
            ImGui::SetTooltip("In game %s is the %s hotkey, which takes the key first: %s gets nothing from it.\n"
                              "Click to bind another key.",
                              label, launcher_hotkey_name(taken), name);
        }
        if (clicked) launcher_model_begin_capture(m, b);
        snprintf(key, sizeof(key), "bind%d:%s%s", k, label, taken >= 0 ? " [taken]" : "");
        note_item(key);
      } else {
        // Slot 0 is the main key, a later slot the alternate one. The slot goes into the capture
        // too, so the key lands in the column that was clicked.
        for (int slot = 0; slot < slots; slot++) {
          if (slot > 0) ImGui::SameLine(0, 6);
          ImGui::PushID(slot);
          const bool waiting = capturing && m->capture_slot == b && m->capture_secondary == slot;
          const char* bound = slot == 0 ? m->key_labels[s][b] : m->alt_key_labels[s][b];
          snprintf(label, sizeof(label), "%s", waiting ? tr("[ press a key... ]") : bound[0] ? bound : "(unbound)");
          bool clicked = waiting ? prompt_button(th, label, ImVec2(control, 0)) : ImGui::Button(label, ImVec2(control, 0));
          if (clicked) launcher_model_begin_capture_slot(m, b, slot);
          snprintf(key, sizeof(key), "bind%d.%d:%s", k, slot, label);
          note_item(key);
          ImGui::PopID();
        }
      }
      ImGui::PopID();
    }
    ImGui::EndTable();
  }

  // The auto-map walk.
  const int count = grid.layout ? p->bind_grid_columns * p->bind_grid_rows : n;
  int instance = 0;
  const bool has_pad = seat_pad(m, s, &instance);
  // The walk moves on only while its own seat is shown; with another seat on screen it waits where
  // it is.
  if (s_automap_i >= 0 && s_automap_player == s) {
    const unsigned escapes = launcher_capture_escape_count();
    // Either sign of Escape ends the walk: the key as ImGui sees it, or a changed count when the
    // frame loop took the key for a capture.
    if (ui_compat::key_pressed(SDL_SCANCODE_ESCAPE) || escapes != s_automap_escapes) {
      // Ending it here, before the next branch, keeps an Escape that cancelled one capture from
      // leading straight to the next button's capture.
      stop_walk();
    } else if (!m->capture_active && !m->bind_conflict_open) {
      // A button still held from the previous step would be taken at once for the next one, so the
      // walk waits for the pad to be let go. Keyboard tables and seats without a connected pad
      // have nothing to wait for.
      const bool ready = !has_pad || !pad_table || launcher_input_gamepad_at_rest(instance);
      if (ready) {
        if (s_automap_i < count) {
          const int b = walk_button(m, grid, s_automap_i, count);
          // Counted before the capture begins, so during it the value is the button's number from
          // 1. After the last capture ends it equals count, and the next pass stops the walk.
          s_automap_i++;
          if (pad_table) launcher_model_begin_pad_capture(m, b);
          else launcher_model_begin_capture(m, b);
        } else {
          stop_walk();
        }
      }
    }
  }
  // Tested again because the block above may just have ended the walk.
  if (s_automap_i >= 0 && s_automap_player == s) {
    if (ImGui::Button(tr("Cancel Auto Map"))) stop_walk();
    note_item("Cancel Auto Map");
    ImGui::SameLine();
    if (ImGui::Button(tr("Reset to Defaults"))) {
      if (host) launcher_model_reset_player_bindings(m, m->config_player);
      else launcher_binds_reset_player(m, m->config_player + 1);
    }
    // Cancel Auto Map may have ended the walk a few lines up; without this test the status would
    // be printed for step -1.
    if (s_automap_i >= 0) {
      const int step = s_automap_i - 1;
      // With s_automap_i at 3 of 12 the step is 2 and the text reads "Auto Map 3/12". Before the
      // first capture the step is -1, and button 0 stands in.
      const int b = step >= 0 && step < count ? walk_button(m, grid, step, count) : 0;
      // Between two captures with the pad still held, the walk is waiting, so the player is told
      // to let go rather than to press.
      if (pad_table && has_pad && !m->capture_active && !launcher_input_gamepad_at_rest(instance)) {
        text_coloured(th.warn, tr("Auto Map - release the controller to continue"));
        note_item("automap:release");
      } else {
        char status[160];
        snprintf(status, sizeof(status), "Auto Map %d/%d - press %s%s", s_automap_i, count, button_name(m, b),
                 pad_table ? " on the controller" : "");
        text_coloured(th.accent, status);
        note_item("automap:press");
      }
    }
  } else {
    // The walk's block has already run in this frame, so the first capture begins on the next one.
    if (ImGui::Button(tr("Auto Map All"))) controller_automap_begin(m, s);
    note_item("Auto Map All");
    ImGui::SameLine();
    if (ImGui::Button(tr("Reset to Defaults"))) {
      if (host) launcher_model_reset_player_bindings(m, m->config_player);
      else launcher_binds_reset_player(m, m->config_player + 1);
    }
    note_item("Reset to Defaults");
    if (m->capture_active || m->hotkey_capture_active || m->camera_capture_active)
      text_coloured(th.warn, tr("Listening... (Esc cancels, Backspace unbinds)"));
  }
}

// ---- PlayStation binding layout ----

void names_width(const LauncherModel* m, float* W) {
  float widest = 0;
  // The PlayStation tables show 24 slots, 8 rows in 3 columns; the names of all of them are
  // measured so that every column gets the same width.
  for (int b = 0; b < 24; b++) {
    float w = ImGui::CalcTextSize(button_name(m, b)).x;
    if (w > widest) widest = w;
  }
  *W = widest + 20 > 90 ? widest + 20 : 90;
}

// A seat without a connected pad counts as at rest, so no prompt asks for the release of a pad
// that is not there.
bool pad_at_rest(const LauncherModel* m, int s) {
  int id = 0;
  return !seat_pad(m, s, &id) || launcher_input_gamepad_at_rest(id);
}

// The gamepad side of the PlayStation view. Clicking a button starts a capture for that slot; Map
// All Bindings leaves the order of captures to the model.
void draw_psx_pad_table(LauncherModel* m, const LauncherTheme& th, int s) {
  char text[96];
  snprintf(text, sizeof(text), "GAMEPAD BINDINGS - PLAYER %d", s + 1);
  heading(th, text);
  float W;
  names_width(m, &W);
  const bool capturing = m->capture_active && !m->assist_capture && m->capture_pad;
  if (ImGui::BeginTable("psx_pad_binds", 3, ImGuiTableFlags_SizingFixedFit)) {
    for (int c = 0; c < 3; c++) ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, 140 + W + 16);
    for (int r = 0; r < 8; r++) {
      ImGui::TableNextRow();
      for (int c = 0; c < 3; c++) {
        ImGui::TableNextColumn();
        // The order list holds one column after another, 8 entries each: column 1, row 2 shows
        // entry 10.
        const int slot = kPsxGamepadBindOrder[8 * c + r];
        ImGui::PushID(slot);
        const char* name = button_name(m, slot);
        ImGui::AlignTextToFramePadding();
        text_coloured(th.text_muted, name);
        const float nw = ImGui::CalcTextSize(name).x;
        ImGui::SameLine(0, W - nw > 6 ? W - nw : 6);
        const bool waiting = capturing && m->capture_slot == slot;
        bool clicked;
        char key[96];
        if (waiting) {
          // map_all_pad being set means that the capture waits for the pad to be released first;
          // the single capture below uses it as well as Map All.
          const char* label = m->map_all_pad ? tr("[ release button... ]") : tr("[ press a button... ]");
          clicked = prompt_button(th, label, ImVec2(140, 0));
          snprintf(key, sizeof(key), "psxpad:%s=%s", name, label);
        } else {
          const char* label = m->pad_labels[s][slot][0] ? m->pad_labels[s][slot] : "(unbound)";
          clicked = ImGui::Button(label, ImVec2(140, 0));
          snprintf(key, sizeof(key), "psxpad:%s=%s", name, label);
        }
        note_item(key);
        if (clicked) {
          // A click on one button ends a running Map All, which would otherwise go on to further
          // slots after this capture.
          m->map_all_active = false;
          m->map_all_pad = 0;
          launcher_model_begin_pad_capture(m, slot);
          // Set only if the capture really began, and only when something is held, so the prompt
          // asks for a release before a press.
          if (m->capture_active && !pad_at_rest(m, s)) m->map_all_pad = 1;
        }
        ImGui::PopID();
      }
    }
    ImGui::EndTable();
  }
  if (ImGui::Button(tr("Map All Bindings"))) {
    launcher_model_begin_map_all(m);
    if (m->capture_active && !pad_at_rest(m, s)) m->map_all_pad = 1;
  }
  note_item("Map All Bindings");
  ImGui::SameLine();
  if (ImGui::Button(tr("Reset to Defaults"))) launcher_binds_reset_player(m, s + 1);
  ImGui::SameLine();
  at_content_edge(120, false);
  if (ImGui::Button(tr("Save Profile"), ImVec2(120, 0))) {
    launcher_binds_save_psx_gamepad(m, s + 1);
    s_profile_saved_until = ImGui::GetTime() + 2.5;
  }
  note_item("psx:Save Profile");
  // capturing was read before the table, so a capture started by a click in this frame shows its
  // status line from the next one.
  if (capturing) {
    char status[200];
    const char* tail = m->map_all_active ? " \xE2\x80\x94 Map All" : "";
    if (m->map_all_pad) snprintf(status, sizeof(status), "Release Button (Esc cancels, Backspace unbinds)%s", tail);
    else
      snprintf(status, sizeof(status), "Map an input to %s (Esc cancels, Backspace unbinds)%s",
               m->capture_slot >= 0 && m->capture_slot <= 23 ? button_name(m, m->capture_slot) : "?", tail);
    text_coloured(th.warn, status);
    note_item("psx:status");
  }
  if (ImGui::GetTime() < s_profile_saved_until) text_coloured(th.accent_text, tr("Input Profile Saved!"));
}

// An empty label and the literal "(unbound)" both mean no binding, so neither may count as a key
// shared between buttons.
bool bound_text(const char* t) { return t[0] && strcmp(t, "(unbound)") != 0; }

// The other buttons sharing a text, as "A, B" (primary: every other primary and every alternate;
// alternate: every primary and every other alternate).
void shared_with(const LauncherModel* m, int s, int slot, int which, const char* text, char* out, size_t size) {
  out[0] = 0;
  size_t used = 0;
  for (int b = 0; b < 24; b++) {
    // The slot's own entry is left out, and only in its own column: a button with the same key as
    // primary and alternate is still listed as sharing it.
    const bool prim = strcmp(m->key_labels[s][b], text) == 0 && !(which == 0 && b == slot);
    const bool alt = strcmp(m->alt_key_labels[s][b], text) == 0 && !(which == 1 && b == slot);
    if (!prim && !alt) continue;
    int k = snprintf(out + used, size - used, "%s%s", used ? ", " : "", button_name(m, b));
    if (k < 0) break;
    // snprintf returns the length it wanted, not what fitted, so used can pass the end. With size
    // 160, 150 used and 20 more, used becomes 170; the break then keeps size - used from wrapping
    // to a huge value. The text is cut but terminated.
    used += size_t(k);
    if (used >= size - 1) break;
  }
}

// The keyboard side of the PlayStation view, with a primary and an alternate bind for each slot.
// Duplicates are found by comparing label texts within this seat, so another seat's keys do not
// count.
void draw_psx_key_table(LauncherModel* m, const LauncherTheme& th, int s) {
  char text[96];
  snprintf(text, sizeof(text), "KEYBOARD BINDINGS - PLAYER %d", s + 1);
  heading(th, text);
  ImGui::SameLine();
  text_coloured(th.text_muted, tr("  (click to rebind, right-click to clear; yellow = bound more than once)"));
  float W;
  names_width(m, &W);
  const bool capturing = m->capture_active && !m->capture_pad && !m->assist_capture;
  auto count_of = [&](const char* t) {
    int n = 0;
    // Counts across both columns and includes the entry asked about, which is why more than 1
    // means a duplicate.
    for (int b = 0; b < 24; b++) n += (strcmp(m->key_labels[s][b], t) == 0) + (strcmp(m->alt_key_labels[s][b], t) == 0);
    return n;
  };
  if (ImGui::BeginTable("psx_key_binds", 3, ImGuiTableFlags_SizingFixedFit)) {
    for (int c = 0; c < 3; c++) ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, W + 224 + 6 + 16);
    for (int r = 0; r < 8; r++) {
      ImGui::TableNextRow();
      for (int c = 0; c < 3; c++) {
        ImGui::TableNextColumn();
        const int slot = kPsxGamepadBindOrder[8 * c + r];
        ImGui::PushID(slot);
        const char* name = button_name(m, slot);
        ImGui::AlignTextToFramePadding();
        text_coloured(th.text_muted, name);
        const float nw = ImGui::CalcTextSize(name).x;
        ImGui::SameLine(0, W - nw > 6 ? W - nw : 6);
        for (int which = 0; which < 2; which++) {
          if (which == 1) ImGui::SameLine(0, 6);
          ImGui::PushID(which);
          const bool waiting = capturing && m->capture_slot == slot && m->capture_secondary == which;
          const char* bound = which == 0 ? m->key_labels[s][slot] : m->alt_key_labels[s][slot];
          const bool has = bound_text(bound);
          char key[112];
          bool clicked;
          if (waiting) {
            clicked = prompt_button(th, tr("[ press... ]"), ImVec2(112, 0));
            snprintf(key, sizeof(key), "psxkey:%s.%d=[ press... ]", name, which);
          } else {
            // A missing primary reads "(unbound)" while a missing alternate is a plain dash, since
            // having no alternate is the ordinary case.
            const char* label = which == 0 ? (bound[0] ? bound : "(unbound)") : (has ? bound : "-");
            const bool duplicate = has && count_of(bound) > 1;
            // The duplicate warning comes first, then the muted dash; a null pointer leaves the
            // default colour and skips both the push and the pop.
            const LauncherRgba* colour = duplicate ? &th.warn : (which == 1 && !has) ? &th.text_muted : nullptr;
            if (colour) ImGui::PushStyleColor(ImGuiCol_Text, vec(*colour));
            clicked = ImGui::Button(label, ImVec2(112, 0));
            if (colour) ImGui::PopStyleColor();
            snprintf(key, sizeof(key), "psxkey:%s.%d=%s%s", name, which, label, duplicate ? " [warn]" : "");
            if (ImGui::IsItemHovered()) {
              char others[160];
              // Worked out only for the hovered button, since it compares against all 24 slots.
              shared_with(m, s, slot, which, bound, others, sizeof(others));
              const char* kind = which == 0 ? "Primary" : "Alternate";
              if (has && others[0])
                ImGui::SetTooltip("%s bind: %s\nAlso bound to: %s\nClick to rebind (key or mouse button), right-click to clear",
                                  kind, label, others);
              else
                ImGui::SetTooltip("%s bind: %s\nClick to rebind (key or mouse button), right-click to clear", kind, label);
            }
            // Blocked during a capture, because a mouse button can itself be the input being bound
            // and a right click would then clear this slot as well.
            if (!m->capture_active && has && ImGui::IsItemHovered() && ImGui::IsMouseReleased(ImGuiMouseButton_Right))
              launcher_binds_set_button_slot(m, s + 1, slot, which, 0);
          }
          note_item(key);
          if (clicked) {
            // As in the pad table, picking one slot by hand ends a running Map All.
            m->map_all_active = false;
            launcher_model_begin_capture_slot(m, slot, which);
          }
          ImGui::PopID();
        }
        ImGui::PopID();
      }
    }
    ImGui::EndTable();
  }
  if (ImGui::Button(tr("Map All Bindings"))) launcher_model_begin_map_all(m);
  note_item("Map All Bindings");
  ImGui::SameLine();
  if (ImGui::Button(tr("Reset to Defaults"))) launcher_binds_reset_player(m, s + 1);
  ImGui::SameLine();
  at_content_edge(120, false);
  if (ImGui::Button(tr("Save Profile"), ImVec2(120, 0))) {
    launcher_binds_save_psx_keyboard(m, s + 1);
    s_kb_profile_saved_until = ImGui::GetTime() + 2.5;
  }
  note_item("psx:Save Profile");
  if (capturing) {
    char status[200];
    snprintf(status, sizeof(status), "Map %s to %s (Esc cancels, Backspace unbinds)%s",
             m->capture_secondary == 1 ? "an alternate key / mouse button" : "a key",
             m->capture_slot >= 0 && m->capture_slot <= 23 ? button_name(m, m->capture_slot) : "?",
             m->map_all_active ? " \xE2\x80\x94 Map All" : "");
    text_coloured(th.warn, status);
    note_item("psx:status");
  }
  if (ImGui::GetTime() < s_kb_profile_saved_until) text_coloured(th.accent_text, tr("Input Profile Saved!"));
}

void draw_zapper_box(LauncherModel* m, const LauncherTheme& th) {
  if (!m->descriptor.zapper_offered) return;
  ui_compat::begin_auto_child("cfg_zapper", 0, true);
  text_coloured(th.accent, tr("ZAPPER (LIGHT GUN)"));
  ImGui::Spacing();
  text_coloured(th.text_muted, tr("The mouse is the Zapper: move to aim, left-click to fire."));
  ImGui::Dummy(ImVec2(0, 4));
  // As with the mouse options, the boxes edit copies and the model flips its own flag.
  bool mouse = m->zapper_mouse, cross = m->zapper_crosshair;
  if (ImGui::Checkbox(tr("Mouse acts as the Zapper"), &mouse)) launcher_model_toggle_zapper_mouse(m);
  note_item("Mouse acts as the Zapper");
  if (ImGui::Checkbox(tr("Show crosshair (hides the OS cursor)"), &cross)) launcher_model_toggle_zapper_crosshair(m);
  note_item("Show crosshair (hides the OS cursor)");
  ui_compat::end_auto_child();
}

void draw_shortcut_box(LauncherModel* m, const LauncherTheme& th) {
  // Without names the rows could not say what they do, so the box is left out then, as it is with
  // no shortcuts.
  if (m->assist_count <= 0 || !m->descriptor.assist_names) return;
  ui_compat::begin_auto_child("cfg_assist_binds", 0, true);
  heading(th, tr(m->descriptor.assist_offered ? "ASSIST SHORTCUTS" : "HOST SHORTCUTS"));
  ImGui::SameLine();
  text_coloured(th.text_muted,
                tr(m->descriptor.assist_offered ? "(global; requires Assist Tools)" : "(keyboard and controller)"));
  const bool pad_col = assist_pad_column_available(m);
  const bool psx = controls::profile_is(m, "psx");
  if (ImGui::BeginTable("controller_assist_binds", pad_col ? 3 : 2, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingStretchProp)) {
    ImGui::TableSetupColumn(tr("Action"), ImGuiTableColumnFlags_WidthStretch, 1.1f);
    ImGui::TableSetupColumn(tr("Keyboard"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
    if (pad_col) ImGui::TableSetupColumn(tr("Controller"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
    ImGui::TableHeadersRow();
    // At most 8 rows are drawn, whatever count the model gives.
    const int n = m->assist_count > 8 ? 8 : m->assist_count;
    for (int i = 0; i < n; i++) {
      ImGui::PushID(i);
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      // A missing name still leaves its row in place, so the row numbers keep matching the stored
      // shortcuts.
      ImGui::TextUnformatted(m->descriptor.assist_names[i] ? m->descriptor.assist_names[i] : "");
      ImGui::TableNextColumn();
      // Both columns can show "(unbound)" in the same row; the "key" and "pad" scopes keep the two
      // buttons from sharing one ID.
      ImGui::PushID("key");
      char label[112], key[128];
      // Checks assist_capture, the reverse of the binding tables, so that button captures with the
      // same slot number do not light up here.
      const bool key_wait = m->capture_active && m->assist_capture && !m->capture_pad && m->capture_slot == i;
      if (key_wait) snprintf(label, sizeof(label), "%s", tr("[ key... ]"));
      else scancode_label(m->settings.assist_keys[i], label, sizeof(label));
      if (key_wait ? prompt_button(th, label, ImVec2(-1, 0)) : ImGui::Button(label, ImVec2(-1, 0)))
        launcher_model_begin_assist_capture(m, i, 0);
      snprintf(key, sizeof(key), "cfgassist%d.key:%s", i, label);
      note_item(key);
      ImGui::PopID();
      if (pad_col) {
        ImGui::TableNextColumn();
        ImGui::PushID("pad");
        const bool pad_wait = m->capture_active && m->assist_capture && m->capture_pad && m->capture_slot == i;
        // On PlayStation the psx flag goes along with the code, so the label can follow that
        // console.
        const int code = m->settings.assist_pads[i];
        if (pad_wait) {
          snprintf(label, sizeof(label), "%s", tr("[ button... ]"));
        } else {
          assist_pad_label(code, psx, label, sizeof(label));
        }
        if (pad_wait ? prompt_button(th, label, ImVec2(-1, 0)) : ImGui::Button(label, ImVec2(-1, 0)))
          launcher_model_begin_assist_capture(m, i, 1);
        snprintf(key, sizeof(key), "cfgassist%d.pad:%s", i, label);
        note_item(key);
        ImGui::PopID();
      }
      ImGui::PopID();
    }
    ImGui::EndTable();
  }
  draw_assist_pad_footer(m, th, pad_col);
  if (m->capture_active && m->assist_capture) text_coloured(th.warn, tr("Listening... (Esc cancels, Backspace unbinds)"));
  ui_compat::end_auto_child();
}

}  // namespace

// Only sets the walk's state; captures begin when the general binding table is next drawn for this
// seat. Calling it during a walk starts over from the first button.
void controller_automap_begin(LauncherModel* model, int seat) {
  if (!model) return;
  s_automap_i = 0;
  // Held to the 8 seats the view can show: seat 9 becomes 7, a negative one 0. It matches the
  // clamp in the view, so the walk finds its seat.
  s_automap_player = seat < 0 ? 0 : seat > 7 ? 7 : seat;
  // Taking the present count means that an Escape pressed before the walk does not end it on its
  // first frame.
  s_automap_escapes = launcher_capture_escape_count();
}

// Both getters return -1 when no walk is running; the step is the one to start next.
int controller_automap_seat() { return s_automap_player; }
int controller_automap_step() { return s_automap_i; }
void controller_automap_reset() { stop_walk(); }

void controller_config_set_frame_hook_for_tests(void (*hook)(LauncherModel* model)) { s_frame_hook = hook; }

// Draws the boxes from top to bottom for one seat. A box that does not apply returns before
// drawing anything, so the conditions stay with the boxes rather than here.
void draw_controller_config_view(LauncherModel* model, const LauncherTheme& th) {
  if (!model) return;
  // Runs before anything reads the model, so a hook's changes show in the same frame.
  if (s_frame_hook) s_frame_hook(model);
  // The seat indexes the per-seat arrays throughout this view, so it is held to 0..7 once, here.
  const int s = model->config_player < 0 ? 0 : model->config_player > 7 ? 7 : model->config_player;
  draw_source_box(model, th, s);
  draw_pak_box(model, th, s);
  draw_mouse_box(model, th, s);
  // Only for the first seat: the motion box reads seat 0's pad, and the camera bindings exist
  // once, not per seat.
  if (s == 0) {
    draw_motion_box(model, th);
    draw_camera_box(model, th);
  }
  // Leaves out the light-gun and shortcut boxes too, not just the binding tables.
  if (model->descriptor.hide_binding_tables) return;
  ui_compat::begin_auto_child("cfg_binds", 0, true);
  if (controls::profile_is(model, "psx")) {
    // A gamepad without a GUID gets the keyboard table, as does every other source.
    if (on_pad_with_guid(model, s)) draw_psx_pad_table(model, th, s);
    else draw_psx_key_table(model, th, s);
  } else {
    draw_general_binds(model, th, s);
  }
  ui_compat::end_auto_child();
  draw_zapper_box(model, th);
  draw_shortcut_box(model, th);
}

// The panel's entry point; a missing theme draws nothing, and a missing model is handled by the
// view itself.
void panel_controller_config_draw(LauncherModel* model, const LauncherTheme* theme) {
  if (theme) draw_controller_config_view(model, *theme);
}
