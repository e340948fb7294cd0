// Background jobs with fake hooks: start, progress and completion of a disc preparation whose
// worker waits to be released, each job kind's completion and failure texts, a rebuild that
// relaunches, the toolchain step, a failed thread start, and a model dropped while its job runs
// (the wait joins the worker; a model built at the same address never sees the old result).
// These tests also run in a ThreadSanitizer build of their own (launcher_jobs_tsan).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <thread>

#include "launcher/launcher_discs.h"
#include "launcher/launcher_jobs.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_rom.h"
#include "support/temp_dir.h"

namespace {

// The gate the fake hooks wait at. The test thread sets it while a worker polls it, so it is
// atomic. A test that starts with the gate closed must open it before the job can end; one that
// starts with it open lets the job run straight through.
std::atomic<bool> s_release{false};
// Raised on entry to a hook, so a test can spin on it to learn that the worker is really inside.
std::atomic<int> s_calls{0};
char s_output[512];  // written by the test before the job starts
// This, the output and the error text are plain variables shared with the worker, so they may be
// changed only while no job runs.
int s_result = 1;
const char* s_error = "";

void wait_for_release() {
  while (!s_release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Stands in for the rebuild, FMV and disc hooks. It reports a text before the gate and a fraction
// after it, so a closed gate freezes the job at a point where the first report is out and the
// second is not.
int job_hook(const char*, char* output, int size, char* error, int error_size, VexlinLauncherCProgressFn progress,
             void* job) {
  // Counted before the report goes out, so a test that has seen the count rise may still have to
  // poll for the text.
  s_calls++;
  progress(job, -1.0f, "Working on it");
  wait_for_release();
  // A null text leaves the earlier one standing, which is why a failed disc job still shows
  // "Working on it".
  progress(job, 0.5f, nullptr);
  // Filled in whatever the result is. With an empty output even a result of 1 is no success for a
  // disc job, which needs a path to load.
  snprintf(output, size_t(size), "%s", s_output);
  snprintf(error, size_t(error_size), "%s", s_error);
  return s_result;
}

// The BIOS hook has no output path. Its progress text is empty rather than null, and the "bios
// failed" row shows that this too leaves the starting text in place.
int bios_hook(const char*, char* error, int error_size, VexlinLauncherCProgressFn progress, void* job) {
  s_calls++;
  progress(job, 0.25f, "");
  wait_for_release();
  snprintf(error, size_t(error_size), "%s", s_error);
  return s_result;
}

int toolchain_hook(int argument, const char*, char* error, int error_size, VexlinLauncherCProgressFn, void*) {
  // Adds the argument to the count so that one check covers both: a single call with argument 1
  // gives 101.
  s_calls += 100 + argument;
  wait_for_release();
  snprintf(error, size_t(error_size), "%s", s_error);
  return s_result;
}

// Call this only when no worker is running. The output is copied into its buffer, but only the
// pointer to the error text is kept, so that text must outlive the job.
void reset_hooks(bool released, int result, const char* output, const char* error) {
  s_release = released;
  s_calls = 0;
  s_result = result;
  snprintf(s_output, sizeof(s_output), "%s", output);
  s_error = error;
}

// The config is taken by value because two fields are set on it here. The copy ends with this
// call, so a test that wants to change a hook later does it through the model's own descriptor.
std::unique_ptr<LauncherModel> make_model(VexlinLauncherCConfig cfg, const char* rom = nullptr) {
  cfg.console_name = "PLAYSTATION";
  cfg.sidecars_by_host = 1;
  std::unique_ptr<LauncherModel> m(new LauncherModel());
  launcher_model_init(m.get(), nullptr, &cfg, rom);
  return m;
}

// The worker's result reaches the model only through a poll on this thread, so waiting means
// polling. After 10000 rounds with a sleep of 1 ms each the loop gives up, and a stuck job becomes
// a failed test rather than a hang.
void poll_until_done(LauncherModel* m) {
  for (int i = 0; i < 10000 && m->job_running; i++) {
    launcher_model_poll_prepare_disc(m);
    if (m->job_running) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // A fatal assertion in a helper leaves only the helper; the calling test carries on with its own
  // checks.
  ASSERT_FALSE(m->job_running);
}

TEST(LauncherJobs, PrepareDiscStartProgressAndCompletion) {
  TempDir dir;
  std::string image = dir.write("game.cue", "cue"), prepared = dir.write("game.bin", "prepared");
  // The gate starts closed so that the running state can be examined before the job is let go.
  reset_hooks(false, 1, prepared.c_str(), "");
  VexlinLauncherCConfig cfg{};
  cfg.prepare_disc_progress = job_hook;
  auto m = make_model(cfg);
  launcher_model_start_prepare_disc(m.get(), image.c_str());
  ASSERT_TRUE(m->job_running);
  // Set by the start call itself, as no poll has happened yet.
  EXPECT_STREQ(m->job_status_text, "Preparing disc image…");
  // While the job runs the model holds the image that was picked; completion replaces it with the
  // path the hook put out.
  EXPECT_EQ(std::string(m->rom_path), image);
  EXPECT_FALSE(launcher_model_can_launch(m.get()));
  // A second start while one runs does nothing.
  launcher_model_start_prepare_disc(m.get(), image.c_str());
  while (s_calls.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The worker may not have reported yet although it has been counted, so poll for up to 2000
  // rounds before checking the text.
  for (int i = 0; i < 2000 && strcmp(m->job_status_text, "Working on it") != 0; i++) {
    launcher_model_poll_prepare_disc(m.get());
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_STREQ(m->job_status_text, "Working on it");
  EXPECT_FLOAT_EQ(m->job_fraction, -1.0f);  // a negative fraction updates only the text
  s_release = true;
  poll_until_done(m.get());
  // Still one call, which shows that the second start was ignored and not queued.
  EXPECT_EQ(s_calls.load(), 1);
  EXPECT_EQ(std::string(m->rom_path), prepared);
  EXPECT_STREQ(m->job_status_text, "Disc ready.");
  EXPECT_TRUE(m->setup_prepared);
  // The hook reported 0.5 before it returned, so this shows that a finished job leaves no fraction
  // behind.
  EXPECT_FLOAT_EQ(m->job_fraction, -1.0f);
}

TEST(LauncherJobs, CompletionAndFailureTextsOfEveryKind) {
  TempDir dir;
  std::string rom = dir.write("game.bin", "disc");
  std::string bios = dir.write("bios.bin", "bios");
  // Result, output and error are what the hook gives back; status and error_text are what the
  // model must show for them.
  struct Row {
    const char* name;
    std::function<void(LauncherModel*)> start;
    int result;
    const char* output;
    const char* error;
    const char* status;
    const char* error_text;
  };
  auto rebuild = [](LauncherModel* m) { launcher_model_start_rebuild(m); };
  auto pgo = [](LauncherModel* m) { launcher_model_pgo_confirm_accept(m); };
  auto fmv = [](LauncherModel* m) { launcher_model_fmv_timing_confirm_accept(m); };
  auto bios_job = [](LauncherModel* m) { launcher_model_begin_bios_prepare(m); };
  auto disc = [&](LauncherModel* m) { launcher_model_start_prepare_disc(m, rom.c_str()); };
  const Row rows[] = {
      {"rebuild done", rebuild, 1, "/opt/game", "", "Build complete.", ""},
      {"rebuild failed", rebuild, 0, "", "", "", "Rebuild failed."},
      {"rebuild failed with the hook's text", rebuild, 0, "", "cmake exploded", "", "cmake exploded"},
      {"pgo done", pgo, 1, "/opt/game", "", "FMV optimize complete.", ""},
      {"pgo failed", pgo, 0, "", "", "", "FMV optimize failed."},
      {"fmv timing done", fmv, 1, "/opt/game", "", "FMV timing applied.", ""},
      {"fmv timing failed", fmv, 0, "", "", "", "FMV timing apply failed."},
      {"bios done", bios_job, 1, "", "", "BIOS ready.", ""},
      {"bios failed", bios_job, 0, "", "", "Compiling your BIOS for this build…", "BIOS prepare failed."},
      // A failed disc job keeps the last progress text the hook gave.
      {"disc failed", disc, 0, "", "", "Working on it", "Disc prepare failed."},
      {"disc success without an output is a failure", disc, 1, "", "", "Working on it", "Disc prepare failed."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The gate is open from the start, since these rows look only at the final state.
    reset_hooks(true, row.result, row.output, row.error);
    VexlinLauncherCConfig cfg{};
    cfg.rebuild = job_hook;
    cfg.pgo_optimize = job_hook;
    cfg.fmv_timing_optimize = job_hook;
    cfg.prepare_disc_progress = job_hook;
    cfg.bios_prepare = bios_hook;
    cfg.uses_bios = 1;
    // A new model for each row, so no text from the row before can satisfy a check.
    auto m = make_model(cfg, rom.c_str());
    strcpy(m->settings.bios_path, bios.c_str());
    row.start(m.get());
    ASSERT_TRUE(m->job_running);
    poll_until_done(m.get());
    EXPECT_STREQ(m->job_status_text, row.status);
    EXPECT_STREQ(m->status_error_text, row.error_text);
    // Even a successful rebuild asks for no action here, because relaunch_after_build is not set.
    EXPECT_EQ(m->action, kActionNone);
  }
}

TEST(LauncherJobs, RebuildWithRelaunchEndsWithAction3) {
  TempDir dir;
  std::string rom = dir.write("game.bin", "disc");
  reset_hooks(true, 1, "/opt/new/game", "");
  VexlinLauncherCConfig cfg{};
  cfg.rebuild = job_hook;
  // With this set, the path the hook puts out becomes the program to restart and the model ends
  // with the relaunch action.
  cfg.relaunch_after_build = 1;
  auto m = make_model(cfg, rom.c_str());
  launcher_model_start_rebuild(m.get());
  poll_until_done(m.get());
  EXPECT_EQ(m->action, kActionRelaunch);
  EXPECT_STREQ(m->relaunch_exe, "/opt/new/game");
  EXPECT_STREQ(m->job_status_text, "Build complete — restarting…");
}

TEST(LauncherJobs, StartersWithoutHooksOrRomStartNothing) {
  // Without hooks the requests do not even open their confirmation, and the starters return with
  // no job.
  auto snes = make_model(VexlinLauncherCConfig{});
  launcher_model_request_pgo_optimize(snes.get());
  launcher_model_request_fmv_timing_optimize(snes.get());
  EXPECT_FALSE(snes->pgo_confirm);
  EXPECT_FALSE(snes->fmv_timing_confirm);
  launcher_model_start_rebuild(snes.get());
  launcher_model_begin_bios_prepare(snes.get());
  EXPECT_FALSE(snes->job_running);

  // Now the hooks exist but no ROM is chosen. The confirmation opens, and the missing disc is
  // noticed only when it is accepted.
  reset_hooks(true, 1, "x", "");
  VexlinLauncherCConfig cfg{};
  cfg.pgo_optimize = job_hook;
  cfg.rebuild = job_hook;
  auto m = make_model(cfg);
  launcher_model_request_pgo_optimize(m.get());
  EXPECT_TRUE(m->pgo_confirm);
  launcher_model_pgo_confirm_accept(m.get());
  EXPECT_FALSE(m->job_running);
  EXPECT_STREQ(m->status_error_text, "Select a disc image before optimizing FMV.");
  launcher_model_start_rebuild(m.get());
  EXPECT_STREQ(m->status_error_text, "Select a ROM before rebuilding.");
  // The refusals came before any worker was made, so no hook ran.
  EXPECT_EQ(s_calls.load(), 0);

  TempDir dir;
  std::string rom = dir.write("game.bin", "disc");
  launcher_model_set_rom(m.get(), rom.c_str());
  // The ROM is set now, so the forced thread failure is the only thing left to stop the rebuild.
  // The starting text must be taken back along with the running flag.
  launcher_jobs_fail_thread_start_for_tests(true);
  launcher_model_start_rebuild(m.get());
  launcher_jobs_fail_thread_start_for_tests(false);
  EXPECT_FALSE(m->job_running);
  EXPECT_STREQ(m->status_error_text, "Failed to start prepare thread.");
  EXPECT_STREQ(m->job_status_text, "");
}

TEST(LauncherJobs, ToolchainStep) {
  reset_hooks(true, 1, "", "");
  VexlinLauncherCConfig cfg{};
  cfg.setup_prepare_offered = 1;
  cfg.toolchain_step_offered = 1;
  auto m = make_model(cfg);
  EXPECT_FALSE(m->toolchain_ready);
  launcher_model_start_ensure_toolchain(m.get());
  EXPECT_STREQ(m->status_error_text, "Toolchain install is not available in this build.");
  // Put into the model after its setup, so the same model can show both the refusal without a hook
  // and the run with one.
  m->descriptor.toolchain_ensure = toolchain_hook;
  // With download off and no zip chosen there is nothing to install from, so the step can neither
  // advance nor start.
  m->toolchain_download = false;
  EXPECT_FALSE(launcher_model_can_advance_toolchain(m.get()));
  launcher_model_start_ensure_toolchain(m.get());
  EXPECT_STREQ(m->status_error_text, "Select a cmake-clang-v1 toolchain zip, or enable automatic download.");
  m->toolchain_download = true;
  launcher_model_start_ensure_toolchain(m.get());
  EXPECT_STREQ(m->job_title, "Installing build tools…");
  EXPECT_STREQ(m->job_status_text, "Downloading portable cmake/clang…");
  poll_until_done(m.get());
  // One call with argument 1, as 100 + 1 = 101; a second call would have made it 202.
  EXPECT_EQ(s_calls.load(), 101);
  EXPECT_TRUE(m->toolchain_ready);
  EXPECT_EQ(m->setup_step, 1);
  EXPECT_STREQ(m->job_status_text, "Build tools ready — continue with BIOS and disc.");
  EXPECT_STREQ(m->job_title, "");

  m->toolchain_update_available = true;
  launcher_model_skip_toolchain_update(m.get());
  EXPECT_TRUE(m->toolchain_update_skipped);
  EXPECT_STREQ(m->job_status_text, "Keeping current toolchain — continue with BIOS and disc.");
  m->toolchain_update_skipped = false;
  // Changed directly, which is allowed because the poll above has seen the first job finish. The
  // next run then fails.
  s_result = 0;
  launcher_model_start_ensure_toolchain(m.get());
  // A flagged update changes the title from installing to updating; the failure text is the same
  // for both.
  EXPECT_STREQ(m->job_title, "Updating build tools…");
  poll_until_done(m.get());
  EXPECT_STREQ(m->status_error_text, "Toolchain install failed.");
}

TEST(LauncherJobs, ModelDroppedWhileItsJobRuns) {
  TempDir dir;
  std::string rom = dir.write("game.bin", "disc");
  reset_hooks(false, 1, "/opt/game", "");
  VexlinLauncherCConfig cfg{};
  cfg.rebuild = job_hook;
  cfg.console_name = "PLAYSTATION";
  cfg.sidecars_by_host = 1;
  // Two models in turn at one address, as a launcher reopened in the same stack frame would be.
  alignas(LauncherModel) static unsigned char storage[sizeof(LauncherModel)];
  // Built in the static storage by placement new, so its destructor has to be called by hand
  // before the next model takes the address.
  LauncherModel* first = new (storage) LauncherModel();
  launcher_model_init(first, nullptr, &cfg, rom.c_str());
  launcher_model_start_rebuild(first);
  ASSERT_TRUE(first->job_running);
  while (s_calls.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The wait below blocks this thread, so another one must open the gate. The 20 ms delay gives
  // the wait time to begin while the worker is still held.
  std::thread releaser([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    s_release = true;
  });
  launcher_model_wait_prepare_job(first);  // returns only once the worker has finished
  releaser.join();
  EXPECT_FALSE(first->job_running);
  first->~LauncherModel();

  LauncherModel* second = new (storage) LauncherModel();
  launcher_model_init(second, nullptr, &cfg, rom.c_str());
  second->job_running = true;  // as if it believed a job of its own were running
  // If the old job were recognised by its model's address alone, this poll would hand "/opt/game"
  // to the second model.
  launcher_model_poll_prepare_disc(second);
  EXPECT_STREQ(second->relaunch_exe, "");
  EXPECT_STREQ(second->job_status_text, "");
  second->job_running = false;
  // The record is free again: the new model's own job runs to completion.
  reset_hooks(true, 1, "/opt/second", "");
  launcher_model_start_rebuild(second);
  poll_until_done(second);
  // The path is stored even without relaunch_after_build; that setting decides only the action.
  EXPECT_STREQ(second->relaunch_exe, "/opt/second");
  second->~LauncherModel();
}

}  // namespace
