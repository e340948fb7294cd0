// The network settings file: what it keeps (the URL, the address and the port, never a
// password), how a hand-edited file is read, and that a rewrite goes through "%s.tmp" so that a
// failed write leaves the previous file as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "launcher/launcher_model.h"
#include "launcher/launcher_netplay_settings.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace {

std::unique_ptr<LauncherModel> make_model() {
  std::unique_ptr<LauncherModel> m(new LauncherModel());
  launcher_model_init(m.get(), nullptr, nullptr, nullptr);
  return m;
}

class CwdScope {
 public:
  explicit CwdScope(const std::string& dir) {
    char cwd[4096];
    if (getcwd(cwd, sizeof(cwd))) old_ = cwd;
    ok_ = chdir(dir.c_str()) == 0;
  }
  ~CwdScope() {
    if (!old_.empty() && chdir(old_.c_str()) != 0) perror("chdir");
  }
  bool ok() const { return ok_; }

 private:
  std::string old_;
  bool ok_ = false;
};

TEST(LauncherNetplaySettings, SaveWritesThreeLinesAndNoPassword) {
  TempDir dir;
  CwdScope cwd(dir.path());
  ASSERT_TRUE(cwd.ok());
  auto m = make_model();
  snprintf(m->np_lobby_url, sizeof(m->np_lobby_url), "udp://lobby.example:7000");
  snprintf(m->np_host_address, sizeof(m->np_host_address), "192.168.1.10");
  snprintf(m->np_host_port, sizeof(m->np_host_port), "7790");
  snprintf(m->np_host_password, sizeof(m->np_host_password), "hunter2");
  snprintf(m->np_join_password, sizeof(m->np_join_password), "swordfish");
  ASSERT_EQ(np_save_network_settings(m.get()), 0);  // creates saves/netplay
  const std::string path = dir.file(kNpNetworkSettingsPath);
  EXPECT_EQ(read_file_text(path), "lobby_url=udp://lobby.example:7000\npreferred_ip=192.168.1.10\npreferred_port=7790\n");
  EXPECT_FALSE(file_exists(path + ".tmp"));

  // The remembered choice wins over the current address; the rewrite replaces the old file.
  snprintf(m->np_preferred_ip, sizeof(m->np_preferred_ip), "10.0.0.5");
  ASSERT_EQ(np_save_network_settings(m.get()), 0);
  std::string text = read_file_text(path);
  EXPECT_NE(text.find("preferred_ip=10.0.0.5\n"), std::string::npos);
  EXPECT_EQ(text.find("hunter2"), std::string::npos);
  EXPECT_EQ(text.find("swordfish"), std::string::npos);
}

TEST(LauncherNetplaySettings, AFailedRewriteKeepsThePreviousFile) {
  TempDir dir;
  const std::string path = dir.write("network settings", "lobby_url=old\n");
  // The temporary file cannot be created: a folder holds its name.
  ASSERT_EQ(mkdir((path + ".tmp").c_str(), 0755), 0);
  auto m = make_model();
  snprintf(m->np_lobby_url, sizeof(m->np_lobby_url), "new");
  EXPECT_EQ(np_save_network_settings_to(m.get(), path.c_str()), -1);
  EXPECT_EQ(read_file_text(path), "lobby_url=old\n");
  EXPECT_STREQ(m->np_lobby_url, "new");  // kept in memory for this run
}

TEST(LauncherNetplaySettings, LoadTakesKnownKeysWithValues) {
  TempDir dir;
  auto m = make_model();
  EXPECT_FALSE(np_load_network_settings_from(m.get(), dir.file("missing").c_str()));
  snprintf(m->np_host_port, sizeof(m->np_host_port), "7777");
  snprintf(m->np_lobby_url, sizeof(m->np_lobby_url), "before");
  std::string long_ip(80, '1');
  const std::string path = dir.write("ns",
                                     "# comment without an equals sign\n"
                                     "lobby_url=udp://a=b:1\r\n"
                                     "preferred_port=\n"
                                     "Preferred_IP=9.9.9.9\n"
                                     "unknown=1\n"
                                     "preferred_ip=" + long_ip + "\n"
                                     "lobby_url\n");
  EXPECT_TRUE(np_load_network_settings_from(m.get(), path.c_str()));
  EXPECT_STREQ(m->np_lobby_url, "udp://a=b:1");  // split at the first '=', CR cut
  EXPECT_STREQ(m->np_host_port, "7777");          // an empty value changes nothing
  EXPECT_EQ(std::string(m->np_host_address), long_ip.substr(0, 63));
  EXPECT_EQ(std::string(m->np_preferred_ip), long_ip.substr(0, 63));
}

}  // namespace
