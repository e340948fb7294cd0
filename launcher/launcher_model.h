// launcher/launcher_model.h
//
// The launcher's whole state for one window session: the facts and hooks copied from the host's
// record, the console profile, the ROM and its verdict, the working and default settings, the
// view, the exit action, dialog flags and the state of every view. The entry point builds it on
// its stack, launcher_model_init fills it, the frame loop and the views read it and change it
// through the launcher_model_ operations (and read some fields directly), and the commit hands
// the result back to the host. Nothing is allocated: every text is a fixed array, cut to fit.
#pragma once
#include <cstdint>

#include "host/host_command_table.h"
#include "launcher/launcher_ng_capi.h"
#include "launcher/launcher_profiles.h"
#include "launcher/launcher_settings.h"

// Views (the `view` field).
enum LauncherView {
  kViewDashboard = 0,
  kViewSettings = 1,
  kViewControllerConfig = 2,
  kViewNetplayBrowser = 3,
  kViewMods = 4,
  kViewAssist = 5,
  kViewCredits = 6,
  kViewLobby = 7,
  kViewNetplayMode = 8,
  kViewSignIn = 9,
};

// Exit actions (the `action` field).
enum LauncherAction {
  kActionNone = 0,
  kActionPlay = 1,
  kActionQuit = 2,
  kActionRelaunch = 3,
};

// ROM verdicts (the `rom_verdict` field).
enum LauncherRomVerdict {
  kVerdictNone = 0,          // no file, or disc media
  kVerdictVerified = 1,      // the expected dump
  kVerdictNotVerified = 2,   // nothing to compare with
  kVerdictWrong = 3,         // another known dump
  kVerdictUnknown = 4,       // matches no known dump
  kVerdictArchive = 5,       // an archive, not a game file
  kVerdictUnreadable = 6,
  kVerdictCannotLoad = 7,    // read and judged, but the console refuses to load it
};

constexpr int kLauncherPathMax = 512;
constexpr int kLauncherMaxDiscs = 8;
constexpr int kLauncherLabelChars = 32;
constexpr int kLauncherBindInputs = 24;
constexpr int kLauncherHotkeys = kHotkeyPageRows;  // a label for each row of the hotkeys page
constexpr int kLauncherCameraInputs = 12;

struct LauncherModel {
  // ---- The host's record ----
  // Copied whole at init (launcher_model_init), and the launcher's own copy for the run: the
  // facts, hooks, lists and texts the views read. The fields after it are what the launcher
  // derives from it (a default for a missing text, a count clamped to its list, a flag as a bool)
  // or keeps for itself.
  VexlinLauncherCConfig descriptor;

  // ---- Descriptor facts, derived ----
  const char* game_name;
  const char* region_text;
  bool msu1_patch_offer, msu1_patch_done;
  bool save_available;
  char password_text[128];
  bool zapper_mouse, zapper_crosshair;
  uint16_t memcard_block_mask[2];
  bool memcard_created[2], memcard_formatted[2], memcard_inspected[2];
  char relaunch_exe[512];
  int pak_limit;
  VexlinLauncherCPakInfo tpak_info[4];
  bool tpak_inspected[4];
  int language_count;
  int audio_device_count;
  int renderer_count;
  int internal_resolution_count;
  LauncherSettings quality_snapshot;
  bool quality_snapshot_valid;

  // ---- Offer flags and the neighbouring services ----
  bool netplay_enabled, netplay_active;
  int display_view_count;
  char mods_message[256];
  int mods_feature_selected;  // provider index of the feature in the Features page's detail
  int mods_package_selected;  // provider index of the package in the Installed packages detail
  unsigned char mods_page;    // 0 Features, 1 Installed packages
  char mods_search[96];       // shared by both pages
  char rom_patch_message[256];
  char patched_rom_path[512];
  char patched_rom_sha1[41];

  // ---- Display lists ----
  int aspect_count;
  int display_layout_count;
  int assist_count;     // 0..8
  int assist_pad_seat;  // zero-based, -1 none
  int assist_min, assist_max;
  int assist_key_defaults[8], assist_pad_defaults[8];

  // ---- Expected identity ----
  int max_players;
  uint64_t expected_sha256_count;
  uint64_t expected_sha1_count;
  int revision_count;

  // ---- Further offer flags ----
  int pad_kind;  // the descriptor's default pad mode, 0..2
  const char* const* texture_filter_names;
  const int* texture_filter_values;
  int texture_filter_count;
  int disc_image_count;
  int bios_count;
  const char* media_word;
  const LauncherSystemProfile* profile;

  // ---- ROM and disc state ----
  bool rom_set;
  char rom_path[512];
  char rom_sha1_hex[41];
  char rom_display_name[128];
  char rom_size_text[48];
  bool crc32_matched, sha256_matched, sha1_matched;
  int rom_verdict;
  char rom_sha256_hex[65];
  char rom_crc32_hex[9];
  char rom_identified_as[128];
  char rom_verdict_message[1024];
  // In the in-game launcher, the ROM of the game that runs, as the model opened on it.
  char running_rom_path[512];
  char running_rom_sha256[65];
  bool rom_switch_confirm;  // RESUME asked whether to end the running game for another ROM
  // The host's line for the game panel (why the last PLAY did not start, why the remembered ROM
  // was not taken); cleared once another file is chosen.
  char start_notice[320];
  // A captured key that another binding holds, waiting for keep or swap (launcher_bind_conflicts):
  // the binding it was captured for and the bindings holding it, each as kind, player, row.
  bool bind_conflict_open;
  int bind_conflict_target[3];
  char bind_conflict_chord[64];  // the captured key as a binding text ("X", "Ctrl+R")
  int bind_conflict_holders[4][3];
  int bind_conflict_holder_count;
  int disc_count;
  int disc_selected;
  char disc_paths[kLauncherMaxDiscs][512];
  char disc_labels[kLauncherMaxDiscs][32];
  char disc_serial[16];
  char disc_region[8];
  bool disc_flag;
  int disc_status;
  int disc_identified;
  int disc_extra_a, disc_extra_b;
  char disc_label[65];
  char disc_note[160];

  // ---- Settings ----
  LauncherSettings settings;          // the working copy
  LauncherSettings default_settings;  // the descriptor's defaults
  bool has_default_settings;
  bool console_is_snes;               // set by the entry point

  // ---- Session state ----
  int view;
  int action;
  int config_player;  // 0..7
  bool skip_launcher_confirm, pgo_confirm, fmv_timing_confirm;
  bool setup_open;
  int setup_step;  // 0 toolchain, 1 BIOS and media
  bool setup_prepared;
  bool toolchain_ready, toolchain_update_available, toolchain_update_skipped, toolchain_download;
  char toolchain_zip[512];
  char toolchain_version[64];
  char toolchain_available_version[64];
  bool bios_usable, bios_needs_prepare, bios_needs_regen, bios_builtin;
  char bios_status_text[256];
  bool bios_unusable_notice, bios_switch_confirm;
  char bios_pending_path[512];
  char bios_previous_path[512];
  bool bios_previous_saved, bios_regen_pending, bios_play_prompt;
  bool job_running;
  uint64_t job_serial;  // the run of the shared job record this model started, 0 none
  float job_progress;
  float job_fraction;
  char job_title[128];
  char job_status_text[256];
  char status_error_text[256];

  // Netplay view state.
  int np_mode;
  char np_status[160];
  int np_selected_lobby;
  bool np_lobbies_requested;
  int np_lan_lobby;
  char np_lan_endpoint[96];
  int np_room_max_players;
  VexlinLauncherCNetplayHostAddress np_host_addresses[8];
  int np_host_address_count;
  char np_host_address[64];
  char np_preferred_ip[64];
  char np_host_port[16];
  char np_lobby_url[256];
  char np_host_lobby_name[96];
  char np_host_password[64];
  int np_host_max_players;
  bool np_host_lan_room, np_host_modal_open;
  bool np_rollback;
  int np_input_delay;
  int np_prediction;
  bool np_manual_delay, np_manual_prediction;
  bool np_name_modal_open, np_name_prompted;
  char np_name_edit[64];
  char np_name_error[128];
  char np_lobby_name_error[128];
  bool np_join_password_open;
  char np_join_password[64];
  bool np_join_direct_open;
  char np_direct_host[64];
  char np_direct_port[16];
  char np_direct_join_address[96];
  bool np_direct_lobby;
  bool np_network_settings_open;
  bool np_automatch_open, np_match_found_shown;
  bool np_report_open;
  char np_report_message_id[40];
  char np_report_label[64];
  int np_report_reason;
  char np_report_note[512];
  char np_report_error[160];
  bool np_moderation_open;
  bool np_lobby_settings_open, np_lobby_mods_open;
  char np_public_address[64];
  bool np_public_address_fetched;
  char np_relay_text[200];
  char np_lobby_chat_input[256];
  int np_lobby_chat_serial;
  bool np_lobby_chat_refocus;
  char np_server_chat_input[256];
  int np_server_chat_serial;
  bool np_server_chat_refocus;

  bool restore_defaults_confirm;

  // Bindings: the buttons shown and the labels the bindings modules derive from their stores.
  char button_names[kLauncherBindInputs][kLauncherLabelChars];
  int button_count;
  char key_labels[8][kLauncherBindInputs][kLauncherLabelChars];
  char alt_key_labels[8][kLauncherBindInputs][kLauncherLabelChars];
  char pad_labels[8][kLauncherBindInputs][kLauncherLabelChars];
  char camera_labels[kLauncherCameraInputs][kLauncherLabelChars];
  char hotkey_labels[kLauncherHotkeys][kLauncherLabelChars];
  int pad_instance_ids[8];
  char pad_names[8][64];
  bool capture_active;
  int capture_slot;
  int capture_secondary;
  int capture_pad;
  bool capture_accepts_mouse;
  bool assist_capture;
  bool map_all_active;
  int map_all_pad;
  int map_all_step;   // 0..23, the position in the walk's bind order
  bool hotkey_capture_active;
  int hotkey_capture_index;
  bool camera_capture_active;
  int camera_capture_index;
};

// Fills the model from the host's settings, record and ROM path; each may be null.
void launcher_model_init(LauncherModel* model, const LauncherSettings* settings,
                         const VexlinLauncherCConfig* cfg, const char* rom_path);

// Switches the view (values above 9 are ignored), raising or lowering the netplay activity.
void launcher_model_set_view(LauncherModel* model, int view);

// Opens the controller configuration of a player (clamped to 0..7).
void launcher_model_open_config(LauncherModel* model, int player);

// Restore-defaults: available only when the descriptor gave a defaults record.
bool launcher_model_can_restore_defaults(const LauncherModel* model);
void launcher_model_request_restore_defaults(LauncherModel* model);
void launcher_model_restore_defaults(LauncherModel* model);
void launcher_model_cancel_restore_defaults(LauncherModel* model);

// Checks the BIOS again through the descriptor's hooks (a console without a BIOS is always
// usable) and sets the BIOS flags and status text.
void launcher_model_refresh_bios_status(LauncherModel* model);
