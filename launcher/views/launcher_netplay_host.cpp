// launcher/views/launcher_netplay_host.cpp
//
// Creating a lobby (the "Host Lobby" form: address, port, room size, lobby type, spectators,
// password), automatch (the queue picker and the "Match found" offer), and reporting a chat line
// to the server's moderation queue. The ports are probed here before the service is asked to
// host; the host password stays in its masked field and goes only to the service.
#include <imgui.h>

#include <cstdio>
#include <cstring>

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

// Three flows share the model and the netplay callback table. Hosting goes from
// np_host_lobby_action, which checks the disc and player name and fills in the form, through the
// modal to np_host_create, which probes the port, calls the service and saves the result.
// Automatch queues from a picker, then shows an offer for as long as the service reports one.
// Reporting sends one message id with a reason and a note. This buffer carries the last hosting
// failure from np_host_create to the form, and it is emptied on success, on Cancel and while the
// form is closed.
char s_host_create_status[160];

// The code is what goes to the server with a report; the label is only shown, after translation by
// tr.
struct Reason {
  const char* code;
  const char* label;
};
// np_report_reason is an index into this table. The range checks (0 to 6) and the combo loop (7
// entries) are written as plain numbers, so adding or removing a reason means changing them too.
const Reason kReasons[] = {
    {"harassment", "Harassment"}, {"hate_speech", "Hate speech"},       {"threats", "Threats"},
    {"sexual_content", "Sexual content"}, {"spam", "Spam"}, {"cheating_claim", "Cheating claim"},
    {"other", "Something else"},
};

int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// Limits the model's answer for this kind of room to 8 seats: 12 becomes 8, while 2 stays 2. There
// is no lower limit, so callers handle caps under 2 or 3 themselves.
int room_cap(LauncherModel* model, bool lan) {
  int cap = launcher_model_netplay_room_max_players(model, lan ? 1 : 0);
  return cap > 8 ? 8 : cap;
}

// The viewport's position is added because its origin need not be at 0,0. Callers pair this point
// with a 0.5, 0.5 pivot, which puts the middle of the window on it.
ImVec2 centre() {
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  return ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f);
}

// The model's own note about the disc wins; the fallback is used only when that note is empty.
const char* disc_note(LauncherModel* model, const char* fallback) {
  return model->disc_note[0] ? model->disc_note : fallback;
}

}  // namespace

const char* np_host_create_status() { return s_host_create_status; }

// Prepares the form but creates nothing. A disc that isn't accepted ends in a status text, and a
// missing player name opens the name dialog instead, so the form appears only once both are
// settled.
void np_host_lobby_action(LauncherModel* model) {
  VexlinLauncherCNetplayCallbacks* t = table(model);
  if (!t) return;
  if (!launcher_model_netplay_disc_ok(model)) {
    copy(model->np_status, sizeof(model->np_status), disc_note(model, "Mount the supported .cue dump before hosting."));
    return;
  }
  const char* name = np_effective_name(model);
  if (!name || !name[0]) {
    model->np_name_edit[0] = 0;
    model->np_name_error[0] = 0;
    model->np_name_modal_open = true;
    return;
  }
  // The room kind is fixed when the form opens. The form and np_host_create read np_host_lan_room
  // from here on, not np_mode. Only an online room needs the lobby server connection at this
  // point.
  model->np_host_lan_room = model->np_mode == 1;
  if (model->np_mode != 1) np_connect_and_list(model);
  np_refresh_host_ip(model);
  // A lobby name left from earlier is kept. An empty one is built from the player name, so "Rio"
  // gives "Rio's Lobby".
  if (!model->np_host_lobby_name[0])
    snprintf(model->np_host_lobby_name, sizeof(model->np_host_lobby_name), "%s's Lobby", np_effective_name(model));
  // The password field starts empty each time the form opens, so one typed for an earlier lobby
  // isn't reused unnoticed.
  model->np_host_password[0] = 0;
  model->np_host_modal_open = true;
}

// "Unavailable" and "Detecting..." are texts that can stand in the address field in place of an
// address, so they are refused before they could become part of an endpoint. The form uses this to
// disable its button, and np_host_create checks it again.
bool np_host_create_enabled(LauncherModel* model) {
  return port_text_ok(model->np_host_port) && model->np_host_address[0] &&
         strcmp(model->np_host_address, "Unavailable") != 0 && strcmp(model->np_host_address, "Detecting...") != 0 &&
         launcher_model_netplay_disc_ok(model);
}

// Returns 1 when the lobby was created and 0 otherwise. A failure leaves the form open with the
// password still in it, so the player can correct one field and try again; only success clears the
// password and closes the form.
int np_host_create(LauncherModel* model) {
  VexlinLauncherCNetplayCallbacks* t = table(model);
  if (!t || !np_host_create_enabled(model)) return 0;
  // An empty lobby name isn't put to the name check, since a default name replaces it further
  // down.
  if (t->name_rejected && model->np_host_lobby_name[0] && t->name_rejected(t->user, model->np_host_lobby_name)) {
    copy(model->np_lobby_name_error, sizeof(model->np_lobby_name_error),
         "That lobby name can't be used. Please rename the lobby.");
    return 0;
  }
  if (!t->create_lobby) return 0;
  const bool lan = model->np_host_lan_room;
  if (!lan) np_connect_and_list(model);
  char endpoint[96];
  snprintf(endpoint, sizeof(endpoint), "%s:%s", model->np_host_address, model->np_host_port);
  const int port = launcher_endpoint_port(endpoint);
  // An online room may move to another port: if 7000 is taken and the search returns 7001, the
  // endpoint is rewritten to 7001. A LAN room keeps the typed port and fails when it is in use,
  // leaving the choice to the player.
  if (!lan) {
    const int free_port = launcher_udp_find_free_port(port, 32);
    if (free_port < 0 ||
        (free_port != port && launcher_endpoint_set_port(endpoint, int(sizeof(endpoint)), free_port) != 0)) {
      snprintf(s_host_create_status, sizeof(s_host_create_status), "No free UDP port near %s. Try again.",
               model->np_host_port);
      return 0;
    }
  } else if (!launcher_udp_port_available(port)) {
    snprintf(s_host_create_status, sizeof(s_host_create_status),
             "Port %s is already in use. Choose a different port for this LAN lobby.", model->np_host_port);
    return 0;
  }
  const char* name = model->np_host_lobby_name[0] ? model->np_host_lobby_name : "Netplay Lobby";
  // The size is limited to 2 to 8 first and then to what this kind of room allows, so a request
  // for 6 with a cap of 4 gives 4. It is written back so that the form shows the size really asked
  // for.
  int size = clamp(model->np_host_max_players, 2, 8);
  const int cap = launcher_model_netplay_room_max_players(model, lan ? 1 : 0);
  if (cap < size) size = cap;
  model->np_host_max_players = size;
  // Rollback, prediction and input delay are handed over before create_lobby is called. Each
  // setter is optional and is skipped when the table lacks it.
  if (t->set_rollback_enabled) t->set_rollback_enabled(t->user, model->np_rollback ? 1 : 0);
  if (t->set_prediction) t->set_prediction(t->user, model->np_prediction);
  if (t->set_input_delay) t->set_input_delay(t->user, model->np_input_delay);
  const int r = t->create_lobby(t->user, name, endpoint, model->np_host_password, &model->settings, lan ? 1 : 0, size);
  // The probe above doesn't hold the port, so it can still be taken by the time the service binds
  // it. Result -4 therefore shows the same messages as a failed probe.
  if (r == -4) {
    if (lan)
      snprintf(s_host_create_status, sizeof(s_host_create_status),
               "Port %s is already in use. Choose a different port for this LAN lobby.", model->np_host_port);
    else
      snprintf(s_host_create_status, sizeof(s_host_create_status), "No free UDP port near %s. Try again.",
               model->np_host_port);
    return 0;
  }
  if (r != 0) {
    copy(s_host_create_status, sizeof(s_host_create_status), "Could not create lobby.");
    return 0;
  }
  // From here on the endpoint is the source of truth for the port, because the search may have
  // changed it. The text after the last colon goes back into the form: typed 7000 but moved to
  // 7001 stores "7001". This must come before the save, so that the saved port is the one in use.
  endpoint[sizeof(endpoint) - 1] = 0;
  const char* colon = strrchr(endpoint, ':');
  copy(model->np_host_port, sizeof(model->np_host_port), colon ? colon + 1 : "");
  copy(model->np_lan_endpoint, sizeof(model->np_lan_endpoint), endpoint);
  copy(model->np_preferred_ip, sizeof(model->np_preferred_ip), model->np_host_address);
  np_save_network_settings(model);
  model->np_room_max_players = size;
  s_host_create_status[0] = 0;
  // A room created without a server connection is treated as a LAN lobby even if it was meant to
  // be online. When the table has no is_connected, an online room leaves the flag as it was.
  if (lan || (t->is_connected && !t->is_connected(t->user))) model->np_lan_lobby = 1;
  model->np_host_password[0] = 0;
  model->np_host_modal_open = false;
  return 1;
}

void draw_netplay_host_modal(LauncherModel* model, const LauncherTheme* theme) {
  VexlinLauncherCNetplayCallbacks* t = table(model);
  // With the flag cleared but the popup still up, drawing has to go on: ImGui closes a popup only
  // from between its Begin and End calls, which the second check below does.
  if (!t || !model->np_host_modal_open) {
    s_host_create_status[0] = 0;
    if (!ImGui::IsPopupOpen("Host Lobby")) return;
  }
  if (model->np_host_modal_open && !ImGui::IsPopupOpen("Host Lobby")) ImGui::OpenPopup("Host Lobby");
  ImGui::SetNextWindowPos(centre(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(520, 0), ImGuiCond_Appearing);
  if (!ImGui::BeginPopupModal("Host Lobby", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  if (!t || !model->np_host_modal_open) {
    ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return;
  }
  text(theme->text_muted, tr("Lobby name"));
  ImGui::SetNextItemWidth(430);
  ImGui::InputText("##host_lobby_name", model->np_host_lobby_name, sizeof(model->np_host_lobby_name));
  // IsItemEdited refers to the last item drawn, so this must directly follow the name field. The
  // first edit removes the rejection text, which would otherwise describe a name no longer there.
  if (ImGui::IsItemEdited())
    model->np_lobby_name_error[0] = 0;
  else if (model->np_lobby_name_error[0])
    wrapped(theme->warn, model->np_lobby_name_error, 430);
  const bool kinds = t->lobby_kinds_offered && t->lobby_kinds_offered(t->user);
  int kind = 0;
  if (kinds) {
    kind = t->lobby_kind && t->lobby_kind(t->user) == 1 ? 1 : 0;
    text(theme->text_muted, tr("Lobby Type"));
    ImGui::SetNextItemWidth(220);
    const char* names[2] = {"Standard — 1 console, 2 players", "ZIV-Avud — 2 consoles, 4 players"};
    if (ImGui::BeginCombo("##host_lobby_kind", names[kind])) {
      for (int k = 0; k < 2; k++)
        if (ImGui::Selectable(names[k], kind == k) && t->set_lobby_kind) t->set_lobby_kind(t->user, k);
      ImGui::EndCombo();
    }
    // Read again because the combo may just have changed it, and the service's answer counts, not
    // the click. Any value other than 1 is treated as kind 0.
    kind = t->lobby_kind && t->lobby_kind(t->user) == 1 ? 1 : 0;
    if (kind == 1) {
      ImGui::SameLine();
      text(theme->text_muted, tr("P1/P2 on console A, P3/P4 on console B"));
    }
    // When the service offers lobby types, the type decides the size on every frame: 4 seats for
    // kind 1, otherwise 2. That is why the Max Players combo is disabled in this case.
    model->np_host_max_players = kind == 1 ? 4 : 2;
  }
  const int cap = room_cap(model, model->np_host_lan_room);
  const int online_cap = room_cap(model, false);
  model->np_host_max_players = clamp(model->np_host_max_players, 2, 8);
  // A cap under 2 is ignored here so that the shown size never drops below 2. With a cap of 4, a
  // stored 6 becomes 4.
  if (model->np_host_max_players > cap && cap >= 2) model->np_host_max_players = cap;
  text(theme->text_muted, tr("Max Players"));
  ImGui::SetNextItemWidth(140);
  const bool combo_off = kinds || cap < 3;
  char preview[8];
  snprintf(preview, sizeof(preview), "%d", model->np_host_max_players);
  if (combo_off) ImGui::BeginDisabled();
  if (ImGui::BeginCombo("##host_max_players", preview)) {
    for (int n = 2; n <= cap; n++) {
      char item[8];
      snprintf(item, sizeof(item), "%d", n);
      if (ImGui::Selectable(item, n == model->np_host_max_players)) {
        model->np_host_max_players = n;
        if (t->set_max_players) {
          const int r = t->set_max_players(t->user, n);
          // The service answers with the rollback state that goes with the new size: 0 turns
          // np_rollback off and a positive value turns it on. A negative answer leaves it
          // unchanged.
          if (r >= 0) model->np_rollback = r != 0;
        }
      }
    }
    ImGui::EndCombo();
  }
  if (combo_off) ImGui::EndDisabled();
  // Shown only when going online would allow more seats, for example a LAN cap of 2 against an
  // online cap of 8.
  if (model->np_host_lan_room && cap < online_cap && !kinds) {
    char a[64], b[64];
    snprintf(a, sizeof(a), "(LAN / Direct IP rooms are %d-player)", cap);
    snprintf(b, sizeof(b), "Host online for up to %d players.", online_cap);
    ImGui::SameLine();
    text(theme->text_muted, a);
    text(theme->text_muted, b);
  } else if (combo_off) {
    ImGui::SameLine();
    text(theme->text_muted, kinds ? (kind == 1 ? tr("(set by lobby type)") : tr("(one console seats 2)"))
                                  : tr("(this game is 2-player)"));
  }
  if (!model->np_host_lan_room && t->spectators_allowed && t->set_spectators_allowed) {
    bool allow = t->spectators_allowed(t->user) != 0;
    if (ImGui::Checkbox(tr("Allow Spectators"), &allow)) t->set_spectators_allowed(t->user, allow ? 1 : 0);
    ImGui::SameLine();
    text(theme->text_muted, "up to 4, on top of the players");
  }
  if (ImGui::BeginTable("##host_lan_conn", 2)) {
    ImGui::TableSetupColumn("ip", ImGuiTableColumnFlags_WidthFixed, 300);
    ImGui::TableSetupColumn("port", ImGuiTableColumnFlags_WidthFixed, 120);
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    text(theme->text_muted, tr("Advertised IP Address"));
    ImGui::TableSetColumnIndex(1);
    text(theme->text_muted, tr("Port"));
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    ImGui::SetNextItemWidth(-1);
    // With fewer than two known addresses there is nothing to choose, so the address is shown in a
    // read-only field; otherwise a combo lists them.
    if (model->np_host_address_count < 2) {
      ImGui::InputText("##host_ip", model->np_host_address, sizeof(model->np_host_address),
                       ImGuiInputTextFlags_ReadOnly);
    } else {
      int shown = 0;
      for (int i = 0; i < model->np_host_address_count; i++)
        if (strcmp(model->np_host_addresses[i].address, model->np_host_address) == 0) {
          shown = i;
          break;
        }
      auto entry = [&](int i, char* out, size_t size) {
        const VexlinLauncherCNetplayHostAddress& a = model->np_host_addresses[i];
        if (a.label[0])
          snprintf(out, size, "%s (%s)", a.label, a.address);
        else
          copy(out, size, a.address);
      };
      char label[160];
      entry(shown, label, sizeof(label));
      if (ImGui::BeginCombo("##host_ip", label)) {
        for (int i = 0; i < model->np_host_address_count; i++) {
          entry(i, label, sizeof(label));
          ImGui::PushID(i);
          // A picked address is saved at once as the preferred one, so it stays in force even if
          // the form is then cancelled.
          if (ImGui::Selectable(label, i == shown)) {
            char chosen[64];
            copy(chosen, sizeof(chosen), model->np_host_addresses[i].address);
            copy(model->np_host_address, sizeof(model->np_host_address), chosen);
            copy(model->np_preferred_ip, sizeof(model->np_preferred_ip), chosen);
            np_save_network_settings(model);
          }
          ImGui::PopID();
        }
        ImGui::EndCombo();
      }
    }
    ImGui::TableSetColumnIndex(1);
    ImGui::SetNextItemWidth(-1);
    ImGui::InputText("##host_port", model->np_host_port, sizeof(model->np_host_port), ImGuiInputTextFlags_CharsDecimal);
    // Saves once when the player leaves the field after a change, not on each key press.
    if (ImGui::IsItemDeactivatedAfterEdit()) np_save_network_settings(model);
    ImGui::EndTable();
  }
  text(theme->text_muted, tr("Password (optional)"));
  ImGui::SetNextItemWidth(430);
  ImGui::InputText("##host_password", model->np_host_password, sizeof(model->np_host_password),
                   ImGuiInputTextFlags_Password);
  if (ImGui::Button(tr("Cancel"), ImVec2(120, 0))) {
    model->np_host_modal_open = false;
    model->np_host_password[0] = 0;
    s_host_create_status[0] = 0;
    ImGui::CloseCurrentPopup();
  }
  ImGui::SameLine();
  const bool ok = np_host_create_enabled(model);
  if (!ok) ImGui::BeginDisabled();
  // np_host_create has already cleared the open flag when it returns 1, so the popup closed here
  // isn't opened again on the next frame.
  if (ImGui::Button(tr("Create Lobby"), ImVec2(150, 0)) && np_host_create(model)) ImGui::CloseCurrentPopup();
  if (!ok) ImGui::EndDisabled();
  if (!launcher_model_netplay_disc_ok(model))
    ui_compat::item_tooltip(disc_note(model, "Mount the supported .cue dump for netplay."), ui_compat::kDelayNormal,
                            true);
  if (s_host_create_status[0]) text(theme->warn, s_host_create_status);
  ImGui::EndPopup();
}

// Lists the queues the service reports, read again on each frame. A click queues the player and
// closes the picker; the offer itself is shown later by draw_netplay_match_found.
void draw_netplay_automatch_modal(LauncherModel* model, const LauncherTheme* theme) {
  VexlinLauncherCNetplayCallbacks* t = table(model);
  if (!t) return;
  if (model->np_automatch_open && !ImGui::IsPopupOpen("Automatch")) ImGui::OpenPopup("Automatch");
  ImGui::SetNextWindowPos(centre(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  if (!ImGui::BeginPopupModal("Automatch", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  wrapped(theme->text_primary,
          tr("Pick a queue. The server owns these settings for the whole match -- both players agreed to them by "
             "queueing here, so neither side can change them once a pair is found."),
          420);
  const int count = t->automatch_queue_count ? t->automatch_queue_count(t->user) : 0;
  if (count <= 0) text(theme->warn, tr("This server has no automatch queues."));
  for (int i = 0; i < count && t->get_automatch_queue; i++) {
    VexlinLauncherCNetplayQueue q;
    memset(&q, 0, sizeof(q));
    if (!t->get_automatch_queue(t->user, i, &q)) continue;
    // The service fills these arrays, so each is cut at a fixed index before it is used as text,
    // whether or not it came back terminated.
    q.id[47] = 0;
    q.label[63] = 0;
    q.description[127] = 0;
    q.release[51] = 0;
    // The index keeps buttons apart when two queues have the same label. The "##queue" suffix is
    // part of the ImGui id and isn't displayed; a queue without a label shows its id.
    ImGui::PushID(i);
    char label[80];
    snprintf(label, sizeof(label), "%s##queue", q.label[0] ? q.label : q.id);
    if (ImGui::Button(label, ImVec2(280, 34))) {
      np_automatch_queue(model, q.id);
      model->np_automatch_open = false;
      ImGui::CloseCurrentPopup();
    }
    if (q.description[0]) text(theme->text_muted, q.description);
    if (q.release[0]) {
      char rel[80];
      snprintf(rel, sizeof(rel), "Release %s", q.release);
      text(theme->text_muted, rel);
    }
    ImGui::Spacing();
    ImGui::PopID();
  }
  if (ImGui::Button(tr("Cancel"), ImVec2(120, 0))) {
    model->np_automatch_open = false;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

// The limit is included: 5 seconds left warns, 6 does not.
bool np_offer_countdown_warns(int seconds_left) { return seconds_left <= 5; }

// Follows the service's automatch state and not a flag set by a button. State 2 is an offer
// waiting for this player's answer, state 3 means waiting for the other side, and any other value
// closes the popup.
void draw_netplay_match_found(LauncherModel* model, const LauncherTheme* theme) {
  VexlinLauncherCNetplayCallbacks* t = table(model);
  if (!t || !t->automatch_state) return;
  const int state = t->automatch_state(t->user);
  if (state != 2 && state != 3) {
    model->np_match_found_shown = false;
    // The popup must be begun before CloseCurrentPopup can act on it, hence the Begin and End pair
    // with nothing drawn inside.
    if (ImGui::IsPopupOpen("Match found") && ImGui::BeginPopupModal("Match found")) {
      ImGui::CloseCurrentPopup();
      ImGui::EndPopup();
    }
    return;
  }
  // Opens the popup once per offer. Going from state 2 to 3 keeps the same popup, and the reset
  // above lets the next offer open a new one.
  if (!model->np_match_found_shown) {
    model->np_match_found_shown = true;
    ImGui::OpenPopup("Match found");
  }
  ImGui::SetNextWindowPos(centre(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  if (!ImGui::BeginPopupModal("Match found", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  VexlinLauncherCNetplayMatchOffer offer;
  // Zeroed first, so a failed or missing get_match_offer leaves empty strings. The popup then
  // shows general wording without a countdown, but Accept and Decline still work.
  memset(&offer, 0, sizeof(offer));
  const bool details = t->get_match_offer && t->get_match_offer(t->user, &offer);
  offer.opponent[63] = 0;
  offer.handle[63] = 0;
  offer.country[3] = 0;
  offer.queue[63] = 0;
  const char* who = details && offer.opponent[0] ? offer.opponent : nullptr;
  if (details) {
    np_draw_country_flag(theme, offer.country);
    char shown[96];
    emoji_display(who ? who : "Opponent", shown, sizeof(shown));
    ImGui::TextUnformatted(shown);
    if (offer.handle[0]) {
      ImGui::SameLine();
      ImGui::PushStyleColor(ImGuiCol_Text, vec(theme->text_muted));
      ImGui::Text("@%s", offer.handle);
      ImGui::PopStyleColor();
    }
    char line[96];
    if (offer.queue[0]) {
      snprintf(line, sizeof(line), "Queue: %s", offer.queue);
      text(theme->text_muted, line);
    }
    // A negative latency means that no estimate is known.
    if (offer.latency_ms < 0)
      copy(line, sizeof(line), "Estimated latency: unknown");
    else
      snprintf(line, sizeof(line), "Estimated latency: ~%d ms", offer.latency_ms);
    text(theme->text_muted, line);
  } else {
    ImGui::TextUnformatted(tr("An opponent is ready."));
  }
  if (state == 3) {
    char line[128];
    snprintf(line, sizeof(line), "Waiting for %s to accept...", who ? who : "the other player");
    text(theme->accent_text, line);
    text(theme->text_muted, tr("If they decline you go back to the front of the queue, not the back."));
  } else {
    if (details) {
      char line[48];
      snprintf(line, sizeof(line), "Auto-declines in %ds", offer.seconds_left);
      text(np_offer_countdown_warns(offer.seconds_left) ? theme->warn : theme->text_primary, line);
    }
    if (ImGui::Button(tr("Accept"), ImVec2(140, 34)) && t->answer_match_offer) t->answer_match_offer(t->user, 1);
    ImGui::SameLine();
    if (ImGui::Button(tr("Decline"), ImVec2(140, 34)) && t->answer_match_offer) t->answer_match_offer(t->user, 0);
    text(theme->text_muted, tr("Declining or letting this lapse puts you on a short queue cooldown."));
  }
  ImGui::EndPopup();
}

// Returns 1 once the service has taken the report. On failure the dialog stays open with the
// error, so the reason and note aren't lost.
int np_report_send(LauncherModel* model) {
  VexlinLauncherCNetplayCallbacks* t = table(model);
  if (!t || !t->report_messages || !model->np_report_message_id[0]) return 0;
  if (model->np_report_reason < 0 || model->np_report_reason > 6) model->np_report_reason = 0;
  char id[40];
  copy(id, sizeof(id), model->np_report_message_id);
  const char* ids[1] = {id};
  // Any result other than 0 counts as failure. The reason goes out as its fixed code, so the
  // display language doesn't affect it.
  if (t->report_messages(t->user, ids, 1, kReasons[model->np_report_reason].code, model->np_report_note)) {
    copy(model->np_report_error, sizeof(model->np_report_error), "Could not send the report. Are you still connected?");
    return 0;
  }
  model->np_report_open = false;
  copy(model->np_status, sizeof(model->np_status), "Report sent to the moderation queue.");
  return 1;
}

void draw_netplay_report_modal(LauncherModel* model, const LauncherTheme* theme) {
  if (!model) return;
  if (model->np_report_open && !ImGui::IsPopupOpen("Report Message")) ImGui::OpenPopup("Report Message");
  ImGui::SetNextWindowPos(centre(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(520, 0), ImGuiCond_Appearing);
  if (!ImGui::BeginPopupModal("Report Message", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  text(theme->text_muted, tr("Reporting a message from"));
  char shown[96];
  emoji_display(model->np_report_label, shown, sizeof(shown));
  ImGui::TextUnformatted(shown);
  if (model->np_report_reason < 0 || model->np_report_reason > 6) model->np_report_reason = 0;
  text(theme->text_muted, tr("Reason"));
  ImGui::SetNextItemWidth(260);
  if (ImGui::BeginCombo("##report_reason", tr(kReasons[model->np_report_reason].label))) {
    for (int i = 0; i < 7; i++)
      if (ImGui::Selectable(tr(kReasons[i].label), i == model->np_report_reason)) model->np_report_reason = i;
    ImGui::EndCombo();
  }
  text(theme->text_muted, tr("Anything to add (optional)"));
  ImGui::SetNextItemWidth(460);
  ImGui::InputTextWithHint("##report_note", tr("What happened, in a sentence"), model->np_report_note,
                           sizeof(model->np_report_note));
  wrapped(theme->text_muted,
          tr("The server already has the message and records its own copy, along with a little of the conversation "
             "around it. Nothing is sent from here except the reason and your note."),
          460);
  if (model->np_report_error[0]) text(theme->warn, model->np_report_error);
  // The flag is also checked here so that the popup closes when something other than its own
  // buttons has cleared np_report_open.
  if (ImGui::Button(tr("Cancel"), ImVec2(120, 0)) || !model->np_report_open) {
    model->np_report_open = false;
    ImGui::CloseCurrentPopup();
  }
  ImGui::SameLine();
  VexlinLauncherCNetplayCallbacks* t = table(model);
  // Without a connection table, a report callback or a message id there is nothing to send, so the
  // button is disabled under the same conditions np_report_send checks.
  const bool ok = t && t->report_messages && model->np_report_message_id[0];
  if (!ok) ImGui::BeginDisabled();
  if (ImGui::Button(tr("Send Report"), ImVec2(150, 0)) && np_report_send(model)) ImGui::CloseCurrentPopup();
  if (!ok) ImGui::EndDisabled();
  ImGui::EndPopup();
}
