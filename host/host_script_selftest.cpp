// host/host_script_selftest.cpp
//
// The developer self-tests of the main loop. They read their switches once, when the loop is set
// up, and act at the frame each names; the loop knows them only as the hooks of
// ScriptSelftestHooks, so that a pass reads as its steps. The overlay self-tests pump the
// save-state browser here, outside its modal loop, the way that loop would; the virtual
// controller's test goes through the real path instead (SDL events, the gamepad map, the pad
// gesture, the modal loop), with OverlaySelftestPadTick pressing its buttons from inside the
// modals.
#include <SDL.h>

#include <cstdio>

#include "host/gamepad.h"
#include "host/host_commands.h"
#include "host/host_env.h"
#include "host/host_frame.h"
#include "host/host_script.h"
#include "runtime/snes_savestate_menu.h"

namespace {

struct Frames {
  long volume_demo;
  long overlay;
  long overlay_loadat;
  long pad;
  long launcher;
};
Frames s_frames;

bool at(long named, long frame) { return named > 0 && frame == named; }

// ---- The virtual controller ----

void pad_tick(long frame) {
  if (!g_selftest_pad || s_frames.pad <= 0) return;
  const long n = s_frames.pad;
  if (frame == n || frame == n + 60) {
    g_selftest_pad_phase = frame == n ? 1 : 2;
    // Select+R opens the browser, Select+R3 the filmstrip (the rewind gesture's default).
    SDL_JoystickSetVirtualButton(g_selftest_pad, SDL_CONTROLLER_BUTTON_BACK, 1);
    SDL_JoystickSetVirtualButton(g_selftest_pad,
                                 frame == n ? SDL_CONTROLLER_BUTTON_RIGHTSHOULDER : SDL_CONTROLLER_BUTTON_RIGHTSTICK, 1);
  } else {
    for (int b = 0; b < SDL_CONTROLLER_BUTTON_DPAD_RIGHT + 1; b++) SDL_JoystickSetVirtualButton(g_selftest_pad, b, 0);
  }
  if (frame == n + 120) {
    g_selftest_pad_phase = 0;
    const char* missing = !(g_selftest_pad_opened & 2) ? "the save-state browser"
                          : !(g_selftest_pad_opened & 4) ? "the rewind filmstrip"
                                                         : nullptr;
    if (missing) fprintf(stderr, "[overlay_selftest_pad] FAIL: %s never opened from the pad gesture\n", missing);
    fprintf(stderr, "[overlay_selftest_pad] %s\n",
            !missing && !g_selftest_pad_failed ? "ok: browser and rewind both opened and closed from the pad" : "FAIL");
  }
}

// ---- The save-state browser ----

// Pumps the open browser as its modal would, pressing the given pad bits at one pump.
void pump_browser(int pumps, int press_at, uint32_t press) {
  for (int i = 0; i < pumps && snes_savestate_menu_is_open(); i++) {
    snes_savestate_menu_poll_nav(i == press_at ? int(press) : 0, SDL_GetTicks() + uint32_t(i) * 100);
    PresentFrozenWithOverlay();
  }
}

void open_browser() {
  snes_savestate_menu_poll_open(0);  // a fresh press: nothing held before
  snes_savestate_menu_poll_open(kPadSaveStateMenuChord);
}

void overlay_selftest(long frame) {
  fprintf(stderr, "[overlay_selftest] opening save-state browser at frame %ld\n", frame);
  open_browser();
  if (!snes_savestate_menu_is_open()) {
    fprintf(stderr, "[overlay_selftest] FAILED: gesture did not open it\n");
    return;
  }
  pump_browser(30, -1, 0);
  if (HostGetenv("OVERLAY_SELFTEST_SAVEONLY") || HostGetenv("OVERLAY_SELFTEST_SAVELOAD")) {
    pump_browser(4, 1, kPadX);  // the browser's save
    fprintf(stderr, "[overlay_selftest] save issued\n");
  }
  if (HostGetenv("OVERLAY_SELFTEST_SAVELOAD")) {
    pump_browser(4, 1, kPadA);  // its load
    fprintf(stderr, "[overlay_selftest] load issued\n");
  }
  snes_savestate_menu_close();
  fprintf(stderr, "[overlay_selftest] pumped 30 present passes, closed: %s\n",
          snes_savestate_menu_is_open() ? "STILL OPEN" : "ok");
  HostAfterLoadSteps();
}

void overlay_loadat(long frame) {
  fprintf(stderr, "[overlay_selftest] loading the state saved earlier, at frame %ld\n", frame);
  open_browser();
  pump_browser(4, 1, kPadA);
  fprintf(stderr, "[overlay_selftest] load issued\n");
  snes_savestate_menu_close();
  HostAfterLoadSteps();
}

// ---- The hooks ----

void after_events(long frame) {
  pad_tick(frame);
  if (at(s_frames.volume_demo, frame)) {
    s_frames.volume_demo = 0;
    HandleCommand(kCmdVolumeDown, true);
  }
}

void after_keyboard(long frame) {
  if (at(s_frames.overlay_loadat, frame)) overlay_loadat(frame);
}

void after_input_filter(long frame) {
  if (at(s_frames.overlay, frame)) overlay_selftest(frame);
}

bool opens_launcher(long frame) {
  if (!at(s_frames.launcher, frame)) return false;
  fprintf(stderr, "[ingame_launcher_selftest] opening the launcher at frame %ld\n", frame);
  // Once: a pass that opens the launcher runs no frame, so the next pass has the same frame
  // number and would open it again, for ever.
  s_frames.launcher = 0;
  return true;
}

const ScriptSelftestHooks kHooks = {after_events, after_keyboard, after_input_filter, opens_launcher,
                                    OverlaySelftestPadTick};

}  // namespace

const ScriptSelftestHooks* ScriptSelftestsConfigure() {
  s_frames.volume_demo = HostGetenvLong("VOLUME_DEMO", 0);
  s_frames.overlay = HostGetenvLong("OVERLAY_SELFTEST", 0);
  s_frames.overlay_loadat = HostGetenvLong("OVERLAY_SELFTEST_LOADAT", 0);
  s_frames.pad = HostGetenvLong("OVERLAY_SELFTEST_PAD", 0);
  s_frames.launcher = HostGetenvLong("INGAME_LAUNCHER_SELFTEST", 0);
  return &kHooks;
}

void ScriptSelftestAttachPad() {
  if (HostGetenv("OVERLAY_SELFTEST_PAD"))
    fprintf(stderr, "[overlay_selftest_pad] virtual gamepad %s\n", GamepadSelftestAttach() ? "attached" : "FAILED to attach");
}
