// bench/sdd1_bench.cpp
//
// S-DD1 decompression through the DMA path against whole frames of the plain busy program, side
// by side in one run: 65,536-byte transfers armed on a channel and read byte by byte as the DMA
// unit reads them (the first byte decodes the whole transfer), the same transfers made by the
// DMA unit of a machine with an S-DD1 board (channel registers and MDMAEN written as a game
// writes them, the bytes landing in VRAM), and frames of
// tests/roms/busy_lorom.sfc as frame_bench runs them (RtlRunFrame, every frame drawn, the audio
// drained). The transfers are 4bpp tiles whose rows hold a few colour runs (what such boards
// compress), encoded by the tests' encoder, once for each bitplane type. Rounds alternate the two,
// so that noise from other work on the machine spreads over both.
//
// usage: sdd1_bench [TRANSFER_ROUNDS] [ROUNDS] [FRAMES_PER_ROUND]
// Prints the time of one transfer per bitplane type and on average, the busy frame's time, the
// transfer through the DMA unit as "sdd1_bench: through the DMA unit, N busy frames per 64 KiB",
// and last "sdd1_bench: N busy frames per 64 KiB" (the average transfer over the busy frame).
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "runtime/rtl_machine.h"
#include "snes/cart.h"
#include "snes/coprocessors/coprocessors.h"
#include "snes/coprocessors/sdd1.h"
#include "snes/ppu.h"
#include "snes/snes.h"
#include "support/frame_run.h"
#include "support/rom_image.h"
#include "support/test_files.h"
#include "tests/support/sdd1_encoder.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::vector<uint8_t> tile_rom() {
  std::mt19937 rng(7);
  std::vector<uint8_t> rom(0x100000, 0);
  const uint8_t types[4] = {0x00, 0x40, 0x80, 0xC0};
  for (int t = 0; t < 4; t++) {
    std::vector<uint8_t> data(65536);
    for (size_t tile = 0; tile < data.size() / 32; tile++) {
      uint8_t pixels[64];
      uint8_t colour = rng() & 15;
      for (uint8_t& p : pixels) {
        if (rng() % 7 == 0) colour = rng() & 15;
        p = colour;
      }
      for (int row = 0; row < 8; row++)
        for (int plane = 0; plane < 4; plane++) {
          uint8_t bits = 0;
          for (int x = 0; x < 8; x++) bits = uint8_t(bits | ((pixels[row * 8 + x] >> plane) & 1) << (7 - x));
          data[tile * 32 + (plane >> 1) * 16 + row * 2 + (plane & 1)] = bits;
        }
    }
    const std::vector<uint8_t> packed = sdd1_encode(data, types[t], 0x10);
    if (packed.size() > 0x40000) return {};
    std::copy(packed.begin(), packed.end(), rom.begin() + t * 0x40000);
  }
  return rom;
}

// The machine of the DMA-unit transfers: an S-DD1 board (ROM + RAM, 2 MiB) built as the tests
// build one, the four packed streams in its second MiB ($D0:0000 on, bitplane type t at
// $D0:0000 + t * $4:0000). It runs beside the busy program's machine and never steps its CPU:
// only the bus is driven, and the time a transfer charges goes nowhere.
struct DmaMachine {
  std::vector<uint8_t> wram = std::vector<uint8_t>(kSnesWramSize);
  std::vector<uint8_t> image;
  Snes* snes = nullptr;

  explicit DmaMachine(const std::vector<uint8_t>& packed) {
    RomHeaderSpec header;
    header.cart_type = 0x43;
    header.maker = 0x33;
    header.map_mode = 0x32;
    image = make_lorom(0x200000, header);
    std::copy(packed.begin(), packed.end(), image.begin() + 0x100000);
    rom_image_fix_checksum(&image, kLoRomHeader);
    coprocessors_register();
    snes = snes_init(wram.data());
    if (!snes) return;
    snes_reset(snes, true);
    if (!snes_loadRom(snes, image.data(), static_cast<int>(image.size())) || snes->cart->type != kCartSdd1) {
      snes_free(snes);
      snes = nullptr;
    }
  }
  ~DmaMachine() { snes_free(snes); }

  // One 65,536-byte decompressing transfer of bitplane type t into VRAM word 0 on, through
  // channel 0; answers the VRAM's first word, so that the work cannot be left out.
  uint16_t transfer(int t) {
    write(0x2115, 0x80);
    write(0x2116, 0x00);
    write(0x2117, 0x00);
    write(0x4300, 0x01);
    write(0x4301, 0x18);
    write(0x4302, 0x00);
    write(0x4303, 0x00);
    write(0x4304, uint8_t(0xD0 + t * 4));
    write(0x4305, 0x00);
    write(0x4306, 0x00);
    write(0x4800, 0x01);
    write(0x4801, 0x01);
    snes_set_master_clock_charge_hook(discard_charge);
    write(0x420B, 0x01);
    snes_set_master_clock_charge_hook(rtl_snes_charge_master_cycles);
    return snes->ppu->vram[0] ^ snes->ppu->vram[0x7FFF];
  }
  void write(uint32_t address, uint8_t value) { snes_write(snes, address, value); }
  static void discard_charge(Snes*, uint64_t) {}
};

}  // namespace

int main(int argc, char** argv) {
  const int transfer_rounds = argc > 1 ? atoi(argv[1]) : 8;
  const int rounds = argc > 2 ? atoi(argv[2]) : 3;
  const int frames = argc > 3 ? atoi(argv[3]) : 300;
  if (transfer_rounds <= 0 || rounds <= 0 || frames <= 0) {
    fprintf(stderr, "usage: sdd1_bench [TRANSFER_ROUNDS] [ROUNDS] [FRAMES_PER_ROUND]\n");
    return 2;
  }
  const std::vector<uint8_t> busy = read_file_bytes(std::string(QF_TEST_ROM_DIR) + "/busy_lorom.sfc");
  if (busy.empty()) {
    fprintf(stderr, "sdd1_bench: cannot read busy_lorom.sfc in %s\n", QF_TEST_ROM_DIR);
    return 1;
  }
  std::vector<uint8_t> rom = tile_rom();
  if (rom.empty()) return 1;
  Sdd1* s = sdd1_create(rom.data(), uint32_t(rom.size()), nullptr, 0);
  sdd1_write(s, 0x4800, 0x01);
  DmaMachine dma_machine(rom);
  if (!dma_machine.snes) {
    fprintf(stderr, "sdd1_bench: the S-DD1 board did not load\n");
    return 1;
  }
  // The DMA unit must land what the decoder gives, or its time means nothing.
  for (int t = 0; t < 4; t++) {
    sdd1_write(s, 0x4801, 0x01);
    sdd1_dma_init(s, 0, 0xC00000 + uint32_t(t) * 0x40000, 0);
    std::vector<uint8_t> decoded;
    while (sdd1_dma_active(s, 0)) decoded.push_back(sdd1_dma_get_byte(s, 0));
    dma_machine.transfer(t);
    for (size_t i = 0; i < decoded.size(); i++) {
      const uint16_t word = dma_machine.snes->ppu->vram[i >> 1];
      if (decoded[i] != ((i & 1) ? word >> 8 : word & 0xFF)) {
        fprintf(stderr, "sdd1_bench: the DMA unit landed other bytes than the decoder gave (type %d)\n", t);
        return 1;
      }
    }
  }
  double type_s[4] = {}, busy_s = 0, unit_s = 0;
  uint32_t check = 0;
  std::vector<uint32_t> pixels(kFrameRunPixels);
  // One machine for every round: a second SnesInit in the same process does not start the guest
  // afresh (it runs off into BRKs), so the rounds continue the same run.
  if (!frame_run_start(busy.data(), static_cast<uint32_t>(busy.size()))) {
    fprintf(stderr, "sdd1_bench: busy_lorom.sfc did not load\n");
    return 1;
  }
  for (int round = 0; round < rounds; round++) {
    FrameRunTimes times;
    for (int frame = 0; frame < frames; frame++) frame_run_frame(pixels.data(), &times);
    busy_s += times.run_s + times.draw_s;
    for (int r = 0; r < transfer_rounds; r++)
      for (int t = 0; t < 4; t++) {
        const Clock::time_point start = Clock::now();
        sdd1_write(s, 0x4801, 0x01);
        sdd1_dma_init(s, 0, 0xC00000 + uint32_t(t) * 0x40000, 0);
        while (sdd1_dma_active(s, 0)) check = check * 31 + sdd1_dma_get_byte(s, 0);
        type_s[t] += seconds_since(start);
      }
    for (int r = 0; r < transfer_rounds; r++)
      for (int t = 0; t < 4; t++) {
        const Clock::time_point start = Clock::now();
        check = check * 31 + dma_machine.transfer(t);
        unit_s += seconds_since(start);
      }
  }
  sdd1_destroy(s);
  const int transfers = rounds * transfer_rounds;
  const char* names[4] = {"0x00", "0x40", "0x80", "0xC0"};
  double all_s = 0;
  for (int t = 0; t < 4; t++) {
    printf("bitplane type %s: %.3f ms per 65,536-byte transfer\n", names[t], type_s[t] * 1000.0 / transfers);
    all_s += type_s[t];
  }
  const double transfer_ms = all_s * 1000.0 / (transfers * 4);
  const double frame_ms = busy_s * 1000.0 / (double(frames) * rounds);
  printf("transfers %d, %.3f ms per 65,536-byte transfer, %.1f MiB/s (check %08X)\n", transfers * 4,
         transfer_ms, 65536.0 / (1024.0 * 1024.0) / (transfer_ms / 1000.0), check);
  const double unit_ms = unit_s * 1000.0 / (transfers * 4);
  printf("busy frame (busy_lorom.sfc, %d frames): %.3f ms\n", frames * rounds, frame_ms);
  printf("through the DMA unit: %.3f ms per 65,536-byte transfer into VRAM\n", unit_ms);
  printf("sdd1_bench: through the DMA unit, %.2f busy frames per 64 KiB\n", unit_ms / frame_ms);
  printf("sdd1_bench: %.2f busy frames per 64 KiB\n", transfer_ms / frame_ms);
  return 0;
}
