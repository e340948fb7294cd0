// snes/cart.cpp
//
// Placeholder cartridge: a plain LoROM read of whatever was loaded.
#include "snes/cart.h"

#include <cstdlib>
#include <cstring>

#include "snes/snes.h"

Cart* cart_init(Snes* snes) {
  Cart* cart = static_cast<Cart*>(calloc(1, sizeof(Cart)));
  if (!cart) return nullptr;
  cart->snes = snes;
  cart->master_clock_source = &snes->master_clock;
  return cart;
}
void cart_free(Cart* cart) {
  if (!cart) return;
  free(cart->rom);
  free(cart->sram);
  free(cart);
}
void cart_reset(Cart*) {}
void cart_load(Cart* cart, int type, const uint8_t* rom, int rom_size, int sram_size) {
  free(cart->rom);
  free(cart->sram);
  cart->type = type;
  cart->rom = static_cast<uint8_t*>(malloc(rom_size));
  memcpy(cart->rom, rom, rom_size);
  cart->rom_size = cart->loaded_size = rom_size;
  cart->sram = sram_size > 0 ? static_cast<uint8_t*>(calloc(1, sram_size)) : nullptr;
  cart->sram_size = sram_size > 0 ? sram_size : 0;
}
void cart_saveload(Cart*, SaveLoadInfo*) {}
void cart_sync_coprocessors(Cart*, uint64_t) {}
void cart_set_master_clock_source(Cart* cart, uint64_t* source) { cart->master_clock_source = source; }
void cart_note_cpu_bus(Cart* cart, uint8_t bank, uint16_t offset) {
  cart->last_cpu_bus_address = (bank << 16) | offset;
}
uint8_t cart_read(Cart* cart, uint8_t bank, uint16_t offset) {
  if (!cart || !cart->rom || !cart->rom_size) return 0;
  if (offset < 0x8000 && !(bank & 0x40)) return 0;
  return cart->rom[((((bank & 0x7F) << 15) | (offset & 0x7FFF))) % cart->rom_size];
}
void cart_write(Cart*, uint8_t, uint16_t, uint8_t) {}
uint8_t* cart_getRomPtr(Cart*, uint8_t, uint16_t) { return nullptr; }
