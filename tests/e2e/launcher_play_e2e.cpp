// The launcher before the game, end to end in a real X window: this program runs the desktop
// host for a descriptor that expects the assembled pad demo's SHA-256 (its "host" mode, started
// as a child in a fresh folder) or another dump's ("host-other" mode), no ROM on the command
// line, rom.cfg naming the demo; the script driver clicks PLAY, the game runs its frames and the
// process ends with 0. For a ROM that is not the expected dump PLAY stays off: the click does
// nothing, and the launcher ends when the script does, without a game.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "game/host_contract.h"
#include "host/game_host.h"
#include "host/hex_text.h"
#include "host/host_main.h"
#include "host/sha256.h"
#include "support/temp_dir.h"
#include "support/test_files.h"
#include "support/x_display.h"

namespace {

const std::string kRom = std::string(QF_TEST_ROM_DIR) + "/pad_demo.sfc";

int host_mode(int argc, char** argv) {
  std::vector<uint8_t> rom = read_file_bytes(kRom);
  uint8_t digest[32];
  sha256_compute(rom.data(), rom.size(), digest);
  static char hex[65];
  hex_from_bytes(digest, 32, hex);
  static GameHostDescriptor d = kGameHost;
  if (strcmp(argv[1], "host-other") == 0) hex[0] = hex[0] == '0' ? '1' : '0';
  d.expected_rom_sha256 = hex;
  d.expected_rom_crc32 = nullptr;
  d.slug = nullptr;  // no mod catalog for the demo
  d.rom_catalog = nullptr;
  d.rom_catalog_count = 0;
  return ostraveil_desktop_main(&d, argc - 1, argv + 1);
}

std::string s_self;

}  // namespace

TEST(LauncherEndToEnd, PlayFromTheLauncherRunsTheGame) {
  XDisplay display;
  if (display.name().empty()) {
    GTEST_SKIP() << kNoXDisplay;
  }
  const struct {
    const char* mode;
    bool plays;
  } kCases[] = {{"host", true}, {"host-other", false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.mode);
    TempDir dir;
    std::string exe = dir.file("launcher_play_e2e");
    std::vector<uint8_t> bytes = read_file_bytes(s_self);
    ASSERT_FALSE(bytes.empty());
    write_text_file(exe, std::string(bytes.begin(), bytes.end()));
    chmod(exe.c_str(), 0755);
    dir.write("config.ini",
              "[General]\nDisableFrameDelay = 1\nSkipLauncher = 0\n[Graphics]\nOutputMethod = SDL-Software\n"
              "WindowScale = 1\n");
    dir.write("rom.cfg", kRom + "\n");
    const float play_x = 1100 - 24 - 105, play_y = 880 - 24 - 92 + 8 + 23.75f + 23;
    std::string script = "wait:4;click:" + std::to_string(play_x) + "," + std::to_string(play_y) + ";wait:60";
    pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir.path().c_str()) != 0) _exit(120);
      int err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(err, 2);
      dup2(err, 1);
      setenv("DISPLAY", display.name().c_str(), 1);
      setenv("SDL_VIDEODRIVER", "x11", 1);
      setenv("SDL_AUDIODRIVER", "dummy", 1);
      setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
      setenv("OSTRAVEIL_RUN_FRAMES", "30", 1);
      setenv("VOR_SCRIPT", script.c_str(), 1);
      execl(exe.c_str(), exe.c_str(), c.mode, static_cast<char*>(nullptr));
      _exit(121);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        ADD_FAILURE() << "the host did not end";
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::string err = read_file_text(dir.file("stderr.txt"));
    ASSERT_TRUE(WIFEXITED(status)) << err;
    EXPECT_EQ(WEXITSTATUS(status), 0) << err;
    EXPECT_NE(err.find("launcher: opening GUI"), std::string::npos) << err;
    EXPECT_EQ(err.find("launcher: action=0 rom=" + kRom) != std::string::npos, c.plays) << err;
    EXPECT_EQ(err.find("exit: RUN_FRAMES reached after 30 frames") != std::string::npos, c.plays) << err;
    EXPECT_EQ(err.find("exit: player quit from the launcher") != std::string::npos, !c.plays) << err;
  }
}

int main(int argc, char** argv) {
  if (argc >= 2 && (strcmp(argv[1], "host") == 0 || strcmp(argv[1], "host-other") == 0))
    return host_mode(argc, argv);
  s_self = argv[0];
  char resolved[4096];
  if (realpath(argv[0], resolved)) s_self = resolved;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
