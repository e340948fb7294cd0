// launcher/launcher_netplay.cpp
//
// The netplay views' shared steps over the service table. Every call site checks netplay_enabled,
// then the table, then the slot, in that order, because a host may hand in a partial service
// (a LAN-only one has no accounts, no automatch, no chat) and each missing slot must simply turn
// its feature off. Texts the service returns are remote and owned by it: they are copied into
// the model's fixed arrays at once, cut to fit, and never used past the call.
#include "launcher/launcher_netplay.h"

#include <cstring>

#include "launcher/launcher_files.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_ng_capi.h"

VexlinLauncherCNetplayCallbacks* np_table(const LauncherModel* model) {
  if (!model || !model->netplay_enabled) return nullptr;
  return model->descriptor.netplay;
}

const char* np_effective_name(LauncherModel* model) {
  VexlinLauncherCNetplayCallbacks* np = np_table(model);
  if (!np) return "";
  if (np->auth_state && np->account_name && np->auth_state(np->user) == 2) {
    const char* account = np->account_name(np->user);
    if (account && account[0]) return account;
  }
  return model->settings.netplay_name;
}

void np_refresh_host_ip(LauncherModel* model) {
  VexlinLauncherCNetplayCallbacks* np = np_table(model);
  if (!np) return;
  constexpr int kRows = int(sizeof(model->np_host_addresses) / sizeof(model->np_host_addresses[0]));
  model->np_host_address_count = 0;
  if (np->get_host_address) {
    for (int i = 0; i < kRows; i++) {
      VexlinLauncherCNetplayHostAddress row;
      memset(&row, 0, sizeof(row));
      if (!np->get_host_address(np->user, i, &row)) break;
      row.address[sizeof(row.address) - 1] = 0;
      row.label[sizeof(row.label) - 1] = 0;
      if (!row.address[0]) continue;
      bool seen = false;
      for (int k = 0; k < model->np_host_address_count && !seen; k++)
        seen = strcmp(model->np_host_addresses[k].address, row.address) == 0;
      if (seen) continue;
      model->np_host_addresses[model->np_host_address_count++] = row;
    }
  }
  if (model->np_host_address_count == 0) {
    if (!np->get_lan_address) {
      safe_copy(model->np_host_address, sizeof(model->np_host_address), "Unavailable");
      return;
    }
    char lan[64] = "";
    int found = np->get_lan_address(np->user, lan, int(sizeof(lan)));
    lan[sizeof(lan) - 1] = 0;
    if (found && lan[0]) {
      VexlinLauncherCNetplayHostAddress& row = model->np_host_addresses[0];
      memset(&row, 0, sizeof(row));
      safe_copy(row.address, sizeof(row.address), lan);
      safe_copy(row.label, sizeof(row.label), "Local network");
      model->np_host_address_count = 1;
    }
  }
  if (model->np_host_address_count == 0) {
    safe_copy(model->np_host_address, sizeof(model->np_host_address), "Unavailable");
    return;
  }
  const char* wanted = model->np_preferred_ip[0] ? model->np_preferred_ip : model->np_host_address;
  int chosen = 0;
  for (int k = 0; k < model->np_host_address_count; k++) {
    if (strcmp(model->np_host_addresses[k].address, wanted) == 0) {
      chosen = k;
      break;
    }
  }
  // Copy through a local: the wanted text may be one of the two destinations.
  char address[64];
  safe_copy(address, sizeof(address), model->np_host_addresses[chosen].address);
  safe_copy(model->np_host_address, sizeof(model->np_host_address), address);
  safe_copy(model->np_preferred_ip, sizeof(model->np_preferred_ip), address);
}

void np_connect_and_list(LauncherModel* model) {
  VexlinLauncherCNetplayCallbacks* np = np_table(model);
  if (!np) return;
  if (np->set_player_name && model->settings.netplay_name[0]) np->set_player_name(np->user, model->settings.netplay_name);
  bool connected = np->is_connected && np->is_connected(np->user);
  if (!connected) {
    bool attempt_running = np->connecting && np->connecting(np->user);
    if (!attempt_running && np->connect) np->connect(np->user);
    if (np->refresh_lobbies) np->refresh_lobbies(np->user);
    model->np_lobbies_requested = true;
    safe_copy(model->np_status, sizeof(model->np_status), "Connecting to lobby server\xE2\x80\xA6");
    return;
  }
  if (np->refresh_lobbies) np->refresh_lobbies(np->user);
  model->np_lobbies_requested = true;
}

void np_automatch_queue(LauncherModel* model, const char* queue_id) {
  VexlinLauncherCNetplayCallbacks* np = np_table(model);
  if (!np || !np->join_automatch) return;
  if (np->join_automatch(np->user, queue_id ? queue_id : "") == 0) {
    model->np_status[0] = 0;
    return;
  }
  const char* why = np->matchmaking_status ? np->matchmaking_status(np->user) : nullptr;
  safe_copy(model->np_status, sizeof(model->np_status),
            why && why[0] ? why : "Could not join the automatch queue.");
}
