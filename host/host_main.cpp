// host/host_main.cpp
//
// The whole desktop process for one game, in a fixed order: the descriptor, the crash handlers,
// the command line, the configuration, the ROM, SDL, the emulated console, the window, sound and
// controllers, the main loop, and the orderly shutdown; ostraveil_desktop_main at the end of the
// file is that order, one named step a line. Every step that can fail says why and gives the
// process its exit code: 0 a normal end (also --help), 1 a start-up failure or a usage error, 2
// an incomplete descriptor, 3 a failed test script. A failure after SDL is up returns without the
// shutdown sequence, so neither config.ini nor the battery save is rewritten from a run that
// never played.
//
// Without a ROM on the command line the launcher window opens first (unless a switch or
// SkipLauncher says otherwise); its PLAY hands back the ROM to run, its QUIT ends the process
// with 0 after its settings were written back.
#include "host/host_main.h"
#include "host/host_notices.h"

#include <SDL.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/common_cpu_infra.h"
#include "engine/tier2_capture.h"
#include "host/config_schema.h"
#include "host/game_host.h"
#include "host/gamepad.h"
#include "host/host_args.h"
#include "host/host_audio.h"
#include "host/host_commands.h"
#include "host/host_control.h"
#include "host/host_crash.h"
#include "host/host_env.h"
#include "host/host_frame.h"
#include "host/host_loop.h"
#include "host/host_paths.h"
#include "host/host_renderer.h"
#include "host/host_rom_catalog.h"
#include "host/host_script.h"
#include "host/keybinds.h"
#include "host/launcher.h"
#include "host/launcher_cache.h"
#include "host/opengl.h"
#include "host/rom_identity.h"
#include "host/rom_image_verify.h"
#include "host/launcher_handoff.h"
#include "host/host_relaunch.h"
#include "launcher/launcher_ng_capi.h"
#include "launcher/launcher_settings.h"
#include "launcher/views/launcher_views_install.h"
#include "host/tzk_config.h"
#include "host/tzk_config_writer.h"
#include "host/tzk_keymap.h"
#include "host/util.h"
#include "launcher/binds/launcher_binds.h"
#include "runtime/snes_osd.h"
#include "mods/mod_catalog.h"
#include "mods/mod_commit.h"
#include "mods/mod_runtime.h"
#include "mods/mod_validation.h"
#include "platform/env_switch.h"
#include "platform/message_box.h"
#include "platform/sdl_start.h"
#include "platform/termination.h"
#include "runtime/common_rtl.h"
#include "runtime/diagnostics/framedump.h"
#include "runtime/diagnostics/host_report.h"
#include "runtime/snes_rewind.h"
#include "runtime/rtl_machine.h"
#include "runtime/save_slots.h"
#include "runtime/savestate.h"
#include "runtime/snes_runahead.h"
#include "snes/msu1.h"
#include "snes/ppu.h"
#include "snes/snes.h"
#include "snes/snes_other.h"

static const char kDefaultWindowTitle[] = "Quarrelfield";
static const char kDefaultRequirement[] =
    "Headered (.smc) and headerless (.sfc) copies of the right dump both work; renaming a file does "
    "not change which dump it is.";

const GameHostDescriptor* g_game = nullptr;
char g_launcher_title[160] = "";
double g_simulation_hz = 60.098811862;
int g_snes_width = 256;
int g_snes_height = 224;
int g_ws_extra = 0;
char* g_program_path = nullptr;
const char* g_active_config_file = nullptr;
static char s_rom_path_buffer[kRomPathCapacity];
// The ROM came from rom.cfg with SkipLauncher set: a refusal then names the way back.
static bool s_rom_from_skipped_launcher = false;
char* g_rom_path = s_rom_path_buffer;
int g_mods_ready = 0;
char g_mod_state_path[1100] = "";
SDL_Window* g_window = nullptr;

void HostSetWindowTitle(const char* title) {
  snprintf(g_window_title, sizeof(g_window_title), "%s", title && title[0] ? title : kDefaultWindowTitle);
}

bool HostRefreshHookActive() { return g_game && g_game->refresh_rate && g_game->refresh_rate(0.0) > 0.0; }

namespace cs = config_schema;

namespace {

char s_stdout_buffer[4096];
char s_stderr_buffer[4096];

bool text_set(const char* s) { return s && s[0]; }

void set_descriptor_facts(const GameHostDescriptor* d) {
  g_game = d;
  if (text_set(d->window_title))
    HostSetWindowTitle(d->window_title);
  else
    snprintf(g_window_title, sizeof(g_window_title), "%s (Recompiled)", d->display_name);
  if (text_set(d->launcher_title))
    snprintf(g_launcher_title, sizeof(g_launcher_title), "%s", d->launcher_title);
  else
    snprintf(g_launcher_title, sizeof(g_launcher_title), "%s \xE2\x80\x94 Launcher", d->display_name);
  g_simulation_hz = d->simulation_rate > 0.0 ? d->simulation_rate : 60.098811862;
  g_snes_width = d->frame_width > 0 ? d->frame_width : 256;
  g_snes_height = d->frame_height > 0 ? d->frame_height : 224;
  HostEnvSetPrefix(d->env_prefix);
}

// The parent of path in place (cut at the last separator); false when there is none.
bool cut_to_parent(char* path) {
  char* slash = strrchr(path, '/');
  char* backslash = strrchr(path, '\\');
  char* cut = slash > backslash ? slash : backslash;
  if (!cut) return false;
  if (cut == path) cut[1] = 0;  // the root keeps its separator
  else *cut = 0;
  return true;
}

// A regular file that opens for reading. Opened without blocking: a pipe under the name would
// otherwise hold start-up until something writes to it.
bool file_readable(const char* path) {
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat info;
  const bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  close(fd);
  return regular;
}

// Without --config: the folder of the executable, else a folder at or up to two levels above the
// working directory that holds config.ini; a default config.ini where there is none.
void anchor_configuration(const GameHostDescriptor* d, const char* argv0) {
  const int anchored = ostraveil_anchor_to_exe_dir();
  if (!anchored) {
    char dir[4064];
    if (getcwd(dir, sizeof(dir))) {
      char probe[4096 + 16];
      for (int level = 0; level < 3; level++) {
        snprintf(probe, sizeof(probe), "%s/config.ini", dir);
        if (file_readable(probe)) {
          if (level > 0) {
            printf("Found config.ini in %s\n", dir);
            if (chdir(dir) != 0) fprintf(stderr, "Warning: could not chdir to %s\n", dir);
          }
          break;
        }
        if (!cut_to_parent(dir)) break;
      }
    }
  }
  if (!file_readable("config.ini")) {
    const char* text = ConfigDefaultText(d->default_config_text, d->savestate_menu_defaults != 0);
    ConfigDefaultResult result = ConfigWriteDefaultIfMissing("config.ini", text);
    if (result == kConfigDefaultCreated) {
      printf("[config.ini] Generated config.ini in the anchored directory\n");
    } else if (result == kConfigDefaultFailed && argv0) {
      const char* slash = strrchr(argv0, '/');
      const char* backslash = strrchr(argv0, '\\');
      const char* cut = slash > backslash ? slash : backslash;
      if (cut && size_t(cut - argv0) + 12 <= 1023) {
        char folder[1024], path[1040];
        snprintf(folder, sizeof(folder), "%.*s", int(cut - argv0), argv0);
        snprintf(path, sizeof(path), "%s/config.ini", folder);
        if (ConfigWriteDefaultIfMissing(path, text) == kConfigDefaultCreated) {
          printf("[config.ini] Generated %s\n", path);
          if (chdir(folder) != 0) fprintf(stderr, "Warning: could not chdir to %s\n", folder);
        } else {
          fprintf(stderr, "Warning: could not write default config.ini to %s\n", path);
        }
      }
    }
  }
  char cwd[4064];
  host_report_breadcrumb("config dir anchored: %s (exe-dir anchor: %s)", getcwd(cwd, sizeof(cwd)) ? cwd : "(unknown)",
                         anchored ? "ok" : "declined");
}

void keymap_dump() {
  static const struct {
    const char* name;
    int command;
  } kHotkeys[] = {{"VolumeUp", kCmdVolumeUp},     {"VolumeDown", kCmdVolumeDown}, {"SaveStateMenu", kCmdSaveStateMenu},
                  {"Rewind", kCmdRewind},         {"Screenshot", kCmdScreenshot}, {"DisplayPerf", kCmdDisplayPerf},
                  {"Pause", kCmdPause},           {"Reset", kCmdReset},           {"OpenLauncher", kCmdOpenLauncher}};
  static const SDL_Keycode kKeys[] = {SDLK_KP_PLUS, SDLK_KP_MINUS, SDLK_F11, SDLK_F12, SDLK_f, SDLK_p,
                                      SDLK_EQUALS,  SDLK_MINUS,    SDLK_F7,  SDLK_F8,  SDLK_r, SDLK_l};
  static const struct {
    const char* prefix;
    uint16_t mods[2];
  } kMods[] = {{"", {KMOD_NONE, KMOD_NONE}}, {"Shift+", {KMOD_LSHIFT, KMOD_RSHIFT}}, {"Ctrl+", {KMOD_LCTRL, KMOD_RCTRL}}};
  for (const auto& h : kHotkeys) {
    char found[64] = "";
    for (SDL_Keycode key : kKeys)
      for (const auto& m : kMods)
        for (uint16_t mod : m.mods)
          if (FindCmdForSdlKey(key, mod) == h.command) snprintf(found, sizeof(found), "%s%s", m.prefix, SDL_GetKeyName(key));
    fprintf(stderr, "[keymap] %s = %s\n", h.name, found[0] ? found : "(unbound among the probed keys)");
  }
}

void check_debug_port() {
  const char* port = env_nonempty_text("OSTRAVEIL_DEBUG_PORT");
  if (!port) return;
  char* end = nullptr;
  long value = strtol(port, &end, 0);
  if (*end || value < 1 || value > 65535) fprintf(stderr, "[main] Ignoring invalid OSTRAVEIL_DEBUG_PORT='%s'\n", port);
}

// The ROM through the command line, rom.cfg or the open-file dialog, checked against the build's
// identity. False after the usage and the ownership line.
bool resolve_rom_directly(const GameHostDescriptor* d, const char* program, const char* rom) {
  RomIdentityRequest request;
  HostRomIdentityRequest(d, &request);
  if (!text_set(request.requirement)) request.requirement = kDefaultRequirement;
  char label[] = "ostraveil";
  char* args[2] = {program ? const_cast<char*>(program) : label, const_cast<char*>(rom ? rom : "")};
  int count = text_set(rom) ? 2 : 1;
  if (!ostraveil_launcher_resolve_rom_identity(count, args, s_rom_path_buffer, sizeof(s_rom_path_buffer), &request)) {
    ostraveil_host_args_usage(program, nullptr);
    fprintf(stderr, "\nYou must legally own a copy of %s.\n", d->display_name);
    return false;
  }
  return true;
}

// Started where no window can be seen (SDL came up on its invisible driver unasked): say so, and
// how to run without a window, instead of waiting unseen.
void say_no_display(const char* program) {
  const char* slash = program ? strrchr(program, '/') : nullptr;
  fprintf(stderr,
          "No display: SDL found no window system to open a window on (DISPLAY and WAYLAND_DISPLAY name none).\n"
          "To run the game without a window, ask for SDL's dummy drivers and drive it with a test script:\n"
          "  SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy %s --script FILE ROM\n",
          slash ? slash + 1 : program && program[0] ? program : "quarrelfield");
}

enum RomChoice { kRomResolved, kRomFailed, kRomQuit };

// The launcher handed a settled netplay match over with PLAY (none in this build, which has no
// netplay service): only its head is the launcher's to read.
bool netplay_match_settled(const LauncherSettings& settings) {
  LauncherNetplayMatchHead head;
  memcpy(&head, settings.netplay_match, sizeof(head));
  return head.settled != 0;
}

// The file part of a path, for a line that has to stay short.
const char* file_name_of(const char* path) {
  const char* slash = path ? strrchr(path, '/') : nullptr;
  return slash ? slash + 1 : path ? path : "";
}

// Opens the launcher before the game and acts on its answer. A ROM handed back that the console
// would refuse brings the launcher back, saying why, instead of ending the program in the
// loader's error: the player chose in the launcher and is still there to choose again.
RomChoice run_launcher(const GameHostDescriptor* d, const char* program, const char* direct, const char* notice_in) {
  char cached[kRomPathCapacity] = "";
  const char* initial = direct;
  if (!text_set(initial) && ostraveil_rom_cache_read(cached, sizeof(cached))) initial = cached;
  char notice[320] = "";
  if (text_set(notice_in)) snprintf(notice, sizeof(notice), "%s", notice_in);
  for (;;) {
    host_report_breadcrumb("launcher: opening GUI");
    static LauncherSettings settings;
    static VexlinLauncherCConfig config;
    BuildLauncherConfig(&settings, &config, g_active_config_file, 0);
    config.start_notice = notice[0] ? notice : nullptr;
    char out[kRomPathCapacity] = "";
    int action = vexlin_launcher_run_window(g_launcher_title, &settings, &config, ".",
                                            text_set(initial) ? initial : nullptr, out, sizeof(out));
    host_report_breadcrumb("launcher: action=%d rom=%s", action, out[0] ? out : "(none)");
    const bool match = netplay_match_settled(settings);
    if (config.netplay_activity && !(action == kLauncherResultPlay && match)) config.netplay_activity(0, 0);
    if (action == kLauncherResultNoWindow && platform_sdl_found_no_display()) {
      say_no_display(program);
      return kRomFailed;
    }
    if (action == kLauncherResultNoWindow) return resolve_rom_directly(d, program, direct) ? kRomResolved : kRomFailed;
    ApplyLauncherSettings(&settings, g_active_config_file);
    if (action == kLauncherResultQuit) {
      LauncherKeepModChoices();
      host_report_breadcrumb("exit: player quit from the launcher");
      return kRomQuit;
    }
    // This host offers no rebuild that would need another program started: a relaunch answer
    // plays the ROM handed back, as the in-game launcher's resumes.
    if (action == kLauncherResultRelaunch) {
      fprintf(stderr, "launcher: relaunch is not offered by this host; playing the chosen ROM\n");
      action = kLauncherResultPlay;
    }
    if (action != kLauncherResultPlay) return resolve_rom_directly(d, program, direct) ? kRomResolved : kRomFailed;
    if (!out[0]) {
      fprintf(stderr, "launcher: LAUNCH returned without a ROM path%s; refusing to fall back to a file picker\n",
              match ? " (netplay match)" : "");
      return kRomFailed;
    }
    char reason[256] = "";
    if (!ostraveil_rom_would_load(out, reason, sizeof(reason))) {
      fprintf(stderr, "Error: unable to load rom\n[rom] %s: %s\n[Launcher] back to the launcher to choose another ROM\n",
              out, reason);
      snprintf(notice, sizeof(notice), "The game could not start. %s cannot be loaded: %s. Choose another ROM.",
               file_name_of(out), reason);
      snprintf(cached, sizeof(cached), "%s", out);
      initial = cached;
      continue;
    }
    ostraveil_rom_remember(out);
    return resolve_rom_directly(d, program, out) ? kRomResolved : kRomFailed;
  }
}

// The launcher decision and the ROM.
RomChoice choose_rom(const GameHostDescriptor* d, const HostArgs& args, const char* program, const char* default_rom) {
  const char* command_line_rom = text_set(args.rom) ? args.rom : nullptr;
  const char* direct = command_line_rom ? command_line_rom : text_set(default_rom) ? default_rom : nullptr;
  char cached[kRomPathCapacity] = "";
  LauncherDecisionInput in = {};
  in.script = args.script != nullptr;
  in.framedump = args.framedump != nullptr;
  in.paused = args.paused != 0;
  in.no_launcher = args.no_launcher != 0;
  in.launcher = args.launcher != 0;
  in.video_driver = env_text("SDL_VIDEODRIVER");
  in.no_launcher_env = env_text("OSTRAVEIL_NO_LAUNCHER");
  in.command_line_rom = command_line_rom != nullptr;
  in.skip_launcher = g_config.SkipLauncher != 0;
  const bool remembered = ostraveil_rom_cache_read(cached, sizeof(cached));
  if (in.skip_launcher && remembered) in.cached_rom = cached;
  const LauncherDecision decision = ostraveil_launcher_decide(in);
  switch (decision) {
    case kLauncherResolveDirectly: return resolve_rom_directly(d, program, direct) ? kRomResolved : kRomFailed;
    case kLauncherTakeCachedRom:
      snprintf(s_rom_path_buffer, sizeof(s_rom_path_buffer), "%s", cached);
      s_rom_from_skipped_launcher = true;
      host_report_breadcrumb("launcher skipped (SkipLauncher=1, cached rom)");
      return kRomResolved;
    case kLauncherOpen: break;
  }
  // rom.cfg naming a file that cannot start is the launcher's first word, not a mystery: the
  // launcher opens on it (or, with SkipLauncher, instead of the failed start it would be).
  char notice[320] = "";
  char reason[256] = "";
  if (!text_set(direct) && remembered && !ostraveil_rom_would_load(cached, reason, sizeof(reason))) {
    fprintf(stderr, "[Launcher] rom.cfg names '%s', which cannot be loaded: %s\n", cached, reason);
    snprintf(notice, sizeof(notice), "rom.cfg, the ROM remembered from the last start, names %s, which cannot be loaded: %s%s",
             file_name_of(cached), reason, in.skip_launcher ? "; the launcher opened instead of it." : ".");
  }
  return run_launcher(d, program, direct, notice);
}

// The resume file the host itself writes before a relaunch; only that one is deleted after it
// was loaded. A state the player named is theirs and stays.
bool is_host_resume_file(const char* path) {
  char given[PATH_MAX], resume[kSlotPathCapacity], ours[PATH_MAX];
  RtlResumeStatePath(resume, sizeof(resume));
  return ostraveil_abspath(path, given, sizeof(given)) && ostraveil_abspath(resume, ours, sizeof(ours)) &&
         strcmp(given, ours) == 0;
}

void load_resume_state(const char* path) {
  if (RtlLoadSnapshot(path)) {
    FrameBlendReset();
    g_reset_clock = true;
    host_report_breadcrumb("resume state %s: %s", "loaded", path);
    if (is_host_resume_file(path)) remove(path);
  } else {
    host_report_breadcrumb("resume state %s: %s", "FAILED to load (kept)", path);
    RtlReportStateLoadRefused("resume state", path, RtlStateLoadError());
  }
}

bool apply_fullscreen_hook(uint32_t flags, bool cursor) {
  if (g_window && !HostSetWindowFullscreen(flags)) return false;
  SDL_ShowCursor(cursor ? SDL_ENABLE : SDL_DISABLE);
  return true;
}

void after_load_hook() {
  if (g_game && g_game->after_load) g_game->after_load();
}

// The OpenGL back end came up (OutputMethod = OpenGL and a 3.3 context); screenshots and the
// paused picture are then its own.
bool s_using_opengl = false;

void install_command_hooks() {
  HostCommandHooks hooks = {};
  hooks.change_window_scale = ChangeWindowScale;
  hooks.apply_fullscreen = apply_fullscreen_hook;
  hooks.request_screenshot = g_renderer_funcs.RequestScreenshot;
  hooks.set_vsync = ostraveil_set_vsync;
  hooks.frame_blend_configure = FrameBlendConfigure;
  hooks.frame_blend_reset = FrameBlendReset;
  hooks.after_load = after_load_hook;
  HostCommandSetHooks(&hooks);
}

const char* driver_or_none(const char* name) { return name ? name : "(none)"; }

// The mod runtime's message for a ROM resource of the wrong dump: the host's identity check with
// only the expected SHA-256 (no game name, no requirement text).
int mod_rom_identity_check(const char* path, const SnesRomRevision* catalog, int catalog_count,
                           const char* expected_sha256, char* message, size_t message_size) {
  return snes_rom_identity_check_file(path, catalog, catalog_count, expected_sha256, nullptr, nullptr,
                                      nullptr, message, message_size);
}

// ---- Start-up, step by step in its order, and shutdown ----

// What a start-up step leaves: go on, or end the process with its exit code.
struct StartupStep {
  bool go_on;
  HostExitCode exit;
};
constexpr StartupStep kGoOn = {true, kHostExitNormal};
constexpr StartupStep end_with(HostExitCode code) { return {false, code}; }

// The layers below reach the crash report and the mods only through what is registered here;
// the launcher reaches its bindings layer, which sits above its core, through its seam.
void register_layer_hooks() {
  fatal_set_report_hook(host_report_fatal);
  snes_mod_runtime_install_hooks_c();
  snes_mod_runtime_set_rom_identity_check_c(mod_rom_identity_check);
  launcher_binds_register();
  launcher_views_install();
}

bool descriptor_complete(const GameHostDescriptor* d) {
  if (d && d->game_info && d->display_name) return true;
  fprintf(stderr, "ostraveil_desktop_main: descriptor needs display_name and game_info\n");
  return false;
}

// The descriptor's facts, the crash handlers, buffered output and the run report.
void take_descriptor_and_install_crash_handlers(const GameHostDescriptor* d) {
  set_descriptor_facts(d);
  HostInstallCrashHandlers();
  setvbuf(stdout, s_stdout_buffer, _IOFBF, sizeof(s_stdout_buffer));
  setvbuf(stderr, s_stderr_buffer, _IOFBF, sizeof(s_stderr_buffer));
  host_report_init(d->display_name, text_set(d->version) ? d->version : "dev");
}

// A failure for a bad command line, a normal end after --help.
StartupStep read_command_line(int* argc, char*** argv, HostArgs* args) {
  g_program_path = *argc > 0 ? (*argv)[0] : nullptr;
  if (!ostraveil_host_args_parse(argc, argv, args)) return end_with(kHostExitFailed);
  if (args->help) {
    ostraveil_host_args_usage(g_program_path, nullptr);
    return end_with(kHostExitNormal);
  }
  if (!ostraveil_host_args_reject_unknown(*argc, *argv, g_program_path, nullptr)) return end_with(kHostExitFailed);
  return kGoOn;
}

// What becomes of a conversion the reader made (the key map's or the deadzone's): "(rewriting
// <file>)" for the files it was read from, or, where a file was not read whole and is therefore
// never rewritten, that the new value holds for this run only.
const char* conversion_outcome(bool keymap, char* out, size_t size) {
  std::string rewritten, kept;
  for (int i = 0; i < ConfigMigrationCount(); i++) {
    const ConfigMigration* m = ConfigMigrationAt(i);
    if ((m->new_text.rfind("Keypad", 0) == 0) != keymap) continue;
    std::string& list = ConfigFileReadIncompletely(m->path.c_str()) ? kept : rewritten;
    if (list.find(m->path) != std::string::npos) continue;
    list += (list.empty() ? "" : ", ") + m->path;
  }
  if (rewritten.empty() && kept.empty())
    snprintf(out, size, "for this run only");
  else if (kept.empty())
    snprintf(out, size, "(rewriting %s)", rewritten.c_str());
  else if (rewritten.empty())
    snprintf(out, size, "for this run only (%s is not rewritten)", kept.c_str());
  else
    snprintf(out, size, "(rewriting %s; for this run only in %s, which is not rewritten)", rewritten.c_str(),
             kept.c_str());
  return out;
}

// The file --config names. One that is not there yet starts as config.ini does where none is:
// with the default text, written there. Where it cannot be written (its folder does not exist)
// the run still takes the default text's values rather than the built-in ones (a 640x480 window,
// 32040 Hz), and the player is told that the settings are not saved.
constexpr int kSettingsNoticeMs = 8000;

void read_named_configuration(const GameHostDescriptor* d, const char* path) {
  struct stat info;
  if (lstat(path, &info) == 0 || errno != ENOENT) {
    ParseConfigFile(path);
    return;
  }
  const char* text = ConfigDefaultText(d->default_config_text, d->savestate_menu_defaults != 0);
  if (ConfigWriteDefaultIfMissing(path, text) == kConfigDefaultCreated) {
    printf("[config.ini] Generated %s\n", path);
    ParseConfigFile(path);
    return;
  }
  char folder[kRomPathCapacity];
  snprintf(folder, sizeof(folder), "%s", path);
  if (!cut_to_parent(folder)) snprintf(folder, sizeof(folder), ".");
  struct stat folder_info;
  const bool folder_there = stat(folder, &folder_info) == 0 && S_ISDIR(folder_info.st_mode);
  fprintf(stderr, "Warning: %s cannot be written (the folder %s %s); playing with the default settings, "
                  "which are not saved\n", path, folder, folder_there ? "cannot be written" : "does not exist");
  char line[kRomPathCapacity + 64];
  snprintf(line, sizeof(line), folder_there ? "Settings are not saved: cannot write in %s" : "Settings are not saved: no folder %s",
           folder);
  HostNoticeQueue(line, kSettingsNoticeMs);
  ParseConfigText(path, text);
}

// config.ini found or written, read with config.local.ini, and what start-up takes from it at once:
// the volume, the conversions, the pad gestures, coverage capture.
void read_configuration(const GameHostDescriptor* d, const HostArgs& args) {
  if (!args.config) anchor_configuration(d, g_program_path);
  if (d->savestate_menu_defaults) ConfigUseStateMenuDefaults();
  if (d->offers_in_game_launcher) ConfigUseInGameLauncherDefaults();
  ConfigSetPadSeats(d->players < 2 ? 2 : d->players > 8 ? 8 : d->players);
  if (args.config)
    read_named_configuration(d, args.config);
  else
    ParseConfigFile(nullptr);
  g_active_config_file = args.config;
  if (file_readable("config.local.ini")) ParseConfigFile("config.local.ini");
  if (d->offers_rewind) ConfigEnableRewindKeys();
  if (d->after_config) d->after_config();
  g_config.Volume = int32_t(ConfigSettingBounded(cs::kVolume, g_config.Volume, 0));
  g_sdl_audio_mixer_volume.store(HostMixerVolumeFromPercent(g_config.Volume));
  if (HostGetenv("KEYMAP_DUMP")) keymap_dump();
  // A conversion rewrites only the bytes it converted, where it read them: the rest of the
  // record is not settled yet (the renderer, the audio fallbacks), and writing it now would
  // replace the player's values with the unsettled ones.
  char where[600];
  if (ConfigKeyMapMigrated())
    host_report_breadcrumb("config: VolumeUp/VolumeDown moved from Shift+= / Shift+- to Keypad + / Keypad - %s",
                           conversion_outcome(true, where, sizeof(where)));
  if (ConfigDeadzoneMigrated())
    host_report_breadcrumb("config: GamepadDeadzone moved from the former default 10000 (30%%) to %d (10%%) %s", 3277,
                           conversion_outcome(false, where, sizeof(where)));
  if (ConfigMigrationCount() > 0) WriteConfigMigrations();
  host_report_breadcrumb("config parsed: output=%d new_renderer=%d scale=%d fullscreen=%d audio=%d freq=%d samples=%d",
                         g_config.OutputMethod, g_config.NewRenderer, g_config.WindowScale, g_config.Fullscreen,
                         g_config.EnableAudio, g_config.AudioFreq, g_config.AudioSamples);
  PadGestureConfigure(&g_rewind_gesture, g_config.RewindGesture, "Select+R3", "rewind", "RewindGesture");
  if (d->offers_in_game_launcher)
    PadGestureConfigure(&g_launcher_gesture, g_config.LauncherGesture, "Select+L3", "launcher", "LauncherGesture");
  tier2_capture_configure(args.expose_coverage_mod ? 1 : g_config.ExposeCoverageMod, g_config.CoverageCapture,
                          args.coverage_capture);
}

// The ROM catalog and the mod runtime; g_mods_ready.
void start_mods(const GameHostDescriptor* d, const HostArgs& args) {
  HostBuildRomCatalog(d);
  snes_mod_runtime_set_rom_catalog_c(g_rom_catalog, g_rom_catalog_count);
  bool mods_ready = false;
  if (text_set(d->slug)) {
    char root[1024];
    bool have_root = args.config ? snprintf(root, sizeof(root), "mods/preloaded") > 0
                                 : ostraveil_exe_dir_path("mods/preloaded", root, sizeof(root)) != 0;
    if (have_root) {
      mods_ready = snes_mod_runtime_initialize_c(root, d->slug, text_set(d->expected_rom_sha256) ? d->expected_rom_sha256 : "") != 0;
      if (mods_ready) {
        snprintf(g_mod_state_path, sizeof(g_mod_state_path), "%s/state.toml", root);
      } else {
        fprintf(stderr, "mods: unavailable: %s\n", snes_mod_runtime_last_error_c());
        LauncherNoteModsUnavailable(text_set(d->expected_rom_sha256), snes_mod_runtime_last_error_c());
      }
    }
  }
  g_mods_ready = mods_ready ? 1 : 0;
}

// Why the chosen mods cannot run. A selection that does not validate is named problem by problem
// (feature, package, reason): without the launcher nothing is highlighted.
void say_mod_plan_rejected() {
  char problem[1024];
  int problems = 0;
  for (; snes_mod_runtime_rejection_problem_c(problems, problem, sizeof(problem)); problems++)
    fprintf(stderr, "mods: plan rejected: %s\n", problem);
  if (problems == 0) {
    fprintf(stderr, "mods: plan rejected: %s\n", snes_mod_runtime_last_error_c());
    return;
  }
  fprintf(stderr, "mods: switch %s off in the launcher's Mods view (start with --launcher), or remove %s package\n",
          problems == 1 ? "that feature" : "those features", problems == 1 ? "its" : "their");
}

// The ROM to run, through the launcher or without it, and the mods committed for it: a normal end
// when the player quit in the launcher, a failure without a ROM or with a rejected mod plan.
StartupStep choose_rom_and_commit_mods(const GameHostDescriptor* d, const HostArgs& args) {
  char default_rom[kRomPathCapacity] = "";
  if (!text_set(args.rom) && text_set(d->default_rom_name)) {
    char beside[kRomPathCapacity];
    if (ostraveil_exe_dir_path(d->default_rom_name, beside, sizeof(beside)) && file_readable(beside))
      snprintf(default_rom, sizeof(default_rom), "%s", beside);
    else if (file_readable(d->default_rom_name))
      snprintf(default_rom, sizeof(default_rom), "%s", d->default_rom_name);
  }
  RomChoice choice = choose_rom(d, args, g_program_path, default_rom);
  if (choice == kRomQuit) return end_with(kHostExitNormal);
  if (choice == kRomFailed) return end_with(kHostExitFailed);
  host_report_breadcrumb("rom resolved: %s", g_rom_path);
  // The launcher's PLAY has committed the plan for this ROM already; once is enough.
  if (g_mods_ready && !snes_mod_runtime_committed_c(g_rom_path) && !snes_mod_runtime_commit_c(g_rom_path)) {
    say_mod_plan_rejected();
    return end_with(kHostExitFailed);
  }
  check_debug_port();
  return kGoOn;
}

// The settings the window and the devices take: controller seats free, the render flags, the
// fullscreen flags, the window scale, audio settings within what the device takes.
void settle_device_settings(const GameHostDescriptor* d) {
  GamepadMarkAllUnassigned();
  g_ppu_render_flags = int((g_config.NoSpriteLimits ? kPpuRenderNoSpriteLimits : 0u) |
                           (g_config.NewRenderer ? kPpuRenderLayered : 0u));
  g_new_ppu = g_ppu_render_flags & kPpuRenderLayered;
  if (g_config.Fullscreen == 1) g_win_flags ^= SDL_WINDOW_FULLSCREEN_DESKTOP;
  if (g_config.Fullscreen == 2) g_win_flags ^= SDL_WINDOW_FULLSCREEN;
  HostFullscreenChoose(g_config.Fullscreen);
  g_cursor = g_config.Fullscreen == 0;
  g_current_window_scale = uint8_t(ConfigSettingBounded(cs::kWindowScale, g_config.WindowScale, 0));
  g_config.AudioFreq = uint16_t(ConfigSettingBounded(cs::kAudioFreq, g_config.AudioFreq, 0));
  g_config.AudioChannels = uint8_t(ConfigSettingBounded(cs::kAudioChannels, g_config.AudioChannels, 0));
  g_config.AudioSamples = uint16_t(ConfigSettingBounded(cs::kAudioSamples, g_config.AudioSamples, 0));
  g_game_offers_in_game_launcher = d->offers_in_game_launcher != 0;
}

struct WindowSize {
  int width, height;
};

// WindowSize, or the frame's base size, times the live scale; where that would make a side
// larger than a window can be (WindowSize's bound), the largest scale that fits, with a line.
void window_size_at_scale(WindowSize* window) {
  int width = g_config.WindowWidth, height = g_config.WindowHeight;
  if (width <= 0 || height <= 0) RendererBaseWindowSize(&width, &height);
  const long long largest = cs::kWindowSize.range.high, side = std::max(width, height);
  long long scale = g_current_window_scale;
  if (side * scale > largest) {
    const long long fits = std::max(1LL, largest / std::max(1LL, side));
    fprintf(stderr, "[Graphics] a window of %dx%d at scale %lld would be larger than %lld pixels a side; using scale %lld\n",
            width, height, scale, largest, fits);
    scale = fits;
  }
  window->width = int(std::min(width * scale, largest));
  window->height = int(std::min(height * scale, largest));
}

// SDL, the key bindings, the window's size and the renderer back end; false when SDL did not
// start.
bool start_sdl_and_choose_renderer(const GameHostDescriptor* d, WindowSize* window) {
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  SDL_SetMainReady();
  if (int started = platform_sdl_init(SDL_INIT_AUDIO | SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER); started != 0) {
    host_report_breadcrumb("SDL_Init FAILED: %s", SDL_GetError());
    if (started == kSdlStartNoDisplay)
      say_no_display(g_program_path);
    else
      printf("Failed to init SDL: %s\n", SDL_GetError());
    return false;
  }
  host_report_breadcrumb("SDL init ok: video=%s audio=%s", driver_or_none(SDL_GetCurrentVideoDriver()),
                         driver_or_none(SDL_GetCurrentAudioDriver()));
  keybinds_init(g_program_path);
  window_size_at_scale(window);
  RendererApply(RendererChoice());
  s_using_opengl = g_config.OutputMethod == kOutputOpenGL;
  if (s_using_opengl) {
    ostraveil_opengl_set_vsync(RendererSwapInterval());
    ostraveil_opengl_set_viewport(d->viewport);
    OpenGLRenderer_Create(&g_renderer_funcs);
  } else {
    SdlRenderer_Fill(&g_renderer_funcs);
  }
  return true;
}

// The loader's warning about the dump for the on-screen display, shown once the game starts: a
// player who started from the launcher or a desktop icon has no console to read it on.
char s_rom_notice[64];
constexpr int kRomNoticeMs = 8000;
constexpr int kFrameDumpNoticeMs = 6000;

// The ROM read whole, the game registered and the emulated console built from it; then the
// plugins, frame blending and run-ahead. False when the ROM was refused.
bool load_rom_and_build_console(const GameHostDescriptor* d) {
  // A ROM that cannot be loaded is the player's mistake, not a crash: no crash report, and no
  // shutdown writes (the battery save stays as it is).
  size_t rom_size = 0;
  uint8_t* rom = nullptr;
  char refusal[320];
  static const char kSkippedHint[] =
      "The launcher was skipped (SkipLauncher = 1 in config.ini): start with --launcher, or set SkipLauncher = 0, "
      "to choose another ROM.";
  const char* hint = s_rom_from_skipped_launcher ? kSkippedHint : nullptr;
  if (!ostraveil_rom_read_for_loading(g_rom_path, &rom, &rom_size, refusal, sizeof(refusal))) {
    ostraveil_rom_report_refusal(g_window_title, g_rom_path, refusal, hint);
    SDL_Quit();
    return false;
  }
  host_report_breadcrumb("rom loaded: %u bytes", unsigned(rom_size));
  HostRomCutOffNotice(rom, rom_size, s_rom_notice, sizeof(s_rom_notice));
  if (d->rom_loaded) d->rom_loaded(rom, rom_size);
  RtlRegisterGame(d->game_info);
  msu1_set_rom_path(g_rom_path);
  Snes* snes = SnesInit(rom, uint32_t(rom_size));
  host_report_breadcrumb("SnesInit: %s", snes ? "ok" : "FAILED");
  free(rom);
  if (!snes) {
    ostraveil_rom_report_refusal(g_window_title, g_rom_path, snes_romRefusal(), hint);
    SDL_Quit();
    return false;
  }
  if (g_mods_ready) snes_mod_runtime_activate_plugins_c();
  FrameBlendConfigure();
  snes_runahead_set_frames(g_config.RunAhead);
  snes_runahead_configure();
  return true;
}

// The window and its renderer, falling back from OpenGL to the SDL renderer where OpenGL cannot
// come up; then the cursor and the host commands' hooks. False when neither does.
bool open_window_and_renderer(const WindowSize& window) {
  // Exclusive fullscreen is entered once the window exists, in a mode of the desktop's shape.
  const bool exclusive = (g_win_flags & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN;
  if (exclusive) g_win_flags &= ~uint32_t(SDL_WINDOW_FULLSCREEN);
  g_window = SDL_CreateWindow(g_window_title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, window.width,
                              window.height, g_win_flags | (s_using_opengl ? uint32_t(SDL_WINDOW_OPENGL) : 0u));
  if (!g_window && s_using_opengl) {
    // A video driver without OpenGL (the dummy one of headless runs) refuses the GL window.
    fprintf(stderr, "[video] no OpenGL window (%s); using the SDL renderer\n", SDL_GetError());
    s_using_opengl = false;
    SdlRenderer_Fill(&g_renderer_funcs);
    g_window = SDL_CreateWindow(g_window_title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, window.width,
                                window.height, g_win_flags);
  }
  if (!g_window) {
    host_report_breadcrumb("SDL_CreateWindow FAILED: %s", SDL_GetError());
    printf("Failed to create window: %s\n", SDL_GetError());
    SDL_Quit();
    return false;
  }
  SDL_SetWindowHitTest(g_window, HitTestCallback, nullptr);
  if (exclusive) {
    if (HostSetWindowFullscreen(SDL_WINDOW_FULLSCREEN))
      g_win_flags |= SDL_WINDOW_FULLSCREEN;
    else
      g_cursor = true;  // a window after all; config.ini keeps the player's choice
  }
  host_report_breadcrumb("window created: %dx%d flags=0x%x", window.width, window.height, g_win_flags);
  bool renderer_ready = g_renderer_funcs.Init(g_window);
  if (!renderer_ready && s_using_opengl) {
    // The window is the same; only the back end changes. The setting stays OpenGL for the next start.
    fprintf(stderr, "[video] OpenGL could not start; using the SDL renderer\n");
    host_report_breadcrumb("OpenGL unavailable; falling back to the SDL renderer");
    s_using_opengl = false;
    SdlRenderer_Fill(&g_renderer_funcs);
    renderer_ready = g_renderer_funcs.Init(g_window);
  }
  if (!renderer_ready && g_config.OutputMethod == kOutputOpenGL) {
    // Fallen back, and no accelerated SDL driver either (the dummy video driver has only the
    // software one): the software renderer, with the setting itself left at OpenGL.
    g_config.OutputMethod = kOutputSdlSoftware;
    renderer_ready = g_renderer_funcs.Init(g_window);
    g_config.OutputMethod = kOutputOpenGL;
  }
  if (!renderer_ready) {
    host_report_breadcrumb("renderer init FAILED (output_method=%d)", g_config.OutputMethod);
    SDL_Quit();
    return false;
  }
  host_report_breadcrumb("renderer initialized: %s",
                         s_using_opengl ? "opengl" : g_config.OutputMethod == kOutputSdlSoftware ? "sdl-software" : "sdl");
  if (!g_cursor) SDL_ShowCursor(SDL_DISABLE);
  install_command_hooks();
  return true;
}

// The game does not start without a sound device. A player who started it from a file manager
// or a desktop icon has no console to read why on, so the reason comes in a box that waits for
// them (where one can be seen), naming the setting that plays without sound and the file that
// holds it; the game window, still black, is hidden first so that only the box is left.
void say_no_audio_device(const char* error) {
  const char* config = g_active_config_file ? g_active_config_file : "config.ini";
  char resolved[PATH_MAX];
  if (realpath(config, resolved)) config = resolved;
  char text[kRomPathCapacity + 512];
  snprintf(text, sizeof(text),
           "Failed to open audio device: %s\n\n"
           "The game needs a sound device and ends without one.\n"
           "To play without sound, set EnableAudio = 0 in the [Sound] section of\n"
           "%s",
           error && error[0] ? error : "(no reason given)", config);
  if (g_window) SDL_HideWindow(g_window);
  platform_show_error_box(g_window_title, text);
}

// The audio lock and device, the first picture, the battery save, the controllers, and what the
// command line asks to start from: a state, a script, frame dumps. False when the audio device
// did not open.
bool open_audio_and_devices(const GameHostDescriptor* d, const HostArgs& args) {
  if (!HostAudioLockInit()) Die("No mutex");
  if (d->create_spc_player) {
    if (SpcPlayer* player = static_cast<SpcPlayer*>(d->create_spc_player())) {
      g_spc_player = player;
      if (player->reset) player->reset(player);
      host_report_breadcrumb("SPC player initialized");
    }
  }
  if (g_config.EnableAudio) {
    if (!HostAudioOpen()) {
      say_no_audio_device(SDL_GetError());
      SDL_Quit();
      return false;
    }
  } else {
    host_report_breadcrumb("audio disabled in config");
  }
  PreparePpuFrame();
  RtlCheckSaveFolders();  // creates the save root (the variant's, inside "saves", or "saves")
  RtlReadSram();
  ScriptSelftestAttachPad();
  OpenAllGamepads();
  if (g_config.Autosave && RtlAutoloadAllowed(0)) HandleCommand(kCmdLoadFirst, true);
  if (s_rom_notice[0]) snes_osd_push(s_rom_notice, kRomNoticeMs);  // after the autosave's own message
  HostNoticeQueueConfigProblems();
  if (args.resume_state) load_resume_state(args.resume_state);
  if (args.script) LoadTestScript(args.script);
  if (args.framedump && !FrameDump_Init(args.framedump)) {
    char line[600];
    snprintf(line, sizeof(line), "No frame dump: %s cannot be made", args.framedump);
    HostNoticeQueue(line, kFrameDumpNoticeMs);
  }
  if (d->offers_rewind) snes_rewind_set_defaults(g_config.RewindEnabled, g_config.RewindDepth, g_config.RewindInterval);
  return true;
}

// After the loop: the run's totals, the autosave, config.ini when a setting changed, the battery
// save, and everything closed in reverse order; then the relaunch the in-game launcher asked
// for. The process's exit code.
HostExitCode shut_down(const GameHostDescriptor* d, const HostLoopResult& run) {
  host_report_breadcrumb("exit: %s after %u frames", run.exit_reason, run.frames);
  if (int signal = platform_termination_signal()) host_report_breadcrumb("exit requested by %s", host_signal_name(signal));
  host_report_breadcrumb("video totals: simulations=%u presentations=%llu seconds=%.3f", run.frames,
                         (unsigned long long)run.presentations, run.seconds);
  // The frame rate is over the time the game ran: the time it stood frozen (paused, in the
  // in-game launcher or an overlay) is said apart.
  const double ran = run.seconds - run.frozen_seconds;
  host_report_breadcrumb("frame service: implementation=%s seconds=%.9f fps=%.3f cpu_seconds=%.9f", "HLE", ran,
                         ran > 0 ? run.frames / ran : 0.0, run.cpu_seconds);
  if (run.frozen_seconds >= 0.0005)
    host_report_breadcrumb("frame service: frozen_seconds=%.3f (paused, in the launcher or an overlay; not in fps=)",
                           run.frozen_seconds);
  if (g_config.Autosave) RtlSaveLoad(kRtlSaveSlot, 0);
  if (g_config_dirty) WriteConfigFile(g_active_config_file);
  RtlWriteSram();
  snes_rewind_shutdown();
  snes_runahead_shutdown();
  FrameBlendDestroy();
  if (d->shutdown) d->shutdown();
  HostAudioClose();
  g_renderer_funcs.Destroy();
  SDL_DestroyWindow(g_window);
  g_window = nullptr;
  SDL_Quit();
  if (g_launcher_relaunch.requested) {
    char* relaunch[7];
    int n = 0;
    static char no_launcher[] = "--no-launcher", config_flag[] = "--config", resume_flag[] = "--resume-state",
                rom_flag[] = "--rom";
    relaunch[n++] = no_launcher;
    if (g_active_config_file) {
      relaunch[n++] = config_flag;
      relaunch[n++] = const_cast<char*>(g_active_config_file);
    }
    if (g_launcher_relaunch.resume_saved) {
      relaunch[n++] = resume_flag;
      relaunch[n++] = g_launcher_relaunch.resume_path;
    }
    relaunch[n++] = rom_flag;
    relaunch[n++] = g_launcher_relaunch.rom;
    if (!ostraveil_host_relaunch(n, relaunch)) {
      host_report_breadcrumb("in-game launcher: restart FAILED; start the game again");
      return kHostExitFailed;
    }
    host_report_breadcrumb("in-game launcher: restarted");
  }
  return g_script_failed ? kHostExitScriptFailed : kHostExitNormal;
}

}  // namespace

int ostraveil_desktop_main(const GameHostDescriptor* d, int argc, char** argv) {
  register_layer_hooks();
  if (!descriptor_complete(d)) return kHostExitIncompleteDescriptor;
  take_descriptor_and_install_crash_handlers(d);
  static HostArgs args;
  if (const StartupStep step = read_command_line(&argc, &argv, &args); !step.go_on) return step.exit;
  read_configuration(d, args);
  start_mods(d, args);
  if (const StartupStep step = choose_rom_and_commit_mods(d, args); !step.go_on) return step.exit;
  settle_device_settings(d);
  WindowSize window;
  if (!start_sdl_and_choose_renderer(d, &window)) return kHostExitFailed;
  if (!load_rom_and_build_console(d)) return kHostExitFailed;
  if (!open_window_and_renderer(window)) return kHostExitFailed;
  if (!open_audio_and_devices(d, args)) return kHostExitFailed;
  HostLoopPrepare(ScriptSelftestsConfigure());
  const HostLoopResult run = HostLoopRun();
  return shut_down(d, run);
}
