// launcher/views/launcher_lobby_footer.cpp
//
// The lobby's footer (Leave Lobby, the Settings / Room Info and Mods buttons, the host's PLAY
// with its start rules, the guest's ROM prompt) and the "Lobby Settings" modal with the room's
// addresses and the match settings. PLAY applies the automatic input delay and prediction from
// the slowest peer before it asks the service to start.
#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "launcher/launcher_accessories.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_netplay.h"
#include "launcher/views/launcher_netplay_views.h"
#include "launcher/views/launcher_views.h"
#include "launcher/views/ui_compat.h"

using namespace npv;

// The help states the rule PLAY applies (np_auto_input_delay), not an approximation of it.
const char kInputDelayHelp[] =
    "Committed input delay D (send lead / buffer).\n\n"
    "With rollback (Disable Rollback off), auto D from max peer RTT (§59/§60 WAN-aware):\n"
    "  0–50 ms → 4, 50–80 → 5, 80–120 → 7,\n"
    "  120–160 → 8, 160–200 → 9, 200+ → 10.\n"
    "Forced TURN floors at 6 (lobby RTT underestimates the relay path).\n\n"
    "With delay-sync (Disable Rollback on), auto D covers one-way RTT at 60 Hz plus a 3-frame jitter pad:\n"
    "  D = (RTT_ms + 32) / 33 + 3 in whole frames  (4 at 0 ms, max 20)\n\n"
    "Too low stalls when packets arrive late. Too high adds input lag for everyone.";

namespace {

int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// Word for the game media in button labels; a null or empty media_word gives "ROM".
const char* media(const LauncherModel* model) {
  return model->media_word && model->media_word[0] ? model->media_word : "ROM";
}

// A square "?" of the frame height whose tooltip holds the help.
void help_button(const char* id, const char* help) {
  const float h = ImGui::GetFrameHeight();
  // The ids passed in have the form "?##name": ImGui shows the part before "##" and uses the whole
  // text to tell the buttons apart.
  ImGui::Button(id, ImVec2(h, h));
  if (ImGui::IsItemHovered()) {
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(360);
    ImGui::TextUnformatted(help);
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
  }
}

}  // namespace

// Turns the highest peer latency h, in milliseconds, into a delay in frames. With rollback each
// limit belongs to the next step: 49 gives 4 and 50 gives 5. Without it the integer division
// rounds up, so 100 gives 132 / 33 + 3 = 7. Zero or less gives 4.
int np_auto_input_delay(int h, bool rollback) {
  if (rollback) return h < 50 ? 4 : h < 80 ? 5 : h < 120 ? 7 : h < 160 ? 8 : h < 200 ? 9 : 10;
  if (h <= 0) return 4;
  const int d = (h + 32) / 33 + 3;
  // The cap is reached at 529 ms, where 561 / 33 + 3 is exactly 20.
  return d > 20 ? 20 : d;
}

// Prediction is the delay plus 4, with the delay counted as at least 2, so the result lies between
// 6 and 16. A delay of 7 gives 11, and from 12 upwards the cap of 16 applies.
int np_auto_prediction(int input_delay) {
  const int p = (input_delay > 2 ? input_delay : 2) + 4;
  return p > 16 ? 16 : p;
}

// Returns the first obstacle to starting, or null when PLAY may be pressed. The host's own
// problems come before those of other players, so the host first sees what can be fixed locally.
// The footer uses the result both to enable the button and as its tooltip.
const char* np_play_block_reason(const LobbySnapshot* s) {
  if (s->seated < 2) return "Waiting for another player to join";
  if (s->cannot_launch) return "Select your copy of the game first";
  if (s->local_missing > 0) return "Select the files this lobby's mods need first";
  if (s->not_ready > 0) return "Waiting for every player to be ready (their copy of the game, or this lobby's mods)";
  if (s->missing_files > 0) return "Waiting for every player to select the files this lobby's mods need";
  return nullptr;
}

// Clears what belongs to this room, tells the service and returns to the browser. The panel flags
// are lowered so that neither the settings nor the mods panel opens by itself in the next lobby.
void np_leave_lobby(LauncherModel* model) {
  VexlinLauncherCNetplayCallbacks* t = table(model);
  if (!t) return;
  s_lobby_rom_dismissed = false;
  model->np_lan_lobby = 0;
  model->np_lobby_settings_open = false;
  model->np_lobby_mods_open = false;
  model->np_room_max_players = 0;
  if (t->leave_lobby) t->leave_lobby(t->user, 0);
  launcher_model_set_view(model, kViewNetplayBrowser);
  // Makes draw_netplay request a new list, because the old one predates the time spent in the
  // room.
  model->np_lobbies_requested = false;
}

// Runs the host's start sequence. The order matters: the rollback mode selects the delay rule, the
// delay feeds the prediction, and all of them reach the service before start_match. With rollback
// on and a slowest peer at 90 ms the delay becomes 7 and the prediction 11.
void np_lobby_play(LauncherModel* model) {
  VexlinLauncherCNetplayCallbacks* t = table(model);
  if (!t) return;
  if (t->set_rollback_enabled) t->set_rollback_enabled(t->user, model->np_rollback ? 1 : 0);
  // Starting from 0 means that a negative, unknown latency has no influence. With no other members
  // the delay is that for 0 ms.
  int h = 0;
  const int members = t->member_count ? t->member_count(t->user) : 0;
  for (int i = 0; i < members && t->get_member; i++) {
    VexlinLauncherCNetplayMember m;
    memset(&m, 0, sizeof(m));
    if (!t->get_member(t->user, i, &m) || m.is_self) continue;
    if (m.latency_ms > h) h = m.latency_ms;
  }
  // A manual delay is not sent again here, because the settings dialog passes it on when it is
  // edited.
  if (!model->np_manual_delay && t->set_input_delay) {
    model->np_input_delay = np_auto_input_delay(h, model->np_rollback);
    t->set_input_delay(t->user, model->np_input_delay);
  }
  // Reads the delay that was possibly just replaced above, so this block must stay after it.
  // Without rollback the prediction is left alone.
  if (model->np_rollback && !model->np_manual_prediction && t->set_prediction) {
    model->np_prediction = np_auto_prediction(model->np_input_delay);
    t->set_prediction(t->user, model->np_prediction);
  }
  // The host counts as ready when the service reports no unavailable mods, or has no way to report
  // them.
  if (t->set_ready) t->set_ready(t->user, !t->unavailable_mod_count || t->unavailable_mod_count(t->user) == 0 ? 1 : 0);
  // Any result but 0 is a refusal. The delay, prediction and ready state sent above stay in force,
  // and another press of PLAY computes the automatic values again.
  if (!t->start_match || t->start_match(t->user, &model->settings) != 0) {
    copy(model->np_status, sizeof(model->np_status),
         "Could not start lobby (need at least two players, or server rejected start).");
    return;
  }
  model->np_status[0] = 0;
  // Launches at once if the match is already prepared; otherwise the player just sees that the
  // start is under way.
  if (t->match_ready && t->match_ready(t->user))
    np_try_launch(model);
  else
    copy(model->np_status, sizeof(model->np_status), "Starting match…");
}

// Takes one snapshot of the lobby and draws all buttons from it, so the role, the labels and the
// start rule agree within a frame. The right-hand place shows PLAY for the host, a file prompt for
// a guest who cannot launch, and a waiting text for other guests.
void draw_lobby_footer(LauncherModel* model, const LauncherTheme* theme) {
  VexlinLauncherCNetplayCallbacks* t = table(model);
  if (!t || !theme) return;
  LobbySnapshot snap;
  np_lobby_snapshot(model, t, &snap);
  const float row_top = ImGui::GetCursorPosY() + 23.75f;
  const float left = ImGui::GetCursorPosX();
  const float width = ImGui::GetContentRegionAvail().x;
  ImGui::SetCursorPos(ImVec2(left, row_top));
  ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.72f, 0.20f, 0.24f, 1));
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.84f, 0.28f, 0.32f, 1));
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0.58f, 0.14f, 0.18f, 1));
  ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 1, 1, 1));
  const bool leave = ImGui::Button(tr("Leave Lobby"), ImVec2(150, 46));
  // The four colours are removed before the click is handled, so the early return below leaves the
  // style stack balanced.
  ImGui::PopStyleColor(4);
  if (leave) {
    np_leave_lobby(model);
    // The snapshot describes a room that has just been left, so nothing more may be drawn from it.
    return;
  }
  ImGui::SetCursorPos(ImVec2(left + 160, row_top));
  if (ImGui::Button(snap.is_host ? tr("Settings") : tr("Room Info"), ImVec2(130, 46))) {
    // Makes the dialog read the service's current values once when it opens, before the host's
    // edits take over.
    g_lobby_settings_synced = false;
    model->np_lobby_settings_open = true;
  }
  ui_compat::item_tooltip(snap.is_host ? tr("Room address, match settings, and the mod plan")
                                       : tr("Room address and the settings the host chose"));
  if (model->descriptor.mods) {
    ImGui::SetCursorPos(ImVec2(left + 300, row_top));
    if (ImGui::Button(snap.is_host ? tr("Mods") : tr("View Mods"), ImVec2(130, 46))) model->np_lobby_mods_open = true;
    ui_compat::item_tooltip(snap.is_host ? tr("Pick the mods everyone in this lobby will run")
                                         : tr("See the mods the host has enabled for this lobby"));
  }
  ImGui::SetCursorPos(ImVec2(left + width - 210, row_top));
  if (snap.is_host) {
    const char* why = np_play_block_reason(&snap);
    if (neon_cta("##lobby_play", tr("PLAY"), ImVec2(210, 46), why == nullptr, true)) np_lobby_play(model);
    // Tells the host why PLAY is greyed out; when it is enabled there is no reason to show.
    if (why) ui_compat::item_tooltip(tr(why), ui_compat::kDelayNormal, true);
  } else if (snap.cannot_launch) {
    char label[80];
    snprintf(label, sizeof(label), "Select %s…", media(model));
    if (neon_cta("##lobby_select_rom", label, ImVec2(210, 46), true, false)) lobby_pick_game_rom(model);
    ui_compat::item_tooltip(tr("The match cannot start until you select your copy of the game."));
  } else {
    const char* wait = tr("Waiting for the host to start…");
    const ImVec2 sz = ImGui::CalcTextSize(wait);
    // Centres the text in the 210 by 46 area that a button would fill; 105 is half of that width.
    ImGui::SetCursorPos(ImVec2(left + width - 105 - sz.x * 0.5f, row_top + (46 - sz.y) * 0.5f));
    text(theme->text_muted, wait);
  }
}

// InputText needs a writable buffer, so the value is copied into a local one on each frame. The
// read-only flag still allows selecting and copying. The three frame colours are equal, so the
// field does not light up like an editable one when hovered.
void np_copyable_readonly_input(const char* id, const char* value, size_t capacity, const LauncherTheme* theme) {
  char buf[256];
  // Keeps InputText and the copy within the local buffer, whatever size the caller states.
  if (capacity > sizeof(buf)) capacity = sizeof(buf);
  copy(buf, capacity, value);
  const LauncherRgba& c = theme->control;
  const ImVec4 frame(c.r * 0.65f, c.g * 0.65f, c.b * 0.65f, c.a);
  ImGui::PushStyleColor(ImGuiCol_Text, vec(theme->text_muted));
  ImGui::PushStyleColor(ImGuiCol_FrameBg, frame);
  ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, frame);
  ImGui::PushStyleColor(ImGuiCol_FrameBgActive, frame);
  ImGui::InputText(id, buf, capacity, ImGuiInputTextFlags_ReadOnly);
  ImGui::PopStyleColor(4);
}

// Shows a LAN room's address, port and public address, or the server and relay for a server room.
// np_lan_lobby decides, as set by the join functions and cleared by np_leave_lobby. The caller
// must pass a non-null callback table.
void draw_lobby_room_panel(LauncherModel* model, const LauncherTheme* theme, VexlinLauncherCNetplayCallbacks* t) {
  text(theme->accent_text, tr("ROOM"));
  if (model->np_lan_lobby) {
    // These defaults stay in place when no endpoint has been recorded: an empty address and port
    // 7777.
    char address[96] = "", port[16] = "7777";
    if (model->np_lan_endpoint[0]) {
      // Splitting at the last colon keeps any earlier colons in the address part: "host:7778"
      // gives "host" and "7778".
      const char* colon = strrchr(model->np_lan_endpoint, ':');
      if (colon) {
        snprintf(address, sizeof(address), "%.*s", int(colon - model->np_lan_endpoint), model->np_lan_endpoint);
        copy(port, sizeof(port), colon + 1);
      } else {
        copy(address, sizeof(address), model->np_lan_endpoint);
        // An endpoint without a colon states no port, so the field is blanked instead of showing
        // the default.
        port[0] = 0;
      }
    }
    if (!model->np_public_address_fetched) {
      // Set before the call, so the lookup runs once and a failure is not repeated on each frame.
      // "Unavailable" then remains as the result.
      model->np_public_address_fetched = true;
      if (!t->get_public_address || !t->get_public_address(t->user, model->np_public_address, 64) ||
          !model->np_public_address[0])
        copy(model->np_public_address, sizeof(model->np_public_address), "Unavailable");
      model->np_public_address[63] = 0;
    }
    const float w = ImGui::GetContentRegionAvail().x;
    const float x0 = ImGui::GetCursorPosX();
    text(theme->text_muted, tr("LAN IP Address"));
    ImGui::SameLine(x0 + w - 96);
    text(theme->text_muted, tr("Port"));
    ImGui::SetNextItemWidth(w - 96 - 8);
    np_copyable_readonly_input("##lobby_ip", address, sizeof(address), theme);
    ImGui::SameLine(x0 + w - 96);
    ImGui::SetNextItemWidth(96);
    np_copyable_readonly_input("##lobby_port", port, sizeof(port), theme);
    text(theme->text_muted, tr("Public IP Address"));
    ImGui::SetNextItemWidth(w - 96 - 8);
    np_copyable_readonly_input("##lobby_public_ip", model->np_public_address, 64, theme);
    ImGui::SameLine();
    help_button("?##public_ip_help",
                tr("Direct IP over the internet needs UDP port forwarding on your router.\n\n1. On your router, "
                   "forward the Port shown above (UDP) from the Public IP Address to this PC's LAN IP Address.\n2. "
                   "Remote friends Join Direct with your Public IP and that Port.\n3. Players on your local network "
                   "can keep using the LAN IP Address.\n\nRouter menus differ (Port Forwarding, Virtual Server, or "
                   "NAT). Leave the lobby open while they connect."));
  } else {
    text(theme->text_muted, tr("Lobby Server"));
    const char* url = t->lobby_server_url ? str(t->lobby_server_url(t->user)) : "";
    // Falls back from the service's address to the one in the model, and then to a plain label, so
    // the field is not left blank.
    if (!url[0]) url = model->np_lobby_url[0] ? model->np_lobby_url : "lobby server";
    ImGui::SetNextItemWidth(-1);
    np_copyable_readonly_input("##lobby_server", url, 256, theme);
    if (t->relay_description && t->relay_description(t->user, model->np_relay_text, 200)) {
      model->np_relay_text[199] = 0;
      if (model->np_relay_text[0]) {
        text(theme->text_muted, tr("Match Relay"));
        wrapped(theme->text_primary, model->np_relay_text, ImGui::GetContentRegionAvail().x);
      }
    }
  }
}

// Draws the settings dialog for both roles: the host edits, while guests see the same controls
// disabled. np_lobby_settings_open drives it, and np_leave_lobby closes it by lowering that flag.
// An edited value goes into the model and to the service in the same step.
void draw_lobby_settings_modal(LauncherModel* model, const LauncherTheme* theme) {
  VexlinLauncherCNetplayCallbacks* t = table(model);
  if (!t) return;
  const char* title = "Lobby Settings";
  if (model->np_lobby_settings_open && !ImGui::IsPopupOpen(title)) ImGui::OpenPopup(title);
  ImGui::SetNextWindowSize(ImVec2(520, 0), ImGuiCond_Appearing);
  bool open = true;
  if (!ImGui::BeginPopupModal(title, &open, ImGuiWindowFlags_AlwaysAutoResize)) {
    // When BeginPopupModal returns false EndPopup must not be called. Lowering the flag here keeps
    // a dialog closed from its title bar from opening again on the next frame.
    if (!open) model->np_lobby_settings_open = false;
    return;
  }
  if (!open || !model->np_lobby_settings_open) {
    model->np_lobby_settings_open = false;
    ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return;
  }
  const bool host = t->is_host && t->is_host(t->user);
  draw_lobby_room_panel(model, theme, t);
  ImGui::Dummy(ImVec2(0, 14));
  text(theme->accent_text, tr("MATCH SETTINGS"));
  if (!host) {
    ImGui::SameLine(0, 0);
    text(theme->text_muted, tr(" (set by the host)"));
  }
  // A guest reads the values on each frame and so follows the host's changes. The host reads them
  // once per opening, since reading again would overwrite what is being edited; the Settings
  // button clears g_lobby_settings_synced for that purpose.
  if (!host || !g_lobby_settings_synced) {
    if (t->input_delay) model->np_input_delay = clamp(t->input_delay(t->user), 2, 20);
    if (t->prediction) model->np_prediction = clamp(t->prediction(t->user), 2, 16);
    if (t->rollback_enabled) model->np_rollback = t->rollback_enabled(t->user) != 0;
    g_lobby_settings_synced = true;
  }
  if (!host) ImGui::BeginDisabled();
  if (t->connection_type_count && t->connection_type_name && t->connection_type) {
    const int n = t->connection_type_count(t->user);
    if (n > 0) {
      const int current = t->connection_type(t->user);
      // Stays as the preview when the current id matches no named entry in the service's list.
      const char* preview = "Unsupported connection type";
      for (int i = 0; i < n; i++) {
        int id = 0;
        const char* name = t->connection_type_name(t->user, i, &id);
        if (name && id == current) preview = name;
      }
      char shown[128];
      copy(shown, sizeof(shown), preview);
      if (ImGui::BeginCombo(tr("Connection type"), shown)) {
        for (int i = 0; i < n; i++) {
          int id = 0;
          const char* name = t->connection_type_name(t->user, i, &id);
          if (!name) continue;
          char item[128];
          // The index after "##" is not displayed, but keeps two entries with the same name apart.
          snprintf(item, sizeof(item), "%s##ct%d", name, i);
          if (ImGui::Selectable(item, id == current) && t->set_connection_type) t->set_connection_type(t->user, id);
        }
        ImGui::EndCombo();
      }
    }
  }
  ImGui::TextUnformatted(tr("Manual Input Delay"));
  ImGui::SameLine();
  text(theme->text_muted, tr("(frames)"));
  ImGui::Checkbox("##manual_input_delay", &model->np_manual_delay);
  ui_compat::item_tooltip(tr("Off (default): at match start the host sets input delay from the highest peer latency "
                             "in the lobby.\n\nOn: use the frame value to the right for every player."));
  ImGui::SameLine();
  // Tested after the checkbox, so the field reacts in the same frame. np_manual_delay does not
  // change before the matching EndDisabled, which keeps the pair balanced.
  if (!model->np_manual_delay) ImGui::BeginDisabled();
  ImGui::SetNextItemWidth(140);
  // The field edits a copy, so the model receives only the clamped number: typing 30 stores and
  // sends 20, typing 1 gives 2.
  int delay = model->np_input_delay;
  if (ImGui::InputInt("##lobby_input_delay", &delay, 1) || ImGui::IsItemDeactivatedAfterEdit()) {
    model->np_input_delay = clamp(delay, 2, 20);
    if (t->set_input_delay) t->set_input_delay(t->user, model->np_input_delay);
  }
  if (!model->np_manual_delay) ImGui::EndDisabled();
  ImGui::SameLine();
  help_button("?##input_delay_help", kInputDelayHelp);
  // Prediction applies only with rollback, so the whole group is disabled without it. This block
  // lies inside the guest one and encloses the one for manual entry; they must close in reverse
  // order.
  if (!model->np_rollback) ImGui::BeginDisabled();
  ImGui::TextUnformatted(tr("Manual Input Prediction"));
  ImGui::SameLine();
  text(theme->text_muted, tr("(frames)"));
  ImGui::Checkbox("##manual_input_prediction", &model->np_manual_prediction);
  ui_compat::item_tooltip(tr("Rollback invent runway P. Off (default): host sets P from peer RTT at match start. On: "
                             "use the frame value to the right.\n\nLocked when Disable Rollback is on (delay-sync)."));
  ImGui::SameLine();
  if (!model->np_manual_prediction) ImGui::BeginDisabled();
  ImGui::SetNextItemWidth(140);
  int pred = model->np_prediction;
  if (ImGui::InputInt("##lobby_input_prediction", &pred, 1) || ImGui::IsItemDeactivatedAfterEdit()) {
    model->np_prediction = clamp(pred, 2, 16);
    if (t->set_prediction) t->set_prediction(t->user, model->np_prediction);
  }
  if (!model->np_manual_prediction) ImGui::EndDisabled();
  ImGui::SameLine();
  help_button("?##input_prediction_help",
              tr("How far ahead of the remote tip a peer may invent hold-last inputs before stalling (phase_lock).\n\n"
                 "Tip: prediction should be 4 + delay.\n\nAuto (checkbox off): P = 4 + D (clamped 6..16).\nManual: "
                 "keep the same relationship unless you are deliberately tuning.\n\nOutside this window the fast peer "
                 "freezes until the buffer refills; sustained freezes raise delay."));
  if (!model->np_rollback) ImGui::EndDisabled();
  if (launcher_model_multitap_analog_available(model)) {
    // The service's value wins where it can be read; otherwise the box shows the local setting.
    bool on = t->multitap_analog ? t->multitap_analog(t->user) != 0 : model->settings.multitap_analog != 0;
    if (ImGui::Checkbox(tr("Multitap analog (hack)"), &on)) {
      model->settings.multitap_analog = on ? 1 : 0;
      if (t->set_multitap_analog) t->set_multitap_analog(t->user, on ? 1 : 0);
    }
    ui_compat::item_tooltip(tr("Host-enforced DualShock sticks on multitap tap seats for this match "
                               "(match_caps.multitap_analog). Off = faithful digital taps. Peers apply the host "
                               "setting at launch."));
  }
  if (!host) ImGui::EndDisabled();
  // Placed after the guests' disabled block has ended, so that they can close the dialog too.
  if (ImGui::Button(tr("Close"), ImVec2(120, 0))) {
    model->np_lobby_settings_open = false;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}
