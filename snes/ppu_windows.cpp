// snes/ppu_windows.cpp
//
// Window spans: the two clipping windows of a layer, combined by its logic, turned into a short
// list of column runs that are either inside or outside. Renderers walk spans instead of testing
// every pixel. In widescreen output the runs reach into the margins wherever the configuration
// lets the layer draw there.
#include <algorithm>

#include "snes/ppu.h"
#include "snes/ppu_internal.h"

// Columns reserved on each side of the 256-column screen for this layer on this line.
static void layer_margins(const Ppu* ppu, int layer, int line, int extra_left, int extra_right,
                          int* ml, int* mr) {
  *ml = extra_left;
  *mr = extra_right;
  if (layer >= 4) return;
  const uint8_t bit = static_cast<uint8_t>(1u << layer);
  const bool masked_out = ppu->wsLayerMask != 0 && !(ppu->wsLayerMask & bit);
  const bool policy = ((ppu->clampMask | ppu->mirrorMask | ppu->repeatMask) & bit) != 0;
  const bool banded = ppu_band4_contains(ppu->clampBand, layer, line) ||
                      ppu_band4_contains(ppu->repeatBand, layer, line) ||
                      ppu_band4_contains(ppu->stretchBand, layer, line);
  const bool bg3_narrow = layer == 2 && (ppu->bg3WidenLine == 0 || line < ppu->bg3WidenLine);
  if (masked_out || policy || banded || bg3_narrow) *ml = *mr = 0;
}

void PpuWindows_Clear(PpuWindows* out, const Ppu* ppu, int layer, int line) {
  int ml, mr;
  layer_margins(ppu, layer, line, ppu->extraLeft, ppu->extraRight, &ml, &mr);
  out->edges[0] = static_cast<int16_t>(-ml);
  out->edges[1] = static_cast<int16_t>(256 + mr);
  out->count = 1;
  out->bits = 0;
}

namespace {
struct Window {
  bool enabled;
  bool inverted;
  int left, right;  // inclusive; right < left covers nothing
};
}  // namespace

void PpuWindows_CalcWithExtra(PpuWindows* out, const Ppu* ppu, int layer, int line,
                              int extra_left, int extra_right) {
  int ml, mr;
  layer_margins(ppu, layer, line, extra_left, extra_right, &ml, &mr);
  const bool extend = ml != 0 || mr != 0;
  const PpuRegs& r = ppu->regs;
  const uint32_t select =
      (static_cast<uint32_t>(r.w12sel) | r.w34sel << 8 | static_cast<uint32_t>(r.wobjsel) << 16) >>
      (4 * layer);
  const int logic = ((r.wbglog | r.wobjlog << 8) >> (2 * layer)) & 3;

  Window w[2] = {{(select & 2) != 0, (select & 1) != 0, r.wh[0], r.wh[1]},
                 {(select & 8) != 0, (select & 4) != 0, r.wh[2], r.wh[3]}};
  const bool expand = (ppu->windowExpand >> layer) & 1;
  for (int i = 0; i < 2; i++) {
    if (w[i].right < w[i].left) continue;
    if (extend) {
      // A window touching a screen edge also covers the margin on that side.
      if (w[i].left == 0) w[i].left = -ml;
      if (w[i].right == 255) w[i].right = 255 + mr;
    }
    if (expand && ((ppu->windowExpandMode >> i) & 1)) {
      w[i].left = std::max(-ml, w[i].left - extra_left);
      w[i].right = std::min(255 + mr, w[i].right + extra_right);
    }
  }

  const int lo = -ml, hi = 256 + mr;
  int cuts[6];
  int n = 0;
  cuts[n++] = lo;
  for (const Window& win : w) {
    if (!win.enabled || win.right < win.left) continue;
    if (win.left > lo && win.left < hi) cuts[n++] = win.left;
    if (win.right + 1 > lo && win.right + 1 < hi) cuts[n++] = win.right + 1;
  }
  // At most four cuts, all above cuts[0]: a plain insertion sort that drops repeats.
  int m = 1;
  for (int i = 1; i < n; i++) {
    const int c = cuts[i];
    int k = m;
    while (cuts[k - 1] > c) k--;
    if (cuts[k - 1] == c) continue;
    for (int j = m; j > k; j--) cuts[j] = cuts[j - 1];
    cuts[k] = c;
    m++;
  }
  n = m;
  cuts[n] = hi;

  out->count = static_cast<uint8_t>(n);
  out->bits = 0;
  for (int i = 0; i <= n; i++) out->edges[i] = static_cast<int16_t>(cuts[i]);
  for (int i = 0; i < n; i++) {
    const int x = cuts[i];
    bool inside[2];
    for (int k = 0; k < 2; k++) {
      const bool in = w[k].right >= w[k].left && x >= w[k].left && x <= w[k].right;
      inside[k] = in != w[k].inverted;
    }
    bool bit;
    if (w[0].enabled && w[1].enabled) {
      switch (logic) {
        case 0: bit = inside[0] || inside[1]; break;
        case 1: bit = inside[0] && inside[1]; break;
        case 2: bit = inside[0] != inside[1]; break;
        default: bit = inside[0] == inside[1]; break;
      }
    } else if (w[0].enabled) {
      bit = inside[0];
    } else if (w[1].enabled) {
      bit = inside[1];
    } else {
      bit = false;
    }
    if (bit) out->bits |= static_cast<uint8_t>(1u << i);
  }
}
