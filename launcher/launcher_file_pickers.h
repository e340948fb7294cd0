// launcher/launcher_file_pickers.h
//
// The desktop's own file dialogs for the launcher's pick requests (ROMs, discs, BIOS files,
// memory cards, patches, shaders, folders). The dialog is a helper program of the desktop
// (zenity, else kdialog) started with an argument vector and never through a shell, since titles
// and patterns may come from mod manifests. A chosen file is checked once more against the
// filter, because a dialog lets the player type any name.
//
// Every picker empties the caller's buffer first and writes the chosen path cut to its size.
// Results of the try_ forms: 1 chosen, 0 cancelled (or the file failed the filter), -1 a null
// buffer, a zero size, or no dialog could be shown (the caller then offers the built-in browser).
#pragma once
#include <cstddef>

// 1 when a dialog helper is installed and a display can show it.
int launcher_native_file_picker_available();

int launcher_try_pick_file(const char* title, const char* const* patterns, int count, const char* description,
                           char* buf, size_t size);
int launcher_pick_file(const char* title, const char* const* patterns, int count, const char* description, char* buf,
                       size_t size);
int launcher_try_pick_folder(const char* title, char* buf, size_t size);
int launcher_pick_folder(const char* title, char* buf, size_t size);
int launcher_try_pick_save_file(const char* title, const char* const* patterns, int count, const char* description,
                                char* buf, size_t size);
int launcher_pick_save_file(const char* title, const char* const* patterns, int count, const char* description,
                            char* buf, size_t size);
// "Select game file", no filter.
int launcher_pick_rom(char* buf, size_t size);

// VEXLIN_UI_PICKER_SELFTEST set (not "", "0" or "false"): prints the availability, opens the
// game-file dialog, prints the result, and returns 1 (the entry point then ends with 2).
int launcher_file_picker_selftest();

// True when the file's name passes one of the patterns ("*" and "*.*" pass all; "*.ext" compares
// the extension, letter case ignored; anything else never passes). Null or empty patterns are
// skipped; with none left nothing passes.
bool launcher_pick_pattern_match(const char* path, const char* const* patterns, int count);
