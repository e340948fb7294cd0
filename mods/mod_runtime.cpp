// mods/mod_runtime.cpp
//
// The hooks the console, the engine and the runtime library call, and the queries of game-side
// code. The write filter runs in the middle of a guest instruction, so it walks a plain list and
// never allocates; with no callback registered (this build) it costs one empty-list test. A
// callback that throws is reported once and the walk ends: the frame tick skips the rest of
// this frame's callbacks only, the write filter lets the write through to the APU.
#include "mods/mod_runtime.h"

#include <cstdio>
#include <cstring>

#include "engine/common_cpu_infra.h"
#include "mods/mod_model.h"
#include "mods/mod_registry.h"
#include "mods/snes_text_xlate.h"
#include "runtime/common_rtl.h"
#include "runtime/content_variant.h"
#include "snes/snes_hooks.h"

void snes_mod_runtime_install_hooks_c() {
  static const SnesModHooks kConsole = {
      /*vram_write=*/snes_text_xlate_on_vram_write_c,
      /*synthetic_sram_size=*/snes_mod_runtime_synthetic_sram_size_c,
  };
  snes_set_mod_hooks(&kConsole);
  cpu_set_apu_write_filter(snes_mod_runtime_filter_apu_write_c);
  rtl_set_mod_frame_tick_hook(snes_mod_runtime_frame_tick_c);
  snes_mod_runtime_install_variant_queries_c();
}

namespace Ostraveil {

void mod_runtime_activate_plugins() {
  Runtime& runtime = state();
  if (!runtime.initialized) return;
  frame_callbacks().clear();
  apu_write_callbacks().clear();
  synthetic_sram_size() = 0;
  // A reset callback may register another reset callback; the walk takes the list as it was.
  const std::vector<ModCallbackFn> resets = reset_callbacks();
  for (ModCallbackFn reset : resets) reset();
  const std::vector<ResolvedPlugin> plugins = runtime.committed.plugins;
  for (const ResolvedPlugin& plugin : plugins) {
    if (plugin.activate) plugin.activate();
  }
}

}  // namespace Ostraveil

void snes_mod_runtime_activate_plugins_c() {
  mod_flat_call("snes_mod_runtime_activate_plugins_c", 0, []() {
    Ostraveil::mod_runtime_activate_plugins();
    return 1;
  });
}

void snes_mod_runtime_frame_tick_c() {
  std::vector<ModCallbackFn>& list = Ostraveil::frame_callbacks();
  if (list.empty()) return;
  mod_flat_call("snes_mod_runtime_frame_tick_c", 0, [&list]() {
    // By index: a callback may register another one, which then runs from the next frame on.
    const size_t count = list.size();
    for (size_t i = 0; i < count && i < list.size(); i++) list[i]();
    return 1;
  });
}

int snes_mod_runtime_filter_apu_write_c(uint16_t address, uint8_t value) {
  std::vector<ModApuWriteFn>& list = Ostraveil::apu_write_callbacks();
  if (list.empty()) return 0;
  return mod_flat_call("snes_mod_runtime_filter_apu_write_c", 0, [&]() -> int {
    const size_t count = list.size();
    for (size_t i = 0; i < count && i < list.size(); i++) {
      if (list[i](address, value) != 0) return 1;
    }
    return 0;
  });
}

uint32_t snes_mod_runtime_synthetic_sram_size_c() { return Ostraveil::synthetic_sram_size(); }

namespace {

using namespace Ostraveil;

// The selected package and its feature, or null for either when missing or not initialised.
bool find_selected(Runtime& runtime, const char* package_id, const char* feature_id, Package** package,
                   Feature** feature) {
  if (!runtime.initialized) return false;
  *package = selected_package(runtime, package_id);
  if (!*package) return false;
  *feature = find_feature(**package, feature_id);
  return *feature != nullptr;
}

}  // namespace

int snes_mod_runtime_feature_enabled_c(const char* package_id, const char* feature_id) {
  if (!package_id || !feature_id) return 0;
  return mod_flat_call("snes_mod_runtime_feature_enabled_c", 0, [&]() -> int {
    Runtime& runtime = state();
    Package* package = nullptr;
    Feature* feature = nullptr;
    if (!find_selected(runtime, package_id, feature_id, &package, &feature)) return 0;
    return feature_enabled(runtime, *package, *feature) ? 1 : 0;
  });
}

int snes_mod_runtime_feature_option_value_c(const char* package_id, const char* feature_id,
                                            const char* option_id, char* buffer, size_t size) {
  if (!package_id || !feature_id || !option_id || !buffer || size == 0) return 0;
  return mod_flat_call("snes_mod_runtime_feature_option_value_c", 0, [&]() -> int {
    Runtime& runtime = state();
    Package* package = nullptr;
    Feature* feature = nullptr;
    if (!find_selected(runtime, package_id, feature_id, &package, &feature)) return 0;
    const Option* option = find_option(*package, feature_id, option_id);
    if (!option) return 0;
    const FeatureSelection& entry = feature_entry(runtime, *package, *feature);
    auto stored = entry.values.find(option_id);
    const std::string& value = stored != entry.values.end() ? stored->second : option->default_value;
    snprintf(buffer, size, "%s", value.c_str());
    return 1;
  });
}

bool snes_mod_runtime_resource_path_c(const char* package_id, const char* feature_id,
                                      const char* resource_name, char* buffer, size_t size) {
  if (buffer && size) buffer[0] = 0;  // callers may print the buffer whatever the answer
  if (!package_id || !feature_id || !resource_name || !buffer || size == 0) return false;
  return mod_flat_call("snes_mod_runtime_resource_path_c", false, [&]() -> bool {
    Runtime& runtime = state();
    Package* package = nullptr;
    Feature* feature = nullptr;
    if (!find_selected(runtime, package_id, feature_id, &package, &feature)) return false;
    const Resource* resource = find_resource(*package, feature_id, resource_name);
    if (!resource) return false;
    const std::string path = resource_path(runtime, *package, *feature, *resource);
    if (path.empty() || path.size() >= size) return false;
    std::memcpy(buffer, path.c_str(), path.size() + 1);
    return true;
  });
}

void snes_mod_runtime_install_variant_queries_c() {
  static const SnesVariantModQueries kQueries = {snes_mod_runtime_feature_enabled_c,
                                                 snes_mod_runtime_resource_path_c};
  snes_variant_set_mod_queries(&kQueries);
}
