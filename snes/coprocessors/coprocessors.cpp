// snes/coprocessors/coprocessors.cpp
//
// The board entries of the chip table: how each coprocessor board maps the S-CPU's accesses onto
// its chip and onto the cartridge's ROM and SRAM, and how the chip is made, reset, saved and
// synchronised. The chip modules themselves know nothing of the cartridge record.
#include "snes/coprocessors/coprocessors.h"

#include "snes/cart.h"
#include "snes/cart_chips.h"
#include "engine/common_cpu_infra.h"
#include "snes/coprocessors/cx4.h"
#include "snes/coprocessors/dsp1.h"
#include "snes/coprocessors/sa1.h"
#include "snes/coprocessors/sdd1.h"
#include "snes/coprocessors/superfx.h"
#include "snes/dma.h"
#include "snes/saveload.h"
#include "snes/snes.h"

namespace {

// ---- Cx4 (type 4) ----

// $6000-$7FFF of the banks with bit 6 clear: the chip's RAM and I/O space.
inline bool cx4_window(uint8_t bank, uint16_t offset) { return !(bank & 0x40) && (offset & 0xE000) == 0x6000; }

bool cx4_board_create(Cart* cart) {
  cart->cx4 = cx4_create(cart->rom, cart->rom_size, cart->sram, cart->sram_size);
  if (!cart->cx4) return false;
  cx4_load_firmware(cart->cx4, nullptr);
  return true;
}

void cx4_board_destroy(Cart* cart) {
  cx4_destroy(cart->cx4);
  cart->cx4 = nullptr;
}

void cx4_board_reset(Cart* cart) { cx4_reset(cart->cx4); }
void cx4_board_sync(Cart* cart, uint64_t master_time) { cx4_sync(cart->cx4, master_time); }
void cx4_board_saveload(Cart* cart, SaveLoadInfo* ctx) { cx4_saveload(cart->cx4, ctx); }

uint8_t cx4_board_read(Cart* cart, uint8_t bank, uint16_t offset) {
  if (cx4_window(bank, offset)) return cx4_read(cart->cx4, offset);
  // While the chip holds the bus the S-CPU's vectors come from the chip's vector registers.
  if ((bank & 0x7F) == 0 && offset >= 0xFFC0 && cx4_owns_bus(cart->cx4))
    return cx4_read_vector_override(cart->cx4, offset);
  return cart_lorom_read(cart, bank, offset);
}

void cx4_board_write(Cart* cart, uint8_t bank, uint16_t offset, uint8_t value) {
  if (cx4_window(bank, offset)) {
    cx4_write(cart->cx4, offset, value);
    return;
  }
  cart_lorom_write(cart, bank, offset, value);
}

bool cx4_board_irq_line(Cart* cart) { return cx4_irq_pending(cart->cx4) != 0; }

// The guest pointer functions' view of the chip's work RAM.
uint8_t* cx4_board_ram_ptr(Cart* cart, uint8_t bank, uint16_t offset) {
  if (!cart->cx4 || !cx4_window(bank, offset)) return nullptr;
  return cx4_ram_ptr(cart->cx4, offset);
}

const CartChipOps kCx4Board = {
    cx4_board_create,   cx4_board_destroy, cx4_board_reset,  cx4_board_sync,
    cx4_board_saveload, cx4_board_read,    cx4_board_write,  cart_plain_rom_ptr,
    nullptr,            nullptr,           nullptr,          cx4_board_irq_line,
};

// ---- DSP-1 (types 5 and 6) ----

// $6000-$7FFF of the banks with bits 5 and 6 clear; address bit 12 picks data or status.
inline bool dsp1_port(uint8_t bank, uint16_t offset) { return (bank & 0x60) == 0 && (offset & 0xE000) == 0x6000; }

bool dsp1_board_create(Cart* cart) {
  cart->dsp1 = dsp1_create();
  if (!cart->dsp1) return false;
  dsp1_load_firmware(cart->dsp1, nullptr);  // without it the board still runs; the DSP stays mute
  return true;
}

void dsp1_board_destroy(Cart* cart) {
  dsp1_destroy(cart->dsp1);
  cart->dsp1 = nullptr;
}

void dsp1_board_reset(Cart* cart) { dsp1_reset(cart->dsp1); }
void dsp1_board_sync(Cart* cart, uint64_t master_time) { dsp1_sync(cart->dsp1, master_time); }
void dsp1_board_saveload(Cart* cart, SaveLoadInfo* ctx) { dsp1_saveload(cart->dsp1, ctx); }

uint8_t dsp1_board_read(Cart* cart, uint8_t bank, uint16_t offset) {
  if (dsp1_port(bank, offset)) return dsp1_read(cart->dsp1, (offset >> 12) & 1);
  return cart_plain_read(cart, bank, offset);
}

void dsp1_board_write(Cart* cart, uint8_t bank, uint16_t offset, uint8_t value) {
  if (dsp1_port(bank, offset)) {
    dsp1_write(cart->dsp1, (offset >> 12) & 1, value);
    return;
  }
  cart_plain_write(cart, bank, offset, value);
}

const CartChipOps kDsp1Board = {
    dsp1_board_create,   dsp1_board_destroy, dsp1_board_reset,  dsp1_board_sync,
    dsp1_board_saveload, dsp1_board_read,    dsp1_board_write,  cart_plain_rom_ptr,
    nullptr,             nullptr,            nullptr,            nullptr,
};

// ---- S-DD1 (type 8) ----

bool sdd1_board_create(Cart* cart) {
  cart->sdd1 = sdd1_create(cart->rom, cart->rom_size, cart->sram, cart->sram_size);
  return cart->sdd1 != nullptr;
}

void sdd1_board_destroy(Cart* cart) {
  sdd1_destroy(cart->sdd1);
  cart->sdd1 = nullptr;
}

void sdd1_board_reset(Cart* cart) { sdd1_reset(cart->sdd1); }

void sdd1_board_saveload(Cart* cart, SaveLoadInfo* ctx) {
  sdd1_saveload(cart->sdd1, ctx);
  if (!saveload_loading(ctx) || !cart->snes || !cart->snes->dma) return;
  // The CPU streams mirror the channel registers, which the DMA unit's block has just loaded.
  for (int ch = 0; ch < 8; ch++) {
    const DmaChannel& c = cart->snes->dma->channel[ch];
    sdd1_load_stream_registers(cart->sdd1, ch, static_cast<uint32_t>(c.a_bank) << 16 | c.a_address,
                               c.size);
  }
}

uint8_t sdd1_board_read(Cart* cart, uint8_t bank, uint16_t offset) {
  Sdd1* s = cart->sdd1;
  if (!(bank & 0x40) && offset >= 0x4800 && offset <= 0x4807) return sdd1_read(s, offset);
  const uint32_t address24 = static_cast<uint32_t>(bank) << 16 | offset;
  if (bank >= 0xC0) {
    uint8_t value;
    if (offset >= 0x8000 && sdd1_cpu_read(s, address24, &value)) return value;
    return sdd1_mmc_read(s, address24);
  }
  const int32_t window = sdd1_lorom_window_offset(s, bank, offset);
  if (window >= 0) return cart->rom[window];
  return cart_lorom_read(cart, bank, offset);
}

void sdd1_board_write(Cart* cart, uint8_t bank, uint16_t offset, uint8_t value) {
  if (!(bank & 0x40) && offset >= 0x4800 && offset <= 0x4807) {
    sdd1_write(cart->sdd1, offset, value);
    return;
  }
  cart_lorom_write(cart, bank, offset, value);
}

uint8_t* sdd1_board_rom_ptr(Cart* cart, uint8_t bank, uint16_t offset) {
  if (bank >= 0xC0) {
    const int32_t at = sdd1_mmc_offset(cart->sdd1, static_cast<uint32_t>(bank) << 16 | offset);
    return at >= 0 ? cart->rom + at : nullptr;
  }
  const int32_t window = sdd1_lorom_window_offset(cart->sdd1, bank, offset);
  if (window >= 0) return cart->rom + window;
  return cart_lorom_ptr(cart, bank, offset);
}

void sdd1_board_dma_init(Cart* cart, int channel, uint32_t source24, uint32_t size) {
  sdd1_dma_init(cart->sdd1, channel, source24, size);
}

bool sdd1_board_dma_byte(Cart* cart, int channel, uint8_t* out) {
  if (!sdd1_dma_active(cart->sdd1, channel)) return false;
  *out = sdd1_dma_get_byte(cart->sdd1, channel);
  return true;
}

const uint8_t* sdd1_board_dma_run(Cart* cart, int channel, uint32_t max, uint32_t* count) {
  return sdd1_dma_run(cart->sdd1, channel, max, count);
}

void sdd1_board_channel_write(Cart* cart, uint16_t address, uint8_t value) {
  sdd1_dma_channel_write(cart->sdd1, address, value);
}

const CartChipOps kSdd1Board = {
    sdd1_board_create,   sdd1_board_destroy,  sdd1_board_reset,    nullptr,
    sdd1_board_saveload, sdd1_board_read,     sdd1_board_write,    sdd1_board_rom_ptr,
    sdd1_board_dma_init, sdd1_board_dma_byte, sdd1_board_channel_write, nullptr,
    sdd1_board_dma_run,
};

// ---- SA-1 (type 7) ----

bool sa1_board_create(Cart* cart) {
  cart->sa1 = sa1_create(cart->rom, cart->rom_size, cart->sram, cart->sram_size);
  return cart->sa1 != nullptr;
}

void sa1_board_destroy(Cart* cart) {
  sa1_destroy(cart->sa1);
  cart->sa1 = nullptr;
}

void sa1_board_reset(Cart* cart) { sa1_reset(cart->sa1); }

// The SA-1's ROM accesses wait while the S-CPU is on the ROM, so it learns where the S-CPU is
// right before it runs.
void sa1_board_sync(Cart* cart, uint64_t master_time) {
  sa1_set_cpu_bus_address(cart->sa1, cart->last_cpu_bus_address);
  sa1_sync(cart->sa1, master_time);
}

void sa1_board_saveload(Cart* cart, SaveLoadInfo* ctx) {
  saveload_transfer(ctx, &cart->last_cpu_bus_address, 4);
  sa1_saveload(cart->sa1, ctx);
}

// The whole board answers through the chip: ROM through its block registers, I-RAM, BW-RAM and
// the register file.
uint8_t sa1_board_read(Cart* cart, uint8_t bank, uint16_t offset) {
  return sa1_cpu_read(cart->sa1, bank, offset, 0xFF);
}

void sa1_board_write(Cart* cart, uint8_t bank, uint16_t offset, uint8_t value) {
  sa1_cpu_write(cart->sa1, bank, offset, value);
}

uint8_t* sa1_board_rom_ptr(Cart* cart, uint8_t bank, uint16_t offset) {
  return sa1_cpu_memory_ptr(cart->sa1, bank, offset);
}

uint8_t sa1_board_register_read(Cart* cart, uint16_t offset, uint8_t open_bus) {
  return sa1_cpu_read(cart->sa1, 0, offset, open_bus);
}

bool sa1_board_irq_line(Cart* cart) { return sa1_cpu_irq_pending(cart->sa1) != 0; }

const CartChipOps kSa1Board = {
    sa1_board_create,   sa1_board_destroy, sa1_board_reset,   sa1_board_sync,
    sa1_board_saveload, sa1_board_read,    sa1_board_write,   sa1_board_rom_ptr,
    nullptr,            nullptr,           nullptr,           sa1_board_irq_line,
};

// ---- Super FX (type 3) ----

// Banks with bit 6 clear: registers at $3000-$32FF, game RAM at $6000-$7FFF, ROM above $8000 (32 KiB
// per bank); banks with bit 6 set: game RAM in $70-$71 and $F0-$F1, ROM in 64 KiB banks elsewhere.
inline bool superfx_ram_bank(uint8_t bank) { return (bank & 0x7E) == 0x70; }
inline uint32_t superfx_low_rom(uint8_t bank, uint16_t offset) {
  return ((static_cast<uint32_t>(bank) << 15) & 0x3FFFFF) | (offset & 0x7FFF);
}
inline uint32_t superfx_high_rom(uint8_t bank, uint16_t offset) {
  return static_cast<uint32_t>((bank & 0x7F) - 0x40) << 16 | offset;
}
inline uint32_t superfx_high_ram(uint8_t bank, uint16_t offset) { return static_cast<uint32_t>(bank & 1) << 16 | offset; }

bool superfx_board_create(Cart* cart) {
  cart->superfx = superfx_create(cart->rom, cart->rom_size, cart->sram, cart->sram_size);
  return cart->superfx != nullptr;
}

void superfx_board_destroy(Cart* cart) {
  superfx_destroy(cart->superfx);
  cart->superfx = nullptr;
}

void superfx_board_reset(Cart* cart) { superfx_reset(cart->superfx); }
void superfx_board_sync(Cart* cart, uint64_t master_time) { superfx_sync(cart->superfx, master_time); }

// Layouts up to version 8 carry no Super FX block.
void superfx_board_saveload(Cart* cart, SaveLoadInfo* ctx) {
  if (snes_saveload_get_version() > 8) superfx_saveload(cart->superfx, ctx);
}

uint8_t superfx_board_read(Cart* cart, uint8_t bank, uint16_t offset) {
  SuperFx* s = cart->superfx;
  if (!(bank & 0x40)) {
    if (offset >= 0x3000 && offset < 0x3300) return superfx_cpu_read_io(s, offset);
    if ((offset & 0xE000) == 0x6000) return superfx_cpu_read_ram(s, offset & 0x1FFF, 0);
    if (offset >= 0x8000) return superfx_cpu_read_rom(s, superfx_low_rom(bank, offset), 0);
    return 0;
  }
  if (superfx_ram_bank(bank)) return superfx_cpu_read_ram(s, superfx_high_ram(bank, offset), 0);
  return superfx_cpu_read_rom(s, superfx_high_rom(bank, offset), 0);
}

void superfx_board_write(Cart* cart, uint8_t bank, uint16_t offset, uint8_t value) {
  SuperFx* s = cart->superfx;
  if (!(bank & 0x40)) {
    if (offset >= 0x3000 && offset < 0x3300) superfx_cpu_write_io(s, offset, value);
    else if ((offset & 0xE000) == 0x6000) superfx_cpu_write_ram(s, offset & 0x1FFF, value);
    return;
  }
  if (superfx_ram_bank(bank)) superfx_cpu_write_ram(s, superfx_high_ram(bank, offset), value);
}

uint8_t* superfx_board_rom_ptr(Cart* cart, uint8_t bank, uint16_t offset) {
  if (!cart->rom || !cart->rom_size) return nullptr;
  uint32_t at;
  if (!(bank & 0x40)) {
    if (offset < 0x8000) return nullptr;
    at = superfx_low_rom(bank, offset);
  } else {
    if (superfx_ram_bank(bank)) return nullptr;
    at = superfx_high_rom(bank, offset);
  }
  return cart->rom + at % cart->rom_size;
}

// The ROM and game RAM runs that DMA may read ahead: the rest of the bank at most, where the
// S-CPU's reads answer those bytes (not while the GSU owns the memory).
const uint8_t* superfx_board_memory_run(Cart* cart, uint8_t bank, uint16_t offset, uint32_t* length) {
  SuperFx* s = cart->superfx;
  const uint32_t to_bank_end = 0x10000u - offset;
  if (!(bank & 0x40)) {
    if (offset < 0x8000) return nullptr;
    return superfx_cpu_rom_run(s, superfx_low_rom(bank, offset), to_bank_end, length);
  }
  if (superfx_ram_bank(bank)) return superfx_cpu_ram_run(s, superfx_high_ram(bank, offset), to_bank_end, length);
  return superfx_cpu_rom_run(s, superfx_high_rom(bank, offset), to_bank_end, length);
}

bool superfx_board_irq_line(Cart* cart) { return cart->superfx && cart->superfx->irq_line; }
bool superfx_board_at_rest(const Cart* cart) { return cart->superfx && superfx_at_rest(cart->superfx); }

const CartChipOps kSuperFxBoard = {
    superfx_board_create,   superfx_board_destroy, superfx_board_reset,   superfx_board_sync,
    superfx_board_saveload, superfx_board_read,    superfx_board_write,   superfx_board_rom_ptr,
    nullptr,                nullptr,               nullptr,               superfx_board_irq_line,
};

}  // namespace

void coprocessors_register() {
  cart_chips_register(kCartSuperFx, &kSuperFxBoard);
  cart_chips_register_memory_run(kCartSuperFx, superfx_board_memory_run);
  cart_chips_register_at_rest(kCartSuperFx, superfx_board_at_rest);
  cart_chips_register(kCartCx4, &kCx4Board);
  cpu_set_chip_ram_pointer(cx4_board_ram_ptr);
  cart_chips_register(kCartDsp1LoRom, &kDsp1Board);
  cart_chips_register(kCartDsp1HiRom, &kDsp1Board);
  cart_chips_register(kCartSa1, &kSa1Board);
  cart_chips_register_register_read(kCartSa1, sa1_board_register_read);
  cart_chips_register(kCartSdd1, &kSdd1Board);
}
