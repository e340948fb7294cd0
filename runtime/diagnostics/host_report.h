// runtime/diagnostics/host_report.h
//
// What a crash report needs to say about the process: the message of a fatal stop and a ring of
// the last 160 breadcrumbs, short notes the host and the runtime leave at the milestones of a run.
// Every breadcrumb is also echoed to standard error with its time since the first one.
#pragma once
#include <cstddef>
#include <cstdint>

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
extern char g_fatal_msg[512];
extern int g_has_fatal;
extern HostReportBreadcrumb g_bc_ring[kHostReportBreadcrumbs];
extern uint32_t g_bc_write_idx;

// Breadcrumbs ever written (the ring keeps the last 160).
uint32_t host_report_breadcrumb_count();
// Copies the kept breadcrumbs, oldest first, at most capacity of them; returns how many.
uint32_t host_report_copy_breadcrumbs(HostReportBreadcrumb* out, uint32_t capacity);

// The millisecond clock breadcrumbs are timed with (the performance counter); null restores it.
// The next breadcrumb starts a new time base. Lets a test control the times.
void host_report_set_clock(uint64_t (*now_ms)());
