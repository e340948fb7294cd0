// snes/ppu_m7hd.cpp
//
// The Mode 7 HD surface: a copy of every visible line at an integer scale. Sub-pixel resampling
// of the Mode 7 plane is not built yet; every line is enlarged from the finished normal line by
// pixel repetition, which is also what the HD path falls back to whenever its conditions fail.
#include <cstring>

#include "snes/ppu.h"
#include "snes/ppu_internal.h"

void PpuDrawMode7HdLine(Ppu* ppu, int line) {
  const PpuM7HdSurface& hd = ppu->target.m7hdSurface;
  if (!hd.pixels || line < 1 || line > static_cast<int>(hd.height) || hd.scale == 0) return;
  const uint32_t scale = hd.scale;
  const uint32_t width = hd.width;
  uint32_t* first = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(hd.pixels) +
                                                (line - 1) * scale * hd.pitch);
  const bool usable = ppu->target.pixels && width == 256u + 2u * ppu->extraMax &&
                      ppu->target.pitch >= width * 4;
  if (!usable) {
    for (uint32_t i = 0; i < scale; i++)
      memset(reinterpret_cast<uint8_t*>(first) + i * hd.pitch, 0, width * scale * 4);
    return;
  }
  const uint32_t* src = ppu->target.pixels + (line - 1) * (ppu->target.pitch / 4);
  for (uint32_t x = 0; x < width; x++)
    for (uint32_t j = 0; j < scale; j++) first[x * scale + j] = src[x];
  for (uint32_t i = 1; i < scale; i++)
    memcpy(reinterpret_cast<uint8_t*>(first) + i * hd.pitch, first, width * scale * 4);
}
