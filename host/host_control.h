// host/host_control.h
//
// The desktop control functions: a flat set through which a settings front end can query and
// change the running host's display and pacing settings without knowing its internals. Each
// setter changes the configuration, applies the change at once and (except where noted) marks
// the configuration changed, so that shutdown rewrites config.ini.
#pragma once
#include <cstdint>

struct SDL_Window;

int ostraveil_desktop_frame_width();   // 256 when not positive
int ostraveil_desktop_frame_height();  // 224 when not positive
// A pacing-clock reset at the next loop pass.
void ostraveil_desktop_request_clock_reset();
// Widescreen on or off; config.ini is written at once.
void ostraveil_desktop_set_widescreen(int on);
// Desktop fullscreen for n > 0 (stored as 1), else a window; the cursor only in a window. When
// the window system refuses, the window, the cursor and the setting stay as they were.
void ostraveil_set_fullscreen(int n);
int ostraveil_get_fullscreen();
// VSync = n clamped to 0..2 (0 off, 1 on, 2 adaptive), applied through the renderer.
void ostraveil_set_vsync(int n);
int ostraveil_get_vsync();
// Frame blending on or off; blending that cannot start says so and stays off.
void ostraveil_set_frame_blend(int on);
int ostraveil_get_frame_blend();
// RunAhead = max(n, 0); run-ahead itself runs at most 4 frames ahead.
void ostraveil_set_run_ahead(int n);
int ostraveil_get_run_ahead();
// Window scale n clamped to 1..10 and the window resized; nothing in fullscreen.
void ostraveil_set_window_scale(int n);
int ostraveil_get_window_scale();
// The optimised PPU renderer (1) or the reference one (0); widescreen keeps the optimised one.
int ostraveil_desktop_new_renderer();
void ostraveil_desktop_set_new_renderer(int on);

// SDL_SetWindowFullscreen of the game window with those flags (0, 0x1 or 0x1001); false, with a
// "[video]" line on standard error, when the window system refused. True without a window.
bool HostSetWindowFullscreen(uint32_t flags);
// Test seam: what sets the window's fullscreen state (null: SDL_SetWindowFullscreen).
void HostSetWindowFullscreenForTests(int (*set)(SDL_Window* window, uint32_t flags));
