// launcher/launcher_debug.h
//
// The scripted UI driver (VOR_SCRIPT: switch views, press keys, click, type, wait, take
// screenshots, quit, one command per frame) and the screenshot writer it uses. Injected input
// goes through SDL's event queue, so the views see it exactly as real input.
#pragma once

struct LauncherModel;
struct LauncherPlatform;

// Reads VOR_SCRIPT once per process ("[dbg] script: %d commands\n" when it holds any).
void launcher_debug_init();
bool launcher_debug_active();
// One frame's step: counts a wait down, or runs the next command; the script's end and "quit"
// set the model's action to 2.
void launcher_debug_step(LauncherPlatform* platform, LauncherModel* model);
// The same before a model exists (or while it must not be touched): only commands that need no
// model run. 1 when the script ended or reached "quit".
int launcher_debug_step_pending(LauncherPlatform* platform);

// The current GL framebuffer's (0, 0, width, height) as an RGB PNG. 0 without doing anything
// for a size that is not positive; 1 written ("[dbg] shot -> %s (%dx%d)\n"), 0 failed
// ("[dbg] shot FAILED -> %s\n").
int launcher_capture_png(const char* path, int width, int height);

// Test seams: parse a script text as VOR_SCRIPT would be (the driver becomes active when it
// holds a command), the commands kept, and a reset to the unread state.
void launcher_debug_load_for_tests(const char* text);
int launcher_debug_command_count();
const char* launcher_debug_command(int index);
void launcher_debug_reset_for_tests();
