// bench/launcher_patch_bench.cpp
//
// Patch preparation as PLAY waits for it: launcher_model_prepare_rom_patch of a 4 MiB verified
// ROM with a 1 MiB BPS patch, which reads both files, applies the patch, takes the SHA-1 of the
// patch and of the result and publishes the cache file (".tmp", sync, rename). Beside it, the
// apply and the two digests alone in memory, so the figure can be read as that work plus the
// file reads and the publish. The headline is the median time of one preparation.
//
//   launcher_patch_bench [RUNS]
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
#include "launcher/launcher_patch.h"
#include "launcher/launcher_patch_engine.h"
#include "launcher/sha1.h"

using Clock = std::chrono::steady_clock;

static double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

static void number(std::vector<uint8_t>* out, uint64_t value) {
  for (;;) {
    uint8_t b = value & 0x7F;
    value >>= 7;
    if (value == 0) {
      out->push_back(b | 0x80);
      return;
    }
    out->push_back(b);
    value--;
  }
}

static void put_le32(std::vector<uint8_t>* out, uint32_t v) {
  for (int i = 0; i < 4; i++) out->push_back(uint8_t(v >> (8 * i)));
}

static bool write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return fclose(f) == 0 && ok;
}

int main(int argc, char** argv) {
  int runs = argc > 1 ? atoi(argv[1]) : 15;
  if (runs < 1) runs = 1;
  const size_t kRom = size_t(4) << 20;
  std::vector<uint8_t> rom(kRom);
  uint32_t x = 0x12345678u;
  for (size_t i = 0; i < kRom; i++) {
    x = x * 1664525u + 1013904223u;
    rom[i] = uint8_t(x >> 24);
  }
  // The patch rewrites every fourth 4 KiB block with new bytes (1 MiB of target reads) and keeps
  // the rest with source reads, so the patch is a little over 1 MiB.
  std::vector<uint8_t> target = rom, patch = {'B', 'P', 'S', '1'};
  number(&patch, kRom);
  number(&patch, kRom);
  number(&patch, 0);
  const size_t kBlock = 4096;
  for (size_t at = 0; at < kRom; at += kBlock) {
    if ((at / kBlock) % 4 == 0) {
      number(&patch, (kBlock - 1) << 2 | 1);
      for (size_t i = 0; i < kBlock; i++) {
        x = x * 1664525u + 1013904223u;
        target[at + i] = uint8_t(x >> 16);
        patch.push_back(target[at + i]);
      }
    } else {
      number(&patch, (kBlock - 1) << 2 | 0);
    }
  }
  put_le32(&patch, vexlinui_crc32_compute(rom.data(), rom.size()));
  put_le32(&patch, vexlinui_crc32_compute(target.data(), target.size()));
  put_le32(&patch, vexlinui_crc32_compute(patch.data(), patch.size()));

  char dir_template[] = "/tmp/launcher_patch_bench.XXXXXX";
  if (!mkdtemp(dir_template)) {
    perror("mkdtemp");
    return 1;
  }
  std::string dir = dir_template;
  std::string rom_path = dir + "/game.sfc", patch_path = dir + "/hack.bps", cache = dir + "/cache";
  mkdir(cache.c_str(), 0755);
  if (!write_file(rom_path, rom) || !write_file(patch_path, patch)) {
    perror("write");
    return 1;
  }

  VexlinLauncherCConfig cfg{};
  cfg.game_name = "Bench Game";
  cfg.console_name = "SUPER NINTENDO";
  cfg.expected_crc32 = vexlinui_crc32_compute(rom.data(), rom.size());
  cfg.has_expected_crc32 = 1;
  cfg.rom_patch_offered = 1;
  cfg.patch_cache_dir = cache.c_str();
  std::unique_ptr<LauncherModel> model(new LauncherModel());
  launcher_model_init(model.get(), nullptr, &cfg, rom_path.c_str());
  launcher_model_set_rom_patch(model.get(), patch_path.c_str());

  std::vector<double> prepare_ms, memory_ms;
  bool ok = true;
  for (int i = 0; i < runs && ok; i++) {
    auto t0 = Clock::now();
    ok = launcher_model_prepare_rom_patch(model.get()) == 1;
    auto t1 = Clock::now();
    uint8_t* out = nullptr;
    size_t out_size = 0;
    ok = ok && rom_patch_apply(rom.data(), rom.size(), patch.data(), patch.size(), &out, &out_size);
    uint8_t d1[20], d2[20];
    vexlinui_sha1_compute(patch.data(), patch.size(), d1);
    vexlinui_sha1_compute(out, out_size, d2);
    free(out);
    auto t2 = Clock::now();
    prepare_ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    memory_ms.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
  }
  std::string published = model->patched_rom_path;
  if (!ok) fprintf(stderr, "launcher_patch_bench: preparation failed: %s\n", model->rom_patch_message);
  if (!published.empty()) unlink(published.c_str());
  rmdir(cache.c_str());
  unlink(rom_path.c_str());
  unlink(patch_path.c_str());
  rmdir(dir_template);
  if (!ok) return 1;
  double prepare = median(prepare_ms), memory = median(memory_ms);
  printf("4 MiB ROM, %.2f MiB BPS patch, %d runs (medians)\n", double(patch.size()) / 1048576.0, runs);
  printf("apply and both SHA-1s in memory: %.2f ms\n", memory);
  printf("preparation / in-memory work: %.2f\n", prepare / memory);
  printf("goal: at most 80 ms per preparation\n");
  printf("launcher_patch_bench: %.2f ms\n", prepare);
  return 0;
}
