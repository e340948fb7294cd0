// host/launcher_picker.cpp
//
// The dialog itself is the platform's (platform/file_dialog.h); this module fixes what it asks
// for, and lets a test answer in the player's place.
#include "host/launcher_picker.h"

#include "platform/file_dialog.h"

static bool (*s_picker)(char*, size_t) = nullptr;

void ostraveil_set_rom_picker_for_tests(bool (*pick)(char*, size_t)) { s_picker = pick; }

bool ostraveil_pick_rom_file(char* buffer, size_t size) {
  if (!buffer || size == 0) return false;
  buffer[0] = 0;
  if (s_picker) return s_picker(buffer, size) && buffer[0];
  static const PlatformFileFilter kFilters[] = {{"SNES ROMs (*.sfc;*.smc)", "*.sfc;*.smc"},
                                                {"All Files (*.*)", "*.*"}};
  return platform_pick_open_file("Select SNES ROM", kFilters, 2, buffer, size);
}
