// snes/snes_other.h
//
// ROM header detection and loading. snes_loadRom (declared in snes/snes.h) scores four candidate
// header locations (LoROM and HiROM layouts, each with and without a 512-byte copier header),
// decides the cartridge type from the winner's coprocessor fields and a few title exceptions,
// extends the image to a power of two by mirroring, chooses the battery RAM size and hands the
// result to cart_load. The decoding and scoring are exposed for tools and tests.
#pragma once
#include <cstdint>

// File offsets of the four candidates: LoROM, LoROM behind a copier header, HiROM, HiROM behind
// a copier header.
constexpr int kSnesHeaderLocations[4] = {0x7FC0, 0x81C0, 0xFFC0, 0x101C0};
constexpr int kSnesCopierHeaderSize = 512;
constexpr int kSnesMinRomSize = 32768;
// The largest battery RAM of any real board; header sizes above it are capped.
constexpr uint32_t kSnesMaxSramSize = 256 * 1024;
// The most ROM any board here maps: the S-DD1's four bank registers address 16 MiB (SA-1 8 MiB,
// LoROM and HiROM 4 MiB). A larger file is not a cartridge of ours, and the largest image taken
// is that much ROM behind a copier header.
constexpr int kSnesMaxCartridgeRom = 16 << 20;
constexpr int kSnesMaxRomSize = kSnesMaxCartridgeRom + kSnesCopierHeaderSize;

// The cartridge type byte of the header ($FFD6): the coprocessor in its high nibble and the chip
// set in its low one.
// Coprocessor 0 with a coprocessor chip set is an NEC DSP; 15 is custom (the chip subtype says
// which).
enum SnesHeaderCoprocessor : uint8_t {
  kHeaderCoprocessorDsp = 0, kHeaderCoprocessorSuperFx = 1, kHeaderCoprocessorObc1 = 2, kHeaderCoprocessorSa1 = 3,
  kHeaderCoprocessorSdd1 = 4, kHeaderCoprocessorSrtc = 5, kHeaderCoprocessorOther = 14, kHeaderCoprocessorCustom = 15,
};
// ROM, then RAM, battery and coprocessor as the board carries them.
enum SnesHeaderChipset : uint8_t {
  kHeaderChipsetRom = 0, kHeaderChipsetRomRam = 1, kHeaderChipsetRomRamBattery = 2, kHeaderChipsetRomCoprocessor = 3,
  kHeaderChipsetRomCoprocessorRam = 4, kHeaderChipsetRomCoprocessorRamBattery = 5,
  kHeaderChipsetRomCoprocessorBattery = 6,
};
// The chip subtype of a custom coprocessor that is a Cx4.
constexpr uint8_t kHeaderChipSubtypeCx4 = 0x10;

// One decoded header candidate.
struct SnesRomHeader {
  int location;  // file offset of the header
  uint8_t kind;  // 1 plain, 2 title ends in NUL (chip subtype present), 3 extended (maker 0x33)
  char title[22];  // 21 characters, bytes outside 0x20-0x7E shown as '.'
  uint8_t map_mode;  // +0x15: speed << 4 | layout type
  uint8_t speed;
  uint8_t layout;
  uint8_t cart_type;  // +0x16: coprocessor << 4 | chip set
  SnesHeaderCoprocessor coprocessor;
  SnesHeaderChipset chipset;
  uint8_t rom_size_code;  // +0x17
  uint8_t ram_size_code;  // +0x18
  uint64_t rom_size;      // 1024 << (code & 31), computed in 64 bits
  uint64_t ram_size;
  uint8_t region;
  uint8_t maker;
  uint8_t version;
  uint16_t checksum_complement;
  uint16_t checksum;
  uint16_t reset_vector;  // +0x3C, emulation mode
  // Extended header (kind 3 only).
  char maker_code[3];
  char game_code[5];
  uint64_t flash_size;
  uint64_t expansion_ram_size;
  uint8_t special_version;
  uint8_t chip_subtype;  // kinds 2 and 3
  int16_t score;
  bool pal;              // regions 2-12 and 17; informational
  uint8_t layout_guess;  // 1 LoROM below 0x9000, 2 HiROM; the starting point of the type choice
};

// Decodes and scores the candidate at location. A location whose header does not lie inside the
// image decodes as empty with score -50.
void readHeader(const uint8_t* data, int length, int location, SnesRomHeader* header);

// Reads the candidates the image is long enough for (the others score -50), raises candidate 0
// to at least 0 and answers the winner's index: the highest score, the lower index on a tie.
// -1 for an image shorter than 32 KiB.
int snes_pickRomHeader(const uint8_t* data, int length, SnesRomHeader candidates[4]);

// The least score a winning candidate needs to count as a header. A real header has every field
// plausible and its reset vector in ROM, which alone scores 27, even with a checksum pair that
// does not add up (most homebrew) and a first opcode the scoring does not know. Bytes that hold
// no header reach 24 at one of the four places in about one image in 600, so a file that is no
// ROM at all is refused instead of running as a cartridge with a battery RAM of its own.
constexpr int kSnesMinHeaderScore = 24;

// The refusals snes_loadRom makes before it decides the cartridge type: an image too short to
// hold a header, one too large, or one without a header. Each answers false and, with report,
// prints the loader's "Failed to load rom: ..." line on standard output; true when the loader
// would go on. snes_loadRom runs it first, so a caller that checks an image ahead of the machine
// sees exactly the loader's refusal.
bool snes_checkRomImage(const uint8_t* data, int length, bool report = true);
// Why the last refused image was refused (by snes_checkRomImage or snes_loadRom), in words for
// the player: "not a SNES ROM image: too short (...)", "not a SNES ROM image: no header found
// (...)", "too large (...)", "unsupported NEC DSP board (...)";
// empty after an image that passed.
const char* snes_romRefusal();

// A whole dump is more than half the ROM size its header declares: header sizes are powers of
// two, and a board's declared size is the next one at or above its ROM (a 3 MiB game declares
// 4 MiB). At most half means the file was cut off, unless the image ends in filler (0x00 or
// 0xFF) over an eighth of its length or more: a program assembled into a smaller image than its
// header names. True, with the image's size (without a copier header) and the declared size, for
// an image whose header the loader finds and that is cut off by that rule.
bool snes_romImageTruncated(const uint8_t* data, int length, int* image_length, uint64_t* declared);
