// launcher/launcher_model.cpp
//
// Initialisation copies what the launcher needs of the host's record into the model once, so the
// views never reach back into a record that is only borrowed, and normalises the settings the
// host handed over: a value outside its row's range is replaced by the row's default rather than
// passed on to a view that would index a list with it. The order of the steps matters where one
// reads what another wrote: the profile is chosen before the player limit and the pad modes, the
// display clamps run before the ROM is judged, and the ROM is judged before the setup wizard
// decides whether to open.
#include "launcher/launcher_model.h"

#include <langinfo.h>
#include <locale.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "host/config_schema.h"
#include "launcher/launcher_accessories.h"
#include "launcher/launcher_files.h"
#include "launcher/launcher_rom.h"
#include "launcher/launcher_video_edit.h"

namespace cs = config_schema;

// The low bound is tested first and nothing checks that low is at most high: clamp(5, 0, -1) gives
// -1. Callers that derive the upper bound from a list's count therefore test that the count is
// above zero first.
template <typename T>
static T clamp(T value, T low, T high) {
  return value < low ? low : (value > high ? high : value);
}

static bool has_text(const char* s) { return s && s[0]; }

static bool in_list(int value, const int* list, int count) {
  for (int i = 0; i < count; i++)
    if (list[i] == value) return true;
  return false;
}

// Non-ASCII paths reach the file functions as bytes in the environment's character set; outside
// UTF-8 a path typed in the views may not name the file the player sees. Asked once per process,
// with the locale put back afterwards so nothing else in the program changes.
static void warn_if_not_utf8() {
  // The flag is set before any work, so a second model built in the same process neither touches
  // the locale nor repeats the message.
  static bool s_checked = false;
  if (s_checked) return;
  s_checked = true;
  const char* current = setlocale(LC_CTYPE, nullptr);
  // The name is copied because the next setlocale call may overwrite the string that the query
  // returned.
  std::string saved = current ? current : "C";
  const char* code_set = "";
  // The empty locale name selects the environment's locale, which nl_langinfo then describes. If
  // the environment names a locale that cannot be set, the code set stays empty and is reported as
  // unknown.
  if (setlocale(LC_CTYPE, "")) code_set = nl_langinfo(CODESET);
  // This copy has to be made before the locale is put back, since nl_langinfo's string may not
  // survive another setlocale call.
  std::string name = code_set ? code_set : "";
  setlocale(LC_CTYPE, saved.c_str());
  if (name != "UTF-8")
    fprintf(stderr, "[launcher] process code set is %s, not UTF-8; paths with non-ASCII characters may not open\n",
            name.empty() ? "unknown" : name.c_str());
}

// The copy is shallow: the lists, strings and callbacks that the descriptor points to stay the
// host's and must outlive the model. The counts beside it are the model's own corrected ones, and
// later steps use those instead of the descriptor's raw numbers.
static void copy_descriptor(LauncherModel* m, const VexlinLauncherCConfig* c) {
  m->descriptor = *c;
  m->game_name = has_text(c->game_name) ? c->game_name : "Unknown Game";
  m->region_text = c->region ? c->region : "";
  m->save_available = has_text(c->save_path);
  m->pak_limit = clamp(c->pak_limit, 0, 4);
  // A count is kept only when its list exists and is otherwise 0, so a loop or an index check
  // based on the count cannot reach a null list. The other list counts below follow the same
  // pattern.
  m->language_count = c->languages ? (c->language_count > 0 ? c->language_count : 0) : 0;
  m->audio_device_count = c->audio_devices ? (c->audio_device_count > 0 ? c->audio_device_count : 0) : 0;
  m->renderer_count = c->renderer_labels ? (c->renderer_count > 0 ? c->renderer_count : 0) : 0;
  m->internal_resolution_count = c->internal_resolution_count > 0 ? c->internal_resolution_count : 0;

  // Both conditions are folded into one flag, so code that has tested netplay_enabled may use the
  // descriptor's netplay pointer without another null test.
  m->netplay_enabled = c->netplay_enabled != 0 && c->netplay != nullptr;
  m->display_view_count = c->display_views ? clamp(c->display_view_index, 0, 16) : 0;

  m->aspect_count = c->aspect_labels ? (c->aspect_count > 0 ? c->aspect_count : 0) : 0;
  m->display_layout_count = c->display_layouts ? (c->display_layout_count > 0 ? c->display_layout_count : 0) : 0;
  m->assist_count = clamp(c->assist_count, 0, 8);
  // The host counts seats from 1 and the model from 0, with -1 for none. With two assist seats, 2
  // becomes 1, while 0 and 3 both become -1. The check needs assist_count to be clamped already.
  m->assist_pad_seat =
      (c->assist_pad_seat >= 1 && c->assist_pad_seat <= m->assist_count) ? c->assist_pad_seat - 1 : -1;
  // The minimum is settled first because the maximum is raised to meet it: a minimum of 3 with a
  // maximum of 1 gives 3 and 3. normalise_settings clamps the saved value between the two.
  m->assist_min = c->assist_min < 1 ? 2 : c->assist_min;
  m->assist_max = c->assist_max < m->assist_min ? m->assist_min : c->assist_max;

  // Zero means the host gave no number and becomes 2, whereas a negative number becomes 1 and 12
  // becomes 8. launcher_model_init may lower the result again once the profile is known.
  m->max_players = c->players == 0 ? 2 : clamp(c->players, 1, 8);
  m->expected_sha256_count = c->expected_sha256 ? c->expected_sha256_count : 0;
  m->expected_sha1_count = c->expected_sha1 ? c->expected_sha1_count : 0;
  m->revision_count = c->revisions ? (c->revision_count > 0 ? c->revision_count : 0) : 0;

  m->pad_kind = clamp(c->default_pad_mode, 0, 2);
  // The names, the values and the count are taken together or not at all. When one is missing the
  // count stays 0, and display_clamps treats the filter as a plain switch if one is offered.
  if (c->texture_filter_names && c->texture_filter_values && c->texture_filter_count > 0) {
    m->texture_filter_names = c->texture_filter_names;
    m->texture_filter_values = c->texture_filter_values;
    m->texture_filter_count = c->texture_filter_count;
  }
  m->disc_image_count = c->disc_images ? (c->disc_image_count > 0 ? c->disc_image_count : 0) : 0;
  m->bios_count = c->bios_list ? (c->bios_count > 0 ? c->bios_count : 0) : 0;
  m->media_word = has_text(c->media_word) ? c->media_word : "ROM";

  // Only the leading entries that name a file count; a gap ends the set.
  int discs = 0;
  while (c->disc_set && discs < c->disc_set_count && discs < kLauncherMaxDiscs &&
         has_text(c->disc_set[discs].default_path))
    discs++;
  m->disc_count = discs;
}

// A rewind depth or interval off the offered choices stays as it is: the game uses it, and the
// rows show it until the player picks another. Only a number the game would not take (the 0 of a
// record nobody filled) becomes the game's default.
static void settle_rewind(LauncherSettings* s) {
  for (auto [field, setting] : {std::pair{&s->rewind_depth, &cs::kRewindDepth}, std::pair{&s->rewind_interval, &cs::kRewindInterval}})
    if (*field < setting->range.low || *field > setting->range.high) *field = int(setting->default_value);
}

static void normalise_settings(LauncherModel* m) {
  LauncherSettings& s = m->settings;
  if (s.display_view < 0 || s.display_view >= m->display_view_count) s.display_view = 0;
  // The saved disc number counts from 1 and the selection from 0. With two discs, 0 and 1 both
  // select index 0, and 5 selects index 1; -1 stands for a game without a disc set.
  m->disc_selected = m->disc_count > 0 ? clamp(s.disc_number - 1, 0, m->disc_count - 1) : -1;
  settle_rewind(&s);
  // The patch survives only if the host offers it, it is switched on and it has a path. Otherwise
  // the switch and the path are cleared together, so neither is left set without the other.
  if (!(m->descriptor.rom_patch_offered && s.rom_patch_enabled && s.rom_patch_path[0])) {
    s.rom_patch_enabled = 0;
    s.rom_patch_path[0] = 0;
  }
  // These three are emptied even when the patch is kept, so the session never starts with patch
  // details carried over in the handed-over settings.
  s.rom_patch_source[0] = 0;
  s.rom_patch_sha1[0] = 0;
  s.rom_patch_crc32[0] = 0;
  // A value below 1 counts as unset and takes the minimum. With a range of 2 to 4, 0 gives 2, 3
  // stays and 9 gives 4.
  s.assist_value = s.assist_value < 1 ? m->assist_min : clamp(s.assist_value, m->assist_min, m->assist_max);
}

// When the host supplies both tables, they become the defaults and fill each binding that is 0 in
// the seats in use. When either is missing, the current bindings themselves become the defaults.
static void assist_defaults(LauncherModel* m, const VexlinLauncherCConfig* c) {
  LauncherSettings& s = m->settings;
  if (c && c->assist_key_defaults && c->assist_pad_defaults) {
    // The size comes from the model's array, not from assist_count, so the host's tables must be
    // full length even when fewer seats are used.
    memcpy(m->assist_key_defaults, c->assist_key_defaults, sizeof(m->assist_key_defaults));
    memcpy(m->assist_pad_defaults, c->assist_pad_defaults, sizeof(m->assist_pad_defaults));
    for (int i = 0; i < m->assist_count; i++) {
      if (s.assist_keys[i] == 0) s.assist_keys[i] = m->assist_key_defaults[i];
      if (s.assist_pads[i] == 0) s.assist_pads[i] = m->assist_pad_defaults[i];
    }
  } else {
    memcpy(m->assist_key_defaults, s.assist_keys, sizeof(m->assist_key_defaults));
    memcpy(m->assist_pad_defaults, s.assist_pads, sizeof(m->assist_pad_defaults));
  }
}

static void offer_normalisation(LauncherModel* m) {
  LauncherSettings& s = m->settings;
  if (m->descriptor.sharp_scaling_offered) {
    s.linear_filtering = s.linear_filtering ? 1 : 0;
    // Linear filtering and sharp scaling exclude each other; if the settings arrive with both on,
    // linear filtering wins.
    if (s.linear_filtering) s.sharp_scaling = 0;
  }
  // Every switch of config.ini the descriptor offers holds 0 or 1.
  for (const LauncherSettingRow& row : kSettings) {
    // A row without a gate is always handled. A row with one is handled only if that descriptor
    // member is set, so switches the host does not offer keep their value.
    if (row.setting->kind != kValueFlag || (row.gate && !(m->descriptor.*row.gate))) continue;
    // The field is reached by its byte offset within the settings and written as an int, so each
    // flag row in kSettings must give the offset of an int member.
    int* field = reinterpret_cast<int*>(reinterpret_cast<char*>(&s) + row.offset);
    *field = *field ? 1 : 0;
  }
  if (m->descriptor.run_ahead_offered) s.run_ahead = int(ConfigOfferedWithin(cs::kRunAhead, s.run_ahead));
}

// The player name is settled first because the edit field and the lobby name are both made from
// it. The service's suggested name is used only when none is saved.
static void netplay_defaults(LauncherModel* m) {
  LauncherSettings& s = m->settings;
  memset(s.netplay_match, 0, sizeof(s.netplay_match));
  VexlinLauncherCNetplayCallbacks* np = m->netplay_enabled ? m->descriptor.netplay : nullptr;
  if (!s.netplay_name[0] && np && np->default_player_name) {
    const char* name = np->default_player_name(np->user);
    safe_copy(s.netplay_name, sizeof(s.netplay_name), name);
  }
  safe_copy(m->np_name_edit, sizeof(m->np_name_edit), s.netplay_name);
  if (np && np->lobby_server_url) safe_copy(m->np_lobby_url, sizeof(m->np_lobby_url), np->lobby_server_url(np->user));
  // With the name Ana this gives "Ana's Lobby", cut to the field's size if too long. Without a
  // name the lobby name stays empty.
  if (s.netplay_name[0]) snprintf(m->np_host_lobby_name, sizeof(m->np_host_lobby_name), "%s's Lobby", s.netplay_name);
  safe_copy(m->np_host_address, sizeof(m->np_host_address), "Detecting...");
  safe_copy(m->np_host_port, sizeof(m->np_host_port), "7777");
  safe_copy(m->np_direct_host, sizeof(m->np_direct_host), "127.0.0.1");
  safe_copy(m->np_direct_port, sizeof(m->np_direct_port), "7777");
  m->np_input_delay = 6;
  m->np_prediction = 10;
  // Zero would be the first lobby in the list, so no selection has to be written explicitly after
  // the model was zeroed.
  m->np_selected_lobby = -1;
}

// The room's seats follow the service's room size for an online room when it gives one, else
// the game's player limit; the service answers with the rollback setting that goes with them.
static void netplay_room(LauncherModel* m) {
  VexlinLauncherCNetplayCallbacks* np = m->netplay_enabled ? m->descriptor.netplay : nullptr;
  if (!np) return;
  int seats = m->max_players;
  if (np->room_max_players_for) {
    int room = np->room_max_players_for(np->user, 0);
    // An answer of 1 or less is taken as no answer, and the game's own limit stays in force.
    if (room > 1) seats = room;
  }
  // A room needs at least two seats, so a one-player game still gets 2 here. The service is then
  // told this clamped number.
  m->np_host_max_players = clamp(seats, 2, 8);
  if (np->set_max_players) {
    int rollback = np->set_max_players(np->user, m->np_host_max_players);
    // A negative answer leaves the rollback setting as it was; 0 switches it off and a positive
    // number switches it on.
    if (rollback >= 0) m->np_rollback = rollback != 0;
  }
}

// When the player may choose, each seat's saved mode must be an id from the profile's list, and an
// unknown one becomes the list's first. When not, all eight seats get the host's default mode and
// the saved ones are overwritten.
static void pad_modes(LauncherModel* m, const VexlinLauncherCConfig* c) {
  LauncherSettings& s = m->settings;
  if (m->descriptor.pad_mode_offered) {
    const LauncherSystemProfile* p = m->profile;
    // Without a list there is nothing to check against, so the saved modes stay untouched.
    if (!p || !p->pad_modes || p->pad_mode_count <= 0) return;
    for (int seat = 0; seat < 8; seat++) {
      bool known = false;
      for (int i = 0; i < p->pad_mode_count; i++)
        if (p->pad_modes[i].id == s.pad_modes[seat]) known = true;
      if (!known) s.pad_modes[seat] = p->pad_modes[0].id;
    }
    return;
  }
  int mode = c ? clamp(c->default_pad_mode, 0, 2) : 0;
  for (int seat = 0; seat < 8; seat++) s.pad_modes[seat] = mode;
}

// Ports beyond the pak limit, or without a ROM path, are left zeroed and not inspected. Only a
// successful answer from the host's hook marks a port as inspected, so the info is meaningful only
// together with that flag.
static void inspect_paks(LauncherModel* m) {
  for (int port = 0; port < 4; port++) {
    memset(&m->tpak_info[port], 0, sizeof(m->tpak_info[port]));
    m->tpak_inspected[port] = false;
    if (port >= m->pak_limit || !m->descriptor.pak_inspect || !m->settings.tpak_rom_paths[port][0]) continue;
    // An empty save path is passed to the hook as null, not as an empty string.
    const char* save = m->settings.tpak_save_paths[port][0] ? m->settings.tpak_save_paths[port] : nullptr;
    if (m->descriptor.pak_inspect(m->settings.tpak_rom_paths[port], save, &m->tpak_info[port])) m->tpak_inspected[port] = true;
  }
}

// Most checks run only for what the host offers, so a setting the player cannot reach keeps its
// value. The profile must have been chosen before this, since the screen kinds and the cell count
// depend on it.
static void display_clamps(LauncherModel* m) {
  LauncherSettings& s = m->settings;
  if (m->aspect_count > 0) {
    s.display_aspect = clamp(s.display_aspect, 0, m->aspect_count - 1);
  } else if (m->descriptor.aspect_mask) {
    // Without labels only 1 and 2 can be kept, each if its own bit is in the mask. A mask of 2 has
    // bit 1 set, so 1 is kept, while 2 falls back to 0.
    bool kept = (s.display_aspect == 1 || s.display_aspect == 2) && (m->descriptor.aspect_mask & (1 << s.display_aspect));
    if (!kept) s.display_aspect = 0;
  }
  s.display_layout = m->display_layout_count > 0 ? clamp(s.display_layout, 0, m->display_layout_count - 1) : 0;
  static const int kWidths[] = {960, 1280, 1600, 1920};
  // An unlisted width becomes 960, not the nearest choice: 1300 gives 960, not 1280.
  if (m->descriptor.window_size_offered && !in_list(s.window_width, kWidths, 4)) s.window_width = 960;
  if (m->descriptor.internal_resolution_offered) {
    s.supersampling = clamp(s.supersampling, 1, 4);
    if (m->descriptor.internal_resolution_values && m->internal_resolution_count > 0 &&
        !in_list(s.internal_resolution, m->descriptor.internal_resolution_values, m->internal_resolution_count))
      s.internal_resolution = m->descriptor.internal_resolution_values[0];
  }
  if (m->descriptor.screen_kind_offered) {
    const LauncherSystemProfile* p = m->profile;
    // A profile without its own names is treated as having four kinds, so the highest index
    // allowed is 3.
    int kinds = (p && p->screen_kind_names && p->screen_kind_count > 0) ? p->screen_kind_count : 4;
    s.screen_kind = clamp(s.screen_kind, 0, kinds - 1);
  }
  // The setting holds a filter's value, not its position, so it is looked up in the list instead
  // of clamped to the count.
  if (m->texture_filter_count > 0) {
    if (!in_list(s.texture_filter, m->texture_filter_values, m->texture_filter_count))
      s.texture_filter = m->texture_filter_values[0];
  } else if (m->descriptor.texture_filter_offered) {
    s.texture_filter = s.texture_filter ? 1 : 0;
  }
  if (s.fmv_filter < 1 || s.fmv_filter > 4) s.fmv_filter = 4;
  static const int kInterpFps[] = {0, 90, 120, 144, 165, 240};
  if (m->descriptor.frame_interp_offered && !in_list(s.interp_fps, kInterpFps, 6)) s.interp_fps = 0;
  if (m->descriptor.vsync_offered && (s.vsync < kLauncherVSyncOn || s.vsync > kLauncherVSyncAdaptive))
    s.vsync = kLauncherVSyncOn;
  s.language_index = m->language_count > 0 ? clamp(s.language_index, 0, m->language_count - 1) : 0;
  if (m->descriptor.deadzone_steps) {
    const ConfigChoices& zones = cs::kDeadzoneChoices;
    // Both entries are set from the first one, so a different second value is lost.
    s.deadzones[0] = s.deadzones[1] = zones.values[ConfigChoiceIndexAtOrBelow(zones, s.deadzones[0])];
  }
  if (m->descriptor.mouse_offered) {
    // A sensitivity of zero or less marks mouse settings that were never filled in, and the whole
    // group then gets its defaults. With a positive value the group is kept and only the
    // sensitivity is clamped, so 0.9 becomes 0.5.
    if (s.mouse_sensitivity <= 0.0f) {
      s.sources[0] = 1;
      s.mouse_with_keyboard = 1;
      s.mouse_sensitivity = 0.06f;
      s.mouse_invert_x = 0;
      s.mouse_invert_y = 1;
      s.mouse_binds[0] = 0;
      s.mouse_binds[1] = 2;
      s.mouse_binds[2] = -1;
    } else {
      s.mouse_sensitivity = clamp(s.mouse_sensitivity, 0.01f, 0.5f);
    }
  }
  // Zero or less means unset and gives 1.0, while a small positive value is kept within the range:
  // 0.1 becomes 0.25.
  if (m->descriptor.gyro_offered)
    s.gyro_sensitivity = s.gyro_sensitivity <= 0.0f ? 1.0f : clamp(s.gyro_sensitivity, 0.25f, 4.0f);
  // Here 0 means unset and gives 8, whereas -3 becomes 1 and 20 becomes 16.
  if (m->profile && m->profile->ws_cells) s.ws_cells = s.ws_cells == 0 ? 8 : clamp(s.ws_cells, 1, 16);
}

// The ROM to judge at start: the host's when it opens, else the first sidecar that names one.
static void choose_start_rom(LauncherModel* m, const char* rom_path) {
  if (has_text(rom_path) && lm_file_opens(rom_path)) {
    launcher_model_set_rom(m, rom_path);
    return;
  }
  const char* own = has_text(m->descriptor.rom_sidecar_name) ? m->descriptor.rom_sidecar_name : "rom.cfg";
  // A standard name equal to the host's own sidecar becomes null and is skipped in the loop, so
  // the same file is not tried twice.
  const char* names[3] = {own, lm_same_cache_name(own, "rom.cfg") ? nullptr : "rom.cfg",
                          lm_same_cache_name(own, "disc.cfg") ? nullptr : "disc.cfg"};
  char found[kSidecarPathMax + 1];
  for (const char* name : names) {
    if (name && lm_try_cached_rom_name(name, found, sizeof(found))) {
      launcher_model_set_rom(m, found);
      return;
    }
  }
  // With no sidecar to use, the host's path is passed on although it is empty or did not open, so
  // launcher_model_set_rom is called exactly once on every route.
  launcher_model_set_rom(m, rom_path);
}

static void inspect_memcards(LauncherModel* m) {
  for (int card = 0; card < 2; card++) {
    m->memcard_block_mask[card] = 0;
    m->memcard_formatted[card] = m->memcard_inspected[card] = false;
    launcher_model_inspect_memcard(m, card);
  }
}

// This has to run before netplay_autostart and setup_wizard: it returns the view to the dashboard
// and closes the setup, which would undo what those two decide.
static void reset_session(LauncherModel* m) {
  m->view = kViewDashboard;
  m->action = kActionNone;
  m->config_player = 0;
  m->skip_launcher_confirm = m->pgo_confirm = m->fmv_timing_confirm = false;
  m->restore_defaults_confirm = false;
  m->rom_switch_confirm = false;
  m->setup_open = false;
  m->setup_step = 1;
  m->toolchain_download = true;
  m->bios_unusable_notice = m->bios_switch_confirm = m->bios_play_prompt = false;
  m->bios_previous_saved = m->bios_regen_pending = false;
  m->bios_pending_path[0] = m->bios_previous_path[0] = 0;
  m->job_running = false;
  m->job_progress = 0.0f;
  m->job_fraction = -1.0f;
  m->job_title[0] = m->job_status_text[0] = m->status_error_text[0] = 0;
  m->relaunch_exe[0] = 0;
}

// Opens the netplay browser at start for a host that asks for it. The service has no slot that
// confirms a direct-join address, so the browser opens on the lobby list.
static void netplay_autostart(LauncherModel* m, const VexlinLauncherCConfig* c) {
  if (!c || !c->netplay_autostart || !m->netplay_enabled) return;
  VexlinLauncherCNetplayCallbacks* np = m->descriptor.netplay;
  // The view and the activity flag are set directly here. Because the flag is already on, a later
  // launcher_model_set_view to another netplay view does not report the start of netplay to the
  // host again.
  m->netplay_active = true;
  if (m->descriptor.netplay_activity) m->descriptor.netplay_activity(1, kViewNetplayBrowser);
  m->view = kViewNetplayBrowser;
  if (np->set_player_name && m->settings.netplay_name[0]) np->set_player_name(np->user, m->settings.netplay_name);
  bool connected = np->is_connected && np->is_connected(np->user);
  bool connecting = np->connecting && np->connecting(np->user);
  // A service that is already connected, or still connecting, is not asked a second time. The
  // lobby list is requested in either case.
  if (!connected && !connecting && np->connect) np->connect(np->user);
  if (np->refresh_lobbies) np->refresh_lobbies(np->user);
  m->np_lobbies_requested = true;
  m->np_direct_join_address[0] = 0;
}

static void setup_wizard(LauncherModel* m, const VexlinLauncherCConfig* c) {
  // A host without a preparation step has nothing to wait for, so the toolchain counts as ready
  // and the wizard stays closed.
  if (!m->descriptor.setup_prepare_offered) {
    m->toolchain_ready = true;
    m->setup_step = 1;
    return;
  }
  // A BIOS that only needs regenerating does not count as missing and does not open the wizard by
  // itself. This reads flags that launcher_model_refresh_bios_status must have set beforehand.
  bool bios_missing = m->descriptor.uses_bios && !m->bios_usable && !m->bios_needs_regen;
  if (!m->rom_set || strcmp(m->rom_size_text, "--") == 0 || bios_missing || (c && c->setup_force))
    m->setup_open = true;
  if (m->descriptor.toolchain_step_offered) {
    // A host that offers the step but supplies no check counts as not ready.
    m->toolchain_ready = m->descriptor.toolchain_check && m->descriptor.toolchain_check();
    if (!m->toolchain_ready) {
      if (m->descriptor.setup_status_text) safe_copy(m->job_status_text, sizeof(m->job_status_text), m->descriptor.setup_status_text());
    } else if (m->descriptor.toolchain_version_read) {
      m->toolchain_update_available =
          m->descriptor.toolchain_version_read(m->toolchain_version, int(sizeof(m->toolchain_version)),
                                    m->toolchain_available_version, int(sizeof(m->toolchain_available_version))) != 0;
      // The host's callback fills both buffers, so the last byte is forced to NUL in case it
      // filled one completely.
      m->toolchain_version[sizeof(m->toolchain_version) - 1] = 0;
      m->toolchain_available_version[sizeof(m->toolchain_available_version) - 1] = 0;
    }
    bool update_offered = m->toolchain_update_available && !m->toolchain_update_skipped;
    // Step 0 is used only in an open wizard whose toolchain is not ready or has an update on
    // offer. With a ready, current toolchain the wizard begins at step 1.
    m->setup_step = (m->setup_open && (!m->toolchain_ready || update_offered)) ? 0 : 1;
  } else {
    m->toolchain_ready = true;
    m->setup_step = 1;
  }
}

static void fill_labels(LauncherModel* m) {
  const LauncherSystemProfile* p = m->profile ? m->profile : &kSystemProfileSnes;
  // The profile's button count is capped at the size of the label arrays, so a longer profile list
  // loses its last buttons instead of writing past the end.
  m->button_count = p->pad_button_count < kLauncherBindInputs ? p->pad_button_count : kLauncherBindInputs;
  for (int i = 0; i < m->button_count; i++)
    safe_copy(m->button_names[i], sizeof(m->button_names[i]), p->pad_buttons[i].name);
  for (int player = 0; player < 8; player++) {
    for (int i = 0; i < kLauncherBindInputs; i++) {
      safe_copy(m->key_labels[player][i], kLauncherLabelChars, "(unbound)");
      safe_copy(m->alt_key_labels[player][i], kLauncherLabelChars, "(unbound)");
      safe_copy(m->pad_labels[player][i], kLauncherLabelChars, "(unbound)");
    }
  }
  for (int i = 0; i < kLauncherCameraInputs; i++) safe_copy(m->camera_labels[i], kLauncherLabelChars, "(unbound)");
  for (int i = 0; i < kLauncherHotkeys; i++) m->hotkey_labels[i][0] = 0;
}

// Both the settings and the host's record may be null; the model then starts from zeroed settings
// and the fixed texts and limits below. Calling this on a model in use discards its whole state,
// including any job it has recorded.
void launcher_model_init(LauncherModel* model, const LauncherSettings* settings, const VexlinLauncherCConfig* cfg,
                         const char* rom_path) {
  if (!model) return;
  // The model is cleared as raw bytes, so its members must be plain data; a member with a
  // constructor, such as std::string, would be corrupted here.
  memset(model, 0, sizeof(*model));
  warn_if_not_utf8();

  if (cfg) {
    copy_descriptor(model, cfg);
  } else {
    model->game_name = "Unknown Game";
    model->region_text = "";
    model->media_word = "ROM";
    model->max_players = 2;
    model->assist_min = model->assist_max = 2;
    model->assist_pad_seat = -1;
  }
  if (settings) model->settings = *settings;
  normalise_settings(model);
  assist_defaults(model, cfg);
  offer_normalisation(model);
  netplay_defaults(model);
  if (cfg && cfg->defaults) {
    // This copy is taken as the host gave it, without the corrections applied to the live
    // settings, which is why launcher_model_restore_defaults settles some values again.
    model->default_settings = *cfg->defaults;
    model->has_default_settings = true;
  }
  LauncherSettings& s = model->settings;
  s.adaptive_view = (cfg && cfg->adaptive_view_offered) ? (s.adaptive_view ? 1 : 0) : 0;
  // Only a negative value switches a card off; 0, as in a zeroed record, becomes 1.
  for (int card = 0; card < 2; card++) s.memcard_enabled[card] = s.memcard_enabled[card] < 0 ? 0 : 1;

  model->profile = launcher_profile_for(cfg);
  // The profile can lower the host's player limit but not raise it. netplay_room reads the result,
  // so this must come first.
  if (model->profile->max_players < model->max_players) model->max_players = model->profile->max_players;
  netplay_room(model);
  pad_modes(model, cfg);
  inspect_paks(model);
  display_clamps(model);
  launcher_model_apply_renderer_settings(model);

  choose_start_rom(model, rom_path);
  // Keeps the path and hash of the ROM the game is running, as rom_path changes when the player
  // chooses another.
  if (model->descriptor.in_game && model->rom_set) {
    safe_copy(model->running_rom_path, sizeof(model->running_rom_path), model->rom_path);
    safe_copy(model->running_rom_sha256, sizeof(model->running_rom_sha256), model->rom_sha256_hex);
  }
  launcher_model_password_reload(model);
  inspect_memcards(model);
  reset_session(model);
  if (cfg && has_text(cfg->start_notice))
    safe_copy(model->start_notice, sizeof(model->start_notice), cfg->start_notice);
  // The ROM must be chosen by now, because the full BIOS check receives its path.
  launcher_model_refresh_bios_status(model);
  netplay_autostart(model, cfg);
  setup_wizard(model, cfg);
  fill_labels(model);
}

// Clears the earlier verdict and then asks the most capable source: the full check, else the
// simple one, else a test of whether the file opens. Any path that returns early leaves the flags
// it did not set at false.
void launcher_model_refresh_bios_status(LauncherModel* model) {
  if (!model) return;
  model->bios_usable = model->bios_needs_prepare = model->bios_needs_regen = model->bios_builtin = false;
  model->bios_status_text[0] = 0;
  if (!model->descriptor.uses_bios) {
    model->bios_usable = true;
    return;
  }
  const char* bios = model->settings.bios_path;
  VexlinLauncherCBiosCheck check;
  memset(&check, 0, sizeof(check));
  bool ok;
  if (model->descriptor.bios_check_full) {
    ok = model->descriptor.bios_check_full(model->descriptor.bios_check_user, bios, model->rom_set ? model->rom_path : "", &check) != 0;
  } else if (model->descriptor.bios_check) {
    ok = model->descriptor.bios_check(bios, &check) != 0;
  } else {
    if (!bios[0]) {
      // Without a check from the host, an empty path is accepted as the OpenBIOS case, while a
      // path that does not open leaves the BIOS unusable.
      model->bios_usable = true;
      safe_copy(model->bios_status_text, sizeof(model->bios_status_text), "Using OpenBIOS.");
    } else if (lm_file_opens(bios)) {
      model->bios_usable = true;
    } else {
      safe_copy(model->bios_status_text, sizeof(model->bios_status_text), "BIOS file not found.");
    }
    return;
  }
  if (!ok) {
    safe_copy(model->bios_status_text, sizeof(model->bios_status_text), "BIOS verification failed.");
    return;
  }
  check.message[sizeof(check.message) - 1] = 0;
  model->bios_builtin = check.builtin != 0;
  // A built-in BIOS counts as usable even if the check did not say so.
  model->bios_usable = check.usable != 0 || check.builtin != 0;
  model->bios_needs_prepare = check.needs_prepare != 0;
  // Regeneration applies only to a BIOS file the player has named, so the check's flag is ignored
  // when the path is empty.
  model->bios_needs_regen = bios[0] && check.needs_regen != 0;
  safe_copy(model->bios_status_text, sizeof(model->bios_status_text), check.message);
  // The OpenBIOS text fills in only when the check gave no message, no path is set, the BIOS is
  // usable and the host names no BIOS of its own.
  if (!check.message[0] && !bios[0] && model->bios_usable && !has_text(model->descriptor.bios_name))
    safe_copy(model->bios_status_text, sizeof(model->bios_status_text), "Using OpenBIOS.");
}

// A view outside 0 to 9 is ignored and the current one stays. The host hears of netplay starting
// and ending only when the state changes, not on each move between netplay views.
void launcher_model_set_view(LauncherModel* model, int view) {
  if (!model || view < 0 || view > 9) return;
  // Only a return to the dashboard ends the netplay activity; other views, such as the controller
  // settings, can be opened from a lobby without ending it.
  if (view == kViewDashboard && model->netplay_active) {
    model->netplay_active = false;
    if (model->descriptor.netplay_activity) model->descriptor.netplay_activity(0, 0);
  }
  bool netplay_view = view == kViewNetplayBrowser || view == kViewLobby || view == kViewNetplayMode || view == kViewSignIn;
  if (netplay_view && model->netplay_enabled && !model->netplay_active) {
    model->netplay_active = true;
    if (model->descriptor.netplay_activity) model->descriptor.netplay_activity(1, view);
  }
  // Leaving the browser drops the mark that the lobby list was requested; choosing the browser
  // while already in it keeps the mark.
  if (model->view == kViewNetplayBrowser && view != kViewNetplayBrowser) model->np_lobbies_requested = false;
  model->view = view;
}

void launcher_model_open_config(LauncherModel* model, int player) {
  if (!model) return;
  // The player counts from 0, so the eight seats are 0 to 7 and a request for 9 opens seat 7.
  model->config_player = clamp(player, 0, 7);
  launcher_model_set_view(model, kViewControllerConfig);
}

bool launcher_model_can_restore_defaults(const LauncherModel* model) { return model && model->has_default_settings; }

// Only raises the question; the settings stay unchanged until launcher_model_restore_defaults is
// called.
void launcher_model_request_restore_defaults(LauncherModel* model) {
  if (model && model->has_default_settings) model->restore_defaults_confirm = true;
}

void launcher_model_restore_defaults(LauncherModel* model) {
  if (!model) return;
  if (model->has_default_settings) {
    // Replaces the whole settings record, including paths and bindings, so any unsaved change is
    // lost.
    model->settings = model->default_settings;
    settle_rewind(&model->settings);
    model->settings.run_ahead = int(ConfigOfferedWithin(cs::kRunAhead, model->settings.run_ahead));
  }
  // The question is closed even when there were no defaults to restore.
  model->restore_defaults_confirm = false;
}

void launcher_model_cancel_restore_defaults(LauncherModel* model) {
  if (model) model->restore_defaults_confirm = false;
}
