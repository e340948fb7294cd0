// Every console profile the launcher knows, before the game and in-game, in a real window for a
// few dozen frames, visiting the pages a script can reach, until the smoke limit closes it. In
// the sanitizer build this is where a memory or undefined-behaviour fault of a view, and any
// failed ImGui check (they abort, in the library and in our own files), ends the run.
#include <gtest/gtest.h>

#include <SDL.h>
#include <imgui.h>

#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "launcher/launcher_platform_sdl2.h"
#include "launcher/launcher_profiles.h"
#include "launcher_window_harness.h"

namespace {

struct SmokeCase {
  const LauncherSystemProfile* profile;
  bool in_game;
};

void PrintTo(const SmokeCase& c, std::ostream* os) { *os << c.profile->id << (c.in_game ? " in-game" : " before the game"); }

std::string case_name(const testing::TestParamInfo<SmokeCase>& info) {
  return std::string(info.param.profile->id) + (info.param.in_game ? "_in_game" : "_before_game");
}

std::vector<SmokeCase> all_cases() {
  const LauncherSystemProfile* const profiles[] = {
      &kSystemProfileSnes, &kSystemProfilePsx, &kSystemProfileN64,   &kSystemProfileGenesis,
      &kSystemProfileNes,  &kSystemProfileGba, &kSystemProfileGbc,   &kSystemProfileGb,
      &kSystemProfileNds,  &kSystemProfile_smsgg, &kSystemProfile_vb};
  std::vector<SmokeCase> cases;
  for (const LauncherSystemProfile* p : profiles)
    for (bool in_game : {false, true}) cases.push_back({p, in_game});
  return cases;
}

class LauncherSmoke : public LauncherWindow, public testing::WithParamInterface<SmokeCase> {};

}  // namespace

TEST_P(LauncherSmoke, RunsUntilTheFrameLimitCloses) {
  const SmokeCase& c = GetParam();
  cfg_.console_name = c.profile->console_name;
  ASSERT_EQ(launcher_profile_for(&cfg_), c.profile) << "the console name picks another profile";
  cfg_.in_game = c.in_game ? 1 : 0;
  // Enough frames for every page below to be drawn a few times; the limit ends the run before
  // the script does, so the window closes the way a player's close does.
  setenv("VOR_SMOKE_FRAMES", "45", 1);
  const char* script =
      "wait:3;view:settings;wait:3;view:controller;wait:3;view:credits;wait:3;view:assist_tools;wait:3;"
      "view:dashboard;wait:3;size:820x600;wait:3;size:819x600;wait:3;size:1100x880;wait:200";
  if (c.in_game) launcher_platform_set_quit_sdl(0);
  char out[1024] = "";
  const int action = run(script, out, sizeof(out));
  if (c.in_game) {
    launcher_platform_set_quit_sdl(1);
    SDL_Quit();
  }
  // Closed before the game: quit. Closed in-game: back to the game.
  EXPECT_EQ(action, c.in_game ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(EveryProfile, LauncherSmoke, testing::ValuesIn(all_cases()), case_name);

// The checks in ImGui's headers are compiled into our files with NDEBUG set; they must abort
// there as the library's own do, or a view's out-of-range index would pass the smoke runs.
TEST(ImGuiChecks, AbortInOurOwnFiles) {
  ImVector<int> values;
  values.push_back(1);
  EXPECT_DEATH(
      {
        volatile int index = 3;
        fprintf(stderr, "%d\n", values[index]);
      },
      "\\[imgui\\] check failed: i >= 0 && i < Size");
}
