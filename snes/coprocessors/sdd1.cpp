// snes/coprocessors/sdd1.cpp
//
// The S-DD1's record, registers, bank mapping and the two ways it decompresses: a DMA channel
// armed at $420B (the whole transfer is decoded at its first byte and then served byte by byte),
// or the S-CPU reading the source address of a channel it has enabled (a CPU stream). The chip has
// no clock of its own.
//
// A save state keeps the registers and the channels' counters only. Loading one drops every
// buffer and rebuilds the CPU streams from the channel registers, so nothing decoded before the
// load is served after it: a stream read partway when the state was saved starts again at its
// first byte.
#include "snes/coprocessors/sdd1.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/env_switch.h"
#include "snes/saveload.h"

namespace {

int s_debug = -1;  // OSTRAVEIL_SDD1_DEBUG, once per process
int s_mmc_map = -1;
int s_write_lines = 0, s_mmc_lines = 0, s_decomp_lines = 0, s_ch_lines = 0, s_cpu_lines = 0,
    s_cpu_decomp_lines = 0;

bool mmc_map_on() {
  if (s_mmc_map < 0) s_mmc_map = env_on("OSTRAVEIL_MMC_MAP") ? 1 : 0;
  return s_mmc_map != 0;
}

inline bool channel_enabled(const Sdd1* s, int ch) { return (s->r4800 & s->r4801 & (1u << ch)) != 0; }

void free_dma_buffer(Sdd1DmaChannel& c) {
  free(c.buffer);
  c.buffer = nullptr;
  c.buffer_length = 0;
  c.read_pos = 0;
}

void free_stream_buffer(Sdd1CpuStream& c) {
  free(c.buffer);
  c.buffer = nullptr;
  c.buffer_length = 0;
  c.read_pos = 0;
}

void trace_first16(const uint8_t* p, uint32_t n) {
  for (uint32_t i = 0; i < n && i < 16; i++) fprintf(stderr, "%02X ", p[i]);
  fprintf(stderr, "\n");
}

// The MMC offset of a 24-bit address, by address bits 21-20, for any bank; -1 outside the ROM.
int32_t mmc_linear(const Sdd1* s, uint32_t address24) {
  const uint8_t reg = s->mmc[(address24 >> 20) & 3];
  const uint32_t offset = (static_cast<uint32_t>(reg & 0xF) << 20) | (address24 & 0xFFFFF);
  if (!s->rom || offset >= s->rom_size) return -1;
  return static_cast<int32_t>(offset);
}

// An MMC-mapped read (MMC reads, stream reads, header reads), traced.
uint8_t mmc_byte(const Sdd1* s, uint32_t address24) {
  const int32_t offset = mmc_linear(s, address24);
  const uint8_t value = offset >= 0 ? s->rom[offset] : 0;
  if (sdd1_debug_on() && s_mmc_lines < 50) {
    s_mmc_lines++;
    const uint8_t reg = s->mmc[(address24 >> 20) & 3];
    fprintf(stderr,
            "[SDD1_MMC_READ] addr24=%06X -> linear_off=%06X rom_size=%u byte=%02X (r4804=%02X "
            "r4805=%02X r4806=%02X r4807=%02X)\n",
            address24 & 0xFFFFFF, ((reg & 0xFu) << 20) | (address24 & 0xFFFFF), s->rom_size,
            offset >= 0 ? value : 0xFF, s->mmc[0], s->mmc[1], s->mmc[2], s->mmc[3]);
  }
  return value;
}

// Decodes length bytes (0 = 65,536) from ROM at address24 into out; answers the final position.
uint32_t decode_from_rom(Sdd1* s, uint32_t address24, uint16_t length, uint8_t* out) {
  Sdd1Decoder d{};
  d.read = sdd1_read_from_stream;
  d.context = &d;
  d.cartridge = s;
  d.byte_ptr = address24 & 0xFFFFFF;
  d.length = length;
  sdd1_prepareDecomp(&d);
  sdd1_ol_launch(&d, out);
  return d.byte_ptr;
}

}  // namespace

bool sdd1_debug_on() {
  if (s_debug < 0) s_debug = env_present("OSTRAVEIL_SDD1_DEBUG") ? 1 : 0;
  return s_debug != 0;
}

uint8_t sdd1_read_from_stream(Sdd1Decoder* d) {
  return d->cartridge ? mmc_byte(d->cartridge, d->byte_ptr) : 0;
}

const uint8_t* sdd1_stream_span(const Sdd1* s, uint32_t address24, uint32_t* count) {
  address24 &= 0xFFFFFF;
  const uint32_t to_window_end = 0x100000u - (address24 & 0xFFFFF);
  const int32_t offset = s ? mmc_linear(s, address24) : -1;
  if (offset < 0) {
    *count = to_window_end;  // the window's offsets only grow, so the rest of it is beyond too
    return nullptr;
  }
  const uint32_t to_rom_end = s->rom_size - static_cast<uint32_t>(offset);
  *count = to_rom_end < to_window_end ? to_rom_end : to_window_end;
  return s->rom + offset;
}

Sdd1* sdd1_create(const uint8_t* rom, uint32_t rom_size, uint8_t*, uint32_t) {
  Sdd1* s = static_cast<Sdd1*>(calloc(1, sizeof(Sdd1)));
  if (!s) return nullptr;
  s->rom = rom;
  s->rom_size = rom ? rom_size : 0;
  s->mmc[0] = 0;
  s->mmc[1] = 1;
  s->mmc[2] = 2;
  s->mmc[3] = 3;
  return s;
}

void sdd1_destroy(Sdd1* s) {
  if (!s) return;
  for (int i = 0; i < 8; i++) {
    free(s->dma[i].buffer);
    free(s->stream[i].buffer);
  }
  free(s);
}

void sdd1_reset(Sdd1* s) {
  if (!s) return;
  s->r4800 = s->r4801 = 0;
  for (int i = 0; i < 4; i++) s->mmc[i] = static_cast<uint8_t>(i);
  for (int i = 0; i < 8; i++) {
    free(s->dma[i].buffer);
    free(s->stream[i].buffer);
    s->dma[i] = Sdd1DmaChannel{};
    s->stream[i] = Sdd1CpuStream{};
  }
}

void sdd1_sync() {}

uint8_t sdd1_read(Sdd1* s, uint16_t address) {
  if (!s || (address & 8)) return 0;
  switch (address & 0xF) {
    case 0: return s->r4800;
    case 1: return s->r4801;
    case 4: case 5: case 6: case 7: return s->mmc[(address & 0xF) - 4];
    default: return 0;
  }
}

void sdd1_write(Sdd1* s, uint16_t address, uint8_t value) {
  if (!s || (address & 8)) return;
  const int reg = address & 0xF;
  if ((reg == 0 || reg == 1) && sdd1_debug_on() && s_write_lines < 30) {
    s_write_lines++;
    fprintf(stderr, "[SDD1_WRITE] $480%d=$%02X (raw=$%04X)\n", reg, value, address);
  }
  switch (reg) {
    case 0:
      s->r4800 = value;
      return;
    case 1:
      s->r4801 = value;
      for (int k = 0; k < 8; k++) {
        Sdd1CpuStream& c = s->stream[k];
        if (channel_enabled(s, k)) {
          c.active = 1;
        } else if (c.active) {
          free_stream_buffer(c);
          c.active = 0;
        }
      }
      return;
    case 4: case 5: case 6: case 7:
      s->mmc[reg - 4] = value & 0x8F;
      return;
    default:
      return;
  }
}

int32_t sdd1_mmc_offset(Sdd1* s, uint32_t address24) {
  if (!s) return -1;
  if (mmc_map_on()) {
    const uint32_t a = address24 & 0xFFFFFF;
    const uint32_t page = a & 0xFFF000;
    if (page == 0xC20000 || page == 0xC2D000 || page == 0xCA6000) {
      const uint8_t reg = s->mmc[(a >> 20) & 3];
      fprintf(stderr, "[MMC_MAP] addr24=%06X off=%06X p4=%02X p5=%02X p6=%02X p7=%02X\n", a,
              ((reg & 0xFu) << 20) | (a & 0xFFFFF), s->mmc[0], s->mmc[1], s->mmc[2], s->mmc[3]);
    }
  }
  return mmc_linear(s, address24);
}

uint8_t sdd1_mmc_read(Sdd1* s, uint32_t address24) { return s ? mmc_byte(s, address24) : 0; }

int32_t sdd1_lorom_window_offset(Sdd1* s, uint8_t bank, uint16_t address) {
  if (!s || !s->rom || (bank & 0x40) || address < 0x8000) return -1;
  uint32_t b = bank & 0x7F;
  const uint8_t reg = (bank & 0x80) ? s->mmc[3] : s->mmc[1];
  if ((bank & 0x20) && (reg & 0x80)) b = bank & 0x1F;
  const uint32_t offset = (b << 15) | (address & 0x7FFF);
  return offset < s->rom_size ? static_cast<int32_t>(offset) : -1;
}

void sdd1_dma_channel_write(Sdd1* s, uint16_t address, uint8_t value) {
  if (!s || (address & 0xFF80) != 0x4300) return;
  const int ch = (address >> 4) & 7;
  Sdd1CpuStream& c = s->stream[ch];
  switch (address & 0xF) {
    case 2: c.source = (c.source & 0xFFFF00) | value; break;
    case 3: c.source = (c.source & 0xFF00FF) | (static_cast<uint32_t>(value) << 8); break;
    case 4: c.source = (c.source & 0x00FFFF) | (static_cast<uint32_t>(value) << 16); break;
    case 5: c.size = static_cast<uint16_t>((c.size & 0xFF00) | value); break;
    case 6: c.size = static_cast<uint16_t>((c.size & 0x00FF) | (value << 8)); break;
    default: return;
  }
  if (sdd1_debug_on() && s_ch_lines < 30) {
    s_ch_lines++;
    fprintf(stderr, "[SDD1_CH_WRITE] ch%d $%04X=$%02X\n", ch, address, value);
  }
}

void sdd1_dma_init(Sdd1* s, int ch, uint32_t source24, uint32_t size) {
  if (!s || ch < 0 || ch > 7 || !channel_enabled(s, ch) || !s->rom) return;
  Sdd1DmaChannel& c = s->dma[ch];
  free_dma_buffer(c);
  c.armed = 1;
  c.source = c.current = source24 & 0xFFFFFF;
  c.decompressed = 0;
  c.remaining = size ? size : 65536u;
}

// Decodes the channel's whole transfer at its first byte. False when there is no room for it:
// the channel is then disarmed, and the byte it was asked for reads 0.
static bool decode_transfer(Sdd1* s, int ch) {
  Sdd1DmaChannel& c = s->dma[ch];
  const uint32_t length = c.remaining > 65536u ? 65536u : c.remaining;
  uint8_t* buffer = static_cast<uint8_t*>(calloc(1, length));
  if (!buffer) {
    c.armed = 0;
    s->r4801 &= static_cast<uint8_t>(~(1u << ch));
    return false;
  }
  c.current = decode_from_rom(s, c.current, static_cast<uint16_t>(length), buffer);
  free(c.buffer);
  c.buffer = buffer;
  c.buffer_length = length;
  c.read_pos = 0;
  c.decompressed = 1;
  if (sdd1_debug_on() && s_decomp_lines < 10) {
    s_decomp_lines++;
    fprintf(stderr, "[SDD1_DECOMP] ch%d src=%06X size=%u decomp=%u first16: ", ch, c.source,
            c.remaining, length);
    trace_first16(buffer, length);
  }
  return true;
}

// Any byte of a transfer, served in full; the inline sdd1_dma_get_byte hands it the first (which
// decodes the whole transfer) and the last (which disarms the channel).
uint8_t sdd1_dma_edge_byte(Sdd1* s, int ch) {
  if (!sdd1_dma_active(s, ch)) return 0;
  Sdd1DmaChannel& c = s->dma[ch];
  if (!c.decompressed && !decode_transfer(s, ch)) return 0;
  const uint8_t value = c.read_pos < c.buffer_length ? c.buffer[c.read_pos++] : 0;
  if (--c.remaining == 0) {
    c.armed = 0;
    s->r4801 &= static_cast<uint8_t>(~(1u << ch));
  }
  return value;
}

const uint8_t* sdd1_dma_run(Sdd1* s, int ch, uint32_t max, uint32_t* count) {
  if (!sdd1_dma_active(s, ch) || max == 0) return nullptr;
  Sdd1DmaChannel& c = s->dma[ch];
  if (!c.decompressed && !decode_transfer(s, ch)) {
    static const uint8_t kZero = 0;  // the byte a failed decode gives
    *count = 1;
    return &kZero;
  }
  // The buffer holds the whole transfer, so it outlasts the count; a byte past it reads 0 and
  // goes singly through sdd1_dma_edge_byte.
  const uint32_t buffered = c.read_pos < c.buffer_length ? c.buffer_length - c.read_pos : 0;
  uint32_t n = max < c.remaining ? max : c.remaining;
  if (n > buffered) n = buffered;
  if (n == 0) return nullptr;
  const uint8_t* run = c.buffer + c.read_pos;
  c.read_pos += n;
  c.remaining -= n;
  if (c.remaining == 0) {
    c.armed = 0;
    s->r4801 &= static_cast<uint8_t>(~(1u << ch));
  }
  *count = n;
  return run;
}

bool sdd1_cpu_read(Sdd1* s, uint32_t address24, uint8_t* out) {
  if (!s) return false;
  address24 &= 0xFFFFFF;
  if (sdd1_debug_on() && s_cpu_lines < 20) {
    s_cpu_lines++;
    fprintf(stderr, "[SDD1_CPU_READ] addr=%06X en=$%02X r4800=$%02X r4801=$%02X\n", address24,
            s->r4800 & s->r4801, s->r4800, s->r4801);
  }
  for (int k = 0; k < 8; k++) {
    Sdd1CpuStream& c = s->stream[k];
    if (!channel_enabled(s, k) || c.source != address24) continue;
    if (!c.buffer) {
      const uint32_t length = c.size ? c.size : 65536u;
      c.buffer = static_cast<uint8_t*>(malloc(length));
      if (!c.buffer) return false;
      decode_from_rom(s, address24, c.size, c.buffer);
      c.buffer_length = length;
      c.read_pos = 0;
      if (sdd1_debug_on() && s_cpu_decomp_lines < 10) {
        s_cpu_decomp_lines++;
        fprintf(stderr, "[SDD1_CPU_DECOMP] ch%d addr=%06X size=%u first16: ", k, address24, length);
        trace_first16(c.buffer, length);
      }
    }
    if (c.read_pos >= c.buffer_length) continue;
    *out = c.buffer[c.read_pos++];
    if (c.read_pos == c.buffer_length) {
      free_stream_buffer(c);
      s->r4801 &= static_cast<uint8_t>(~(1u << k));
      c.active = 0;
    }
    return true;
  }
  return false;
}

void sdd1_saveload(Sdd1* s, SaveLoadInfo* ctx) {
  if (!s || !ctx) return;
  saveload_transfer(ctx, &s->r4800, 1);
  saveload_transfer(ctx, &s->r4801, 1);
  saveload_transfer(ctx, s->mmc, 4);
  for (Sdd1DmaChannel& c : s->dma) {
    saveload_transfer(ctx, &c.armed, 1);
    saveload_transfer(ctx, &c.source, 4);
    saveload_transfer(ctx, &c.current, 4);
    saveload_transfer(ctx, &c.remaining, 4);
    saveload_transfer(ctx, &c.decompressed, 1);
  }
  if (!saveload_loading(ctx)) return;
  // Nothing decoded before the load may be served after it.
  for (int k = 0; k < 8; k++) {
    Sdd1DmaChannel& c = s->dma[k];
    free_dma_buffer(c);
    c.source &= 0xFFFFFF;
    c.current &= 0xFFFFFF;
    // A general DMA ends inside its $420B write, so a sound state never holds a channel
    // mid-transfer; one that claims to is disarmed rather than served from a buffer it lacks.
    if (c.decompressed && c.remaining > 0) c.armed = 0;
    if (c.remaining > 65536u) c.remaining = 65536u;
    free_stream_buffer(s->stream[k]);
    s->stream[k].active = channel_enabled(s, k) ? 1 : 0;
  }
}

void sdd1_load_stream_registers(Sdd1* s, int ch, uint32_t source24, uint16_t size) {
  if (!s || ch < 0 || ch > 7) return;
  s->stream[ch].source = source24 & 0xFFFFFF;
  s->stream[ch].size = size;
}

uint32_t sdd1_dma_src_addr(Sdd1* s, int ch) { return s && ch >= 0 && ch < 8 ? s->dma[ch].source : 0; }

uint32_t sdd1_decompress_to_buf(Sdd1* s, uint32_t address24, uint32_t size, uint8_t* out,
                                uint32_t out_length) {
  if (!s || !out) return 0;
  uint32_t n = size < out_length ? size : out_length;
  if (n > 65535) n = 65535;
  if (n == 0) return 0;
  decode_from_rom(s, address24, static_cast<uint16_t>(n), out);
  return n;
}

uint32_t sdd1_test_decompress(Sdd1* s, uint32_t address24, uint32_t size, uint8_t* out,
                              uint32_t out_length) {
  if (!s || !out) return 0;
  uint32_t n = size < out_length ? size : out_length;
  if (n > 65535) n = 65535;
  if (n == 0) return 0;
  const uint32_t copy_size = n + 256;
  uint8_t* copy = static_cast<uint8_t*>(calloc(1, copy_size));
  if (!copy) return 0;
  const int32_t start = mmc_linear(s, address24);
  if (start >= 0) {
    const uint32_t available = s->rom_size - static_cast<uint32_t>(start);
    memcpy(copy, s->rom + start, available < copy_size ? available : copy_size);
  }
  // The copy carries its length: the decoder may read past it, and reads 0 there.
  sdd1_decompress(out, copy, copy_size, static_cast<uint16_t>(n));
  free(copy);
  return n;
}
