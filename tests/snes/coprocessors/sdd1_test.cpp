// The S-DD1: the decoder against a test-only encoder, its register file and bank mapping, DMA
// and CPU-stream decompression, the save-state block, and the board through the cartridge and
// the console's DMA unit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "snes/cart.h"
#include "snes/cart_chips.h"
#include "snes/coprocessors/sdd1.h"
#include "snes/dma.h"
#include "snes/ppu.h"
#include "snes/snes.h"
#include "support/rom_image.h"
#include "support/saveload_stream.h"
#include "support/sdd1_encoder.h"
#include "snes/snes_test_machine.h"

namespace {

// Tile-like data: runs of repeated bytes with noise between them, so the model sees both long
// more-probable runs and frequent escapes.
std::vector<uint8_t> tile_data(size_t length, uint32_t seed) {
  // A fixed seed gives the same bytes on every call, so a failing case can be repeated from its
  // seed and length.
  std::mt19937 rng(seed);
  std::vector<uint8_t> data(length);
  // The loop header has no increment because the inner loop advances i. run is at least 1, so each
  // pass moves forward, and the inner bound cuts the last run at length.
  for (size_t i = 0; i < length;) {
    const size_t run = 1 + rng() % 24;
    // About one run in three is zeros; the others repeat a random byte. Below, about one byte in
    // five is then replaced by noise.
    const uint8_t value = (rng() % 3 == 0) ? 0 : static_cast<uint8_t>(rng());
    for (size_t k = 0; k < run && i < length; k++, i++) data[i] = (rng() % 5 == 0) ? static_cast<uint8_t>(rng()) : value;
  }
  return data;
}

// Takes the length as the chip counts it: 0 stands for 65,536, so the buffer is sized for that,
// and a length of 65,536 itself would also pass as 0 after the cast. The 0xEE fill makes a byte
// the decoder left unwritten show up in the comparison.
std::vector<uint8_t> decode(const std::vector<uint8_t>& source, uint32_t length) {
  std::vector<uint8_t> out(length ? length : 65536u, 0xEE);
  sdd1_decompress(out.data(), source.data(), source.size(), static_cast<uint16_t>(length));
  return out;
}

// A ROM whose first MiB block holds the compressed bytes at offset.
std::vector<uint8_t> rom_with(const std::vector<uint8_t>& packed, uint32_t offset, uint32_t size = 0x20000) {
  // The caller must keep offset + packed.size() within size, since the copy does not check it. The
  // rest stays zero.
  std::vector<uint8_t> rom(size, 0);
  std::copy(packed.begin(), packed.end(), rom.begin() + offset);
  return rom;
}

}  // namespace

// From index 2^n on, the next 2^n entries hold 2^n - 1 minus the bit-reversed position in the
// group. Index 9 is position 1 of the group of eight: 001 reversed is 4, and 7 - 4 gives 3. So
// index 128 must hold 127, and index 255, the last position of its group, 0.
TEST(Sdd1Decoder, RunCountTableIsTheReversedCountdown) {
  const uint8_t first[20] = {0, 0, 1, 0, 3, 1, 2, 0, 7, 3, 5, 1, 6, 2, 4, 0, 15, 7, 11, 3};
  for (int i = 0; i < 20; i++) EXPECT_EQ(kSdd1RunCountTable[i], first[i]) << i;
  EXPECT_EQ(kSdd1RunCountTable[255], 0);
  EXPECT_EQ(kSdd1RunCountTable[128], 127);
}

// Every bitplane type and context setting, at odd and even lengths; the source is exactly as long
// as the encoder made it, so any read past it (which must give 0) is caught by the sanitizer.
TEST(Sdd1Decoder, RoundTripsEveryBitplaneTypeAndContextSetting) {
  // The type sits in the top two bits of the header and the context setting in the next two, so
  // the encoder can take them as separate values. With the six lengths this makes 96 cases.
  const uint8_t types[] = {0x00, 0x40, 0x80, 0xC0};
  const uint8_t contexts[] = {0x00, 0x10, 0x20, 0x30};
  const uint32_t lengths[] = {1, 2, 31, 256, 1027, 4096};
  uint32_t seed = 1;
  for (uint8_t type : types)
    for (uint8_t ctx : contexts)
      for (uint32_t length : lengths) {
        // The seed moves on with each case, so no two cases share their data. The printed type,
        // context and length are enough to find it again.
        const std::vector<uint8_t> data = tile_data(length, seed++);
        const std::vector<uint8_t> packed = sdd1_encode(data, type, ctx);
        std::vector<uint8_t> out = decode(packed, length);
        ASSERT_EQ(out, data) << "type " << int(type) << " ctx " << int(ctx) << " length " << length;
      }
}

TEST(Sdd1Decoder, LengthZeroMeans65536Bytes) {
  // One planar type and the 0xC0 type cover the full length, with seeds 99 and 291.
  for (uint8_t type : {uint8_t(0x00), uint8_t(0xC0)}) {
    const std::vector<uint8_t> data = tile_data(65536, 99 + type);
    const std::vector<uint8_t> packed = sdd1_encode(data, type, 0x10);
    EXPECT_EQ(decode(packed, 0), data) << int(type);
  }
}

TEST(Sdd1Decoder, ZeroInputDecodesToZerosAndReadsNothingPastTheSource) {
  const std::vector<uint8_t> one_zero = {0x00};
  // A single source byte has to serve 65,536 output bytes, so nearly all of the input comes from
  // past the end of the source.
  std::vector<uint8_t> out = decode(one_zero, 0);
  EXPECT_EQ(out, std::vector<uint8_t>(65536, 0));
  // An odd length on a planar type writes exactly that many bytes.
  std::vector<uint8_t> guarded(8, 0xEE);
  // Asks for 5 bytes in a buffer of 8. A decoder that rounded up to a whole pair of planes would
  // overwrite the sixth 0xEE.
  sdd1_decompress(guarded.data(), one_zero.data(), 1, 5);
  EXPECT_EQ(guarded, (std::vector<uint8_t>{0, 0, 0, 0, 0, 0xEE, 0xEE, 0xEE}));
}

TEST(Sdd1Decoder, RomSourceReadsZeroPastTheRomAndMatchesTheMemorySource) {
  const std::vector<uint8_t> data = tile_data(3000, 5);
  const std::vector<uint8_t> packed = sdd1_encode(data, 0x80, 0x20);
  // The compressed bytes end exactly at the end of a 64 KiB ROM.
  const uint32_t rom_size = 0x10000;
  // Needs the packed data to be no larger than the ROM, or the subtraction wraps. Since the result
  // lies below 0x10000, OR-ing it with 0xC00000 gives an address in bank $C0, which shows block 0
  // after creation.
  const uint32_t at = rom_size - static_cast<uint32_t>(packed.size());
  std::vector<uint8_t> rom = rom_with(packed, at, rom_size);
  Sdd1* s = sdd1_create(rom.data(), rom_size, nullptr, 0);
  std::vector<uint8_t> out(3000);
  EXPECT_EQ(sdd1_decompress_to_buf(s, 0xC00000 | at, 3000, out.data(), 3000), 3000u);
  EXPECT_EQ(out, data);
  // Cleared so that the second decoder entry cannot pass on the bytes the first one left.
  std::fill(out.begin(), out.end(), 0);
  EXPECT_EQ(sdd1_test_decompress(s, 0xC00000 | at, 3000, out.data(), 3000), 3000u);
  EXPECT_EQ(out, data);
  sdd1_destroy(s);
}

TEST(Sdd1Mapping, RegistersAndResetValues) {
  std::vector<uint8_t> rom(0x400000, 0);
  Sdd1* s = sdd1_create(rom.data(), static_cast<uint32_t>(rom.size()), nullptr, 0);
  // After creation each 1 MiB window shows the block of its own number, so the four windows cover
  // the first 4 MiB in order.
  for (int i = 0; i < 4; i++) EXPECT_EQ(sdd1_read(s, 0x4804 + i), i);
  struct Case {
    uint16_t address;
    uint8_t value, reads;
  } cases[] = {
      {0x4800, 0xFF, 0xFF}, {0x4801, 0x5A, 0x5A}, {0x4802, 0x12, 0x00}, {0x4803, 0x34, 0x00},
      {0x4804, 0xFF, 0x8F}, {0x4807, 0x7A, 0x0A}, {0x4808, 0x55, 0x00},
  };
  // Each value is written and read back at once. The bank registers keep bits 7 and 3-0, so 0xFF
  // reads as 0x8F and 0x7A as 0x0A; $4802, $4803 and $4808 read 0 whatever was written.
  for (const Case& c : cases) {
    sdd1_write(s, c.address, c.value);
    EXPECT_EQ(sdd1_read(s, c.address), c.reads) << std::hex << c.address;
  }
  // By now $4800, $4801, $4804 and $4807 hold changed values, so the checks below show that reset
  // restores them and not just that creation set them.
  sdd1_reset(s);
  for (int i = 0; i < 4; i++) EXPECT_EQ(sdd1_read(s, 0x4804 + i), i);
  EXPECT_EQ(sdd1_read(s, 0x4800), 0);
  EXPECT_EQ(sdd1_read(s, 0x4801), 0);
  sdd1_destroy(s);
}

TEST(Sdd1Mapping, MmcAndLoRomWindowOffsets) {
  std::vector<uint8_t> rom(0x1000000, 0);  // 16 MiB, so every block is inside
  Sdd1* s = sdd1_create(rom.data(), static_cast<uint32_t>(rom.size()), nullptr, 0);
  sdd1_write(s, 0x4806, 0x8F);  // low four bits only: block 15
  struct Case {
    uint32_t address;
    int32_t offset;
  } mmc[] = {
      {0xC01234, 0x001234}, {0xD00000, 0x100000}, {0xE5ABCD, 0xF5ABCD}, {0xFFFFFF, 0x3FFFFF},
  };
  // The offset is the window's block number times 1 MiB plus the low 20 address bits. $E5:ABCD
  // goes through $4806, now block 15: 0xF00000 + 0x5ABCD = 0xF5ABCD. The other windows still rely
  // on their reset values, so this loop must come before the one below, which rewrites $4805 and
  // $4807.
  for (const Case& c : mmc) EXPECT_EQ(sdd1_mmc_offset(s, c.address), c.offset) << std::hex << c.address;
  struct Window {
    uint8_t r4805, r4807, bank;
    uint16_t address;
    int32_t offset;
  } windows[] = {
      {0x00, 0x00, 0x00, 0x8000, 0x000000}, {0x00, 0x00, 0x20, 0x8000, 0x100000},
      {0x80, 0x00, 0x20, 0x8000, 0x000000},  // $4805 bit 7: bank $20 reads as bank $00
      {0x80, 0x00, 0xA0, 0x8000, 0x100000},  // banks with bit 7 follow $4807
      {0x00, 0x80, 0xA0, 0x8123, 0x000123}, {0x80, 0x80, 0x1F, 0xFFFF, 0x0FFFFF},
      {0x00, 0x00, 0x00, 0x7FFF, -1},        {0x00, 0x00, 0x40, 0x8000, -1},
  };
  for (const Window& w : windows) {
    // Both registers are written for every row, so bit 7 from an earlier row cannot leak into the
    // next.
    sdd1_write(s, 0x4805, w.r4805);
    sdd1_write(s, 0x4807, w.r4807);
    // Within the window the offset is the bank times 0x8000 plus the low 15 address bits: $1F:FFFF
    // gives 0xF8000 + 0x7FFF = 0x0FFFFF. Addresses below $8000 and bank $40 are outside it and
    // give -1.
    EXPECT_EQ(sdd1_lorom_window_offset(s, w.bank, w.address), w.offset)
        << std::hex << int(w.bank) << ":" << w.address;
  }
  sdd1_destroy(s);
  // Beyond a small ROM, and without one.
  std::vector<uint8_t> small(0x8000, 0);
  s = sdd1_create(small.data(), 0x8000, nullptr, 0);
  // Offset 0x8000 equals the ROM size, so this is the first byte past the end and tests the bound
  // exactly.
  EXPECT_EQ(sdd1_mmc_offset(s, 0xC08000), -1);
  EXPECT_EQ(sdd1_mmc_read(s, 0xC08000), 0);
  EXPECT_EQ(sdd1_lorom_window_offset(s, 0x01, 0x8000), -1);
  sdd1_destroy(s);
  // With no ROM even offset 0 is out of range, so the lookup must give -1 and not a position in a
  // null pointer.
  s = sdd1_create(nullptr, 0, nullptr, 0);
  EXPECT_EQ(sdd1_mmc_offset(s, 0xC00000), -1);
  sdd1_destroy(s);
}

TEST(Sdd1Dma, DecompressesTheTransferAndDisarmsAfterItsCount) {
  const std::vector<uint8_t> data = tile_data(4000, 11);
  const std::vector<uint8_t> packed = sdd1_encode(data, 0x40, 0x30);
  std::vector<uint8_t> rom = rom_with(packed, 0x10000);
  Sdd1* s = sdd1_create(rom.data(), static_cast<uint32_t>(rom.size()), nullptr, 0);
  // The transfer is set up before the enable and request bits exist, which must leave the channel
  // unarmed. Both registers use one bit per channel, so channel 3 is 0x08.
  sdd1_dma_init(s, 3, 0xC10000, 4000);
  EXPECT_FALSE(sdd1_dma_active(s, 3)) << "not armed without $4800 and $4801";
  sdd1_write(s, 0x4800, 0x08);
  sdd1_write(s, 0x4801, 0x08);
  sdd1_dma_init(s, 3, 0xC10000, 4000);
  std::vector<uint8_t> out;
  while (sdd1_dma_active(s, 3)) out.push_back(sdd1_dma_get_byte(s, 3));
  // The loop above has no count of its own: it ends only when the chip disarms the channel, so
  // equal vectors prove both the bytes and the moment of disarming.
  EXPECT_EQ(out, data);
  EXPECT_EQ(sdd1_read(s, 0x4801), 0) << "the channel clears its request bit";
  // A channel that has finished gives 0 and does not run on through its buffer.
  EXPECT_EQ(sdd1_dma_get_byte(s, 3), 0);
  // sdd1_decompress over the same bytes gives the same output.
  EXPECT_EQ(decode(packed, 4000), out);
  // Size 0: 65,536 bytes.
  sdd1_write(s, 0x4801, 0x08);
  // Only $4801 was set again, as $4800 keeps its bit after a transfer. The source encodes just
  // 4,000 bytes, so this pass checks the count and not the contents.
  sdd1_dma_init(s, 3, 0xC10000, 0);
  uint32_t n = 0;
  while (sdd1_dma_active(s, 3)) {
    sdd1_dma_get_byte(s, 3);
    n++;
  }
  EXPECT_EQ(n, 65536u);
  sdd1_destroy(s);
}

TEST(Sdd1Dma, RunsTakeWhatSingleBytesTake) {
  const std::vector<uint8_t> data = tile_data(3000, 12);
  std::vector<uint8_t> rom = rom_with(sdd1_encode(data, 0x80, 0x10), 0x10000);
  Sdd1* s = sdd1_create(rom.data(), static_cast<uint32_t>(rom.size()), nullptr, 0);
  sdd1_write(s, 0x4800, 0x04);
  uint32_t count = 0;
  // Only the enable bit is set here, and no transfer has been set up.
  EXPECT_EQ(sdd1_dma_run(s, 2, 100, &count), nullptr) << "no run from a channel not armed";
  sdd1_write(s, 0x4801, 0x04);
  sdd1_dma_init(s, 2, 0xC10000, 3000);
  // Runs of several lengths (the first decodes), single bytes between them, one asking for more
  // than is left: the bytes in order, the channel disarmed after the last.
  std::vector<uint8_t> out;
  // A 0 stands for one sdd1_dma_get_byte call; any other number is the length asked of
  // sdd1_dma_run.
  const uint32_t asks[] = {1, 7, 0, 1000, 0, 0, 5000};
  for (uint32_t ask : asks) {
    if (ask == 0) {
      out.push_back(sdd1_dma_get_byte(s, 2));
      continue;
    }
    const uint8_t* run = sdd1_dma_run(s, 2, ask, &count);
    ASSERT_NE(run, nullptr);
    // The last ask shows the clipping: 1 + 7 + 1 + 1000 + 1 + 1 = 1,011 bytes are out by then, so
    // asking for 5,000 must return 1,989.
    EXPECT_EQ(count, std::min<uint32_t>(ask, 3000 - static_cast<uint32_t>(out.size())));
    // The run is copied out before the next call works on the channel again.
    out.insert(out.end(), run, run + count);
  }
  EXPECT_EQ(out, data);
  EXPECT_FALSE(sdd1_dma_active(s, 2));
  EXPECT_EQ(sdd1_read(s, 0x4801), 0);
  EXPECT_EQ(sdd1_dma_run(s, 2, 1, &count), nullptr);
  sdd1_destroy(s);
}

TEST(Sdd1CpuStream, ServesTheSourceAddressAndStopsWhenTheRequestDrops) {
  const std::vector<uint8_t> data = tile_data(64, 21);
  const std::vector<uint8_t> packed = sdd1_encode(data, 0xC0, 0x00);
  // ROM offset 0x18000 is what $C1:8000 shows while $4804 still holds block 0.
  std::vector<uint8_t> rom = rom_with(packed, 0x18000);
  Sdd1* s = sdd1_create(rom.data(), static_cast<uint32_t>(rom.size()), nullptr, 0);
  // Channel 1's source $C1:8000, 64 bytes, mirrored as the S-CPU writes them (twice: idempotent).
  const uint8_t regs[] = {0x00, 0x80, 0xC1, 64, 0};
  for (int pass = 0; pass < 2; pass++)
    for (int r = 0; r < 5; r++) sdd1_dma_channel_write(s, 0x4312 + r, regs[r]);
  uint8_t byte = 0;
  EXPECT_FALSE(sdd1_cpu_read(s, 0xC18000, &byte)) << "not enabled";
  sdd1_write(s, 0x4800, 0x02);
  sdd1_write(s, 0x4801, 0x02);
  // A refused read must not use up a byte either: the loop below still expects data[0] first.
  EXPECT_FALSE(sdd1_cpu_read(s, 0xC18001, &byte)) << "only the exact source address";
  // The address stays the same on every read. The stream position lives in the chip, so ten reads
  // of one address return ten successive bytes.
  for (int i = 0; i < 10; i++) {
    ASSERT_TRUE(sdd1_cpu_read(s, 0xC18000, &byte));
    EXPECT_EQ(byte, data[i]) << i;
  }
  sdd1_write(s, 0x4801, 0x00);
  // Dropping the request releases the decoded buffer, and with it the position after ten bytes.
  // The next request therefore has to decode from the start.
  EXPECT_EQ(s->stream[1].buffer, nullptr);
  EXPECT_FALSE(sdd1_cpu_read(s, 0xC18000, &byte));
  // Enabled again, the stream starts over and ends after its size.
  sdd1_write(s, 0x4801, 0x02);
  std::vector<uint8_t> all;
  while (sdd1_cpu_read(s, 0xC18000, &byte)) all.push_back(byte);
  EXPECT_EQ(all, data);
  // Reading the last byte clears the request bit, as a finished DMA does; that is also what ends
  // the loop above.
  EXPECT_EQ(sdd1_read(s, 0x4801), 0);
  sdd1_destroy(s);
}

TEST(Sdd1SaveState, BlockIs118BytesAndALoadDropsEveryBuffer) {
  const std::vector<uint8_t> data = tile_data(64, 31);
  const std::vector<uint8_t> packed = sdd1_encode(data, 0xC0, 0x10);
  std::vector<uint8_t> rom = rom_with(packed, 0x18000);
  Sdd1* s = sdd1_create(rom.data(), static_cast<uint32_t>(rom.size()), nullptr, 0);
  sdd1_write(s, 0x4800, 0x01);
  sdd1_write(s, 0x4801, 0x01);
  sdd1_write(s, 0x4806, 0x85);
  const uint8_t regs[] = {0x00, 0x80, 0xC1, 64, 0};
  for (int r = 0; r < 5; r++) sdd1_dma_channel_write(s, 0x4302 + r, regs[r]);
  uint8_t byte;
  // Reads one byte so that stream 0 is partway through, with a live buffer, when the state is
  // saved and later loaded.
  ASSERT_TRUE(sdd1_cpu_read(s, 0xC18000, &byte));
  WriteStream w;
  sdd1_saveload(s, &w.info);
  const std::vector<uint8_t> block = w.bytes;
  // Six register bytes, $4800 first as the two checks below place $4806 and $4807, and then eight
  // channel records of 14 bytes: 6 + 8 * 14 = 118. Changing this size breaks the layout that the
  // offsets below depend on.
  EXPECT_EQ(block.size(), 118u);
  EXPECT_EQ(block[5], 3);     // $4807
  EXPECT_EQ(block[4], 0x85);  // $4806

  // A damaged block: channel 2 decompressed with bytes left.
  std::vector<uint8_t> damaged = block;
  // Skips the registers and the records of channels 0 and 1, which puts channel 2 at byte 34.
  const size_t ch2 = 6 + 2 * 14;
  damaged[ch2] = 1;       // armed
  damaged[ch2 + 9] = 10;  // remaining
  damaged[ch2 + 13] = 1;  // decompressed
  ReadStream r(damaged);
  // Loads into the same chip, which still holds stream 0's buffer, so the load has to drop a live
  // buffer and not only leave empty ones alone.
  sdd1_saveload(s, &r.info);
  EXPECT_TRUE(r.at_end());
  // The record claims decoded bytes are left, but decoded data is not part of the block. A channel
  // left armed would have nothing to read from, so the load must disarm it.
  EXPECT_FALSE(sdd1_dma_active(s, 2));
  for (int k = 0; k < 8; k++) {
    EXPECT_EQ(s->stream[k].buffer, nullptr);
    EXPECT_EQ(s->dma[k].buffer, nullptr);
  }
  // The stream is still enabled through $4800 and $4801 although its buffer is gone; it decodes
  // again on the next read.
  EXPECT_EQ(s->stream[0].active, 1);
  // The caller hands the streams their registers back; a stream read partway starts over.
  sdd1_load_stream_registers(s, 0, 0xC18000, 64);
  ASSERT_TRUE(sdd1_cpu_read(s, 0xC18000, &byte));
  // One byte was read before the save, yet the first byte comes again because the block carries no
  // stream position.
  EXPECT_EQ(byte, data[0]);
  sdd1_destroy(s);
}

// The board through the cartridge and the console's DMA unit: the loader picks type 8 from the
// header, $420B arms the decompressor and VRAM receives exactly the encoder's input.
class Sdd1Board : public ::testing::Test {
 protected:
  // Builds a 256 KiB LoROM image with the packed bytes at rom_offset and loads it into m_. The
  // bytes must fit behind that offset, as the copy does not check.
  void load(const std::vector<uint8_t>& packed, uint32_t rom_offset) {
    RomHeaderSpec spec;
    spec.cart_type = 0x43;  // S-DD1, ROM + RAM
    spec.maker = 0x33;
    spec.map_mode = 0x32;
    spec.rom_size_code = 0x0B;
    image_ = make_lorom(0x40000, spec);
    std::copy(packed.begin(), packed.end(), image_.begin() + rom_offset);
    // The checksum covers the packed bytes, so it can only be set once they are in place.
    rom_image_fix_checksum(&image_, kLoRomHeader);
    ASSERT_TRUE(snes_loadRom(m_.snes, image_.data(), static_cast<int>(image_.size())));
    ASSERT_EQ(m_.snes->cart->type, kCartSdd1);
    ASSERT_NE(m_.snes->cart->sdd1, nullptr);
  }
  void write(uint32_t address, uint8_t value) { snes_write(m_.snes, address, value); }
  // Runs one transfer on channel 0 to VRAM word 0. Mode 1 sends bytes in turn to $2118 and $2119,
  // and $2115 = 0x80 steps the address after the high byte, so the bytes land in source order.
  void dma_to_vram(uint32_t source, uint16_t size) {
    write(0x2115, 0x80);
    write(0x2116, 0x00);
    write(0x2117, 0x00);
    write(0x4300, 0x01);
    write(0x4301, 0x18);
    write(0x4302, source & 0xFF);
    write(0x4303, (source >> 8) & 0xFF);
    write(0x4304, source >> 16);
    write(0x4305, size & 0xFF);
    write(0x4306, size >> 8);
    write(0x004800, 0x01);
    // Must be written for every transfer, because the chip clears the bit when one ends, and
    // before $420B, which starts the channel.
    write(0x004801, 0x01);
    // The tests read VRAM straight after this call, so they rely on the whole transfer running
    // inside this write.
    write(0x420B, 0x01);
  }
  // Reads VRAM back in the order the transfer wrote it: the even byte is the low half of a word,
  // the odd byte the high half. The mask wraps at 32K words.
  std::vector<uint8_t> vram_bytes(size_t n) {
    std::vector<uint8_t> out(n);
    for (size_t i = 0; i < n; i++) {
      const uint16_t w = m_.snes->ppu->vram[(i >> 1) & 0x7FFF];
      out[i] = (i & 1) ? w >> 8 : w & 0xFF;
    }
    return out;
  }
  TestMachine m_;
  // Kept after loading so that tests can compare cartridge reads with the image bytes.
  std::vector<uint8_t> image_;
};

TEST_F(Sdd1Board, DecompressingDmaFillsVramAndDisarms) {
  const std::vector<uint8_t> data = tile_data(8192, 41);
  load(sdd1_encode(data, 0x00, 0x10), 0x20000);
  dma_to_vram(0xC20000, 8192);
  EXPECT_EQ(vram_bytes(8192), data);
  EXPECT_FALSE(sdd1_dma_active(m_.snes->cart->sdd1, 0));
  EXPECT_EQ(cart_read(m_.snes->cart, 0x00, 0x4801), 0);
}

TEST_F(Sdd1Board, MappingThroughTheCartridge) {
  load({}, 0);
  Cart* cart = m_.snes->cart;
  // Block 1 starts at 1 MiB, so $E0:1234 becomes offset 0x101234, far past the end of the 256 KiB
  // image.
  cart_write(cart, 0x00, 0x4806, 0x01);  // $E0-$EF show block 1
  EXPECT_EQ(cart_read(cart, 0xE0, 0x1234), 0) << "beyond a 256 KiB ROM the MMC reads 0";
  EXPECT_EQ(cart_getRomPtr(cart, 0xE0, 0x1234), nullptr);
  cart_write(cart, 0x00, 0x4806, 0x02);
  // Bank $C1 follows $4804, still block 0, so $C1:2345 is offset 0x12345 whatever $4806 holds.
  EXPECT_EQ(cart_read(cart, 0xC1, 0x2345), image_[0x12345]);
  EXPECT_EQ(cart_getRomPtr(cart, 0xC1, 0x2345), cart->rom + 0x12345);
  EXPECT_EQ(cart_read(cart, 0x81, 0x8000), image_[0x8000]);
  cart_write(cart, 0x00, 0x4805, 0x80);
  // Without bit 7 of $4805 bank $20 would point at 0x100000, beyond this ROM; with it the bank
  // reads as bank $00.
  EXPECT_EQ(cart_read(cart, 0x20, 0x8000), cart_read(cart, 0x00, 0x8000));
}

TEST_F(Sdd1Board, SaveChangeLoadContinuesLikeARunWithoutTheDetour) {
  const std::vector<uint8_t> first = tile_data(2048, 51), second = tile_data(2048, 52);
  std::vector<uint8_t> packed = sdd1_encode(first, 0xC0, 0x20);
  const std::vector<uint8_t> packed2 = sdd1_encode(second, 0x80, 0x00);
  // Pads the first stream to 0x4000 bytes so that the second starts at ROM offset 0x24000, which
  // is $C2:4000.
  packed.resize(0x4000, 0);
  packed.insert(packed.end(), packed2.begin(), packed2.end());
  load(packed, 0x20000);
  dma_to_vram(0xC20000, 2048);
  WriteStream w;
  snes_saveload(m_.snes, &w.info);
  // The detour: another transfer and other MMC settings.
  cart_write(m_.snes->cart, 0x00, 0x4804, 0x03);
  // With $4804 at block 3 this source lies past the ROM and reads as zeros, so the detour
  // overwrites the first transfer's VRAM with other data.
  dma_to_vram(0xC24000, 2048);
  ReadStream r(w.bytes);
  snes_saveload(m_.snes, &r.info);
  ASSERT_FALSE(r.failed);
  EXPECT_EQ(vram_bytes(2048), first);
  dma_to_vram(0xC24000, 2048);
  // Also proves that $4804 was restored: with block 3 still selected, the second stream could not
  // be found at $C2:4000.
  EXPECT_EQ(vram_bytes(2048), second);
}

// The DMA unit takes an armed channel's bytes from the chip in runs; a board entry without the
// run hook moves the same transfer byte by byte through dma_byte. Both must leave the machine
// exactly alike: the memories, the PPU and DMA registers, the chip's channel, the clock and the
// PPU's write log.
namespace {

struct DmaCase {
  const char* name;
  uint32_t size;          // 65,536 is written as count 0
  uint8_t bitplane_type;
  uint8_t dmap;           // $4300: mode, fixed, decrement
  uint8_t port;           // $4301
  uint8_t vmain;          // $2115
  bool sdd1_on = true;    // $4800/$4801 enable the channel
};

// Everything here is copied out of the machine, which is destroyed when run_case returns.
struct MachineAfter {
  std::vector<uint8_t> state;  // the save state
  std::vector<uint8_t> dma_registers;
  uint8_t byte_index[8], armed[8];
  uint8_t busy;
  uint32_t step_counter;
  uint64_t master_clock;
  Sdd1DmaChannel chip_channel;
  std::vector<uint8_t> chip_buffer;
  uint8_t r4801;
  std::vector<uint8_t> write_log;  // reg, value, source of each entry
  uint8_t wlog_source;
  std::vector<uint8_t> vram;  // as bytes, low then high of each word
};

// Loads a fresh machine, runs one transfer on channel 0 and records what it left behind. With runs
// false, the board entry without dma_run is registered for the load only.
MachineAfter run_case(const DmaCase& k, const std::vector<uint8_t>& packed, bool runs) {
  TestMachine m;
  // Static because the cartridge keeps pointing at this entry after the registry has its usual one
  // back.
  static CartChipOps single_bytes;
  const CartChipOps* board = cart_chips_entry(kCartSdd1);
  if (!runs) {
    single_bytes = *board;
    single_bytes.dma_run = nullptr;
    // Has to happen before snes_loadRom, since that is where the cartridge gets its board entry.
    cart_chips_register(kCartSdd1, &single_bytes);
  }
  RomHeaderSpec header;
  header.cart_type = 0x43;
  header.maker = 0x33;
  header.map_mode = 0x32;
  header.rom_size_code = 0x0B;
  std::vector<uint8_t> image = make_lorom(0x40000, header);
  std::copy(packed.begin(), packed.end(), image.begin() + 0x20000);
  rom_image_fix_checksum(&image, kLoRomHeader);
  const bool loaded = snes_loadRom(m.snes, image.data(), static_cast<int>(image.size()));
  // Restored before the early return below, so that a failed load cannot leave the changed entry
  // to later tests.
  cart_chips_register(kCartSdd1, board);
  EXPECT_TRUE(loaded);
  // Value-initialised, so a failed load returns an empty state, which the calling test checks for.
  MachineAfter after{};
  if (!loaded) return after;
  // Makes sure the two runs really take different paths; if both used the same entry, the
  // comparison would prove nothing.
  EXPECT_EQ(m.snes->cart->chip == &single_bytes, !runs);
  auto write = [&](uint32_t address, uint8_t value) { snes_write(m.snes, address, value); };
  write(0x2115, k.vmain);
  // Each possible target starts at a non-zero address: VRAM word $1240, CGRAM entry 5, OAM word 3
  // and WRAM $1:1234. A path that lost the start address would then show up in the state.
  write(0x2116, 0x40);
  write(0x2117, 0x12);
  write(0x2121, 0x05);
  write(0x2102, 0x03);
  write(0x2103, 0x00);
  write(0x2181, 0x34);
  write(0x2182, 0x12);
  write(0x2183, 0x01);
  write(0x4300, k.dmap);
  write(0x4301, k.port);
  write(0x4302, 0x00);
  write(0x4303, 0x00);
  write(0x4304, 0xC2);
  // A size of 65,536 leaves 0 in both count bytes, which the DMA unit takes as the full 64 KiB.
  write(0x4305, k.size & 0xFF);
  write(0x4306, (k.size >> 8) & 0xFF);
  write(0x4800, k.sdd1_on ? 0x01 : 0x00);
  write(0x4801, 0x01);
  // Empties the log after the set-up writes, so that it holds what the transfer itself writes.
  ppu_wlog_reset();
  write(0x420B, 0x01);

  WriteStream w;
  snes_saveload(m.snes, &w.info);
  after.state = w.bytes;
  const Dma* dma = m.snes->dma;
  for (uint16_t a = 0x4300; a < 0x4380; a++) after.dma_registers.push_back(dma_read(m.snes->dma, a));
  for (int i = 0; i < 8; i++) {
    after.byte_index[i] = dma->channel[i].byte_index;
    after.armed[i] = dma->channel[i].dma_armed;
  }
  after.busy = dma->dma_busy;
  after.step_counter = dma->dma_step_counter;
  after.master_clock = m.snes->master_clock;
  const Sdd1* s = m.snes->cart->sdd1;
  after.chip_channel = s->dma[0];
  if (s->dma[0].buffer) after.chip_buffer.assign(s->dma[0].buffer, s->dma[0].buffer + s->dma[0].buffer_length);
  // The contents were copied above. The pointer differs between machines and would dangle once
  // this one is destroyed.
  after.chip_channel.buffer = nullptr;
  after.r4801 = s->r4801;
  uint32_t frame = 0;
  ppu_wlog_position(&frame, nullptr);
  std::vector<PpuWriteLogEntry> log(4096);
  int32_t overflow = 0;
  // The vector offers room for 4,096 entries and is then cut to the number collected.
  log.resize(static_cast<size_t>(ppu_wlog_collect(frame, log.data(), 4096, &overflow)));
  for (const PpuWriteLogEntry& e : log) {
    after.write_log.push_back(static_cast<uint8_t>(e.reg));
    after.write_log.push_back(e.value);
    after.write_log.push_back(e.source);
  }
  after.wlog_source = g_ppu_wlog_src;
  for (uint16_t word : m.snes->ppu->vram) {
    after.vram.push_back(word & 0xFF);
    after.vram.push_back(word >> 8);
  }
  return after;
}

}  // namespace

TEST(Sdd1BoardDma, RunsLeaveTheMachineAsSingleBytesDo) {
  const DmaCase cases[] = {
      {"one byte into VRAM", 1, 0x00, 0x01, 0x18, 0x80},
      {"odd count into VRAM", 777, 0x40, 0x01, 0x18, 0x80},
      {"count 0 into VRAM", 65536, 0x80, 0x01, 0x18, 0x80},
      {"count 0 into the VRAM high bytes", 65536, 0xC0, 0x00, 0x19, 0x80},
      {"VRAM stepping on the low byte", 1023, 0xC0, 0x01, 0x18, 0x00},
      {"VRAM remapped, by 32", 999, 0x00, 0x01, 0x18, 0x85},
      {"CGRAM, written twice per unit", 511, 0x40, 0x02, 0x22, 0x80},
      {"OAM past its end", 545, 0x80, 0x00, 0x04, 0x80},
      {"WRAM port", 1001, 0xC0, 0x00, 0x80, 0x80},
      {"VRAM and mode 7 registers", 333, 0x00, 0x04, 0x18, 0x80},
      {"scroll register, twice per unit", 64, 0x40, 0x02, 0x0D, 0x80},
      {"A address descending", 300, 0x80, 0x11, 0x18, 0x80},
      {"A address fixed", 301, 0xC0, 0x09, 0x18, 0x80},
      {"channel not enabled: raw ROM", 300, 0x00, 0x01, 0x18, 0x80, false},
  };
  for (const DmaCase& k : cases) {
    SCOPED_TRACE(k.name);
    const std::vector<uint8_t> data = tile_data(k.size, 60 + k.size);
    const std::vector<uint8_t> packed = sdd1_encode(data, k.bitplane_type, 0x10);
    // The stream starts at 0x20000 in a 0x40000-byte image, so this bound keeps the copy in
    // run_case inside it.
    ASSERT_LE(packed.size(), 0x20000u);
    const MachineAfter by_runs = run_case(k, packed, true);
    const MachineAfter by_bytes = run_case(k, packed, false);
    ASSERT_FALSE(by_runs.state.empty());
    // Compared with == inside EXPECT_TRUE so that a mismatch prints a short message and not the
    // full vectors.
    EXPECT_TRUE(by_runs.state == by_bytes.state) << "save states differ";
    EXPECT_EQ(by_runs.dma_registers, by_bytes.dma_registers);
    EXPECT_EQ(0, memcmp(by_runs.byte_index, by_bytes.byte_index, 8));
    EXPECT_EQ(0, memcmp(by_runs.armed, by_bytes.armed, 8));
    EXPECT_EQ(by_runs.busy, by_bytes.busy);
    EXPECT_EQ(by_runs.step_counter, by_bytes.step_counter);
    EXPECT_EQ(by_runs.master_clock, by_bytes.master_clock);
    // The channel is compared field by field, as a memcmp of the struct could also trip over
    // padding bytes.
    const Sdd1DmaChannel &a = by_runs.chip_channel, &b = by_bytes.chip_channel;
    EXPECT_EQ(a.armed, b.armed);
    EXPECT_EQ(a.source, b.source);
    EXPECT_EQ(a.current, b.current);
    EXPECT_EQ(a.remaining, b.remaining);
    EXPECT_EQ(a.decompressed, b.decompressed);
    EXPECT_EQ(a.buffer_length, b.buffer_length);
    EXPECT_EQ(a.read_pos, b.read_pos);
    EXPECT_TRUE(by_runs.chip_buffer == by_bytes.chip_buffer);
    EXPECT_EQ(by_runs.r4801, by_bytes.r4801);
    EXPECT_TRUE(by_runs.write_log == by_bytes.write_log) << "write logs differ";
    EXPECT_EQ(by_runs.wlog_source, by_bytes.wlog_source);
    // Equal results could still be equally wrong, so the cases whose bytes land in plain order are
    // also checked against the encoder's input. The other cases step, remap or target memory
    // differently.
    if (k.sdd1_on && k.port == 0x18 && k.dmap == 0x01 && k.vmain == 0x80) {
      // Word by word from $1240 on: the encoder's input.
      std::vector<uint8_t> landed(data.size());
      // Word $1240 is byte 0x2480. With 65,536 bytes the transfer passes the end of VRAM at i =
      // 0xDB80 and goes on at byte 0, which the mask follows.
      for (size_t i = 0; i < landed.size(); i++) landed[i] = by_runs.vram[(0x2480 + i) & 0xFFFF];
      EXPECT_TRUE(landed == data) << "VRAM does not hold the decoded bytes";
    }
  }
}
