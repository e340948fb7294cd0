// host/host_loop_keys.cpp
//
// The meaning of a key is taken at its press and kept by scancode, the way a controller button
// keeps the command it started: the modifiers may change while the key is held, and a fresh
// lookup at the release (or at each repeat) would then find another command, such as Start for a
// Return whose Alt was let go first.
//
// A key still held when a modal closes was pressed for the modal's sake (the chord that opened
// it, the key that closed it): its repeats, and the fresh press SDL reports when the window gets
// the keyboard back from the launcher's, would otherwise act again at once, as Ctrl+L held past
// RESUME opened the in-game launcher a second time. Such a key stands for nothing until its
// release.
#include "host/host_loop_keys.h"

#include <SDL.h>

#include <cstring>

#include "host/tzk_keymap.h"

namespace {

struct KeyPress {
  bool held;
  uint16_t command;
};

KeyPress s_keys[SDL_NUM_SCANCODES];
// Keys that were held as a modal closed: nobody's until released (HostKeysHoldUntilReleased).
bool s_latched[SDL_NUM_SCANCODES];
int s_hotkeys_held = 0;  // keys held for a hotkey, so the common case needs no copy
uint8_t s_pad_state[SDL_NUM_SCANCODES];

bool is_hotkey(int command) { return command != 0 && !HostCommandIsPadButton(command); }

void forget(KeyPress* key) {
  if (key->held && is_hotkey(key->command)) s_hotkeys_held--;
  *key = KeyPress{false, 0};
}

}  // namespace

int HostKeyEventCommand(int scancode, int32_t keycode, uint16_t modifiers, bool pressed, bool repeat) {
  KeyPress* key = scancode > 0 && scancode < SDL_NUM_SCANCODES ? &s_keys[scancode] : nullptr;
  if (key && s_latched[scancode]) {
    if (pressed) return 0;  // still the hold that outlasted the modal, or its repeat
    s_latched[scancode] = false;
  }
  if (key && key->held && (repeat || !pressed)) {
    const int command = key->command;
    if (!pressed) forget(key);
    return command;
  }
  const int command = FindCmdForSdlKey(keycode, modifiers);
  if (key && pressed) {
    forget(key);
    *key = KeyPress{true, uint16_t(command)};
    if (is_hotkey(command)) s_hotkeys_held++;
  }
  return command;
}

const uint8_t* HostKeysPadState(const uint8_t* state) {
  if (!state || s_hotkeys_held == 0) return state;
  memcpy(s_pad_state, state, sizeof(s_pad_state));
  for (int scancode = 1; scancode < SDL_NUM_SCANCODES; scancode++) {
    KeyPress& key = s_keys[scancode];
    if (!key.held || !is_hotkey(key.command)) continue;
    if (!state[scancode])
      forget(&key);
    else
      s_pad_state[scancode] = 0;
  }
  return s_pad_state;
}

void HostKeysHoldUntilReleased(const uint8_t* held) {
  if (!held) return;
  for (int scancode = 1; scancode < SDL_NUM_SCANCODES; scancode++)
    if (held[scancode]) s_latched[scancode] = true;
}

void HostKeysReset() {
  memset(s_keys, 0, sizeof(s_keys));
  memset(s_latched, 0, sizeof(s_latched));
  s_hotkeys_held = 0;
}
