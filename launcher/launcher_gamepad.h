// launcher/launcher_gamepad.h
//
// The launcher's own set of open SDL game controllers while its window is open. The frame loop
// polls once a frame; the views use the records to offer pads as player sources, to capture pad
// buttons, to wait until a pad is released and to read a gyro rate. A pad stays open from the
// first poll that reports it until a poll no longer does, or until the window closes
// (launcher_input_shutdown). SDL must be initialised with game-controller support. UI thread only.
#pragma once
#include <cstdint>

struct _SDL_GameController;

// One polled pad, as the frame loop hands it to the views and the bindings.
struct LauncherGamepad {
  int32_t instance_id;  // SDL joystick instance id
  char name[64];        // "Gamepad" when SDL has none
  char guid[40];        // SDL GUID text
  int32_t gyro_valid;   // 1 when a gyro sample was read this poll
  float gyro_rate;      // rotation rate about the z axis, radians per second
};
static_assert(sizeof(LauncherGamepad) == 116, "the record the views and hosts share");

constexpr int kLauncherMaxGamepads = 8;

// Fills up to count records (at most 8), in SDL device order, and returns how many; opens pads
// seen for the first time, closes open pads no longer reported, and switches each pad's gyro on
// (want_gyro set) or off. A null array or a count below 1 gives 0.
int launcher_input_poll(LauncherGamepad* pads, int count, int want_gyro);
// Bit i for each held button 0..20; 0 for an id no open pad has.
uint32_t launcher_input_gamepad_button_mask(int instance_id);
// 1 when no button 0..20 is held and all six axes lie within -7999..7999; 1 for an unknown id.
int launcher_input_gamepad_at_rest(int instance_id);
// Closes every open pad (gyro off first where it was switched on).
void launcher_input_shutdown();

// The gyro calls, replaceable because SDL cannot fake a sensor on a virtual joystick. Each
// returns what the SDL call it stands for returns (has: non-zero when present; set: 0 on
// success; read: 0 on success, filling three floats).
struct LauncherGyroOps {
  int (*has)(_SDL_GameController* pad);
  int (*set_enabled)(_SDL_GameController* pad, int on);
  int (*read)(_SDL_GameController* pad, float* xyz);
};
// Null puts SDL's own calls back.
void launcher_input_set_gyro_ops(const LauncherGyroOps* ops);
