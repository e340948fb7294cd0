// launcher/views/launcher_game_panel.cpp
//
// The box art takes what height the panel has left once everything under it is counted, so
// that the browse button and the verdict stay on screen in a short window: the reserve grows
// with each block the model will show, and the art disappears rather than shrink below 96.
#include "launcher/views/launcher_game_panel.h"

#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "launcher/launcher_discs.h"
#include "launcher/launcher_i18n.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_patch.h"
#include "launcher/launcher_rom.h"
#include "launcher/launcher_theme.h"
#include "launcher/views/launcher_builtin_browser.h"
#include "launcher/views/launcher_pick_requests.h"
#include "launcher/views/launcher_save_panel.h"
#include "launcher/views/launcher_views.h"
#include "launcher/views/ui_compat.h"

namespace {

// Screen x, y, width and height of the built-in browse button. draw_browse zeroes it on each pass
// and fills it again only when it draws that button, so four zeros mean the desktop picker is in
// use.
float s_builtin_rect[4];

// Reads the rectangle of the last submitted ImGui item, so it has to run straight after the widget
// it measures, before another item takes that place.
void note_rect(float out[4]) {
  const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  out[0] = a.x, out[1] = a.y, out[2] = b.x - a.x, out[3] = b.y - a.y;
}

const char* tr(const char* text) { return launcher_i18n_text(text); }
ImVec4 vec(const LauncherRgba& c) { return ImVec4(c.r, c.g, c.b, c.a); }
ImU32 colour(const LauncherRgba& c) { return ImGui::GetColorU32(vec(c)); }

// Demanding a positive width and height as well as an id keeps the aspect ratio divisions in
// draw_box_art and draw_verdict_block away from zero.
bool present(const LauncherTexture& t) { return t.id != 0 && t.width > 0 && t.height > 0; }

// Picks between the two layouts of the panel. A model without a profile counts as a cartridge game
// and gets the headline instead of the disc checklist.
bool is_disc(const LauncherModel* m) { return m->profile && m->profile->disc_media == 1; }

// Either path is enough, and an empty string counts the same as null. art_reserve and draw_notices
// both ask here, so the height set aside and the row drawn go by one test.
bool password_slot(const LauncherModel* m) {
  return (m->descriptor.password_save_path && m->descriptor.password_save_path[0]) || (m->descriptor.password_text_path && m->descriptor.password_text_path[0]);
}

// The false keeps text after a "##" in the measurement, as TextUnformatted draws it too; width is
// where the lines wrap.
float wrapped_height(const char* text, float width) { return ImGui::CalcTextSize(text, nullptr, false, width).y; }

const char kSwitchWarning[] =
    "This is another game than the one running: RESUME ends the running game (what it has not saved is lost) and "
    "starts this one.";

void wrapped_line(const LauncherRgba& colour, const char* text, float width) {
  // The parameter hides the colour() helper inside this function, so the tint goes through vec().
  ImGui::PushStyleColor(ImGuiCol_Text, vec(colour));
  // ImGui takes the wrap position as an x inside the window, not as a width, hence the cursor's x
  // is added.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
  ImGui::TextUnformatted(text);
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
}

// A mark neither good nor bad, for a file nothing could be checked against: a ring.
void neutral_mark(const LauncherTheme* th) {
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const float h = ImGui::GetTextLineHeight();
  // Centred in a square one text line high: with h = 20 the ring has a radius of 5.6 around the
  // point (10, 10). The 0 leaves the number of segments to ImGui.
  ImGui::GetWindowDrawList()->AddCircle(ImVec2(p.x + 0.5f * h, p.y + 0.5f * h), 0.28f * h, colour(th->text_muted), 0, 2);
  // Draw list calls do not move the layout cursor. The Dummy claims the square, so that the
  // SameLine in draw_headline puts the text beside the ring and not over it.
  ImGui::Dummy(ImVec2(h, h));
}

// The patterns the game file is chosen with: the model's disc images, else the profile's.
struct Patterns {
  // The pointers are borrowed from the model's descriptor or its profile; nothing here owns or
  // frees them.
  const char* const* list = nullptr;
  int count = 0;
  const char* label = nullptr;
};
Patterns game_patterns(const LauncherModel* m) {
  Patterns p;
  // The list and its count are both needed before the descriptor wins. With neither source filled
  // in, the result stays a null list with count 0, and draw_browse passes that on to the picker.
  if (m->descriptor.disc_images && m->disc_image_count > 0) {
    p.list = m->descriptor.disc_images;
    p.count = m->disc_image_count;
    p.label = m->descriptor.disc_image_label;
  } else if (m->profile && m->profile->file_patterns && m->profile->file_pattern_count >= 1) {
    p.list = m->profile->file_patterns;
    p.count = m->profile->file_pattern_count;
    p.label = m->profile->file_label;
  }
  return p;
}

// Adds up the height of what is drawn below the art, before any of it is drawn. The conditions
// follow those in draw_verdict_block, draw_headline, draw_browse and draw_notices, so a block
// added or resized there needs its term changed here, or the browse button slides out of view. A
// cartridge game with a save row and a working desktop picker comes to 198 + 96 = 294.
float art_reserve(const LauncherModel* m, float width) {
  const ImGuiStyle& style = ImGui::GetStyle();
  float r = is_disc(m) ? 318 : 198;
  // Room for the disc selector that draw_verdict_block shows for sets of more than one disc.
  if (m->disc_count > 1) r += 62;
  if (m->save_available) r += 96;
  if (password_slot(m)) r += 96;
  if (m->descriptor.bios_name && m->descriptor.bios_name[0] && launcher_model_bios_missing(m)) r += 110;
  if (m->msu1_patch_offer) r += 198;
  // The same test, turned round, as the early return in draw_browse: the 84 covers the explaining
  // line and the 28 high built-in button.
  if (g_native_picker_failed || !pick_native_available()) r += 84;
  if (m->status_error_text[0]) r += wrapped_height(m->status_error_text, width) + style.ItemSpacing.y;
  // Only draw_headline shows this message, so disc games skip it. The 40 on top of the text is for
  // the gap above it and the "Copy details" button below.
  if (!is_disc(m) && m->rom_verdict_message[0]) r += wrapped_height(m->rom_verdict_message, width) + 40;
  if (!is_disc(m)) {
    char aside[512];
    if (launcher_model_rom_aside(m, aside, sizeof(aside)) > 0) r += wrapped_height(aside, width) + 4;
    if (launcher_model_rom_switches_game(m)) r += wrapped_height(kSwitchWarning, width) + 4;
  }
  // The 10 is the Dummy that draw_notices puts above this text.
  if (m->start_notice[0]) r += wrapped_height(m->start_notice, width) + 10;
  return r;
}

void draw_placeholder(const LauncherTheme* th, float width, float height) {
  // The card is 0.72 times as wide as it is high unless the panel is narrower. At width 300 and
  // height 368 it is about 265 wide and starts 17.5 in from the left.
  const float u = width < 0.72f * height ? width : 0.72f * height;
  const ImVec2 cursor = ImGui::GetCursorScreenPos();
  const float left = cursor.x + (width - u) * 0.5f;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 a(left, cursor.y), b(left + u, cursor.y + height);
  dl->AddRectFilled(a, b, colour(th->surface_alt), 6);
  dl->AddRect(a, b, colour(th->border), 6, 0, 1);
  // From here on the sizes are fractions of the card's width, so the drawing keeps its proportions
  // at any panel size.
  const float g = 0.52f * u, ch = 1.04f * g;
  const float cx = left + u * 0.5f, cy = cursor.y + height * 0.5f;
  const ImVec2 ca(cx - g * 0.5f, cy - ch * 0.5f), cb(cx + g * 0.5f, cy + ch * 0.5f);
  dl->AddRectFilled(ca, cb, colour(th->accent_deep), 0.1f * g);
  for (int i = 0; i < 3; i++) {
    // The tabs start at 0.2, 0.44 and 0.68 of the body's width and are 0.12 wide, so the last ends
    // at 0.8 and the row is centred. They stick out 5% above the body's top edge and reach 10%
    // into it.
    const float x = ca.x + (0.2f + 0.24f * float(i)) * g;
    dl->AddRectFilled(ImVec2(x, ca.y - 0.05f * ch), ImVec2(x + 0.12f * g, ca.y + 0.1f * ch), colour(th->accent),
                      0.03f * g);
  }
  dl->AddRectFilled(ImVec2(ca.x + 0.16f * g, ca.y + 0.3f * ch), ImVec2(cb.x - 0.16f * g, cb.y - 0.16f * ch),
                    colour(th->surface), 0.04f * g);
  // Claims the whole width, not just the card's, as the drawing above left the layout cursor where
  // it was.
  ImGui::Dummy(ImVec2(width, height));
}

void draw_box_art(const LauncherTheme* th, float width, float height) {
  if (!present(g_boxart)) {
    draw_placeholder(th, width, height);
    return;
  }
  // Fits by height first and falls back to the width only if that overflows. A 600 x 800 picture
  // at height 368 becomes 276 wide; in a panel 250 wide it is cut to 250 and about 333 high.
  float w = height * float(g_boxart.width) / float(g_boxart.height), h = height;
  if (w > width) {
    w = width;
    h = width / float(g_boxart.width) * float(g_boxart.height);
  }
  const ImVec2 cursor = ImGui::GetCursorScreenPos();
  const ImVec2 a(cursor.x + (width - w) * 0.5f, cursor.y), b(a.x + w, a.y + h);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddImageRounded(ImTextureID(uintptr_t(g_boxart.id)), a, b, ImVec2(0, 0), ImVec2(1, 1), IM_COL32_WHITE, 4);
  dl->AddRect(a, b, colour(th->border), 4, 0, 1);
  // Claims the size actually drawn, so a picture limited by the width takes less height than was
  // offered and the text below moves up.
  ImGui::Dummy(ImVec2(w, h));
}

void draw_headline(LauncherModel* m, const LauncherTheme* th, float width) {
  char headline[64];
  launcher_model_rom_headline(m, headline, sizeof(headline));
  const bool verified = launcher_model_rom_verified(m);
  // Nothing to check the file against is not a fault of the file: no cross, no warning colour.
  const bool unchecked = launcher_model_rom_unchecked(m);
  const float h = ImGui::GetTextLineHeight();
  // The mark is a square one line high, followed by a gap of 6, the same gap as in the SameLine
  // below.
  const float total = h + 6 + ImGui::CalcTextSize(headline).x;
  const float x0 = ImGui::GetCursorPosX();
  // Centres mark and text together: a total of 142 in a width of 300 starts 79 in. A headline
  // wider than the panel starts at the left edge instead of getting a negative offset.
  ImGui::SetCursorPosX(x0 + (width - total > 0 ? (width - total) * 0.5f : 0));
  if (unchecked) neutral_mark(th);
  else state_mark(verified, th);
  ImGui::SameLine(0, 6);
  ImGui::TextColored(vec(verified ? th->good : unchecked ? th->text_primary : th->warn), "%s", headline);
  char aside[512];
  // The result is compared with 0 because an aside is optional; art_reserve makes the same call to
  // count its height.
  if (launcher_model_rom_aside(m, aside, sizeof(aside)) > 0) {
    ImGui::Dummy(ImVec2(0, 4));
    wrapped_line(th->text_muted, aside, width);
  }
  if (launcher_model_rom_switches_game(m)) {
    ImGui::Dummy(ImVec2(0, 4));
    wrapped_line(th->warn, tr(kSwitchWarning), width);
  }
  if (m->rom_verdict_message[0]) {
    ImGui::Dummy(ImVec2(0, 4));
    wrapped_line(th->text_muted, m->rom_verdict_message, width);
    // Offered only along with a verdict message. The report is built on the click, not on each
    // frame.
    if (ImGui::SmallButton(tr("Copy details"))) {
      char report[2048];
      launcher_model_rom_report(m, report, sizeof(report));
      ImGui::SetClipboardText(report);
    }
    ui_compat::item_tooltip(tr("Copy this file's checksums and the required ROM"));
  }
  ImGui::Dummy(ImVec2(0, 10));
}

void draw_facts(LauncherModel* m, const LauncherTheme* th) {
  // ImGui wants EndTable only after a BeginTable that returned true, hence the return here without
  // it.
  if (!ImGui::BeginTable("meta", 2, ImGuiTableFlags_SizingStretchProp)) return;
  ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed, 76);
  ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
  auto row = [&](const char* key, const char* value) {
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    ImGui::TextColored(vec(th->text_muted), "%s", tr(key));
    ImGui::TableSetColumnIndex(1);
    // Printed unformatted, so a percent sign in a file name is not taken for a format.
    ImGui::TextUnformatted(value);
  };
  // Disc games have their region in the verdict checklist already.
  if (!is_disc(m) && m->region_text && m->region_text[0]) row("Region", m->region_text);
  row("File", m->rom_display_name);
  ImGui::EndTable();
}

void draw_browse(LauncherModel* m, const LauncherTheme* th, float width) {
  ImGui::Dummy(ImVec2(0, 12));
  const char* media = m->media_word && m->media_word[0] ? m->media_word : "ROM";
  const int discs = launcher_model_disc_count(m);
  // 0 stands for a single disc and leaves the number out of the label and the picker's title.
  const int disc_number = discs > 1 ? launcher_model_disc_number(m, launcher_model_disc_selected(m)) : 0;
  char label[48];
  // snprintf returns the length the text would have had, even if it was cut. The checks below on n
  // against the buffer size keep the appended parts from being written past its end. "Browse For
  // Disc" gives 15, so " 2" goes in at offset 15 with 33 bytes left.
  int n = snprintf(label, sizeof(label), "%s %s", tr("Browse For"), tr(media));
  if (disc_number > 0 && n >= 0 && size_t(n) < sizeof(label))
    n += snprintf(label + n, sizeof(label) - size_t(n), " %d", disc_number);
  if (m->descriptor.sbi_attach && n >= 0 && size_t(n) < sizeof(label)) snprintf(label + n, sizeof(label) - size_t(n), " / SBI");
  const Patterns p = game_patterns(m);
  char id[96];
  // ImGui hides the text from "##" on but still hashes it into the widget's ID.
  snprintf(id, sizeof(id), "%s##browse_rom", label);
  if (ImGui::Button(id, ImVec2(width, 34))) {
    char title[64];
    if (disc_number > 0) snprintf(title, sizeof(title), "Select %s %d", media, disc_number);
    else snprintf(title, sizeof(title), "Select %s%s", media, m->descriptor.sbi_attach ? " / SBI" : "");
    request_rom_picker(m, title, p.list, p.count, p.label, false);
  }
  // Cleared before the return below, so that a rectangle from an earlier frame does not outlive
  // the button.
  memset(s_builtin_rect, 0, sizeof(s_builtin_rect));
  const bool failed = g_native_picker_failed;
  if (!failed && pick_native_available()) return;
  ImGui::TextColored(vec(th->text_muted), "%s",
                     failed ? "The desktop file picker could not run." : "No desktop file picker (zenity/kdialog) found.");
  char builtin[64];
  snprintf(builtin, sizeof(builtin), "%s %s (built-in)", tr("Browse For"), tr(media));
  snprintf(id, sizeof(id), "%s##browse_builtin", builtin);
  // The click is kept in a variable so that the rectangle is noted on each frame the button is
  // drawn, and before the picker is opened.
  const bool clicked = ImGui::Button(id, ImVec2(width, 28));
  note_rect(s_builtin_rect);
  if (clicked) {
    char title[64];
    snprintf(title, sizeof(title), "Select %s", media);
    PickRequest r = rom_pick_request(m, title, p.list, p.count, p.label, false);
    // The callback holds the bare model pointer, so the model has to outlive the open picker. A
    // null path leaves the chosen file as it was.
    r.on_done = [m](const char* path) {
      if (path) launcher_model_set_rom(m, path);
    };
    open_builtin_picker(m, std::move(r));
  }
}

void draw_notices(LauncherModel* m, const LauncherTheme* th, float width) {
  if (m->start_notice[0]) {
    ImGui::Dummy(ImVec2(0, 10));
    wrapped_line(th->warn, m->start_notice, width);
  }
  // The same test as in art_reserve, which sets aside 110 for these lines.
  if (m->descriptor.bios_name && m->descriptor.bios_name[0] && launcher_model_bios_missing(m)) {
    ImGui::Dummy(ImVec2(0, 10));
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    ImGui::TextColored(vec(th->warn), "%s %s", m->descriptor.bios_name, tr("required"));
    if (m->bios_status_text[0]) ImGui::TextColored(vec(th->text_muted), "%s", m->bios_status_text);
    ImGui::TextColored(vec(th->text_muted), "%s", tr("Select it in Settings > System."));
    ImGui::PopTextWrapPos();
  }
  if (m->status_error_text[0]) {
    // A wrap position of 0 means the right edge of the content region, so no width is needed here.
    ImGui::PushTextWrapPos(0);
    ImGui::TextColored(vec(th->warn), "%s", m->status_error_text);
    ImGui::PopTextWrapPos();
  }
  if (m->msu1_patch_offer) {
    ImGui::Dummy(ImVec2(0, 10));
    // Both colours stay pushed until the child has ended and come off together with
    // PopStyleColor(2); the text colour pushed in between is popped on its own before the buttons.
    ImGui::PushStyleColor(ImGuiCol_ChildBg, vec(th->surface_alt));
    ImGui::PushStyleColor(ImGuiCol_Border, vec(th->warn));
    ui_compat::begin_auto_child("msu1_patch_block", width, true, ImGuiWindowFlags_NoScrollWithMouse);
    ImGui::TextColored(vec(th->warn), "%s", "MSU-1 patch available");
    ImGui::PushStyleColor(ImGuiCol_Text, vec(th->text_muted));
    ImGui::TextWrapped("%s", m->descriptor.msu1_note && m->descriptor.msu1_note[0] ? m->descriptor.msu1_note
                                                             : "An MSU-1 patch exists for this game. Patch a copy beside "
                                                               "your ROM (the original is never modified)?");
    ImGui::PopStyleColor();
    ImGui::Dummy(ImVec2(0, 8));
    if (ImGui::Button(tr("Patch ROM"), ImVec2(-1, 32))) launcher_model_apply_msu1_patch(m);
    ImGui::Dummy(ImVec2(0, th->space_xs));
    if (ImGui::Button(tr("Skip (Play Unpatched)"), ImVec2(-1, 32))) launcher_model_skip_msu1_patch(m);
    ui_compat::end_auto_child();
    ImGui::PopStyleColor(2);
  }
  // One separator and one draw_save_row call serve saves and passwords alike, even if the game has
  // both.
  if (m->save_available || password_slot(m)) {
    ImGui::Dummy(ImVec2(0, 8));
    ImGui::PushStyleColor(ImGuiCol_Separator, vec(th->border));
    ImGui::Separator();
    ImGui::PopStyleColor();
    ImGui::Dummy(ImVec2(0, 6));
    draw_save_row(m, th);
  }
}

// mark is -1 for no mark, 1 for the check and 0 for the cross. The key is translated here, the
// value is shown as given.
void checklist_row(const LauncherTheme* th, const char* key, const char* value, int mark) {
  ImGui::TableNextRow();
  ImGui::TableSetColumnIndex(0);
  ImGui::TextColored(vec(th->text_muted), "%s", tr(key));
  ImGui::TableSetColumnIndex(1);
  ImGui::TextUnformatted(value);
  ImGui::TableSetColumnIndex(2);
  if (mark >= 0) state_mark(mark == 1, th);
}

}  // namespace

void state_mark(bool ok, const LauncherTheme* theme) {
  if (!theme) return;
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const float h = ImGui::GetTextLineHeight(), c = p.y + h * 0.5f;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // Two strokes meeting at the low point: with h = 20 they run from (3.2, c) down to (8, c + 5.2)
  // and up to (16.8, c - 5.2), where c is the middle of the line.
  if (ok) {
    const ImU32 col = colour(theme->good);
    dl->AddLine(ImVec2(p.x + 0.16f * h, c), ImVec2(p.x + 0.4f * h, c + 0.26f * h), col, 2);
    dl->AddLine(ImVec2(p.x + 0.4f * h, c + 0.26f * h), ImVec2(p.x + 0.84f * h, c - 0.26f * h), col, 2);
  } else {
    const ImU32 col = colour(theme->warn);
    dl->AddLine(ImVec2(p.x + 0.78f * h, c + 0.24f * h), ImVec2(p.x + 0.22f * h, c - 0.24f * h), col, 2);
    dl->AddLine(ImVec2(p.x + 0.22f * h, c + 0.24f * h), ImVec2(p.x + 0.78f * h, c - 0.24f * h), col, 2);
  }
  ImGui::Dummy(ImVec2(h, h));
}

void draw_verdict_block(LauncherModel* m, const LauncherTheme* th, float width) {
  if (!m || !th) return;
  // The selected disc's path or the model's own file path will do. Without either, disc_status is
  // not looked at and the block stays on the muted "No disc selected".
  const bool chosen = launcher_model_disc_path(m, launcher_model_disc_selected(m))[0] != 0 || m->rom_path[0];
  const char* text = "No disc selected";
  LauncherRgba tint = th->text_muted;
  const LauncherTexture* icon = &g_verdict_none;
  const LauncherRgba red = {0.945f, 0.322f, 0.322f, 1};
  if (chosen) {
    switch (m->disc_status) {
      case 1: text = "Disc verified", tint = th->good, icon = &g_verdict_ok; break;
      case 2: text = "Disc verified (warnings)", tint = th->warn, icon = &g_verdict_warn; break;
      case 3: text = "Disc verification failed", tint = red, icon = &g_verdict_bad; break;
      default: text = "Disc not recognized", tint = th->warn, icon = &g_verdict_none; break;
    }
  }
  text = tr(text);
  const float ih = 1.35f * ImGui::GetTextLineHeight();
  // Scales the icon to 1.35 text lines, keeping its aspect ratio; without a texture a square is
  // assumed for the centring.
  const float iw = present(*icon) ? ih * float(icon->width) / float(icon->height) : ih;
  const float total = iw + 6 + ImGui::CalcTextSize(text).x;
  const float x0 = ImGui::GetCursorPosX();
  ImGui::SetCursorPosX(x0 + (width - total > 0 ? (width - total) * 0.5f : 0));
  if (present(*icon)) ImGui::Image(ImTextureID(uintptr_t(icon->id)), ImVec2(iw, ih));
  else if (chosen) state_mark(m->disc_status == 1, th);
  else ImGui::Dummy(ImVec2(iw, ih));
  ImGui::SameLine(0, 6);
  ImGui::TextColored(vec(tint), "%s", text);
  ImGui::Dummy(ImVec2(0, 8));
  const int discs = launcher_model_disc_count(m);
  if (discs > 1) {
    ImGui::TextColored(vec(th->text_muted), "%s", tr("Disc Selection"));
    ImGui::Dummy(ImVec2(0, 4));
    const int selected = launcher_model_disc_selected(m);
    ImGui::SetNextItemWidth(width);
    // A selection outside the list shows an empty preview rather than asking for a label that is
    // not there.
    const char* preview = selected >= 0 && selected < discs ? launcher_model_disc_label(m, selected) : "";
    if (ImGui::BeginCombo("##disc_selection", preview)) {
      for (int i = 0; i < discs; i++) {
        const bool is_selected = i == selected;
        char item[64];
        // The index after "##" keeps the entries' IDs apart when two discs carry the same label.
        snprintf(item, sizeof(item), "%s##disc%d", launcher_model_disc_label(m, i), i);
        if (ImGui::Selectable(item, is_selected)) launcher_model_select_disc(m, i);
        if (is_selected) ImGui::SetItemDefaultFocus();
      }
      ImGui::EndCombo();
    }
    ImGui::Dummy(ImVec2(0, 10));
  }
  if (!ImGui::BeginTable("verdict_checklist", 3)) return;
  const float key_w = ImGui::CalcTextSize(tr("ISO header")).x + 18;
  // Sized for the translated "ISO header" plus 18, but at least 96: a text 70 wide gives 88 and so
  // 96, one 90 wide gives 108.
  ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed, key_w > 96 ? key_w : 96);
  ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
  ImGui::TableSetupColumn("m", ImGuiTableColumnFlags_WidthFixed, 28);
  const char* dash = "\xE2\x80\x94";
  if (!chosen) {
    checklist_row(th, "Serial", dash, -1);
    checklist_row(th, "Region", dash, -1);
    checklist_row(th, "ISO header", dash, -1);
    checklist_row(th, "SBI File", dash, -1);
  } else {
    checklist_row(th, "Serial", m->disc_serial[0] ? m->disc_serial : dash, m->disc_serial[0] ? 1 : 0);
    checklist_row(th, "Region", m->disc_region[0] ? m->disc_region : dash, m->disc_region[0] ? 1 : 0);
    checklist_row(th, "ISO header", m->disc_flag ? "OK" : "Mismatch", m->disc_flag ? 1 : 0);
    const int sbi = m->disc_extra_a;
    // 2 reads OK with a check, 1 reads Missing with a cross, and 0 reads N/A without a mark, since
    // a disc that needs no such file is not at fault.
    checklist_row(th, "SBI File", sbi == 2 ? "OK" : sbi == 1 ? "Missing" : "N/A", sbi == 2 ? 1 : sbi == 0 ? -1 : 0);
  }
  const bool tracks_ok = m->disc_identified != 0;
  if (m->netplay_enabled) {
    if (!chosen) {
      checklist_row(th, "Tracks", dash, -1);
    } else if (m->disc_extra_b > 0) {
      char count[16];
      snprintf(count, sizeof(count), "%d", m->disc_extra_b);
      checklist_row(th, "Tracks", count, tracks_ok ? 1 : 0);
    } else if (m->disc_note[0]) {
      checklist_row(th, "Tracks", dash, tracks_ok ? 1 : 0);
    }
  }
  ImGui::EndTable();
  // The reason goes below the table, where it can wrap over the full width; it is dropped once the
  // tracks are identified.
  if (m->netplay_enabled && chosen && m->disc_note[0] && !tracks_ok) {
    ImGui::Dummy(ImVec2(0, 4));
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    ImGui::TextColored(vec(th->warn), "%s", m->disc_note);
    ImGui::PopTextWrapPos();
  }
}

void draw_game_panel(LauncherModel* model, const LauncherTheme* theme, bool fill) {
  if (!model || !theme) return;
  // With fill the child takes all the space left, otherwise it grows with its content. The result
  // is ignored on purpose: the matching end call at the bottom is due even when the child is
  // clipped.
  const bool began = fill ? ImGui::BeginChild("game", ImVec2(0, 0), true)
                          : ui_compat::begin_auto_child("game", 0, true);
  (void)began;
  const float width = ImGui::GetContentRegionAvail().x;
  const ImGuiStyle& style = ImGui::GetStyle();
  // Visible height less the padding at top and bottom and the reserve. With 700 visible, padding 8
  // and a reserve of 294, 390 is left and the art is capped at 368; with 380 visible only 70 is
  // left and the art is skipped.
  const float avail = g_game_visible_h - 2 * style.WindowPadding.y - art_reserve(model, width);
  const float art = avail > 368 ? 368 : avail;
  if (art >= 96) {
    draw_box_art(theme, width, art);
    ImGui::Dummy(ImVec2(0, 10));
  }
  if (is_disc(model)) {
    draw_verdict_block(model, theme, width);
    draw_facts(model, theme);
    ImGui::Dummy(ImVec2(0, 10));
  } else {
    draw_headline(model, theme, width);
    draw_facts(model, theme);
  }
  draw_browse(model, theme, width);
  draw_notices(model, theme, width);
  if (fill) ImGui::EndChild();
  else ui_compat::end_auto_child();
}

// The size is taken from the static array because out is only a pointer here, whatever its
// declared bound.
void game_panel_builtin_button_rect_for_tests(float out[4]) { memcpy(out, s_builtin_rect, sizeof(s_builtin_rect)); }

void panel_game_draw(LauncherModel* model, const LauncherTheme* theme) { draw_game_panel(model, theme, g_game_fill_h); }
