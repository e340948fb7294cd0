// host/host_loop_modal.cpp
//
// The keys a modal sees are kept from its own events rather than read from SDL's keyboard state
// once per pump: the state only tells what is held at the end of a pump, so a short press that
// began and ended between two pumps would be lost, and a press would count from the pump that
// happened to see it. At each event the target first gets the old word at the event's time (a
// repeat that fell due while it was held), then the new one.
//
// A key held for a hotkey (Alt+Return) is no pad key and no filmstrip key either; its release
// still ends the hotkey, which the caller does with the command ModalInputKey hands back.
#include "host/host_loop_modal.h"

#include <cstring>

#include "host/gamepad.h"
#include "host/host_commands.h"
#include "host/host_loop_keys.h"
#include "host/keybinds.h"
#include "host/tzk_config.h"
#include "runtime/snes_rewind.h"
#include "runtime/snes_savestate_menu.h"

namespace {

constexpr uint32_t kRepeatDelayMs = 350, kRepeatEveryMs = 90;

// Held for the signed difference of two SDL tick counts (they wrap after 49 days).
bool reached(uint32_t now, uint32_t deadline) { return int32_t(now - deadline) >= 0; }

// Player 1's pad keys of keybinds.ini drive the overlays whatever player 1's source: the player
// at the window has the keyboard, and the guest, which the source is for, is frozen.
uint32_t pad_now(const ModalInput* in, bool with_filmstrip_keys) {
  const uint8_t* keys = HostKeysPadState(in->keys);
  uint32_t pad = (g_pad_buttons & kPadPlayer1) | g_gamepad[0].stick | keybinds_read_player_runner(keys, 1);
  if (with_filmstrip_keys) {
    if (keys[SDL_SCANCODE_LEFT]) pad |= kPadLeft;
    if (keys[SDL_SCANCODE_RIGHT]) pad |= kPadRight;
    if (keys[SDL_SCANCODE_RETURN] || keys[SDL_SCANCODE_SPACE]) pad |= kPadA;
    if (keys[SDL_SCANCODE_ESCAPE]) pad |= kPadB;
  }
  return pad;
}

void hand_on(ModalInput* in, uint32_t time_ms) {
  // Event times come from SDL's queue and the pump's from SDL_GetTicks: never step back.
  if (!reached(time_ms, in->time_ms)) time_ms = in->time_ms;
  const uint32_t pad = pad_now(in, in->filmstrip_keys);
  if (pad != in->pad) in->target.feed(in->pad, time_ms);
  in->target.feed(pad, time_ms);
  in->pad = pad;
  in->time_ms = time_ms;
}

// ---- The filmstrip ----

struct RewindNav {
  uint32_t previous;
  int direction;  // the single direction held, or 0
  uint32_t next_ms;
};
RewindNav s_rewind;

void rewind_prime(uint32_t pad, uint32_t) { s_rewind = RewindNav{pad, 0, 0}; }

void rewind_feed(uint32_t pad, uint32_t now_ms) {
  const uint32_t fresh = pad & ~s_rewind.previous;
  s_rewind.previous = pad;
  if (fresh & kPadLeft) snes_rewind_step(-1);
  if (fresh & kPadRight) snes_rewind_step(+1);
  if (fresh & kPadA) snes_rewind_commit();
  if (fresh & kPadB) snes_rewind_close();
  const uint32_t held = pad & (kPadLeft | kPadRight);
  const int direction = held == kPadLeft ? -1 : held == kPadRight ? 1 : 0;
  if (direction != s_rewind.direction) {
    s_rewind.direction = direction;
    s_rewind.next_ms = now_ms + kRepeatDelayMs;
    return;
  }
  if (direction == 0 || !reached(now_ms, s_rewind.next_ms)) return;
  if (snes_rewind_is_open()) snes_rewind_step(direction);
  // As the browser does: deadlines follow one another, a stall starts them afresh.
  s_rewind.next_ms += kRepeatEveryMs;
  if (reached(now_ms, s_rewind.next_ms)) s_rewind.next_ms = now_ms + kRepeatEveryMs;
}

void menu_prime(uint32_t pad, uint32_t) { snes_savestate_menu_note_held(int(pad)); }
void menu_feed(uint32_t pad, uint32_t now_ms) { snes_savestate_menu_poll_nav(int(pad), now_ms); }

}  // namespace

const ModalTarget kSavestateMenuTarget = {menu_prime, menu_feed};
const ModalTarget kRewindTarget = {rewind_prime, rewind_feed};

void ModalInputBegin(ModalInput* in, const ModalTarget& target, bool filmstrip_keys, const uint8_t* keyboard_state,
                     uint32_t now_ms) {
  in->target = target;
  in->filmstrip_keys = filmstrip_keys;
  if (keyboard_state)
    memcpy(in->keys, keyboard_state, sizeof(in->keys));
  else
    memset(in->keys, 0, sizeof(in->keys));
  in->pad = pad_now(in, filmstrip_keys);
  in->time_ms = now_ms;
  target.prime(in->pad, now_ms);
}

int ModalInputKey(ModalInput* in, const SDL_KeyboardEvent& key) {
  const bool pressed = key.type == SDL_KEYDOWN;
  const bool repeat = key.repeat != 0;
  const int command = HostKeyEventCommand(key.keysym.scancode, key.keysym.sym, key.keysym.mod, pressed, repeat);
  if (key.keysym.scancode > 0 && key.keysym.scancode < SDL_NUM_SCANCODES) in->keys[key.keysym.scancode] = pressed;
  hand_on(in, key.timestamp);
  return command;
}

void ModalInputChanged(ModalInput* in, uint32_t time_ms) { hand_on(in, time_ms); }

void ModalInputPump(ModalInput* in, uint32_t now_ms) { hand_on(in, now_ms); }

uint32_t ModalInputHeld(const ModalInput* in) { return pad_now(in, false); }
