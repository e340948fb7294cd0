// snes/coprocessors/sa1_internal.h
//
// What the SA-1's two source files share: the memory helpers of the maps (sa1.cpp) and the
// clocked operations the register writes start (sa1_timing.cpp).
#pragma once
#include <cstdint>

struct Sa1;

namespace sa1_detail {

// The BW-RAM offset of a raw offset, reduced modulo the size; false without BW-RAM.
bool bwram_offset(const Sa1* s, uint32_t raw, uint32_t* out);
bool bwram_writable(const Sa1* s, uint32_t offset);
uint8_t bwram_read(Sa1* s, uint32_t raw, uint8_t open_bus);
void bwram_write(Sa1* s, uint32_t raw, uint8_t value);
uint8_t bitmap_read(Sa1* s, uint32_t pixel, uint8_t open_bus);
void bitmap_write(Sa1* s, uint32_t pixel, uint8_t value);
int64_t rom_offset(const Sa1* s, uint32_t address24);
// The ROM mapping with the S-CPU vector override; open_bus outside ROM.
uint8_t rom_cpu_read(const Sa1* s, uint32_t address24, uint8_t open_bus);

// The SA-1's interrupt inputs: the IRQ line is high while a source flag whose enable is set is
// raised, the NMI line while NMI is enabled and its flag raised. The SA-1 takes an NMI where its
// line rises.
bool sa1_irq_line(const Sa1* s);
bool sa1_nmi_line(const Sa1* s);

// $2231-$2237, which both processors write.
void sa1_shared_write(Sa1* s, uint16_t address, uint8_t value);
void sa1_restart(Sa1* s);
void sa1_dma_normal(Sa1* s);
void sa1_convert_type1_start(Sa1* s);
uint8_t sa1_convert_type1_read(Sa1* s, uint32_t bwram_offset);
void sa1_convert_type2_row(Sa1* s);

}  // namespace sa1_detail
