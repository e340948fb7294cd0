// runtime/variant_selector.cpp
//
// The selector's group is rebuilt from the registry on every call, because the mod runtime may
// declare the variants again between two frames; for the same reason a pending switch is kept
// by id and looked up when it is taken.
//
// Input: a button that the selector acted on is withheld from the game until it is released, so
// the press that moves the highlight or confirms a switch never also reaches the game (for
// instance as a jump once the switch is done). While the highlight rests on another variant the
// game sees none of the buttons the selector uses.
#include "runtime/variant_selector.h"

#include <cstdio>
#include <cstring>

#include "runtime/content_variant.h"
#include "runtime/snes_overlay_draw.h"

static const SnesVariant* s_group[kSelectorGroupMax];
static uint32_t s_group_count = 0;
static bool s_visible = false;
static int s_highlight = 0;
static int s_profile = 1;
static uint32_t s_guard = 0;
static uint32_t s_prev = 0;
static uint32_t s_frame = 0;
static bool s_switch_pending = false;
static char s_switch_variant[64];
static int s_switch_profile = 1;

constexpr uint32_t kPadBits = 0xFFF;
constexpr uint32_t kWramLast = 0x1FFFF;

// The active entry's group in registry order, sorted by `order` (equal orders keep their order).
static void build_group() {
  s_group_count = 0;
  const SnesVariant* active = snes_variant_active();
  if (!active) return;
  for (uint32_t i = 0; i < snes_variant_count() && s_group_count < kSelectorGroupMax; i++) {
    const SnesVariant* entry = snes_variant_at(i);
    if (strcmp(entry->group, active->group) != 0) continue;
    uint32_t at = s_group_count;
    while (at > 0 && s_group[at - 1]->order > entry->order) {
      s_group[at] = s_group[at - 1];
      at--;
    }
    s_group[at] = entry;
    s_group_count++;
  }
}

static int active_index() {
  const SnesVariant* active = snes_variant_active();
  for (uint32_t i = 0; i < s_group_count; i++)
    if (s_group[i] == active) return int(i);
  return -1;
}

static bool shown(const uint8_t* wram) {
  const SnesVariant* active = snes_variant_active();
  return s_group_count >= 2 && active && active->selector_enabled && wram &&
         active->watch_address <= kWramLast && wram[active->watch_address] == active->watch_value;
}

void snes_variant_selector_sync() {
  build_group();
  const int active = active_index();
  s_highlight = active < 0 ? 0 : active;
  s_profile = snes_variant_active_profile();
  s_switch_pending = false;
  s_guard = 0;
}

bool snes_variant_selector_visible() { return s_visible; }
int snes_variant_selector_highlight_index() { return s_highlight; }
int snes_variant_selector_highlight_profile() { return s_profile; }

uint32_t snes_variant_selector_filter_input(uint32_t pad, const uint8_t* wram) {
  s_frame++;
  build_group();
  const uint32_t pressed = pad & ~s_prev & kPadBits;
  s_prev = pad;
  s_guard &= pad;

  const int active = active_index();
  if (!shown(wram)) {
    s_visible = false;
    s_highlight = active < 0 ? 0 : active;
    return pad & ~s_guard;
  }
  s_visible = true;
  if (s_highlight < 0 || uint32_t(s_highlight) >= s_group_count) s_highlight = 0;
  const int count = int(s_group_count);
  const int active_profile = snes_variant_active_profile();

  if (pressed & (kSelectorPadLeft | kSelectorPadRight)) {
    const uint32_t button = pressed & kSelectorPadLeft ? kSelectorPadLeft : kSelectorPadRight;
    s_highlight = (s_highlight + (button == kSelectorPadLeft ? count - 1 : 1)) % count;
    s_profile = s_highlight == active ? active_profile : 1;
    s_guard |= button;
  } else if (s_highlight != active) {
    if (pressed & kSelectorPadUp) {
      s_profile = s_profile <= 1 ? kSnesVariantProfileMax : s_profile - 1;
      s_guard |= kSelectorPadUp;
    } else if (pressed & kSelectorPadDown) {
      s_profile = s_profile >= kSnesVariantProfileMax ? 1 : s_profile + 1;
      s_guard |= kSelectorPadDown;
    } else if (pressed & (kSelectorPadA | kSelectorPadStart)) {
      const SnesVariant* target = s_group[s_highlight];
      if (target->usable) {
        snprintf(s_switch_variant, sizeof(s_switch_variant), "%s", target->id);
        s_switch_profile = s_profile;
        s_switch_pending = true;
      }
      s_guard |= pressed & (kSelectorPadA | kSelectorPadStart);
    } else if (pressed & (kSelectorPadB | kSelectorPadY | kSelectorPadX)) {
      s_highlight = active < 0 ? 0 : active;
      s_profile = active_profile;
      s_guard |= pressed & (kSelectorPadB | kSelectorPadY | kSelectorPadX);
    }
  }

  uint32_t result = pad;
  if (s_highlight != active) result &= ~kSelectorBrowseMask;
  return result & ~s_guard;
}

bool snes_variant_selector_take_switch(const SnesVariant** entry, int* profile) {
  if (!s_switch_pending) return false;
  s_switch_pending = false;
  const SnesVariant* target = snes_variant_find(s_switch_variant);
  if (!target) return false;
  if (entry) *entry = target;
  if (profile) *profile = s_switch_profile;
  return true;
}

// Text is drawn in upper case by the font itself.
static int text_width(const char* text, int scale) { return int(strlen(text)) * 8 * scale; }

void snes_variant_selector_draw(uint32_t* pixels, int pitch, int width, int height) {
  if (!s_visible || !pixels || width <= 0 || height <= 0 || pitch <= 0) return;
  if (s_highlight < 0 || uint32_t(s_highlight) >= s_group_count) return;
  const int stride = pitch / 4;
  if (stride < width) return;
  const int s = width < 512 ? 1 : 2;
  const SnesVariant* entry = s_group[s_highlight];
  const bool on_active = entry == snes_variant_active();

  const int bar_y = 4 * s, bar_h = 26 * s;
  snes_ovl_fill_rect(pixels, stride, height, 0, bar_y, width, bar_h, 0xC0101018);

  const int name_w = text_width(entry->display_name, s);
  const int name_x = (width - name_w) / 2;
  const int name_y = 7 * s;
  snes_ovl_draw_text(pixels, stride, height, name_x, name_y, entry->display_name,
                     on_active ? 0xFF6BE06B : 0xFFF0F0F0, s);

  char line[192];
  uint32_t colour;
  if (on_active) {
    snprintf(line, sizeof(line), "PLAYING  PROFILE %d", snes_variant_active_profile());
    colour = 0xFF8A8A96;
  } else if (entry->usable) {
    snprintf(line, sizeof(line), "PROFILE %d/%d  A: PLAY  B: BACK", s_profile,
             kSnesVariantProfileMax);
    colour = 0xFFF0F0F0;
  } else {
    snprintf(line, sizeof(line), "%s", entry->status);
    colour = 0xFFFF8A6B;
  }
  int line_x = (width - text_width(line, s)) / 2;
  if (line_x < 0) line_x = 0;
  snes_ovl_draw_text(pixels, stride, height, line_x, 17 * s, line, colour, s);

  // The arrows stay lit while browsing and blink while the highlight rests on the active entry.
  if (s_group_count > 1 && (!on_active || (s_frame & 0x10))) {
    snes_ovl_draw_char(pixels, stride, height, name_x - 16 * s, name_y, '<', 0xFFFFD24D, s);
    snes_ovl_draw_char(pixels, stride, height, name_x + name_w + 8 * s, name_y, '>', 0xFFFFD24D, s);
  }

  const int dots_w = (int(s_group_count) - 1) * 6 * s + 4 * s;
  const int dot_x = (width - dots_w) / 2;
  const int dot_y = bar_y + bar_h - 3 * s;
  for (uint32_t i = 0; i < s_group_count; i++) {
    snes_ovl_fill_rect(pixels, stride, height, dot_x + int(i) * 6 * s, dot_y, 4 * s, 2 * s,
                       int(i) == s_highlight ? 0xFFFFD24D : 0xFF8A8A96);
  }
}
