// The program end to end: the built quarrelfield, copied into a fresh folder per run, started
// headless with SDL's dummy video and audio drivers on the pad demo ROM (tests/roms/pad_demo.s),
// driven by test scripts and the developer switches, and judged by its exit code, its messages
// and the files it writes. One test also runs it in a real window under X (DISPLAY, or an Xvfb
// the test starts itself) and checks a screenshot against the PPU's own picture.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/common_cpu_infra.h"
#include "host/sha256.h"
#include "game/game_rtl.h"
#include "runtime/common_rtl.h"
#include "runtime/rom_machine.h"
#include "snes/apu.h"
#include "snes/dsp.h"
#include "snes/ppu.h"
#include "snes/snes.h"
#include "support/ppm.h"
#include "support/rom_image.h"
#include "support/temp_dir.h"
#include "support/x_client.h"
#include "support/x_display.h"
#include "support/test_files.h"

extern char** environ;

namespace {

const std::string kRom = std::string(QF_TEST_ROM_DIR) + "/pad_demo.sfc";

// The test configuration: unpaced, the SDL software renderer (the dummy video driver has no
// accelerated one), the optimised PPU renderer as the shipped default has it.
const char kTestConfig[] =
    "[General]\n"
    "DisableFrameDelay = 1\n"
    "[Graphics]\n"
    "OutputMethod = SDL-Software\n"
    "NewRenderer = 1\n"
    "WindowScale = 1\n";

struct Result {
  int status = -1;  // exit code, or 128 + signal
  std::string out, err;
};

using Env = std::map<std::string, std::string>;

// A fresh folder holding a copy of the program and the test configuration.
class Sandbox {
 public:
  explicit Sandbox(const std::string& config = kTestConfig, const std::string& program = QF_QUARRELFIELD) {
    exe_ = dir_.file("quarrelfield");
    std::vector<uint8_t> bytes = read_file_bytes(program);
    EXPECT_FALSE(bytes.empty()) << program;
    write_text_file(exe_, std::string(bytes.begin(), bytes.end()));
    chmod(exe_.c_str(), 0755);
    dir_.write("test.ini", config);
  }
  std::string file(const std::string& name) const { return dir_.file(name); }
  // Later runs get only the environment they are given: no dummy drivers of the sandbox's own.
  void no_default_drivers() { defaults_.clear(); }
  std::string write(const std::string& name, const std::string& text) const { return dir_.write(name, text); }

  // Runs the program in the folder with the arguments and the environment: the inherited one
  // without any OSTRAVEIL_, SDL_, DISPLAY or WAYLAND_DISPLAY variable, the dummy drivers (unless
  // no_default_drivers), then env (an empty value leaves the variable out). With a signal, it is sent signal_after_ms after
  // the start.
  Result run(const std::vector<std::string>& args, const Env& env = {}, int timeout_s = 120, int signal = 0,
             int signal_after_ms = 0) const {
    return finish(start(args, env), timeout_s, signal, signal_after_ms);
  }

  // The same, started in the background: its process id (-1 when it could not start). With an
  // output descriptor, standard output and error both go there instead of the files.
  pid_t start(const std::vector<std::string>& args, const Env& env = {}, int output_fd = -1) const {
    std::vector<std::string> strings = {exe_};
    strings.insert(strings.end(), args.begin(), args.end());
    std::vector<std::string> environment;
    for (char** e = environ; *e; e++) {
      std::string v = *e;
      if (v.rfind("OSTRAVEIL_", 0) == 0 || v.rfind("SDL_", 0) == 0 || v.rfind("DISPLAY=", 0) == 0 ||
          v.rfind("WAYLAND_DISPLAY=", 0) == 0)
        continue;
      environment.push_back(v);
    }
    Env all = defaults_;
    for (const auto& [k, v] : env) all[k] = v;
    for (const auto& [k, v] : all)
      if (!v.empty()) environment.push_back(k + "=" + v);
    std::vector<char*> argv, envp;
    for (std::string& s : strings) argv.push_back(s.data());
    argv.push_back(nullptr);
    for (std::string& s : environment) envp.push_back(s.data());
    envp.push_back(nullptr);
    const std::string out_path = dir_.file("stdout.txt"), err_path = dir_.file("stderr.txt");
    pid_t pid = fork();
    if (pid == 0) {
      if (chdir(dir_.path().c_str()) != 0) _exit(120);
      int out = output_fd >= 0 ? output_fd : open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      int err = output_fd >= 0 ? output_fd : open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(out, 1);
      dup2(err, 2);
      execve(argv[0], argv.data(), envp.data());
      _exit(121);
    }
    return pid;
  }

  // Waits for a program start() began (killed after timeout_s), sending it signal after
  // signal_after_ms when one is given, and collects what it left.
  Result finish(pid_t pid, int timeout_s = 120, int signal = 0, int signal_after_ms = 0) const {
    Result r;
    if (pid < 0) return r;
    int status = 0;
    const auto start = std::chrono::steady_clock::now();
    auto deadline = start + std::chrono::seconds(timeout_s);
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (signal && std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(signal_after_ms)) {
        kill(pid, signal);
        signal = 0;
      }
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        ADD_FAILURE() << "quarrelfield did not end within " << timeout_s << " s";
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = read_file_text(dir_.file("stdout.txt"));
    r.err = read_file_text(dir_.file("stderr.txt"));
    return r;
  }

  // A headless run of the demo ROM under a script.
  Result script(const std::string& text, const Env& env = {}, const std::vector<std::string>& more = {}) const {
    std::vector<std::string> args = {"--config", "test.ini", "--script", write("test.script", text)};
    args.insert(args.end(), more.begin(), more.end());
    args.push_back(kRom);
    return run(args, env);
  }

 private:
  TempDir dir_;
  std::string exe_;
  Env defaults_ = {{"SDL_VIDEODRIVER", "dummy"}, {"SDL_AUDIODRIVER", "dummy"}};
};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

size_t count_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) n++;
  return n;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The pad demo run in this process the way the program runs it: the game registered, the
// console built from the ROM, every frame run and drawn with the optimised renderer. The
// process-wide switches a machine before it left (the beam driver's frame state above all) are
// put back first, so a second machine in this process starts as the program's only one does.
std::vector<uint32_t> ppu_frame_after(int frames) {
  std::vector<uint8_t> rom = read_test_rom("pad_demo.sfc");
  RomMachine::put_back_switches();
  RtlRegisterGame(&kGameInfo);
  Snes* snes = SnesInit(rom.data(), uint32_t(rom.size()));
  EXPECT_NE(snes, nullptr);
  if (!snes) return {};
  RtlEnableExtendedFrameTiming();
  std::vector<uint32_t> pixels(256 * 224);
  for (int f = 0; f < frames; f++) {
    RtlRunFrame(0xC0000000u);
    PpuBeginDrawing(g_ppu, pixels.data(), 256 * 4, kPpuRenderLayered);
    kGameInfo.draw_ppu_frame();
  }
  return pixels;
}

}  // namespace

TEST(EndToEnd, ScriptDrivesTheRomThroughEveryCommand) {
  Sandbox box;
  Result r = box.script(
      "wait 3\n"
      "press a 2           # counted once by the game\n"
      "until 0100 == 01 30\n"
      "press right 8       # the sprite walks eight pixels\n"
      "wait 4\n"
      "until16 0104 == 0080 1\n"
      "poke 0300 5A\n"
      "until 0300 == 5A 1\n"
      "pokefor 0301 A5 2\n"
      "forcepoke 0302 77\n"
      "wait 2\n"
      "until 0302 == 77 1\n"
      "dump snap\n"
      "dump ../escape\n"
      "turbo on\n"
      "wait 40\n"
      "turbo off\n"
      "renderer toggle\n"
      "renderer toggle\n"
      "reset\n"
      "until 0108 == 05 100  # the frame count starts again after the reset\n"
      "quit\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.err, "script: loaded 17 entries from '")) << r.err;
  EXPECT_TRUE(std::regex_search(r.err, std::regex("script f=\\d+ until 00100 ok after \\d+ frames")));
  EXPECT_TRUE(std::regex_search(r.err, std::regex("script f=\\d+ until 00104 ok after 0 frames"))) << r.err;
  EXPECT_TRUE(std::regex_search(r.err, std::regex("script f=\\d+ until 00300 ok after 0 frames")));
  EXPECT_TRUE(std::regex_search(r.err, std::regex("script f=\\d+ until 00302 ok after 0 frames")));
  EXPECT_TRUE(std::regex_search(r.err, std::regex("script f=\\d+ dump snap (ok|partial)\n")));
  EXPECT_TRUE(contains(r.err, "script: dump name '../escape' must not contain")) << r.err;
  EXPECT_TRUE(std::regex_search(r.err, std::regex("script f=\\d+ turbo on\n[\\s\\S]*script f=\\d+ turbo off\n")));
  EXPECT_TRUE(std::regex_search(r.err, std::regex("renderer=reference\n[\\s\\S]*renderer=new\n")));
  EXPECT_TRUE(contains(r.err, "console reset"));
  EXPECT_TRUE(std::regex_search(r.err, std::regex("script f=\\d+ until 00108 ok after \\d+ frames")));
  EXPECT_TRUE(std::regex_search(r.err, std::regex("script f=\\d+ quit\n")));
  EXPECT_TRUE(std::regex_search(r.err, std::regex("exit: script quit after \\d+ frames")));
  EXPECT_TRUE(contains(r.err, "first audio callback")) << "the dummy audio device ran";
  EXPECT_FALSE(file_exists(box.file("../escape.info.json")));
}

TEST(EndToEnd, ExitCodes) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* script;  // null: none
    Env env;
    int status;
    const char* says;
  };
  const Case cases[] = {
      {"a bad option", {"--config", "test.ini", "--bogus", kRom}, nullptr, {}, 1, "unknown option: --bogus"},
      {"launcher switches that contradict", {"--launcher", "--no-launcher", kRom}, nullptr, {}, 1,
       "--launcher and --no-launcher are mutually exclusive"},
      {"no ROM and no display", {"--config", "test.ini"}, nullptr, {}, 1,
       "\nYou must legally own a copy of Quarrelfield.\n"},
      {"a ROM that cannot be read", {"--config", "test.ini", "missing.sfc"}, nullptr, {}, 1,
       "Error: unable to load rom\n[rom] "},
      {"help", {"--help"}, nullptr, {}, 0, "usage: "},
      {"a frame limit", {"--config", "test.ini", kRom}, nullptr, {{"OSTRAVEIL_RUN_FRAMES", "10"}}, 0,
       "exit: RUN_FRAMES reached after 10 frames"},
      {"an invalid debug port", {"--config", "test.ini", kRom}, nullptr,
       {{"OSTRAVEIL_RUN_FRAMES", "1"}, {"OSTRAVEIL_DEBUG_PORT", "70000"}}, 0,
       "[main] Ignoring invalid OSTRAVEIL_DEBUG_PORT='70000'"},
      {"an until that never holds", {}, "until 0100 == 7F 20\n", {}, 3, "until 00100 timed out after 21 frames"},
      {"a bad turbo line", {}, "press a\nturbo sideways\n", {}, 3, "exit: script until timed out after 0 frames"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox box;
    Result r = c.script ? box.script(c.script, c.env) : box.run(c.args, c.env);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_TRUE(contains(r.err, c.says)) << r.err;
  }
}

// A mods tree beside the program: one package for the game and the pad demo ROM, whose feature
// is on and names the given trusted plugins.
void write_mod_tree(const Sandbox& box, const std::string& rom_sha256, const std::string& plugins) {
  const std::string folder = box.file("mods/preloaded/packages/demo.pack/1.0");
  std::filesystem::create_directories(folder);
  box.write("mods/preloaded/packages/demo.pack/1.0/manifest.toml",
            "format_version = 1\nid = \"demo.pack\"\nversion = \"1.0\"\nname = \"Demo\"\n\n"
            "[[target]]\ngame_id = \"quarrelfield-usa\"\nrom_sha256 = \"" + rom_sha256 + "\"\n\n"
            "[[feature]]\nid = \"main\"\nname = \"Main\"\ndefault_enabled = true\n" + plugins);
}

std::string demo_rom_sha256() {
  const std::vector<uint8_t> rom = read_test_rom("pad_demo.sfc");
  uint8_t digest[kSha256DigestSize];
  sha256_compute(rom.data(), rom.size(), digest);
  std::string hex;
  char two[3];
  for (const uint8_t b : digest) {
    snprintf(two, sizeof two, "%02x", b);
    hex += two;
  }
  return hex;
}

TEST(EndToEnd, ModCatalogStartCommitAndActivation) {
  const std::string sha = demo_rom_sha256();
  const Env frames = {{"OSTRAVEIL_RUN_FRAMES", "5"}};
  // This build's program carries no stock-ROM identity: the catalog is unavailable and the game
  // runs without mods.
  {
    Sandbox box;
    write_mod_tree(box, sha, "");
    Result r = box.run({"--config", "test.ini", kRom}, frames);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.err, "mods: unavailable: invalid SNES mod target identity\n")) << r.err;
  }
  // With the identity, an enabled feature that names a plugin the program does not provide, or
  // one made for another ROM, stops the run before the console is built, named with its package
  // and its reason (no launcher highlights anything here).
  struct Rejected {
    std::string target_sha, plugins, says;
  };
  const Rejected rejected[] = {
      {sha, "\n[[plugin]]\nfeature = \"main\"\nid = \"demo.camera\"\n",
       "mods: plan rejected: feature \"main\" of package \"demo.pack\": The executable does not provide this "
       "trusted plugin. (trusted plugin demo.camera)\n"},
      {std::string(64, 'b'), "",
       "mods: plan rejected: feature \"main\" of package \"demo.pack\": This feature does not support the selected "
       "stock ROM.\n"},
  };
  for (const Rejected& c : rejected) {
    SCOPED_TRACE(c.says);
    Sandbox box(kTestConfig, QF_IDENTITY_PROBE);
    write_mod_tree(box, c.target_sha, c.plugins);
    Result r = box.run({sha, "--config", "test.ini", kRom}, frames);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(contains(r.err, c.says)) << r.err;
    EXPECT_TRUE(contains(r.err, "mods: switch that feature off in the launcher's Mods view (start with --launcher), "
                                "or remove its package\n"))
        << r.err;
    EXPECT_FALSE(contains(r.err, "Resolve the highlighted")) << r.err;
    EXPECT_FALSE(contains(r.err, "SnesInit")) << r.err;
    EXPECT_FALSE(file_exists(box.file("mods/preloaded/state.toml")));
  }
  // A package whose manifest does not read leaves the catalog unavailable, named by its file; the
  // game runs without mods.
  {
    Sandbox box(kTestConfig, QF_IDENTITY_PROBE);
    write_mod_tree(box, sha, "[feature]\n");
    Result r = box.run({sha, "--config", "test.ini", kRom}, frames);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.err, "mods: unavailable: mods/preloaded/packages/demo.pack/1.0/manifest.toml: invalid "
                                "manifest line 14\n"))
        << r.err;
  }
  // A valid tree commits (state.toml is saved), activates and runs.
  {
    Sandbox box(kTestConfig, QF_IDENTITY_PROBE);
    write_mod_tree(box, sha, "");
    Result r = box.run({sha, "--config", "test.ini", kRom}, frames);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(contains(r.err, "mods: ")) << r.err;
    EXPECT_TRUE(contains(r.err, "exit: RUN_FRAMES reached after 5 frames")) << r.err;
    const std::string saved = read_file_text(box.file("mods/preloaded/state.toml"));
    EXPECT_TRUE(contains(saved, "[[feature]]\npackage_id = \"demo.pack\"\nid = \"main\"\nenabled = true\n")) << saved;
  }
}

TEST(EndToEnd, WithoutConfigIniTheDefaultIsWrittenBesideTheProgramAndAFailedStartLeavesIt) {
  Sandbox box;
  // The default configuration asks for an accelerated renderer, which the dummy video driver
  // lacks: the program draws with the software one.
  Result first = box.run({kRom}, {{"OSTRAVEIL_RUN_FRAMES", "3"}});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_TRUE(contains(first.out, "[config.ini] Generated config.ini in the anchored directory")) << first.out;
  const std::string config = read_file_text(box.file("config.ini"));
  EXPECT_TRUE(contains(config, "SaveStateMenu = F7\nRewind = F8\nLoad = F1,F2,F3,F4,F5,F6,F11,F12,F9,F10\n"))
      << "the state-menu variant of the default text";
  EXPECT_TRUE(file_exists(box.file("keybinds.ini")));
  EXPECT_TRUE(file_exists(box.file("rom.cfg")));

  // A start that fails once SDL is up (a ROM that cannot be read) leaves the file as it was.
  Result failed = box.run({box.file("missing.sfc")}, {{"OSTRAVEIL_RUN_FRAMES", "3"}});
  EXPECT_EQ(failed.status, 1);
  EXPECT_TRUE(contains(failed.err, "SDL init ok")) << failed.err;
  EXPECT_TRUE(contains(failed.err, "Error: unable to load rom")) << failed.err;
  EXPECT_EQ(read_file_text(box.file("config.ini")), config);
}

// --config naming a file that is not there starts as a start without one does: the default text
// is written there and taken. Where it cannot be written (its folder does not exist) the run
// still takes the default text's values, not the built-in ones (a 640x480 window, 32040 Hz), and
// says that the settings are not saved; the missing folder is not made.
TEST(EndToEnd, AConfigFileThatIsNotThereStartsFromTheDefaultText) {
  Sandbox box;
  const Env frames = {{"OSTRAVEIL_RUN_FRAMES", "3"}};
  Result made = box.run({"--config", "fresh.ini", kRom}, frames);
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_TRUE(contains(made.out, "[config.ini] Generated " + box.file("fresh.ini"))) << made.out;
  EXPECT_TRUE(contains(read_file_text(box.file("fresh.ini")), "SaveStateMenu = F7\n"));
  EXPECT_TRUE(contains(made.err, "config parsed: output=0 new_renderer=1 scale=3 fullscreen=0 audio=1 freq=32000")) << made.err;

  Result lost = box.run({"--config", "no/such/folder/config.ini", kRom}, frames);
  ASSERT_EQ(lost.status, 0) << lost.err;
  EXPECT_TRUE(contains(lost.err, "Warning: " + box.file("no/such/folder/config.ini") + " cannot be written (the folder " +
                                     box.file("no/such/folder") + " does not exist); playing with the default settings, "
                                     "which are not saved\n"))
      << lost.err;
  EXPECT_TRUE(contains(lost.err, "config parsed: output=0 new_renderer=1 scale=3 fullscreen=0 audio=1 freq=32000")) << lost.err;
  EXPECT_FALSE(contains(lost.err, "Unable to read config file")) << lost.err;
  EXPECT_FALSE(file_exists(box.file("no"))) << "no folder is made for a path that may be a slip";
}

// What start-up says only on standard error also comes on screen, where a player who started
// from the launcher or a desktop icon can see it: config.ini's problems and a frame-dump folder
// that cannot be made. The OSD's box (fill 0x202020, drawn at half size 2 pixels in) shows over
// the first frames; a clean start shows none.
TEST(EndToEnd, StartUpProblemsComeOnScreen) {
  const Env shot = {{"OSTRAVEIL_RUN_FRAMES", "3"}, {"OSTRAVEIL_SCREENSHOT", "shot.ppm"},
                    {"OSTRAVEIL_SCREENSHOT_FRAME", "2"}};
  auto top_left = [](const Sandbox& box) {
    PpmImage picture;
    EXPECT_TRUE(ppm_read(box.file("shot.ppm"), &picture));
    return picture.width > 3 ? picture.pixels[3 * size_t(picture.width) + 3] : 0xFFFFFFFFu;
  };
  Sandbox clean;
  ASSERT_EQ(clean.run({"--config", "test.ini", kRom}, shot).status, 0);
  EXPECT_NE(top_left(clean), 0x202020u) << "nothing to say";

  Sandbox bad(std::string(kTestConfig) + "WindowScale = three\n");
  Result r = bad.run({"--config", "test.ini", kRom}, shot);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.err, "test.ini:7: WindowScale = 'three' is not a whole number")) << r.err;
  EXPECT_EQ(top_left(bad), 0x202020u) << "the OSD box";

  Sandbox dump;
  dump.write("taken", "a file where the folder would go");
  Result d = dump.run({"--config", "test.ini", "--framedump", "taken/frames", kRom}, shot);
  ASSERT_EQ(d.status, 0) << d.err;
  EXPECT_TRUE(contains(d.err, "framedump: cannot create '" + dump.file("taken/frames") +
                                  "' (Not a directory); no frames are written\n"))
      << d.err;
  EXPECT_FALSE(contains(d.err, "framedump: writing to")) << d.err;
  EXPECT_EQ(top_left(dump), 0x202020u) << "the OSD box";
}

// The crash drill makes the real program fault in its main loop: it dies by the signal, and the
// run report it leaves parses and names the faulting thread with the faulting place on top.
TEST(EndToEnd, ADeliberateCrashLeavesAReportNamingTheFaultingStack) {
#ifdef QF_SANITIZER_BUILD
  GTEST_SKIP() << "the sanitizer reports the drill's wild write before the crash handler sees it";
#endif
  Sandbox box;
  Result r = box.run({"--config", "test.ini", kRom}, {{"OSTRAVEIL_CRASH_TEST", "segv"}, {"OSTRAVEIL_RUN_FRAMES", "600"}});
  EXPECT_EQ(r.status, 128 + SIGSEGV) << r.err;
  const std::string text = read_file_text(box.file("last_run_report.json"));
  nlohmann::json report;
  ASSERT_NO_THROW(report = nlohmann::json::parse(text)) << text << r.err;
  EXPECT_EQ(report["reason"], "seh");
  EXPECT_EQ(report["seh"]["access"], "write");
  const nlohmann::json* reporting = nullptr;
  for (const nlohmann::json& t : report["threads"])
    if (t.contains("reporting") && t["reporting"] == true) reporting = &t;
  ASSERT_NE(reporting, nullptr) << report["threads"].dump();
  // The faulting write sits in a file-local helper of the drill (no symbol of its own), so the
  // drill's function is the first named frame, and the main loop lies below it.
  std::vector<std::string> names;
  for (const nlohmann::json& f : (*reporting)["frames"]) names.push_back(f["name"].get<std::string>());
  ASSERT_GE(names.size(), 3u) << reporting->dump();
  EXPECT_TRUE(contains(names[0] + names[1], "host_report_crash_test_tick")) << reporting->dump();
  bool loop = false;
  for (const std::string& n : names) loop = loop || contains(n, "HostLoopRun");
  EXPECT_TRUE(loop) << reporting->dump();
  EXPECT_EQ((*reporting)["rip"], report["seh"]["address"]);
}

TEST(EndToEnd, TwoRunsGiveTheSameStateTraceAndPresentLog) {
  const char* kScript = "wait 10\npress a\nwait 5\npress right+down 30\npress start\npress b 3\n";
  const Env env = {{"OSTRAVEIL_RUN_FRAMES", "120"},
                   {"OSTRAVEIL_STATE_TRACE", "trace.csv"},
                   {"OSTRAVEIL_PRESENT_LOG", "present.csv"}};
  Sandbox first, second;
  ASSERT_EQ(first.script(kScript, env).status, 0);
  ASSERT_EQ(second.script(kScript, env).status, 0);
  const std::string trace = read_file_text(first.file("trace.csv"));
  const std::string log = read_file_text(first.file("present.csv"));
  EXPECT_EQ(trace, read_file_text(second.file("trace.csv")));
  EXPECT_EQ(log, read_file_text(second.file("present.csv")));

  std::vector<std::string> rows = lines_of(trace);
  ASSERT_EQ(rows.size(), 120u);
  EXPECT_EQ(rows[0].substr(0, 2), "1,");
  EXPECT_EQ(rows[119].substr(0, 4), "120,");
  std::vector<std::string> presents = lines_of(log);
  ASSERT_EQ(presents.size(), 121u) << "every frame of an unpaced run is presented";
  EXPECT_EQ(presents[0], "present,frame,alpha,crc32,luma");
  std::set<std::string> pictures;
  for (size_t i = 1; i < presents.size(); i++) pictures.insert(presents[i].substr(presents[i].find(",1.0000,") + 8, 8));
  // The scroll repeats every 32 pixels; the sprite the script walks makes the rest differ.
  EXPECT_GT(pictures.size(), 40u) << "the picture moves";
}

TEST(EndToEnd, TurboDrawsOneFrameInSixteen) {
  Sandbox box;
  Result r = box.script("turbo on\n", {{"OSTRAVEIL_RUN_FRAMES", "64"}, {"OSTRAVEIL_PRESENT_LOG", "present.csv"}});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<std::string> rows = lines_of(read_file_text(box.file("present.csv")));
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[1].substr(0, 5), "0,16,");
  EXPECT_EQ(rows[2].substr(0, 5), "1,32,");
  EXPECT_EQ(rows[3].substr(0, 5), "2,48,");
  EXPECT_EQ(rows[4].substr(0, 5), "3,64,");
}

// The developer self-tests act at the frame their switch names, each in its place of the loop's
// pass, and report in order; the volume step is stored at exit like the hotkey's.
TEST(EndToEnd, DeveloperSelftestsActAtTheirFrames) {
  struct Case {
    const char* name;
    Env env;
    std::vector<std::string> says;  // in this order
    const char* stored;             // in test.ini at exit; null: not looked at
  };
  const Case cases[] = {
      {"the browser opened and closed",
       {{"OSTRAVEIL_OVERLAY_SELFTEST", "30"}, {"OSTRAVEIL_RUN_FRAMES", "60"}},
       {"[overlay_selftest] opening save-state browser at frame 30\n",
        "[overlay_selftest] pumped 30 present passes, closed: ok\n", "exit: RUN_FRAMES reached after 60 frames"},
       nullptr},
      {"a save and a load in the browser",
       {{"OSTRAVEIL_OVERLAY_SELFTEST", "30"}, {"OSTRAVEIL_OVERLAY_SELFTEST_SAVELOAD", "1"}, {"OSTRAVEIL_RUN_FRAMES", "60"}},
       {"at frame 30\n", "[overlay_selftest] save issued\n", "[overlay_selftest] load issued\n", "closed: ok\n"},
       nullptr},
      {"a save, then a load at a later frame",
       {{"OSTRAVEIL_OVERLAY_SELFTEST", "20"},
        {"OSTRAVEIL_OVERLAY_SELFTEST_SAVEONLY", "1"},
        {"OSTRAVEIL_OVERLAY_SELFTEST_LOADAT", "40"},
        {"OSTRAVEIL_RUN_FRAMES", "60"}},
       {"at frame 20\n", "[overlay_selftest] save issued\n", "closed: ok\n",
        "[overlay_selftest] loading the state saved earlier, at frame 40\n", "[overlay_selftest] load issued\n",
        "exit: RUN_FRAMES reached after 60 frames"},
       nullptr},
      {"the virtual controller's gestures",
       {{"OSTRAVEIL_OVERLAY_SELFTEST_PAD", "30"}, {"OSTRAVEIL_RUN_FRAMES", "200"}},
       {"[overlay_selftest_pad] virtual gamepad attached\n", "save-state browser OPEN", "save-state browser CLOSED",
        "rewind filmstrip OPEN", "rewind filmstrip CLOSED",
        "[overlay_selftest_pad] ok: browser and rewind both opened and closed from the pad\n"},
       nullptr},
      {"the volume steps down once",
       {{"OSTRAVEIL_VOLUME_DEMO", "10"}, {"OSTRAVEIL_RUN_FRAMES", "20"}},
       {"exit: RUN_FRAMES reached after 20 frames"},
       "Volume = 95\n"},
      // The launcher cannot open its window on the dummy driver and the game resumes; the pass
      // after it is still before frame 10, and must not open the launcher again.
      {"the in-game launcher opens once",
       {{"OSTRAVEIL_INGAME_LAUNCHER_SELFTEST", "10"}, {"OSTRAVEIL_RUN_FRAMES", "20"}},
       {"[ingame_launcher_selftest] opening the launcher at frame 10\n", "in-game launcher OPEN",
        "in-game launcher: action=2", "exit: RUN_FRAMES reached after 20 frames"},
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox box;
    Result r = box.run({"--config", "test.ini", kRom}, c.env, 30);
    EXPECT_EQ(r.status, 0) << r.err.substr(0, 4000);
    size_t at = 0;
    for (const std::string& part : c.says) {
      at = r.err.find(part, at);
      ASSERT_NE(at, std::string::npos) << "no \"" << part << "\" (after the ones before it) in:\n" << r.err.substr(0, 4000);
    }
    EXPECT_FALSE(contains(r.err, "FAIL")) << r.err.substr(0, 4000);
    EXPECT_LE(count_of(r.err, "in-game launcher OPEN"), 1u);
    if (c.stored) {
      EXPECT_TRUE(contains(read_file_text(box.file("test.ini")), c.stored));
    }
  }
}

// The fault this mends: with run-ahead on, the loop noted for rewind and the save-state browser
// only the frames it drew itself, and run-ahead draws every frame: rewind recorded nothing (the
// pad gesture never opened the filmstrip) and a save from the browser had no picture for its
// thumbnail. Every shown frame is now noted, whichever path drew it.
TEST(EndToEnd, RewindAndTheBrowsersThumbnailWorkWithRunAhead) {
  for (const char* frames : {"0", "1", "2"}) {
    SCOPED_TRACE(std::string("run-ahead ") + frames);
    Sandbox box;
    Result pad = box.run({"--config", "test.ini", kRom},
                         {{"OSTRAVEIL_RUNAHEAD", frames}, {"OSTRAVEIL_OVERLAY_SELFTEST_PAD", "30"},
                          {"OSTRAVEIL_RUN_FRAMES", "200"}},
                         60);
    EXPECT_EQ(pad.status, 0) << pad.err.substr(0, 4000);
    if (std::string(frames) != "0") {
      EXPECT_TRUE(contains(pad.err, std::string("[runahead] ") + frames + " frame(s)\n")) << pad.err.substr(0, 4000);
    }
    EXPECT_TRUE(contains(pad.err, "[overlay_selftest_pad] ok: browser and rewind both opened and closed from the pad\n"))
        << pad.err.substr(0, 4000);

    Result save = box.run({"--config", "test.ini", kRom},
                          {{"OSTRAVEIL_RUNAHEAD", frames}, {"OSTRAVEIL_OVERLAY_SELFTEST", "30"},
                           {"OSTRAVEIL_OVERLAY_SELFTEST_SAVEONLY", "1"}, {"OSTRAVEIL_RUN_FRAMES", "40"}},
                          60);
    EXPECT_EQ(save.status, 0) << save.err.substr(0, 4000);
    const std::string thumb = read_file_text(box.file("saves/save0.sav.thumb"));
    ASSERT_EQ(thumb.size(), 57356u) << "the slot's thumbnail";
    EXPECT_EQ(thumb.substr(0, 4), "STHB");
    std::set<std::string> colours;
    for (size_t at = 12; at < thumb.size(); at += 4) colours.insert(thumb.substr(at, 4));
    EXPECT_GT(colours.size(), 1u) << "a picture of the game, not an empty frame";
  }
}

TEST(EndToEnd, AutosaveWritesSlotZeroAndTheNextStartLoadsIt) {
  Sandbox box(std::string(kTestConfig) + "[General]\nAutosave = 1\n");
  // The demo takes its first frames to start its sound program; a press must come after that.
  Result first = box.script("wait 10\npress a\nwait 3\nuntil 0100 == 01 0\nquit\n");
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_TRUE(contains(first.out, "*** Saving slot 0: saves/save0.sav")) << first.out;
  ASSERT_TRUE(file_exists(box.file("saves/save0.sav")));
  // A save outside the browser gets its thumbnail, as the browser's saves do.
  EXPECT_EQ(read_file_bytes(box.file("saves/save0.sav.thumb")).size(), 57356u);

  // The loaded slot goes on where it was saved: frames later the demo still holds its press,
  // where a boot from the reset vector would have cleared it.
  Result second = box.script("wait 5\nuntil 0100 == 01 0\nquit\n");
  EXPECT_EQ(second.status, 0) << second.err;
  EXPECT_TRUE(contains(second.out, "*** Loading slot 0: saves/save0.sav")) << second.out;

  // The script's loadstate reads the same slot in a run without autosave.
  Sandbox plain;
  std::vector<uint8_t> state = read_file_bytes(box.file("saves/save0.sav"));
  mkdir(plain.file("saves").c_str(), 0755);
  write_text_file(plain.file("saves/save0.sav"), std::string(state.begin(), state.end()));
  Result loaded = plain.script("wait 20\nuntil 0100 == 00 0\nloadstate 0\nwait 5\nuntil 0100 == 01 0\nquit\n");
  EXPECT_EQ(loaded.status, 0) << loaded.err;
}

// A file that is no ROM: no header anywhere.
static std::string noise_bytes(size_t size, uint32_t seed) {
  const std::vector<uint8_t> bytes = rom_image_noise(size, seed);
  return std::string(bytes.begin(), bytes.end());
}

static bool has_crash_report(const Sandbox& box) {
  for (const auto& entry : std::filesystem::directory_iterator(box.file("")))
    if (entry.path().filename().string().rfind("crash_report_", 0) == 0) return true;
  return false;
}

// The faults this mends: an empty ROM file ran a machine without a cartridge and a random file
// ran as one, each exiting 0 and publishing its battery RAM over saves/save.srm, so two starts
// lost the save; a missing or unreadable ROM wrote a crash report and was remembered in rom.cfg,
// so the next start failed the same way. Every refused ROM now ends with 1 and says which file
// and why, twice in a row, while the save, its .bak and rom.cfg stay byte for byte.
TEST(EndToEnd, ARefusedRomKeepsTheSaveAndRomCfgAndWritesNoCrashReport) {
  struct Case {
    const char* name;
    const char* file;      // in the sandbox; null: the absolute path below
    const char* absolute;
    std::string bytes;     // written to the file unless it is special
    const char* reason;
  };
  const Case cases[] = {
      {"missing", "missing.sfc", nullptr, "", "missing"},
      {"a folder", "folder.sfc", nullptr, "", "not a regular file (a folder)"},
      {"a named pipe", "pipe.sfc", nullptr, "", "not a regular file (a named pipe)"},
      {"unreadable", nullptr, "/proc/self/mem", "", "unreadable ("},
      {"empty", "empty.sfc", nullptr, "", "not a SNES ROM image: too short (0 bytes; a ROM image has at least 32768)"},
      {"too short", "short.sfc", nullptr, noise_bytes(20000, 3), "not a SNES ROM image: too short (20000 bytes"},
      {"random", "random.sfc", nullptr, noise_bytes(1 << 20, 5), "not a SNES ROM image: no header found ("},
  };
  const std::string save = noise_bytes(8192, 9), bak = noise_bytes(8192, 10);
  const std::string remembered = "/earlier/Quarrelfield.sfc\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox box;
    mkdir(box.file("saves").c_str(), 0755);
    box.write("saves/save.srm", save);
    box.write("saves/save.srm.bak", bak);
    box.write("rom.cfg", remembered);
    std::string path = c.absolute ? c.absolute : box.file(c.file);
    if (std::string(c.name) == "a folder") {
      ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
    } else if (std::string(c.name) == "a named pipe") {
      ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    } else if (!c.absolute && std::string(c.name) != "missing") {
      box.write(c.file, c.bytes);
    }
    for (int start = 0; start < 2; start++) {
      SCOPED_TRACE(start);
      Result r = box.run({"--config", "test.ini", "--no-launcher", "--rom", path}, {{"OSTRAVEIL_RUN_FRAMES", "5"}});
      EXPECT_EQ(r.status, 1) << r.err;
      EXPECT_TRUE(contains(r.err, "Error: unable to load rom\n[rom] " + path + ": " + c.reason)) << r.err;
      EXPECT_FALSE(has_crash_report(box));
      EXPECT_EQ(read_file_text(box.file("rom.cfg")), remembered);
      EXPECT_EQ(read_file_text(box.file("saves/save.srm")), save);
      EXPECT_EQ(read_file_text(box.file("saves/save.srm.bak")), bak);
      EXPECT_FALSE(file_exists(box.file("saves/save.srm.tmp")));
    }
  }
}

// The fault this mends: with Autosave, a slot 0 that did not load printed only "*** Loading slot
// 0", the game started afresh and the exit replaced the file. The refusal now says why, and the
// exit keeps the refused file as save0.sav.bad before it writes the new state.
TEST(EndToEnd, AutosaveKeepsARefusedSlotZeroAsBad) {
  Sandbox box(std::string(kTestConfig) + "[General]\nAutosave = 1\n");
  ASSERT_EQ(box.script("wait 10\nquit\n").status, 0);
  const std::string whole = read_file_text(box.file("saves/save0.sav"));
  ASSERT_GT(whole.size(), 100000u);
  const std::string cut = whole.substr(0, 100000);
  box.write("saves/save0.sav", cut);

  Result refused = box.script("wait 3\nquit\n");
  EXPECT_EQ(refused.status, 0) << refused.err;
  EXPECT_TRUE(contains(refused.err,
                       "[saves] slot 0 not loaded: saves/save0.sav: truncated or damaged (its 100000 bytes"))
      << refused.err;
  EXPECT_EQ(read_file_text(box.file("saves/save0.sav.bad")), cut);
  const std::string fresh = read_file_text(box.file("saves/save0.sav"));
  EXPECT_GT(fresh.size(), 100000u);

  Result next = box.script("wait 3\nquit\n");
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_FALSE(contains(next.err, "not loaded")) << next.err;
  EXPECT_EQ(read_file_text(box.file("saves/save0.sav.bad")), cut) << "kept until another refusal";
}

// With Autosave, a battery save written after slot 0 with other bytes keeps its progress: the
// program counts its boots in battery RAM (tests/roms/lorom_sram.s), and the run after such a
// battery save counts on from it instead of from the older count inside the slot.
TEST(EndToEnd, AutosaveGoesOnFromANewerBatterySave) {
  Sandbox box(std::string(kTestConfig) + "[General]\nAutosave = 1\n");
  const std::string rom = std::string(QF_TEST_ROM_DIR) + "/lorom_sram.sfc";
  const std::string script = box.write("run.script", "wait 5\nquit\n");
  auto start = [&] { return box.run({"--config", "test.ini", "--script", script, rom}); };
  auto boots = [&] { return int(uint8_t(read_file_text(box.file("saves/save.srm")).at(2))); };
  ASSERT_EQ(start().status, 0);
  ASSERT_EQ(boots(), 1);

  std::string battery = read_file_text(box.file("saves/save.srm"));
  battery[2] = 9;  // progress that reached save.srm after the slot was written
  box.write("saves/save.srm", battery);
  struct stat slot;
  ASSERT_EQ(stat(box.file("saves/save0.sav").c_str(), &slot), 0);
  struct timespec times[2] = {slot.st_mtim, slot.st_mtim};
  times[0].tv_sec += 60;
  times[1] = times[0];
  ASSERT_EQ(utimensat(AT_FDCWD, box.file("saves/save.srm").c_str(), times, 0), 0);

  Result skipped = start();
  EXPECT_EQ(skipped.status, 0) << skipped.err;
  const std::regex message(R"(\[saves\] slot 0 is not loaded at start: saves/save\.srm \(\d{4}-\d\d-\d\d )"
                           R"(\d\d:\d\d:\d\d\) was written after saves/save0\.sav \()");
  EXPECT_TRUE(std::regex_search(skipped.err, message)) << skipped.err;
  EXPECT_FALSE(contains(skipped.out, "*** Loading slot 0")) << skipped.out;
  EXPECT_EQ(boots(), 10);

  Result loaded = start();
  EXPECT_TRUE(contains(loaded.out, "*** Loading slot 0")) << "the exit left the two equal";
  EXPECT_FALSE(contains(loaded.err, "not loaded at start"));
  EXPECT_EQ(boots(), 10) << "the loaded slot goes on where it was saved, without a boot";
}

// The fault this mends: another cartridge with battery RAM of another size, started from the same
// folder, read save.srm short and wrote its own over it at exit; its next start rotated the .bak
// away too, and the first game's save was gone. The battery RAM program counts its boots in
// battery RAM: the same program with a header that says 2 KiB is the other cartridge. Each save
// is bound to its cartridge by "save.srm.id": two starts of the other keep the first game's save
// under a name that says whose it is, and the first game's next start counts on from it.
TEST(EndToEnd, AnotherCartridgesBatterySaveIsKeptAndComesBack) {
  Sandbox box;
  const std::string rom = std::string(QF_TEST_ROM_DIR) + "/lorom_sram.sfc";
  std::vector<uint8_t> other = read_file_bytes(rom);
  ASSERT_EQ(other.size(), 32768u);
  other[0x7FC0 + 0x18] = 0x01;  // 2 KiB of battery RAM
  const std::string other_rom = box.write("other.sfc", std::string(other.begin(), other.end()));
  auto start = [&](const std::string& path) {
    return box.run({"--config", "test.ini", path}, {{"OSTRAVEIL_RUN_FRAMES", "5"}});
  };
  auto boots = [&](const std::string& name) {
    const std::string bytes = read_file_text(box.file(name));
    return bytes.size() > 2 ? int(uint8_t(bytes[2])) : -1;
  };
  // "saves/save-QF_LOROM_SRAM_1A2B3C4D-8192-bytes.srm" for the cartridge save.srm is bound to now.
  auto kept_name = [&](const char* size) {
    std::string identity = read_file_text(box.file("saves/save.srm.id"));
    EXPECT_EQ(identity.rfind("QF LOROM SRAM ", 0), 0u) << identity;
    identity = identity.substr(0, identity.find('\n'));  // the first line names the cartridge
    for (char& c : identity)
      if (c == ' ') c = '_';
    return "saves/save-" + identity + "-" + size + "-bytes.srm";
  };
  ASSERT_EQ(start(rom).status, 0);
  ASSERT_EQ(start(rom).status, 0);
  ASSERT_EQ(boots("saves/save.srm"), 2);
  const std::string first_game = read_file_text(box.file("saves/save.srm"));
  const std::string first_kept = kept_name("8192");

  Result r = start(other_rom);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.err, "[saves] saves/save.srm is the battery save of another cartridge, \"QF LOROM SRAM\" "))
      << r.err;
  EXPECT_TRUE(contains(r.err, "): it is kept as " + first_kept + "\n")) << r.err;
  EXPECT_EQ(boots("saves/save.srm"), 1);
  ASSERT_EQ(start(other_rom).status, 0);
  EXPECT_EQ(boots("saves/save.srm"), 2) << "the other game goes on from its own save";
  EXPECT_EQ(read_file_text(box.file(first_kept)), first_game);
  const std::string other_kept = kept_name("2048");

  r = start(rom);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.err, "[saves] " + first_kept + " is this cartridge's battery save (8192 bytes)")) << r.err;
  EXPECT_EQ(boots("saves/save.srm"), 3) << "the first game counts on from its own save";
  EXPECT_EQ(read_file_text(box.file("saves/save.srm.bak")), first_game);
  EXPECT_EQ(boots(other_kept), 2);
}

// The fault this mends: a saves/ that is a file went unnoticed for a whole session, and only
// the exit said "Unable to write saves/save.srm.tmp" and "Failed fopen for save", without why.
// The start says at once which folder cannot be written and why; the exit's lines give the reason
// and what was not saved.
TEST(EndToEnd, ASaveFolderThatCannotBeWrittenIsSaidAtTheStart) {
  Sandbox box(std::string(kTestConfig) + "[General]\nAutosave = 1\n");
  box.write("saves", "a file where the folder belongs");
  const std::string rom = std::string(QF_TEST_ROM_DIR) + "/lorom_sram.sfc";
  Result r = box.run({"--config", "test.ini", rom}, {{"OSTRAVEIL_RUN_FRAMES", "5"}});
  EXPECT_EQ(r.status, 0) << r.err;
  const size_t said = r.err.find("[saves] nothing can be saved in saves/ (it is a file, not a folder): neither the "
                                 "battery RAM nor save states of this session will be kept\n");
  EXPECT_NE(said, std::string::npos) << r.err;
  EXPECT_LT(said, r.err.find("entering main loop")) << "said at the start";
  EXPECT_TRUE(contains(r.err, "[saves] slot 0 is not saved: saves/save0.sav could not be written (Not a directory)"))
      << r.err;
  // The identity file goes down before the bytes it describes: its write is the one that fails.
  EXPECT_TRUE(contains(r.err, "Unable to write saves/save.srm.id.tmp (Not a directory): the battery RAM is not saved\n"))
      << r.err;
  EXPECT_EQ(read_file_text(box.file("saves")), "a file where the folder belongs");
}

// A dump shorter than half of what its header declares (the demo's 32 KiB, its header made to
// declare 512 KiB) starts as before, with one warning that gives both sizes.
TEST(EndToEnd, ACutOffDumpStartsWithOneWarning) {
  Sandbox box;
  std::vector<uint8_t> rom = read_file_bytes(kRom);
  ASSERT_EQ(rom.size(), 32768u);
  rom[0x7FC0 + 0x17] = 0x09;
  const std::string path = box.write("cut.sfc", std::string(rom.begin(), rom.end()));
  const Env shot = {{"OSTRAVEIL_RUN_FRAMES", "3"}, {"OSTRAVEIL_SCREENSHOT", "shot.ppm"},
                    {"OSTRAVEIL_SCREENSHOT_FRAME", "2"}};
  Result r = box.run({"--config", "test.ini", path}, shot);
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string warning = "[snes_load] warning: the ROM image is 32768 bytes, its header declares 524288 bytes";
  const size_t at = r.err.find(warning);
  EXPECT_NE(at, std::string::npos) << r.err;
  EXPECT_EQ(r.err.find(warning, at + 1), std::string::npos) << "once";
  // And in the window, for a player without a console: the on-screen display's box (its fill
  // 0x202020, drawn at half size 2 pixels in) over the first frames. The whole dump shows none.
  auto top_left = [&] {
    PpmImage picture;
    EXPECT_TRUE(ppm_read(box.file("shot.ppm"), &picture));
    return picture.width > 3 ? picture.pixels[3 * size_t(picture.width) + 3] : 0xFFFFFFFFu;
  };
  EXPECT_EQ(top_left(), 0x202020u) << "the OSD box";
  ASSERT_EQ(box.run({"--config", "test.ini", kRom}, shot).status, 0);
  EXPECT_NE(top_left(), 0x202020u);
}

TEST(EndToEnd, ResumeStateIsDeletedOnlyWhenTheHostWroteIt) {
  Sandbox box(std::string(kTestConfig) + "[General]\nAutosave = 1\n");
  ASSERT_EQ(box.script("wait 10\npress a\nwait 3\nuntil 0100 == 01 0\nquit\n").status, 0);
  std::vector<uint8_t> state = read_file_bytes(box.file("saves/save0.sav"));
  ASSERT_FALSE(state.empty());
  const std::string bytes(state.begin(), state.end());

  Sandbox player;  // the player's own save, named on the command line
  write_text_file(player.file("mine.sav"), bytes);
  Result kept = player.script("until 0100 == 01 0\nquit\n", {}, {"--resume-state", "mine.sav"});
  EXPECT_EQ(kept.status, 0) << kept.err;
  EXPECT_TRUE(contains(kept.err, "resume state loaded: " + player.file("mine.sav"))) << kept.err;
  EXPECT_TRUE(file_exists(player.file("mine.sav"))) << "a save the player passed is theirs";

  Sandbox relaunch;  // the file the host itself leaves for a relaunch
  mkdir(relaunch.file("saves").c_str(), 0755);
  write_text_file(relaunch.file("saves/resume.sav"), bytes);
  Result used = relaunch.script("until 0100 == 01 0\nquit\n", {}, {"--resume-state", relaunch.file("saves/resume.sav")});
  EXPECT_EQ(used.status, 0) << used.err;
  EXPECT_FALSE(file_exists(relaunch.file("saves/resume.sav")));

  Sandbox broken;  // a file that does not load is kept whoever wrote it
  write_text_file(broken.file("bad.sav"), "not a state");
  Result failed = broken.script("quit\n", {}, {"--resume-state", "bad.sav"});
  EXPECT_EQ(failed.status, 0) << failed.err;
  EXPECT_TRUE(contains(failed.err, "resume state FAILED to load (kept): " + broken.file("bad.sav"))) << failed.err;
  EXPECT_TRUE(contains(failed.err, "[saves] resume state not loaded: " + broken.file("bad.sav") +
                                       ": not a save state (it does not begin with SLTR)"))
      << failed.err;
  EXPECT_TRUE(file_exists(broken.file("bad.sav")));
}

// The fault this mends: a slot file, a --resume-state file or the slot of a script's loadstate
// that was a named pipe was opened before it was looked at, and the start never showed a frame.
// Each is refused at once, named with the reason the ROM reader gives, and the run goes on.
TEST(EndToEnd, APipeWhereAStateIsReadIsRefusedAtOnceAndNamed) {
  Sandbox box(std::string(kTestConfig) + "[General]\nAutosave = 1\n");
  ASSERT_EQ(mkdir(box.file("saves").c_str(), 0755), 0);
  for (const char* name : {"saves/save0.sav", "saves/save1.sav", "resume.pipe"})
    ASSERT_EQ(mkfifo(box.file(name).c_str(), 0600), 0) << name;
  const auto start = std::chrono::steady_clock::now();
  const std::vector<std::string> args = {"--config", "test.ini", "--resume-state", box.file("resume.pipe"), "--script",
                                         box.write("load.script", "wait 2\nloadstate 1\nwait 2\nquit\n"), kRom};
  Result r = box.run(args, {}, 30);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_LT(seconds, 10.0);
  const char* const kPipe = ": not a regular file (a named pipe)\n";
  EXPECT_TRUE(contains(r.err, std::string("[saves] slot 0 not loaded: saves/save0.sav") + kPipe)) << r.err;
  EXPECT_TRUE(contains(r.err, "[saves] resume state not loaded: " + box.file("resume.pipe") + kPipe)) << r.err;
  EXPECT_TRUE(contains(r.err, std::string("[saves] slot 1 not loaded: saves/save1.sav") + kPipe)) << r.err;
  EXPECT_TRUE(contains(r.err, "exit: script quit after ")) << r.err;
}

// The fault this mends: every file the program publishes was written to "<name>.tmp" by a plain
// fopen(..., "wb"), which writes through a link found there (into any file the link names) and
// waits for ever on a named pipe. A fresh folder gets a link to a file of its own, then a named
// pipe, at every temporary name of a start and exit (the settings, the keys, the ROM's name, the
// run report, the battery save with its .bak and identity file, the Autosave slot and its
// thumbnail): each run ends at once, every file lands whole at its name, and the linked files are
// untouched.
TEST(EndToEnd, NoTemporaryNameIsWrittenThroughOrHoldsTheRun) {
  const std::string rom = std::string(QF_TEST_ROM_DIR) + "/lorom_sram.sfc";
  const std::vector<std::string> published = {"config.ini",         "keybinds.ini",         "rom.cfg",
                                              "last_run_report.json", "saves/save.srm",       "saves/save.srm.bak",
                                              "saves/save.srm.id",  "saves/save0.sav",      "saves/save0.sav.thumb"};
  for (const bool pipes : {false, true}) {
    SCOPED_TRACE(pipes ? "named pipes" : "links");
    Sandbox box;
    box.write("config.local.ini", std::string(kTestConfig) + "[General]\nAutosave = 1\n");
    ASSERT_EQ(mkdir(box.file("saves").c_str(), 0755), 0);
    for (int run = 0; run < 2; run++) {
      SCOPED_TRACE("run " + std::to_string(run + 1));
      // The second run has a save.srm to keep as its .bak; it writes the settings, the keys and
      // the slot again, and boots the game (its boot count changes the battery save).
      if (run == 1) {
        for (const char* name : {"config.ini", "keybinds.ini", "saves/save0.sav", "saves/save0.sav.thumb"}) {
          ASSERT_EQ(unlink(box.file(name).c_str()), 0) << name;
        }
      }
      std::vector<std::string> victims, written;
      for (size_t i = 0; i < published.size(); i++) {
        if (run == 0 && published[i] == "saves/save.srm.bak") continue;
        written.push_back(published[i]);
        const std::string tmp = box.file(published[i] + ".tmp");
        if (pipes) {
          ASSERT_EQ(mkfifo(tmp.c_str(), 0600), 0) << tmp;
        } else {
          victims.push_back(box.write("victim" + std::to_string(i) + ".txt", "the player's own file\n"));
          ASSERT_EQ(symlink(victims.back().c_str(), tmp.c_str()), 0) << tmp;
        }
      }
      const auto start = std::chrono::steady_clock::now();
      Result r = box.run({rom}, {{"OSTRAVEIL_RUN_FRAMES", "5"}}, 60);
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      EXPECT_EQ(r.status, 0) << r.err.substr(0, 4000);
      EXPECT_LT(seconds, 30.0);
      for (const std::string& victim : victims) EXPECT_EQ(read_file_text(victim), "the player's own file\n") << victim;
      for (const std::string& name : written) {
        struct stat st;
        ASSERT_EQ(lstat(box.file(name).c_str(), &st), 0) << name;
        EXPECT_TRUE(S_ISREG(st.st_mode)) << name;
        EXPECT_GT(st.st_size, 0) << name;
        EXPECT_NE(lstat(box.file(name + ".tmp").c_str(), &st), 0) << name << ".tmp was made anew and renamed";
      }
      const std::string battery = read_file_text(box.file("saves/save.srm"));
      ASSERT_EQ(battery.size(), 8192u);
      EXPECT_EQ(battery.substr(0, 3), std::string("QF") + char(run + 1)) << "each run counts its boot";
    }
  }
}

// The pictures a run presented, in order: the CRC-32 column of its present log.
std::vector<std::string> presented_pictures(const Sandbox& box) {
  std::vector<std::string> pictures;
  const std::vector<std::string> rows = lines_of(read_file_text(box.file("present.csv")));
  for (size_t i = 1; i < rows.size(); i++) {
    std::vector<std::string> fields;
    std::istringstream row(rows[i]);
    for (std::string field; std::getline(row, field, ',');) fields.push_back(field);
    if (fields.size() >= 4) pictures.push_back(fields[3]);
  }
  return pictures;
}

// The rows of a state trace without their frame numbers (a resumed process counts its own).
std::vector<std::string> traced_states(const Sandbox& box) {
  std::vector<std::string> states;
  for (const std::string& row : lines_of(read_file_text(box.file("trace.csv"))))
    states.push_back(row.substr(row.find(',') + 1));
  return states;
}

// The audio RAM after each of a run's frames, put together again from its trace: every byte after
// the first frame, then the bytes each later frame changed. Empty when a row does not read.
std::vector<std::string> traced_aram(const Sandbox& box, int frame_count) {
  std::vector<std::string> frames;  // [f - 1]: after frame f
  std::string aram(0x10000, '\0');
  for (const std::string& row : lines_of(read_file_text(box.file("aram.jsonl")))) {
    unsigned frame = 0, address = 0, value = 0;
    if (sscanf(row.c_str(), "{\"f\":%u,\"adr\":\"0x%x\",\"old\":\"0x%*x\",\"val\":\"0x%x\"}", &frame,
               &address, &value) != 3 || frame == 0 || address >= aram.size())
      return {};
    while (frames.size() + 1 < frame) frames.push_back(aram);
    aram[address] = char(value);
  }
  while (frames.size() < size_t(frame_count)) frames.push_back(aram);
  return frames;
}

// What the in-game launcher's restart does: the state saved at exit after N frames, loaded by a
// new process with --resume-state, goes on with frame N + 1, picture for picture, guest state for
// guest state (WRAM and the CPU's registers) and audio RAM for audio RAM with a run that never
// stopped. (The samples themselves depend on how fast the dummy audio device drains them; the
// continuation test compares them in one process.)
// The public program draws its picture with HDMA set up once at its start: a new process used to
// resume it with HDMA off, since the HDMAEN in force was not in the state. The pad demo plays a
// square wave.
TEST(EndToEnd, ResumeStateGoesOnWithTheNextFrame) {
  constexpr int kSaved = 40, kAfter = 4;
  struct Case {
    const char* name;
    std::string rom;
  };
  const Case kCases[] = {
      {"the pad demo", kRom},
      {"HDMA set up once", std::string(QF_TESTDATA_DIR) +
                               "/roms/peterlemon/PPU/HDMA/HiColor128PerTileRow/HiColor128PerTileRow.sfc"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    if (!file_exists(c.rom)) {
      fprintf(stderr, "skipped %s: %s is missing\n", c.name, c.rom.c_str());
      continue;
    }
    auto run = [&](const Sandbox& box, int frames, std::vector<std::string> more, bool log) {
      std::vector<std::string> args = {"--config", "test.ini", "--script", box.write("test.script", "")};
      args.insert(args.end(), more.begin(), more.end());
      args.push_back(c.rom);
      Env env = {{"OSTRAVEIL_RUN_FRAMES", std::to_string(frames)}};
      if (log) {
        env["OSTRAVEIL_PRESENT_LOG"] = "present.csv";
        env["OSTRAVEIL_STATE_TRACE"] = "trace.csv";
        env["OSTRAVEIL_APURAM_TRACE_FILE"] = "aram.jsonl";
      }
      return box.run(args, env);
    };
    Sandbox live;
    ASSERT_EQ(run(live, kSaved + kAfter, {}, true).status, 0);
    const std::vector<std::string> reference = presented_pictures(live);
    ASSERT_EQ(reference.size(), size_t(kSaved + kAfter));

    Sandbox saved(std::string(kTestConfig) + "[General]\nAutosave = 1\n");
    Result first = run(saved, kSaved, {}, false);
    ASSERT_EQ(first.status, 0) << first.err;
    const std::vector<uint8_t> state = read_file_bytes(saved.file("saves/save0.sav"));
    ASSERT_FALSE(state.empty());

    Sandbox resumed;
    mkdir(resumed.file("saves").c_str(), 0755);
    write_text_file(resumed.file("saves/resume.sav"), std::string(state.begin(), state.end()));
    Result r = run(resumed, kAfter, {"--resume-state", resumed.file("saves/resume.sav")}, true);
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(contains(r.err, "resume state loaded: ")) << r.err;
    const std::vector<std::string> pictures = presented_pictures(resumed);
    ASSERT_EQ(pictures.size(), size_t(kAfter));
    const std::vector<std::string> live_states = traced_states(live);
    const std::vector<std::string> states = traced_states(resumed);
    ASSERT_EQ(live_states.size(), size_t(kSaved + kAfter));
    ASSERT_EQ(states.size(), size_t(kAfter));
    for (int k = 0; k < kAfter; k++) {
      EXPECT_EQ(pictures[k], reference[kSaved + k]) << "frame " << kSaved + k + 1;
      EXPECT_EQ(states[k], live_states[kSaved + k]) << "frame " << kSaved + k + 1;
    }
    const std::vector<std::string> live_aram = traced_aram(live, kSaved + kAfter);
    const std::vector<std::string> aram = traced_aram(resumed, kAfter);
    ASSERT_EQ(live_aram.size(), size_t(kSaved + kAfter));
    ASSERT_EQ(aram.size(), size_t(kAfter));
    for (int k = 0; k < kAfter; k++)
      EXPECT_TRUE(aram[k] == live_aram[kSaved + k]) << "audio RAM after frame " << kSaved + k + 1;
  }
}

TEST(EndToEnd, TheDemoRomPlaysSound) {
  ppu_frame_after(60);
  ASSERT_NE(g_snes, nullptr);
  const Dsp* dsp = g_snes->apu->dsp;
  int positive = 0, negative = 0;
  for (uint32_t i = 0; i < dsp_available(dsp); i++) {
    int16_t l, r;
    dsp_peek(dsp, i, &l, &r);
    positive += l > 1000;
    negative += l < -1000;
  }
  EXPECT_GT(positive, 100) << "a square wave swings both ways";
  EXPECT_GT(negative, 100);
}

// ---- A real window ----

TEST(RealWindow, ScreenshotMatchesThePpuFrame) {
  XDisplay display;
  if (display.name().empty())
    GTEST_SKIP() << kNoXDisplay;
  // Paced, as a player runs it; the SDL software renderer draws into the X window.
  Sandbox box("[Graphics]\nOutputMethod = SDL-Software\nNewRenderer = 1\n");
  Result r = box.run({"--config", "test.ini", "--no-launcher", kRom},
                     {{"SDL_VIDEODRIVER", ""},
                      {"DISPLAY", display.name()},
                      {"OSTRAVEIL_RUN_FRAMES", "100"},
                      {"OSTRAVEIL_SCREENSHOT", "shot.ppm"},
                      {"OSTRAVEIL_SCREENSHOT_FRAME", "90"}});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.err, "SDL init ok: video=x11")) << r.err;
  EXPECT_TRUE(contains(r.err, "screenshot: wrote shot.ppm (256x224) at frame 90")) << r.err;
  PpmImage shot;
  ASSERT_TRUE(ppm_read(box.file("shot.ppm"), &shot));
  ASSERT_EQ(shot.width, 256);
  ASSERT_EQ(shot.height, 224);
  std::vector<uint32_t> expected = ppu_frame_after(90);
  ASSERT_EQ(expected.size(), shot.pixels.size());
  int differing = 0;
  for (size_t i = 0; i < expected.size(); i++) differing += (expected[i] & 0xFFFFFF) != shot.pixels[i];
  EXPECT_EQ(differing, 0) << "pixels that differ from the PPU's frame 90";
}

TEST(RealWindow, OpenGLWithAShippedShaderPreset) {
  XDisplay display;
  if (display.name().empty())
    GTEST_SKIP() << kNoXDisplay;
  Sandbox box(std::string("[Graphics]\nOutputMethod = OpenGL\nNewRenderer = 1\nShader = ") + QF_SOURCE_DIR +
              "/assets/shaders/scanlines.glslp\n");
  Result r = box.run({"--config", "test.ini", "--no-launcher", kRom},
                     {{"SDL_VIDEODRIVER", ""},
                      {"DISPLAY", display.name()},
                      {"LIBGL_ALWAYS_SOFTWARE", "1"},
                      {"OSTRAVEIL_RUN_FRAMES", "30"}});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.err, "renderer initialized: opengl")) << r.err;
  EXPECT_FALSE(contains(r.err, "Unable to read")) << r.err;
  EXPECT_FALSE(contains(r.err, "Error compiling")) << r.err;
  EXPECT_FALSE(contains(r.err, "using the SDL renderer")) << r.err;
}

// A config.ini the launcher wrote holds "Renderer = auto" beside OutputMethod; the player then
// adds "OutputMethod = OpenGL" for a shader preset, as the README says, and the game draws
// through OpenGL with the preset. The launcher, opened again and left without a change, leaves
// that choice as the player wrote it.
TEST(RealWindow, TheOutputMethodAPlayerAddsToTheLaunchersFileDecides) {
  XDisplay display;
  if (display.name().empty())
    GTEST_SKIP() << kNoXDisplay;
  Sandbox box("[General]\nDisableFrameDelay = 1\n[Graphics]\nNewRenderer = 1\nWindowScale = 1\n");
  const Env launcher = {{"SDL_VIDEODRIVER", "x11"},
                        {"DISPLAY", display.name()},
                        {"LIBGL_ALWAYS_SOFTWARE", "1"},
                        {"VOR_SCRIPT", "wait:3;quit"}};
  Result r = box.run({"--config", "test.ini"}, launcher);
  ASSERT_EQ(r.status, 0) << r.err;
  std::string text = read_file_text(box.file("test.ini"));
  ASSERT_TRUE(contains(text, "OutputMethod = SDL\n")) << text;
  const std::string written = "Renderer = auto\n";
  const size_t at = text.find(written);
  ASSERT_NE(at, std::string::npos) << text;
  text.insert(at + written.size(), std::string("OutputMethod = OpenGL\nShader = ") + QF_SOURCE_DIR +
                                       "/assets/shaders/scanlines.glslp\n");
  box.write("test.ini", text);

  r = box.run({"--config", "test.ini", "--no-launcher", kRom}, {{"SDL_VIDEODRIVER", ""},
                                                                {"DISPLAY", display.name()},
                                                                {"LIBGL_ALWAYS_SOFTWARE", "1"},
                                                                {"OSTRAVEIL_RUN_FRAMES", "10"}});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.err, "renderer initialized: opengl")) << r.err;
  EXPECT_FALSE(contains(r.err, "Shaders are supported only")) << r.err;
  EXPECT_FALSE(contains(r.err, "is not used")) << r.err;

  r = box.run({"--config", "test.ini"}, launcher);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file_text(box.file("test.ini")), text);
}

// Without a display (no DISPLAY or WAYLAND_DISPLAY, as over a plain SSH login) SDL falls back by
// itself to a video driver that shows nothing; the launcher, or the game, then waited there
// unseen for ever. Unasked, that driver means no display: the program says so and how to run
// without a window, and ends with 1. A driver named in SDL_VIDEODRIVER runs as before.
TEST(EndToEnd, WithoutADisplayTheProgramSaysSoUnlessADriverWasNamed) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* driver;  // SDL_VIDEODRIVER; "" for none
    int status;
    const char* says;
  };
  const Case cases[] = {
      {"no ROM: the launcher has no window", {"--config", "test.ini"}, "", 1, "[launcher] SDL_Init failed: no display"},
      {"a ROM: the game has no window", {"--config", "test.ini", kRom}, "", 1, "SDL_Init FAILED: no display"},
      {"the dummy driver named", {"--config", "test.ini", kRom}, "dummy", 0, "exit: RUN_FRAMES reached"},
      {"the offscreen driver named", {"--config", "test.ini", kRom}, "offscreen", 0, "exit: RUN_FRAMES reached"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sandbox box;
    Result r = box.run(c.args, {{"SDL_VIDEODRIVER", c.driver}, {"OSTRAVEIL_RUN_FRAMES", c.args.size() > 2 ? "5" : ""}},
                       30);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_TRUE(contains(r.err, c.says)) << r.err;
    const bool told = contains(r.err, "No display: SDL found no window system to open a window on") &&
                      contains(r.err, "SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy quarrelfield --script FILE ROM\n");
    EXPECT_EQ(told, c.status == 1) << r.err;
  }
}

// Without a sound device the game ends as it starts (exit 1, "Failed to open audio device" on the
// console); SDL's disk driver aimed at a folder that does not exist fails to open on every
// machine. Headless, or with the dummy video driver where a display exists, no box waits for a
// click: the run ends at once.
const Env kNoSoundDevice = {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", "/nonexistent-qf-folder/out.raw"}};

TEST(EndToEnd, WithoutASoundDeviceTheGameEndsAndNoBoxHoldsAHeadlessRun) {
  XDisplay display;  // a display that could show a box, were the video driver not the dummy one
  for (const char* where : {"headless", "dummy video driver with a display"}) {
    SCOPED_TRACE(where);
    const bool with_display = std::string(where) != "headless";
    if (with_display && display.name().empty()) continue;
    Sandbox box;
    Env env = kNoSoundDevice;
    if (with_display) env["DISPLAY"] = display.name();
    const auto start = std::chrono::steady_clock::now();
    Result r = box.run({"--config", "test.ini", kRom}, env, 30);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(contains(r.out, "Failed to open audio device: Couldn't open /nonexistent-qf-folder/out.raw\n"))
        << r.out;
    EXPECT_TRUE(contains(r.err, "audio device open FAILED: ")) << r.err;
    EXPECT_LT(seconds, 20.0) << "something waited";
  }
  // With audio off in the configuration the same machine plays.
  Sandbox off(std::string(kTestConfig) + "[Sound]\nEnableAudio = 0\n");
  Env env = kNoSoundDevice;
  env["OSTRAVEIL_RUN_FRAMES"] = "5";
  Result r = off.run({"--config", "test.ini", kRom}, env, 30);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.err, "audio disabled in config")) << r.err;
}

// The README's line for a run without a window, taken from the README and run as it is printed:
// its variables are the whole SDL environment, the program is a copy in a folder that has no
// config.ini yet, FILE a script and ROM the demo. The default output asks for an accelerated
// renderer, which the dummy driver lacks: the program says so and draws with the software one.
TEST(EndToEnd, TheReadmesHeadlessLineRunsAsPrinted) {
  const std::string readme = read_file_text(std::string(QF_SOURCE_DIR) + "/README.md");
  const std::smatch found = [&readme] {
    std::smatch m;
    std::regex_search(readme, m, std::regex("`(SDL_VIDEODRIVER=dummy [^`]*--script FILE ROM)`"));
    return m;
  }();
  ASSERT_FALSE(found.empty()) << "README.md has no headless line `SDL_VIDEODRIVER=dummy ... --script FILE ROM`";
  const std::string line = found[1].str();
  Sandbox box;
  box.no_default_drivers();
  ASSERT_FALSE(file_exists(box.file("config.ini")));
  const std::string script = box.write("demo.script", "wait 20\nquit\n");
  Env env;
  std::vector<std::string> args;
  bool program_seen = false;
  std::istringstream words(line);
  for (std::string word; words >> word;) {
    const size_t equals = word.find('=');
    if (!program_seen && equals != std::string::npos) {
      env[word.substr(0, equals)] = word.substr(equals + 1);
    } else if (!program_seen) {
      EXPECT_EQ(word, "build/quarrelfield") << line;
      program_seen = true;
    } else {
      args.push_back(word == "FILE" ? script : word == "ROM" ? kRom : word);
    }
  }
  Result r = box.run(args, env);
  EXPECT_EQ(r.status, 0) << line << "\n" << r.out << r.err;
  EXPECT_TRUE(contains(r.err, "exit: script quit after 20 frames")) << r.err;
  EXPECT_TRUE(contains(r.err, "[video] No accelerated renderer here (")) << r.err;
  EXPECT_TRUE(contains(r.err, "renderer initialized: sdl")) << r.err;
  EXPECT_TRUE(file_exists(box.file("config.ini")));
}

// A WindowSize within what a window can be, at a scale that would make it larger: the scale that
// fits is used, with a line, instead of a start that ends with SDL's "Window is too large".
TEST(EndToEnd, AWindowSizeTooLargeAtItsScaleGetsTheScaleThatFits) {
  Sandbox box(std::string(kTestConfig) + "WindowSize = 8193x100\nWindowScale = 2\n");
  Result r = box.run({"--config", "test.ini", "--no-launcher", kRom}, {{"OSTRAVEIL_RUN_FRAMES", "3"}});
  ASSERT_EQ(r.status, 0) << r.err << r.out;
  EXPECT_TRUE(contains(r.err, "[Graphics] a window of 8193x100 at scale 2 would be larger than 16384 pixels a side; "
                              "using scale 1\n"))
      << r.err;
  EXPECT_TRUE(contains(r.err, "window created: 8193x100")) << r.err;
}

TEST(EndToEnd, OpenGLWithoutAGLDriverFallsBackToTheSdlRenderer) {
  // The dummy video driver has no OpenGL: the program says so and plays on with the SDL renderer.
  Sandbox box("[General]\nDisableFrameDelay = 1\n[Graphics]\nOutputMethod = OpenGL\nNewRenderer = 1\n");
  Result r = box.run({"--config", "test.ini", "--no-launcher", kRom}, {{"OSTRAVEIL_RUN_FRAMES", "5"}});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.err, "using the SDL renderer")) << r.err;
  EXPECT_TRUE(contains(r.err, "renderer initialized: sdl")) << r.err;
}

TEST(RealWindow, WithoutARomTheLauncherOpensAndItsQuitEndsWithZero) {
  XDisplay display;
  if (display.name().empty()) {
    GTEST_SKIP() << kNoXDisplay;
  }
  Sandbox box;
  Result r = box.run({"--config", "test.ini"}, {{"SDL_VIDEODRIVER", "x11"},
                                                {"DISPLAY", display.name()},
                                                {"LIBGL_ALWAYS_SOFTWARE", "1"},
                                                {"VOR_SCRIPT", "wait:3;quit"}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.err, "launcher: opening GUI")) << r.err;
  EXPECT_TRUE(contains(r.err, "[dbg] script: 2 commands")) << r.err;
  EXPECT_TRUE(contains(r.err, "exit: player quit from the launcher")) << r.err;
}

// ---- A player at a real window: keys typed through the X server ----

namespace {

struct Rect {
  int x, y, width, height;
};
bool operator==(const Rect& a, const Rect& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}
std::ostream& operator<<(std::ostream& out, const Rect& r) {
  return out << r.width << "x" << r.height << " at " << r.x << "," << r.y;
}

// Where the window shows anything but black (the demo's picture has no black pixel).
Rect picture_rect(const XWindowPicture& p) {
  int left = p.width, top = p.height, right = -1, bottom = -1;
  for (int y = 0; y < p.height; y++)
    for (int x = 0; x < p.width; x++)
      if (p.at(x, y) != 0) {
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
      }
  return right < 0 ? Rect{0, 0, 0, 0} : Rect{left, top, right - left + 1, bottom - top + 1};
}

// The demo's 256 x 224 frame in a 1000 x 700 window, with the default display aspect (4:3: the
// frame is shown 256 * 7/6 = 298.67 pixels wide): the scale is min(1000 / 298.67, 700 / 224) =
// 3.125, so the picture is 933 x 700 (298.67 * 3.125 = 933.3); its horizontal margin of 67 pixels
// is wider than one scaled pixel (ceil(1000 / 256) = 4), so it is split, 33 on the left; the
// vertical margin is 0.
const Rect kLetterbox = {33, 0, 933, 700};

// The tests that type keys have an X server of their own, without a window manager: keys go to
// the focused window, and a display shared with other tests' windows could take them.
const char kTypingScreen[] = "1280x1024x24";
const char kWindow1000x700[] = "WindowSize = 1000x700\nWindowScale = 1\n";

// The environment of a run in the X display's window.
Env window_env(const XDisplay& display, const Env& more = {}) {
  Env env = {{"SDL_VIDEODRIVER", ""}, {"DISPLAY", display.name()}, {"LIBGL_ALWAYS_SOFTWARE", "1"}};
  for (const auto& [k, v] : more) env[k] = v;
  return env;
}

// rom.cfg naming a file that cannot start (hand-edited, or left from an older build) opens the
// launcher with that file named as the cause, with SkipLauncher too: that used to end every
// start with "unable to load rom" until the player found and deleted rom.cfg.
TEST(RealWindow, ARomCfgThatCannotLoadIsNamedAndTheLauncherOpens) {
  XDisplay display;
  if (display.name().empty()) {
    GTEST_SKIP() << kNoXDisplay;
  }
  struct Case {
    const char* name;
    const char* file;  // written in the sandbox; null: the absolute path
    const char* absolute;
    const char* reason;
  };
  const Case cases[] = {
      {"a text file", "notes.txt", nullptr, "not a SNES ROM image: too short (45 bytes; a ROM image has at least 32768)"},
      {"a device", nullptr, "/dev/zero", "not a regular file (a device)"},
  };
  for (const Case& c : cases) {
    for (int skip = 0; skip < 2; skip++) {
      SCOPED_TRACE(std::string(c.name) + (skip ? ", SkipLauncher = 1" : ""));
      std::string config = kTestConfig;
      config.insert(config.find('\n') + 1, "SkipLauncher = " + std::to_string(skip) + "\n");
      Sandbox box(config);
      const std::string path = c.absolute ? c.absolute : box.write(c.file, "45 bytes of text: this file is not SNES ROM.\n");
      box.write("rom.cfg", path + "\n");
      Result r = box.run({"--config", "test.ini"}, window_env(display, {{"VOR_SCRIPT", "wait:3;quit"}}));
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_TRUE(contains(r.err, "[Launcher] rom.cfg names '" + path + "', which cannot be loaded: " + c.reason))
          << r.err;
      EXPECT_TRUE(contains(r.err, "launcher: opening GUI")) << r.err;
      EXPECT_FALSE(contains(r.err, "unable to load rom")) << r.err;
      EXPECT_EQ(read_file_text(box.file("rom.cfg")), path + "\n");  // the player's file, left as it was
    }
  }
}

// A program start()ed in the background: one that a failed check left running is killed.
struct Started {
  pid_t pid;
  ~Started() {
    if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  Result finish(const Sandbox& box, int timeout_s) {
    Result r = box.finish(pid, timeout_s);
    pid = -1;
    return r;
  }
};

bool wait_for_file(const std::string& path, int timeout_ms) {
  for (int waited = 0; waited < timeout_ms; waited += 20) {
    if (file_exists(path)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// The program's window once it is the one the program keeps. SDL on X can replace the window it
// made first when the renderer comes up (a renderer or window surface backed by OpenGL needs a
// window of another visual), and a test that took the first one then speaks to a window that is
// gone: its size reads 0 x 0 and a close request reaches nobody. The window is looked for once
// the main loop has begun, after every renderer has come up; 0 when none appeared in time.
unsigned long program_window(XClient& x, const Sandbox& box, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!contains(read_file_text(box.file("stderr.txt")), "entering main loop")) {
    if (std::chrono::steady_clock::now() > deadline) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return x.wait_for_window("Quarrelfield", std::max(1000, int(left.count())));
}

}  // namespace

// Started from a file manager there is no console: without a sound device the reason comes in a
// box that waits for the player, naming the setting that plays without sound, and the game ends
// once it is closed.
TEST(RealWindow, WithoutASoundDeviceABoxSaysWhyAndWaits) {
  XDisplay display;
  if (display.name().empty()) GTEST_SKIP() << kNoXDisplay;
  XClient x(display.name());
  if (!x.ready()) GTEST_SKIP() << kNoXClient;
  Sandbox box;
  Env env = window_env(display, kNoSoundDevice);
  Started program{box.start({"--config", "test.ini", kRom}, env)};
  // The game's window, of the same title, is hidden before the box opens.
  for (int waited = 0; waited < 30000 && !contains(read_file_text(box.file("stderr.txt")), "audio device open FAILED");
       waited += 20)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  x.settle(500);
  const unsigned long window = x.wait_for_window("Quarrelfield", 10000);
  if (window == 0) {
    Result r = program.finish(box, 30);
    ASSERT_TRUE(contains(r.out, "Failed to open audio device")) << r.err;
    // Whether this display can show a box at all: a ROM that cannot be loaded has one.
    Sandbox probe;
    Started refused{probe.start({"--config", "test.ini", "missing.sfc"}, window_env(display))};
    const unsigned long refusal = x.wait_for_window("Quarrelfield", 10000);
    if (refusal) x.close(refusal);
    refused.finish(probe, 30);
    if (!refusal) GTEST_SKIP() << "no message box could be shown on " << display.name();
    FAIL() << "the ROM failure has a box, the audio failure none";
  }
  x.settle(1500);
  EXPECT_EQ(waitpid(program.pid, nullptr, WNOHANG), 0) << "the program ended without waiting for the box";
  // The box's lines are broken: in one line of text it was wider than a 1024-pixel screen.
  int width = 0, height = 0;
  x.size(window, &width, &height);
  EXPECT_GT(width, 0);
  EXPECT_LT(width, 1000);
  x.close(window);
  Result r = program.finish(box, 30);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_TRUE(contains(r.out, "Failed to open audio device: ")) << r.out;
}

// Alt+Return asks for fullscreen, and on an X server where no window manager carries it out the
// window keeps its size while SDL took the display's: the picture was then laid out for the
// display, off-centre and cut off, and stayed so after the second Alt+Return. Each picture has
// the letterbox of the window it is in, with every renderer.
TEST(RealWindow, ThePictureKeepsTheLetterboxOfItsWindowThroughFullscreenRequests) {
  XDisplay display(96, kTypingScreen);
  if (display.name().empty()) GTEST_SKIP() << kNoXDisplay;
  XClient x(display.name());
  if (!x.ready()) GTEST_SKIP() << kNoXClient;
  for (const char* output : {"SDL-Software", "SDL", "OpenGL"}) {
    SCOPED_TRACE(std::string("OutputMethod = ") + output);
    Sandbox box(std::string("[Graphics]\nOutputMethod = ") + output + "\nNewRenderer = 1\n" + kWindow1000x700);
    // The frame limit only stops a program the test lost: the test closes the window itself, after
    // waits that may add up to more than a minute of frames on a busy machine.
    Started program{box.start({"--config", "test.ini", "--no-launcher", kRom},
                              window_env(display, {{"OSTRAVEIL_RUN_FRAMES", "18000"}}))};
    const unsigned long window = program_window(x, box, 30000);
    ASSERT_NE(window, 0u) << "no window appeared";
    x.focus(window);
    const struct {
      const char* when;
      bool alt_return;
    } steps[] = {{"as the window opened", false}, {"after Alt+Return", true}, {"after Alt+Return again", true}};
    for (const auto& step : steps) {
      SCOPED_TRACE(step.when);
      if (step.alt_return) {
        x.chord({"Alt_L", "Return"}, 80);
        x.settle(2000);  // a request the window system ignores is put right within about a second
      }
      // The window and its picture as they settle (a busy machine maps, sizes and presents
      // late): they must come to 1000x700 and the letterbox.
      Rect shown = {0, 0, 0, 0};
      int width = 0, height = 0;
      const auto settled = [&] { return width == 1000 && height == 700 && shown == kLetterbox; };
      for (int waited = 0; waited < 10000 && !settled(); waited += 100) {
        const XWindowPicture shot = x.capture(window);
        width = shot.width;
        height = shot.height;
        shown = width == 1000 && height == 700 ? picture_rect(shot) : Rect{0, 0, 0, 0};
        if (!settled()) x.settle(100);
      }
      EXPECT_EQ(width, 1000);
      EXPECT_EQ(height, 700);
      EXPECT_EQ(shown, kLetterbox);
    }
    x.close(window);
    Result r = program.finish(box, 60);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.err, "exit: SDL_QUIT event")) << r.err;
  }
}

// Return is Start on the default pad; Alt+Return is the fullscreen hotkey and must not press
// Start as well. The demo toggles bit 0 of $010C on every fresh Start; state dumps taken by the
// script around the keys show what the game saw.
TEST(RealWindow, AltReturnTogglesFullscreenWithoutPressingStart) {
  XDisplay display(96, kTypingScreen);
  if (display.name().empty()) GTEST_SKIP() << kNoXDisplay;
  XClient x(display.name());
  if (!x.ready()) GTEST_SKIP() << kNoXClient;
  Sandbox box("[Graphics]\nOutputMethod = SDL-Software\nNewRenderer = 1\nWindowScale = 1\n");
  const std::string script = box.write("keys.script",
                                       "wait 30\ndump before\n"
                                       "wait 120\ndump chord    # Alt+Return was typed meanwhile\n"
                                       "wait 120\ndump alone    # Return alone\n"
                                       "quit\n");
  Started program{box.start({"--config", "test.ini", "--script", script, kRom}, window_env(display))};
  const unsigned long window = program_window(x, box, 30000);
  ASSERT_NE(window, 0u) << "no window appeared";
  x.focus(window);
  // Each dump's last file says it is complete; the script then waits 120 frames for the keys.
  // Held for 300 ms: the game reads the keyboard once a frame, and a busy machine's frames come
  // late.
  ASSERT_TRUE(wait_for_file(box.file("before.info.json"), 60000));
  x.chord({"Alt_L", "Return"}, 300);
  ASSERT_TRUE(wait_for_file(box.file("chord.info.json"), 60000));
  x.chord({"Return"}, 300);
  ASSERT_TRUE(wait_for_file(box.file("alone.info.json"), 60000));
  Result r = program.finish(box, 60);
  EXPECT_EQ(r.status, 0) << r.err;
  auto backdrop = [&](const char* dump) {
    std::vector<uint8_t> wram = read_file_bytes(box.file(std::string(dump) + ".wram.bin"));
    return wram.size() == 0x20000 ? wram[0x10C] & 1 : -1;
  };
  EXPECT_EQ(backdrop("before"), 0);
  EXPECT_EQ(backdrop("chord"), 0) << "Alt+Return pressed Start";
  EXPECT_EQ(backdrop("alone"), 1) << "Return alone is Start";
}

// The exit line's fps= counted the time the game stood paused (or in the in-game launcher) as
// running time, and so came out low. The frame service's seconds are now the time it ran; the
// frozen time is said apart, and the two add up to the run's whole time.
TEST(RealWindow, TheExitLinesFrameRateLeavesOutTheTimePaused) {
  XDisplay display(96, kTypingScreen);
  if (display.name().empty()) GTEST_SKIP() << kNoXDisplay;
  XClient x(display.name());
  if (!x.ready()) GTEST_SKIP() << kNoXClient;
  Sandbox box("[Graphics]\nOutputMethod = SDL-Software\nNewRenderer = 1\nWindowScale = 1\n");
  const std::string script = box.write("keys.script", "wait 30\ndump before\nwait 120\nquit\n");
  Started program{box.start({"--config", "test.ini", "--script", script, kRom}, window_env(display))};
  const unsigned long window = program_window(x, box, 30000);
  ASSERT_NE(window, 0u) << "no window appeared";
  x.focus(window);
  ASSERT_TRUE(wait_for_file(box.file("before.info.json"), 60000));
  x.chord({"Shift_L", "p"}, 200);  // Pause
  x.settle(2500);
  x.chord({"Shift_L", "p"}, 200);
  Result r = program.finish(box, 60);
  ASSERT_EQ(r.status, 0) << r.err;
  std::smatch total, service, frozen, exited;
  ASSERT_TRUE(std::regex_search(r.err, total, std::regex("video totals: simulations=\\d+ presentations=\\d+ seconds=([0-9.]+)")));
  ASSERT_TRUE(std::regex_search(r.err, service,
                                std::regex("frame service: implementation=HLE seconds=([0-9.]+) fps=([0-9.]+) ")))
      << r.err;
  ASSERT_TRUE(std::regex_search(r.err, frozen,
                                std::regex("frame service: frozen_seconds=([0-9.]+) \\(paused, in the launcher or an "
                                           "overlay; not in fps=\\)")))
      << r.err;
  ASSERT_TRUE(std::regex_search(r.err, exited, std::regex("exit: script quit after (\\d+) frames")));
  const double whole = std::stod(total[1]), ran = std::stod(service[1]), fps = std::stod(service[2]);
  const double paused = std::stod(frozen[1]);
  EXPECT_GE(paused, 2.0);
  EXPECT_NEAR(ran + paused, whole, 0.01);
  EXPECT_NEAR(fps, std::stod(exited[1]) / ran, 0.01);
}

// The fault this mends: a config file with a line it could not read (a control byte) is never
// rewritten, yet the conversion at start said "(rewriting config.ini)" before the warning that it
// would not. Each conversion now says what becomes of it.
TEST(EndToEnd, AConversionAtStartSaysWhetherItsFileIsRewritten) {
  struct Case {
    const char* name;
    std::string extra;  // after the test configuration
    std::string says;  // "@" stands for the file's path
    bool rewritten;
  };
  const Case cases[] = {
      {"a file read whole", "", "(rewriting @)", true},
      {"a file with a control byte", "[General]\nAutosave = 0\x01\n", "for this run only (@ is not rewritten)", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string config = std::string(kTestConfig) + c.extra + "[GamepadMap]\nGamepadDeadzone = 10000\n";
    Sandbox box(config);
    Result r = box.run({"--config", "test.ini", "--no-launcher", kRom}, {{"OSTRAVEIL_RUN_FRAMES", "3"}});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string says = c.says;
    says.replace(says.find('@'), 1, box.file("test.ini"));
    EXPECT_TRUE(contains(r.err, "config: GamepadDeadzone moved from the former default 10000 (30%) to 3277 (10%) " +
                                    says + "\n"))
        << r.err;
    EXPECT_EQ(contains(r.err, "(rewriting"), c.rewritten) << r.err;
    EXPECT_EQ(read_file_text(box.file("test.ini")) != config, c.rewritten);
  }
}

// The fault this mends: a ROM path longer than 1,023 bytes was cut and reported missing. Paths
// up to the system's limit are taken; a longer one is refused as too long, by name.
TEST(EndToEnd, ALongRomPathIsTakenAndOneBeyondTheLimitRefusedByName) {
  Sandbox box;
  std::string folder = box.file(std::string(200, 'a'));
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0) << folder;
  for (int level = 1; level < 6; level++) {
    folder += "/" + std::string(200, char('a' + level));
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0) << folder;
  }
  const std::vector<uint8_t> rom = read_file_bytes(kRom);
  const std::string path = folder + "/pad_demo.sfc";
  ASSERT_GT(path.size(), 1200u);
  ASSERT_TRUE(write_text_file(path, std::string(rom.begin(), rom.end())));
  Result taken = box.run({"--config", "test.ini", "--no-launcher", path}, {{"OSTRAVEIL_RUN_FRAMES", "3"}});
  EXPECT_EQ(taken.status, 0) << taken.err.substr(0, 4000);
  EXPECT_TRUE(contains(taken.out, "[Launcher] ROM: " + path + "\n")) << taken.out.substr(0, 4000);
  EXPECT_TRUE(contains(taken.err, "exit: RUN_FRAMES reached after 3 frames")) << taken.err.substr(0, 4000);

  std::string beyond;
  while (beyond.size() <= PATH_MAX) beyond += std::string(200, 'z') + "/";
  beyond += "game.sfc";
  Result refused = box.run({"--config", "test.ini", "--no-launcher", beyond}, {{"OSTRAVEIL_RUN_FRAMES", "3"}});
  EXPECT_EQ(refused.status, 1);
  EXPECT_TRUE(contains(refused.err, "[Launcher] the ROM path is too long (" + std::to_string(beyond.size()) +
                                        " bytes; at most " + std::to_string(PATH_MAX - 1) + "): " + beyond + "\n"))
      << refused.err.substr(0, 600);
}

// A fresh folder (no config.ini) and PLAY in the launcher: the defaults enable the first
// controller, and the launcher's hand-off made that player 1's source, so with no controller
// plugged in no key reached the game; started without the launcher, the same keys worked. Return
// typed in the game's window must press Start however the game started: the demo toggles bit 0
// of $010C, which the WRAM change log shows.
TEST(RealWindow, AFreshFolderPlaysFromTheKeyboardAfterTheLauncher) {
  XDisplay display(96, kTypingScreen);
  if (display.name().empty()) GTEST_SKIP() << kNoXDisplay;
  XClient x(display.name());
  if (!x.ready()) GTEST_SKIP() << kNoXClient;
  Sandbox box;
  const float play_x = 1100 - 24 - 105, play_y = 880 - 24 - 92 + 8 + 23.75f + 23;
  const std::string click = "wait:4;click:" + std::to_string(play_x) + "," + std::to_string(play_y) + ";wait:60";
  const std::string trace = box.file("wram.jsonl");
  Started program{box.start({"--launcher", kRom}, window_env(display, {{"VOR_SCRIPT", click},
                                                                      {"OSTRAVEIL_WRAM_TRACE_FILE", trace},
                                                                      {"OSTRAVEIL_RUN_FRAMES", "18000"}}))};
  const unsigned long window = program_window(x, box, 60000);
  ASSERT_NE(window, 0u) << "no game window appeared: " << read_file_text(box.file("stderr.txt"));
  x.focus(window);
  x.settle(500);
  const std::string start_pressed = "\"adr\":\"0x0010c\",\"old\":\"0x00\",\"val\":\"0x01\"";
  bool pressed = false;
  // Held for 300 ms, each time: the game reads the keyboard once a frame, and a busy machine's
  // frames come late.
  for (int attempt = 0; attempt < 3 && !pressed; attempt++) {
    x.chord({"Return"}, 300);
    for (int waited = 0; waited < 3000 && !pressed; waited += 100) {
      pressed = contains(read_file_text(trace), start_pressed);
      if (!pressed) x.settle(100);
    }
  }
  x.close(window);
  Result r = program.finish(box, 60);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.err, "launcher: action=0")) << r.err;
  EXPECT_TRUE(pressed) << "Return typed after PLAY did not reach player 1";
}

// Ctrl+L still held as RESUME closes the in-game launcher: closing its window releases every held
// key in SDL (events addressed to that window), and the game's window, given the keyboard back,
// reports the same keys pressed afresh; the launcher opened again at once. It opens again only
// once the chord was let go and pressed anew. The test gives the keyboard to each window as a
// window manager would; the launcher's script driver clicks RESUME.
TEST(RealWindow, CtrlLHeldPastResumeDoesNotOpenTheLauncherAgain) {
  XDisplay display(96, kTypingScreen);
  if (display.name().empty()) GTEST_SKIP() << kNoXDisplay;
  XClient x(display.name());
  if (!x.ready()) GTEST_SKIP() << kNoXClient;
  Sandbox box("[Graphics]\nOutputMethod = SDL-Software\nNewRenderer = 1\nWindowScale = 1\n");
  const float resume_x = 1100 - 24 - 105, resume_y = 880 - 24 - 92 + 8 + 23.75f + 23;
  const std::string click =
      "wait:30;click:" + std::to_string(resume_x) + "," + std::to_string(resume_y) + ";wait:1200";
  Started program{box.start({"--config", "test.ini", "--no-launcher", kRom},
                            window_env(display, {{"VOR_SCRIPT", click}, {"OSTRAVEIL_RUN_FRAMES", "18000"}}))};
  const unsigned long game = program_window(x, box, 30000);
  ASSERT_NE(game, 0u) << "no window appeared";
  x.focus(game);
  const auto stderr_has = [&](const char* text, int timeout_ms) {
    for (int waited = 0; waited < timeout_ms; waited += 50) {
      if (contains(read_file_text(box.file("stderr.txt")), text)) return true;
      x.settle(50);
    }
    return false;
  };
  const auto opened = [&] { return count_of(read_file_text(box.file("stderr.txt")), "in-game launcher OPEN"); };
  x.key("Control_L", true);
  x.key("l", true);
  ASSERT_TRUE(stderr_has("in-game launcher OPEN", 30000));
  const unsigned long launcher = x.wait_for_window("Launcher", 30000);
  ASSERT_NE(launcher, 0u) << "no launcher window appeared";
  x.focus(launcher);
  ASSERT_TRUE(stderr_has("in-game launcher CLOSED", 60000)) << read_file_text(box.file("stderr.txt"));
  x.focus(game);
  x.settle(1500);
  EXPECT_EQ(opened(), 1u) << "opened again by the chord held past RESUME";
  x.key("l", false);
  x.key("Control_L", false);
  x.settle(500);
  EXPECT_EQ(opened(), 1u);
  x.close(game);
  Result r = program.finish(box, 60);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.err, "exit: SDL_QUIT event")) << r.err;
}

// The launcher's title holds an em dash. In the "C" locale a program starts in, SDL gave X the
// UTF-8 bytes as a Latin-1 WM_NAME and no _NET_WM_NAME, and a window manager showed "Quarrelfield"
// and a lone a-circumflex. The title reaches X as the text it is, whatever the player's locale;
// and closing the launcher's window before a game ends the program, as the README tells.
TEST(RealWindow, TheLauncherTitleReachesTheWindowSystemAsUtf8) {
  XDisplay display(96, kTypingScreen);
  if (display.name().empty()) GTEST_SKIP() << kNoXDisplay;
  XClient x(display.name());
  if (!x.ready()) GTEST_SKIP() << kNoXClient;
  for (const char* locale : {"C", "C.UTF-8"}) {
    SCOPED_TRACE(std::string("LC_ALL=") + locale);
    Sandbox box;
    Started program{box.start({"--launcher", kRom}, window_env(display, {{"LC_ALL", locale}}))};
    const unsigned long window = x.wait_for_window("Launcher", 60000);
    ASSERT_NE(window, 0u) << "no launcher window appeared: " << read_file_text(box.file("stderr.txt"));
    EXPECT_EQ(x.title(window), "Quarrelfield \xE2\x80\x94 Launcher");
    x.close(window);
    Result r = program.finish(box, 60);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.err, "exit: player quit from the launcher")) << r.err;
  }
}

TEST(EndToEnd, AConversionAtStartKeepsEveryOtherSettingForTheNextStart) {
  // The old deadzone is converted at the first start and written back. That rewrite used to
  // write the whole record before the renderer was chosen ("Renderer = auto"), and from then on
  // Renderer outweighed OutputMethod = SDL-Software: the next start failed ("renderer init
  // FAILED"). Now only the converted value changes, and both starts run alike.
  const std::string config = std::string(kTestConfig) + "[GamepadMap]\nGamepadDeadzone = 10000\n";
  Sandbox box(config);
  for (int start = 1; start <= 2; start++) {
    SCOPED_TRACE(start);
    Result r = box.run({"--config", "test.ini", "--no-launcher", kRom}, {{"OSTRAVEIL_RUN_FRAMES", "3"}});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(contains(r.err, "renderer initialized: sdl-software")) << r.err;
    EXPECT_EQ(contains(r.err, "config: GamepadDeadzone moved"), start == 1) << r.err;
  }
  EXPECT_EQ(read_file_text(box.file("test.ini")), std::string(kTestConfig) + "[GamepadMap]\nGamepadDeadzone = 3277\n");
}

TEST(EndToEnd, ScriptFromADeviceIsRefusedAndSigtermEndsTheRunCleanly) {
  // --script /dev/zero used to read for ever before the first frame, and SIGTERM only queued a
  // quit event nobody took. Now the device is refused at once, the game runs unscripted, and the
  // signal ends the main loop the way a closed window does.
  Sandbox box;
  const auto start = std::chrono::steady_clock::now();
  Result r = box.run({"--config", "test.ini", "--script", "/dev/zero", kRom}, {}, 30, SIGTERM, 1500);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_LT(seconds, 10.0);
  EXPECT_TRUE(contains(r.err, "script: '/dev/zero' is not a regular file that can be read; not read\n")) << r.err;
  EXPECT_TRUE(contains(r.err, "exit: SDL_QUIT event after ")) << r.err;
  EXPECT_TRUE(contains(r.err, "exit requested by SIGTERM")) << r.err;
}

// The state trace's rows reach its file in blocks of about 80 frames: once the file is not empty,
// the battery RAM program has long been running (it writes its battery RAM in frame 3).
const Env kStateTraceEnv = {{"OSTRAVEIL_STATE_TRACE", "trace.csv"}};
bool wait_for_frames(const Sandbox& box) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (read_file_text(box.file("trace.csv")).empty()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// The fault this mends: closing the terminal that started the program sends SIGHUP, which ended
// it at once, without the session's battery RAM or its Autosave slot; SIGQUIT did the same. Every
// signal that asks the program to end now takes the orderly exit of a closed window. The battery
// RAM program counts its boots, so the save says that this run's battery RAM was written.
TEST(EndToEnd, EveryEndingSignalKeepsTheSessionsSaves) {
  const std::string rom = std::string(QF_TEST_ROM_DIR) + "/lorom_sram.sfc";
  const int signals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};
  for (int signal : signals) {
    SCOPED_TRACE(strsignal(signal));
    Sandbox box(std::string(kTestConfig) + "[General]\nAutosave = 1\n");
    const pid_t pid = box.start({"--config", "test.ini", rom}, kStateTraceEnv);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(wait_for_frames(box));
    kill(pid, signal);
    Result r = box.finish(pid, 60);
    EXPECT_EQ(r.status, 0) << r.err.substr(0, 4000);
    EXPECT_TRUE(contains(r.err, "exit: SDL_QUIT event after ")) << r.err.substr(0, 4000);
    EXPECT_TRUE(contains(r.err, std::string("exit requested by SIG") + sigabbrev_np(signal) + "\n"))
        << r.err.substr(0, 4000);
    EXPECT_TRUE(contains(r.out, "*** Saving slot 0: saves/save0.sav")) << r.out;
    EXPECT_GT(read_file_text(box.file("saves/save0.sav")).size(), 100000u);
    const std::string battery = read_file_text(box.file("saves/save.srm"));
    ASSERT_EQ(battery.size(), 8192u);
    EXPECT_EQ(battery.substr(0, 3), std::string("QF\x01"));
  }
}

// A closed terminal takes the reader of the program's output with it ("quarrelfield | tee log"):
// the SIGHUP comes with output that can no longer be written, which must not end the exit
// writes half-way either.
TEST(EndToEnd, AClosedTerminalWithItsOutputPipeKeepsTheSessionsSaves) {
  const std::string rom = std::string(QF_TEST_ROM_DIR) + "/lorom_sram.sfc";
  Sandbox box(std::string(kTestConfig) + "[General]\nAutosave = 1\n");
  int output[2];
  ASSERT_EQ(pipe2(output, O_CLOEXEC), 0);  // the program holds only the write end, as 1 and 2
  const pid_t pid = box.start({"--config", "test.ini", rom}, kStateTraceEnv, output[1]);
  close(output[1]);
  ASSERT_GT(pid, 0);
  const bool running = wait_for_frames(box);  // the output pipe holds what the run says meanwhile
  close(output[0]);  // the terminal is gone
  ASSERT_TRUE(running);
  kill(pid, SIGHUP);
  Result r = box.finish(pid, 60);
  EXPECT_EQ(r.status, 0);
  EXPECT_GT(read_file_text(box.file("saves/save0.sav")).size(), 100000u);
  const std::string battery = read_file_text(box.file("saves/save.srm"));
  ASSERT_EQ(battery.size(), 8192u);
  EXPECT_EQ(battery.substr(0, 3), std::string("QF\x01"));
}

TEST(EndToEnd, APipeNamedConfigLocalIniDoesNotHoldTheStart) {
  // config.local.ini was probed with a plain open, which waits for a writer when the name is a
  // pipe: the program never started. It is now taken only as a regular file.
  Sandbox box;
  ASSERT_EQ(mkfifo(box.file("config.local.ini").c_str(), 0600), 0);
  Result r = box.run({"--config", "test.ini", "--no-launcher", kRom}, {{"OSTRAVEIL_RUN_FRAMES", "3"}}, 30);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(contains(r.err, "exit: ")) << r.err;
}
