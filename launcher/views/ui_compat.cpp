// launcher/views/ui_compat.cpp
//
// The auto-height child keeps each child's last content height in ImGui's own storage (the
// parent window's, under the child's id), so nothing of it outlives the ImGui context and a new
// launcher window starts clean. Children nest at most a few deep; the stack below only pairs a
// begin with its end.
#include "launcher/views/ui_compat.h"

#include <SDL.h>
#include <imgui_internal.h>

#include <cstdio>

namespace ui_compat {

namespace {
// Children nested deeper than this are still counted but their keys are not kept, so begin and end
// stay paired and only the height memory is lost.
constexpr int kMaxDepth = 16;
ImGuiID s_keys[kMaxDepth];
int s_depth = 0;
}  // namespace

bool begin_auto_child(const char* id, float width, bool border, ImGuiWindowFlags flags, float min_height) {
  // Taken before BeginChild, while the parent window is current: the ID and the storage are both
  // the parent's, as in end_auto_child after EndChild.
  ImGuiID key = ImGui::GetID(id);
  float height = ImGui::GetStateStorage()->GetFloat(key, min_height);
  if (height < min_height) height = min_height;
  if (s_depth < kMaxDepth) s_keys[s_depth] = key;
  s_depth++;
  return ImGui::BeginChild(id, ImVec2(width, height), border, flags | ImGuiWindowFlags_NoScrollbar);
}

void end_auto_child() {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  // Measured from the child's top to the lowest point its content reached, plus the bottom
  // padding: a top of 100, a lowest point of 340 and a padding of 8 give 248. It must be read
  // before EndChild makes the parent current.
  float content = window->DC.CursorMaxPos.y - window->Pos.y + window->WindowPadding.y;
  ImGui::EndChild();
  if (s_depth > 0) s_depth--;
  if (s_depth < kMaxDepth) ImGui::GetStateStorage()->SetFloat(s_keys[s_depth], content);
}

void progress_marquee(float width, float height) {
  ImVec2 pos = ImGui::GetCursorScreenPos();
  if (width <= 0) width = ImGui::GetContentRegionAvail().x;
  ImGui::Dummy(ImVec2(width, height));
  ImDrawList* draw = ImGui::GetWindowDrawList();
  const ImGuiStyle& style = ImGui::GetStyle();
  draw->AddRectFilled(pos, ImVec2(pos.x + width, pos.y + height), ImGui::GetColorU32(ImGuiCol_FrameBg), style.FrameRounding);
  float block = width * 0.3f;
  float t = float(ImGui::GetTime());
  // The fractional part of 0.8 t, so one pass takes 1.25 s; at t = 2 it is 0.6. For a width of 200
  // the block is 60 wide and runs from -60 to 200, which puts it at 96 then. The ends are clipped
  // to the bar below.
  float phase = t * 0.8f - float(int(t * 0.8f));
  float x0 = pos.x - block + (width + block) * phase;
  float left = x0 < pos.x ? pos.x : x0;
  float right = x0 + block > pos.x + width ? pos.x + width : x0 + block;
  if (right > left)
    draw->AddRectFilled(ImVec2(left, pos.y), ImVec2(right, pos.y + height), ImGui::GetColorU32(ImGuiCol_PlotHistogram),
                        style.FrameRounding);
}

namespace {
// One timer serves every tooltip, since a single item is hovered at a time; hovering another item
// restarts it.
ImGuiID s_hover_id = 0;
double s_hover_start = 0;
}  // namespace

bool item_tooltip_due(TooltipDelay delay, bool also_disabled) {
  ImGuiHoveredFlags flags = also_disabled ? ImGuiHoveredFlags_AllowWhenDisabled : 0;
  if (!ImGui::IsItemHovered(flags)) return false;
  ImGuiContext& g = *GImGui;
  ImGuiID id = g.LastItemData.ID ? g.LastItemData.ID : ImGui::GetID(&g.LastItemData);
  double now = ImGui::GetTime();
  if (id != s_hover_id) {
    s_hover_id = id;
    s_hover_start = now;
  }
  return delay == kDelayNone || now - s_hover_start >= 0.40;
}

bool item_tooltip(const char* text, TooltipDelay delay, bool also_disabled) {
  if (!item_tooltip_due(delay, also_disabled)) return false;
  ImGui::BeginTooltip();
  ImGui::TextUnformatted(text ? text : "");
  ImGui::EndTooltip();
  return true;
}

bool text_link(const char* label) {
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_CheckMark));
  ImGui::TextUnformatted(label ? label : "");
  ImGui::PopStyleColor();
  bool clicked = ImGui::IsItemClicked(ImGuiMouseButton_Left);
  if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  return clicked;
}

void keep_nav_cursor_visible() {
  ImGuiContext& g = *GImGui;
  // Clears the flag ImGui sets to hide the cursor, so it has to be called repeatedly to hold.
  g.NavDisableHighlight = false;
}

bool key_pressed(int sdl_scancode) {
  // Refuses scancodes outside ImGui's key array before it is indexed; the false below leaves out
  // key repeats.
  if (sdl_scancode <= 0 || sdl_scancode >= int(IM_ARRAYSIZE(ImGui::GetIO().KeysDown))) return false;
  return ImGui::IsKeyPressed(sdl_scancode, false);
}

}  // namespace ui_compat
