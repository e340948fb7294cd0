// platform/file_dialog.h
//
// The desktop's open-file dialog, for the player to pick a ROM when nothing else names one. It
// is a helper program of the desktop (zenity, else kdialog) started with an argument vector.
// Where no one could answer a dialog (no display, the dummy or offscreen video driver) or no
// helper is installed, the dialog counts as cancelled at once, so a headless run never waits.
#pragma once
#include <cstddef>

struct PlatformFileFilter {
  const char* label;     // "SNES ROMs (*.sfc;*.smc)"
  const char* patterns;  // "*.sfc;*.smc"
};

// Asks for one existing file. True with its path in out when the player chose one that fits;
// false (out empty) when the dialog was cancelled or could not be shown.
bool platform_pick_open_file(const char* title, const PlatformFileFilter* filters, int filter_count,
                             char* out, size_t size);

// Which helper the dialog would use right now: "zenity", "kdialog", or null when it would cancel
// at once.
const char* platform_file_dialog_helper();
