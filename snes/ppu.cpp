// snes/ppu.cpp
//
// Placeholder PPU: accepts register writes, reads answer 0.
#include "snes/ppu.h"

#include <cstdlib>

struct Ppu {
  uint16_t vram_address;
};

uint8_t g_ppu_wlog_src = 0;

Ppu* ppu_init() { return static_cast<Ppu*>(calloc(1, sizeof(Ppu))); }
void ppu_free(Ppu* ppu) { free(ppu); }
void ppu_reset(Ppu*) {}
void ppu_write(Ppu*, uint8_t, uint8_t) {}
uint8_t ppu_read(Ppu*, uint8_t) { return 0; }
void ppu_saveload(Ppu*, SaveLoadInfo*) {}
uint16_t ppu_vram_address(const Ppu* ppu) { return ppu->vram_address; }
void ppu_wlog_note_reg(uint16_t, uint8_t) {}
void ppu_rasterFieldBoundary() {}
void ppu_rasterReset() {}
void ppu_rasterRecord(uint16_t, uint16_t, uint8_t) {}
