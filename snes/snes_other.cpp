// snes/snes_other.cpp
//
// ROM loading: header detection and scoring, the cartridge-type decision, mirroring the image up
// to a power of two and the battery RAM size. Messages go to standard output with the texts the
// launcher and the logs have always shown ("Failed to load rom: ...", "[snes_load] ...").
//
// Header sizes are computed in 64 bits: a RAM-size byte can claim up to 2^41 bytes, and a battery
// RAM above the largest real board (256 KiB) is capped with a warning on standard error.
//
// An image in which no place scores as a header is refused: the LoROM candidate's score is
// raised to 0, so without that check any file of 32 KiB ran as a cartridge, and the battery RAM
// its bytes happened to ask for was later written over the player's save.
#include "snes/snes_other.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "snes/cart.h"
#include "snes/snes.h"
#include "snes/snes_hooks.h"

namespace {

inline uint16_t read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

inline uint64_t size_code_bytes(uint8_t code) { return 1024ull << (code & 31); }

void filter_text(const uint8_t* src, int count, char* dst) {
  for (int i = 0; i < count; i++) dst[i] = src[i] >= 0x20 && src[i] <= 0x7E ? static_cast<char>(src[i]) : '.';
  dst[count] = 0;
}

int16_t score_header(const uint8_t* data, int length, const SnesRomHeader& h) {
  int score = 0;
  score += (h.speed == 2 || h.speed == 3) ? 5 : -4;
  score += (h.layout <= 3 || h.layout == 5) ? 5 : -2;
  score += (h.coprocessor <= kHeaderCoprocessorSrtc || h.coprocessor == kHeaderCoprocessorOther ||
            h.coprocessor == kHeaderCoprocessorCustom)
               ? 5
               : -2;
  score += (h.chipset <= 6 || h.chipset == 9 || h.chipset == 10) ? 5 : -2;
  score += h.region < 0x15 ? 5 : -2;
  score += (h.checksum + h.checksum_complement == 0xFFFF) ? 8 : -6;
  score += h.reset_vector >= 0x8000 ? 8 : -20;
  int64_t opcode_at = static_cast<int64_t>(h.location) + (h.reset_vector & 0x7FFF) - 0x7FC0;
  if (opcode_at < 0 || opcode_at >= length) {
    score -= 20;
  } else {
    switch (data[opcode_at]) {
      case 0x78:  // sei
      case 0x18:  // clc
        score += 6;
        break;
      case 0x4C:  // jmp
      case 0x5C:  // jml
      case 0x9C:  // stz
        score += 3;
        break;
      case 0x00:  // brk
      case 0xFF:  // sbc long,x: erased flash
      case 0xDB:  // stp
        score -= 6;
        break;
      default:
        break;
    }
  }
  return static_cast<int16_t>(score);
}

uint32_t cap_sram_size(uint64_t size) {
  if (size <= kSnesMaxSramSize) return static_cast<uint32_t>(size);
  fprintf(stderr, "[snes_load] battery RAM of %llu bytes is larger than any board; using %u bytes\n",
          static_cast<unsigned long long>(size), kSnesMaxSramSize);
  return kSnesMaxSramSize;
}

uint32_t choose_sram_size(int type, const SnesRomHeader& h) {
  const uint64_t synthetic =
      g_snes_mod_hooks.synthetic_sram_size ? g_snes_mod_hooks.synthetic_sram_size() : 0;
  uint64_t size;
  switch (type) {
    case kCartSuperFx:
      if (h.kind == 3 && h.expansion_ram_size > 1024 && h.expansion_ram_size <= 262144) {
        size = h.expansion_ram_size;
      } else if (h.ram_size > 1024) {
        size = h.ram_size;
      } else {
        size = 65536;
      }
      break;
    case kCartCx4:
      size = synthetic;
      break;
    case kCartDsp1LoRom:
    case kCartDsp1HiRom:
    case kCartSa1:
    case kCartSdd1:
      size = h.ram_size > 1024 ? h.ram_size : synthetic;
      break;
    default:
      size = h.chipset == kHeaderChipsetRom ? synthetic : h.ram_size;
      break;
  }
  return cap_sram_size(size);
}

// Fills the gap after the image by repeated mirroring: with f bytes filled and b the lowest set
// bit of f, the b bytes before f are copied to f. A 1.25 MiB image becomes 1 MiB + 0.25 + 0.25
// (a copy of the preceding quarter) + 0.5 (a copy of the preceding half).
void mirror_to_power_of_two(uint8_t* buffer, uint32_t filled, uint32_t size) {
  while (filled < size) {
    uint32_t block = filled & (~filled + 1);
    memcpy(buffer + filled, buffer + filled - block, block);
    filled += block;
  }
}

bool starts_with(const char* text, const char* prefix) { return strncmp(text, prefix, strlen(prefix)) == 0; }

}  // namespace

void readHeader(const uint8_t* data, int length, int location, SnesRomHeader* header) {
  SnesRomHeader& h = *header;
  memset(&h, 0, sizeof(h));
  h.location = location;
  h.layout_guess = location < 0x9000 ? 1 : 2;
  if (!data || location < 0x10 || static_cast<int64_t>(location) + 0x40 > length) {
    h.score = -50;
    return;
  }
  const uint8_t* p = data + location;
  filter_text(p, 21, h.title);
  h.map_mode = p[0x15];
  h.speed = h.map_mode >> 4;
  h.layout = h.map_mode & 0x0F;
  h.cart_type = p[0x16];
  h.coprocessor = SnesHeaderCoprocessor(h.cart_type >> 4);
  h.chipset = SnesHeaderChipset(h.cart_type & 0x0F);
  h.rom_size_code = p[0x17];
  h.ram_size_code = p[0x18];
  h.rom_size = size_code_bytes(h.rom_size_code);
  h.ram_size = size_code_bytes(h.ram_size_code);
  h.region = p[0x19];
  h.maker = p[0x1A];
  h.version = p[0x1B];
  h.checksum_complement = read16(p + 0x1C);
  h.checksum = read16(p + 0x1E);
  h.reset_vector = read16(p + 0x3C);
  h.kind = h.maker == 0x33 ? 3 : p[0x14] == 0 ? 2 : 1;
  if (h.kind == 3) {
    filter_text(p - 0x10, 2, h.maker_code);
    filter_text(p - 0x0E, 4, h.game_code);
    h.flash_size = size_code_bytes(p[-0x04]);
    h.expansion_ram_size = size_code_bytes(p[-0x03]);
    h.special_version = p[-0x02];
  }
  if (h.kind >= 2) h.chip_subtype = p[-0x01];
  h.pal = (h.region >= 2 && h.region <= 12) || h.region == 17;
  h.score = score_header(data, length, h);
}

int snes_pickRomHeader(const uint8_t* data, int length, SnesRomHeader candidates[4]) {
  if (!data || length < kSnesMinRomSize) return -1;
  // A candidate whose 64 header bytes the image does not reach scores -50 (readHeader).
  for (int i = 0; i < 4; i++) readHeader(data, length, kSnesHeaderLocations[i], &candidates[i]);
  if (candidates[0].score < 0) candidates[0].score = 0;
  int winner = 0;
  for (int i = 1; i < 4; i++) {
    if (candidates[i].score > candidates[winner].score) winner = i;
  }
  return winner;
}

static char s_refusal[160] = "";

const char* snes_romRefusal() { return s_refusal; }

// Keeps the reason and, with report, prints the loader's refusal line; always false.
__attribute__((format(printf, 2, 3))) static bool refuse(bool report, const char* format, ...) {
  va_list args;
  va_start(args, format);
  vsnprintf(s_refusal, sizeof(s_refusal), format, args);
  va_end(args);
  if (report) printf("Failed to load rom: %s\n", s_refusal);
  return false;
}

// Bytes of one filler value (0x00 or 0xFF) at the image's end.
static uint32_t filler_tail(const uint8_t* image, int image_length) {
  if (image_length <= 0) return 0;
  const uint8_t filler = image[image_length - 1];
  if (filler != 0x00 && filler != 0xFF) return 0;
  int at = image_length - 1;
  while (at > 0 && image[at - 1] == filler) at--;
  return static_cast<uint32_t>(image_length - at);
}

// A header declares a power of two that a whole dump may fall short of (a 3 MiB game declares
// 4 MiB), but never by half or more, and a whole dump is a whole number of 32 KiB banks: an image
// shorter than declared that breaks either rule was cut off. Unless it ends in filler over an
// eighth of its length or more: a program assembled into a smaller image than its header names
// (as homebrew often is) ends in padding, while a dump cut off ends in the middle of the game.
static bool cut_off(const uint8_t* image, int image_length, uint64_t declared) {
  const uint64_t length = static_cast<uint64_t>(image_length);
  if (length >= declared || (2 * length > declared && length % 0x8000 == 0)) return false;
  return uint64_t{filler_tail(image, image_length)} * 8 < length;
}

// The checks before the cartridge type, without a word: which refusal applies, if any, with the
// winner's index in *winner once the candidates were read.
enum ImageCheck { kImageOk, kImageTooShort, kImageTooLarge, kImageNoHeader };

static ImageCheck check_image(const uint8_t* data, int length, SnesRomHeader candidates[4], int* winner) {
  if (!data || length < kSnesMinRomSize) return kImageTooShort;
  if (length > kSnesMaxRomSize) return kImageTooLarge;
  *winner = snes_pickRomHeader(data, length, candidates);
  return candidates[*winner].score < kSnesMinHeaderScore ? kImageNoHeader : kImageOk;
}

// The loader's refusal of an image that failed check_image, printed and kept.
static bool refuse_image(ImageCheck check, const uint8_t* data, int length, const SnesRomHeader& best,
                         bool report) {
  switch (check) {
    case kImageOk:
      return true;
    case kImageTooShort:
      // The loader's own words for this one have always been these.
      snprintf(s_refusal, sizeof(s_refusal), "not a SNES ROM image: too short (%d bytes; a ROM image has at least %d)",
               data ? length : 0, kSnesMinRomSize);
      if (report) printf("Failed to load rom: rom to small (%d bytes)\n", data ? length : 0);
      return false;
    case kImageTooLarge:
      return refuse(report, "too large (%d bytes; no cartridge holds more than %d MiB of ROM)", length,
                    kSnesMaxCartridgeRom >> 20);
    case kImageNoHeader:
      return refuse(report,
                    "not a SNES ROM image: no header found (the best place, $%05X, scores %d; a header scores at least %d)",
                    best.location, best.score, kSnesMinHeaderScore);
  }
  return false;
}

bool snes_checkRomImage(const uint8_t* data, int length, bool report) {
  s_refusal[0] = 0;
  SnesRomHeader candidates[4];
  int winner = 0;
  return refuse_image(check_image(data, length, candidates, &winner), data, length, candidates[winner], report);
}

bool snes_romImageTruncated(const uint8_t* data, int length, int* image_length, uint64_t* declared) {
  SnesRomHeader candidates[4];
  int winner = 0;
  if (check_image(data, length, candidates, &winner) != kImageOk) return false;
  const int image = winner == 1 || winner == 3 ? length - kSnesCopierHeaderSize : length;
  if (image_length) *image_length = image;
  if (declared) *declared = candidates[winner].rom_size;
  const uint8_t* start = winner == 1 || winner == 3 ? data + kSnesCopierHeaderSize : data;
  return cut_off(start, image, candidates[winner].rom_size);
}

bool snes_loadRom(Snes* snes, const uint8_t* data, int length) {
  s_refusal[0] = 0;
  SnesRomHeader candidates[4];
  int winner = 0;
  if (!refuse_image(check_image(data, length, candidates, &winner), data, length, candidates[winner], true))
    return false;
  const SnesRomHeader& h = candidates[winner];
  if (winner == 1 || winner == 3) {
    data += kSnesCopierHeaderSize;
    length -= kSnesCopierHeaderSize;
  }

  int type = h.layout_guess;
  bool sdd1_board = false;
  if (h.coprocessor == kHeaderCoprocessorSuperFx) {
    type = kCartSuperFx;
  } else if (h.coprocessor == kHeaderCoprocessorSa1) {
    type = kCartSa1;
  } else if (h.coprocessor == kHeaderCoprocessorCustom) {
    if (h.chip_subtype == kHeaderChipSubtypeCx4) {
      type = kCartCx4;
    } else {
      printf("Warning! Unmodelled custom coprocessor ($FFBF sub-type %02x) \xE2\x80\x94 its register "
             "window is unbacked; expect off-rails reads.\n",
             h.chip_subtype);
    }
  } else if (h.coprocessor == kHeaderCoprocessorDsp && (h.chipset == kHeaderChipsetRomCoprocessor ||
                                                         h.chipset == kHeaderChipsetRomCoprocessorRamBattery)) {
    if (h.speed == 2 && h.layout == 0 && h.chipset == kHeaderChipsetRomCoprocessor) {
      type = kCartDsp1LoRom;
    } else if (h.speed == 3 && h.layout == 1 && h.chipset == kHeaderChipsetRomCoprocessorRamBattery &&
               strcmp(h.title, "SUPER MARIO KART     ") == 0) {
      type = kCartDsp1HiRom;
    } else {
      return refuse(true, "unsupported NEC DSP board (map=%x, cartridge type=%02x)", h.map_mode, h.chipset);
    }
  } else if (h.coprocessor == kHeaderCoprocessorSdd1 &&
             (h.chipset == kHeaderChipsetRomCoprocessor || h.chipset == kHeaderChipsetRomCoprocessorRamBattery) &&
             h.maker == 0x33) {
    sdd1_board = true;
  }
  if (sdd1_board || starts_with(h.title, "STAR OCEAN") || strcmp(h.title, "STREET FIGHTER ALPHA2") == 0 ||
      strncmp(h.title, "STREET FIGHTER ZERO2", 20) == 0) {
    type = kCartSdd1;
  }
  printf("[snes_load] name=%s coproc=%d chips=%d maker=%02x -> cartType=%d\n", h.title, h.coprocessor,
         h.chipset, h.maker, type);
  // A cut-off dump still loads (mirrored up like any image), but it will run into the missing
  // part, so the player hears about it once, here.
  if (cut_off(data, length, h.rom_size))
    fprintf(stderr,
            "[snes_load] warning: the ROM image is %d bytes, its header declares %llu bytes; the dump "
            "looks cut off and the game may fail where it reaches the missing part\n",
            length, static_cast<unsigned long long>(h.rom_size));

  uint32_t size = kSnesMinRomSize;
  while (size < static_cast<uint32_t>(length)) size <<= 1;
  uint8_t* buffer = static_cast<uint8_t*>(malloc(size));
  if (!buffer) return refuse(true, "out of memory (%u bytes)", size);
  memcpy(buffer, data, static_cast<size_t>(length));
  mirror_to_power_of_two(buffer, static_cast<uint32_t>(length), size);

  const uint32_t sram_size = choose_sram_size(type, h);
  const bool loaded = cart_load(snes->cart, type, buffer, static_cast<int>(size), static_cast<int>(sram_size));
  free(buffer);
  if (!loaded) {
    snprintf(s_refusal, sizeof(s_refusal), "out of memory for the cartridge");
    return false;
  }
  snes->cart->loaded_size = static_cast<uint32_t>(length);
  return true;
}
