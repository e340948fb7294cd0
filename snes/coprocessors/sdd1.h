// snes/coprocessors/sdd1.h
//
// The S-DD1: a cartridge chip that maps up to 16 MiB of ROM through four bank registers and
// decompresses graphics while DMA (or the S-CPU) reads them. The decoder is an adaptive bit-level
// context model with Golomb-coded runs producing planar tile data (sdd1_decoder.cpp); this header
// also holds the chip record, its registers $4800-$4807, the bank mapping and the DMA hooks.
#pragma once
#include <cstddef>
#include <cstdint>

struct SaveLoadInfo;
struct Sdd1;

// One decompression, built on the caller's stack.
struct Sdd1Decoder {
  uint8_t (*read)(Sdd1Decoder* d);
  void* context;
  const uint8_t* source_buffer;  // memory source
  uint32_t source_size;          // bytes of the memory source; reads past it give 0
  Sdd1* cartridge;               // ROM source
  uint32_t byte_ptr;
  uint8_t bit_count;
  uint8_t MPScount[8];
  uint8_t LPSind[8];
  uint8_t status[32];
  uint8_t MPS[32];
  uint8_t bitplane_type;
  uint8_t contextBitsInfo;
  uint8_t currBitplane;
  uint16_t prev_bits[8];
  uint16_t bit_number;
  uint16_t length;  // 0 means 65,536
  // The input bytes at byte_ptr and byte_ptr + 1, fetched once per position (the ROM source
  // goes through the MMC on every fetch).
  uint32_t cached_ptr;
  uint8_t cached[2];
  uint8_t cache_valid;
};

struct Sdd1DmaChannel {
  uint8_t armed;
  uint32_t source;
  uint32_t current;
  uint32_t remaining;
  uint8_t decompressed;
  uint8_t* buffer;
  uint32_t buffer_length;
  uint32_t read_pos;
};

struct Sdd1CpuStream {
  uint32_t source;  // mirrors $43x2-$43x4
  uint16_t size;    // mirrors $43x5-$43x6; 0 means 65,536
  uint8_t active;
  uint8_t* buffer;
  uint32_t buffer_length;
  uint32_t read_pos;
};

struct Sdd1 {
  uint8_t r4800;
  uint8_t r4801;
  uint8_t mmc[4];  // $4804-$4807
  const uint8_t* rom;
  uint32_t rom_size;
  Sdd1DmaChannel dma[8];
  Sdd1CpuStream stream[8];
};

extern const uint8_t kSdd1EvolutionTable[33][3];  // code number, next after MPS, next after LPS
extern const uint8_t kSdd1RunCountTable[256];

// Decoder (sdd1_decoder.cpp).
uint8_t sdd1_read_from_buf(Sdd1Decoder* d);
uint8_t sdd1_read_from_stream(Sdd1Decoder* d);
// The bytes sdd1_read_from_stream gives from address24 on without a break: a pointer into the
// ROM, or null where they read 0 (beyond the ROM); *count says how many (at least 1), up to the
// end of the 1 MiB window that address24 is in. Untraced: the batched decoder's fetch.
const uint8_t* sdd1_stream_span(const Sdd1* sdd1, uint32_t address24, uint32_t* count);
void sdd1_prepareDecomp(Sdd1Decoder* d);
uint8_t sdd1_cm_getBit(Sdd1Decoder* d);
void sdd1_ol_launch(Sdd1Decoder* d, uint8_t* out);
// Decompresses from a memory source of source_size bytes (length 0 = 65,536 output bytes); input
// past the source reads 0.
void sdd1_decompress(uint8_t* out, const uint8_t* source, size_t source_size, uint16_t length);

// Chip (sdd1.cpp). Every entry point accepts a null record.
Sdd1* sdd1_create(const uint8_t* rom, uint32_t rom_size, uint8_t* sram, uint32_t sram_size);
void sdd1_destroy(Sdd1* sdd1);
void sdd1_reset(Sdd1* sdd1);
void sdd1_sync();
uint8_t sdd1_read(Sdd1* sdd1, uint16_t address);
void sdd1_write(Sdd1* sdd1, uint16_t address, uint8_t value);
int32_t sdd1_mmc_offset(Sdd1* sdd1, uint32_t address24);
uint8_t sdd1_mmc_read(Sdd1* sdd1, uint32_t address24);
int32_t sdd1_lorom_window_offset(Sdd1* sdd1, uint8_t bank, uint16_t address);
void sdd1_dma_channel_write(Sdd1* sdd1, uint16_t address, uint8_t value);
void sdd1_dma_init(Sdd1* sdd1, int channel, uint32_t source24, uint32_t size);
// The DMA unit asks these for every byte of a transfer, so the common case (a byte of a transfer
// already decoded, not its last) is inline; the first byte decodes the whole transfer and the
// last disarms the channel (sdd1_dma_edge_byte).
inline bool sdd1_dma_active(Sdd1* sdd1, int channel);
uint8_t sdd1_dma_edge_byte(Sdd1* sdd1, int channel);
inline uint8_t sdd1_dma_get_byte(Sdd1* sdd1, int channel);
// The next bytes of the channel's transfer, at most max of them, as that many sdd1_dma_get_byte
// calls would give them (the first decodes the transfer, the last disarms); *count says how
// many. Null, taking nothing, where the channel is not active. The bytes hold until the channel
// is armed again, reset or loaded.
const uint8_t* sdd1_dma_run(Sdd1* sdd1, int channel, uint32_t max, uint32_t* count);
bool sdd1_cpu_read(Sdd1* sdd1, uint32_t address24, uint8_t* out);
// Moves the 118-byte block. A load drops every buffer and CPU stream; the caller then hands each
// stream its source and size from the loaded channel registers (sdd1_load_stream_registers).
void sdd1_saveload(Sdd1* sdd1, SaveLoadInfo* ctx);
void sdd1_load_stream_registers(Sdd1* sdd1, int channel, uint32_t source24, uint16_t size);
uint32_t sdd1_dma_src_addr(Sdd1* sdd1, int channel);
uint32_t sdd1_decompress_to_buf(Sdd1* sdd1, uint32_t address24, uint32_t size, uint8_t* out,
                                uint32_t out_length);
uint32_t sdd1_test_decompress(Sdd1* sdd1, uint32_t address24, uint32_t size, uint8_t* out,
                              uint32_t out_length);

// The developer traces' switch (OSTRAVEIL_SDD1_DEBUG), read once per process.
bool sdd1_debug_on();

inline bool sdd1_dma_active(Sdd1* s, int ch) {
  return s && ch >= 0 && ch < 8 && s->dma[ch].armed && s->dma[ch].remaining > 0;
}

inline uint8_t sdd1_dma_get_byte(Sdd1* s, int ch) {
  if (!sdd1_dma_active(s, ch)) return 0;
  Sdd1DmaChannel& c = s->dma[ch];
  if (!c.decompressed || c.remaining == 1) return sdd1_dma_edge_byte(s, ch);
  c.remaining--;
  return c.read_pos < c.buffer_length ? c.buffer[c.read_pos++] : 0;
}
