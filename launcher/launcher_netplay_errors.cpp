// launcher/launcher_netplay_errors.cpp
//
// From the service's error codes to what the player reads. The codes are compared exactly, in a
// fixed order, with the relay codes offered to their own explainer before "host_slot_fixed" (the
// order matters only for a service that would reuse a text, but it is the order callers know). An
// unknown code is never dropped: it is shown as "Lobby error: <code>", cut to the status line's
// 159 characters. The code is remote text and goes in only as a "%s" argument.
#include "launcher/launcher_netplay_errors.h"

#include <cstdio>
#include <cstring>

#include "launcher/launcher_files.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_ng_capi.h"
#include "launcher/launcher_sources.h"

namespace {

struct ErrorText {
  const char* code;
  const char* text;
};

// Codes 3 to 5, tested before the relay codes.
const ErrorText kBeforeRelay[] = {
    {"password_invalid", "That password can't be used. Use a shorter one without control characters."},
    {"need_players", "Need two players before starting."},
    {"missing_endpoints", "Peer connection info missing \xE2\x80\x94 have guests rejoin, then retry Play."},
};

// Codes 6 to 22, tested after them ("cooldown" is handled apart: its text is filled in).
const ErrorText kAfterRelay[] = {
    {"host_slot_fixed", "Host stays in seat 1. Rearrange guests among the other seats."},
    {"not_host", "Only the host can start the match."},
    {"not_all_ready", "Lobby server is outdated (ready gate). Retry Play, or redeploy vexlin-net-server main."},
    {"connect_timeout_ice", "Online connection timed out. Allow the game through your firewall, then rejoin and retry."},
    {"connect_timeout_lan",
     "LAN connection timed out. Check the address, firewall, and that both players are still in the lobby."},
    {"peer_disconnected", "The other player stopped responding. Rejoin to retry."},
    {"transport_unavailable", "Online transport could not start. This build must include ICE/NAT traversal."},
    {"netplay_start_failed", "Netplay could not start. Check the log and retry."},
    {"disc_mismatch", "Disc dump does not match the host (TOC / tracks). Mount the same supported .cue dump."},
    {"version_mismatch", "Game version does not match the lobby."},
    {"game_mismatch", "This lobby is for a different game."},
    {"peer_needs_mods",
     "Cannot start yet: a player is missing mods this lobby uses. Open Mods to see who, or turn the mod off."},
    {"peer_not_ready", "Cannot start yet: a player has not selected their copy of the game."},
    {"local_not_ready", "Cannot start yet: select your copy of the game first."},
    {"peer_needs_files",
     "Cannot start yet: a player has not selected the files this lobby's mods need (a ROM of another game)."},
    {"need_mods", "This lobby needs mods you do not have. Open Mods to see which, install them, then join again."},
    {"mod_offer_too_large", "Too many mods installed to announce to the lobby. Remove some and try again."},
};

const char* find(const ErrorText* table, size_t count, const char* code) {
  for (size_t i = 0; i < count; i++)
    if (strcmp(table[i].code, code) == 0) return table[i].text;
  return nullptr;
}

}  // namespace

void np_ingest_last_error(LauncherModel* model, VexlinLauncherCNetplayCallbacks* np) {
  if (!model || !np || !np->last_error) return;
  const char* code = np->last_error(np->user);
  if (!code || !code[0]) return;
  if (strcmp(code, "name_rejected") == 0) {
    safe_copy(model->np_name_error, sizeof(model->np_name_error), "That name can't be used. Please pick another one.");
    model->settings.netplay_name[0] = 0;
    model->np_name_modal_open = true;
    model->np_name_prompted = true;
  } else if (strcmp(code, "lobby_name_rejected") == 0) {
    safe_copy(model->np_lobby_name_error, sizeof(model->np_lobby_name_error),
              "That lobby name can't be used. Please rename the lobby.");
    model->np_host_modal_open = true;
  } else if (const char* t = find(kBeforeRelay, sizeof(kBeforeRelay) / sizeof(kBeforeRelay[0]), code)) {
    safe_copy(model->np_status, sizeof(model->np_status), t);
  } else if (const char* relay = launcher_model_relay_error_text(code, np->relay_variant ? np->relay_variant(np->user, 0) : 0)) {
    safe_copy(model->np_status, sizeof(model->np_status), relay);
  } else if (const char* after = find(kAfterRelay, sizeof(kAfterRelay) / sizeof(kAfterRelay[0]), code)) {
    safe_copy(model->np_status, sizeof(model->np_status), after);
  } else if (strcmp(code, "cooldown") == 0) {
    const char* why = np->matchmaking_status ? np->matchmaking_status(np->user) : nullptr;
    snprintf(model->np_status, sizeof(model->np_status), "Matchmaking: %s", why && why[0] ? why : "Cooldown For Declining");
  } else {
    snprintf(model->np_status, sizeof(model->np_status), "Lobby error: %s", code);
  }
  if (np->clear_error) np->clear_error(np->user);
}
