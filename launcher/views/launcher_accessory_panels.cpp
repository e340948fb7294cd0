// launcher/views/launcher_accessory_panels.cpp
//
// Every change goes through the model's accessory calls, which write the accessory files at
// once; the panels keep only the solar sensor's two text editors between frames.
#include "launcher/views/launcher_accessory_panels.h"

#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "launcher/launcher_accessories.h"
#include "launcher/launcher_i18n.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_theme.h"
#include "launcher/views/launcher_pick_requests.h"
#include "launcher/views/launcher_views.h"
#include "launcher/views/ui_compat.h"

// Text editors for the postal code (15 characters at most) and the country (7), each with a flag
// that says whether its row is in edit mode. They sit outside the panel because ImGui redraws
// everything each frame and a half-typed value must survive until Save or Cancel. text_row fills a
// buffer from the stored setting when Edit is pressed, so its content means nothing while its flag
// is false.
char s_zip_buf[16];
bool s_zip_editing = false;
char s_cc_buf[8];
bool s_cc_editing = false;

// Indexed by what port_kind returns, so an entry's position must equal its kind. A null body marks
// a port with nothing to draw: avail_tpak and panel_tpak_draw skip it, while draw_pak_card still
// draws its heading.
const PakKind kPakKinds[2] = {{0, "None", nullptr}, {1, "Transfer Pak", pak_body_transfer}};

namespace {

const char* tr(const char* text) { return launcher_i18n_text(text); }
ImVec4 vec(const LauncherRgba& c) { return ImVec4(c.r, c.g, c.b, c.a); }

// Finds the file name by moving past each '/' or '\\', so both path styles work: "roms/gb\\red.gb"
// gives "red.gb". Null gives an empty string, and so does a path that ends in a separator. The
// result points into the argument and lives no longer than it does.
const char* last_component(const char* path) {
  const char* name = path ? path : "";
  for (const char* c = name; *c; c++)
    if (*c == '/' || *c == '\\') name = c + 1;
  return name;
}

// Reduces the model's on/off pak state to an index into kPakKinds; a third kind of pak would need
// more than this boolean.
int port_kind(const LauncherModel* m, int port) { return launcher_model_tpak_enabled(m, port) ? 1 : 0; }

// Edits the text with Save and Cancel beside it, or shows it with Edit at the right edge.
void text_row(const LauncherTheme* th, const char* label, const char* value, const char* empty_text, char* buf,
              size_t size, bool* editing, const char* field_id, float min_width, const char* save_id,
              const char* cancel_id, const char* edit_id, LauncherModel* m,
              void (*commit)(LauncherModel*, const char*)) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(vec(th->text_muted), "%s", tr(label));
  ImGui::SameLine(0, th->space_m);
  const float right = ImGui::GetWindowContentRegionMax().x;
  if (*editing) {
    // The field takes what the two 78-pixel buttons (156 together) and the two gaps leave. With
    // 300 pixels available and a gap of 8 it is 300 - 156 - 16 = 128 wide; in a narrow column
    // min_width wins and the buttons are pushed further right.
    float w = ImGui::GetContentRegionAvail().x - 156 - 2 * th->space_s;
    ImGui::SetNextItemWidth(w < min_width ? min_width : w);
    // With EnterReturnsTrue the call reports true on Enter and not on each keystroke, so typing
    // alone stores nothing.
    const bool enter = ImGui::InputText(field_id, buf, size, ImGuiInputTextFlags_EnterReturnsTrue);
    ImGui::SameLine(0, th->space_s);
    const bool save = ImGui::Button(tr(save_id), ImVec2(78, 28));
    ImGui::SameLine(0, th->space_s);
    const bool cancel = ImGui::Button(tr(cancel_id), ImVec2(78, 28));
    // Enter and Save both pass the buffer to the model. Cancel just leaves edit mode; the
    // abandoned text is overwritten the next time Edit is pressed.
    if (enter || save) {
      commit(m, buf);
      *editing = false;
    } else if (cancel) {
      *editing = false;
    }
    return;
  }
  if (value[0]) ImGui::TextColored(vec(th->text_primary), "%s", value);
  else ImGui::TextColored(vec(th->text_muted), "%s", empty_text);
  ImGui::SameLine(right - 78);
  if (ImGui::Button(tr(edit_id), ImVec2(78, 28))) {
    // Editing starts from the stored value, cut to the buffer's size if it is longer. The field
    // itself appears on the next frame, because the editing branch above has already been passed.
    snprintf(buf, size, "%s", value);
    *editing = true;
  }
}

}  // namespace

bool avail_identity(const LauncherModel* model) { return model && model->descriptor.identity_offered; }

void panel_identity_draw(LauncherModel* model, const LauncherTheme* theme) {
  if (!model || !theme) return;
  ui_compat::begin_auto_child("identity", 0, true);
  eyebrow_tracked(tr("ONLINE"));
  ImGui::TextUnformatted(tr("Player name"));
  ImGui::SetNextItemWidth(-1);
  // ImGui edits the settings array in place, so there is no separate commit step; sizeof keeps the
  // text and its NUL inside the array. An empty name shows the hint instead.
  ImGui::InputTextWithHint("##identity_name", tr("console default"), model->settings.identity,
                           sizeof(model->settings.identity));
  // The tooltip belongs to the item drawn last, so it has to follow the input field directly.
  ui_compat::item_tooltip("The name other players see online (the console nickname). Leave empty for the default.");
  if (model->descriptor.identity_text && model->descriptor.identity_text[0]) {
    ImGui::Dummy(ImVec2(0, 4));
    ImGui::PushStyleColor(ImGuiCol_Text, vec(theme->text_muted));
    ImGui::TextWrapped("%s", model->descriptor.identity_text);
    ImGui::PopStyleColor();
  }
  ui_compat::end_auto_child();
}

// The panel is worth showing when the game offers the pak and at least one port has a pak with a
// body to draw. This is the same test panel_tpak_draw uses to pick its cards.
bool avail_tpak(const LauncherModel* model) {
  if (!model || !model->descriptor.tpak_offered) return false;
  const int ports = launcher_model_pak_ports(model);
  for (int p = 0; p < ports; p++)
    if (kPakKinds[port_kind(model, p)].body) return true;
  return false;
}

void panel_tpak_draw(LauncherModel* model, const LauncherTheme* theme) {
  if (!model || !theme) return;
  // Collects the ports that have a card, four at most to match the array. The layout below works
  // on positions in this list, so unplugged ports leave no holes in the grid.
  int shown[4], n = 0;
  const int ports = launcher_model_pak_ports(model);
  for (int p = 0; p < ports && n < 4; p++)
    if (kPakKinds[port_kind(model, p)].body) shown[n++] = p;
  if (n == 0) return;
  const float g = theme->space_m, w = ImGui::GetContentRegionAvail().x;
  // Counts the columns of at least 300 pixels that fit; adding one gap to the width makes up for
  // the last column having none after it. With w = 640 and g = 12 this is 652 / 312, so 2 columns,
  // each (640 - 12) / 2 = 314 wide. The count is then kept between 1 and the number of cards, so a
  // single card takes the whole row.
  int d = int((w + g) / (300 + g));
  if (d < 1) d = 1;
  if (d > n) d = n;
  float card = (w - float(d - 1) * g) / float(d);
  if (card < 1) card = w;
  for (int i = 0; i < n; i++) {
    if (i > 0) {
      // Card i starts a new row when i is a multiple of d; otherwise it continues on the current
      // line. With d = 2, cards 0 and 1 share a row and card 2 opens the next.
      if (i % d == 0) ImGui::Dummy(ImVec2(0, g));
      else ImGui::SameLine(0, g);
    }
    draw_pak_card(model, theme, shown[i], card);
  }
}

// Draws one port's card: a transparent outer child, a bordered inner one, a heading and the body
// of the port's pak kind. Port numbers count from 0 here and from 1 in the heading.
void draw_pak_card(LauncherModel* model, const LauncherTheme* theme, int port, float width) {
  if (!model || !theme) return;
  const PakKind& kind = kPakKinds[port_kind(model, port)];
  char outer[16], inner[16];
  // The port goes into both child names so that cards drawn side by side don't share an ImGui ID.
  snprintf(outer, sizeof(outer), "pk%d", port);
  snprintf(inner, sizeof(inner), "pak%d", port);
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  ui_compat::begin_auto_child(outer, width, false);
  // The background colour is read when the child begins, so popping it here keeps the transparency
  // to the outer child and gives the inner one the normal background.
  ImGui::PopStyleColor();
  ui_compat::begin_auto_child(inner, width, true);
  ImGui::PushID(port);
  char heading[64];
  snprintf(heading, sizeof(heading), "%s %d - %s", tr("PLAYER"), port + 1, tr(kind.label));
  // Upper-cases ASCII letters only. The bytes of a multi-byte UTF-8 character fall outside a to z,
  // so translated text passes through undamaged.
  for (char* c = heading; *c; c++)
    if (*c >= 'a' && *c <= 'z') *c = char(*c - 'a' + 'A');
  eyebrow_tracked(heading);
  if (kind.body) kind.body(model, theme, port);
  ImGui::PopID();
  ui_compat::end_auto_child();
  ui_compat::end_auto_child();
}

void pak_kind_picker(LauncherModel* model, int port, float width) {
  if (!model) return;
  ImGui::PushID("pak");
  const int current = port_kind(model, port);
  ImGui::SetNextItemWidth(width);
  if (ImGui::BeginCombo("##pakkind", tr(kPakKinds[current].label))) {
    for (const PakKind& k : kPakKinds) {
      // The model offers a toggle rather than a setter, so picking the kind already in use must do
      // nothing; otherwise it would unplug the pak. With two kinds, picking the other one is
      // exactly one toggle.
      if (ImGui::Selectable(tr(k.label), k.kind == current) && k.kind != current)
        launcher_model_toggle_tpak(model, port);
    }
    ImGui::EndCombo();
  }
  ImGui::PopID();
}

void pak_body_transfer(LauncherModel* model, const LauncherTheme* theme, int port) {
  // The settings and info arrays are indexed by port below, so a port outside 0 to 3 is refused
  // before any access.
  if (!model || !theme || port < 0 || port > 3) return;
  const ImVec2 origin = ImGui::GetCursorPos();
  const float avail = ImGui::GetContentRegionAvail().x;
  // The card's content is at most 420 wide. The picture (88) and its gap (12) take 100 of that,
  // and the buttons get the rest but never less than 80. With 500 available, bw is 320 and text_w
  // 288, the 32 being the cartridge icon and its margin.
  const float wp = avail < 420 ? avail : 420;
  const float bw = wp - 100 > 80 ? wp - 100 : 80;
  const float text_w = bw - 32;
  const float x1 = origin.x + 88 + 12;
  image_fit(g_tpak, 88, 112);
  const char* rom = model->settings.tpak_rom_paths[port];
  const bool cart = rom[0] != 0;
  const VexlinLauncherCPakInfo& info = model->tpak_info[port];
  const bool inspected = cart && model->tpak_inspected[port];
  // Picks the cartridge picture. Index 0 serves when the slot is empty, the file has not been
  // inspected or its kind is outside 1 to 4, which also keeps the index in range.
  const int k = inspected && info.kind >= 1 && info.kind <= 4 ? info.kind : 0;
  ImGui::SetCursorPos(ImVec2(x1, origin.y));
  image_fit(g_cart[k], 28, 28);
  char line[128], shown[128];
  ImGui::SetCursorPos(ImVec2(x1 + 32, origin.y + 2));
  if (cart) {
    // Prefers the title read from the cartridge and falls back to the file name when there was no
    // inspection or the title is empty.
    snprintf(line, sizeof(line), "%s", inspected && info.title[0] ? info.title : last_component(rom));
    elide_left(line, text_w, shown, sizeof(shown));
    ImGui::TextColored(vec(theme->text_primary), "%s", shown);
  } else {
    elide_left(tr("Empty"), text_w, shown, sizeof(shown));
    ImGui::TextColored(vec(theme->text_muted), "%s", shown);
  }
  ImGui::SetCursorPos(ImVec2(x1 + 32, origin.y + 2 + ImGui::GetTextLineHeight() + 4));
  // The second line goes from least to most known: no cartridge, no owner name, owner with ID,
  // owner alone. An owner_id of 0 counts as absent and is not printed.
  if (!cart) snprintf(line, sizeof(line), "%s", tr("No cartridge"));
  else if (!inspected || !info.owner_name[0]) snprintf(line, sizeof(line), "%s", tr("No save data"));
  else if (info.owner_id) snprintf(line, sizeof(line), "%s  \xC2\xB7  ID %u", info.owner_name, unsigned(info.owner_id));
  else snprintf(line, sizeof(line), "%s", info.owner_name);
  elide_left(line, text_w, shown, sizeof(shown));
  ImGui::TextColored(vec(theme->text_muted), "%s", shown);

  ImGui::SetCursorPos(ImVec2(x1, origin.y + 48));
  if (ImGui::Button(tr(cart ? "Change cartridge..." : "Insert cartridge..."), ImVec2(bw, 28))) {
    ui_pick_file(model, "Select Game Boy cartridge", {"*.gb", "*.gbc"}, "Game Boy cartridge (.gb .gbc)",
                 [model, port](const char* path) {
                   if (!path) return;
                   if (!pick_path_fits(model, path, sizeof(model->settings.tpak_rom_paths[0]),
                                       "That cartridge's path is too long."))
                     return;
                   launcher_model_set_tpak_rom(model, port, path);
                 });
  }
  if (cart) {
    ImGui::SetCursorPos(ImVec2(x1, origin.y + 80));
    if (ImGui::Button(tr("Remove"), ImVec2(bw, 26))) {
      launcher_model_clear_tpak(model, port);
      // The pak stays plugged in, now without a cartridge.
      if (!launcher_model_tpak_enabled(model, port)) launcher_model_toggle_tpak(model, port);
    }
  }
  // Moves below the 112-pixel picture with 10 to spare. The items above were placed by absolute
  // position, so the flow has to be set again here, with or without a cartridge.
  ImGui::SetCursorPos(ImVec2(origin.x, origin.y + 122));
  if (!cart) return;
  ImGui::TextColored(vec(theme->text_muted), "%s", tr("Battery save"));
  const char* save = model->settings.tpak_save_paths[port];
  char save_line[160];
  elide_left(save[0] ? last_component(save) : tr("Default (runtime chooses)"), wp, save_line, sizeof(save_line));
  ImGui::TextUnformatted(save_line);
  const float half = (wp - theme->space_s) / 2;
  if (ImGui::Button(tr("Browse save..."), ImVec2(half, 26))) {
    ui_pick_file(model, "Select battery save", {"*.srm"}, "Game Boy battery save (.srm)",
                 [model, port](const char* path) {
                   if (!path) return;
                   if (!pick_path_fits(model, path, sizeof(model->settings.tpak_save_paths[0]),
                                       "That battery save's path is too long."))
                     return;
                   launcher_model_set_tpak_save(model, port, path);
                 });
  }
  ImGui::SameLine(0, theme->space_s);
  // An empty path is the stored form of "default"; the line above the buttons then shows the
  // default text instead of a file name.
  if (ImGui::Button(tr("Use default"), ImVec2(half, 26))) launcher_model_set_tpak_save(model, port, "");
}

bool avail_solar(const LauncherModel* model) { return model && model->descriptor.solar_offered; }

void panel_solar_draw(LauncherModel* model, const LauncherTheme* theme) {
  if (!model || !theme) return;
  ui_compat::begin_auto_child("solar", 0, true);
  eyebrow_tracked(tr("SOLAR SENSOR"));
  const LauncherSettings& s = model->settings;
  // Read once, before the buttons. A click on Live or Fixed changes the model, but this frame
  // finishes with the old form and the next one draws the new.
  const bool live = s.solar_source == 0;
  const float right = ImGui::GetWindowContentRegionMax().x;
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(vec(theme->text_muted), "%s", tr("Light source"));
  ImGui::SameLine(right - 2 * 96 - theme->space_s);
  if (ImGui::Button(live ? "Live \xE2\x9C\x93##solar_live" : "Live##solar_live", ImVec2(96, 28)))
    launcher_model_set_solar_source(model, 0);
  ui_compat::item_tooltip("Read the current sunlight where you are.");
  ImGui::SameLine(0, theme->space_s);
  if (ImGui::Button(live ? "Fixed##solar_fixed" : "Fixed \xE2\x9C\x93##solar_fixed", ImVec2(96, 28)))
    launcher_model_set_solar_source(model, 1);
  ui_compat::item_tooltip("Hold a chosen level. Makes no network request.");
  ImGui::Dummy(ImVec2(0, 4));
  if (!live) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(vec(theme->text_muted), "%s", tr("Level"));
    ImGui::SameLine(right - 200);
    ImGui::SetNextItemWidth(200);
    // The slider works on a copy, so a change reaches the settings only through the model's call.
    int step = s.solar_manual_step;
    if (ImGui::SliderInt("##solarlevel", &step, 0, 8, "%d / 8")) launcher_model_set_solar_manual_step(model, step);
    // The fixed level needs none of the live settings below, so the panel ends here and must close
    // its own child before returning.
    ui_compat::end_auto_child();
    return;
  }
  text_row(theme, "Postal code", s.solar_zip, "(not set \xE2\x80\x94 sensor stays dark)", s_zip_buf, sizeof(s_zip_buf),
           &s_zip_editing, "##solarzip", 80, "Save", "Cancel", "Edit", model, launcher_model_set_solar_zip);
  ImGui::Dummy(ImVec2(0, 4));
  // The "##cc" suffixes keep these buttons' IDs apart from the postal code row's, since both rows
  // can be in edit mode at once in the same child.
  text_row(theme, "Country", s.solar_country, "us", s_cc_buf, sizeof(s_cc_buf), &s_cc_editing, "##solarcc", 60,
           "Save##cc", "Cancel##cc", "Edit##cc", model, launcher_model_set_solar_country);
  ImGui::Dummy(ImVec2(0, 4));
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(vec(theme->text_muted), "%s", tr("Full sun"));
  ImGui::SameLine(right - 200);
  ImGui::SetNextItemWidth(200);
  // A stored value of 0 or less counts as unset and shows as 900. That default is not written back
  // until the player moves the slider.
  int full = s.solar_full_sun > 0 ? s.solar_full_sun : 900;
  if (ImGui::SliderInt("##solarfullsun", &full, 300, 1200, "%d W/m\xC2\xB2")) launcher_model_set_solar_full_sun(model, full);
  ui_compat::item_tooltip("Irradiance that reads as a full gauge. Lower it in winter or at high latitude.");
  ui_compat::end_auto_child();
}
