// host/launcher_handoff.cpp
//
// The two records are rebuilt from the configuration for every launcher call, so the in-game
// launcher sees what the player changed in the launcher before the game. A failed launcher
// (no window) changes nothing: no setting is applied or written and the game resumes as it was.
#include "host/launcher_handoff.h"

#include <SDL.h>
#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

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
#include "host/tzk_config_writer.h"
#include "host/tzk_keymap.h"
#include "host/util.h"
#include "launcher/launcher_mod_provider.h"
#include "launcher/launcher_ng_capi.h"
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
char s_shader[512];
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

// The one mapping between the host's VSync (ConfigVSync) and the launcher's (LauncherVSync); the
// way back searches it. A value either side does not know counts as on.
LauncherVSync launcher_vsync(uint8_t vsync) {
  switch (vsync) {
    case kVSyncOff: return kLauncherVSyncOff;
    case kVSyncAdaptive: return kLauncherVSyncAdaptive;
    default: return kLauncherVSyncOn;
  }
}

uint8_t config_vsync(int vsync) {
  for (ConfigVSync v : {kVSyncOff, kVSyncOn, kVSyncAdaptive})
    if (launcher_vsync(v) == vsync) return v;
  return kVSyncOn;
}

}  // namespace

bool lps_streq_ci(const char* text) { return text && strcasecmp(text, "snes") == 0; }

void BuildLauncherConfig(LauncherSettings* s, VexlinLauncherCConfig* c, const char* config_path, int in_game) {
  const GameHostDescriptor* d = g_game;
  memset(s, 0, sizeof(*s));
  memset(c, 0, sizeof(*c));
  s->output_method = g_config.OutputMethod;
  s->window_scale = int(ConfigSettingBounded(cs::kWindowScale, g_config.WindowScale, 0));
  s->fullscreen = g_config.Fullscreen;
  s->ignore_aspect_ratio = g_config.IgnoreAspectRatio;
  s->linear_filtering = g_config.LinearFiltering;
  s->enable_audio = g_config.EnableAudio;
  s->audio_freq = g_config.AudioFreq;
  s->volume = g_config.Volume;
  for (int p = 0; p < 8; p++) {
    // Player 1 without a source of its own plays from the keyboard, as the game loop has it
    // started without the launcher: EnableGamepad1 only lets a controller take the seat beside
    // the keyboard (and is on by default), so reading it as "the gamepad alone" left every
    // keyboard player of a fresh install without input. A source chosen in the launcher is in
    // the file and stays.
    if (ConfigHasPlayerSource(p)) s->sources[p] = g_config.SourceP[p];
    else if (p == 0) s->sources[p] = kPlayerSourceKeyboard;
    else s->sources[p] = g_config.EnableGamepad[p] ? kPlayerSourceGamepad : kPlayerSourceNone;
    s->deadzones[p] = (g_config.GamepadDeadzone * 100 + 16383) / 32767;
  }
  s->skip_launcher = g_config.SkipLauncher;
  s->display_aspect = g_config.DisplayAspect > 2 ? 0 : g_config.DisplayAspect;
  RendererEnumerate();
  s->renderer_index = RendererChoice();
  if (d && d->offers_rewind) {
    s->rewind_depth = g_config.RewindDepth;
    s->rewind_interval = g_config.RewindInterval;
  }
  if (d && d->offers_shader && g_config.Shader) snprintf(s->shader, sizeof(s->shader), "%s", g_config.Shader);
  s->vsync = launcher_vsync(g_config.VSync);
  s->rewind_enabled = g_config.RewindEnabled;
  s->frame_blend = g_config.FrameBlend;
  s->run_ahead = g_config.RunAhead;
  snprintf(s->renderer, sizeof(s->renderer), "%s", g_config.Renderer);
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
  c->widescreen_offered = d->offers_widescreen;
  c->msu1_offered = d->offers_msu1;
  c->players = d->players < 1 ? 1 : d->players;
  if (!in_game) c->save_path = d->save_file_path;
  c->console_name = "SUPER NINTENDO";
  c->media_word = "ROM";
  c->config_path = config_path;
  c->settings_by_host = 1;  // ApplyLauncherSettings writes the launcher's rows with the host's
  c->renderer_offered = 1;
  c->vsync_offered = 1;
  c->frame_blend_offered = 1;
  c->run_ahead_offered = 1;
  c->rewind_offered = d->offers_rewind;
  c->shader_offered = d->offers_shader;
  if (d->aspect_labels && d->aspect_label_count > 0) {
    c->aspect_labels = d->aspect_labels;
    c->aspect_count = d->aspect_label_count;
    c->aspect_label = d->aspect_row_label ? d->aspect_row_label : "Aspect ratio";
    c->aspect_note = d->aspect_tooltip;
    c->aspect_offered = 1;
  } else if (d->offers_aspect) {
    c->aspect_labels = kAspectLabels;
    c->aspect_count = 3;
    c->aspect_label = "Display aspect";
    c->aspect_note = kAspectTooltip;
    c->aspect_offered = 1;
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
  const GameHostDescriptor* d = g_game;
  g_config.OutputMethod = uint8_t(s->output_method);
  g_config.WindowScale = uint8_t(s->window_scale);
  g_config.Fullscreen = uint8_t(s->fullscreen);
  g_config.IgnoreAspectRatio = s->ignore_aspect_ratio != 0;
  g_config.LinearFiltering = s->linear_filtering != 0;
  g_config.EnableAudio = s->enable_audio != 0;
  g_config.AudioFreq = uint16_t(s->audio_freq);
  g_config.Volume = int32_t(ConfigSettingBounded(cs::kVolume, s->volume, 0));
  g_sdl_audio_mixer_volume.store(HostMixerVolumeFromPercent(g_config.Volume));
  int players = d && d->players > 2 ? (d->players > 8 ? 8 : d->players) : 2;
  for (int p = 0; p < players; p++) {
    g_config.SourceP[p] = s->sources[p];
    g_config.EnableGamepad[p] = s->sources[p] == 2;
  }
  g_config.GamepadDeadzone = (s->deadzones[0] * 32767 + 50) / 100;
  g_config.SkipLauncher = s->skip_launcher != 0;
  if (d && d->offers_aspect) g_config.DisplayAspect = uint8_t(s->display_aspect >= 3 ? 0 : s->display_aspect);
  if (d && d->offers_rewind) {
    if (s->rewind_depth > 0) g_config.RewindDepth = s->rewind_depth;
    if (s->rewind_interval > 0) g_config.RewindInterval = s->rewind_interval;
    g_config.RewindEnabled = s->rewind_enabled != 0;
  }
  if (d && d->offers_shader) {
    snprintf(s_shader, sizeof(s_shader), "%s", s->shader);
    g_config.Shader = s_shader[0] ? s_shader : nullptr;
  }
  g_config.VSync = config_vsync(s->vsync);
  g_config.FrameBlend = s->frame_blend != 0;
  g_config.RunAhead = s->run_ahead;
  RendererApply(s->renderer_index);
  // One write of the file: the rows the launcher changed, then the host's own.
  WriteConfigFileWith(config_path, launcher_settings_take_handed_over());
  ConfigReloadKeyMap(config_path);
  ConfigReloadGamepadMap(config_path);
}

const char* LauncherRestartReason(const Config* before, const Config* after, const char* current, const char* returned,
                                  bool mods_changed) {
  if (returned && returned[0] && current && current[0] && strcmp(current, returned) != 0 && !files_equal(current, returned))
    return "a different ROM";
  if (before->EnableAudio != after->EnableAudio) return "audio output";
  if (before->OutputMethod != after->OutputMethod) return "the renderer";
  if (strcmp(before->Renderer, after->Renderer) != 0) return "the renderer";
  if (before->AudioFreq != after->AudioFreq) return "the audio rate";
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
  if (before->Fullscreen != g_config.Fullscreen && g_window) {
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
      (before->WindowScale != g_config.WindowScale || before->DisplayAspect != g_config.DisplayAspect ||
       before->Fullscreen != g_config.Fullscreen)) {
    if (g_config.WindowScale) g_current_window_scale = uint8_t(ConfigSettingBounded(cs::kWindowScale, g_config.WindowScale, 0));
    Uint32 flags = SDL_GetWindowFlags(g_window);
    if (!(flags & (SDL_WINDOW_MINIMIZED | SDL_WINDOW_MAXIMIZED))) ChangeWindowScale(0);
  }
  ostraveil_set_vsync(RendererSwapInterval());
  if (g_renderer_funcs.Reconfigure) g_renderer_funcs.Reconfigure();
  if (before->FrameBlend != g_config.FrameBlend) FrameBlendConfigure();
  if (before->RunAhead != g_config.RunAhead) snes_runahead_set_frames(g_config.RunAhead);
  if (g_game && g_game->offers_rewind &&
      (before->RewindEnabled != g_config.RewindEnabled || before->RewindDepth != g_config.RewindDepth ||
       before->RewindInterval != g_config.RewindInterval)) {
    snes_rewind_set_defaults(g_config.RewindEnabled, g_config.RewindDepth, g_config.RewindInterval);
    snes_rewind_shutdown();
    snes_rewind_configure();
  }
  keybinds_init(g_program_path);
  bool seats_changed = false;
  for (int p = 0; p < 8; p++)
    if (before->SourceP[p] != g_config.SourceP[p] || before->EnableGamepad[p] != g_config.EnableGamepad[p])
      seats_changed = true;
  if (seats_changed) {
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
