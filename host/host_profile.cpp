// host/host_profile.cpp
//
// The timing rows are kept in memory and written once at exit: writing a file per frame would be
// the biggest cost of the run being measured. Each row holds how much every stage's total grew
// since the previous row, so a slow frame shows which stage made it slow.
#include "host/host_profile.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/host_env.h"
#include "runtime/diagnostics/host_report.h"

// Adds up the time spent in each stage and, on request, derives one CSV row per presented frame
// from those totals. HostProfileConfigure only records what was asked for; HostProfileFrameBegin
// opens the measuring window at the start frame. From then on HostProfileStop feeds g_timings,
// which HostFrameTimingAppend turns into rows and HostProfileFinish into a summary.
bool g_profile = false;
uint32_t g_profile_frame = 0;
HostStageTiming g_timings[kStageCount];

// Indexed by HostProfileStage, so the order must match the enum; the CSV header in
// write_timing_file follows the same order.
static const char* const kStageNames[kStageCount] = {"guest",          "raster-capture", "surface-acquire",
                                                     "compose",        "upload-present", "state-trace",
                                                     "game-hook",      "event-pump",     "deadline-wait"};

namespace {
struct TimingRow {
  uint32_t frame;
  double seconds;
  double periods;
  double stage_ms[kStageCount];
};
// At 60 presented frames a second this is ten minutes; later frames get no row, while the stage
// totals keep growing.
constexpr size_t kMaxTimingRows = 36000;

bool s_requested = false;  // profiling asked for, waiting for the start frame
uint32_t s_start_frame = 1;
double s_window_start = 0.0;
uint32_t s_first_frame = 0;
char s_timing_path[1024];
std::vector<TimingRow> s_rows;
double s_last_totals[kStageCount];
}  // namespace

double HostNowSeconds() {
  static const double frequency = double(SDL_GetPerformanceFrequency());
  return double(SDL_GetPerformanceCounter()) / frequency;
}

// The start must have been taken with profiling already on: HostProfileStart gives 0 while it is
// off, and the elapsed time would then be the whole counter value.
void HostProfileStop(int stage, double start) {
  if (!g_profile || stage < 0 || stage >= kStageCount) return;
  double elapsed = HostNowSeconds() - start;
  HostStageTiming& t = g_timings[stage];
  t.total += elapsed;
  t.count++;
  if (elapsed > t.max) {
    t.max = elapsed;
    t.max_frame = g_profile_frame;
  }
}

void HostProfileConfigure() {
  const char* timing = HostGetenv("FRAME_TIMING");
  const char* profile = HostGetenv("HOST_PROFILE");
  s_timing_path[0] = 0;
  if (timing) {
    snprintf(s_timing_path, sizeof(s_timing_path), "%s", timing);
    s_rows.reserve(4096);
  }
  // A timing path is enough to switch profiling on, even with HOST_PROFILE=0, because the rows are
  // differences of the stage totals.
  s_requested = timing || (profile && atoi(profile) != 0);
  long start = HostGetenvLong("HOST_PROFILE_START_FRAME", 1);
  s_start_frame = start <= 0 ? 1 : uint32_t(start);
}

void HostProfileFrameBegin(uint32_t frame) {
  g_profile_frame = frame;
  // The comparison is >= so that a frame number jumping past the start frame still opens the
  // window.
  if (s_requested && !g_profile && frame >= s_start_frame) {
    g_profile = true;
    s_window_start = HostNowSeconds();
    s_first_frame = frame;
  }
}

void HostFrameTimingAppend(uint32_t frame, double now, double guest_periods) {
  if (!g_profile || !s_timing_path[0] || s_rows.size() >= kMaxTimingRows) return;
  TimingRow row;
  row.frame = frame;
  row.seconds = now;
  row.periods = guest_periods;
  for (int s = 0; s < kStageCount; s++) {
    // A total that went from 1.250 s to 1.266 s gives 16 ms. Time from passes that appended no row
    // lands in the next one.
    row.stage_ms[s] = (g_timings[s].total - s_last_totals[s]) * 1000.0;
    s_last_totals[s] = g_timings[s].total;
  }
  s_rows.push_back(row);
}

static void write_timing_file() {
  FILE* f = fopen(s_timing_path, "w");
  if (!f) {
    host_report_breadcrumb("could not write frame timing file: %s", s_timing_path);
    return;
  }
  fputs("frame,present_seconds,guest_periods,guest_ms,raster_ms,acquire_ms,compose_ms,present_ms,trace_ms,"
        "hook_ms,events_ms,wait_ms\n",
        f);
  for (const TimingRow& r : s_rows) {
    fprintf(f, "%u,%.9f,%.6f", r.frame, r.seconds, r.periods);
    for (double ms : r.stage_ms) fprintf(f, ",%.6f", ms);
    fputc('\n', f);
  }
  // Buffered rows may reach the disk only here, so a full disk can first show up as a failing
  // close.
  if (fclose(f) != 0) host_report_breadcrumb("could not write frame timing file: %s", s_timing_path);
}

void HostProfileFinish(uint32_t last_frame, uint64_t presentations) {
  // Runs before the g_profile check: if the start frame was never reached, the file holds just the
  // header.
  if (s_timing_path[0]) write_timing_file();
  if (!g_profile) return;
  host_report_breadcrumb("video profile window: first=%u last=%u seconds=%.6f presentations=%u", s_first_frame,
                         last_frame, HostNowSeconds() - s_window_start, unsigned(presentations));
  for (int s = 0; s < kStageCount; s++) {
    const HostStageTiming& t = g_timings[s];
    host_report_breadcrumb("video profile: stage=%s count=%u total_ms=%.3f mean_ms=%.3f max_ms=%.3f max_frame=%u",
                           kStageNames[s], t.count, t.total * 1000.0, t.count ? t.total * 1000.0 / t.count : 0.0,
                           t.max * 1000.0, t.max_frame);
  }
}

