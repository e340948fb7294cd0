// runtime/pending_features.h
//
// Features the desktop host already calls but that are not built yet: the on-screen display, the
// overlay drawing, the rewind filmstrip, the save-state browser, the widescreen presentation copy
// and the mod runtime's start-up entries. Each is declared here under its final name with the
// contract the host relies on; runtime/pending_features.cpp holds a stand-in body that does the
// least harmful thing. When a feature lands, its declaration moves to the feature's own header and its stand-in is deleted
// from pending_features.cpp (a leftover stand-in shows up at once as a duplicate definition).
#pragma once
#include <cstdint>

struct SnesRomRevision;

// ---- On-screen display ----
// Toggles the frame-rate display. Stand-in: nothing.
void snes_osd_toggle_fps();
void snes_osd_set_fps_visible(int visible);
// Shows the volume bar for the given percent (clamped to 0..100). Stand-in: nothing.
void snes_osd_note_volume(int percent);
// One emulated frame for the frame-rate meter.
void snes_osd_note_frame();
// The host's fast-forward state, shown in the status box.
int snes_osd_set_turbo(int on);
// The status box and the volume bar (60 x 160) as 0xAARRGGBB images; false with nothing to show.
// Stand-ins: nothing to show.
bool snes_osd_image(const uint32_t** pixels, int* width, int* height);
bool snes_osd_volume_image(const uint32_t** pixels, int* width, int* height);
// The host composed the OSD into a presentation.
void snes_osd_present_done();

// ---- Overlay drawing ----
// An 0xAARRGGBB image scaled into the rectangle (x, y, width, height) of dst, per-pixel alpha.
// Stand-in: nothing is drawn.
void snes_ovl_blit_panel_rect(uint32_t* dst, int dst_pitch, int dst_width, int dst_height, const uint32_t* src,
                              int src_width, int src_height, int x, int y, int width, int height);
// The whole image fitted into dst with its aspect kept, centred. Stand-in: nothing is drawn.
void snes_ovl_blit_panel(uint32_t* dst, int dst_pitch, int dst_width, int dst_height, const uint32_t* src,
                         int src_width, int src_height);
// Nearest-neighbour copy of a whole picture into another size. Stand-in: the same copy.
void snes_ovl_upscale_frame(uint32_t* dst, int dst_pitch, int dst_width, int dst_height, const uint32_t* src,
                            int src_pitch, int src_width, int src_height);

// ---- Widescreen presentation ----
// Copies height rows of width pixels (source rows packed) into dst, pitch bytes a row.
// Stand-in: the copy, without the developer frame capture.
void RtlWidescreenPresent(uint32_t* dst, int pitch, const uint32_t* src, int width, int height);

// ---- Rewind filmstrip ----
// The host's settings; depth and interval only when above 0. Stand-in: nothing.
void snes_rewind_set_defaults(int enabled, int depth, int interval);
void snes_rewind_configure();
void snes_rewind_shutdown();
// Opens the filmstrip (needs two snapshots). Stand-in: never opens.
bool snes_rewind_open();
bool snes_rewind_is_open();
void snes_rewind_note_frame();
void snes_rewind_note_framebuffer(const uint32_t* pixels, int width, int height);
// The filmstrip (512 x 176) while open. Stand-in: nothing to show.
bool snes_rewind_overlay_image(const uint32_t** pixels, int* width, int* height);
// +1 towards newer snapshots, -1 towards older ones; only while the filmstrip is open.
void snes_rewind_step(int direction);
// Closes the filmstrip and loads the selected snapshot.
void snes_rewind_commit();
// Closes the filmstrip without loading.
void snes_rewind_close();

// ---- Save-state browser ----
// The host's thumbnail hook: composes the current picture into pixels (capacity in pixels);
// non-zero with the size on success.
typedef int (*SnesSavestateCompose)(uint32_t* pixels, int capacity, int* width, int* height);
void snes_savestate_menu_set_compose(SnesSavestateCompose compose);
// The guest's input word without the buttons held over from the browser. Stand-in: unchanged.
uint32_t snes_savestate_menu_filter_guest_input(uint32_t inputs);
// Opens the browser on a new press of Select+R (0x804). Stand-in: never opens.
int snes_savestate_menu_poll_open(uint32_t inputs);
bool snes_savestate_menu_is_open();
void snes_savestate_menu_close();
void snes_savestate_menu_handle_key(int32_t sdl_keycode, int repeat);
void snes_savestate_menu_poll_nav(uint32_t inputs, uint32_t now_ms);
void snes_savestate_menu_note_frame(const uint32_t* pixels, int width, int height);
// The browser's panel (512 x 448) while open. Stand-in: nothing to show.
bool snes_savestate_menu_overlay_image(const uint32_t** pixels, int* width, int* height);


// ---- Mod runtime start-up ----
// The host's ROM revision catalog for the package checks (mods/mod_catalog).
void snes_mod_runtime_set_rom_catalog_c(const SnesRomRevision* rows, int count);
// 1 when the catalog under root was read, else 0 with the reason in the last error
// (mods/mod_catalog).
int snes_mod_runtime_initialize_c(const char* root, const char* slug, const char* rom_sha256);
// Commits the selected packages for the ROM; 1 on success. Stand-in: 1 (nothing selected).
int snes_mod_runtime_commit_c(const char* rom_path);
void snes_mod_runtime_activate_plugins_c();
const char* snes_mod_runtime_last_error_c();
