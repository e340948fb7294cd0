// host/host_loop_modal.h
//
// The input of the two modal overlays, the save-state browser and the rewind filmstrip, while
// they hold the guest frozen. Both read player 1's pad as the player has bound it: the keys of
// keybinds.ini (whatever player 1's source, since the player at the window has the keyboard),
// the controllers through the gamepad map, and the seat-0 stick. The filmstrip also takes keys of
// its own: Left and Right scrub, Return or Space commit, Escape closes.
//
// Every change of the pad is handed on with the time of the event that made it, and between
// events once per pump, so a press counts from the moment it was made: one press is one move
// at any pump rate, even when it is pressed and released between two pumps, and a held direction
// repeats 350 ms after its press and every 90 ms after that, however often the loop pumps.
//
// Main thread only.
#pragma once
#include <SDL.h>

#include <cstdint>

// Where a modal's pad goes: prime is told what is held as the modal takes over (none of it is a
// fresh press), feed gets every pad word with its time in milliseconds (SDL_GetTicks' clock).
struct ModalTarget {
  void (*prime)(uint32_t pad, uint32_t now_ms);
  void (*feed)(uint32_t pad, uint32_t now_ms);
};
extern const ModalTarget kSavestateMenuTarget;  // snes_savestate_menu_poll_nav
extern const ModalTarget kRewindTarget;         // the filmstrip's steps, commit and close

struct ModalInput {
  ModalTarget target;
  bool filmstrip_keys;
  uint8_t keys[SDL_NUM_SCANCODES];  // the keys held, as this modal's events left them
  uint32_t pad;                     // the word last handed on
  uint32_t time_ms;                 // and when
};

// Takes over with the keyboard state of the moment (SDL_GetKeyboardState's array) and primes the
// target with what is held.
void ModalInputBegin(ModalInput* input, const ModalTarget& target, bool filmstrip_keys,
                     const uint8_t* keyboard_state, uint32_t now_ms);
// A key event of the modal's loop; the command the key stands for (host/host_loop_keys.h), so
// the caller can end a hotkey the key began.
int ModalInputKey(ModalInput* input, const SDL_KeyboardEvent& key);
// After a controller event (HandleDeviceEvent) at its time.
void ModalInputChanged(ModalInput* input, uint32_t time_ms);
// Once per pump: repeats that fell due, and what changed outside events.
void ModalInputPump(ModalInput* input, uint32_t now_ms);
// Player 1's pad buttons held now (without the filmstrip's own keys), for the buttons the game
// must not see until they are released.
uint32_t ModalInputHeld(const ModalInput* input);
