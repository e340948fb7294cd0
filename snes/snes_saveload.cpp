// snes/snes_saveload.cpp
//
// The machine section of a save state: the devices' sections in their fixed order, then the
// machine's own blocks (the timing block, WRAM, the WRAM port, the serial latch, the joypad
// state, the NMI flag), each present from the format version that added it. Older versions load
// through their own layouts; nothing of the machine changes unless the stream carried something.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "snes/apu.h"
#include "snes/cart.h"
#include "snes/cpu.h"
#include "snes/dma.h"
#include "snes/joypad.h"
#include "snes/ppu.h"
#include "snes/saveload.h"
#include "snes/snes.h"
#include "snes/snes_internal.h"

static uint32_t s_saveload_version = 10;

// ---------------------------------------------------------------------------------------------
// The machine section of a save state

void snes_saveload_set_version(uint32_t v) { s_saveload_version = v ? v : 10; }
uint32_t snes_saveload_get_version() { return s_saveload_version; }

namespace {

constexpr size_t kTimingBlockSize = 96;
constexpr size_t kLegacyTimingBlockSize = 40;
constexpr size_t kLegacyDmaBlockSize = 216;
constexpr size_t kSerialLatchSize = 7;
constexpr uint32_t kPpuBlockTag = 66656;  // the payload length that follows "PPU0"

template <typename T>
void put(uint8_t* block, size_t offset, T value) {
  memcpy(block + offset, &value, sizeof(T));
}

template <typename T>
T get(const uint8_t* block, size_t offset) {
  T value;
  memcpy(&value, block + offset, sizeof(T));
  return value;
}

}  // namespace

// The 96-byte timing block: the beam, the interrupt and timer registers, the IRQ statistics,
// the automatic-joypad and multiplier/divider registers, with fixed zero gaps.
static void pack_timing(const Snes* s, uint8_t* b) {
  memset(b, 0, kTimingBlockSize);
  put<uint16_t>(b, 0, s->h);
  put<uint16_t>(b, 2, s->v);
  put<double>(b, 8, s->apu_debt);
  b[16] = s->h_irq_enabled;
  b[17] = s->v_irq_enabled;
  b[18] = s->nmi_enabled;
  put<uint16_t>(b, 20, s->htime);
  put<uint16_t>(b, 22, s->vtime);
  b[24] = s->nmi_taken;
  b[25] = s->irq_flag;
  put<uint32_t>(b, 28, s->irqs_fired);
  put<uint32_t>(b, 32, s->silent_frames);
  put<uint16_t>(b, 36, s->silent_frame_vtime);
  b[38] = s->irq_fired_this_frame;
  put<uint32_t>(b, 40, s->missed_irqs);
  put<uint32_t>(b, 44, s->last_missed);
  put<uint32_t>(b, 48, s->missed_lateness);
  put<uint32_t>(b, 52, s->late_vtime_writes);
  put<uint32_t>(b, 56, s->last_late_vtime_write);
  b[80] = s->in_vblank;
  b[81] = s->hdma_by_beam_off;
  b[82] = s->auto_joypad_enabled;
  put<uint16_t>(b, 84, s->auto_joypad_busy);
  b[86] = s->wrio_latch;
  b[87] = s->wrmpya;
  put<uint16_t>(b, 88, s->rdmpy);
  put<uint16_t>(b, 90, s->wrdiv);
  put<uint16_t>(b, 92, s->rddiv);
}

static void unpack_timing(Snes* s, const uint8_t* b) {
  s->h = get<uint16_t>(b, 0);
  s->v = get<uint16_t>(b, 2);
  s->apu_debt = get<double>(b, 8);
  s->h_irq_enabled = b[16];
  s->v_irq_enabled = b[17];
  s->nmi_enabled = b[18];
  s->htime = get<uint16_t>(b, 20);
  s->vtime = get<uint16_t>(b, 22);
  s->nmi_taken = b[24];
  s->irq_flag = b[25];
  s->irqs_fired = get<uint32_t>(b, 28);
  s->silent_frames = get<uint32_t>(b, 32);
  s->silent_frame_vtime = get<uint16_t>(b, 36);
  s->irq_fired_this_frame = b[38];
  s->missed_irqs = get<uint32_t>(b, 40);
  s->last_missed = get<uint32_t>(b, 44);
  s->missed_lateness = get<uint32_t>(b, 48);
  s->late_vtime_writes = get<uint32_t>(b, 52);
  s->last_late_vtime_write = get<uint32_t>(b, 56);
  s->in_vblank = b[80];
  s->hdma_by_beam_off = b[81];
  s->auto_joypad_enabled = b[82];
  s->auto_joypad_busy = get<uint16_t>(b, 84);
  s->wrio_latch = b[86];
  s->wrmpya = b[87];
  s->rdmpy = get<uint16_t>(b, 88);
  s->wrdiv = get<uint16_t>(b, 90);
  s->rddiv = get<uint16_t>(b, 92);
}

// The 40-byte timing block of layouts 6 and 7. What it lacks (the IRQ statistics, the beam-HDMA
// switch, the WRIO latch and WRMPYA) comes back cleared.
static void unpack_legacy_timing(Snes* s, const uint8_t* b) {
  uint8_t cleared[kTimingBlockSize];
  pack_timing(s, cleared);
  memset(cleared + 26, 0, 90 - 26);
  unpack_timing(s, cleared);
  s->h = get<uint16_t>(b, 0);
  s->v = get<uint16_t>(b, 2);
  s->apu_debt = get<double>(b, 8);
  s->h_irq_enabled = b[16];
  s->v_irq_enabled = b[17];
  s->nmi_enabled = b[18];
  s->htime = get<uint16_t>(b, 20);
  s->vtime = get<uint16_t>(b, 22);
  s->nmi_taken = b[24];
  s->irq_flag = b[25];
  s->in_vblank = b[26] != 0;
  s->auto_joypad_enabled = b[27] != 0;
  s->auto_joypad_busy = get<uint16_t>(b, 28);
  s->rdmpy = get<uint16_t>(b, 32);
  s->wrdiv = get<uint16_t>(b, 34);
  s->rddiv = get<uint16_t>(b, 36);
}

// A state file is outside input: a beam position the beam cannot reach would never meet the
// line and dot tests again (a line past 261 never wraps, a dot past 1363 never ends its line),
// so it restarts its line or frame; a debt that is not a number would stop the APU catch-up.
static void sanitize_loaded_timing(Snes* s) {
  if (s->h >= kSnesClocksPerLine || s->v >= kSnesLinesPerFrame) {
    if (s->h >= kSnesClocksPerLine) s->h = 0;
    if (s->v >= kSnesLinesPerFrame) s->v = 0;
    s->in_vblank = s->v > kLastVisibleLine;
  }
  if (std::isnan(s->apu_debt)) s->apu_debt = 0.0;
}

static void pack_legacy_dma(const Dma* dma, uint8_t* b) {
  memset(b, 0, kLegacyDmaBlockSize);
  memcpy(b, dma->channel, sizeof(dma->channel));
  put<uint32_t>(b, 208, dma->dma_step_counter);
  b[212] = dma->dma_busy;
}

static void unpack_legacy_dma(Dma* dma, const uint8_t* b) {
  memcpy(dma->channel, b, sizeof(dma->channel));
  dma->dma_step_counter = get<uint32_t>(b, 208);
  dma->dma_busy = b[212] != 0;
  dma->hdma_init_pending = 0;
  dma_sanitizeLoaded(dma);
}

static void pack_serial_latch(const Snes* s, uint8_t* b) {
  b[0] = s->serial_strobe;
  b[1] = s->serial_bit_index[0];
  b[2] = s->serial_bit_index[1];
  put<uint16_t>(b, 3, s->serial_latched_word[0]);
  put<uint16_t>(b, 5, s->serial_latched_word[1]);
}

// The bit indexes stop at 16 (all data bits read) and the strobe is one line, as the reads keep
// them.
static void unpack_serial_latch(Snes* s, const uint8_t* b) {
  s->serial_strobe = b[0] & 1;
  s->serial_bit_index[0] = b[1] > 16 ? 16 : b[1];
  s->serial_bit_index[1] = b[2] > 16 ? 16 : b[2];
  s->serial_latched_word[0] = get<uint16_t>(b, 3);
  s->serial_latched_word[1] = get<uint16_t>(b, 5);
}

// True when the 216-byte DMA block of old layouts lies at the stream position: the PPU block's
// tag sits right behind it.
static bool legacy_dma_block_ahead(SaveLoadInfo* ctx) {
  if (!ctx || !ctx->peek) return false;
  uint8_t tag[8];
  if (!ctx->peek(ctx, kLegacyDmaBlockSize, tag, sizeof(tag))) return false;
  return memcmp(tag, "PPU0", 4) == 0 && get<uint32_t>(tag, 4) == kPpuBlockTag;
}

// Every block of the machine record itself is handed to the stream as a copy of the live fields;
// the fields are taken back from the copies, and a load's normalisations applied (native mode,
// the fields older layouts lack, the ranges a running machine keeps), only when the stream loads.
// So saving, counting and the size walk that checks a state never change the machine.
void snes_saveload(Snes* snes, SaveLoadInfo* ctx) {
  const uint32_t version = s_saveload_version;
  const bool loading = saveload_loading(ctx);

  cpu_saveload(snes->cpu, ctx);
  apu_saveload(snes->apu, ctx);

  const bool legacy = version <= 7 && legacy_dma_block_ahead(ctx);
  uint8_t legacy_dma[kLegacyDmaBlockSize];
  if (legacy) {
    pack_legacy_dma(snes->dma, legacy_dma);
    saveload_transfer(ctx, legacy_dma, sizeof(legacy_dma));
    // At once, as dma_saveload loads in place: the cartridge's chip block below reads the
    // channel registers (the S-DD1's CPU streams mirror them).
    if (loading) unpack_legacy_dma(snes->dma, legacy_dma);
  } else {
    dma_saveload(snes->dma, ctx);
  }
  ppu_saveload(snes->ppu, ctx);
  cart_saveload(snes->cart, ctx);

  uint8_t timing[kTimingBlockSize];
  const size_t timing_size = version <= 5 ? 0 : legacy ? kLegacyTimingBlockSize : kTimingBlockSize;
  pack_timing(snes, timing);
  if (timing_size) saveload_transfer(ctx, timing, timing_size);

  saveload_transfer(ctx, snes->wram, kSnesWramSize);

  uint32_t port = snes->wram_port_address;
  saveload_transfer(ctx, &port, sizeof(port));

  uint8_t latch[kSerialLatchSize];
  pack_serial_latch(snes, latch);
  if (version > 6) saveload_transfer(ctx, latch, sizeof(latch));

  if (version > 7) joypad_saveload(ctx);

  uint8_t nmi_flag = snes->vblank_nmi_flag;
  if (version > 9) saveload_transfer(ctx, &nmi_flag, 1);

  if (!loading) return;
  if (legacy && timing_size) {
    unpack_legacy_timing(snes, timing);
  } else if (timing_size) {
    unpack_timing(snes, timing);
  }
  if (timing_size) sanitize_loaded_timing(snes);
  snes->wram_port_address = port & 0x1FFFF;
  if (version > 6) {
    unpack_serial_latch(snes, latch);
  } else {
    uint8_t zero[kSerialLatchSize] = {};
    unpack_serial_latch(snes, zero);
  }
  snes->vblank_nmi_flag = version > 9 ? (nmi_flag != 0) : 0;
  snes->beam_lead = 0;  // the loaded beam position is where the loaded clock stands
  snes->cpu->e = 0;     // states resume in native mode
}
