// launcher/views/launcher_rom_patch_box.h
//
// The "ROM PATCH" box at the top of the Mods view, shown when the host offers ROM patches: the
// switch, the patch file picker, "Clear", and the last patch step's message.
#pragma once

struct LauncherModel;
struct LauncherTheme;

// Draws the box's contents inside the current child region.
void draw_rom_patch_box(LauncherModel* model, const LauncherTheme* theme);
