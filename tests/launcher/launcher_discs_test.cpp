// Discs, BIOS and the PLAY gate with fake hooks: the gate as one table, disc labels and paths,
// sibling-disc autofill with and without the space, the BIOS flows (no hooks and OpenBIOS, an
// unusable file, a file that needs regenerating with its confirmation accepted and cancelled,
// the regeneration blockers), and finishing the setup.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "launcher/crc32.h"
#include "launcher/launcher_discs.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_rom.h"
#include "support/temp_dir.h"

namespace {

// Builds models from small configs, with temporary files as ROMs, discs and BIOS images, and
// checks what the disc, BIOS and setup functions leave in them. DiscFixture keeps the files,
// entries and config of a three-disc set together and creates the model once the test has adjusted
// them. BiosHooks answers BIOS checks from static state that bios_model resets, so a test sets its
// answer after making the model and before the request. The steps of a BIOS test build on the
// paths and flags left by the steps before.
std::unique_ptr<LauncherModel> make_model(const VexlinLauncherCConfig* cfg, const char* rom = nullptr) {
  std::unique_ptr<LauncherModel> m(new LauncherModel());
  launcher_model_init(m.get(), nullptr, cfg, rom);
  return m;
}

TEST(LauncherDiscs, PlayGateTable) {
  TempDir dir;
  const std::string bytes(2048, 'q');
  std::string rom = dir.write("game.sfc", bytes);
  std::string other = dir.write("other.sfc", std::string(2048, 'x'));
  struct Row {
    const char* name;
    // cfg runs before the model is made and shapes what init sees, while after changes or checks
    // the finished model.
    std::function<void(VexlinLauncherCConfig&)> cfg;
    const char* rom;
    std::function<void(LauncherModel&)> after;
    bool can_launch;
  };
  // The CRC comes from the same bytes that were written to game.sfc, so that file matches it, and
  // other.sfc, filled with x, does not.
  const uint32_t crc = vexlinui_crc32_compute(bytes.data(), bytes.size());
  const Row rows[] = {
      {"verified", [&](VexlinLauncherCConfig& c) { c.has_expected_crc32 = 1; c.expected_crc32 = crc; }, rom.c_str(),
       [](LauncherModel&) {}, true},
      {"unknown dump with an expected CRC",
       [&](VexlinLauncherCConfig& c) { c.has_expected_crc32 = 1; c.expected_crc32 = crc; }, other.c_str(),
       [](LauncherModel& m) { EXPECT_EQ(m.rom_verdict, kVerdictUnknown); }, false},
      {"no identity: not verified still plays", [](VexlinLauncherCConfig&) {}, other.c_str(),
       [](LauncherModel& m) { EXPECT_EQ(m.rom_verdict, kVerdictNotVerified); }, true},
      {"a job running", [](VexlinLauncherCConfig&) {}, rom.c_str(), [](LauncherModel& m) { m.job_running = true; },
       false},
      {"patch on without a file", [](VexlinLauncherCConfig& c) { c.rom_patch_offered = 1; }, rom.c_str(),
       [](LauncherModel& m) { m.settings.rom_patch_enabled = 1; }, false},
      {"no ROM", [](VexlinLauncherCConfig&) {}, nullptr, [](LauncherModel&) {}, false},
      {"BIOS unusable", [](VexlinLauncherCConfig& c) { c.uses_bios = 1; }, rom.c_str(),
       [](LauncherModel& m) { m.bios_usable = false; }, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A new config for each row keeps one row's flags out of the next.
    VexlinLauncherCConfig cfg{};
    cfg.console_name = "SUPER NINTENDO";
    cfg.sidecars_by_host = 1;
    row.cfg(cfg);
    auto m = make_model(&cfg, row.rom);
    row.after(*m);
    EXPECT_EQ(launcher_model_can_launch(m.get()), row.can_launch);
  }
  EXPECT_FALSE(launcher_model_can_launch(nullptr));
}

// The config points into this object: cfg.disc_set refers to entries, and the entries refer to the
// strings in paths. The fixture must therefore not be moved or copied, and paths must stay
// unchanged while the model is in use.
struct DiscFixture {
  TempDir dir;
  VexlinLauncherCDiscEntry entries[3];
  std::string paths[3];
  VexlinLauncherCConfig cfg{};
  std::unique_ptr<LauncherModel> model;

  // pattern is a printf format with one %d, which receives 1, 2 and 3. The constructor forms the
  // paths but writes no files, so a test chooses which discs exist.
  explicit DiscFixture(const char* pattern) {
    for (int i = 0; i < 3; i++) {
      char name[64];
      snprintf(name, sizeof(name), pattern, i + 1);
      paths[i] = dir.file(name);
      // The label is null, so the model has to make its own, such as "Disc 1".
      entries[i] = {i + 1, nullptr, paths[i].c_str()};
    }
    cfg.console_name = "PLAYSTATION";
    cfg.sidecars_by_host = 1;
    cfg.disc_set = entries;
    cfg.disc_set_count = 3;
  }
  // Kept apart from the constructor so that a test can change entries, config or files before the
  // model sees them.
  void init() { model = make_model(&cfg); }
};

TEST(LauncherDiscs, LabelsPathsAndSelection) {
  DiscFixture f("Game (Disc %d).bin");
  f.entries[1].label = "Second";
  // A number of 0 is replaced by the position, so index 2 is still reported as disc 3.
  f.entries[2].number = 0;
  write_text_file(f.paths[0], "disc one");
  f.init();
  ASSERT_EQ(launcher_model_disc_count(f.model.get()), 3);
  EXPECT_STREQ(launcher_model_disc_label(f.model.get(), 0), "Disc 1");
  EXPECT_STREQ(launcher_model_disc_label(f.model.get(), 1), "Second");
  EXPECT_EQ(launcher_model_disc_number(f.model.get(), 2), 3);
  // Index 3 is one past the last disc and gives an empty string, not null.
  EXPECT_STREQ(launcher_model_disc_label(f.model.get(), 3), "");
  EXPECT_STREQ(launcher_model_disc_suggested_name(f.model.get(), 0), "Game (Disc 1).bin");
  // Being ready depends on the file: just the first path was written, so the second disc is not
  // ready and the count is 1.
  EXPECT_TRUE(launcher_model_disc_ready(f.model.get(), 0));
  EXPECT_FALSE(launcher_model_disc_ready(f.model.get(), 1));
  EXPECT_EQ(launcher_model_discs_ready_count(f.model.get()), 1);

  std::string elsewhere = f.dir.write("elsewhere.bin", "two");
  launcher_model_set_disc_path(f.model.get(), 1, elsewhere.c_str());
  EXPECT_EQ(std::string(launcher_model_disc_path(f.model.get(), 1)), elsewhere);
  // Selecting a disc makes its path the model's rom_path. The setting stores the disc's number and
  // not its index, so index 1 is saved as 2.
  launcher_model_select_disc(f.model.get(), 1);
  EXPECT_EQ(launcher_model_disc_selected(f.model.get()), 1);
  EXPECT_EQ(std::string(f.model->rom_path), elsewhere);
  EXPECT_EQ(f.model->settings.disc_number, 2);
  // A subchannel file needs the attach hook.
  launcher_model_set_disc_path(f.model.get(), 0, "track.SBI");
  // The ending is recognised in upper case too, as this message is the one for SBI files.
  EXPECT_STREQ(f.model->status_error_text, "Select a supported disc first, then select its matching SBI file.");
}

TEST(LauncherDiscs, AutofillFindsSiblingDiscs) {
  {
    DiscFixture f("Game (Disc %d).bin");
    for (auto& p : f.paths) write_text_file(p, "disc");
    f.init();
    // The default paths already name existing files, so they are blanked to leave discs 2 and 3
    // for the autofill to find.
    for (int i = 0; i < 3; i++) f.entries[i].default_path = "";  // only disc 1 is chosen
    launcher_model_set_disc_path(f.model.get(), 0, f.paths[0].c_str());
    // The return value counts the discs filled in by this call. Disc 1 was set by hand and is not
    // included, hence 2.
    EXPECT_EQ(launcher_model_autofill_sibling_discs(f.model.get()), 2);
    EXPECT_EQ(std::string(f.model->disc_paths[1]), f.paths[1]);
    EXPECT_EQ(std::string(f.model->disc_paths[2]), f.paths[2]);
  }
  {
    // Files named without the space are found when disc 1's name is written the same way...
    DiscFixture f("Game (disc%d).bin");
    for (auto& p : f.paths) write_text_file(p, "disc");
    f.init();
    for (int i = 0; i < 3; i++) f.entries[i].default_path = "";
    launcher_model_set_disc_path(f.model.get(), 0, f.paths[0].c_str());
    EXPECT_EQ(launcher_model_autofill_sibling_discs(f.model.get()), 2);
  }
  {
    // ...and not when disc 1 has the space.
    DiscFixture f("Game (Disc%d).bin");
    // These names differ from disc 1's by the missing space as well as by the number, so neither
    // file is taken.
    write_text_file(f.paths[1], "disc");
    write_text_file(f.paths[2], "disc");
    std::string first = f.dir.write("Game (Disc 1).bin", "disc");
    f.init();
    for (int i = 0; i < 3; i++) f.entries[i].default_path = "";
    launcher_model_set_disc_path(f.model.get(), 0, first.c_str());
    EXPECT_EQ(launcher_model_autofill_sibling_discs(f.model.get()), 0);
  }
}

// Plays the host's BIOS check. The hook's signature has no user pointer, so the answer comes from
// static members. It ignores the path, so the contents of the test files do not matter to it.
struct BiosHooks {
  static VexlinLauncherCBiosCheck s_result;
  // 0 means that the check itself failed, which the model treats differently from a successful
  // check that reports an unusable file.
  static int s_ok;
  static int check(const char*, VexlinLauncherCBiosCheck* out) {
    *out = s_result;
    return s_ok;
  }
};
VexlinLauncherCBiosCheck BiosHooks::s_result;
int BiosHooks::s_ok = 1;

// The hook's answer is reset to a successful check of a usable file before the model is made, so
// nothing set by an earlier test carries over. cfg is a local that ends with this function, and
// the model goes on with its own descriptor.
std::unique_ptr<LauncherModel> bios_model(bool hooks) {
  VexlinLauncherCConfig cfg{};
  cfg.console_name = "PLAYSTATION";
  cfg.sidecars_by_host = 1;
  cfg.uses_bios = 1;
  if (hooks) cfg.bios_check = BiosHooks::check;
  BiosHooks::s_result = {};
  BiosHooks::s_result.usable = 1;
  BiosHooks::s_ok = 1;
  return make_model(&cfg);
}

TEST(LauncherDiscs, BiosWithoutHooks) {
  TempDir dir;
  auto m = bios_model(false);
  // With no BIOS path set, the model falls back to OpenBIOS, which counts as usable.
  EXPECT_TRUE(m->bios_usable);
  EXPECT_STREQ(m->bios_status_text, "Using OpenBIOS.");
  std::string bios = dir.write("scph.bin", "bios");
  // Without a hook the contents are not judged: a file holding the four letters "bios" is
  // accepted.
  launcher_model_request_bios_path(m.get(), bios.c_str());
  EXPECT_EQ(std::string(m->settings.bios_path), bios);
  EXPECT_TRUE(m->bios_usable);
  launcher_model_bios_play_use_openbios(m.get());
  EXPECT_STREQ(m->settings.bios_path, "");
  EXPECT_STREQ(m->bios_status_text, "Using OpenBIOS.");
  // gone.bin is a path in the directory with no file written to it. A missing file makes the BIOS
  // unusable even without a hook.
  launcher_model_set_bios_path(m.get(), dir.file("gone.bin").c_str());
  EXPECT_FALSE(m->bios_usable);
  EXPECT_STREQ(m->bios_status_text, "BIOS file not found.");
  EXPECT_TRUE(launcher_model_bios_missing(m.get()));
}

TEST(LauncherDiscs, BiosUnusableRegenerationConfirmAndCancel) {
  TempDir dir;
  std::string old_bios = dir.write("old.bin", "old"), retail = dir.write("retail.bin", "retail");
  auto m = bios_model(true);
  // bios_model left the answer at usable, so this request goes through and gives the later steps
  // an old BIOS to keep.
  launcher_model_request_bios_path(m.get(), old_bios.c_str());
  ASSERT_EQ(std::string(m->settings.bios_path), old_bios);

  // Unusable: the old BIOS stays, with the notice.
  BiosHooks::s_result = {};
  // The cleared result has neither usable nor needs_regen set, which means refusal. Its message is
  // empty, so the model's own text appears.
  launcher_model_request_bios_path(m.get(), retail.c_str());
  EXPECT_STREQ(m->bios_status_text, "That file is not a usable BIOS.");
  EXPECT_TRUE(m->bios_unusable_notice);
  EXPECT_EQ(std::string(m->settings.bios_path), old_bios);
  // A message from the hook takes the place of the model's own text.
  strcpy(BiosHooks::s_result.message, "Not a BIOS image.");
  launcher_model_request_bios_path(m.get(), retail.c_str());
  EXPECT_STREQ(m->bios_status_text, "Not a BIOS image.");

  // Needs regenerating: outside the wizard a confirmation first; cancel keeps the old BIOS.
  BiosHooks::s_result = {};
  // usable stays 0 here. needs_regen is what turns a refusal into an offer to regenerate.
  BiosHooks::s_result.needs_regen = 1;
  launcher_model_request_bios_path(m.get(), retail.c_str());
  EXPECT_TRUE(m->bios_switch_confirm);
  // Until the user answers, the requested path waits in bios_pending_path, apart from the path in
  // the settings.
  EXPECT_EQ(std::string(m->bios_pending_path), retail);
  EXPECT_STREQ(m->bios_status_text,
               "This retail BIOS is not compiled into the current build. Generate & rebuild to add it (or Use OpenBIOS).");
  launcher_model_bios_confirm_cancel(m.get());
  EXPECT_FALSE(m->bios_switch_confirm);
  EXPECT_STREQ(m->bios_pending_path, "");
  EXPECT_EQ(std::string(m->settings.bios_path), old_bios);

  // Accept without a setup step: the switch is undone again (nothing can regenerate it).
  launcher_model_request_bios_path(m.get(), retail.c_str());
  launcher_model_bios_confirm_accept(m.get());
  EXPECT_EQ(std::string(m->settings.bios_path), old_bios);
  // The old path is back in the settings, so no saved copy may remain marked as waiting to be
  // restored.
  EXPECT_FALSE(m->bios_previous_saved);

  // Inside the wizard the new path becomes current at once, the old one kept aside.
  m->setup_open = true;
  launcher_model_request_bios_path(m.get(), retail.c_str());
  EXPECT_EQ(std::string(m->settings.bios_path), retail);
  EXPECT_TRUE(m->bios_previous_saved);
  EXPECT_EQ(std::string(m->bios_previous_path), old_bios);

  // A failed check of a new file goes the same way with its own text.
  auto n = bios_model(true);
  // This must come after bios_model, which sets s_ok back to 1. The result still says usable, but
  // the failed check outweighs it.
  BiosHooks::s_ok = 0;
  launcher_model_request_bios_path(n.get(), retail.c_str());
  EXPECT_TRUE(n->bios_switch_confirm);
  EXPECT_STREQ(n->bios_status_text, "BIOS verification failed.");
}

TEST(LauncherDiscs, RegenerationBlockersAndPrepareTexts) {
  TempDir dir;
  std::string retail = dir.write("retail.bin", "retail");
  auto m = bios_model(true);
  m->descriptor.setup_prepare_offered = true;
  m->setup_open = true;
  BiosHooks::s_result = {};
  BiosHooks::s_result.needs_regen = 1;
  // The wizard is open, so the path is taken without a confirmation and the model reports that a
  // regeneration is due.
  launcher_model_request_bios_path(m.get(), retail.c_str());
  ASSERT_TRUE(launcher_model_setup_needs_bios_regen(m.get()));
  // One reason is given at a time. The missing prepare hook comes first, and a running job comes
  // before the missing disc, as no disc has been chosen when the job text appears.
  EXPECT_STREQ(launcher_model_setup_bios_regen_blocker(m.get()), "Generate is unavailable (project/SDK not found)");
  m->descriptor.prepare_disc = [](const char*, char*, int, char*, int) { return 0; };
  EXPECT_STREQ(launcher_model_setup_bios_regen_blocker(m.get()), "Select a disc image first");
  m->job_running = true;
  EXPECT_STREQ(launcher_model_setup_bios_regen_blocker(m.get()), "Wait for the current job to finish");
  EXPECT_FALSE(launcher_model_can_start_bios_regen(m.get()));
  m->job_running = false;
  // Setting bios_prepare removes the need for a disc: none has been selected, yet the blocker
  // becomes null and the start is allowed.
  m->descriptor.bios_prepare = [](const char*, char*, int, VexlinLauncherCProgressFn, void*) { return 0; };
  EXPECT_EQ(launcher_model_setup_bios_regen_blocker(m.get()), nullptr);
  EXPECT_TRUE(launcher_model_can_start_bios_regen(m.get()));
  EXPECT_STREQ(launcher_model_bios_prepare_title(m.get()), "Prepare this BIOS");
  EXPECT_STREQ(launcher_model_bios_prepare_button(m.get()), "Prepare BIOS");
  EXPECT_TRUE(launcher_model_bios_prepare_available(m.get()));
  // A title in the descriptor replaces the built-in one.
  m->descriptor.bios_prepare_title = "Compile it";
  EXPECT_STREQ(launcher_model_bios_prepare_title(m.get()), "Compile it");
}

TEST(LauncherDiscs, FinishSetupNeedsEveryDiscAndTheBios) {
  DiscFixture f("Game (Disc %d).bin");
  for (auto& p : f.paths) write_text_file(p, "disc");
  f.cfg.setup_prepare_offered = 1;
  f.init();
  launcher_model_set_rom(f.model.get(), f.paths[0].c_str());
  // The fixture leaves uses_bios at 0, so the disc files decide the answer here.
  EXPECT_TRUE(launcher_model_can_finish_setup(f.model.get()));
  // The file goes away after the model was made, so the answer must come from looking at the disk
  // again on this call.
  remove(f.paths[2].c_str());
  EXPECT_FALSE(launcher_model_can_finish_setup(f.model.get()));
  write_text_file(f.paths[2], "disc");
  f.model->setup_open = true;
  // The old error is planted so that the check below can show that finishing the setup clears it.
  strcpy(f.model->status_error_text, "stale");
  launcher_model_finish_setup(f.model.get());
  EXPECT_FALSE(f.model->setup_open);
  EXPECT_STREQ(f.model->status_error_text, "");
  EXPECT_FALSE(launcher_model_netplay_disc_ok(f.model.get()));  // netplay off
}

}  // namespace
