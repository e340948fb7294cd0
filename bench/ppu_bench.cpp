// bench/ppu_bench.cpp
//
// Draws frames of a busy Mode 1 scene the way the frame driver does: the raster recorder
// replays a recorded field (a scroll change on every line) while ppu_runLine draws each line.
// The scene has BG1 and BG2 at 4 bits and BG3 at 2 bits, all three filled with tiles, 128
// sprites of 16x16 and 32x32, BG3 on the sub screen added at half strength, and a colour window.
//
// The same scene is drawn three ways, a few frames of each in turn so that all three see the
// same machine state: the plain 256-column frame of the layer renderer; a widescreen frame with
// 64 columns on each side and a margin policy on every layer (BG1 mirrored, BG2 through an
// elastic split, BG3 repeated over the full width), set after the margins every frame as game
// glue does; and the legacy per-pixel renderer at 256 columns. The two ratios against the plain
// frame are the goals: widescreen at most 1.6, legacy at most 2.5.
//
// Two more scenes draw the same VRAM in the modes whose layers are walked differently: mode 5
// (BG1 at 4 bits and BG2 at 2 bits, 16 hires pixels to a tile, both screens drawn for colour
// math) and a Mode 7 plane that turns a little every frame over a wrapping map, the recorded
// scroll writes moving it line by line.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "snes/ppu.h"
#include "snes/snes.h"

namespace {

uint32_t s_seed = 12345;
uint32_t next_random() {
  s_seed = s_seed * 1103515245u + 12345u;
  return s_seed >> 8;
}

void build_scene(Snes* snes) {
  Ppu* ppu = snes->ppu;
  ppu_reset(ppu);
  for (int i = 0; i < 0x8000; i++) ppu->vram[i] = static_cast<uint16_t>(next_random());
  for (int i = 0; i < 256; i++) ppu->cgram[i] = static_cast<uint16_t>(next_random() & 0x7FFF);
  auto write = [ppu](uint8_t reg, uint8_t value) { ppu_write(ppu, reg, value); };
  write(0x00, 0x0F);
  write(0x05, 0x01);  // mode 1
  write(0x07, 0x00 | 1);  // BG1 map at 0x0000, 64 wide
  write(0x08, 0x08);
  write(0x09, 0x0C);
  write(0x0B, 0x32);  // BG1 characters at 0x2000, BG2 at 0x3000
  write(0x0C, 0x05);  // BG3 at 0x5000
  write(0x01, 0x63);  // sprites at 0x6000, 16x16 and 32x32
  // Tilemaps: every entry a tile whose characters hold the random data, both priorities.
  for (int i = 0; i < 0x0800; i++) ppu->vram[i] = static_cast<uint16_t>(next_random() & 0xFFFF);
  for (int i = 0x0800; i < 0x1000; i++) ppu->vram[i] = static_cast<uint16_t>(next_random() & 0xFFFF);
  for (int n = 0; n < 128; n++) {
    const int x = next_random() % 288 - 16;
    const int y = next_random() % 224;
    ppu->oam[n * 2] = static_cast<uint16_t>((y & 0xFF) << 8 | (x & 0xFF));
    ppu->oam[n * 2 + 1] = static_cast<uint16_t>(next_random() & 0xFFFF);
  }
  for (int i = 0; i < 32; i++) ppu->oam_high[i] = static_cast<uint8_t>(next_random());
  write(0x2C, 0x13);  // main: BG1, BG2, sprites
  write(0x2D, 0x04);  // sub: BG3
  write(0x30, 0x12);  // colour math inside the colour window, from the sub screen
  write(0x31, 0x43);  // BG1 and BG2, halved
  write(0x25, 0x20);  // colour window: window 1
  write(0x26, 40);
  write(0x27, 215);
}

enum Variant { kPlain, kWide, kLegacy, kHires, kMode7, kVariants };

// The widescreen frame's per-frame set-up: margins first (which clears the policies), then one
// policy per layer.
void set_wide_policies(Ppu* ppu) {
  PpuSetExtraSpace(ppu, 64);
  PpuSetWidescreenLayerMirror(ppu, 0x01);
  PpuSetWidescreenLayerElasticSplitBandSlot(ppu, 0, 1, 1, 225, 32, 96, 160, 224);
  PpuSetWidescreenLayerRepeatBand(ppu, 2, 1, 225);
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? atoi(argv[1]) : 4000;
  // A second argument (plain, wide or legacy) draws only that variant, for a profiler.
  int only = -1;
  if (argc > 2) {
    const char* kArgs[kVariants] = {"plain", "wide", "legacy", "hires", "mode7"};
    for (int v = 0; v < kVariants; v++)
      if (strcmp(argv[2], kArgs[v]) == 0) only = v;
  }
  std::vector<uint8_t> wram(kSnesWramSize);
  Snes* snes = snes_init(wram.data());
  if (!snes || !snes->ppu) {
    fprintf(stderr, "[ppu_bench] cannot build the machine\n");
    return 1;
  }
  ppu_bind_machine(snes);
  build_scene(snes);
  Ppu* ppu = snes->ppu;

  // Record one field: a wavy BG1 and BG2 scroll written on every visible line.
  ppu_rasterReset();
  ppu_rasterBegin(ppu);
  for (int v = 0; v < 225; v++) {
    snes->v = static_cast<uint16_t>(v);
    const uint16_t h = static_cast<uint16_t>((v * 3) & 0x3FF);
    ppu_write(ppu, 0x0D, h & 0xFF);
    ppu_write(ppu, 0x0D, h >> 8);
    ppu_write(ppu, 0x0F, (h >> 1) & 0xFF);
    ppu_write(ppu, 0x0F, 0);
  }
  snes->v = 225;
  ppu_rasterFieldBoundary();

  const int wide_width = 256 + 2 * 64;
  std::vector<uint32_t> pixels(wide_width * 224);
  uint64_t checksum = 0;
  int turn = 0;
  // The scenes of the other modes start from the recorded field's registers.
  auto set_mode = [&](Variant variant) {
    PpuRegs& r = ppu->regs;
    if (variant == kHires) {
      r.bgmode = 0x05;
      r.tm = 0x13;
      r.ts = 0x03;
    } else if (variant == kMode7) {
      const double angle = 0.0123 * turn++;
      const double scale = 1.0 + 0.25 * std::sin(3 * angle);
      r.bgmode = 0x07;
      r.m7sel = 0x00;
      r.m7a = static_cast<int16_t>(std::lround(256 * scale * std::cos(angle)));
      r.m7b = static_cast<int16_t>(std::lround(256 * scale * std::sin(angle)));
      r.m7c = static_cast<int16_t>(-r.m7b);
      r.m7d = r.m7a;
      r.m7x = 0x0100;
      r.m7y = 0x0100;
      r.tm = 0x11;
      r.ts = 0x00;
    }
  };
  auto draw_frame = [&](Variant variant) {
    if (variant == kWide) {
      set_wide_policies(ppu);
      PpuBeginDrawing(ppu, pixels.data(), wide_width * 4, kPpuRenderLayered);
    } else {
      PpuSetExtraSpace(ppu, 0);
      PpuBeginDrawing(ppu, pixels.data(), 256 * 4, variant == kLegacy ? 0 : kPpuRenderLayered);
    }
    ppu_rasterRenderBegin(ppu);
    set_mode(variant);
    ppu_runLine(ppu, 0);
    for (int line = 1; line <= 224; line++) {
      ppu_rasterApplyLine(ppu, line - 1);
      ppu_runLine(ppu, line);
    }
    ppu_rasterRenderEnd(ppu);
    checksum += pixels[next_random() % (256 * 224)];
  };
  for (int v = 0; v < kVariants; v++)
    for (int i = 0; i < 20; i++) draw_frame(static_cast<Variant>(v));  // warm up

  // Round robin in batches of ten frames, each batch timed on its own.
  double seconds[kVariants] = {};
  const int batches = (frames + 9) / 10;
  for (int b = 0; b < batches; b++) {
    for (int v = 0; v < kVariants; v++) {
      if (only >= 0 && v != only) continue;
      const auto start = std::chrono::steady_clock::now();
      for (int i = 0; i < 10; i++) draw_frame(static_cast<Variant>(v));
      seconds[v] += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
  }
  const int drawn = batches * 10;
  const char* kNames[kVariants] = {"plain 256 columns", "widescreen 64+64 with policies",
                                   "legacy per-pixel", "mode 5 hires, both screens",
                                   "mode 7 turning plane"};
  for (int v = 0; v < kVariants; v++)
    printf("%-32s %.3f ms per frame\n", kNames[v], 1000.0 * seconds[v] / drawn);
  printf("widescreen / plain: %.2f (goal at most 1.6)\n", seconds[kWide] / seconds[kPlain]);
  printf("legacy / plain:     %.2f (goal at most 2.5)\n", seconds[kLegacy] / seconds[kPlain]);
  printf("frames %d per variant (checksum %llu)\n", drawn,
         static_cast<unsigned long long>(checksum & 0xFFFF));
  printf("ppu_bench: %.0f frames/s\n", drawn / seconds[kPlain]);
  ppu_bind_machine(nullptr);
  snes_free(snes);
  return 0;
}
