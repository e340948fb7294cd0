// snes/dma.cpp
//
// Placeholder DMA unit: registers are kept, nothing is transferred.
#include "snes/dma.h"

#include <cstdlib>

Dma* dma_init(Snes* snes) {
  Dma* dma = static_cast<Dma*>(calloc(1, sizeof(Dma)));
  if (dma) dma->snes = snes;
  return dma;
}
void dma_free(Dma* dma) { free(dma); }
void dma_reset(Dma*) {}
uint8_t dma_read(Dma*, uint16_t) { return 0; }
void dma_write(Dma*, uint16_t, uint8_t) {}
void dma_startDma(Dma*, uint8_t, bool) {}
bool dma_cycle(Dma*) { return false; }
void dma_initHdma(Dma*) {}
void dma_doHdma(Dma*) {}
void dma_primeHdmaFirstLine(Dma*) {}
uint8_t dma_hdma_pending_init_get(const Dma* dma) { return dma ? dma->hdma_init_pending : 0; }
void dma_hdma_pending_init_set(Dma* dma, uint8_t mask) { if (dma) dma->hdma_init_pending = mask; }
void dma_saveload(Dma*, SaveLoadInfo*) {}
