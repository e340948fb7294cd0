// launcher/launcher_image.cpp
//
// Decoding is stb_image's (PNG, JPEG, TGA into 8-bit RGBA); this module only adds the colour key
// and the texture upload with the filtering the views expect (linear, clamped, no mipmaps).
#include "launcher/launcher_image.h"

#include <stb_image.h>

#include <cstdio>

#include "launcher/launcher_gl.h"

// Turns picture files into RGBA pixels through stb_image and, for the views, into GL textures.
// Both texture loaders share one path: decode, key out the background if asked, upload, release
// the pixels. The caller of the decoder owns the buffer until it hands it to the matching free
// function.
unsigned char* launcher_image_load_rgba(const char* path, int* out_width, int* out_height) {
  if (!path || !path[0]) return nullptr;
  FILE* f = fopen(path, "rb");
  if (!f) return nullptr;
  int w = 0, h = 0, channels = 0;
  // The 4 asks for four bytes per pixel whatever the file holds; channels receives the file's own
  // count, which is not used.
  unsigned char* pixels = stbi_load_from_file(f, &w, &h, &channels, 4);
  fclose(f);
  if (!pixels) return nullptr;
  if (w <= 0 || h <= 0) {
    stbi_image_free(pixels);
    return nullptr;
  }
  if (out_width) *out_width = w;
  if (out_height) *out_height = h;
  return pixels;
}

void launcher_image_free(unsigned char* pixels) {
  if (pixels) stbi_image_free(pixels);
}

static int distance(int a, int b) { return a > b ? a - b : b - a; }

void launcher_image_colorkey(unsigned char* rgba, int width, int height, int tolerance) {
  if (!rgba || width <= 0 || height <= 0) return;
  if (tolerance < 0) tolerance = 0;
  const int r0 = rgba[0], g0 = rgba[1], b0 = rgba[2];
  const size_t count = size_t(width) * size_t(height);
  for (size_t i = 0; i < count; i++) {
    unsigned char* p = rgba + i * 4;
    // The distance is the largest of the three channel differences, not their sum. From a corner
    // of 255, 0, 255 a pixel of 250, 8, 255 is 8 away, so tolerance 8 clears it and 7 keeps it.
    int d = distance(p[0], r0);
    int dg = distance(p[1], g0), db = distance(p[2], b0);
    if (dg > d) d = dg;
    if (db > d) d = db;
    if (d <= tolerance) p[3] = 0;
  }
}

static LauncherTexture load(const char* path, bool keyed, int tolerance) {
  LauncherTexture t = {0, 0, 0};
  int w = 0, h = 0;
  unsigned char* pixels = launcher_image_load_rgba(path, &w, &h);
  if (!pixels) return t;
  if (keyed) launcher_image_colorkey(pixels, w, h, tolerance);
  const launcher_gl::Functions* gl = launcher_gl::get();
  if (gl) {
    uint32_t id = 0;
    gl->GenTextures(1, &id);
    gl->BindTexture(launcher_gl::kTexture2D, id);
    gl->PixelStorei(launcher_gl::kUnpackAlignment, 1);
    // GL's default minifying filter reads mipmaps, and without any the texture would be incomplete
    // and not sample its picture.
    gl->TexParameteri(launcher_gl::kTexture2D, launcher_gl::kTextureMinFilter, int(launcher_gl::kLinear));
    gl->TexParameteri(launcher_gl::kTexture2D, launcher_gl::kTextureMagFilter, int(launcher_gl::kLinear));
    gl->TexParameteri(launcher_gl::kTexture2D, launcher_gl::kTextureWrapS, int(launcher_gl::kClampToEdge));
    gl->TexParameteri(launcher_gl::kTexture2D, launcher_gl::kTextureWrapT, int(launcher_gl::kClampToEdge));
    gl->TexImage2D(launcher_gl::kTexture2D, 0, int(launcher_gl::kRgba), w, h, 0, launcher_gl::kRgba,
                   launcher_gl::kUnsignedByte, pixels);
    gl->BindTexture(launcher_gl::kTexture2D, 0);
    // The size is set only together with an id, so a load without GL functions returns all zeroes.
    t = {id, w, h};
  }
  launcher_image_free(pixels);
  return t;
}

LauncherTexture launcher_texture_load(const char* path) { return load(path, false, 0); }

LauncherTexture launcher_texture_load_colorkey(const char* path, int tolerance) { return load(path, true, tolerance); }

void launcher_texture_free(LauncherTexture* texture) {
  if (!texture || texture->id == 0) return;
  const launcher_gl::Functions* gl = launcher_gl::get();
  if (gl) gl->DeleteTextures(1, &texture->id);
  // Cleared whether or not the delete could be made, so a second call returns at the top.
  texture->id = 0;
}
