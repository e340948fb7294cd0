// runtime/snes_netplay.cpp
//
// The inert netplay layer. Its answers are those of a runtime that never starts a session: not
// active, no local slot, requests refused, so the menu, the save paths and the host's frame
// loop all stay local. Only the configuration reader and the return-to-lobby flag do real work;
// they are what a netplay service built into a later runtime would start from.
#include "runtime/snes_netplay.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/env_switch.h"

// Set to 1 by a request and kept until the clear call; asking for it does not consume it, so a
// caller that acts on the request has to clear it or it will see the same request again.
int g_return_to_lobby_stub = 0;

// The memset comes first, so every field not assigned below (enabled, local_slot,
// rollback_prediction and transport among them) starts at 0. Call this before
// snes_netplay_apply_env: the other order would wipe what the environment had set.
void snes_netplay_config_defaults(SnesNetplayConfig* config) {
  if (!config) return;
  memset(config, 0, sizeof(*config));
  config->slot_count = 2;
  config->input_player = -1;
  config->input_delay = 2;
  config->rollback_mode = 1;
  config->session_id = 1;
  snprintf(config->bind_address, sizeof(config->bind_address), "0.0.0.0:7777");
  snprintf(config->peer_address, sizeof(config->peer_address), "127.0.0.1:7778");
}

// A null from env_nonempty_text leaves the field as it was, so the default survives. Otherwise the
// leading decimal number counts: "3x" stores 3, and text without digits stores 0 over the default.
static void env_int(const char* name, int* field) {
  if (const char* text = env_nonempty_text(name))
    *field = static_cast<int>(strtol(text, nullptr, 10));
}

// Taking the array by reference keeps sizeof(field) at 64 instead of a pointer's size; longer text
// is cut to 63 characters and a NUL.
static void env_address(const char* name, char (&field)[64]) {
  if (const char* text = env_nonempty_text(name)) snprintf(field, sizeof(field), "%s", text);
}

void snes_netplay_apply_env(SnesNetplayConfig* config) {
  if (!config) return;
  // Only the first character counts: "0" and "01" turn it off, while "1" and even "no" turn it on.
  if (const char* text = env_nonempty_text("SNES_NETPLAY")) config->enabled = text[0] != '0';
  env_int("SNES_NET_SLOT", &config->local_slot);
  env_int("SNES_NET_SLOTS", &config->slot_count);
  env_int("SNES_NET_INPUT_PLAYER", &config->input_player);
  env_int("SNES_NET_DELAY", &config->input_delay);
  env_int("SNES_RB_PREDICTION", &config->rollback_prediction);
  // The match is exact and case-sensitive, and any other text that is set, "RB" included, replaces
  // the default 1 with 0.
  if (const char* text = env_nonempty_text("SNES_NET_MODE"))
    config->rollback_mode = strcmp(text, "rollback") == 0 || strcmp(text, "rb") == 0;
  if (const char* text = env_nonempty_text("SNES_NET_SESSION_ID"))
    config->session_id = static_cast<uint32_t>(strtoul(text, nullptr, 10));
  env_address("SNES_NET_BIND", config->bind_address);
  env_address("SNES_NET_PEER", config->peer_address);
  // Unlike the mode above, an unknown spelling such as "Ice" changes nothing, so transport stays 0
  // after the defaults.
  if (const char* text = env_nonempty_text("SNES_NET_TRANSPORT")) {
    if (strcmp(text, "ice") == 0 || strcmp(text, "ICE") == 0)
      config->transport = 1;
    else if (strcmp(text, "lan") == 0 || strcmp(text, "LAN") == 0)
      config->transport = 2;
  }
}

void snes_netplay_request_return_to_lobby() { g_return_to_lobby_stub = 1; }
int snes_netplay_return_to_lobby_requested() { return g_return_to_lobby_stub; }
void snes_netplay_clear_return_to_lobby() { g_return_to_lobby_stub = 0; }

bool snes_netplay_active() { return false; }
bool snes_netplay_is_running() { return false; }
bool snes_netplay_rollback_active() { return false; }
bool snes_netplay_quiesced() { return false; }
bool snes_netplay_draining() { return false; }
bool snes_netplay_ice_failed() { return false; }
bool snes_netplay_is_spectator() { return false; }
bool snes_netplay_is_host() { return false; }
const char* snes_netplay_transport_name() { return "none"; }
// No slot is held, hence -1, while the slot count and input delay below are the constants 2 and 2.
// They match the defaults but do not follow a configuration: SNES_NET_DELAY=5 still answers 2.
int snes_netplay_local_slot() { return -1; }
int snes_netplay_slot_count() { return 2; }
int snes_netplay_input_player() { return 0; }
uint32_t snes_netplay_sim_tick() { return 0; }
uint32_t snes_netplay_frames_finished() { return 0; }
int snes_netplay_remote_lead() { return 0; }
uint32_t snes_netplay_published_inputs() { return 0; }
uint32_t snes_netplay_active_mask() { return 0; }
int snes_netplay_refusal() { return 0; }
int snes_netplay_input_delay() { return 2; }
// The configuration is not read and nothing is stored, so snes_netplay_active still answers false
// afterwards.
int snes_netplay_start(const SnesNetplayConfig*) { return -1; }
bool snes_netplay_connect_timed_out() { return false; }
bool snes_netplay_needs_local_sample() { return false; }
bool snes_netplay_input_desync() { return false; }
bool snes_netplay_peer_disconnected() { return false; }
// Answers 1 at once on each call, so a loop that polls until it gets a nonzero answer ends on its
// first pass.
int snes_netplay_poll_admit() { return 1; }

bool snes_netplay_menu_open() { return false; }
bool snes_netplay_menu_paused() { return false; }
bool snes_netplay_menu_ready() { return false; }
bool snes_netplay_menu_idle() { return false; }
bool snes_netplay_menu_close() { return false; }
bool snes_netplay_menu_save(int) { return false; }
bool snes_netplay_menu_load(int) { return false; }
bool snes_netplay_request_save() { return false; }
bool snes_netplay_request_load() { return false; }
bool snes_netplay_state_barrier() { return false; }

// Both hooks are dropped, not kept, so nothing here ever calls them.
void snes_netplay_set_sync_byte_hooks(SnesNetplaySyncByteHook, SnesNetplaySyncByteHook) {}
// Leaves a pending return-to-lobby request standing; only snes_netplay_clear_return_to_lobby
// resets it.
void snes_netplay_shutdown() {}
void snes_netplay_connect_wait_reset() {}
void snes_netplay_stage_local(uint32_t) {}
void snes_netplay_pump() {}
void snes_netplay_apply_host_sync() {}
void snes_netplay_finish_frame() {}
void snes_netplay_menu_cursor(int) {}
void snes_netplay_diag_tick() {}
void snes_netplay_log_peer_disconnect() {}
void snes_netplay_note_slow_operation(const char*, double) {}
