// launcher/views/launcher_settings_page.cpp
//
// The settings page and the video panel. The page is laid out from the console profile's list:
// video in the left column, audio in the right one with the side panels below it, hotkeys last
// across the page; the columns collapse into one when the widest row label would not fit. The
// video panel shows a compact row set for consoles that offer only the basic picture rows and a
// full set for the rest; each row appears only when the descriptor offers it.
#include "launcher/views/launcher_settings_page.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/config_rows.h"
#include "host/config_schema.h"
#include "launcher/launcher_audio_edit.h"
#include "launcher/launcher_i18n.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_setting_columns.h"
#include "launcher/launcher_video_edit.h"
#include "launcher/views/launcher_pick_requests.h"
#include "launcher/views/launcher_shader_presets.h"
#include "launcher/views/launcher_views.h"
#include "launcher/views/ui_compat.h"

// draw_settings stores its column decision here before it draws the panels, and panel_video_draw
// reads it in the same frame. Until then the page counts as two columns.
bool g_settings_two_col = true;

namespace {
// The page's share of one config row. The PAGE_ macros fill it in and page_row merges it with the
// setting. id, label and tip may be null, so a reader has to look at shows before using them.
struct PageColumn {
  SettingsPageShows shows;
  SettingsPageSlot slot;
  const char* id;
  const char* label;
  const char* tip;
};
}  // namespace
// Of the four macros this is the one whose slot, label and tip are really used, because
// table_checks draws nothing but kPageTableCheck rows. In the other three the slot is just a
// filler value.
#define PAGE_CHECK(slot, id, label, tip) PageColumn{kPageTableCheck, slot, id, label, tip}
#define PAGE_OWN(id) PageColumn{kPageOwnRow, kPageSlotFilters, id, nullptr, nullptr}
#define PAGE_ELSEWHERE PageColumn{kPageElsewhere, kPageSlotFilters, nullptr, nullptr, nullptr}
#define PAGE_NONE PageColumn{kPageHidden, kPageSlotFilters, nullptr, nullptr, nullptr}
// Stores the addresses of the setting and of its launcher column instead of copies, so both must
// outlive the table. That holds for the named config_schema objects that QF_PAGE_ROW passes.
static constexpr SettingsPageRow page_row(const ConfigSetting& setting, PageColumn page) {
  return {&setting, &LauncherColumnOf(setting), page.shows, page.slot, page.id, page.label, page.tip};
}
// Uses the first and last of the seven columns of a config row and ignores the rest. The trailing
// comma separates the array elements.
#define QF_PAGE_ROW(name, schema, host, launcher, handoff, apply, page) page_row(config_schema::name, page),
// The order of QF_CONFIG_ROWS becomes the order of this table, and so the order in which
// table_checks draws its boxes. Moving a config row moves its check box on the page.
const SettingsPageRow kSettingsPageRows[] = {QF_CONFIG_ROWS(QF_PAGE_ROW)};
#undef QF_PAGE_ROW
#include "host/config_rows_end.h"
const int kSettingsPageRowCount = int(sizeof(kSettingsPageRows) / sizeof(kSettingsPageRows[0]));

// "a / b / c": the values a row offers.
static std::string choice_list(const ConfigChoices& choices) {
  std::string list;
  // The separator goes before each value but the first, so 1, 5 and 10 give "1 / 5 / 10" and an
  // empty list gives an empty string.
  for (int i = 0; i < choices.count; i++) list += (i ? " / " : "") + std::to_string(choices.values[i]);
  return list;
}

const char* rewind_interval_tooltip() {
  // Built on the first call and kept for the life of the program, so the returned pointer stays
  // valid. The text is untranslated; rewind_count_row passes it through tr with the values already
  // in it, so changing the offered choices also changes the text that is looked up.
  static const std::string s_tip = "Frames between rewind snapshots (" +
                                   choice_list(config_schema::kRewindIntervalChoices) +
                                   ").\nSmaller intervals give finer control when choosing a moment.\nTakes effect on "
                                   "the next launch.";
  return s_tip.c_str();
}

const char* rewind_depth_tooltip() {
  // Kept static for the same reason as the interval tip: callers hold a bare pointer into it.
  static const std::string s_tip = "How many local rewind snapshots to keep (" +
                                   choice_list(config_schema::kRewindDepthChoices) +
                                   ").\nKeeping more history uses more memory.\nTakes effect on the next launch.";
  return s_tip.c_str();
}

namespace {

// One row of a combo: the number written to the settings and the English label. The label is
// borrowed, so its text must outlive the row.
struct Choice {
  int value;
  const char* label;
};

// The choices of a number row the launcher offers whole: every value of its offered range, each
// with the label `label` gives it.
struct RangeChoices {
  // Both constructors stop at this many rows, and further values are left out without notice.
  // Raise it if a setting comes to offer more than 16.
  static constexpr int kMax = 16;
  Choice rows[kMax];
  // Storage for generated labels, 16 bytes each with the terminator. The rows point into this
  // array, so a copied RangeChoices would still refer to the labels of its source; hand it round
  // by reference, as the accessors below do.
  char labels[kMax][16];
  int count = 0;
  RangeChoices(const ConfigSetting& setting, void (*label)(int value, char* out, size_t size)) {
    // Both ends of the offered range are included: 1 to 4 gives four rows. The wide counter lets
    // the loop step past the high end without overflowing an int.
    for (long long v = ConfigOfferedLow(setting); v <= ConfigOfferedHigh(setting) && count < kMax; v++, count++) {
      label(int(v), labels[count], sizeof(labels[count]));
      rows[count] = {int(v), labels[count]};
    }
  }
  // The labelled choices of a row.
  explicit RangeChoices(const ConfigChoices& choices) {
    // These labels are borrowed from the choices table, so the labels array stays unused here.
    for (; count < choices.count && count < kMax; count++) rows[count] = {choices.values[count], choices.labels[count]};
  }
};

// The table is built on first use and then shared, so its label pointers stay good across frames.
// The two accessors below work the same way.
const RangeChoices& fullscreen_choices() {
  static const RangeChoices s_choices(config_schema::kFullscreenChoices);
  return s_choices;
}

// The labels are the number and an x, so 3 becomes "3x".
const RangeChoices& scale_choices() {
  static const RangeChoices s_choices(config_schema::kWindowScale,
                                      [](int v, char* out, size_t size) { snprintf(out, size, "%dx", v); });
  return s_choices;
}

const RangeChoices& run_ahead_choices() {
  static const RangeChoices s_choices(config_schema::kRunAhead, [](int v, char* out, size_t size) {
    // Zero reads "Off", 1 reads "1 frame" and 2 reads "2 frames". Both formats take the same
    // single int, which is what lets the format string itself be chosen by the value.
    if (v == 0) snprintf(out, size, "Off");
    else snprintf(out, size, v == 1 ? "%d frame" : "%d frames", v);
  });
  return s_choices;
}
// The values are what settings.vsync holds. The full row set offers all three; the compact set
// reduces them to a check box that is ticked for anything but Off.
const Choice kVsync[] = {{kLauncherVSyncOff, "Off"}, {kLauncherVSyncOn, "On"}, {kLauncherVSyncAdaptive, "Adaptive"}};
// The value 1 is a marker for Native, while the others are picture heights.
// settings_resolution_floor_label supplies the closed combo's text for the same values, so a
// change here needs the same change there.
const Choice kResolutionFloors[] = {{1, "Native"}, {720, "720p"}, {1080, "1080p"}, {1440, "1440p"}};

const char* tr(const char* text) { return launcher_i18n_text(text); }
ImVec4 vec(const LauncherRgba& c) { return ImVec4(c.r, c.g, c.b, c.a); }

const char* kVsyncCheckTip =
    "On: the swap waits for the panel \xE2\x80\x94 no tearing.\nOff: swap immediately \xE2\x80\x94 lowest display "
    "latency, may tear.\n\nThe runtime still paces frames to the console's own rate either way, so Off does not run "
    "the game fast.";
const char* kVsyncComboTip =
    "On: the swap waits for the panel \xE2\x80\x94 no tearing.\nOff: swap immediately \xE2\x80\x94 lowest display "
    "latency, may tear.\nAdaptive: vsync while the game keeps up, immediate when it drops below the refresh "
    "rate.\n\nThe runtime still paces frames to the console's own rate either way, so Off does not run the game "
    "fast.";

// The label of a labelled row, then the cursor where a control of this width meets the column's
// right edge (at least a gap after the label).
void labelled(const LauncherTheme& th, const char* label, float control_width) {
  // Lowers the text so that it lines up with the taller framed control that follows on the same
  // row.
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(vec(th.text_muted), "%s", tr(label));
  // Puts the cursor right at the label's end with no gap, so the width measured next is what is
  // left after the label.
  ImGui::SameLine(0, 0);
  float remaining = ImGui::GetContentRegionAvail().x;
  // With 300 left and a 150 wide control, the cursor moves on by 150 and the control ends at the
  // edge. With 155 left the difference is 5, so a larger space_m wins and the control runs past
  // the edge instead of touching the label.
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(th.space_m, remaining - control_width));
}

// An ImGui check box is a square of the frame height. The boxes placed with this width have ids
// starting with "##", so no visible text adds to it.
float check_width() { return ImGui::GetFrameHeight(); }

// A checkbox row: true when clicked this frame.
bool check_row(const LauncherTheme& th, const char* label, const char* id, bool ticked) {
  labelled(th, label, check_width());
  // ImGui flips this local copy, not the setting. The caller must apply the change itself when the
  // result is true, or the box springs back on the next frame.
  bool value = ticked;
  return ImGui::Checkbox(id, &value);
}

// The text is shown as given, while the label is translated. ImGui also derives the button's
// identity from the text, so callers whose text could match another button's push an ID around the
// row or add a "###" suffix.
bool button_row(const LauncherTheme& th, const char* label, const char* text, float width) {
  labelled(th, label, width);
  return ImGui::Button(text ? text : "", ImVec2(width, 30));
}

// A combo over a choice table; returns the picked row's value, or -1 when nothing was picked.
int choice_combo(const char* id, const char* preview, const Choice* rows, int count, int current, bool translate) {
  // Since -1 means that nothing was picked, the values in a choice table must not be negative.
  // Callers test for picked >= 0.
  int picked = -1;
  ImGui::SetNextItemWidth(150);
  // EndCombo may be called only when BeginCombo returned true, so it stays inside this block.
  if (ImGui::BeginCombo(id, preview)) {
    for (int i = 0; i < count; i++) {
      // The index keeps rows with equal labels apart, for instance two that translate to the same
      // word.
      ImGui::PushID(i);
      if (ImGui::Selectable(translate ? tr(rows[i].label) : rows[i].label, rows[i].value == current))
        picked = rows[i].value;
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  return picked;
}

// A value missing from the table gives an empty preview, and choice_combo then marks no row as
// current. The setting itself is left alone until the player picks something.
const char* preview_of(const Choice* rows, int count, int value) {
  for (int i = 0; i < count; i++)
    if (rows[i].value == value) return tr(rows[i].label);
  return "";
}

// Decides height, not content: when this is false and the page has two columns, the video panel
// gets a fixed 240 high box without scrolling. An optional row needs its test here for the panel
// to grow with it. Each test in full_row_set appears here too, so a console with the full set
// always gets the growing panel.
bool video_has_optional_rows(const LauncherModel* m) {
  return m->descriptor.window_size_offered || launcher_model_renderer_offered(m) ||
         m->descriptor.internal_resolution_offered || m->descriptor.antialiasing_offered ||
         m->descriptor.texture_filter_offered || m->descriptor.screen_kind_offered || m->descriptor.scanlines_offered ||
         m->descriptor.fmv_filter_offered || m->descriptor.frame_interp_offered || m->descriptor.skip_fmv_offered ||
         m->descriptor.perspective_offered || m->descriptor.rewind_offered ||
         (m->descriptor.aspect_labels && m->aspect_count > 0) || m->descriptor.aspect_mask != 0 ||
         m->descriptor.shader_offered || m->descriptor.sharp_scaling_offered || m->descriptor.affine_filter_offered ||
         m->descriptor.frame_blend_offered || m->descriptor.vsync_offered || m->descriptor.run_ahead_offered ||
         m->display_layout_count > 0 || m->descriptor.integer_scale_offered || m->descriptor.hdpack_offered;
}

// One of these is enough to switch the whole panel from compact_rows to full_rows. Rows that exist
// in just one of the two go with it: pipeline_rows, for example, is called from compact_rows
// alone.
bool full_row_set(const LauncherModel* m) {
  return m->descriptor.window_size_offered || launcher_model_renderer_offered(m) ||
         m->descriptor.internal_resolution_offered || m->descriptor.antialiasing_offered ||
         m->descriptor.texture_filter_offered || m->descriptor.screen_kind_offered || m->descriptor.scanlines_offered ||
         m->descriptor.fmv_filter_offered || m->descriptor.frame_interp_offered || m->descriptor.skip_fmv_offered ||
         m->descriptor.perspective_offered || m->descriptor.rewind_offered;
}

void draw_quality_rows(LauncherModel* model, const LauncherTheme& th) {
  LauncherSettings& s = model->settings;
  // Called before quality_preset is read, so that whatever it updates in the model already shows
  // in this frame's preview.
  launcher_model_quality_track(model);
  const float S = th.space_s;
  // The control width is the sum of the 110 combo, the gap and the 92 wide Re-detect button.
  // Change one of those sizes below and this sum must follow, or the pair no longer ends at the
  // column's edge.
  labelled(th, "Graphics preset", 110 + S + 92);
  ImGui::SetNextItemWidth(110);
  const char* preview =
      s.quality_preset == 0 ? tr("Detected") : launcher_model_quality_label(unsigned(s.quality_preset));
  if (ImGui::BeginCombo("##quality_preset", preview ? preview : "")) {
    for (int preset = 1; preset <= 4; preset++) {
      // Presets count from 1 while the mask counts bits from 0: preset 3 is offered when bit 2,
      // value 4, is set.
      if (!(model->descriptor.quality_mask & (1u << (preset - 1)))) continue;
      char label[96];
      const char* name = launcher_model_quality_label(unsigned(preset));
      // ImGui hides what follows "##" but includes it in the row's identity, so presets with empty
      // or equal names remain separate rows. The extra word marks the preset that suits this
      // computer.
      if (preset == model->descriptor.quality_detected)
        snprintf(label, sizeof(label), "%s (%s)##q%d", name ? name : "", tr("detected"), preset);
      else
        snprintf(label, sizeof(label), "%s##q%d", name ? name : "", preset);
      if (ImGui::Selectable(label, s.quality_preset == preset)) launcher_model_quality_select(model, preset);
    }
    // Custom comes from editing options, not from picking it. Its row therefore appears just while
    // it is in force, and disabled.
    if (s.quality_preset == 5) {
      ImGui::BeginDisabled();
      ImGui::Selectable(tr("Custom"), true);
      ImGui::EndDisabled();
    }
    ImGui::EndCombo();
  }
  ui_compat::item_tooltip(
      tr("Sets every graphics option below for your hardware.\nChange any of them and the preset "
         "becomes Custom;\nyour choices are then kept until you pick a preset again.\nDynamic "
         "resolution still steps down if a frame runs late."));
  ImGui::SameLine(0, S);
  // Read once into a local so that BeginDisabled and EndDisabled follow the same answer, even if
  // the click between them changes the model.
  bool can_detect = model->descriptor.quality_detect != nullptr;
  if (!can_detect) ImGui::BeginDisabled();
  if (ImGui::Button(tr("Re-detect"), ImVec2(92, 30))) launcher_model_quality_redetect(model);
  if (!can_detect) ImGui::EndDisabled();
  ui_compat::item_tooltip(tr("Detect this computer again and apply the preset it suits."), ui_compat::kDelayNormal,
                          true);
  if (model->descriptor.quality_note && model->descriptor.quality_note[0]) {
    ImGui::PushStyleColor(ImGuiCol_Text, vec(th.text_muted));
    int detected = model->descriptor.quality_detected;
    // Outside 1 to 4 there is no detected preset to name, so the note is shown by itself.
    if (detected >= 1 && detected <= 4) {
      const char* name = launcher_model_quality_label(unsigned(detected));
      ImGui::TextWrapped("%s %s: %s", tr("Detected"), name ? name : "", model->descriptor.quality_note);
    } else {
      ImGui::TextWrapped("%s", model->descriptor.quality_note);
    }
    // This line sits inside the note's block, so a descriptor without a quality_note shows no base
    // preset either.
    if (s.quality_preset == 5 && s.quality_base >= 1 && s.quality_base <= 4) {
      const char* base = launcher_model_quality_label(unsigned(s.quality_base));
      ImGui::TextWrapped("%s %s", tr("Custom, based on"), base ? base : "");
    }
    ImGui::PopStyleColor();
  }
}

void row_linear_filtering(LauncherModel* model, const LauncherTheme& th) {
  if (check_row(th, "Linear filtering", "##filter", model->settings.linear_filtering != 0))
    launcher_model_toggle_filter(model);
}

void row_affine(LauncherModel* model, const LauncherTheme& th) {
  if (check_row(th, "Affine background smoothing", "##affine_filter", model->settings.affine_filter != 0))
    launcher_model_toggle_affine_filter(model);
}

// A rewind count: its value as a button that steps it, marked when the value is none of the
// offered ones (set in config.ini, and kept until the player steps it). True when clicked.
bool rewind_count_row(const LauncherTheme& th, const char* label, const char* id, const char* value, bool offered,
                      const char* tip) {
  char text[64];
  // ImGui takes the identity from "###" onward, so the button stays the same item while its value
  // changes. A value of 30 that is not offered reads "30 (custom)" on screen with the id hidden
  // behind it. Both formats take the same two strings, and neither may be null.
  snprintf(text, sizeof(text), offered ? "%s%s" : "%s (custom)%s", value, id);
  const bool clicked = button_row(th, label, text, 150);
  // Copied into a string because the sentence about config.ini may have to be appended to it.
  std::string shown = tr(tip);
  if (!offered) shown += std::string("\n") + tr("The value from config.ini is kept until you pick another.");
  ui_compat::item_tooltip(shown.c_str());
  return clicked;
}

// The table's check boxes at a slot, each while the descriptor offers its row.
void table_checks(LauncherModel* model, const LauncherTheme& th, SettingsPageSlot slot) {
  // Both row sets call this, so a PAGE_CHECK entry in the config rows appears in either without
  // new drawing code. The descriptor is asked each frame.
  for (const SettingsPageRow& row : kSettingsPageRows) {
    if (row.shows != kPageTableCheck || row.slot != slot || !LauncherColumnOffered(*row.launcher, model->descriptor))
      continue;
    // Points into the live settings. A row declared with PAGE_CHECK must belong to an int field,
    // because the pointer is dereferenced at once.
    int* field = LauncherColumnInt(&model->settings, *row.launcher);
    // Flips the field directly instead of going through a launcher_model_ function. The negation
    // stores 0 or 1, so a stored 2 becomes 0 and then 1.
    if (check_row(th, row.label, row.id, *field != 0)) *field = !*field;
    if (row.tip) ui_compat::item_tooltip(tr(row.tip));
  }
}

void row_screen_layout(LauncherModel* model, const LauncherTheme& th) {
  // The button's text comes from the model and could equal that of another button in the panel;
  // the pushed ID keeps the two apart.
  ImGui::PushID("screen_layout");
  if (button_row(th, "Screen layout", launcher_model_display_layout_label(model), 180))
    launcher_model_cycle_display_layout(model);
  ImGui::PopID();
}

void row_integer_scale(LauncherModel* model, const LauncherTheme& th) {
  if (check_row(th, "Integer scaling", "##intscale", model->settings.integer_scale != 0))
    launcher_model_toggle_integer_scale(model);
}

// Three check boxes of which the last two depend on the first. They write straight to the
// settings, and their tips tell the player that the change applies at the next launch.
void pipeline_rows(LauncherModel* model, const LauncherTheme& th) {
  LauncherSettings& s = model->settings;
  bool v = s.render_pipeline != 0;
  labelled(th, "Render thread", 150);
  if (ImGui::Checkbox("##render_thread", &v)) s.render_pipeline = v ? 1 : 0;
  ui_compat::item_tooltip(
      tr("Draws on a separate thread so the game keeps running while a frame renders.\nTurn off "
         "if you see stutter or glitches. Applies at next launch."));
  // Asked after the Render thread box, so a click there enables or disables the two rows below in
  // the same frame. The local also keeps BeginDisabled and EndDisabled paired.
  bool children = launcher_model_render_pipeline_children_enabled(model) != 0;
  if (!children) ImGui::BeginDisabled();
  // Disabling the row does not clear the setting: present_thread and smooth_motion keep their
  // values and show them greyed out until the render thread is on again.
  v = s.present_thread != 0;
  labelled(th, "Present thread", check_width());
  if (ImGui::Checkbox("##present_thread", &v)) s.present_thread = v ? 1 : 0;
  ui_compat::item_tooltip(tr("Shows finished frames from another thread so waiting for the display never stalls "
                             "drawing.\nNeeds Render thread. Applies at next launch."),
                          ui_compat::kDelayNormal, true);
  v = s.smooth_motion != 0;
  labelled(th, "Smooth motion", check_width());
  if (ImGui::Checkbox("##frame_generation", &v)) s.smooth_motion = v ? 1 : 0;
  ui_compat::item_tooltip(tr("Adds extra in-between frames up to your display's refresh rate, made from the "
                             "camera.\nAdds up to one frame of delay. Needs Render thread. Applies at next launch."),
                          ui_compat::kDelayNormal, true);
  if (!children) ImGui::EndDisabled();
}

void compact_rows(LauncherModel* model, const LauncherTheme& th) {
  LauncherSettings& s = model->settings;
  row_window_scale(model, th);
  if (launcher_model_render_pipeline_offered(model)) pipeline_rows(model, th);
  row_fullscreen(model, th);
  if (model->display_layout_count > 0) row_screen_layout(model, th);
  draw_aspect_row(model, th);
  if (model->descriptor.integer_scale_offered) row_integer_scale(model, th);
  // The scaling filter takes the place of the plain linear filtering box, so a console shows one
  // or the other.
  if (model->descriptor.sharp_scaling_offered) {
    if (button_row(th, "Scaling filter", launcher_model_scaling_filter_label(model), 180))
      launcher_model_cycle_scaling_filter(model);
  } else {
    row_linear_filtering(model, th);
  }
  if (model->descriptor.affine_filter_offered) row_affine(model, th);
  table_checks(model, th, kPageSlotFilters);
  if (model->descriptor.run_ahead_offered) row_run_ahead(model, th);
  if (model->descriptor.vsync_offered) {
    // Adaptive counts as ticked here, since the box can show just on or off. The model decides
    // what a click changes it to.
    if (check_row(th, "VSync", "##vsync", s.vsync != kLauncherVSyncOff)) launcher_model_toggle_vsync(model);
    ui_compat::item_tooltip(tr(kVsyncCheckTip));
  }
  if (model->descriptor.shader_offered) draw_shader_row(model, th, 0.0f);
  if (model->descriptor.hdpack_offered) {
    bool on = s.hdpack_enabled != 0;
    if (ImGui::Checkbox(tr("HD texture pack"), &on)) launcher_model_toggle_hdpack(model);
    ImGui::SameLine(0, 14);
    // Reserves 78 for the Browse button and one gap, and keeps at least 50 for the path. With 400
    // available and a gap of 8, the path gets 314.
    float width = std::max(50.0f, ImGui::GetContentRegionAvail().x - 78 - th.space_s);
    char shown[192];
    elide_left(s.hdpack_dir[0] ? s.hdpack_dir : tr("(not set)"), width, shown, sizeof(shown));
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(vec(th.text_muted), "%s", shown);
    ImGui::SameLine(0, 0);
    // Measured again after the path has been drawn, because the shortened text may be narrower
    // than its allowance. This pushes the button to the right edge.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(th.space_s, ImGui::GetContentRegionAvail().x - 78));
    ImGui::PushID("hdpack");
    if (ImGui::Button(tr("Browse"), ImVec2(78, 30)))
      ui_pick_folder(model, tr("Select HD pack folder (contains hires.txt)"), [model](const char* path) {
        if (path &&
            pick_path_fits(model, path, sizeof(model->settings.hdpack_dir), "That HD pack folder's path is too long."))
          launcher_model_set_hdpack_dir(model, path);
      });
    ImGui::PopID();
  }
}

void full_rows(LauncherModel* model, const LauncherTheme& th) {
  LauncherSettings& s = model->settings;
  // A named window size replaces the scale row; the two are alternatives.
  if (model->descriptor.window_size_offered) {
    if (button_row(th, "Window size", launcher_model_window_size_label(model), 150))
      launcher_model_cycle_window_size(model);
  } else {
    row_window_scale(model, th);
  }
  if (model->descriptor.integer_scale_offered) row_integer_scale(model, th);
  if (launcher_model_renderer_offered(model)) {
    labelled(th, "Renderer", 150);
    ImGui::SetNextItemWidth(150);
    const char* current = launcher_model_renderer_label(model);
    if (ImGui::BeginCombo("##renderer", current ? current : "")) {
      int count = launcher_model_renderer_count(model);
      for (int i = 0; i < count; i++) {
        const char* label = launcher_model_renderer_label_at(model, i);
        // Entries without a label are skipped, but i remains the model's own index, so the
        // comparison and the pick still refer to the right renderer.
        if (!label || !label[0]) continue;
        ImGui::PushID(i);
        if (ImGui::Selectable(label, i == s.renderer_index)) launcher_model_set_renderer(model, i);
        ImGui::PopID();
      }
      ImGui::EndCombo();
    }
    // Fetched again because a pick in the combo may have changed the renderer since the preview
    // was read; the tooltip and the note then match the new choice.
    current = launcher_model_renderer_label(model);
    ui_compat::item_tooltip(current ? current : "");
    const char* note = launcher_model_renderer_note(model);
    if (note && note[0]) ImGui::TextColored(vec(th.text_muted), "%s", note);
  }
  // There are two forms of this option. If the model offers a list of resolutions, it becomes a
  // combo; if just the descriptor flag is set, the Supersampling button below stands in for it.
  if (launcher_model_internal_resolution_offered(model)) {
    labelled(th, "Internal resolution", 150);
    ImGui::SetNextItemWidth(150);
    const char* current = launcher_model_internal_resolution_label(model);
    if (ImGui::BeginCombo("##internal_resolution", current ? current : "")) {
      int count = launcher_model_internal_resolution_count(model);
      int selected = launcher_model_internal_resolution_index(model);
      for (int i = 0; i < count; i++) {
        const char* label = launcher_model_internal_resolution_label_at(model, i);
        if (!label || !label[0]) continue;
        ImGui::PushID(i);
        if (ImGui::Selectable(label, i == selected)) launcher_model_set_internal_resolution(model, i);
        ImGui::PopID();
      }
      ImGui::EndCombo();
    }
    ui_compat::item_tooltip(
        tr("Renders the game at this height, not an upscale.\nCost grows with the square of the "
           "scale.\nMatch display uses your monitor's full resolution.\nApplies when the game "
           "starts.\nNetplay: your view only; other players are unaffected."));
    const char* note = launcher_model_internal_resolution_note(model);
    if (note && note[0]) {
      ImGui::PushStyleColor(ImGuiCol_Text, vec(th.text_muted));
      ImGui::TextWrapped("%s", note);
      ImGui::PopStyleColor();
    }
  } else if (model->descriptor.internal_resolution_offered) {
    ImGui::PushID("supersampling");
    if (button_row(th, "Supersampling", launcher_model_supersampling_label(model), 150))
      launcher_model_cycle_supersampling(model);
    ui_compat::item_tooltip(
        tr("Internal-resolution SSAA.\nOffline: full software/GL supersampling.\nNetplay (OpenGL): "
           "present quality via GPU FBO;\nCPU VRAM authority stays at 1x for snaps/digests."));
    ImGui::PopID();
  }
  // s refers to the live settings, so a renderer or resolution picked a few rows up shows or hides
  // this row at once. While it is hidden its stored values are kept.
  if (model->descriptor.dynamic_resolution_offered && s.renderer_index == 1 && s.internal_resolution != 1) {
    bool on = s.dynamic_resolution != 0;
    labelled(th, "Dynamic resolution", check_width());
    if (ImGui::Checkbox("##dynamic_resolution", &on)) s.dynamic_resolution = on ? 1 : 0;
    ui_compat::item_tooltip(
        tr("Steps down when the game misses frame budgets, then returns to full resolution when "
           "there is room."));
    // Tests the setting after the check box has written it, so the floor row comes and goes in the
    // same frame as the click.
    if (s.dynamic_resolution) {
      labelled(th, "Lowest resolution", 150);
      // The preview comes from settings_resolution_floor_label and the rows from
      // kResolutionFloors. A stored 900 therefore previews as "720p" with no row marked, and stays
      // 900 until the player picks one.
      int picked = choice_combo("##dynamic_resolution_min", settings_resolution_floor_label(s.dynamic_resolution_floor),
                                kResolutionFloors, 4, s.dynamic_resolution_floor, false);
      if (picked >= 0) s.dynamic_resolution_floor = picked;
    }
  }
  row_fullscreen(model, th);
  if (model->display_layout_count > 0) row_screen_layout(model, th);
  draw_aspect_row(model, th);
  // One filter row out of three, in this order: the scaling filter, then texture filtering, then
  // plain linear filtering.
  if (model->descriptor.sharp_scaling_offered) {
    if (button_row(th, "Scaling filter", launcher_model_scaling_filter_label(model), 150))
      launcher_model_cycle_scaling_filter(model);
  } else if (model->descriptor.texture_filter_offered) {
    if (button_row(th, "Texture filtering", launcher_model_texture_filter_label(model), 150))
      launcher_model_toggle_texture_filter(model);
  } else {
    row_linear_filtering(model, th);
  }
  table_checks(model, th, kPageSlotFilters);
  if (model->descriptor.antialiasing_offered) {
    ImGui::PushID("antialiasing");
    if (button_row(th, "Antialiasing", launcher_model_aa_label(model), 150)) launcher_model_cycle_aa(model);
    ImGui::PopID();
  }
  if (model->descriptor.fmv_filter_offered) {
    ImGui::PushID("fmv_filter");
    // FMV filtering can be changed when antialiasing is on, or when the console does not offer
    // antialiasing at all. Otherwise a disabled "Nearest" button takes its place and the stored
    // filter is left untouched, ready for when antialiasing returns.
    if (!model->descriptor.antialiasing_offered || s.msaa != 0) {
      if (button_row(th, "FMV filtering", launcher_model_fmv_filter_label(model), 150))
        launcher_model_cycle_fmv_filter(model);
    } else {
      labelled(th, "FMV filtering", 150);
      ImGui::BeginDisabled();
      ImGui::Button(tr("Nearest"), ImVec2(150, 30));
      ImGui::EndDisabled();
      ui_compat::item_tooltip(tr("Antialiasing is off, so video is presented with hard pixels."), ui_compat::kDelayNone,
                              true);
    }
    ImGui::PopID();
  }
  if (model->descriptor.affine_filter_offered) row_affine(model, th);
  if (model->descriptor.shader_offered) draw_shader_row(model, th, 0.0f);
  if (model->descriptor.perspective_offered) {
    if (check_row(th, "Perspective textures", "##persptex", s.perspective_texturing != 0))
      launcher_model_toggle_perspective_texturing(model);
    ui_compat::item_tooltip(tr("Interpolates textures with perspective, which stops large floors and walls from "
                               "warping as the camera moves.\n\nApplied only to polygons the runtime can prove came "
                               "from the 3D pipeline, so 2D art and menus are left alone."),
                            ui_compat::kDelayNone);
  }
  if (model->descriptor.screen_kind_offered) {
    if (button_row(th, "Screen model", launcher_model_screen_kind_label(model), 220))
      launcher_model_cycle_screen_kind(model);
  }
  if (model->descriptor.scanlines_offered) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(vec(th.text_muted), "%s", tr("Scanlines"));
    ImGui::SameLine(0, th.space_m);
    bool on = s.scanlines != 0;
    if (ImGui::Checkbox("##scanlines", &on)) launcher_model_toggle_scanlines(model);
    ui_compat::item_tooltip(
        tr("Darkens the gaps between display lines for a CRT look.\nApplied at the console's own "
           "scanline pitch; cleanest when the\nwindow is at least twice the console's line count "
           "tall."));
    if (s.scanlines) {
      ImGui::AlignTextToFramePadding();
      ImGui::TextColored(vec(th.text_muted), "%s", tr("Scanline strength"));
      ImGui::SameLine(0, th.space_m);
      ImGui::PushID("scanline_strength");
      // The slider edits a local percentage, and the model setter is called in each frame where it
      // changes, so dragging takes effect continuously.
      int pct = launcher_model_scanline_strength_pct(model);
      ImGui::SetNextItemWidth(150);
      if (ImGui::SliderInt("##scanline_strength", &pct, 1, 100, "%d%%"))
        launcher_model_set_scanline_strength_pct(model, pct);
      ImGui::PopID();
    }
  }
  // Needs a renderer index other than 0. Switching to renderer 0 hides both rows without clearing
  // frame_interp.
  if (model->descriptor.frame_interp_offered && s.renderer_index != 0) {
    if (check_row(th, "Frame interpolation", "##fi", s.frame_interp != 0)) launcher_model_toggle_frame_interp(model);
    if (s.frame_interp) {
      if (button_row(th, "Presentation target", launcher_model_interp_fps_label(model), 150))
        launcher_model_cycle_interp_fps(model);
    }
  }
  if (model->descriptor.vsync_offered) {
    labelled(th, "VSync", 150);
    const char* current = launcher_model_vsync_label(model);
    // The preview text comes from the model while the rows come from kVsync, and the rows are
    // translated by choice_combo.
    int picked = choice_combo("##vsync_mode", current ? current : "", kVsync, 3, s.vsync, true);
    if (picked >= 0) launcher_model_set_vsync(model, picked);
    ui_compat::item_tooltip(tr(kVsyncComboTip));
  }
  if (model->descriptor.skip_fmv_offered) {
    if (check_row(th, "Skip FMVs", "##skipfmv", s.skip_fmv != 0)) launcher_model_toggle_skip_fmv(model);
  }
  if (model->descriptor.rewind_offered) {
    // Holds the state from before the click. The check box below may toggle the setting, but the
    // BeginDisabled and EndDisabled further down both test this copy and so stay paired; the two
    // rows change their look one frame later.
    bool on = s.rewind_enabled != 0;
    if (check_row(th, "Rewind", "##rewind_enabled", on)) launcher_model_toggle_rewind_enabled(model);
    ui_compat::item_tooltip(
        tr("Preview earlier moments and continue from one (F8, or Select+R3).\nTurning rewind off "
           "clears the stored history."));
    if (!on) ImGui::BeginDisabled();
    if (rewind_count_row(th, "Rewind buffer", "###rewind_depth", launcher_model_rewind_depth_label(model),
                         launcher_model_rewind_depth_offered_value(model), rewind_depth_tooltip()))
      launcher_model_cycle_rewind_depth(model);
    if (rewind_count_row(th, "Rewind interval", "###rewind_interval", launcher_model_rewind_interval_label(model),
                         launcher_model_rewind_interval_offered_value(model), rewind_interval_tooltip()))
      launcher_model_cycle_rewind_interval(model);
    if (!on) ImGui::EndDisabled();
  }
  if (model->descriptor.run_ahead_offered) row_run_ahead(model, th);
  if (model->descriptor.hdpack_offered) {
    bool on = s.hdpack_enabled != 0;
    if (ImGui::Checkbox(tr("HD textures"), &on)) launcher_model_toggle_hdpack(model);
    ImGui::SameLine(0, 14);
    // Moves past each slash or backslash, so last ends at the folder's own name: "packs/hd" shows
    // as "hd". The tooltip carries the whole path.
    const char* last = s.hdpack_dir;
    for (const char* p = s.hdpack_dir; *p; p++)
      if (*p == '/' || *p == '\\') last = p + 1;
    char shown[192];
    elide_left(last[0] ? last : tr("(none selected)"), ImGui::GetContentRegionAvail().x, shown, sizeof(shown));
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(vec(th.text_muted), "%s", shown);
    if (s.hdpack_dir[0]) ui_compat::item_tooltip(s.hdpack_dir, ui_compat::kDelayNone);
  }
}

}  // namespace

// Any floor without a case of its own, 720 included, is labelled "720p". The result is an
// untranslated literal, so the caller has nothing to free.
const char* settings_resolution_floor_label(int floor) {
  switch (floor) {
    case 1: return "Native";
    case 1080: return "1080p";
    case 1440: return "1440p";
    default: return "720p";
  }
}

void row_window_scale(LauncherModel* model, const LauncherTheme& th) {
  if (!model) return;
  const RangeChoices& scales = scale_choices();
  int stored = model->settings.window_scale;
  // A stored scale below the lowest offered one is shown as the lowest: with a range starting at
  // 1, a stored 0 reads "1x". This changes the display, not the setting. It reads the first row,
  // so the offered range must hold at least one value. A scale above the range is not adjusted and
  // gives an empty preview.
  int value = stored < scales.rows[0].value ? scales.rows[0].value : stored;
  labelled(th, "Window scale", 150);
  int picked = choice_combo("##window_scale", preview_of(scales.rows, scales.count, value), scales.rows, scales.count,
                            value, true);
  if (picked >= 0) launcher_model_set_scale(model, picked);
}

void row_fullscreen(LauncherModel* model, const LauncherTheme& th) {
  if (!model) return;
  int value = model->settings.fullscreen;
  labelled(th, "Fullscreen", 150);
  const RangeChoices& modes = fullscreen_choices();
  // The same table serves the preview and the list, so the closed box and the marked row agree. A
  // mode missing from the table shows an empty box.
  int picked = choice_combo("##fullscreen", preview_of(modes.rows, modes.count, value), modes.rows, modes.count, value,
                            true);
  if (picked >= 0) launcher_model_set_fullscreen(model, picked);
}

void row_run_ahead(LauncherModel* model, const LauncherTheme& th) {
  if (!model) return;
  int value = model->settings.run_ahead;
  labelled(th, "Run-ahead", 150);
  const RangeChoices& depths = run_ahead_choices();
  // A depth outside the offered range also shows an empty box, and is kept until the player picks
  // another.
  int picked = choice_combo("##run_ahead", preview_of(depths.rows, depths.count, value), depths.rows, depths.count,
                            value, true);
  if (picked >= 0) launcher_model_set_run_ahead(model, picked);
  ui_compat::item_tooltip(
      tr("Emulate ahead and show a frame from the future, so\nthe game's own input lag is hidden. "
         "Each frame of depth\ncosts one extra emulated frame -- start at 1.\n\nLocal only: the "
         "runtime turns it off during netplay,\nwhere a peer's input cannot be predicted."));
}

void draw_aspect_row(LauncherModel* model, const LauncherTheme& th) {
  if (!model) return;
  // Either the descriptor's own labels with a nonzero count or an aspect mask is enough to offer
  // the row.
  if (!((model->descriptor.aspect_labels && model->aspect_count > 0) || model->descriptor.aspect_mask != 0)) return;
  const char* badge = "EXPERIMENTAL";
  float width = 180;
  // The 8 is the gap passed to SameLine before the badge below. Both must change together for the
  // button and badge to end at the column's edge. The badge is measured translated, as it is
  // drawn.
  if (model->descriptor.aspect_experimental) width += ImGui::CalcTextSize(tr(badge)).x + 8;
  labelled(th, model->descriptor.aspect_label && model->descriptor.aspect_label[0] ? model->descriptor.aspect_label : "Aspect ratio", width);
  const char* label = launcher_model_aspect_label(model);
  char text[160];
  // The label changes as the player cycles through the aspects; the fixed part after "###" keeps
  // it the same button for ImGui.
  snprintf(text, sizeof(text), "%s###aspect_ratio", label ? label : "");
  if (ImGui::Button(text, ImVec2(180, 30))) launcher_model_cycle_aspect(model);
  if (model->descriptor.aspect_experimental) {
    ImGui::SameLine(0, 8);
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(vec(th.warn), "%s", tr(badge));
  }
  if (model->descriptor.aspect_note && model->descriptor.aspect_note[0]) ui_compat::item_tooltip(tr(model->descriptor.aspect_note));
}

void draw_display_controls(LauncherModel* model, const LauncherTheme& th) {
  if (!model) return;
  eyebrow_tracked(tr("DISPLAY"));
  // The preset rows come first in both row sets, above the options that a preset changes.
  if (launcher_model_quality_offered(model)) draw_quality_rows(model, th);
  if (full_row_set(model))
    full_rows(model, th);
  else
    compact_rows(model, th);
}

void panel_video_draw(LauncherModel* model, const LauncherTheme* theme) {
  if (!model || !theme) return;
  // Mirrors the test draw_settings uses to give this panel a fixed height. Filling the parent with
  // a size of 0 works there because the parent is 240 high; in a parent that sizes itself to its
  // content there is no height to fill, so the panel must measure itself instead. Keep the two
  // tests in step.
  if (!video_has_optional_rows(model) && g_settings_two_col) {
    // ImGui requires EndChild whatever BeginChild returns, which is why the result is not tested.
    ImGui::BeginChild("disp", ImVec2(0, 0), true, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    draw_display_controls(model, *theme);
    ImGui::EndChild();
  } else {
    ui_compat::begin_auto_child("disp", 0, true);
    draw_display_controls(model, *theme);
    ui_compat::end_auto_child();
  }
}

// When none of these applies and the page has two columns, the audio side gets the same fixed
// height of 240 as a short video panel, so the two boxes line up.
static bool audio_auto_sizes(const LauncherModel* m) {
  return m->descriptor.spu_hq_offered || m->language_count >= 1 || m->audio_device_count > 0;
}

// Accepts a null panel and one without a draw function, and draws nothing for either.
static void draw_panel(const LauncherPanel* panel, LauncherModel* model, const LauncherTheme* theme) {
  if (panel && panel->draw) panel->draw(model, theme);
}

// Lays out in passes: it chooses the columns, draws video, places audio beside or below it, stacks
// the side panels under audio, and finishes with the hotkeys. Each pass depends on the bottom edge
// measured by the one before, so the order matters.
void draw_settings(LauncherModel* model, const LauncherTheme* theme) {
  if (!model || !theme) return;
  const LauncherTheme& th = *theme;
  if (model->console_is_snes) {
    ImGui::TextDisabled("%s", launcher_keep_rule(model));
    ImGui::Spacing();
  }
  const float W = ImGui::GetContentRegionAvail().x;
  const float G = th.space_m;
  // Measures the translated text, so the same window may have two columns in one language and one
  // in another.
  const float T = ImGui::CalcTextSize(tr("Affine background smoothing")).x;
  const float H = (W - G) * 0.5f;
  // Half the page must hold the label, a 150 wide control and three gaps. With a label of 200 and
  // a gap of 12 that is 386, so two columns need a page at least 784 wide.
  const bool two = H >= T + 150 + 3 * G;
  // Stored before any panel is drawn, since panel_video_draw reads it further down in this same
  // call.
  g_settings_two_col = two;
  const float column = two ? H : W;

  const LauncherSystemProfile* profile = model->profile;
  const char* const* list = profile ? profile->settings_panels : nullptr;
  if (!list) return;
  const LauncherPanel* video = find_composed(list, "video", model);
  const LauncherPanel* audio = find_composed(list, "audio", model);
  const LauncherPanel* hotkeys = find_composed(list, "hotkeys", model);
  // profile cannot be null here, because a null profile leaves list null and has already returned.
  const bool psx = profile->id && strcmp(profile->id, "psx") == 0;

  const ImVec2 start = ImGui::GetCursorPos();
  float video_bottom = start.y;
  // Makes the column boxes transparent, so just the panels' own boxes show. There is no return
  // between this and the matching pop; one added later would leave the colour on ImGui's stack.
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  if (video) {
    if (!two || video_has_optional_rows(model)) {
      ui_compat::begin_auto_child("set_l", column, false);
      draw_panel(video, model, theme);
      ui_compat::end_auto_child();
    } else {
      // Fixed height for the short panel, which fills this box.
      ImGui::BeginChild("set_l", ImVec2(column, 240), false);
      draw_panel(video, model, theme);
      ImGui::EndChild();
    }
    // The item rectangle is in screen coordinates while SetCursorPos works inside the window's
    // scrolled content. With a bottom at 500, a window at 100 and a scroll of 40, the result is
    // 440. It must be read straight after the child ends, while the child is still the last item.
    video_bottom = ImGui::GetItemRectMax().y - ImGui::GetWindowPos().y + ImGui::GetScrollY();
  }
  float audio_x = start.x, audio_bottom = start.y;
  if (audio) {
    if (video) {
      if (two) {
        // Puts audio level with the top of video, one gap to its right. In one column it goes
        // below the video instead.
        ImGui::SameLine(0, G);
      } else {
        ImGui::SetCursorPos(ImVec2(start.x, video_bottom + G));
      }
    }
    // Remembers the left edge of audio, so the side panels can return to it after the cursor has
    // moved.
    audio_x = ImGui::GetCursorPosX();
    if (two && !audio_auto_sizes(model)) {
      ImGui::BeginChild("set_r", ImVec2(column, 240), false);
      draw_panel(audio, model, theme);
      ImGui::EndChild();
    } else {
      ui_compat::begin_auto_child("set_r", column, false);
      draw_panel(audio, model, theme);
      ui_compat::end_auto_child();
    }
    audio_bottom = ImGui::GetItemRectMax().y - ImGui::GetWindowPos().y + ImGui::GetScrollY();
  }
  bool hotkeys_drawn = false, side_drawn = false;
  float side_bottom = audio_bottom;
  for (const char* const* p = list; *p; p++) {
    const char* id = *p;
    if (!id[0] || strcmp(id, "video") == 0 || strcmp(id, "audio") == 0) continue;
    // Outside "psx" the hotkeys wait for the full-width place at the end.
    if (strcmp(id, "hotkeys") == 0 && !psx) continue;
    const LauncherPanel* row = find_composed(list, id, model);
    if (!row) continue;
    // Placement 1 asks for a spot below audio, and "psx" sends its hotkeys there too. A panel that
    // meets neither test is skipped by this page.
    bool side = row->placement == 1 || (psx && strcmp(id, "hotkeys") == 0);
    if (!side) continue;
    // Set only once the panel has been found and is about to be drawn, so the hotkeys appear
    // either here or at the end, not twice.
    if (strcmp(id, "hotkeys") == 0) hotkeys_drawn = true;
    if (audio) {
      char name[48];
      // The panel's id makes the child's name distinct, so that ImGui does not merge two side
      // panels into one window.
      snprintf(name, sizeof(name), "set_r_%s", id);
      // side_bottom starts at the bottom of audio and moves down with each panel: after one that
      // ends at 300, a gap of 12 starts the next at 312.
      ImGui::SetCursorPos(ImVec2(audio_x, side_bottom + G));
      ui_compat::begin_auto_child(name, column, false);
      draw_panel(row, model, theme);
      ui_compat::end_auto_child();
      side_bottom = ImGui::GetItemRectMax().y - ImGui::GetWindowPos().y + ImGui::GetScrollY();
    } else {
      // Without an audio panel there is no right column to stack under, so the panel is drawn
      // wherever the cursor stands.
      draw_panel(row, model, theme);
    }
    side_drawn = true;
  }
  // Moves below the taller of the two columns, so the hotkeys do not overlap the longer one. The
  // comparison is needed because the side panels were placed by hand and leave the cursor in the
  // right column.
  if (side_drawn && audio) ImGui::SetCursorPos(ImVec2(start.x, std::max(video_bottom, side_bottom) + G));
  ImGui::PopStyleColor();
  if (hotkeys && !hotkeys_drawn) draw_panel(hotkeys, model, theme);
}
