// runtime/generic_frame_driver.h
//
// A frame driver for content variants whose game has no driver of its own: fixed frames of
// 357,368 master clocks without beam alignment, an optional boot policy (pokes and an entry point
// before the first frame), and a draw that walks HDMA itself (SimpleHdma) and delivers the V-IRQ
// at its line while drawing.
#pragma once
#include <cstdint>

#include "runtime/rtl_machine.h"

struct RtlGameInfo;

// Bytes poked into the machine and the entry point chosen before the first frame (72 bytes).
struct FrameDriverBootPolicy {
  struct Poke {
    uint32_t address;  // 24-bit
    uint8_t value;
    uint8_t reserved[3];
  } pokes[8];
  uint32_t count;  // 0..8
  uint32_t entry;  // 24-bit; 0 = the reset vector
};
static_assert(sizeof(FrameDriverBootPolicy) == 72, "the boot policy is a 72-byte record");

void snes_generic_frame_driver_run_frame();
void snes_generic_frame_driver_draw_ppu_frame();
// Forgets where the guest was: the next frame starts at the boot entry.
void snes_generic_frame_driver_reset();
// Copies the policy (a count above 8 is stored as 8); null clears it.
void snes_generic_frame_driver_set_boot_policy(const FrameDriverBootPolicy* policy);
const FrameDriverBootPolicy* snes_generic_frame_driver_boot_policy();
// The driver's own game record: everything zero but the name (copied when non-empty, at most 63
// characters; otherwise the previous one, initially "variant"), the two frame hooks, the save
// prefix "save" and the session reset.
const RtlGameInfo* snes_generic_frame_driver_game_info(const char* name);

// One HDMA channel walked by the generic draw; a null table pointer means the channel is done for
// the frame.
struct SimpleHdma {
  const uint8_t* table;     // next table byte
  const uint8_t* indirect;  // next indirect data byte
  uint8_t line_counter;     // bit 7 = repeat
  uint8_t mode;             // bits 0-2 transfer pattern, bit 6 indirect
  uint8_t b_register;       // low byte of $21xx
  uint8_t indirect_bank;
};

void SimpleHdma_Init(SimpleHdma* state, int channel);
void SimpleHdma_DoLine(SimpleHdma* state);
