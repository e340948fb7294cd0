// launcher/views/launcher_emoji_text.cpp
//
// Colour emoji in ImGui text: each distinct emoji cluster becomes a sprite, rendered once per
// sprite height and placed in the font atlas as a custom glyph in the Private Use Area
// (U+E000 + index; the packaged ImGui has 16-bit glyph codes, so the planes above U+FFFF are out
// of reach). Texts shown in the views pass through emoji_display, which swaps each known cluster
// for its glyph; emoji_restore turns the glyphs back into the cluster texts. New sprites mark the
// atlas dirty; the frame loop rebuilds it at most every 250 ms for them, since every new emoji
// in text from outside (chat, lobby names) would otherwise cost a full atlas build.
#include <imgui.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "launcher/launcher_emoji.h"
#include "launcher/views/launcher_views.h"

int g_emoji_px = 0;
bool g_emoji_atlas_dirty = false;

namespace {

struct Sprite {
  std::string cluster;
  unsigned glyph;
  int width = 0, height = 0;
  std::vector<unsigned char> pixels;
  bool has_pixels = false;
  int rect_id = -1;
};

std::vector<Sprite> s_sprites;
std::unordered_map<std::string, int> s_index;
size_t s_sprite_bytes = 0;
double s_last_build = -1e9;
// The back end's scanner and renderer in the shapes the store uses (NUL-terminated text; pixels
// handed over as a malloc'd block).
int scan_text(const char* text, size_t offset, size_t* start, size_t* length) {
  return text ? vexlin_emoji_scan(text, strlen(text), offset, start, length) : 0;
}
int render_cluster(const char* cluster, size_t length, int px, unsigned char** pixels, int* width, int* height) {
  VexlinEmojiImage image;
  if (!vexlin_emoji_render(cluster, length, px, &image)) return 0;
  *pixels = image.pixels;
  *width = image.width;
  *height = image.height;
  return 1;
}

EmojiHooks s_hooks = {scan_text, render_cluster};

bool render(Sprite* s, int px) {
  s->pixels.clear();
  s->has_pixels = false;
  s->width = s->height = 0;
  if (s_sprite_bytes > kEmojiMaxBytes || !s_hooks.render) return false;
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  if (!s_hooks.render(s->cluster.data(), s->cluster.size(), px, &pixels, &w, &h) || !pixels || w <= 0 || h <= 0) {
    free(pixels);
    return false;
  }
  size_t bytes = size_t(w) * size_t(h) * 4;
  s->pixels.assign(pixels, pixels + bytes);
  free(pixels);
  s->width = w;
  s->height = h;
  s->has_pixels = true;
  s_sprite_bytes += bytes;
  return true;
}

// Appends the glyph's three UTF-8 bytes (every sprite glyph lies in U+E000..U+E3FF).
void put_glyph(std::string* out, unsigned cp) {
  *out += char(0xE0 | (cp >> 12));
  *out += char(0x80 | ((cp >> 6) & 0x3F));
  *out += char(0x80 | (cp & 0x3F));
}

// Bytes of a UTF-8 sequence from its lead byte; 0 for an invalid lead.
int sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 0;
}

}  // namespace

int emoji_sprite_count() { return int(s_sprites.size()); }

void emoji_render_sprites(int px) {
  if (px == g_emoji_px) return;
  g_emoji_px = px;
  s_sprite_bytes = 0;
  for (Sprite& s : s_sprites) render(&s, px);
}

void emoji_add_atlas_rects(ImFontAtlas* atlas, ImFont* font, float font_px) {
  for (Sprite& s : s_sprites) {
    s.rect_id = -1;
    if (!s.has_pixels) continue;
    s.rect_id = atlas->AddCustomRectFontGlyph(font, ImWchar(s.glyph), s.width, s.height, float(s.width + 1),
                                              ImVec2(0, (font_px - float(s.height)) * 0.5f));
  }
}

void emoji_copy_into_atlas(ImFontAtlas* atlas) {
  unsigned char* tex = nullptr;
  int tw = 0, th = 0;
  atlas->GetTexDataAsRGBA32(&tex, &tw, &th);
  if (!tex) return;
  for (const Sprite& s : s_sprites) {
    if (s.rect_id < 0) continue;
    const ImFontAtlasCustomRect* r = atlas->GetCustomRectByIndex(s.rect_id);
    if (!r) continue;
    int rows = s.height < r->Height ? s.height : r->Height;
    int cols = s.width < r->Width ? s.width : r->Width;
    for (int y = 0; y < rows; y++)
      memcpy(tex + (size_t(r->Y + y) * size_t(tw) + r->X) * 4, s.pixels.data() + size_t(y) * size_t(s.width) * 4,
             size_t(cols) * 4);
  }
}

bool emoji_atlas_rebuild_due(double now, bool scale_changed) {
  if (scale_changed) return true;
  return g_emoji_atlas_dirty && now - s_last_build >= 0.25;
}

void emoji_note_atlas_built(double now) { s_last_build = now; }

void emoji_display(const char* text, char* out, size_t out_size) {
  if (!out || out_size == 0) return;
  out[0] = 0;
  if (!text) return;
  std::string result;
  const size_t length = strlen(text);
  size_t pos = 0;
  while (pos < length) {
    size_t start = 0, n = 0;
    if (!s_hooks.scan || !s_hooks.scan(text, pos, &start, &n) || start < pos || n == 0 || start + n > length) {
      result.append(text + pos, length - pos);
      break;
    }
    result.append(text + pos, start - pos);
    std::string cluster(text + start, n);
    int index = -1;
    if (g_emoji_px > 0) {
      auto it = s_index.find(cluster);
      if (it != s_index.end()) {
        index = it->second;
      } else if (int(s_sprites.size()) < kEmojiMaxSprites && s_sprite_bytes <= kEmojiMaxBytes) {
        Sprite s;
        s.cluster = cluster;
        s.glyph = kEmojiFirstGlyph + unsigned(s_sprites.size());
        if (render(&s, g_emoji_px)) g_emoji_atlas_dirty = true;
        index = int(s_sprites.size());
        s_index[cluster] = index;
        s_sprites.push_back(std::move(s));
      }
    }
    if (index >= 0 && s_sprites[size_t(index)].has_pixels)
      put_glyph(&result, s_sprites[size_t(index)].glyph);
    else
      result += cluster;
    pos = start + n;
  }
  size_t keep = result.size() < out_size - 1 ? result.size() : out_size - 1;
  memcpy(out, result.data(), keep);
  out[keep] = 0;
}

void emoji_restore(const char* text, char* out) {
  constexpr size_t kLimit = 1023;
  size_t o = 0;
  out[0] = 0;
  if (!text) return;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  while (*p) {
    int n = sequence_length(*p);
    bool complete = n > 0;
    for (int i = 1; complete && i < n; i++)
      if ((p[i] & 0xC0) != 0x80) complete = false;
    if (!complete) n = 1;
    const char* piece = reinterpret_cast<const char*>(p);
    size_t piece_length = size_t(n);
    if (complete && n == 3) {
      unsigned cp = (unsigned(p[0] & 0x0F) << 12) | (unsigned(p[1] & 0x3F) << 6) | unsigned(p[2] & 0x3F);
      if (cp >= kEmojiFirstGlyph && cp < kEmojiFirstGlyph + s_sprites.size()) {
        const std::string& cluster = s_sprites[cp - kEmojiFirstGlyph].cluster;
        piece = cluster.data();
        piece_length = cluster.size();
      }
    }
    if (o + piece_length > kLimit) break;
    memcpy(out + o, piece, piece_length);
    o += piece_length;
    p += n;
  }
  out[o] = 0;
}

int emoji_input_callback(ImGuiInputTextCallbackData* data) {
  if (!data || data->EventFlag != ImGuiInputTextFlags_CallbackEdit) return 0;
  char plain[1024], shown[1024];
  emoji_restore(data->Buf, plain);
  emoji_display(plain, shown, sizeof(shown));
  if (strcmp(shown, data->Buf) == 0) return 0;
  if (int(strlen(shown)) >= data->BufSize) return 0;
  int cursor = data->CursorPos < 0 ? 0 : data->CursorPos;
  if (cursor > data->BufTextLen) cursor = data->BufTextLen;
  if (cursor > 1023) cursor = 1023;
  char prefix[1024], prefix_plain[1024], prefix_shown[1024];
  memcpy(prefix, data->Buf, size_t(cursor));
  prefix[cursor] = 0;
  emoji_restore(prefix, prefix_plain);
  emoji_display(prefix_plain, prefix_shown, sizeof(prefix_shown));
  int new_cursor = int(strlen(prefix_shown));
  data->DeleteChars(0, data->BufTextLen);
  data->InsertChars(0, shown);
  data->CursorPos = data->SelectionStart = data->SelectionEnd = new_cursor;
  return 0;
}

void emoji_set_hooks_for_tests(const EmojiHooks* hooks) {
  s_hooks = hooks ? *hooks : EmojiHooks{scan_text, render_cluster};
}

void emoji_reset_for_tests() {
  s_sprites.clear();
  s_index.clear();
  s_sprite_bytes = 0;
  g_emoji_px = 0;
  g_emoji_atlas_dirty = false;
  s_last_build = -1e9;
}
