// snes/ppu_saveload.cpp
//
// The PPU's part of a save state (the "PPU0" block: the 64 register bytes, then CGRAM, OAM and
// VRAM as one block) and of the rollback residue (the OAM port and the widescreen sprite edge
// history, which the save block does not carry).
//
// A load marks the derived CGRAM and OAM caches stale, so the next line rebuilds them from what
// was loaded, and a load that changes the machine's palette tells the raster recorder, whose
// palette log no longer leads to it.
//
// From version 13 on the block goes on with what the PPU keeps between frames besides its
// registers and memories, so that a loaded machine draws its next frames as the saved one would:
// the memory ports (addresses, steps, read buffers, write phases), the sprite status, the scroll
// and Mode 7 write latches, the frame's latched overscan and interlace, the counter latch, and the
// raster recorder's field (the frame is drawn after it ran, from the field recorded since the
// last line 225, which began before the last picture was drawn). The block's size word counts
// these bytes too; the states of version 13 written before it did said 66,656 all the same, and
// the machine section's reader takes both.
#include <cstddef>
#include <cstring>

#include "snes/ppu.h"
#include "snes/ppu_internal.h"
#include "snes/saveload.h"
#include "snes/snes.h"

static_assert(offsetof(Ppu, vram) - offsetof(Ppu, cgram) == 1056,
              "CGRAM, OAM and VRAM are saved as one block");

// The ports and latches, 32 bytes:
//   0 u16 VRAM address   2 increment on high   3 remap mode   4 step   5 zero
//   6 u16 VRAM read buffer   8 CGRAM address   9 CGRAM second write   10 CGRAM buffer
//   11 time over   12 range over   13 scroll latch   14 horizontal scroll latch
//   15 mosaic restart   16 Mode 7 latch   17 frame parity   18 overscan latch
//   19 interlace latch   20 u16 latched H   22 u16 latched V   24 H flip-flop   25 V flip-flop
//   26 counters latched   27 OAM address   28 OAM high table   29 OAM second write
//   30 OAM buffer   31 zero
constexpr size_t kPpuPortsBlockSize = 32;

static void pack_ports(const Ppu* ppu, uint8_t* b) {
  memset(b, 0, kPpuPortsBlockSize);
  memcpy(b + 0, &ppu->vram_address, 2);
  b[2] = ppu->vram_increment_on_high;
  b[3] = ppu->vram_remap_mode;
  b[4] = ppu->vram_step;
  memcpy(b + 6, &ppu->vram_read_buffer, 2);
  b[8] = ppu->cgram_address;
  b[9] = ppu->cgram_second_write;
  b[10] = ppu->cgram_buffer;
  b[11] = ppu->time_over;
  b[12] = ppu->range_over;
  b[13] = ppu->scroll_latch;
  b[14] = ppu->hscroll_latch;
  b[15] = ppu->mosaic_restart;
  b[16] = ppu->m7_latch;
  b[17] = ppu->frame_parity;
  b[18] = ppu->overscan_latch;
  b[19] = ppu->interlace_latch;
  memcpy(b + 20, &ppu->latched_h, 2);
  memcpy(b + 22, &ppu->latched_v, 2);
  b[24] = ppu->h_flipflop;
  b[25] = ppu->v_flipflop;
  b[26] = ppu->counters_latched;
  b[27] = ppu->oam_address;
  b[28] = ppu->oam_high_table;
  b[29] = ppu->oam_second_write;
  b[30] = ppu->oam_buffer;
}

// A state file is outside input: the flags come back as 0 or 1, the remap mode as 0-3 and the
// step as one that VMAIN can set.
static void unpack_ports(Ppu* ppu, const uint8_t* b) {
  memcpy(&ppu->vram_address, b + 0, 2);
  ppu->vram_increment_on_high = b[2] & 1;
  ppu->vram_remap_mode = b[3] & 3;
  ppu->vram_step = b[4] == 32 || b[4] == 128 ? b[4] : 1;
  memcpy(&ppu->vram_read_buffer, b + 6, 2);
  ppu->cgram_address = b[8];
  ppu->cgram_second_write = b[9] & 1;
  ppu->cgram_buffer = b[10];
  ppu->time_over = b[11] & 1;
  ppu->range_over = b[12] & 1;
  ppu->scroll_latch = b[13];
  ppu->hscroll_latch = b[14];
  ppu->mosaic_restart = b[15];
  ppu->m7_latch = b[16];
  ppu->frame_parity = b[17] & 1;
  ppu->overscan_latch = b[18] & 1;
  ppu->interlace_latch = b[19] & 1;
  memcpy(&ppu->latched_h, b + 20, 2);
  memcpy(&ppu->latched_v, b + 22, 2);
  ppu->latched_h &= 0x1FF;
  ppu->latched_v &= 0x1FF;
  ppu->h_flipflop = b[24] & 1;
  ppu->v_flipflop = b[25] & 1;
  ppu->counters_latched = b[26] & 1;
  ppu->oam_address = b[27];
  ppu->oam_high_table = b[28] & 1;
  ppu->oam_second_write = b[29] & 1;
  ppu->oam_buffer = b[30];
}

// A stream that only counts what a save would write.
struct CountingSaveLoad {
  SaveLoadInfo sli;
  size_t bytes;
};

static void count_transfer(SaveLoadInfo* ctx, void*, size_t size) {
  reinterpret_cast<CountingSaveLoad*>(ctx)->bytes += size;
}

// What follows the tag and size: the registers and memories, then, from version 13 on, the ports
// and the recorder's field, whose length is that of what it recorded.
static uint32_t saved_block_payload(bool ports_saved) {
  if (!ports_saved) return kPpuSavePayloadSize;
  CountingSaveLoad count{{count_transfer, nullptr, kSaveLoadSave}, 0};
  ppu_raster_saveload(&count.sli);
  return static_cast<uint32_t>(kPpuSavePayloadSize + kPpuPortsBlockSize + count.bytes);
}

void ppu_saveload(Ppu* ppu, SaveLoadInfo* ctx) {
  const bool ports_saved = snes_saveload_get_version() >= 13;
  uint8_t header[8] = {'P', 'P', 'U', '0', 0, 0, 0, 0};
  if (!saveload_loading(ctx) && ctx && ctx->direction != kSaveLoadCheck) {
    const uint32_t size = saved_block_payload(ports_saved);
    memcpy(header + 4, &size, 4);
  }
  // On load the tag and size are read and left to the machine section to interpret.
  saveload_transfer(ctx, header, sizeof header);
  saveload_transfer(ctx, &ppu->regs, sizeof ppu->regs);
  uint16_t palette[256];
  memcpy(palette, ppu->cgram, sizeof palette);
  saveload_transfer(ctx, ppu->cgram, 1056 + sizeof ppu->vram);
  uint8_t ports[kPpuPortsBlockSize];
  if (ports_saved) {
    pack_ports(ppu, ports);
    saveload_transfer(ctx, ports, sizeof ports);
    ppu_raster_saveload(ctx);
  }
  if (!saveload_loading(ctx)) return;
  const Snes* machine = ppu_bound_machine();
  if (ports_saved) {
    unpack_ports(ppu, ports);
  } else if (machine && machine->ppu == ppu && memcmp(palette, ppu->cgram, sizeof palette) != 0) {
    // The recorder's palette log led to the palette before the load; from version 13 on the
    // state brings the log that leads to its own.
    ppu_rasterPaletteReplaced();
  }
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
