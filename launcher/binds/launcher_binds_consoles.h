// launcher/binds/launcher_binds_consoles.h
//
// The binding files of the other consoles the launcher serves, each the sibling runtime's own
// format, edited in place of that runtime's settings page: the PlayStation keyboard file, the
// N64 input file, the NES keyboard file (with the Zapper switches and the 3D camera keys), the
// Genesis settings sections and the Game Boy preferences lines. Only the bindings core calls
// them. Every operation takes the file path first (null or empty: the console's default name)
// and loads the file on first use. Out-of-range players, inputs and slots read 0 and change
// nothing. A file that exists but cannot be read is never rewritten: the bindings then stay
// changed in memory only. UI thread only.
#pragma once
#include <cstddef>

// ---- PlayStation keyboard file ("keybinds.ini"): players 0-4, inputs 0-23 ----
constexpr int kPsxKbPlayers = 5;
constexpr int kPsxInputs = 24;
extern const char* const kPsxKbKeyName[kPsxInputs];
extern const int kPsxDefaults[kPsxInputs];
void vlx_psx_binds_init(const char* path);
int vlx_psx_binds_get(const char* path, int player, int input);
// Slot 1 the alternate, any other slot the primary.
int vlx_psx_binds_get_slot(const char* path, int player, int input, int slot);
void vlx_psx_binds_set(const char* path, int player, int input, int code);
void vlx_psx_binds_set_slot(const char* path, int player, int input, int slot, int code);
void vlx_psx_binds_reset(const char* path, int player);
// 1 written, 0 not.
int vlx_psx_binds_save(const char* path);

// ---- N64 input file ("input.cfg"): device 0 keyboard, 1 pad; inputs 0-17; slots 0-1 ----
// Kinds: 0 none, 1 key, 2 button, 3 axis+, 4 axis-, 5 joybtn, 6 joyaxis+, 7 joyaxis-.
constexpr int kN64Inputs = 18;
extern const char* const kN64InputKey[kN64Inputs];
void vlx_n64_binds_init(const char* path);
void vlx_n64_binds_get(const char* path, int device, int input, int slot, int* kind, int* code);
void vlx_n64_binds_set(const char* path, int device, int input, int slot, int kind, int code);
void vlx_n64_binds_reset_device(const char* path, int device);
void vlx_n64_binds_label(int kind, int code, char* out, size_t size);

// ---- NES keyboard file ("keybinds.ini"): players 0-3, inputs 0-7, camera actions 0-11 ----
constexpr int kNesInputs = 8;
constexpr int kNesCameraActions = 12;
void vlx_nes_binds_init(const char* path);
int vlx_nes_binds_get(const char* path, int player, int input);
void vlx_nes_binds_set(const char* path, int player, int input, int code);
void vlx_nes_binds_reset(const char* path, int player);
void vlx_nes_zapper_get(const char* path, bool* mouse, bool* crosshair);
// Stores and writes both switches; does not load the file first.
void vlx_nes_zapper_set(const char* path, int mouse, int crosshair);
int vlx_nes_camera_bind_get(const char* path, int action);
void vlx_nes_camera_bind_set(const char* path, int action, int code);
void vlx_nes_camera_bind_reset(const char* path);

// ---- Genesis settings file ("settings.ini"): players 0-3, buttons 0-11 ----
constexpr int kGenButtons = 12;
void vlx_genesis_binds_init(const char* path);
int vlx_genesis_binds_get_key(const char* path, int player, int button);
// Kind 0 none, 1 button, 2 axis; direction -1/+1 for an axis. Returns the direction.
int vlx_genesis_binds_get_pad(const char* path, int player, int button, int* kind, int* index, int* direction);
void vlx_genesis_binds_set_key(const char* path, int player, int button, int scancode);
void vlx_genesis_binds_set_pad(const char* path, int player, int button, int kind, int index, int direction);
void vlx_genesis_binds_reset(const char* path, int player);

// ---- Game Boy preferences file ("runtime_prefs.ini"): actions 0-7, slots 0-1 ----
constexpr int kGbActions = 8;
// A null path keeps everything in memory.
void vlx_gb_binds_init(const char* path);
int vlx_gb_binds_get_slot(const char* path, int action, int slot);
int vlx_gb_binds_get(const char* path, int action);
void vlx_gb_binds_set_slot(const char* path, int action, int slot, int scancode);
void vlx_gb_binds_set(const char* path, int action, int scancode);
void vlx_gb_binds_reset(const char* path);
