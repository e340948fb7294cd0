// engine/common_cpu_infra_wlog.cpp
//
// Two developer write logs on the guest bus's write paths. The address-range log
// (OSTRAVEIL_WLOG_ADDR="lo:hi:path") writes one line per guest write into a WRAM range, with the
// generated body or interpreter PC that made it and, under OSTRAVEIL_WLOG_STATE, the registers
// and the game's direct-page scratch; it can halt the program at a chosen write for post-mortem
// work. The scoped log (OSTRAVEIL_WLOG) records every write made while the call stack has opened
// a scope around a chosen generated body.
//
// Both are configured at their first use. While both are off the write paths pay one integer
// test (wlog_note_write in common_cpu_infra.cpp).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/common_cpu_infra.h"
#include "engine/common_cpu_infra_internal.h"
#include "engine/cpu_state.h"
#include "engine/interp_bridge.h"
#include "platform/env_switch.h"
#include "snes/snes.h"

// -1 until the first write configures it, then 0 off or 1 on.
int g_wlog_addr_state = -1;
// True only between an enter that found an open file and room for another call, and its exit.
// scope_write relies on this and does not test the file itself.
bool g_wlog_scope_active = false;

// ---------------------------------------------------------------------------------------------
// Address-range write log

static uint16_t s_wlog_lo = 0xFFFF;
// With lo above hi the starting range is empty, so no offset falls inside it until a valid setting
// is read.
static uint16_t s_wlog_hi = 0;
static FILE* s_wlog_addr_file = nullptr;
static uint64_t s_wlog_cap = 2000000;
// Counts each write inside the range, including those past the cap that produce no line.
static uint64_t s_wlog_count = 0;
static bool s_wlog_regs = false;
// -1 turns the halt test off.
static int32_t s_wlog_halt_offset = -1;
static uint32_t s_wlog_halt_min = 0;

static void wlog_addr_configure() {
  // Set to off first, so that each early return below leaves the log off and the settings are not
  // parsed again on the next write.
  g_wlog_addr_state = 0;
  const char* spec = env_text("OSTRAVEIL_WLOG_ADDR");
  if (!spec) return;
  unsigned lo = 0, hi = 0;
  char path[512] = {0};
  // Both bounds are hexadecimal and inclusive, and the path runs to the end of the line, so it may
  // contain colons. "100:1FF:out.log" logs offsets $0100 to $01FF.
  if (sscanf(spec, "%x:%x:%511[^\n]", &lo, &hi, path) != 3 || !path[0]) return;
  FILE* file = fopen(path, "w");
  if (!file) return;
  // Without buffering, each line reaches the file even if the program dies right after the write
  // being looked for.
  setvbuf(file, nullptr, _IONBF, 0);
  s_wlog_addr_file = file;
  s_wlog_lo = static_cast<uint16_t>(lo);
  s_wlog_hi = static_cast<uint16_t>(hi);
  if (const char* cap = env_text("OSTRAVEIL_WLOG_ADDR_CAP"))
    s_wlog_cap = static_cast<uint64_t>(strtol(cap, nullptr, 0));
  s_wlog_regs = env_present("OSTRAVEIL_WLOG_STATE");
  if (const char* halt = env_text("OSTRAVEIL_WLOG_ADDR_HALT")) {
    unsigned at = 0, min = 0;
    // Two hexadecimal numbers: the WRAM offset to watch and the smallest byte value that halts. If
    // either is missing, no halt is set. This is reached only when the address log itself was
    // configured.
    if (sscanf(halt, "%x:%x", &at, &min) == 2) {
      s_wlog_halt_offset = static_cast<int32_t>(at);
      s_wlog_halt_min = min;
    }
  }
  // Switched on last, once the file and range are in place.
  g_wlog_addr_state = 1;
}

// Reads for the log's register-state columns; the log must not disturb the open-bus byte.
static uint8_t wlog_peek8(uint16_t offset) {
  // Saved and put back around the read because cpu_read8 works on the live g_cpu.
  const uint8_t open_bus = g_cpu.open_bus;
  const uint8_t value = cpu_read8(&g_cpu, 0, offset);
  g_cpu.open_bus = open_bus;
  return value;
}

// Low byte first, and the second offset wraps within bank 0, so a read at $FFFF takes its high
// byte from $0000.
static uint16_t wlog_peek16(uint16_t offset) {
  return static_cast<uint16_t>(wlog_peek8(offset) |
                               (wlog_peek8(static_cast<uint16_t>(offset + 1)) << 8));
}

static void wlog_addr_line(uint8_t bank, uint16_t offset, uint32_t value, int width,
                           const char* via) {
  FILE* f = s_wlog_addr_file;
  // Two hex digits per byte: a one-byte 5 prints as 05, a two-byte 5 as 0005.
  fprintf(f, "f%-6d %02X:%04X=%0*X w%d %s%s%s", snes_frame_counter, bank, offset, 2 * width,
          value, width, g_last_vexlin_func ? g_last_vexlin_func : "?", via ? " via=" : "",
          via ? via : "");
  if (s_wlog_regs) {
    const CpuState& c = g_cpu;
    const uint16_t d = c.dp;
    // Direct-page addresses wrap at 16 bits: D=$FFF0 with $36 gives $0026.
    auto at = [d](unsigned k) { return static_cast<uint16_t>(d + k); };
    // p34 joins the byte at $36 and the word at $34 into one 24-bit value: bytes 34 12 7E print as
    // 7E1234. The argument order has to follow the column order exactly.
    fprintf(f,
            " A=%04X X=%04X Y=%04X S=%04X D=%04X DB=%02X M=%u Xf=%u IPC=%06X p34=%02X%04X "
            "p38=%04X p3C=%04X p3E=%04X p42=%02X p46=%02X p4A=%02X p4E=%02X p52=%02X p53=%02X "
            "p54=%04X p56=%02X p57=%02X",
            c.a, c.x, c.y, c.sp, c.dp, c.db, c.mf, c.xf, g_interp_wlog_pc24 & 0xFFFFFF,
            wlog_peek8(at(0x36)), wlog_peek16(at(0x34)), wlog_peek16(at(0x38)),
            wlog_peek16(at(0x3C)), wlog_peek16(at(0x3E)), wlog_peek8(at(0x42)),
            wlog_peek8(at(0x46)), wlog_peek8(at(0x4A)), wlog_peek8(at(0x4E)),
            wlog_peek8(at(0x52)), wlog_peek8(at(0x53)), wlog_peek16(at(0x54)),
            wlog_peek8(at(0x56)), wlog_peek8(at(0x57)));
  }
  fputc('\n', f);
}

[[noreturn]] static void wlog_halt(uint8_t byte, uint32_t wram_offset) {
  fprintf(stderr,
          "[wlog_addr] HALT: write of %02X to g_ram[%04lX] at frame=%d func=%s IPC=%06X -- exiting "
          "for post-mortem\n",
          byte, static_cast<unsigned long>(wram_offset), snes_frame_counter,
          g_last_vexlin_func ? g_last_vexlin_func : "?", g_interp_wlog_pc24 & 0xFFFFFF);
  // The hook is optional, so it is tested before the call.
  if (g_interp_recent_dump_hook) g_interp_recent_dump_hook(512, stderr);
  // Flushes all open output streams, so the scoped log is complete on disk as well.
  fflush(nullptr);
  exit(42);
}

// Applies whether or not the write lies in the logged range, and also after the line cap is
// reached.
static void wlog_addr_check_halt(uint8_t bank, uint16_t offset, uint32_t value, int width) {
  if (s_wlog_halt_offset < 0) return;
  const int32_t first = wram_offset_of(bank, offset);
  if (first == s_wlog_halt_offset && (value & 0xFF) >= s_wlog_halt_min)
    wlog_halt(value & 0xFF, static_cast<uint32_t>(first));
  // A two-byte write is checked as two bytes. Writing $1234 tests $34 at the first offset and $12
  // at the next, so a watched odd byte is not missed.
  if (width == 2) {
    const int32_t second = wram_offset_of(bank, static_cast<uint16_t>(offset + 1));
    const uint8_t high = (value >> 8) & 0xFF;
    if (second == s_wlog_halt_offset && high >= s_wlog_halt_min)
      wlog_halt(high, static_cast<uint32_t>(second));
  }
}

static void wlog_addr_write(uint8_t bank, uint16_t offset, uint32_t value, int width,
                            const char* via) {
  if (g_wlog_addr_state < 0) wlog_addr_configure();
  if (g_wlog_addr_state == 0) return;
  // Only the 16-bit offset is compared, so the same offset matches in any bank; the bank is
  // printed on the line.
  if (offset >= s_wlog_lo && offset <= s_wlog_hi) {
    if (s_wlog_count++ < s_wlog_cap) wlog_addr_line(bank, offset, value, width, via);
  }
  // Comes after the line is written, so the write that halts the program is the last one in the
  // log.
  wlog_addr_check_halt(bank, offset, value, width);
}

// For writes that know only their WRAM offset. The offset is cut to 128 KiB and turned into a bus
// address: 0x12345 becomes 7F:2345 and 0x2345 becomes 7E:2345.
void wlog_addr_note_direct(uint32_t offset, uint8_t value, const char* via) {
  if (g_wlog_addr_state == 0) return;
  offset &= 0x1FFFF;
  const uint8_t bank = offset >= 0x10000 ? 0x7F : 0x7E;
  wlog_addr_write(bank, static_cast<uint16_t>(offset), value, 1, via);
}

// ---------------------------------------------------------------------------------------------
// Scoped write log

static bool s_scope_configured = false;
static FILE* s_scope_file = nullptr;
// Limits the calls that are recorded, not those that are entered; a scope without a write does not
// use one up.
static int s_scope_max = 3;
static int s_scope_count = 0;
static bool s_scope_open = false;
static bool s_scope_wrote = false;
static char s_scope_tag[80];
static uint16_t s_scope_a, s_scope_x, s_scope_y;
static uint8_t s_scope_m, s_scope_xf, s_scope_db, s_scope_pb;

// The flag is set before the file is opened, so a failed open is not retried and leaves the scoped
// log unavailable.
static void scope_configure() {
  if (s_scope_configured) return;
  s_scope_configured = true;
  const char* path = env_text("OSTRAVEIL_WLOG");
  if (path && path[0]) s_scope_file = fopen(path, "w");
  if (const char* max = env_text("OSTRAVEIL_WLOG_MAXCALLS")) s_scope_max = atoi(max);
}

bool wlog_scope_available() {
  scope_configure();
  return s_scope_file && s_scope_count < s_scope_max;
}

void wlog_scope_enter(const char* tag) {
  scope_configure();
  if (!s_scope_file) return;
  if (s_scope_count >= s_scope_max) {
    g_wlog_scope_active = false;
    return;
  }
  // The entry registers are kept aside because the CALL line is written only at the first write,
  // when the body may already have changed them.
  s_scope_a = g_cpu.a;
  s_scope_x = g_cpu.x;
  s_scope_y = g_cpu.y;
  s_scope_m = g_cpu.mf;
  s_scope_xf = g_cpu.xf;
  s_scope_db = g_cpu.db;
  s_scope_pb = g_cpu.pb;
  snprintf(s_scope_tag, sizeof s_scope_tag, "%s", tag ? tag : "");
  s_scope_open = true;
  s_scope_wrote = false;
  g_wlog_scope_active = true;
}

void wlog_scope_exit() {
  scope_configure();
  // An enter may have returned without opening anything, and callers still call exit, so this has
  // to be harmless.
  if (!s_scope_open) return;
  s_scope_open = false;
  g_wlog_scope_active = false;
  // A call that wrote nothing had no CALL line, so it gets no EXIT line and keeps its number free
  // for the next one.
  if (!s_scope_wrote) return;
  fprintf(s_scope_file, "# EXIT %d A=%04X X=%04X Y=%04X M=%d Xf=%d DB=%02X\n", s_scope_count,
          g_cpu.a, g_cpu.x, g_cpu.y, g_cpu.mf, g_cpu.xf, g_cpu.db);
  s_scope_count++;
  fflush(s_scope_file);
}

static void scope_write(uint8_t bank, uint16_t offset, uint32_t value, int width) {
  // The first write prints the heading, which pairs with the EXIT line through the same
  // s_scope_count.
  if (!s_scope_wrote) {
    fprintf(s_scope_file, "# CALL %d %s A=%04X X=%04X Y=%04X M=%d Xf=%d DB=%02X PB=%02X\n",
            s_scope_count, s_scope_tag, s_scope_a, s_scope_x, s_scope_y, s_scope_m, s_scope_xf,
            s_scope_db, s_scope_pb);
    s_scope_wrote = true;
  }
  fprintf(s_scope_file, "%02X:%04X=%0*X w%d\n", bank, offset, 2 * width, value, width);
}

void wlog_write_slow(uint8_t bank, uint16_t offset, uint32_t value, int width) {
  // The scoped line goes first, because the address log may halt the program and not return.
  if (g_wlog_scope_active) scope_write(bank, offset, value, width);
  // A state of -1 passes this test on purpose: the call is what configures the address log.
  if (g_wlog_addr_state != 0) wlog_addr_write(bank, offset, value, width, nullptr);
}

// Returns both logs to their unconfigured state, so the next use reads the environment again. The
// call stack's g_wlog_aot_slot is not touched; a later pop of that slot calls wlog_scope_exit,
// which finds no open scope and returns.
void wlog_reset_for_tests() {
  if (s_wlog_addr_file) fclose(s_wlog_addr_file);
  s_wlog_addr_file = nullptr;
  g_wlog_addr_state = -1;
  s_wlog_lo = 0xFFFF;
  s_wlog_hi = 0;
  s_wlog_cap = 2000000;
  s_wlog_count = 0;
  s_wlog_regs = false;
  s_wlog_halt_offset = -1;
  s_wlog_halt_min = 0;
  if (s_scope_file) fclose(s_scope_file);
  s_scope_file = nullptr;
  s_scope_configured = false;
  s_scope_max = 3;
  s_scope_count = 0;
  s_scope_open = false;
  s_scope_wrote = false;
  g_wlog_scope_active = false;
}
