// host/host_frame.cpp
//
// A frame is composed in g_frame_stage, not straight into the renderer's locked texture: blending
// and the presentation log read back what was written, and reading a streaming texture can be
// slow or undefined. Only a picture too large for the stage is composed in place. The composed
// frame is also kept, packed, as the frozen frame that the modal overlays enlarge, since the
// PPU's surface is already being overwritten by then.
//
// The frame size comes from the game descriptor (and its hook) but never exceeds what the PPU
// surface holds: a row wider than 800 pixels would make the copy into the stage read past the
// end of g_my_pixels.
#include "host/host_frame.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "engine/common_cpu_infra.h"
#include "host/game_host.h"
#include "host/crc32.h"
#include "host/host_commands.h"
#include "host/host_env.h"
#include "host/host_main.h"
#include "host/host_profile.h"
#include "host/host_renderer.h"
#include "host/tzk_config.h"
#include "runtime/common_rtl.h"
#include "runtime/diagnostics/framedump.h"
#include "runtime/diagnostics/host_report.h"
#include "runtime/snes_osd.h"
#include "runtime/snes_overlay_draw.h"
#include "runtime/snes_rewind.h"
#include "runtime/snes_savestate_menu.h"
#include "runtime/widescreen.h"
#include "runtime/rtl_machine.h"
#include "snes/ppu.h"

// The PPU draws into this surface from PpuBeginDrawing on, and composition reads it. Array sizes
// here are byte limits divided by four, one uint32_t a pixel.
uint32_t g_my_pixels[kPpuSurfaceBytes / 4];
uint32_t g_frame_stage[kFrameStageBytes / 4];
// Rows lie g_frozen_w pixels apart with no padding, so a reader uses g_frozen_w * 4 as the pitch.
uint32_t g_frozen_frame[kFrameStageBytes / 4];
// Both stay 0 until freeze_copy has stored a frame; readers test them before using g_frozen_frame
// and show black otherwise.
int g_frozen_w = 0, g_frozen_h = 0;
int g_last_drawable_width = 0, g_last_drawable_height = 0;
uint32_t g_present_frame = 0;
double g_present_alpha = 1.0;
VexlinFrameBlend* g_blend = nullptr;

namespace {

// Developer switches of the presentation, read at the first presentation.
struct PresentSwitches {
  // Set by read_switches, so the environment is searched once and not at each presentation.
  bool read;
  const char* screenshot;  // SCREENSHOT
  long screenshot_frame;   // SCREENSHOT_FRAME
  bool screenshot_done;
  const char* shot_dir;  // SCREENSHOT_DIR
  const char* log_path;  // PRESENT_LOG
  long from, to;         // SCREENSHOT_FROM, SCREENSHOT_TO
  FILE* log;
  // A log that could not be opened is not tried again on later frames.
  bool log_failed;
  uint32_t index;  // presentations inside the range so far
  // Indexed by overlay kind: 0 for the save-state browser, 1 for the rewind filmstrip.
  bool overlay_dumped[2];
};
PresentSwitches s_sw;

bool descriptor_widescreen() { return g_game && g_game->widescreen; }

// The pitch counts bytes, not pixels, hence the step through uint8_t*.
uint32_t* row_at(uint32_t* base, int pitch, int y) {
  return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(base) + size_t(pitch) * size_t(y));
}

void read_switches() {
  // With nothing set, the defaults give a screenshot frame of 1 and a range of 0 to 2147483647,
  // which leaves the log range open at both ends.
  if (s_sw.read) return;
  s_sw.read = true;
  s_sw.screenshot = HostGetenv("SCREENSHOT");
  s_sw.screenshot_frame = HostGetenvLong("SCREENSHOT_FRAME", 1);
  s_sw.shot_dir = HostGetenv("SCREENSHOT_DIR");
  s_sw.log_path = HostGetenv("PRESENT_LOG");
  s_sw.from = HostGetenvLong("SCREENSHOT_FROM", 0);
  s_sw.to = HostGetenvLong("SCREENSHOT_TO", 2147483647L);
}

// Mean of R + G + B over every channel of the picture, for a quick "is it black" in the log.
double luma(const uint32_t* pixels, int pitch, int width, int height) {
  // Only the visible width of each row counts, not the padding up to the pitch. A single pixel
  // 0xFF8000 gives (255 + 128 + 0) / 3 = 127.667; a white picture gives 255.
  uint64_t sum = 0;
  for (int y = 0; y < height; y++) {
    const uint32_t* r = row_at(const_cast<uint32_t*>(pixels), pitch, y);
    for (int x = 0; x < width; x++) sum += ((r[x] >> 16) & 0xFF) + ((r[x] >> 8) & 0xFF) + (r[x] & 0xFF);
  }
  double channels = double(width) * 3.0 * double(height);
  // An empty picture yields 0 instead of a division by zero.
  return channels > 0 ? double(sum) / channels : 0.0;
}

// Writes one CSV line, one numbered image or both for each presentation in range. A directory
// without PRESENT_LOG gets both, the log then being presents.csv inside it.
void log_presentation(const uint32_t* target, int pitch, int width, int height) {
  if (!s_sw.shot_dir && !s_sw.log_path) return;
  // Both ends are inclusive and compare the frame number, not the presentation index; one frame
  // may be presented several times and each of those counts.
  if (long(g_present_frame) < s_sw.from || long(g_present_frame) > s_sw.to) return;
  if (!s_sw.log && !s_sw.log_failed) {
    char path[1100];
    if (s_sw.log_path)
      snprintf(path, sizeof(path), "%s", s_sw.log_path);
    else
      snprintf(path, sizeof(path), "%s/presents.csv", s_sw.shot_dir);
    s_sw.log = fopen(path, "w");
    if (s_sw.log)
      fputs("present,frame,alpha,crc32,luma\n", s_sw.log);
    else
      s_sw.log_failed = true;
  }
  if (s_sw.log) {
    // The checksum runs over the visible bytes row by row, with the usual CRC-32 start value and
    // final inversion. Padding is left out, so the same picture gives the same value whatever its
    // pitch.
    uint32_t crc = 0xFFFFFFFFu;
    for (int y = 0; y < height; y++)
      crc = crc32_update(crc, row_at(const_cast<uint32_t*>(target), pitch, y), size_t(width) * 4);
    fprintf(s_sw.log, "%u,%u,%.4f,%08x,%.3f\n", s_sw.index, g_present_frame, g_present_alpha, crc ^ 0xFFFFFFFFu,
            luma(target, pitch, width, height));
    // Flushed line by line, so that the lines so far survive when the process ends without closing
    // the file.
    fflush(s_sw.log);
  }
  if (s_sw.shot_dir) {
    char path[1100];
    snprintf(path, sizeof(path), "%s/present_%06u.ppm", s_sw.shot_dir, s_sw.index);
    WritePpm(path, target, pitch, width, height, g_present_frame, false);
  }
  // Advanced once after both outputs, so the "present" column and the number in the image's file
  // name agree.
  s_sw.index++;
}

void freeze_copy(const uint32_t* target, int pitch, int width, int height) {
  // A picture that does not fit is not stored, and the previous frozen frame keeps its pixels and
  // size. The product is formed in 64 bits so that it cannot overflow before the comparison.
  if (width <= 0 || height <= 0 || int64_t(width) * height * 4 > kFrameStageBytes) return;
  for (int y = 0; y < height; y++)
    memcpy(g_frozen_frame + size_t(y) * size_t(width), row_at(const_cast<uint32_t*>(target), pitch, y),
           size_t(width) * 4);
  g_frozen_w = width;
  g_frozen_h = height;
}

// The present hook, or the widescreen copy of the PPU surface.
void compose_picture(uint32_t* target, int pitch, int width, int height) {
  // A hook that returns false leaves the picture to the common copy below. Only the hook receives
  // g_present_alpha.
  if (g_game && g_game->present && g_game->present(target, pitch, g_my_pixels, width, height, g_present_alpha))
    return;
  RtlWidescreenPresent(target, pitch, g_my_pixels, width, height);
}

}  // namespace

// ---- Frame preparation ----

void PreparePpuFrame() {
  // Settles size, widescreen margins and flags, then points the PPU at g_my_pixels. It has to run
  // before the frame is drawn, and the compose functions rely on the g_snes_width and
  // g_snes_height it leaves.
  int drawable_width = 0, drawable_height = 0;
  if (g_renderer_funcs.GetOutputSize) g_renderer_funcs.GetOutputSize(&drawable_width, &drawable_height);
  if (drawable_width > 0 && drawable_height > 0) {
    g_last_drawable_width = drawable_width;
    g_last_drawable_height = drawable_height;
  } else {
    // If the renderer reports no usable size, the window's size is tried; if that fails too, the
    // last known drawable size stays in force for the frame_size hook.
    drawable_width = drawable_height = 0;
    if (g_window) SDL_GetWindowSize(g_window, &drawable_width, &drawable_height);
    if (drawable_width > 0 && drawable_height > 0) {
      g_last_drawable_width = drawable_width;
      g_last_drawable_height = drawable_height;
    }
  }
  int width = g_game && g_game->frame_width > 0 ? g_game->frame_width : 256;
  int height = g_game && g_game->frame_height > 0 ? g_game->frame_height : 224;
  if (g_game && g_game->frame_size)
    g_game->frame_size(g_last_drawable_width, g_last_drawable_height, &width, &height);
  const bool widescreen = descriptor_widescreen();
  // A width out of range falls back to 256 and is not cut to the limit: 900 in a widescreen game
  // becomes 256, not 800. An unusable height likewise becomes 224. This follows the hook, so its
  // results are checked too.
  if (width <= 0 || width > (widescreen ? 800 : 1024)) width = 256;
  if (width > kPpuSurfaceMaxWidth) width = kPpuSurfaceMaxWidth;
  if (height < 1 || height > 240) height = 224;
  g_snes_width = width;
  g_snes_height = height;
  // Extra columns on each side of the 256-pixel picture: a width of 400 gives (400 - 256) / 2 =
  // 72, a width of 256 gives 0 and leaves widescreen inactive.
  int extra = widescreen ? (width - 256) / 2 : 0;
  g_ws_active = extra != 0;
  g_ws_extra = extra;
  g_new_ppu = g_ppu_render_flags & kPpuRenderLayered;
  // Only the sprite-limit bit is taken from the configuration, the other bits are kept. A changed
  // setting thus takes effect at the next prepared frame.
  g_ppu_render_flags = int((uint32_t(g_ppu_render_flags) & ~kPpuRenderNoSpriteLimits) |
                           (g_config.NoSpriteLimits ? kPpuRenderNoSpriteLimits : 0u));
  if (!g_ppu) return;
  int pitch = widescreen ? width * 4 : 1024;
  // Extra columns force the layered renderer for this frame only. The bit is not stored in
  // g_ppu_render_flags, so the chosen renderer returns when the margins go.
  uint32_t flags = uint32_t(g_ppu_render_flags) | (extra != 0 ? kPpuRenderLayered : 0);
  PpuBeginDrawing(g_ppu, g_my_pixels, pitch, flags);
  PpuSetExtraSpace(g_ppu, uint16_t(extra < 0 ? 0 : extra));
}

// ---- Presentation ----

void ComposeOsd(uint32_t* pixels, int pitch, int width, int height, int d) {
  // The images are sized for the doubled overlay picture, and d divides them for smaller ones.
  // With d = 2 a 200x40 image covers 100x20 at (2, 2); with d = 1 it keeps its size at (4, 4). The
  // volume image sits at the right edge, centred vertically.
  const uint32_t* image = nullptr;
  int w = 0, h = 0;
  if (snes_osd_image(&image, &w, &h) && w > 0 && h > 0)
    snes_ovl_blit_panel_rect(pixels, pitch, width, height, image, w, h, 4 / d, 4 / d, w / d, h / d);
  if (snes_osd_volume_image(&image, &w, &h) && w > 0 && h > 0)
    snes_ovl_blit_panel_rect(pixels, pitch, width, height, image, w, h, width - 4 / d - w / d, (height - h / d) / 2,
                             w / d, h / d);
  // Called whether or not anything was drawn; PresentFrozenWithOverlay makes the same call where
  // it leaves the display out.
  snes_osd_present_done();
}

// Presents one running frame: prepare, compose, blend, freeze, on-screen display, dumps, then the
// copy to the texture. The order decides what each consumer sees.
void DrawPpuFrameWithPerf() {
  double t = HostProfileStart();
  PreparePpuFrame();
  const int width = g_snes_width, height = g_snes_height;
  uint8_t* pixels = nullptr;
  int pitch = 0;
  g_renderer_funcs.BeginDraw(width, height, &pixels, &pitch);
  HostProfileStop(kStageSurfaceAcquire, t);
  if (!pixels) {
    // EndDraw is paired with BeginDraw even when no pixels were handed out.
    g_renderer_funcs.EndDraw();
    return;
  }
  const int64_t bytes = int64_t(width) * height * 4;
  uint32_t* target;
  int target_pitch;
  bool blend = false;
  // Blending works in the stage and has its own size limit; a larger frame is still shown, only
  // unblended.
  if (g_config.FrameBlend && g_blend && bytes <= kFrameBlendMaxBytes) {
    target = g_frame_stage;
    target_pitch = width * 4;
    blend = true;
  } else if (bytes <= kFrameStageBytes) {
    target = g_frame_stage;
    target_pitch = width * 4;
  } else {
    target = reinterpret_cast<uint32_t*>(pixels);
    target_pitch = pitch;
  }
  t = HostProfileStart();
  compose_picture(target, target_pitch, width, height);
  if (blend) {
    // The same frame number again means a repeated presentation, which takes the holding variant;
    // g_blend_frame moves on only with a new frame.
    if (g_present_frame == uint32_t(g_blend_frame)) {
      vexlin_frame_blend_apply_holding(g_blend, target, width, height, target_pitch);
    } else {
      vexlin_frame_blend_apply(g_blend, target, width, height, target_pitch);
      g_blend_frame = int(g_present_frame);
    }
  }
  // Taken after blending but before the on-screen display, so that overlays and the pause picture
  // do not carry an old message and can draw the current one themselves.
  freeze_copy(target, target_pitch, width, height);
  ComposeOsd(target, target_pitch, width, height, 2);
  uint32_t dump_frame = snes_frame_counter > 0 ? uint32_t(snes_frame_counter - 1) : 0;
  FrameDump_Present(dump_frame, target, target_pitch, width, height);
  FrameDump_Ppu(dump_frame, g_ppu);
  read_switches();
  // The comparison is >= because the exact frame number may never be presented. The done flag is
  // set before writing, so a failed write is not repeated every frame.
  if (s_sw.screenshot && !s_sw.screenshot_done && long(g_present_frame) >= s_sw.screenshot_frame) {
    s_sw.screenshot_done = true;
    WritePpm(s_sw.screenshot, target, target_pitch, width, height, g_present_frame, true);
  }
  log_presentation(target, target_pitch, width, height);
  // Stage rows are width pixels apart, texture rows pitch bytes apart, so they are copied one by
  // one. A frame composed in place is already there.
  if (target == g_frame_stage)
    for (int y = 0; y < height; y++)
      memcpy(pixels + size_t(y) * size_t(pitch), g_frame_stage + size_t(y) * size_t(width), size_t(width) * 4);
  HostProfileStop(kStageCompose, t);
  t = HostProfileStart();
  g_renderer_funcs.EndDraw();
  HostProfileStop(kStageUploadPresent, t);
  HostFrameTimingAppend(g_present_frame, HostNowSeconds(), RtlLastFramePeriods());
}

static void dump_overlay_once(int kind, const uint32_t* pixels, int pitch, int width, int height) {
  if (s_sw.overlay_dumped[kind]) return;
  const char* path = HostGetenv(kind == 0 ? "OVERLAY_DUMP" : "REWIND_DUMP");
  // The flag is set only once a path is found, and before the write, so a failed dump is not tried
  // again.
  if (!path) return;
  s_sw.overlay_dumped[kind] = true;
  if (WritePpm(path, pixels, pitch, width, height, 0, false))
    fprintf(stderr, "[overlay_dump] wrote %s (%dx%d, %s)\n", path, width, height,
            kind == 0 ? "save-state browser" : "rewind filmstrip");
}

void PresentFrozenWithOverlay() {
  const uint32_t* image = nullptr;
  int w = 0, h = 0;
  // The browser takes precedence over the filmstrip; -1 means neither has an image, and the frozen
  // frame is shown with the on-screen display alone.
  int kind = -1;
  if (snes_savestate_menu_overlay_image(&image, &w, &h))
    kind = 0;
  else if (snes_rewind_overlay_image(&image, &w, &h))
    kind = 1;
  const bool frozen = g_frozen_w > 0 && g_frozen_h > 0;
  // The overlay picture has twice the frame's size, so a 256x224 frame is shown as 512x448.
  const int out_width = 2 * (frozen ? g_frozen_w : g_snes_width);
  const int out_height = 2 * (frozen ? g_frozen_h : g_snes_height);
  uint8_t* bytes = nullptr;
  int pitch = 0;
  g_renderer_funcs.BeginDraw(out_width, out_height, &bytes, &pitch);
  if (!bytes) {
    g_renderer_funcs.EndDraw();
    return;
  }
  uint32_t* pixels = reinterpret_cast<uint32_t*>(bytes);
  if (frozen) {
    snes_ovl_upscale_frame(pixels, pitch, out_width, out_height, g_frozen_frame, g_frozen_w * 4, g_frozen_w,
                           g_frozen_h);
  } else {
    for (int y = 0; y < out_height; y++) memset(bytes + size_t(y) * size_t(pitch), 0, size_t(out_width) * 4);
  }
  if (kind == 0) {
    snes_ovl_blit_panel(pixels, pitch, out_width, out_height, image, w, h);
  } else if (kind == 1) {
    // The strip keeps its own height up to that of the frozen frame, otherwise it takes a third of
    // the output. At 448 rows, a height of 100 starts at row 348; the fallback of 149 starts at
    // row 299.
    int strip = h > 0 && h <= g_frozen_h ? h : out_height / 3;
    snes_ovl_blit_panel_rect(pixels, pitch, out_width, out_height, image, w, h, 0, out_height - strip, out_width,
                             strip);
  }
  // The browser's panel fills the picture and the filmstrip's strip meets the volume bar: over
  // an overlay the on-screen display is left out, or its box hid the browser's title.
  if (kind < 0)
    ComposeOsd(pixels, pitch, out_width, out_height, out_width < 512 ? 2 : 1);
  else
    snes_osd_present_done();
  if (kind >= 0) dump_overlay_once(kind, pixels, pitch, out_width, out_height);
  g_renderer_funcs.EndDraw();
}

// A black veil of alpha 159 over a channel: c * (255 - 159) / 255, rounded.
static uint32_t dimmed_pixel(uint32_t p) {
  // Adding 127 before the division rounds to the nearest value: 255 becomes 96, and 100 becomes
  // 9727 / 255 = 38.
  const auto channel = [](uint32_t c) { return (c * 96 + 127) / 255; };
  return channel(p >> 16 & 0xFF) << 16 | channel(p >> 8 & 0xFF) << 8 | channel(p & 0xFF);
}

void PresentPausedFrame(bool dimmed) {
  const bool frozen = g_frozen_w > 0 && g_frozen_h > 0;
  const int width = frozen ? g_frozen_w : g_snes_width, height = frozen ? g_frozen_h : g_snes_height;
  // Checked before BeginDraw, so this return leaves no drawing open, and the stage below is large
  // enough.
  if (width <= 0 || height <= 0 || int64_t(width) * height * 4 > kFrameStageBytes) return;
  uint8_t* pixels = nullptr;
  int pitch = 0;
  g_renderer_funcs.BeginDraw(width, height, &pixels, &pitch);
  if (!pixels) {
    g_renderer_funcs.EndDraw();
    return;
  }
  // Composed in the stage, as a running frame is: the locked texture is only written.
  const size_t count = size_t(width) * size_t(height);
  // Dimming reads the frozen frame and writes the stage, so repeated paused presentations do not
  // grow darker. Without a frozen frame the picture is black.
  if (!frozen)
    memset(g_frame_stage, 0, count * 4);
  else if (dimmed)
    for (size_t i = 0; i < count; i++) g_frame_stage[i] = dimmed_pixel(g_frozen_frame[i]);
  else
    memcpy(g_frame_stage, g_frozen_frame, count * 4);
  // Drawn after the dimming, so messages keep full brightness over the veil.
  ComposeOsd(g_frame_stage, width * 4, width, height, 2);
  for (int y = 0; y < height; y++)
    memcpy(pixels + size_t(y) * size_t(pitch), g_frame_stage + size_t(y) * size_t(width), size_t(width) * 4);
  g_renderer_funcs.EndDraw();
}

void RunaheadCapture(void* context, int present) {
  // The context, when given, points to the frame number; the hooks receive that number plus one,
  // so a null context gives them 1.
  const uint32_t frame = context ? *static_cast<const uint32_t*>(context) : 0;
  if (present) {
    // Preparation comes before drawing because it sets the surface, size and flags the PPU draws
    // with. A pass that is not presented still draws, but skips preparation and both hooks.
    PreparePpuFrame();
    if (g_game && g_game->post_frame) g_game->post_frame(frame + 1);
  }
  if (g_rtl_game_info && g_rtl_game_info->draw_ppu_frame) g_rtl_game_info->draw_ppu_frame();
  if (present && g_game && g_game->frame_dump) g_game->frame_dump(g_my_pixels, frame + 1);
}

int ComposeStateThumbnail(uint32_t* pixels, int capacity, int* width, int* height) {
  if (!g_game || !g_game->present || !pixels) return 0;
  const int w = g_snes_width, h = g_snes_height;
  // The capacity counts pixels, not bytes. On each return of 0 the caller's width and height are
  // left untouched.
  if (int64_t(w) * h > capacity) return 0;
  // Only the game's own hook makes a thumbnail, at alpha 1.0; there is no fallback to the
  // widescreen copy.
  if (!g_game->present(pixels, w * 4, g_my_pixels, w, h, 1.0)) return 0;
  if (width) *width = w;
  if (height) *height = h;
  return 1;
}

void RtlDrawPpuFrame(uint8_t* pixels, int pitch) {
  // Composes at the size the last PreparePpuFrame set, without blending, on-screen display or
  // frozen copy; the caller's buffer must hold that size.
  if (!pixels) return;
  compose_picture(reinterpret_cast<uint32_t*>(pixels), pitch, g_snes_width, g_snes_height);
}

// ---- Files ----

bool WritePpm(const char* path, const uint32_t* pixels, int pitch, int width, int height, uint32_t frame,
              bool log) {
  FILE* f = fopen(path, "wb");
  if (!f) {
    host_report_breadcrumb("screenshot: cannot open %s", path);
    return false;
  }
  fprintf(f, "P6\n%d %d\n255\n", width, height);
  // Rows wider than the buffer go out in pieces of at most 1024 pixels: a 1600-pixel row is
  // written as 1024 and then 576.
  uint8_t line[3 * 1024];
  bool ok = true;
  for (int y = 0; y < height && ok; y++) {
    const uint32_t* r = row_at(const_cast<uint32_t*>(pixels), pitch, y);
    for (int x0 = 0; x0 < width && ok; x0 += 1024) {
      int n = width - x0 < 1024 ? width - x0 : 1024;
      for (int x = 0; x < n; x++) {
        uint32_t p = r[x0 + x];
        // PPM wants the bytes in the order red, green, blue; the pixel's top byte is dropped.
        line[3 * x] = uint8_t(p >> 16);
        line[3 * x + 1] = uint8_t(p >> 8);
        line[3 * x + 2] = uint8_t(p);
      }
      ok = fwrite(line, 3, size_t(n), f) == size_t(n);
    }
  }
  // Buffered data may reach the disk only at the close, so a full disk can show up here first. The
  // file is closed after a failed write as well.
  if (fclose(f) != 0) ok = false;
  if (ok && log) host_report_breadcrumb("screenshot: wrote %s (%dx%d) at frame %u", path, width, height, frame);
  return ok;
}

bool MkDir(const char* path) {
  if (!path || !path[0]) return false;
  // A path that exists already counts as success only if it is a directory. Parent directories are
  // not created.
  if (mkdir(path, 0777) == 0) return true;
  struct stat info;
  return errno == EEXIST && stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

// ---- Frame blending ----

void FrameBlendConfigure() {
  // The blender is made at the first switch-on and kept when blending is switched off;
  // DrawPpuFrameWithPerf tests the setting as well as the pointer.
  if (g_config.FrameBlend && !g_blend) {
    g_blend = vexlin_frame_blend_create();
    if (!g_blend) {
      fprintf(stderr, "[video] frame blending unavailable (out of memory)\n");
      // The setting is turned off too, so that ostraveil_get_frame_blend reports what really
      // happens.
      g_config.FrameBlend = 0;
    }
  }
  vexlin_frame_blend_reset(g_blend);
  // Forgets the last blended frame along with the blender's state, so that the next frame with a
  // non-zero number takes the ordinary path and not the holding one.
  g_blend_frame = 0;
  if (g_config.FrameBlend) host_report_breadcrumb("frame blending on ([Graphics] FrameBlend)");
}

void FrameBlendReset() {
  vexlin_frame_blend_reset(g_blend);
  g_blend_frame = 0;
}

void FrameBlendDestroy() {
  vexlin_frame_blend_destroy(g_blend);
  // Cleared so that drawing skips blending from here on and FrameBlendConfigure can make a new
  // blender.
  g_blend = nullptr;
}

void HostFrameResetSwitchesForTests() {
  if (s_sw.log) fclose(s_sw.log);
  // Clearing the whole record also clears its read flag, so the next presentation reads the
  // environment again, numbers from 0 and may write each overlay dump once more.
  s_sw = PresentSwitches{};
}
