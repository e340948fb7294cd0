// The Mods view in a real window, reached through the header's "Mods" button and driven by the
// script driver, with in-process providers: installing, versions, removal, the package-only
// interface, the Features page's groups, search and "Disable all", files and folders, option
// editors, the missing-file prompts, the ROM patch box and the commit on PLAY.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "launcher/launcher_debug.h"
#include "launcher/views/launcher_mods_pick_standin.h"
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
  void TearDown() override {
    mods_pick_standin_set_hook_for_tests(nullptr);
    launcher_open_url_set_recorder_for_tests(nullptr);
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

// A shot of the view for working out positions: SHOT_MODE names the scene, SHOT_BODY adds
// commands before the shot. Skipped unless SHOT_MODE is set.
TEST_F(ModsWindow, Shot) {
  const char* which = getenv("SHOT_MODE");
  if (!which) GTEST_SKIP();
  std::string mode = which;
  fake_.packages = {pack("a.pack", "Alpha Pack", {"1.0", "2.0"}), pack("b.pack", "Beta Pack"), pack("c.pack", "Gamma")};
  fake_.features = {feat("fe", "Editors", "")};
  fake_.features[0].options = {opt("o1", "Big heads", 0, "True"), opt("o2", "Mode", 1, "m2"), opt("o3", "Name", 3, "x"),
                               opt("o4", "Speed", 2, "5")};
  fake_.features[0].options[1].choices = {{"m1", "Mode one"}, {"m2", ""}};
  if (mode == "r") cfg_.rom_patch_offered = 1;
  cfg_.mods = fake_.build(mode != "p");
  std::string body = getenv("SHOT_BODY") ? getenv("SHOT_BODY") : "";
  run_script(body + "shot:/tmp/x/mods_" + mode + ".png");
}

}  // namespace
