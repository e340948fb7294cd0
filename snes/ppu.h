// snes/ppu.h
//
// The picture processor: registers, VRAM/CGRAM/OAM with their access ports, the raster
// recorder and the line renderers.
// (Interface seed: the PPU module fills in the record and the rest of its contract.)
#pragma once
#include <cstdint>

struct SaveLoadInfo;
struct Ppu;

Ppu* ppu_init();
void ppu_free(Ppu* ppu);
void ppu_reset(Ppu* ppu);
void ppu_write(Ppu* ppu, uint8_t reg, uint8_t value);
uint8_t ppu_read(Ppu* ppu, uint8_t reg);
void ppu_saveload(Ppu* ppu, SaveLoadInfo* ctx);
uint16_t ppu_vram_address(const Ppu* ppu);

// Source tag of the PPU register write in progress: 0 CPU, 1 general DMA, 2 HDMA, 3 raster replay.
extern uint8_t g_ppu_wlog_src;
void ppu_wlog_note_reg(uint16_t reg, uint8_t value);

// Raster recorder.
void ppu_rasterFieldBoundary();
void ppu_rasterReset();
void ppu_rasterRecord(uint16_t reg, uint16_t beam_line, uint8_t value);
