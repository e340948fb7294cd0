// snes/snes_saveload.cpp
//
// The machine section of a save state: the devices' sections in their fixed order, then the
// machine's own blocks (the timing block, WRAM, the WRAM port, the serial latch, the joypad
// state, the NMI flag, the interrupts raised for the next instruction), each present from the
// format version that added it. Older versions load through their own layouts; nothing of the
// machine changes unless the stream carried something.
#include <cmath>
#include <cstddef>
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
constexpr size_t kHeldInterruptsSize = 16;
constexpr uint32_t kPpuBlockTag = 66656;  // the payload length that follows "PPU0"

}  // namespace

// The timing block: where each field of the machine record from h to its end lies in the block
// and how wide it is. Saving, loading and clearing all walk this one table; the bytes between
// the fields are zero gaps.
struct TimingField {
  uint8_t offset;  // in the block
  uint8_t size;
  uint16_t member;  // offsetof(Snes, field)
};

#define QF_TIMING_FIELD(offset, field) TimingField{offset, sizeof(Snes::field), offsetof(Snes, field)}

static constexpr TimingField kTimingFields[] = {
    QF_TIMING_FIELD(0, h),
    QF_TIMING_FIELD(2, v),
    QF_TIMING_FIELD(8, apu_debt),
    QF_TIMING_FIELD(16, h_irq_enabled),
    QF_TIMING_FIELD(17, v_irq_enabled),
    QF_TIMING_FIELD(18, nmi_enabled),
    QF_TIMING_FIELD(20, htime),
    QF_TIMING_FIELD(22, vtime),
    QF_TIMING_FIELD(24, nmi_taken),
    QF_TIMING_FIELD(25, irq_flag),
    QF_TIMING_FIELD(28, irqs_fired),
    QF_TIMING_FIELD(32, silent_frames),
    QF_TIMING_FIELD(36, silent_frame_vtime),
    QF_TIMING_FIELD(38, irq_fired_this_frame),
    QF_TIMING_FIELD(40, missed_irqs),
    QF_TIMING_FIELD(44, last_missed),
    QF_TIMING_FIELD(48, missed_lateness),
    QF_TIMING_FIELD(52, late_vtime_writes),
    QF_TIMING_FIELD(56, last_late_vtime_write),
    QF_TIMING_FIELD(80, in_vblank),
    QF_TIMING_FIELD(81, hdma_by_beam_off),
    QF_TIMING_FIELD(82, auto_joypad_enabled),
    QF_TIMING_FIELD(84, auto_joypad_busy),
    QF_TIMING_FIELD(86, wrio_latch),
    QF_TIMING_FIELD(87, wrmpya),
    QF_TIMING_FIELD(88, rdmpy),
    QF_TIMING_FIELD(90, wrdiv),
    QF_TIMING_FIELD(92, rddiv),
};

// The 40-byte block of layouts 6 and 7 holds the fields below offset 26 where the full block
// has them, then these, in places of their own. In vblank and the automatic-joypad enable were
// stored as any non-zero byte.
constexpr size_t kLegacyTimingSharedEnd = 26;
// The fields of the full block from kLegacyTimingSharedEnd up to here are cleared first.
constexpr size_t kLegacyTimingClearedEnd = 90;
static constexpr TimingField kLegacyTimingTail[] = {
    QF_TIMING_FIELD(26, in_vblank),
    QF_TIMING_FIELD(27, auto_joypad_enabled),
    QF_TIMING_FIELD(28, auto_joypad_busy),
    QF_TIMING_FIELD(32, rdmpy),
    QF_TIMING_FIELD(34, wrdiv),
    QF_TIMING_FIELD(36, rddiv),
};

#undef QF_TIMING_FIELD

// A table is sound when its fields follow one another in the block without overlapping and fit
// a block of the given size.
template <size_t N>
constexpr bool fields_fit(const TimingField (&fields)[N], size_t block_size) {
  size_t end = 0;
  for (const TimingField& f : fields) {
    if (f.offset < end) return false;
    end = size_t(f.offset) + f.size;
  }
  return end <= block_size;
}

// The full table names every field of the record from h to its end: each field starts where the
// one before it ends, rounded up to its own alignment (all of them are scalars aligned to their
// size), and the last one ends the record. A field added to the record without a place in the
// block fails here.
constexpr bool fields_cover_the_record() {
  size_t end = offsetof(Snes, h);
  for (const TimingField& f : kTimingFields) {
    if (f.member != (end + f.size - 1) / f.size * f.size) return false;
    end = size_t(f.member) + f.size;
  }
  return (end + alignof(Snes) - 1) / alignof(Snes) * alignof(Snes) == sizeof(Snes);
}

static_assert(fields_fit(kTimingFields, kTimingBlockSize), "the timing block's fields overlap or overrun it");
static_assert(fields_fit(kLegacyTimingTail, kLegacyTimingBlockSize) &&
                  kLegacyTimingTail[0].offset >= kLegacyTimingSharedEnd,
              "the old timing block's own fields follow the shared ones and fit the block");
static_assert(fields_cover_the_record(), "every field of Snes from h to its end has a place in the timing block");

template <size_t N>
static void pack_fields(const Snes* s, uint8_t* block, const TimingField (&fields)[N]) {
  for (const TimingField& f : fields) memcpy(block + f.offset, reinterpret_cast<const uint8_t*>(s) + f.member, f.size);
}

template <size_t N>
static void unpack_fields(Snes* s, const uint8_t* block, const TimingField (&fields)[N]) {
  for (const TimingField& f : fields) memcpy(reinterpret_cast<uint8_t*>(s) + f.member, block + f.offset, f.size);
}

static void pack_timing(const Snes* s, uint8_t* b) {
  memset(b, 0, kTimingBlockSize);
  pack_fields(s, b, kTimingFields);
}

static void unpack_timing(Snes* s, const uint8_t* b) { unpack_fields(s, b, kTimingFields); }

// What the short block lacks (the IRQ statistics, the beam-HDMA switch, the WRIO latch and
// WRMPYA: the fields at offsets 26 to 89 of the full block) comes back cleared.
static void unpack_legacy_timing(Snes* s, const uint8_t* b) {
  for (const TimingField& f : kTimingFields) {
    uint8_t* field = reinterpret_cast<uint8_t*>(s) + f.member;
    if (f.offset < kLegacyTimingSharedEnd) {
      memcpy(field, b + f.offset, f.size);
    } else if (f.offset < kLegacyTimingClearedEnd) {
      memset(field, 0, f.size);
    }
  }
  unpack_fields(s, b, kLegacyTimingTail);
  s->in_vblank = s->in_vblank != 0;
  s->auto_joypad_enabled = s->auto_joypad_enabled != 0;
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
  saveload_put<uint32_t>(b, 208, dma->dma_step_counter);
  b[212] = dma->dma_busy;
}

static void unpack_legacy_dma(Dma* dma, const uint8_t* b) {
  memcpy(dma->channel, b, sizeof(dma->channel));
  dma->dma_step_counter = saveload_get<uint32_t>(b, 208);
  dma->dma_busy = b[212] != 0;
  dma->hdma_init_pending = 0;
  dma_sanitizeLoaded(dma);
}

static void pack_serial_latch(const Snes* s, uint8_t* b) {
  b[0] = s->serial_strobe;
  b[1] = s->serial_bit_index[0];
  b[2] = s->serial_bit_index[1];
  saveload_put<uint16_t>(b, 3, s->serial_latched_word[0]);
  saveload_put<uint16_t>(b, 5, s->serial_latched_word[1]);
}

// The bit indexes stop at 16 (all data bits read) and the strobe is one line, as the reads keep
// them.
static void unpack_serial_latch(Snes* s, const uint8_t* b) {
  s->serial_strobe = b[0] & 1;
  s->serial_bit_index[0] = b[1] > 16 ? 16 : b[1];
  s->serial_bit_index[1] = b[2] > 16 ? 16 : b[2];
  s->serial_latched_word[0] = saveload_get<uint16_t>(b, 3);
  s->serial_latched_word[1] = saveload_get<uint16_t>(b, 5);
}

// True when the 216-byte DMA block of old layouts lies at the stream position: the PPU block's
// tag sits right behind it.
static bool legacy_dma_block_ahead(SaveLoadInfo* ctx) {
  if (!ctx || !ctx->peek) return false;
  uint8_t tag[8];
  if (!ctx->peek(ctx, kLegacyDmaBlockSize, tag, sizeof(tag))) return false;
  return memcmp(tag, "PPU0", 4) == 0 && saveload_get<uint32_t>(tag, 4) == kPpuBlockTag;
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

  // From version 13 on, what the record keeps between two instructions besides the timing block:
  // the beam's lead over the clock (polled time already seen), and an NMI or timer IRQ raised by
  // a register write with the one-instruction hold before it is taken.
  uint8_t held[kHeldInterruptsSize] = {};
  saveload_put<uint64_t>(held, 0, snes->beam_lead);
  held[8] = snes->nmi_pending;
  held[9] = snes->interrupt_hold;
  if (version >= 13) saveload_transfer(ctx, held, sizeof(held));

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
  if (version >= 13) {
    // Polling moves the beam at most to its next event, never a frame ahead.
    const uint64_t lead = saveload_get<uint64_t>(held, 0);
    snes->beam_lead = lead < kSnesClocksPerFrame ? lead : 0;
    snes->nmi_pending = held[8] & 1;
    snes->interrupt_hold = held[9] & 1;
  } else {
    snes->beam_lead = 0;  // the loaded beam position is where the loaded clock stands
  }
  snes->cpu->e = 0;     // states resume in native mode
}
