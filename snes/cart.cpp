// snes/cart.cpp
//
// The cartridge: ROM, battery RAM and the board's coprocessor, and how each board type maps the
// 24-bit address space for reads, writes and direct ROM pointers.
//
// Offsets for bank b and offset a: LoROM L = ((b & 0x7F) << 15) | (a & 0x7FFF), HiROM
// H = ((b & 0x3F) << 16) | a, both modulo the ROM size; every SRAM offset is masked with the SRAM
// size - 1. A ROM pointer is handed out only where a read answers that very ROM byte.
//
// The coprocessors (Super FX, Cx4, DSP-1, SA-1, S-DD1) are not part of this build yet: their
// records stay null, a board that needs one loads with its plain ROM and SRAM mapping, and the
// places where the chip is created, reset, saved, synchronised or accessed are marked "chip:".
#include "snes/cart.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "snes/saveload.h"
#include "snes/snes.h"

namespace {

inline uint32_t lorom_offset(uint8_t b, uint16_t a) { return ((b & 0x7Fu) << 15) | (a & 0x7FFFu); }
inline uint32_t hirom_offset(uint8_t b, uint16_t a) { return ((b & 0x3Fu) << 16) | a; }

// Banks $70-$7D and $F0-$FF below $8000.
inline bool in_lorom_sram(uint8_t b, uint16_t a) {
  return a < 0x8000 && ((b >= 0x70 && b <= 0x7D) || b >= 0xF0);
}
inline uint32_t lorom_sram_offset(uint8_t b, uint16_t a) { return ((b & 0x0Fu) << 15) | a; }

// $6000-$7FFF of the banks with bit 6 clear: HiROM SRAM, the DSP-1 windows, Cx4 space.
inline bool in_low_window(uint8_t b, uint16_t a) { return !(b & 0x40) && (a & 0xE000) == 0x6000; }
inline uint32_t hirom_sram_offset(uint8_t b, uint16_t a) { return ((b & 0x7Fu) << 13) | (a & 0x1FFFu); }
// Within the low window: $00-$1F/$80-$9F is the DSP-1's port, $20-$3F/$A0-$BF its SRAM.
inline bool is_dsp_port_window(uint8_t b) { return (b & 0x60) == 0; }

inline uint32_t rom_index(const Cart* cart, uint32_t offset) {
  uint32_t size = cart->rom_size;
  return (size & (size - 1)) == 0 ? offset & (size - 1) : offset % size;
}
inline uint8_t rom_at(const Cart* cart, uint32_t offset) { return cart->rom[rom_index(cart, offset)]; }
inline uint8_t* rom_ptr(Cart* cart, uint32_t offset) { return cart->rom + rom_index(cart, offset); }
inline uint8_t& sram_at(Cart* cart, uint32_t offset) { return cart->sram[offset & (cart->sram_size - 1)]; }

uint8_t lorom_read(Cart* cart, uint8_t b, uint16_t a) {
  if (in_lorom_sram(b, a) && cart->sram) return sram_at(cart, lorom_sram_offset(b, a));
  if ((b & 0x40) || a >= 0x8000) return rom_at(cart, lorom_offset(b, a));
  return 0;
}

uint8_t hirom_read(Cart* cart, uint8_t b, uint16_t a) {
  if (in_low_window(b, a)) return cart->sram ? sram_at(cart, hirom_sram_offset(b, a)) : 0;
  if ((b & 0x40) || a >= 0x8000) return rom_at(cart, hirom_offset(b, a));
  return 0;
}

void lorom_write(Cart* cart, uint8_t b, uint16_t a, uint8_t value) {
  if (in_lorom_sram(b, a) && cart->sram) sram_at(cart, lorom_sram_offset(b, a)) = value;
}

uint8_t* lorom_ptr(Cart* cart, uint8_t b, uint16_t a) {
  if (in_lorom_sram(b, a) && cart->sram) return nullptr;  // reads answer SRAM there
  if ((b & 0x40) || a >= 0x8000) return rom_ptr(cart, lorom_offset(b, a));
  return nullptr;
}

uint8_t* hirom_ptr(Cart* cart, uint8_t b, uint16_t a) {
  if ((b & 0x40) || a >= 0x8000) return rom_ptr(cart, hirom_offset(b, a));
  return nullptr;
}

bool syncs_on_access(uint8_t type) {
  return type == kCartCx4 || type == kCartDsp1LoRom || type == kCartDsp1HiRom || type == kCartSa1 ||
         type == kCartSdd1;
}

void sync_before_access(Cart* cart) {
  cart_sync_coprocessors(cart, cart->master_clock_source ? *cart->master_clock_source : 0);
}

// Chip-specific reads, apart from the plain board mapping.
uint8_t read_chip_board(Cart* cart, uint8_t b, uint16_t a) {
  switch (cart->type) {
    case kCartSuperFx:
      // chip: $3000-$32FF superfx_cpu_read_io, RAM banks $70/$71/$F0/$F1 and $6000-$7FFF
      // superfx_cpu_read_ram, ROM superfx_cpu_read_rom. Without the chip nothing answers.
      return 0;
    case kCartCx4:
      // chip: cx4_read in the low window; cx4_read_vector_override at $00/$80:FFC0-FFFF while
      // cx4_owns_bus.
      if (in_low_window(b, a)) return 0;
      return lorom_read(cart, b, a);
    case kCartDsp1LoRom:
    case kCartDsp1HiRom:
      if (in_low_window(b, a)) {
        if (is_dsp_port_window(b)) return 0;  // chip: dsp1_read(dsp1, (a >> 12) & 1)
        if (cart->sram) return sram_at(cart, a & 0x1FFF);
      }
      return cart->type == kCartDsp1LoRom ? lorom_read(cart, b, a) : hirom_read(cart, b, a);
    case kCartSa1:
      return 0xFF;  // chip: sa1_cpu_read(sa1, b, a, 0xFF); open bus without it
    case kCartSdd1:
      // chip: $4800-$4807 sdd1_read; banks $C0-$FF sdd1_cpu_read then sdd1_mmc_read; the LoROM
      // window through sdd1_lorom_window_offset. Without the chip the board reads as LoROM.
      return lorom_read(cart, b, a);
    default:
      return 0;
  }
}

}  // namespace

Cart* cart_init(Snes* snes) {
  Cart* cart = static_cast<Cart*>(calloc(1, sizeof(Cart)));
  if (!cart) return nullptr;
  cart->snes = snes;
  cart->master_clock_source = &snes->master_clock;
  return cart;
}

static void destroy_chips(Cart* cart) {
  // chip: superfx_destroy, cx4_destroy, dsp1_destroy, sa1_destroy, sdd1_destroy for each present.
  cart->superfx = nullptr;
  cart->cx4 = nullptr;
  cart->dsp1 = nullptr;
  cart->sa1 = nullptr;
  cart->sdd1 = nullptr;
}

void cart_free(Cart* cart) {
  if (!cart) return;
  destroy_chips(cart);
  free(cart->rom);
  free(cart->sram);
  free(cart);
}

void cart_reset(Cart* cart) {
  if (!cart) return;
  // chip: superfx_reset, cx4_reset, dsp1_reset, sa1_reset, sdd1_reset, in this order, for each
  // chip present. ROM and SRAM are untouched.
}

bool cart_load(Cart* cart, int type, const uint8_t* rom, int rom_size, int sram_size) {
  destroy_chips(cart);
  free(cart->rom);
  free(cart->sram);
  cart->rom = nullptr;
  cart->sram = nullptr;
  cart->rom_size = cart->loaded_size = 0;
  cart->sram_size = 0;
  cart->type = kCartNone;

  if (rom && rom_size > 0) {
    cart->rom = static_cast<uint8_t*>(malloc(static_cast<size_t>(rom_size)));
    if (!cart->rom) {
      fprintf(stderr, "[cart] out of memory for a %d-byte ROM\n", rom_size);
      return false;
    }
    memcpy(cart->rom, rom, static_cast<size_t>(rom_size));
    cart->rom_size = cart->loaded_size = static_cast<uint32_t>(rom_size);
  }
  if (sram_size > 0) {
    cart->sram = static_cast<uint8_t*>(calloc(1, static_cast<size_t>(sram_size)));
    if (!cart->sram) {
      fprintf(stderr, "[cart] out of memory for %d bytes of battery RAM\n", sram_size);
      free(cart->rom);
      cart->rom = nullptr;
      cart->rom_size = cart->loaded_size = 0;
      return false;
    }
    cart->sram_size = static_cast<uint32_t>(sram_size);
  }
  cart->type = static_cast<uint8_t>(type);
  // chip: type 3 superfx_create(rom, size, sram, sram size); type 4 cx4_create(...) then
  // cx4_load_firmware(cx4, null); types 5 and 6 dsp1_create() then dsp1_load_firmware(dsp1,
  // null); type 7 sa1_create(...); type 8 sdd1_create(...). Each works on this cartridge's ROM
  // and SRAM buffers.
  return true;
}

void cart_saveload(Cart* cart, SaveLoadInfo* ctx) {
  if (cart->sram_size) saveload_transfer(ctx, cart->sram, cart->sram_size);
  // chip: the Super FX block (layout versions above 8 only), the Cx4, DSP-1 and S-DD1 blocks,
  // and for the SA-1 the u32 last CPU bus address followed by its block, for each chip present.
}

void cart_sync_coprocessors(Cart* cart, uint64_t clock) {
  if (!cart) return;
  (void)clock;
  // chip: superfx_sync, cx4_sync, dsp1_sync, sdd1_sync for each chip present, then for the SA-1
  // sa1_set_cpu_bus_address(sa1, last CPU bus address) and sa1_sync(sa1, clock).
}

void cart_set_master_clock_source(Cart* cart, uint64_t* source) { cart->master_clock_source = source; }

void cart_note_cpu_bus(Cart* cart, uint8_t bank, uint16_t offset) {
  cart->last_cpu_bus_address = (static_cast<uint32_t>(bank) << 16) | offset;
}

uint8_t cart_read(Cart* cart, uint8_t bank, uint16_t offset) {
  if (!cart || !cart->rom || !cart->rom_size || bank == 0x7E || bank == 0x7F) return 0;
  switch (cart->type) {
    case kCartLoRom:
      return lorom_read(cart, bank, offset);
    case kCartHiRom:
      return hirom_read(cart, bank, offset);
    default:
      if (syncs_on_access(cart->type)) sync_before_access(cart);
      return read_chip_board(cart, bank, offset);
  }
}

void cart_write(Cart* cart, uint8_t bank, uint16_t offset, uint8_t value) {
  if (!cart) return;
  switch (cart->type) {
    case kCartLoRom:
      lorom_write(cart, bank, offset, value);
      return;
    case kCartHiRom:
      if (in_low_window(bank, offset) && cart->sram) sram_at(cart, hirom_sram_offset(bank, offset)) = value;
      return;
    case kCartSuperFx:
      // chip: superfx_cpu_write_ram for banks $70/$71/$F0/$F1 and $6000-$7FFF,
      // superfx_cpu_write_io for $3000-$32FF.
      return;
    default:
      break;
  }
  if (!syncs_on_access(cart->type)) return;
  sync_before_access(cart);
  switch (cart->type) {
    case kCartCx4:
      if (in_low_window(bank, offset)) return;  // chip: cx4_write(cx4, offset, value)
      lorom_write(cart, bank, offset, value);
      return;
    case kCartDsp1LoRom:
    case kCartDsp1HiRom:
      if (in_low_window(bank, offset)) {
        if (is_dsp_port_window(bank)) return;  // chip: dsp1_write(dsp1, (offset >> 12) & 1, value)
        if (cart->sram) sram_at(cart, offset & 0x1FFF) = value;
        return;
      }
      if (cart->type == kCartDsp1LoRom) lorom_write(cart, bank, offset, value);
      return;
    case kCartSa1:
      return;  // chip: sa1_cpu_write(sa1, bank, offset, value)
    case kCartSdd1:
      if (!(bank & 0x40) && offset >= 0x4800 && offset <= 0x4807) return;  // chip: sdd1_write
      lorom_write(cart, bank, offset, value);
      return;
    default:
      return;
  }
}

uint8_t* cart_getRomPtr(Cart* cart, uint8_t bank, uint16_t offset) {
  if (!cart || !cart->rom || !cart->rom_size || bank == 0x7E || bank == 0x7F) return nullptr;
  switch (cart->type) {
    case kCartLoRom:
    case kCartDsp1LoRom:  // its DSP windows lie below $8000 of banks with bit 6 clear
      return lorom_ptr(cart, bank, offset);
    case kCartCx4:
      // chip: null at $00/$80:FFC0-FFFF while cx4_owns_bus (the vector override answers there).
      return lorom_ptr(cart, bank, offset);
    case kCartHiRom:
    case kCartDsp1HiRom:
      return hirom_ptr(cart, bank, offset);
    case kCartSa1:
      return nullptr;  // chip: sa1_cpu_memory_ptr(sa1, bank, offset)
    case kCartSdd1:
      // chip: banks $00-$BF first try sdd1_lorom_window_offset; banks $C0-$FF point at
      // sdd1_mmc_offset. Without the chip banks $C0-$FF give no pointer.
      if (bank >= 0xC0) return nullptr;
      return lorom_ptr(cart, bank, offset);
    default:
      return nullptr;  // none, Super FX and unknown codes
  }
}

const char* cart_type_name(int type) {
  static const char* const kNames[] = {"unknown", "lorom", "hirom", "superfx", "cx4",
                                       "dsp1",    "dsp1_hirom", "sa1", "sdd1"};
  return type >= 0 && type <= 8 ? kNames[type] : "unknown";
}
