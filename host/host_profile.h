// host/host_profile.h
//
// Where the host's time goes, frame by frame, for developers chasing a stutter: nine stages of the
// main loop and the presentation, each with its total, its longest instance and the frame it
// happened in, and optionally one CSV row per presented frame (OSTRAVEIL_FRAME_TIMING). Off unless
// asked for; a stage then costs one branch.
#pragma once
#include <cstdint>

enum HostProfileStage {
  kStageGuest = 0,
  kStageRasterCapture,
  kStageSurfaceAcquire,
  kStageCompose,
  kStageUploadPresent,
  kStageStateTrace,
  kStageGameHook,
  kStageEventPump,
  kStageDeadlineWait,
  kStageCount,
};

struct HostStageTiming {
  double total;  // seconds
  double max;
  uint32_t count;
  uint32_t max_frame;
};

extern bool g_profile;           // stages are being measured
extern uint32_t g_profile_frame;  // the frame the stages are charged to
extern HostStageTiming g_timings[kStageCount];

// Seconds of the performance counter.
double HostNowSeconds();

// The start of a stage: the time, or 0 while profiling is off.
inline double HostProfileStart() { return g_profile ? HostNowSeconds() : 0.0; }
// Charges the time since start to a stage (nothing while profiling is off).
void HostProfileStop(int stage, double start);

// Reads HOST_PROFILE, HOST_PROFILE_START_FRAME and FRAME_TIMING (once, at the start of the loop).
void HostProfileConfigure();
// Called at the start of every loop pass with the frame about to run: switches profiling on at
// the start frame.
void HostProfileFrameBegin(uint32_t frame);
// With FRAME_TIMING: a row for a presented frame (at most 36000 are kept).
void HostFrameTimingAppend(uint32_t frame, double now, double guest_periods);
// At exit: the CSV file (FRAME_TIMING), and with profiling the report breadcrumbs.
void HostProfileFinish(uint32_t last_frame, uint64_t presentations);
