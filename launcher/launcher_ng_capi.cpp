// launcher/launcher_ng_capi.cpp
//
// The entry call fixes the order of a launcher run; every step it names lives in its own module
// and is reached either directly (settings, model, commit) or through the seam (window,
// bindings, theme, frame loop, self-test, boot marks). What flows back to the host is the action
// code, the ROM path to run, the edited settings record, and the files written at the end:
// launcher-window.ini, the settings rows of config.ini and the ROM sidecar.
//
// A netplay launch record named by the environment bypasses the window: the record goes to the
// host's netplay service, and the outcome is reported both as the entry's result and in a small
// JSON status file beside the record, which the program that wrote the record waits for.
//
// Files the launcher writes here go through the publish helper; one that exists but cannot be
// read is left alone. A path that does not fit its buffer is never cut, since a cut path names
// another file.
#include "launcher/launcher_ng_capi.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "host/file_publish.h"
#include "host/util.h"
#include "launcher/launcher_files.h"
#include "launcher/launcher_jobs.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_platform_sdl2.h"
#include "launcher/launcher_rom.h"
#include "launcher/launcher_seam.h"
#include "launcher/launcher_settings.h"
#include "launcher/launcher_theme.h"
#include "platform/env_switch.h"

char g_last_relaunch_exe[512];

static constexpr int kDefaultWidth = 1100;
static constexpr int kDefaultHeight = 880;
static constexpr size_t kRecordPathMax = 1023;
static constexpr int64_t kRecordMaxBytes = 4194304;
static constexpr size_t kErrorMax = 512;
static constexpr size_t kWindowFilePathMax = 1023;
static constexpr size_t kWindowFileLineMax = 255;

int equal(const char* a, const char* b) {
  if (!a || !b) return 0;
  for (;; a++, b++) {
    if (tolower(static_cast<unsigned char>(*a)) != tolower(static_cast<unsigned char>(*b))) return 0;
    if (!*a) return 1;
  }
}

int launcher_window_dimension(const char* text) {
  if (!text) return 0;
  errno = 0;
  char* end = nullptr;
  long value = strtol(text, &end, 10);
  if (errno == ERANGE || end == text) return 0;
  if (value < 200 || value > 16384) return 0;
  for (const char* p = end; *p; p++)
    if (*p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') return 0;
  return int(value);
}

void vexlin_launcher_set_preserve_sdl(int preserve) {
  if (launcher_seam()->platform_set_quit_sdl) launcher_seam()->platform_set_quit_sdl(!preserve);
}

const unsigned char* vexlin_launcher_keys_held_at_close(void) { return launcher_platform_keys_held_at_close(); }

int vexlin_launcher_relaunch_exe(char* buf, size_t size) {
  if (!buf || size == 0 || !g_last_relaunch_exe[0]) return 0;
  safe_copy(buf, size, g_last_relaunch_exe);
  return 1;
}

// ---- Seam steps ----

static void boot_mark(const char* label) {
  if (launcher_seam()->boot_timing_mark) launcher_seam()->boot_timing_mark(label);
}

// ---- The ROM handed back ----

// A path that does not fit the host's buffer is handed back empty rather than cut.
static void write_out_rom(char* out_rom, size_t out_size, const char* path) {
  if (!out_rom || out_size == 0) return;
  if (!path) path = "";
  if (strlen(path) >= out_size) {
    fprintf(stderr, "[launcher] the ROM path does not fit the host's buffer of %zu bytes\n", out_size);
    out_rom[0] = 0;
    return;
  }
  snprintf(out_rom, out_size, "%s", path);
}

// ---- Netplay handoff ----

static void write_status_file(const char* record_path, const char* error) {
  std::string path = std::string(record_path) + ".status";
  if (path.size() >= 1100) return;
  std::string text;
  if (!error) {
    text = "{\"ok\":true}\n";
  } else {
    text = "{\"ok\":false,\"why\":\"";
    for (const char* p = error; *p; p++) {
      unsigned char c = static_cast<unsigned char>(*p);
      if (c >= 0x01 && c <= 0x1F) {
        text += ' ';
      } else {
        if (c == '"' || c == '\\') text += '\\';
        text += char(c);
      }
    }
    text += "\"}\n";
  }
  FilePublishWhole(path.c_str(), text.data(), text.size());
}

// True when the record was accepted and a match settled (block filled); else the reason in error.
static bool run_handoff(const char* record_path, bool path_fits, const VexlinLauncherCConfig* cfg,
                        const char* rom_path, uint8_t* block, char* error) {
  error[0] = 0;
  VexlinLauncherCNetplayCallbacks* np = cfg ? cfg->netplay : nullptr;
  if (!np || !np->accept_launch_record || !np->get_match_info) {
    snprintf(error, kErrorMax, "this build of the game cannot start a match it did not negotiate itself; update the game");
    return false;
  }
  int64_t size = -1;
  LauncherReadResult check = path_fits ? lm_read_file(record_path, nullptr, nullptr, &size) : kLauncherReadCannotOpen;
  if (check != kLauncherReadOk && check != kLauncherReadTooLarge) {
    snprintf(error, kErrorMax, "cannot read the launch record %s", record_path);
    return false;
  }
  if (size < 1 || size > kRecordMaxBytes) {
    snprintf(error, kErrorMax, "the launch record %s is empty or too large", record_path);
    return false;
  }
  uint8_t* text = nullptr;
  size_t length = 0;
  if (!lm_read_whole_file(record_path, &text, &length) || length < 1 || int64_t(length) > kRecordMaxBytes) {
    free(text);
    snprintf(error, kErrorMax, "cannot read the launch record %s", record_path);
    return false;
  }
  int refused = np->accept_launch_record(np->user, reinterpret_cast<const char*>(text), error, int(kErrorMax));
  free(text);
  error[kErrorMax - 1] = 0;
  if (refused) {
    if (!error[0]) snprintf(error, kErrorMax, "the game refused the launch record");
    return false;
  }
  error[0] = 0;
  memset(block, 0, kLauncherNetplayMatchBytes);
  int settled = np->get_match_info(np->user, block);
  LauncherNetplayMatchHead head;
  memcpy(&head, block, sizeof(head));
  if (!settled || head.settled == 0) {
    const char* why = np->last_error ? np->last_error(np->user) : nullptr;
    bool has_why = why && why[0];
    snprintf(error, kErrorMax, "the game could not settle the match%s%s", has_why ? ": " : "", has_why ? why : "");
    return false;
  }
  VexlinLauncherCModProvider* mods = cfg->mods;
  if (mods && mods->clear_for_match && !mods->clear_for_match(mods->user, rom_path ? rom_path : "")) {
    snprintf(error, kErrorMax, "the game's mods could not be cleared for the match");
    return false;
  }
  return true;
}

static int netplay_handoff(const char* record_path, bool path_fits, LauncherSettings* settings,
                           const VexlinLauncherCConfig* cfg, const char* rom_path, char* out_rom, size_t out_size) {
  char error[kErrorMax];
  alignas(4) uint8_t block[kLauncherNetplayMatchBytes];
  if (!run_handoff(record_path, path_fits, cfg, rom_path, block, error)) {
    fprintf(stderr, "netplay handoff: %s\n", error);
    if (path_fits) write_status_file(record_path, error);
    return kLauncherResultQuit;
  }
  VexlinLauncherCNetplayCallbacks* np = cfg->netplay;
  if (np->match_launched) np->match_launched(np->user);
  if (settings) memcpy(settings->netplay_match, block, sizeof(block));
  write_out_rom(out_rom, out_size, rom_path);
  LauncherNetplayMatchHead head;
  memcpy(&head, block, sizeof(head));
  fprintf(stderr, "netplay handoff: %s -> session %u, slot %d\n", record_path, unsigned(head.session), int(head.slot));
  write_status_file(record_path, nullptr);
  return kLauncherResultPlay;
}

// ---- launcher-window.ini ----

// The file beside config.ini; false when there is no record, no config path, or the name does
// not fit.
static bool window_file_path(const VexlinLauncherCConfig* cfg, std::string* path) {
  if (!cfg || !cfg->config_path || !cfg->config_path[0]) return false;
  const char* config = cfg->config_path;
  const char* cut = nullptr;
  for (const char* p = config; *p; p++)
    if (*p == '/' || *p == '\\') cut = p;
  std::string dir = cut ? std::string(config, size_t(cut - config + 1)) : std::string();
  *path = dir + "launcher-window.ini";
  return path->size() <= kWindowFilePathMax;
}

static void read_window_file(const std::string& path, int* width, int* height) {
  uint8_t* data = nullptr;
  size_t length = 0;
  if (ReadFileIfPresent(path.c_str(), &data, &length, 1 << 20) != kFileRead) return;
  // A file that is there must name both values; a missing one counts as invalid.
  *width = *height = 0;
  const char* text = reinterpret_cast<const char*>(data);
  size_t start = 0;
  while (start < length) {
    const char* newline = static_cast<const char*>(memchr(text + start, '\n', length - start));
    size_t end = newline ? size_t(newline - text) : length;
    std::string line(text + start, end - start);
    start = end + 1;
    if (line.size() + (newline ? 1 : 0) > kWindowFileLineMax) continue;
    if (line.rfind("logical_width=", 0) == 0) *width = launcher_window_dimension(line.c_str() + 14);
    if (line.rfind("logical_height=", 0) == 0) *height = launcher_window_dimension(line.c_str() + 15);
  }
  free(data);
}

static void write_window_file(const std::string& path, int width, int height) {
  uint8_t* data = nullptr;
  FileReadResult existing = ReadFileIfPresent(path.c_str(), &data, nullptr, 1 << 20);
  free(data);
  if (existing != kFileRead && existing != kFileMissing) return;
  char text[128];
  int n = snprintf(text, sizeof(text), "# Launcher dimensions in logical UI units.\nlogical_width=%d\nlogical_height=%d\n",
                   width, height);
  FilePublishWhole(path.c_str(), text, size_t(n));
}

// ---- The entry call ----

int vexlin_launcher_run_window(const char* title, LauncherSettings* settings, const VexlinLauncherCConfig* cfg,
                               const char* base_dir, const char* rom_path, char* out_rom, size_t out_size) {
  (void)base_dir;
  const LauncherSeam* seam = launcher_seam();
  g_last_relaunch_exe[0] = 0;
  (void)launcher_settings_take_handed_over();  // a list an earlier call left untaken
  launcher_settings_forget_staged();
  if (seam->file_picker_selftest && seam->file_picker_selftest()) return kLauncherResultNoWindow;

  const char* record = env_text("VEXLIN_NETPLAY_LAUNCH");
  if (record && record[0]) {
    std::string record_path = record;
    unsetenv("VEXLIN_NETPLAY_LAUNCH");
    bool fits = record_path.size() <= kRecordPathMax;
    return netplay_handoff(record_path.c_str(), fits, settings, cfg, rom_path, out_rom, out_size);
  }

  boot_mark("vlx:run_window:enter");
  int width = kDefaultWidth, height = kDefaultHeight;
  std::string window_file;
  bool has_window_file = window_file_path(cfg, &window_file);
  if (has_window_file) {
    read_window_file(window_file, &width, &height);
    if (width == 0 || height == 0) {
      width = kDefaultWidth;
      height = kDefaultHeight;
    }
  }

  LauncherModel* model = new (std::nothrow) LauncherModel();
  LauncherSettings* baseline = new (std::nothrow) LauncherSettings();
  if (!model || !baseline) {
    fprintf(stderr, "[launcher] out of memory for the launcher's state\n");
    delete model;
    delete baseline;
    return kLauncherResultNoWindow;
  }
  LauncherPlatform platform;
  memset(&platform, 0, sizeof(platform));
  if (!seam->platform_open || !seam->platform_open(&platform, title ? title : "Launcher", width, height)) {
    delete model;
    delete baseline;
    return kLauncherResultNoWindow;
  }

  if (cfg) {
    if (seam->platform_set_icon) seam->platform_set_icon(&platform, cfg->icon_path);
    if (!cfg->in_game) launcher_settings_load(settings, cfg);
    launcher_model_init(model, settings, cfg, rom_path);
    model->console_is_snes = equal(cfg->console_name, "SUPER NINTENDO") != 0;
    if (seam->binds_load) seam->binds_load(model, cfg->config_path, cfg->binds_path);
  } else {
    launcher_settings_load(settings, nullptr);
    launcher_model_init(model, settings, nullptr, rom_path);
    model->console_is_snes = false;
    if (seam->binds_load) seam->binds_load(model, nullptr, nullptr);
  }
  *baseline = model->settings;
  boot_mark("vlx:model+binds_ready");

  LauncherTheme theme;
  memset(&theme, 0, sizeof(theme));
  if (seam->theme_by_name) seam->theme_by_name(&theme, cfg ? cfg->console_code : nullptr);

  int action = seam->backend_run ? seam->backend_run(&platform, model, &theme) : model->action;
  // A window closed while a background job runs: the worker must be gone before the model is.
  launcher_model_wait_prepare_job(model);

  if (has_window_file && platform.logical_width >= 200 && platform.logical_width <= 16384 &&
      platform.logical_height >= 200 && platform.logical_height <= 16384)
    write_window_file(window_file, platform.logical_width, platform.logical_height);

  if (seam->platform_close) seam->platform_close(&platform);
  boot_mark("vlx:platform_closed");

  launcher_model_commit(model, settings);
  launcher_settings_save(&model->settings, baseline, cfg);

  int result;
  if (action == kActionPlay || action == kActionRelaunch) {
    const char* effective = launcher_model_effective_rom_path(model);
    write_out_rom(out_rom, out_size, effective[0] ? effective : (rom_path ? rom_path : ""));
    if (action == kActionPlay) {
      result = kLauncherResultPlay;
    } else {
      if (model->relaunch_exe[0]) safe_copy(g_last_relaunch_exe, sizeof(g_last_relaunch_exe), model->relaunch_exe);
      result = kLauncherResultRelaunch;
    }
  } else {
    if (settings) memset(settings->netplay_match, 0, sizeof(settings->netplay_match));
    result = kLauncherResultQuit;
  }
  delete model;
  delete baseline;
  return result;
}
