// launcher/views/launcher_controls_common.cpp
//
// The control views' shared helpers. The item record is a small fixed table refreshed as the
// views draw; a label seen again takes its old row, so the table never grows past its size.
#include "launcher/views/launcher_controls_common.h"

#include <cstdio>
#include <cstring>

#include "launcher/launcher_model.h"
#include "launcher/views/launcher_controls.h"

namespace {

// Rows pair a control's label with the rectangle it last had. note_item fills them while views
// draw, and controls_item_rect_for_tests looks them up by exact label. A row outlives the frame
// that wrote it, so a control that is no longer drawn still reports its old place until
// controls_forget_items_for_tests runs.
struct ItemRow {
  char label[128];
  float x0, y0, x1, y1;
};
constexpr int kItemRows = 160;
ItemRow s_items[kItemRows];
int s_item_count = 0;

}  // namespace

namespace controls {

void push_button_colours(const LauncherRgba& button, const LauncherRgba& hover, const LauncherRgba& active,
                         const LauncherRgba& text) {
  // pop_button_colours pops exactly these four, so a push added here needs its count raised too.
  ImGui::PushStyleColor(ImGuiCol_Button, vec(button));
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, vec(hover));
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, vec(active));
  ImGui::PushStyleColor(ImGuiCol_Text, vec(text));
}

void text_coloured(const LauncherRgba& colour, const char* text) {
  ImGui::PushStyleColor(ImGuiCol_Text, vec(colour));
  ImGui::TextUnformatted(text);
  ImGui::PopStyleColor();
}

void text_wrapped_coloured(const LauncherRgba& colour, const char* text) {
  ImGui::PushStyleColor(ImGuiCol_Text, vec(colour));
  // Position 0 makes ImGui wrap at the right edge of the window's content area.
  ImGui::PushTextWrapPos(0);
  ImGui::TextUnformatted(text);
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
}

// The result is never null, which lets profile_is hand it straight to strcmp.
const char* profile_id(const LauncherModel* model) {
  return model && model->profile && model->profile->id ? model->profile->id : "";
}

bool profile_is(const LauncherModel* model, const char* id) { return strcmp(profile_id(model), id) == 0; }

void note_item(const char* label) {
  // ImGui reports the most recently submitted item, so the call must directly follow the control.
  ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  int row = 0;
  while (row < s_item_count && strcmp(s_items[row].label, label) != 0) row++;
  if (row == s_item_count) {
    // With 160 labels held, a new one is dropped while known ones still update.
    if (s_item_count == kItemRows) return;
    s_item_count++;
    snprintf(s_items[row].label, sizeof(s_items[row].label), "%s", label);
  }
  s_items[row].x0 = a.x;
  s_items[row].y0 = a.y;
  s_items[row].x1 = b.x;
  s_items[row].y1 = b.y;
}

}  // namespace controls

bool controls_item_rect_for_tests(const char* label, float* x0, float* y0, float* x1, float* y1) {
  for (int i = 0; i < s_item_count; i++) {
    if (strcmp(s_items[i].label, label) != 0) continue;
    *x0 = s_items[i].x0;
    *y0 = s_items[i].y0;
    *x1 = s_items[i].x1;
    *y1 = s_items[i].y1;
    return true;
  }
  return false;
}

void controls_forget_items_for_tests() { s_item_count = 0; }
