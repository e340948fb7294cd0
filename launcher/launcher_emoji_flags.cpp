// launcher/launcher_emoji_flags.cpp
//
// The flag sheet and its scaler. A cell counts as present when one of its pixels has non-zero
// alpha, so an artist can leave countries out of the sheet by leaving them transparent. Scaling
// averages the source box under each output pixel with colours weighted by alpha (a transparent
// pixel's colour never bleeds into the edge) and alpha as the plain mean; a fully transparent box
// gives transparent black.
#include "launcher/launcher_emoji_flags.h"

#include <stb_image.h>

#include <cstdlib>
#include <cstring>

#include "launcher/launcher_emoji.h"

namespace {

// All the state lives here and is replaced together by a load. g_present is row-major, first
// letter times 26 plus second, so DE is 3 * 26 + 4 = 82. Code that reads a cell tests g_sheet
// first.
unsigned char* g_sheet = nullptr;
int g_sheet_w = 0;
int g_cell_w = 0, g_cell_h = 0;
unsigned char g_present[26 * 26];

// Plain ASCII ranges, either case; anything else gives -1, which callers must reject before using
// it as an index.
int letter_index(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a';
  return -1;
}

}  // namespace

void vexlin_emoji_flags_reset_for_tests() {
  stbi_image_free(g_sheet);
  g_sheet = nullptr;
  g_sheet_w = g_cell_w = g_cell_h = 0;
  memset(g_present, 0, sizeof(g_present));
}

int vexlin_emoji_flags_load(const char* path) {
  if (!path || !path[0]) return 0;
  int w = 0, h = 0, channels = 0;
  // The 4 makes the decoder return RGBA whatever the file holds, so the alpha byte is at offset 3
  // of each pixel.
  unsigned char* pixels = stbi_load(path, &w, &h, &channels, 4);
  if (!pixels) return 0;
  if (w < 26 || h < 26 || w % 26 != 0 || h % 26 != 0) {
    stbi_image_free(pixels);
    return 0;
  }
  // The old sheet is released only once the new one has passed its checks, so a failed load leaves
  // flags working.
  stbi_image_free(g_sheet);
  g_sheet = pixels;
  g_sheet_w = w;
  g_cell_w = w / 26;
  g_cell_h = h / 26;
  memset(g_present, 0, sizeof(g_present));
  for (int cell = 0; cell < 26 * 26; cell++) {
    const int x0 = (cell % 26) * g_cell_w, y0 = (cell / 26) * g_cell_h;
    // The break below leaves just the inner loop; testing g_present here ends the row loop too.
    for (int y = 0; y < g_cell_h && !g_present[cell]; y++)
      for (int x = 0; x < g_cell_w; x++)
        if (g_sheet[(size_t(y0 + y) * size_t(g_sheet_w) + size_t(x0 + x)) * 4 + 3] != 0) {
          g_present[cell] = 1;
          break;
        }
  }
  return 1;
}

int vexlin_emoji_flags_available() { return g_sheet ? 1 : 0; }

int vexlin_emoji_flags_has(char letter1, char letter2) {
  int a = letter_index(letter1), b = letter_index(letter2);
  if (!g_sheet || a < 0 || b < 0) return 0;
  return g_present[a * 26 + b];
}

// Each indicator is four UTF-8 bytes, F0 9F 87 and then A6 to BF for A to Z. F0 9F 87 A9 F0 9F 87
// AA therefore gives D (A9 - A6 = 3) and E.
int vexlin_emoji_flags_code(const char* bytes, size_t len, char* out1, char* out2) {
  if (!bytes || len != 8) return 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes);
  for (int k = 0; k < 2; k++) {
    const unsigned char* q = p + 4 * k;
    if (q[0] != 0xF0 || q[1] != 0x9F || q[2] != 0x87 || q[3] < 0xA6 || q[3] > 0xBF) return 0;
  }
  if (out1) *out1 = char('A' + (p[3] - 0xA6));
  if (out2) *out2 = char('A' + (p[7] - 0xA6));
  return 1;
}

int vexlin_emoji_flags_render(char letter1, char letter2, int px, VexlinEmojiImage* out) {
  // Cleared before the checks, so a failed call leaves an empty image. A buffer already held by
  // out is not freed here.
  if (out) {
    out->width = out->height = 0;
    out->pixels = nullptr;
  }
  int a = letter_index(letter1), b = letter_index(letter2);
  if (a < 0 || b < 0 || !out || !g_sheet || !g_present[a * 26 + b] || px <= 0) return 0;
  const int H = px;
  // Rounded to the nearest column: a 60 x 40 cell at px 20 gives int(30.5) = 30.
  const int W = int(float(g_cell_w) * float(px) / float(g_cell_h) + 0.5f);
  if (W <= 0) return 0;
  // Ownership passes to the caller through out->pixels on success.
  unsigned char* pixels = static_cast<unsigned char*>(malloc(size_t(W) * size_t(H) * 4));
  if (!pixels) return 0;
  const float sx = float(g_cell_w) / float(W), sy = float(g_cell_h) / float(H);
  const int cell_x = b * g_cell_w, cell_y = a * g_cell_h;
  for (int i = 0; i < H; i++) {
    // Neighbouring boxes share an edge, so shrinking skips no source row: 5 rows into 2 gives 0 to
    // 2 and 2 to 5. When enlarging, a box can be empty and is widened to one row, which repeats
    // source pixels.
    int y0 = int(float(i) * sy), y1 = int(float(i + 1) * sy);
    if (y1 <= y0) y1 = y0 + 1;
    if (y1 > g_cell_h) y1 = g_cell_h;
    for (int j = 0; j < W; j++) {
      int x0 = int(float(j) * sx), x1 = int(float(j + 1) * sx);
      if (x1 <= x0) x1 = x0 + 1;
      if (x1 > g_cell_w) x1 = g_cell_w;
      int n = 0;
      float s = 0, r = 0, g = 0, bl = 0;
      for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) {
          const unsigned char* src = g_sheet + (size_t(cell_y + y) * size_t(g_sheet_w) + size_t(cell_x + x)) * 4;
          float alpha = float(src[3]) / 255.0f;
          n++;
          s += alpha;
          r += float(src[0]) * alpha;
          g += float(src[1]) * alpha;
          bl += float(src[2]) * alpha;
        }
      unsigned char* d = pixels + (size_t(i) * size_t(W) + size_t(j)) * 4;
      if (n == 0 || !(s > 0)) {
        d[0] = d[1] = d[2] = d[3] = 0;
        continue;
      }
      d[0] = (unsigned char)(int(r / s + 0.5f) & 0xFF);
      d[1] = (unsigned char)(int(g / s + 0.5f) & 0xFF);
      d[2] = (unsigned char)(int(bl / s + 0.5f) & 0xFF);
      // Colours divide by the alpha sum, alpha by the pixel count. Two opaque reds and two clear
      // pixels give red 510 / 2 = 255 and alpha int(127.5 + 0.5) = 128.
      d[3] = (unsigned char)(int(255.0f * s / float(n) + 0.5f) & 0xFF);
    }
  }
  out->width = W;
  out->height = H;
  out->pixels = pixels;
  return 1;
}
