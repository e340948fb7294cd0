// snes/ppu_saveload.cpp
//
// The PPU's part of a save state (the "PPU0" block: the 64 register bytes, then CGRAM, OAM and
// VRAM as one block) and of the rollback residue (the OAM port and the widescreen sprite edge
// history, which the save block does not carry).
//
// A load marks the derived CGRAM and OAM caches stale, so the next line rebuilds them from what
// was loaded, and a load that changes the machine's palette tells the raster recorder, whose
// palette log no longer leads to it.
#include <cstddef>
#include <cstring>

#include "snes/ppu.h"
#include "snes/ppu_internal.h"
#include "snes/saveload.h"
#include "snes/snes.h"

static_assert(offsetof(Ppu, vram) - offsetof(Ppu, cgram) == 1056,
              "CGRAM, OAM and VRAM are saved as one block");

void ppu_saveload(Ppu* ppu, SaveLoadInfo* ctx) {
  uint8_t header[8] = {'P', 'P', 'U', '0', 0, 0, 0, 0};
  const uint32_t size = kPpuSaveBlockSize - 8;
  memcpy(header + 4, &size, 4);
  // On load the tag and size are read and left to the machine section to interpret.
  saveload_transfer(ctx, header, sizeof header);
  saveload_transfer(ctx, &ppu->regs, sizeof ppu->regs);
  uint16_t palette[256];
  memcpy(palette, ppu->cgram, sizeof palette);
  saveload_transfer(ctx, ppu->cgram, 1056 + sizeof ppu->vram);
  if (!saveload_loading(ctx)) return;
  const Snes* machine = ppu_bound_machine();
  if (machine && machine->ppu == ppu && memcmp(palette, ppu->cgram, sizeof palette) != 0)
    ppu_rasterPaletteReplaced();
  ppu->cgram_lanes_valid = 0;
  ppu->oam_cache_valid = 0;
}

void ppu_rb_residue_get(const Ppu* ppu, PpuRbResidue* out) {
  if (!ppu || !out) return;
  out->oam_address = ppu->oam_address;
  out->oam_high_table = ppu->oam_high_table;
  out->oam_second_write = ppu->oam_second_write;
  out->oam_buffer = ppu->oam_buffer;
  out->history_line = ppu->history_line;
  memcpy(out->history_x, ppu->history_x, sizeof out->history_x);
  memcpy(out->history_id, ppu->history_id, sizeof out->history_id);
  memcpy(out->history_seen, ppu->history_seen, sizeof out->history_seen);
  memcpy(out->history_hold, ppu->history_hold, sizeof out->history_hold);
}

void ppu_rb_residue_set(Ppu* ppu, const PpuRbResidue* in) {
  if (!ppu || !in) return;
  ppu->oam_address = in->oam_address;
  ppu->oam_high_table = in->oam_high_table ? 1 : 0;
  ppu->oam_second_write = in->oam_second_write ? 1 : 0;
  ppu->oam_buffer = in->oam_buffer;
  ppu->history_line = in->history_line;
  memcpy(ppu->history_x, in->history_x, sizeof ppu->history_x);
  memcpy(ppu->history_id, in->history_id, sizeof ppu->history_id);
  memcpy(ppu->history_seen, in->history_seen, sizeof ppu->history_seen);
  memcpy(ppu->history_hold, in->history_hold, sizeof ppu->history_hold);
}
