// runtime/pending_features.cpp
//
// Stand-ins for the features of runtime/pending_features.h. Each does nothing that could lose
// data: no overlay ever opens, netplay is never running, no mod package is touched. The picture copy does its plain copy,
// since without it no picture would reach the window.
#include "runtime/pending_features.h"

#include <cstring>

static bool nothing_to_show(const uint32_t** pixels, int* width, int* height) {
  if (pixels) *pixels = nullptr;
  if (width) *width = 0;
  if (height) *height = 0;
  return false;
}

void RtlWidescreenPresent(uint32_t* dst, int pitch, const uint32_t* src, int width, int height) {
  if (!dst || !src || width <= 0) return;
  for (int y = 0; y < height; y++)
    memcpy(reinterpret_cast<uint8_t*>(dst) + size_t(y) * size_t(pitch), src + size_t(y) * size_t(width),
           size_t(width) * 4);
}

void snes_rewind_set_defaults(int, int, int) {}
void snes_rewind_configure() {}
void snes_rewind_shutdown() {}
bool snes_rewind_open() { return false; }
bool snes_rewind_is_open() { return false; }
void snes_rewind_note_frame() {}
void snes_rewind_note_framebuffer(const uint32_t*, int, int) {}
bool snes_rewind_overlay_image(const uint32_t** pixels, int* width, int* height) {
  return nothing_to_show(pixels, width, height);
}
void snes_rewind_step(int) {}
void snes_rewind_commit() {}
void snes_rewind_close() {}

bool snes_netplay_active() { return false; }
bool snes_netplay_is_host() { return false; }
bool snes_netplay_menu_ready() { return false; }
bool snes_netplay_menu_open() { return false; }
bool snes_netplay_menu_paused() { return false; }
bool snes_netplay_menu_close() { return false; }
void snes_netplay_menu_cursor(int) {}
bool snes_netplay_menu_save(int) { return false; }
bool snes_netplay_menu_load(int) { return false; }

void snes_mod_runtime_set_rom_catalog_c(const SnesRomRevision*, int) {}
int snes_mod_runtime_initialize_c(const char*, const char*, const char*) { return 0; }
int snes_mod_runtime_commit_c(const char*) { return 1; }
void snes_mod_runtime_activate_plugins_c() {}
const char* snes_mod_runtime_last_error_c() { return "mod packages are not built yet"; }
