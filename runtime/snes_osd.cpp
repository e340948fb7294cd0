// runtime/snes_osd.cpp
//
// The OSD keeps its pictures as overlay images that are rebuilt only when their content changed
// (a new status text, a message pushed or expired, a new volume), so a steady display costs the
// host one composition per presented frame and nothing here. Messages and the volume bar expire
// lazily: whichever query first sees the deadline passed hides them and asks for one more
// presentation (s_needs_clear), so the last picture with them does not linger on the screen.
//
// Deadlines are compared as a signed 32-bit difference of the millisecond tick, so they stay
// right across the tick's wrap-around.
#include "runtime/snes_osd.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "runtime/snes_overlay_draw.h"

namespace {

constexpr int kFpsHistory = 64;
constexpr int kTextCapacity = 64;  // 63 characters and the NUL
constexpr int kMessageLines = 4;   // a message that needs more is cut after the fourth line
constexpr int kImgMaxWidth = 16 * kOsdLineColumns + 8;
constexpr int kImgMaxHeight = 18 * (1 + kMessageLines) + 6;
constexpr int kVolWidth = 60;
constexpr int kVolHeight = 160;
constexpr uint32_t kWhite = 0xFFFFFFFFu;

}  // namespace

static uint32_t (*s_now_ms_hook)() = nullptr;
static uint64_t (*s_counter_hook)() = nullptr;
static uint64_t (*s_frequency_hook)() = nullptr;

static int s_fps_visible = 0;
static float s_fps_history[kFpsHistory];
static int s_fps_pos = 0;
static int s_fps_filled = 0;
static float s_fps_average = 0;
static uint64_t s_fps_last_tick = 0;

static int s_turbo = 0;
static int s_paused = 0;
static char s_status[kTextCapacity];
static int s_status_active = 0;
static char s_msg[kTextCapacity];
static int s_msg_active = 0;
static uint32_t s_expire_ms = 0;
static int s_needs_clear = 0;

static uint32_t s_img[kImgMaxWidth * kImgMaxHeight];
static int s_img_w = 0, s_img_h = 0;
static int s_img_dirty = 1;

static int s_vol_percent = -1;
static int s_vol_dirty = 0;
static int s_vol_active = 0;
static uint32_t s_vol_expire_ms = 0;
static uint32_t s_vol_img[kVolWidth * kVolHeight];

static SDL_Renderer* s_ren = nullptr;
static SDL_Texture* s_tex = nullptr;
static int s_tw = 0, s_th = 0;

static uint32_t now_ms() { return s_now_ms_hook ? s_now_ms_hook() : SDL_GetTicks(); }

static bool deadline_passed(uint32_t deadline) {
  return static_cast<int32_t>(now_ms() - deadline) >= 0;
}

// Copies at most 63 characters and tells whether the text changed.
static bool set_text(char* field, const char* text) {
  char cut[kTextCapacity];
  snprintf(cut, sizeof(cut), "%s", text);
  if (strcmp(cut, field) == 0) return false;
  memcpy(field, cut, sizeof(cut));
  return true;
}

static void reset_meter() {
  memset(s_fps_history, 0, sizeof(s_fps_history));
  s_fps_pos = 0;
  s_fps_filled = 0;
  s_fps_average = 0;
  s_fps_last_tick = 0;
}

// The rate, the turbo mark and the pause mark, two blanks between them.
static void rebuild_status() {
  char text[kTextCapacity] = "";
  int length = 0;
  const auto add = [&](const char* part) {
    length += snprintf(text + length, sizeof(text) - size_t(length), "%s%s", length ? "  " : "", part);
  };
  if (s_fps_visible) {
    char rate[16];
    snprintf(rate, sizeof(rate), "%d FPS", static_cast<int>(snes_osd_fps() + 0.5f));
    add(rate);
  }
  if (s_turbo) add("TURBO");
  if (s_paused) add("PAUSED");
  const bool was_active = s_status_active != 0;
  if (!set_text(s_status, text)) return;
  s_status_active = s_status[0] != 0;
  if (was_active && !s_status_active) s_needs_clear = 1;
  s_img_dirty = 1;
}

void snes_osd_toggle_fps() { snes_osd_set_fps_visible(!s_fps_visible); }

int snes_osd_fps_visible() { return s_fps_visible; }

void snes_osd_set_fps_visible(int visible) {
  visible = visible ? 1 : 0;
  if (visible == s_fps_visible) return;
  s_fps_visible = visible;
  if (visible) reset_meter();
  rebuild_status();
}

void snes_osd_note_frame() {
  const uint64_t frequency = s_frequency_hook ? s_frequency_hook() : SDL_GetPerformanceFrequency();
  if (frequency == 0) return;
  const uint64_t now = s_counter_hook ? s_counter_hook() : SDL_GetPerformanceCounter();
  if (s_fps_last_tick != 0 && now != s_fps_last_tick) {
    const float sample =
        static_cast<float>(static_cast<double>(frequency) / static_cast<double>(now - s_fps_last_tick));
    s_fps_average += (sample - s_fps_history[s_fps_pos]) / kFpsHistory;
    s_fps_history[s_fps_pos] = sample;
    s_fps_pos = (s_fps_pos + 1) % kFpsHistory;
    if (s_fps_pos == 0) s_fps_filled = 1;
    if (s_fps_visible) rebuild_status();
  }
  s_fps_last_tick = now;
}

float snes_osd_fps() {
  if (s_fps_filled) return s_fps_average;
  if (s_fps_pos > 0) return kFpsHistory * s_fps_average / s_fps_pos;
  return 0;
}

// Sets one of the status line's marks; 1 when it changed.
static int set_status_mark(int* mark, int on) {
  on = on ? 1 : 0;
  if (on == *mark) return 0;
  *mark = on;
  rebuild_status();
  return 1;
}

int snes_osd_set_turbo(int on) { return set_status_mark(&s_turbo, on); }

int snes_osd_turbo() { return s_turbo; }

int snes_osd_set_paused(int on) { return set_status_mark(&s_paused, on); }

void snes_osd_push(const char* text, int duration_ms) {
  if (!text || !text[0]) return;
  set_text(s_msg, text);
  s_msg_active = 1;
  s_needs_clear = 0;
  s_expire_ms = now_ms() + static_cast<uint32_t>(duration_ms > 0 ? duration_ms : 2000);
  s_img_dirty = 1;
}

int snes_osd_message_showing() { return s_msg_active && !deadline_passed(s_expire_ms) ? 1 : 0; }

static void push_slot(const char* format, int slot) {
  char text[kTextCapacity];
  snprintf(text, sizeof(text), format, slot);
  snes_osd_push(text, 2000);
}

void snes_osd_push_slot_saved(int slot) { push_slot("Slot %d saved", slot); }
void snes_osd_push_slot_loaded(int slot) { push_slot("Slot %d loaded", slot); }
void snes_osd_push_slot_empty(int slot) { push_slot("Slot %d empty", slot); }

// The OSD font at twice its size: each font pixel a 2x2 block, 16 pixels a character, starting
// at pixel (x, y); at most length characters.
static void draw_doubled_text(uint32_t* pixels, int width, int height, int x, int y,
                              const char* text, int advance, int length = 64) {
  for (int i = 0; i < length && text[i]; ++i) {
    uint8_t c = static_cast<uint8_t>(text[i]);
    if (c < 0x20 || c > 0x7E) c = '?';
    const uint8_t* glyph = FONT8X8 + (c - 0x20) * 8;
    for (int r = 0; r < 8; ++r)
      for (int col = 0; col < 8; ++col)
        if ((glyph[r] >> col) & 1)
          snes_ovl_fill_rect(pixels, width, height, x + i * advance + 2 * col, y + 2 * r, 2, 2,
                             kWhite);
  }
}

static void expire_message_if_due() {
  if (s_msg_active && deadline_passed(s_expire_ms)) {
    s_msg_active = 0;
    s_needs_clear = 1;
    s_img_dirty = 1;
  }
}

struct TextLine {
  const char* start;
  int length;
};

// The lines of a message at most kOsdLineColumns wide: a line ends at the last blank that lets it
// fit (the blank is dropped) or after the last "/" (a path breaks between its folders), and a
// word longer than a line is cut at the line's end. Returns the number of lines.
static int wrap_message(const char* text, TextLine* lines, int max_lines) {
  int count = 0;
  const char* p = text;
  while (*p && count < max_lines) {
    const int left = static_cast<int>(strlen(p));
    int length = left, next = left;
    if (left > kOsdLineColumns) {
      length = next = kOsdLineColumns;
      for (int i = kOsdLineColumns; i > 0; --i) {
        if (p[i] == ' ') {
          length = i, next = i + 1;
          break;
        }
        if (p[i - 1] == '/') {
          length = next = i;
          break;
        }
      }
    }
    while (length > 0 && p[length - 1] == ' ') length--;
    lines[count++] = {p, length};
    p += next;
    while (*p == ' ') p++;
  }
  return count;
}

// The status box, rebuilt when dirty; false when there is nothing to show.
static bool build_status_box() {
  expire_message_if_due();
  if (!s_status_active && !s_msg_active) return false;
  if (!s_img_dirty) return true;
  TextLine lines[1 + kMessageLines];
  int count = 0;
  if (s_status_active) lines[count++] = {s_status, static_cast<int>(strlen(s_status))};
  if (s_msg_active) count += wrap_message(s_msg, lines + count, kMessageLines);
  int longest = 0;
  for (int i = 0; i < count; ++i)
    if (lines[i].length > longest) longest = lines[i].length;
  if (longest > kOsdLineColumns) longest = kOsdLineColumns;
  s_img_w = 16 * longest + 8;
  s_img_h = 18 * count + 6;
  snes_ovl_fill_rect(s_img, s_img_w, s_img_h, 0, 0, s_img_w, s_img_h, 0xFF202020u);
  // Positions in pixels: 4-pixel margins around 16-pixel lines, 2 pixels between the lines.
  for (int i = 0; i < count; ++i)
    draw_doubled_text(s_img, s_img_w, s_img_h, 4, 4 + 18 * i, lines[i].start, 16, lines[i].length);
  s_img_dirty = 0;
  return true;
}

int snes_osd_image(const uint32_t** out_pixels, int* out_width, int* out_height) {
  if (!build_status_box()) return snes_ovl_hand_out(nullptr, 0, 0, out_pixels, out_width, out_height);
  return snes_ovl_hand_out(s_img, s_img_w, s_img_h, out_pixels, out_width, out_height);
}

void snes_osd_note_volume(int percent) {
  if (percent < 0) percent = 0;
  if (percent > 100) percent = 100;
  if (percent != s_vol_percent) {
    s_vol_percent = percent;
    s_vol_dirty = 1;
  }
  s_vol_active = 1;
  s_vol_expire_ms = now_ms() + 1500;
}

static void draw_volume_bar() {
  uint32_t* p = s_vol_img;
  snes_ovl_fill_rect(p, kVolWidth, kVolHeight, 0, 0, kVolWidth, kVolHeight, 0xC0202020u);
  snes_ovl_fill_rect(p, kVolWidth, kVolHeight, 22, 4, 16, 128, 0xFF505050u);
  const int q = (64 * s_vol_percent + 50) / 100;
  if (s_vol_percent > 0) snes_ovl_fill_rect(p, kVolWidth, kVolHeight, 22, 132 - 2 * q, 16, 2 * q, kWhite);
  for (int row : {36, 68, 100}) {
    snes_ovl_fill_rect(p, kVolWidth, kVolHeight, 20, row, 2, 2, 0xFFC0C0C0u);
    snes_ovl_fill_rect(p, kVolWidth, kVolHeight, 38, row, 2, 2, 0xFFC0C0C0u);
  }
  char label[8];
  const int length = snprintf(label, sizeof(label), "%d%%", s_vol_percent);
  // Centred in 16-pixel cells. "100%" is 4 cells, wider than the bar: its cells close up to 15
  // pixels (the glyphs use 7 of their 8 columns, so a 1-pixel gap stays) and it is centred on
  // its inked width, so the label stays whole inside the bar.
  if (16 * length <= kVolWidth) {
    draw_doubled_text(p, kVolWidth, kVolHeight, 2 * ((30 - 8 * length) / 2), 138, label, 16);
  } else {
    const int inked = 15 * (length - 1) + 14;
    const int x = kVolWidth > inked ? (kVolWidth - inked) / 2 : 0;
    draw_doubled_text(p, kVolWidth, kVolHeight, x, 138, label, 15);
  }
  s_vol_dirty = 0;
}

int snes_osd_volume_image(const uint32_t** out_pixels, int* out_width, int* out_height) {
  if (s_vol_active && deadline_passed(s_vol_expire_ms)) {
    s_vol_active = 0;
    s_needs_clear = 1;
  }
  if (!s_vol_active) return snes_ovl_hand_out(nullptr, 0, 0, out_pixels, out_width, out_height);
  if (s_vol_dirty) draw_volume_bar();
  return snes_ovl_hand_out(s_vol_img, kVolWidth, kVolHeight, out_pixels, out_width, out_height);
}

void snes_osd_present_done() { s_needs_clear = 0; }

int snes_osd_needs_present() {
  expire_message_if_due();
  if (s_msg_active || s_status_active) return 1;
  if (s_vol_active) {
    if (!deadline_passed(s_vol_expire_ms)) return 1;
    s_vol_active = 0;
    s_needs_clear = 1;
  }
  return s_needs_clear;
}

static void destroy_texture() {
  if (s_tex) SDL_DestroyTexture(s_tex);
  s_tex = nullptr;
  s_ren = nullptr;
  s_tw = s_th = 0;
}

void snes_osd_draw_sdl(SDL_Renderer* renderer) {
  if (!renderer) return;
  if (!build_status_box()) {
    s_needs_clear = 0;
    return;
  }
  if (!s_tex || s_ren != renderer || s_tw != s_img_w || s_th != s_img_h) {
    destroy_texture();
    s_tex = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                              s_img_w, s_img_h);
    if (!s_tex) return;
    SDL_SetTextureBlendMode(s_tex, SDL_BLENDMODE_BLEND);
    s_ren = renderer;
    s_tw = s_img_w;
    s_th = s_img_h;
  }
  SDL_UpdateTexture(s_tex, nullptr, s_img, 4 * s_img_w);
  const SDL_Rect where = {8, 8, s_img_w, s_img_h};
  SDL_RenderCopy(renderer, s_tex, nullptr, &where);
  s_needs_clear = 0;
}

void snes_osd_set_clocks_for_tests(uint32_t (*now)(), uint64_t (*counter)(),
                                   uint64_t (*frequency)()) {
  s_now_ms_hook = now;
  s_counter_hook = counter;
  s_frequency_hook = frequency;
}

void snes_osd_reset_for_tests() {
  s_fps_visible = 0;
  reset_meter();
  s_turbo = 0;
  s_paused = 0;
  s_status[0] = 0;
  s_status_active = 0;
  s_msg[0] = 0;
  s_msg_active = 0;
  s_expire_ms = 0;
  s_needs_clear = 0;
  s_img_w = s_img_h = 0;
  s_img_dirty = 1;
  s_vol_percent = -1;
  s_vol_dirty = 0;
  s_vol_active = 0;
  s_vol_expire_ms = 0;
  destroy_texture();
}

const char* snes_osd_message_for_tests() { return s_msg_active ? s_msg : nullptr; }
