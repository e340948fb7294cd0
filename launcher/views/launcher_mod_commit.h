// launcher/views/launcher_mod_commit.h
//
// Applying the mod choices for the chosen ROM before the game starts: synchronously on the UI
// thread, or, for a provider that asks for it, on one worker thread while the launcher shows its
// preparing screen; and a background preparation while the user still browses the launcher.
//
// The frame loop owns one job per launcher run. The worker reads commit_fn, error_fn, user and
// rom_path, which the UI thread writes only while running is false, and writes ok and error_text
// and finally done (a release store). The UI thread polls done (an acquire load) every frame and
// reads the results only after joining the thread.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

struct LauncherModel;
struct VexlinLauncherCModProvider;

struct LauncherModCommitJob {
  std::thread thread;
  std::atomic<bool> done{false};
  bool running = false;
  bool start_requested = false;
  bool ok = false;
  int (*commit_fn)(void* user, const char* rom_path) = nullptr;
  const char* (*error_fn)(void* user) = nullptr;
  void* user = nullptr;
  std::string rom_path;
  char error_text[1024] = "";
  const VexlinLauncherCModProvider* prepared_provider = nullptr;
  std::string prepared_rom_path;
  uint64_t prepared_generation = 0;
  bool prepare_active = false;
  bool commit_queued = false;
  bool failed = false;
  char prepare_error[1024] = "";
  bool close_after_finish = false;
};

// The running loop's job; null outside the frame loop.
extern LauncherModCommitJob* s_launch_commit;
bool launcher_commit_job_running();

// The synchronous commit with the BIOS check (the footer without a job, the in-game close).
bool mod_commit_launch(LauncherModel* model);
// PLAY: commits (or arms the job), sets action 1 on success, shows a failure in the Mods view.
void mod_commit_on_play(LauncherModel* model);
// The background preparation, after a rendered frame when the loop's conditions hold.
void mod_prepare_step(LauncherModel* model);
// Starts the worker for a requested job; close_requested marks it to close when done.
void mod_commit_job_start(LauncherModCommitJob* job, bool close_requested);
// The worker's body (also run directly by tests).
void mod_commit_worker(LauncherModCommitJob* job);

enum ModCommitOutcome { kCommitPending = 0, kCommitCollected = 1, kCommitClose = 2, kCommitPlay = 3 };
// Collects a finished job: joins it and hands its result to the model. Pending while it runs.
ModCommitOutcome mod_commit_job_complete(LauncherModCommitJob* job, LauncherModel* model, bool close_requested);
