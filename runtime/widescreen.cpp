// runtime/widescreen.cpp
//
// Presentation of a finished frame and the developers' BMP frame capture. The copy is one memcpy
// a row, because the host's locked surface may be wider than the picture. The capture reads its
// switches once; a file capture is replaced whole each time (through the publish helper), so a
// viewer watching the file never opens half a picture.
#include "runtime/widescreen.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/file_publish.h"
#include "platform/env_switch.h"
#include "runtime/common_rtl.h"

namespace {

struct FrameCapture {
  bool configured;
  char file_path[4096];
  const char* file;   // OSTRAVEIL_FRAME_BMP (copied into file_path), or null
  int file_frame;     // -1: every 60th call
  bool file_done;
  int calls;
  char folder_path[4096];
  const char* folder; // OSTRAVEIL_FRAME_BMP_DIR (copied into folder_path), or null
  int next_due;       // -1 once past the end
  int end;
  int step;
};

constexpr int kFileEvery = 60;

}  // namespace

static FrameCapture s_capture;

void rtl_widescreen_capture_reset() { s_capture = {}; }

static int env_int(const char* name, int fallback) {
  const char* text = env_nonempty_text(name);
  return text ? static_cast<int>(strtol(text, nullptr, 10)) : fallback;
}

static void configure_capture() {
  FrameCapture& c = s_capture;
  c.configured = true;
  if (const char* file = env_nonempty_text("OSTRAVEIL_FRAME_BMP")) {
    snprintf(c.file_path, sizeof(c.file_path), "%s", file);
    c.file = c.file_path;
  }
  c.file_frame = env_int("OSTRAVEIL_FRAME_BMP_FRAME", -1);
  if (const char* folder = env_nonempty_text("OSTRAVEIL_FRAME_BMP_DIR")) {
    snprintf(c.folder_path, sizeof(c.folder_path), "%s", folder);
    c.folder = c.folder_path;
  }
  if (c.folder) {
    c.next_due = env_int("OSTRAVEIL_FRAME_BMP_START", 0);
    c.end = env_int("OSTRAVEIL_FRAME_BMP_END", INT_MAX);
    c.step = env_int("OSTRAVEIL_FRAME_BMP_STEP", 60);
    if (c.step < 1) c.step = 60;
  }
}

static void put_u16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

static void put_u32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

bool rtl_write_frame_bmp(const char* path, const uint32_t* pixels, int width, int height) {
  if (!path || !pixels || width <= 0 || height <= 0) return false;
  const uint32_t pixel_bytes = static_cast<uint32_t>(width) * static_cast<uint32_t>(height) * 4;
  uint8_t header[kRtlBmpHeaderSize] = {};
  header[0] = 'B';
  header[1] = 'M';
  put_u32(header + 2, pixel_bytes + kRtlBmpHeaderSize);
  put_u32(header + 10, kRtlBmpHeaderSize);
  put_u32(header + 14, 40);
  put_u32(header + 18, static_cast<uint32_t>(width));
  put_u32(header + 22, static_cast<uint32_t>(-height));  // negative: rows top-down
  put_u16(header + 26, 1);
  put_u16(header + 28, 32);
  put_u32(header + 34, pixel_bytes);
  // Each 0x00RRGGBB pixel is stored little-endian: blue, green, red, 0, the BMP's own order.
  FilePublish publish{};
  if (!FilePublishBegin(&publish, path) || !FilePublishWrite(&publish, header, sizeof(header)) ||
      !FilePublishWrite(&publish, pixels, pixel_bytes) || !FilePublishCommit(&publish)) {
    FilePublishAbort(&publish);
    fprintf(stderr, "[frame_bmp] could not write %s\n", path);
    return false;
  }
  return true;
}

static void capture_frame(const uint32_t* source, int width, int height) {
  FrameCapture& c = s_capture;
  if (c.file) {
    ++c.calls;
    if (c.file_frame < 0) {
      if (c.calls % kFileEvery == 0) rtl_write_frame_bmp(c.file, source, width, height);
    } else if (!c.file_done && snes_frame_counter >= c.file_frame) {
      c.file_done = true;
      rtl_write_frame_bmp(c.file, source, width, height);
    }
  }
  if (c.folder) {
    // A presentation that lags behind the frame counter gives every due number it passed the
    // same picture.
    while (c.next_due >= 0 && c.next_due <= c.end && c.next_due <= snes_frame_counter) {
      char path[sizeof(c.folder_path) + 32];
      snprintf(path, sizeof(path), "%s/frame_%06d.bmp", c.folder, c.next_due);
      rtl_write_frame_bmp(path, source, width, height);
      c.next_due = c.next_due > INT_MAX - c.step ? -1 : c.next_due + c.step;
    }
  }
}

void RtlWidescreenPresent(uint32_t* destination, int destination_pitch, const uint32_t* source,
                          int width, int height) {
  if (!destination || !source || width <= 0 || height <= 0) return;
  const size_t row_bytes = static_cast<size_t>(width) * 4;
  uint8_t* out = reinterpret_cast<uint8_t*>(destination);
  for (int y = 0; y < height; ++y)
    memcpy(out + static_cast<ptrdiff_t>(y) * destination_pitch,
           source + static_cast<size_t>(y) * width, row_bytes);
  if (!s_capture.configured) configure_capture();
  if (s_capture.file || s_capture.folder) capture_frame(source, width, height);
}
