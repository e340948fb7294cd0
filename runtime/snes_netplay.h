// runtime/snes_netplay.h
//
// The netplay layer: how the save-state menu and the host ask whether a networked session runs
// and route shared operations (menu, saves, loads) through it. This build carries no network
// service, so apart from reading its configuration and the return-to-lobby flag every function
// answers as a runtime without netplay, and every caller takes its local path. The netplay
// snapshot functions live with the rollback snapshots (runtime/rollback.h).
#pragma once
#include <cstdint>

struct SnesNetplayConfig {
  int enabled;               // SNES_NETPLAY
  int local_slot;            // SNES_NET_SLOT
  int slot_count;            // SNES_NET_SLOTS
  int reserved0;
  int reserved1;
  int input_player;          // SNES_NET_INPUT_PLAYER
  int input_delay;           // SNES_NET_DELAY
  int rollback_prediction;   // SNES_RB_PREDICTION
  int rollback_mode;         // SNES_NET_MODE: 1 rollback, 0 lockstep
  uint32_t session_id;       // SNES_NET_SESSION_ID
  char bind_address[64];     // SNES_NET_BIND, address:port
  char peer_address[64];     // SNES_NET_PEER, address:port
  int transport;             // SNES_NET_TRANSPORT: 0 direct, 1 ICE, 2 LAN
  uint8_t reserved[16];
};

// Both ignore a null config. Nothing in this build calls them; a netplay service would.
void snes_netplay_config_defaults(SnesNetplayConfig* config);
// An unset or empty variable leaves its field as it was.
void snes_netplay_apply_env(SnesNetplayConfig* config);

// The return-to-lobby request.
extern int g_return_to_lobby_stub;
void snes_netplay_request_return_to_lobby();
int snes_netplay_return_to_lobby_requested();
void snes_netplay_clear_return_to_lobby();

// Session queries: no session ever runs.
bool snes_netplay_active();
bool snes_netplay_is_running();
bool snes_netplay_rollback_active();
bool snes_netplay_quiesced();
bool snes_netplay_draining();
bool snes_netplay_ice_failed();
bool snes_netplay_is_spectator();
bool snes_netplay_is_host();
const char* snes_netplay_transport_name();  // "none"
int snes_netplay_local_slot();              // -1
int snes_netplay_slot_count();              // 2
int snes_netplay_input_player();            // 0
uint32_t snes_netplay_sim_tick();
uint32_t snes_netplay_frames_finished();
int snes_netplay_remote_lead();
uint32_t snes_netplay_published_inputs();
uint32_t snes_netplay_active_mask();
int snes_netplay_refusal();
int snes_netplay_input_delay();             // 2
int snes_netplay_start(const SnesNetplayConfig* config);  // -1: not started
bool snes_netplay_connect_timed_out();
bool snes_netplay_needs_local_sample();
bool snes_netplay_input_desync();
bool snes_netplay_peer_disconnected();
int snes_netplay_poll_admit();              // 1: the local frame may run

// The shared save-state menu: every request is refused, so the menu works locally.
bool snes_netplay_menu_open();
bool snes_netplay_menu_paused();
bool snes_netplay_menu_ready();
bool snes_netplay_menu_idle();
bool snes_netplay_menu_close();
bool snes_netplay_menu_save(int slot);
bool snes_netplay_menu_load(int slot);
bool snes_netplay_request_save();
bool snes_netplay_request_load();
bool snes_netplay_state_barrier();

// Called by the places a service would hook into; they do nothing here.
typedef void (*SnesNetplaySyncByteHook)(uint32_t address, uint8_t value);
void snes_netplay_set_sync_byte_hooks(SnesNetplaySyncByteHook on_read,
                                      SnesNetplaySyncByteHook on_write);
void snes_netplay_shutdown();
void snes_netplay_connect_wait_reset();
void snes_netplay_stage_local(uint32_t input);
void snes_netplay_pump();
void snes_netplay_apply_host_sync();
void snes_netplay_finish_frame();
void snes_netplay_menu_cursor(int slot);
void snes_netplay_diag_tick();
void snes_netplay_log_peer_disconnect();
void snes_netplay_note_slow_operation(const char* what, double milliseconds);
