// host/host_loop.cpp
//
// One pass of the loop does at most one guest frame. Paced, a pass that finds no frame due sleeps
// until the next deadline and goes round again, so input is polled at least once per frame and
// the sleep never overshoots by more than a millisecond (SDL_Delay stops 0.5 ms early and the
// last 1.5 ms are spun). Unpaced (turbo, DisableFrameDelay) every pass runs and presents a frame
// and the clock is reset after it, so leaving turbo does not start with a backlog.
//
// The emulation thread is marked as the audio producer only while it runs one paced frame with
// an open device: only then may its outermost audio-lock release wait for the audio thread. In
// turbo, unpaced runs, modals and while paused it must never wait for sound.
//
// The modal overlays freeze the guest and pump their own small loop; when one closes, the buttons
// still held are withheld from the guest until released, so that the button that closed the
// overlay does not also reach the game.
//
// HostLoopRun is the list of a pass's steps, one function each, in their order. The developer
// self-tests act at fixed places of it, reached only through their hook record (host/host_script.h).
#include "host/host_loop.h"
#include "host/host_notices.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "engine/common_cpu_infra.h"
#include "engine/cpu_state.h"
#include "host/game_host.h"
#include "host/crc32.h"
#include "host/gamepad.h"
#include "host/host_audio.h"
#include "host/host_commands.h"
#include "host/host_env.h"
#include "host/host_frame.h"
#include "host/host_loop_keys.h"
#include "host/host_loop_modal.h"
#include "host/host_main.h"
#include "host/host_profile.h"
#include "host/host_renderer.h"
#include "host/host_script.h"
#include "host/keybinds.h"
#include "host/launcher_handoff.h"
#include "host/tzk_config.h"
#include "host/tzk_keymap.h"
#include "runtime/common_rtl.h"
#include "runtime/diagnostics/host_report.h"
#include "runtime/snes_osd.h"
#include "runtime/snes_rewind.h"
#include "runtime/save_slots.h"
#include "runtime/snes_savestate_menu.h"
#include "runtime/rtl_machine.h"
#include "runtime/rtl_audio_output.h"
#include "runtime/snes_runahead.h"
#include "snes/ppu.h"
#include "snes/snes.h"

uint32_t g_input_state = 0;
uint16_t g_seat_keys[8];
uint32_t g_overlay_release_mask = 0;
uint64_t g_state_generation = 0;
HostClock g_clock;

namespace {

struct LoopState {
  bool running;
  const char* exit_reason;
  uint32_t frame_counter;
  uint64_t presentations;
  double start_time;
  double frozen_seconds;  // of the passes in which the guest could not run: paused or in a modal
  double start_cpu;
  double presentation_hz;
  double last_rate_check;
  double last_now;
  bool audio_paused;  // as the device was last told
  bool turbo;         // as the audio output was last told
  long run_frames;    // 0: no limit
  FILE* state_trace;
};
LoopState s_loop;

// Every hook set, each doing nothing: the loop without developer self-tests.
const ScriptSelftestHooks kNoSelftests = {[](long) {}, [](long) {}, [](long) {}, [](long) { return false; },
                                          [](int) {}};
const ScriptSelftestHooks* s_selftests = &kNoSelftests;

double process_cpu_seconds() {
  timespec ts;
  if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts) != 0) return -1.0;
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// The display's refresh rate, through the game's hook when it has one; else the guest rate.
double presentation_rate() {
  if (!g_game || !g_game->refresh_rate) return g_simulation_hz;
  double display = 60.0;
  SDL_DisplayMode mode;
  int index = g_window ? SDL_GetWindowDisplayIndex(g_window) : -1;
  if (index >= 0 && SDL_GetCurrentDisplayMode(index, &mode) == 0 && mode.refresh_rate > 0)
    display = mode.refresh_rate;
  double rate = g_game->refresh_rate(display);
  return rate > 0.0 ? rate : g_simulation_hz;
}

void stop(const char* reason) {
  s_loop.running = false;
  s_loop.exit_reason = reason;
}

uint32_t stick_byte(int slot) { return g_gamepad[slot].stick; }

// The pad bits a modal reads: keyboard, controllers and the seat-0 stick.
uint32_t held_pad_bits() { return g_input_state | g_pad_buttons | stick_byte(0); }

// What a key's command does outside the modals, and inside them for a release. A key is a pad
// button only through keybinds.ini, read from the keyboard state each pass (read_keyboard_pads);
// the key map holds hotkeys alone.
void dispatch_key_command(int command, bool pressed) {
  if (command == kCmdNull || HostCommandIsPadButton(command)) return;
  HandleCommand(command, pressed);
}

// A key event of another window is not the game's: closing the in-game launcher's window sends
// a release of every key still held, addressed to it, and that release would end the hold on a
// chord still down (HostKeysHoldUntilReleased) just before the game's window, given the keyboard
// back, reports the same keys pressed afresh.
bool for_another_window(const SDL_KeyboardEvent& key) {
  return g_window && key.windowID != 0 && key.windowID != SDL_GetWindowID(g_window);
}

void handle_key(const SDL_KeyboardEvent& key, bool pressed) {
  if (for_another_window(key)) return;
  dispatch_key_command(
      HostKeyEventCommand(key.keysym.scancode, key.keysym.sym, key.keysym.mod, pressed, key.repeat != 0), pressed);
}

bool window_fullscreen() {
  return g_window && (SDL_GetWindowFlags(g_window) & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_FULLSCREEN_DESKTOP));
}

void poll_events() {
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    if (HandleDeviceEvent(&event)) continue;
    switch (event.type) {
      case SDL_QUIT: stop("SDL_QUIT event"); break;
      case SDL_KEYDOWN: handle_key(event.key, true); break;
      case SDL_KEYUP: handle_key(event.key, false); break;
      case SDL_MOUSEBUTTONDOWN:
        if (event.button.button == SDL_BUTTON_LEFT && event.button.clicks == 2 && (SDL_GetModState() & KMOD_SHIFT) &&
            !window_fullscreen() && g_window) {
          g_win_flags ^= SDL_WINDOW_BORDERLESS;
          SDL_SetWindowBordered(g_window, (g_win_flags & SDL_WINDOW_BORDERLESS) ? SDL_FALSE : SDL_TRUE);
        }
        break;
      case SDL_MOUSEWHEEL:
        if ((SDL_GetModState() & KMOD_CTRL) && g_window && event.wheel.y != 0 &&
            !(SDL_GetWindowFlags(g_window) & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_FULLSCREEN_DESKTOP |
                                              SDL_WINDOW_MINIMIZED | SDL_WINDOW_MAXIMIZED)))
          ChangeWindowScale(event.wheel.y > 0 ? 1 : -1);
        break;
      default: break;
    }
  }
}

void wait_until(double deadline) {
  for (;;) {
    double remaining_ms = (deadline - HostNowSeconds()) * 1000.0;
    if (remaining_ms <= 0.0) return;
    SDL_Delay(remaining_ms > 1.5 ? Uint32(remaining_ms - 0.5) : 0);
  }
}

void present_frame(double now) {
  DrawPpuFrameWithPerf();
  s_loop.presentations++;
  snes_host_clock_presentation_done(&g_clock, now);
}

void reset_clock(double now) { snes_host_clock_reset(&g_clock, now, g_simulation_hz, s_loop.presentation_hz); }

void modal_begin() {
  g_overlay_modal = 1;
  HostAudioPause(true);
}

// held: the pad buttons the modal's own input holds (its keyboard pad included). The keys held
// now act again only once released: the chord that opened the modal, still down, must not open
// it again.
void modal_end(uint32_t held) {
  g_overlay_modal = 0;
  HostAudioReset();
  HostAudioPause(g_paused);
  g_overlay_release_mask |= held_pad_bits() | held;
  HostKeysHoldUntilReleased(SDL_GetKeyboardState(nullptr));
}

// A modal's loop until it closes: its events into its input (a key release also ends what the
// press began, the commands of held keys included), the frozen frame every 8 ms. typed gets
// every key press (the browser's digits and Escape); close ends the modal when the window does.
uint32_t run_modal(ModalInput* input, int (*is_open)(), void (*close)(), void (*typed)(const SDL_KeyboardEvent&)) {
  uint32_t pumps = 0;
  while (is_open() && s_loop.running) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
      if (HandleDeviceEvent(&event)) {
        ModalInputChanged(input, event.common.timestamp);
        continue;
      }
      if (event.type == SDL_QUIT) {
        stop("SDL_QUIT event");
        close();
      } else if (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP) {
        const int command = ModalInputKey(input, event.key);
        if (event.type == SDL_KEYUP)
          dispatch_key_command(command, false);
        else if (typed)
          typed(event.key);
      }
    }
    ModalInputPump(input, SDL_GetTicks());
    RendererWatchWindowSize(HostNowSeconds());
    s_selftests->modal_pump(int(pumps));
    PresentFrozenWithOverlay();
    SDL_Delay(8);
    pumps++;
  }
  return pumps;
}

void rewind_modal() {
  host_report_breadcrumb(
      "rewind filmstrip OPEN - guest frozen until it closes (pad B, or Escape; Left/Right scrub, A or Enter commits)");
  modal_begin();
  ModalInput input;
  ModalInputBegin(&input, kRewindTarget, true, SDL_GetKeyboardState(nullptr), SDL_GetTicks());
  const uint32_t pumps = run_modal(&input, snes_rewind_is_open, snes_rewind_close, nullptr);
  modal_end(ModalInputHeld(&input));
  g_state_generation = RtlStateGeneration();
  host_report_breadcrumb("rewind filmstrip CLOSED after %u pumps - guest resuming", pumps);
  HostAfterLoadSteps();
}

// Player 1's keys for the pad's A, X and B (rows 0, 2 and 1 of keybinds.ini), which drive the
// browser, and the slot Autosave writes at every quit, as the browser names them.
void tell_browser_keys_and_autosave() {
  const char* names[3] = {nullptr, nullptr, nullptr};
  const int rows[3] = {0, 2, 1};
  for (int i = 0; i < 3; i++) {
    const int32_t code = keybinds_file_get(0, rows[i]);
    names[i] = code > 0 && code < SDL_NUM_SCANCODES ? SDL_GetScancodeName(SDL_Scancode(code)) : nullptr;
  }
  snes_savestate_menu_set_keys(names[0], names[1], names[2]);
  snes_savestate_menu_set_autosave_slot(g_config.Autosave ? 0 : -1);
}

void savestate_modal() {
  host_report_breadcrumb("save-state browser OPEN - guest frozen until it closes (pad B, or Escape/Backspace on the keyboard)");
  tell_browser_keys_and_autosave();
  modal_begin();
  ModalInput input;
  ModalInputBegin(&input, kSavestateMenuTarget, false, SDL_GetKeyboardState(nullptr), SDL_GetTicks());
  const uint32_t pumps = run_modal(&input, snes_savestate_menu_is_open, snes_savestate_menu_close,
                                   [](const SDL_KeyboardEvent& key) { snes_savestate_menu_handle_key(key.keysym.sym, key.repeat); });
  modal_end(ModalInputHeld(&input));
  host_report_breadcrumb("save-state browser CLOSED after %u pumps - guest resuming", pumps);
  HostAfterLoadSteps();
}

void write_state_trace() {
  if (!s_loop.state_trace) return;
  const CpuState& c = g_cpu;
  fprintf(s_loop.state_trace, "%u,%08x,%04x,%04x,%04x,%04x,%04x,%02x,%02x,%02x\n", s_loop.frame_counter,
          crc32_compute(g_ram, sizeof(g_ram)), c.a, c.x, c.y, c.sp, c.dp, c.db, c.pb, c.p);
}

void note_frame_for_features() {
  if (!g_ppu || !g_ppu->target.pixels) return;
  const int width = g_game && g_game->widescreen ? g_snes_width : 256;
  snes_savestate_menu_note_frame(g_my_pixels, width, g_snes_height);
  snes_rewind_note_framebuffer(g_my_pixels, width, g_snes_height);
}

// ---- The steps of a pass, in their order ----

// A state was loaded or the console reset since the last pass: the sound goes on from the new
// state, and the rewind ring starts over from it.
void follow_state_changes() {
  if (RtlStateGeneration() == g_state_generation) return;
  HostAudioReset();
  snes_rewind_shutdown();
  snes_rewind_configure();
  g_state_generation = RtlStateGeneration();
}

// Keys, controllers, the mouse and quitting; false when the loop is to stop.
bool poll_input_events() {
  const double t = HostProfileStart();
  poll_events();
  HostProfileStop(kStageEventPump, t);
  if (!s_loop.running) return false;
  RendererWatchWindowSize(HostNowSeconds());
  HostNoticesTick();
  return true;
}

// The audio device and the OSD's mark follow the pause, and the audio output the turbo.
void follow_pause_and_turbo() {
  snes_osd_set_paused(g_paused ? 1 : 0);
  if (g_paused != s_loop.audio_paused && g_audio_device) {
    HostAudioPause(g_paused);
    s_loop.audio_paused = g_paused;
  }
  if (g_turbo != s_loop.turbo) {
    RtlAudioSetFastForward(g_turbo);
    s_loop.turbo = g_turbo;
  }
}

// Paused, with none of the modal hotkeys pending: this pass shows the paused picture and idles
// (the hotkeys still open the in-game launcher and the overlays while paused).
bool idle_while_paused() {
  const bool modal_hotkey = g_open_launcher_hotkey || g_rewind_hotkey || g_savestate_menu_hotkey;
  if (!g_paused || modal_hotkey) return false;
  PresentPausedFrame(g_pause_dimmed);
  reset_clock(HostNowSeconds());
  SDL_Delay(16);
  return true;
}

// A direction pressed on the keyboard overrides the stick of the same player's seat.
void let_keyboard_directions_win() {
  if (g_input_state & kPadDirections) g_gamepad[0].stick = 0;
  if (g_input_state & uint32_t(kPadDirections) << 12) g_gamepad[1].stick = 0;
}

struct Pacing {
  double now;               // the time the pass paces by
  bool paced;               // frames follow the clock (not in turbo, not with DisableFrameDelay)
  bool presentation_paced;  // presentations follow a rate of their own (the game's refresh hook)
};

// The clock after a stall, a change of the display's rate or a requested reset.
Pacing keep_pace() {
  const double now = HostNowSeconds();
  if (now - s_loop.last_now > 0.05) g_reset_clock = true;  // stalled: no burst of catch-up frames
  s_loop.last_now = now;
  Pacing pacing;
  pacing.now = now;
  pacing.paced = !g_turbo && !g_config.DisableFrameDelay;
  pacing.presentation_paced = pacing.paced && HostRefreshHookActive();
  if (now - s_loop.last_rate_check >= 0.25) {
    s_loop.last_rate_check = now;
    double rate = presentation_rate();
    if (rate != s_loop.presentation_hz) {
      s_loop.presentation_hz = rate;
      g_clock.presentation_hz = rate;
      g_clock.next_presentation = now;
    }
  }
  if (g_reset_clock) {
    reset_clock(now);
    g_reset_clock = false;
  }
  return pacing;
}

// Paced and no frame due yet: presents when presentation has its own pace and is due, then sleeps
// until the next deadline. True when the pass ends here.
bool wait_unless_frame_due(const Pacing& pacing) {
  const double now = pacing.now;
  if (!pacing.paced || snes_host_clock_simulation_due(&g_clock, now)) return false;
  const double t = HostProfileStart();
  double deadline = g_clock.next_simulation;
  if (pacing.presentation_paced) {
    if (snes_host_clock_presentation_due(&g_clock, now)) {
      g_present_alpha = snes_host_clock_alpha(&g_clock, now);
      present_frame(now);
    }
    deadline = snes_host_clock_next_deadline(&g_clock);
  }
  wait_until(deadline);
  HostProfileStop(kStageDeadlineWait, t);
  return true;
}

// The pads of the players on the keyboard, from its state and keybinds.ini.
void read_keyboard_pads() {
  // Keys held for a hotkey (Alt+Return's Return) are not pad keys until they are released.
  const uint8_t* keys = HostKeysPadState(SDL_GetKeyboardState(nullptr));
  uint32_t p1 = g_config.SourceP[0] == 1 ? keybinds_read_player_runner(keys, 1) : 0;
  uint32_t p2 = g_config.SourceP[1] == 1 ? keybinds_read_player_runner(keys, 2) : 0;
  g_input_state = p1 | p2 << 12;
  for (int seat = 2; seat < 8; seat++)
    g_seat_keys[seat] = g_config.SourceP[seat] == 1 ? keybinds_read_player_runner(keys, seat + 1) : 0;
}

struct GuestPads {
  uint32_t player1_2;    // what the guest may see of players 1 and 2 (seat 1's stick aside)
  uint32_t seat1_stick;  // player 2's stick directions, in player 2's bits
};

// What the guest gets of players 1 and 2: the save-state menu takes its own chord away, and a
// button held when a modal closed stays withheld until it is released.
GuestPads filter_guest_input() {
  GuestPads pads;
  pads.player1_2 = snes_savestate_menu_filter_guest_input(held_pad_bits());
  g_overlay_release_mask &= pads.player1_2;
  pads.seat1_stick = stick_byte(1) << 12;
  return pads;
}

// The in-game launcher, the rewind filmstrip and the save-state browser, when a hotkey, a pad
// gesture or a self-test asks for one and no other is open. True when one ran: the pass then
// runs no frame.
bool serve_modal_requests(long frame, GuestPads* pads) {
  const bool overlay_open = snes_rewind_is_open() || snes_savestate_menu_is_open();
  if (g_game_offers_in_game_launcher) {
    const bool gesture = PadGestureFires(&g_launcher_gesture, uint16_t(held_pad_bits()), g_gamepad[0].held);
    const bool selftest = !overlay_open && s_selftests->opens_launcher(frame);
    if ((selftest || g_open_launcher_hotkey || gesture) && !overlay_open) {
      g_open_launcher_hotkey = 0;
      RunInGameLauncher(&s_loop.running, &s_loop.exit_reason);
      return true;
    }
  }
  g_open_launcher_hotkey = 0;
  const bool rewind_gesture = !g_paused && PadGestureFires(&g_rewind_gesture, uint16_t(held_pad_bits()),
                                                           g_gamepad[0].held);
  if ((g_rewind_hotkey || rewind_gesture) && !overlay_open && snes_rewind_open()) {
    g_rewind_hotkey = 0;
    rewind_modal();
    return true;
  }
  pads->player1_2 &= ~g_overlay_release_mask;
  g_rewind_hotkey = 0;
  if (!g_paused) snes_savestate_menu_poll_open(pads->player1_2);
  if (g_savestate_menu_hotkey) {
    g_savestate_menu_hotkey = 0;
    if (!snes_savestate_menu_is_open()) snes_savestate_menu_poll_open(kPadSaveStateMenuChord);
  }
  if (!snes_savestate_menu_is_open()) return false;
  savestate_modal();
  return true;
}

// Players 3-8 do not travel in the input word: each seat's keys, controller and stick go to the
// console before the frame.
void set_players_3_to_8() {
  const int seats = HostPadSeatCount(g_game ? g_game->players : 2, RtlPlayerCount());
  for (int seat = 2; seat < seats; seat++)
    RtlSetPadState(seat, uint32_t(g_seat_keys[seat] | g_seat_pad[seat] | stick_byte(seat)));
}

struct SimulatedFrame {
  bool ran_ahead;  // run-ahead ran and drew it
  double began;    // when the frame began (after the game's before-frame hook)
};

// One guest frame with the input word of players 1 and 2, through run-ahead unless in turbo; then
// the script's force-pokes and the on-screen display's frame count.
SimulatedFrame run_guest_frame(const Pacing& pacing, uint32_t buttons) {
  if (g_game && g_game->before_frame) g_game->before_frame();
  SimulatedFrame ran = {};
  ran.began = HostNowSeconds();
  HostSetAudioProducer(pacing.paced && g_audio_device != 0);
  const uint32_t word = HostGuestInputWord(buttons);
  const double t = HostProfileStart();
  if (g_turbo) {
    RtlRunFrame(word);
  } else {
    ran.ran_ahead = snes_runahead_run_frame(word) != 0;
    if (!ran.ran_ahead) RtlRunFrame(word);
  }
  HostProfileStop(kStageGuest, t);
  ScriptApplyForcePokes();
  snes_osd_note_frame();
  return ran;
}

// The frame number, the game's statistics hook and the run's milestones.
void count_frame(const SimulatedFrame& ran) {
  s_loop.frame_counter++;
  g_present_frame = s_loop.frame_counter;
  if (g_game && g_game->frame_stats) {
    const double t = HostProfileStart();
    GameHostFrameStats stats = {s_loop.frame_counter, HostNowSeconds() - s_loop.start_time,
                                HostNowSeconds() - ran.began, int(RtlAudioOutputRate())};
    g_game->frame_stats(&stats);
    HostProfileStop(kStageGameHook, t);
  }
  if (s_loop.frame_counter == 1) host_report_breadcrumb("first frame simulated");
  if (s_loop.frame_counter % 3600 == 0) host_report_breadcrumb("heartbeat: frame=%u", s_loop.frame_counter);
}

// The picture of the frame, unless run-ahead already drew it; in turbo only every sixteenth frame
// is drawn. Either way the step's frame is then noted for the save-state menu and rewind: with
// run-ahead the picture is the one to be shown and the machine is back at the real frame, so
// neither a thumbnail nor a rewind snapshot ever comes from a speculative frame. True when the
// frame is not to be shown.
bool draw_frame(const SimulatedFrame& ran) {
  const bool skip_draw = g_turbo && s_loop.frame_counter % 16 != 0;
  if (g_snes) g_snes->frame_skip = skip_draw ? 1 : 0;
  snes_osd_set_turbo(g_turbo ? 1 : 0);
  if (!ran.ran_ahead) {
    const double t = HostProfileStart();
    PreparePpuFrame();
    if (g_game && g_game->post_frame) g_game->post_frame(s_loop.frame_counter);
    // A frame turbo does not show is not drawn either: drawing is a good part of a frame's cost.
    if (!skip_draw && g_rtl_game_info && g_rtl_game_info->draw_ppu_frame) g_rtl_game_info->draw_ppu_frame();
    if (g_game && g_game->frame_dump) g_game->frame_dump(g_my_pixels, s_loop.frame_counter);
    HostProfileStop(kStageRasterCapture, t);
  }
  note_frame_for_features();
  snes_rewind_note_frame();
  HostSetAudioProducer(false);
  return skip_draw;
}

// The state trace's row, and the next frame's deadline (unpaced: the clock starts from now); the
// time it scheduled from.
double schedule_next_frame(const Pacing& pacing) {
  const double t = HostProfileStart();
  write_state_trace();
  HostProfileStop(kStageStateTrace, t);
  const double now = HostNowSeconds();
  if (pacing.paced) {
    const bool on_schedule = g_game && g_game->frame_paced && g_game->frame_paced() != 0;
    snes_host_clock_simulation_done(&g_clock, now, on_schedule, RtlLastFramePeriods());
  } else {
    reset_clock(now);
  }
  return now;
}

// Every frame at once, or, when presentation has its own pace, when one is due (blended by how far
// the next frame is).
void present_when_due(const Pacing& pacing, double now) {
  if (!pacing.presentation_paced) {
    g_present_alpha = 1.0;
    present_frame(now);
  } else if (snes_host_clock_presentation_due(&g_clock, now)) {
    g_present_alpha = g_clock.presentation_hz == g_clock.simulation_hz ? 1.0 : snes_host_clock_alpha(&g_clock, now);
    present_frame(now);
  }
}

HostLoopResult finish_loop() {
  HostLoopResult result;
  double end_time = HostNowSeconds();
  double end_cpu = process_cpu_seconds();
  result.exit_reason = s_loop.exit_reason;
  result.frames = s_loop.frame_counter;
  result.presentations = s_loop.presentations;
  result.seconds = end_time - s_loop.start_time;
  result.frozen_seconds = s_loop.frozen_seconds < result.seconds ? s_loop.frozen_seconds : result.seconds;
  result.cpu_seconds = s_loop.start_cpu < 0 || end_cpu < 0 || end_cpu < s_loop.start_cpu ? -1.0 : end_cpu - s_loop.start_cpu;
  if (s_loop.state_trace) fclose(s_loop.state_trace);
  s_loop.state_trace = nullptr;
  HostProfileFinish(s_loop.frame_counter, s_loop.presentations);
  return result;
}

}  // namespace

uint32_t HostGuestInputWord(uint32_t buttons) {
  constexpr uint32_t kPlayer1Connected = 1u << 30, kPlayer2Connected = 1u << 31;
  uint32_t word = buttons & (kPadPlayer1 | kPadPlayer1 << 12);  // bits 24-29 stay clear
  if (g_config.SourceP[0] == 1 || g_gamepad[0].instance_id >= 0 || (g_script_controllers & 1)) word |= kPlayer1Connected;
  if (g_config.SourceP[1] == 1 || g_gamepad[1].instance_id >= 0 || (g_script_controllers & 2)) word |= kPlayer2Connected;
  return word;
}

int HostPadSeatCount(int descriptor_players, int runtime_players) {
  int n = descriptor_players < 2 ? 2 : descriptor_players > 8 ? 8 : descriptor_players;
  if (runtime_players < n) n = runtime_players < 2 ? 2 : runtime_players;
  return n;
}

void HostLoopPrepare(const ScriptSelftestHooks* selftests) {
  RtlEnableExtendedFrameTiming();
  s_loop = LoopState{};
  s_loop.running = true;
  s_loop.exit_reason = "loop ended";
  s_loop.audio_paused = true;  // the device opens paused; the first pass resumes it
  snes_runahead_set_capture(RunaheadCapture, &s_loop.frame_counter);
  if (const char* frames = HostGetenv("RUN_FRAMES")) s_loop.run_frames = strtol(frames, nullptr, 10);
  if (const char* trace = HostGetenv("STATE_TRACE")) {
    s_loop.state_trace = fopen(trace, "w");
    if (!s_loop.state_trace) fprintf(stderr, "[main] cannot open the state trace %s\n", trace);
  }
  HostProfileConfigure();
  s_selftests = selftests ? selftests : &kNoSelftests;
  s_loop.start_time = HostNowSeconds();
  s_loop.start_cpu = process_cpu_seconds();
  s_loop.presentation_hz = presentation_rate();
  s_loop.last_rate_check = s_loop.last_now = s_loop.start_time;
  reset_clock(s_loop.start_time);
  snes_rewind_configure();
  if (HostGetenvLong("OSD_FPS", 0) != 0 || g_config.DisplayPerfInTitle) snes_osd_set_fps_visible(1);
  g_state_generation = RtlStateGeneration();
  snes_savestate_menu_set_compose(ComposeStateThumbnail);
  // A state saved outside the browser (the Save keys, the autosave at exit) gets its thumbnail
  // as the browser's own saves do.
  RtlSetSlotSavedHook([](int slot, const char*) { snes_savestate_menu_note_slot_saved(slot); });
  host_report_breadcrumb("entering main loop");
}

HostLoopResult HostLoopRun() {
  while (s_loop.running) {
    const double pass_began = HostNowSeconds();
    const long frame = long(s_loop.frame_counter) + 1;  // the frame this pass may run
    HostProfileFrameBegin(s_loop.frame_counter + 1);
    follow_state_changes();
    host_report_crash_test_tick();
    if (!poll_input_events()) continue;
    s_selftests->after_events(frame);
    follow_pause_and_turbo();
    if (idle_while_paused()) {
      s_loop.frozen_seconds += HostNowSeconds() - pass_began;
      continue;
    }
    let_keyboard_directions_win();
    const Pacing pacing = keep_pace();
    if (wait_unless_frame_due(pacing)) continue;
    read_keyboard_pads();
    s_selftests->after_keyboard(frame);
    GuestPads pads = filter_guest_input();
    s_selftests->after_input_filter(frame);
    if (serve_modal_requests(frame, &pads) || g_paused) {  // the guest does not advance
      s_loop.frozen_seconds += HostNowSeconds() - pass_began;
      continue;
    }
    const int script = TickScript();
    if (g_script_quit) {
      stop(g_script_failed ? "script until timed out" : "script quit");
      continue;
    }
    set_players_3_to_8();
    const SimulatedFrame ran = run_guest_frame(pacing, pads.player1_2 | pads.seat1_stick | uint32_t(script));
    count_frame(ran);
    const bool skip_draw = draw_frame(ran);
    const double scheduled_at = schedule_next_frame(pacing);
    if (!skip_draw) present_when_due(pacing, scheduled_at);
    if (s_loop.run_frames > 0 && long(s_loop.frame_counter) >= s_loop.run_frames) stop("RUN_FRAMES reached");
  }
  return finish_loop();
}

uint32_t HostLoopHeldButtons() { return held_pad_bits(); }
