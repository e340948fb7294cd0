// One Features page frame of the Mods view with a provider of 100 packages and 500 features
// (search empty, one feature's details and options shown), from ImGui's NewFrame to the end of
// the GL draw (a glFinish, so the software rasteriser's work is counted), in a real 1100 x 880
// window under X. The dashboard frame is measured beside it for scale. The median of 300 frames
// after 30 to warm up is the headline.
#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "support/launcher_bench_window.h"
#include "launcher/launcher_gl.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_ng_capi.h"
#include "launcher/launcher_platform_sdl2.h"
#include "launcher/launcher_theme.h"
#include "launcher/views/launcher_views.h"

namespace {

constexpr int kPackages = 100, kFeatures = 500;

int package_count(void*) { return kPackages; }
int package_get(void*, int i, VexlinLauncherCModPackage* out) {
  if (i < 0 || i >= kPackages) return 0;
  snprintf(out->id, sizeof(out->id), "pkg.%03d", i);
  snprintf(out->name, sizeof(out->name), "Package %d", i);
  snprintf(out->version, sizeof(out->version), "1.%d", i % 7);
  return 1;
}
int feature_count(void*) { return kFeatures; }
int feature_get(void*, int i, VexlinLauncherCModFeature* out) {
  if (i < 0 || i >= kFeatures) return 0;
  snprintf(out->id, sizeof(out->id), "feature.%03d", i);
  snprintf(out->package_id, sizeof(out->package_id), "pkg.%03d", i / 5);
  snprintf(out->package_name, sizeof(out->package_name), "Package %d", i / 5);
  snprintf(out->package_version, sizeof(out->package_version), "1.%d", (i / 5) % 7);
  snprintf(out->title, sizeof(out->title), "Feature %d", (i * 37) % kFeatures);
  snprintf(out->group, sizeof(out->group), "Group %d", i % 12);
  snprintf(out->description, sizeof(out->description), "%s",
           "Changes how the game plays in a small way; turn it off if something looks wrong.");
  out->enabled = i % 3 == 0;
  out->option_count = 4;
  out->badge = i % 11 == 0 ? 1 : 0;
  return 1;
}
int option_get(void*, const char*, const char*, int i, VexlinLauncherCModOption* out) {
  if (i < 0 || i >= 4) return 0;
  snprintf(out->id, sizeof(out->id), "o%d", i);
  snprintf(out->label, sizeof(out->label), "Option %d", i);
  out->kind = i;
  snprintf(out->value, sizeof(out->value), "%s", i == 0 ? "true" : i == 1 ? "a" : "3");
  out->min = 0;
  out->max = 10;
  out->step = 1;
  out->choice_count = 2;
  return 1;
}
int choice_get(void*, const char*, const char*, const char*, int i, VexlinLauncherCModChoice* out) {
  if (i < 0 || i >= 2) return 0;
  snprintf(out->value, sizeof(out->value), "%s", i ? "b" : "a");
  snprintf(out->label, sizeof(out->label), "Choice %d", i);
  return 1;
}
int feature_enable(void*, const char*, const char*, int) { return 1; }
int set_option(void*, const char*, const char*, const char*, const char*) { return 1; }
int commit(void*, const char*) { return 1; }

// The median frame, and in *ui_ms the median of its share before the GL draw (the views' work).
double median_frame_ms(LauncherBenchWindow* window, LauncherModel* model, double* ui_ms) {
  std::vector<double> ms, ui;
  for (int frame = 0; frame < 330; frame++) {
    const LauncherBenchTimes t = launcher_bench_frame(window, model);
    if (frame >= 30) {
      ms.push_back(t.frame_ms);
      ui.push_back(t.views_ms);
    }
  }
  *ui_ms = launcher_bench_median(ui);
  return launcher_bench_median(ms);
}

}  // namespace

int main() {
  LauncherBenchWindow window;
  if (!launcher_bench_open(&window, "launcher_mods_bench", "Mods view benchmark")) return 1;
  VexlinLauncherCModProvider mods;
  memset(&mods, 0, sizeof(mods));
  mods.package_count = package_count;
  mods.package_get = package_get;
  mods.feature_count = feature_count;
  mods.feature_get = feature_get;
  mods.feature_option_get = option_get;
  mods.feature_choice_get = choice_get;
  mods.feature_enable = feature_enable;
  mods.feature_set_option = set_option;
  mods.commit = commit;
  VexlinLauncherCConfig cfg;
  memset(&cfg, 0, sizeof(cfg));
  cfg.game_name = "Quarrelfield";
  cfg.console_name = "SUPER NINTENDO";
  cfg.mods = &mods;
  auto model = std::make_unique<LauncherModel>();
  launcher_model_init(model.get(), nullptr, &cfg, nullptr);
  double dashboard_ui = 0, features_ui = 0;
  const double dashboard = median_frame_ms(&window, model.get(), &dashboard_ui);
  launcher_model_set_view(model.get(), kViewMods);
  model->mods_feature_selected = 42;
  const double features = median_frame_ms(&window, model.get(), &features_ui);
  launcher_bench_close(&window);
  printf("dashboard frame: %.3f ms (views %.3f ms)\n", dashboard, dashboard_ui);
  printf("features frame views: %.3f ms\n", features_ui);
  printf("features / dashboard: %.2f\n", features / dashboard);
  printf("launcher_mods_bench: %.3f ms\n", features);
  return 0;
}
