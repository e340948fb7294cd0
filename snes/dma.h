// snes/dma.h
//
// The eight DMA channels behind $4300-$437F: general-purpose DMA ($420B) runs a whole transfer
// at once after its time was charged; HDMA ($420C) transfers a few bytes per visible line.
#pragma once
#include <cstdint>

struct Snes;
struct SaveLoadInfo;

// 26 bytes; this byte layout is also the channel's save-state format.
struct DmaChannel {
  uint8_t b_address;      // $43x1
  uint8_t pad0;
  uint16_t a_address;     // $43x2/$43x3
  uint8_t a_bank;         // $43x4
  uint8_t pad1;
  uint16_t size;          // $43x5/$43x6: byte count; for HDMA the indirect address
  uint8_t indirect_bank;  // $43x7
  uint8_t pad2;
  uint16_t table_address;  // $43x8/$43x9
  uint8_t line_counter;    // $43xA
  uint8_t spare_byte;      // $43xB and $43xF
  uint8_t dma_armed;
  uint8_t hdma_enabled;
  uint8_t mode;       // $43x0 bits 0-2
  uint8_t fixed;      // bit 3
  uint8_t decrement;  // bit 4
  uint8_t indirect;   // bit 6
  uint8_t from_b;     // bit 7: direction B to A
  uint8_t spare_bit;  // bit 5
  uint8_t do_transfer;
  uint8_t terminated;
  uint8_t byte_index;  // within the transfer unit (0-3)
  uint8_t pad3;
};
static_assert(sizeof(DmaChannel) == 26, "DmaChannel is saved as a 26-byte block");

struct Dma {
  Snes* snes;
  uint8_t hdma_init_pending;  // bit i: channel i loads its first entry at the next HDMA line
  DmaChannel channel[8];
  uint32_t dma_step_counter;
  uint8_t dma_busy;
  // Bit i: dma_primeHdmaFirstLine already wrote channel i's transfers for the coming line, so the
  // next dma_doHdma only advances the channel past them. Not saved: it lives from the prime to
  // the first dma_doHdma of a drawn frame.
  uint8_t hdma_primed;
};

Dma* dma_init(Snes* snes);
void dma_free(Dma* dma);
void dma_reset(Dma* dma);
uint8_t dma_read(Dma* dma, uint16_t addr);
void dma_write(Dma* dma, uint16_t addr, uint8_t value);
void dma_startDma(Dma* dma, uint8_t value, bool hdma);
bool dma_cycle(Dma* dma);
// The started general transfer to its end at once: what calling dma_cycle until it answers false
// does.
void dma_run_general(Dma* dma);

// HDMA. Every table entry is written to the B-bus exactly once per line:
// - dma_initHdma (frame start) loads each enabled channel's first entry and clears any prime;
// - dma_primeHdmaFirstLine writes the first line's transfers ahead of time, so the registers are
//   in place before line 1 is drawn, and marks those channels primed;
// - dma_doHdma runs one line: a primed channel skips the B-bus writes it already made and only
//   advances its addresses and line counter, so that a prime followed by dma_doHdma writes each
//   register once and leaves every channel where dma_doHdma alone would.
// A channel disabled or re-enabled through HDMAEN in between loses its prime, and a second prime
// before the next dma_doHdma writes nothing. A frame driver that draws after the guest frame
// calls dma_initHdma and dma_primeHdmaFirstLine before line 1 and dma_doHdma after each line.
void dma_initHdma(Dma* dma);
void dma_doHdma(Dma* dma);
void dma_primeHdmaFirstLine(Dma* dma);
uint8_t dma_hdma_pending_init_get(const Dma* dma);
void dma_hdma_pending_init_set(Dma* dma, uint8_t mask);
void dma_saveload(Dma* dma, SaveLoadInfo* ctx);
// A state file is outside input. After a load this keeps what the transfers index or count with
// in range: the transfer mode (0-7) and byte index (0-3) of every channel, the busy flag (0 or 1)
// and an even step counter of at most kDmaMaxStepCounter, which dma_cycle counts down by 2 to
// exactly 0.
constexpr uint32_t kDmaMaxStepCounter = 30;
void dma_sanitizeLoaded(Dma* dma);

// Without a caller in this program; kept for tools and traces.
typedef void (*DmaVramNotifyHook)(uint8_t a_bank, uint16_t a_address, uint16_t vram_address,
                                  uint16_t size);
void dma_set_vram_notify_hook(DmaVramNotifyHook fn);
int dma_doDma(Dma* dma);
uint32_t dma_hdmaMasterEstimate(const Dma* dma);
bool dma_source_is_offmap(int cart_type, bool from_b, uint8_t bank, uint16_t address);
