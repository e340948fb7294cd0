// What the desktop host's loop and presentation cost on top of the bare frame: the real
// quarrelfield executable, headless (dummy video and audio drivers) and unpaced
// (DisableFrameDelay), runs a ROM for a number of frames and reports its frames per second in its
// own "frame service" line; frame_bench runs and draws the same ROM for the same count without
// any host around it. The two alternate for a few rounds on this machine and the medians are
// compared, so a moment of outside load spoils no single figure.
//
// usage: host_loop_bench [ROM] [FRAMES] [ROUNDS]   (defaults: the busy test ROM, 3600, 5)
// Prints each round, the medians, the best rounds, and last "host_loop_bench: P %": the host's
// median frames per second as a percentage of frame_bench's.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

// The host's configuration for the measurement: unpaced, the SDL software renderer (the only one
// the dummy video driver has), the optimised PPU renderer as frame_bench draws, a window of scale
// 1 (the software renderer's scaling is the only cost that grows with the window).
const char kConfig[] =
    "[General]\nDisableFrameDelay = 1\n"
    "[Graphics]\nOutputMethod = SDL-Software\nNewRenderer = 1\nWindowScale = 1\n";

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs argv in dir with extra environment entries; returns the exit status and the output of
// both streams.
int run(const std::string& dir, const std::vector<std::string>& args, const std::vector<std::string>& env,
        std::string* output) {
  std::vector<std::string> environment;
  for (char** e = environ; *e; e++) {
    std::string v = *e;
    if (v.rfind("OSTRAVEIL_", 0) != 0 && v.rfind("SDL_", 0) != 0) environment.push_back(v);
  }
  environment.insert(environment.end(), env.begin(), env.end());
  std::vector<std::string> strings = args;
  std::vector<char*> argv, envp;
  for (std::string& s : strings) argv.push_back(s.data());
  argv.push_back(nullptr);
  for (std::string& s : environment) envp.push_back(s.data());
  envp.push_back(nullptr);
  const std::string out_path = dir + "/output.txt";
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(120);
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, 1);
    dup2(out, 2);
    execve(argv[0], argv.data(), envp.data());
    _exit(121);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) < 0) return -1;
  *output = read_text(out_path);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

double figure(const std::string& text, const std::regex& pattern) {
  std::smatch m;
  return std::regex_search(text, m, pattern) ? atof(m[1].str().c_str()) : -1.0;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

bool copy_file(const std::string& from, const std::string& to) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary);
  out << in.rdbuf();
  out.close();
  return in && out && chmod(to.c_str(), 0755) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string rom = std::string(QF_TEST_ROM_DIR) + "/busy_lorom.sfc";
  int frames = 3600, rounds = 5;
  if (argc > 1) rom = argv[1];
  if (argc > 2) frames = atoi(argv[2]);
  if (argc > 3) rounds = atoi(argv[3]);
  if (frames <= 0 || rounds <= 0) {
    fprintf(stderr, "usage: host_loop_bench [ROM] [FRAMES] [ROUNDS]\n");
    return 2;
  }
  char dir_template[] = "/tmp/host_loop_bench_XXXXXX";
  if (!mkdtemp(dir_template)) return 1;
  const std::string dir = dir_template;
  const std::string exe = dir + "/quarrelfield";
  if (!copy_file(QF_QUARRELFIELD, exe)) {
    fprintf(stderr, "host_loop_bench: cannot copy %s\n", QF_QUARRELFIELD);
    return 1;
  }
  std::ofstream(dir + "/bench.ini") << kConfig;
  char resolved[4096];
  if (realpath(rom.c_str(), resolved)) rom = resolved;

  const std::regex host_fps("frame service: implementation=\\S+ seconds=\\S+ fps=([0-9.]+)");
  const std::regex bench_fps("frame_bench: ([0-9.]+) frames/s");
  std::vector<double> host, bare;
  for (int round = 1; round <= rounds; round++) {
    std::string out;
    int status = run(dir, {QF_FRAME_BENCH, rom, std::to_string(frames)}, {}, &out);
    double b = figure(out, bench_fps);
    if (status != 0 || b <= 0) {
      fprintf(stderr, "host_loop_bench: frame_bench failed (%d):\n%s", status, out.c_str());
      return 1;
    }
    status = run(dir, {exe, "--config", "bench.ini", rom},
                 {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy", "OSTRAVEIL_RUN_FRAMES=" + std::to_string(frames)},
                 &out);
    double h = figure(out, host_fps);
    if (status != 0 || h <= 0) {
      fprintf(stderr, "host_loop_bench: quarrelfield failed (%d):\n%s", status, out.c_str());
      return 1;
    }
    bare.push_back(b);
    host.push_back(h);
    printf("host_loop_bench: round %d: quarrelfield %.1f frames/s, frame_bench %.1f frames/s\n", round, h, b);
  }
  const double h = median(host), b = median(bare);
  printf("host_loop_bench: %s, %d frames, medians of %d rounds: quarrelfield %.1f frames/s, frame_bench %.1f frames/s\n",
         rom.c_str(), frames, rounds, h, b);
  // The fastest round of each is the one outside load disturbed least.
  printf("host_loop_bench: best rounds: quarrelfield %.1f frames/s, frame_bench %.1f frames/s (%.1f %%)\n",
         *std::max_element(host.begin(), host.end()), *std::max_element(bare.begin(), bare.end()),
         100.0 * *std::max_element(host.begin(), host.end()) / *std::max_element(bare.begin(), bare.end()));
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  printf("host_loop_bench: %.1f %%\n", 100.0 * h / b);
  return 0;
}
