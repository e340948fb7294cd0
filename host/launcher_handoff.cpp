// host/launcher_handoff.cpp
//
// The two records are rebuilt from the configuration for every launcher call, so the in-game
// launcher sees what the player changed in the launcher before the game. A failed launcher
// (no window) changes nothing: no setting is applied or written and the game resumes as it was.
#include "host/launcher_handoff.h"

#include <SDL.h>
#include <strings.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/config_rows.h"
#include "host/config_schema.h"
#include "host/game_host.h"
#include "host/gamepad.h"
#include "host/host_audio.h"
#include "host/host_commands.h"
#include "host/host_control.h"
#include "host/host_env.h"
#include "host/host_frame.h"
#include "host/host_loop.h"
#include "host/host_loop_keys.h"
#include "host/host_main.h"
#include "host/host_paths.h"
#include "host/host_renderer.h"
#include "host/host_rom_catalog.h"
#include "host/keybinds.h"
#include "host/rom_identity.h"
#include "host/tzk_config.h"
#include "host/tzk_config_keys.h"
#include "host/tzk_config_writer.h"
#include "host/tzk_keymap.h"
#include "host/util.h"
#include "launcher/launcher_mod_provider.h"
#include "launcher/launcher_ng_capi.h"
#include "launcher/launcher_setting_columns.h"
#include "launcher/launcher_settings.h"
#include "mods/mod_commit.h"
#include "mods/mod_model.h"
#include "runtime/diagnostics/host_report.h"
#include "runtime/save_slots.h"
#include "runtime/savestate.h"
#include "runtime/snes_rewind.h"
#include "runtime/snes_runahead.h"

LauncherRelaunch g_launcher_relaunch;

namespace cs = config_schema;

namespace {

const char kRequirement[] =
    "Headered (.smc) and headerless (.sfc) copies of the right dump both work; renaming a file does not change which "
    "dump it is.";
const char kAspectTooltip[] =
    "4:3 recreates a traditional TV. 8:7 uses square pixels. 1:1 presents the native picture in a square. Also "
    "controls pixel proportions in adaptive widescreen.";
const char* const kAspectLabels[] = {"4:3 (CRT)", "8:7 (Square pixels)", "1:1 (Square frame)"};

char s_region[64];
// Why the mod runtime did not start, for the launcher; "" while it runs.
char s_mods_unavailable[1200];
VexlinLauncherCRevision* s_revisions = nullptr;

bool hex_equal(const char* a, const char* b) { return a && b && strcasecmp(a, b) == 0; }

void build_revisions(const GameHostDescriptor* d, VexlinLauncherCConfig* c) {
  free(s_revisions);
  s_revisions = nullptr;
  if (g_rom_catalog_count <= 0 || !g_rom_catalog) return;
  s_revisions = static_cast<VexlinLauncherCRevision*>(calloc(size_t(g_rom_catalog_count), sizeof(VexlinLauncherCRevision)));
  if (!s_revisions) return;
  const char* build_sha = d->expected_rom_sha256 && strlen(d->expected_rom_sha256) == 64 ? d->expected_rom_sha256 : nullptr;
  for (int i = 0; i < g_rom_catalog_count; i++) {
    const SnesRomRevision& row = g_rom_catalog[i];
    VexlinLauncherCRevision& r = s_revisions[i];
    r.name = row.name;
    r.sha256_hex = row.sha256;
    r.sha1_hex = row.sha1;
    r.crc32_hex = row.crc32;
    r.note = row.note;
    if (build_sha) {
      r.expected = hex_equal(row.sha256, build_sha);
    } else {
      for (int k = 0; k < d->accepted_sha1_count && d->accepted_sha1; k++)
        if (hex_equal(row.sha1, d->accepted_sha1[k])) r.expected = 1;
    }
  }
  c->revisions = s_revisions;
  c->revision_count = g_rom_catalog_count;
}

bool files_equal(const char* a, const char* b) {
  size_t na = 0, nb = 0;
  uint8_t* da = ReadWholeFile(a, &na);
  uint8_t* db = da ? ReadWholeFile(b, &nb) : nullptr;
  bool same = da && db && na == nb && memcmp(da, db, na) == 0;
  free(da);
  free(db);
  return same;
}

// ---- The settings rows ----

// A row of host/config_rows.h as the hand-off sees it: the fields on both sides, how the value
// crosses, what a change takes in the running game.
struct HandRow {
  const ConfigSetting* setting;
  bool on_host;  // a field of Config holds it
  ConfigField host;
  int player;  // 1..8 for a player's element, else 0
  const LauncherColumn* launcher;
  ConfigHandOff handoff;
  ConfigApply apply;
};

constexpr HandRow hand_row(const ConfigSetting& s, ConfigHandOff handoff, ConfigApply apply) {
  const ConfigHostColumn& host = ConfigHostColumnOf(s);
  return {&s, host.field.type != kFieldNone, host.field, host.player, &LauncherColumnOf(s), handoff, apply};
}
#define QF_HAND_ROW(name, schema, host, launcher, handoff, apply, page) hand_row(cs::name, handoff, apply),
constexpr HandRow kHandRows[] = {QF_CONFIG_ROWS(QF_HAND_ROW)};
#undef QF_HAND_ROW

bool handed(const HandRow& r) { return r.on_host && r.launcher->field && r.handoff != kHandNone; }

char* launcher_bytes(LauncherSettings* s, const HandRow& r) { return reinterpret_cast<char*>(s) + r.launcher->offset; }
const char* launcher_bytes(const LauncherSettings* s, const HandRow& r) {
  return reinterpret_cast<const char*>(s) + r.launcher->offset;
}
int launcher_int(const LauncherSettings* s, const HandRow& r, int i = 0) { return LauncherColumnInt(s, *r.launcher, i); }
void set_launcher_int(LauncherSettings* s, const HandRow& r, int v, int i = 0) { *LauncherColumnInt(s, *r.launcher, i) = v; }

// The seats the game has: its player count within 2..8.
int game_seats() {
  const GameHostDescriptor* d = g_game;
  return d && d->players > 2 ? (d->players > 8 ? 8 : d->players) : 2;
}

// The value the launcher is given.
void hand_to_launcher(const HandRow& r, LauncherSettings* s) {
  const ConfigSetting& setting = *r.setting;
  const long long host = ConfigFieldNumber(g_config, r.host);
  switch (r.handoff) {
    case kHandNone: break;
    case kHandCopy:
    case kHandFlag:
    case kHandPositive: set_launcher_int(s, r, int(host)); break;
    case kHandBounded:
    case kHandVolume: set_launcher_int(s, r, int(ConfigSettingBounded(setting, host, 0))); break;
    case kHandWord: {
      int field = 0;
      if (LauncherFieldOfSchemaValue(setting, ConfigWordValue(setting, host), &field)) set_launcher_int(s, r, field);
      break;
    }
    case kHandText:
    case kHandRenderer: {
      const char* text = ConfigFieldText(g_config, r.host);
      snprintf(launcher_bytes(s, r), size_t(r.launcher->size), "%s", text ? text : "");
      if (r.handoff == kHandRenderer) {
        RendererEnumerate();
        s->renderer_index = RendererChoice();
      }
      break;
    }
    case kHandDeadzone:
      for (int i = 0; i < r.launcher->size / int(sizeof(int)); i++) set_launcher_int(s, r, ConfigDeadzonePercent(host), i);
      break;
    case kHandSource: {
      // A player without a source of its own: player 1 plays from the keyboard, as the game loop
      // has it started without the launcher (EnableGamepad1 only lets a controller take the seat
      // beside the keyboard, and is on by default); another player from a controller when one
      // may take the seat.
      const int p = r.player - 1;
      int source = int(host);
      if (!ConfigHasPlayerSource(p))
        source = p == 0 ? kPlayerSourceKeyboard : g_config.EnableGamepad[p] ? kPlayerSourceGamepad : kPlayerSourceNone;
      set_launcher_int(s, r, source);
      break;
    }
  }
}

// Whether the player changed the row's value in the launcher.
bool changed_in_launcher(const HandRow& r, const LauncherSettings* s, const LauncherSettings* baseline) {
  if (r.handoff == kHandDeadzone) return launcher_int(s, r) != launcher_int(baseline, r);  // player 1's
  if (r.handoff == kHandRenderer && s->renderer_index != baseline->renderer_index) return true;
  if (r.handoff == kHandText || r.handoff == kHandRenderer)
    return strncmp(launcher_bytes(s, r), launcher_bytes(baseline, r), size_t(r.launcher->size)) != 0;
  return memcmp(launcher_bytes(s, r), launcher_bytes(baseline, r), size_t(r.launcher->size)) != 0;
}

// The launcher's value taken back into the record.
void hand_back(const HandRow& r, const LauncherSettings* s) {
  const ConfigSetting& setting = *r.setting;
  const int v = launcher_int(s, r);
  switch (r.handoff) {
    case kHandNone: break;
    case kHandCopy: ConfigSetFieldNumber(&g_config, r.host, v); break;
    case kHandFlag: ConfigSetFieldNumber(&g_config, r.host, v != 0); break;
    case kHandBounded: ConfigSetFieldNumber(&g_config, r.host, ConfigSettingBounded(setting, v, 0)); break;
    case kHandWord: {
      long long value = setting.default_value;
      if (!LauncherSchemaValueOfField(setting, v, &value)) value = setting.default_value;
      ConfigSetFieldNumber(&g_config, r.host, ConfigWordValue(setting, value));
      break;
    }
    case kHandPositive:
      if (v > 0) ConfigSetFieldNumber(&g_config, r.host, v);
      break;
    case kHandVolume:
      ConfigSetFieldNumber(&g_config, r.host, ConfigSettingBounded(setting, v, 0));
      g_sdl_audio_mixer_volume.store(HostMixerVolumeFromPercent(int(ConfigFieldNumber(g_config, r.host))));
      break;
    case kHandText: {
      // A file text points at storage of its own; a text array takes a copy.
      static std::string s_texts[sizeof(kHandRows) / sizeof(kHandRows[0])];
      std::string& kept = s_texts[&r - kHandRows];
      kept.assign(launcher_bytes(s, r), strnlen(launcher_bytes(s, r), size_t(r.launcher->size)));
      ConfigSetFieldText(&g_config, r.host, kept.empty() && r.host.type == kFieldFileText ? nullptr : kept.c_str());
      break;
    }
    case kHandDeadzone: ConfigSetFieldNumber(&g_config, r.host, ConfigDeadzoneAxisUnits(v)); break;
    case kHandSource: {
      const int p = r.player - 1;
      if (p >= game_seats()) break;
      ConfigSetFieldNumber(&g_config, r.host, v);
      g_config.EnableGamepad[p] = v == kPlayerSourceGamepad;
      break;
    }
    case kHandRenderer: RendererApply(s->renderer_index); break;
  }
}

// The host's offers of rows: the ints of the launcher's configuration record that gate them.
void fill_offers(VexlinLauncherCConfig* c, const GameHostDescriptor* d) {
  c->renderer_offered = 1;
  c->vsync_offered = 1;
  c->frame_blend_offered = 1;
  c->run_ahead_offered = 1;
  if (!d) return;
  c->widescreen_offered = d->offers_widescreen;
  c->msu1_offered = d->offers_msu1;
  c->rewind_offered = d->offers_rewind;
  c->shader_offered = d->offers_shader;
  c->aspect_offered = (d->aspect_labels && d->aspect_label_count > 0) || d->offers_aspect;
}

bool offered(const HandRow& r, const VexlinLauncherCConfig& offers) { return LauncherColumnOffered(*r.launcher, offers); }

// The settings as the host last handed them to the launcher, for a hand-back without the
// launcher's own baseline.
LauncherSettings s_handed;
bool s_has_handed = false;

// Whether a row's value differs between two records.
bool differs(const HandRow& r, const Config& a, const Config& b) {
  if (r.host.type == kFieldText || r.host.type == kFieldFileText) {
    const char* x = ConfigFieldText(a, r.host);
    const char* y = ConfigFieldText(b, r.host);
    return strcmp(x ? x : "", y ? y : "") != 0;
  }
  return ConfigFieldNumber(a, r.host) != ConfigFieldNumber(b, r.host);
}

// Whether any row applied as `apply` differs between the two records.
bool apply_changed(ConfigApply apply, const Config& a, const Config& b) {
  for (const HandRow& r : kHandRows)
    if (r.on_host && r.apply == apply && differs(r, a, b)) return true;
  return false;
}

}  // namespace

bool lps_streq_ci(const char* text) { return text && strcasecmp(text, "snes") == 0; }

void BuildLauncherConfig(LauncherSettings* s, VexlinLauncherCConfig* c, const char* config_path, int in_game) {
  const GameHostDescriptor* d = g_game;
  memset(s, 0, sizeof(*s));
  memset(c, 0, sizeof(*c));
  fill_offers(c, d);
  for (const HandRow& r : kHandRows)
    if (handed(r) && offered(r, *c)) hand_to_launcher(r, s);
  s_handed = *s;
  s_has_handed = true;
  if (!d) return;

  c->game_name = d->display_name;
  if (d->region && d->region[0]) {
    snprintf(s_region, sizeof(s_region), "(%s)", d->region);
    c->region = s_region;
  }
  c->expected_crc32 = g_rom_crc32;
  c->has_expected_crc32 = g_rom_identity_ok;
  if (g_rom_identity_ok) {
    c->expected_sha256 = &g_rom_sha256;
    c->expected_sha256_count = 1;
  }
  c->expected_sha1 = d->accepted_sha1;
  c->expected_sha1_count = d->accepted_sha1 ? uint64_t(d->accepted_sha1_count) : 0;
  c->players = d->players < 1 ? 1 : d->players;
  if (!in_game) c->save_path = d->save_file_path;
  c->console_name = "SUPER NINTENDO";
  c->media_word = "ROM";
  c->config_path = config_path;
  c->settings_by_host = 1;  // ApplyLauncherSettings writes the launcher's rows with the host's
  if (d->aspect_labels && d->aspect_label_count > 0) {
    c->aspect_labels = d->aspect_labels;
    c->aspect_count = d->aspect_label_count;
    c->aspect_label = d->aspect_row_label ? d->aspect_row_label : "Aspect ratio";
    c->aspect_note = d->aspect_tooltip;
  } else if (d->offers_aspect) {
    c->aspect_labels = kAspectLabels;
    c->aspect_count = 3;
    c->aspect_label = "Display aspect";
    c->aspect_note = kAspectTooltip;
  }
  c->renderer_labels = g_renderer_label_ptr;
  c->renderer_count = g_renderer_count;
  // The descriptor's own provider first; else the mod runtime's, once its catalog is ready.
  const VexlinLauncherCModProvider* mods = d->mod_provider ? d->mod_provider() : nullptr;
  if (!mods) mods = snes_mod_runtime_launcher_provider_c();
  c->mods = const_cast<VexlinLauncherCModProvider*>(mods);
  if (!mods && s_mods_unavailable[0]) c->mods_unavailable = s_mods_unavailable;
  c->in_game = in_game;
  c->in_game_supported = d->offers_in_game_launcher;
  build_revisions(d, c);
  c->requirement_hint = d->rom_requirement_text && d->rom_requirement_text[0] ? d->rom_requirement_text : kRequirement;
  c->describe_rom = HostDescribeRom;
  c->warn_rom = HostWarnRom;
  c->refuse_rom = HostRefuseRom;
  if (d->launcher_config) d->launcher_config(c, in_game);
}

void ApplyLauncherSettings(const LauncherSettings* s, const char* config_path) {
  LauncherHandOver handed_over = launcher_settings_take_handed_over();
  // What the player changed: against the launcher's own baseline, else against what the host
  // handed it. A value the player did not touch is not taken back: it may have been shown as
  // the nearest choice, or be the launcher's own normalised form of the host's.
  const LauncherSettings* baseline = handed_over.has_baseline ? &handed_over.baseline : s_has_handed ? &s_handed : nullptr;
  VexlinLauncherCConfig offers{};
  fill_offers(&offers, g_game);
  for (const HandRow& r : kHandRows)
    if (handed(r) && offered(r, offers) && (!baseline || changed_in_launcher(r, s, baseline))) hand_back(r, s);
  s_handed = *s;  // what the host holds now, for a later hand-back without a baseline
  s_has_handed = true;
  // One write of the file: the rows the launcher changed, then the host's own.
  WriteConfigFileWith(config_path, handed_over.edits);
  ConfigReloadKeyMap(config_path);
  ConfigReloadGamepadMap(config_path);
}

const char* LauncherRestartReason(const Config* before, const Config* after, const char* current, const char* returned,
                                  bool mods_changed) {
  if (returned && returned[0] && current && current[0] && strcmp(current, returned) != 0 && !files_equal(current, returned))
    return "a different ROM";
  static const struct {
    ConfigApply apply;
    const char* reason;
  } kRestarts[] = {{kApplyRestartAudio, "audio output"},
                   {kApplyRestartRenderer, "the renderer"},
                   {kApplyRestartRate, "the audio rate"}};
  for (const auto& restart : kRestarts)
    if (apply_changed(restart.apply, *before, *after)) return restart.reason;
  if (mods_changed) return "the mods";
  return nullptr;
}

LauncherModState LauncherModStateRead(const char* path) {
  LauncherModState state = {false, std::string()};
  if (!path || !path[0]) return state;
  size_t length = 0;
  uint8_t* data = ReadWholeFile(path, &length);
  if (!data) return state;
  state.present = true;
  state.bytes.assign(reinterpret_cast<const char*>(data), length);
  free(data);
  return state;
}

bool LauncherModStateChanged(const LauncherModState& before, const char* path) {
  LauncherModState now = LauncherModStateRead(path);
  return now.present != before.present || now.bytes != before.bytes;
}

HostGlBinding HostGlSave() {
  HostGlBinding b = {SDL_GL_GetCurrentWindow(), SDL_GL_GetCurrentContext(), 0};
  if (b.context) b.swap_interval = SDL_GL_GetSwapInterval();
  return b;
}

void HostGlRestore(const HostGlBinding& b) {
  if (!b.context || !b.window) return;
  SDL_GL_MakeCurrent(static_cast<SDL_Window*>(b.window), b.context);
  SDL_GL_SetSwapInterval(b.swap_interval);
}

void ApplyLiveSettings(const Config* before) {
  auto changed = [&](ConfigApply apply) { return apply_changed(apply, *before, g_config); };
  const bool fullscreen_changed = changed(kApplyFullscreen);
  if (fullscreen_changed && g_window) {
    const Uint32 flags = HostFullscreenFlags(g_config.Fullscreen);
    if (HostSetWindowFullscreen(flags)) {
      HostFullscreenChoose(g_config.Fullscreen);
      // The hotkey toggles from these flags next.
      g_win_flags = (g_win_flags & ~uint32_t(SDL_WINDOW_FULLSCREEN_DESKTOP)) | flags;
      g_cursor = g_config.Fullscreen == 0;
      SDL_ShowCursor(g_cursor ? SDL_ENABLE : SDL_DISABLE);
      HostFullscreenToggled(before->Fullscreen);
    } else {
      // config.ini already holds the launcher's choice; the exit writes the window it still is.
      g_config.Fullscreen = before->Fullscreen;
      g_config_dirty = true;
    }
  }
  if (g_config.WindowWidth == 0 && g_window && !(SDL_GetWindowFlags(g_window) & SDL_WINDOW_FULLSCREEN) &&
      (changed(kApplyWindow) || fullscreen_changed)) {
    if (g_config.WindowScale) g_current_window_scale = uint8_t(ConfigSettingBounded(cs::kWindowScale, g_config.WindowScale, 0));
    Uint32 flags = SDL_GetWindowFlags(g_window);
    if (!(flags & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_MAXIMIZED))) ChangeWindowScale(0);
  }
  // The swap interval goes to the back end as it is; it is no VSync setting (adaptive gives -1,
  // DisableFrameDelay 0), so it must not pass through ostraveil_set_vsync.
  if (g_renderer_funcs.SetVSync) g_renderer_funcs.SetVSync(RendererSwapInterval());
  if (g_renderer_funcs.Reconfigure) g_renderer_funcs.Reconfigure();
  if (changed(kApplyFrameBlend)) FrameBlendConfigure();
  if (changed(kApplyRunAhead)) snes_runahead_set_frames(g_config.RunAhead);
  if (g_game && g_game->offers_rewind && changed(kApplyRewind)) {
    snes_rewind_set_defaults(g_config.RewindEnabled, g_config.RewindDepth, g_config.RewindInterval);
    snes_rewind_shutdown();
    snes_rewind_configure();
  }
  keybinds_init(g_program_path);
  if (changed(kApplySeats)) {
    for (int i = 0; i < 8; i++) {
      if (g_gamepad[i].instance_id >= 0) {
        if (SDL_GameController* pad = SDL_GameControllerFromInstanceID(g_gamepad[i].instance_id))
          SDL_GameControllerClose(pad);
        else if (g_gamepad[i].joystick)
          SDL_JoystickClose(reinterpret_cast<SDL_Joystick*>(g_gamepad[i].joystick));
      }
    }
    GamepadMarkAllUnassigned();
    g_pad_buttons = 0;
    for (uint16_t& seat : g_seat_pad) seat = 0;
    OpenAllGamepads();
  }
}

void LauncherNoteModsUnavailable(bool has_identity, const char* reason) {
  static const char kPrefix[] = "Mods are unavailable: ";
  if (!has_identity) {
    snprintf(s_mods_unavailable, sizeof(s_mods_unavailable),
             "Mods are off in this build: it carries no stock-ROM identity (the SHA-256 of the dump the game was "
             "translated from), and every mod package is checked against it.");
    return;
  }
  if (!reason) reason = "";
  if (strncmp(reason, kPrefix, sizeof(kPrefix) - 1) == 0) reason += sizeof(kPrefix) - 1;
  snprintf(s_mods_unavailable, sizeof(s_mods_unavailable),
           "%s%s\n\nMend or remove what it names, then start the game again.", kPrefix, reason);
}

void LauncherForgetModsUnavailableForTests() { s_mods_unavailable[0] = 0; }

void LauncherKeepModChoices() {
  if (g_mods_ready && !snes_mod_runtime_keep_selection_c())
    fprintf(stderr, "mods: the mod choices could not be kept: %s\n", snes_mod_runtime_last_error_c());
}

void RunInGameLauncher(bool* running, const char** exit_reason) {
  host_report_breadcrumb("in-game launcher OPEN - guest frozen until RESUME (or closing the launcher window)");
  Config before = g_config;
  const LauncherModState mods_before = LauncherModStateRead(g_mod_state_path);
  g_turbo = false;
  g_overlay_modal = 1;
  HostAudioPause(true);
  if (g_window) SDL_HideWindow(g_window);
  const HostGlBinding gl = HostGlSave();
  vexlin_launcher_set_preserve_sdl(1);
  static LauncherSettings settings;
  static VexlinLauncherCConfig config;
  BuildLauncherConfig(&settings, &config, g_active_config_file, 1);
  char out[1024] = "";
  int action = vexlin_launcher_run_window(g_launcher_title, &settings, &config, ".",
                                          g_rom_path && g_rom_path[0] ? g_rom_path : nullptr, out, sizeof(out));
  vexlin_launcher_set_preserve_sdl(0);
  // SDL forgets the held keys when a window loses the keyboard, and reports a key still down as
  // a fresh press once the game's window has it back: the launcher's last look at the keyboard
  // is what was held as it closed.
  HostKeysHoldUntilReleased(vexlin_launcher_keys_held_at_close());
  host_report_breadcrumb("in-game launcher: action=%d rom=%s", action, out[0] ? out : "(unchanged)");
  if (action != kLauncherResultNoWindow) ApplyLauncherSettings(&settings, g_active_config_file);
  if (g_window) {
    SDL_ShowWindow(g_window);
    SDL_RaiseWindow(g_window);
  }
  SDL_FlushEvent(SDL_QUIT);
  SDL_ShowCursor(g_cursor ? SDL_ENABLE : SDL_DISABLE);
  // The launcher's context is gone and none is current: the host's comes back before the
  // renderer re-applies its state.
  HostGlRestore(gl);
  if (g_renderer_funcs.Reconfigure) g_renderer_funcs.Reconfigure();

  if (action == kLauncherResultQuit) {
    LauncherKeepModChoices();
    *running = false;
    *exit_reason = "player quit from the in-game launcher";
  } else if (action == kLauncherResultPlay) {  // resume
    const char* reason = LauncherRestartReason(&before, &g_config, g_rom_path, out,
                                               g_mod_state_path[0] && LauncherModStateChanged(mods_before, g_mod_state_path));
    if (!reason && HostGetenv("INGAME_LAUNCHER_SELFTEST_RESTART")) {
      reason = "the self-test";
      HostEnvClear("INGAME_LAUNCHER_SELFTEST");
      HostEnvClear("INGAME_LAUNCHER_SELFTEST_RESTART");
    }
    if (!reason) {
      ApplyLiveSettings(&before);
      // Only now: choices kept before the restart check would restart into a plan that fails.
      LauncherKeepModChoices();
      host_report_breadcrumb("in-game launcher CLOSED - settings applied, guest resuming");
    } else {
      LauncherRelaunch& r = g_launcher_relaunch;
      snprintf(r.rom, sizeof(r.rom), "%s", out[0] ? out : (g_rom_path ? g_rom_path : ""));
      bool go = true;
      r.resume_saved = false;
      if (strcmp(reason, "a different ROM") != 0) {
        char resume[kSlotPathCapacity];
        RtlResumeStatePath(resume, sizeof(resume));
        if (ostraveil_abspath(resume, r.resume_path, sizeof(r.resume_path)) && RtlSaveSnapshot(r.resume_path)) {
          r.resume_saved = true;
        } else {
          host_report_breadcrumb(
              "in-game launcher: %s changed but the game could not be saved to restart; it applies next time the game "
              "starts",
              reason);
          ApplyLiveSettings(&before);
          go = false;
        }
      }
      if (go) {
        r.requested = true;
        *running = false;
        *exit_reason = "in-game launcher: restarting to apply a setting";
        host_report_breadcrumb("in-game launcher: %s changed, which a running game cannot take; restarting%s", reason,
                               r.resume_saved ? " from this moment" : "");
      }
    }
  }
  g_overlay_modal = 0;
  HostAudioReset();
  if (!g_paused) HostAudioPause(false);
  g_reset_clock = true;
  g_overlay_release_mask |= HostLoopHeldButtons();
}
