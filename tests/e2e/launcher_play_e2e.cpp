// The launcher before the game, end to end in a real X window: this program runs the desktop
// host for a descriptor that expects the assembled pad demo's SHA-256 (its "host" mode, started
// as a child in a fresh folder) or another dump's ("host-other" mode), no ROM on the command
// line, rom.cfg naming the demo; the script driver clicks PLAY, the game runs its frames and the
// process ends with 0. For a ROM that is not the expected dump PLAY stays off: the click does
// nothing, and the launcher ends when the script does, without a game. With a mod catalog
// ("host-mods" mode), a choice made in the Mods view outlives a launcher closed without PLAY.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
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
  if (strcmp(argv[1], "host-mods") != 0) d.slug = nullptr;  // no mod catalog for the demo
  d.rom_catalog = nullptr;
  d.rom_catalog_count = 0;
  return ostraveil_desktop_main(&d, argc - 1, argv + 1);
}

std::string s_self;

struct HostRun {
  int status = -1;  // exit code, -1 when it did not end normally
  std::string err;
};

// A copy of this program in the folder, run there in one of its host modes under the display
// with the launcher's script.
HostRun run_host(const TempDir& dir, const XDisplay& display, const char* mode, const std::string& script) {
  HostRun run;
  std::string exe = dir.file("launcher_play_e2e");
  std::vector<uint8_t> bytes = read_file_bytes(s_self);
  EXPECT_FALSE(bytes.empty());
  write_text_file(exe, std::string(bytes.begin(), bytes.end()));
  chmod(exe.c_str(), 0755);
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
    execl(exe.c_str(), exe.c_str(), mode, static_cast<char*>(nullptr));
    _exit(121);
  }
  EXPECT_GT(pid, 0);
  if (pid <= 0) return run;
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
  run.err = read_file_text(dir.file("stderr.txt"));
  if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
  return run;
}

const char kConfig[] =
    "[General]\nDisableFrameDelay = 1\nSkipLauncher = 0\n[Graphics]\nOutputMethod = SDL-Software\nWindowScale = 1\n";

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
    dir.write("config.ini", kConfig);
    dir.write("rom.cfg", kRom + "\n");
    const float play_x = 1100 - 24 - 105, play_y = 880 - 24 - 92 + 8 + 23.75f + 23;
    std::string script = "wait:4;click:" + std::to_string(play_x) + "," + std::to_string(play_y) + ";wait:60";
    const HostRun run = run_host(dir, display, c.mode, script);
    const std::string& err = run.err;
    EXPECT_EQ(run.status, 0) << err;
    EXPECT_NE(err.find("launcher: opening GUI"), std::string::npos) << err;
    EXPECT_EQ(err.find("launcher: action=0 rom=" + kRom) != std::string::npos, c.plays) << err;
    EXPECT_EQ(err.find("exit: RUN_FRAMES reached after 30 frames") != std::string::npos, c.plays) << err;
    EXPECT_EQ(err.find("exit: player quit from the launcher") != std::string::npos, !c.plays) << err;
  }
}

// Closing the launcher without PLAY keeps the mod choices, as it keeps the settings: a feature
// switched on in the Mods view is in state.toml once the window has closed, and no game ran.
TEST(LauncherEndToEnd, ClosingTheLauncherKeepsTheModChoices) {
  XDisplay display;
  if (display.name().empty()) {
    GTEST_SKIP() << kNoXDisplay;
  }
  std::vector<uint8_t> rom = read_file_bytes(kRom);
  uint8_t digest[32];
  sha256_compute(rom.data(), rom.size(), digest);
  char sha[65];
  hex_from_bytes(digest, 32, sha);
  TempDir dir;
  dir.write("config.ini", kConfig);
  dir.write("rom.cfg", kRom + "\n");
  std::filesystem::create_directories(dir.file("mods/preloaded/packages/demo.pack/1.0"));
  dir.write("mods/preloaded/packages/demo.pack/1.0/manifest.toml",
            std::string("format_version = 1\nid = \"demo.pack\"\nversion = \"1.0\"\nname = \"Demo\"\n\n"
                        "[[target]]\ngame_id = \"quarrelfield-usa\"\nrom_sha256 = \"") +
                sha + "\"\n\n[[feature]]\nid = \"main\"\nname = \"Main\"\n");
  // "Mods" in the header, the only feature's checkbox (first row under "General"); then the
  // script ends and the window closes.
  const HostRun run = run_host(dir, display, "host-mods", "wait:4;click:1021,47;wait:3;click:65,306;wait:3");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("exit: player quit from the launcher"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find("mods: "), std::string::npos) << run.err;
  const std::string kept = read_file_text(dir.file("mods/preloaded/state.toml"));
  EXPECT_NE(kept.find("[[feature]]\npackage_id = \"demo.pack\"\nid = \"main\"\nenabled = true\n"), std::string::npos)
      << kept << run.err;
}

int main(int argc, char** argv) {
  if (argc >= 2 && (strcmp(argv[1], "host") == 0 || strcmp(argv[1], "host-other") == 0 ||
                    strcmp(argv[1], "host-mods") == 0))
    return host_mode(argc, argv);
  s_self = argv[0];
  char resolved[4096];
  if (realpath(argv[0], resolved)) s_self = resolved;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
