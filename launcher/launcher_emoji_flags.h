// launcher/launcher_emoji_flags.h
//
// Country flags drawn from the launcher's own sprite sheet, assets/img/flags.png: a grid of
// 26 x 26 equal cells, the row the first letter of the pair and the column the second (row 0 =
// A). Flags are written in text as pairs of regional indicators; a pair the sheet lacks, or every
// pair without a sheet, goes to the system emoji renderer instead.
#pragma once
#include <cstddef>

struct VexlinEmojiImage;

// Loads the sheet: 1 done; 0 for a null or empty path, a file that does not decode, or a size
// that is not a positive multiple of 26 each way (the sheet already loaded then stays).
int vexlin_emoji_flags_load(const char* path);
int vexlin_emoji_flags_available();
// 1 when a sheet is loaded and its cell for the two letters (either case) holds a visible pixel.
int vexlin_emoji_flags_has(char letter1, char letter2);
// 1 when bytes[0..len) are exactly one regional-indicator pair; writes their upper-case letters.
int vexlin_emoji_flags_code(const char* bytes, size_t len, char* out1, char* out2);
// The flag at px rows, width by the cell's aspect, box-filtered with alpha-weighted colours.
int vexlin_emoji_flags_render(char letter1, char letter2, int px, VexlinEmojiImage* out);

// Test seam: forgets the sheet.
void vexlin_emoji_flags_reset_for_tests();
