// snes/cart.cpp
//
// The cartridge: ROM, battery RAM and the board's coprocessor, and how each board type maps the
// 24-bit address space for reads, writes and direct ROM pointers.
//
// Offsets for bank b and offset a: LoROM L = ((b & 0x7F) << 15) | (a & 0x7FFF), HiROM
// H = ((b & 0x3F) << 16) | a, both modulo the ROM size; every SRAM offset is masked with the SRAM
// size - 1. A ROM pointer is handed out only where a read answers that very ROM byte.
//
// The coprocessors (Super FX, Cx4, DSP-1, SA-1, S-DD1) live in a library above this one and reach
// the cartridge through the chip table (cart_chips.h): cart_load creates the chip of the board
// from its entry, and while the chip is present the entry's hooks take the board's accesses. A
// board whose entry is empty, or whose chip failed to come up, keeps its plain ROM and SRAM
// mapping (cart_plain_*).
#include "snes/cart.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "snes/cart_chips.h"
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

const CartChipOps* s_chip_table[9];
CartChipRegisterRead s_register_read[9];
CartChipMemoryRun s_memory_run[9];
CartChipAtRest s_at_rest[9];

}  // namespace

void cart_chips_register(int type, const CartChipOps* ops) {
  if (type >= 3 && type <= 8) s_chip_table[type] = ops;
}

void cart_chips_register_register_read(int type, CartChipRegisterRead read) {
  if (type >= 3 && type <= 8) s_register_read[type] = read;
}

void cart_chips_register_memory_run(int type, CartChipMemoryRun run) {
  if (type >= 3 && type <= 8) s_memory_run[type] = run;
}

void cart_chips_register_at_rest(int type, CartChipAtRest at_rest) {
  if (type >= 3 && type <= 8) s_at_rest[type] = at_rest;
}

const CartChipOps* cart_chips_entry(int type) { return type >= 3 && type <= 8 ? s_chip_table[type] : nullptr; }

uint8_t cart_lorom_read(Cart* cart, uint8_t bank, uint16_t offset) { return lorom_read(cart, bank, offset); }
void cart_lorom_write(Cart* cart, uint8_t bank, uint16_t offset, uint8_t value) {
  lorom_write(cart, bank, offset, value);
}
uint8_t* cart_lorom_ptr(Cart* cart, uint8_t bank, uint16_t offset) { return lorom_ptr(cart, bank, offset); }

// A board as it reads without its chip: the chip's windows answer nothing.
uint8_t cart_plain_read(Cart* cart, uint8_t b, uint16_t a) {
  switch (cart->type) {
    case kCartLoRom:
      return lorom_read(cart, b, a);
    case kCartHiRom:
      return hirom_read(cart, b, a);
    case kCartSuperFx:
      return 0;
    case kCartCx4:
      if (in_low_window(b, a)) return 0;
      return lorom_read(cart, b, a);
    case kCartDsp1LoRom:
    case kCartDsp1HiRom:
      if (in_low_window(b, a)) {
        if (is_dsp_port_window(b)) return 0;
        if (cart->sram) return sram_at(cart, a & 0x1FFF);
      }
      return cart->type == kCartDsp1LoRom ? lorom_read(cart, b, a) : hirom_read(cart, b, a);
    case kCartSa1:
      return 0xFF;  // open bus
    case kCartSdd1:
      return lorom_read(cart, b, a);
    default:
      return 0;
  }
}

void cart_plain_write(Cart* cart, uint8_t bank, uint16_t offset, uint8_t value) {
  switch (cart->type) {
    case kCartLoRom:
      lorom_write(cart, bank, offset, value);
      return;
    case kCartHiRom:
      if (in_low_window(bank, offset) && cart->sram) sram_at(cart, hirom_sram_offset(bank, offset)) = value;
      return;
    case kCartCx4:
      if (in_low_window(bank, offset)) return;
      lorom_write(cart, bank, offset, value);
      return;
    case kCartDsp1LoRom:
    case kCartDsp1HiRom:
      if (in_low_window(bank, offset)) {
        if (is_dsp_port_window(bank)) return;
        if (cart->sram) sram_at(cart, offset & 0x1FFF) = value;
        return;
      }
      if (cart->type == kCartDsp1LoRom) lorom_write(cart, bank, offset, value);
      return;
    case kCartSdd1:
      if (!(bank & 0x40) && offset >= 0x4800 && offset <= 0x4807) return;
      lorom_write(cart, bank, offset, value);
      return;
    default:
      return;  // Super FX, SA-1 and unknown codes
  }
}

uint8_t* cart_plain_rom_ptr(Cart* cart, uint8_t bank, uint16_t offset) {
  switch (cart->type) {
    case kCartLoRom:
    case kCartDsp1LoRom:  // its DSP windows lie below $8000 of banks with bit 6 clear
    case kCartCx4:
      return lorom_ptr(cart, bank, offset);
    case kCartHiRom:
    case kCartDsp1HiRom:
      return hirom_ptr(cart, bank, offset);
    case kCartSdd1:
      if (bank >= 0xC0) return nullptr;
      return lorom_ptr(cart, bank, offset);
    default:
      return nullptr;  // none, Super FX, SA-1 and unknown codes
  }
}

Cart* cart_init(Snes* snes) {
  Cart* cart = static_cast<Cart*>(calloc(1, sizeof(Cart)));
  if (!cart) return nullptr;
  cart->snes = snes;
  cart->master_clock_source = &snes->master_clock;
  return cart;
}

static void destroy_chips(Cart* cart) {
  if (cart->chip) cart->chip->destroy(cart);
  cart->chip = nullptr;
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
  // Only the board's own chip can be present, so the order among chips is moot. ROM and SRAM
  // are untouched.
  if (cart->chip) cart->chip->reset(cart);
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
  // A chip that fails to come up leaves the board plain; the load itself goes on.
  const CartChipOps* ops = cart_chips_entry(type);
  if (ops && ops->create && ops->create(cart)) cart->chip = ops;
  return true;
}

void cart_saveload(Cart* cart, SaveLoadInfo* ctx) {
  if (cart->sram_size) saveload_transfer(ctx, cart->sram, cart->sram_size);
  // The chip's block follows (its hook decides what it holds, e.g. the SA-1's bus address first).
  if (cart->chip && cart->chip->saveload) cart->chip->saveload(cart, ctx);
}

void cart_sync_coprocessors(Cart* cart, uint64_t clock) {
  if (!cart || !cart->chip || !cart->chip->sync) return;
  cart->chip->sync(cart, clock);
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
      if (cart->chip) return cart->chip->read(cart, bank, offset);
      return cart_plain_read(cart, bank, offset);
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
    default:
      break;
  }
  if (syncs_on_access(cart->type)) sync_before_access(cart);
  if (cart->chip) {
    cart->chip->write(cart, bank, offset, value);
    return;
  }
  cart_plain_write(cart, bank, offset, value);
}

uint8_t cart_read_register(Cart* cart, uint16_t offset, uint8_t open_bus) {
  if (!cart || !cart->chip) return open_bus;
  if (CartChipRegisterRead read = s_register_read[cart->type]) return read(cart, offset, open_bus);
  return cart->chip->read(cart, 0, offset);
}

bool cart_irq_line(Cart* cart) {
  return cart && cart->chip && cart->chip->irq_line && cart->chip->irq_line(cart);
}

uint8_t* cart_getRomPtr(Cart* cart, uint8_t bank, uint16_t offset) {
  if (!cart || !cart->rom || !cart->rom_size || bank == 0x7E || bank == 0x7F) return nullptr;
  if (cart->type == kCartLoRom) return lorom_ptr(cart, bank, offset);
  if (cart->type == kCartHiRom) return hirom_ptr(cart, bank, offset);
  if (cart->chip) return cart->chip->rom_ptr(cart, bank, offset);
  return cart_plain_rom_ptr(cart, bank, offset);
}

const uint8_t* cart_memory_run(Cart* cart, uint8_t bank, uint16_t offset, uint32_t* length) {
  if (!cart || !cart->chip || !cart->rom || !cart->rom_size || bank == 0x7E || bank == 0x7F) return nullptr;
  const CartChipMemoryRun run = s_memory_run[cart->type];
  return run ? run(cart, bank, offset, length) : nullptr;
}

bool cart_chip_at_rest(const Cart* cart) {
  if (!cart || !cart->chip || cart->type < 3 || cart->type > 8) return false;
  const CartChipAtRest at_rest = s_at_rest[cart->type];
  return at_rest && at_rest(cart);
}

const char* cart_type_name(int type) {
  static const char* const kNames[] = {"unknown", "lorom", "hirom", "superfx", "cx4",
                                       "dsp1",    "dsp1_hirom", "sa1", "sdd1"};
  return type >= 0 && type <= 8 ? kNames[type] : "unknown";
}
