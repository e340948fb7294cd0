// host/host_commands.h
//
// The host commands: one small number per action a key or a controller button can be bound to,
// shared by the key map, the gamepad map, the command handler and the test scripts, and
// HandleCommand, which carries out the ones that are not plain pad buttons. Also the pad word the
// buttons are bits of, with the one mapping of button to bit.
//
// The effects that belong to parts of the host around the window and the renderers (window
// scale, fullscreen, the dimmed pause picture, screenshots, v-sync, frame blending) are reached
// through HostCommandHooks, which start-up fills once those parts exist; an empty hook is
// skipped. Save states, the on-screen display and run-ahead are called by name.
#pragma once
#include <atomic>
#include <cstdint>

#include "host/host_command_table.h"  // HostCommand and the rows that name the commands

// ---- The pad word ----
//
// The twelve SNES pad buttons reach the host in three orders, and only one of them is an order
// of bits:
//  - Console order, the pad word's: bit 0 B, 1 Y, 2 Select, 3 Start, 4 Up, 5 Down, 6 Left,
//    7 Right, 8 A, 9 X, 10 L, 11 R, the order in which the joypad shifts its buttons out. Every
//    pad word of the host is in it: the keyboard and controller bits of the loop, the stick bits,
//    the gestures, the test scripts' masks, the save-state menu's input, RtlSetPadState and the
//    guest input word (player 2 in bits 12-23).
//  - Controls order: Up, Down, Left, Right, Select, Start, A, B, X, Y, L, R, the order of a
//    player's commands (the [KeyMap]/[GamepadMap] rows Controls ... ControlsP8, host commands
//    1-12, 13-24 and 81-152). kKbdRemap takes a button in this order to its bit.
//  - "Runner" order: a, b, x, y, l, r, start, select, up, down, left, right, the order of the
//    lines of keybinds.ini and of KeybindsPlayer (host/keybinds.h). The launcher edits that file
//    as the game runner's own, hence the name; keybinds_read_player_runner, named for the word
//    the runner reads, gives console order.
// keybinds_read_player gives the console-order word mirrored (bit 11 B ... bit 0 R, the joypad
// register's order shifted down by four); nothing in the host reads it.
// A button's value below is its bit in console order; the other orders are lists of buttons.
enum PadButton : uint8_t {
  kPadButtonB,
  kPadButtonY,
  kPadButtonSelect,
  kPadButtonStart,
  kPadButtonUp,
  kPadButtonDown,
  kPadButtonLeft,
  kPadButtonRight,
  kPadButtonA,
  kPadButtonX,
  kPadButtonL,
  kPadButtonR,
};
constexpr int kPadButtonCount = 12;

constexpr uint16_t PadBit(PadButton button) { return uint16_t(1u << button); }
constexpr uint16_t kPadB = PadBit(kPadButtonB), kPadY = PadBit(kPadButtonY), kPadSelect = PadBit(kPadButtonSelect),
                   kPadStart = PadBit(kPadButtonStart), kPadUp = PadBit(kPadButtonUp),
                   kPadDown = PadBit(kPadButtonDown), kPadLeft = PadBit(kPadButtonLeft),
                   kPadRight = PadBit(kPadButtonRight), kPadA = PadBit(kPadButtonA), kPadX = PadBit(kPadButtonX),
                   kPadL = PadBit(kPadButtonL), kPadR = PadBit(kPadButtonR);
constexpr uint16_t kPadDirections = kPadUp | kPadDown | kPadLeft | kPadRight;
constexpr uint32_t kPadPlayer1 = 0xFFF;  // player 1's buttons in a two-player word; player 2's are << 12
// Select+R: the save-state browser's own combination, which opens and closes it.
constexpr uint16_t kPadSaveStateMenuChord = kPadSelect | kPadR;

// The buttons' names in console order, lower case, as keybinds.ini, the test scripts and the pad
// gestures spell them.
inline constexpr const char* kPadButtonNames[kPadButtonCount] = {"b",     "y",    "select", "start",
                                                                 "up",    "down", "left",   "right",
                                                                 "a",     "x",    "l",      "r"};
// The bit of the button with that (lower-case) name; 0 for none.
uint16_t PadBitNamed(const char* name);

// Each button of Controls order as its PadButton, so its pad-word bit is 1 << kKbdRemap[i]:
// 4, 5, 6, 7, 2, 3, 8, 0, 9, 1, 10, 11.
extern const uint8_t kKbdRemap[12];

// ---- The command ranges ----

constexpr int kSaveStateSlots = 20;  // Load and Save commands, slots 0-19
constexpr int kSeatPlayers = 6;      // players 3-8, one Controls row each from kCmdControlsP3First

constexpr bool HostCommandIsPlayer1Button(int command) {
  return command >= kCmdControlsFirst && command < kCmdControlsFirst + kPadButtonCount;
}
constexpr bool HostCommandIsPlayer2Button(int command) {
  return command >= kCmdControlsP2First && command < kCmdControlsP2First + kPadButtonCount;
}
// Players 1 and 2 (1-24): their buttons travel in the guest input word.
constexpr bool HostCommandIsInputWordButton(int command) {
  return HostCommandIsPlayer1Button(command) || HostCommandIsPlayer2Button(command);
}
// Players 3-8 (81-152): their buttons go to the console through RtlSetPadState.
constexpr bool HostCommandIsSeatButton(int command) {
  return command >= kCmdControlsP3First && command < kCmdControlsP3First + kSeatPlayers * kPadButtonCount;
}
// Every other command but 0 is a hotkey.
constexpr bool HostCommandIsPadButton(int command) {
  return HostCommandIsInputWordButton(command) || HostCommandIsSeatButton(command);
}
constexpr bool HostCommandIsLoad(int command) {
  return command >= kCmdLoadFirst && command < kCmdLoadFirst + kSaveStateSlots;
}
constexpr bool HostCommandIsSave(int command) {
  return command >= kCmdSaveFirst && command < kCmdSaveFirst + kSaveStateSlots;
}

// The seat (player - 1) of a pad-button command.
constexpr int HostCommandSeat(int command) {
  return HostCommandIsSeatButton(command) ? (command - kCmdControlsP3First) / kPadButtonCount + 2
                                          : (command - kCmdControlsFirst) / kPadButtonCount;
}
// The bit of a pad-button command in its player's pad word.
inline uint16_t HostCommandPadBit(int command) {
  const int first = HostCommandIsSeatButton(command) ? kCmdControlsP3First : kCmdControlsFirst;
  return uint16_t(1u << kKbdRemap[(command - first) % kPadButtonCount]);
}
// The bit of a command of players 1 and 2 in the two-player word (player 2 in bits 12-23).
inline uint32_t HostCommandInputWordBit(int command) {
  return uint32_t(HostCommandPadBit(command)) << (12 * HostCommandSeat(command));
}

// Sets the bits in a pad word while held, clears them on release.
template <typename Word>
void HostSetHeld(Word* word, uint32_t bits, bool held) {
  *word = held ? Word(*word | bits) : Word(*word & ~bits);
}

// ---- State the commands change (read by the main loop) ----
extern bool g_turbo;
extern bool g_paused;
extern bool g_pause_dimmed;  // the pause (PauseDimmed's) shows the picture dimmed
extern int g_savestate_menu_hotkey;
extern int g_rewind_hotkey;
extern int g_open_launcher_hotkey;
extern bool g_config_dirty;
extern uint32_t g_win_flags;  // SDL window flags; desktop fullscreen is 0x1001
extern bool g_cursor;
// The audio callback's output gain, 0..128. Written here on the main thread and read by the SDL
// audio thread on every callback, hence atomic.
extern std::atomic<int> g_sdl_audio_mixer_volume;
extern int g_ppu_render_flags;  // the PPU's render flags (kPpuRender*, snes/ppu.h)
extern int g_new_ppu;
extern bool g_ws_active;
extern int g_blend_frame;
extern bool g_reset_clock;
extern int g_overlay_modal;  // 1 while a modal overlay runs its own loop
extern bool g_game_offers_in_game_launcher;

// (Volume * 128 + 50) / 100 of a volume in percent (clamped to 0..100).
int HostMixerVolumeFromPercent(int percent);

// The window flags of a Fullscreen setting: 0 a window, 1 desktop fullscreen (0x1001), 2
// exclusive fullscreen with a mode change (0x1).
uint32_t HostFullscreenFlags(int mode);
// The kind of fullscreen the player chose (1 desktop, 2 exclusive; other values are ignored): the
// Fullscreen hotkey goes into that kind from a window. Desktop until one is chosen; start-up
// takes config.ini's, the launcher's choice replaces it.
void HostFullscreenChoose(int mode);
int HostFullscreenChoice();

// A fullscreen toggle (the hotkey, the desktop control, the in-game launcher) changed the
// Fullscreen setting from `previous`; the window system may still turn the request down without a
// word (an X server without a window manager), which the window-size watch finds out later.
void HostFullscreenToggled(int previous);
// The window system kept the window as it was: the waiting toggle's setting goes back to what it
// was (and is written so at exit), so that neither the launcher nor the next start takes a
// fullscreen that never happened. False when no toggle waited: a Fullscreen set in config.ini by
// the player stays theirs.
bool HostFullscreenRefused();

struct HostCommandHooks {
  void (*change_window_scale)(int delta);          // WindowBigger / WindowSmaller
  // flags & 0x1001 for the window, then the cursor; false when the window system refused it
  // (the window, the cursor and the setting then stay as they were).
  bool (*apply_fullscreen)(uint32_t fullscreen_flags, bool cursor);
  void (*request_screenshot)();                    // OpenGL back end
  void (*set_vsync)(int mode);                     // ostraveil_set_vsync
  void (*frame_blend_configure)();                 // FrameBlendConfigure
  void (*frame_blend_reset)();                     // reset the blend history, if any
  void (*after_load)();                            // the game descriptor's after-load hook
};
// Installs the hooks (copied); null clears them all.
void HostCommandSetHooks(const HostCommandHooks* hooks);

// After a state was loaded, the console reset or a modal overlay closed: the game's after-load
// hook, a fresh blend history and a clock reset, so the jump neither blends with the old picture
// nor runs catch-up frames.
void HostAfterLoadSteps();

// Carries out a command other than 1-24 (players 1 and 2, which the callers keep as pad bits).
// Turbo and the buttons of players 3-8 act on press and release, every other command on press
// only; unknown ids do nothing.
void HandleCommand(int command, bool pressed);

// The clock the screenshot debounce reads, in seconds (the performance counter unless replaced;
// null restores it).
void HostCommandSetClock(double (*now_seconds)());

// Test seam: every state above back to its start value, the screenshot debounce forgotten.
void HostCommandResetForTests();
