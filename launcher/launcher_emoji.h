// launcher/launcher_emoji.h
//
// Colour emoji for player names, chat lines and labels. The views cut each emoji cluster out of
// UTF-8 text with vexlin_emoji_scan, have it rendered once into an RGBA image and place that
// image in the font atlas as a private-use glyph. Rendering goes to the flag sheet for a pair of
// regional indicators the sheet holds, and otherwise to the system colour-emoji renderer
// (FreeType over the Noto Color Emoji font). Without colour glyphs on the system the back end
// is "none" and only the flag sheet renders.
#pragma once
#include <cstddef>

// A rendered emoji: width x height pixels, rows top to bottom without gaps, bytes R, G, B, A with
// straight (not premultiplied) alpha. Heap pixels, released with vexlin_emoji_free.
struct VexlinEmojiImage {
  int width;
  int height;
  unsigned char* pixels;
};

// The first emoji cluster starting at or after byte `from` of text[0..len): 1 with its byte offset
// and length, 0 when there is none (or text, out_start or out_len is null).
int vexlin_emoji_scan(const char* text, size_t len, size_t from, size_t* out_start, size_t* out_len);

// Renders the cluster at a height of px pixels. 1 done; 0 failed, with out zeroed (out is zeroed
// first whenever it is non-null and the arguments are usable).
int vexlin_emoji_render(const char* cluster, size_t len, int px, VexlinEmojiImage* out);
void vexlin_emoji_free(VexlinEmojiImage* image);

// "freetype" when the system renderer rendered its probe emoji, else "none"; the probe runs once.
const char* vexlin_emoji_backend_name();
int vexlin_emoji_backend_available();

// The system renderer itself, and its name ("freetype", or "none" without a colour font).
int vexlin_emoji_render_freetype(const char* cluster, size_t len, int px, VexlinEmojiImage* out);
const char* vexlin_emoji_freetype_name();

// The colour font the system renderer opens on first use; tests point it elsewhere (a missing
// file gives the "none" path) and reset the renderer and the probe.
extern const char* const kVexlinEmojiFontPath;
void vexlin_emoji_set_font_path_for_tests(const char* path);
