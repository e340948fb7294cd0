// runtime_menu/runtime_ui_imgui.cpp
//
// The menu as ImGui windows over the game. Everything the menu shows comes from the model's
// queries, and everything a click does goes through the model's own calls (enter a section or a
// folder, adjust the current row, commit a text), so the mouse and the host's seven input codes
// can never disagree about the state. ImGui's own navigation stays off while the host drives the
// menu, except while a text item is edited, where the text field needs its keys.
//
// The theme is the launcher's, built for the menu's console name each frame; the touch layout
// scales its six metrics first, so every size below is in the layout's own units.
#include "runtime_menu/runtime_ui_imgui.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/launcher_theme.h"

namespace {

ImVec4 colour(const LauncherRgba& c, float alpha_scale = 1.0f) {
  return ImVec4(c.r, c.g, c.b, c.a * alpha_scale);
}

// GetColorU32 also multiplies in the current style alpha, so draw-list text made with this colour
// fades inside BeginDisabled just as ordinary widgets do.
ImU32 colour_u32(const LauncherRgba& c, float alpha_scale = 1.0f) {
  return ImGui::GetColorU32(colour(c, alpha_scale));
}

bool touch_layout(const VexlinRuntimeUi* ui) {
  return (ui->desc.style_flags & VEXLIN_RUNTIME_UI_STYLE_TOUCH) != 0;
}

// The launcher theme of the menu's console; in the touch layout its spacing, radii and row
// height grow with the screen (the row height becomes 0.085 of the short side, within 92..124).
LauncherTheme menu_theme(const VexlinRuntimeUi* ui, float short_side) {
  LauncherTheme theme;
  launcher_theme_by_name(&theme, ui->desc.system);
  // The height test guards the division below; a theme without a positive row height keeps its own
  // metrics even in the touch layout.
  if (touch_layout(ui) && theme.row_height > 0.0f) {
    // One factor for all six metrics keeps their proportions. With a theme row height of 40 and a
    // short side of 1200, the target is 102 and the factor 2.55; a short side of 720 would give
    // 61.2 and is raised to 92.
    const float scale = std::clamp(0.085f * short_side, 92.0f, 124.0f) / theme.row_height;
    theme.space_s *= scale;
    theme.space_m *= scale;
    theme.space_l *= scale;
    theme.radius_s *= scale;
    theme.radius_l *= scale;
    theme.row_height *= scale;
  }
  return theme;
}

// Selects section `index` the way entering it does, but leaves the focus where it was: the
// pointer moves the right pane without taking the keyboard focus with it.
void select_section(VexlinRuntimeUi* ui, size_t index) {
  // Saved and put back around the model's call; whatever else that call changes is kept.
  const int in_section = ui->in_section;
  vexlin_runtime_ui_enter_section(ui, index);
  ui->in_section = in_section;
}

void draw_sections(VexlinRuntimeUi* ui, const LauncherTheme& theme, bool single_pane) {
  for (size_t i = 0; i < ui->section_count; i++) {
    // The index serves as the id, so two sections with the same name remain separate widgets.
    ImGui::PushID(static_cast<int>(i));
    const bool selected = i == ui->selected_section;
    if (ImGui::Selectable(ui->sections[i], selected, 0, ImVec2(0.0f, theme.row_height))) {
      // With a single pane the click must enter even the section already selected, because the
      // items appear only once in_section is set. With two panes they are visible anyway, so a
      // click on the selected section has nothing to do.
      if (single_pane)
        vexlin_runtime_ui_enter_section(ui, i);
      else if (!selected)
        select_section(ui, i);
    } else if (ImGui::IsItemHovered() && i != ui->selected_section) {
      // Reached only when the pointer is on a section that is not selected yet, so a resting
      // pointer does not repeat the model's call each frame.
      select_section(ui, i);
    }
    ImGui::PopID();
  }
}

// The value a row shows (at most 127 characters).
void row_value(const VexlinRuntimeUi* ui, const VexlinRuntimeUiItem* item, char* out, size_t cap) {
  if (item->kind == VEXLIN_RUNTIME_UI_ACTION) {
    snprintf(out, cap, "OPEN");
    return;
  }
  if (item->kind == VEXLIN_RUNTIME_UI_TEXT) {
    char text[128];
    vexlin_runtime_ui_current_text(ui, item, text, sizeof text);
    // The placeholder exists only in the display; an empty stored text stays empty.
    snprintf(out, cap, "%s", text[0] ? text : "(not set)");
    return;
  }
  int value = 0;
  if (!vexlin_runtime_ui_current_value(ui, item, &value)) {
    snprintf(out, cap, "Unavailable");
    return;
  }
  if (item->kind == VEXLIN_RUNTIME_UI_TOGGLE) {
    snprintf(out, cap, "%s", value ? "On" : "Off");
    return;
  }
  // A choice without labels falls through to the plain number at the end.
  if (item->kind == VEXLIN_RUNTIME_UI_CHOICE && item->choice_labels) {
    // Without an explicit count the labels cover min to max inclusive: min 2 and max 4 give three.
    // A max below min gives zero, so no label is read.
    const size_t count = item->choice_count ? item->choice_count
                                            : static_cast<size_t>(std::max(0, item->max - item->min + 1));
    for (size_t c = 0; c < count; c++) {
      // Labels pair with choice_values by position when that array exists, otherwise with
      // consecutive numbers from min: with min 2, label 1 stands for the value 3.
      const int v = item->choice_values ? item->choice_values[c] : item->min + static_cast<int>(c);
      if (v == value) {
        snprintf(out, cap, "%s", item->choice_labels[c] ? item->choice_labels[c] : "");
        return;
      }
    }
    // The current value matches none of the choices, so no label can be shown for it.
    snprintf(out, cap, "Unavailable");
    return;
  }
  // This one setting is stored in hundredths: 125 is shown as 1.25x.
  if (item->key && strcmp(item->key, "input.gyro_sensitivity") == 0) {
    snprintf(out, cap, "%.2fx", value / 100.0);
    return;
  }
  snprintf(out, cap, "%d", value);
}

// Makes the row the current one. The click handlers call this before
// vexlin_runtime_ui_adjust_current, which takes no row argument and works on the current row.
void focus_row(VexlinRuntimeUi* ui, size_t row) {
  ui->selected_row = row;
  ui->in_section = 1;
}

// The text field of the item being edited, over the right of its row.
void draw_text_edit(VexlinRuntimeUi* ui, const VexlinRuntimeUiItem* item, const LauncherTheme& theme,
                    bool touch, ImVec2 row_min, ImVec2 row_max) {
  const float row_width = row_max.x - row_min.x;
  const float row_h = row_max.y - row_min.y;
  const float frame_h = ImGui::GetFrameHeight();
  // In the touch layout a row 1000 wide gets a field of 420, while a row 400 wide would get 168
  // and is raised to 240.
  const float width = touch ? std::clamp(0.42f * row_width, 240.0f, 520.0f) : 200.0f;
  const float height = touch ? std::max(0.72f * theme.row_height, frame_h) : frame_h;
  ImGui::SetCursorScreenPos(ImVec2(row_max.x - theme.space_m - width, row_min.y + (row_h - height) * 0.5f));
  // InputText has no height parameter; its height is the font size plus twice the vertical
  // padding. For a height of 60 and a font size of 20 the padding is therefore 20.
  const float pad_y = std::max(0.0f, (height - ImGui::GetFontSize()) * 0.5f);
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(ImGui::GetStyle().FramePadding.x, pad_y));
  ImGui::SetNextItemWidth(width);
  // The focus request applies to the next widget, so it has to come before InputText. It is made
  // only while no item is active: once the field has the focus, asking again each frame would
  // interfere with the typing.
  if (!ImGui::IsAnyItemActive()) ImGui::SetKeyboardFocusHere();
  // Typing changes only ui->text_buffer; the item's text is handed to the model only when Enter is
  // pressed.
  const bool enter = ImGui::InputText("##edit", ui->text_buffer, sizeof ui->text_buffer,
                                      ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_AutoSelectAll);
  ImGui::PopStyleVar();
  // Enter is tested first because it deactivates the field as well; in the other order the branch
  // for an abandoned edit would take it and the text would be lost.
  if (enter) {
    vexlin_runtime_ui_commit_text(ui, item, ui->text_buffer);
    ui->text_editing = 0;
  } else if (ImGui::IsItemDeactivated()) {
    // Escape, or another item taking the focus: the edit ends and the stored text stays.
    ui->text_editing = 0;
  }
}

// Draws the current page, one row per entry, and applies clicks through the model at once. Each
// setting is a full-width Selectable with a hidden label; its texts, buttons and edit field are
// then placed over that rectangle by screen position.
void draw_items(VexlinRuntimeUi* ui, const LauncherTheme& theme, bool touch) {
  const size_t count = vexlin_runtime_ui_page_entry_count(ui);
  const float button_w = touch ? std::max(76.0f, 0.9f * theme.row_height) : 38.0f;
  const float gap = touch ? 12.0f : 6.0f;
  for (size_t i = 0; i < count; i++) {
    char name[192] = {};
    // A null item means that the entry is a folder, and name then holds its title.
    const VexlinRuntimeUiItem* item = vexlin_runtime_ui_page_entry(ui, i, name, sizeof name);
    const bool selected = ui->in_section && ui->selected_row == i;
    ImGui::PushID(static_cast<int>(i));
    if (!item) {
      char label[208];
      snprintf(label, sizeof label, "%s  >", name);
      if (ImGui::Selectable(label, selected, 0, ImVec2(0.0f, theme.row_height))) {
        focus_row(ui, i);
        vexlin_runtime_ui_enter_folder(ui, i);
        // The early return has to balance the PushID above, just as the normal end of the loop
        // body does.
        ImGui::PopID();
        return;  // the page changed under the loop
      }
      if (ImGui::IsItemHovered()) focus_row(ui, i);
      ImGui::PopID();
      continue;
    }

    const bool enabled = vexlin_runtime_ui_item_enabled(ui, item) != 0;
    const bool range = item->kind == VEXLIN_RUNTIME_UI_RANGE;
    const bool text = item->kind == VEXLIN_RUNTIME_UI_TEXT;
    const float row_h = theme.row_height + (item->help ? theme.space_s : 0.0f);
    char value[128];
    row_value(ui, item, value, sizeof value);
    // Width kept free at the right for the two buttons: 2 * 38 + 6 = 82 plus space_s in the
    // desktop layout. It is reserved for a disabled range too, so its value stays in the same
    // column although no buttons are drawn.
    const float value_room = range ? 2.0f * button_w + gap + theme.space_s : 0.0f;

    // A disabled row reports neither a click nor a hover, so the pointer cannot move the focus
    // onto it.
    ImGui::BeginDisabled(!enabled);
    // The row spans the full width and is submitted first; without the overlap flag it would keep
    // the mouse from the buttons or the text field placed on top of it.
    const ImGuiSelectableFlags flags = (range || text) ? ImGuiSelectableFlags_AllowItemOverlap : 0;
    const bool clicked = ImGui::Selectable("##setting", selected, flags, ImVec2(0.0f, row_h));
    if (range || text) ImGui::SetItemAllowOverlap();
    const bool hovered = ImGui::IsItemHovered();
    // The rectangle and the cursor are read right after the Selectable, because the rectangle
    // calls refer to the last item and the widgets below move the cursor.
    const ImVec2 row_min = ImGui::GetItemRectMin();
    const ImVec2 row_max = ImGui::GetItemRectMax();
    const ImVec2 after_row = ImGui::GetCursorScreenPos();
    if (clicked) {
      focus_row(ui, i);
      // A click on a range row only focuses it; its value changes through the minus and plus
      // buttons. The other kinds take the click as one step forward.
      if (!range) vexlin_runtime_ui_adjust_current(ui, +1, 1, 0);
    } else if (hovered) {
      focus_row(ui, i);
    }
    // Worked out again because the click or hover above may just have moved the focus; the value
    // colour and the edit field follow in this frame, the row's background in the next.
    const bool now_selected = ui->in_section && ui->selected_row == i;

    // Text added to the draw list takes no layout space, so label, help and value leave the cursor
    // where the row put it.
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const ImVec2 label_pos(row_min.x + theme.space_m, row_min.y + theme.space_s);
    const ImU32 label_colour =
        enabled ? colour_u32(theme.text_primary) : colour_u32(theme.text_muted, 0.65f);
    draw->AddText(label_pos, label_colour, item->label ? item->label : "");
    if (item->help) {
      draw->AddText(ImVec2(label_pos.x, label_pos.y + ImGui::GetTextLineHeight() + 2.0f),
                    colour_u32(theme.text_muted), item->help);
    }

    const bool editing = text && enabled && now_selected && ui->text_editing;
    if (editing) {
      draw_text_edit(ui, item, theme, touch, row_min, row_max);
    } else {
      const float value_w = ImGui::CalcTextSize(value).x;
      const ImU32 value_colour = (now_selected && enabled) ? colour_u32(theme.accent_text)
                                                           : colour_u32(theme.text_muted);
      draw->AddText(ImVec2(row_max.x - theme.space_m - value_room - value_w, label_pos.y), value_colour,
                    value);
    }

    if (range && enabled) {
      const float frame_h = ImGui::GetFrameHeight();
      const float button_h = touch ? std::max(0.72f * theme.row_height, frame_h) : frame_h;
      const float y = row_min.y + (row_h - button_h) * 0.5f;
      const float plus_x = row_max.x - theme.space_s - button_w;
      // Placed from the right edge inwards: in the desktop layout the minus button starts 38 + 6 =
      // 44 to the left of the plus button.
      ImGui::SetCursorScreenPos(ImVec2(plus_x - gap - button_w, y));
      if (ImGui::Button("-", ImVec2(button_w, button_h))) {
        focus_row(ui, i);
        vexlin_runtime_ui_adjust_current(ui, -1, 1, 0);
      }
      ImGui::SetCursorScreenPos(ImVec2(plus_x, y));
      if (ImGui::Button("+", ImVec2(button_w, button_h))) {
        focus_row(ui, i);
        vexlin_runtime_ui_adjust_current(ui, +1, 1, 0);
      }
    }
    // Back to the position below the row; otherwise the next row would be laid out from the last
    // button or the edit field instead of from this row's end.
    if (range || editing) ImGui::SetCursorScreenPos(after_row);
    ImGui::EndDisabled();
    ImGui::PopID();
  }
}

// A small window centred at the top that takes no input. It pushes its complete set of styles
// itself, since it is also drawn when the menu is closed and none of the menu's styles are in
// force.
void draw_toast(VexlinRuntimeUi* ui, const LauncherTheme& theme) {
  const ImGuiIO& io = ImGui::GetIO();
  if (io.DisplaySize.x <= 0.0f || io.DisplaySize.y <= 0.0f) return;
  ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.5f, theme.space_l), ImGuiCond_Always, ImVec2(0.5f, 0.0f));
  // This replaces the alpha of the window background colour, so the alpha of theme.surface pushed
  // below has no effect here.
  ImGui::SetNextWindowBgAlpha(0.92f * ui->backdrop_opacity);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, theme.radius_l);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(theme.space_l, theme.space_m));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, colour(theme.surface));
  ImGui::PushStyleColor(ImGuiCol_Border, colour(theme.accent_text, 0.85f));
  ImGui::PushStyleColor(ImGuiCol_Text, colour(theme.text_primary));
  // NoInputs lets the mouse reach the menu underneath, and NoFocusOnAppearing keeps a new toast
  // from taking the focus from a text being edited.
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize |
                                 ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoFocusOnAppearing |
                                 ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoSavedSettings |
                                 ImGuiWindowFlags_NoMove;
  if (ImGui::Begin("##vexlin-runtime-ui-toast", nullptr, flags)) {
    if (ui->toast_title[0]) ImGui::TextColored(colour(theme.accent_text), "%s", ui->toast_title);
    if (ui->toast_text[0]) {
      if (ui->toast_title[0]) ImGui::Separator();
      // Printed without format processing, so a percent sign in the text appears as it is.
      ImGui::TextUnformatted(ui->toast_text);
    }
  }
  ImGui::End();
  ImGui::PopStyleColor(3);
  ImGui::PopStyleVar(3);
}

// The status text's countdown runs in sixtieths of a second, whatever the frame rate.
void count_status_down(VexlinRuntimeUi* ui, float frame_seconds) {
  const float elapsed = frame_seconds * 60.0f + ui->status_fraction;
  // A frame longer than the time left ends the text here, so the timer cannot go below zero; the
  // fraction is cleared so that the next text starts without a remainder.
  if (elapsed >= static_cast<float>(ui->status_timer)) {
    ui->status_timer = 0;
    ui->status_fraction = 0.0f;
    return;
  }
  // Only whole sixtieths leave the timer and the rest is carried over. At 144 frames a second each
  // frame adds about 0.417: two frames leave the timer alone, the third reaches 1.25, takes off 1
  // and keeps 0.25.
  const int whole = static_cast<int>(elapsed);
  ui->status_timer -= whole;
  ui->status_fraction = elapsed - static_cast<float>(whole);
}

// The page title of the current section or folder, after a "< Back" button.
void page_header(VexlinRuntimeUi* ui, const LauncherTheme& theme, bool leave_section_too) {
  if (ImGui::SmallButton("< Back")) {
    // One level per click: an open folder is left first, and only when there was none to leave
    // does the single-pane layout go back to the section list.
    if (!vexlin_runtime_ui_leave_folder(ui) && leave_section_too) vexlin_runtime_ui_leave_section(ui);
  }
  ImGui::SameLine();
  char title[256];
  // Asked for after the button, so a click on Back already shows the title of the page it led to.
  vexlin_runtime_ui_page_title(ui, title, sizeof title);
  ImGui::TextColored(colour(theme.accent_text), "%s", title);
}

void draw_menu(VexlinRuntimeUi* ui) {
  const ImGuiIO& io = ImGui::GetIO();
  const float display_w = io.DisplaySize.x, display_h = io.DisplaySize.y;
  if (display_w <= 0.0f || display_h <= 0.0f) return;
  const bool touch = touch_layout(ui);
  const float short_side = std::min(display_w, display_h);
  const LauncherTheme theme = menu_theme(ui, short_side);

  // The background list lies behind all windows, so this darkens the game and not the menu. Adding
  // 0.5 rounds to the nearest step: a dim of 0.5 gives 128.
  ImGui::GetBackgroundDrawList()->AddRectFilled(
      ImVec2(0.0f, 0.0f), ImVec2(display_w, display_h),
      IM_COL32(0, 0, 0, static_cast<int>(ui->backdrop_dim * 255.0f + 0.5f)));

  ImVec2 size;
  float two_pane_from;
  if (touch) {
    const float margin = std::max(20.0f, 0.025f * short_side);
    size = ImVec2(display_w - 2.0f * margin, display_h - 2.0f * margin);
    // On a display too small for the margins the window takes the full width: 30 wide with margins
    // of 20 would leave -10. The height is treated the same way.
    if (size.x >= display_w || size.x <= 0.0f) size.x = display_w;
    if (size.y >= display_h || size.y <= 0.0f) size.y = display_h;
    two_pane_from = 900.0f;
  } else {
    size = ImVec2(std::min(display_w - 48.0f, 780.0f), std::min(display_h - 48.0f, 680.0f));
    two_pane_from = 640.0f;
  }
  ImGui::SetNextWindowPos(ImVec2(display_w * 0.5f, display_h * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(size, ImGuiCond_Always);

  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, theme.radius_l);
  ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, theme.radius_s);
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, theme.radius_s);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(theme.space_l, theme.space_l));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(theme.space_s, theme.space_s));
  // Counts the pushes above for the PopStyleVar at the end; the touch layout adds two more. A new
  // push has to be counted here as well.
  int style_vars = 5;
  if (touch) {
    const float grab = std::max(30.0f, 1.5f * theme.space_l);
    ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, grab);
    ImGui::PushStyleVar(ImGuiStyleVar_GrabMinSize, grab);
    style_vars += 2;
  }
  ImGui::PushStyleColor(ImGuiCol_WindowBg, colour(theme.bg, 0.98f * ui->backdrop_opacity));
  ImGui::PushStyleColor(ImGuiCol_ChildBg, colour(theme.surface, 0.96f * ui->backdrop_opacity));
  ImGui::PushStyleColor(ImGuiCol_Border, colour(theme.border));
  ImGui::PushStyleColor(ImGuiCol_Text, colour(theme.text_primary));
  ImGui::PushStyleColor(ImGuiCol_TextDisabled, colour(theme.text_muted));
  ImGui::PushStyleColor(ImGuiCol_Header, colour(theme.control_hover));
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, colour(theme.control_hover));
  ImGui::PushStyleColor(ImGuiCol_HeaderHovered, colour(theme.surface_alt));
  ImGui::PushStyleColor(ImGuiCol_HeaderActive, colour(theme.accent_deep));
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, colour(theme.accent_deep));
  ImGui::PushStyleColor(ImGuiCol_Button, colour(theme.control));
  // Has to equal the number of PushStyleColor calls above, since the same number is popped after
  // the window.
  const int style_colours = 11;

  ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                           ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                           ImGuiWindowFlags_NoScrollbar;
  if (!ui->text_editing) flags |= ImGuiWindowFlags_NoNavInputs;
  if (ImGui::Begin("##vexlin-runtime-ui", nullptr, flags)) {
    if (touch) {
      const ImFont* font = ImGui::GetFont();
      const float base = font->FontSize * font->Scale * io.FontGlobalScale;
      const float wanted = std::clamp(0.036f * short_side, 34.0f, 48.0f);
      // The window scale multiplies the base size, so dividing by it gives the wanted pixel size:
      // a short side of 1080 asks for 38.88, which for a base of 16 is a scale of 2.43. The text
      // is never made smaller than the base.
      ImGui::SetWindowFontScale(base > 0.0f ? std::clamp(wanted / base, 1.0f, 4.0f) : 1.0f);
    } else {
      // ImGui keeps the font scale with the window from frame to frame, so it is set back in case
      // the touch layout was used before.
      ImGui::SetWindowFontScale(1.0f);
    }

    // Header.
    ImGui::TextColored(colour(theme.accent_text), "%s", ui->desc.title ? ui->desc.title : "Settings");
    if (ui->desc.subtitle && ui->desc.subtitle[0]) {
      ImGui::SameLine();
      const float w = ImGui::CalcTextSize(ui->desc.subtitle).x;
      // Right-aligned, but never further left than the cursor, so a long subtitle does not run
      // over the title.
      ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - w));
      ImGui::TextDisabled("%s", ui->desc.subtitle);
    }
    ImGui::Separator();

    // Body.
    const float footer_row_h = std::max(0.82f * theme.row_height, ImGui::GetFrameHeight());
    const float footer_h = touch ? 2.0f * theme.space_s + footer_row_h
                                 : ImGui::GetTextLineHeightWithSpacing() + theme.space_l + 2.0f;
    // At least 1, because BeginChild reads a height of 0 as all the remaining space and a negative
    // one as a distance from the bottom edge.
    const float body_h = std::max(1.0f, ImGui::GetContentRegionAvail().y - footer_h);
    const float window_w = ImGui::GetWindowWidth();
    if (window_w >= two_pane_from) {
      const float sections_w = touch ? std::clamp(0.2f * window_w, 280.0f, 520.0f) : 190.0f;
      // EndChild is called whatever BeginChild returns, here and below; ImGui requires the pair
      // even when the child is clipped.
      if (ImGui::BeginChild("##sections", ImVec2(sections_w, body_h), true)) draw_sections(ui, theme, false);
      ImGui::EndChild();
      ImGui::SameLine();
      if (ImGui::BeginChild("##items", ImVec2(0.0f, body_h), true)) {
        // With two panes the section list stays visible, so a way back is needed only inside a
        // folder.
        if (ui->folder_depth > 0) page_header(ui, theme, false);
        ImGui::Separator();
        draw_items(ui, theme, touch);
      }
      ImGui::EndChild();
    } else {
      if (ImGui::BeginChild("##content", ImVec2(0.0f, body_h), true)) {
        if (!ui->in_section) {
          draw_sections(ui, theme, true);
        } else {
          page_header(ui, theme, true);
          ImGui::Separator();
          draw_items(ui, theme, touch);
        }
      }
      ImGui::EndChild();
    }

    // Footer.
    ImGui::Separator();
    if (touch) {
      ImGui::TextDisabled("Tap a section or setting");
    } else {
      ImGui::TextDisabled("%s  Select    %s  Back    D-pad / Arrows  Navigate",
                          ui->desc.select_label ? ui->desc.select_label : "Select",
                          ui->desc.back_label ? ui->desc.back_label : "Back");
    }
    if (ui->status_timer > 0) {
      ImGui::SameLine();
      ImGui::TextColored(colour(theme.accent_text), "%s", ui->status);
      // Counted after drawing, so the text is still visible in the frame in which its time runs
      // out. The countdown runs only here, which means it stands still while the menu is closed.
      count_status_down(ui, io.DeltaTime);
    }
    ImGui::SameLine();
    float resume_w = 2.0f * theme.space_l + ImGui::CalcTextSize("Resume").x;
    if (touch) resume_w = std::max(resume_w, 320.0f);
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - resume_w));
    // Closing only changes the model; the rest of this frame still runs, so the window and the
    // style stacks are ended properly.
    if (ImGui::Button("Resume", ImVec2(resume_w, touch ? footer_row_h : 0.0f))) vexlin_runtime_ui_close(ui);
  }
  ImGui::End();
  ImGui::PopStyleColor(style_colours);
  ImGui::PopStyleVar(style_vars);

  // Drawn after the pops, so the toast does not inherit the menu's styles, and still drawn in the
  // frame in which Resume closed the menu.
  if (vexlin_runtime_ui_toast_visible(ui)) draw_toast(ui, theme);
}

}  // namespace

// Draws one frame of the menu, or only the toast while the menu is closed. It has to be called
// between ImGui's NewFrame and Render; without a model or an ImGui context it does nothing.
extern "C" void vexlin_runtime_ui_render_imgui(VexlinRuntimeUi* ui) {
  if (!ui || !ImGui::GetCurrentContext()) return;
  if (!ui->open) {
    if (vexlin_runtime_ui_toast_visible(ui)) {
      const ImVec2 display = ImGui::GetIO().DisplaySize;
      draw_toast(ui, menu_theme(ui, std::min(display.x, display.y)));
    }
    return;
  }
  draw_menu(ui);
}
