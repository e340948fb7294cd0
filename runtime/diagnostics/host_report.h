// runtime/diagnostics/host_report.h
//
// What a crash report needs to say about the process, independently of the emulated machine: the
// game's name and build version, the message of a fatal stop, and a ring of the last 160
// breadcrumbs, short notes the host and the runtime leave at the milestones of a run. Every
// breadcrumb is also echoed to standard error with its time since the first one. The module
// writes the report's host sections (build, system, SDL, modules, breadcrumbs, fatal message),
// leaves a dump file after a crash, keeps a time-stamped copy of a crash report, and holds the
// crash drill.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

struct ReportOut;

// Keeps the game's name and build version (each when not null, at most 63 characters), primes
// what a crash report will need (so that a crash handler never has to load or allocate it) and
// leaves the breadcrumb "host_report: %s %s". The host calls it at start-up. Returns 0.
int host_report_init(const char* game_name, const char* build_version);
// Where the dump file and the crash copy go (at most 511 characters); null or empty is ignored.
// The working directory (".") until then.
void host_report_set_output_directory(const char* path);

// Records the message of a fatal stop for the report ("(null)" for a null message, at most 511
// characters) and leaves the breadcrumb "FATAL: %s". Later calls replace it. Safe from any thread.
void host_report_fatal(const char* message);

// 1 once a fatal message has been recorded, else 0.
int host_report_has_fatal();

// Copies the recorded fatal message into out, cut to size - 1 characters and NUL-terminated
// (nothing is written when out is null or size is 0). Returns host_report_has_fatal().
int host_report_copy_fatal(char* out, size_t size);

// ---- Breadcrumbs ----

constexpr uint32_t kHostReportBreadcrumbs = 160;
constexpr size_t kHostReportBreadcrumbText = 192;  // 191 characters and the NUL

struct HostReportBreadcrumb {
  uint32_t t_ms;  // milliseconds since the first breadcrumb
  char msg[kHostReportBreadcrumbText];
};

// Formats the note (cut to 191 characters), stores it with its time in the ring and writes
// "[host +%u.%03us] %s\n" to standard error. Safe from any thread. Returns 0.
int host_report_breadcrumb(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The report's own records, each guarded by its critical section: read them through the
// functions here. g_bc_write_idx counts the breadcrumbs ever written; g_bc_ring keeps the last 160.
extern char g_game_name[64];
extern char g_build_version[64];
extern char g_output_directory[512];
extern std::mutex g_hr_mutex;
extern char g_fatal_msg[512];
extern std::atomic<int> g_has_fatal;  // read without the lock at exit
extern HostReportBreadcrumb g_bc_ring[kHostReportBreadcrumbs];
extern uint32_t g_bc_write_idx;

// Breadcrumbs ever written (the ring keeps the last 160).
uint32_t host_report_breadcrumb_count();
// Copies the kept breadcrumbs, oldest first, at most capacity of them; returns how many.
uint32_t host_report_copy_breadcrumbs(HostReportBreadcrumb* out, uint32_t capacity);

// The millisecond clock breadcrumbs are timed with (the performance counter); null restores it.
// The next breadcrumb starts a new time base. Lets a test control the times.
void host_report_set_clock(uint64_t (*now_ms)());

// ---- Report sections ----

// Writes the host sections into an open report, each a line of the top-level object ending with
// a comma: "build", "os", "sdl", "modules", "breadcrumbs" and, after a fatal stop, "fatal". Safe
// inside a crash handler: it allocates nothing, and when another thread holds the breadcrumb lock
// for longer than a moment (or this thread was interrupted holding it) the ring is read as it is.
void host_report_dump_json(ReportOut* out);

// After a crash: writes the dump file "crash_minidump_%s.dmp" (UTC "%Y%m%d_%H%M%S") into the
// output directory with the crashing thread's registers and stack bytes and the process's memory
// map (platform/crash_dump.h), and leaves the breadcrumb "minidump written: %s". fault is the
// platform's fault record or null; the registers come from the crash handler this thread is in.
// Returns the path (valid until the next call) or null when the file could not be written, in
// which case nothing is left behind.
const char* host_report_write_minidump(const void* fault);

// Copies the report at path to "crash_report_%s.json" (UTC "%Y%m%d_%H%M%S") in the output
// directory, published whole. Returns the copy's path (valid until the next call) or null.
const char* host_report_preserve_crash_copy(const char* path);

// ---- Crash drill ----

// Called once per pass of the host's main loop. OSTRAVEIL_CRASH_TEST, read at the first call,
// arms it when set and not empty; its value is the mode. On the 120th call it leaves the
// breadcrumb "OSTRAVEIL_CRASH_TEST firing (mode=%s)" and then, by mode: "die" stops through
// Die("OSTRAVEIL_CRASH_TEST=die drill"), "segv" writes to an invalid address, "abort" aborts;
// any other mode only leaves the breadcrumb. Returns 0 while off, else the calls counted so far.
int host_report_crash_test_tick();
// Forgets the drill's decision and count, so a test can arm it again.
void host_report_crash_test_reset();
