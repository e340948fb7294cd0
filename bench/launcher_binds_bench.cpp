// bench/launcher_binds_bench.cpp
//
// One frame of the bindings work the launcher's frame loop does under the SNES profile with two
// gamepad players: the pad hydration (which reads config.ini once per gamepad player for its
// profile name) and launcher_binds_refresh (which reads each player's Controls list), against a
// 40 KiB config.ini. Nothing is cached on purpose, so that hand edits show on the next frame;
// this figure bounds what that costs. The headline is the median time of one frame; the goal is
// at most 0.5 ms.
//
//   launcher_binds_bench [FRAMES]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "launcher/binds/launcher_binds.h"
#include "launcher/launcher_gamepad.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_profiles.h"
#include "launcher/launcher_sources.h"

using Clock = std::chrono::steady_clock;

static const char kGuid1[] = "030000005e0400008e02000010010000";
static const char kGuid2[] = "030000004c050000cc09000011810000";

// A config.ini of about 40 KiB: the host's usual sections, many commented rows and controller
// profiles, with the rows the frame reads near the end.
static std::string make_config() {
  std::string text = "[General]\nSkipLauncher = 0\n\n[Graphics]\nOutputMethod = OpenGL\n\n[KeyMap]\n";
  char line[160];
  for (int i = 0; text.size() < 40 * 1024 - 400; i++) {
    snprintf(line, sizeof(line), "# Row %d of the hand-kept notes: Load%d = F%d, Save%d = Shift+F%d\n", i, i, i % 12 + 1,
             i, i % 12 + 1);
    text += line;
    if (i % 40 == 0) {
      snprintf(line, sizeof(line), "\n[Controller.%032x]\nControls = A, B, X\nDeadzone = 20\nName = Pad %d\n\n", i, i);
      text += line;
    }
  }
  text += "\n[GamepadMap]\nEnableGamepad1 = 1\nControls = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb\n"
          "ControlsP2 = DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, A, B, X, Y, L2, R2\n\n";
  text += std::string("[Controller.") + kGuid1 + "]\nControls = A, B\nDeadzone = 15\nName = Left pad\nNameCustom = 1\n";
  return text;
}

int main(int argc, char** argv) {
  int frames = argc > 1 ? atoi(argv[1]) : 2000;
  if (frames < 10) frames = 10;
  char folder[] = "/tmp/launcher_binds_bench.XXXXXX";
  if (!mkdtemp(folder)) {
    perror("mkdtemp");
    return 1;
  }
  if (chdir(folder) != 0) {
    perror("chdir");
    return 1;
  }
  std::string config = make_config();
  FILE* f = fopen("config.ini", "wb");
  if (!f || fwrite(config.data(), 1, config.size(), f) != config.size()) {
    perror("config.ini");
    return 1;
  }
  fclose(f);

  std::unique_ptr<LauncherModel> model(new LauncherModel());
  model->profile = &kSystemProfileSnes;
  launcher_binds_load(model.get(), "config.ini", nullptr);
  launcher_model_set_source(model.get(), 0, 2, 1, "Pad", kGuid1);
  launcher_model_set_source(model.get(), 1, 2, 2, "Pad", kGuid2);
  LauncherGamepad pads[2] = {};
  pads[0].instance_id = 1;
  snprintf(pads[0].name, sizeof(pads[0].name), "Xbox Controller");
  snprintf(pads[0].guid, sizeof(pads[0].guid), "%s", kGuid1);
  pads[1].instance_id = 2;
  snprintf(pads[1].name, sizeof(pads[1].name), "PS4 Controller");
  snprintf(pads[1].guid, sizeof(pads[1].guid), "%s", kGuid2);

  std::vector<double> times;
  times.reserve(size_t(frames));
  for (int i = 0; i < frames; i++) {
    Clock::time_point start = Clock::now();
    launcher_binds_hydrate_snes_pad_names(model.get(), pads, 2);
    launcher_binds_refresh(model.get());
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  if (strcmp(model->pad_names[0], "Left pad") != 0 || strcmp(model->pad_labels[1][9], "R2") != 0) {
    fprintf(stderr, "launcher_binds_bench: the frame did not read the file (%s, %s)\n", model->pad_names[0],
            model->pad_labels[1][9]);
    return 1;
  }
  unlink("config.ini");
  unlink("keybinds.ini");
  if (chdir("/") == 0) rmdir(folder);
  std::sort(times.begin(), times.end());
  printf("config.ini: %zu bytes, %d frames, fastest %.4f ms, slowest %.4f ms\n", config.size(), frames, times.front(),
         times.back());
  printf("launcher_binds_bench: %.4f ms\n", times[times.size() / 2]);
  return 0;
}
