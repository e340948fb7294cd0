// snes/cart_chips.h
//
// The cartridge's table of coprocessor boards. The chips live in a library above the engine (the
// SA-1 runs on the engine's interpreter), so the cartridge cannot call them by name; instead the
// coprocessor library registers one entry per board type when the runtime builds the machine,
// before a ROM is loaded. A board whose entry is empty, or whose chip did not come up, loads as a
// plain cartridge.
//
// Cost: a board without a chip pays nothing (`Cart::chip` stays null and no entry is consulted);
// a chip board pays one indirect call where an access reaches the chip. Each hook gets the
// cartridge and finds its own chip through the cartridge's typed pointer, so a later chip adds
// its entry without touching this table. Only one chip is present at a time: the one of the
// board type, created by cart_load.
#pragma once
#include <cstdint>

struct Cart;
struct SaveLoadInfo;

struct CartChipOps {
  // Creates the chip over the cartridge's ROM and SRAM (which stay the cartridge's) and stores it
  // in the cartridge's pointer for that chip. False when it could not come up; the load goes on.
  bool (*create)(Cart* cart);
  void (*destroy)(Cart* cart);  // frees the chip and clears the cartridge's pointer
  void (*reset)(Cart* cart);
  void (*sync)(Cart* cart, uint64_t master_time);  // null: the chip has no clock
  void (*saveload)(Cart* cart, SaveLoadInfo* ctx);
  // The whole board mapping while the chip is present (registers, chip windows, ROM, SRAM); the
  // cartridge has synchronised the chip before calling. The plain mappings it may fall back on are
  // cart_lorom_read and its neighbours in cart.h.
  uint8_t (*read)(Cart* cart, uint8_t bank, uint16_t offset);
  void (*write)(Cart* cart, uint8_t bank, uint16_t offset, uint8_t value);
  uint8_t* (*rom_ptr)(Cart* cart, uint8_t bank, uint16_t offset);
  // DMA hooks of a chip that feeds DMA channels (null otherwise). dma_init is called at a $420B
  // write for each enabled channel that reads the A bus from bank $C0 or above; dma_byte for
  // every byte an A-to-B channel moves: true, with the byte, when the chip supplies it in place
  // of the A-bus read (one call per byte where the chip and its channel state meet).
  // dma_channel_write mirrors every S-CPU write of $43x2-$43x6.
  void (*dma_init)(Cart* cart, int channel, uint32_t source24, uint32_t size);
  bool (*dma_byte)(Cart* cart, int channel, uint8_t* out);
  void (*dma_channel_write)(Cart* cart, uint16_t address, uint8_t value);
  // The chip's interrupt line towards the S-CPU (null: the chip raises none). Polled wherever the
  // S-CPU checks for an IRQ, so it must be cheap and must not advance the chip.
  bool (*irq_line)(Cart* cart);
  // The run form of dma_byte, for a general transfer moved at once (null: single bytes only).
  // Takes the next bytes dma_byte would supply on the channel, at most max (at least 1) of them,
  // as that many dma_byte calls would, and answers where they lie with *count saying how many
  // (at least 1); null, taking nothing, where it hands out no run now. The bytes hold until the
  // chip's next hook call. Where the answer is null the DMA unit moves the byte through dma_byte,
  // and after a second null in a row the rest of the channel's transfer too.
  const uint8_t* (*dma_run)(Cart* cart, int channel, uint32_t max, uint32_t* count) = nullptr;
};

// Sets the entry of a board type (3-8); null clears it. Entries are process-wide; registering the
// same entry again changes nothing.
void cart_chips_register(int type, const CartChipOps* ops);
const CartChipOps* cart_chips_entry(int type);

// A board whose chip answers registers in the S-CPU's $2000-$5FFF window may also register how it
// reads them with the bus's own open-bus byte (the read hook above sees 0xFF there). Without one,
// cart_read_register falls back on the read hook.
using CartChipRegisterRead = uint8_t (*)(Cart* cart, uint16_t offset, uint8_t open_bus);
void cart_chips_register_register_read(int type, CartChipRegisterRead read);

// A board whose memory a DMA channel may read ahead may also register where a run of it lies:
// the bytes from bank:offset on, *length of them (at least 1, never past the bank's end), as the
// S-CPU's reads answer them while nothing reaches the chip; null where a read answers anything
// else. Without one, cart_memory_run answers null for the board.
using CartChipMemoryRun = const uint8_t* (*)(Cart* cart, uint8_t bank, uint16_t offset, uint32_t* length);
void cart_chips_register_memory_run(int type, CartChipMemoryRun run);

// A board whose chip can come to rest may also register how it tells: true while the chip, left
// alone by the S-CPU, changes nothing but the clocks it owes until the S-CPU next reaches it, so
// that one catch-up then ends where a catch-up after every S-CPU step would have. Without one,
// cart_chip_at_rest answers false for the board.
using CartChipAtRest = bool (*)(const Cart* cart);
void cart_chips_register_at_rest(int type, CartChipAtRest at_rest);
