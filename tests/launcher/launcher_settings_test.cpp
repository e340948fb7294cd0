// The launcher's config.ini rows: one table of reads (value words, ranges, comments, letter
// case, gates, over-long texts and lines), then the writes of changed rows through the key
// writer, the gamepad switches, a change undone before the window closes, and a console whose
// rows do not live in config.ini.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>

#include "launcher/launcher_ng_capi.h"
#include "launcher/launcher_settings.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace {

// Fixture for tests that go through a real config.ini in a temporary folder. The config offers
// each gated row named in SetUp, and base holds known settings that serve both as the starting
// point of a load and as the "before" side of a save, so a test only states what differs from
// them.
class LauncherSettingsRows : public testing::Test {
 protected:
  // Only names config.ini and does not create it: a test that saves without loading first starts
  // with no file, which ChangedAndRevertedWritesNothing relies on.
  void SetUp() override {
    path = dir.file("config.ini");
    cfg.console_name = "SUPER NINTENDO";
    cfg.config_path = path.c_str();
    cfg.shader_offered = 1;
    cfg.aspect_offered = 1;
    cfg.frame_blend_offered = 1;
    cfg.vsync_offered = 1;
    cfg.renderer_offered = 1;
    cfg.run_ahead_offered = 1;
    cfg.rewind_offered = 1;
    cfg.msu1_offered = 1;
    // These values show whether a row was taken. A load starts from them, so a WindowScale that is
    // refused leaves 3, while the accepted cases use other numbers such as 5, 6 or 7.
    base.window_scale = 3;
    base.output_method = 1;
    base.vsync = 1;
    base.audio_freq = 48000;
    base.sources[0] = 1;
    base.sources[1] = 1;
    snprintf(base.shader, sizeof(base.shader), "old.glslp");
    snprintf(base.pad_guids[0], sizeof(base.pad_guids[0]), "old-guid");
  }

  // Replaces the whole file, then loads over a copy of base. A key that is absent or refused
  // therefore comes back with its base value, and nothing carries over from an earlier call in the
  // same test.
  LauncherSettings load(const std::string& text) {
    write_text_file(path, text);
    LauncherSettings s = base;
    launcher_settings_load(&s, &cfg);
    return s;
  }

  TempDir dir;
  // cfg.config_path points into this string, so changing it after SetUp could leave the config
  // with a dangling pointer.
  std::string path;
  VexlinLauncherCConfig cfg{};
  // Fields that SetUp does not set stay zero, for example enable_audio, volume and display_aspect.
  LauncherSettings base{};
};

struct LoadCase {
  const char* name;
  std::string text;
  // Picks the one setting the case is about, so that rows of different sections can share one
  // table.
  std::function<int(const LauncherSettings&)> field;
  // For a line that must be ignored this is the value from base, not a default of the loader: 3
  // for WindowScale, 48000 for AudioFreq, 0 for EnableAudio.
  int expected;
};

TEST_F(LauncherSettingsRows, LoadReadsWhatTheRowsAllow) {
  // Shared by the cases about line syntax, which all use WindowScale because its base value 3
  // differs from every value they expect to be read.
  auto scale = [](const LauncherSettings& s) { return s.window_scale; };
  const LoadCase cases[] = {
      {"in range", "[Graphics]\nWindowScale = 5\n", scale, 5},
      {"above the maximum", "[Graphics]\nWindowScale = 11\n", scale, 3},
      {"a number with a letter after it", "[Graphics]\nWindowScale = 3x\n", scale, 3},
      {"section and key in lower case", "[graphics]\nwindowscale = 6\n", scale, 6},
      {"blanks around the lines", "  [Graphics]  \n  WindowScale=7  \n", scale, 7},
      {"blanks inside the brackets name no section, as for the game", "[ Graphics ]\nWindowScale = 7\n", scale, 3},
      {"before any section", "WindowScale = 5\n[Graphics]\n", scale, 3},
      {"a header without its bracket", "[Graphics\nWindowScale = 5\n", scale, 3},
      {"a commented-out line", "[Graphics]\n;WindowScale = 5\n#WindowScale = 6\n", scale, 3},
      {"a long line of trailing blanks", "[Graphics]\nWindowScale = 5" + std::string(2100, ' ') + "\n", scale, 5},
      {"a ; is no comment, as for the game", "[Graphics]\nWindowScale = 5 ; five\n", scale, 3},
      {"the line after an over-long one", "[Graphics]\n#" + std::string(3000, 'x') + "\nWindowScale = 4\n", scale, 4},
      {"a CR LF file", "[Graphics]\r\nWindowScale = 2\r\n", scale, 2},
      {"VSync false is off", "[Graphics]\nVSync = false\n", [](const LauncherSettings& s) { return s.vsync; }, 2},
      {"VSync adaptive", "[Graphics]\nVSync = Adaptive\n", [](const LauncherSettings& s) { return s.vsync; }, 3},
      {"DisplayAspect SquarePixels", "[Graphics]\nDisplayAspect = SquarePixels\n",
       [](const LauncherSettings& s) { return s.display_aspect; }, 1},
      {"DisplayAspect 1:1", "[Graphics]\nDisplayAspect = 1:1\n",
       [](const LauncherSettings& s) { return s.display_aspect; }, 2},
      {"OutputMethod as a number is ignored", "[Graphics]\nOutputMethod = 2\n",
       [](const LauncherSettings& s) { return s.output_method; }, 1},
      {"OutputMethod by name, any case", "[Graphics]\nOutputMethod = opengl\n",
       [](const LauncherSettings& s) { return s.output_method; }, 2},
      {"RunAhead with a comment", "[General]\nRunAhead = 2 # two frames\n",
       [](const LauncherSettings& s) { return s.run_ahead; }, 2},
      {"boolean word", "[Sound]\nEnableAudio = TRUE\n", [](const LauncherSettings& s) { return s.enable_audio; }, 1},
      {"boolean number out of range", "[Sound]\nEnableAudio = 2\n",
       [](const LauncherSettings& s) { return s.enable_audio; }, 0},
      {"AudioFreq below its range", "[Sound]\nAudioFreq = 7999\n",
       [](const LauncherSettings& s) { return s.audio_freq; }, 48000},
      {"Rewind Depth", "[Rewind]\nDepth = 100\n", [](const LauncherSettings& s) { return s.rewind_depth; }, 100},
      {"SourceP2", "[Controller]\nSourceP2 = 2\n", [](const LauncherSettings& s) { return s.sources[1]; }, 2},
      {"DeadzoneP2", "[GamepadMap]\nDeadzoneP2 = 30\n", [](const LauncherSettings& s) { return s.deadzones[1]; }, 30},
      {"a key of another section", "[Sound]\nWindowScale = 5\n", scale, 3},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.field(load(c.text)), c.expected);
  }
}

TEST_F(LauncherSettingsRows, LoadTakesWhatTheHostTakesAndNothingElse) {
  // The host's v-sync words: "2" is adaptive, every flag word is on or off; base.vsync is on.
  const std::pair<const char*, int> kVSyncWords[] = {{"2", 3}, {"off", 2}, {"no", 2}, {"maybe", 1}};
  // A word that is not known must keep the setting and not switch it off: "maybe" leaves the 1
  // from base, while "off" and "no" give 2.
  for (const auto& [word, vsync] : kVSyncWords)
    EXPECT_EQ(load(std::string("[Graphics]\nVSync = ") + word + "\n").vsync, vsync) << word;
  EXPECT_EQ(load("[Sound]\nEnableAudio = on\n").enable_audio, 1);
  // The host opens the device at 11025..48000 Hz and holds the rate in 16 bits: a rate it would
  // replace with 44100 is none the launcher takes (base.audio_freq is 48000).
  const std::pair<int, int> kRates[] = {{96000, 48000}, {65536, 48000}, {11025, 11025}, {11024, 48000}};
  // 11025 and 11024 sit on either side of the lower limit. 65536 is the first number that no
  // longer fits 16 bits, where it would wrap to 0.
  for (const auto& [rate, taken] : kRates)
    EXPECT_EQ(load("[Sound]\nAudioFreq = " + std::to_string(rate) + "\n").audio_freq, taken) << rate;
}

// A text too long for its field is dropped whole, never cut to fit, because a shortened path or
// GUID would name something else. The cases come in pairs around each limit: 511 and 512
// characters for the shader, 39 and 40 for the GUID.
TEST_F(LauncherSettingsRows, LoadTakesWholeTextsOnly) {
  struct TextCase {
    const char* name;
    std::string text;
    // Null stands for the longest text that fits, 511 times 'p', which the check below builds;
    // guid uses null the same way for 39 times 'g'.
    const char* shader;
    const char* guid;
  };
  const TextCase cases[] = {
      {"a # starts a comment, as for the game", "[Graphics]\nShader = shaders/crt #2.glslp\n", "shaders/crt",
       "old-guid"},
      {"a ; belongs to the path", "[Graphics]\nShader = shaders/crt;2.glslp\n", "shaders/crt;2.glslp", "old-guid"},
      {"511 characters fit", "[Graphics]\nShader = " + std::string(511, 'p') + "\n", nullptr, "old-guid"},
      {"512 characters are ignored", "[Graphics]\nShader = " + std::string(512, 'p') + "\n", "old.glslp", "old-guid"},
      {"a GUID of 39 characters", "[Controller]\nGuidP1 = " + std::string(39, 'g') + "\n", "old.glslp", nullptr},
      {"a GUID of 40 characters is ignored", "[Controller]\nGuidP1 = " + std::string(40, 'g') + "\n", "old.glslp",
       "old-guid"},
  };
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    LauncherSettings s = load(c.text);
    EXPECT_EQ(std::string(s.shader), c.shader ? c.shader : std::string(511, 'p'));
    EXPECT_EQ(std::string(s.pad_guids[0]), c.guid ? c.guid : std::string(39, 'g'));
  }
}

// A row that is not offered must survive in the file: the load keeps old.glslp although the file
// says new.glslp, and the save leaves that line alone although the shader in changed differs from
// base.
TEST_F(LauncherSettingsRows, GatedRowIsNeitherReadNorWritten) {
  cfg.shader_offered = 0;
  LauncherSettings s = load("[Graphics]\nShader = new.glslp\n");
  EXPECT_STREQ(s.shader, "old.glslp");
  LauncherSettings changed = base;
  snprintf(changed.shader, sizeof(changed.shader), "other.glslp");
  launcher_settings_save(&changed, &base, &cfg);
  EXPECT_EQ(read_file_text(path), "[Graphics]\nShader = new.glslp\n");
}

// The save compares changed with base and touches only rows that differ. VSync is replaced where
// it stands, the untouched WindowScale line keeps its trailing text, missing keys go to the end of
// their section, and a missing section is added after a blank line. Values are written as config
// words, so vsync 2 becomes 0 and display_aspect 1 becomes 8:7.
TEST_F(LauncherSettingsRows, SaveWritesChangedRowsInTheirWords) {
  write_text_file(path, "; mine\n[Graphics]\nVSync = true\nWindowScale = 3 ; keep\n");
  LauncherSettings changed = base;
  changed.vsync = 2;
  changed.display_aspect = 1;
  changed.output_method = 2;
  changed.volume = 70;
  changed.fullscreen = 5;  // out of range: not written
  // Written as it is, this text would spill over into a second line of config.ini.
  snprintf(changed.renderer, sizeof(changed.renderer), "line\nbreak");  // holds a line end: not written
  launcher_settings_save(&changed, &base, &cfg);
  EXPECT_EQ(read_file_text(path),
            "; mine\n[Graphics]\nVSync = 0\nWindowScale = 3 ; keep\nDisplayAspect = 8:7\nOutputMethod = OpenGL\n"
            "\n[Sound]\nVolume = 70\n");
}

// A change of source writes a second key in another section: source 2 sets EnableGamepad1 to true,
// and going back to 1 sets it to false. The first save also has to create the file.
TEST_F(LauncherSettingsRows, GamepadSwitchesFollowTheSource) {
  LauncherSettings to_pad = base;
  to_pad.sources[0] = 2;
  launcher_settings_save(&to_pad, &base, &cfg);
  EXPECT_EQ(read_file_text(path), "[Controller]\nSourceP1 = 2\n\n[GamepadMap]\nEnableGamepad1 = true\n");
  // The arguments swap roles here: base is now the new state and to_pad the one before it. Both
  // keys already exist, so they are changed in place.
  launcher_settings_save(&base, &to_pad, &cfg);
  EXPECT_EQ(read_file_text(path), "[Controller]\nSourceP1 = 1\n\n[GamepadMap]\nEnableGamepad1 = false\n");
}

// Only the final state counts, not the steps that led to it. With no difference left, the save
// does not even create the file.
TEST_F(LauncherSettingsRows, ChangedAndRevertedWritesNothing) {
  LauncherSettings working = base;
  working.window_scale = 6;
  snprintf(working.shader, sizeof(working.shader), "other.glslp");
  working = base;  // the player put everything back before closing
  launcher_settings_save(&working, &base, &cfg);
  EXPECT_FALSE(file_exists(path));
}

// The rows depend on the console name, so with another name the load leaves the 3 from base
// although the file says 5.
TEST_F(LauncherSettingsRows, OtherConsoleReadsAndWritesNothing) {
  cfg.console_name = "PLAYSTATION";
  EXPECT_EQ(launcher_settings_supported(&cfg), 0);
  EXPECT_EQ(load("[Graphics]\nWindowScale = 5\n").window_scale, 3);
  LauncherSettings changed = base;
  changed.window_scale = 5;
  launcher_settings_save(&changed, &base, &cfg);
  EXPECT_EQ(read_file_text(path), "[Graphics]\nWindowScale = 5\n");
  // The name is compared without regard to letter case, and a null config counts as not supported.
  cfg.console_name = "super nintendo";
  EXPECT_EQ(launcher_settings_supported(&cfg), 1);
  EXPECT_EQ(launcher_settings_supported(nullptr), 0);
}

}  // namespace
