// runtime/pending_features.cpp
//
// Stand-ins for the features of runtime/pending_features.h. Each does nothing that could lose
// data: no overlay ever opens, no mod package is touched. The two picture copies do their plain
// copy, since without them no picture would reach the window.
#include "runtime/pending_features.h"

#include <cstring>

void snes_osd_toggle_fps() {}
void snes_osd_set_fps_visible(int) {}
void snes_osd_note_volume(int) {}
void snes_osd_note_frame() {}
int snes_osd_set_turbo(int on) { return on; }

static bool nothing_to_show(const uint32_t** pixels, int* width, int* height) {
  if (pixels) *pixels = nullptr;
  if (width) *width = 0;
  if (height) *height = 0;
  return false;
}

bool snes_osd_image(const uint32_t** pixels, int* width, int* height) {
  return nothing_to_show(pixels, width, height);
}
bool snes_osd_volume_image(const uint32_t** pixels, int* width, int* height) {
  return nothing_to_show(pixels, width, height);
}
void snes_osd_present_done() {}

void snes_ovl_blit_panel_rect(uint32_t*, int, int, int, const uint32_t*, int, int, int, int, int, int) {}
void snes_ovl_blit_panel(uint32_t*, int, int, int, const uint32_t*, int, int) {}

void snes_ovl_upscale_frame(uint32_t* dst, int dst_pitch, int dst_width, int dst_height, const uint32_t* src,
                            int src_pitch, int src_width, int src_height) {
  if (!dst || !src || dst_pitch <= 0 || dst_width <= 0 || dst_height <= 0 || src_pitch <= 0 ||
      src_width <= 0 || src_height <= 0)
    return;
  for (int y = 0; y < dst_height; y++) {
    const uint32_t* s = reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(src) +
                                                          size_t(y * src_height / dst_height) * size_t(src_pitch));
    uint32_t* d = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(dst) + size_t(y) * size_t(dst_pitch));
    for (int x = 0; x < dst_width; x++) d[x] = s[x * src_width / dst_width];
  }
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

void snes_savestate_menu_set_compose(SnesSavestateCompose) {}
uint32_t snes_savestate_menu_filter_guest_input(uint32_t inputs) { return inputs; }
int snes_savestate_menu_poll_open(uint32_t) { return 0; }
bool snes_savestate_menu_is_open() { return false; }
void snes_savestate_menu_close() {}
void snes_savestate_menu_handle_key(int32_t, int) {}
void snes_savestate_menu_poll_nav(uint32_t, uint32_t) {}
void snes_savestate_menu_note_frame(const uint32_t*, int, int) {}
bool snes_savestate_menu_overlay_image(const uint32_t** pixels, int* width, int* height) {
  return nothing_to_show(pixels, width, height);
}

int snes_mod_runtime_commit_c(const char*) { return 1; }
void snes_mod_runtime_activate_plugins_c() {}
