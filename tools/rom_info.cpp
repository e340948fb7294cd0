// tools/rom_info.cpp
//
// rom_info <rom>: loads a ROM image through the console's loader (snes_loadRom on a machine from
// snes_init) and describes what it decided: the four header candidates and their scores, the
// chosen header's fields, the cartridge type and map, the battery RAM size and the reset vector
// as the bus answers it. Headless; exit code 0 when the image loaded, 1 when it did not (or the
// path is no file of a ROM's size), 2 for a usage error.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "host/util.h"
#include "snes/cart.h"
#include "snes/snes.h"
#include "snes/snes_other.h"

// The image through the program's own reader (ReadWholeFile takes regular files only), after a
// size check: nothing larger than the loader takes is read into memory.
static uint8_t* read_rom(const char* path, size_t* length) {
  struct stat info;
  if (stat(path, &info) != 0) {
    fprintf(stderr, "rom_info: cannot read %s\n", path);
    return nullptr;
  }
  if (!S_ISREG(info.st_mode)) {
    fprintf(stderr, "rom_info: %s is not a regular file\n", path);
    return nullptr;
  }
  if (info.st_size > kSnesMaxRomSize) {
    fprintf(stderr, "rom_info: %s is %lld bytes, more than a ROM image can be (%d bytes)\n", path,
            static_cast<long long>(info.st_size), kSnesMaxRomSize);
    return nullptr;
  }
  uint8_t* data = ReadWholeFile(path, length);
  if (!data) fprintf(stderr, "rom_info: cannot read %s\n", path);
  if (data && *length > static_cast<size_t>(kSnesMaxRomSize)) {  // it grew meanwhile
    fprintf(stderr, "rom_info: %s grew past %d bytes while it was read\n", path, kSnesMaxRomSize);
    free(data);
    return nullptr;
  }
  return data;
}

static const char* map_description(int type) {
  switch (type) {
    case kCartLoRom: return "LoROM: 32 KiB pages at $8000-$FFFF (banks $40-$7D/$C0-$FF also below), SRAM at $70-$7D/$F0-$FF $0000-$7FFF";
    case kCartHiRom: return "HiROM: 64 KiB pages in banks $40-$7D/$C0-$FF, upper halves at $00-$3F/$80-$BF $8000-$FFFF, SRAM at $00-$3F/$80-$BF $6000-$7FFF";
    case kCartSuperFx: return "Super FX (GSU not built: the board answers 0)";
    case kCartCx4: return "Cx4 on LoROM: its RAM and I/O at $00-$3F/$80-$BF $6000-$7FFF";
    case kCartDsp1LoRom: return "DSP-1 on LoROM (DSP-1 not built: its port answers 0)";
    case kCartDsp1HiRom: return "DSP-1 on HiROM (DSP-1 not built: its port answers 0)";
    case kCartSa1: return "SA-1 (SA-1 not built: the board answers open bus)";
    case kCartSdd1: return "S-DD1 (S-DD1 not built: read as LoROM)";
    default: return "none";
  }
}

static void print_header(const SnesRomHeader& h) {
  printf("title:            \"%s\"\n", h.title);
  printf("map mode:         $%02X (speed %s, layout type %u)\n", h.map_mode,
         h.speed == 3 ? "fast" : h.speed == 2 ? "slow" : "?", h.layout);
  printf("cartridge type:   $%02X (coprocessor %u, chip set %u)\n", h.cart_type, h.coprocessor, h.chipset);
  printf("ROM size:         $%02X (%llu bytes)\n", h.rom_size_code, static_cast<unsigned long long>(h.rom_size));
  printf("RAM size:         $%02X (%llu bytes)\n", h.ram_size_code, static_cast<unsigned long long>(h.ram_size));
  printf("region:           $%02X (%s)\n", h.region, h.pal ? "PAL" : "NTSC");
  printf("maker:            $%02X, version %u, header kind %u\n", h.maker, h.version, h.kind);
  if (h.kind == 3) {
    printf("extended header:  maker code \"%s\", game code \"%s\", expansion RAM %llu bytes, chip subtype $%02X\n",
           h.maker_code, h.game_code, static_cast<unsigned long long>(h.expansion_ram_size), h.chip_subtype);
  }
  printf("checksum:         $%04X, complement $%04X (%s)\n", h.checksum, h.checksum_complement,
         h.checksum + h.checksum_complement == 0xFFFF ? "pair consistent" : "pair inconsistent");
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: rom_info <rom>\n");
    return 2;
  }
  size_t size = 0;
  uint8_t* rom = read_rom(argv[1], &size);
  if (!rom) return 1;
  printf("rom_info: %s (%zu bytes)\n", argv[1], size);

  std::vector<uint8_t> wram(kSnesWramSize);
  Snes* snes = snes_init(wram.data());
  if (!snes) {
    fprintf(stderr, "rom_info: out of memory\n");
    free(rom);
    return 1;
  }
  const int length = static_cast<int>(size);
  const bool loaded = snes_loadRom(snes, rom, length);
  if (!loaded) {
    printf("result:           refused\n");
    snes_free(snes);
    free(rom);
    return 1;
  }

  SnesRomHeader candidates[4];
  const int winner = snes_pickRomHeader(rom, length, candidates);
  printf("candidates:      ");
  for (int i = 0; i < 4; i++) printf(" [%d] $%05X score %d", i, candidates[i].location, candidates[i].score);
  printf("\n");
  printf("chosen header:    candidate %d at $%05X (%s)\n", winner, candidates[winner].location,
         winner == 1 || winner == 3 ? "512-byte copier header skipped" : "no copier header");
  print_header(candidates[winner]);

  const Cart* cart = snes->cart;
  printf("cartridge:        type %d (%s)\n", cart->type, cart_type_name(cart->type));
  printf("map:              %s\n", map_description(cart->type));
  printf("ROM:              %u bytes mapped (%u loaded)\n", cart->rom_size, cart->loaded_size);
  printf("SRAM:             %u bytes\n", cart->sram_size);
  const uint16_t reset = static_cast<uint16_t>(snes_read(snes, 0x00FFFC) | (snes_read(snes, 0x00FFFD) << 8));
  const uint16_t nmi = static_cast<uint16_t>(snes_read(snes, 0x00FFEA) | (snes_read(snes, 0x00FFEB) << 8));
  const uint16_t irq = static_cast<uint16_t>(snes_read(snes, 0x00FFEE) | (snes_read(snes, 0x00FFEF) << 8));
  printf("reset vector:     $%04X (header $%04X), first opcode $%02X\n", reset, candidates[winner].reset_vector,
         snes_read(snes, reset));
  printf("NMI vector:       $%04X, IRQ vector $%04X (native mode)\n", nmi, irq);
  snes_free(snes);
  free(rom);
  return 0;
}
