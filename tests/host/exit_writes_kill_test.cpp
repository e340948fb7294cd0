// Crash safety of the files a run writes when it ends: the autosave slot, config.ini and the
// battery save in the program's exit order, then keybinds.ini as the launcher writes it. A child
// process does those writes and is killed with SIGKILL, once after every single step of every
// file (through the publish helper's step seam), and then 120 times at moments a seeded
// generator picks within each file's time window. After every kill each file is its old or its
// new version byte for byte (the files written before it new, those after it old), the next
// start reads exactly those versions and no leftover .tmp, and a complete write afterwards
// leaves no temporary file behind.
#include <gtest/gtest.h>

#include <SDL.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/common_cpu_infra.h"
#include "host/file_publish.h"
#include "host/keybinds.h"
#include "host/tzk_config.h"
#include "host/tzk_config_writer.h"
#include "runtime/rom_machine.h"
#include "runtime/save_slots.h"
#include "runtime/savestate.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace {

constexpr int kFileCount = 4;
// In the order the writes come.
const char* const kFiles[kFileCount] = {"save state", "config.ini", "battery save", "keybinds.ini"};

std::string file_in(const std::string& folder, int which) {
  static const char* const kNames[kFileCount] = {"save0.sav", "config.ini", "save.srm", "keybinds.ini"};
  return folder + "/" + kNames[which];
}

// Which file a step's destination belongs to (the battery save's .bak, the identity file that
// binds it to its cartridge and the copy kept of a save that named none, as the old one here
// does, are part of its sequence).
int file_of(const std::string& destination) {
  const std::string name = destination.substr(destination.rfind('/') + 1);
  if (name == "save0.sav") return 0;
  if (name == "config.ini") return 1;
  if (name == "save.srm" || name == "save.srm.bak" || name == "save.srm.id" || name.rfind("save-unnamed-", 0) == 0)
    return 2;
  if (name == "keybinds.ini") return 3;
  return -1;
}

double now_ms() {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

struct Step {
  int file;
  double at_ms;  // since the writes began
};
std::vector<Step>* s_step_log = nullptr;
double s_log_start = 0;
long s_steps = 0, s_kill_at = 0;

void log_step(const char* destination, FilePublishStep) {
  s_step_log->push_back({file_of(destination), now_ms() - s_log_start});
}
void kill_at_step(const char*, FilePublishStep) {
  if (++s_steps == s_kill_at) kill(getpid(), SIGKILL);
}

std::vector<uint8_t> snapshot_bytes() {
  std::vector<uint8_t> bytes(RtlSaveSnapshotToMemory(nullptr, 0));
  EXPECT_EQ(RtlSaveSnapshotToMemory(bytes.data(), bytes.size()), bytes.size());
  return bytes;
}

std::vector<std::string> read_all(const std::string& folder) {
  std::vector<std::string> bytes;
  for (int f = 0; f < kFileCount; f++) bytes.push_back(read_file_text(file_in(folder, f)));
  return bytes;
}

std::vector<std::string> leftover_tmp_files(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) names.push_back(name);
  }
  return names;
}

// The battery RAM program after a few frames, the old files an earlier run left, the run's end
// in memory (another state, battery RAM, volume and one key binding) and the new files its
// writes give, with every step of them and its time.
class ExitWrites : public testing::Test {
 protected:
  void SetUp() override {
    volume_ = g_config.Volume;
    machine_.run(10);
    memset(g_sram, 0x11, size_t(g_sram_size));
    g_config.Volume = 40;
    aim_at(old_dir_.path());
    quietly([&] { exit_writes(old_dir_.path()); });
    old_files_ = read_all(old_dir_.path());

    machine_.run(10);
    memset(g_sram, 0x22, size_t(g_sram_size));
    g_config.Volume = 70;
    new_state_ = snapshot_bytes();
    start_from_old(new_dir_.path());
    s_step_log = &steps_;
    FilePublishSetStepHookForTests(log_step);
    s_log_start = now_ms();
    quietly([&] { exit_writes(new_dir_.path()); });
    FilePublishSetStepHookForTests(nullptr);
    s_step_log = nullptr;
    new_files_ = read_all(new_dir_.path());
    for (int f = 0; f < kFileCount; f++) ASSERT_NE(old_files_[f], new_files_[f]) << kFiles[f] << " must change";
    for (const Step& s : steps_) ASSERT_GE(s.file, 0);
  }
  void TearDown() override {
    g_config.Volume = volume_;
    RtlSramDisarmForTests();
    RtlForgetRefusedSlotsForTests();
    RtlSetSaveRoot(nullptr);
  }

  template <typename F>
  static void quietly(F&& f) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    f();
    testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
  }

  // The slot and the battery save under the folder as the save root, config.ini and keybinds.ini
  // in it; reading keybinds.ini (as a start does) sets the bindings from the file.
  static void aim_at(const std::string& folder) {
    ASSERT_TRUE(RtlSetSaveRoot(folder.c_str()));
    quietly([&] {
      keybinds_file_set_path(file_in(folder, 3).c_str());
      keybinds_file_load();
    });
  }

  // The writes of the end of a run, in the program's order.
  static void exit_writes(const std::string& folder) {
    RtlSaveLoad(kRtlSaveSlot, 0);
    WriteConfigFile(file_in(folder, 1).c_str());
    RtlWriteSram();
    keybinds_file_save();
  }

  // The folder holding only the old files, and the run's end in memory aimed at it.
  void start_from_old(const std::string& folder) {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) std::filesystem::remove(entry.path(), ignored);
    for (int f = 0; f < kFileCount; f++) ASSERT_TRUE(write_text_file(file_in(folder, f), old_files_[f]));
    aim_at(folder);
    keybinds_file_set(0, 0, SDL_SCANCODE_Q);
  }

  // Forks a child that does the exit writes into the folder and is killed, either by the seam
  // after step kill_step (1-based) or by this process delay_ms after it began writing.
  static void kill_writes(const std::string& folder, long kill_step, double delay_ms) {
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    fflush(stdout);
    fflush(stderr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(ready[0]);
      // The child writes the files and nothing else: none of the test's own output.
      if (!freopen("/dev/null", "w", stdout) || !freopen("/dev/null", "w", stderr)) _exit(3);
      s_steps = 0;
      s_kill_at = kill_step;
      if (kill_step > 0) FilePublishSetStepHookForTests(kill_at_step);
      if (write(ready[1], "!", 1) != 1) _exit(4);
      exit_writes(folder);
      _exit(0);
    }
    close(ready[1]);
    char go = 0;
    ASSERT_EQ(read(ready[0], &go, 1), 1);
    close(ready[0]);
    if (kill_step == 0) {
      struct timespec wait = {time_t(delay_ms / 1000), long(fmod(delay_ms, 1000.0) * 1e6)};
      nanosleep(&wait, nullptr);
      kill(child, SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (kill_step > 0) {
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    }
  }

  // What every kill must leave, whatever its moment: each file old or new, the new ones exactly
  // those before the first old one, and a next start that reads those versions. Answers how many
  // files were new. known_file, when not -1, is the file the kill came during: those before it
  // must be new and those after it old.
  int check_after_kill(const std::string& folder, int known_file) {
    const std::vector<std::string> now = read_all(folder);
    int new_count = 0;
    while (new_count < kFileCount && now[new_count] == new_files_[new_count]) new_count++;
    for (int f = 0; f < kFileCount; f++) {
      SCOPED_TRACE(kFiles[f]);
      EXPECT_TRUE(now[f] == old_files_[f] || now[f] == new_files_[f]) << now[f].size() << " bytes";
      if (f > new_count) {
        EXPECT_TRUE(now[f] == old_files_[f]) << "written before the file before it";
      }
      if (known_file >= 0 && f < known_file) {
        EXPECT_TRUE(now[f] == new_files_[f]);
      }
      if (known_file >= 0 && f > known_file) {
        EXPECT_TRUE(now[f] == old_files_[f]);
      }
    }

    // The next start: the battery RAM and the slot are those versions, no leftover .tmp.
    quietly([&] {
      RtlReadSram();
      EXPECT_TRUE(std::string(reinterpret_cast<const char*>(g_sram), size_t(g_sram_size)) == now[2]);
      EXPECT_TRUE(RtlLoadSnapshot(file_in(folder, 0).c_str())) << RtlStateLoadError();
      EXPECT_TRUE(snapshot_bytes() == std::vector<uint8_t>(now[0].begin(), now[0].end()));
      // Back to the run's end in memory; its complete writes give the new files and no .tmp.
      EXPECT_TRUE(RtlLoadSnapshotFromMemory(new_state_.data(), new_state_.size()));
      memset(g_sram, 0x22, size_t(g_sram_size));
      exit_writes(folder);
    });
    RtlSramDisarmForTests();
    EXPECT_TRUE(read_all(folder) == new_files_);
    EXPECT_EQ(leftover_tmp_files(folder), std::vector<std::string>());
    return new_count;
  }

  RomMachine machine_{"lorom_sram.sfc"};
  TempDir old_dir_, new_dir_, run_dir_;
  int32_t volume_ = 0;
  std::vector<std::string> old_files_, new_files_;
  std::vector<uint8_t> new_state_;
  std::vector<Step> steps_;
};

}  // namespace

// A kill after each step of each file: opened, every write, flushed, synced, closed, renamed and
// the folder synced, for the state, the battery save's .bak copy and itself, config.ini and
// keybinds.ini.
TEST_F(ExitWrites, AKillAfterEveryStepLeavesEachFileOldOrNew) {
  std::map<int, int> steps_of;
  for (const Step& s : steps_) steps_of[s.file]++;
  for (int f = 0; f < kFileCount; f++) EXPECT_GE(steps_of[f], 7) << kFiles[f];
  for (size_t at = 1; at <= steps_.size(); at++) {
    const int file = steps_[at - 1].file;
    char trace[96];
    snprintf(trace, sizeof(trace), "killed after step %zu of %zu, in the %s", at, steps_.size(), kFiles[file]);
    SCOPED_TRACE(trace);
    start_from_old(run_dir_.path());
    kill_writes(run_dir_.path(), long(at), 0);
    check_after_kill(run_dir_.path(), file);
    if (HasFatalFailure()) return;
  }
}

// 120 kills at moments a seeded generator picks, 30 within each file's time window as a
// measured run of the same writes spent it, so that kills land inside writes, syncs and renames
// as well as between the steps the seam sees.
TEST_F(ExitWrites, KillsAtRandomMomentsLeaveEachFileOldOrNew) {
  double begin[kFileCount], end[kFileCount];
  for (int f = 0; f < kFileCount; f++) begin[f] = 1e9, end[f] = 0;
  double previous = 0;
  for (const Step& s : steps_) {
    begin[s.file] = std::min(begin[s.file], previous);  // from the end of the step before
    end[s.file] = std::max(end[s.file], s.at_ms);
    previous = s.at_ms;
  }
  std::mt19937 random(20240611);
  std::map<int, int> landed;  // by the number of files found new
  for (int kill = 0; kill < 120; kill++) {
    const int file = kill % kFileCount;
    std::uniform_real_distribution<double> moment(begin[file], end[file]);
    const double delay = moment(random);
    char trace[96];
    snprintf(trace, sizeof(trace), "kill %d at %.3f ms, in the window of the %s", kill, delay, kFiles[file]);
    SCOPED_TRACE(trace);
    start_from_old(run_dir_.path());
    kill_writes(run_dir_.path(), 0, delay);
    landed[check_after_kill(run_dir_.path(), -1)]++;
    if (HasFatalFailure()) return;
  }
  fprintf(stderr, "[exit-writes] where the kills landed, by files found new:");
  for (const auto& [count, kills] : landed) fprintf(stderr, " %d new: %d,", count, kills);
  fprintf(stderr, "\n");
}
