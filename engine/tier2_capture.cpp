// engine/tier2_capture.cpp
//
// Coverage capture records which guest code the engine had to interpret, so that a later build
// can translate more of it ahead of time. This file decides whether capture is on, names each
// capture and its files, stamps every file with the capture's identity, owns the append-only
// journal and the crash-safe replace of the manifest, and counts interpreted-instruction costs.
//
// Whether capture is on is decided by five inputs, strongest first: the command line, the
// environment switches, config.ini, the engine-owned mod package and the game's default. The
// setting is resolved again at every change of an input, and the word of the input that decided
// is kept for the start-up line and the mod view.
//
// The capture's files live in the coverage folder (OSTRAVEIL_COVERAGE_DIR, else the XDG data
// folder's "ostraveil-coverage"), in one folder per game title, one manifest and one journal per
// capture. The title and the identity texts come from outside the engine (the game record, a
// content variant, the program module), so every one of them is sanitised before it reaches a
// file name or a JSON text: the title's slug keeps only [0-9A-Za-z-], and a path built from it is
// checked to stay inside the coverage folder before anything is created.
//
// Everything runs on the emulation thread; nothing here locks.
#include "engine/tier2_capture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "host/sha256.h"
#include "platform/env_switch.h"
#include "platform/process.h"

int g_tier2_capture_active = 0;

// ---- Settings ----
static int s_default_enabled = 0;
static int s_selection = 0;
static int s_config = -1;
static int s_launch = -1;
static int s_exposed = 0;
static const char* s_source = "default";
static int s_initialized = 0;

static void (*s_checkpoint_hook)() = nullptr;
static const char* (*s_entry_probe)(uint32_t, uint32_t) = nullptr;
static const char* (*s_title_source)() = nullptr;

// ---- Identity ----
static char s_rom[65];
static char s_module[128] = "main";
static char s_program[65];
static char s_mapper[32] = "unknown";
static char s_build[65];
static char s_executable_digest[65];

// ---- Paths ----
constexpr size_t kPathSize = 1024;
static char s_capture_id[160];
static char s_manifest[kPathSize];
static char s_journal_path[kPathSize];
static int s_paths_ready = 0;
static int s_paths_disabled = 0;
static int s_preserve_explicit = 0;
static uint32_t s_capture_counter = 0;

// ---- Journal ----
constexpr size_t kJournalBuffer = 64 * 1024;
static FILE* s_journal = nullptr;
static char s_journal_buffer[kJournalBuffer];
static int s_journal_failed = 0;
static int s_close_registered = 0;

static uint64_t s_sequence = 0;

// ---- Instruction costs ----
struct Tier2CostSample {
  uint32_t pc;        // 24-bit
  uint8_t mx;         // M * 2 + X
  uint8_t e;
  uint8_t used;
  uint8_t processor;  // 0 the main CPU, 1 the SA-1
  uint64_t instructions;
  uint64_t cycles;
};
constexpr uint32_t kCostSlots = 131072;
constexpr int kCostProbes = 32;
static Tier2CostSample* s_costs = nullptr;
static uint64_t s_dropped_costs = 0;

// ---------------------------------------------------------------------------------------------
// Texts from outside

// The length of the well-formed UTF-8 sequence at p, or 0 when the byte there starts none.
static int utf8_sequence_length(const unsigned char* p) {
  const unsigned c = p[0];
  if (c < 0x80) return 1;
  int n;
  uint32_t cp, min;
  if ((c & 0xE0) == 0xC0) {
    n = 2, cp = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    n = 3, cp = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    n = 4, cp = c & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  for (int i = 1; i < n; i++) {  // the terminating NUL is no continuation byte, so this stops
    if ((p[i] & 0xC0) != 0x80) return 0;
    cp = cp << 6 | (p[i] & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

// Copies at most max bytes of src into out (which holds max + 1), with every byte below 32,
// every double quote and every backslash replaced by '_', so the text can stand inside a JSON
// string as it is. A byte that starts no well-formed UTF-8 sequence (including one cut by the
// length limit) becomes '_' too: a strict reader refuses a document with invalid UTF-8.
static void sanitize_text(char* out, size_t max, const char* src) {
  size_t n = 0;
  if (src) {
    for (; src[n] && n < max; n++) {
      const unsigned char c = static_cast<unsigned char>(src[n]);
      out[n] = c < 32 || c == '"' || c == '\\' ? '_' : char(c);
    }
  }
  out[n] = 0;
  unsigned char* p = reinterpret_cast<unsigned char*>(out);
  while (*p) {
    const int len = utf8_sequence_length(p);
    if (len == 0) {
      *p++ = '_';
    } else {
      p += len;
    }
  }
}

// The title's slug: the title ("unknown" for none) with every character other than 0-9, A-Z,
// a-z and '-' replaced by '_', at most 79 characters. It names a folder, so it can hold no '/',
// no '.' and nothing else that could lead out of the coverage folder.
static void title_slug(char* out, const char* title) {
  if (!title || !title[0]) title = "unknown";
  size_t n = 0;
  for (; title[n] && n < 79; n++) {
    const char c = title[n];
    const bool keep = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                      c == '-';
    out[n] = keep ? c : '_';
  }
  out[n] = 0;
}

// A single path component that names a thing in its folder: not empty, no '/', no leading dot
// (which also rules out "." and "..").
static bool plain_name(const char* name, size_t length) {
  if (length == 0 || name[0] == '.') return false;
  return memchr(name, '/', length) == nullptr;
}

// Whether path is base followed by one or more plain components: nothing in it can lead out of
// base.
static bool path_inside(const char* base, const char* path) {
  const size_t n = strlen(base);
  if (strncmp(path, base, n) != 0 || path[n] != '/') return false;
  const char* part = path + n + 1;
  for (;;) {
    const char* slash = strchr(part, '/');
    const size_t length = slash ? size_t(slash - part) : strlen(part);
    if (!plain_name(part, length)) return false;
    if (!slash) return true;
    part = slash + 1;
  }
}

// printf into a fixed buffer; false when the text does not fit.
__attribute__((format(printf, 3, 4))) static bool format_into(char* out, size_t size,
                                                               const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = vsnprintf(out, size, format, args);
  va_end(args);
  if (n < 0 || size_t(n) >= size) {
    out[0] = 0;
    return false;
  }
  return true;
}

static bool is_directory(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

static bool make_directory(const char* path) {
  if (mkdir(path, 0755) == 0) return true;
  return errno == EEXIST && is_directory(path);
}

// Creates the folder and any missing folders above it.
static bool make_directories(const char* path) {
  char partial[kPathSize];
  if (!format_into(partial, sizeof partial, "%s", path)) return false;
  for (char* p = partial + 1; *p; p++) {
    if (*p != '/') continue;
    *p = 0;
    if (!make_directory(partial)) return false;
    *p = '/';
  }
  return make_directory(partial);
}

// ---------------------------------------------------------------------------------------------
// Resolving the setting

// 1 on, 0 off, -1 not a boolean word.
static int boolean_word(const char* lower) {
  static const char* const kOn[] = {"1", "true", "on", "yes"};
  static const char* const kOff[] = {"0", "false", "off", "no"};
  for (const char* word : kOn)
    if (strcmp(lower, word) == 0) return 1;
  for (const char* word : kOff)
    if (strcmp(lower, word) == 0) return 0;
  return -1;
}

static void flush_journal() {
  if (s_journal && fflush(s_journal) != 0) {
    fprintf(stderr, "[coverage] journal flush failed\n");
    s_journal_failed = 1;
  }
}

static void resolve_setting() {
  int value;
  const char* source;
  if (s_config == -1) {
    value = s_selection || s_default_enabled;
    source = s_selection ? "mod" : "default";
  } else {
    value = s_config != 0;
    source = "config";
  }

  bool environment_decided = false;
  const char* text = env_nonempty_text("OSTRAVEIL_TIER2_CAPTURE");
  if (!text) text = env_nonempty_text("OSTRAVEIL_TIER2");
  if (text && strlen(text) <= 7) {
    char lower[8];
    size_t n = 0;
    for (; text[n]; n++) lower[n] = text[n] >= 'A' && text[n] <= 'Z' ? char(text[n] + 32) : text[n];
    lower[n] = 0;
    const int word = boolean_word(lower);
    if (word >= 0) {
      value = word;
      source = "environment";
      environment_decided = true;
    } else {
      fprintf(stderr, "[coverage] invalid boolean '%s'; override ignored\n", lower);
    }
  }
  if (!environment_decided) {
    const char* journal = env_nonempty_text("OSTRAVEIL_TIER2_JOURNAL");
    if (journal && strcmp(journal, "0") != 0) {
      value = 1;
      source = "journal environment";
    }
  }
  if (s_launch == 0 || s_launch == 1) {
    value = s_launch;
    source = "launch";
  }

  s_source = source;
  if (value) {
    // Paths resolved while capture was off made no folders; resolve them again.
    if (s_paths_ready && s_paths_disabled) s_paths_ready = 0;
  } else if (g_tier2_capture_active) {
    // The final manifest is written while capture is still on, or it would write nothing.
    if (s_checkpoint_hook) s_checkpoint_hook();
    flush_journal();
  }
  g_tier2_capture_active = value;
  s_initialized = 1;
}

static void resolve_if_needed() {
  if (!s_initialized) resolve_setting();
}

void tier2_capture_configure(int exposed, int config, int launch) {
  s_exposed = exposed != 0;
  s_config = config;
  s_launch = launch;
  resolve_setting();
}

void tier2_capture_set_selection(int selected) {
  s_selection = selected != 0;
  resolve_setting();
}

void tier2_capture_set_default_enabled(int enabled) {
  s_default_enabled = enabled != 0;
  resolve_setting();
}

int tier2_capture_exposed() { return s_exposed; }

int tier2_capture_enabled() {
  resolve_if_needed();
  return g_tier2_capture_active;
}

const char* tier2_capture_setting_source() { return s_source; }

void tier2_capture_set_checkpoint_hook(void (*hook)()) { s_checkpoint_hook = hook; }

void tier2_capture_set_entry_probe(const char* (*probe)(uint32_t, uint32_t)) {
  s_entry_probe = probe;
}

const char* tier2_capture_entry_reason(uint32_t target, uint32_t bits) {
  return s_entry_probe ? s_entry_probe(target, bits % 256) : "exact_entry_unavailable";
}

void tier2_capture_set_title_source(const char* (*title)()) { s_title_source = title; }

const char* tier2_capture_title() {
  const char* title = s_title_source ? s_title_source() : nullptr;
  return title && title[0] ? title : "unknown";
}

// ---------------------------------------------------------------------------------------------
// Resolving the paths

static void compute_executable_digest() {
  char path[kPathSize];
  if (!platform_executable_path(path, sizeof path) || !path[0]) return;
  FILE* file = fopen(path, "rb");
  if (!file) return;
  struct stat st;
  const bool sized = fstat(fileno(file), &st) == 0 && st.st_size >= 1 &&
                     st.st_size <= 256ll * 1024 * 1024;
  if (sized) {
    Sha256Ctx ctx;
    sha256_init(&ctx);
    static uint8_t chunk[64 * 1024];
    long long total = 0;
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, file)) > 0) {
      sha256_update(&ctx, chunk, got);
      total += static_cast<long long>(got);
    }
    if (!ferror(file) && total == st.st_size) {
      uint8_t digest[kSha256DigestSize];
      sha256_final(&ctx, digest);
      for (size_t i = 0; i < kSha256DigestSize; i++)
        snprintf(s_executable_digest + 2 * i, 3, "%02x", digest[i]);
    }
  }
  fclose(file);
}

// The coverage folder: OSTRAVEIL_COVERAGE_DIR as it is, else "ostraveil-coverage" in the XDG
// data folder ($XDG_DATA_HOME when it is absolute, as the XDG rules ask, else
// $HOME/.local/share), else in the working directory.
static bool coverage_base(char* out, size_t size) {
  bool ok;
  if (const char* dir = env_nonempty_text("OSTRAVEIL_COVERAGE_DIR")) {
    ok = format_into(out, size, "%s", dir);
  } else if (const char* xdg = env_nonempty_text("XDG_DATA_HOME"); xdg && xdg[0] == '/') {
    ok = format_into(out, size, "%s/ostraveil-coverage", xdg);
  } else if (const char* home = env_nonempty_text("HOME")) {
    ok = format_into(out, size, "%s/.local/share/ostraveil-coverage", home);
  } else {
    ok = format_into(out, size, "./ostraveil-coverage");
  }
  if (!ok) return false;
  size_t n = strlen(out);
  while (n > 1 && out[n - 1] == '/') out[--n] = 0;  // "dir/" and "dir" are the same folder
  return true;
}

static bool default_manifest_path(const char* slug, bool create) {
  char base[kPathSize], folder[kPathSize];
  if (!coverage_base(base, sizeof base)) return false;
  if (!format_into(folder, sizeof folder, "%s/%s", base, slug)) return false;
  if (!format_into(s_manifest, sizeof s_manifest, "%s/%s.json", folder, s_capture_id))
    return false;
  if (!path_inside(base, folder) || !path_inside(base, s_manifest)) return false;
  if (create && (!make_directories(base) || !make_directory(folder))) return false;
  return true;
}

static bool resolve_paths(const char* title) {
  char slug[80];
  title_slug(slug, title);
  s_capture_counter++;
  if (!format_into(s_capture_id, sizeof s_capture_id, "%s_%lld_p%ld_s%u", slug,
                   static_cast<long long>(time(nullptr)), static_cast<long>(getpid()),
                   s_capture_counter))
    return false;
  if (!plain_name(s_capture_id, strlen(s_capture_id))) return false;

  const char* explicit_manifest = env_nonempty_text("OSTRAVEIL_TIER2_MANIFEST");
  if (!explicit_manifest) {
    if (!default_manifest_path(slug, g_tier2_capture_active != 0)) return false;
  } else if (s_preserve_explicit) {
    // The previous capture's manifest could not be moved aside: write beside it instead.
    s_preserve_explicit = 0;
    if (!format_into(s_manifest, sizeof s_manifest, "%s.%s.json", explicit_manifest,
                     s_capture_id))
      return false;
  } else if (!format_into(s_manifest, sizeof s_manifest, "%s", explicit_manifest)) {
    return false;
  }

  const char* journal = env_nonempty_text("OSTRAVEIL_TIER2_JOURNAL");
  if (journal && strcmp(journal, "0") != 0)
    return format_into(s_journal_path, sizeof s_journal_path, "%s", journal);
  size_t stem = strlen(s_manifest);
  if (stem >= 5 && strcmp(s_manifest + stem - 5, ".json") == 0) stem -= 5;
  return format_into(s_journal_path, sizeof s_journal_path, "%.*s.jsonl", int(stem), s_manifest);
}

static void init_paths(const char* title) {
  resolve_if_needed();
  s_paths_ready = 1;
  s_paths_disabled = !g_tier2_capture_active;
  if (g_tier2_capture_active && !s_executable_digest[0]) compute_executable_digest();
  s_journal_failed = 0;
  if (!resolve_paths(title)) {
    s_manifest[0] = 0;
    s_journal_path[0] = 0;
    s_journal_failed = 1;
    fprintf(stderr, "[coverage] cannot create capture directory/path\n");
    return;
  }
  fprintf(stderr, "[coverage] %s (%s); export: %s\n",
          g_tier2_capture_active ? "enabled" : "disabled", s_source, s_manifest);
}

static void paths_if_needed(const char* title) {
  if (!s_paths_ready) init_paths(title);
}

const char* tier2_capture_manifest_path(const char* title) {
  paths_if_needed(title);
  return s_manifest;
}

const char* tier2_capture_journal_path(const char* title) {
  paths_if_needed(title);
  return s_journal_path;
}

const char* tier2_capture_id() { return s_paths_ready ? s_capture_id : ""; }

// ---------------------------------------------------------------------------------------------
// Identity

void tier2_capture_set_identity(const char* rom_sha256_hex, const char* module,
                                const char* program_digest, const char* mapper) {
  tier2_capture_close();
  if (s_rom[0] && s_paths_ready && s_manifest[0] && env_nonempty("OSTRAVEIL_TIER2_MANIFEST")) {
    struct stat st;
    if (stat(s_manifest, &st) == 0) {
      // An explicit manifest path is the same for every capture: keep the previous capture's
      // manifest under its capture id before the new capture writes over it.
      char archive[kPathSize];
      const bool named = format_into(archive, sizeof archive, "%s.%s.previous.json", s_manifest,
                                     s_capture_id);
      if (!named || !tier2_capture_replace(s_manifest, archive)) {
        fprintf(stderr, "[coverage] could not archive prior checkpoint: %s\n", s_manifest);
        s_preserve_explicit = 1;
      }
    }
  }
  s_paths_ready = 0;
  s_paths_disabled = 0;
  s_capture_id[0] = 0;
  s_manifest[0] = 0;
  s_journal_path[0] = 0;
  free(s_costs);
  s_costs = nullptr;
  s_dropped_costs = 0;

  if (rom_sha256_hex) {
    sanitize_text(s_rom, 64, rom_sha256_hex);
  } else {
    s_rom[0] = 0;
  }
  sanitize_text(s_module, 127, module ? module : "main");
  sanitize_text(s_program, 64, program_digest);
  sanitize_text(s_mapper, 31, mapper);
}

void tier2_capture_set_build_digest(const char* generation_digest) {
  sanitize_text(s_build, 64, generation_digest);
}

bool tier2_capture_has_identity() { return s_rom[0] != 0; }

uint64_t tier2_capture_next_sequence() { return ++s_sequence; }

// ---------------------------------------------------------------------------------------------
// The journal and the manifest files

FILE* tier2_capture_journal(const char* title) {
  resolve_if_needed();
  if (!g_tier2_capture_active) return nullptr;
  paths_if_needed(title);
  if (s_journal_failed || !s_journal_path[0]) return nullptr;
  if (s_journal) return s_journal;
  s_journal = fopen(s_journal_path, "ab");
  if (!s_journal) {
    fprintf(stderr, "[coverage] cannot open journal: %s\n", s_journal_path);
    s_journal_failed = 1;
    return nullptr;
  }
  setvbuf(s_journal, s_journal_buffer, _IOFBF, sizeof s_journal_buffer);
  if (!s_close_registered) {
    s_close_registered = 1;
    atexit(tier2_capture_close);
  }
  return s_journal;
}

void tier2_capture_flush() { flush_journal(); }

void tier2_capture_close() {
  if (!s_journal) return;
  if (fclose(s_journal) != 0) {
    fprintf(stderr, "[coverage] journal close failed\n");
    s_journal_failed = 1;
  }
  s_journal = nullptr;
}

bool tier2_capture_replace(const char* from, const char* to) {
  if (!from || !to || rename(from, to) != 0) return false;
  // The move itself must reach the disk too, or a power cut can bring the old name back.
  char folder[kPathSize];
  const char* slash = strrchr(to, '/');
  bool named;
  if (!slash) {
    named = format_into(folder, sizeof folder, ".");
  } else if (slash == to) {
    named = format_into(folder, sizeof folder, "/");
  } else {
    named = format_into(folder, sizeof folder, "%.*s", int(slash - to), to);
  }
  if (named) {
    const int fd = open(folder, O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
      fsync(fd);  // best effort: some file systems cannot sync a folder
      close(fd);
    }
  }
  return true;
}

int tier2_capture_journal_failed() { return s_journal_failed; }

void tier2_capture_write_header(FILE* file, const char* title, bool discovery) {
  paths_if_needed(title);
  char clean_title[128];
  sanitize_text(clean_title, 127, title);
  fprintf(file,
          "{\"schema\":\"ostraveil tier2 %s v2\",\"capture_id\":\"%s\",\"rom_title\":\"%s\","
          "\"sequence\":%llu,\"identity\":{\"rom_sha256\":\"%s\",\"module_id\":\"%s\","
          "\"program_digest\":\"%s\",\"build_digest\":\"%s\",\"generation_digest\":\"%s\","
          "\"mapper\":\"%s\"},",
          discovery ? "discovery" : "coverage", s_capture_id, clean_title,
          static_cast<unsigned long long>(s_sequence), s_rom, s_module, s_program,
          s_executable_digest, s_build, s_mapper);
}

// The document's bytes go through the publish helper, so that its failures (and its test seam
// for a full disk) are the ones every other file that matters has.
static ssize_t manifest_cookie_write(void* cookie, const char* data, size_t size) {
  return FilePublishWrite(static_cast<FilePublish*>(cookie), data, size) ? ssize_t(size) : -1;
}

bool tier2_capture_manifest_begin(Tier2ManifestWrite* write, const char* path) {
  write->file = nullptr;
  if (!FilePublishBegin(&write->publish, path)) return false;
  cookie_io_functions_t io = {nullptr, manifest_cookie_write, nullptr, nullptr};
  write->file = fopencookie(&write->publish, "w", io);
  if (!write->file) {
    const int saved = errno;
    FilePublishAbort(&write->publish);
    errno = saved;
    return false;
  }
  return true;
}

bool tier2_capture_manifest_commit(Tier2ManifestWrite* write) {
  bool ok = ferror(write->file) == 0;
  if (fclose(write->file) != 0) ok = false;  // hands the last buffered bytes to the helper
  write->file = nullptr;
  if (!ok) {
    FilePublishAbort(&write->publish);
    return false;
  }
  return FilePublishCommit(&write->publish);
}

// ---------------------------------------------------------------------------------------------
// Instruction costs

void tier2_capture_cpu_instruction(int processor, uint32_t pc24, uint8_t mx, uint8_t e,
                                   uint32_t cycles) {
  if (!g_tier2_capture_active) return;
  if (!s_costs) {
    s_costs = static_cast<Tier2CostSample*>(calloc(kCostSlots, sizeof(Tier2CostSample)));
    if (!s_costs) {
      s_dropped_costs++;
      return;
    }
  }
  const uint32_t start = (uint32_t(processor) * 97u + e + mx * 17u + pc24 * 0x9E3779B1u) %
                         kCostSlots;
  for (int probe = 0; probe < kCostProbes; probe++) {
    Tier2CostSample& slot = s_costs[(start + uint32_t(probe)) % kCostSlots];
    if (!slot.used) {
      slot.pc = pc24;
      slot.mx = mx;
      slot.e = e;
      slot.used = 1;
      slot.processor = uint8_t(processor);
      slot.instructions = 1;
      slot.cycles = cycles;
      return;
    }
    if (slot.pc == pc24 && slot.mx == mx && slot.e == e && slot.processor == processor) {
      slot.instructions++;
      slot.cycles += cycles;
      return;
    }
  }
  s_dropped_costs++;
}

void tier2_capture_instruction(uint32_t pc24, uint8_t mx, uint8_t e, uint32_t cycles) {
  tier2_capture_cpu_instruction(0, pc24, mx, e, cycles);
}

void tier2_capture_write_costs(FILE* file) {
  fprintf(file, "\"dropped_cost_samples\":%llu,\"costs\":[",
          static_cast<unsigned long long>(s_dropped_costs));
  const char* prefix = "";
  if (s_costs) {
    for (uint32_t i = 0; i < kCostSlots; i++) {
      const Tier2CostSample& s = s_costs[i];
      if (!s.used) continue;
      fprintf(file,
              "%s{\"record_kind\":\"instruction\",\"site_pc24\":0,\"processor\":\"%s\","
              "\"target_pc24\":\"0x%06X\",\"entry_mx\":\"M%uX%u\",\"emulation\":%u,"
              "\"interpreted_instructions\":%llu,\"guest_cycles\":%llu}",
              prefix, s.processor == 1 ? "sa1" : "snes_cpu", s.pc & 0xFFFFFF, (s.mx >> 1) & 1u,
              s.mx & 1u, unsigned(s.e), static_cast<unsigned long long>(s.instructions),
              static_cast<unsigned long long>(s.cycles));
      prefix = ",";
    }
  }
  fputs("],", file);
}

uint64_t tier2_capture_dropped_costs() { return s_dropped_costs; }

bool tier2_capture_write_cost_checkpoint(const char* title) {
  if (!tier2_capture_enabled()) return true;
  paths_if_needed(title);
  if (!s_manifest[0] || strlen(s_manifest) + 4 > kPathSize - 1) return false;
  Tier2ManifestWrite write;
  if (!tier2_capture_manifest_begin(&write, s_manifest)) {
    s_journal_failed++;
    return false;
  }
  tier2_capture_next_sequence();
  tier2_capture_write_header(write.file, title, false);
  tier2_capture_write_costs(write.file);
  fputs("\"capture_scope\":\"instruction_costs_only\",\"discoveries\":[],"
        "\"checkpoint_complete\":true}\n",
        write.file);
  if (!tier2_capture_manifest_commit(&write)) {
    s_journal_failed++;
    return false;
  }
  return true;
}

bool tier2_capture_append_discovery(const char* title, uint32_t site, uint32_t target,
                                    const char* entry_mx, const char* site_kind, int outcome,
                                    int first_frame) {
  if (!tier2_capture_enabled()) return true;
  FILE* journal = tier2_capture_journal(title);
  if (!journal) return false;
  char mx[32], kind[32];
  sanitize_text(mx, 31, entry_mx);
  sanitize_text(kind, 31, site_kind);
  tier2_capture_next_sequence();
  tier2_capture_write_header(journal, title, true);
  fprintf(journal,
          "\"row\":{\"site_pc24\":\"0x%06X\",\"target_pc24\":\"0x%06X\",\"entry_mx\":\"%s\","
          "\"site_kind\":\"%s\",\"observed_hits\":%d,\"bail_hits\":%d,\"pending_hits\":%d,"
          "\"first_frame\":%d,\"last_frame\":%d}}\n",
          site & 0xFFFFFF, target & 0xFFFFFF, mx, kind, outcome > 0 ? 1 : 0, outcome == 0 ? 1 : 0,
          outcome < 0 ? 1 : 0, first_frame, first_frame);
  return ferror(journal) == 0;
}

// ---------------------------------------------------------------------------------------------
// Tests

void tier2_capture_reset_for_tests() {
  if (s_journal) {
    fclose(s_journal);
    s_journal = nullptr;
  }
  free(s_costs);
  s_costs = nullptr;
  s_dropped_costs = 0;
  g_tier2_capture_active = 0;
  s_default_enabled = 0;
  s_selection = 0;
  s_config = -1;
  s_launch = -1;
  s_exposed = 0;
  s_source = "default";
  s_initialized = 0;
  s_checkpoint_hook = nullptr;
  s_entry_probe = nullptr;
  s_title_source = nullptr;
  s_rom[0] = 0;
  snprintf(s_module, sizeof s_module, "main");
  s_program[0] = 0;
  snprintf(s_mapper, sizeof s_mapper, "unknown");
  s_build[0] = 0;
  s_capture_id[0] = 0;
  s_manifest[0] = 0;
  s_journal_path[0] = 0;
  s_paths_ready = 0;
  s_paths_disabled = 0;
  s_preserve_explicit = 0;
  s_journal_failed = 0;
}
