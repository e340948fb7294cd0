// tests/support/rom_image.h
//
// Builds synthetic ROM images for loader and mapping tests: any size (odd ones included), a
// header with arbitrary fields at either layout's location, a copier header in front, garbage
// where the other layout's header would be. The body is a position pattern, so a test can tell
// which ROM offset a read answered by looking at image[offset].
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct RomHeaderSpec {
  std::string title = "QF SYNTHETIC IMAGE";  // padded with blanks (or cut) to 21 bytes
  bool title_ends_in_nul = false;            // byte 20 = 0: header kind 2, chip subtype present
  uint8_t map_mode = 0x20;                   // speed << 4 | layout type
  uint8_t cart_type = 0x00;                  // coprocessor << 4 | chip set
  uint8_t rom_size_code = 0x0A;  // make_lorom and make_hirom declare the image's own size instead
  uint8_t ram_size_code = 0x00;
  uint8_t region = 0x01;
  uint8_t maker = 0x01;  // 0x33 writes the extended header below
  uint8_t version = 0;
  bool valid_checksum = true;  // complement + checksum = 0xFFFF, checksum = the byte sum
  uint16_t reset_vector = 0x8000;
  uint8_t first_opcode = 0x78;  // stored where the reset vector points; none when it is outside
  // Extended header (maker 0x33) and chip subtype (kinds 2 and 3).
  std::string maker_code = "01";
  std::string game_code = "QFTS";
  uint8_t flash_size_code = 0;
  uint8_t expansion_ram_code = 0;
  uint8_t special_version = 0;
  uint8_t chip_subtype = 0;
};

constexpr int kLoRomHeader = 0x7FC0;
constexpr int kHiRomHeader = 0xFFC0;

// The position pattern of the body: a byte that changes with every offset bit.
uint8_t rom_image_pattern(size_t offset);

// size bytes of the pattern, no header.
std::vector<uint8_t> rom_image_body(size_t size);
// size bytes from a generator seeded with seed: a file that is no ROM, with no header anywhere
// (unlike the body pattern, whose bytes follow their offsets).
std::vector<uint8_t> rom_image_noise(size_t size, uint32_t seed);
// Writes the header (and extended header, first opcode, checksum) at a header location.
void rom_image_write_header(std::vector<uint8_t>* image, int location, const RomHeaderSpec& spec);
// Fills the 64 header bytes at location with deterministic noise.
void rom_image_write_garbage(std::vector<uint8_t>* image, int location, uint32_t seed);
// Recomputes checksum and complement of the header at location over the whole image.
void rom_image_fix_checksum(std::vector<uint8_t>* image, int location);

std::vector<uint8_t> make_lorom(size_t size, RomHeaderSpec spec = {});
std::vector<uint8_t> make_hirom(size_t size, RomHeaderSpec spec = {});  // map mode 0x21 unless set
// A HiROM image whose LoROM header location holds noise.
std::vector<uint8_t> make_hirom_with_junk(size_t size, RomHeaderSpec spec = {}, uint32_t seed = 7);
// The image behind a 512-byte copier header (zeros).
std::vector<uint8_t> with_copier_header(const std::vector<uint8_t>& image);
