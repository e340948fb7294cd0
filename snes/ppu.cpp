// snes/ppu.cpp
//
// The PPU's lifecycle and frame latches: building, resetting and freeing the record, the
// latches taken at the vblank and the overscan check, the widescreen sprite edge history's reset,
// and the binding of the host's surface before every frame. The register interface
// (ppu_regs.cpp), the "PPU0" save block and the rollback residue (ppu_saveload.cpp), and the
// write log (ppu_wlog.cpp) live beside this file.
//
// The record owns no heap memory besides itself, so ppu_init is the only allocation and either
// succeeds completely or returns null.
#include "snes/ppu.h"

#include <cstdlib>
#include <cstring>

#include "snes/ppu_internal.h"
#include "platform/env_switch.h"

uint8_t g_snes_ppu_dbg_layer_mask = 0xFF;
static bool mask_init = false;

// ---------------------------------------------------------------------------------------------
// Lifecycle

static void reset_edge_history(Ppu* ppu) {
  ppu->edge_hold_enabled = 1;
  ppu->history_line = -1;
  memset(ppu->history_x, 0, sizeof ppu->history_x);
  memset(ppu->history_id, 0, sizeof ppu->history_id);
  memset(ppu->history_seen, 0, sizeof ppu->history_seen);
  memset(ppu->history_hold, 0, sizeof ppu->history_hold);
}

Ppu* ppu_init() {
  Ppu* ppu = static_cast<Ppu*>(calloc(1, sizeof(Ppu)));
  if (!ppu) return nullptr;
  ppu->edge_hold_enabled = 1;
  ppu->history_line = -1;
  return ppu;
}

void ppu_free(Ppu* ppu) { free(ppu); }

void ppu_reset(Ppu* ppu) {
  if (!ppu) return;
  // The host's surfaces survive a reset so that a reset mid-run keeps drawing where it drew.
  const uint32_t pitch = ppu->target.pitch;
  uint32_t* const pixels = ppu->target.pixels;
  const uint32_t flags = ppu->renderFlags;
  const PpuM7HdSurface m7hd = ppu->target.m7hdSurface;
  const PpuOverlaySurfaces overlays = ppu->target.overlaySurface;
  memset(ppu, 0, sizeof(Ppu));
  ppu->target.pitch = pitch;
  ppu->target.pixels = pixels;
  ppu->renderFlags = flags;
  ppu->target.m7hdSurface = m7hd;
  ppu->target.overlaySurface = overlays;
  ppu->vram_step = 1;
  ppu->edge_hold_enabled = 1;
  ppu->history_line = -1;
}

void PpuResetWidescreenOamHistory(Ppu* ppu) {
  if (ppu) reset_edge_history(ppu);
}

void ppu_checkOverscan(Ppu* ppu) { ppu->overscan_latch = (ppu->regs.setini >> 2) & 1; }

void ppu_handleVblank(Ppu* ppu) {
  if (!(ppu->regs.inidisp & 0x80)) {
    ppu->oam_address = ppu->regs.oamaddl;
    ppu->oam_high_table = ppu->regs.oamaddh & 1;
    ppu->oam_second_write = 0;
  }
  ppu->interlace_latch = ppu->regs.setini & 1;
}

void PpuBeginDrawing(Ppu* ppu, uint32_t* pixels, int32_t pitch, uint32_t render_flags) {
  if (!mask_init) {
    mask_init = true;
    const char* text = env_text("OSTRAVEIL_LAYER_MASK");
    if (text && *text) g_snes_ppu_dbg_layer_mask = static_cast<uint8_t>(strtol(text, nullptr, 0));
  }
  ppu->target.pixels = pixels;
  ppu->target.pitch = static_cast<uint32_t>(pitch);
  ppu->renderFlags = render_flags;
}
