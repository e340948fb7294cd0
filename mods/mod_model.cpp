// mods/mod_model.cpp
//
// The catalog object and the selection queries every other module of the mod runtime asks. The
// queries that take a feature's state or a resource's path also record what they looked at: the
// package version in use and the feature's entry, so that state.toml later writes every feature
// the player could see. A chosen version that is no longer installed is never rewritten here; the
// lookup falls back to the greatest installed version and the stale text stays in the selection.
#include "mods/mod_model.h"

#include <cstdio>

#include "engine/tier2_capture.h"

const SnesRomRevision* g_mod_rom_catalog = nullptr;
int g_mod_rom_catalog_count = 0;
int g_mod_rom_catalog_generation = 0;

namespace Ostraveil {

Runtime& state() {
  static Runtime s_runtime;  // constructed once, also under concurrent first use
  return s_runtime;
}

Package* selected_package(Runtime& runtime, const std::string& id) {
  auto versions = runtime.packages.find(id);
  if (versions == runtime.packages.end() || versions->second.empty()) return nullptr;
  auto chosen = runtime.selection.find(id);
  if (chosen != runtime.selection.end() && !chosen->second.version.empty()) {
    auto installed = versions->second.find(chosen->second.version);
    if (installed != versions->second.end()) return &installed->second;
  }
  return &versions->second.rbegin()->second;
}

std::vector<Package*> selected_packages(Runtime& runtime) {
  std::vector<Package*> result;
  for (auto& entry : runtime.packages) {
    if (Package* package = selected_package(runtime, entry.first)) result.push_back(package);
  }
  return result;
}

std::vector<std::pair<Package*, Feature*>> selected_features(Runtime& runtime) {
  std::vector<std::pair<Package*, Feature*>> result;
  for (Package* package : selected_packages(runtime)) {
    for (Feature& feature : package->features) result.emplace_back(package, &feature);
  }
  return result;
}

std::vector<Package*> visible_packages(Runtime& runtime) {
  std::vector<Package*> result;
  for (Package* package : selected_packages(runtime)) {
    if (package->engine_owned && !tier2_capture_exposed() && !tier2_capture_enabled()) continue;
    result.push_back(package);
  }
  return result;
}

Feature* find_feature(Package& package, const std::string& feature_id) {
  for (Feature& feature : package.features) {
    if (feature.id == feature_id) return &feature;
  }
  return nullptr;
}

Option* find_option(Package& package, const std::string& feature_id, const std::string& option_id) {
  for (Option& option : package.options) {
    if (option.feature == feature_id && option.id == option_id) return &option;
  }
  return nullptr;
}

Resource* find_resource(Package& package, const std::string& feature_id,
                        const std::string& resource_id) {
  for (Resource& resource : package.resources) {
    if (resource.feature == feature_id && resource.id == resource_id) return &resource;
  }
  return nullptr;
}

PackageSelection& package_entry(Runtime& runtime, const Package& package) {
  PackageSelection& entry = runtime.selection[package.id];
  if (entry.version.empty()) entry.version = package.version;
  return entry;
}

FeatureSelection& feature_entry(Runtime& runtime, const Package& package, const Feature& feature) {
  return package_entry(runtime, package).features[feature.id];
}

bool feature_enabled(Runtime& runtime, const Package& package, const Feature& feature) {
  FeatureSelection& entry = feature_entry(runtime, package, feature);
  if (!entry.is_explicit) entry.enabled = feature.default_enabled;
  const bool on = entry.enabled;
  if (package.engine_owned) {
    // Coverage capture has the last word: the command line, the environment or the configuration
    // may override the player's choice.
    tier2_capture_set_selection(on ? 1 : 0);
    return tier2_capture_enabled() != 0;
  }
  return on;
}

std::string resource_path(Runtime& runtime, const Package& package, const Feature& feature,
                          const Resource& resource) {
  if (resource.shared_key.empty()) {
    const FeatureSelection& entry = feature_entry(runtime, package, feature);
    auto path = entry.resources.find(resource.id);
    return path != entry.resources.end() ? path->second : std::string();
  }
  auto shared = runtime.shared_resources.find(resource.shared_key);
  if (shared != runtime.shared_resources.end()) return shared->second;
  // A path chosen per feature before the key was shared is adopted the first time it is asked for.
  for (Package* other : selected_packages(runtime)) {
    for (const Resource& candidate : other->resources) {
      if (candidate.shared_key != resource.shared_key) continue;
      PackageSelection& owner = package_entry(runtime, *other);
      const FeatureSelection& entry = owner.features[candidate.feature];
      auto path = entry.resources.find(candidate.id);
      if (path != entry.resources.end() && !path->second.empty()) {
        runtime.shared_resources[resource.shared_key] = path->second;
        return path->second;
      }
    }
  }
  return std::string();
}

void mod_boundary_exception(const char* where, const char* what) {
  fprintf(stderr, "mods: %s failed: %s\n", where, what);
  state().last_error = std::string("Mods are unavailable: ") + what;
}

}  // namespace Ostraveil

const char* snes_mod_runtime_last_error_c() { return Ostraveil::state().last_error.c_str(); }
