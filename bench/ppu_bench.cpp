// bench/ppu_bench.cpp
//
// Draws frames of a busy Mode 1 scene the way the frame driver does: the raster recorder
// replays a recorded field (a scroll change on every line) while ppu_runLine draws each line.
// The scene has BG1 and BG2 at 4 bits and BG3 at 2 bits, all three filled with tiles, 128
// sprites of 16x16 and 32x32, BG3 on the sub screen added at half strength, and a colour window.
#include <chrono>
#include <cstdio>
#include <cstdlib>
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

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? atoi(argv[1]) : 4000;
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

  std::vector<uint32_t> pixels(256 * 224);
  uint64_t checksum = 0;
  auto draw_frame = [&]() {
    PpuBeginDrawing(ppu, pixels.data(), 256 * 4, kPpuRenderLayered);
    ppu_rasterRenderBegin(ppu);
    ppu_runLine(ppu, 0);
    for (int line = 1; line <= 224; line++) {
      ppu_rasterApplyLine(ppu, line - 1);
      ppu_runLine(ppu, line);
    }
    ppu_rasterRenderEnd(ppu);
    checksum += pixels[next_random() % pixels.size()];
  };
  for (int i = 0; i < 50; i++) draw_frame();  // warm up
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < frames; i++) draw_frame();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double fps = frames / seconds;
  printf("frames %d in %.3f s, %.3f ms per frame (checksum %llu)\n", frames, seconds,
         1000.0 * seconds / frames, static_cast<unsigned long long>(checksum & 0xFFFF));
  printf("ppu_bench: %.0f frames/s\n", fps);
  ppu_bind_machine(nullptr);
  snes_free(snes);
  return 0;
}
