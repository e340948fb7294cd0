// host/launcher_picker.h
//
// The open-file dialog that asks the player for a ROM.
#pragma once
#include <cstddef>

// "Select SNES ROM", filters "SNES ROMs (*.sfc;*.smc)" and "All Files (*.*)"; true with the chosen
// path, false (buffer empty) when cancelled or when no dialog can be shown.
bool ostraveil_pick_rom_file(char* buffer, size_t size);

// Test seam: answer the dialog with this function instead (null restores the real dialog).
void ostraveil_set_rom_picker_for_tests(bool (*pick)(char* buffer, size_t size));
