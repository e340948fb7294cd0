// The key table that drives the reader and the writer: what the writer writes, the reader takes
// back without a word and unchanged, and every row the reader has is the one its section and key
// reach.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <string>

#include "host/tzk_config.h"
#include "host/tzk_config_keys.h"
#include "host/tzk_config_writer.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace {

// Every seat, the rewind keys and the key-map rows: every row the writer owns is written.
void open_every_gate() {
  ConfigSetPadSeats(8);
  ConfigEnableRewindKeys();
  ConfigNoteKeyMapMigrated();
}

}  // namespace

TEST(ConfigKeys, AWrittenRecordReadsBackAsItWas) {
  // A file written from a record, read into a fresh record and written again, comes out the same:
  // a value the writer spells in a way the reader does not take, or a key the reader puts into
  // another field, comes back as the default in the second file.
  struct Case {
    const char* name;
    std::function<void()> set;
  };
  const Case cases[] = {
      {"built-in defaults", [] {}},
      {"every written key away from its default",
       [] {
         Config& c = g_config;
         c.WindowScale = 4;
         c.Fullscreen = 2;
         c.DisplayAspect = 1;
         c.OutputMethod = kOutputOpenGL;
         c.LinearFiltering = 1;
         c.Shader = "assets/shaders/crt.glslp";
         c.Widescreen = 1;
         c.EnableAudio = 0;
         c.AudioFreq = 48000;
         c.SkipLauncher = 1;
         c.GamepadDeadzone = 5000;
         snprintf(c.PlayerName, sizeof(c.PlayerName), "Ada Lovelace");
         c.FrameBlend = 1;
         c.VSync = kVSyncAdaptive;
         snprintf(c.Renderer, sizeof(c.Renderer), "software");
         c.RunAhead = 3;
         c.Volume = 40;
         for (int p = 0; p < 8; p++) {
           c.EnableGamepad[p] = p < 2 ? 0 : 1;
           c.SourceP[p] = p == 0 ? 2 : 1;
         }
         c.RewindEnabled = 0;
         c.RewindDepth = 120;
         c.RewindInterval = 12;
       }},
      {"the other words",
       [] {
         Config& c = g_config;
         c.WindowScale = 10;
         c.Fullscreen = 1;
         c.DisplayAspect = 2;
         c.OutputMethod = kOutputSdlSoftware;
         c.VSync = kVSyncOff;
         c.Volume = 0;
         c.AudioFreq = 11025;
         c.GamepadDeadzone = 32767;
         c.RewindDepth = 600;
         c.RewindInterval = 1;
       }},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConfigResetForTests();
    open_every_gate();
    c.set();
    const std::string first = dir.file(std::string("first ") + c.name + ".ini");
    ASSERT_TRUE(WriteConfigFile(first.c_str()));

    ConfigResetForTests();
    testing::internal::CaptureStderr();
    ParseConfigFile(first.c_str());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    open_every_gate();
    const std::string second = dir.file(std::string("second ") + c.name + ".ini");
    ASSERT_TRUE(WriteConfigFile(second.c_str()));
    EXPECT_EQ(read_file_text(second), read_file_text(first));
  }
  ConfigResetForTests();
}

TEST(ConfigKeys, EachRowIsTheOneItsSectionAndKeyReach) {
  // A second row for the same key would never be read; a default outside its own range would
  // be a value the reader itself never lets a file set.
  ConfigResetForTests();
  for (int i = 0; i < kConfigKeyCount; i++) {
    const ConfigKey& k = kConfigKeys[i];
    SCOPED_TRACE(k.key);
    if (k.format) {
      EXPECT_NE(ConfigSectionName(k.section), nullptr);
    }
    EXPECT_GE(k.default_value, k.range.low);
    EXPECT_LE(k.default_value, k.range.high);
    if (!k.read) continue;
    std::string lower = k.key;
    for (char& ch : lower) ch = char(tolower(static_cast<unsigned char>(ch)));
    EXPECT_EQ(ConfigKeyFind(k.section, lower.c_str()), &k);
    if (k.in_compat) {
      EXPECT_EQ(ConfigKeyFind(kSectionCompat, k.key), &k);
    }
  }
}
