// launcher/launcher_image.h
//
// The launcher's pictures: box art, brand marks, pad diagrams and the window icon. One loader
// hands back plain RGBA pixels (the icon); two upload straight into a GL texture of the current
// context (the views), one of them turning the background colour transparent. Every failure
// gives the empty value and no message: a view shows nothing in the picture's place.
#pragma once
#include <cstdint>

struct LauncherTexture {
  uint32_t id;  // GL texture name, 0 none
  int32_t width;
  int32_t height;
};

// Width x height x 4 bytes, rows top to bottom; null for a null or empty path, an unreadable or
// undecodable file, or a zero size. Released with launcher_image_free.
unsigned char* launcher_image_load_rgba(const char* path, int* out_width, int* out_height);
void launcher_image_free(unsigned char* pixels);

// Pixels whose largest channel distance to the top-left pixel is at most tolerance (negative
// counts as 0) get alpha 0; the others keep theirs.
void launcher_image_colorkey(unsigned char* rgba, int width, int height, int tolerance);

// UI thread, with the launcher's context current.
LauncherTexture launcher_texture_load(const char* path);
LauncherTexture launcher_texture_load_colorkey(const char* path, int tolerance);
// Deletes the GL texture once (the id becomes 0; width and height stay).
void launcher_texture_free(LauncherTexture* texture);
