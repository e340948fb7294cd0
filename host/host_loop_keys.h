// host/host_loop_keys.h
//
// The keyboard as the loop reads it: every key press is looked up once, with the modifiers held
// at that moment, and the key keeps that meaning until it is released. A key that pressed a
// hotkey (a command that is not a pad button) belongs to the hotkey alone for as long as it is
// held: its repeats and its release give the hotkey again, and the pad bindings read from the
// keyboard state (keybinds.ini) see it as released, even once the chord's modifiers are let go
// first. So Alt+Return toggles fullscreen without pressing Start, which Return alone is. The
// same key pressed without the chord's modifiers is a pad key as before.
//
// Main thread only.
#pragma once
#include <cstdint>

#include "host/host_commands.h"  // HostCommandIsPadButton: the commands that are no hotkeys

// The command a key event stands for, 0 for none. A press is looked up in the key map with its
// modifiers (FindCmdForSdlKey) and remembered for the key's scancode; a repeat or a release of a
// key pressed that way gives the remembered command (the release forgets it). A repeat or release
// of a key whose press was not seen is looked up as it comes.
int HostKeyEventCommand(int scancode, int32_t keycode, uint16_t modifiers, bool pressed, bool repeat);

// The keyboard state (SDL_GetKeyboardState's array, SDL_NUM_SCANCODES entries) as the pad
// bindings may read it: the keys held for a hotkey read as released. state itself when no key is
// held for a hotkey, else a copy that stays valid until the next call. A key held for a hotkey
// that state shows released is forgotten: its release event went elsewhere (the launcher's own
// window loop, a focus change).
const uint8_t* HostKeysPadState(const uint8_t* state);

// The keys held (a keyboard state: SDL_NUM_SCANCODES entries, non-zero for held) as a modal
// closes: each stands for no command, pressed or repeated, until its release has been seen; the
// release itself ends what the key's press began before (a held Turbo). The pad read from the
// keyboard state is not affected (the loop withholds the pad buttons held at a modal's close).
void HostKeysHoldUntilReleased(const uint8_t* held);

// Forgets every key press seen so far.
void HostKeysReset();
