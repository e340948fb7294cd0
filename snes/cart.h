// snes/cart.h
//
// The cartridge: ROM image, battery RAM, the board type chosen by the ROM loader and the
// coprocessor the board carries. Maps the 24-bit address space for reads, writes and direct
// host pointers into the ROM.
#pragma once
#include <cstdint>

struct Snes;
struct SaveLoadInfo;
struct SuperFx;
struct Cx4;
struct Dsp1;
struct Sa1;
struct Sdd1;

enum CartType : uint8_t {
  kCartNone = 0,
  kCartLoRom = 1,
  kCartHiRom = 2,
  kCartSuperFx = 3,
  kCartCx4 = 4,
  kCartDsp1LoRom = 5,
  kCartDsp1HiRom = 6,
  kCartSa1 = 7,
  kCartSdd1 = 8,
};

struct Cart {
  Snes* snes;
  uint8_t type;  // CartType; any other code behaves like 0
  uint8_t* rom;  // padded to a power of two (owned)
  uint32_t rom_size;
  uint32_t loaded_size;  // as loaded, before it was extended to a power of two
  uint8_t* sram;         // owned; null when the size is 0
  uint32_t sram_size;
  uint64_t* master_clock_source;  // what the coprocessors are synchronised to
  uint32_t last_cpu_bus_address;  // 24-bit, handed to the SA-1
  SuperFx* superfx;
  Cx4* cx4;
  Dsp1* dsp1;
  Sa1* sa1;
  Sdd1* sdd1;
  const struct CartChipOps* chip;  // the board's entry while its chip is present (cart_chips.h)
};

Cart* cart_init(Snes* snes);
void cart_free(Cart* cart);
void cart_reset(Cart* cart);
// Replaces ROM, SRAM and chip: copies rom (both size fields = rom_size), allocates a zeroed SRAM
// of sram_size bytes (none when sram_size <= 0) and creates the chip the type needs. False, with
// the cartridge left empty (type 0), when memory runs out.
bool cart_load(Cart* cart, int type, const uint8_t* rom, int rom_size, int sram_size);
void cart_saveload(Cart* cart, SaveLoadInfo* ctx);
void cart_sync_coprocessors(Cart* cart, uint64_t clock);
void cart_set_master_clock_source(Cart* cart, uint64_t* source);
void cart_note_cpu_bus(Cart* cart, uint8_t bank, uint16_t offset);
uint8_t cart_read(Cart* cart, uint8_t bank, uint16_t offset);
void cart_write(Cart* cart, uint8_t bank, uint16_t offset, uint8_t value);
// The S-CPU's read of a chip register in bank 0's $2000-$5FFF window, answering open_bus where
// nothing drives the bus. The caller has synchronised the chip.
uint8_t cart_read_register(Cart* cart, uint16_t offset, uint8_t open_bus);
// The chip's interrupt line towards the S-CPU (false for a board without a chip or line): what
// the bridge and the frame drivers poll.
bool cart_irq_line(Cart* cart);
// A host pointer into the ROM for the address, or null wherever a read there would not answer
// that ROM byte (SRAM, registers, chip windows, unmapped space).
uint8_t* cart_getRomPtr(Cart* cart, uint8_t bank, uint16_t offset);
// The bytes cart_read answers from bank:offset on, *length of them (at least 1, never past the
// bank's end), where a chip board hands them out as one run of its memory (cart_chips.h); null
// otherwise. Valid until the next access that reaches the chip.
const uint8_t* cart_memory_run(Cart* cart, uint8_t bank, uint16_t offset, uint32_t* length);

// Whether the chip is at rest (cart_chips.h): until the S-CPU next reaches the cartridge, the
// chip's catch-up may wait. False for a board without a chip or without the test.
bool cart_chip_at_rest(const Cart* cart);

// The board mappings without their chip, for the chip library's hooks: the plain LoROM and HiROM
// layouts, and the type's mapping as it reads when its chip is absent.
uint8_t cart_lorom_read(Cart* cart, uint8_t bank, uint16_t offset);
void cart_lorom_write(Cart* cart, uint8_t bank, uint16_t offset, uint8_t value);
uint8_t* cart_lorom_ptr(Cart* cart, uint8_t bank, uint16_t offset);
uint8_t cart_plain_read(Cart* cart, uint8_t bank, uint16_t offset);
void cart_plain_write(Cart* cart, uint8_t bank, uint16_t offset, uint8_t value);
uint8_t* cart_plain_rom_ptr(Cart* cart, uint8_t bank, uint16_t offset);

// The mapper name of a cartridge type ("lorom", "hirom", ...; "unknown" for 0 and other codes).
const char* cart_type_name(int type);
