// The Mods view in a real window, reached through the header's "Mods" button and driven by the
// script driver, with in-process providers: installing, versions, removal, the package-only
// interface, the Features page's groups, search and "Disable all", files and folders, option
// editors, the missing-file prompts, the ROM patch box and the commit on PLAY.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <SDL.h>

#include <chrono>
#include <thread>

#include "launcher/launcher_debug.h"
#include "launcher/launcher_platform_sdl2.h"
#include "launcher/views/launcher_builtin_browser.h"
#include "launcher/views/launcher_pick_requests.h"
#include "launcher/views/launcher_url_open.h"
#include "launcher_mods_fake.h"
#include "launcher_window_harness.h"

namespace {

std::string pt(float x, float y) { return std::to_string(int(x)) + "," + std::to_string(int(y)); }

// The header's "Mods" button: the second of two 110 x 34 buttons ending at the content's right
// edge (1100 - 24), 6 below the content's top (24).
const std::string kModsButton = "click:" + pt(1100 - 24 - 55, 24 + 6 + 17);

class ModsWindow : public LauncherWindow {
 protected:
  // SDL stays up between the runs of one test (a fresh start of its X video fails in-process).
  void SetUp() override {
    LauncherWindow::SetUp();
    launcher_platform_set_quit_sdl(0);
  }
  void TearDown() override {
    builtin_picker_finish(nullptr);
    pick_reset_for_tests();
    launcher_open_url_set_recorder_for_tests(nullptr);
    launcher_platform_set_quit_sdl(1);
    SDL_Quit();
    LauncherWindow::TearDown();
  }
  int run_script(const std::string& body) {
    std::string script = "wait:4;" + kModsButton + ";wait:3;" + body + ";quit";
    return run(script.c_str(), out_, sizeof(out_));
  }
  bool called(const std::string& text) const {
    return std::find(fake_.calls.begin(), fake_.calls.end(), text) != fake_.calls.end();
  }
  bool saw(const std::string& text) const {
    return std::find(fake_.messages.begin(), fake_.messages.end(), text) != fake_.messages.end();
  }
  FakeMods fake_;
  char out_[1024] = "";
};

FakeModPackage pack(const char* id, const char* name, std::vector<std::string> versions = {}) {
  FakeModPackage p;
  p.id = id;
  p.name = name;
  p.versions = std::move(versions);
  if (!p.versions.empty()) p.version = p.versions.back();
  return p;
}

FakeModFeature feat(const char* id, const char* title, const char* group, bool enabled = false) {
  FakeModFeature f;
  f.id = id;
  f.package_id = "a.pack";
  f.title = title;
  f.group = group;
  f.enabled = enabled;
  return f;
}

FakeModOption opt(const char* id, const char* label, int kind, const char* value) {
  FakeModOption o;
  o.id = id;
  o.label = label;
  o.kind = kind;
  o.value = value;
  return o;
}

// What a pick request asked the desktop dialog for.
struct PickAsked {
  int kind;  // 0 file, 2 folder
  std::string title, label;
  std::vector<std::string> patterns;
};

// Stands in for the desktop's dialog: answers requests in order from a list (an empty entry
// cancels) and records them.
struct PickScript {
  std::vector<std::string> answers;
  std::vector<PickAsked> asked;
  static PickScript* current;

  static int available() { return 1; }
  static int answer(char* buf, size_t size) {
    PickScript* p = current;
    const std::string path = p->asked.size() <= p->answers.size() ? p->answers[p->asked.size() - 1] : "";
    snprintf(buf, size, "%s", path.c_str());
    return path.empty() ? 0 : 1;
  }
  static int file(const char* title, const char* const* patterns, int count, const char* label, char* buf,
                  size_t size) {
    PickAsked a{0, title ? title : "", label ? label : "", {}};
    for (int i = 0; i < count; i++) a.patterns.push_back(patterns[i]);
    current->asked.push_back(a);
    return answer(buf, size);
  }
  static int folder(const char* title, char* buf, size_t size) {
    current->asked.push_back(PickAsked{2, title ? title : "", "", {}});
    return answer(buf, size);
  }
  void install() {
    current = this;
    static const NativePickerHooks hooks = {available, file, nullptr, folder};
    pick_set_native_hooks_for_tests(&hooks);
  }
};
PickScript* PickScript::current = nullptr;

// ---- Installed packages ----

TEST_F(ModsWindow, InstallGoesThroughThePickerAndReportsBothOutcomes) {
  fake_.packages = {pack("a.pack", "Alpha Pack")};
  cfg_.mods = fake_.build(false);
  PickScript picks;
  picks.answers = {"/tmp/new.qarnet", "/tmp/bad.qarnet", "/tmp/worse.qarnet", ""};
  picks.install();
  // Second install refused with the provider's text, the third without any (the fallback), the
  // fourth cancelled.
  fake_.refuse = "install:/tmp/b";
  run_script("click:84,114;wait:3;click:84,114;wait:3;click:84,114;wait:2;click:84,114;wait:2");
  fake_.refuse.clear();
  ASSERT_EQ(picks.asked.size(), 4u);
  EXPECT_EQ(picks.asked[0].kind, 0);
  EXPECT_EQ(picks.asked[0].title, "Install Mod Package");
  EXPECT_EQ(picks.asked[0].patterns, (std::vector<std::string>{"*.qarnet"}));
  EXPECT_EQ(picks.asked[0].label, "Brinmoor mod package (.qarnet)");
  EXPECT_TRUE(called("install:/tmp/new.qarnet"));
  EXPECT_TRUE(saw("Package installed. Changes apply when you press PLAY."));
  EXPECT_TRUE(saw("The mod operation failed."));
  EXPECT_EQ(fake_.calls.size(), 3u);  // the cancel installs nothing
}

int no_dialog() { return 0; }

TEST_F(ModsWindow, InstallThroughTheBuiltInBrowserWithoutADesktopDialog) {
  static const NativePickerHooks kNoDialog = {no_dialog, nullptr, nullptr, nullptr};
  pick_set_native_hooks_for_tests(&kNoDialog);
  dir_.write("new.qarnet", "PK");
  fake_.packages = {pack("a.pack", "Alpha Pack")};
  cfg_.mods = fake_.build(false);
  run_script("click:84,114;wait:3");
  ASSERT_TRUE(g_picker.open);
  EXPECT_EQ(g_picker.patterns, (std::vector<std::string>{"*.qarnet"}));
  float r[4];
  builtin_picker_confirm_rect_for_tests(r);
  ASSERT_GT(r[2], 0);
  builtin_picker_finish(nullptr);  // a cancel installs nothing
  EXPECT_TRUE(fake_.calls.empty());
  const std::string confirm = "click:" + pt(r[0] + r[2] * 0.5f, r[1] + r[3] * 0.5f);
  const std::string pick = "click:84,114;wait:3;text:new.qarnet;wait:2;" + confirm + ";wait:3";
  run_script(pick);
  ASSERT_EQ(fake_.calls.size(), 1u);
  const std::string& call = fake_.calls[0];
  EXPECT_EQ(call.substr(0, 8), "install:");
  EXPECT_EQ(call.substr(call.size() - 10), "new.qarnet");  // as the browser names it
  EXPECT_TRUE(saw("Package installed. Changes apply when you press PLAY."));
  fake_.refuse = "install";
  fake_.error = "Not a package: bad signature";
  run_script(pick);
  EXPECT_TRUE(saw("Not a package: bad signature"));
}

TEST_F(ModsWindow, ProviderErrorTextReplacesTheFallback) {
  fake_.packages = {pack("a.pack", "Alpha Pack")};
  fake_.error = "Manifest %s%n is malformed";  // drawn as text, never as a format
  cfg_.mods = fake_.build(false);
  PickScript picks;
  picks.answers = {"/tmp/x.qarnet"};
  picks.install();
  fake_.refuse = "install";
  run_script("click:84,114;wait:3");
  EXPECT_TRUE(saw("Manifest %s%n is malformed"));
}

TEST_F(ModsWindow, VersionComboOnlyWithTwoVersionsAndRemovalMovesTheSelectionUp) {
  fake_.packages = {pack("a.pack", "Alpha Pack", {"1.0", "2.0"}), pack("b.pack", "Beta Pack"), pack("c.pack", "Gamma")};
  cfg_.mods = fake_.build(false);
  // Alpha: pick 1.0 from the combo (its first item, just below it). Gamma: remove it; Beta is
  // then selected, and "Enabled" switches Beta.
  run_script("click:555,222;wait:3;click:520,272;wait:3;click:170,317;wait:3;click:513,222;wait:3;click:580,470;"
             "wait:3;click:380,222;wait:3");
  EXPECT_TRUE(called("select:a.pack:1.0"));
  EXPECT_TRUE(called("remove:c.pack:1.0"));
  EXPECT_TRUE(saw("Gamma 1.0 removed."));
  EXPECT_TRUE(called("enable:b.pack:1"));
}

TEST_F(ModsWindow, PackageInterfaceHasEnabledBoxAndOptions) {
  fake_.packages = {pack("a.pack", "Alpha Pack", {"1.0", "2.0"})};
  fake_.packages[0].options = {opt("o1", "Big heads", 0, "True"), opt("o2", "Speed", 2, "5"), opt("o3", "Name", 3, "x")};
  fake_.packages[0].options[1].min = 1;
  fake_.packages[0].options[1].max = 10;
  fake_.packages[0].options[1].step = 3;
  cfg_.mods = fake_.build(false);
  // "True" is not "true": the box shows unticked, so a click ticks it. The step button commits
  // at once (5 + 3 snapped onto 1, 4, 7, 10). A refused enable shows the provider's text.
  fake_.error = "Package is locked";
  run_script("click:380,272;wait:3;click:812,314;wait:3;click:380,222;wait:3");
  EXPECT_TRUE(called("set:a.pack:o1=true"));
  EXPECT_TRUE(called("set:a.pack:o2=7"));
  EXPECT_TRUE(called("enable:a.pack:1"));
}

// ---- Features ----

// Reads features as the fake does, with the feature "hid" concealable.
int concealing_get(void* u, int i, VexlinLauncherCModFeature* out) {
  FakeMods* f = FakeMods::of(u);
  if (i < 0 || size_t(i) >= f->features.size()) return 0;
  const FakeModFeature& x = f->features[size_t(i)];
  snprintf(out->id, sizeof(out->id), "%s", x.id.c_str());
  snprintf(out->title, sizeof(out->title), "%s", x.title.c_str());
  snprintf(out->group, sizeof(out->group), "%s", x.group.c_str());
  out->enabled = x.enabled;
  out->concealable = x.id == "hid";
  return 1;
}

TEST_F(ModsWindow, SelectionOfAHiddenFeatureSnapsToTheFirstRowShown) {
  // Index 0 is concealed: the selection moves to the first row after sorting, General's, and
  // stays on it while a search hides every row.
  fake_.features = {feat("hid", "Hidden", ""), feat("fb", "Feature B", "B"), feat("fn", "Feature N", ""),
                    feat("fa", "Feature A", "A")};
  cfg_.mods = fake_.build(true);
  fake_.table.hide_concealed = 1;
  fake_.table.feature_get = concealing_get;
  run_script("wait:2;click:428,164;wait:2;text:zzz;wait:3");
  EXPECT_EQ(fake_.detail, "fn");
  fake_.detail.clear();
  run_script("click:214,392;wait:3");  // group A's row
  EXPECT_EQ(fake_.detail, "fa");
}

TEST_F(ModsWindow, DisableAllRefusedOnTheThirdReenablesTheFirstTwo) {
  fake_.features = {feat("f1", "One", "", true), feat("f2", "Two", "", true), feat("hid", "Hidden", "", true),
                    feat("f3", "Three", "", true)};
  fake_.error = "Three cannot be switched off";
  cfg_.mods = fake_.build(true);
  fake_.table.hide_concealed = 1;
  fake_.refuse = "fenable:f3:0";
  fake_.table.feature_get = concealing_get;
  run_script("click:211,164;wait:3");
  std::vector<std::string> toggles;
  for (const std::string& c : fake_.calls)
    if (c.compare(0, 8, "fenable:") == 0) toggles.push_back(c);
  EXPECT_EQ(toggles, (std::vector<std::string>{"fenable:f1:0", "fenable:f2:0", "fenable:f3:0", "fenable:f2:1",
                                               "fenable:f1:1"}));
  EXPECT_TRUE(saw("Three cannot be switched off"));
}

// Feature A's detail: an optional folder with a path, a required file without, a validation
// row and the camera notice.
class ModsFilesWindow : public ModsWindow {
 protected:
  void SetUp() override {
    ModsWindow::SetUp();
    folder_ = dir_.path() + "/music dir";
    ASSERT_EQ(system(("mkdir -p '" + folder_ + "'").c_str()), 0);
    fake_.features = {feat("fb", "Feature B", "B", true), feat("fn", "Feature N", ""), feat("fa", "Feature A", "A", true)};
    fake_.features[2].resources = {{"r1", "Music folder", "folder", "", folder_, false},
                                   {"r2", "Base data", "file", "*.bin,*.dat", "", true}};
    fake_.features[2].diagnostics = {"Conflicts with Feature B"};
    fake_.features[2].camera = true;
    cfg_.mods = fake_.build(true);
  }
  std::string folder_;
};

std::vector<std::string> s_opened;
bool record_url(const char* url) {
  s_opened.push_back(url);
  return true;
}

TEST_F(ModsFilesWindow, SelectClearAndOpenFolder) {
  PickScript picks;
  picks.answers = {"/data/base.bin"};
  picks.install();
  s_opened.clear();
  launcher_open_url_set_recorder_for_tests(record_url);
  run_script("click:214,392;wait:3;click:442,656;wait:3;click:736,580;wait:3;click:599,580;wait:3");
  ASSERT_EQ(picks.asked.size(), 1u);
  EXPECT_EQ(picks.asked[0].title, "Base data");
  EXPECT_EQ(picks.asked[0].patterns, (std::vector<std::string>{"*.bin", "*.dat"}));
  EXPECT_TRUE(called("path:fa:r2=/data/base.bin"));
  EXPECT_TRUE(saw("Base data verified. Changes apply on PLAY."));
  ASSERT_EQ(s_opened.size(), 1u);
  EXPECT_EQ(s_opened[0], launcher_directory_path_url(folder_));
  EXPECT_NE(s_opened[0].find("music%20dir"), std::string::npos);
  EXPECT_TRUE(saw("Music folder opened."));
  EXPECT_TRUE(called("path:fa:r1="));
  EXPECT_TRUE(saw("Music folder selection cleared. Changes apply on PLAY."));
  EXPECT_EQ(fake_.detail, "fa");
}

TEST_F(ModsFilesWindow, SwitchingOnAsksForEachMissingRequiredFileInTurn) {
  fake_.features[2].enabled = false;
  fake_.features[2].resources = {{"r1", "First file", "file", "*.a", "", true},
                                 {"r2", "Optional", "file", "", "", false},
                                 {"r3", "Second file", "file", "*.b", "", true}};
  PickScript picks;
  picks.answers = {"/data/one.a", ""};  // the second prompt is cancelled
  picks.install();
  run_script("click:65,382;wait:3");
  ASSERT_EQ(picks.asked.size(), 2u);
  EXPECT_EQ(picks.asked[0].title, "First file");
  EXPECT_EQ(picks.asked[1].title, "Second file");
  EXPECT_TRUE(called("fenable:fa:1"));
  EXPECT_TRUE(called("path:fa:r1=/data/one.a"));
  EXPECT_TRUE(saw("Second file not selected. Select it under Files before PLAY."));
  EXPECT_TRUE(fake_.features[2].enabled);  // cancelling leaves the feature on
}

// ---- Option editors ----

TEST_F(ModsWindow, FeatureEditorsCommitOnlyAtTheUsersPoint) {
  fake_.features = {feat("fe", "Editors", "")};
  fake_.features[0].options = {opt("o1", "Big heads", 0, "True"), opt("o2", "Mode", 1, "m2"), opt("o3", "Name", 3, "x"),
                               opt("o4", "Speed", 2, "5")};
  fake_.features[0].options[1].choices = {{"m1", "Mode one"}, {"m2", ""}};
  fake_.features[0].options[3].min = 1;
  fake_.features[0].options[3].max = 10;
  fake_.features[0].options[3].step = 3;
  cfg_.mods = fake_.build(true);
  // Typing into Name commits nothing until the field is left; the step button commits at once.
  run_script("click:411,306;wait:3;click:745,390;wait:2;key:End;text:yz;wait:3");
  EXPECT_TRUE(called("fset:fe:o1=true"));
  for (const std::string& c : fake_.calls) EXPECT_EQ(c.find("fset:fe:o3"), std::string::npos) << c;
  fake_.calls.clear();
  run_script("click:745,390;wait:2;key:End;text:yz;wait:2;click:700,600;wait:3;click:843,432;wait:3");
  EXPECT_TRUE(called("fset:fe:o3=xyz"));
  EXPECT_TRUE(called("fset:fe:o4=7"));
}

// ---- ROM patch box ----

TEST_F(ModsWindow, RomPatchBoxTicksPicksAndClears) {
  fake_.features = {feat("fe", "Editors", "")};
  cfg_.mods = fake_.build(true);
  cfg_.rom_patch_offered = 1;
  const std::string patch = dir_.write("fix.ips", "PATCH");
  PickScript picks;
  picks.answers = {patch};
  picks.install();
  run_script("click:65,172;wait:3;click:926,172;wait:3;click:1016,172;wait:3");
  EXPECT_TRUE(saw("Select a patch file first."));
  ASSERT_EQ(picks.asked.size(), 1u);
  EXPECT_EQ(picks.asked[0].title, "Select ROM patch");
  EXPECT_EQ(picks.asked[0].patterns, (std::vector<std::string>{"*.ips", "*.ips32", "*.bps"}));
  EXPECT_EQ(picks.asked[0].label, "ROM patches");
  EXPECT_TRUE(saw("patch:on:" + patch));
  EXPECT_EQ(fake_.messages.back(), "patch:off:");
}

TEST_F(ModsWindow, FailedPatchPreparationAtPlayShowsTheModsView) {
  fake_.features = {feat("fe", "Editors", "")};
  cfg_.mods = fake_.build(true);
  cfg_.rom_patch_offered = 1;
  cfg_.patch_cache_dir = dir_.path().c_str();
  const std::string patch = dir_.write("broken.ips", "not a patch at all");
  settings_.rom_patch_enabled = 1;
  snprintf(settings_.rom_patch_path, sizeof(settings_.rom_patch_path), "%s", patch.c_str());
  const float play_x = 1100 - 24 - 105, play_y = 880 - 24 - 92 + 8 + 23.75f + 23;
  const std::string script = "wait:4;click:" + pt(play_x, play_y) + ";wait:5;quit";
  EXPECT_EQ(run(script.c_str(), out_, sizeof(out_)), 1);  // not played
  EXPECT_EQ(fake_.commits, 0);
  // Seen while the Mods view drew: PLAY switched to it with the patch step's message.
  EXPECT_TRUE(saw("Patch rejected: wrong source, invalid data, or checksum failure."));
}

// ---- Commit on PLAY ----

// PLAY: 210 x 46 at the right edge of the content, in the footer row.
const std::string kPlay = "click:" + pt(1100 - 24 - 105, 880 - 24 - 92 + 8 + 23.75f + 23);

TEST_F(ModsWindow, PlayCommitsSynchronouslyOrShowsTheFailureInTheModsView) {
  fake_.features = {feat("fe", "Editors", "")};
  cfg_.mods = fake_.build(true);
  std::string script = "wait:4;" + kPlay + ";wait:30";
  EXPECT_EQ(run(script.c_str(), out_, sizeof(out_)), 0);
  EXPECT_EQ(fake_.commits, 1);
  EXPECT_STREQ(out_, rom_path_.c_str());

  fake_.refuse = "commit";
  fake_.error = "Base data is missing";
  script = "wait:4;" + kPlay + ";wait:5";
  EXPECT_EQ(run(script.c_str(), out_, sizeof(out_)), 1);  // the script ran out: quit
  EXPECT_TRUE(saw("Base data is missing"));  // drawn by the Mods view
}

TEST_F(ModsWindow, AsynchronousCommitRunsBehindThePreparingScreen) {
  fake_.features = {feat("fe", "Editors", "")};
  cfg_.mods = fake_.build(true);
  fake_.async();
  fake_.prepare_result = 0;
  fake_.generation = 0;
  // The background step already prepares while the dashboard shows; PLAY then finds the
  // generation handled and prepares again only because the provider says pending.
  std::string script = "wait:4;" + kPlay + ";wait:30";
  EXPECT_EQ(run(script.c_str(), out_, sizeof(out_)), 0);
  EXPECT_GE(fake_.commits, 1);
  EXPECT_GE(fake_.prepares, 1);

  fake_.commits = 0;
  fake_.refuse = "commit";
  fake_.error = "Worker says no";
  EXPECT_EQ(run(script.c_str(), out_, sizeof(out_)), 1);
  EXPECT_TRUE(saw("Worker says no"));
}

TEST_F(ModsWindow, CloseDuringTheJobWaitsAndDoesNotPlay) {
  fake_.features = {feat("fe", "Editors", "")};
  cfg_.mods = fake_.build(true);
  fake_.async();
  fake_.table.prepare = nullptr;  // no preparation: PLAY arms the job at once
  fake_.hold = true;
  // The commit is held until well after the script's quit has reached the job.
  std::thread release([this] {
    while (!fake_.commit_entered) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    fake_.hold = false;
  });
  std::string script = "wait:4;" + kPlay + ";wait:3;quit";
  EXPECT_EQ(run(script.c_str(), out_, sizeof(out_)), 1);
  release.join();
  EXPECT_EQ(fake_.commits, 1);
}

TEST_F(ModsWindow, InGameLauncherCommitsSynchronously) {
  fake_.features = {feat("fe", "Editors", "")};
  cfg_.mods = fake_.build(true);
  fake_.async();
  fake_.prepare_result = 0;
  cfg_.in_game = 1;
  launcher_platform_set_quit_sdl(0);
  std::string script = "wait:4;" + kPlay + ";wait:30";
  EXPECT_EQ(run(script.c_str(), out_, sizeof(out_)), 0);
  launcher_platform_set_quit_sdl(1);
  SDL_Quit();
  EXPECT_EQ(fake_.commits, 1);
  EXPECT_EQ(fake_.prepares, 0);
}

}  // namespace
