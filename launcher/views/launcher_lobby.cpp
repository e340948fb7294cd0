// launcher/views/launcher_lobby.cpp
//
// View 7, the lobby: the seats with drag-and-drop moves, seat requests and swaps, kicks, the
// spectator table, per-member status and latency, the room chat, the "Swap seats?" and "Game ROM
// needed" prompts, the switch into and out of the view, and the start of a settled match. Under
// the PlayStation profile P2 may bring their own memory card: the view announces the local card
// every frame, and P2's row carries a card button that P2 uses to offer it and the host to allow
// or refuse guest cards. The view keeps no lobby state of its own: every frame rebuilds the
// snapshot from the service.
#include <imgui.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/launcher_discs.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_mod_visibility.h"
#include "launcher/launcher_profiles.h"
#include "launcher/launcher_rom.h"
#include "launcher/launcher_sources.h"
#include "launcher/launcher_emoji.h"
#include "launcher/launcher_emoji_flags.h"
#include "launcher/launcher_moderation.h"
#include "launcher/launcher_netplay.h"
#include "launcher/launcher_netplay_errors.h"
#include "launcher/launcher_netplay_settings.h"
#include "launcher/launcher_udp.h"
#include "launcher/views/launcher_pick_requests.h"
#include "launcher/views/launcher_netplay_views.h"
#include "launcher/views/launcher_views.h"
#include "launcher/views/ui_compat.h"

using namespace npv;

// End of the quiet period after a refused seat swap, on the now() clock in seconds. np_answer_swap
// sets it 30 s ahead, draw_swap_prompt refuses incoming requests until then, and draw_lobby shows
// the time left. Zero means no refusal is in force.
double s_swap_decline_until = 0;
// Set by "Later" in the ROM prompt, so the modal does not reopen on the next frame.
// draw_rom_prompt clears it once the game can launch, so losing the ROM afterwards prompts again.
bool s_lobby_rom_dismissed = false;
// Cleared by lobby_auto_switch both on entering and on leaving the lobby, so the flag does not
// carry over from one room to the next.
bool g_lobby_settings_synced = false;

namespace {

// One table's slice of a LobbySnapshot, so that the same row code draws players and spectators.
// The pointers borrow the snapshot's arrays, which run in parallel by row; a view must not outlive
// its snapshot.
struct LobbySeatView {
  const VexlinLauncherCNetplayMember* rows;
  const bool* occupied;
  int count;
  // Lobby position of row 0. Callbacks and drag payloads use positions, not rows: with first = 8,
  // row 1 is position 9 and is labelled S2.
  int first;
  bool spectators;
  const char* prefix;
};

bool is_psx(const LauncherModel* model) {
  return model->profile && model->profile->id && strcmp(model->profile->id, "psx") == 0;
}

// Asks the service when it has the callback; otherwise the model's LAN lobby flag decides.
// lobby_auto_switch clears that flag when it leaves the view.
bool in_lobby(LauncherModel* model, VexlinLauncherCNetplayCallbacks* t) {
  return t->in_lobby ? t->in_lobby(t->user) != 0 : model->np_lan_lobby != 0;
}

// Appends name to a comma-separated list in a fixed buffer. The result is built in a separate
// string first because out is both the source and the destination. out must already be terminated;
// an empty one gets no leading comma.
void join_name(char* out, size_t size, const char* name) {
  std::string joined(out);
  if (!joined.empty()) joined += ", ";
  joined += name;
  copy(out, size, joined.c_str());
}

const char* media(const LauncherModel* model) {
  return model->media_word && model->media_word[0] ? model->media_word : "ROM";
}

// Looks a member up by lobby position across both tables. Entries without a name count as empty
// and are skipped, so nullptr means the position is free or unknown. The result points into the
// snapshot and lives only as long as it does.
const VexlinLauncherCNetplayMember* find_member(const LobbySnapshot* s, int position) {
  for (int i = 0; i < 8; i++)
    if (s->occupied[i] && s->seats[i].position == position) return &s->seats[i];
  for (int i = 0; i < 4; i++)
    if (s->present[i] && s->spectators[i].position == position) return &s->spectators[i];
  return nullptr;
}


ImVec4 s_memcard_button_rect(0, 0, 0, 0);  // where P2's card button was drawn last (tests)

// The memory-card glyph in a 26 x 18 box: a card lying on its side with its top-right corner cut
// off and a slot for its contacts along the bottom edge; filled when P2's card is in use.
void draw_memcard_glyph(ImDrawList* dl, ImVec2 at, bool filled, ImU32 ink, ImU32 slot_ink) {
  // The five corners run clockwise on screen and form a convex shape. AddConvexPolyFilled needs
  // the convexity, and its anti-aliased edge needs the winding, so keep both when changing the
  // outline.
  const ImVec2 outline[5] = {ImVec2(at.x + 2.5f, at.y + 2.5f), ImVec2(at.x + 19.5f, at.y + 2.5f),
                             ImVec2(at.x + 23.5f, at.y + 6.5f), ImVec2(at.x + 23.5f, at.y + 15.5f),
                             ImVec2(at.x + 2.5f, at.y + 15.5f)};
  const ImVec2 slot_min(at.x + 6, at.y + 11), slot_max(at.x + 20, at.y + 13);
  if (filled) {
    dl->AddConvexPolyFilled(outline, 5, ink);
    dl->AddRectFilled(slot_min, slot_max, slot_ink);
  } else {
    dl->AddPolyline(outline, 5, ink, ImDrawFlags_Closed, 1.5f);
    dl->AddRect(slot_min, slot_max, ink);
  }
}

// Draws P2's card button behind the name in the same table cell. np_lobby_memcard_button decides
// fill, tooltip and click action; this function only draws them and passes a click on to
// np_lobby_memcard_click.
void draw_memcard_button(LauncherModel* model, const LauncherTheme* theme, VexlinLauncherCNetplayCallbacks* t,
                         const VexlinLauncherCNetplayMember& p2, bool is_host, float row_top) {
  const LobbyMemcardButton b = np_lobby_memcard_button(model, t, p2, is_host);
  ImGui::SameLine();
  // Centres the 18-pixel glyph in the 42-pixel row: (42 - 18) / 2 = 12.
  ImGui::SetCursorPosY(row_top + 12);
  // Read before the button is submitted, because InvisibleButton moves the cursor on and the glyph
  // has to be drawn over the button's own area.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const bool clicked = ImGui::InvisibleButton("##memcard", ImVec2(26, 18));
  const bool hovered = ImGui::IsItemHovered();
  if (b.click != kMemcardClickNone && hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  // Accent when the card is in use; otherwise the brighter hover colour appears only if a click
  // would do something, matching the hand cursor.
  const LauncherRgba& ink = b.filled ? theme->accent : hovered && b.click != kMemcardClickNone ? theme->text_primary
                                                                                                : theme->text_muted;
  draw_memcard_glyph(ImGui::GetWindowDrawList(), at, b.filled, col(ink), col(theme->surface));
  // Stored as left, top, right, bottom rather than as position and size.
  s_memcard_button_rect = ImVec4(at.x, at.y, at.x + 26, at.y + 18);
  ui_compat::item_tooltip(b.tooltip);
  if (clicked) np_lobby_memcard_click(model, b, p2);
}

// Draws one 42-pixel row. The row-wide drop target goes down first, and the drag handle, name,
// status, latency and kick button are then laid over it by moving the cursor back up to the row's
// top.
void draw_lobby_seat_row(LauncherModel* model, const LauncherTheme* theme, VexlinLauncherCNetplayCallbacks* t,
                         const LobbySnapshot* snap, const LobbySeatView& view, int row) {
  const int P = view.first + row;
  const bool occ = view.occupied[row];
  const VexlinLauncherCNetplayMember& m = view.rows[row];
  char slot[16];
  snprintf(slot, sizeof(slot), "%s%d", view.prefix, row + 1);
  ImGui::TableNextRow(0, 42);
  ImGui::TableSetColumnIndex(0);
  // Positions differ between the rows of both tables, so this keeps fixed labels such as "##drag"
  // and "##kick" from clashing.
  ImGui::PushID(P);
  const float top = ImGui::GetCursorPosY();
  // Y offset that centres one line of text; with a 16-pixel line it is top + 13.
  const float mid = top + (42 - ImGui::GetTextLineHeight()) * 0.5f;
  // An otherwise inert selectable that makes the whole row a drop target. AllowItemOverlap lets
  // the handle, menu and buttons submitted later on top of it still receive the mouse.
  ImGui::Selectable("##member_row_drop", false,
                    ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowItemOverlap, ImVec2(0, 42));
  if (ImGui::BeginDragDropTarget()) {
    if (const ImGuiPayload* p = ImGui::AcceptDragDropPayload("NETPLAY_MEMBER_SLOT")) {
      int from = 0;
      // The payload is the dragged member's lobby position, stored as an int by the drag source
      // below. It is copied out because Data is an untyped pointer. Position P of this row becomes
      // the destination.
      memcpy(&from, p->Data, sizeof(int));
      np_lobby_drop(model, snap, from, P, view.spectators);
    }
    ImGui::EndDragDropTarget();
  }
  // Drag handle.
  ImGui::SetCursorPosY(top);
  // Somebody else's row can be dragged only by a host with move_member. Your own row can also be
  // dragged when the service takes seat or swap requests; np_lobby_drop then picks the matching
  // call.
  bool draggable = false;
  if (occ) {
    if (!m.is_self)
      draggable = snap->is_host && t->move_member;
    else
      draggable = (snap->is_host && t->move_member) || t->request_seat || t->request_swap;
  }
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::InvisibleButton("##drag", ImVec2(28, 42));
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // Three grip lines at 17, 21 and 25 pixels below the row's top, around its middle. They go
  // straight to the draw list and are not items, so the hover and drag checks below still refer to
  // the "##drag" button.
  for (int k = -1; k <= 1; k++) {
    const float y = at.y + 21 + float(k) * 4;
    dl->AddLine(ImVec2(at.x + 7, y), ImVec2(at.x + 21, y), col(draggable ? theme->text_muted : theme->border), 1.5f);
  }
  if (draggable) {
    if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    if (ImGui::BeginDragDropSource()) {
      ImGui::SetDragDropPayload("NETPLAY_MEMBER_SLOT", &P, sizeof(int));
      ImGui::TextUnformatted(slot);
      ImGui::TextUnformatted(m.name);
      text(theme->good, m.is_host ? "Host" : view.spectators ? "Watching" : "Connected");
      ImGui::EndDragDropSource();
    }
  }
  ImGui::TableSetColumnIndex(1);
  ImGui::SetCursorPosY(mid);
  ImGui::TextUnformatted(slot);
  ImGui::TableSetColumnIndex(2);
  ImGui::SetCursorPosY(mid);
  if (occ) {
    np_draw_country_flag(theme, m.country);
    char shown[96];
    emoji_display(m.name, shown, sizeof(shown));
    ImGui::TextUnformatted(shown);
    if (!m.is_self) np_player_menu(model, theme, m.account_id, m.name, nullptr);
    // Row 1 of the player table is P2, the one seat whose card can be brought. The spectator test
    // matters because S2 is also row 1 of its own table.
    if (is_psx(model) && !view.spectators && row == 1 && t->share_memory_card)
      draw_memcard_button(model, theme, t, m, snap->is_host, top);
  } else {
    text(theme->text_muted, view.spectators ? tr("Open seat") : tr("Open slot"));
  }
  ImGui::TableSetColumnIndex(3);
  ImGui::SetCursorPosY(mid);
  if (!occ) {
    text(theme->text_muted, tr("Waiting"));
  } else if (m.is_host) {
    text(theme->good, tr("Host"));
  } else if (view.spectators) {
    text(theme->text_muted, tr("Watching"));
    ui_compat::item_tooltip(tr("Runs the match in sync. Its controllers do not reach the game."));
  } else {
    // Missing mods outrank missing files: a member with 1 missing mod and 2 missing files shows
    // "Needs mods" alone. Members that do not report mods are judged by their ready flag.
    const bool needs_mods = m.reports_mods && m.missing_mods > 0;
    const bool needs_files = m.reports_mods && !needs_mods && m.missing_files > 0;
    if (needs_mods)
      text(theme->warn, tr("Needs mods"));
    else if (needs_files)
      text(theme->warn, tr("Needs files"));
    else
      text(m.ready ? theme->good : theme->warn, m.ready ? tr("Connected") : tr("Not ready"));
    // The tooltip follows the status text. The ROM hint appears only when neither mods nor files
    // explain the state, the file list comes next, and the BIOS line is left for the remaining
    // members whose BIOS is known.
    if (!m.ready && !needs_mods && !needs_files) {
      ui_compat::item_tooltip(tr("Has not selected their copy of the game yet."));
    } else if (needs_files) {
      char needed[257];
      copy(needed, sizeof(needed), m.needed_files);
      std::string labels = lobby_files_labels(model, needed);
      char tip[320];
      snprintf(tip, sizeof(tip), "Has to select: %s", labels.c_str());
      ui_compat::item_tooltip(tip);
    } else if (m.bios_known) {
      char tip[64];
      snprintf(tip, sizeof(tip), "BIOS: %s%s", m.uses_openbios ? "OpenBIOS" : "SCPH-1001",
               m.has_bios_dump ? "" : " (no SCPH dump)");
      ui_compat::item_tooltip(tip);
    }
  }
  ImGui::TableSetColumnIndex(4);
  ImGui::SetCursorPosY(mid);
  // A negative latency means there is no measurement. That case, your own row and empty rows get a
  // dash; 0 ms is a valid value and is shown.
  if (occ && !m.is_self && m.latency_ms >= 0)
    ImGui::Text("%d ms", m.latency_ms);
  else
    text(theme->text_muted, "—");
  ImGui::TableSetColumnIndex(5);
  ImGui::SetCursorPosY(top + 4);
  char boot[32];
  emoji_display("🥾", boot, sizeof(boot));
  // The kick goes out by lobby position, so the same call serves seats and spectator rows.
  // Everyone else gets a disabled button of the same size, which keeps the column steady.
  if (snap->is_host && occ && !m.is_host && t->kick_member) {
    char id[48];
    snprintf(id, sizeof(id), "%s##kick", boot);
    if (ImGui::Button(id, ImVec2(34, 34))) t->kick_member(t->user, P);
    ui_compat::item_tooltip(tr("Kick player"));
  } else {
    ImGui::BeginDisabled();
    char id[48];
    snprintf(id, sizeof(id), "%s##kick_off", boot);
    ImGui::Button(id, ImVec2(34, 34));
    ImGui::EndDisabled();
    // Tested from the most basic reason to the most specific, so the last text is reached only by
    // a host looking at an ordinary member when the service has no kick callback.
    const char* why = !occ ? (view.spectators ? "Open seat" : "Open slot")
                      : !snap->is_host ? "Only the host can kick"
                      : m.is_host ? "Cannot kick the host"
                                  : "Kick unavailable";
    ui_compat::item_tooltip(tr(why), ui_compat::kDelayNormal, true);
  }
  ImGui::PopID();
}

// Draws rows from up to but not including to. Rows keep their index in the whole view, so the
// second console's table, drawn with 2 and 4, still shows P3 and P4 and sends the right positions.
void draw_seat_table(LauncherModel* model, const LauncherTheme* theme, VexlinLauncherCNetplayCallbacks* t,
                     const LobbySnapshot* snap, const char* id, const LobbySeatView& view, int from, int to) {
  // ImGui wants EndTable only after a BeginTable that returned true, hence the early return.
  if (!ImGui::BeginTable(id, 6, ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH)) return;
  ImGui::TableSetupColumn("##move", ImGuiTableColumnFlags_WidthFixed, 32);
  ImGui::TableSetupColumn(tr("Slot"), ImGuiTableColumnFlags_WidthFixed, 40);
  ImGui::TableSetupColumn(view.spectators ? tr("Spectator") : tr("Player"), ImGuiTableColumnFlags_WidthStretch);
  ImGui::TableSetupColumn(tr("Status"), ImGuiTableColumnFlags_WidthFixed, 100);
  ImGui::TableSetupColumn(tr("Latency"), ImGuiTableColumnFlags_WidthFixed, 72);
  ImGui::TableSetupColumn(tr("Kick"), ImGuiTableColumnFlags_WidthFixed, 56);
  ImGui::TableHeadersRow();
  for (int r = from; r < to; r++) draw_lobby_seat_row(model, theme, t, snap, view, r);
  ImGui::EndTable();
}

// Polls the service each frame for a swap request and keeps the modal in step with it. While the
// quiet period runs, a request is answered with a refusal and no window appears.
void draw_swap_prompt(LauncherModel* model, const LauncherTheme* theme, VexlinLauncherCNetplayCallbacks* t,
                      const LobbySnapshot* snap) {
  // The defaults cover a service that leaves the fields untouched: an empty name is shown as
  // "Another player", and position -1 drops the line about where they sit.
  char name[64] = "";
  int position = -1;
  const bool asked = t->pending_swap_request && t->pending_swap_request(t->user, name, 64, &position);
  name[63] = 0;
  if (asked && now() < s_swap_decline_until) {
    if (t->answer_swap) t->answer_swap(t->user, 0);
    return;
  }
  if (asked && !ImGui::IsPopupOpen("Swap seats?")) ImGui::OpenPopup("Swap seats?");
  if (!ImGui::BeginPopupModal("Swap seats?", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  // The request has gone while the modal was open, so close it without sending an answer. EndPopup
  // is still due because BeginPopupModal returned true.
  if (!asked) {
    ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return;
  }
  char shown[96], line[160];
  emoji_display(name[0] ? name : "Another player", shown, sizeof(shown));
  snprintf(line, sizeof(line), "%s wants to swap seats with you.", shown);
  ImGui::TextUnformatted(line);
  if (position >= 0) {
    // Positions below the spectator base are seats. With a base of 8, position 2 reads as P3 and
    // position 9 as S2; without a spectator table the position is always read as a seat.
    if (snap->spectator_slots <= 0 || position < snap->spectator_base)
      snprintf(line, sizeof(line), "They are in P%d; you would move there.", position + 1);
    else
      snprintf(line, sizeof(line), "They are watching from S%d; you would move there and they would take your seat.",
               position - snap->spectator_base + 1);
    text(theme->text_muted, line);
  }
  if (ImGui::Button(tr("Swap"), ImVec2(120, 0))) {
    np_answer_swap(model, 1);
    ImGui::CloseCurrentPopup();
  }
  ImGui::SameLine();
  if (ImGui::Button(tr("Keep my seat"), ImVec2(140, 0))) {
    np_answer_swap(model, 0);
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

// Shows the ROM modal for as long as the snapshot says the game cannot launch, unless the player
// chose "Later". When a usable ROM turns up, the modal closes by itself and the dismissal is
// forgotten.
void draw_rom_prompt(LauncherModel* model, const LauncherTheme* theme, const LobbySnapshot* snap) {
  const char* title = "Game ROM needed";
  if (!snap->cannot_launch) {
    s_lobby_rom_dismissed = false;
    if (ImGui::IsPopupOpen(title) && ImGui::BeginPopupModal(title)) {
      ImGui::CloseCurrentPopup();
      ImGui::EndPopup();
    }
    return;
  }
  // Waits while another prompt (a swap request, the mods) is up rather than replacing it.
  if (!s_lobby_rom_dismissed && !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId)) ImGui::OpenPopup(title);
  if (!ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  const char* game = model->game_name && model->game_name[0] ? model->game_name : "this game";
  char line[320];
  snprintf(line, sizeof(line),
           "Every player runs the match from their own copy of %s. Select your %s so the match can start.", game,
           media(model));
  wrapped(theme->text_primary, line, 520);
  const char* file = launcher_model_rom_path(model);
  // A path that is set while launching is still impossible means the chosen file was not accepted,
  // so name it instead of only asking for a ROM.
  if (file && file[0]) {
    const char* base = strrchr(file, '/');
    snprintf(line, sizeof(line), "%s is not a recognized copy of %s.", base ? base + 1 : file, game);
    wrapped(theme->warn, line, 520);
  }
  char button[80];
  snprintf(button, sizeof(button), "Select %s…", media(model));
  if (ImGui::Button(button, ImVec2(180, 0))) lobby_pick_game_rom(model);
  ImGui::SameLine();
  if (ImGui::Button(tr("Later"), ImVec2(120, 0))) {
    s_lobby_rom_dismissed = true;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

}  // namespace

// Makes the view follow the service's lobby state in both directions. Nothing happens when they
// already agree, so it can be called repeatedly; the reset work runs only on an actual change.
void lobby_auto_switch(LauncherModel* model) {
  VexlinLauncherCNetplayCallbacks* t = table(model);
  if (!t) return;
  const bool inside = in_lobby(model, t);
  if (inside && model->view != kViewLobby) {
    launcher_model_set_view(model, kViewLobby);
    g_lobby_settings_synced = false;
  } else if (!inside && model->view == kViewLobby) {
    // Ends the LAN lobby and closes both lobby modals, so that neither is still marked open when
    // the next room is entered.
    model->np_lan_lobby = 0;
    model->np_lobby_settings_open = false;
    model->np_lobby_mods_open = false;
    g_lobby_settings_synced = false;
    launcher_model_set_view(model, kViewNetplayBrowser);
    model->np_lobbies_requested = false;
  }
}

// Writes a right-aligned label that sums up the enabled mods the launcher lists: none gives
// "vanilla match", one gives its title, and three give the first title followed by "+2 more".
// Without a mod provider it reads "LOBBY".
void draw_lobby_header_label(LauncherModel* model, const LauncherTheme* theme) {
  if (!model || !theme) return;
  char label[192];
  VexlinLauncherCModProvider* p = model->descriptor.mods;
  if (p && p->feature_count && p->feature_get) {
    int n = 0;
    char first[129] = "";
    const int count = p->feature_count(p->user);
    for (int i = 0; i < count; i++) {
      VexlinLauncherCModFeature f;
      memset(&f, 0, sizeof(f));
      if (!p->feature_get(p->user, i, &f) || !f.enabled || !launcher_mod_feature_listed(p, &f)) continue;
      f.title[127] = 0;
      if (n++ == 0) copy(first, sizeof(first), f.title);
    }
    if (n == 0)
      copy(label, sizeof(label), "Mods: vanilla match");
    else if (n == 1)
      snprintf(label, sizeof(label), "Mods: %s", first);
    else
      snprintf(label, sizeof(label), "Mods: %s +%d more", first, n - 1);
  } else {
    copy(label, sizeof(label), tr("LOBBY"));
  }
  // The label's measured width is taken off the right edge of the content region, so the text must
  // be final before this point.
  const float right = ImGui::GetWindowContentRegionMax().x;
  const float w = ImGui::CalcTextSize(label).x;
  ImGui::SetCursorPosX(right - w);
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + 14);
  text(theme->accent_text, label);
}

// Rebuilds the whole lobby picture from the service callbacks: room size first, then the spectator
// table, then members sorted into rows, and finally the totals and name lists. The order matters,
// because placing members needs the spectator base and counting them needs the seat count.
void np_lobby_snapshot(LauncherModel* model, VexlinLauncherCNetplayCallbacks* t, LobbySnapshot* s) {
  // Clears everything bytewise, so LobbySnapshot must stay plain data; a std::string member would
  // be corrupted here.
  memset(s, 0, sizeof(*s));
  if (!model || !t) return;
  s->is_host = t->is_host && t->is_host(t->user);
  const int members = t->member_count ? t->member_count(t->user) : 0;
  int seats = t->room_max_players ? t->room_max_players(t->user) : 0;
  // Only an answer above 1 counts as a room size, and it is remembered in the model for frames
  // when the service has none. A reported 12 is cut to 8, the size of the seat arrays.
  if (seats > 1) {
    if (seats > 8) seats = 8;
    model->np_room_max_players = seats;
  } else {
    seats = model->np_room_max_players >= 1 ? model->np_room_max_players
                                            : launcher_model_netplay_room_max_players(model, model->np_lan_lobby);
  }
  // Clamped again because the remembered or default value has not been through the check above: a
  // stored 1 becomes 2 seats.
  s->seat_count = seats < 2 ? 2 : seats > 8 ? 8 : seats;
  if (t->has_spectator_table && t->has_spectator_table(t->user)) {
    s->spectator_slots = t->spectator_slots ? t->spectator_slots(t->user) : 0;
    if (s->spectator_slots > 4) s->spectator_slots = 4;
    if (s->spectator_slots < 0) s->spectator_slots = 0;
    s->spectator_base = t->spectator_base ? t->spectator_base(t->user, 0) : 0;
    // Spectator positions must start after the seats. A base of 0 would overlap P1, so without a
    // positive base the table is left out.
    if (s->spectator_base <= 0) s->spectator_slots = 0;
  }
  for (int i = 0; i < members && t->get_member; i++) {
    VexlinLauncherCNetplayMember m;
    memset(&m, 0, sizeof(m));
    if (!t->get_member(t->user, i, &m)) continue;
    // Terminates the text fields of the filled-in record before anything treats them as C strings.
    m.name[63] = 0;
    m.account_id[39] = 0;
    m.country[3] = 0;
    m.needed_files[255] = 0;
    if (m.is_spectator) {
      // Turns a lobby position into a table row. With a base of 8 and 4 slots, position 9 lands in
      // row 1, while position 12 gives row 4 and is dropped.
      const int row = m.position - s->spectator_base;
      if (s->spectator_slots > 0 && row >= 0 && row < s->spectator_slots) {
        s->spectators[row] = m;
        s->present[row] = m.name[0] != 0;
      }
    } else if (m.position >= 0 && m.position < 8) {
      s->seats[m.position] = m;
      s->occupied[m.position] = m.name[0] != 0;
    }
  }
  // Totals cover only the seats the room offers, not spectators. The host counts as seated but is
  // skipped for the missing-file and not-ready lists.
  for (int i = 0; i < s->seat_count; i++) {
    if (!s->occupied[i]) continue;
    s->seated++;
    const VexlinLauncherCNetplayMember& m = s->seats[i];
    if (m.is_host) continue;
    // Lists other players who have the mods but lack files for them. You are left out here, since
    // your own missing files are collected separately below.
    if (m.reports_mods && !m.is_self && !m.missing_mods && m.missing_files > 0) {
      s->missing_files++;
      std::string labels = lobby_files_labels(model, m.needed_files);
      char piece[256];
      snprintf(piece, sizeof(piece), "%s (%s)", m.name, labels.c_str());
      join_name(s->missing_files_text, sizeof(s->missing_files_text), piece);
    }
    // Ready needs both the ready flag and no missing mods: a member with ready set and 2 missing
    // mods is still listed. Missing files alone do not put anyone on this list.
    if (!(m.ready && (!m.reports_mods || m.missing_mods <= 0))) {
      s->not_ready++;
      join_name(s->not_ready_names, sizeof(s->not_ready_names), m.name);
    }
  }
  std::vector<LobbyMissingFile> files = lobby_local_missing_files(model, t);
  s->local_missing = int(files.size());
  for (const LobbyMissingFile& f : files)
    join_name(s->local_missing_names, sizeof(s->local_missing_names), f.resource.label);
  s->cannot_launch = !launcher_model_can_launch(model);
  // The two-console layout needs at least 4 seats; smaller rooms leave the flag at 0 from the
  // memset.
  if (s->seat_count > 3)
    s->two_console = (t->lobby_kind && t->lobby_kind(t->user) == 1) ||
                     (t->lobby_kinds_offered && t->lobby_kinds_offered(t->user));
}

// Returns 1 when the first memory-card slot is enabled and has a path, otherwise 0. draw_lobby and
// the card button both send this value to share_memory_card.
int np_local_memcard_mode(const LauncherModel* model) {
  if (!model) return 0;
  const LauncherSettings& s = model->settings;
  return s.memcard_enabled[0] && s.memcard_paths[0][0] ? 1 : 0;
}

// Guest cards are allowed unless the host has turned them off.
static bool guest_cards_allowed(VexlinLauncherCNetplayCallbacks* t) {
  return !t->memory_cards_allowed || t->memory_cards_allowed(t->user) != 0;
}

// All four must hold: P2's launcher can bring a card, one is present, P2 has offered it, and the
// host has not turned guest cards off.
static bool card_in_use(VexlinLauncherCNetplayCallbacks* t, const VexlinLauncherCNetplayMember& m) {
  return m.memcard_capable && m.memcard_present && m.memcard_offered && guest_cards_allowed(t);
}

// Works out the button's look, tooltip and click action without changing anything. P2 gets the
// share toggle, the host gets allow or disallow, and anyone else gets a button that only explains
// the state.
LobbyMemcardButton np_lobby_memcard_button(LauncherModel* model, VexlinLauncherCNetplayCallbacks* t,
                                           const VexlinLauncherCNetplayMember& p2, bool is_host) {
  LobbyMemcardButton b{};
  if (!model || !t) return b;
  const bool allowed = guest_cards_allowed(t);
  b.filled = card_in_use(t, p2);
  if (p2.is_self) {
    if (p2.memcard_capable && p2.memcard_present) b.click = kMemcardClickShare;
  } else if (is_host && t->set_memory_cards_allowed && (!allowed || (p2.memcard_present && p2.memcard_offered))) {
    b.click = b.filled ? kMemcardClickDisallow : kMemcardClickAllow;
  }
  char name[96];
  emoji_display(p2.name, name, sizeof(name));
  // A suffix names the click where the tooltip's state is what it changes.
  const char* off = b.click == kMemcardClickShare || b.click == kMemcardClickDisallow ? "\nClick to turn it off." : "";
  const char* allow = b.click == kMemcardClickAllow ? "\nClick to allow P2's card." : "";
  // Each branch relies on the ones before it having failed. By the last two, guest cards are
  // allowed and P2 has a usable card, so the one thing left is that it has not been offered.
  if (b.filled) {
    snprintf(b.tooltip, sizeof(b.tooltip),
             "P2's memory card is in: %s brings their slot-1 card and it becomes\nslot 2 for everyone this match. The "
             "host's slot-2 card is not used.%s",
             name, off);
  } else if (!allowed) {
    snprintf(b.tooltip, sizeof(b.tooltip),
             "Guest memory cards are turned off by the host — the match uses the\nhost's slot choices only.%s", allow);
  } else if (!p2.memcard_capable) {
    snprintf(b.tooltip, sizeof(b.tooltip), "%s's launcher cannot bring a memory card (older build).", name);
  } else if (!p2.memcard_present) {
    if (p2.is_self)
      copy(b.tooltip, sizeof(b.tooltip),
           "No memory card enabled in your slot 1. Enable one on the\ndashboard to bring it to the match.");
    else
      snprintf(b.tooltip, sizeof(b.tooltip), "%s has no slot-1 memory card to bring.", name);
  } else if (p2.is_self) {
    copy(b.tooltip, sizeof(b.tooltip),
         "Bring your memory card: your slot-1 card becomes slot 2 for\neveryone this match (needed for games like "
         "Yu-Gi-Oh! where each\nplayer duels from their own card). Click to turn it on.");
  } else {
    snprintf(b.tooltip, sizeof(b.tooltip), "%s has a memory card but has not offered it. Only %s can turn\nthat on.",
             name, name);
  }
  return b;
}

// Carries out the action chosen by np_lobby_memcard_button. Sharing is a toggle built from P2's
// current offer: an offered card sends 0, one not offered sends 1. kMemcardClickNone matches
// neither branch.
void np_lobby_memcard_click(LauncherModel* model, const LobbyMemcardButton& b, const VexlinLauncherCNetplayMember& p2) {
  VexlinLauncherCNetplayCallbacks* t = table(model);
  if (!t) return;
  if (b.click == kMemcardClickShare && t->share_memory_card)
    t->share_memory_card(t->user, np_local_memcard_mode(model), p2.memcard_offered ? 0 : 1);
  else if ((b.click == kMemcardClickAllow || b.click == kMemcardClickDisallow) && t->set_memory_cards_allowed)
    t->set_memory_cards_allowed(t->user, b.click == kMemcardClickAllow ? 1 : 0);
}

ImVec4 np_lobby_memcard_rect_for_tests() { return s_memcard_button_rect; }

// Returns the line shown under the player table while P2's card is in use, or an empty string
// otherwise. It uses the same card_in_use test as the button, so the two agree.
std::string np_lobby_p2_card_line(LauncherModel* model, VexlinLauncherCNetplayCallbacks* t, const LobbySnapshot* snap) {
  if (!model || !t || !snap || !is_psx(model) || snap->seat_count < 2 || !snap->occupied[1] || !t->share_memory_card)
    return std::string();
  const VexlinLauncherCNetplayMember& p2 = snap->seats[1];
  if (!card_in_use(t, p2)) return std::string();
  char name[96], line[256];
  emoji_display(p2.name, name, sizeof(name));
  snprintf(line, sizeof(line), "P2 (%s) brings their memory card — it is slot 2 for everyone this match.", name);
  return line;
}

// Turns a drop into a direct move, a seat request or a swap request, depending on who is dragged,
// who drags and whether the spectator table is involved. from and to are lobby positions; dropping
// a member on their own row does nothing. Failures end up in np_status.
void np_lobby_drop(LauncherModel* model, const LobbySnapshot* snap, int from, int to, bool to_spectators) {
  VexlinLauncherCNetplayCallbacks* t = table(model);
  if (!t || !snap) return;
  const VexlinLauncherCNetplayMember* dragged = find_member(snap, from);
  if (!dragged || from == to) return;
  const VexlinLauncherCNetplayMember* target = find_member(snap, to);
  const bool target_spect = to_spectators;
  char slot[16];
  // Label for the messages: with a spectator base of 8, position 9 becomes S2, while seat position
  // 2 becomes P3.
  const int row = target_spect ? to - snap->spectator_base : to;
  snprintf(slot, sizeof(slot), "%s%d", target_spect ? "S" : "P", row + 1);
  // A nonzero result from move_member means failure. The lambdas capture by reference and run only
  // inside this call.
  auto move = [&]() {
    if (t->move_member && t->move_member(t->user, from, to) != 0)
      snprintf(model->np_status, sizeof(model->np_status), "Could not move %s to %s.", dragged->name, slot);
  };
  const bool may_spectate = t->host_may_spectate && t->host_may_spectate(t->user);
  const bool from_spect = dragged->is_spectator != 0;
  // Other members can be moved by the host alone. A drop by anyone else is ignored without a
  // message, and the rest of the function deals with your own row.
  if (!dragged->is_self) {
    if (snap->is_host) move();
    return;
  }
  // An occupied destination needs its holder's consent, so it becomes a swap request; a free one
  // becomes a seat request. Either call reports failure with a nonzero result.
  auto ask = [&]() {
    if (target) {
      if (!t->request_swap)
        snprintf(model->np_status, sizeof(model->np_status), "%s is taken.", slot);
      else if (t->request_swap(t->user, to) != 0)
        snprintf(model->np_status, sizeof(model->np_status), "Could not ask %s to swap seats.", target->name);
    } else if (!t->request_seat || t->request_seat(t->user, to) != 0) {
      snprintf(model->np_status, sizeof(model->np_status), "Could not move to %s (seat refused by the host).", slot);
    }
  };
  const char* cannot = "This room cannot run the match with the host in the spectator table.";
  // The host's own moves into or out of the spectator table. If the room supports a watching host,
  // the move is made directly; if not, going in is refused, while coming back to a seat is still
  // possible through a request.
  if (snap->is_host && (from_spect || target_spect)) {
    if (may_spectate) {
      move();
    } else if (target_spect) {
      copy(model->np_status, sizeof(model->np_status), cannot);
    } else {
      ask();
    }
    return;
  }
  if (snap->is_host && t->move_member) {
    move();
    return;
  }
  // A spectator swapping with the host would put the host in the spectator table, so this is
  // stopped here when the room cannot run that way.
  if (from_spect && target && target->is_host && !may_spectate) {
    copy(model->np_status, sizeof(model->np_status), cannot);
    return;
  }
  ask();
}

// Sends the answer and, on a refusal, starts the 30-second period in which further requests are
// refused without a prompt. Accepting leaves any running period as it is.
void np_answer_swap(LauncherModel* model, int accept) {
  VexlinLauncherCNetplayCallbacks* t = table(model);
  if (!t) return;
  if (t->answer_swap) t->answer_swap(t->user, accept ? 1 : 0);
  if (!accept) s_swap_decline_until = now() + 30.0;
}

// Starts the match once the service has its details. The ROM check and the mod provider's
// clear_for_match must both pass before the match block is stored and the action set; until then
// the settings stay untouched.
void np_try_launch(LauncherModel* model) {
  VexlinLauncherCNetplayCallbacks* t = table(model);
  if (!t || !t->get_match_info) return;
  // A raw buffer aligned to 8 bytes, so the callback can fill in a structure with 8-byte members.
  // It is zeroed first so that bytes the callback leaves alone are defined.
  alignas(8) unsigned char block[kLauncherNetplayMatchBytes];
  memset(block, 0, sizeof(block));
  if (!t->get_match_info(t->user, block)) return;
  int first = 0;
  // The leading int tells whether the block holds a match; zero means nothing to start yet. memcpy
  // reads it without treating the byte array as an int.
  memcpy(&first, block, sizeof(first));
  if (!first) return;
  if (!launcher_model_can_launch(model)) {
    fprintf(stderr, "netplay: launch refused: no verified %s selected\n", media(model));
    snprintf(model->np_status, sizeof(model->np_status), "Cannot start: select your %s first.", media(model));
    if (t->match_launched) t->match_launched(t->user);
    return;
  }
  VexlinLauncherCModProvider* p = model->descriptor.mods;
  // The provider checks the mods against the selected ROM. On refusal its own error text, or a
  // general one if it has none, goes to both the mods message and the lobby status.
  if (p && p->clear_for_match && !p->clear_for_match(p->user, launcher_model_rom_path(model))) {
    const char* e = p->error ? p->error(p->user) : nullptr;
    copy(model->mods_message, sizeof(model->mods_message), e && e[0] ? e : "The mod operation failed.");
    copy(model->np_status, sizeof(model->np_status), (std::string("Cannot start: ") + model->mods_message).c_str());
    return;
  }
  // Copies the full block, so settings.netplay_match must be at least kLauncherNetplayMatchBytes
  // long.
  memcpy(model->settings.netplay_match, block, sizeof(block));
  if (t->match_launched) t->match_launched(t->user);
  // draw_lobby checks for this action right after the call and stops drawing the lobby.
  model->action = kActionPlay;
}

void lobby_pick_game_rom(LauncherModel* model) {
  if (!model) return;
  char title[64];
  snprintf(title, sizeof(title), "Select %s", media(model));
  const LauncherSystemProfile* profile = model->profile;
  request_rom_picker(model, title, profile ? profile->file_patterns : nullptr, profile ? profile->file_pattern_count : 0,
                     profile ? profile->file_label : nullptr, false);
}

// Runs one frame of the lobby. The service is pumped and told the local state first, then a due
// match is started, and only then is the snapshot taken that the tables, notes and modals share.
void draw_lobby(LauncherModel* model, const LauncherTheme* theme) {
  VexlinLauncherCNetplayCallbacks* t = table(model);
  if (!t || !theme) return;
  np_display_view_selector(model);
  if (t->pump) t->pump(t->user);
  np_ingest_last_error(model, t);
  // Passes -1 where a click on the card button passes 0 or 1, so this per-frame announcement is
  // distinct from switching the offer.
  if (is_psx(model) && t->share_memory_card) t->share_memory_card(t->user, np_local_memcard_mode(model), -1);
  const bool can_launch = launcher_model_can_launch(model);
  if (t->set_local_ready) t->set_local_ready(t->user, can_launch ? 1 : 0);
  if (t->match_ready && t->match_ready(t->user)) np_try_launch(model);
  if (model->action == kActionPlay) return;
  // Pumping may have ended the lobby during this frame. Show a placeholder until lobby_auto_switch
  // changes the view.
  if (!in_lobby(model, t)) {
    text(theme->text_muted, tr("Leaving lobby…"));
    return;
  }
  LobbySnapshot snap;
  np_lobby_snapshot(model, t, &snap);
  // Reset each frame, because the button is not drawn when P2's seat is empty; otherwise the old
  // rectangle would still be reported.
  s_memcard_button_rect = ImVec4(0, 0, 0, 0);
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  // From 920 pixels the chat sits beside the seats: at 1000 pixels the seats get 600, the gap 20
  // and the chat 380. Below that the chat goes underneath with a height of 320.
  const bool wide = avail.x >= 920;
  if (wide)
    ImGui::BeginChild("lobby_seats", ImVec2(avail.x - 400, 0));
  else
    ui_compat::begin_auto_child("lobby_seats", 0, false);
  text(theme->accent_text, tr("PLAYERS"));
  ImGui::SameLine();
  char line[96];
  snprintf(line, sizeof(line), "  %d / %d seated", snap.seated, snap.seat_count);
  text(theme->text_muted, line);
  if (model->np_status[0]) wrapped(theme->warn, model->np_status, ImGui::GetContentRegionAvail().x);
  // Both views point into snap, which stays on the stack until the frame has been drawn.
  LobbySeatView players{snap.seats, snap.occupied, snap.seat_count, 0, false, "P"};
  LobbySeatView spectators{snap.spectators, snap.present, snap.spectator_slots, snap.spectator_base, true, "S"};
  if (snap.two_console) {
    text(theme->accent, tr("ZIV-Avud lobby"));
    ImGui::SameLine(0, 0);
    text(theme->text_muted, " — two linked consoles, 2 players each");
    text(theme->text_muted, tr("Console A — Players 1 & 2"));
    draw_seat_table(model, theme, t, &snap, "lobby_players_a", players, 0, 2);
    text(theme->text_muted, tr("Console B — Players 3 & 4"));
    const int end = snap.seat_count < 4 ? snap.seat_count : 4;
    draw_seat_table(model, theme, t, &snap, "lobby_players_b", players, 2, end);
    // At least 4 seats are certain in this branch, so in effect the note appears when neither P3
    // nor P4 is taken.
    if (snap.seat_count < 3 || (!snap.occupied[2] && (snap.seat_count == 3 || !snap.occupied[3])))
      text(theme->text_muted, tr("Console B is empty — the match will start as a standard 2-player race."));
  } else {
    if (snap.spectator_slots > 0) text(theme->text_muted, tr("Players"));
    draw_seat_table(model, theme, t, &snap, "lobby_players", players, 0, snap.seat_count);
  }
  const std::string p2_card = np_lobby_p2_card_line(model, t, &snap);
  if (!p2_card.empty()) text(theme->text_muted, p2_card.c_str());
  if (snap.spectator_slots > 0) {
    text(theme->text_muted, tr("Spectators"));
    draw_seat_table(model, theme, t, &snap, "lobby_spectators", spectators, 0, snap.spectator_slots);
    bool host_watching = false;
    for (int i = 0; i < snap.spectator_slots; i++)
      if (snap.present[i] && snap.spectators[i].is_host) host_watching = true;
    if (host_watching)
      wrapped(theme->text_muted,
              snap.is_host ? tr("You are hosting from the spectator table: you keep save states and the host "
                                "controls; your controller is not in the game.")
                           : tr("The host is spectating and still runs the match."),
              ImGui::GetContentRegionAvail().x);
  }
  if (is_psx(model)) {
    // The host's BIOS sets the session's: an unknown one counts as OpenBIOS. Otherwise each seated
    // player, host included, must have a known BIOS and a dump; with one of three lacking it, the
    // OpenBIOS fallback text appears as a warning. No note is shown when the host has no seat.
    bool host_seated = false, openbios = false, all_agree = true;
    for (int i = 0; i < snap.seat_count; i++) {
      if (!snap.occupied[i]) continue;
      const VexlinLauncherCNetplayMember& m = snap.seats[i];
      if (m.is_host) {
        host_seated = true;
        openbios = !m.bios_known || m.uses_openbios;
      }
      if (!(m.bios_known && m.has_bios_dump)) all_agree = false;
    }
    const char* note = "\nNote: Save states are not cross compatible with SCPH1001 and OpenBIOS sessions";
    char bios[512];
    if (host_seated) {
      if (openbios)
        snprintf(bios, sizeof(bios), "Host has selected OpenBIOS for this session.%s", note);
      else if (all_agree)
        snprintf(bios, sizeof(bios), "All users agree on proprietary BIOS SCPH1001.bin for this session.%s", note);
      else
        snprintf(bios, sizeof(bios), "1 or more users lacks proprietary BIOS, using OpenBIOS for this session instead.%s",
                 note);
      wrapped(openbios || all_agree ? theme->good : theme->warn, bios, ImGui::GetContentRegionAvail().x);
    }
  }
  // State of your own outgoing swap request. 1 is still waiting, -1 was refused and stays on
  // screen until OK clears it, and 2 is cleared at once without a message.
  const int own = t->swap_request_state ? t->swap_request_state(t->user) : 0;
  if (own == 1) {
    text(theme->text_muted, tr("Waiting for the other player to accept the seat swap…"));
  } else if (own == -1) {
    text(theme->warn, tr("That player kept their seat."));
    ImGui::SameLine();
    if (ImGui::SmallButton("OK##swapres") && t->clear_swap_result) t->clear_swap_result(t->user);
  } else if (own == 2 && t->clear_swap_result) {
    t->clear_swap_result(t->user);
  }
  if (now() < s_swap_decline_until) {
    // Adds 1 after cutting off the fraction, so 12.3 s left reads 13 and the last moment reads 1
    // instead of 0.
    snprintf(line, sizeof(line), "Declining seat requests for another %d s.", int(s_swap_decline_until - now()) + 1);
    text(theme->text_muted, line);
  }
  if (snap.is_host && (t->move_member || t->kick_member))
    text(theme->text_muted, snap.spectator_slots > 0
                                ? tr("Drag a row to move a player; drag between the tables to move somebody in or out of play.")
                                : tr("Drag a row to move a player to another seat."));
  if (wide)
    ImGui::EndChild();
  else
    ui_compat::end_auto_child();
  if (wide)
    ImGui::SameLine(0, 20);
  else
    ImGui::Dummy(ImVec2(0, 12));
  ImGui::BeginChild("lobby_side", ImVec2(wide ? 380 : 0, wide ? 0 : 320));
  // The panel needs all three chat callbacks; if one is missing, a short notice takes its place.
  if (t->lobby_chat_send && t->lobby_chat_count && t->lobby_chat_get) {
    ChatPanelIo io{t->user, t->lobby_chat_send, t->lobby_chat_count, t->lobby_chat_get};
    draw_chat_panel(model, theme, io, "lobby_chat", tr("CHAT"), tr("Say hello — everyone in the room sees this."),
                    tr("Message the lobby…"), tr("Chat is not available in this room."), model->np_lobby_chat_input,
                    &model->np_lobby_chat_serial, &model->np_lobby_chat_refocus);
  } else {
    text(theme->accent_text, tr("CHAT"));
    wrapped(theme->text_muted, tr("This build does not have lobby chat."), ImGui::GetContentRegionAvail().x);
  }
  ImGui::EndChild();
  // The modals come after EndChild so that they belong to the lobby's own window and not to a
  // child. The swap prompt runs before the ROM prompt, which can then see it open and wait.
  draw_lobby_settings_modal(model, theme);
  draw_swap_prompt(model, theme, t, &snap);
  draw_rom_prompt(model, theme, &snap);
  if (model->descriptor.mods) {
    draw_lobby_mods_modal(model, theme, t, snap.is_host);
    // The mod-files popup waits until the mods modal is closed and the ROM is usable, so the
    // player is asked for the game first.
    if (!model->np_lobby_mods_open && can_launch) draw_lobby_mod_files_popup(model, theme, t, snap.is_host);
  }
}
