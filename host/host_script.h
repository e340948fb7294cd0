// host/host_script.h
//
// Test scripts (--script): a line-oriented input script for automated runs. It presses buttons
// for given numbers of frames, waits, pokes bytes into the 128 KiB WRAM, waits for a WRAM value,
// loads states, resets the console, toggles turbo or the PPU renderer, writes state dumps and
// quits; every step is reported on standard error with the runtime's frame number ("script f=%u
// ..."). A failed script (an `until` that timed out, a bad `turbo` or `renderer` line) makes the
// process exit with code 3.
//
// One command per line, '#' starts a comment; numbers are decimal, addresses and values
// hexadecimal without a prefix:
//   wait N | press BUTTONS [N] | turbo on|off | renderer toggle | loadstate N | reset
//   poke ADDR HEX | pokefor ADDR HEX [N] | forcepoke ADDR HEX
//   until ADDR ==|!= VALUE [TIMEOUT] | until16 ADDR ==|!= VALUE [TIMEOUT] | dump NAME | quit
// BUTTONS is button names joined by '+', ',' or '|' (a b x y l r start select up down left
// right), each optionally prefixed "p1:" or "p2:".
#pragma once
#include <cstdint>

// Reads the script ("script: cannot open '%s'\n" when it cannot be opened; the game then runs
// without one). Only a regular file of at most kTextFileMaxBytes is read: a device, a pipe or a
// folder is refused at once, as is a larger file, each with its reason. A line with a control
// byte is reported with its line number and skipped. Replaces any script loaded before.
void LoadTestScript(const char* path);

// Once per simulated frame, before the frame: the buttons the script holds (player 1 in bits
// 0-11, player 2 in bits 12-23).
int TickScript();

// The force-pokes, written again after every frame.
void ScriptApplyForcePokes();

// The button mask of a list of button names such as "start,select|up"; 0 for an unknown or
// malformed one.
int ParseButtonMask(const char* names);

// The bytes of an even, non-empty run of hex digits, when they fit in WRAM from address on; a
// new array (the caller frees it) and its length, or null.
uint8_t* ParseHexBytes(uint32_t address, const char* text, int* length);

extern int g_script_controllers;  // bit 0: the script presses player 1's buttons, bit 1 player 2's
extern bool g_script_failed;
extern bool g_script_quit;

// Forgets the script and its force-pokes.
void ScriptReset();

// ---- Developer self-tests (host/host_script_selftest.cpp) ----
//
// Like a script, the self-tests drive the running game from outside for automated checks, each at
// the frame its switch names: OSTRAVEIL_OVERLAY_SELFTEST (with _SAVEONLY or _SAVELOAD) opens the
// save-state browser, pumps it and closes it; OVERLAY_SELFTEST_LOADAT loads from it;
// OVERLAY_SELFTEST_PAD opens the browser and then the rewind filmstrip from a virtual
// controller, which closes them again; VOLUME_DEMO steps the volume down; and
// INGAME_LAUNCHER_SELFTEST opens the in-game launcher (once). The main loop reaches them only
// through this record, at fixed places of a pass; frame is the number of the frame the pass is to
// run.
struct ScriptSelftestHooks {
  void (*after_events)(long frame);        // the virtual controller's buttons, the volume step
  void (*after_keyboard)(long frame);      // once the keyboard pads are read: the browser's load
  void (*after_input_filter)(long frame);  // once the guest input is filtered: the browser
  bool (*opens_launcher)(long frame);      // asked while no overlay is open: true to open it now
  void (*modal_pump)(int pump);            // every pump of a modal overlay: the controller's moves
};

// Reads the self-tests' switches and gives the record for the loop; its hooks do nothing at a
// frame no switch names.
const ScriptSelftestHooks* ScriptSelftestsConfigure();

// At start-up, before the controllers are opened: with OVERLAY_SELFTEST_PAD, attaches the virtual
// controller ("[overlay_selftest_pad] virtual gamepad attached", or "FAILED to attach").
void ScriptSelftestAttachPad();

