// snes/coprocessors/dsp1_firmware.cpp
//
// The DSP-1 firmware: the player's 8,192-byte image (2,048 program words of 24 bits, then 1,024
// data-ROM words of 16 bits), searched for in a fixed list of places, checked for its size, read
// in whichever of the two byte orders it was dumped in, and reported. The content is the player's;
// nothing checks it beyond its size.
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "platform/env_switch.h"
#include "snes/coprocessors/dsp1.h"

namespace {

constexpr size_t kImageSize = 8192;

const char* const kCandidates[] = {"dsp1b.rom",          "dsp1.rom",          "dsp1.bin",
                                   "firmware/dsp1b.rom", "firmware/dsp1.rom", "firmware/dsp1.bin"};

void clear_after_load(Dsp1* d) {
  // The registers, status, flags and clock fields, as a reset clears them; data RAM stays.
  const uint32_t loaded = d->firmware_loaded, hle = d->hle_active;
  dsp1_reset(d);
  d->firmware_loaded = loaded;
  d->hle_active = hle;
}

}  // namespace

bool dsp1_firmware_is_little_endian(const uint8_t* b) {
  const uint32_t le = b[0] | (b[1] << 8) | (static_cast<uint32_t>(b[2]) << 16);
  const uint32_t be = (static_cast<uint32_t>(b[0]) << 16) | (b[1] << 8) | b[2];
  if (le == 0x97C000) return true;
  if (be == 0x97C000) return false;
  // The little-endian reading starts with an LD instruction, or the big-endian one does not.
  return (le >> 22) == 3 || b[0] < 0xC0;
}

int dsp1_load_firmware_file(Dsp1* d, const char* path) {
  if (!d || !path) return 0;
  FILE* f = fopen(path, "rb");
  if (!f) return 0;
  uint8_t image[kImageSize];
  size_t got = fread(image, 1, kImageSize, f);
  uint8_t extra;
  if (got == kImageSize && fread(&extra, 1, 1, f) == 1) got = kImageSize + 1;
  fclose(f);
  if (got != kImageSize) {
    fprintf(stderr, "[dsp1] %s is %u bytes, expected 8192 - ignoring\n", path, static_cast<unsigned>(got));
    return 0;
  }
  const bool little = dsp1_firmware_is_little_endian(image);
  for (int i = 0; i < 2048; i++) {
    const uint8_t* w = image + i * 3;
    d->program_rom[i] = little ? (w[0] | (w[1] << 8) | (static_cast<uint32_t>(w[2]) << 16))
                               : ((static_cast<uint32_t>(w[0]) << 16) | (w[1] << 8) | w[2]);
  }
  for (int i = 0; i < 1024; i++) {
    const uint8_t* w = image + 6144 + i * 2;
    d->data_rom[i] = static_cast<uint16_t>(little ? (w[0] | (w[1] << 8)) : ((w[0] << 8) | w[1]));
  }
  d->firmware_loaded = 1;
  clear_after_load(d);
  fprintf(stderr, "[dsp1] loaded %s (%s firmware byte order)\n", path, little ? "little-endian" : "big-endian");
  return 1;
}

int dsp1_load_firmware(Dsp1* d, const char* rom_path) {
  if (!d) return 0;
  d->firmware_loaded = 0;
  d->hle_active = 0;
  fprintf(stderr, "[dsp1] implementation=%s (build-fixed)\n", dsp1_build_implementation());
  if (const char* env = env_nonempty_text("OSTRAVEIL_DSP1_ROM"))
    if (dsp1_load_firmware_file(d, env)) return 1;
  for (const char* name : kCandidates)
    if (dsp1_load_firmware_file(d, name)) return 1;
  if (rom_path && rom_path[0] && strlen(rom_path) < 1004) {
    char dir[1024];
    size_t cut = 0;
    for (size_t i = 0; rom_path[i]; i++)
      if (rom_path[i] == '/' || rom_path[i] == '\\') cut = i + 1;
    memcpy(dir, rom_path, cut);
    for (const char* name : {"dsp1b.rom", "dsp1.rom", "dsp1.bin"}) {
      char path[1024];
      snprintf(path, sizeof path, "%.*s%s", static_cast<int>(cut), dir, name);
      if (dsp1_load_firmware_file(d, path)) return 1;
    }
  }
  clear_after_load(d);
  fprintf(stderr,
          "[dsp1] LLE build requires an 8192-byte DSP-1 firmware image. Set OSTRAVEIL_DSP1_ROM or "
          "place dsp1b.rom/dsp1.rom nearby. DSP-1 will not execute without firmware.\n");
  return 0;
}
