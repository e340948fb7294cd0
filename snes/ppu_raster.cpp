// snes/ppu_raster.cpp
//
// The raster recorder. The guest frame runs before its picture is drawn, so the PPU registers
// have long moved on by the time line 1 is rendered. For every field (beam line 225 to the next
// line 225) the recorder keeps the register block at the field's start and each register write
// made during it with its beam line; the replay puts the registers back to the start and, before
// each line is drawn, applies the writes made up to the line before. HDMAEN writes are recorded
// too and handed back to the frame driver at their line. VRAM and OAM contents are not
// recorded: the picture uses those memories as the frame left them.
//
// The palette is recorded: a program that rewrites colours from a line IRQ (or any code that
// writes CGRAM mid-frame) changes what the lines below show, and drawing every line with the
// palette the frame ended with shows most of them wrong. Each CGRAM word written is kept with
// the beam position it was written at and the word it replaced. The replay undoes the logged
// writes from the palette the guest left, newest first, which gives the palette as it stood
// when the field began (drawing HDMA's writes included, which precede them), and then applies
// each write from its position on: a write in a line's horizontal blank (H 1024 and on) shows
// from the next line, one made while the line is shown (H below 1024; column x is shown at
// H 4x) from the first column shown after it. When the replay ends every logged write is in
// place again, so the guest's palette is the one it wrote. A load that replaces the palette
// from outside the log makes the recorder forget what it logged until then.
#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "snes/ppu.h"
#include "snes/ppu_internal.h"
#include "snes/saveload.h"
#include "snes/snes.h"

namespace {

constexpr int kFieldCapacity = 4096;
// 32 whole palettes a field; a program that rewrites 16 colours on every line needs 3,600.
constexpr int kCgramCapacity = 8192;
constexpr int kFirstHblankDot = 1024;

struct PpuRasterEntry {
  int16_t line;  // from the field's start: beam 225..261 -> 0..36, beam 0..224 -> 37..261
  uint16_t reg;
  uint8_t value;
};

struct PpuRasterCgramWrite {
  int16_t line;  // numbered as the entries
  uint16_t h;    // beam H, master clocks into the line
  uint8_t index;
  uint16_t before, after;
};

struct PpuRasterField {
  PpuRegs start;
  uint32_t latches;  // scroll latch, horizontal scroll latch, Mode 7 latch, last HDMAEN
  int32_t count;
  uint32_t dropped;
  PpuRasterEntry entries[kFieldCapacity];
  int32_t cgram_count;
  uint32_t cgram_dropped;
  PpuRasterCgramWrite cgram[kCgramCapacity];
};

struct OamPort {
  uint8_t address, high_table, second_write, buffer;
};

}  // namespace

static PpuRasterField s_field[2];
static int s_raster_cur = 0;
static bool s_raster_armed = false;
static bool s_raster_have_completed = false;
static bool s_raster_rendering = false;
static const PpuRasterField* s_raster_render = nullptr;
static int s_raster_next = 0;
static bool s_raster_hdmaen_pending = false;
static uint8_t s_raster_hdmaen = 0;
static OamPort s_raster_port;
static bool s_raster_overflow_reported = false;
// The palette replay of the draw in progress: on only when both logs it needs are whole.
static Ppu* s_cgram_ppu = nullptr;
static int s_cgram_next = 0;
static bool s_cgram_overflow_reported = false;

static void start_field(PpuRasterField& field, const Ppu* ppu) {
  field.start = ppu->regs;
  field.latches = static_cast<uint32_t>(ppu->scroll_latch) |
                  static_cast<uint32_t>(ppu->hscroll_latch) << 8 |
                  static_cast<uint32_t>(ppu->m7_latch) << 16 |
                  static_cast<uint32_t>(g_ostraveil_last_hdmaen) << 24;
  field.count = 0;
  field.dropped = 0;
  field.cgram_count = 0;
  field.cgram_dropped = 0;
}

static int16_t field_line(uint16_t beam_line) {
  return static_cast<int16_t>(beam_line >= 225 ? beam_line - 225 : beam_line + 37);
}

static void put_cgram(Ppu* ppu, uint8_t index, uint16_t value) {
  ppu->cgram[index] = value;
  ppu->cgram_lanes_valid = 0;
}

// The field that was recorded after the one being drawn, if any: its writes came later.
static const PpuRasterField* live_field_after_render() {
  return s_raster_have_completed ? &s_field[s_raster_cur] : nullptr;
}

// Every logged write in place again, the later field's last.
static void cgram_replay_end() {
  Ppu* ppu = s_cgram_ppu;
  if (!ppu) return;
  const PpuRasterField& field = *s_raster_render;
  for (; s_cgram_next < field.cgram_count; s_cgram_next++)
    put_cgram(ppu, field.cgram[s_cgram_next].index, field.cgram[s_cgram_next].after);
  if (const PpuRasterField* live = live_field_after_render()) {
    for (int i = 0; i < live->cgram_count; i++)
      put_cgram(ppu, live->cgram[i].index, live->cgram[i].after);
  }
  s_cgram_ppu = nullptr;
}

void ppu_rasterReset() {
  s_raster_armed = false;
  s_raster_have_completed = false;
  s_raster_rendering = false;
  s_raster_render = nullptr;
  s_raster_next = 0;
  s_raster_hdmaen_pending = false;
  s_raster_overflow_reported = false;
  s_cgram_ppu = nullptr;
  s_cgram_overflow_reported = false;
}

void ppu_rasterBegin(Ppu* ppu) {
  cgram_replay_end();
  s_raster_rendering = false;
  if (s_raster_armed) return;
  s_raster_armed = true;
  s_raster_cur = 0;
  s_raster_have_completed = false;
  start_field(s_field[0], ppu);
}

void ppu_rasterFieldBoundary() {
  Snes* snes = ppu_bound_machine();
  if (!snes || !snes->ppu || !s_raster_armed) return;
  cgram_replay_end();
  s_raster_rendering = false;
  s_raster_have_completed = true;
  s_raster_cur ^= 1;
  start_field(s_field[s_raster_cur], snes->ppu);
}

static bool is_recorded_register(uint16_t reg) {
  if (reg == 0x420C) return true;
  if (reg < 0x2100 || reg > 0x2133) return false;
  // Memory ports and their address registers: the picture uses the memories as the frame left
  // them, so replaying these would only move the ports.
  switch (reg) {
    case 0x2104: case 0x2115: case 0x2116: case 0x2117:
    case 0x2118: case 0x2119: case 0x2121: case 0x2122:
      return false;
    default:
      return true;
  }
}

static void report_overflow_once() {
  if (s_raster_overflow_reported) return;
  s_raster_overflow_reported = true;
  fprintf(stderr, "[ppu] raster field holds %d register writes; later writes of a field are "
                  "dropped from the replay\n", kFieldCapacity);
}

void ppu_rasterRecord(uint16_t reg, uint16_t beam_line, uint8_t value) {
  if (!s_raster_armed || s_raster_rendering || g_ppu_wlog_src == 3) return;
  if (!is_recorded_register(reg)) return;
  PpuRasterField& field = s_field[s_raster_cur];
  if (field.count == kFieldCapacity) {
    field.dropped++;
    report_overflow_once();
    return;
  }
  PpuRasterEntry& e = field.entries[field.count++];
  e.line = field_line(beam_line);
  e.reg = reg;
  e.value = value;
}

void ppu_rasterRecordCgram(uint8_t index, uint16_t before, uint16_t after) {
  if (!s_raster_armed || s_raster_rendering || g_ppu_wlog_src == 3) return;
  const Snes* snes = ppu_bound_machine();
  if (!snes) return;
  PpuRasterField& field = s_field[s_raster_cur];
  if (field.cgram_count == kCgramCapacity) {
    field.cgram_dropped++;
    if (!s_cgram_overflow_reported) {
      s_cgram_overflow_reported = true;
      fprintf(stderr, "[ppu] raster field holds %d palette writes; a field with more is drawn "
                      "with the palette it ended with\n", kCgramCapacity);
    }
    return;
  }
  PpuRasterCgramWrite& w = field.cgram[field.cgram_count++];
  w.line = field_line(snes->v);
  w.h = snes->h;
  w.index = index;
  w.before = before;
  w.after = after;
}

void ppu_rasterPaletteReplaced() {
  // What was logged led to a palette that is no longer there; undoing it would mix the two.
  s_field[0].cgram_count = s_field[1].cgram_count = 0;
  s_field[0].cgram_dropped = s_field[1].cgram_dropped = 0;
  s_cgram_ppu = nullptr;
}

static void cgram_replay_begin(Ppu* ppu) {
  const PpuRasterField* live = live_field_after_render();
  if (s_raster_render->cgram_dropped || (live && live->cgram_dropped)) return;
  if (live) {
    for (int i = live->cgram_count - 1; i >= 0; i--)
      put_cgram(ppu, live->cgram[i].index, live->cgram[i].before);
  }
  for (int i = s_raster_render->cgram_count - 1; i >= 0; i--)
    put_cgram(ppu, s_raster_render->cgram[i].index, s_raster_render->cgram[i].before);
  s_cgram_ppu = ppu;
  s_cgram_next = 0;
}

// Screen column from which a write shows on its own line; 256 and more: from the next line.
static int cgram_column(const PpuRasterCgramWrite& w) { return (w.h + 3) / 4; }

int ppu_rasterCgramColumn(Ppu* ppu, int line, int column) {
  if (ppu != s_cgram_ppu || line < 1 || line > 224) return INT_MAX;
  const PpuRasterField& field = *s_raster_render;
  const int16_t target = field_line(static_cast<uint16_t>(line));
  while (s_cgram_next < field.cgram_count) {
    const PpuRasterCgramWrite& w = field.cgram[s_cgram_next];
    const int at = cgram_column(w);
    if (w.line != target || at >= kFirstHblankDot / 4) return INT_MAX;
    if (at > column) return at;
    put_cgram(ppu, w.index, w.after);
    s_cgram_next++;
  }
  return INT_MAX;
}

static void save_oam_port(const Ppu* ppu) {
  s_raster_port = {ppu->oam_address, ppu->oam_high_table, ppu->oam_second_write, ppu->oam_buffer};
}

void ppu_rasterRenderBegin(Ppu* ppu) {
  if (!s_raster_armed) return;
  cgram_replay_end();  // a replay begun again undoes the log once
  s_raster_render = s_raster_have_completed ? &s_field[s_raster_cur ^ 1] : &s_field[s_raster_cur];
  s_raster_next = 0;
  s_raster_hdmaen_pending = false;
  s_raster_rendering = true;
  save_oam_port(ppu);
  ppu->regs = s_raster_render->start;
  ppu->scroll_latch = s_raster_render->latches & 0xFF;
  ppu->hscroll_latch = (s_raster_render->latches >> 8) & 0xFF;
  ppu->m7_latch = (s_raster_render->latches >> 16) & 0xFF;
  cgram_replay_begin(ppu);
}

static void replay_write(Ppu* ppu, const PpuRasterEntry& e) {
  const uint8_t saved = g_ppu_wlog_src;
  g_ppu_wlog_src = 3;
  ppu_write(ppu, e.reg & 0xFF, e.value);
  g_ppu_wlog_src = saved;
}

void ppu_rasterApplyLine(Ppu* ppu, int line) {
  if (!s_raster_armed || !s_raster_render || line < 0) return;
  const int target = line < 225 ? line + 37 : line - 225;
  const PpuRasterField& field = *s_raster_render;
  while (s_raster_next < field.count && field.entries[s_raster_next].line <= target) {
    const PpuRasterEntry& e = field.entries[s_raster_next++];
    if (e.reg == 0x420C) {
      s_raster_hdmaen_pending = true;
      s_raster_hdmaen = e.value;
    } else {
      replay_write(ppu, e);
    }
  }
  // Palette writes up to the end of this line, those made while it was shown included when the
  // line was not drawn.
  if (ppu == s_cgram_ppu) {
    while (s_cgram_next < field.cgram_count && field.cgram[s_cgram_next].line <= target) {
      const PpuRasterCgramWrite& w = field.cgram[s_cgram_next++];
      put_cgram(ppu, w.index, w.after);
    }
  }
}

int ppu_rasterHdmaenAtLine0(uint8_t* out) {
  if (!s_raster_armed || !s_raster_rendering || !s_raster_render) return 0;
  const PpuRasterField& field = *s_raster_render;
  uint8_t value = static_cast<uint8_t>(field.latches >> 24);
  for (int i = 0; i < field.count && field.entries[i].line < field_line(0); i++) {
    if (field.entries[i].reg == 0x420C) value = field.entries[i].value;
  }
  if (out) *out = value;
  return 1;
}

int ppu_rasterTakeHdmaen(uint8_t* out) {
  if (!s_raster_hdmaen_pending) return 0;
  s_raster_hdmaen_pending = false;
  if (out) *out = s_raster_hdmaen;
  return 1;
}

void ppu_rasterRenderEnd(Ppu* ppu) {
  if (!s_raster_armed || !s_raster_rendering) return;
  s_raster_rendering = false;
  cgram_replay_end();
  // The drawn field's writes that no line of the picture reads (those of its last line, 224)
  // still belong to the registers the guest left: dropped here, they would be lost for good,
  // since the next field starts from the registers as this replay leaves them.
  const PpuRasterField& drawn = *s_raster_render;
  for (; s_raster_next < drawn.count; s_raster_next++) {
    if (drawn.entries[s_raster_next].reg != 0x420C) replay_write(ppu, drawn.entries[s_raster_next]);
  }
  if (s_raster_have_completed) {
    // The guest has already run into the next field; its writes so far bring the registers
    // back towards the live state.
    const PpuRasterField& live = s_field[s_raster_cur];
    for (int i = 0; i < live.count; i++) {
      if (live.entries[i].reg != 0x420C) replay_write(ppu, live.entries[i]);
    }
  }
  ppu->oam_address = s_raster_port.address;
  ppu->oam_high_table = s_raster_port.high_table ? 1 : 0;
  ppu->oam_second_write = s_raster_port.second_write ? 1 : 0;
  ppu->oam_buffer = s_raster_port.buffer;
}

uint32_t ppu_rasterDropped(int completed) {
  return s_field[completed ? s_raster_cur ^ 1 : s_raster_cur].dropped;
}

// ---------------------------------------------------------------------------------------------
// Save state
//
//   0 armed (0/1)   1-3 zero
//   then the recording field:
//     64 register bytes at the field's start, u32 latches, u32 dropped, u32 palette writes
//     dropped, u16 entries, u16 palette writes (the field's header, 80 bytes);
//     the entries, 6 bytes each: s16 line, u16 register, value, zero;
//     the palette writes, 10 bytes each: s16 line, u16 H, index, zero, u16 before, u16 after.
// States are taken between frames, after the picture was drawn: the recording field then began at
// the last line 225, with the registers as the guest had them before that picture was drawn, and
// holds the few writes made after it. The next picture is drawn from it. The completed field the
// last picture was drawn from is not saved: it would make every state as large as the frame's
// raster effects, and a loaded machine draws no picture before it has run a frame. A recorder that
// is not armed saves an empty field.

namespace {

constexpr size_t kFieldHeaderSize = 80;
constexpr size_t kEntrySize = 6;
constexpr size_t kCgramWriteSize = 10;

// A field of the stream: its header, then its entries and palette writes, whose counts the
// header gives. The counts are capped at the field's room, the same way in every direction, so
// a check walks exactly the bytes a load reads.
void saveload_field(SaveLoadInfo* ctx, PpuRasterField* field, bool present) {
  uint8_t header[kFieldHeaderSize] = {};
  if (present) {
    memcpy(header, &field->start, sizeof(PpuRegs));
    saveload_put<uint32_t>(header, 64, field->latches);
    saveload_put<uint32_t>(header, 68, field->dropped);
    saveload_put<uint32_t>(header, 72, field->cgram_dropped);
    saveload_put<uint16_t>(header, 76, static_cast<uint16_t>(field->count));
    saveload_put<uint16_t>(header, 78, static_cast<uint16_t>(field->cgram_count));
  }
  // A checking stream moves no bytes: it reads the counts ahead of its position.
  if (ctx->direction == kSaveLoadCheck && !(ctx->peek && ctx->peek(ctx, 0, header, sizeof header)))
    memset(header, 0, sizeof header);
  saveload_transfer(ctx, header, sizeof header);
  const int count = std::min<int>(saveload_get<uint16_t>(header, 76), kFieldCapacity);
  const int cgram_count = std::min<int>(saveload_get<uint16_t>(header, 78), kCgramCapacity);
  const bool loading = saveload_loading(ctx);
  if (loading) {
    memcpy(&field->start, header, sizeof(PpuRegs));
    field->latches = saveload_get<uint32_t>(header, 64);
    field->dropped = saveload_get<uint32_t>(header, 68);
    field->cgram_dropped = saveload_get<uint32_t>(header, 72);
    field->count = count;
    field->cgram_count = cgram_count;
  }
  for (int i = 0; i < count; i++) {
    uint8_t b[kEntrySize] = {};
    PpuRasterEntry& e = field->entries[i];
    if (!loading) {
      saveload_put<int16_t>(b, 0, e.line);
      saveload_put<uint16_t>(b, 2, e.reg);
      b[4] = e.value;
    }
    saveload_transfer(ctx, b, sizeof b);
    if (loading) {
      // Lines outside a field's 262 would be applied at no line or all at once.
      const int16_t line = saveload_get<int16_t>(b, 0);
      e.line = line < 0 ? 0 : line > 261 ? 261 : line;
      e.reg = saveload_get<uint16_t>(b, 2);
      e.value = b[4];
    }
  }
  for (int i = 0; i < cgram_count; i++) {
    uint8_t b[kCgramWriteSize] = {};
    PpuRasterCgramWrite& w = field->cgram[i];
    if (!loading) {
      saveload_put<int16_t>(b, 0, w.line);
      saveload_put<uint16_t>(b, 2, w.h);
      b[4] = w.index;
      saveload_put<uint16_t>(b, 6, w.before);
      saveload_put<uint16_t>(b, 8, w.after);
    }
    saveload_transfer(ctx, b, sizeof b);
    if (loading) {
      const int16_t line = saveload_get<int16_t>(b, 0);
      w.line = line < 0 ? 0 : line > 261 ? 261 : line;
      w.h = saveload_get<uint16_t>(b, 2);
      w.index = b[4];
      w.before = saveload_get<uint16_t>(b, 6) & 0x7FFF;
      w.after = saveload_get<uint16_t>(b, 8) & 0x7FFF;
    }
  }
}

}  // namespace

void ppu_raster_saveload(SaveLoadInfo* ctx) {
  if (!ctx) return;
  uint8_t flags[4] = {static_cast<uint8_t>(s_raster_armed ? 1 : 0), 0, 0, 0};
  saveload_transfer(ctx, flags, sizeof flags);
  const bool loading = saveload_loading(ctx);
  // A check reads the counts into a field of its own, never into the live ones.
  static PpuRasterField s_check_field;
  PpuRasterField* recording = loading                              ? &s_field[0]
                              : ctx->direction == kSaveLoadCheck ? &s_check_field
                                                                 : &s_field[s_raster_cur];
  saveload_field(ctx, recording, flags[0] != 0);
  if (!loading) return;
  s_raster_armed = flags[0] & 1;
  s_raster_cur = 0;
  s_raster_have_completed = false;
  s_raster_rendering = false;
  s_raster_render = nullptr;
  s_raster_next = 0;
  s_raster_hdmaen_pending = false;
  s_cgram_ppu = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Debug dump

namespace {

// Appends like snprintf into a fixed room and remembers how much of it is used.
struct Room {
  char* buffer;
  size_t room;
  size_t used;

  void add(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    if (used + 1 >= room) return;
    va_list args;
    va_start(args, format);
    const int n = vsnprintf(buffer + used, room - used, format, args);
    va_end(args);
    if (n < 0) return;
    used += static_cast<size_t>(n) < room - used ? static_cast<size_t>(n) : room - used - 1;
  }
};

}  // namespace

static size_t dump_field(char* buffer, size_t room, const char* name, const PpuRasterField& f) {
  if (room == 0) return 0;
  Room out{buffer, room, 0};
  out.add("\"%s\":{\"count\":%d,\"dropped\":%u,\"base\":{\"inidisp\":\"0x%02X\",\"tm\":\"0x%02X\","
          "\"tmw\":\"0x%02X\",\"cgadsub\":\"0x%02X\",\"bg1h\":%u,\"bg1v\":%u},\"entries\":[",
          name, f.count, f.dropped, f.start.inidisp, f.start.tm, f.start.tmw, f.start.cgadsub,
          f.start.bghofs[0], f.start.bgvofs[0]);
  for (int i = 0; i < f.count && out.used + 64 < room; i++) {
    const PpuRasterEntry& e = f.entries[i];
    const unsigned beam = e.line < 37 ? e.line + 225 : e.line - 37;
    out.add("%s{\"l\":%u,\"r\":\"0x%04X\",\"v\":\"0x%02X\"}", i ? "," : "", beam, e.reg, e.value);
  }
  out.add("]}");
  return out.used;
}

int ppu_rasterDebugDump(char* buffer, size_t size) {
  if (!buffer || size == 0) return 0;
  Room out{buffer, size, 0};
  out.add("{\"armed\":%d,\"have_completed\":%d,", s_raster_armed ? 1 : 0,
          s_raster_have_completed ? 1 : 0);
  if (size - out.used < 264) return static_cast<int>(out.used);
  const size_t remaining = size - out.used;
  out.used += dump_field(buffer + out.used, remaining / 2 - 4, "completed",
                         s_field[s_raster_cur ^ 1]);
  out.add(",");
  out.used += dump_field(buffer + out.used, size - out.used - 2, "recording",
                         s_field[s_raster_cur]);
  out.add("}");
  return static_cast<int>(out.used);
}
