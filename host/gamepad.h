// host/gamepad.h
//
// SDL game controllers and plain joysticks as the players' pads. Each device gets a seat (seat s
// plays as player s + 1); its buttons become host commands through the gamepad map, its left
// stick becomes D-pad directions and its triggers become buttons; unplugging releases whatever it
// held. Also the two pad gestures of [Controller] (rewind filmstrip, in-game launcher) and the
// virtual controller of the overlay self-test.
#pragma once
#include <cstdint>

union SDL_Event;
struct _SDL_Joystick;

struct HostGamepad {
  uint32_t held;         // bit b: button b held (0-14 controller buttons, 15/16 the triggers)
  int32_t instance_id;   // SDL joystick instance id, -1 for a free slot
  _SDL_Joystick* joystick;  // plain joysticks only
  uint8_t raw;           // opened as a plain joystick
  uint8_t seat;          // the slot index
  uint8_t stick;         // pad-word direction bits the left stick gives now (4 Up ... 7 Right)
  uint16_t command[17];  // the command each button started, so its release ends the same one
  int16_t stick_x, stick_y;
};

extern HostGamepad g_gamepad[8];
// Controller pad bits of players 1 and 2 (bits 0-11 and 12-23, the host pad-word layout).
extern uint32_t g_pad_buttons;
// Controller pad bits of players 3-8 (entries 2-7).
extern uint16_t g_seat_pad[8];

struct PadGesture {
  uint16_t pad_mask;         // pad-word buttons that must all be held
  uint32_t controller_mask;  // controller buttons (bit 7 L3, bit 8 R3) held on the seat-0 slot
  bool enabled;
  bool fired;  // triggered; cleared once released
};
extern PadGesture g_rewind_gesture;
extern PadGesture g_launcher_gesture;

// Frees all eight slots (instance id -1). Start-up calls it before the first device opens.
void GamepadMarkAllUnassigned();

// Prints what SDL sees and opens every device.
void OpenAllGamepads();
void OpenOneGamepad(int device_index);
void OpenOneJoystick(int device_index);

// Handles the SDL joystick and game-controller events (true for them, false for any other
// event).
bool HandleDeviceEvent(const SDL_Event* event);
void HandleGamepadInput(int slot, int button, bool pressed);
void HandleGamepadAxisInput(int slot, int axis, int value);

// The stick bits for a left-stick position with the given dead-zone radius.
uint8_t GamepadStickDirections(int x, int y, int deadzone);

// Buttons of a gesture text ("select+r3"; lower-case names): the count, or -1 when a name was
// not recognised (after "[%s] unknown button \"%s\" in [Controller] %s\n").
int PadGestureParse(const char* text, uint16_t* pad_mask, uint32_t* controller_mask, const char* tag,
                    const char* key);
// Sets a gesture from its configured text, falling back to default_text when the text is empty
// or names fewer than two buttons; "none" disables it.
void PadGestureConfigure(PadGesture* gesture, const char* configured, const char* default_text,
                         const char* tag, const char* key);
// One frame of a gesture: true once when all its buttons are held, then not again until one of
// them was released.
bool PadGestureFires(PadGesture* gesture, uint16_t pad_bits, uint32_t controller_held);

// Keys of the open rewind filmstrip: Right newer, Left older, Space or Return commit, Escape close.
void RewindKeyDown(int32_t sdl_keycode);

// ---- Overlay self-test ----
extern _SDL_Joystick* g_selftest_pad;
extern int g_selftest_pad_phase;   // 0 off, 1 save-state browser, 2 rewind filmstrip
extern int g_selftest_pad_opened;  // bits 1 and 2: phases whose overlay opened
extern bool g_selftest_pad_failed;
// Attaches and opens the virtual controller (6 axes, 15 buttons); false when SDL refuses.
bool GamepadSelftestAttach();
void OverlaySelftestPadTick(int pump);
