// snes/ppu_policy.cpp
//
// Widescreen layer policies for BG modes 0 and 1: how a layer fills the side margins (natively
// from its tilemap, or by spreading its 256-column picture: mirror, repeat, stretch, world
// mirror, elastic). Nothing in this program sets a policy, so every layer is drawn directly by
// its plain renderer, which fills the margins from the tilemap as far as its spans reach.
#include <cstring>

#include "snes/ppu.h"
#include "snes/ppu_internal.h"

void PpuDrawBackground_4bpp_policy(Ppu* ppu, uint16_t* dst, int y, int screen, int layer,
                                   uint16_t hi, uint16_t lo, bool mosaic) {
  if ((ppu->regs.bgmode >> (4 + layer)) & 1) {
    PpuDrawBackgroundBig(ppu, dst, y, screen, layer, 4, hi, lo, mosaic);
  } else if (mosaic) {
    PpuDrawBackground_4bpp_mosaic(ppu, dst, y, screen, layer, hi, lo);
  } else {
    PpuDrawBackground_4bpp(ppu, dst, y, screen, layer, hi, lo);
  }
}

void PpuDrawBackground_2bpp_policy(Ppu* ppu, uint16_t* dst, int y, int screen, int layer,
                                   uint16_t hi, uint16_t lo, bool mosaic) {
  if ((ppu->regs.bgmode >> (4 + layer)) & 1) {
    PpuDrawBackgroundBig(ppu, dst, y, screen, layer, 2, hi, lo, mosaic);
  } else if (mosaic) {
    PpuDrawBackground_2bpp_mosaic(ppu, dst, y, screen, layer, hi, lo);
  } else {
    PpuDrawBackground_2bpp(ppu, dst, y, screen, layer, hi, lo);
  }
}

PpuWindows* PpuWindowsSplit(PpuWindows* spans, int16_t* offsets, int x) {
  // Eight edges hold seven spans: a full list has no room for another edge, and writing one
  // would land on the count and the hidden bits.
  if (spans->count >= 7) return spans;
  for (int i = 0; i < spans->count; i++) {
    if (!(spans->edges[i] < x && x < spans->edges[i + 1])) continue;
    for (int k = spans->count; k > i; k--) spans->edges[k + 1] = spans->edges[k];
    for (int k = spans->count - 1; k > i; k--) offsets[k + 1] = offsets[k];
    spans->edges[i + 1] = static_cast<int16_t>(x);
    offsets[i + 1] = offsets[i];
    const unsigned low = spans->bits & ((1u << (i + 1)) - 1);
    const unsigned high = spans->bits & ~((1u << (i + 1)) - 1);
    const unsigned copy = (spans->bits >> i) & 1;
    spans->bits = static_cast<uint8_t>(low | (copy << (i + 1)) | (high << 1));
    spans->count++;
    break;
  }
  return spans;
}

// No layer has a margin gap in this program; the spans stay as the window gave them.
void PpuApplyMarginGap(Ppu*, int, PpuWindows*, int16_t*) {}
