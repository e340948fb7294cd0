// launcher/views/launcher_mod_commit.cpp
//
// The mod commit on PLAY. This build's provider commits synchronously; providers with the
// asynchronous flag get the worker job and the background preparation keyed by the provider's
// generation token, so that a preparation already done for this provider, ROM and state is not
// repeated, and one that threw is not retried for the same provider and ROM.
//
// Provider functions are C slots, but a provider written in C++ may still throw through them:
// every call made here catches everything, and the worker never lets an exception escape.
#include "launcher/views/launcher_mod_commit.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <system_error>

#include "launcher/launcher_model.h"
#include "launcher/launcher_ng_capi.h"
#include "launcher/launcher_rom.h"

// Runs the provider's commit before the game starts, either on the calling thread or on a worker
// thread described by this job. While the pointer is null, mod_commit_on_play commits directly
// through mod_commit_launch. Otherwise a job is armed, started by mod_commit_job_start, run by
// mod_commit_worker and collected by mod_commit_job_complete, in that order. The worker hands its
// result over through the atomic done flag, while running belongs to the launcher's side and stays
// set until the result is collected.
LauncherModCommitJob* s_launch_commit = nullptr;

bool launcher_commit_job_running() { return s_launch_commit && s_launch_commit->running; }

namespace {

const char* kFailed = "The mod operation failed.";

// Copies text cut to the field, always terminated.
template <size_t N>
void put(char (&out)[N], const char* text) {
  const size_t n = text ? strnlen(text, N - 1) : 0;
  if (n) memcpy(out, text, n);
  out[n] = 0;
}

// Returns the provider's text, or the general message if there is none. The error slot may itself
// throw, so callers keep this call inside their try block.
std::string error_text_of(const VexlinLauncherCModProvider* mods) {
  const char* text = mods && mods->error ? mods->error(mods->user) : nullptr;
  return text && text[0] ? std::string(text) : std::string(kFailed);
}

// Shows the preparation's text if there is one, otherwise the commit's, and moves the player to
// the mods view.
void failure_display(LauncherModel* model, LauncherModCommitJob* job) {
  put(model->mods_message, job->prepare_error[0] ? job->prepare_error : job->error_text);
  launcher_model_set_view(model, kViewMods);
}

// Copies what the worker needs into the job, so the worker never reads the provider struct or the
// model. No thread may be using the job at this point. running is set before a thread exists, and
// completion reports pending until done is set. With queued true, start_requested asks for a later
// mod_commit_job_start and a successful finish leads to play.
void arm(LauncherModCommitJob* job, const VexlinLauncherCModProvider* mods, const std::string& path, bool queued) {
  job->commit_queued = queued;
  job->rom_path = path;
  job->commit_fn = mods->commit;
  job->error_fn = mods->error;
  job->user = mods->user;
  job->error_text[0] = 0;
  job->ok = false;
  job->done.store(false, std::memory_order_relaxed);
  job->running = true;
  job->start_requested = queued;
}

// What an exception from the prepare or generation slot leaves as the preparation's text.
void note_prepare_exception(LauncherModCommitJob* job) {
  try {
    throw;
  } catch (const std::exception& e) {
    put(job->prepare_error, e.what() && e.what()[0] ? e.what() : kFailed);
  } catch (...) {
    put(job->prepare_error, "The mod preparation callback raised an exception.");
  }
  job->failed = true;
}

// Remembers which provider, ROM and generation a preparation belongs to and clears the last
// failure. It has to run before prepare is called, so that a throw can then set failed on the
// right record.
void record_preparation(LauncherModCommitJob* job, const VexlinLauncherCModProvider* mods, const std::string& path,
                        uint64_t token) {
  job->prepared_rom_path = path;
  job->prepared_provider = mods;
  job->prepared_generation = token;
  job->failed = false;
  job->prepare_error[0] = 0;
  job->prepare_active = true;
}

}  // namespace

// Commits on the calling thread, then checks the BIOS if the descriptor asks for it. Returns true
// when play may go on, which includes a null model or a provider without a commit slot; on false
// the reason is in mods_message.
bool mod_commit_launch(LauncherModel* model) {
  if (!model) return true;
  VexlinLauncherCModProvider* mods = model->descriptor.mods;
  if (mods && mods->commit) {
    const char* path = launcher_model_effective_rom_path(model);
    bool ok = false;
    std::string error;
    try {
      ok = mods->commit(mods->user, path ? path : "") != 0;
      if (!ok) error = error_text_of(mods);
    } catch (const std::exception& e) {
      error = e.what() && e.what()[0] ? e.what() : kFailed;
    } catch (...) {
      error = "The mod operation raised an exception.";
    }
    if (!ok) {
      put(model->mods_message, error.c_str());
      return false;
    }
  }
  if (!model->descriptor.uses_bios || (!model->descriptor.bios_check && !model->descriptor.bios_check_full))
    return true;
  // bios_usable and its text are read only after this refresh, so the answer reflects the current
  // state.
  launcher_model_refresh_bios_status(model);
  if (!model->bios_usable) put(model->mods_message, model->bios_status_text);
  return model->bios_usable;
}

// Handles a press of Play by setting the play action at once, queueing a worker commit, or showing
// the error. A queued commit is only armed here; the thread is started elsewhere through
// start_requested.
void mod_commit_on_play(LauncherModel* model) {
  if (!model) return;
  LauncherModCommitJob* job = s_launch_commit;
  if (!job) {
    if (mod_commit_launch(model)) model->action = kActionPlay;
    return;
  }
  // Arming again now would overwrite the path and flags that the worker is using.
  if (job->running) return;
  const char* rom = launcher_model_effective_rom_path(model);
  const std::string path = rom ? rom : "";
  // An explicit press tries again even if the background preparation threw earlier.
  job->failed = false;
  job->prepare_error[0] = 0;
  VexlinLauncherCModProvider* mods = model->descriptor.mods;
  if (!mods || !mods->commit) {
    model->mods_message[0] = 0;
    model->action = kActionPlay;
    return;
  }
  // In a running game, or without the asynchronous flag, the commit blocks the calling thread and
  // its result is known at once.
  if (model->descriptor.in_game || !mods->async_commit) {
    bool ok = false;
    try {
      ok = mods->commit(mods->user, path.c_str()) != 0;
      if (!ok) put(job->prepare_error, error_text_of(mods).c_str());
    } catch (const std::exception& e) {
      put(job->prepare_error, e.what() && e.what()[0] ? e.what() : kFailed);
    } catch (...) {
      put(job->prepare_error, "The mod operation raised an exception.");
    }
    if (ok) {
      model->mods_message[0] = 0;
      model->action = kActionPlay;
    } else {
      failure_display(model, job);
    }
    return;
  }
  if (!mods->prepare || !mods->generation) {
    arm(job, mods, path, true);
    return;
  }
  try {
    const uint64_t token = mods->generation(mods->user);
    record_preparation(job, mods, path, token);
    const int r = mods->prepare(mods->user, path.c_str());
    // A result of 1 plays without any commit call, 0 asks for the commit job, and any other value
    // is a failure with the provider's text.
    if (r == 1) {
      model->mods_message[0] = 0;
      model->action = kActionPlay;
    } else if (r == 0) {
      arm(job, mods, path, true);
    } else {
      put(job->prepare_error, error_text_of(mods).c_str());
      failure_display(model, job);
    }
  } catch (...) {
    note_prepare_exception(job);
    failure_display(model, job);
  }
}

// Prepares in the background when provider, ROM path or generation has changed since the last
// record. Since it returns early for an unchanged state, it can be called repeatedly.
void mod_prepare_step(LauncherModel* model) {
  LauncherModCommitJob* job = s_launch_commit;
  if (!model || !job || job->running || model->descriptor.in_game) return;
  VexlinLauncherCModProvider* mods = model->descriptor.mods;
  if (!mods || !mods->async_commit || !mods->commit || !mods->prepare || !mods->generation) return;
  const char* rom = launcher_model_effective_rom_path(model);
  if (!rom || !rom[0]) return;
  const std::string path = rom;
  // After an exception a new generation alone does not cause another attempt; provider or path
  // must change, or Play must clear failed. A plain error result leaves failed unset, so there a
  // new generation is enough.
  if (job->failed && job->prepare_active && job->prepared_provider == mods && job->prepared_rom_path == path) return;
  uint64_t token = 0;
  try {
    token = mods->generation(mods->user);
  } catch (...) {
    note_prepare_exception(job);
    // The record is filled by hand because record_preparation would clear the failure just noted.
    job->prepared_rom_path = path;
    job->prepared_provider = mods;
    job->prepared_generation = 0;
    job->prepare_active = true;
    failure_display(model, job);
    return;
  }
  if (job->prepare_active && job->prepared_provider == mods && job->prepared_rom_path == path &&
      job->prepared_generation == token)
    return;
  record_preparation(job, mods, path, token);
  try {
    const int r = mods->prepare(mods->user, path.c_str());
    if (r == 1) {
      model->mods_message[0] = 0;
    } else if (r == 0) {
      // Not queued: when this job finishes well, completion collects it without starting the game.
      arm(job, mods, path, false);
      mod_commit_job_start(job, false);
    } else {
      put(job->prepare_error, error_text_of(mods).c_str());
      failure_display(model, job);
    }
  } catch (...) {
    note_prepare_exception(job);
    failure_display(model, job);
  }
}

// Thread body. It touches only the job and the copied callbacks, and catches everything because an
// exception leaving a std::thread function terminates the program.
void mod_commit_worker(LauncherModCommitJob* job) {
  try {
    job->ok = job->commit_fn && job->commit_fn(job->user, job->rom_path.c_str()) != 0;
    if (!job->ok) {
      const char* text = job->error_fn ? job->error_fn(job->user) : nullptr;
      put(job->error_text, text && text[0] ? text : kFailed);
    }
  } catch (const std::exception& e) {
    job->ok = false;
    put(job->error_text, e.what() && e.what()[0] ? e.what() : kFailed);
  } catch (...) {
    job->ok = false;
    put(job->error_text, "The mod operation raised an exception.");
  }
  // Must stay last: the release store makes ok and error_text visible to the thread that sees done
  // set.
  job->done.store(true, std::memory_order_release);
}

// Starts the worker for a job that arm has filled in. close_requested can only switch
// close_after_finish on, never off.
void mod_commit_job_start(LauncherModCommitJob* job, bool close_requested) {
  if (!job) return;
  job->start_requested = false;
  if (close_requested) job->close_after_finish = true;
  // Assigning to a std::thread that is still joinable would terminate the program.
  if (job->thread.joinable()) job->thread.join();  // never left behind: completion joins first
  try {
    job->thread = std::thread(mod_commit_worker, job);
  } catch (const std::exception& e) {
    // If the thread cannot be created, the job is marked finished and failed, so
    // mod_commit_job_complete reports it like any other failed commit.
    put(job->error_text, e.what() && e.what()[0] ? e.what() : kFailed);
    job->ok = false;
    job->done.store(true, std::memory_order_release);
  }
}

// Polled by the launcher; returns pending until the worker has finished, then collects the job
// once, since running is cleared. The model must not be null.
ModCommitOutcome mod_commit_job_complete(LauncherModCommitJob* job, LauncherModel* model, bool close_requested) {
  if (!job || !job->running || !job->done.load(std::memory_order_acquire)) return kCommitPending;
  if (job->thread.joinable()) job->thread.join();
  job->running = false;
  // Closing outranks the result: neither an error nor a play action is set, even when the commit
  // was queued for play.
  if (job->close_after_finish || close_requested) return kCommitClose;
  if (!job->ok) {
    put(model->mods_message, job->error_text);
    launcher_model_set_view(model, kViewMods);
    return kCommitCollected;
  }
  model->mods_message[0] = 0;
  if (job->commit_queued) {
    model->action = kActionPlay;
    return kCommitPlay;
  }
  return kCommitCollected;
}
