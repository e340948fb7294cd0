// bench/launcher_verdict_bench.cpp
//
// The ROM verdict as the launcher's UI thread waits for it: launcher_model_set_rom on an 8 MiB
// image, which reads the file whole and hashes it with CRC-32, SHA-256 and SHA-1 before it
// decides. Beside it, the three digests alone over the same bytes in memory, so the figure can be
// read as the digests' cost plus the file read. The headline is the median time of one verdict.
//
//   launcher_verdict_bench [RUNS]
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "launcher/crc32.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_rom.h"
#include "launcher/sha1.h"
#include "launcher/sha256.h"

using Clock = std::chrono::steady_clock;

static double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

int main(int argc, char** argv) {
  int runs = argc > 1 ? atoi(argv[1]) : 15;
  if (runs < 1) runs = 1;
  const size_t kSize = size_t(8) << 20;
  std::vector<uint8_t> image(kSize);
  uint32_t x = 0x12345678u;
  for (size_t i = 0; i < kSize; i++) {
    x = x * 1664525u + 1013904223u;
    image[i] = uint8_t(x >> 24);
  }
  char dir_template[] = "/tmp/launcher_verdict_bench.XXXXXX";
  if (!mkdtemp(dir_template)) {
    perror("mkdtemp");
    return 1;
  }
  std::string path = std::string(dir_template) + "/game.sfc";
  FILE* f = fopen(path.c_str(), "wb");
  if (!f || fwrite(image.data(), 1, kSize, f) != kSize) {
    perror("write");
    return 1;
  }
  fclose(f);

  uint8_t expected[1][32];
  vexlinui_sha256_compute(image.data(), kSize, expected[0]);
  VexlinLauncherCConfig cfg{};
  cfg.game_name = "Bench Game";
  cfg.console_name = "SUPER NINTENDO";
  cfg.expected_sha256 = expected;
  cfg.expected_sha256_count = 1;
  cfg.expected_crc32 = vexlinui_crc32_compute(image.data(), kSize);
  cfg.has_expected_crc32 = 1;

  std::unique_ptr<LauncherModel> model(new LauncherModel());
  launcher_model_init(model.get(), nullptr, &cfg, nullptr);

  std::vector<double> verdict_ms, digest_ms;
  for (int i = 0; i < runs; i++) {
    auto t0 = Clock::now();
    launcher_model_set_rom(model.get(), path.c_str());
    auto t1 = Clock::now();
    uint8_t d256[32], d1[20];
    vexlinui_sha256_compute(image.data(), kSize, d256);
    vexlinui_sha1_compute(image.data(), kSize, d1);
    volatile uint32_t crc = vexlinui_crc32_compute(image.data(), kSize);
    (void)crc;
    auto t2 = Clock::now();
    verdict_ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    digest_ms.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
  }
  bool verified = model->rom_verdict == kVerdictVerified;
  unlink(path.c_str());
  rmdir(dir_template);
  if (!verified) {
    fprintf(stderr, "launcher_verdict_bench: the image did not verify (verdict %d)\n", model->rom_verdict);
    return 1;
  }
  double verdict = median(verdict_ms), digests = median(digest_ms);
  printf("8 MiB image, %d runs (medians)\n", runs);
  printf("three digests in memory: %.2f ms\n", digests);
  printf("verdict / digests: %.2f\n", verdict / digests);
  printf("goal: at most 60 ms per verdict\n");
  printf("launcher_verdict_bench: %.2f ms\n", verdict);
  return 0;
}
