// The mod commit on PLAY with in-process providers: synchronous commits, the worker job with its
// hand-over through done and the join, the background preparation keyed by the provider's
// generation, throwing providers, and a close while the worker runs. The same file runs again
// under ThreadSanitizer (launcher_mod_commit_tsan.cmake).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "launcher/launcher_model.h"
#include "launcher/launcher_ng_capi.h"
#include "launcher/views/launcher_mod_commit.h"

namespace {

// One provider's behaviour, driven by the test.
struct FakeCommit {
  int commit_result = 1;
  bool commit_throws = false;
  bool commit_throws_other = false;
  // 1 means nothing is left to do before PLAY, 0 leaves a commit for the worker, and the 7 used
  // below is a refusal.
  int prepare_result = 1;
  bool prepare_throws = false;
  uint64_t generation = 1;
  // Atomic because the worker raises it; prepares can stay a plain int, since prepare runs on the
  // test's own thread.
  std::atomic<int> commits{0};
  int prepares = 0;
  std::string last_path;
  std::string error = "";
  std::atomic<bool> hold{false};  // the commit waits while set
};

FakeCommit* fake(void* user) { return static_cast<FakeCommit*>(user); }

int fake_commit(void* user, const char* path) {
  FakeCommit* f = fake(user);
  while (f->hold.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Counted before the throws, so a commit that throws counts too, while a held one does not count
  // until it is released.
  f->commits++;
  if (f->commit_throws) throw std::runtime_error("disk on fire");
  // An int is no std::exception, so only a catch-all handler can stop it, and there is no text to
  // show.
  if (f->commit_throws_other) throw 42;
  (void)path;
  return f->commit_result;
}
const char* fake_error(void* user) { return fake(user)->error.c_str(); }
int fake_prepare(void* user, const char* path) {
  FakeCommit* f = fake(user);
  f->prepares++;
  f->last_path = path;
  if (f->prepare_throws) throw std::runtime_error("");
  return f->prepare_result;
}
uint64_t fake_generation(void* user) { return fake(user)->generation; }

// Each test gets a model with a ROM path, a provider table over fake_ and a job registered in
// s_launch_commit. The provider starts out synchronous, without prepare or generation; make_async
// changes that.
class LauncherModCommit : public ::testing::Test {
 protected:
  void SetUp() override {
    memset(&cfg_, 0, sizeof(cfg_));
    cfg_.game_name = "Quarrelfield";
    model_ = std::make_unique<LauncherModel>();
    launcher_model_init(model_.get(), nullptr, &cfg_, nullptr);
    snprintf(model_->rom_path, sizeof(model_->rom_path), "%s", "/roms/game.sfc");
    model_->rom_set = true;
    memset(&mods_, 0, sizeof(mods_));
    mods_.user = &fake_;
    mods_.commit = fake_commit;
    mods_.error = fake_error;
    // The model holds a pointer to the fixture's table, so slots a test changes later take effect
    // without setting the model up again.
    model_->descriptor.mods = &mods_;
    job_ = std::make_unique<LauncherModCommitJob>();
    s_launch_commit = job_.get();
  }
  void TearDown() override {
    // A std::thread destroyed while joinable ends the process, and the worker still uses fake_. A
    // test that sets hold must clear it before it ends, or this join waits forever.
    if (job_->thread.joinable()) job_->thread.join();
    // The global would otherwise point at a job that is destroyed with the fixture.
    s_launch_commit = nullptr;
  }
  void make_async(bool with_prepare) {
    mods_.async_commit = 1;
    if (with_prepare) {
      mods_.prepare = fake_prepare;
      mods_.generation = fake_generation;
    }
  }
  // Starts a requested job and waits for its completion as the frame loop would.
  ModCommitOutcome run_job(bool close_requested = false) {
    // PLAY only asks for a start, while mod_prepare_step starts the thread itself and leaves
    // nothing to start here.
    if (job_->start_requested) mod_commit_job_start(job_.get(), close_requested);
    // At most 5000 waits of a millisecond or more, so five seconds at least; a worker that is
    // still busy then gives kCommitPending, which fails the caller's check.
    for (int i = 0; i < 5000; i++) {
      ModCommitOutcome r = mod_commit_job_complete(job_.get(), model_.get(), false);
      if (r != kCommitPending) return r;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return kCommitPending;
  }

  VexlinLauncherCConfig cfg_;
  std::unique_ptr<LauncherModel> model_;
  VexlinLauncherCModProvider mods_;
  FakeCommit fake_;
  std::unique_ptr<LauncherModCommitJob> job_;
};

TEST_F(LauncherModCommit, SynchronousProviderPlaysInTheSameCallOrShowsItsText) {
  mod_commit_on_play(model_.get());
  EXPECT_EQ(model_->action, kActionPlay);
  EXPECT_FALSE(job_->running);

  model_->action = 0;
  fake_.commit_result = 0;
  fake_.error = "Missing base ROM data";
  mod_commit_on_play(model_.get());
  EXPECT_EQ(model_->action, 0);
  EXPECT_EQ(model_->view, kViewMods);
  EXPECT_STREQ(model_->mods_message, "Missing base ROM data");

  fake_.error = "";  // no text from the provider: the fallback
  mod_commit_on_play(model_.get());
  EXPECT_STREQ(model_->mods_message, "The mod operation failed.");

  // A provider without an error slot gets the same fallback as one with an empty text; the message
  // is cleared first so that the earlier one cannot satisfy the check.
  mods_.error = nullptr;
  model_->mods_message[0] = 0;
  EXPECT_FALSE(mod_commit_launch(model_.get()));
  EXPECT_STREQ(model_->mods_message, "The mod operation failed.");
}

TEST_F(LauncherModCommit, ThrowingSynchronousCommitIsCaught) {
  fake_.commit_throws_other = true;
  mod_commit_on_play(model_.get());
  EXPECT_EQ(model_->action, 0);
  EXPECT_STREQ(model_->mods_message, "The mod operation raised an exception.");
  EXPECT_FALSE(mod_commit_launch(model_.get()));
}

TEST_F(LauncherModCommit, InGameCommitsSynchronouslyEvenForAnAsynchronousProvider) {
  make_async(true);
  // With prepare answering 0 a worker would be started if the in-game launcher asked it; no
  // prepare and one commit show that it did not.
  fake_.prepare_result = 0;
  model_->descriptor.in_game = true;
  mod_commit_on_play(model_.get());
  EXPECT_EQ(model_->action, kActionPlay);
  EXPECT_FALSE(job_->running);
  EXPECT_EQ(fake_.prepares, 0);
  EXPECT_EQ(fake_.commits.load(), 1);
}

TEST_F(LauncherModCommit, PendingPrepareRunsTheWorkerAndItsSuccessStartsTheGame) {
  make_async(true);
  fake_.prepare_result = 0;
  mod_commit_on_play(model_.get());
  EXPECT_EQ(model_->action, 0);
  ASSERT_TRUE(job_->running);
  EXPECT_TRUE(job_->start_requested);
  EXPECT_TRUE(launcher_commit_job_running());
  EXPECT_EQ(run_job(), kCommitPlay);
  EXPECT_EQ(model_->action, kActionPlay);
  EXPECT_FALSE(job_->running);
  EXPECT_EQ(fake_.last_path, "/roms/game.sfc");

  // A second PLAY while a job runs does nothing.
  model_->action = 0;
  // No thread runs here: the flags alone make the job look busy, and prepares staying at 1 shows
  // that PLAY turned back before asking.
  job_->running = true;
  job_->done = false;
  mod_commit_on_play(model_.get());
  EXPECT_EQ(fake_.prepares, 1);
  job_->running = false;
}

TEST_F(LauncherModCommit, WorkerFailureShowsItsTextInTheModsView) {
  make_async(false);  // no prepare: the job is armed at once
  fake_.commit_result = 0;
  fake_.error = "Feature X needs a file";
  mod_commit_on_play(model_.get());
  ASSERT_TRUE(job_->running);
  EXPECT_EQ(run_job(), kCommitCollected);
  EXPECT_EQ(model_->action, 0);
  EXPECT_EQ(model_->view, kViewMods);
  EXPECT_STREQ(model_->mods_message, "Feature X needs a file");

  struct Case {
    bool throws, throws_other;
    const char* text;
  } cases[] = {{true, false, "disk on fire"}, {false, true, "The mod operation raised an exception."}};
  // Both flags are set in each round, since fake_commit tests commit_throws first and a leftover
  // true would hide the second case.
  for (const Case& c : cases) {
    fake_.commit_throws = c.throws;
    fake_.commit_throws_other = c.throws_other;
    mod_commit_on_play(model_.get());
    EXPECT_EQ(run_job(), kCommitCollected);
    EXPECT_STREQ(model_->mods_message, c.text);
  }
}

TEST_F(LauncherModCommit, RefusedOrThrowingPrepareShowsTheFailureWithoutAJob) {
  make_async(true);
  fake_.prepare_result = 7;
  fake_.error = "Conflicting features";
  mod_commit_on_play(model_.get());
  EXPECT_FALSE(job_->running);
  EXPECT_EQ(model_->view, kViewMods);
  EXPECT_STREQ(model_->mods_message, "Conflicting features");

  // The error text is still "Conflicting features", so the fallback shows that a throw's own text
  // is used and the error slot is not asked.
  fake_.prepare_throws = true;  // an exception without text
  mod_commit_on_play(model_.get());
  EXPECT_TRUE(job_->failed);
  EXPECT_STREQ(model_->mods_message, "The mod operation failed.");
}

TEST_F(LauncherModCommit, BackgroundPrepareRunsOncePerGenerationAndThenPlayStartsAtOnce) {
  make_async(true);
  fake_.prepare_result = 0;
  mod_prepare_step(model_.get());
  ASSERT_TRUE(job_->running);
  EXPECT_FALSE(job_->start_requested);  // started by the step itself
  EXPECT_EQ(run_job(), kCommitCollected);
  EXPECT_EQ(model_->action, 0);  // a background commit never starts the game
  EXPECT_EQ(fake_.commits.load(), 1);

  mod_prepare_step(model_.get());  // same provider, path and generation: nothing
  EXPECT_EQ(fake_.prepares, 1);
  // A new generation makes the earlier answer stale: prepares goes from 1 to 2, and the answer 1
  // needs no job.
  fake_.generation = 2;
  fake_.prepare_result = 1;
  mod_prepare_step(model_.get());
  EXPECT_EQ(fake_.prepares, 2);
  EXPECT_FALSE(job_->running);

  mod_commit_on_play(model_.get());
  EXPECT_EQ(model_->action, kActionPlay);
}

TEST_F(LauncherModCommit, ThrowingPrepareIsNotRetriedForTheSameRomButIsForAnother) {
  make_async(true);
  fake_.prepare_throws = true;
  mod_prepare_step(model_.get());
  EXPECT_EQ(fake_.prepares, 1);
  EXPECT_TRUE(job_->failed);
  EXPECT_EQ(model_->view, kViewMods);
  // A new generation alone does not lift the block left by a throw; the changed path below does.
  fake_.generation = 9;
  mod_prepare_step(model_.get());
  EXPECT_EQ(fake_.prepares, 1);
  snprintf(model_->rom_path, sizeof(model_->rom_path), "%s", "/roms/other.sfc");
  mod_prepare_step(model_.get());
  EXPECT_EQ(fake_.prepares, 2);
}

TEST_F(LauncherModCommit, BackgroundStepSkipsSynchronousProvidersAndTheInGameLauncher) {
  mod_prepare_step(model_.get());  // asynchronous flag 0
  make_async(true);
  model_->descriptor.in_game = true;
  mod_prepare_step(model_.get());
  // Back to false, so that the empty ROM path is the only reason left to skip.
  model_->descriptor.in_game = false;
  model_->rom_path[0] = 0;
  mod_prepare_step(model_.get());
  EXPECT_EQ(fake_.prepares, 0);
}

TEST_F(LauncherModCommit, CloseDuringTheJobEndsWithoutPlay) {
  make_async(false);
  // Holds the worker inside the commit, so the kCommitPending check below cannot race with its
  // end.
  fake_.hold = true;
  mod_commit_on_play(model_.get());
  mod_commit_job_start(job_.get(), true);
  EXPECT_TRUE(job_->close_after_finish);
  EXPECT_EQ(mod_commit_job_complete(job_.get(), model_.get(), false), kCommitPending);
  fake_.hold = false;
  // The commit itself succeeds, yet the requested close wins and the action stays 0.
  EXPECT_EQ(run_job(), kCommitClose);
  EXPECT_EQ(model_->action, 0);
}

TEST_F(LauncherModCommit, WithoutAJobObjectPlayUsesTheSynchronousCommit) {
  s_launch_commit = nullptr;
  make_async(true);
  fake_.prepare_result = 0;
  mod_commit_on_play(model_.get());
  EXPECT_EQ(model_->action, kActionPlay);
  EXPECT_EQ(fake_.prepares, 0);
}

}  // namespace
