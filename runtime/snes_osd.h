// runtime/snes_osd.h
//
// The on-screen display over the running game: a status line (frame rate, turbo and pause marks), a
// timed message, and a volume bar shown for a moment after a volume change. It renders them into
// two overlay images (snes_overlay_draw.h) that the host composes into each presented frame: the
// status box near the top-left corner and the 60x160 volume bar at the right edge. All text is
// the OSD font at twice its size, in white. Main thread only.
#pragma once
#include <cstdint>

struct SDL_Renderer;

// The frame-rate meter. Turning it on starts a fresh average.
void snes_osd_toggle_fps();
int snes_osd_fps_visible();
void snes_osd_set_fps_visible(int visible);
// One sample per guest frame the host runs, so the rate shown is that of emulated frames.
void snes_osd_note_frame();
// The mean of the last 64 frame rates (of the samples so far until there are 64), 0 before any.
float snes_osd_fps();

// The host's fast-forward mark; returns 1 when the state changed.
int snes_osd_set_turbo(int on);
int snes_osd_turbo();
// The pause mark "PAUSED", after the rate and the turbo mark; returns 1 when the state changed.
int snes_osd_set_paused(int on);

// Characters a line of the status box holds: the host composes the box at half its size, 2
// pixels from the left edge of a frame at least 256 pixels wide, so 31 characters of 8 pixels
// and the box's margins fit.
constexpr int kOsdLineColumns = 31;

// A message for duration_ms (2000 when 0 or less); a newer one replaces it. Null or empty text is
// ignored; longer than 63 characters is cut. A message wider than a line is wrapped onto up to
// four lines below the status line (at blanks, or after a "/" of a path).
void snes_osd_push(const char* text, int duration_ms);
// Whether a message is showing (pushed and not yet expired).
int snes_osd_message_showing();
// "Slot %d saved", "Slot %d loaded", "Slot %d empty" with the number as given, for 2000 ms.
void snes_osd_push_slot_saved(int slot);
void snes_osd_push_slot_loaded(int slot);
void snes_osd_push_slot_empty(int slot);

// Shows the volume bar (percent clamped to 0..100) for 1500 ms.
void snes_osd_note_volume(int percent);
// The volume bar, 60x160, while shown.
int snes_osd_volume_image(const uint32_t** out_pixels, int* out_width, int* out_height);
// The status box while there is a status text or a live message: 16 * characters of its longest
// line + 8 wide, 18 * lines + 6 high (24 for one line, 42 for two).
int snes_osd_image(const uint32_t** out_pixels, int* out_width, int* out_height);

// The host composed the OSD into a presented frame.
void snes_osd_present_done();
// Whether a presentation is needed for the OSD: something is showing, or something just went
// away and must be removed from the screen.
int snes_osd_needs_present();
// Draws the status box straight onto an SDL renderer at (8, 8).
void snes_osd_draw_sdl(SDL_Renderer* renderer);

// Test seams: the millisecond clock, the performance counter and its frequency (null restores
// SDL's); the state of a fresh start (the SDL texture is destroyed); the message showing (null
// when none is live, expired or not).
void snes_osd_set_clocks_for_tests(uint32_t (*now_ms)(), uint64_t (*counter)(),
                                   uint64_t (*frequency)());
void snes_osd_reset_for_tests();
const char* snes_osd_message_for_tests();
