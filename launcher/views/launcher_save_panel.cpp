// launcher/views/launcher_save_panel.cpp
//
// A battery save holds the player's progress and a click is easy to make by mistake, so
// "Clear" only opens a confirmation that names the save and the backup the model keeps; the
// save goes only when the player confirms there.
#include "launcher/views/launcher_save_panel.h"

#include <imgui.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/launcher_accessories.h"
#include "launcher/launcher_i18n.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_theme.h"
#include "launcher/views/launcher_pick_requests.h"
#include "launcher/views/launcher_views.h"
#include "launcher/views/ui_compat.h"

// Draws a game's saves in one of two forms, chosen by the profile's save_kind: memory card panels
// for kind 2, otherwise a row with a password line, a battery save line or both. The drawing runs
// anew each frame, so what must last between frames, the password being edited and the open
// confirmation, sits in file-level variables. Changes to saves go through launcher_model
// functions, and file choices through ui_pick, whose completions may run after the frame that
// asked.
bool s_pw_editing = false;
char s_pw_buf[128];

namespace {

const char* tr(const char* text) { return launcher_i18n_text(text); }
ImVec4 vec(const LauncherRgba& c) { return ImVec4(c.r, c.g, c.b, c.a); }
ImU32 colour(const LauncherRgba& c, float alpha = 1.0f) {
  return ImGui::GetColorU32(ImVec4(c.r, c.g, c.b, c.a * alpha));
}

const char kClearTitle[] = "Clear the battery save?";
// Stays true from the click on Clear until either dialog button is pressed;
// save_clear_confirm_open reports it to other views.
bool s_clear_confirm = false;

bool password_slot(const LauncherModel* m) {
  return (m->descriptor.password_save_path && m->descriptor.password_save_path[0]) || (m->descriptor.password_text_path && m->descriptor.password_text_path[0]);
}

// -1 when there is no save to show, else its size in bytes.
long save_size(const char* path) {
  if (!path || !path[0]) return -1;
  FILE* f = fopen(path, "rb");
  if (!f) return -1;
  // A file that opens but cannot be measured counts as size 0, so it is still treated as a save;
  // only a file that cannot be opened gives -1.
  long size = fseek(f, 0, SEEK_END) == 0 ? ftell(f) : 0;
  fclose(f);
  return size < 0 ? 0 : size;
}

// The longest prefix of text that fits max_width with "…" after it; "…" alone when none does.
void shorten(const char* text, float max_width, char* out, size_t size) {
  if (ImGui::CalcTextSize(text).x <= max_width) {
    snprintf(out, size, "%s", text);
    return;
  }
  const char* ellipsis = "\xE2\x80\xA6";
  for (int n = int(strlen(text)) - 1; n > 0; n--) {
    snprintf(out, size, "%.*s%s", n, text, ellipsis);
    if (ImGui::CalcTextSize(out).x <= max_width) return;
  }
  snprintf(out, size, "%s", ellipsis);
}

void draw_clear_dialog(LauncherModel* m, const char* name) {
  // Asked for in every frame while the flag is set, so both buttons must clear the flag as well as
  // close the popup; otherwise the next frame would open it again.
  if (s_clear_confirm) ImGui::OpenPopup(kClearTitle);
  if (!ImGui::BeginPopupModal(kClearTitle, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  ImGui::PushTextWrapPos(440);
  ImGui::Text("%s \"%s\".", tr("This deletes the battery save"), name);
  ImGui::Text("%s \"%s.bak\".", tr("A backup of it is kept as"), name);
  ImGui::PopTextWrapPos();
  if (ImGui::Button(tr("Cancel"), ImVec2(120, 0))) {
    s_clear_confirm = false;
    ImGui::CloseCurrentPopup();
  }
  ImGui::SameLine();
  if (ImGui::Button(tr("Clear##confirm_clear"), ImVec2(120, 0))) {
    s_clear_confirm = false;
    ImGui::CloseCurrentPopup();
    launcher_model_clear_sram(m);
  }
  ImGui::EndPopup();
}

void draw_password_line(LauncherModel* m, const LauncherTheme* th) {
  // The first non-empty text wins: the label, then the note, then the plain word.
  const char* label = m->descriptor.password_label && m->descriptor.password_label[0] ? m->descriptor.password_label
                      : m->descriptor.password_note && m->descriptor.password_note[0] ? m->descriptor.password_note
                                                                : "Password";
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(vec(th->text_muted), "%s", label);
  ImGui::SameLine(0, th->space_l);
  const float right = ImGui::GetWindowContentRegionMax().x;
  if (s_pw_editing) {
    // 168 is the width of the two 84-wide buttons, and each has a gap before it. With 400
    // available and a gap of 8 the field gets 400 - 168 - 16 = 216; with 200 it would get 16 and
    // is held at 80.
    float w = ImGui::GetContentRegionAvail().x - 168 - 2 * th->space_s;
    ImGui::SetNextItemWidth(w < 80 ? 80 : w);
    ImGui::InputText("##pwedit", s_pw_buf, sizeof(s_pw_buf));
    ImGui::SameLine(0, th->space_s);
    if (ImGui::Button(tr("Save"), ImVec2(84, 30))) {
      launcher_model_password_commit(m, s_pw_buf);
      s_pw_editing = false;
    }
    ImGui::SameLine(0, th->space_s);
    if (ImGui::Button(tr("Cancel"), ImVec2(84, 30))) s_pw_editing = false;
  } else {
    if (m->password_text[0]) ImGui::TextUnformatted(m->password_text);
    else ImGui::TextColored(vec(th->text_muted), "%s", "(Not set)");
    ImGui::SameLine(right - 84);
    if (ImGui::Button(tr("Edit"), ImVec2(84, 30))) {
      // Editing works on a copy, so Cancel only has to leave edit mode and the model's text stays
      // as it was.
      snprintf(s_pw_buf, sizeof(s_pw_buf), "%s", m->password_text);
      s_pw_editing = true;
    }
  }
}

void draw_battery_line(LauncherModel* m, const LauncherTheme* th) {
  // The file is looked at again in each frame, so the line follows an import or a clear without
  // any cached state. An empty file has size 0 and still counts as a save.
  const long size = save_size(m->descriptor.save_path);
  const bool has_save = size >= 0;
  const char* name = save_shown_name(m->descriptor.save_path);
  const float x0 = ImGui::GetCursorPosX();
  const float right = ImGui::GetWindowContentRegionMax().x;
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(vec(th->text_muted), "%s", tr("Save"));
  ImGui::SameLine(x0 + 76);
  if (!has_save) {
    ImGui::TextColored(vec(th->text_muted), "%s", "no save yet");
  } else {
    // Keeps the name clear of the buttons: two widths of 84, the gap between them and a wider gap
    // before them. With 400 available and gaps of 8 and 12, the name gets 400 - 8 - 168 - 12 =
    // 212.
    const float room = ImGui::GetContentRegionAvail().x - th->space_s - 168 - th->space_m;
    char shown[512];
    if (room > 0) shorten(name, room, shown, sizeof(shown));
    else snprintf(shown, sizeof(shown), "%s", name);
    ImGui::TextUnformatted(shown);
  }
  ImGui::SameLine(right - 168 - th->space_s);
  if (ImGui::Button(tr("Import"), ImVec2(84, 30))) {
    ui_pick_file(m, "Import SRAM save", {"*.srm", "*.sav"}, "Battery save (.srm .sav)", [m](const char* path) {
      if (path) launcher_model_import_sram(m, path);
    });
  }
  ImGui::SameLine(0, th->space_s);
  if (!has_save) ImGui::BeginDisabled();
  if (ImGui::Button(tr("Clear"), ImVec2(84, 30))) s_clear_confirm = true;
  if (!has_save) ImGui::EndDisabled();
  // Called after EndDisabled and in every frame, not just on the click, because the modal has to
  // be submitted for as long as it is open.
  draw_clear_dialog(m, name);
}

void draw_memcard_cards(LauncherModel* m, const LauncherTheme* th) {
  // Only a profile that says one slot gets a single card; a missing profile or any other count
  // gives two.
  const int n = m->profile && m->profile->save_slots == 1 ? 1 : 2;
  const float gap = th->space_s;
  const float width = ImGui::GetContentRegionAvail().x;
  // Counts how many cards of 300 fit, adding one gap to the width because the last card needs none
  // after it. With a gap of 8, a width of 608 gives 616 / 308 = 2 columns, while 607 gives 1 and
  // the cards are stacked.
  int columns = int((width + gap) / (gap + 300));
  if (columns < 1) columns = 1;
  const bool stack = n == 1 || columns == 1;
  const float card_w = stack ? (width < 300 ? width : 300) : 300;
  const bool fill = g_save_fill_h && ImGui::GetContentRegionAvail().y > 180;
  for (int i = 0; i < n; i++) {
    if (i > 0) {
      if (stack) ImGui::Dummy(ImVec2(0, gap));
      else ImGui::SameLine(0, gap);
    }
    char outer[16], inner[16];
    snprintf(outer, sizeof(outer), "mcc%d", i);
    snprintf(inner, sizeof(inner), "mcp%d", i);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    if (fill) {
      const float h = ImGui::GetContentRegionAvail().y;
      ImGui::BeginChild(outer, ImVec2(card_w, h), false);
      // The transparent background is meant for the outer child alone, so it is popped before the
      // inner card begins and takes the normal one.
      ImGui::PopStyleColor();
      ImGui::BeginChild(inner, ImVec2(card_w, 0), true,
                        ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
      draw_memcard_slot(m, th, i);
      ImGui::EndChild();
      ImGui::EndChild();
    } else {
      ui_compat::begin_auto_child(outer, card_w, false);
      ImGui::PopStyleColor();
      ui_compat::begin_auto_child(inner, card_w, true);
      draw_memcard_slot(m, th, i);
      ui_compat::end_auto_child();
      ui_compat::end_auto_child();
    }
  }
  // The request to fill the height holds for one drawing only; whoever wants it must set it again
  // before the next. It is cleared after the loop because draw_memcard_slot reads it too.
  g_save_fill_h = false;
}

}  // namespace

// The result points into path, or at a constant empty string for null, so it lives only as long as
// path does. Both slash styles separate: "saves/game.srm" gives "game.srm", and a path ending in a
// slash gives an empty name.
const char* save_shown_name(const char* path) {
  if (!path) return "";
  const char* name = path;
  for (const char* c = path; *c; c++)
    if (*c == '/' || *c == '\\') name = c + 1;
  return name;
}

bool save_clear_confirm_open() { return s_clear_confirm; }

// Kind 2 needs no existing save, as its cards can be created from the panel; kind 1 depends on the
// model's save_available.
bool avail_save(const LauncherModel* model) {
  if (!model || !model->profile) return false;
  if (model->profile->save_kind == 2) return true;
  if (model->profile->save_kind == 1) return model->save_available;
  return false;
}

void panel_save_draw(LauncherModel* model, const LauncherTheme* theme) {
  if (!model || !theme) return;
  // A missing profile takes the row form as well, where draw_save_row decides for itself which
  // lines there are to show.
  if (!model->profile || model->profile->save_kind != 2) {
    ui_compat::begin_auto_child("save", 0, true);
    eyebrow_tracked(tr("SAVES"));
    draw_save_row(model, theme);
    ui_compat::end_auto_child();
    return;
  }
  draw_memcard_cards(model, theme);
}

void draw_save_row(LauncherModel* model, const LauncherTheme* theme) {
  if (!model || !theme) return;
  const bool pw = password_slot(model);
  if (pw) {
    draw_password_line(model, theme);
    if (model->save_available) ImGui::Dummy(ImVec2(0, 4));
  }
  if (model->save_available) draw_battery_line(model, theme);
}

void draw_memcard_slot(LauncherModel* model, const LauncherTheme* theme, int index) {
  if (!model || !theme || index < 0 || index > 1) return;
  // Both cards use the same button labels, and the index keeps their ImGui ids apart. The early
  // return comes before this push, so push and pop stay balanced.
  ImGui::PushID(index);
  const uint16_t mask = launcher_model_memcard_blocks_used(model, index);
  int used = 0;
  // Bit k stands for block k, and only the low 15 bits are counted: a mask of 0x0007 shows as "3 /
  // 15".
  for (int k = 0; k < 15; k++)
    if (mask & (1u << k)) used++;
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const bool fill = g_save_fill_h;
  float box_w = 97.46f, box_h = 108;
  if (fill) {
    // The two factors cancel out, so the box becomes half the card's width unless the height
    // limits it. With 300 by 400 available, t is 166.2, below the height limit of 290, and box_w
    // comes out at 150. Heights are kept between 92 and 200.
    float t = avail.x * 0.5f * 1.1081082f;
    if (avail.y - 110 < t) t = avail.y - 110;
    if (t < 92) {
      box_w = 83.02f, box_h = 92;
    } else {
      if (t > 200) t = 200;
      box_w = 0.902439f * t, box_h = t;
    }
  }
  const ImVec2 top = ImGui::GetCursorPos();
  const bool picture = g_memcard.id != 0 && g_memcard.width > 0 && g_memcard.height > 0;
  if (picture) {
    // A picture keeps the height chosen above and takes its width from its own proportions: 200 by
    // 100 pixels at height 108 is drawn 216 wide.
    box_w = box_h * float(g_memcard.width) / float(g_memcard.height);
    ImGui::Image(ImTextureID(uintptr_t(g_memcard.id)), ImVec2(box_w, box_h));
  } else {
    ImGui::Dummy(ImVec2(box_w, box_h));
  }
  const ImVec2 after_box = ImGui::GetCursorPos();
  const float tx = top.x + box_w + 14;
  const bool enabled = model->settings.memcard_enabled[index] != 0;
  ImGui::SetCursorPos(ImVec2(tx, top.y));
  // The checkbox changes only this local copy; the stored setting is flipped by the model's
  // toggle.
  bool box = enabled;
  if (ImGui::Checkbox(tr("Enabled"), &box)) launcher_model_toggle_memcard(model, index);
  ImGui::SetCursorPos(ImVec2(tx, top.y + ImGui::GetFrameHeight() + 10));
  char name[40];
  const char* shown = save_shown_name(model->settings.memcard_paths[index]);
  if (shown[0]) snprintf(name, sizeof(name), "%s", shown);
  else snprintf(name, sizeof(name), "%s %d", tr("Memory Card"), index + 1);
  ImGui::TextColored(vec(enabled ? theme->accent : theme->text_muted), "%s", name);
  ImGui::SetCursorPos(ImVec2(tx, ImGui::GetCursorPosY() + 6));
  ImGui::TextColored(vec(theme->text_muted), "%d / 15", used);

  // The text column beside the box moved the cursor, so it is set back to the left edge below the
  // box before the block row.
  ImGui::SetCursorPos(ImVec2(top.x, top.y + box_h + 14));
  (void)after_box;
  const float alpha = enabled ? 1.0f : 0.4f;
  // 56 is the 14 gaps of 4 between 15 squares. A width of 300 gives (300 - 56) / 15, about 16.3;
  // from 326 on the side stays at 18, and it never drops below 1.
  float side = (ImGui::GetContentRegionAvail().x - 56) / 15;
  if (side > 18) side = 18;
  if (side < 1) side = 1;
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float style_alpha = ImGui::GetStyle().Alpha * alpha;
  for (int k = 0; k < 15; k++) {
    const ImVec2 a(origin.x + float(k) * (side + 4), origin.y), b(a.x + side, a.y + side);
    dl->AddRectFilled(a, b, colour(mask & (1u << k) ? theme->accent : theme->control, style_alpha), 3);
    dl->AddRect(a, b, colour(theme->border, style_alpha), 3, 0, 1);
  }
  // Draw list shapes take up no layout space, so this reserves the row's size for what follows.
  ImGui::Dummy(ImVec2(15 * side + 56, side));
  float spacer = 16;
  if (fill) {
    // When filling, the spacer takes the height left over after the 32-high buttons and so pushes
    // them down: 100 left gives 68. It is never less than 16.
    const float rest = ImGui::GetContentRegionAvail().y - 32;
    spacer = rest > 16 ? rest : 16;
  }
  ImGui::Dummy(ImVec2(0, spacer));
  const float bw = (ImGui::GetContentRegionAvail().x - theme->space_s) / 2;
  if (ImGui::Button(tr("Browse"), ImVec2(bw, 32))) {
    ui_pick_file(model, "Select memory card image", {"*.mcd", "*.mcr", "*.mc"}, "PS1 memory card (.mcd .mcr .mc)",
                 [model, index](const char* path) {
                   if (!path) return;
                   // A refused path leaves the card's current setting alone. The index is captured
                   // by value, since this may run after the drawing function has returned.
                   if (!pick_path_fits(model, path, sizeof(model->settings.memcard_paths[0]),
                                       "That memory card's path is too long."))
                     return;
                   launcher_model_set_memcard_path(model, index, path);
                 });
  }
  ImGui::SameLine(0, theme->space_s);
  if (ImGui::Button(tr("New"), ImVec2(bw, 32))) {
    PickRequest r;
    // A save request, unlike Browse, lets the player name a file that does not exist yet; its
    // completion asks the model for a new card instead of only setting the path.
    r.kind = 1;
    r.title = "Create new memory card";
    r.patterns = {"*.mcd", "*.mcr", "*.mc"};
    r.filter_label = "PS1 memory card (.mcd)";
    r.on_done = [model, index](const char* path) {
      if (!path) return;
      if (!pick_path_fits(model, path, sizeof(model->settings.memcard_paths[0]), "That memory card's path is too long."))
        return;
      launcher_model_new_memcard(model, index, path);
    };
    ui_pick(model, std::move(r));
  }
  ImGui::PopID();
}
