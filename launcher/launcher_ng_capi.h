// launcher/launcher_ng_capi.h
//
// The launcher's C interface: everything that crosses between the launcher and the program that
// opens it. The host describes the game and its own abilities in one record
// (VexlinLauncherCConfig) and makes one call, vexlin_launcher_run_window; the mod runtime hands
// its catalog over as a table of functions (VexlinLauncherCModProvider); a runtime with netplay
// hands its service over as another table (VexlinLauncherCNetplayCallbacks). The records are
// plain C layouts of fixed size because the launcher is shared with runtimes for other consoles
// that are built apart from it: a field's position is part of the contract, so fields are only
// ever added at the end, and reserved slots keep their place.
//
// Everything a host passes is borrowed for the one call; the launcher only reads it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "launcher/launcher_settings.h"

// ---------------------------------------------------------------------------------------------
// Mod provider: the table through which the launcher reads and changes the mod catalog.
// ---------------------------------------------------------------------------------------------

struct VexlinLauncherCModAuthorLink {
  char name[64];
  char url[256];
};

struct VexlinLauncherCModPackage {
  char id[96];
  char version[32];  // the selected version
  char name[128];
  char authors[96];
  VexlinLauncherCModAuthorLink author_links[8];
  int author_link_count;
  char description[512];
  char license[64];
  char source_label[128];
  char source_url[256];
  char status[256];
  int enabled;
  int option_count;
  int removable;
  int needs_attention;
};

struct VexlinLauncherCModFeature {
  char id[96];
  char package_id[96];
  char package_version[32];
  char package_name[128];
  char title[128];
  char authors[96];
  VexlinLauncherCModAuthorLink author_links[8];
  int author_link_count;
  char description[512];
  char source_label[128];
  char source_url[256];
  char group[96];
  char status[256];
  int enabled;
  int option_count;
  int needs_attention;
  int camera_controls;  // the feature adds 3D camera input
  int concealable;
  int badge;            // 0 none, 1 experimental, 2 developer
};

struct VexlinLauncherCModOption {
  char id[96];
  char label[128];
  char description[512];
  char group[96];
  char value[128];
  char default_value[128];
  int kind;  // 0 boolean, 1 choice, 3 text, any other value integer
  int64_t min;
  int64_t max;
  int64_t step;
  int choice_count;
  int locked;  // shown disabled, never committed
};

struct VexlinLauncherCModChoice {
  char value[128];
  char label[128];
};

struct VexlinLauncherCModVersion {
  char version[32];
  int selected;
  int removable;
};

struct VexlinLauncherCModResource {
  char id[96];
  char label[128];
  char description[512];
  char path[1024];
  char status[256];
  char patterns[128];  // comma-separated globs
  char filter_label[128];
  int required;
  int valid;
  char kind[64];       // "file", "folder" or "directory"
};

// A validation issue of a feature, or a package that could not be loaded.
struct VexlinLauncherCModDiagnostic {
  int severity;  // 2 error; other values are shown as notes
  char resource[192];
  char message[512];
  char other_package[96];
  char other_feature[96];
};
static_assert(sizeof(VexlinLauncherCModDiagnostic) == 900, "a diagnostic row is 900 bytes");

// Thirty-three pointer-sized slots. Every function slot may be null; the launcher tests a slot
// before calling it. Functions return 0 or null on failure and never throw; those that fill a
// record zero it first. `user` is passed first to every function.
struct VexlinLauncherCModProvider {
  void* user;
  int (*package_count)(void* user);
  int (*package_get)(void* user, int index, VexlinLauncherCModPackage* out);
  int (*option_get)(void* user, const char* package_id, int index, VexlinLauncherCModOption* out);
  int (*choice_get)(void* user, const char* package_id, const char* option_id, int index,
                    VexlinLauncherCModChoice* out);
  int (*version_count)(void* user, const char* package_id);
  int (*version_get)(void* user, const char* package_id, int index, VexlinLauncherCModVersion* out);
  int (*install)(void* user, const char* path);
  int (*remove)(void* user, const char* package_id, const char* version);
  int (*enable)(void* user, const char* package_id, int on);
  int (*select)(void* user, const char* package_id, const char* version);
  int (*set_option)(void* user, const char* package_id, const char* option_id, const char* value);
  int (*commit)(void* user, const char* rom_path);
  const char* (*error)(void* user);
  int (*feature_count)(void* user);
  int (*feature_get)(void* user, int index, VexlinLauncherCModFeature* out);
  int (*feature_option_get)(void* user, const char* package_id, const char* feature_id, int index,
                            VexlinLauncherCModOption* out);
  int (*feature_choice_get)(void* user, const char* package_id, const char* feature_id,
                            const char* option_id, int index, VexlinLauncherCModChoice* out);
  int (*feature_enable)(void* user, const char* package_id, const char* feature_id, int on);
  int (*feature_set_option)(void* user, const char* package_id, const char* feature_id,
                            const char* option_id, const char* value);
  int (*diagnostic_count)(void* user, const char* package_id, const char* feature_id);
  int (*diagnostic_get)(void* user, const char* package_id, const char* feature_id, int index,
                        VexlinLauncherCModDiagnostic* out);
  const char* extension;  // the package file extension
  const char* label;      // the file-picker filter label
  int (*clear_for_match)(void* user, const char* rom_path);
  int (*resource_count)(void* user, const char* package_id, const char* feature_id);
  int (*resource_get)(void* user, const char* package_id, const char* feature_id, int index,
                      VexlinLauncherCModResource* out);
  int (*resource_set_path)(void* user, const char* package_id, const char* feature_id,
                           const char* resource_id, const char* path);
  int (*load_failure_count)(void* user);
  int (*load_failure_get)(void* user, int index, VexlinLauncherCModDiagnostic* out);
  int hide_concealed;  // these two ints share one pointer-sized slot
  int async_commit;
  int (*prepare)(void* user, const char* rom_path);
  uint64_t (*generation)(void* user);
};
static_assert(sizeof(VexlinLauncherCModProvider) == 33 * sizeof(void*), "33 pointer-sized slots");
static_assert(offsetof(VexlinLauncherCModProvider, clear_for_match) == 24 * sizeof(void*));
static_assert(offsetof(VexlinLauncherCModProvider, hide_concealed) == 30 * sizeof(void*));
static_assert(offsetof(VexlinLauncherCModProvider, generation) == 32 * sizeof(void*));

// ---------------------------------------------------------------------------------------------
// Netplay service: a table of callbacks a runtime with netplay supplies; this build has none.
// ---------------------------------------------------------------------------------------------

struct VexlinLauncherCNetplayLobby {
  char id[40];  // "lan:" + address + ":" + port for a LAN / Direct IP lobby
  char name[160];
  uint32_t players;
  uint32_t max_players;
  int32_t locked;
  int32_t latency_ms;  // negative when not measured
  int32_t kind;        // 1 two-console link, else standard
  char country[4];
  int32_t spectators_allowed;
  int32_t max_spectators;
  uint32_t spectators;
  int32_t latency_estimated;
};

struct VexlinLauncherCNetplayMember {
  int32_t position;
  char name[64];
  char account_id[40];
  uint32_t ready;
  uint32_t is_host;
  int32_t latency_ms;
  uint32_t is_self;
  uint32_t bios_known;
  uint32_t has_bios_dump;
  uint32_t uses_openbios;
  int32_t is_spectator;
  uint32_t memcard_capable;
  uint32_t memcard_present;
  uint32_t memcard_offered;
  char country[4];
  uint32_t reports_mods;  // the next three fields are valid
  int32_t missing_mods;
  int32_t missing_files;
  char needed_files[256];
};

struct VexlinLauncherCNetplayOnlinePlayer {
  char name[64];
  char account_id[40];
  char country[4];
  char lobby_name[64];
  int32_t in_lobby;
  int32_t hosting;
  int32_t is_self;
};

struct VexlinLauncherCNetplayChatMessage {
  char sender[64];
  char message_id[40];
  char sender_id[40];
  char text[256];
  int32_t is_self;
  int32_t is_system;
  int32_t serial;
};

struct VexlinLauncherCNetplayHostAddress {
  char address[64];
  char label[64];
};

struct VexlinLauncherCNetplayHostMod {
  char package[96];
  char version[32];
  char title[64];
  int32_t installed;
  char status[96];
  int32_t built_in;
  uint8_t reserved[4];
  char host_runs[192];
  char features[192];
};

struct VexlinLauncherCNetplayQueue {
  char id[48];
  char label[64];
  char description[128];
  char release[52];
};

struct VexlinLauncherCNetplayMatchOffer {
  char opponent[64];
  char handle[64];
  char country[4];
  char queue[64];
  int32_t latency_ms;
  int32_t seconds_left;
};

// After `user`, every field is a function pointer that receives `user` first; a null slot means
// the service lacks that feature. The reserved fields hold their place in the layout and are
// never called.
struct VexlinLauncherCNetplayCallbacks {
  void* user;
  const char* (*lobby_server_url)(void* user);
  void (*set_lobby_server_url)(void* user, const char* url);
  void (*connect)(void* user);
  int (*is_connected)(void* user);
  void (*pump)(void* user);
  void (*set_player_name)(void* user, const char* name);
  const char* (*default_player_name)(void* user);
  void (*refresh_lobbies)(void* user);
  int (*lobby_count)(void* user);
  int (*get_lobby)(void* user, int index, VexlinLauncherCNetplayLobby* out);
  int (*get_lan_address)(void* user, char* out, int capacity);
  int (*get_public_address)(void* user, char* out, int capacity);
  int (*create_lobby)(void* user, const char* name, char* endpoint, const char* password,
                      const LauncherSettings* settings, int lan_only, int max_players);
  int (*join_lobby)(void* user, const VexlinLauncherCNetplayLobby* lobby, const char* password,
                    const char* bind);
  void (*leave_lobby)(void* user, int reserved);
  int (*in_lobby)(void* user);
  int (*is_host)(void* user);
  int (*member_count)(void* user);
  int (*get_member)(void* user, int index, VexlinLauncherCNetplayMember* out);
  int (*move_member)(void* user, int from_position, int to_position);
  void* reserved_0;
  void* reserved_1;
  void (*set_ready)(void* user, int ready);
  int (*start_match)(void* user, const LauncherSettings* settings);
  int (*match_ready)(void* user);
  void (*match_launched)(void* user);
  int (*get_match_info)(void* user, void* block);
  int (*get_host_address)(void* user, int index, VexlinLauncherCNetplayHostAddress* out);
  void (*kick_member)(void* user, int position);
  const char* (*last_error)(void* user);
  void (*clear_error)(void* user);
  int (*input_delay)(void* user);
  void (*set_input_delay)(void* user, int frames);
  int (*room_option_a)(void* user);
  void* reserved_2;
  int (*room_max_players)(void* user);
  int (*room_option_b)(void* user);
  void* reserved_3;
  int (*rollback_enabled)(void* user);
  void (*set_rollback_enabled)(void* user, int on);
  int (*prediction)(void* user);
  void (*set_prediction)(void* user, int frames);
  int (*multitap_analog)(void* user);
  void (*set_multitap_analog)(void* user, int on);
  int (*connecting)(void* user);
  void* reserved_4;
  void* reserved_5;
  void* reserved_6;
  void* reserved_7;
  void (*cancel_mod_download)(void* user);
  int (*mod_download_progress)(void* user);
  int (*last_transfer_error)(void* user, char* out, int capacity);
  int (*lobby_kinds_offered)(void* user);
  int (*lobby_kind)(void* user);
  void (*set_lobby_kind)(void* user, int kind);
  void (*mods_changed)(void* user);
  int (*host_mod_count)(void* user);
  int (*get_host_mod)(void* user, int index, VexlinLauncherCNetplayHostMod* out);
  int (*unavailable_mod_count)(void* user);
  int (*download_all_mods)(void* user);
  int (*mod_downloads_allowed)(void* user);
  int (*download_mod)(void* user, int index);
  int (*mod_download_state)(void* user, int index);
  int (*request_seat)(void* user, int position);
  int (*request_swap)(void* user, int position);
  int (*pending_swap_request)(void* user, char* name, int capacity, int* position);
  void (*answer_swap)(void* user, int accept);
  int (*swap_request_state)(void* user);
  void (*clear_swap_result)(void* user);
  int (*spectators_allowed)(void* user);
  void (*set_spectators_allowed)(void* user, int allow);
  int (*has_spectator_table)(void* user);
  int (*spectator_slots)(void* user);
  void* reserved_8;
  void* reserved_9;
  int (*spectator_base)(void* user, int reserved);
  void (*share_memory_card)(void* user, int card_mode, int flag);
  int (*memory_cards_allowed)(void* user);
  void (*set_memory_cards_allowed)(void* user, int allow);
  int (*lobby_chat_send)(void* user, const char* text);
  int (*lobby_chat_count)(void* user);
  int (*lobby_chat_get)(void* user, int index, VexlinLauncherCNetplayChatMessage* out);
  int (*host_may_spectate)(void* user);
  int (*online_player_count)(void* user);
  int (*get_online_player)(void* user, int index, VexlinLauncherCNetplayOnlinePlayer* out);
  int (*server_chat_send)(void* user, const char* text);
  int (*server_chat_count)(void* user);
  int (*server_chat_get)(void* user, int index, VexlinLauncherCNetplayChatMessage* out);
  int (*name_rejected)(void* user, const char* name);
  int (*sign_in_offered)(void* user);
  int (*start_sign_in)(void* user);
  int (*auth_state)(void* user);  // 0 signed out, 1 waiting, 2 signed in, 3 failed
  const char* (*account_name)(void* user);
  const char* (*account_handle)(void* user);
  const char* (*auth_error)(void* user);
  void (*sign_out)(void* user);
  int (*set_display_name)(void* user, const char* name);
  int (*report_messages)(void* user, const char* const* message_ids, int count, const char* reason,
                         const char* note);
  void (*set_blocked_ids)(void* user, const char* ids);
  void (*set_lobby_filter)(void* user, int kind);
  int (*automatch_offered)(void* user);
  int (*automatch_queue_count)(void* user);
  int (*get_automatch_queue)(void* user, int index, VexlinLauncherCNetplayQueue* out);
  int (*join_automatch)(void* user, const char* queue_id);
  void (*leave_automatch)(void* user);
  int (*automatch_state)(void* user);
  int (*automatch_seconds)(void* user);
  int (*automatch_waiting)(void* user);
  int (*get_match_offer)(void* user, VexlinLauncherCNetplayMatchOffer* out);
  void (*answer_match_offer)(void* user, int accept);
  const char* (*matchmaking_status)(void* user);
  int (*connection_type_count)(void* user);
  const char* (*connection_type_name)(void* user, int index, int* id);
  int (*connection_type)(void* user);
  void (*set_connection_type)(void* user, int id);
  int (*room_max_players_for)(void* user, int lan_room);
  int (*set_max_players)(void* user, int players);
  // The launch-record handoff: 0 accepted; otherwise refused, with a reason in error.
  int (*accept_launch_record)(void* user, const char* record, char* error, int capacity);
  void* reserved_10;
  void (*browser_opened_a)(void* user, int reserved);
  int (*relay_description)(void* user, char* out, int capacity);
  void (*set_local_ready)(void* user, int can_launch);
  int (*relay_variant)(void* user, int reserved);
  void (*browser_opened_b)(void* user, int reserved);
};
static_assert(sizeof(VexlinLauncherCNetplayCallbacks) == 125 * sizeof(void*),
              "user and 124 slots");
static_assert(offsetof(VexlinLauncherCNetplayCallbacks, accept_launch_record) == 118 * sizeof(void*));

// ---------------------------------------------------------------------------------------------
// The host's description of the game and of its own abilities.
// ---------------------------------------------------------------------------------------------

// A known dump of the game; any text may be null or empty.
struct VexlinLauncherCRevision {
  const char* name;
  const char* sha256_hex;
  const char* sha1_hex;
  const char* crc32_hex;
  int expected;      // this row is the dump the build wants
  const char* note;  // appended to the message that names this row
};

// One disc of a multi-disc set.
struct VexlinLauncherCDiscEntry {
  int number;
  const char* label;
  const char* default_path;
};

// What a disc identity hook reports.
struct VexlinLauncherCDiscIdentity {
  char serial[16];
  char region[8];
  int flag;
  int status;  // 0 none, 1 accepted, 3 rejected, others shown by the game panel
  int identified;
  int extra_a, extra_b;  // shown by the game panel
  char label[65];
  char note[160];
};

// A memory-card image as the inspection hook reads it.
struct VexlinLauncherCMemcardInfo {
  int32_t formatted;
  uint8_t spare[4];
  bool block_used[15];  // blocks 1..15
  uint8_t pad;
};
static_assert(sizeof(VexlinLauncherCMemcardInfo) == 24, "a memory-card result is 24 bytes");

// An accessory pak as its inspection hook reads it.
struct VexlinLauncherCPakInfo {
  char title[64];
  char owner_name[64];
  uint32_t owner_id;
  int32_t kind;  // 1..4
  uint8_t reserved[16];
};
static_assert(sizeof(VexlinLauncherCPakInfo) == 152, "a pak record is 152 bytes");

// What a BIOS check hook reports; zeroed before each call.
struct VexlinLauncherCBiosCheck {
  int usable;
  int needs_prepare;
  char message[160];
  int needs_regen;
  int builtin;
};

// The hooks of other consoles' hosts; this build's host supplies only describe_rom, warn_rom and refuse_rom. All return
// non-zero on success unless said otherwise.
typedef void (*VexlinLauncherCProgressFn)(void* job, float fraction, const char* text);
typedef int (*VexlinLauncherCDiscIdentifyFn)(const char* path, VexlinLauncherCDiscIdentity* out);
typedef int (*VexlinLauncherCMemcardInspectFn)(const char* path, VexlinLauncherCMemcardInfo* out);
typedef int (*VexlinLauncherCPakInspectFn)(const char* rom_path, const char* save_path,
                                           VexlinLauncherCPakInfo* out);
typedef int (*VexlinLauncherCBiosCheckFn)(const char* bios_path, VexlinLauncherCBiosCheck* out);
typedef int (*VexlinLauncherCBiosCheckFullFn)(void* user, const char* bios_path, const char* rom_path,
                                              VexlinLauncherCBiosCheck* out);
typedef int (*VexlinLauncherCPrepareFn)(const char* input, char* output, int output_size, char* error,
                                        int error_size);
typedef int (*VexlinLauncherCJobFn)(const char* input, char* output, int output_size, char* error,
                                    int error_size, VexlinLauncherCProgressFn progress, void* job);
typedef int (*VexlinLauncherCToolchainEnsureFn)(int argument, const char* zip, char* error,
                                                int error_size, VexlinLauncherCProgressFn progress,
                                                void* job);
typedef int (*VexlinLauncherCToolchainCheckFn)();
// Fills both version texts; non-zero when an update is available.
typedef int (*VexlinLauncherCToolchainVersionFn)(char* installed, int installed_size, char* available,
                                                 int available_size);
typedef const char* (*VexlinLauncherCSetupStatusFn)();
typedef int (*VexlinLauncherCBiosPrepareFn)(const char* input, char* error, int error_size,
                                            VexlinLauncherCProgressFn progress, void* job);
typedef void (*VexlinLauncherCPersistSetupFn)(void* user, const char* rom_path, const char* bios_path);
typedef void (*VexlinLauncherCPersistDiscsFn)(void* user, const char* const* disc_paths, int count,
                                              const char* bios_path);
typedef int (*VexlinLauncherCSbiAttachFn)(const char* disc_path, const char* sbi_path, char* output,
                                          int output_size, char* error, int error_size);
typedef void (*VexlinLauncherCNetplayActivityFn)(int active, int view);
typedef void (*VexlinLauncherCQualityApplyFn)(int preset, LauncherSettings* settings);
typedef int (*VexlinLauncherCQualityDetectFn)();
// Describes an image that matches no known dump: sets text to "" first, returns non-zero with
// one sentence when it recognises something. The desktop host's is HostDescribeRom.
typedef int (*VexlinLauncherCDescribeRomFn)(void* user, const uint8_t* image, size_t size, char* text,
                                            size_t text_size);

// Fields in record order; ints are flags (non-zero on) unless said otherwise; arrays are a
// pointer and a count.
struct VexlinLauncherCConfig {
  const char* game_name;  // "Unknown Game" when null
  const char* region;     // shown after the name, "(" region ")"
  uint32_t expected_crc32;
  int has_expected_crc32;
  const uint8_t (*expected_sha256)[32];  // accepted SHA-256 digests
  uint64_t expected_sha256_count;
  const char* const* expected_sha1;      // accepted SHA-1 digests as hex text
  uint64_t expected_sha1_count;
  int widescreen_offered;
  int players;            // 0 means 2; clamped to 1..8
  int msu1_offered;
  const char* msu1_note;
  const char* msu1_patch_path;
  const char* save_path;  // battery save; null hides the save row
  const char* console_name;
  const char* console_code;
  const char* config_path;  // "config.ini" when null or empty
  const char* binds_path;
  int pad_mode_offered, pad_mode_split_offered;
  int default_pad_mode;   // clamped 0..2
  int tpak_offered;
  int aspect_mask;        // bit 1: 16:9 view, bit 2: 21:9 view
  int window_size_offered;
  int renderer_offered;
  int internal_resolution_offered, antialiasing_offered, texture_filter_offered, screen_kind_offered,
      frame_interp_offered, spu_hq_offered, skip_fmv_offered, turbo_loads_offered;
  int uses_bios;
  int deadzone_steps;
  const char* media_word;  // "ROM" when null
  const char* const* languages;
  int language_count;
  VexlinLauncherCDiscIdentifyFn disc_identify;
  VexlinLauncherCMemcardInspectFn memcard_inspect;
  const char* const* aspect_labels;
  int aspect_count;
  int aspect_experimental;
  const char* const* audio_devices;
  int audio_device_count;
  const char* const* renderer_labels;
  int renderer_count;
  const char* const* renderer_ids;
  const char* renderer_note;
  int pak_limit;  // clamped 0..4
  VexlinLauncherCPakInspectFn pak_inspect;
  int hide_binding_tables, mouse_offered;
  int integer_scale_offered, hdpack_offered;
  const char* password_save_path;
  const char* password_label;
  const char* password_note;
  const char* password_text_path;
  int password_save_size;
  int password_offset;
  int zapper_offered, solar_offered, adaptive_view_offered;
  int netplay_enabled;
  VexlinLauncherCNetplayCallbacks* netplay;
  int netplay_autostart;
  const char* netplay_autostart_endpoint;
  int setup_force;
  VexlinLauncherCBiosCheckFn bios_check;
  VexlinLauncherCPrepareFn prepare_disc;  // without progress
  const char* prepare_title;
  const char* prepare_note;
  const char* rom_sidecar_name;  // "rom.cfg" when null or empty
  VexlinLauncherCPersistSetupFn persist_setup;
  void* hook_user;
  VexlinLauncherCModProvider* mods;
  int gyro_offered, sharp_scaling_offered, affine_filter_offered;
  const char* const* display_layouts;
  int display_layout_count;
  // The setup wizard of disc consoles.
  int rebuild_after_prepare, relaunch_after_build, prepare_required, toolchain_step_offered;
  int prepare_uses_selected, setup_auto_finish;
  VexlinLauncherCJobFn prepare_disc_progress;
  VexlinLauncherCJobFn rebuild;
  VexlinLauncherCJobFn pgo_optimize;
  VexlinLauncherCJobFn fmv_timing_optimize;
  VexlinLauncherCToolchainCheckFn toolchain_check;
  VexlinLauncherCToolchainEnsureFn toolchain_ensure;
  const char* prepare_button;
  const char* prepare_start_text;
  const char* rebuild_start_text;
  const char* rebuild_after_prepare_text;
  const char* build_done_text;
  const char* fmv_optimize_done_text;
  const char* fmv_timing_done_text;
  const char* disc_done_text;
  int perspective_offered, rewind_offered, vsync_offered, setup_prepare_offered;
  VexlinLauncherCToolchainVersionFn toolchain_version_read;
  VexlinLauncherCSetupStatusFn setup_status_text;
  const char* aspect_label;
  const char* aspect_note;
  const LauncherSettings* defaults;  // null disables restore-defaults
  int assist_offered;
  const char* assist_note;
  const char* credits_text;
  int host_keeps_bindings;
  const char* const* assist_names;
  int assist_count;  // 0..8
  int identity_offered;
  const char* identity_text;
  int shader_offered, fmv_filter_offered;
  const int* assist_key_defaults;  // 8 codes
  const int* assist_pad_defaults;  // 8 codes
  int assist_min, assist_max;
  int rom_patch_offered;
  const char* rom_patch_note;
  const char* patch_cache_dir;
  const char* expected_patched_sha1;
  const VexlinLauncherCDiscEntry* disc_set;
  int disc_set_count;
  const char* icon_path;
  VexlinLauncherCPersistDiscsFn persist_setup_discs;
  int virtual_stylus_offered;
  VexlinLauncherCSbiAttachFn sbi_attach;
  int frame_blend_offered, run_ahead_offered, aspect_offered;
  int in_game;            // opened from inside the running game
  int in_game_supported;
  int scanlines_offered;
  const char* const* display_views;
  int display_view_index;  // the number of display views, clamped 0..16
  const char* const* disc_images;
  int disc_image_count;
  const char* disc_image_label;
  const char* bios_name;
  const char* const* bios_list;
  int bios_count;
  const char* bios_pick_label;
  VexlinLauncherCBiosCheckFullFn bios_check_full;
  void* bios_check_user;
  int sidecars_by_host;
  // The host writes config.ini after the launcher closes: the launcher hands its changed rows
  // over (launcher_settings_take_handed_over) instead of writing the file itself.
  int settings_by_host;
  const char* const* internal_resolution_labels;
  const int* internal_resolution_values;
  int internal_resolution_count;
  const char* internal_resolution_note;
  int dynamic_resolution_offered, render_pipeline_offered;
  VexlinLauncherCNetplayActivityFn netplay_activity;
  VexlinLauncherCBiosPrepareFn bios_prepare;
  const char* bios_prepare_title;
  const char* bios_prepare_note;
  const char* bios_prepare_button;
  const char* bios_prepare_status;
  const char* bios_ready_text;
  int assist_pad_seat;  // 1-based, 0 none
  uint32_t quality_mask;
  int quality_detected;
  const char* quality_note;
  VexlinLauncherCQualityApplyFn quality_apply;
  VexlinLauncherCQualityDetectFn quality_detect;
  const char* const* texture_filter_names;
  const int* texture_filter_values;
  int texture_filter_count;
  const VexlinLauncherCRevision* revisions;
  int revision_count;
  const char* requirement_hint;  // appended to verdict messages
  VexlinLauncherCDescribeRomFn describe_rom;
  void* describe_rom_user;
  // A warning about a cartridge image that every verdict's message ends with (a dump cut off
  // before the size its header declares); the same signature, null for none.
  VexlinLauncherCDescribeRomFn warn_rom;
  void* warn_rom_user;
  // Why the host has no mod provider to offer (no identity to check packages against, a package
  // that does not read): the Mods view shows it in place of the packages. Null: no Mods view.
  const char* mods_unavailable;
  // Whether the console can load a cartridge image at all (the loader's own refusals: too short,
  // no header): non-zero with the reason in words when it cannot, 0 when it can. Called with the
  // whole file, copier header included. Null: every image is taken to load.
  VexlinLauncherCDescribeRomFn refuse_rom;
  void* refuse_rom_user;
  // One line the game panel shows from the start, such as why the last PLAY did not start the
  // game or why the remembered ROM was not taken; null or empty for none.
  const char* start_notice;
};

// ---------------------------------------------------------------------------------------------
// The calls a host makes.
// ---------------------------------------------------------------------------------------------

// What vexlin_launcher_run_window returns. The values are the contract with hosts built apart
// from the launcher, so they never change.
enum VexlinLauncherResult {
  kLauncherResultPlay = 0,      // run the ROM handed back (from the in-game launcher: resume)
  kLauncherResultQuit = 1,      // the player quit, or a netplay handoff was refused
  kLauncherResultNoWindow = 2,  // the window could not be opened, or the picker self-test ran
  kLauncherResultRelaunch = 3,  // start the program vexlin_launcher_relaunch_exe names
};

// Opens the launcher and runs it until the player plays, quits or relaunches. settings and cfg
// may be null; base_dir is ignored; out_rom receives the ROM to run (untouched when null or
// out_size is 0). Returns a VexlinLauncherResult.
int vexlin_launcher_run_window(const char* title, LauncherSettings* settings,
                               const VexlinLauncherCConfig* cfg, const char* base_dir,
                               const char* rom_path, char* out_rom, size_t out_size);

// 1 keeps SDL initialised when the launcher window closes (the in-game launcher returns into a
// program that still uses SDL); 0 restores the default.
void vexlin_launcher_set_preserve_sdl(int preserve);

// The keys held as the launcher window last closed: one entry per SDL scancode (512), non-zero
// for a key that was down; all zero before a window closed. SDL forgets held keys when a window
// loses the keyboard, so a host that wants to know what its player still holds asks here.
const unsigned char* vexlin_launcher_keys_held_at_close(void);

// The executable to start after kLauncherResultRelaunch: 1 and a copy (cut to size) when one is
// recorded.
int vexlin_launcher_relaunch_exe(char* buf, size_t size);

// That executable, recorded by the last entry call that ended in a relaunch; cleared at the
// start of every entry call.
extern char g_last_relaunch_exe[512];

// A launcher-window.ini dimension: the decimal value when it lies in 200..16384 and only blanks,
// tabs, CR or LF follow it; else 0.
int launcher_window_dimension(const char* text);

// Letter-case-blind equality of two strings (null equals nothing).
int equal(const char* a, const char* b);
