// launcher/launcher_gamepad.cpp
//
// A slot is matched by instance id only: SDL gives a re-plugged pad a new instance id, so it
// takes a fresh slot and the old one is closed by the next poll that no longer reports it. The
// gyro is switched on only while a view wants its rate, because an enabled sensor keeps the pad
// streaming reports; it is switched off once when the view stops asking.
#include "launcher/launcher_gamepad.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>

// Keeps a fixed table of open controllers in step with what SDL reports and answers questions
// about them by instance id. A poll walks the SDL devices, fills one caller record per controller,
// finds or opens its slot, then closes the slots whose id it did not report. The button and rest
// queries read the same table, so they know only pads that a poll has opened. Sensor calls go
// through a replaceable set of function pointers shared by the poll and the close.
struct OpenPad {
  int32_t instance_id;
  SDL_GameController* pad;  // null: the slot is free
  bool gyro;
};

static OpenPad s_open[kLauncherMaxGamepads];

static int sdl_has_gyro(SDL_GameController* pad) { return SDL_GameControllerHasSensor(pad, SDL_SENSOR_GYRO); }
static int sdl_set_gyro(SDL_GameController* pad, int on) {
  return SDL_GameControllerSetSensorEnabled(pad, SDL_SENSOR_GYRO, on ? SDL_TRUE : SDL_FALSE);
}
static int sdl_read_gyro(SDL_GameController* pad, float* xyz) {
  return SDL_GameControllerGetSensorData(pad, SDL_SENSOR_GYRO, xyz, 3);
}

static const LauncherGyroOps kSdlGyro = {sdl_has_gyro, sdl_set_gyro, sdl_read_gyro};
static LauncherGyroOps s_gyro = kSdlGyro;

// The struct is copied, so the caller's own may go away afterwards. The gyro flags in the table
// stay as they are: a pad switched on through the old set is switched off through the new one.
void launcher_input_set_gyro_ops(const LauncherGyroOps* ops) { s_gyro = ops ? *ops : kSdlGyro; }

static void close_slot(OpenPad* slot) {
  if (!slot->pad) return;
  // The sensor call needs a valid handle, so it comes before the close.
  if (slot->gyro) s_gyro.set_enabled(slot->pad, 0);
  SDL_GameControllerClose(slot->pad);
  *slot = OpenPad{};
}

static OpenPad* find_slot(int32_t instance_id) {
  for (OpenPad& slot : s_open)
    if (slot.pad && slot.instance_id == instance_id) return &slot;
  return nullptr;
}

static OpenPad* open_slot(int device, int32_t instance_id) {
  for (OpenPad& slot : s_open) {
    if (slot.pad) continue;
    SDL_GameController* pad = SDL_GameControllerOpen(device);
    // The slot is still free after a failed open, so a later poll that meets the device tries
    // again.
    if (!pad) return nullptr;
    slot.pad = pad;
    slot.instance_id = instance_id;
    slot.gyro = false;
    const char* name = SDL_GameControllerName(pad);
    char guid[40];
    SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(device), guid, sizeof(guid));
    char* mapping = SDL_GameControllerMapping(pad);
    fprintf(stderr, "[launcher] gamepad opened: id=%u name=\"%s\" guid=%s mapping=\"%s\"\n", unsigned(instance_id),
            name && name[0] ? name : "Gamepad", guid[0] ? guid : "unknown", mapping ? mapping : "");
    // SDL leaves the mapping string to the caller to free, while the name stays SDL's.
    if (mapping) SDL_free(mapping);
    return &slot;
  }
  return nullptr;
}

int launcher_input_poll(LauncherGamepad* pads, int count, int want_gyro) {
  if (!pads || count < 1) return 0;
  if (count > kLauncherMaxGamepads) count = kLauncherMaxGamepads;
  memset(pads, 0, sizeof(LauncherGamepad) * size_t(count));
  int filled = 0;
  int devices = SDL_NumJoysticks();
  for (int device = 0; device < devices && filled < count; device++) {
    if (!SDL_IsGameController(device)) continue;
    int32_t instance_id = SDL_JoystickGetDeviceInstanceID(device);
    // SDL gives -1 for an index that is no longer valid, as when a pad is unplugged during the
    // walk.
    if (instance_id < 0) continue;
    LauncherGamepad* record = &pads[filled++];
    record->instance_id = instance_id;
    const char* name = SDL_GameControllerNameForIndex(device);
    snprintf(record->name, sizeof(record->name), "%s", name && name[0] ? name : "Gamepad");
    SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(device), record->guid, sizeof(record->guid));
    OpenPad* slot = find_slot(instance_id);
    if (!slot) slot = open_slot(device, instance_id);
    // The record is already counted, so a pad that could not be opened is still listed with its
    // name and GUID.
    if (!slot) continue;
    if (want_gyro) {
      // The flag follows a successful enable only, so a pad that refused is asked again at the
      // next poll that wants the gyro.
      if (!slot->gyro && s_gyro.has(slot->pad) && s_gyro.set_enabled(slot->pad, 1) == 0) slot->gyro = true;
      float xyz[3] = {0, 0, 0};
      if (slot->gyro && s_gyro.read(slot->pad, xyz) == 0) {
        record->gyro_valid = 1;
        record->gyro_rate = xyz[2];
      }
    } else if (slot->gyro) {
      s_gyro.set_enabled(slot->pad, 0);
      slot->gyro = false;
    }
  }
  // Closing comes after opening: with all eight slots taken and one pad replaced, the new pad
  // finds no free slot in this poll and gets one in the next.
  for (OpenPad& slot : s_open) {
    if (!slot.pad) continue;
    bool reported = false;
    for (int i = 0; i < filled; i++) reported |= pads[i].instance_id == slot.instance_id;
    if (!reported) close_slot(&slot);
  }
  return filled;
}

uint32_t launcher_input_gamepad_button_mask(int instance_id) {
  OpenPad* slot = find_slot(instance_id);
  if (!slot) return 0;
  uint32_t mask = 0;
  // SDL's button number is the bit number: buttons 0 and 3 held give 1 + 8 = 9.
  for (int b = 0; b <= 20; b++)
    if (SDL_GameControllerGetButton(slot->pad, SDL_GameControllerButton(b))) mask |= 1u << b;
  return mask;
}

int launcher_input_gamepad_at_rest(int instance_id) {
  OpenPad* slot = find_slot(instance_id);
  if (!slot) return 1;
  if (launcher_input_gamepad_button_mask(instance_id)) return 0;
  for (int a = 0; a < SDL_CONTROLLER_AXIS_MAX; a++) {
    int value = SDL_GameControllerGetAxis(slot->pad, SDL_GameControllerAxis(a));
    // A released stick seldom reads exactly 0, so about a quarter of the 32767 range still counts
    // as rest.
    if (value < -7999 || value > 7999) return 0;
  }
  return 1;
}

void launcher_input_shutdown() {
  for (OpenPad& slot : s_open) close_slot(&slot);
}
