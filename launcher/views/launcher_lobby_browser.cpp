// launcher/views/launcher_lobby_browser.cpp
//
// View 3, the lobby browser: the lobby list (on the lobby server, or found on the local network),
// the players online, the server-wide chat, the footer actions, and joining (a row, a row with
// its password, or an address typed by hand). Also the country flag the lobby and automatch
// views share. Join passwords live only in masked fields and go only to the service.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/launcher_discs.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_sources.h"
#include "launcher/launcher_emoji.h"
#include "launcher/launcher_emoji_flags.h"
#include "launcher/launcher_moderation.h"
#include "launcher/launcher_netplay.h"
#include "launcher/launcher_netplay_errors.h"
#include "launcher/launcher_netplay_settings.h"
#include "launcher/launcher_udp.h"
#include "launcher/views/launcher_netplay_views.h"
#include "launcher/views/launcher_views.h"
#include "launcher/views/ui_compat.h"

using namespace npv;

namespace {

// Latch for the one-off setup in draw_netplay: it is set on the first drawn frame, so saved
// settings are not loaded again over later changes.
bool s_network_settings_loaded = false;

const char kNoPort[] = "No free UDP port near 7778. Try again.";

// A null s counts as no match, so callers can pass optional text; prefix must not be null.
bool starts_with(const char* s, const char* prefix) { return s && strncmp(s, prefix, strlen(prefix)) == 0; }

// Records which kind of room was entered, after join_lobby has returned 0. The id decides:
// "lan:host:port" sets np_lan_lobby and stores "host:port" as the endpoint, while any other id
// clears both, so nothing from an earlier LAN room survives. np_join_direct sets the same fields
// itself, because it has no real row.
void note_joined(LauncherModel* model, const char* id, unsigned max_players) {
  const bool lan = starts_with(id, "lan:");
  model->np_lan_lobby = lan ? 1 : 0;
  copy(model->np_lan_endpoint, sizeof(model->np_lan_endpoint), lan ? id + 4 : "");
  // A row that states 0 or 1 as its player cap is treated as not stating one, and the cap then
  // comes from the model for the LAN or server case.
  model->np_room_max_players =
      max_players > 1 ? int(max_players) : launcher_model_netplay_room_max_players(model, lan ? 1 : 0);
}

// Fetches the selected row again from the service at the moment of joining instead of keeping a
// copy from the drawn frame. It returns false when nothing is selected, when the callback is
// absent or when the service no longer has that index; the row is zeroed first, so a failed read
// leaves it blank.
bool read_selected(LauncherModel* model, VexlinLauncherCNetplayCallbacks* t, VexlinLauncherCNetplayLobby* row) {
  memset(row, 0, sizeof(*row));
  return t->get_lobby && model->np_selected_lobby >= 0 && t->get_lobby(t->user, model->np_selected_lobby, row);
}

// Draws one row as a selectable that spans all five columns, with the cell contents placed over
// it. A double click and the Join button both end in np_join_selected, which takes its target from
// np_selected_lobby, so that index must be set before the call.
void draw_lobby_row(LauncherModel* model, const LauncherTheme* theme, int i, const VexlinLauncherCNetplayLobby& row) {
  ImGui::TableNextRow(0, 32);
  ImGui::TableSetColumnIndex(0);
  // The selectable and the Join button have the same labels in each row; the pushed index is what
  // keeps their ImGui ids apart.
  ImGui::PushID(i);
  // Taken before the selectable moves the cursor. The text, the button and the later columns are
  // all placed from this value.
  const float top = ImGui::GetCursorPosY();
  // AllowItemOverlap lets the Join button in the last column receive clicks although the
  // selectable lies beneath it across the whole row.
  if (ImGui::Selectable("##lobby_row", i == model->np_selected_lobby,
                        ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowItemOverlap |
                            ImGuiSelectableFlags_AllowDoubleClick,
                        ImVec2(0, 32))) {
    model->np_selected_lobby = i;
    // A message about the previous choice would otherwise stay above the list and seem to concern
    // this lobby.
    model->np_status[0] = 0;
    if (ImGui::IsMouseDoubleClicked(0)) np_join_selected(model);
  }
  // Centres a line of text in the 32 pixel row: with a 16 pixel line height the text starts 8
  // pixels below the top.
  const float mid = top + (32 - ImGui::GetTextLineHeight()) * 0.5f;
  ImGui::SameLine();
  ImGui::SetCursorPosY(mid);
  np_draw_country_flag(theme, row.country);
  char name[161];
  copy(name, sizeof(name), row.name[0] ? row.name : "Unnamed lobby");
  const char* tags = row.kind == 1 ? (row.locked ? "  [ZIV-Avud] [locked]" : "  [ZIV-Avud]") : (row.locked ? "  [locked]" : "");
  char cell[96];
  copy(cell, sizeof(cell), (std::string(name) + tags).c_str());
  char shown[192];
  emoji_display(cell, shown, sizeof(shown));
  ImGui::TextUnformatted(shown);
  ImGui::TableSetColumnIndex(1);
  ImGui::SetCursorPosY(mid);
  ImGui::Text("%u/%u", row.players, row.max_players);
  ImGui::TableSetColumnIndex(2);
  ImGui::SetCursorPosY(mid);
  // A lobby that allows spectators but has a cap of 0 shows "No" as well, since nobody could take
  // a place.
  if (row.spectators_allowed && row.max_spectators > 0)
    ImGui::Text("%u/%d", row.spectators, row.max_spectators);
  else
    text(theme->text_muted, tr("No"));
  ImGui::TableSetColumnIndex(3);
  ImGui::SetCursorPosY(mid);
  char latency[32];
  // A negative latency means there is no measurement and shows a dash. An estimate of 45 appears
  // as a muted "~45 ms", a measured one as plain "45 ms".
  if (row.latency_ms < 0) {
    text(theme->text_muted, "—");
  } else if (row.latency_estimated) {
    snprintf(latency, sizeof(latency), "~%d ms", row.latency_ms);
    text(theme->text_muted, latency);
  } else {
    ImGui::Text("%d ms", row.latency_ms);
  }
  ImGui::TableSetColumnIndex(4);
  // The button is 24 pixels high in a 32 pixel row, so 4 pixels above it centre it.
  ImGui::SetCursorPosY(top + 4);
  const float cw = ImGui::GetContentRegionAvail().x;
  // Centres the 64 pixel button: 80 pixels of free width give an indent of 8. A narrower cell
  // leaves the button at the left edge.
  if (cw > 64) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (cw - 64) * 0.5f);
  // Kept in a local so that BeginDisabled and EndDisabled see the same answer, even though the
  // click between them may run a whole join attempt.
  const bool ok = launcher_model_netplay_disc_ok(model);
  if (!ok) ImGui::BeginDisabled();
  if (ImGui::Button(tr("Join"), ImVec2(64, 24))) {
    // The button takes the click instead of the row beneath it, so it has to select its own row
    // before joining.
    model->np_selected_lobby = i;
    model->np_status[0] = 0;
    np_join_selected(model);
  }
  if (!ok) ImGui::EndDisabled();
  ImGui::PopID();
}

// Draws the status line and the lobby table. The blocks and the filter go to the service before
// the count and rows are read, so the list is asked for under the current settings.
void draw_lobby_list(LauncherModel* model, const LauncherTheme* theme, VexlinLauncherCNetplayCallbacks* t) {
  text(theme->accent_text, tr("LOBBIES"));
  if (model->np_status[0]) wrapped(theme->warn, model->np_status, ImGui::GetContentRegionAvail().x);
  np_push_blocks(model);
  // Sent on each drawn frame, so a change of np_mode takes effect without a separate notification:
  // mode 1 asks for filter 1, any other mode for filter 2.
  if (t->set_lobby_filter) t->set_lobby_filter(t->user, model->np_mode == 1 ? 1 : 2);
  // Popped after the table's if block, because the push also has to be undone when BeginTable
  // returns false.
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(14, 3));
  if (ImGui::BeginTable("netplay_lobby_table", 5, ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH)) {
    ImGui::TableSetupColumn(tr("Lobby"), ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn(tr("Players"), ImGuiTableColumnFlags_WidthFixed, 64);
    ImGui::TableSetupColumn(tr("Spectators"), ImGuiTableColumnFlags_WidthFixed, 82);
    ImGui::TableSetupColumn(tr("Latency"), ImGuiTableColumnFlags_WidthFixed, 64);
    ImGui::TableSetupColumn(tr("Join"), ImGuiTableColumnFlags_WidthFixed, 80);
    ImGui::TableHeadersRow();
    // Without the callback the count is 0, which leads to the "No lobbies yet" row instead of an
    // empty table.
    const int count = t->lobby_count ? t->lobby_count(t->user) : 0;
    if (count <= 0) {
      ImGui::TableNextRow(0, 32);
      ImGui::TableSetColumnIndex(0);
      ImGui::TextUnformatted(tr("No lobbies yet - host one."));
    }
    for (int i = 0; i < count && t->get_lobby; i++) {
      VexlinLauncherCNetplayLobby row;
      // Fields that the service does not fill in then read as empty or zero, not as leftovers on
      // the stack.
      memset(&row, 0, sizeof(row));
      // A row that cannot be read is skipped without renumbering the others: i stays the service's
      // own index, which is what read_selected later passes back.
      if (!t->get_lobby(t->user, i, &row)) continue;
      // The name and the country code are used as C strings below, so both are terminated here
      // whatever the service wrote.
      row.name[sizeof(row.name) - 1] = 0;
      row.country[3] = 0;
      draw_lobby_row(model, theme, i, row);
    }
    ImGui::EndTable();
  }
  ImGui::PopStyleVar();
}

// Calls online_player_count and get_online_player without checking them. The caller must make sure
// that both exist, as draw_netplay does through its players flag.
void draw_online_players(LauncherModel* model, const LauncherTheme* theme, VexlinLauncherCNetplayCallbacks* t) {
  text(theme->accent_text, tr("PLAYERS ONLINE"));
  const int count = t->online_player_count(t->user);
  ImGui::SameLine();
  char n[16];
  snprintf(n, sizeof(n), "%d", count > 0 ? count : 0);
  text(theme->text_muted, n);
  ui_compat::item_tooltip(tr("Players on the lobby server for this game."));
  // Leaves before the style push below, so this early return has nothing to undo.
  if (count <= 0) {
    text(theme->text_muted, tr("Nobody else is online for this game."));
    return;
  }
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(8, 3));
  if (ImGui::BeginTable("netplay_online_table", 2, ImGuiTableFlags_RowBg)) {
    ImGui::TableSetupColumn(tr("Player"), ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn(tr("Where"), ImGuiTableColumnFlags_WidthFixed, 72);
    for (int i = 0; i < count; i++) {
      VexlinLauncherCNetplayOnlinePlayer p;
      memset(&p, 0, sizeof(p));
      if (!t->get_online_player(t->user, i, &p)) continue;
      // These four fields are compared or drawn as C strings further down, so they are terminated
      // first.
      p.name[63] = 0;
      p.account_id[39] = 0;
      p.lobby_name[63] = 0;
      p.country[3] = 0;
      // Blocked players are left out of the table, while the player's own entry is exempt from the
      // test. This and the failed read above must skip before PushID, otherwise the id stack would
      // go out of balance.
      if (!p.is_self && vexlin_moderation_is_blocked(p.account_id)) continue;
      ImGui::PushID(i);
      ImGui::TableNextRow(0, 26);
      ImGui::TableSetColumnIndex(0);
      np_draw_country_flag(theme, p.country);
      char shown[96];
      emoji_display(p.name[0] ? p.name : "Player", shown, sizeof(shown));
      if (p.is_self) {
        text(theme->accent_text, shown);
        ImGui::SameLine();
        text(theme->text_muted, tr("(you)"));
      } else {
        ImGui::TextUnformatted(shown);
        // The menu belongs to other players' names; the player's own row gets the "(you)" mark
        // instead.
        np_player_menu(model, theme, p.account_id, p.name, nullptr);
        // Unlike a blocked player, an ignored one stays in the list and is merely marked.
        if (vexlin_moderation_is_ignored(p.account_id)) {
          ImGui::SameLine();
          text(theme->text_muted, tr("(ignored)"));
        }
      }
      ImGui::TableSetColumnIndex(1);
      if (p.in_lobby) {
        text(p.hosting ? theme->good : theme->text_primary, p.hosting ? tr("Hosting") : tr("In lobby"));
        // IsItemHovered refers to the "Hosting" or "In lobby" text just drawn, so no other item
        // may come between the two. A lobby without a name gives no tooltip.
        if (p.lobby_name[0] && ImGui::IsItemHovered()) {
          char where[128];
          emoji_display(p.lobby_name, where, sizeof(where));
          ImGui::BeginTooltip();
          ImGui::TextUnformatted(where);
          ImGui::EndTooltip();
        }
      } else {
        text(theme->text_muted, tr("Browsing"));
      }
      ImGui::PopID();
    }
    ImGui::EndTable();
  }
  ImGui::PopStyleVar();
}

}  // namespace

// Clears the latch so that the next draw_netplay runs the one-off setup again, which lets one test
// process start from a fresh browser several times.
void np_browser_reset_for_tests() { s_network_settings_loaded = false; }

// Accepts two ASCII letters in either case and draws a flag or, where none can be shown, a tag
// such as "[DE]". It then stays on the same line with a 6 pixel gap, so the caller is expected to
// draw text next. With a null or malformed code it draws nothing and leaves the cursor where it
// was.
void np_draw_country_flag(const LauncherTheme* theme, const char* code) {
  if (!code) return;
  auto letter = [](char c) -> char {
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return c >= 'A' && c <= 'Z' ? c : 0;
  };
  // The second character is read only once the first has proved to be a letter, so an empty code
  // is not read past its terminator.
  const char a = letter(code[0]), b = a ? letter(code[1]) : 0;
  if (!a || !b) return;
  const char* backend = vexlin_emoji_backend_name();
  // A backend other than "directwrite" is taken to show flags whenever it is available. With
  // "directwrite", or with no backend, the flag is drawn only if vexlin_emoji_flags_has confirms
  // this pair of letters.
  if ((vexlin_emoji_backend_available() && strcmp(backend, "directwrite") != 0) || vexlin_emoji_flags_has(a, b)) {
    // Two regional indicators, U+1F1E6 + letter: F0 9F 87 A6+n.
    char pair[9] = {'\xF0', '\x9F', '\x87', char(0xA6 + (a - 'A')), '\xF0', '\x9F', '\x87', char(0xA6 + (b - 'A')), 0};
    // For DE the pair holds F0 9F 87 A9 F0 9F 87 AA and a terminator, nine bytes in all. Z gives
    // BF, the highest valid continuation byte, so the addition cannot leave the UTF-8 range.
    char shown[32];
    emoji_display(pair, shown, sizeof(shown));
    ImGui::TextUnformatted(shown);
    if (ImGui::IsItemHovered()) {
      // The tooltip spells the code out in capitals, for flags that are hard to tell apart at text
      // size.
      char tip[3] = {a, b, 0};
      ImGui::SetTooltip("%s", tip);
    }
  } else {
    char tag[8];
    snprintf(tag, sizeof(tag), "[%c%c]", a, b);
    text(theme->text_muted, tag);
  }
  ImGui::SameLine(0, 6);
}

// Joins the selected row, or hands over to the password prompt when the row is locked;
// np_join_with_password then finishes the work. Each refusal after the callback table check,
// except a missing join_lobby, leaves its reason in np_status for the list to show. The room
// fields change only when the service returns 0.
void np_join_selected(LauncherModel* model) {
  VexlinLauncherCNetplayCallbacks* t = table(model);
  if (!t) return;
  if (model->np_selected_lobby < 0) {
    copy(model->np_status, sizeof(model->np_status), "Select a lobby from the server list.");
    return;
  }
  VexlinLauncherCNetplayLobby row;
  if (!read_selected(model, t, &row)) {
    copy(model->np_status, sizeof(model->np_status), "Selected lobby is no longer available.");
    return;
  }
  // Leaves before a UDP port is prepared, because np_join_with_password prepares its own once the
  // password has been entered.
  if (row.locked) {
    // The password field is shared with the direct join dialog and with earlier prompts, so old
    // text is wiped before it could be sent to this lobby.
    model->np_join_password[0] = 0;
    model->np_join_password_open = true;
    return;
  }
  if (!t->join_lobby) return;
  char bind[32];
  // Anything but 0 means that no local port could be prepared. The join stops here, since bind is
  // the local endpoint passed to the service.
  if (launcher_udp_prepare_guest_bind(bind, sizeof(bind)) != 0) {
    copy(model->np_status, sizeof(model->np_status), kNoPort);
    return;
  }
  // The service and note_joined both read the id as a C string.
  row.id[sizeof(row.id) - 1] = 0;
  // The row is not locked at this point, so no password is sent.
  const int r = t->join_lobby(t->user, &row, "", bind);
  if (r == 0)
    note_joined(model, row.id, row.max_players);
  else
    copy(model->np_status, sizeof(model->np_status),
         r == -3 ? "No LAN/Direct IP lobby at that address. If the host is online, join from the server list."
                 : "Could not join lobby.");
}

// Second half of joining a locked row, run by the Join button of the password dialog. It returns 1
// only after a successful join, and the dialog closes on that value. After a failure the password
// and the open flag stay as they are, so the player can correct the text and try again.
int np_join_with_password(LauncherModel* model) {
  VexlinLauncherCNetplayCallbacks* t = table(model);
  if (!t || !t->join_lobby) return 0;
  VexlinLauncherCNetplayLobby row;
  if (!read_selected(model, t, &row)) return 0;
  char bind[32];
  if (launcher_udp_prepare_guest_bind(bind, sizeof(bind)) != 0) {
    copy(model->np_status, sizeof(model->np_status), kNoPort);
    return 0;
  }
  row.id[sizeof(row.id) - 1] = 0;
  // The result 0 is success, -2 a wrong password and -3 no LAN or direct lobby at that address;
  // other values get the general message.
  const int r = t->join_lobby(t->user, &row, model->np_join_password, bind);
  if (r != 0) {
    copy(model->np_status, sizeof(model->np_status),
         r == -2 ? "Incorrect password." : r == -3 ? "No LAN/Direct IP lobby at that address." : "Could not join lobby.");
    return 0;
  }
  note_joined(model, row.id, row.max_players);
  // The flag has to go down together with the popup, because draw_join_modals would open the
  // dialog again on the next frame. Wiping the password keeps it from turning up in the next
  // prompt.
  model->np_join_password_open = false;
  model->np_join_password[0] = 0;
  model->np_status[0] = 0;
  return 1;
}

// Shared test for the Join Direct button and for np_join_direct, so the button is enabled exactly
// when the typed address would get past the first check.
bool np_join_direct_enabled(const char* host, const char* port) { return host && host[0] && port_text_ok(port); }

// Joins a host typed in by hand by making up a row whose id has the same "lan:host:port" form as a
// discovered LAN lobby. It returns 1 on success so that the dialog can close; on failure the typed
// values are kept.
int np_join_direct(LauncherModel* model) {
  VexlinLauncherCNetplayCallbacks* t = table(model);
  if (!t || !np_join_direct_enabled(model->np_direct_host, model->np_direct_port)) return 0;
  // The service reads only the id text at the start, but it receives a lobby row's pointer: the
  // buffer is a whole zeroed row (and never under 96 bytes) so that no field it reads lies past it.
  constexpr size_t kBytes = sizeof(VexlinLauncherCNetplayLobby) > 96 ? sizeof(VexlinLauncherCNetplayLobby) : 96;
  // The buffer is passed on as a lobby row, so it needs the alignment of that type as well as its
  // size.
  alignas(VexlinLauncherCNetplayLobby) unsigned char buffer[kBytes];
  memset(buffer, 0, sizeof(buffer));
  // The limit of 96 fits the smallest possible buffer, and snprintf terminates the text even when
  // it has to cut it.
  snprintf(reinterpret_cast<char*>(buffer), 96, "lan:%s:%s", model->np_direct_host, model->np_direct_port);
  char bind[32];
  if (launcher_udp_prepare_guest_bind(bind, sizeof(bind)) != 0) {
    copy(model->np_status, sizeof(model->np_status), kNoPort);
    return 0;
  }
  if (!t->join_lobby) return 0;
  const int r = t->join_lobby(t->user, reinterpret_cast<const VexlinLauncherCNetplayLobby*>(buffer),
                              model->np_join_password, bind);
  if (r != 0) {
    copy(model->np_status, sizeof(model->np_status),
         r == -2   ? "Incorrect password."
         : r == -3 ? "No response from that IP:port. Check the host is in the LAN waiting room, UDP is forwarded, and "
                     "the firewall allows the game port."
                   : "Could not join (lobby full, already started, or game/version mismatch).");
    return 0;
  }
  // There is no row to give a player cap, so the LAN cap comes from the model. Adding 4 skips
  // "lan:" and leaves "host:port", which the room panel later splits at the last colon.
  model->np_lan_lobby = 1;
  copy(model->np_lan_endpoint, sizeof(model->np_lan_endpoint), reinterpret_cast<const char*>(buffer) + 4);
  model->np_room_max_players = launcher_model_netplay_room_max_players(model, 1);
  model->np_status[0] = 0;
  model->np_join_direct_open = false;
  model->np_join_password[0] = 0;
  return 1;
}

// Asks for a new list. Mode 1 needs no server connection and refreshes directly; the other modes
// go through np_connect_and_list.
void np_browser_refresh(LauncherModel* model) {
  VexlinLauncherCNetplayCallbacks* t = table(model);
  if (!t) return;
  if (model->np_mode == 1) {
    if (t->set_lobby_filter) t->set_lobby_filter(t->user, 1);
    if (t->refresh_lobbies) t->refresh_lobbies(t->user);
    model->np_lobbies_requested = true;
    model->np_status[0] = 0;
  } else {
    np_connect_and_list(model);
  }
  // The selection is an index into the old list and could point at a different lobby in the new
  // one.
  model->np_selected_lobby = -1;
}

// Draws one frame of the browser. The order matters: saved settings first, then the list request
// that depends on them, then pump, and only after that the error, match and connection state, so
// the panels show what pump has just brought in.
void draw_netplay(LauncherModel* model, const LauncherTheme* theme) {
  VexlinLauncherCNetplayCallbacks* t = table(model);
  if (!t || !theme) return;
  np_display_view_selector(model);
  if (!s_network_settings_loaded) {
    // Set before the work and regardless of its result, so a failed load is not repeated on each
    // frame.
    s_network_settings_loaded = true;
    // The saved address must reach the service before the first list request further down. An
    // empty or unreadable setting leaves the service with the address it already has.
    if (np_load_network_settings(model) && model->np_lobby_url[0] && t->set_lobby_server_url)
      t->set_lobby_server_url(t->user, model->np_lobby_url);
    if (t->browser_opened_b) t->browser_opened_b(t->user, 1);
    if (t->browser_opened_a) t->browser_opened_a(t->user, 1);
    np_refresh_host_ip(model);
  }
  const char* name = np_effective_name(model);
  // Opens the name dialog for a player without a name. np_name_prompted keeps it from coming back
  // on the next frame when the player closes it without entering one.
  if ((!name || !name[0]) && !model->np_name_modal_open && !model->np_name_prompted) {
    model->np_name_prompted = true;
    model->np_name_edit[0] = 0;
    model->np_name_error[0] = 0;
    model->np_name_modal_open = true;
  }
  // Makes the first list request automatically. np_leave_lobby clears this flag as well, so
  // returning from a room fetches a new list.
  if (!model->np_lobbies_requested) {
    if (model->np_mode == 1) {
      if (t->set_lobby_filter) t->set_lobby_filter(t->user, 1);
      if (t->refresh_lobbies) t->refresh_lobbies(t->user);
      model->np_lobbies_requested = true;
      model->np_status[0] = 0;
    } else {
      np_connect_and_list(model);
    }
    model->np_selected_lobby = -1;
  }
  if (t->pump) t->pump(t->user);
  np_ingest_last_error(model, t);
  // A match can become ready while this view is showing, so it is polled here on each frame.
  if (t->match_ready && t->match_ready(t->user)) np_try_launch(model);
  const bool connected = t->is_connected && t->is_connected(t->user);
  if (connected) {
    // The status text doubles as state: only a message that starts with "Connecting" is cleared or
    // replaced here, so other errors stay visible. Rewording that message would break both tests.
    if (starts_with(model->np_status, "Connecting")) model->np_status[0] = 0;
  } else if ((!t->connecting || !t->connecting(t->user)) && model->np_lobbies_requested &&
             starts_with(model->np_status, "Connecting")) {
    copy(model->np_status, sizeof(model->np_status), "Could not reach lobby server.");
  }
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const bool online = model->np_mode != 1;
  // The player panel takes 300 pixels and a 20 pixel gap. Below 880 the list would be left with
  // under 560, so the panel is dropped.
  const bool players = online && t->online_player_count && t->get_online_player && avail.x >= 880;
  const bool chat = online && t->server_chat_send && t->server_chat_count && t->server_chat_get && connected;
  float list_h = 0;
  // Reserves 230 pixels for the chat and 10 for the gap: 600 available leave 360 for the list. At
  // 430 or less list_h stays 0 and the upper panels get a fixed 200; without chat their height of
  // 0 fills the rest of the view.
  if (chat && avail.y > 430) list_h = avail.y - 230 - 10;
  ImGui::BeginChild("netplay_lobbies", ImVec2(players ? avail.x - 320 : avail.x, list_h > 0 ? list_h : (chat ? 200 : 0)));
  draw_lobby_list(model, theme, t);
  ImGui::EndChild();
  if (players) {
    ImGui::SameLine(0, 20);
    ImGui::BeginChild("netplay_online", ImVec2(300, list_h > 0 ? list_h : (chat ? 200 : 0)));
    draw_online_players(model, theme, t);
    ImGui::EndChild();
  }
  if (chat) {
    ImGui::Dummy(ImVec2(0, 10));
    ImGui::BeginChild("netplay_server_chat", ImVec2(0, 230));
    ChatPanelIo io{t->user, t->server_chat_send, t->server_chat_count, t->server_chat_get};
    draw_chat_panel(model, theme, io, "server_chat", tr("SERVER CHAT"),
                    tr("Everyone online for this game sees this — no history, only what is said while you are here."),
                    tr("Message everyone playing this game…"), tr("Server chat is not available right now."),
                    model->np_server_chat_input, &model->np_server_chat_serial, &model->np_server_chat_refocus);
    ImGui::EndChild();
  }
}

// Runs both join dialogs from flags in the model: raising a flag opens the popup on the next draw,
// and lowering it anywhere closes the popup. It has to be called on each frame while a dialog may
// be open.
void draw_join_modals(LauncherModel* model, const LauncherTheme* theme) {
  VexlinLauncherCNetplayCallbacks* t = table(model);
  if (!t) return;
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  const ImVec2 centre(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f);
  // The IsPopupOpen test keeps a raised flag from calling OpenPopup again on each frame while the
  // dialog is showing.
  if (model->np_join_password_open && !ImGui::IsPopupOpen("Join Lobby")) ImGui::OpenPopup("Join Lobby");
  ImGui::SetNextWindowPos(centre, ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  if (ImGui::BeginPopupModal("Join Lobby", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
    ImGui::SetNextItemWidth(320);
    ImGui::InputText(tr("Password"), model->np_join_password, sizeof(model->np_join_password),
                     ImGuiInputTextFlags_Password);
    if (model->np_status[0]) wrapped(theme->warn, model->np_status, 320);
    // The button stands first in the condition so that it is still drawn when the flag has been
    // lowered elsewhere.
    if (ImGui::Button(tr("Cancel"), ImVec2(120, 0)) || !model->np_join_password_open) {
      model->np_join_password_open = false;
      model->np_join_password[0] = 0;
      ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    // The join is attempted only on a click. When it fails the dialog stays open and shows the new
    // np_status above the buttons.
    if (ImGui::Button(tr("Join"), ImVec2(120, 0)) && np_join_with_password(model)) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
  }
  if (model->np_join_direct_open && !ImGui::IsPopupOpen("Join Direct")) ImGui::OpenPopup("Join Direct");
  ImGui::SetNextWindowPos(centre, ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  if (ImGui::BeginPopupModal("Join Direct", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
    wrapped(theme->text_primary,
            tr("Join a LAN/Direct IP lobby by IP (or pick a LAN row from the lobby list after Refresh — hosts announce "
               "via UDP broadcast). The host must create with LAN/Direct IP Only checked and keep the waiting room "
               "open. Use their LAN IP on the same network, or their Public IP with UDP port-forwarded to the host PC. "
               "Online (Pelk) lobbies: join from the server list instead."),
            480);
    ImGui::SetNextItemWidth(280);
    ImGui::InputText(tr("Host IP"), model->np_direct_host, sizeof(model->np_direct_host));
    ImGui::SetNextItemWidth(160);
    ImGui::InputText(tr("Port"), model->np_direct_port, sizeof(model->np_direct_port),
                     ImGuiInputTextFlags_CharsDecimal);
    ImGui::SetNextItemWidth(280);
    ImGui::InputText(tr("Password (optional)"), model->np_join_password, sizeof(model->np_join_password),
                     ImGuiInputTextFlags_Password);
    if (model->np_status[0]) wrapped(theme->warn, model->np_status, 480);
    if (ImGui::Button(tr("Cancel"), ImVec2(120, 0)) || !model->np_join_direct_open) {
      // Cancelling wipes the password but keeps the host and port for the next attempt.
      model->np_join_direct_open = false;
      model->np_join_password[0] = 0;
      ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    const bool ok = np_join_direct_enabled(model->np_direct_host, model->np_direct_port);
    if (!ok) ImGui::BeginDisabled();
    if (ImGui::Button(tr("Join Direct"), ImVec2(140, 0)) && np_join_direct(model)) ImGui::CloseCurrentPopup();
    if (!ok) ImGui::EndDisabled();
    ImGui::EndPopup();
  }
}

// Draws the action row, or a single Actions menu when space is short. Both layouts share the
// lambdas, the label and the tooltip prepared at the top, so they behave alike. Dialogs are only
// requested here, by raising flags in the model.
void draw_browser_footer(LauncherModel* model, const LauncherTheme* theme) {
  VexlinLauncherCNetplayCallbacks* t = table(model);
  if (!t || !theme) return;
  // A missing callback means the build lacks automatch, while a callback that returns false means
  // this server does not offer it; the two cases get different tooltips.
  const bool supported = t->automatch_offered != nullptr;
  const bool offered = supported && t->automatch_offered(t->user);
  const int state = t->automatch_state ? t->automatch_state(t->user) : 0;
  // In states 2 and 3 a match offer awaits an answer, so the button is disabled until that is
  // settled. State 1 is queued and keeps the button enabled for leaving.
  const bool pending = state == 2 || state == 3;
  char raw[80], label[96];
  if (state == 1) {
    const int secs = t->automatch_seconds ? t->automatch_seconds(t->user) : 0;
    // Minutes and padded seconds: 125 seconds read "2:05".
    snprintf(raw, sizeof(raw), "⚡ %s %d:%02d", tr("Queued"), secs / 60, secs % 60);
  } else {
    snprintf(raw, sizeof(raw), "⚡ %s", tr("Automatch"));
  }
  emoji_display(raw, label, 80);
  // The first reason that applies wins, so a missing feature is reported before anything about the
  // queue.
  const char* tip = !supported ? "This build has no automatch support yet"
                    : !offered ? "This lobby server does not offer automatch"
                    : pending  ? "Answer the match offer to continue"
                    : state == 1 ? (t->automatch_waiting && t->automatch_waiting(t->user) > 0
                                        ? "Others are waiting in this queue - click to leave"
                                        : "Nobody else is waiting yet - click to leave")
                                 : "Queue for a match against anyone else waiting";
  // One button with three results: it leaves when queued, opens the chooser when there is more
  // than one queue, and otherwise queues at once.
  auto automatch = [&]() {
    if (state == 1) {
      if (t->leave_automatch) t->leave_automatch(t->user);
    } else if (t->automatch_queue_count && t->automatch_queue_count(t->user) > 1) {
      model->np_automatch_open = true;
    } else {
      np_automatch_queue(model, "");
    }
  };
  auto network = [&]() {
    // Refills the field from the service on each opening, so an edit abandoned earlier does not
    // reappear.
    copy(model->np_lobby_url, sizeof(model->np_lobby_url), t->lobby_server_url ? t->lobby_server_url(t->user) : "");
    model->np_network_settings_open = true;
  };
  const float row_top = ImGui::GetCursorPosY() + 23.75f;
  const float left = ImGui::GetCursorPosX();
  const float width = ImGui::GetContentRegionAvail().x;
  const bool can_auto = offered && !pending;
  // The left buttons end at 500 and the right one is 190 wide, so at 708 there are still 18 pixels
  // between them.
  if (width >= 708) {
    ImGui::SetCursorPos(ImVec2(left, row_top));
    if (neon_cta("##np_host", tr("Host Lobby"), ImVec2(190, 46), true, false)) np_host_lobby_action(model);
    ImGui::SetCursorPos(ImVec2(left + 200, row_top));
    if (ImGui::Button(tr("Network Settings"), ImVec2(170, 46))) network();
    ImGui::SetCursorPos(ImVec2(left + 380, row_top));
    if (ImGui::Button(tr("Refresh"), ImVec2(120, 46))) np_browser_refresh(model);
    ui_compat::item_tooltip(tr("Reload server lobbies and rescan LAN/Direct IP"));
    ImGui::SetCursorPos(ImVec2(left + width - 190, row_top));
    if (model->np_mode == 1) {
      if (ImGui::Button(tr("Join Direct"), ImVec2(190, 46))) model->np_join_direct_open = true;
    } else {
      if (neon_cta("##np_automatch", label, ImVec2(190, 46), can_auto, false)) automatch();
      ui_compat::item_tooltip(tr(tip), ui_compat::kDelayNormal, true);
      if (state == 1) {
        char waiting[32];
        snprintf(waiting, sizeof(waiting), "%d waiting", t->automatch_waiting ? t->automatch_waiting(t->user) : 0);
        const float w = ImGui::CalcTextSize(waiting).x;
        // Centres the count beneath the 190 pixel button, whose middle lies 95 from the right
        // edge.
        ImGui::SetCursorPos(ImVec2(left + width - 95 - w * 0.5f, row_top + 46 + 2));
        text(theme->text_muted, waiting);
      }
    }
    return;
  }
  ImGui::SetCursorPos(ImVec2(left, row_top));
  if (ImGui::Button(tr("Actions##np_footer"), ImVec2(160, 46))) ImGui::OpenPopup("##netplay_footer_menu");
  if (ImGui::BeginPopup("##netplay_footer_menu")) {
    ImGui::BeginChild("##np_footer_scroll", ImVec2(220, 168));
    if (ImGui::Selectable(tr("Host Lobby"))) np_host_lobby_action(model);
    if (ImGui::Selectable(tr("Network Settings"))) network();
    if (ImGui::Selectable(tr("Refresh"))) np_browser_refresh(model);
    if (model->np_mode == 1) {
      if (ImGui::Selectable(tr("Join Direct"))) model->np_join_direct_open = true;
    } else {
      // The same can_auto test as in the wide layout; a disabled entry still shows the tooltip
      // text that explains why.
      if (ImGui::Selectable(label, false, can_auto ? 0 : ImGuiSelectableFlags_Disabled)) automatch();
      ui_compat::item_tooltip(tr(tip), ui_compat::kDelayNormal, true);
    }
    ImGui::EndChild();
    ImGui::EndPopup();
  }
}
