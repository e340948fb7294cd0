// runtime/diagnostics/state_dump.cpp
//
// Developer output, written in place with stdio. The outputs come in a fixed order and each is
// independent: a file that cannot be written is reported and the dump goes on, so one missing
// file never loses the others. Only the images (picture and memories) decide the result; the
// text files are best effort. Reads the published machine (g_snes, g_ppu, g_ram, g_cpu) without
// changing it.
#include "runtime/diagnostics/state_dump.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/common_cpu_infra.h"
#include "engine/cpu_state.h"
#include "runtime/diagnostics/audio_trace.h"
#include "runtime/diagnostics/ppu_dma_trace.h"
#include "snes/cart.h"
#include "snes/coprocessors/superfx.h"
#include "snes/dma.h"
#include "snes/ppu.h"
#include "snes/snes.h"

namespace {

// Saves the machine's memories, registers and traces as sibling files that share one name stem and
// differ in extension. The entry point builds the stem once; each helper adds its extension, fills
// its file and closes it. Raw images go through one writer whose result is folded into the return
// value, while the text helpers return nothing. Trace tables are first copied into a heap array
// and printed from there; if that array cannot be allocated, the file holds its header line alone.
struct DumpNames {
  std::string base;  // "<dir>/<name>" or "<name>"
  std::string path(const char* extension) const { return base + extension; }
};

FILE* open_output(const DumpNames& names, const char* extension, const char* mode) {
  const std::string path = names.path(extension);
  FILE* f = fopen(path.c_str(), mode);
  if (!f) fprintf(stderr, "state_dump: cannot open '%s'\n", path.c_str());
  return f;
}

// A whole binary image; false when it could not be created or written completely.
bool write_image(const DumpNames& names, const char* extension, const void* data, size_t length) {
  FILE* f = open_output(names, extension, "wb");
  if (!f) return false;
  bool ok = fwrite(data, 1, length, f) == length;
  // fclose comes first in the expression so that it runs even after a short write. It also flushes
  // stdio's buffer, so a full disk may show up only here.
  ok = fclose(f) == 0 && ok;
  return ok;
}

// Stores byte by byte, so the host's byte order does not matter and p needs no alignment. For
// 172086, which is 0x0002A036, the bytes are 36 A0 02 00.
void put_le32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Steps 1: the picture, 256 pixels a row. False when it is incomplete.
bool dump_picture(const DumpNames& names, const uint32_t* pixels, int pitch, int first_column, int height) {
  const size_t row_bytes = 256 * 4;
  // The rows are packed first because the source may have columns to the left and a pitch wider
  // than 1024 bytes; both picture files are then made from this copy.
  uint8_t* copy = static_cast<uint8_t*>(malloc(row_bytes * static_cast<size_t>(height)));
  if (!copy) return false;
  // pitch counts bytes but first_column counts pixels, hence the byte pointer and the factor 4:
  // column 8 starts 32 bytes into the row.
  const uint8_t* source = reinterpret_cast<const uint8_t*>(pixels) + static_cast<ptrdiff_t>(first_column) * 4;
  for (int y = 0; y < height; y++)
    memcpy(copy + row_bytes * y, source + static_cast<ptrdiff_t>(pitch) * y, row_bytes);
  bool ok = write_image(names, ".fb.bgrx", copy, row_bytes * static_cast<size_t>(height));

  if (FILE* f = open_output(names, ".fb.bmp", "wb")) {
    // Three bytes a pixel: 224 rows give 172032 bytes. A row of 768 bytes is already a multiple of
    // four, so the row padding of the BMP format is not needed.
    const uint32_t image = 768u * static_cast<uint32_t>(height);
    uint8_t header[54] = {'B', 'M'};
    put_le32(header + 2, 54 + image);
    put_le32(header + 10, 54);
    put_le32(header + 14, 40);
    put_le32(header + 18, 256);
    put_le32(header + 22, static_cast<uint32_t>(height));  // positive: rows run bottom to top
    header[26] = 1;
    header[28] = 24;
    put_le32(header + 34, image);
    fwrite(header, 1, sizeof(header), f);
    uint8_t line[768];
    for (int y = height - 1; y >= 0; y--) {
      const uint8_t* px = copy + row_bytes * y;
      for (int x = 0; x < 256; x++) memcpy(line + 3 * x, px + 4 * x, 3);  // blue, green, red
      fwrite(line, 1, sizeof(line), f);
    }
    fclose(f);
  } else {
    ok = false;
  }
  free(copy);
  return ok;
}

// The JSON is built by hand, so commas and brackets live in the format strings and a new field
// must keep them balanced.
void dump_regs(const DumpNames& names, uint32_t frame) {
  FILE* f = open_output(names, ".regs.json", "w");
  if (!f) return;
  if (const Ppu* ppu = g_ppu) {
    const PpuRegs& r = ppu->regs;
    fprintf(f, "{\n  \"frame\": %u,\n", frame);
    fprintf(f, "  \"inidisp\": %u, \"obsel\": %u, \"bgmode\": %u, \"mosaic\": %u,\n", r.inidisp,
            r.obsel, r.bgmode, r.mosaic);
    // The two tile address bytes are joined with bg12nba low: 0x22 and 0x05 give 0x0522, printed
    // as 1314.
    fprintf(f, "  \"bgsc\": [%u, %u, %u, %u], \"bg_tile_adr\": %u,\n", r.bgsc[0], r.bgsc[1],
            r.bgsc[2], r.bgsc[3], r.bg12nba | r.bg34nba << 8);
    fprintf(f, "  \"hscroll\": [%u, %u, %u, %u], \"vscroll\": [%u, %u, %u, %u],\n", r.bghofs[0],
            r.bghofs[1], r.bghofs[2], r.bghofs[3], r.bgvofs[0], r.bgvofs[1], r.bgvofs[2], r.bgvofs[3]);
    fprintf(f, "  \"m7sel\": %u, \"setini\": %u, \"m7matrix\": [%d, %d, %d, %d, %d, %d, %d, %d],\n",
            r.m7sel, r.setini, r.m7a, r.m7b, r.m7c, r.m7d, static_cast<int16_t>(r.m7x),
            static_cast<int16_t>(r.m7y), static_cast<int16_t>(r.m7hofs), static_cast<int16_t>(r.m7vofs));
    // Packs four bytes, lowest first: 0x33, 0x03, 0x33 and 0 give 0x00330333. The top byte is cast
    // before its shift because a byte promotes to int, and a set bit 7 would land in the sign bit.
    const unsigned windowsel = r.w12sel | r.w34sel << 8 | r.wobjsel << 16 | static_cast<unsigned>(r.reserved) << 24;
    fprintf(f, "  \"fixed_color\": %u, \"windowsel\": %u, \"wbgobjlog\": %u,\n", r.fixed_color,
            windowsel, r.wbglog | r.wobjlog << 8);
    fprintf(f, "  \"window\": [%u, %u, %u, %u],\n", r.wh[0], r.wh[1], r.wh[2], r.wh[3]);
    fprintf(f, "  \"tm\": %u, \"ts\": %u, \"tmw\": %u, \"tsw\": %u,\n", r.tm, r.ts, r.tmw, r.tsw);
    fprintf(f, "  \"cgwsel\": %u, \"cgadsub\": %u,\n", r.cgwsel, r.cgadsub);
    fprintf(f, "  \"hdmaen_last\": %u,\n  \"dma\": [\n", g_ostraveil_last_hdmaen);
    // Without a machine or DMA unit the array stays empty, which is still valid JSON. In the loop
    // the comma is left off after channel 7, since JSON allows none before the closing bracket.
    if (g_snes && g_snes->dma) {
      for (int ch = 0; ch < 8; ch++) {
        const DmaChannel& c = g_snes->dma->channel[ch];
        fprintf(f,
                "    {\"ch\": %d, \"mode\": %u, \"indirect\": %d, \"fromB\": %d, \"bAdr\": %u, "
                "\"aBank\": %u, \"aAdr\": %u, \"indBank\": %u, \"size\": %u, \"hdmaActive\": %d}%s\n",
                ch, c.mode, c.indirect, c.from_b, c.b_address, c.a_bank, c.a_address,
                c.indirect_bank, c.size, c.hdma_enabled, ch < 7 ? "," : "");
      }
    }
    fprintf(f, "  ]\n}\n");
  }
  fclose(f);
}

const char* kEvictedNote = "\t(ring evicted part of this frame)";

void dump_ppu_writes(const DumpNames& names, uint32_t frame) {
  FILE* f = open_output(names, ".ppuw.tsv", "w");
  if (!f) return;
  const int capacity = 65536;
  PpuWriteLogEntry* entries = static_cast<PpuWriteLogEntry*>(malloc(sizeof(PpuWriteLogEntry) * capacity));
  int32_t overflow = 0;
  // Collecting has to come before the header line, because overflow decides whether that line
  // carries the note.
  const int count = entries ? ppu_wlog_collect(frame, entries, capacity, &overflow) : 0;
  fprintf(f, "# frame\tline\taddr\tvalue\tsource%s\n", overflow ? kEvictedNote : "");
  static const char* const kSources[] = {"cpu", "dma", "hdma", "replay"};
  for (int i = 0; i < count; i++) {
    const PpuWriteLogEntry& e = entries[i];
    fprintf(f, "%u\t%d\t%04X\t%02X\t%s\n", e.frame, e.line, e.reg, e.value,
            e.source < 4 ? kSources[e.source] : "?");
  }
  free(entries);
  fclose(f);
}

void dump_dma_events(const DumpNames& names, uint32_t frame) {
  FILE* f = open_output(names, ".dma.tsv", "w");
  if (!f) return;
  const int capacity = 4096;
  PpuDmaEvent* events = static_cast<PpuDmaEvent*>(malloc(sizeof(PpuDmaEvent) * capacity));
  int evicted = 0;
  const int count = events ? ppudma_dma_collect(frame, events, capacity, &evicted) : 0;
  fprintf(f, "# frame\tline\tphase\tchannel\tdir\tsource\tbreg\tdest\tsize%s\n", evicted ? kEvictedNote : "");
  for (int i = 0; i < count; i++) {
    const PpuDmaEvent& e = events[i];
    // b_register is the low byte of a 21xx address, so 0x18 prints as 2118.
    fprintf(f, "%d\t%d\t%s\t%u\t%s\t%02X:%04X\t21%02X\t%04X\t%u\n", e.frame, e.line,
            e.raster ? "raster" : "cpu", e.channel, e.from_b ? "B2A" : "A2B", e.source_bank,
            e.source_address, e.b_register, e.dest_address, e.size);
  }
  free(events);
  fclose(f);
}

// The job rows come from the Super FX's process-wide job log, oldest first; a job still running
// has no stop time and prints clocks -1.
void dump_superfx_jobs(const DumpNames& names) {
  // Tested from left to right so that no null is followed, and before opening, so other cartridges
  // leave no file.
  if (!g_snes || !g_snes->cart || g_snes->cart->type != kCartSuperFx) return;
  FILE* f = open_output(names, ".gsu.tsv", "w");
  if (!f) return;
  fprintf(f, "# start_master\tstop_master\tclocks\tpc24\n");
  SuperFxJob* jobs = static_cast<SuperFxJob*>(malloc(sizeof(SuperFxJob) * 4096));
  // No frame is passed, so jobs from earlier frames can appear as well.
  const int count = jobs ? superfx_job_log(jobs, 4096) : 0;
  for (int i = 0; i < count; i++) {
    const SuperFxJob& j = jobs[i];
    // A stop of zero marks a job still running. Otherwise a start of 1000 and a stop of 1750 give
    // 750; the signed type is there for the -1.
    const long long clocks = j.stop_master ? static_cast<long long>(j.stop_master - j.start_master) : -1;
    fprintf(f, "%llu\t%llu\t%lld\t%06X\n", static_cast<unsigned long long>(j.start_master),
            static_cast<unsigned long long>(j.stop_master), clocks, static_cast<unsigned>(j.pc24 & 0xFFFFFF));
  }
  free(jobs);
  fclose(f);
}

void dump_apu_events(const DumpNames& names) {
  FILE* f = open_output(names, ".apu.tsv", "w");
  if (!f) return;
  fprintf(f, "# frame\tscanline\thclock\tevent\tport\tvalue\tsample\n");
  const uint32_t capacity = 65536;
  AudioTracePortEvent* events = static_cast<AudioTracePortEvent*>(malloc(sizeof(AudioTracePortEvent) * capacity));
  uint64_t oldest = 0, total = 0;
  // No frame is passed here either, so rows can come from several frames; the first column tells
  // them apart.
  const uint32_t count = events ? audio_trace_copy_port_events(0, capacity, events, &oldest, &total) : 0;
  static const char* const kEvents[] = {"cpu_wr", "spc_rd", "spc_wr", "cpu_rd", "cpu_ap"};
  for (uint32_t i = 0; i < count; i++) {
    const AudioTracePortEvent& e = events[i];
    // The names cover kinds 4 to 8: kind 6 picks kEvents[2], spc_wr. Other kinds keep their row
    // and print a question mark.
    const char* name = e.kind >= 4 && e.kind <= 8 ? kEvents[e.kind - 4] : "?";
    fprintf(f, "%u\t%u\t%u\t%s\t%u\t%02X\t%llu\n", e.frame, static_cast<unsigned>(e.beam_line),
            static_cast<unsigned>(e.beam_dot), name, e.port, e.value,
            static_cast<unsigned long long>(e.sample_position));
  }
  free(events);
  fclose(f);
}

// Values taken from the machine or cartridge fall back to 0 without one, so the object has the
// same keys in every dump. fb_height is 0 when no picture was given.
void dump_info(const DumpNames& names, uint32_t frame, int fb_height) {
  FILE* f = open_output(names, ".info.json", "w");
  if (!f) return;
  const Snes* snes = g_snes;
  const uint32_t sram_size = snes && snes->cart ? snes->cart->sram_size : 0;
  fprintf(f,
          "{\"frame\": %u, \"fb_width\": 256, \"fb_height\": %d, \"pixel_format\": \"BGRX8888\", "
          "\"source\": \"ostraveil\", \"layer_mask\": %u, \"sram_size\": %u, \"master_clock\": %llu, "
          "\"vpos\": %u, \"hpos\": %u}\n",
          frame, fb_height, g_snes_ppu_dbg_layer_mask, sram_size,
          static_cast<unsigned long long>(g_cpu.master_clock), snes ? snes->v : 0u, snes ? snes->h : 0u);
  fclose(f);
}

}  // namespace

int snes_state_dump(const char* dir, const char* name, const uint32_t* pixels, int pitch,
                    int first_column, int height, uint32_t frame) {
  DumpNames names;
  if (dir && dir[0]) names.base = std::string(dir) + "/";
  names.base += name ? name : "";
  bool complete = true;

  const bool picture = pixels && height > 0;
  // The &= operator does not short-circuit, so the right side runs even when complete is already
  // false. Rewriting it with && would skip the remaining images after the first failure.
  if (picture) complete &= dump_picture(names, pixels, pitch, first_column, height);
  complete &= write_image(names, ".wram.bin", g_ram, kSnesWramSize);
  if (const Ppu* ppu = g_ppu) {
    complete &= write_image(names, ".vram.bin", ppu->vram, sizeof(ppu->vram));
    complete &= write_image(names, ".cgram.bin", ppu->cgram, sizeof(ppu->cgram));
    // The PPU keeps its sprite memory in two fields; they are joined into one 544-byte image, 512
    // bytes and then the 32 of oam_high.
    uint8_t oam[544];
    memcpy(oam, ppu->oam, 512);
    memcpy(oam + 512, ppu->oam_high, 32);
    complete &= write_image(names, ".oam.bin", oam, sizeof(oam));
  }
  if (g_snes && g_snes->cart && g_snes->cart->sram && g_snes->cart->sram_size)
    complete &= write_image(names, ".sram.bin", g_snes->cart->sram, g_snes->cart->sram_size);
  dump_regs(names, frame);
  dump_ppu_writes(names, frame);
  dump_dma_events(names, frame);
  dump_superfx_jobs(names);
  dump_apu_events(names);
  dump_info(names, frame, picture ? height : 0);
  return complete ? 0 : -1;
}
