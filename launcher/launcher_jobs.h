// launcher/launcher_jobs.h
//
// Long work a disc console's host can ask for: preparing a disc image, rebuilding the game,
// optimising FMV playback, applying FMV timing, installing the build toolchain, preparing a
// retail BIOS. Each is one job run by a worker thread through the host's hook; the frame loop
// polls it every frame and turns the result into texts, a new ROM or a relaunch. At most one job
// runs at a time. This build's SNES host supplies no hooks, so no job ever starts here.
//
// The one job record is process-wide and guarded by a statically constructed mutex; the worker
// hands its results over under it. The worker thread stays joinable in the record and the
// record names its owner by a per-run serial, never by the model's address, so a model dropped
// and another built at the same address never receives a stale result; the frame loop calls
// launcher_model_wait_prepare_job before it drops a model whose job still runs.
#pragma once
#include <cstdint>

struct LauncherModel;

enum LauncherJobKind {
  kJobPrepareDisc = 0,
  kJobRebuild = 1,
  kJobToolchain = 2,
  kJobPgoOptimize = 3,
  kJobFmvTiming = 4,
  kJobBiosPrepare = 5,
};

void launcher_model_start_prepare_disc(LauncherModel* model, const char* path);
void launcher_model_begin_rebuild_locked(LauncherModel* model);
void launcher_model_start_rebuild(LauncherModel* model);
void launcher_model_start_ensure_toolchain(LauncherModel* model);
void launcher_model_request_pgo_optimize(LauncherModel* model);
void launcher_model_pgo_confirm_accept(LauncherModel* model);
void launcher_model_pgo_confirm_cancel(LauncherModel* model);
void launcher_model_request_fmv_timing_optimize(LauncherModel* model);
void launcher_model_fmv_timing_confirm_accept(LauncherModel* model);
void launcher_model_fmv_timing_confirm_cancel(LauncherModel* model);
void launcher_model_begin_bios_prepare(LauncherModel* model);

bool launcher_model_can_advance_toolchain(const LauncherModel* model);
void launcher_model_skip_toolchain_update(LauncherModel* model);

// Every frame: advances the animation, takes progress and, once the worker is done, its result.
void launcher_model_poll_prepare_disc(LauncherModel* model);

// Before the model is dropped: waits for this model's running job to end, joins its thread and
// discards the result, leaving the model with no job.
void launcher_model_wait_prepare_job(LauncherModel* model);

// The worker's progress callback (the hooks' progress argument); job is the hooks' job argument.
void prep_progress_cb(void* job, float fraction, const char* text);

// Test seam: make the next starts fail as a failed thread creation would.
void launcher_jobs_fail_thread_start_for_tests(bool fail);
