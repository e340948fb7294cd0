// tests/support/rom_image.cpp
#include "support/rom_image.h"

#include <algorithm>
#include <cstring>

// Fills an image with bytes that depend only on their offset, then stamps a cartridge header over
// them. The make_ functions settle the size and layout fields first, build the body next and write
// the header last. The checksum covers every byte of the image, so any later change calls for
// rom_image_fix_checksum again, as the variant with junk does. All noise comes from seeded integer
// arithmetic, so the same arguments give the same image.
uint8_t rom_image_pattern(size_t offset) {
  uint32_t x = static_cast<uint32_t>(offset) * 2654435761u;
  // Offset 1 gives 0x9E ^ 0 ^ 1 = 0x9F, as the multiplier is 0x9E3779B1.
  return static_cast<uint8_t>((x >> 24) ^ (offset >> 16) ^ offset);
}

std::vector<uint8_t> rom_image_body(size_t size) {
  std::vector<uint8_t> image(size);
  for (size_t i = 0; i < size; i++) image[i] = rom_image_pattern(i);
  return image;
}

std::vector<uint8_t> rom_image_noise(size_t size, uint32_t seed) {
  std::vector<uint8_t> bytes(size);
  // The shifts below would keep a zero state at zero forever; the + 1 gives seed 0 the state 1.
  uint32_t x = seed * 2654435761u + 1;
  for (uint8_t& b : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<uint8_t>(x >> 11);
  }
  return bytes;
}

static void put_text(std::vector<uint8_t>* image, size_t at, const std::string& text, size_t width) {
  for (size_t i = 0; i < width; i++) (*image)[at + i] = i < text.size() ? static_cast<uint8_t>(text[i]) : ' ';
}

void rom_image_fix_checksum(std::vector<uint8_t>* image, int location) {
  std::vector<uint8_t>& img = *image;
  // These placeholders add 510 to the sum, as the final four bytes will: a byte and its inverse
  // make 255, twice. Checksum 0x1234 with complement 0xEDCB stores CB ED 34 12, also 510, so the
  // sum still holds after the fields are filled in.
  img[location + 0x1C] = 0xFF;
  img[location + 0x1D] = 0xFF;
  img[location + 0x1E] = 0x00;
  img[location + 0x1F] = 0x00;
  uint32_t sum = 0;
  for (uint8_t b : img) sum += b;
  uint16_t checksum = static_cast<uint16_t>(sum);
  uint16_t complement = checksum ^ 0xFFFF;
  img[location + 0x1C] = complement & 0xFF;
  img[location + 0x1D] = complement >> 8;
  img[location + 0x1E] = checksum & 0xFF;
  img[location + 0x1F] = checksum >> 8;
}

void rom_image_write_header(std::vector<uint8_t>* image, int location, const RomHeaderSpec& spec) {
  std::vector<uint8_t>& img = *image;
  const size_t loc = static_cast<size_t>(location);
  // A short image grows with zeros to the end of the header; a longer one keeps its size.
  if (img.size() < loc + 0x40) img.resize(loc + 0x40);
  put_text(image, loc, spec.title, 21);
  // This must follow the title, whose padding has just filled the same byte.
  if (spec.title_ends_in_nul) img[loc + 0x14] = 0;
  img[loc + 0x15] = spec.map_mode;
  img[loc + 0x16] = spec.cart_type;
  img[loc + 0x17] = spec.rom_size_code;
  img[loc + 0x18] = spec.ram_size_code;
  img[loc + 0x19] = spec.region;
  img[loc + 0x1A] = spec.maker;
  img[loc + 0x1B] = spec.version;
  img[loc + 0x3C] = spec.reset_vector & 0xFF;
  img[loc + 0x3D] = spec.reset_vector >> 8;
  // The extended fields lie in the 16 bytes before the header, so location must be at least 0x10.
  if (spec.maker == 0x33) {
    put_text(image, loc - 0x10, spec.maker_code, 2);
    put_text(image, loc - 0x0E, spec.game_code, 4);
    img[loc - 0x04] = spec.flash_size_code;
    img[loc - 0x03] = spec.expansion_ram_code;
    img[loc - 0x02] = spec.special_version;
  }
  if (spec.maker == 0x33 || spec.title_ends_in_nul) img[loc - 0x01] = spec.chip_subtype;
  // The vector's low 15 bits index the 32 KiB bank that holds the header: 0x8000 leads to offset 0
  // for a header at 0x7FC0 and to 0x8000 for one at 0xFFC0. The opcode is stored before the
  // checksum so that it is counted.
  const size_t opcode_at = loc + (spec.reset_vector & 0x7FFF) - 0x7FC0;
  if (opcode_at < img.size()) img[opcode_at] = spec.first_opcode;
  if (spec.valid_checksum) {
    rom_image_fix_checksum(image, location);
  } else {
    // Both fields hold 0x1234, and their sum 0x2468 is not the 0xFFFF of a valid pair.
    img[loc + 0x1C] = 0x34;
    img[loc + 0x1D] = 0x12;
    img[loc + 0x1E] = 0x34;
    img[loc + 0x1F] = 0x12;
  }
}

void rom_image_write_garbage(std::vector<uint8_t>* image, int location, uint32_t seed) {
  uint32_t x = seed * 747796405u + 2891336453u;
  for (int i = 0; i < 0x40; i++) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    (*image)[location + i] = static_cast<uint8_t>(x >> 7);
  }
}

// A header left at the default ROM size declares the image's own (the loader warns about an
// image shorter than its header declares by half or more, or by a part of a 32 KiB bank).
static void declare_own_size(RomHeaderSpec* spec, size_t size) {
  if (spec->rom_size_code != RomHeaderSpec{}.rom_size_code) return;
  // Finds the smallest power of two in KiB that holds the image: 0x8000 bytes give code 5, 0x8001
  // give 6.
  uint8_t code = 0;
  while ((size_t{1024} << code) < size) code++;
  spec->rom_size_code = code;
}

std::vector<uint8_t> make_lorom(size_t size, RomHeaderSpec spec) {
  declare_own_size(&spec, size);
  std::vector<uint8_t> image = rom_image_body(size);
  rom_image_write_header(&image, kLoRomHeader, spec);
  return image;
}

std::vector<uint8_t> make_hirom(size_t size, RomHeaderSpec spec) {
  // An explicit 0x20 looks the same as the default and becomes 0x21 too.
  if (spec.map_mode == RomHeaderSpec{}.map_mode) spec.map_mode = 0x21;
  declare_own_size(&spec, size);
  std::vector<uint8_t> image = rom_image_body(size);
  rom_image_write_header(&image, kHiRomHeader, spec);
  return image;
}

std::vector<uint8_t> make_hirom_with_junk(size_t size, RomHeaderSpec spec, uint32_t seed) {
  std::vector<uint8_t> image = make_hirom(size, spec);
  rom_image_write_garbage(&image, kLoRomHeader, seed);
  rom_image_fix_checksum(&image, kHiRomHeader);
  return image;
}

std::vector<uint8_t> with_copier_header(const std::vector<uint8_t>& image) {
  // File offsets move up by 512: a header at 0x7FC0 is then found at 0x81C0.
  std::vector<uint8_t> out(512 + image.size(), 0);
  std::copy(image.begin(), image.end(), out.begin() + 512);
  return out;
}
