// host/host_commands.cpp
//
// Most commands act on the press only, so that a key held down or released does not repeat a
// load or a reset; Turbo and the pad buttons of players 3-8 follow the key's held state. The
// screenshot command is debounced (0.5 s), since a held key repeats on some keyboards and each
// screenshot writes a file.
#include "host/host_commands.h"

#include <SDL.h>

#include <climits>
#include <cstdio>
#include <cstring>

#include "host/config_schema.h"
#include "host/tzk_config.h"
#include "runtime/common_rtl.h"
#include "runtime/diagnostics/host_report.h"
#include "runtime/snes_osd.h"
#include "runtime/save_slots.h"
#include "runtime/snes_savestate_menu.h"
#include "runtime/snes_runahead.h"
#include "snes/ppu.h"

const uint8_t kKbdRemap[12] = {kPadButtonUp,    kPadButtonDown,  kPadButtonLeft, kPadButtonRight,
                               kPadButtonSelect, kPadButtonStart, kPadButtonA,    kPadButtonB,
                               kPadButtonX,      kPadButtonY,     kPadButtonL,    kPadButtonR};

uint16_t PadBitNamed(const char* name) {
  if (!name) return 0;
  for (int b = 0; b < kPadButtonCount; b++)
    if (strcmp(name, kPadButtonNames[b]) == 0) return PadBit(PadButton(b));
  return 0;
}

bool g_turbo = false;
bool g_paused = false;
bool g_pause_dimmed = false;
int g_savestate_menu_hotkey = 0;
int g_rewind_hotkey = 0;
int g_open_launcher_hotkey = 0;
bool g_config_dirty = false;
uint32_t g_win_flags = SDL_WINDOW_RESIZABLE;
bool g_cursor = true;
std::atomic<int> g_sdl_audio_mixer_volume{128};
int g_ppu_render_flags = 0;
int g_new_ppu = 0;
bool g_ws_active = false;
int g_blend_frame = 0;
bool g_reset_clock = false;
int g_overlay_modal = 0;
bool g_game_offers_in_game_launcher = false;

static HostCommandHooks s_hooks;
static int s_fullscreen_toggled_from = -1;
static int s_fullscreen_choice = 1;  // the kind the Fullscreen hotkey goes into
static double s_last_screenshot_time = 0.0;
constexpr int kCommandOsdMs = 3000;
static bool s_screenshot_taken = false;

static double performance_seconds() {
  return double(SDL_GetPerformanceCounter()) / double(SDL_GetPerformanceFrequency());
}
static double (*s_now)() = performance_seconds;

void HostCommandSetClock(double (*now_seconds)()) { s_now = now_seconds ? now_seconds : performance_seconds; }

void HostCommandSetHooks(const HostCommandHooks* hooks) {
  if (hooks)
    s_hooks = *hooks;
  else
    memset(&s_hooks, 0, sizeof(s_hooks));
}

void HostCommandResetForTests() {
  g_turbo = g_paused = g_pause_dimmed = false;
  g_savestate_menu_hotkey = g_rewind_hotkey = g_open_launcher_hotkey = 0;
  g_config_dirty = false;
  g_win_flags = SDL_WINDOW_RESIZABLE;
  g_cursor = true;
  g_sdl_audio_mixer_volume.store(128);
  g_ppu_render_flags = 0;
  g_new_ppu = 0;
  g_ws_active = false;
  g_blend_frame = 0;
  g_reset_clock = false;
  g_overlay_modal = 0;
  g_game_offers_in_game_launcher = false;
  s_screenshot_taken = false;
  s_last_screenshot_time = 0.0;
  s_fullscreen_toggled_from = -1;
  s_fullscreen_choice = 1;
  HostCommandSetHooks(nullptr);
  HostCommandSetClock(nullptr);
}

int HostMixerVolumeFromPercent(int percent) {
  percent = int(ConfigSettingBounded(config_schema::kVolume, percent, 0));
  return (percent * 128 + 50) / 100;
}

uint32_t HostFullscreenFlags(int mode) {
  return mode == 2 ? uint32_t(SDL_WINDOW_FULLSCREEN) : mode == 1 ? uint32_t(SDL_WINDOW_FULLSCREEN_DESKTOP) : 0u;
}

void HostFullscreenChoose(int mode) {
  if (mode == 1 || mode == 2) s_fullscreen_choice = mode;
}

int HostFullscreenChoice() { return s_fullscreen_choice; }

void HostFullscreenToggled(int previous) { s_fullscreen_toggled_from = previous; }

bool HostFullscreenRefused() {
  if (s_fullscreen_toggled_from < 0) return false;
  g_config.Fullscreen = uint8_t(s_fullscreen_toggled_from);
  g_config_dirty = true;
  s_fullscreen_toggled_from = -1;
  return true;
}

void HostAfterLoadSteps() {
  if (s_hooks.after_load) s_hooks.after_load();
  if (s_hooks.frame_blend_reset) s_hooks.frame_blend_reset();
  g_blend_frame = 0;
  g_reset_clock = true;
}

static void change_volume(int delta) {
  g_config_dirty = true;
  int v = g_config.Volume + delta;
  g_config.Volume = int32_t(ConfigSettingBounded(config_schema::kVolume, v, 0));
  g_sdl_audio_mixer_volume.store(HostMixerVolumeFromPercent(g_config.Volume), std::memory_order_relaxed);
  snes_osd_note_volume(g_config.Volume);
}

static void screenshot() {
  double now = s_now();
  if (s_screenshot_taken && now - s_last_screenshot_time < 0.5) return;
  s_screenshot_taken = true;
  s_last_screenshot_time = now;
  // Only a back end that saves screenshots installs the hook: an OpenGL setting that fell back
  // to the SDL renderer at start has no one to take the picture.
  if (s_hooks.request_screenshot) {
    s_hooks.request_screenshot();  // the renderer says where the file went
  } else {
    fprintf(stderr, "Screenshots require OutputMethod = OpenGL in config.ini (shaders share the same limitation).\n");
    snes_osd_push("Screenshots require OutputMethod = OpenGL in config.ini", 4000);
  }
}

void HandleCommand(int command, bool pressed) {
  if (command == kCmdTurbo) {
    g_turbo = pressed;
    return;
  }
  if (!pressed) return;
  if (HostCommandIsLoad(command)) {
    // A state that is there but refused says why itself; a missing one is an empty slot.
    const int slot = command - kCmdLoadFirst;
    if (RtlSaveLoad(kRtlLoadSlot, slot))
      snes_savestate_osd_slot(slot, kSlotLoaded);
    else if (!snes_savestate_menu_slot_saved(slot))
      snes_savestate_osd_slot(slot, kSlotEmpty);
    HostAfterLoadSteps();
    return;
  }
  if (HostCommandIsSave(command)) {
    const int slot = command - kCmdSaveFirst;
    snes_savestate_osd_slot(slot, RtlSaveLoad(kRtlSaveSlot, slot) ? kSlotSaved : kSlotNotSaved);
    return;
  }
  switch (command) {
    case kCmdFullscreen: {
      // Back to a window from either kind; from a window into the kind the player chose last
      // (exclusive when they chose it), so that the setting stored at exit is what the window is.
      const bool full = (g_win_flags & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
      const int mode = full ? 0 : HostFullscreenChoice();
      const uint32_t wanted = HostFullscreenFlags(mode);
      const bool cursor = mode == 0;
      // A refused toggle changes nothing: not the window, not the setting stored at exit.
      if (s_hooks.apply_fullscreen && !s_hooks.apply_fullscreen(wanted, cursor)) break;
      const int previous = g_config.Fullscreen;
      g_win_flags = (g_win_flags & ~uint32_t(SDL_WINDOW_FULLSCREEN_DESKTOP)) | wanted;
      g_cursor = cursor;
      g_config_dirty = true;
      g_config.Fullscreen = uint8_t(mode);
      HostFullscreenToggled(previous);
      break;
    }
    // A bare key does these two; the player sees what it did.
    case kCmdReset:
      host_report_breadcrumb("console reset");
      RtlReset(1);
      HostAfterLoadSteps();
      snes_osd_push("Console reset", kCommandOsdMs);
      break;
    // Either key ends a pause; the loop shows the paused picture (PresentPausedFrame).
    case kCmdPause:
    case kCmdPauseDimmed:
      g_paused = !g_paused;
      g_pause_dimmed = g_paused && command == kCmdPauseDimmed;
      break;
    case kCmdWindowBigger:
      if (s_hooks.change_window_scale) s_hooks.change_window_scale(+1);
      break;
    case kCmdWindowSmaller:
      if (s_hooks.change_window_scale) s_hooks.change_window_scale(-1);
      break;
    case kCmdDisplayPerf: snes_osd_toggle_fps(); break;
    case kCmdToggleRenderer: {
      g_ppu_render_flags ^= kPpuRenderLayered;
      int bit = g_ppu_render_flags & kPpuRenderLayered;
      g_config.NewRenderer = uint8_t(bit);
      g_new_ppu = bit | (g_ws_active ? 1 : 0);
      printf("New renderer = %x\n", bit);
      snes_osd_push(bit ? "Renderer: optimised (the same key switches back)"
                        : "Renderer: reference (the same key switches back)",
                    kCommandOsdMs);
      break;
    }
    case kCmdToggleWidescreen:
      printf("Widescreen is a per-title presentation setting; see the launcher's Mods page.\n");
      break;
    case kCmdVolumeUp: change_volume(+5); break;
    case kCmdVolumeDown: change_volume(-5); break;
    case kCmdSaveStateMenu: g_savestate_menu_hotkey = 1; break;
    case kCmdRewind: g_rewind_hotkey = 1; break;
    case kCmdScreenshot: screenshot(); break;
    case kCmdOpenLauncher:
      if (g_game_offers_in_game_launcher) g_open_launcher_hotkey = 1;
      break;
    case kCmdToggleVSync:
      if (s_hooks.set_vsync) s_hooks.set_vsync(g_config.VSync == kVSyncOff ? kVSyncOn : kVSyncOff);
      break;
    case kCmdToggleFrameBlend:
      g_config_dirty = true;
      g_config.FrameBlend = g_config.FrameBlend ? 0 : 1;
      if (s_hooks.frame_blend_configure) s_hooks.frame_blend_configure();
      break;
    case kCmdToggleRunAhead:
      g_config_dirty = true;
      if (g_config.RunAhead < INT_MAX) g_config.RunAhead = g_config.RunAhead + 1 < 0 ? 0 : g_config.RunAhead + 1;
      snes_runahead_set_frames(g_config.RunAhead);
      break;
    default: break;
  }
}
