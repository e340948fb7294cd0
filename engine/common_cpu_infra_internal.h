// engine/common_cpu_infra_internal.h
//
// What the files of the guest bus share among themselves and nobody else includes: the state of
// the write logs that the write paths test, and the two address helpers that the accessors, the
// write logs and the host pointers all use.
#pragma once
#include <cstdint>

#include "engine/common_cpu_infra.h"
#include "snes/snes.h"

// The write logs (common_cpu_infra_wlog.cpp). The address-range log's state is -1 until the
// first write configures it, then 0 off or 1 on.
extern int g_wlog_addr_state;
extern bool g_wlog_scope_active;
void wlog_write_slow(uint8_t bank, uint16_t offset, uint32_t value, int width);

inline Cart* current_cart() { return g_snes ? g_snes->cart : nullptr; }

// WRAM offset of a guest address, or -1 when it is not WRAM.
inline int32_t wram_offset_of(uint8_t bank, uint16_t offset) {
  if (bank == 0x7E) return offset;
  if (bank == 0x7F) return 0x10000 + offset;
  if (!(bank & 0x40) && offset < 0x2000) return offset;
  return -1;
}
