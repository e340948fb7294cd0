// runtime/diagnostics/framedump.cpp
//
// Developer output, not files that matter: each file is written in place with stdio, and one
// that cannot be created is skipped so that a full disk never stops the run being dumped. The
// CRC-32 is the program's one table-driven CRC (host/crc32.h).
#include "platform/env_switch.h"
#include "runtime/diagnostics/framedump.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/crc32.h"
#include "snes/ppu.h"
#include "snes/snes.h"

// Set as the last step of a successful FrameDump_Init and cleared by FrameDump_Shutdown, so a
// non-null hook means that the folder and range are ready.
FrameDumpCallback g_framedump_callback = nullptr;
char g_framedump_dir[512];
uint32_t g_framedump_start = 0;
uint32_t g_framedump_end = 0xFFFFFFFFu;
// Gates FrameDump_Present and FrameDump_Ppu; the WRAM dump ignores it.
int g_framedump_pixels = 0;
static bool s_video = false;

static bool env_is_one(const char* name) {
  const char* value = env_text(name);
  return value && strcmp(value, "1") == 0;
}

// Base 0 lets the text choose its radix: "0x10" is 16 and "010" is 8. Only an unset or empty
// variable yields the fallback; text without digits yields 0.
static uint32_t env_frame(const char* name, uint32_t fallback) {
  const char* value = env_text(name);
  if (!value || !value[0]) return fallback;
  return static_cast<uint32_t>(strtoul(value, nullptr, 0));
}

// Both ends are included: 10..10 selects one frame, and a start above the end selects none.
static bool in_range(uint32_t frame) { return frame >= g_framedump_start && frame <= g_framedump_end; }

bool FrameDump_Init(const char* dir) {
  g_framedump_pixels = env_is_one("OSTRAVEIL_FRAMEDUMP_PIXELS") ? 1 : 0;
  s_video = env_is_one("OSTRAVEIL_FRAMEDUMP_VIDEO");
  // An empty folder is the working directory; kept empty, "%s/frame_..." would name the root.
  snprintf(g_framedump_dir, sizeof(g_framedump_dir), "%s", dir && dir[0] ? dir : ".");
  g_framedump_start = env_frame("OSTRAVEIL_FRAMEDUMP_START", 0);
  g_framedump_end = env_frame("OSTRAVEIL_FRAMEDUMP_END", 0xFFFFFFFFu);
  // Every file of the dump goes into this folder; one that is not there would skip them all
  // without a word.
  struct stat info;
  // errno is saved at once because the stat call below may overwrite it.
  const int made = mkdir(g_framedump_dir, 0755) == 0 ? 0 : errno;
  // stat decides, not mkdir: a folder that already exists makes mkdir fail with EEXIST yet is
  // usable, while a plain file of that name is not.
  if (stat(g_framedump_dir, &info) != 0 || !S_ISDIR(info.st_mode)) {
    // EEXIST here means that something other than a folder holds the name, so the message reports
    // ENOTDIR instead.
    const int error = made && made != EEXIST ? made : ENOTDIR;
    fprintf(stderr, "framedump: cannot create '%s' (%s); no frames are written\n", g_framedump_dir, strerror(error));
    // The switches are already set by now. FrameDump_Present tests the pixel switch and not the
    // hook, so without this reset it would go on trying to write.
    FrameDump_Shutdown();
    return false;
  }
  g_framedump_callback = framedump_callback;
  fprintf(stderr, "framedump: writing to '%s' frames %u..%u\n", g_framedump_dir, g_framedump_start,
          g_framedump_end);
  return true;
}

void FrameDump_Shutdown() {
  g_framedump_callback = nullptr;
  g_framedump_pixels = 0;
  s_video = false;
  // With the folder empty and the range wide open again, only the null hook keeps
  // framedump_callback from running; it has no check of its own for being shut down.
  g_framedump_dir[0] = '\0';
  g_framedump_start = 0;
  g_framedump_end = 0xFFFFFFFFu;
}

// Opens "<folder>/frame_<frame><suffix>" for writing; null when it cannot be created.
static FILE* open_frame_file(uint32_t frame, const char* suffix) {
  char path[640];
  // Six digits is a minimum width: frame 42 gives frame_000042, while 1234567 keeps all seven
  // digits.
  int n = snprintf(path, sizeof(path), "%s/frame_%06u%s", g_framedump_dir, frame, suffix);
  // A cut-off path would name a different file, so it is refused.
  if (n < 0 || n >= static_cast<int>(sizeof(path))) return nullptr;
  return fopen(path, "wb");
}

static void write_frame_file(uint32_t frame, const char* suffix, const void* data, size_t length) {
  FILE* f = open_frame_file(frame, suffix);
  if (!f) return;
  fwrite(data, 1, length, f);
  fclose(f);
}

void framedump_callback(uint32_t frame, const uint8_t* wram) {
  if (!wram || !in_range(frame)) return;
  const uint32_t crc = crc32_compute(wram, kSnesWramSize);
  if (FILE* f = open_frame_file(frame, ".json")) {
    fprintf(f, "{\n  \"frame\": %u,\n  \"wram_size\": %u,\n  \"crc32_wram\": \"0x%08X\"\n}\n", frame,
            kSnesWramSize, crc);
    fclose(f);
  }
  write_frame_file(frame, "_wram.bin", wram, kSnesWramSize);
}

// Storing byte by byte gives the same file on any host byte order: 54 becomes 36 00 00 00 in hex.
static void put_le32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

void FrameDump_Present(uint32_t frame, const uint32_t* pixels, int pitch, int width, int height) {
  // The 16384 limits keep the size sums within 32 bits: the largest image is 2^30 bytes. The pitch
  // is in bytes and may exceed the row's 4 * width.
  if (!g_framedump_pixels || !pixels || width <= 0 || height <= 0 || width > 16384 ||
      height > 16384 || pitch < 4 * width || !in_range(frame))
    return;
  // For 256x224 this is 229376, making the whole file 229430 bytes with its 54 header bytes. Rows
  // of 32-bit pixels need no padding.
  const uint32_t image = 4u * static_cast<uint32_t>(width) * static_cast<uint32_t>(height);
  uint8_t header[54] = {'B', 'M'};
  put_le32(header + 2, 54 + image);
  put_le32(header + 10, 54);
  put_le32(header + 14, 40);
  put_le32(header + 18, static_cast<uint32_t>(width));
  put_le32(header + 22, static_cast<uint32_t>(-height));  // negative: rows run top to bottom
  header[26] = 1;
  header[28] = 32;
  put_le32(header + 34, image);
  FILE* f = open_frame_file(frame, ".bmp");
  if (!f) return;
  fwrite(header, 1, sizeof(header), f);
  const uint8_t* row = reinterpret_cast<const uint8_t*>(pixels);
  // Steps by the pitch but writes only width pixels, so padding at the end of a source row stays
  // out of the file.
  for (int y = 0; y < height; y++, row += pitch) fwrite(row, 4, static_cast<size_t>(width), f);
  fclose(f);
}

void FrameDump_Ppu(uint32_t frame, const Ppu* ppu) {
  if (!ppu || !g_framedump_pixels || !s_video || !in_range(frame)) return;
  // The lengths come from sizeof on the members, so turning either array into a pointer would
  // silently shorten its dump.
  write_frame_file(frame, "_vram.bin", ppu->vram, sizeof(ppu->vram));
  write_frame_file(frame, "_cgram.bin", ppu->cgram, sizeof(ppu->cgram));
  FILE* f = open_frame_file(frame, "_ppu.json");
  if (!f) return;
  const PpuRegs& r = ppu->regs;
  // One byte per register, lowest first: 0x33, 0x02, 0x10 and 0 give 0x100233, printed as 1049139.
  // The cast keeps the shift into the top bit unsigned.
  const unsigned windowsel = r.w12sel | r.w34sel << 8 | r.wobjsel << 16 | static_cast<unsigned>(r.reserved) << 24;
  // The arguments are matched to the keys by position alone, so a new field must be added at the
  // same place in both lists.
  fprintf(f,
          "{\"frame\":%u,\"bgmode\":%u,\"bg_tile_address\":%u,\"bg_maps\":[%u,%u,%u,%u],"
          "\"hscroll\":[%u,%u,%u,%u],\"vscroll\":[%u,%u,%u,%u],\"screen_enabled\":[%u,%u],"
          "\"screen_windowed\":[%u,%u],\"cgadsub\":%u,\"cgwsel\":%u,\"fixed_color\":%u,"
          "\"windowsel\":%u,\"window_positions\":[%u,%u,%u,%u]}\n",
          frame, r.bgmode, r.bg12nba | r.bg34nba << 8, r.bgsc[0], r.bgsc[1], r.bgsc[2], r.bgsc[3],
          r.bghofs[0], r.bghofs[1], r.bghofs[2], r.bghofs[3], r.bgvofs[0], r.bgvofs[1], r.bgvofs[2],
          r.bgvofs[3], r.tm, r.ts, r.tmw, r.tsw, r.cgadsub, r.cgwsel, r.fixed_color, windowsel,
          r.wh[0], r.wh[1], r.wh[2], r.wh[3]);
  fclose(f);
}
