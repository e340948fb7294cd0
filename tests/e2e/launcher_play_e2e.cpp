// The launcher before the game, end to end in a real X window: this program runs the desktop
// host for a descriptor that expects the assembled pad demo's SHA-256 (its "host" mode, started
// as a child in a fresh folder) or another dump's ("host-other" mode), no ROM on the command
// line, rom.cfg naming the demo; the script driver clicks PLAY, the game runs its frames and the
// process ends with 0. For a ROM that is not the expected dump PLAY stays off: the click does
// nothing, and the launcher ends when the script does, without a game. With a mod catalog
// ("host-mods" mode), a choice made in the Mods view outlives a launcher closed without PLAY. A
// visit through PLAY leaves config.ini's values as they were but for the rows the player changed.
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
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "game/host_contract.h"
#include "host/config_ini.h"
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
// with the launcher's script, and the program's own arguments after the mode.
HostRun run_host(const TempDir& dir, const XDisplay& display, const char* mode, const std::string& script,
                 const std::vector<std::string>& args = {}) {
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
    std::vector<char*> argv = {const_cast<char*>(exe.c_str()), const_cast<char*>(mode)};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(exe.c_str(), argv.data());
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

// PLAY, at the bottom right of the launcher's window, then the game's frames.
const float kPlayX = 1100 - 24 - 105, kPlayY = 880 - 24 - 92 + 8 + 23.75f + 23;
std::string click_play() { return "click:" + std::to_string(kPlayX) + "," + std::to_string(kPlayY) + ";wait:60"; }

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
    const HostRun run = run_host(dir, display, c.mode, "wait:4;" + click_play());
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

namespace {

// Every key of a config.ini as the game reads it: "[section] key" (in lower case) to its value.
using KeyValues = std::map<std::string, std::string>;

int keep_header(void* user, const char* header) {
  auto* headers = static_cast<std::vector<std::string>*>(static_cast<void**>(user)[0]);
  std::string h = header;
  for (char& c : h) c = char(tolower(static_cast<unsigned char>(c)));
  headers->push_back(h.substr(0, h.find(']') + 1));
  return int(headers->size()) - 1;
}

bool keep_entry(void* user, int section, char* key, char* value, const ConfigIniPlace&) {
  auto* headers = static_cast<std::vector<std::string>*>(static_cast<void**>(user)[0]);
  auto* out = static_cast<KeyValues*>(static_cast<void**>(user)[1]);
  std::string k = key;
  for (char& c : k) c = char(tolower(static_cast<unsigned char>(c)));
  (*out)[(*headers)[size_t(section)] + " " + k] = value;
  return true;
}

KeyValues key_values(const std::string& path) {
  std::vector<std::string> headers;
  KeyValues out;
  void* user[2] = {&headers, &out};
  ConfigIniReading reading;
  EXPECT_TRUE(ConfigIniRead(path.c_str(), ConfigIniVisitor{user, keep_header, keep_entry}, &reading)) << path;
  return out;
}

// The keys whose value differs between the two files, or that the second lacks.
std::vector<std::string> changed_keys(const KeyValues& before, const KeyValues& after) {
  std::vector<std::string> changed;
  for (const auto& [key, value] : before) {
    auto it = after.find(key);
    if (it == after.end()) changed.push_back(key + ": " + value + " -> (gone)");
    else if (it->second != value) changed.push_back(key + ": " + value + " -> " + it->second);
  }
  return changed;
}


}  // namespace

// The game writes its own config.ini; the player adds the game's own rewind values (which the
// launcher's rewind rows do not list). A launcher visit that presses PLAY without a change leaves
// every value as it was (a visit used to turn EnableGamepad1 off and the rewind values into the
// launcher's choices); one that ticks Frame blending changes that key alone.
TEST(LauncherEndToEnd, AVisitChangesOnlyWhatThePlayerChanged) {
  XDisplay display;
  if (display.name().empty()) {
    GTEST_SKIP() << kNoXDisplay;
  }
  const struct {
    const char* name;
    std::string script;
    const char* frame_blend;  // as the file has it after the visit (not in the game's own file)
  } kVisits[] = {
      {"nothing changed", "wait:4;" + click_play(), "0"},
      // The Frame blending check box of the settings view.
      {"frame blending ticked", "wait:4;view:settings;wait:4;click:493,441;wait:2;" + click_play(), "1"},
  };
  for (const auto& visit : kVisits) {
    SCOPED_TRACE(visit.name);
    TempDir dir;
    dir.write("rom.cfg", kRom + "\n");
    HostRun run = run_host(dir, display, "host", "", {kRom, "--no-launcher"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string path = dir.file("config.ini");
    write_text_file(path, read_file_text(path) + "\n[Rewind]\nDepth = 60\nInterval = 6\n");
    const KeyValues before = key_values(path);
    ASSERT_EQ(before.at("[gamepadmap] enablegamepad1"), "true");

    run = run_host(dir, display, "host", visit.script);
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_NE(run.err.find("exit: RUN_FRAMES reached after 30 frames"), std::string::npos) << run.err;
    const KeyValues after = key_values(path);
    EXPECT_EQ(changed_keys(before, after), std::vector<std::string>{}) << read_file_text(path);
    ASSERT_EQ(before.count("[graphics] frameblend"), 0u);
    EXPECT_EQ(after.at("[graphics] frameblend"), visit.frame_blend) << read_file_text(path);
  }
}

// A config.ini saved by an editor of another system: a byte order mark, CR LF line ends and an
// include at the top. PLAY keeps all three: the first section is read (and not added again), the
// included keys stay in the included file, and every line still ends in CR LF.
TEST(LauncherEndToEnd, PlayKeepsAByteOrderMarkLineEndsAndIncludedKeys) {
  XDisplay display;
  if (display.name().empty()) {
    GTEST_SKIP() << kNoXDisplay;
  }
  TempDir dir;
  dir.write("rom.cfg", kRom + "\n");
  const std::string sub = "[Sound]\nVolume = 40\n[Rewind]\nDepth = 60\n";
  dir.write("sub.ini", sub);
  const std::string path = dir.write("config.ini", std::string("\xEF\xBB\xBF[General]\r\nDisableFrameDelay = 1\r\n") +
                                                      "SkipLauncher = 0\r\n!include sub.ini\r\n[Graphics]\r\n" +
                                                      "OutputMethod = SDL-Software\r\nWindowScale = 1\r\n");
  const HostRun run = run_host(dir, display, "host", "wait:4;" + click_play());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err.find("Expecting [section]"), std::string::npos) << run.err;
  const std::string text = read_file_text(path);
  EXPECT_EQ(text.rfind("\xEF\xBB\xBF[General]\r\nDisableFrameDelay = 1\r\n", 0), 0u) << text;
  EXPECT_EQ(text.find("[General]", 4), std::string::npos) << text;
  for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
    ASSERT_EQ(text[at - 1], '\r') << "a line ends in LF alone at " << at << ":\n" << text;
  EXPECT_EQ(text.find("Volume = "), std::string::npos) << text;
  EXPECT_EQ(text.find("Depth = "), std::string::npos) << text;
  EXPECT_EQ(read_file_text(dir.file("sub.ini")), sub);
  const KeyValues read = key_values(path);
  EXPECT_EQ(read.at("[sound] volume"), "40");
  EXPECT_EQ(read.at("[rewind] depth"), "60");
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
