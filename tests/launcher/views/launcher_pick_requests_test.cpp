// Pick requests: the router against a fake native dialog layer (chosen, cancelled, failed, not
// there), the ready-made requests' defaults, and the fields that refuse a path too long for
// them instead of keeping a cut one.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "launcher/launcher_model.h"
#include "launcher/launcher_ng_capi.h"
#include "launcher/launcher_rom.h"
#include "launcher/views/launcher_builtin_browser.h"
#include "launcher/views/launcher_pick_requests.h"
#include "support/temp_dir.h"

namespace {

// What the fake dialog saw, and what it answers.
struct FakeDialog {
  // By default a dialog is present and answers 1, a chosen path; 0 stands for a cancel and -1 for
  // a dialog that could not run.
  int available = 1;
  int result = 1;
  std::string answer;
  // Stays -1 until a hook runs, so a kind of 0, 1 or 2 proves which of the three dialogs was
  // asked.
  int calls = 0, kind = -1;
  std::string title;
  // Kept apart from title because a std::string can't tell a null pointer from an empty string,
  // and the router's choice between them is under test.
  bool title_null = false;
  std::vector<std::string> patterns;
  std::string label;
  bool label_null = false;
};
// The hooks are plain function pointers with no context argument, so they reach the running test's
// FakeDialog through this pointer. SetUp sets it and TearDown clears it; a hook called outside
// that span would dereference null.
FakeDialog* s_fake = nullptr;

int fake_available() { return s_fake->available; }
// Shared body of the three dialog hooks: it copies the arguments into s_fake for the test to read
// after the call, then answers as the test configured. Null title and label are stored as "" with
// their null flag set.
int record(int kind, const char* title, const char* const* patterns, int count, const char* label, char* buf,
           size_t size) {
  s_fake->calls++;
  s_fake->kind = kind;
  s_fake->title_null = title == nullptr;
  s_fake->title = title ? title : "";
  s_fake->patterns.clear();
  for (int i = 0; i < count; i++) s_fake->patterns.push_back(patterns[i]);
  s_fake->label_null = label == nullptr;
  s_fake->label = label ? label : "";
  // The buffer is emptied first, so a cancel or failure hands back an empty string and only result
  // 1 writes the answer, bounded by size.
  buf[0] = 0;
  if (s_fake->result == 1) snprintf(buf, size, "%s", s_fake->answer.c_str());
  return s_fake->result;
}
int fake_file(const char* t, const char* const* p, int n, const char* l, char* b, size_t s) { return record(0, t, p, n, l, b, s); }
int fake_save(const char* t, const char* const* p, int n, const char* l, char* b, size_t s) { return record(1, t, p, n, l, b, s); }
// A folder dialog has neither patterns nor a label; the count of 0 keeps record from touching the
// null pattern array.
int fake_folder(const char* t, char* b, size_t s) { return record(2, t, nullptr, 0, nullptr, b, s); }
const NativePickerHooks kFake = {fake_available, fake_file, fake_save, fake_folder};

class PickRequests : public ::testing::Test {
 protected:
  void SetUp() override {
    s_fake = &fake_;
    pick_set_native_hooks_for_tests(&kFake);
    // The built-in browser's state, g_picker, is global, so a request still open from an earlier
    // test is ended here with no path.
    builtin_picker_finish(nullptr);
    unsetenv("VEXLIN_DISC_HINT");
    model_ = std::make_unique<LauncherModel>();
    memset(&cfg_, 0, sizeof(cfg_));
    cfg_.game_name = "Quarrelfield";
    cfg_.console_name = "SUPER NINTENDO";
    launcher_model_init(model_.get(), nullptr, &cfg_, nullptr);
  }
  void TearDown() override {
    pick_reset_for_tests();
    // Ends a request a test left open, such as the kind 7 one, while model_ and the fixture's
    // other members still exist.
    builtin_picker_finish(nullptr);
    unsetenv("VEXLIN_DISC_HINT");
    s_fake = nullptr;
  }
  FakeDialog fake_;
  VexlinLauncherCConfig cfg_;
  std::unique_ptr<LauncherModel> model_;
  TempDir dir_;
};

}  // namespace

TEST_F(PickRequests, NativeAnswersCompleteOnceAndErrorsFallBackToTheBuiltInBrowser) {
  struct Case {
    int available, result;
    int calls;           // the completion's calls
    bool got_path;       // ... with the answer (else null)
    bool builtin_open;   // the built-in browser took the request over
    bool marked_failed;  // g_native_picker_failed afterwards
  } cases[] = {
      {1, 1, 1, true, false, false},   // chosen
      {1, 0, 1, false, false, false},  // cancelled
      {1, -1, 0, false, true, true},   // the dialog could not run
      {0, 1, 0, false, true, false},   // no dialog at all: straight to the browser
  };
  for (const Case& c : cases) {
    // The third row leaves g_native_picker_failed true and the fourth expects it false, so state
    // is reset before each row and the fake hooks are installed again after it.
    pick_reset_for_tests();
    pick_set_native_hooks_for_tests(&kFake);
    fake_ = FakeDialog();
    fake_.available = c.available;
    fake_.result = c.result;
    fake_.answer = "/tmp/x.srm";
    int calls = 0;
    std::string got = "(none)";
    // The completion holds calls and got by reference, so a request the browser took over must be
    // finished before this iteration ends.
    ui_pick_file(model_.get(), "Import SRAM save", {"*.srm", "*.sav"}, "Battery save (.srm .sav)",
                 [&](const char* path) {
                   calls++;
                   got = path ? path : "(null)";
                 });
    SCOPED_TRACE(testing::Message() << "available " << c.available << " result " << c.result);
    EXPECT_EQ(calls, c.calls);
    if (c.calls) {
      EXPECT_EQ(got, c.got_path ? "/tmp/x.srm" : "(null)");
    }
    EXPECT_EQ(g_picker.open, c.builtin_open);
    EXPECT_EQ(g_native_picker_failed, c.marked_failed);
    if (c.builtin_open) {
      // The same request, completion included.
      EXPECT_STREQ(g_picker.title, "Import SRAM save");
      EXPECT_EQ(g_picker.patterns, (std::vector<std::string>{"*.srm", "*.sav"}));
      EXPECT_EQ(g_picker.filter_label, "Battery save (.srm .sav)");
      // Closing the browser without a path must run the completion it inherited: calls goes from 0
      // to 1 and got from "(none)" to "(null)".
      builtin_picker_finish(nullptr);
      EXPECT_EQ(calls, 1);
      EXPECT_EQ(got, "(null)");
    }
  }
}

TEST_F(PickRequests, EmptyTitleAndLabelReachTheDialogAsNullAndKindsPickTheirDialog) {
  fake_.result = 0;
  PickRequest r;
  r.kind = 1;
  ui_pick(model_.get(), std::move(r));
  EXPECT_EQ(fake_.kind, 1);
  EXPECT_TRUE(fake_.title_null);
  EXPECT_TRUE(fake_.label_null);
  EXPECT_TRUE(fake_.patterns.empty());
  ui_pick_folder(model_.get(), "Pick", nullptr);
  EXPECT_EQ(fake_.kind, 2);
  EXPECT_EQ(fake_.title, "Pick");
  PickRequest odd;
  odd.kind = 7;  // no dialog serves it: the browser does, and the native side counts as failed
  ui_pick(model_.get(), std::move(odd));
  EXPECT_TRUE(g_picker.open);
  // The fake was set to answer 0, a cancel, so the flag here comes from the unserved kind and not
  // from a dialog's result.
  EXPECT_TRUE(g_native_picker_failed);
}

TEST_F(PickRequests, RomRequestDefaultsAndStart) {
  // The null in the middle is skipped and does not end the list: a count of 3 yields two patterns.
  const char* patterns[] = {"*.sfc", nullptr, "*.smc"};
  PickRequest r = rom_pick_request(model_.get(), "", patterns, 3, "SNES ROM", true);
  EXPECT_EQ(r.kind, 0);
  EXPECT_EQ(r.title, "Select game file");
  EXPECT_EQ(r.patterns, (std::vector<std::string>{"*.sfc", "*.smc"}));
  EXPECT_EQ(r.filter_label, "SNES ROM");
  EXPECT_TRUE(r.inline_view);
  // A null pattern array gives an empty list even when the count says 3.
  EXPECT_TRUE(rom_pick_request(model_.get(), "T", nullptr, 3, nullptr, false).patterns.empty());

  std::string rom = dir_.write("game.sfc", "x");
  std::string hint = dir_.write("hint.cue", "x");
  const std::string gone = dir_.file("gone.cue");
  ASSERT_EQ(mkdir(dir_.file("folder.sfc").c_str(), 0755), 0);
  // The start is the current ROM if it is an existing file, else the hint if that exists, else
  // empty. With missing.sfc and hint.cue the start is hint.cue; with no ROM and the never created
  // gone.cue it is "".
  struct Case {
    std::string rom_path;
    const char* hint;
    std::string start;
  } cases[] = {
      {rom, nullptr, rom},
      {dir_.file("folder.sfc"), nullptr, ""},  // a folder is not a start
      {dir_.file("missing.sfc"), nullptr, ""},
      {dir_.file("missing.sfc"), hint.c_str(), hint},
      {"", gone.c_str(), ""},
  };
  for (const Case& c : cases) {
    snprintf(model_->rom_path, sizeof(model_->rom_path), "%s", c.rom_path.c_str());
    if (c.hint) {
      setenv("VEXLIN_DISC_HINT", c.hint, 1);
    } else {
      // Keeps the rows independent of their order, since the environment outlives an iteration.
      unsetenv("VEXLIN_DISC_HINT");
    }
    EXPECT_EQ(rom_pick_request(model_.get(), "T", nullptr, 0, nullptr, false).start_folder, c.start) << c.rom_path;
  }
}

TEST_F(PickRequests, BiosRequestOffersTheModelsListOrTheDefaults) {
  // Each dialog is cancelled, so the test sees what was asked without a BIOS path being stored.
  fake_.result = 0;
  request_bios_picker(model_.get(), nullptr, false);
  EXPECT_EQ(fake_.title, "Select BIOS file");
  EXPECT_EQ(fake_.patterns, (std::vector<std::string>{"*.bin", "*.rom"}));
  EXPECT_EQ(fake_.label, "BIOS image (.bin .rom)");

  const char* list[] = {"scph1001.bin", nullptr, "*.BIN"};
  model_->descriptor.bios_list = list;
  // The count includes the null entry, which is dropped from the patterns as in the ROM request.
  model_->bios_count = 3;
  request_bios_picker(model_.get(), "", false);
  EXPECT_EQ(fake_.patterns, (std::vector<std::string>{"scph1001.bin", "*.BIN"}));
  // With the model's own list the default label loses its "(.bin .rom)" suffix, which would no
  // longer match the patterns.
  EXPECT_EQ(fake_.label, "BIOS image");
  model_->descriptor.bios_pick_label = "PlayStation BIOS";
  snprintf(model_->settings.bios_path, sizeof(model_->settings.bios_path), "/bios/a.bin");
  PickRequest r = bios_pick_request(model_.get(), "Mine", true);
  EXPECT_EQ(r.title, "Mine");
  EXPECT_EQ(r.filter_label, "PlayStation BIOS");
  // The stored BIOS path is passed on as the start although the test creates no such file, unlike
  // the ROM request, which checks that its file exists.
  EXPECT_EQ(r.start_folder, "/bios/a.bin");
  EXPECT_TRUE(r.inline_view);
}

TEST_F(PickRequests, LongAnswersArriveWholeAndFieldsTooSmallRefuseThem) {
  // 600 characters: more than the ROM and BIOS fields hold, well within the pick buffer.
  fake_.answer = "/" + std::string(590, 'd') + "/g.sfc";
  size_t seen = 0;
  ui_pick_file(model_.get(), "T", {}, nullptr, [&](const char* path) { seen = path ? strlen(path) : 0; });
  // The answer is 1 + 590 + 6 = 597 bytes, and a cut anywhere between dialog and completion would
  // make seen smaller.
  EXPECT_EQ(seen, fake_.answer.size());

  // Both fields get a value first, so the checks at the end can tell a refusal that keeps the old
  // path from one that clears or cuts it.
  std::string rom = dir_.write("game.sfc", "x");
  launcher_model_set_rom(model_.get(), rom.c_str());
  snprintf(model_->settings.bios_path, sizeof(model_->settings.bios_path), "/bios/old.bin");
  struct Case {
    // Lambdas without captures convert to this pointer type, which lets one loop drive both
    // pickers.
    void (*ask)(LauncherModel*);
    const char* refusal;
  } cases[] = {
      {[](LauncherModel* m) { request_rom_picker(m, nullptr, nullptr, 0, nullptr, false); },
       "That file's path is too long."},
      {[](LauncherModel* m) { request_bios_picker(m, nullptr, false); }, "That BIOS file's path is too long."},
  };
  for (const Case& c : cases) {
    // Cleared per row so that a message left by the ROM picker can't stand in for the BIOS
    // picker's own.
    model_->status_error_text[0] = 0;
    c.ask(model_.get());
    EXPECT_STREQ(model_->status_error_text, c.refusal);
  }
  EXPECT_STREQ(model_->rom_path, rom.c_str());
  EXPECT_STREQ(model_->settings.bios_path, "/bios/old.bin");
}
