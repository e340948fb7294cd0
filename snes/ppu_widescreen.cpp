// snes/ppu_widescreen.cpp
//
// The widescreen configuration: margins beside the 256-column picture, the HUD split, sprite
// shift ranges and hints, per-layer masks and bands, and the host bindings (overlay surfaces
// with their captures, the Mode 7 HD surface, the line enhancer). Setters never fail loudly:
// invalid arguments switch a feature off or leave the fields as they were.
#include <cstdlib>
#include <cstring>

#include "platform/env_switch.h"
#include "snes/ppu.h"
#include "snes/ppu_internal.h"

// Stores widescreen settings in the Ppu struct for rendering code to read; nothing is drawn here.
// Call order matters: the two calls that set the margin capacity wipe the per-layer policies, and
// side margins are clamped to that capacity, so capacity comes first, then sides, then policies.
// Bands with slots treat their unslotted setter as slot 0. Surface and enhancer bindings keep the
// caller's pointers, while hints and elastic segments are copied.
static uint16_t clamp_extra(uint16_t extra) { return extra < kPpuMaxExtra ? extra : kPpuMaxExtra; }

// What a per-frame margin change forgets: the per-layer policies, which a game sets again after
// the host's call every frame it wants them.
static void reset_layer_policies(Ppu* ppu) {
  ppu->clampMask = ppu->mirrorMask = ppu->repeatMask = 0;
  memset(&ppu->clampBand, 0, sizeof ppu->clampBand);
  memset(&ppu->repeatBand, 0, sizeof ppu->repeatBand);
  memset(&ppu->stretchBand, 0, sizeof ppu->stretchBand);
  memset(&ppu->anchorBand, 0, sizeof ppu->anchorBand);
  memset(ppu->gapLeft, 0, sizeof ppu->gapLeft);
  memset(ppu->gapRight, 0, sizeof ppu->gapRight);
  memset(&ppu->worldMirrorBand, 0, sizeof ppu->worldMirrorBand);
  memset(&ppu->elasticBand, 0, sizeof ppu->elasticBand);
  memset(ppu->insetLeft, 0, sizeof ppu->insetLeft);
  memset(ppu->insetRight, 0, sizeof ppu->insetRight);
  ppu->windowExpand = ppu->windowExpandMode = 0;
}

// Opens both sides to the full capacity at once. Policies set earlier in the frame are lost, so
// they have to follow this call.
void PpuSetExtraSpace(Ppu* ppu, uint16_t extra) {
  ppu->extraMax = ppu->extraLeft = ppu->extraRight = clamp_extra(extra);
  reset_layer_policies(ppu);
}

// Reserves the capacity but leaves both sides closed; PpuSetExtraSideSpace then opens each side as
// far as the frame needs.
void PpuSetExtraSpaceCentered(Ppu* ppu, uint16_t extra) {
  ppu->extraMax = clamp_extra(extra);
  ppu->extraLeft = ppu->extraRight = 0;
  reset_layer_policies(ppu);
}

// Changes only the visible sides and keeps the layer policies. With extraMax at 64, a left of -5
// becomes 0 and a right of 90 becomes 64; clamping as int before the cast stops negatives from
// wrapping.
void PpuSetExtraSideSpace(Ppu* ppu, int left, int right) {
  const int max = ppu->extraMax;
  ppu->extraLeft = static_cast<uint16_t>(left < 0 ? 0 : left > max ? max : left);
  ppu->extraRight = static_cast<uint16_t>(right < 0 ? 0 : right > max ? max : right);
}

// Returns -1 when the variable is missing or empty, otherwise a width from 0 to kPpuMaxExtra. The
// result is cached on the first call, so later environment changes have no effect. Text without a
// leading number parses as 0, which is an override to no margin rather than "unset".
int PpuWsExtraOverride() {
  static int s_override = -2;  // -2: the environment was not read yet
  if (s_override == -2) {
    const char* text = env_text("OSTRAVEIL_WS_EXTRA");
    if (!text || !*text) {
      s_override = -1;
    } else {
      // Clamped like every other margin: a negative width would otherwise read as "unset"
      // (-1) or, passed on as a margin, wrap to a huge unsigned one.
      s_override = atoi(text);
      if (s_override < 0) s_override = 0;
      if (s_override > kPpuMaxExtra) s_override = kPpuMaxExtra;
    }
  }
  return s_override;
}

// The split needs 0 < x0 < x1; otherwise both line counts become 0, which leaves the stored
// columns without effect. The sprite band starts out equal to the line count, and
// PpuSetWsHudOamBand can change it afterwards.
void PpuSetWidescreenHudSplit(Ppu* ppu, uint8_t lines, uint8_t x0, uint8_t x1) {
  const bool valid = x0 != 0 && x0 < x1;
  ppu->hudX0 = x0;
  ppu->hudX1 = x1;
  ppu->hudLines = valid ? (lines & 0x7F) : 0;
  ppu->hudOamBand = valid ? (lines & 0x7F) : 0;
}

void PpuSetWidescreenHudAlwaysVisible(Ppu* ppu, bool on) { ppu->hudAlwaysVisible = on ? 1 : 0; }

// Shares hudX0 and hudX1 with the HUD split, so the later of the two calls decides the columns for
// both. hudLines stays as it was.
void PpuSetWsHudOamBand(Ppu* ppu, uint8_t band, uint8_t x0, uint8_t x1) {
  ppu->hudX0 = x0;
  ppu->hudX1 = x1;
  ppu->hudOamBand = (x0 != 0 && x0 < x1) ? band : 0;
}

void PpuSetWsHudOamShift(Ppu* ppu, uint8_t count) {
  ppu->oamShiftFirst = 0;
  ppu->oamShiftCount = count < 128 ? count : 128;
}

// Trims a range to the 128 sprites of OAM: first 120 with count 20 keeps 8. An empty or
// out-of-range request is stored as 0, 0.
static void set_shift_range(uint8_t* first_out, uint8_t* count_out, uint8_t first, uint8_t count) {
  if (first >= 128 || count == 0) {
    *first_out = *count_out = 0;
    return;
  }
  *first_out = first;
  *count_out = count < 128 - first ? count : static_cast<uint8_t>(128 - first);
}

void PpuSetWsHudOamShiftRange(Ppu* ppu, uint8_t first, uint8_t count) {
  set_shift_range(&ppu->oamShiftFirst, &ppu->oamShiftCount, first, count);
}

void PpuSetWsHudOamShiftRange2(Ppu* ppu, uint8_t first, uint8_t count) {
  set_shift_range(&ppu->oamShift2First, &ppu->oamShift2Count, first, count);
}

// Layer 2 gets margins from this line downwards; 0 keeps it narrow on every line, as layer_margins
// tests it.
void PpuSetWidescreenBg3Widen(Ppu* ppu, uint8_t line) { ppu->bg3WidenLine = line; }

// Sixteen bytes give one bit for each of the 128 sprites. Null switches the hints off, which
// differs from passing all-zero bits: those leave the hints on.
void PpuWsSetOamLeftHints(Ppu* ppu, const uint8_t* bits) {
  ppu->oamLeftHintsOn = bits ? 1 : 0;
  if (bits) memcpy(ppu->oamLeftHints, bits, 16);
  else memset(ppu->oamLeftHints, 0, 16);
}

void PpuWsSetOamRightHints(Ppu* ppu, const uint8_t* bits) {
  ppu->oamRightHintsOn = bits ? 1 : 0;
  if (bits) memcpy(ppu->oamRightHints, bits, 16);
  else memset(ppu->oamRightHints, 0, 16);
}

// One bit per background layer. A zero mask restricts nothing; 5 leaves margins possible for
// layers 0 and 2 only.
void PpuSetWidescreenLayerMask(Ppu* ppu, uint8_t mask) { ppu->wsLayerMask = mask & 0x0F; }

void PpuSetMode2LayerCapture(Ppu* ppu, int layer) {
  // Stored as layer + 1 so that 0 can mean "no capture".
  ppu->mode2CaptureLayer = (layer == 0 || layer == 1) ? static_cast<uint8_t>(layer + 1) : 0;
}

// The pointer leads into the Ppu itself, so it must not outlive it.
const uint8_t* PpuGetMode2LayerCapture(const Ppu* ppu) {
  return ppu->mode2CaptureLayer ? &ppu->mode2Capture[0][0] : nullptr;
}

const uint8_t* PpuGetMode2Bg1Palette(const Ppu* ppu) { return &ppu->mode2Bg1Palette[0][0]; }

// A layer with its bit in any of these three masks gets zero margins in the window spans. Each
// call replaces the whole mask.
void PpuSetWidescreenLayerClamp(Ppu* ppu, uint8_t mask) { ppu->clampMask = mask; }
void PpuSetWidescreenLayerMirror(Ppu* ppu, uint8_t mask) { ppu->mirrorMask = mask; }
void PpuSetWidescreenLayerRepeat(Ppu* ppu, uint8_t mask) { ppu->repeatMask = mask; }

// Both values are bit sets: amount has one bit per layer, 0 to 5, and mode one bit per window.
// Amount 0x11 with mode 2 widens the second window of layers 0 and 4.
void PpuSetWidescreenWindowExpansion(Ppu* ppu, uint8_t amount, uint8_t mode) {
  ppu->windowExpand = amount & 0x3F;
  ppu->windowExpandMode = mode & 3;
}

// Each layer holds one band per kind, so a second call replaces the first.
static void set_band(PpuBand4* band, uint8_t layer, uint8_t y0, uint8_t y1) {
  if (layer > 3) return;
  band->y0[layer] = y0;
  band->y1[layer] = y1;
}

void PpuSetWidescreenLayerClampBand(Ppu* ppu, uint8_t layer, uint8_t y0, uint8_t y1) {
  set_band(&ppu->clampBand, layer, y0, y1);
}
void PpuSetWidescreenLayerRepeatBand(Ppu* ppu, uint8_t layer, uint8_t y0, uint8_t y1) {
  set_band(&ppu->repeatBand, layer, y0, y1);
}
void PpuSetWidescreenLayerStretchBand(Ppu* ppu, uint8_t layer, uint8_t y0, uint8_t y1) {
  set_band(&ppu->stretchBand, layer, y0, y1);
}

void PpuSetWidescreenLayerMarginGap(Ppu* ppu, uint8_t layer, uint8_t left, uint8_t right) {
  if (layer > 3) return;
  ppu->gapLeft[layer] = left;
  ppu->gapRight[layer] = right;
}

void PpuSetWidescreenLayerViewportInset(Ppu* ppu, uint8_t layer, uint8_t left, uint8_t right) {
  if (layer > 3) return;
  ppu->insetLeft[layer] = left;
  ppu->insetRight[layer] = right;
}

void PpuSetWidescreenLayerAnchorBand(Ppu* ppu, uint8_t layer, uint8_t y0, uint8_t y1, uint8_t x0,
                                     uint8_t x1) {
  PpuSetWidescreenLayerAnchorBandSlot(ppu, 0, layer, y0, y1, x0, x1);
}

// A bad slot or layer changes nothing, whereas bad coordinates clear the addressed slot.
void PpuSetWidescreenLayerAnchorBandSlot(Ppu* ppu, uint8_t slot, uint8_t layer, uint8_t y0,
                                         uint8_t y1, uint8_t x0, uint8_t x1) {
  if (slot > 1 || layer > 3) return;
  const bool valid = x0 != 0 && x0 < x1 && y0 < y1;
  ppu->anchorBand.y0[slot][layer] = valid ? y0 : 0;
  ppu->anchorBand.y1[slot][layer] = valid ? y1 : 0;
  ppu->anchorBand.x0[slot][layer] = valid ? x0 : 0;
  ppu->anchorBand.x1[slot][layer] = valid ? x1 : 0;
}

void PpuSetWidescreenLayerWorldMirrorBand(Ppu* ppu, uint8_t layer, uint8_t y0, uint8_t y1,
                                          uint16_t world_x0, uint16_t world_x1) {
  PpuSetWidescreenLayerWorldMirrorBandSlot(ppu, 0, layer, y0, y1, world_x0, world_x1);
}

void PpuSetWidescreenLayerWorldMirrorBandSlot(Ppu* ppu, uint8_t slot, uint8_t layer, uint8_t y0,
                                              uint8_t y1, uint16_t world_x0, uint16_t world_x1) {
  if (slot > 1 || layer > 3) return;
  // Unlike the anchor band, a left edge of 0 is accepted here.
  const bool valid = y0 < y1 && world_x0 < world_x1;
  ppu->worldMirrorBand.y0[slot][layer] = valid ? y0 : 0;
  ppu->worldMirrorBand.y1[slot][layer] = valid ? y1 : 0;
  ppu->worldMirrorBand.worldX0[slot][layer] = valid ? world_x0 : 0;
  ppu->worldMirrorBand.worldX1[slot][layer] = valid ? world_x1 : 0;
}

void PpuSetWidescreenLayerElasticBand(Ppu* ppu, uint8_t layer, uint8_t y0, uint8_t y1,
                                      const PpuElasticSegment* segments, uint8_t count) {
  PpuSetWidescreenLayerElasticBandSlot(ppu, 0, layer, y0, y1, segments, count);
}

// Accepts 1 to 8 non-empty segments whose sources lie within columns 0 to 256. Destinations must
// run left to right without overlap, though gaps are allowed; sources may repeat or come in any
// order.
static bool elastic_valid(uint8_t y0, uint8_t y1, const PpuElasticSegment* segments,
                          uint8_t count) {
  if (count < 1 || count > 8 || !segments || y0 >= y1) return false;
  // The lowest 16-bit value, so the first segment may start anywhere in the left margin.
  int previous_end = -32768;
  for (int i = 0; i < count; i++) {
    const PpuElasticSegment& s = segments[i];
    if (s.srcX0 >= s.srcX1 || s.dstX0 >= s.dstX1) return false;
    if (s.srcX0 < 0 || s.srcX1 > 256 || s.dstX0 < previous_end) return false;
    previous_end = s.dstX1;
  }
  return true;
}

void PpuSetWidescreenLayerElasticBandSlot(Ppu* ppu, uint8_t slot, uint8_t layer, uint8_t y0,
                                          uint8_t y1, const PpuElasticSegment* segments,
                                          uint8_t count) {
  if (slot > 5 || layer > 3) return;
  auto& e = ppu->elasticBand;
  // Cleared before validation, so neither a rejected call nor a shorter list leaves old segments
  // behind.
  memset(e.segments[slot][layer], 0, sizeof e.segments[slot][layer]);
  if (!elastic_valid(y0, y1, segments, count)) {
    e.y0[slot][layer] = e.y1[slot][layer] = e.count[slot][layer] = 0;
    return;
  }
  e.y0[slot][layer] = y0;
  e.y1[slot][layer] = y1;
  e.count[slot][layer] = count;
  memcpy(e.segments[slot][layer], segments, count * sizeof(PpuElasticSegment));
}

// Moves the outer parts to the widened edges, keeps b to c in place and stretches a to b and c to
// d between them. With margins of 40 and cuts 64, 96, 160, 192, the destinations are -40 to 24, 24
// to 96, 96 to 160, 160 to 232 and 232 to 296. The current margins are baked in, so call this
// again after they change.
bool PpuSetWidescreenLayerElasticSplitBandSlot(Ppu* ppu, uint8_t slot, uint8_t layer, uint8_t y0,
                                               uint8_t y1, uint16_t a, uint16_t b, uint16_t c,
                                               uint16_t d) {
  const int16_t L = static_cast<int16_t>(ppu->extraLeft);
  const int16_t R = static_cast<int16_t>(ppu->extraRight);
  PpuElasticSegment seg[5];
  int n = 0;
  auto add = [&](int sx0, int sx1, int dx0, int dx1) {
    seg[n++] = {static_cast<int16_t>(sx0), static_cast<int16_t>(sx1), static_cast<int16_t>(dx0),
                static_cast<int16_t>(dx1)};
  };
  // Neither side has anything to stretch, so the picture maps onto itself.
  if (a >= b && c >= d) {
    add(0, 256, 0, 256);
  } else if (a < b && b <= c && c < d && d <= 256) {
    // Empty pieces are skipped because elastic_valid would reject the whole list for one of them.
    if (a > 0) add(0, a, -L, a - L);
    add(a, b, a - L, b);
    if (b < c) add(b, c, b, c);
    add(c, d, c, d + R);
    if (d < 256) add(d, 256, d + R, 256 + R);
  } else {
    // Cuts out of order clear the slot, so an earlier split does not stay active.
    PpuSetWidescreenLayerElasticBandSlot(ppu, slot, layer, 0, 0, nullptr, 0);
    return false;
  }
  PpuSetWidescreenLayerElasticBandSlot(ppu, slot, layer, y0, y1, seg, static_cast<uint8_t>(n));
  // The range tests come first because they protect the array index. The count differs from n when
  // validation failed, for example with y0 >= y1.
  return slot <= 5 && layer <= 3 && ppu->elasticBand.count[slot][layer] == n;
}

// Null pixels unbind the surface and succeed. Every check runs before the first field is written,
// so a refused call keeps the previous binding.
bool PpuBindMode7HdSurface(Ppu* ppu, uint32_t* pixels, uint64_t size, uint64_t pitch,
                           uint32_t width, uint32_t height, uint32_t scale) {
  if (!ppu) return false;
  PpuM7HdSurface& s = ppu->target.m7hdSurface;
  if (!pixels) {
    s = PpuM7HdSurface{};
    return true;
  }
  if (width < 256 || width > 800 || (width & 1)) return false;
  if (height < 1 || height > 240 || scale < 1 || scale > 4) return false;
  if ((reinterpret_cast<uintptr_t>(pixels) & 3) || (pitch & 3)) return false;
  // Pixels take 4 bytes: a width of 400 at scale 2 needs a pitch of at least 3200.
  if (pitch < static_cast<uint64_t>(width) * scale * 4) return false;
  const uint64_t rows = static_cast<uint64_t>(height) * scale;
  // Tested by division so that pitch * rows below cannot wrap and make a small buffer look large
  // enough.
  if (pitch != 0 && rows > UINT64_MAX / pitch) return false;
  if (size < pitch * rows) return false;
  s.pixels = pixels;
  s.pitch = pitch;
  s.width = width;
  s.height = height;
  s.scale = scale;
  return true;
}

void PpuClearOverlayCaptures(Ppu* ppu) { memset(ppu->overlayCapture, 0, sizeof ppu->overlayCapture); }

void PpuClearOverlayBindings(Ppu* ppu) {
  ppu->target.overlaySurface = PpuOverlaySurfaces{};
  PpuClearOverlayCaptures(ppu);
}

// Unbinding also drops the capture of that index, while rebinding to new pixels keeps it.
bool PpuBindOverlaySurface(Ppu* ppu, uint32_t index, uint32_t* pixels, uint64_t pitch) {
  if (index > 4) return false;
  PpuOverlaySurfaces& s = ppu->target.overlaySurface;
  if (!pixels) {
    s.pixels[index] = nullptr;
    s.pitch[index] = 0;
    ppu->overlayCapture[index] = PpuOverlayCapture{};
    return true;
  }
  // The limits are 256 and 800 columns of 4 bytes.
  if (pitch < 1024 || pitch > 3200 || (pitch & 3)) return false;
  s.pixels[index] = pixels;
  s.pitch[index] = static_cast<uint32_t>(pitch);
  return true;
}

bool PpuSetOverlayCapture(Ppu* ppu, uint32_t index, int x, int y, int width, int height,
                          uint32_t flags) {
  if (width <= 0 || height <= 0 || index > 4) return false;
  // The far edges in 64 bits: a caller may ask for "everything from here on" with a huge size.
  const int64_t right = static_cast<int64_t>(x) + width;
  const int64_t bottom = static_cast<int64_t>(y) + height;
  const int x0 = x > -272 ? x : -272;
  const int x1 = right < 528 ? static_cast<int>(right) : 528;
  const int y0 = y > 0 ? y : 0;
  const int y1 = bottom < 240 ? static_cast<int>(bottom) : 240;
  if (x0 >= x1 || y0 >= y1) return false;
  PpuOverlayCapture& c = ppu->overlayCapture[index];
  c.x0 = static_cast<int16_t>(x0);
  c.x1 = static_cast<int16_t>(x1);
  c.y0 = static_cast<int16_t>(y0);
  c.y1 = static_cast<int16_t>(y1);
  c.excludeFromMain = flags & 1;
  c.oamFirst = 0;
  // Index 4 starts with all 128 sprites, so each new capture there undoes an earlier
  // PpuSetOverlayOamRange.
  c.oamCount = index == 4 ? 128 : 0;
  return true;
}

// Needs a non-empty capture on index 4 first. A range past the last sprite is refused, not trimmed
// as the shift ranges are.
bool PpuSetOverlayOamRange(Ppu* ppu, uint8_t first, uint8_t count) {
  if (first >= 128 || count == 0 || count > 128 - first) return false;
  PpuOverlayCapture& c = ppu->overlayCapture[4];
  if (c.x0 >= c.x1 || c.y0 >= c.y1) return false;
  c.oamFirst = first;
  c.oamCount = count;
  return true;
}

void PpuSetWidescreenLineEnhancer(Ppu* ppu, PpuLineEnhancer fn, void* user) {
  ppu->lineEnhancer = fn;
  // Without a callback the user pointer is dropped too, so no stale one is kept.
  ppu->lineEnhancerUser = fn ? user : nullptr;
}
