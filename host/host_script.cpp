// host/host_script.cpp
//
// The script is a list of entries walked one at a time. An entry first counts down the frames of
// the "wait" lines before it (its delay), then is active for its count of frames. Commands that
// take no frame of their own (until, dump, turbo, renderer, quit) act and hand over to the next
// entry within the same tick, so a script of checks does not slow the run by a frame each; the
// others hold the frame they act in, and the tick after their last frame only moves on.
//
// A dump name becomes a file name under the dump folder: names with a path separator or ".."
// are refused, so that a script cannot write outside that folder.
#include "host/host_script.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/common_cpu_infra.h"
#include "host/game_host.h"
#include "host/host_commands.h"
#include "host/host_env.h"
#include "host/host_frame.h"
#include "host/host_main.h"
#include "host/util.h"
#include "runtime/common_rtl.h"
#include "runtime/diagnostics/host_report.h"
#include "runtime/diagnostics/state_dump.h"
#include "runtime/save_slots.h"
#include "snes/ppu.h"

int g_script_controllers = 0;
bool g_script_failed = false;
bool g_script_quit = false;

namespace {

constexpr uint32_t kWramSize = 0x20000;
constexpr int kDefaultUntilTimeout = 36000;

enum : uint32_t {
  kKindLoadState = 0x80000000u,
  kKindPoke = 0x40000000u,
  kKindForcePoke = 0x20000000u,
  kKindReset = 0x10000000u,
  kKindUntil = 0x08000000u,
  kKindDump = 0x04000000u,
  kKindQuit = 0x02000000u,
  kKindToggle = 0x01000000u,  // turbo (bit 0: on) or the renderer (command 73)
  kKindFlags = 0xFF000000u,
};

struct ScriptEntry {
  uint32_t kind;  // a press: the 24-bit mask; otherwise a kind bit
  int count;      // frames active; for until the frames waited so far
  int delay;
  uint32_t address;
  uint8_t* data;
  int length;
  uint8_t width;
  uint8_t negate;
  uint16_t value;
  int timeout;
  char* text;
  int command;
};

struct ForcePoke {
  uint32_t address;
  uint8_t* data;
  int length;
};

std::vector<ScriptEntry> s_entries;
size_t s_index = 0;
int s_phase = 1;  // 1 counting the delay, 0 active
int s_counter = 0;
std::vector<ForcePoke> s_force_pokes;
int s_pending_delay = 0;

unsigned frame() { return unsigned(snes_frame_counter); }

bool parse_hex_number(const char* text, uint32_t* out) {
  if (!text || !*text) return false;
  char* end = nullptr;
  unsigned long v = strtoul(text, &end, 16);
  if (*end || !isxdigit(static_cast<unsigned char>(text[0]))) return false;
  *out = uint32_t(v);
  return true;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

int single_button(const char* name) {
  if (strncmp(name, "p1:", 3) == 0) return single_button(name + 3) & kPadPlayer1;
  if (strncmp(name, "p2:", 3) == 0) return (single_button(name + 3) & kPadPlayer1) << 12;
  if (const uint16_t bit = PadBitNamed(name)) return bit;
  fprintf(stderr, "script: unknown button '%s'\n", name);
  return 0;
}

void write_wram(uint32_t address, const uint8_t* data, int length) {
  if (!data || length <= 0 || uint64_t(address) + uint64_t(length) > kWramSize) return;
  memcpy(g_ram + address, data, size_t(length));
}

bool dump_name_ok(const char* name) {
  return !strchr(name, '/') && !strchr(name, '\\') && !strstr(name, "..");
}

void add_entry(const ScriptEntry& e) {
  ScriptEntry entry = e;
  entry.delay = s_pending_delay;
  s_pending_delay = 0;
  if (s_entries.capacity() == s_entries.size()) s_entries.reserve(s_entries.empty() ? 64 : s_entries.size() * 2);
  s_entries.push_back(entry);
}

void bad_line(const char* command, const char* line) { fprintf(stderr, "script: bad %s line: %s\n", command, line); }

// Fails the whole script at its first tick.
void fail_at_load(const char* message, const char* line) {
  fprintf(stderr, "%s: %s\n", message, line);
  g_script_failed = true;
  g_script_quit = true;
}

void parse_line(char* raw) {
  char line[256];
  snprintf(line, sizeof(line), "%s", raw);
  if (char* hash = strchr(line, '#')) *hash = 0;
  size_t n = strlen(line);
  while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r' || line[n - 1] == ' ' || line[n - 1] == '\t'))
    line[--n] = 0;
  char tokens[5][64] = {};
  int count = sscanf(line, "%63s %63s %63s %63s %63s", tokens[0], tokens[1], tokens[2], tokens[3], tokens[4]);
  if (count <= 0) return;
  const char* cmd = tokens[0];
  ScriptEntry e = {};
  e.count = 1;
  if (strcmp(cmd, "wait") == 0) {
    if (count >= 2) s_pending_delay += atoi(tokens[1]);
  } else if (strcmp(cmd, "press") == 0) {
    if (count < 2) return bad_line(cmd, line);
    int mask = ParseButtonMask(tokens[1]);
    e.kind = uint32_t(mask) & (kPadPlayer1 | kPadPlayer1 << 12);
    e.count = count >= 3 ? atoi(tokens[2]) : 1;
    if (e.kind & kPadPlayer1) g_script_controllers |= 1;
    if (e.kind & kPadPlayer1 << 12) g_script_controllers |= 2;
    add_entry(e);
  } else if (strcmp(cmd, "turbo") == 0) {
    if (count < 2 || (strcmp(tokens[1], "on") != 0 && strcmp(tokens[1], "off") != 0))
      return fail_at_load("script: expected 'turbo on' or 'turbo off'", line);
    e.kind = kKindToggle | (strcmp(tokens[1], "on") == 0 ? 1u : 0u);
    e.command = 0;
    add_entry(e);
  } else if (strcmp(cmd, "renderer") == 0) {
    if (count < 2 || strcmp(tokens[1], "toggle") != 0) return fail_at_load("script: expected 'renderer toggle'", line);
    e.kind = kKindToggle;
    e.command = kCmdToggleRenderer;
    add_entry(e);
  } else if (strcmp(cmd, "loadstate") == 0) {
    e.kind = kKindLoadState | (uint32_t(count >= 2 ? atoi(tokens[1]) : 0) & 15);
    add_entry(e);
  } else if (strcmp(cmd, "reset") == 0) {
    e.kind = kKindReset;
    add_entry(e);
  } else if (strcmp(cmd, "poke") == 0 || strcmp(cmd, "pokefor") == 0 || strcmp(cmd, "forcepoke") == 0) {
    uint32_t address = 0;
    if (count < 3 || !parse_hex_number(tokens[1], &address)) return bad_line(cmd, line);
    e.data = ParseHexBytes(address, tokens[2], &e.length);
    if (!e.data) return bad_line(cmd, line);
    e.address = address;
    if (strcmp(cmd, "forcepoke") == 0) {
      e.kind = kKindForcePoke;
    } else {
      e.kind = kKindPoke;
      if (strcmp(cmd, "pokefor") == 0 && count >= 4) e.count = atoi(tokens[3]) > 0 ? atoi(tokens[3]) : 1;
    }
    add_entry(e);
  } else if (strcmp(cmd, "until") == 0 || strcmp(cmd, "until16") == 0) {
    uint32_t address = 0, value = 0;
    e.width = cmd[5] == '1' ? 2 : 1;
    if (count < 4 || !parse_hex_number(tokens[1], &address) || !parse_hex_number(tokens[3], &value) ||
        uint64_t(address) + e.width > kWramSize || (strcmp(tokens[2], "==") != 0 && strcmp(tokens[2], "!=") != 0))
      return bad_line(cmd, line);
    e.kind = kKindUntil;
    e.address = address;
    e.negate = strcmp(tokens[2], "!=") == 0;
    e.value = uint16_t(value);
    e.timeout = count >= 5 ? atoi(tokens[4]) : kDefaultUntilTimeout;
    e.count = 0;
    add_entry(e);
  } else if (strcmp(cmd, "dump") == 0) {
    if (count < 2) return bad_line(cmd, line);
    if (!dump_name_ok(tokens[1])) {
      fprintf(stderr, "script: dump name '%s' must not contain '/', '\\' or '..'; line skipped\n", tokens[1]);
      return;
    }
    e.kind = kKindDump;
    e.text = strdup(tokens[1]);
    add_entry(e);
  } else if (strcmp(cmd, "quit") == 0) {
    e.kind = kKindQuit;
    add_entry(e);
  } else {
    fprintf(stderr, "script: unknown command '%s'\n", cmd);
  }
}

bool until_holds(const ScriptEntry& e) {
  uint16_t v = g_ram[e.address];
  if (e.width == 2) v = uint16_t(v | (g_ram[e.address + 1] << 8));
  return (v == e.value) != (e.negate != 0);
}

void start_entry(size_t index) {
  s_index = index;
  s_phase = 1;
  s_counter = index < s_entries.size() ? s_entries[index].delay : 0;
}

void dump_state(const ScriptEntry& e) {
  const char* dir = HostGetenv("DUMP_DIR");
  const bool widescreen = g_game && g_game->widescreen;
  int pitch = widescreen ? g_snes_width * 4 : 1024;
  int result = snes_state_dump(dir ? dir : "", e.text, g_my_pixels, pitch, g_ws_extra, g_snes_height, frame());
  fprintf(stderr, "script f=%u dump %s %s\n", frame(), e.text, result != 0 ? "partial" : "ok");
}

// An entry that takes no frame: acts; false when the script ends here (quit, failure) or this
// tick is used up (an until still waiting).
bool run_instant(ScriptEntry& e) {
  if (e.kind == kKindUntil) {
    if (!until_holds(e)) {
      e.count++;
      if (e.count > e.timeout) {
        fprintf(stderr, "script f=%u until %05X timed out after %d frames\n", frame(), e.address, e.count);
        g_script_failed = true;
        g_script_quit = true;
      }
      return false;
    }
    fprintf(stderr, "script f=%u until %05X ok after %d frames\n", frame(), e.address, e.count);
    return true;
  }
  if (e.kind == kKindDump) {
    dump_state(e);
    return true;
  }
  if (e.kind == kKindQuit) {
    fprintf(stderr, "script f=%u quit\n", frame());
    g_script_quit = true;
    return false;
  }
  // turbo or renderer
  if (e.command == kCmdToggleRenderer) {
    HandleCommand(kCmdToggleRenderer, true);
    fprintf(stderr, "script f=%u renderer=%s\n", frame(), (g_ppu_render_flags & kPpuRenderLayered) ? "new" : "reference");
  } else {
    g_turbo = (e.kind & 1) != 0;
    fprintf(stderr, "script f=%u turbo %s\n", frame(), g_turbo ? "on" : "off");
  }
  return true;
}

bool is_instant(uint32_t kind) {
  const uint32_t k = kind & kKindFlags;
  return k == kKindUntil || k == kKindDump || k == kKindQuit || k == kKindToggle;
}

// One frame of an active entry; its buttons.
int run_active(ScriptEntry& e) {
  if ((e.kind & kKindFlags) == 0) return int(e.kind);
  if (e.kind == kKindPoke) {
    write_wram(e.address, e.data, e.length);
  } else if (e.kind == kKindForcePoke) {
    s_force_pokes.push_back(ForcePoke{e.address, e.data, e.length});
    e.data = nullptr;  // the force-poke list owns the bytes now
  } else if (e.kind & kKindLoadState) {
    RtlSaveLoad(kRtlLoadSlot, int(e.kind & 15));
    HostAfterLoadSteps();
  } else if (e.kind == kKindReset) {
    host_report_breadcrumb("console reset");
    RtlReset(1);
    HostAfterLoadSteps();
  }
  return 0;
}

}  // namespace

int ParseButtonMask(const char* names) {
  if (!names) return 0;
  if (!strpbrk(names, "+,|")) return single_button(names);
  int mask = 0;
  const char* p = names;
  while (*p) {
    size_t n = strcspn(p, "+,|");
    if (n == 0 || n > 31) return 0;
    char part[32];
    memcpy(part, p, n);
    part[n] = 0;
    mask |= single_button(part);
    p += n;
    if (*p) p++;  // a separator at the very end is allowed
  }
  return mask;
}

uint8_t* ParseHexBytes(uint32_t address, const char* text, int* length) {
  if (!text) return nullptr;
  size_t digits = strlen(text);
  if (digits == 0 || digits % 2 != 0) return nullptr;
  size_t bytes = digits / 2;
  if (uint64_t(address) + bytes > kWramSize) return nullptr;
  uint8_t* out = static_cast<uint8_t*>(malloc(bytes));
  if (!out) return nullptr;
  for (size_t i = 0; i < bytes; i++) {
    int hi = hex_digit(text[2 * i]), lo = hex_digit(text[2 * i + 1]);
    if (hi < 0 || lo < 0) {
      free(out);
      return nullptr;
    }
    out[i] = uint8_t(hi << 4 | lo);
  }
  if (length) *length = int(bytes);
  return out;
}

void ScriptReset() {
  for (ScriptEntry& e : s_entries) {
    free(e.data);
    free(e.text);
  }
  s_entries.clear();
  for (ForcePoke& f : s_force_pokes) free(f.data);
  s_force_pokes.clear();
  s_index = 0;
  s_phase = 1;
  s_counter = 0;
  s_pending_delay = 0;
  g_script_controllers = 0;
  g_script_failed = false;
  g_script_quit = false;
}

void LoadTestScript(const char* path) {
  ScriptReset();
  uint8_t* data = nullptr;
  size_t length = 0;
  // A regular file of bounded size only: a device such as /dev/zero or a pipe would keep start-up
  // reading for ever.
  FileReadResult result = path ? ReadFileIfPresent(path, &data, &length, kTextFileMaxBytes) : kFileMissing;
  if (result != kFileRead) {
    if (result == kFileTooLarge)
      fprintf(stderr, "script: '%s' is larger than %zu bytes; not read\n", path, kTextFileMaxBytes);
    else if (result == kFileUnreadable)
      fprintf(stderr, "script: '%s' is not a regular file that can be read; not read\n", path);
    else
      fprintf(stderr, "script: cannot open '%s'\n", path ? path : "");
    return;
  }
  TextLines lines;
  TextLinesBegin(&lines, reinterpret_cast<char*>(data), length);
  while (char* line = TextLinesNextWhole(&lines, "script: ", path, nullptr))
    parse_line(line);  // a line longer than 255 characters is read as its first 255
  free(data);
  if (!s_entries.empty()) {
    fprintf(stderr, "script: loaded %d entries from '%s'\n", int(s_entries.size()), path);
    start_entry(0);
  }
}

void ScriptApplyForcePokes() {
  for (const ForcePoke& f : s_force_pokes) write_wram(f.address, f.data, f.length);
}

int TickScript() {
  ScriptApplyForcePokes();
  while (!g_script_quit && s_index < s_entries.size()) {
    ScriptEntry& e = s_entries[s_index];
    if (s_phase == 1) {
      if (s_counter > 0) {
        s_counter--;
        return 0;
      }
      s_phase = 0;
      s_counter = e.count;
    }
    if (is_instant(e.kind)) {
      if (!run_instant(e)) return 0;
      start_entry(s_index + 1);
      continue;
    }
    if (s_counter <= 0) {
      start_entry(s_index + 1);
      return 0;
    }
    s_counter--;
    return run_active(e);
  }
  return 0;
}
