// The setup wizard without a window, with fake setup hooks: the toolchain step's Next follows the
// download switch and hands over to the progress dialog while a fake job runs; the media step's
// finish button closes the wizard only once a game file is chosen, or the wizard finishes by
// itself; Quit quits. Plus the console kinds and the status text that is cut to its block.
#include "launcher/views/launcher_pick_requests.h"
#include "launcher/views/launcher_setup_wizard.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "headless_views.h"
#include "launcher/launcher_jobs.h"
#include "launcher/launcher_model.h"
#include "support/temp_dir.h"

namespace {

std::atomic<bool> s_release{false};
std::atomic<int> s_ensure_calls{0};

int fake_ensure(int, const char*, char*, int, VexlinLauncherCProgressFn progress, void* job) {
  s_ensure_calls++;
  progress(job, 0.5f, "Downloading");
  while (!s_release) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return 1;
}

class SetupWizard : public ViewsHeadless {
 protected:
  void SetUp() override {
    ViewsHeadless::SetUp();
    cwd_ = std::make_unique<ScopedCwd>(dir_.path());
    cfg_.setup_prepare_offered = 1;
  }
  void TearDown() override {
    s_release = true;
    launcher_model_wait_prepare_job(model_.get());
    pick_reset_for_tests();
    cwd_.reset();
    ViewsHeadless::TearDown();
  }
  void open_on(int step) {
    model_->setup_open = true;
    model_->setup_step = step;
  }
  ImGuiWindow* wizard() { return window_named("First-run setup"); }

  TempDir dir_;
  std::unique_ptr<ScopedCwd> cwd_;
};

TEST_F(SetupWizard, ToolchainNextFollowsTheDownloadSwitchAndHandsOverToProgress) {
  cfg_.console_name = "PLAYSTATION";
  cfg_.toolchain_step_offered = 1;
  cfg_.toolchain_ensure = fake_ensure;
  s_release = false;
  s_ensure_calls = 0;
  start(kViewDashboard);
  open_on(0);
  model_->toolchain_download = false;
  frames(3);
  ASSERT_NE(wizard(), nullptr);
  // Off and no zip: Next is disabled.
  ASSERT_TRUE(click("First-run setup", {"Next##tc_next"}));
  EXPECT_FALSE(model_->job_running);
  ASSERT_TRUE(click("First-run setup", {"Download latest portable toolchain##tc"}));
  EXPECT_TRUE(model_->toolchain_download);
  ASSERT_TRUE(click("First-run setup", {"Next##tc_next"}));
  EXPECT_TRUE(model_->job_running);
  frames(2);
  EXPECT_NE(window_named("Setup progress"), nullptr);
  EXPECT_EQ(wizard(), nullptr);
  s_release = true;
  for (int i = 0; i < 500 && model_->job_running; i++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(4));
    frame();
  }
  EXPECT_FALSE(model_->job_running);
  EXPECT_EQ(s_ensure_calls, 1);
  frames(2);
  EXPECT_EQ(window_named("Setup progress"), nullptr);
}

std::string s_answer;

int answer_pick(const char*, const char* const*, int, const char*, char* buf, size_t size) {
  snprintf(buf, size, "%s", s_answer.c_str());
  return 1;
}

// The zip a desktop dialog hands back is kept when it fits the field, refused with a status
// line when it does not (never cut into another file's name).
TEST_F(SetupWizard, ToolchainZipTakesAPathThatFitsAndRefusesALongerOne) {
  cfg_.console_name = "PLAYSTATION";
  cfg_.toolchain_step_offered = 1;
  NativePickerHooks hooks{[] { return 1; }, answer_pick, answer_pick, nullptr};
  pick_set_native_hooks_for_tests(&hooks);
  start(kViewDashboard);
  open_on(0);
  model_->toolchain_download = false;
  frames(3);
  s_answer = "/tools/cmake-clang-v1-linux.zip";
  ASSERT_TRUE(click("First-run setup", {"Browse zip\xE2\x80\xA6##tc"}));
  EXPECT_STREQ(model_->toolchain_zip, s_answer.c_str());
  EXPECT_STREQ(model_->status_error_text, "");
  s_answer = "/" + std::string(600, 'z') + ".zip";
  ASSERT_TRUE(click("First-run setup", {"Browse zip\xE2\x80\xA6##tc"}));
  EXPECT_STREQ(model_->toolchain_zip, "/tools/cmake-clang-v1-linux.zip");
  EXPECT_STRNE(model_->status_error_text, "");
}

TEST_F(SetupWizard, FinishWaitsForAGameFile) {
  cfg_.console_name = "GAME BOY ADVANCE";
  start(kViewDashboard);
  open_on(1);
  frames(3);
  ASSERT_NE(wizard(), nullptr);
  ASSERT_TRUE(click("First-run setup", {"Continue to launcher##finish"}));
  EXPECT_TRUE(model_->setup_open);
  model_->rom_set = true;
  snprintf(model_->rom_path, sizeof(model_->rom_path), "%s", dir_.write("game.gba", "x").c_str());
  snprintf(model_->rom_size_text, sizeof(model_->rom_size_text), "%s", "1 B");
  ASSERT_TRUE(click("First-run setup", {"Continue to launcher##finish"}));
  EXPECT_FALSE(model_->setup_open);
  frames(2);
  EXPECT_EQ(wizard(), nullptr);
}

TEST_F(SetupWizard, AutoFinishClosesAsSoonAsSetupCanFinish) {
  cfg_.console_name = "GAME BOY ADVANCE";
  cfg_.setup_auto_finish = 1;
  start(kViewDashboard);
  open_on(1);
  frames(3);
  EXPECT_TRUE(model_->setup_open);
  model_->rom_set = true;
  snprintf(model_->rom_path, sizeof(model_->rom_path), "%s", dir_.write("game.gba", "x").c_str());
  frames(2);
  EXPECT_FALSE(model_->setup_open);
}

// The media step's BIOS section follows uses_bios, its bundled-BIOS switch the PlayStation only.
TEST_F(SetupWizard, BiosSectionFollowsTheConsole) {
  struct Case {
    const char* console;
    int uses_bios;
    bool browse, openbios;
  } cases[] = {{"PLAYSTATION", 1, true, true},
               {"PLAYSTATION", 0, false, false},
               {"GAME BOY ADVANCE", 1, true, false},
               {"NINTENDO 64", 1, true, false}};
  for (const Case& c : cases) {
    cfg_.console_name = c.console;
    cfg_.uses_bios = c.uses_bios;
    start(kViewDashboard);
    open_on(1);
    frames(3);
    ImGuiWindow* w = wizard();
    ASSERT_NE(w, nullptr);
    ImVec2 at;
    EXPECT_EQ(find("First-run setup", id_in(w, {"Browse BIOS##setup"}), &at), c.browse) << c.console << c.uses_bios;
    EXPECT_EQ(find("First-run setup", id_in(w, {"Use OpenBIOS##setup"}), &at), c.openbios) << c.console << c.uses_bios;
  }
}

TEST_F(SetupWizard, QuitQuits) {
  cfg_.console_name = "NINTENDO 64";
  start(kViewDashboard);
  open_on(1);
  frames(3);
  ASSERT_TRUE(click("First-run setup", {"Quit"}));
  EXPECT_EQ(model_->action, kActionQuit);
}

TEST_F(SetupWizard, NothingOpensWithoutTheSetupOffer) {
  cfg_.setup_prepare_offered = 0;
  start(kViewDashboard);
  open_on(1);
  frames(3);
  EXPECT_EQ(wizard(), nullptr);
}

TEST(SetupConsoleKinds, FromTheConsoleName) {
  struct {
    const char* name;
    SetupConsoleKind kind;
  } cases[] = {{"PLAYSTATION", kSetupPlayStation},  {"Sony PSX", kSetupPlayStation},
               {"ps1 box", kSetupPlayStation},      {"GAME BOY ADVANCE", kSetupGameBoyAdvance},
               {"my gba", kSetupGameBoyAdvance},    {"Super Nintendo", kSetupSuperNintendo},
               {"SNES", kSetupSuperNintendo},       {"GAME BOY", kSetupOtherConsole},
               {"NINTENDO 64", kSetupOtherConsole}, {"", kSetupOtherConsole},
               {nullptr, kSetupOtherConsole}};
  for (const auto& c : cases) EXPECT_EQ(setup_console_kind(c.name), c.kind) << (c.name ? c.name : "(null)");
}

// A measure that wraps at 10 bytes a line, 10 units a line: the block holds two lines.
float lines_of_ten(const char* text) { return 10.0f * float((strlen(text) + 9) / 10); }

TEST(SetupStatusShorten, ThreeLinesBecomeTwoEndingInAnEllipsis) {
  std::string out;
  EXPECT_FALSE(setup_status_shorten("fits in 2 lines", 21, lines_of_ten, &out));
  EXPECT_EQ(out, "fits in 2 lines");
  EXPECT_TRUE(setup_status_shorten("0123456789abcdefghijKLMNO", 21, lines_of_ten, &out));
  EXPECT_EQ(out, "0123456789abcdefg\xE2\x80\xA6");  // 17 bytes and the 3-byte ellipsis fill 20
  // The cut never splits a character: 17 bytes would end inside the two-byte "é".
  EXPECT_TRUE(setup_status_shorten("0123456789abcdef\xC3\xA9xyzKLMNO", 21, lines_of_ten, &out));
  EXPECT_EQ(out, "0123456789abcdef\xE2\x80\xA6");
}

}  // namespace
