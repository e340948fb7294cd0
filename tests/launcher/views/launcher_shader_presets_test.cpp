// Shader presets on a small tree standing for the program's folder: which files are offered and
// under what names, which spellings of a stored path select a preset, what a choice stores, and
// the row's preview and list through the settings page.
#include "launcher/views/launcher_shader_presets.h"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "headless_views.h"
#include "launcher/launcher_model.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

class ShaderPresets : public ViewsHeadless {
 protected:
  void SetUp() override {
    ViewsHeadless::SetUp();
    base_ = dir_.path();
    for (const char* f : {"assets/shaders/CRT/Easy_Mode.GLSLP", "assets/shaders/_lib/common.glsl",
                          "assets/shaders/.git/x.glsl", "assets/shaders/a.glslp", "assets/shaders/a.glsl",
                          "assets/shaders/crt/crt-royale.glslp", "assets/shaders/notes.txt", "outside.glsl"}) {
      fs::create_directories(fs::path(base_ + "/" + f).parent_path());
      dir_.write(f, "void main() {}\n");
    }
    shader_presets_set_asset_base_for_tests(base_.c_str());
    cfg_.shader_offered = 1;
  }
  void TearDown() override {
    shader_presets_set_asset_base_for_tests(nullptr);
    ViewsHeadless::TearDown();
  }
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const ShaderPresetEntry& e : g_shader_presets) out.push_back(e.name);
    return out;
  }
  std::string preset(const char* rel) { return base_ + "/assets/shaders/" + rel; }

  TempDir dir_;
  std::string base_;
};

TEST_F(ShaderPresets, ScanSkipsHiddenAndLibraryFoldersAndNamesByPath) {
  refresh_shader_presets();
  EXPECT_EQ(names(), (std::vector<std::string>{"A", "A", "CRT Easy Mode", "Crt Crt Royale"}));
  EXPECT_EQ(g_shader_presets[2].path, preset("CRT/Easy_Mode.GLSLP"));
  // A second scan replaces the list instead of adding to it.
  refresh_shader_presets();
  EXPECT_EQ(g_shader_presets.size(), 4u);
}

TEST(ShaderPresetNames, WordsAndCapitals) {
  struct {
    const char* rel;
    const char* name;
  } cases[] = {{"crt/crt-royale.glslp", "Crt Crt Royale"},
               {"CRT/Easy_Mode.GLSLP", "CRT Easy Mode"},
               {"xBR/lv2.glsl", "XBR Lv2"},
               {"a.b.glsl", "A.b"}};
  for (const auto& c : cases) EXPECT_EQ(shader_preset_name(c.rel), c.name) << c.rel;
}

TEST_F(ShaderPresets, OtherSpellingsOfAPresetPathMatch) {
  const std::string easy = preset("CRT/Easy_Mode.GLSLP");
  std::string backslashed = easy;
  for (char& c : backslashed)
    if (c == '/') c = '\\';
  const std::string relative_to_cwd = fs::relative(easy).generic_string();
  struct {
    std::string shader;
    bool match;
  } cases[] = {{easy, true},
               {base_ + "/assets/shaders/CRT/../CRT/Easy_Mode.GLSLP", true},
               {backslashed, true},
               {"assets/shaders/CRT/Easy_Mode.GLSLP", true},
               {relative_to_cwd, true},
               {base_ + "/outside.glsl", false},
               {"", false}};
  for (const auto& c : cases) EXPECT_EQ(shader_path_matches(easy, c.shader.c_str()), c.match) << c.shader;
  EXPECT_FALSE(shader_path_matches(easy, nullptr));
}

TEST_F(ShaderPresets, ChoiceStoresTheFormTheConsoleReads) {
  start(kViewSettings);
  EXPECT_EQ(shader_preset_stored_path(model_.get(), preset("CRT/Easy_Mode.GLSLP")),
            "assets/shaders/CRT/Easy_Mode.GLSLP");
  // Another console stores the path relative to the working folder.
  cfg_.console_name = "GAME BOY ADVANCE";
  start(kViewSettings);
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
  ASSERT_EQ(chdir(base_.c_str()), 0);
  EXPECT_EQ(shader_preset_stored_path(model_.get(), preset("a.glsl")), "assets/shaders/a.glsl");
  ASSERT_EQ(chdir(cwd), 0);
}

TEST_F(ShaderPresets, ChoiceThroughALinkedRootStaysUnderAssetsShaders) {
  TempDir elsewhere;
  fs::create_directories(elsewhere.path() + "/real/CRT");
  elsewhere.write("real/CRT/Sharp.glsl", "x");
  fs::create_directories(elsewhere.path() + "/prog/assets");
  fs::create_directory_symlink(elsewhere.path() + "/real", elsewhere.path() + "/prog/assets/shaders");
  shader_presets_set_asset_base_for_tests((elsewhere.path() + "/prog").c_str());
  refresh_shader_presets();
  ASSERT_EQ(g_shader_presets.size(), 1u);
  start(kViewSettings);
  EXPECT_EQ(shader_preset_stored_path(model_.get(), g_shader_presets[0].path), "assets/shaders/CRT/Sharp.glsl");
}

TEST_F(ShaderPresets, PickingFromTheListStoresAndSwitchesToOpenGl) {
  static const char* const kRenderers[] = {"SDL", "OpenGL"};
  cfg_.renderer_offered = 1;
  cfg_.renderer_labels = kRenderers;
  cfg_.renderer_count = 2;
  LauncherSettings s{};
  s.window_scale = 2;
  snprintf(s.shader, sizeof(s.shader), "%s", (base_ + "/outside.glsl").c_str());
  start(kViewSettings, &s);
  frames(3);
  ASSERT_TRUE(click("/disp", {"##shader_preset"}));
  ImGuiWindow* popup = window_named("##Combo_");
  ASSERT_NE(popup, nullptr);
  // A shader outside the folder closes the list with the disabled "Custom" entry.
  ImVec2 at;
  ASSERT_TRUE(find("##Combo_", id_in(popup, {"Custom"}), &at));
  click_at(at);  // disabled: changes nothing
  EXPECT_STREQ(model_->settings.shader, (base_ + "/outside.glsl").c_str());
  click_at(ImVec2(5, 5));  // closes the list
  ASSERT_TRUE(click("/disp", {"##shader_preset"}));
  popup = window_named("##Combo_");
  ASSERT_NE(popup, nullptr);
  ASSERT_TRUE(click("##Combo_", id_in(popup, 2, "CRT Easy Mode")));
  EXPECT_STREQ(model_->settings.shader, "assets/shaders/CRT/Easy_Mode.GLSLP");
  EXPECT_EQ(model_->settings.output_method, 2);
  EXPECT_EQ(model_->settings.renderer_index, 1);
  // Now a preset: the list has no "Custom" entry.
  ASSERT_TRUE(click("/disp", {"##shader_preset"}));
  popup = window_named("##Combo_");
  ASSERT_NE(popup, nullptr);
  EXPECT_FALSE(find("##Combo_", id_in(popup, {"Custom"}), &at));
  click_at(ImVec2(5, 5));  // closes the list
  ASSERT_TRUE(click("/disp", {"shader", "Clear"}));
  EXPECT_STREQ(model_->settings.shader, "");
}

TEST_F(ShaderPresets, FolderButtonCreatesTheFolderAndHandsItToTheOpener) {
  static std::string s_opened;
  TempDir fresh;
  shader_presets_set_asset_base_for_tests(fresh.path().c_str());
  shader_presets_set_folder_opener([](const char* path) {
    s_opened = path;
    return true;
  });
  start(kViewSettings);
  frames(3);
  ASSERT_TRUE(click("/disp", {"shader", "Folder"}));
  shader_presets_set_folder_opener(nullptr);
  EXPECT_TRUE(fs::is_directory(fresh.path() + "/assets/shaders"));
  EXPECT_EQ(s_opened, fresh.path() + "/assets/shaders");
}

// The row walks the folder again when it comes into view and at most twice a second otherwise.
TEST_F(ShaderPresets, AnAddedPresetShowsWithinHalfASecondOrOnReturningToThePage) {
  start(kViewSettings);
  frames(3);
  ASSERT_EQ(g_shader_presets.size(), 4u);
  dir_.write("assets/shaders/b.glsl", "x");
  frames(32);  // more than half a second of frames
  EXPECT_EQ(g_shader_presets.size(), 5u);
  dir_.write("assets/shaders/c.glsl", "x");
  model_->view = kViewDashboard;
  frames(2);
  model_->view = kViewSettings;
  frames(1);
  EXPECT_EQ(g_shader_presets.size(), 6u);
}

}  // namespace

// The files shipped under assets/shaders: each shader offered has a name no other one has (a
// preset and the pass it is made of, both named Scanlines, were offered side by side).
TEST(ShippedShaderPresets, EachOfferedShaderHasANameOfItsOwn) {
  shader_presets_set_asset_base_for_tests(QF_SOURCE_DIR);
  refresh_shader_presets();
  std::vector<std::string> names;
  for (const ShaderPresetEntry& e : g_shader_presets) names.push_back(e.name);
  shader_presets_set_asset_base_for_tests(nullptr);
  EXPECT_EQ(names, (std::vector<std::string>{"Scanlines", "Sharp"}));
  for (size_t i = 1; i < names.size(); i++) EXPECT_NE(names[i - 1], names[i]);
}
