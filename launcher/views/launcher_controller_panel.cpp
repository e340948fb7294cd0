// launcher/views/launcher_controller_panel.cpp
//
// The dashboard's controller panel: one card per seat (tabs choose the seat when there are more
// than one) with the pad picture, the pad-mode buttons, the input-source combo, "Configure" and
// the connection dot; a controller-pak card beside or below it on consoles with paks. The
// source combo's entries are built here for the configuration view too. Pads are listed by GUID
// so that a pad the PlayStation store remembers stays choosable while unplugged, and a pad that
// another seat already plays is shown but cannot be chosen twice.
#include <SDL.h>
#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "launcher/binds/launcher_binds.h"
#include "launcher/launcher_accessories.h"
#include "launcher/launcher_i18n.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_sources.h"
#include "launcher/views/launcher_accessory_panels.h"
#include "launcher/views/launcher_controls.h"
#include "launcher/views/launcher_controls_common.h"
#include "launcher/views/launcher_views.h"
#include "launcher/views/ui_compat.h"

using controls::note_item;
using controls::vec;

namespace {

// Zero-based seat whose card is on screen, kept between frames. The setter at the end of the code
// stores a value unchecked, so the range is enforced when the panel is drawn.
int s_player_tab = 0;

// Rows for a profile without pad modes of its own. The ids matter beyond the labels:
// draw_pad_picture shows the digital pad for 2, and draw_pad_modes greys out 1 for a plain
// keyboard seat.
const LauncherPadMode kDefaultPadModes[2] = {{1, "Analog", 0}, {2, "D-Pad", 0}};

// Clamps to 0..7 before the result indexes the per-seat arrays, so -1 becomes 0 and 12 becomes 7.
int seat_of(int seat) { return seat < 0 ? 0 : seat > 7 ? 7 : seat; }

// Null text is copied as an empty string, and text that is too long is cut to size - 1 characters
// plus the terminator.
void copy_text(char* out, size_t size, const char* text) { snprintf(out, size, "%s", text ? text : ""); }

// The seat the local player holds in a netplay match, 1-based (1 when nothing says otherwise).
int local_netplay_seat(const LauncherModel* model) {
  VexlinLauncherCNetplayCallbacks* np = model->descriptor.netplay;
  if (!np) return 1;
  // Match info is tried first, then a member with our name, then seat 1. The block is read as raw
  // bytes and only its first two 32-bit values count: the first must be nonzero and the second is
  // a zero-based seat, so 1 and 2 give player 3. Zeroing the block beforehand makes an unwritten
  // one fail the test.
  if (np->get_match_info) {
    alignas(8) unsigned char block[248];
    memset(block, 0, sizeof(block));
    if (np->get_match_info(np->user, block)) {
      int32_t head[2];
      memcpy(head, block, sizeof(head));
      if (head[0] != 0 && head[1] >= 0) return head[1] + 1;
    }
  }
  // The name from the settings wins over the host's default name. The comparison is exact and
  // stops at the first match, so of two members with the same name the earlier one is taken. A
  // negative position falls back to the index in the member list.
  const char* local = model->settings.netplay_name;
  if (!local[0] && np->default_player_name) local = np->default_player_name(np->user);
  if (local && local[0] && np->member_count && np->get_member) {
    int n = np->member_count(np->user);
    for (int i = 0; i < n; i++) {
      VexlinLauncherCNetplayMember member;
      memset(&member, 0, sizeof(member));
      if (!np->get_member(np->user, i, &member)) continue;
      if (member.name[0] && strcmp(member.name, local) == 0) return (member.position >= 0 ? member.position : i) + 1;
    }
  }
  if (np->is_host) (void)np->is_host(np->user);
  return 1;
}

// The source is stored first because the pad-profile calls receive just the model and a seat, not
// the chosen entry. The SNES call takes a one-based seat, unlike the others here. Profiles other
// than these three need no step after the source is set.
void apply_pad_choice(LauncherModel* model, int seat, const ControllerSourceEntry& e) {
  launcher_model_set_source(model, seat, 2, e.instance_id, e.name, e.guid);
  if (controls::profile_is(model, "psx")) {
    launcher_binds_apply_psx_pad_profile(model, seat);
    launcher_binds_refresh(model);
  } else if (controls::profile_is(model, "n64")) {
    launcher_binds_refresh(model);
  } else if (controls::profile_is(model, "snes")) {
    launcher_binds_apply_snes_pad_profile(model, seat + 1);
    launcher_binds_refresh(model);
  }
}

void draw_pad_picture(const LauncherModel* model, int seat) {
  const LauncherSystemProfile* p = model->profile;
  const LauncherTexture* tex = &g_pad;
  // The analog and digital pictures are considered when the profile has an analog image; otherwise
  // the general pad picture stays. Mode 2 gives the digital picture for whatever source the seat
  // has, while a keyboard gives it just where the profile has no mode table.
  if (p && p->pad_image_analog) {
    const bool keyboard = model->settings.sources[seat] == 1;
    if ((keyboard && !p->pad_modes) || model->settings.pad_modes[seat] == 2) tex = &g_pad_digital;
    else tex = &g_pad_analog;
  }
  const float avail = ImGui::GetContentRegionAvail().x;
  if (tex->id != 0 && tex->width > 0 && tex->height > 0) {
    // Fits the picture into a 120 by 78 box with its proportions kept, using the smaller of the
    // two ratios. A 240 by 200 texture has ratios 0.5 and 0.39, so it is drawn about 94 by 78.
    // Smaller textures are enlarged in the same way.
    float scale = 120.0f / float(tex->width);
    if (78.0f / float(tex->height) < scale) scale = 78.0f / float(tex->height);
    const float w = float(tex->width) * scale, h = float(tex->height) * scale;
    if (avail - w > 0) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (avail - w) / 2);
    ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(tex->id)), ImVec2(w, h), ImVec2(0, 0),
                 ImVec2(1, 1));
  } else {
    // Without a usable texture the full box is still reserved, so the controls below do not move
    // up against the title.
    if (avail - 120 > 0) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (avail - 120) / 2);
    ImGui::Dummy(ImVec2(120, 78));
  }
  ImGui::Dummy(ImVec2(0, 6));
}

void draw_pad_modes(LauncherModel* model, const LauncherTheme& th, int seat) {
  if (!model->descriptor.pad_mode_offered || !model->descriptor.pad_mode_split_offered) return;
  const LauncherSystemProfile* p = model->profile;
  // The table and the count must both be usable before the profile's rows replace the two
  // defaults; the count is then capped at eight buttons.
  const LauncherPadMode* rows = p && p->pad_modes && p->pad_mode_count > 0 ? p->pad_modes : kDefaultPadModes;
  int n = p && p->pad_modes && p->pad_mode_count > 0 ? p->pad_mode_count : 2;
  if (n > 8) n = 8;
  // A keyboard seat loses the row with id 1 when the profile has no mode table. A profile that
  // brings its own table keeps its rows enabled for the keyboard too.
  const bool keyboard_plain = model->settings.sources[seat] == 1 && !(p && p->pad_modes);
  // Shares the width after taking out the n - 1 gaps of 4 pixels: two buttons in 200 pixels get 98
  // each. The item spacing pushed next must stay equal to that 4, or the row no longer fills the
  // width exactly.
  const float w = (ImGui::GetContentRegionAvail().x - float(n - 1) * 4) / float(n);
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4, ImGui::GetStyle().ItemSpacing.y));
  for (int i = 0; i < n; i++) {
    if (i > 0) ImGui::SameLine();
    ImGui::PushID(i);
    const bool current = rows[i].id == model->settings.pad_modes[seat];
    const bool disabled = keyboard_plain && rows[i].id == 1;
    // Disabled is tested before current, so a stored mode 1 on a plain keyboard seat looks muted
    // instead of selected.
    if (disabled) controls::push_button_colours(th.control, th.control, th.control, th.text_muted);
    else if (current) controls::push_button_colours(th.accent, th.accent, th.accent, th.on_accent);
    else controls::push_button_colours(th.control, th.control_hover, th.accent, th.text_primary);
    if (disabled) ImGui::BeginDisabled();
    if (ImGui::Button(launcher_i18n_text(rows[i].label), ImVec2(w, 28))) launcher_model_set_pad_mode(model, seat, rows[i].id);
    if (disabled) ImGui::EndDisabled();
    char key[64];
    // The key is built from the untranslated label, so it stays the same when the interface
    // language changes.
    snprintf(key, sizeof(key), "mode:%s%s", rows[i].label, disabled ? " [disabled]" : current ? " [current]" : "");
    note_item(key);
    controls::pop_button_colours();
    ImGui::PopID();
  }
  ImGui::PopStyleVar();
  ImGui::Dummy(ImVec2(0, 6));
}

// "connected" says a source is assigned; a gamepad source whose controller is not plugged in
// says so instead, in the warning colour, since that seat has no input at all.
void draw_connection(const LauncherModel* model, const LauncherTheme& th, int seat, float half) {
  const ControllerSeatState state = controller_seat_state(model, seat, g_pads, g_pad_count);
  const bool assigned = state == kSeatConnected;
  const char* text = launcher_i18n_text(state == kSeatConnected          ? "connected"
                                        : state == kSeatControllerMissing ? "controller missing"
                                                                          : "not assigned");
  const ImVec2 text_size = ImGui::CalcTextSize(text);
  // The group is a 10 pixel dot, an 8 pixel gap and the text. With half at 150 and text 60 wide,
  // the group is 78 and starts 36 pixels in. Text too wide for the space starts at the left edge
  // instead of running out over the Configure button.
  const float group = 10 + 8 + text_size.x;
  ImVec2 origin = ImGui::GetCursorScreenPos();
  float x = origin.x + (half - group) / 2;
  if (x < origin.x) x = origin.x;
  const float line = ImGui::GetTextLineHeight();
  const float y = origin.y + (32 - line) / 2;
  ImDrawList* draw = ImGui::GetWindowDrawList();
  const LauncherRgba& colour = assigned ? th.good : state == kSeatControllerMissing ? th.warn : th.text_muted;
  const ImVec2 centre(x + 5, y + line / 2);
  // Filled against outlined keeps the connected state readable without relying on colour.
  if (assigned) draw->AddCircleFilled(centre, 5, controls::u32(colour));
  else draw->AddCircle(centre, 5, controls::u32(colour), 0, 1.5f);
  draw->AddText(ImVec2(x + 18, y), controls::u32(colour), text);
  // Draw-list calls do not advance the ImGui cursor, so this reserves the space and gives the
  // layout an item. Its height of 32 matches the Configure button on the same row.
  ImGui::Dummy(ImVec2(half, 32));
  char key[48];
  snprintf(key, sizeof(key), "state:%s", text);
  note_item(key);
}

}  // namespace

// Swaps SDL's names for the select, stick and shoulder buttons for PlayStation-style ones and
// passes other names through. An index SDL has no name for gives "button", so callers need no null
// check.
const char* settings_pad_button_label(int button) {
  const char* name = SDL_GameControllerGetStringForButton(SDL_GameControllerButton(button));
  if (!name || !name[0]) return "button";
  if (strcmp(name, "back") == 0) return "select";
  if (strcmp(name, "leftstick") == 0) return "l3";
  if (strcmp(name, "rightstick") == 0) return "r3";
  if (strcmp(name, "leftshoulder") == 0) return "l1";
  if (strcmp(name, "rightshoulder") == 0) return "r1";
  return name;
}

// Turns a stored binding code into text by range: 0 or less is unbound, 1 to 99 is a button index
// plus one, 100 to 999 is an axis with a direction, and 1000 upwards is a button mask offset by
// 1000. Output is cut to the caller's buffer.
void settings_pad_label(int code, char* out, size_t size) {
  if (!out || size == 0) return;
  char text[96] = "";
  if (code <= 0) {
    copy_text(text, sizeof(text), "(unbound)");
  } else if (code < 100) {
    copy_text(text, sizeof(text), settings_pad_button_label(code - 1));
  } else if (code < 1000) {
    // Two codes belong to each axis, the odd one being the positive direction. Code 100 is axis 0
    // minus, 101 is axis 0 plus, and 105 gives 52 - 50 = 2, so "rightx+".
    const char* axis = SDL_GameControllerGetStringForAxis(SDL_GameControllerAxis(code / 2 - 50));
    snprintf(text, sizeof(text), "%s%c", axis && axis[0] ? axis : "axis", (code & 1) ? '+' : '-');
  } else {
    // Each set bit is a button index: 1003 leaves 3, bits 0 and 1, and reads "a + b". Code 1000
    // leaves no bits and ends up as "(unbound)".
    const unsigned bits = unsigned(code - 1000);
    size_t used = 0;
    for (int i = 0; i < 32; i++) {
      if (!(bits & (1u << i))) continue;
      const char* name = settings_pad_button_label(i);
      int n = snprintf(text + used, sizeof(text) - used, "%s%s", used ? " + " : "", name);
      if (n < 0) break;
      used += size_t(n);
      // snprintf returns the length it wanted to write, not what fitted. Without this stop, used
      // could pass the buffer size and the next size subtraction would wrap round to a huge value.
      if (used >= sizeof(text) - 1) {
        used = sizeof(text) - 1;
        break;
      }
    }
    if (used == 0) copy_text(text, sizeof(text), "(unbound)");
  }
  snprintf(out, size, "%s", text);
}

// Fills out, which must have room for kControllerSourceMax entries, and returns the number
// written. The order is pads from the PlayStation store, then the seat's own pad if the store
// lacks it, then the remaining plugged-in pads. A missing pad list counts as empty.
int controller_source_list_build(const LauncherModel* model, int seat, const LauncherGamepad* pads, int pad_count,
                                 ControllerSourceEntry* out) {
  if (!model || !out) return 0;
  seat = seat_of(seat);
  if (!pads || pad_count < 0) pad_count = 0;
  int n = 0;
  // The GUID is the identity of an entry, so two controllers that report the same GUID share one
  // row, and the first one found supplies its instance id.
  auto listed = [&](const char* guid) {
    for (int i = 0; i < n; i++)
      if (strcmp(out[i].guid, guid) == 0) return true;
    return false;
  };
  auto connected_pad = [&](const char* guid, int limit) -> const LauncherGamepad* {
    for (int i = 0; i < pad_count && i < limit; i++)
      if (strcmp(pads[i].guid, guid) == 0) return &pads[i];
    return nullptr;
  };
  if (controls::profile_is(model, "psx")) {
    const int known = launcher_binds_psx_known_count();
    for (int k = 0; k < known && n < kControllerSourceMax; k++) {
      ControllerSourceEntry e{};
      if (!launcher_binds_psx_known_at(k, e.guid, sizeof(e.guid), e.name, sizeof(e.name))) continue;
      if (!e.guid[0] || listed(e.guid)) continue;
      if (const LauncherGamepad* pad = connected_pad(e.guid, 8)) {
        e.connected = true;
        e.instance_id = pad->instance_id;
        // A plugged-in pad's own name replaces the stored one, unless the stored name is custom or
        // the pad reports nothing better than "Gamepad".
        if (!launcher_binds_psx_name_is_custom(e.guid) && pad->name[0] && strcmp(pad->name, "Gamepad") != 0)
          copy_text(e.name, sizeof(e.name), pad->name);
      }
      out[n++] = e;
    }
    const char* own = model->settings.pad_guids[seat];
    // Keeps the seat's current pad choosable when the store does not know it and it may be
    // unplugged. In that case the instance id and the name come from what the model last held for
    // the seat.
    if (model->settings.sources[seat] == 2 && own[0] && !listed(own) && n < kControllerSourceMax) {
      ControllerSourceEntry e{};
      copy_text(e.guid, sizeof(e.guid), own);
      const LauncherGamepad* pad = connected_pad(own, pad_count);
      e.instance_id = pad ? pad->instance_id : model->pad_instance_ids[seat];
      e.connected = pad != nullptr;
      copy_text(e.name, sizeof(e.name), model->pad_names[seat]);
      out[n++] = e;
    }
  }
  for (int i = 0; i < pad_count && n < kControllerSourceMax; i++) {
    // Pads without a GUID are left out, since they could not be told apart or matched to a seat
    // later.
    if (!pads[i].guid[0] || listed(pads[i].guid)) continue;
    ControllerSourceEntry e{};
    copy_text(e.guid, sizeof(e.guid), pads[i].guid);
    copy_text(e.name, sizeof(e.name), pads[i].name);
    e.instance_id = pads[i].instance_id;
    e.connected = true;
    out[n++] = e;
  }
  // Runs last so that names from the three stages above get the same fallback for an empty or
  // generic name.
  for (int i = 0; i < n; i++)
    if (!out[i].name[0] || strcmp(out[i].name, "Gamepad") == 0) copy_text(out[i].name, sizeof(out[i].name), "Controller");
  return n;
}

// Looks at visible seats alone, so a pad assigned to a hidden seat can still be chosen. The asking
// seat is skipped, otherwise its own current pad would be greyed out. An entry without a GUID is
// never reported as taken.
bool controller_source_taken(const LauncherModel* model, int seat, const ControllerSourceEntry& entry) {
  if (!model || !entry.guid[0]) return false;
  const int visible = launcher_model_visible_player_count(model);
  for (int other = 0; other < visible && other < 8; other++) {
    if (other == seat) continue;
    if (model->settings.sources[other] == 2 && strcmp(model->settings.pad_guids[other], entry.guid) == 0) return true;
  }
  return false;
}

ControllerSeatState controller_seat_state(const LauncherModel* model, int seat, const LauncherGamepad* pads,
                                          int pad_count) {
  if (!model) return kSeatNotAssigned;
  seat = seat_of(seat);
  const int source = model->settings.sources[seat];
  // Source 0 is none, 1 the keyboard and 2 a gamepad. A source other than a gamepad counts as
  // connected without a look at the pads.
  if (source <= 0) return kSeatNotAssigned;
  if (source != 2) return kSeatConnected;
  // Tested before the GUID, so a gamepad seat with no particular pad chosen still reads as missing
  // while nothing is plugged in.
  if (!pads || pad_count <= 0) return kSeatControllerMissing;
  const char* guid = model->settings.pad_guids[seat];
  if (!guid[0]) return kSeatConnected;  // the host seats whichever controller comes first
  for (int i = 0; i < pad_count; i++)
    if (strcmp(pads[i].guid, guid) == 0) return kSeatConnected;
  return kSeatControllerMissing;
}

// Draws the rows of the source list into a combo or window the caller has already opened, and
// applies a click at once.
void draw_source_selectables(LauncherModel* model, int seat) {
  if (!model) return;
  seat = seat_of(seat);
  // This is a reference to the live settings, not a copy, so rows drawn later in the same frame
  // see a change made by an earlier row's click.
  const LauncherSettings& s = model->settings;
  const bool psx = controls::profile_is(model, "psx");
  if (ImGui::Selectable(launcher_i18n_text("None"), s.sources[seat] == 0)) {
    launcher_model_set_source(model, seat, 0, 0, nullptr, nullptr);
    if (psx) launcher_binds_refresh(model);
  }
  // The mouse is tied to the first seat, which is why these two rows replace the plain Keyboard
  // row there and read sources[0] directly.
  if (model->descriptor.mouse_offered && seat == 0) {
    if (ImGui::Selectable(launcher_i18n_text("Keyboard + Mouse"), s.sources[0] == 1 && s.mouse_with_keyboard))
      launcher_model_set_mouse_source(model, 1);
    if (ImGui::Selectable(launcher_i18n_text("Keyboard"), s.sources[0] == 1 && !s.mouse_with_keyboard))
      launcher_model_set_mouse_source(model, 0);
  } else if (ImGui::Selectable(launcher_i18n_text("Keyboard"), s.sources[seat] == 1)) {
    launcher_model_set_source(model, seat, 1, 0, nullptr, nullptr);
    if (psx) launcher_binds_refresh(model);
  }
  // NES lists the plugged-in pads directly, without the GUID merging, so identical controllers get
  // a row each and pads without a GUID are shown too. Remembered or taken pads play no part in
  // this branch.
  if (controls::profile_is(model, "nes")) {
    for (int i = 0; i < g_pad_count; i++) {
      const LauncherGamepad& pad = g_pads[i];
      bool highlighted = false;
      if (s.sources[seat] == 2) {
        // The slot holds the instance id plus one, which leaves 0 free to mean no slot: instance 3
        // matches slot 4. The GUID decides just when there is no slot, because it cannot separate
        // identical pads.
        if (s.pad_slots[seat] != 0) highlighted = pad.instance_id + 1 == s.pad_slots[seat];
        else highlighted = s.pad_guids[seat][0] && pad.guid[0] && strcmp(pad.guid, s.pad_guids[seat]) == 0;
      }
      ImGui::PushID(i);
      if (ImGui::Selectable(pad.name, highlighted))
        launcher_model_set_source(model, seat, 2, pad.instance_id, pad.name, pad.guid);
      ImGui::PopID();
    }
    if (g_pad_count == 0) ImGui::Selectable(launcher_i18n_text("(no gamepad connected)"), false, ImGuiSelectableFlags_Disabled);
    return;
  }
  // The list is a local copy sized to the builder's limit and rebuilt on each call, so an entry
  // stays valid while apply_pad_choice changes the model.
  ControllerSourceEntry list[kControllerSourceMax];
  const int n = controller_source_list_build(model, seat, g_pads, g_pad_count, list);
  for (int i = 0; i < n; i++) {
    const ControllerSourceEntry& e = list[i];
    const bool taken = controller_source_taken(model, seat, e);
    char label[96];
    if (e.connected) snprintf(label, sizeof(label), "%s", e.name);
    else snprintf(label, sizeof(label), "%s %s", e.name, launcher_i18n_text("(disconnected)"));
    const bool highlighted = s.sources[seat] == 2 && s.pad_guids[seat][0] && strcmp(s.pad_guids[seat], e.guid) == 0;
    // Pads may have the same name, and ImGui derives ids from labels, so the row index keeps them
    // distinct.
    ImGui::PushID(i);
    if (ImGui::Selectable(label, highlighted, taken ? ImGuiSelectableFlags_Disabled : 0) && !taken)
      apply_pad_choice(model, seat, e);
    char key[112];
    snprintf(key, sizeof(key), "src:%s%s", label, taken ? " [taken]" : "");
    note_item(key);
    ImGui::PopID();
  }
  if (n == 0) ImGui::Selectable(launcher_i18n_text("(no gamepad connected)"), false, ImGuiSelectableFlags_Disabled);
}

void draw_player_panel(LauncherModel* model, const LauncherTheme& th, int seat, float width) {
  if (!model) return;
  seat = seat_of(seat);
  char title[96];
  // In netplay the first local seat is titled with its place in the match: someone in the third
  // position sees 3 here, although the card still edits seat 0.
  if (seat == 0 && model->netplay_enabled)
    snprintf(title, sizeof(title), "%s %d / %s", launcher_i18n_text("PLAYER"), local_netplay_seat(model),
             launcher_i18n_text("NETPLAY"));
  else
    snprintf(title, sizeof(title), "%s %d", launcher_i18n_text("PLAYER"), seat + 1);
  char child[16];
  snprintf(child, sizeof(child), "player%d", seat);
  ui_compat::begin_auto_child(child, width, true);
  ImGui::PushID(seat);
  eyebrow_tracked(title);
  char key[112];
  snprintf(key, sizeof(key), "title:%s", title);
  note_item(key);
  draw_pad_picture(model, seat);
  draw_pad_modes(model, th, seat);
  ImGui::SetNextItemWidth(-1);
  // EndCombo may be called just when BeginCombo returned true. The source list is therefore built
  // while the combo is open, not on every frame.
  if (ImGui::BeginCombo("##src", launcher_i18n_text(launcher_model_player_src_label(model, seat)))) {
    draw_source_selectables(model, seat);
    ImGui::EndCombo();
  }
  note_item("##src");
  ImGui::Dummy(ImVec2(0, 4));
  // Takes out the gap before halving, so the button, the gap and the connection state fill the
  // row: 300 pixels with a gap of 8 gives 146 each.
  const float half = (ImGui::GetContentRegionAvail().x - th.space_s) / 2;
  if (ImGui::Button(launcher_i18n_text("Configure"), ImVec2(half, 32))) launcher_model_open_config(model, seat);
  note_item("Configure");
  ImGui::SameLine(0, th.space_s);
  draw_connection(model, th, seat, half);
  // Seats count from zero, so with two pak ports seats 0 and 1 get the picker.
  if (seat < launcher_model_pak_ports(model)) {
    ImGui::Dummy(ImVec2(0, 6));
    pak_kind_picker(model, seat, ImGui::GetContentRegionAvail().x);
  }
  ImGui::PopID();
  ui_compat::end_auto_child();
}

void panel_controller_draw(LauncherModel* model, const LauncherTheme* theme) {
  if (!model || !theme || model->descriptor.tpak_offered) return;
  const LauncherTheme& th = *theme;
  int n = launcher_model_visible_player_count(model);
  if (n < 1) n = 1;
  if (n > 8) n = 8;
  // The number of visible players can shrink between frames. With tab 3 selected and two seats
  // left, the panel goes back to the first.
  if (s_player_tab >= n || s_player_tab < 0) s_player_tab = 0;
  if (n > 1) {
    const float avail = ImGui::GetContentRegionAvail().x;
    // Four tabs in 400 pixels get (400 - 12) / 4 = 97 each; two would get 198 and are held at 120.
    float w = (avail - float(n - 1) * 4) / float(n);
    if (w > 120) w = 120;
    for (int i = 0; i < n; i++) {
      if (i > 0) ImGui::SameLine(0, 4);
      char label[48];
      // ImGui takes the id from the part after ###, so a tab keeps its identity when the
      // translated word before it changes.
      snprintf(label, sizeof(label), "%s %d###ptab%d", launcher_i18n_text("PLAYER"), i + 1, i);
      if (i == s_player_tab) controls::push_button_colours(th.accent, th.accent, th.accent, th.on_accent);
      else
        controls::push_button_colours(th.control, th.control_hover, th.accent,
                                      model->settings.sources[i] != 0 ? th.text_primary : th.text_muted);
      if (ImGui::Button(label, ImVec2(w, 30))) s_player_tab = i;
      controls::pop_button_colours();
      char key[16];
      snprintf(key, sizeof(key), "ptab%d", i);
      note_item(key);
    }
    ImGui::Dummy(ImVec2(0, th.space_s));
  }
  const float W = ImGui::GetContentRegionAvail().x, G = th.space_m;
  // Read after the tab row, so a click there shows the new seat's card in the same frame.
  const int seat = s_player_tab;
  bool pak_card = false;
  if (seat < launcher_model_pak_ports(model)) {
    // A pak kind without a body function has nothing to draw, so the controller card then keeps
    // the full width.
    pak_card = kPakKinds[launcher_model_tpak_enabled(model, seat) ? 1 : 0].body != nullptr;
  }
  // Side by side needs at least 300 pixels for each card plus the gap. With G at 16, a width of
  // 616 gives two cards of 300, while 615 stacks them at full width.
  const bool side_by_side = pak_card && W >= 600 + G;
  const float card = side_by_side ? (W - G) / 2 : W;
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  ui_compat::begin_auto_child("pc", card, false);
  draw_player_panel(model, th, seat, card);
  ui_compat::end_auto_child();
  ImGui::PopStyleColor();
  if (pak_card) {
    if (side_by_side) ImGui::SameLine(0, G);
    else ImGui::Dummy(ImVec2(0, G));
    draw_pak_card(model, &th, seat, card);
  }
}

int controller_panel_tab_for_tests() { return s_player_tab; }
void controller_panel_set_tab_for_tests(int tab) { s_player_tab = tab; }
