// launcher/launcher_patch.h
//
// The ROM patch row and its preparation at PLAY: the player picks a patch file, and pressing
// PLAY applies it to the verified ROM in memory, checks the result and publishes it into the
// host's cache folder under a name made of the two digests; the effective ROM path then points
// at the cached copy. A second path applies the host's MSU-1 patch once, on request, and
// switches the chosen ROM to the written file. The SNES host of this build offers neither; they
// serve sibling hosts.
#pragma once

struct LauncherModel;

void launcher_model_set_rom_patch(LauncherModel* model, const char* path);
void launcher_model_clear_rom_patch(LauncherModel* model);
void launcher_model_toggle_rom_patch(LauncherModel* model);
// 1 when the game may start (also when there is nothing to prepare), 0 when the patch step
// failed; the patch message then says why.
int launcher_model_prepare_rom_patch(LauncherModel* model);
void launcher_model_apply_msu1_patch(LauncherModel* model);
void launcher_model_skip_msu1_patch(LauncherModel* model);
