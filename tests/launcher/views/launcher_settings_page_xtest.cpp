// The settings page in a real window: showing it must not rewrite a stored value. A WindowScale
// of 7 (beyond the six scales the page once offered; the file allows up to 10) survives a visit
// to the page and the close that writes the changed rows.
#include <gtest/gtest.h>

#include <string>

#include "launcher_window_harness.h"
#include "support/test_files.h"

TEST_F(LauncherWindow, SettingsPageLeavesAStoredWindowScaleOfSeven) {
  const std::string text = "[General]\nSkipLauncher = 0\n[Graphics]\nWindowScale = 7 # kept\n";
  config_path_ = dir_.write("config.ini", text);
  cfg_.config_path = config_path_.c_str();
  settings_.window_scale = 2;
  char out[1024] = "";
  EXPECT_EQ(run("wait:2;view:settings;wait:6;quit", out, sizeof(out)), 1);
  EXPECT_EQ(settings_.window_scale, 7);
  EXPECT_EQ(read_file_text(config_path_), text);
}
