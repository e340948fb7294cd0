// runtime/diagnostics/host_report.cpp
//
// The fatal message and the breadcrumb ring, kept for the post-mortem report. Die and the audio
// callback may run on the audio thread, so both live behind a lock of their own that never takes
// the audio lock. The lock is a plain static mutex, constructed before any code runs, so two
// threads leaving their first breadcrumbs at once cannot race to set it up. The echo to standard
// error happens after the lock is released, with the entry's time and the locally formatted text,
// so a slow terminal never holds up another thread.
//
// The report sections and the dump file may be written from a crash handler: they format by hand
// into fixed buffers, wait for the lock only a bounded time (and not at all when this very thread
// was interrupted while holding it), and read the ring without it if they must; every message is
// bounded by its slot, so a torn entry is cut, never overrun.
#include "platform/env_switch.h"
#include "runtime/diagnostics/host_report.h"

#include <SDL.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "host/fatal.h"
#include "platform/crash.h"
#include "platform/crash_dump.h"
#include "platform/system_facts.h"
#include "platform/thread_stacks.h"
#include "runtime/diagnostics/report_writer.h"

char g_game_name[64] = "unknown";
char g_build_version[64] = "dev";
char g_output_directory[512] = ".";

std::mutex g_hr_mutex;
static std::atomic<int> s_hr_owner{0};  // the thread holding g_hr_mutex, 0 when free
char g_fatal_msg[512];
// Read without the lock: the report asks for it at exit, when another thread may be stuck
// holding the lock for good.
std::atomic<int> g_has_fatal{0};

HostReportBreadcrumb g_bc_ring[kHostReportBreadcrumbs];
uint32_t g_bc_write_idx;
static uint64_t s_base_ms;
static bool s_has_base;
static uint64_t (*s_now_ms)() = nullptr;

static char s_minidump_path[768];
static char s_crash_copy_path[768];

// ---- The lock ----

namespace {
struct HrLock {
  HrLock() {
    g_hr_mutex.lock();
    s_hr_owner.store(platform_current_tid());
  }
  ~HrLock() {
    s_hr_owner.store(0);
    g_hr_mutex.unlock();
  }
};
}  // namespace

// For the crash path: true when the lock was taken within about max_ms milliseconds.
static bool hr_lock_bounded(int max_ms) {
  const int me = platform_current_tid();
  if (s_hr_owner.load() == me) return false;
  struct timespec pause = {0, 1000 * 1000};
  for (int i = 0; i <= max_ms; i++) {
    if (g_hr_mutex.try_lock()) {
      s_hr_owner.store(me);
      return true;
    }
    nanosleep(&pause, nullptr);
  }
  return false;
}

static void hr_unlock_bounded() {
  s_hr_owner.store(0);
  g_hr_mutex.unlock();
}

// ---- Small text helpers for the crash path ----

static void copy_cut(char* out, size_t size, const char* text) {
  size_t n = strnlen(text, size - 1);
  memcpy(out, text, n);
  out[n] = '\0';
}

// Appends text to out[*at..size), keeping room for the NUL.
static void append(char* out, size_t size, size_t* at, const char* text) {
  while (*text && *at + 1 < size) out[(*at)++] = *text++;
  out[*at] = '\0';
}

static void append_u32(char* out, size_t size, size_t* at, uint32_t value, int min_digits) {
  char digits[12];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value || n < min_digits);
  char text[12];
  for (int i = 0; i < n; i++) text[i] = digits[n - 1 - i];
  text[n] = '\0';
  append(out, size, at, text);
}

// ---- Set-up ----

int host_report_init(const char* game_name, const char* build_version) {
  if (game_name) copy_cut(g_game_name, sizeof(g_game_name), game_name);
  if (build_version) copy_cut(g_build_version, sizeof(g_build_version), build_version);
  report_writer_prime();
  host_report_breadcrumb("host_report: %s %s", g_game_name, g_build_version);
  return 0;
}

void host_report_set_output_directory(const char* path) {
  if (path && path[0]) copy_cut(g_output_directory, sizeof(g_output_directory), path);
}

// ---- Breadcrumbs ----

static uint64_t performance_ms() {
  uint64_t per_ms = SDL_GetPerformanceFrequency() / 1000;
  return per_ms ? SDL_GetPerformanceCounter() / per_ms : 0;
}

void host_report_set_clock(uint64_t (*now_ms)()) {
  HrLock hold;
  s_now_ms = now_ms;
  s_has_base = false;
}

// Stores one formatted note; the lock must be held (or given up on, in a crash).
static uint32_t store_breadcrumb(const char* text) {
  uint64_t now = s_now_ms ? s_now_ms() : performance_ms();
  if (!s_has_base) {
    s_base_ms = now;
    s_has_base = true;
  }
  const uint32_t t_ms = static_cast<uint32_t>(now - s_base_ms);
  HostReportBreadcrumb& entry = g_bc_ring[g_bc_write_idx % kHostReportBreadcrumbs];
  entry.t_ms = t_ms;
  copy_cut(entry.msg, sizeof(entry.msg), text);
  ++g_bc_write_idx;
  return t_ms;
}

int host_report_breadcrumb(const char* format, ...) {
  char text[kHostReportBreadcrumbText];
  text[0] = '\0';
  if (format) {
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
  }

  uint32_t t_ms;
  {
    HrLock hold;
    t_ms = store_breadcrumb(text);
  }
  fprintf(stderr, "[host +%u.%03us] %s\n", t_ms / 1000, t_ms % 1000, text);
  fflush(stdout);
  fflush(stderr);
  return 0;
}

// The breadcrumb of a crash path: no formatting library, a bounded wait for the lock, and the
// echo written straight to the descriptor (stdio may be what crashed).
static void crash_breadcrumb(const char* prefix, const char* text) {
  char message[kHostReportBreadcrumbText];
  size_t at = 0;
  message[0] = '\0';
  append(message, sizeof(message), &at, prefix);
  append(message, sizeof(message), &at, text);
  const bool locked = hr_lock_bounded(100);
  const uint32_t t_ms = store_breadcrumb(message);
  if (locked) hr_unlock_bounded();
  char line[kHostReportBreadcrumbText + 32];
  at = 0;
  line[0] = '\0';
  append(line, sizeof(line), &at, "[host +");
  append_u32(line, sizeof(line), &at, t_ms / 1000, 1);
  append(line, sizeof(line), &at, ".");
  append_u32(line, sizeof(line), &at, t_ms % 1000, 3);
  append(line, sizeof(line), &at, "s] ");
  append(line, sizeof(line), &at, message);
  append(line, sizeof(line), &at, "\n");
  ssize_t ignored = write(2, line, at);
  (void)ignored;
}

uint32_t host_report_breadcrumb_count() {
  HrLock hold;
  return g_bc_write_idx;
}

uint32_t host_report_copy_breadcrumbs(HostReportBreadcrumb* out, uint32_t capacity) {
  HrLock hold;
  uint32_t kept = g_bc_write_idx < kHostReportBreadcrumbs ? g_bc_write_idx : kHostReportBreadcrumbs;
  uint32_t n = out ? (kept < capacity ? kept : capacity) : 0;
  uint32_t first = g_bc_write_idx - kept;
  for (uint32_t i = 0; i < n; ++i) out[i] = g_bc_ring[(first + i) % kHostReportBreadcrumbs];
  return n;
}

// ---- Fatal message ----

void host_report_fatal(const char* message) {
  {
    HrLock hold;
    snprintf(g_fatal_msg, sizeof(g_fatal_msg), "%s", message ? message : "(null)");
    g_has_fatal.store(1);
  }
  host_report_breadcrumb("FATAL: %s", message ? message : "(null)");
}

int host_report_has_fatal() { return g_has_fatal.load(); }

int host_report_copy_fatal(char* out, size_t size) {
  HrLock hold;
  if (out && size) snprintf(out, size, "%s", g_fatal_msg);
  return g_has_fatal.load();
}

// ---- Report sections ----

static void put_version(ReportOut* out, unsigned major, unsigned minor, unsigned patch) {
  report_put_u64(out, major);
  report_put(out, ".");
  report_put_u64(out, minor);
  report_put(out, ".");
  report_put_u64(out, patch);
}

static void dump_build_and_os(ReportOut* out) {
  const PlatformSystemFacts* facts = platform_system_facts();
  report_put(out, "  \"build\": {\"game\": \"");
  report_put_json(out, g_game_name, 128);
  report_put(out, "\", \"version\": \"");
  report_put_json(out, g_build_version, 128);
  // No PE header on this platform: the executable's modification time stands for its link time.
  report_put(out, "\", \"pe_timestamp\": ");
  report_put_u64(out, facts->exe_time);
  report_put(out, "},\n");

  uint64_t total_mb = 0, avail_mb = 0;
  platform_memory_mb(&total_mb, &avail_mb);
  report_put(out, "  \"os\": {\"platform\": \"linux\", \"version\": \"");
  report_put_json(out, facts->release, 128);
  report_put(out, "\", \"arch\": ");
  report_put_u64(out, facts->arch_code);
  report_put(out, ", \"cpus\": ");
  report_put_u64(out, static_cast<uint64_t>(facts->cpus));
  report_put(out, ", \"cpu_brand\": \"");
  report_put_json(out, facts->cpu_brand, 128);
  report_put(out, "\", \"ram_total_mb\": ");
  report_put_u64(out, total_mb);
  report_put(out, ", \"ram_avail_mb\": ");
  report_put_u64(out, avail_mb);
  report_put(out, "},\n");
}

static void dump_sdl(ReportOut* out) {
  SDL_version linked;
  SDL_GetVersion(&linked);
  const char* video = SDL_GetCurrentVideoDriver();
  const char* audio = SDL_GetCurrentAudioDriver();
  report_put(out, "  \"sdl\": {\"compiled\": \"");
  put_version(out, SDL_MAJOR_VERSION, SDL_MINOR_VERSION, SDL_PATCHLEVEL);
  report_put(out, "\", \"linked\": \"");
  put_version(out, linked.major, linked.minor, linked.patch);
  report_put(out, "\", \"video_driver\": \"");
  report_put_json(out, video ? video : "(none)", 64);
  report_put(out, "\", \"audio_driver\": \"");
  report_put_json(out, audio ? audio : "(none)", 64);
  report_put(out, "\"},\n");
}

namespace {
struct ModuleList {
  ReportOut* out;
  int count;
};
}  // namespace

static bool put_module(const PlatformModule* m, void* user) {
  ModuleList* list = static_cast<ModuleList*>(user);
  report_put(list->out, list->count ? ",\n    {\"base\": " : "\n    {\"base\": ");
  report_put_u64(list->out, m->base);
  report_put(list->out, ", \"size\": ");
  report_put_u64(list->out, m->size);
  report_put(list->out, ", \"path\": \"");
  report_put_json_n(list->out, m->path, strnlen(m->path, 511), 1024);
  report_put(list->out, "\"}");
  return ++list->count < 256;
}

static void dump_modules(ReportOut* out) {
  report_put(out, "  \"modules\": [");
  ModuleList list{out, 0};
  platform_for_each_module(put_module, &list);
  report_put(out, "\n  ],\n");
}

static void dump_breadcrumbs(ReportOut* out) {
  const bool locked = hr_lock_bounded(200);
  const uint32_t written = g_bc_write_idx;
  report_put(out, "  \"breadcrumbs\": {\"write_idx\": ");
  report_put_u64(out, written);
  report_put(out, ", \"events\": [");
  const uint32_t kept = written < kHostReportBreadcrumbs ? written : kHostReportBreadcrumbs;
  for (uint32_t i = 0; i < kept; i++) {
    const HostReportBreadcrumb& e = g_bc_ring[(written - kept + i) % kHostReportBreadcrumbs];
    report_put(out, i ? ",\n    {\"t_ms\": " : "\n    {\"t_ms\": ");
    report_put_u64(out, e.t_ms);
    report_put(out, ", \"msg\": \"");
    report_put_json_n(out, e.msg, strnlen(e.msg, sizeof(e.msg)), 384);
    report_put(out, "\"}");
  }
  report_put(out, "\n  ]},\n");
  if (g_has_fatal.load()) {
    report_put(out, "  \"fatal\": \"");
    report_put_json_n(out, g_fatal_msg, strnlen(g_fatal_msg, sizeof(g_fatal_msg)), 1024);
    report_put(out, "\",\n");
  }
  if (locked) hr_unlock_bounded();
}

void host_report_dump_json(ReportOut* out) {
  if (!out) return;
  dump_build_and_os(out);
  dump_sdl(out);
  dump_modules(out);
  dump_breadcrumbs(out);
}

// ---- Dump file and crash copy ----

// "<output directory>/<prefix><UTC stamp><suffix>" into out; false when it does not fit.
static bool stamped_path(char* out, size_t size, const char* prefix, const char* suffix) {
  char stamp[32];
  if (!report_utc_text(stamp, sizeof(stamp), false)) copy_cut(stamp, sizeof(stamp), "unknown");
  size_t at = 0;
  out[0] = '\0';
  append(out, size, &at, g_output_directory);
  append(out, size, &at, "/");
  append(out, size, &at, prefix);
  append(out, size, &at, stamp);
  append(out, size, &at, suffix);
  return at + 1 < size;
}

const char* host_report_write_minidump(const void* fault) {
  (void)fault;  // the registers come from the crash handler's own context record
  if (!stamped_path(s_minidump_path, sizeof(s_minidump_path), "crash_minidump_", ".dmp")) return nullptr;
  int fd = open(s_minidump_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return nullptr;
  bool ok = platform_write_crash_dump(fd, platform_crash_context());
  ok = close(fd) == 0 && ok;
  if (!ok) {
    unlink(s_minidump_path);
    return nullptr;
  }
  crash_breadcrumb("minidump written: ", s_minidump_path);
  return s_minidump_path;
}

const char* host_report_preserve_crash_copy(const char* path) {
  if (!path) return nullptr;
  if (!stamped_path(s_crash_copy_path, sizeof(s_crash_copy_path), "crash_report_", ".json"))
    return nullptr;
  return report_copy_file(path, s_crash_copy_path) ? s_crash_copy_path : nullptr;
}

// ---- Crash drill ----

static int s_drill_armed = -1;  // -1 not yet decided, 0 off, 1 on
static char s_drill_mode[64];
static int s_drill_calls;

void host_report_crash_test_reset() {
  s_drill_armed = -1;
  s_drill_mode[0] = '\0';
  s_drill_calls = 0;
}

// Out of line and through a volatile, so the compiler neither sees nor removes the fault.
__attribute__((noinline)) static void drill_fault() {
  volatile uintptr_t address = 0x10;
  *reinterpret_cast<volatile int*>(address) = 1;
}

int host_report_crash_test_tick() {
  if (s_drill_armed < 0) {
    const char* value = env_text("OSTRAVEIL_CRASH_TEST");
    s_drill_armed = value && value[0] ? 1 : 0;
    if (s_drill_armed) copy_cut(s_drill_mode, sizeof(s_drill_mode), value);
  }
  if (!s_drill_armed) return 0;
  ++s_drill_calls;
  if (s_drill_calls != 120) return s_drill_calls;
  host_report_breadcrumb("OSTRAVEIL_CRASH_TEST firing (mode=%s)", s_drill_mode);
  if (strcmp(s_drill_mode, "die") == 0) Die("OSTRAVEIL_CRASH_TEST=die drill");
  if (strcmp(s_drill_mode, "segv") == 0) drill_fault();
  if (strcmp(s_drill_mode, "abort") == 0) abort();
  return s_drill_calls;
}
