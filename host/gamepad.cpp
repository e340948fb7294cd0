// host/gamepad.cpp
//
// A controller keeps the seat it was given until it is unplugged. Its buttons remember the
// command they started, so a release always ends what the press began even when a chord
// modifier was let go in between, and unplugging a device releases every command it held: a
// controller pulled out mid-press must not leave a button or turbo stuck on.
#include "host/gamepad.h"

#include <SDL.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "host/host_commands.h"
#include "host/tzk_config.h"
#include "host/tzk_keymap.h"
#include "runtime/snes_rewind.h"
#include "runtime/snes_savestate_menu.h"

// Indexed by seat: a device seated as player 2 lives in slot 1. A slot is free exactly when its
// instance_id is negative.
HostGamepad g_gamepad[8];
// Held state, not events: HandleGamepadInput sets a bit on the press and clears it on the release
// of the command that owns it.
uint32_t g_pad_buttons = 0;
// One pad word per seat, chosen by the seat in the command rather than by the slot the button came
// from.
uint16_t g_seat_pad[8];
PadGesture g_rewind_gesture;
PadGesture g_launcher_gesture;

// Non-null while the virtual test pad exists. From then on the open functions turn away every
// other device, so real controllers cannot disturb the test.
SDL_Joystick* g_selftest_pad = nullptr;
// 0 leaves OverlaySelftestPadTick idle, 1 drives the save-state browser, another value the rewind
// overlay.
int g_selftest_pad_phase = 0;
// A bit for each phase whose first pump ran: phase 1 sets the value 2, phase 2 the value 4.
int g_selftest_pad_opened = 0;
bool g_selftest_pad_failed = false;

// Clockwise from up in steps of 45 degrees, indexed by the sector GamepadStickDirections computes;
// a diagonal presses two directions at once.
static const uint8_t kSegmentToButtons[8] = {kPadUp,   kPadUp | kPadRight,   kPadRight, kPadRight | kPadDown,
                                             kPadDown, kPadDown | kPadLeft, kPadLeft,  kPadLeft | kPadUp};
// Raw joysticks have no SDL mapping, so their button numbers are taken as controller button
// numbers unchanged.
static const uint8_t raw_buttons[15] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};

static void clear_slot(int slot) {
  memset(&g_gamepad[slot], 0, sizeof(g_gamepad[slot]));
  // Zero is a valid SDL instance id, so the memset alone would leave the slot looking taken.
  g_gamepad[slot].instance_id = -1;
  // HandleGamepadInput picks the seat's bindings by this field, so it must be restored after the
  // memset.
  g_gamepad[slot].seat = uint8_t(slot);
}

void GamepadMarkAllUnassigned() {
  for (int s = 0; s < 8; s++) clear_slot(s);
}

// Every slot starts free, also before start-up gets to marking them.
[[maybe_unused]] static const bool s_slots_marked = [] {
  // Runs during static initialisation; zeroed slots would otherwise count as occupied by instance
  // 0, and seat_open would refuse them all.
  GamepadMarkAllUnassigned();
  return true;
}();

// Negative ids never match. SDL returns -1 for a failed lookup, which would otherwise equal the id
// of a free slot.
static int slot_of_instance(int32_t instance) {
  for (int s = 0; s < 8; s++)
    if (g_gamepad[s].instance_id == instance && instance >= 0) return s;
  return -1;
}

static bool is_foreign_to_selftest(int32_t instance) {
  return g_selftest_pad && SDL_JoystickInstanceID(g_selftest_pad) != instance;
}

// The range tests come first because SDL's player index can be -1, and they guard both array
// reads.
static bool seat_open(int seat, int seats) {
  return seat >= 0 && seat < seats && seat < 8 && g_config.EnableGamepad[seat] && g_gamepad[seat].instance_id < 0;
}

static int first_open_seat(int seats) {
  for (int s = 0; s < seats && s < 8; s++)
    if (seat_open(s, seats)) return s;
  return -1;
}

// Seats whatever is already connected. A device that an added event reports as well is not seated
// twice, as the open functions look its instance up first.
void OpenAllGamepads() {
  int count = SDL_NumJoysticks();
  const uint8_t* e = g_config.EnableGamepad;
  printf("[Gamepad] SDL reports %d joystick(s). enable_gamepad=[%d,%d,%d,%d,%d]\n", count, e[0], e[1], e[2],
         e[3], e[4]);
  if (count <= 0) {
    // The advice for Windows' XInput means nothing here; what holds everywhere is that a
    // controller plugged in later is taken when it connects.
    printf("[Gamepad] No joysticks detected; a controller plugged in while the game runs is taken when it "
           "connects.\n");
    return;
  }
  for (int i = 0; i < count; i++) {
    const char* name = SDL_JoystickNameForIndex(i);
    printf("[Gamepad]   #%d name=%s is_game_controller=%d\n", i, name ? name : "(null)",
           SDL_IsGameController(i) ? 1 : 0);
    OpenOneGamepad(i);
  }
}

// Takes a device index, which is valid only for the current device list; everything after the
// opening goes by the instance id, which stays with the device.
void OpenOneGamepad(int device_index) {
  if (!SDL_IsGameController(device_index)) {
    OpenOneJoystick(device_index);
    return;
  }
  SDL_GameController* controller = SDL_GameControllerOpen(device_index);
  if (!controller) {
    fprintf(stderr, "Could not open gamepad %d: %s\n", device_index, SDL_GetError());
    return;
  }
  int32_t instance = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller));
  if (slot_of_instance(instance) >= 0 || is_foreign_to_selftest(instance)) {
    // SDL counts the opens of a device, so this close only undoes the open above and leaves a
    // controller that is already seated working.
    SDL_GameControllerClose(controller);
    return;
  }
  int seats = ConfigPadSeats();
  // SDL gives -1 when the device has no player number. The test pad asks for seat 0 whatever SDL
  // says.
  int preferred = g_selftest_pad ? 0 : SDL_GameControllerGetPlayerIndex(controller);
  // With two seats and seat 1 free, a preferred index of 1 becomes player 2; if that seat is taken
  // or disabled, the lowest open one is used.
  int seat = seat_open(preferred, seats) ? preferred : first_open_seat(seats);
  const char* name = SDL_GameControllerName(controller);
  // Printed before the seat is checked, so "player 0" here means that no seat was open.
  printf("Found controller '%s' assigning to player %d\n", name ? name : "(null)", seat + 1);
  if (seat < 0) return;  // stays open, unseated, until its next device event
  clear_slot(seat);
  g_gamepad[seat].instance_id = instance;
}

// The fallback for devices SDL has no controller mapping for. There is no player preference here:
// the lowest open seat is taken.
void OpenOneJoystick(int device_index) {
  SDL_Joystick* joystick = SDL_JoystickOpen(device_index);
  if (!joystick) {
    fprintf(stderr, "Could not open raw joystick %d: %s\n", device_index, SDL_GetError());
    return;
  }
  int32_t instance = SDL_JoystickInstanceID(joystick);
  if (slot_of_instance(instance) >= 0 || is_foreign_to_selftest(instance)) {
    SDL_JoystickClose(joystick);
    return;
  }
  int seat = first_open_seat(ConfigPadSeats());
  if (seat < 0) {
    SDL_JoystickClose(joystick);
    return;
  }
  clear_slot(seat);
  // The handle is kept because release_slot closes a raw joystick through it; a mapped controller
  // is found again by its instance id instead.
  g_gamepad[seat].joystick = joystick;
  g_gamepad[seat].instance_id = instance;
  g_gamepad[seat].raw = 1;
  const char* name = SDL_JoystickName(joystick);
  printf("Found unmapped raw joystick '%s' assigning to player %d\n", name ? name : "(null)", seat + 1);
}

// The order matters: the releases read the held bits and commands of the slot, and the close needs
// its handle or instance id, so clear_slot comes last.
static void release_slot(int slot) {
  HostGamepad& pad = g_gamepad[slot];
  for (int b = 0; b < kGamepadButtons; b++)
    if ((pad.held & (1u << b)) && pad.command[b]) HandleGamepadInput(slot, b, false);
  // The stick's directions are part of the pad word too.
  pad.stick = 0;
  if (pad.raw && pad.joystick) {
    SDL_JoystickClose(pad.joystick);
  } else if (SDL_GameController* controller = SDL_GameControllerFromInstanceID(pad.instance_id)) {
    SDL_GameControllerClose(controller);
  }
  clear_slot(slot);
}

// True means the event type belongs to this code, even if the device has no seat and nothing
// happened; false leaves the event to the caller.
bool HandleDeviceEvent(const SDL_Event* event) {
  switch (event->type) {
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: {
      int slot = slot_of_instance(event->cbutton.which);
      // Buttons from 15 up are dropped because 15 and 16 stand for the two triggers, which arrive
      // as axes.
      if (slot >= 0 && event->cbutton.button < 15)
        HandleGamepadInput(slot, event->cbutton.button, event->type == SDL_CONTROLLERBUTTONDOWN);
      return true;
    }
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP: {
      int slot = slot_of_instance(event->jbutton.which);
      // SDL also sends joystick events for mapped controllers. The raw test keeps such a button
      // from being handled twice, once per event kind.
      if (slot >= 0 && g_gamepad[slot].raw && event->jbutton.button < 15)
        HandleGamepadInput(slot, raw_buttons[event->jbutton.button], event->type == SDL_JOYBUTTONDOWN);
      return true;
    }
    case SDL_CONTROLLERAXISMOTION: {
      int slot = slot_of_instance(event->caxis.which);
      if (slot >= 0) HandleGamepadAxisInput(slot, event->caxis.axis, event->caxis.value);
      return true;
    }
    case SDL_JOYAXISMOTION: {
      int slot = slot_of_instance(event->jaxis.which);
      if (slot >= 0 && g_gamepad[slot].raw) HandleGamepadAxisInput(slot, event->jaxis.axis, event->jaxis.value);
      return true;
    }
    case SDL_JOYDEVICEADDED:
      // In an added event "which" is a device index; in the removed events below it is an instance
      // id.
      if (!SDL_IsGameController(event->jdevice.which)) OpenOneJoystick(event->jdevice.which);
      return true;
    case SDL_CONTROLLERDEVICEADDED:
      OpenOneGamepad(event->cdevice.which);
      return true;
    case SDL_CONTROLLERDEVICEREMOVED: {
      int slot = slot_of_instance(event->cdevice.which);
      // Unplugging a mapped controller raises a controller and a joystick event; the raw tests
      // here and below give each slot to just one of them.
      if (slot >= 0 && !g_gamepad[slot].raw) release_slot(slot);
      return true;
    }
    case SDL_JOYDEVICEREMOVED: {
      int slot = slot_of_instance(event->jdevice.which);
      if (slot >= 0 && g_gamepad[slot].raw) release_slot(slot);
      return true;
    }
    case SDL_CONTROLLERDEVICEREMAPPED: return true;
    default: return false;
  }
}

// The meeting point of real buttons, triggers and the releases made by release_slot. It turns a
// change of one button into a change of a held word or a command.
void HandleGamepadInput(int slot, int button, bool pressed) {
  if (slot < 0 || slot >= 8 || button < 0 || button >= kGamepadButtons) return;
  HostGamepad& pad = g_gamepad[slot];
  uint32_t bit = 1u << button;
  // Only changes pass. Triggers call this on every motion event, and a repeated press would
  // otherwise flip the held bit back.
  if (((pad.held & bit) != 0) == pressed) return;
  pad.held ^= bit;
  int command;
  if (pressed) {
    // The lookup sees pad.held with this button already in it, next to any modifiers held at this
    // moment.
    command = FindCmdForGamepadButton(pad.seat * kGamepadButtons + button, pad.held);
    pad.command[button] = uint16_t(command);
  } else {
    // No new lookup on release: if L+X started a command and L went up first, X still ends that
    // same command.
    command = pad.command[button];
  }
  if (command == kCmdNull) return;
  if (HostCommandIsInputWordButton(command)) {
    // The two held words follow the buttons even under a modal overlay; only the commands in the
    // last branch are blocked by it.
    HostSetHeld(&g_pad_buttons, HostCommandInputWordBit(command), pressed);
  } else if (HostCommandIsSeatButton(command)) {
    HostSetHeld(&g_seat_pad[HostCommandSeat(command)], HostCommandPadBit(command), pressed);
  } else if (!g_overlay_modal) {
    HandleCommand(command, pressed);
  }
}

uint8_t GamepadStickDirections(int x, int y, int deadzone) {
  // 64 bits are needed: two squares of -32768 add up to 2147483648, one more than a 32-bit int
  // holds.
  int64_t xx = int64_t(x) * x, yy = int64_t(y) * y;
  if (xx + yy < int64_t(deadzone) * deadzone) return 0;
  // An approximation of the angle inside its quadrant as a fraction of 90 degrees, good to
  // within a degree of the sector boundaries, without atan2.
  const float c = 0.596227f;
  float fx = float(x), fy = float(y);
  float axy = std::fabs(fx * fy);
  // Runs from 0 on the x axis to 1 on the y axis, and is exactly one half on the diagonal.
  float r = (fy * fy + c * axy) / (fx * fx + fy * fy + 2.0f * c * axy + 1e-6f);
  float t = ((x < 0) != (y < 0)) ? -r : r;
  // Counts quarter turns clockwise from the right, since y grows downwards; in the quadrants where
  // the signs differ, t is negative and counts back from the next axis.
  int q = x < 0 ? 2 : y < 0 ? 4 : 0;
  // A full turn is 256 units and a sector 32. The 80 is a quarter turn (64), which puts up first,
  // plus half a sector (16), which centres each direction. Right: 0 + 80 = 80, sector 2. Straight
  // up: 192 + 80 = 272, wrapped to 16, sector 0.
  int sector = ((int((float(q) + t) * 64.0f + 0.5f) + 80) % 256) / 32;
  return kSegmentToButtons[sector];
}

void HandleGamepadAxisInput(int slot, int axis, int value) {
  if (slot < 0 || slot >= 8) return;
  HostGamepad& pad = g_gamepad[slot];
  if (axis == SDL_CONTROLLER_AXIS_LEFTX || axis == SDL_CONTROLLER_AXIS_LEFTY) {
    if (axis == SDL_CONTROLLER_AXIS_LEFTX)
      pad.stick_x = int16_t(value);
    else
      pad.stick_y = int16_t(value);
    // An event carries one axis only, so both are remembered and the directions are worked out
    // from the pair each time.
    pad.stick = GamepadStickDirections(pad.stick_x, pad.stick_y, g_config.GamepadDeadzone);
  } else if (axis == SDL_CONTROLLER_AXIS_TRIGGERLEFT || axis == SDL_CONTROLLER_AXIS_TRIGGERRIGHT) {
    // Between 12000 and 16000 the trigger keeps its state, so a finger resting near the
    // threshold does not chatter.
    int button = axis == SDL_CONTROLLER_AXIS_TRIGGERLEFT ? 15 : 16;
    // 16000 presses, 11999 releases, 12000 changes nothing. Repeated calls on the same side are
    // dropped by HandleGamepadInput.
    if (value >= 16000)
      HandleGamepadInput(slot, button, true);
    else if (value < 12000)
      HandleGamepadInput(slot, button, false);
  }
}

// ---- Gestures ----

int PadGestureParse(const char* text, uint16_t* pad_mask, uint32_t* controller_mask, const char* tag,
                    const char* key) {
  *pad_mask = 0;
  *controller_mask = 0;
  // Counts the buttons recognised. One unknown name makes the result -1, though the masks keep the
  // names that were known.
  int count = 0;
  bool failed = false;
  const char* p = text ? text : "";
  while (*p) {
    while (*p == '+' || *p == ' ' || *p == '\t') p++;
    if (!*p) break;
    char token[24];
    size_t n = 0;
    while (*p && *p != '+' && *p != ' ' && *p != '\t') {
      // A name longer than 23 characters is cut but still read to its end, so its tail is not
      // taken for another button.
      if (n < sizeof(token) - 1) token[n++] = *p;
      p++;
    }
    token[n] = 0;
    // "start select" without a plus therefore yields start alone, a count of 1, which
    // PadGestureConfigure rejects.
    if (*p == ' ' || *p == '\t') {
      while (*p && *p != '+') p++;  // the rest up to the next '+' belongs to no button
    }
    // Stick clicks have no bit in the pad word, so they go to the controller mask. Names are
    // compared in lower case, which the caller has to provide.
    if (strcmp(token, "r3") == 0) {
      *controller_mask |= 1u << SDL_CONTROLLER_BUTTON_RIGHTSTICK;
      count++;
      continue;
    }
    if (strcmp(token, "l3") == 0) {
      *controller_mask |= 1u << SDL_CONTROLLER_BUTTON_LEFTSTICK;
      count++;
      continue;
    }
    // The pad buttons by name, and "back" for Select (the controller's name for it).
    const uint16_t bit = strcmp(token, "back") == 0 ? kPadSelect : PadBitNamed(token);
    if (bit) {
      *pad_mask |= bit;
      count++;
    } else {
      fprintf(stderr, "[%s] unknown button \"%s\" in [Controller] %s\n", tag, token, key);
      failed = true;
    }
  }
  return failed ? -1 : count;
}

// Changes ASCII letters only, cuts text that does not fit and turns null into an empty string.
static void lower_copy(char* out, size_t size, const char* text) {
  snprintf(out, size, "%s", text ? text : "");
  for (char* p = out; *p; p++)
    if (*p >= 'A' && *p <= 'Z') *p = char(*p - 'A' + 'a');
}

void PadGestureConfigure(PadGesture* gesture, const char* configured, const char* default_text,
                         const char* tag, const char* key) {
  // Leaves the gesture disabled, which is all that "none" needs.
  memset(gesture, 0, sizeof(*gesture));
  char text[64];
  lower_copy(text, sizeof(text), configured && configured[0] ? configured : default_text);
  if (strcmp(text, "none") == 0) {
    fprintf(stderr, "[%s] pad gesture disabled ([Controller] %s = none)\n", tag, key);
    return;
  }
  // Fewer than two buttons, or the -1 of an unknown name, brings in the default; a single button
  // would fire in ordinary play.
  if (PadGestureParse(text, &gesture->pad_mask, &gesture->controller_mask, tag, key) < 2) {
    fprintf(stderr, "[%s] \"%s\" is not a usable gesture; using %s\n", tag, text, default_text);
    char fallback[64];
    lower_copy(fallback, sizeof(fallback), default_text);
    // Parsing clears both masks first, so nothing of the rejected text remains. The default must
    // be a valid gesture: with empty masks PadGestureFires would see it as held at once.
    PadGestureParse(fallback, &gesture->pad_mask, &gesture->controller_mask, tag, key);
  }
  gesture->enabled = true;
}

// Fires once per hold. For start+select: start alone gives false, both give true, both again
// false; letting one go re-arms it. It must therefore also be called while nothing is held. Extra
// buttons do not prevent it.
bool PadGestureFires(PadGesture* gesture, uint16_t pad_bits, uint32_t controller_held) {
  if (!gesture->enabled) return false;
  bool held = (pad_bits & gesture->pad_mask) == gesture->pad_mask &&
              (controller_held & gesture->controller_mask) == gesture->controller_mask;
  if (!held) {
    gesture->fired = false;
    return false;
  }
  if (gesture->fired) return false;
  gesture->fired = true;
  return true;
}

// Space and Return both commit, Escape closes without committing, and other keys are ignored, so
// the caller need not filter.
void RewindKeyDown(int32_t sym) {
  if (sym == SDLK_RIGHT)
    snes_rewind_step(+1);
  else if (sym == SDLK_LEFT)
    snes_rewind_step(-1);
  else if (sym == SDLK_SPACE || sym == SDLK_RETURN)
    snes_rewind_commit();
  else if (sym == SDLK_ESCAPE)
    snes_rewind_close();
}

// ---- Overlay self-test ----

bool GamepadSelftestAttach() {
  // A second call keeps the existing pad. Seating is not done here but by the open functions, when
  // the new device reaches them.
  if (g_selftest_pad) return true;
  int device = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0);
  if (device < 0) return false;
  g_selftest_pad = SDL_JoystickOpen(device);
  if (!g_selftest_pad) {
    // Without a handle the device could not be driven, so it is detached again rather than left as
    // a controller nobody uses.
    SDL_JoystickDetachVirtual(device);
    return false;
  }
  return true;
}

// A script stepped by the caller's pump number; only the pumps listed below act. The presses go
// through SDL, so they take the same path as those of a real controller.
void OverlaySelftestPadTick(int pump) {
  if (!g_selftest_pad || g_selftest_pad_phase == 0) return;
  int phase = g_selftest_pad_phase;
  // A move (D-pad down in the browser, left in the filmstrip), then the controller's south button,
  // which is the SNES B of the default controls: it closes either overlay.
  const int move = phase == 1 ? SDL_CONTROLLER_BUTTON_DPAD_DOWN : SDL_CONTROLLER_BUTTON_DPAD_LEFT;
  switch (pump) {
    case 0: g_selftest_pad_opened |= 1 << phase; break;
    case 2:
      // The south button pressed at pump 14 is not let go by this script, so the next phase starts
      // by releasing all 15 buttons; otherwise its press would be no change and raise no event.
      for (int b = 0; b < SDL_CONTROLLER_BUTTON_DPAD_RIGHT + 1; b++) SDL_JoystickSetVirtualButton(g_selftest_pad, b, 0);
      break;
    case 6: SDL_JoystickSetVirtualButton(g_selftest_pad, move, 1); break;
    case 9: SDL_JoystickSetVirtualButton(g_selftest_pad, move, 0); break;
    case 14: SDL_JoystickSetVirtualButton(g_selftest_pad, SDL_CONTROLLER_BUTTON_A, 1); break;
    // Reached only if the caller is still pumping 26 pumps after the closing press. The overlay is
    // then closed directly, and the flag keeps the failure.
    case 40:
      fprintf(stderr, "[overlay_selftest_pad] FAIL: %s did not close from the pad within 40 pumps\n",
              phase == 1 ? "save-state browser" : "rewind");
      g_selftest_pad_failed = true;
      if (phase == 1)
        snes_savestate_menu_close();
      else
        snes_rewind_close();
      break;
    default: break;
  }
}
