// launcher/launcher_jobs.cpp
//
// One job record for the process, one worker at a time. The starter fills the record before the
// thread exists; from then on the worker touches the record only under g_prep_lock, and the hook
// writes into the worker's own buffers, which are copied in with the result. The poll takes the
// result under the same lock and joins the finished thread. A model owns the record only while
// its job_serial equals the record's serial.
#include "launcher/launcher_jobs.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "launcher/launcher_discs.h"
#include "launcher/launcher_files.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_rom.h"

namespace {

// Runs the launcher's long tasks, such as preparing a disc or rebuilding the game, on one
// background thread and feeds the outcome back into the model. A start or accept call checks its
// conditions and goes through start_job, which fills the shared record and creates the thread. The
// worker calls the hook for the job's kind and stores the result. The poll, called repeatedly,
// takes over progress and, once the result is there, joins the thread and decides what follows: a
// setup step, a relaunch or a chained rebuild.
struct LauncherPrepJob {
  LauncherModel* model;  // the starter; the worker never reads it
  char input_path[512];
  char output_path[512];
  char error_text[256];
  char progress_text[256];
  char extra_path[512];
  // Stays at -1 from the start of a job until the hook first reports.
  float progress;
  int kind;
  int argument;
  int ok;
  // Set in the same locked block as ok and the two texts, so a reader that sees it under the lock
  // sees a complete result.
  int done;
  // Raised by the progress callback and lowered by the poll, so one report is applied once.
  int progress_updated;
  uint64_t serial;  // the run; a model owns the record while its job_serial matches
  // The hooks the worker calls, copied at the start so the worker never reads the model.
  VexlinLauncherCPrepareFn prepare_disc;
  VexlinLauncherCJobFn prepare_disc_progress, rebuild, pgo_optimize, fmv_timing_optimize;
  VexlinLauncherCToolchainEnsureFn toolchain_ensure;
  VexlinLauncherCBiosPrepareFn bios_prepare;
};

}  // namespace

static LauncherPrepJob g_prep_job;
static std::mutex g_prep_lock;
// Joinable from the start until the poll or the wait joins it. Never destroyed, so a worker
// still running when the process exits does not end it through std::thread's destructor.
static std::thread& s_worker = *new std::thread();
static uint64_t s_last_serial = 0;
// Sends start_job down its failure path without trying to create a thread.
static bool s_fail_thread_start = false;

void launcher_jobs_fail_thread_start_for_tests(bool fail) { s_fail_thread_start = fail; }

// The hook calls this with the record as its opaque job pointer. An empty text keeps the previous
// one while the fraction still changes. Reports that arrive between two polls overwrite each
// other, so the poll sees the latest fraction and the latest non-empty text.
void prep_progress_cb(void* job, float fraction, const char* text) {
  LauncherPrepJob* record = static_cast<LauncherPrepJob*>(job);
  if (!record) return;
  std::lock_guard<std::mutex> hold(g_prep_lock);
  record->progress = fraction;
  if (text && text[0]) safe_copy(record->progress_text, sizeof(record->progress_text), text);
  record->progress_updated = 1;
}

// A non-zero return from the hook means success. A missing hook leaves ok at 0 and puts a text of
// its own in the error; an unknown kind ends as a failure with an empty error, for which the poll
// has no message either.
static void prep_thread_main(LauncherPrepJob* job) {
  // Everything the worker reads was written before the thread started.
  char input[512], extra[512];
  memcpy(input, job->input_path, sizeof(input));
  memcpy(extra, job->extra_path, sizeof(extra));
  char output[512] = "";
  char error[256] = "";
  int ok = 0;
  switch (job->kind) {
    case kJobPrepareDisc:
      // The hook that reports progress wins when both are set.
      if (job->prepare_disc_progress)
        ok = job->prepare_disc_progress(input, output, 512, error, 256, prep_progress_cb, job);
      else if (job->prepare_disc)
        ok = job->prepare_disc(input, output, 512, error, 256);
      else
        safe_copy(error, sizeof(error), "No prepare callback.");
      break;
    case kJobRebuild:
    case kJobPgoOptimize:
    case kJobFmvTiming: {
      VexlinLauncherCJobFn hook = job->kind == kJobRebuild ? job->rebuild
                                  : job->kind == kJobPgoOptimize ? job->pgo_optimize
                                                                 : job->fmv_timing_optimize;
      if (hook) ok = hook(input, output, 512, error, 256, prep_progress_cb, job);
      else
        safe_copy(error, sizeof(error),
                  job->kind == kJobRebuild      ? "No rebuild callback."
                  : job->kind == kJobPgoOptimize ? "No PGO optimize callback."
                                                 : "No FMV timing optimize callback.");
      break;
    }
    case kJobToolchain:
      if (job->toolchain_ensure)
        ok = job->toolchain_ensure(job->argument, extra[0] ? extra : nullptr, error, 256, prep_progress_cb, job);
      else
        safe_copy(error, sizeof(error), "No toolchain ensure callback.");
      break;
    case kJobBiosPrepare:
      if (job->bios_prepare) {
        ok = job->bios_prepare(input, error, 256, prep_progress_cb, job);
        // This hook has no output argument, yet the poll wants a non-empty output before it counts
        // the job as a success, so a word is put there.
        if (ok) safe_copy(output, sizeof(output), "ok");
      } else {
        safe_copy(error, sizeof(error), "No BIOS prepare callback.");
      }
      break;
    default: break;
  }
  // A hook may fill its buffer to the last byte without a terminator; the poll reads both as C
  // strings.
  output[sizeof(output) - 1] = 0;
  error[sizeof(error) - 1] = 0;
  // Taken only after the hook has returned. The hook's progress calls lock the same mutex, which
  // is not recursive, and the poll would otherwise stall for the length of the job.
  std::lock_guard<std::mutex> hold(g_prep_lock);
  memcpy(job->output_path, output, sizeof(output));
  memcpy(job->error_text, error, sizeof(error));
  job->ok = ok;
  job->done = 1;
}

// A finished worker that nobody polled (its model was dropped) is joined before the record is
// reused; a worker still running means a job runs and nothing starts.
static bool record_free() {
  if (!s_worker.joinable()) return true;
  {
    std::lock_guard<std::mutex> hold(g_prep_lock);
    if (!g_prep_job.done) return false;
  }
  // The worker sets done in its last locked block, so this join waits only for the thread to
  // return.
  s_worker.join();
  return true;
}

// Texts for display go to the model, and what the worker needs goes into the record. The thread is
// created last because the worker reads its inputs without the lock. When another job still holds
// the record, the call returns and leaves the model unchanged.
static void start_job(LauncherModel* m, int kind, int argument, const char* input, const char* title,
                      const char* status) {
  if (m->job_running || !record_free()) return;
  // Clears the last run's result; a done left at 1 would let the first poll end the new job at
  // once. No lock is needed, since record_free has made sure that no worker is left.
  memset(&g_prep_job, 0, sizeof(g_prep_job));
  g_prep_job.model = m;
  g_prep_job.kind = kind;
  g_prep_job.argument = argument;
  g_prep_job.progress = -1.0f;
  safe_copy(g_prep_job.input_path, sizeof(g_prep_job.input_path), input);
  if (kind == kJobToolchain) safe_copy(g_prep_job.extra_path, sizeof(g_prep_job.extra_path), m->toolchain_zip);
  // The first serial is 1, which keeps 0 for "no job" as the poll and the wait test it.
  g_prep_job.serial = ++s_last_serial;
  g_prep_job.prepare_disc = m->descriptor.prepare_disc;
  g_prep_job.prepare_disc_progress = m->descriptor.prepare_disc_progress;
  g_prep_job.rebuild = m->descriptor.rebuild;
  g_prep_job.pgo_optimize = m->descriptor.pgo_optimize;
  g_prep_job.fmv_timing_optimize = m->descriptor.fmv_timing_optimize;
  g_prep_job.toolchain_ensure = m->descriptor.toolchain_ensure;
  g_prep_job.bios_prepare = m->descriptor.bios_prepare;
  m->job_running = true;
  m->job_serial = g_prep_job.serial;
  m->job_progress = 0.0f;
  // Negative means that the hook has given no fraction yet; job_progress beside it only cycles
  // with the polls.
  m->job_fraction = -1.0f;
  m->status_error_text[0] = 0;
  safe_copy(m->job_title, sizeof(m->job_title), title);
  safe_copy(m->job_status_text, sizeof(m->job_status_text), status);
  bool started = false;
  if (!s_fail_thread_start) {
    // std::thread throws when the system cannot create a thread; caught here, that becomes an
    // error text in the model.
    try {
      s_worker = std::thread(prep_thread_main, &g_prep_job);
      started = true;
    } catch (...) {
      started = false;
    }
  }
  if (!started) {
    // Both sides of the claim are withdrawn, and s_worker was never assigned, so the next start
    // finds the model idle and the record free.
    m->job_running = false;
    m->job_serial = 0;
    g_prep_job.model = nullptr;
    g_prep_job.serial = 0;
    safe_copy(m->status_error_text, sizeof(m->status_error_text), "Failed to start prepare thread.");
    m->job_status_text[0] = 0;
  }
}

static const char* text_or(const char* text, const char* fallback) { return text && text[0] ? text : fallback; }

void launcher_model_start_prepare_disc(LauncherModel* model, const char* path) {
  if (!model || model->job_running || !(model->descriptor.prepare_disc || model->descriptor.prepare_disc_progress) || !path || !path[0])
    return;
  // The path may point into the model, whose ROM fields the next call may rewrite, so the job is
  // started from a copy.
  std::string input = path;
  if (strcmp(input.c_str(), model->rom_path) != 0) launcher_model_set_rom(model, input.c_str());
  lm_persist_setup_sidecars(model);
  start_job(model, kJobPrepareDisc, 0, input.c_str(), "", text_or(model->descriptor.prepare_start_text, "Preparing disc image…"));
}

// Starts a rebuild without asking for a ROM, which lets the poll chain it after a disc preparation
// that has just set one. It takes no lock itself and must not be called with g_prep_lock held,
// because start_job may lock that mutex through record_free.
void launcher_model_begin_rebuild_locked(LauncherModel* model) {
  if (!model || model->job_running || !model->descriptor.rebuild) return;
  start_job(model, kJobRebuild, 0, model->rom_path, "", text_or(model->descriptor.rebuild_start_text, "Building game…"));
}

void launcher_model_start_rebuild(LauncherModel* model) {
  if (!model || model->job_running || !model->descriptor.rebuild) return;
  if (!model->rom_set) {
    safe_copy(model->status_error_text, sizeof(model->status_error_text), "Select a ROM before rebuilding.");
    return;
  }
  launcher_model_begin_rebuild_locked(model);
}

// Only raises the question. The accept call tests the same conditions again, as they may have
// changed before the answer comes.
void launcher_model_request_pgo_optimize(LauncherModel* model) {
  if (model && !model->job_running && model->descriptor.pgo_optimize) model->pgo_confirm = true;
}

void launcher_model_pgo_confirm_accept(LauncherModel* model) {
  if (!model) return;
  // Lowered before the checks, so a refusal leaves an error text and no open question.
  model->pgo_confirm = false;
  if (model->job_running || !model->descriptor.pgo_optimize) return;
  if (!model->rom_set) {
    safe_copy(model->status_error_text, sizeof(model->status_error_text), "Select a disc image before optimizing FMV.");
    return;
  }
  start_job(model, kJobPgoOptimize, 0, model->rom_path, "Optimize FMV Playback",
            "Optimizing FMV (instrument → train → rebuild)…");
}

void launcher_model_pgo_confirm_cancel(LauncherModel* model) {
  if (model) model->pgo_confirm = false;
}

void launcher_model_request_fmv_timing_optimize(LauncherModel* model) {
  if (model && !model->job_running && model->descriptor.fmv_timing_optimize) model->fmv_timing_confirm = true;
}

void launcher_model_fmv_timing_confirm_accept(LauncherModel* model) {
  if (!model) return;
  model->fmv_timing_confirm = false;
  if (model->job_running || !model->descriptor.fmv_timing_optimize) return;
  if (!model->rom_set) {
    safe_copy(model->status_error_text, sizeof(model->status_error_text),
              "Select a disc image before applying FMV timing.");
    return;
  }
  start_job(model, kJobFmvTiming, 0, model->rom_path, "Apply FMV Timing Opt", "Regenerating sources and rebuilding…");
}

void launcher_model_fmv_timing_confirm_cancel(LauncherModel* model) {
  if (model) model->fmv_timing_confirm = false;
}

void launcher_model_begin_bios_prepare(LauncherModel* model) {
  if (!model || model->job_running || !model->descriptor.bios_prepare || !model->settings.bios_path[0]) return;
  // The BIOS path is copied into the record, so a change of the setting during the job does not
  // reach the worker.
  start_job(model, kJobBiosPrepare, 0, model->settings.bios_path, text_or(model->descriptor.bios_prepare_title, "Prepare this BIOS"),
            text_or(model->descriptor.bios_prepare_status, "Compiling your BIOS for this build…"));
}

static bool update_offered(const LauncherModel* m) {
  return m->toolchain_update_available && !m->toolchain_update_skipped;
}

// Tries the ways that need no job first: a step that is not offered, or an existing toolchain that
// the check accepts, completes at once. Otherwise it installs by download or from the chosen zip,
// and the download wins when both are set.
void launcher_model_start_ensure_toolchain(LauncherModel* model) {
  if (!model || model->job_running) return;
  if (!model->descriptor.toolchain_step_offered) {
    model->toolchain_ready = true;
    model->setup_step = 1;
    return;
  }
  bool offered = update_offered(model);
  // With an update offered, the check may run but cannot end the call, because the last term is
  // false; the update then goes on to be installed. With none offered, the check matters only
  // while the toolchain is not ready.
  if ((!model->toolchain_ready || offered) && model->descriptor.toolchain_check && model->descriptor.toolchain_check() && !offered) {
    model->toolchain_ready = true;
    safe_copy(model->job_status_text, sizeof(model->job_status_text), "Using existing portable toolchain.");
    model->setup_step = 1;
    return;
  }
  if (!model->descriptor.toolchain_ensure) {
    safe_copy(model->status_error_text, sizeof(model->status_error_text),
              "Toolchain install is not available in this build.");
    return;
  }
  const char* title = offered ? "Updating build tools…" : "Installing build tools…";
  if (model->toolchain_download) {
    // The argument tells the hook its case: 2 for downloading an offered update, 1 for other
    // downloads, 0 for the zip. An update installed from a zip is therefore passed as 0, with only
    // the title showing that it is an update.
    start_job(model, kJobToolchain, offered ? 2 : 1, "", title,
              offered ? "Downloading toolchain update…" : "Downloading portable cmake/clang…");
    return;
  }
  if (!model->toolchain_zip[0]) {
    safe_copy(model->status_error_text, sizeof(model->status_error_text),
              "Select a cmake-clang-v1 toolchain zip, or enable automatic download.");
    return;
  }
  start_job(model, kJobToolchain, 0, "", title, "Installing toolchain from zip…");
}

bool launcher_model_can_advance_toolchain(const LauncherModel* model) {
  if (!model) return false;
  if (!model->descriptor.toolchain_step_offered) return true;
  if (model->job_running) return false;
  if (model->toolchain_ready && !update_offered(model)) return true;
  // A chosen source is enough, as the step can then install from it. A ready toolchain with an
  // update offered, no download and no zip gives false, so the user has to pick a source or skip
  // the update.
  return model->toolchain_download || model->toolchain_zip[0];
}

void launcher_model_skip_toolchain_update(LauncherModel* model) {
  if (!model || !update_offered(model) || !model->toolchain_ready) return;
  // Makes update_offered false until an install succeeds, which clears the flag in the poll. A
  // toolchain that is not ready cannot be skipped past, since there would be none to keep.
  model->toolchain_update_skipped = true;
  model->setup_step = 1;
  safe_copy(model->job_status_text, sizeof(model->job_status_text),
            "Keeping current toolchain — continue with BIOS and disc.");
}

// ---- Completion ----

static void set_status(LauncherModel* m, const char* text) { safe_copy(m->job_status_text, sizeof(m->job_status_text), text); }
static void set_error(LauncherModel* m, const char* text) { safe_copy(m->status_error_text, sizeof(m->status_error_text), text); }

// Ends the three building jobs, which differ here only in their texts. Success keeps the output as
// relaunch_exe even when no relaunch is asked for. Failure leaves relaunch_exe and setup_prepared
// alone and prefers the hook's own error to the built-in one.
static void build_outcome(LauncherModel* m, int kind, bool success, const char* output, const char* error) {
  static const char* const kDone[] = {"Build complete.", "FMV optimize complete.", "FMV timing applied."};
  static const char* const kRestart[] = {"Build complete — restarting…", "FMV optimize complete — restarting…",
                                         "FMV timing applied — restarting…"};
  static const char* const kFailed[] = {"Rebuild failed.", "FMV optimize failed.", "FMV timing apply failed."};
  int which = kind == kJobRebuild ? 0 : (kind == kJobPgoOptimize ? 1 : 2);
  if (success) {
    safe_copy(m->relaunch_exe, sizeof(m->relaunch_exe), output);
    lm_drop_previous_bios(m);
    m->bios_regen_pending = false;
    lm_persist_setup_sidecars(m);
    m->setup_prepared = true;
    const char* done = which == 0 ? m->descriptor.build_done_text : (which == 1 ? m->descriptor.fmv_optimize_done_text : m->descriptor.fmv_timing_done_text);
    set_status(m, text_or(done, kDone[which]));
    m->status_error_text[0] = 0;
    if (m->descriptor.relaunch_after_build) {
      // Replaces the done text set just above, including one supplied by the descriptor.
      set_status(m, kRestart[which]);
      m->action = kActionRelaunch;
    }
  } else {
    lm_restore_previous_bios(m);
    m->job_status_text[0] = 0;
    set_error(m, text_or(error, kFailed[which]));
  }
}

// While the worker runs, a call only moves the activity value and takes over new progress. Once
// done is seen, the model is marked idle before the outcome is handled, because a chained rebuild
// goes through start_job, which refuses a model that is still running a job.
void launcher_model_poll_prepare_disc(LauncherModel* model) {
  if (!model || !model->job_running) return;
  // Steps of 0.02 take about 50 polls from 0 to 1, then the value starts over.
  model->job_progress += 0.02f;
  if (model->job_progress > 1.0f) model->job_progress = 0.0f;

  bool done = false;
  int kind = 0, ok = 0;
  char output[512], error[256];
  {
    std::lock_guard<std::mutex> hold(g_prep_lock);
    if (model->job_serial == 0 || g_prep_job.serial != model->job_serial) return;
    if (g_prep_job.progress_updated) {
      g_prep_job.progress_updated = 0;
      // A report with a negative fraction can still change the text, while the last known fraction
      // stays.
      if (g_prep_job.progress >= 0.0f) model->job_fraction = g_prep_job.progress;
      if (g_prep_job.progress_text[0]) set_status(model, g_prep_job.progress_text);
    }
    if (g_prep_job.done) {
      done = true;
      kind = g_prep_job.kind;
      ok = g_prep_job.ok;
      memcpy(output, g_prep_job.output_path, sizeof(output));
      memcpy(error, g_prep_job.error_text, sizeof(error));
      g_prep_job.model = nullptr;
      g_prep_job.serial = 0;
    }
  }
  if (!done) return;
  if (s_worker.joinable()) s_worker.join();  // it has stored its result and is returning
  model->job_running = false;
  model->job_serial = 0;
  model->job_fraction = -1.0f;
  // A hook that returns success but names no output counts as failed. The toolchain case goes by
  // ok alone, because its hook has no output to fill.
  bool success = ok && output[0];
  switch (kind) {
    case kJobRebuild:
    case kJobPgoOptimize:
    case kJobFmvTiming: build_outcome(model, kind, success, output, error); break;
    case kJobToolchain:
      model->job_title[0] = 0;
      if (ok) {
        model->toolchain_update_skipped = false;
        model->toolchain_ready = true;
        model->toolchain_update_available = false;
        model->setup_step = 1;
        set_status(model, "Build tools ready — continue with BIOS and disc.");
      } else {
        model->job_status_text[0] = 0;
        set_error(model, text_or(error, "Toolchain install failed."));
      }
      // Skips the tail, so a pending BIOS regeneration stays pending across a toolchain install.
      return;
    case kJobBiosPrepare:
      model->job_title[0] = 0;
      if (success) {
        lm_drop_previous_bios(model);
        launcher_model_refresh_bios_status(model);
        model->status_error_text[0] = 0;
        set_status(model, text_or(model->descriptor.bios_ready_text, "BIOS ready."));
      } else {
        lm_restore_previous_bios(model);
        set_error(model, text_or(error, "BIOS prepare failed."));
      }
      break;
    case kJobPrepareDisc:
      if (success) {
        launcher_model_set_rom(model, output);
        model->status_error_text[0] = 0;
        // With a rebuild chained, the earlier BIOS and bios_regen_pending are left for
        // build_outcome to settle; without one, the disc is the last step and both are settled
        // here.
        if (model->descriptor.rebuild_after_prepare && model->descriptor.rebuild) {
          set_status(model, text_or(model->descriptor.rebuild_after_prepare_text, "Sources ready — starting build…"));
          launcher_model_begin_rebuild_locked(model);
        } else {
          lm_drop_previous_bios(model);
          model->bios_regen_pending = false;
          model->setup_prepared = true;
          set_status(model, text_or(model->descriptor.disc_done_text, "Disc ready."));
        }
        return;
      }
      lm_restore_previous_bios(model);
      set_error(model, text_or(error, "Disc prepare failed."));
      break;
    default: break;
  }
  // Reached after a failed disc preparation and after build and BIOS jobs of either outcome. A
  // successful build has already cleared bios_regen_pending, so after it only prepare_required
  // opens the setup.
  if (model->bios_regen_pending || model->descriptor.prepare_required) {
    model->setup_open = true;
    model->setup_step = 1;
  }
  model->bios_regen_pending = false;
}

// Blocks until the model's own worker has ended and discards the result: unlike the poll, it sets
// no status, error or ROM. A model that does not own the record is marked idle without waiting.
void launcher_model_wait_prepare_job(LauncherModel* model) {
  if (!model || !model->job_running) return;
  bool owner;
  {
    std::lock_guard<std::mutex> hold(g_prep_lock);
    owner = model->job_serial != 0 && g_prep_job.serial == model->job_serial;
    if (owner) {
      g_prep_job.model = nullptr;
      g_prep_job.serial = 0;
    }
  }
  // Joined outside the lock, because the worker still needs the mutex for progress and for its
  // result; holding it here would leave both threads waiting forever.
  if (owner && s_worker.joinable()) s_worker.join();
  model->job_running = false;
  model->job_serial = 0;
  model->job_fraction = -1.0f;
}
