// mods/mod_model.h
//
// The mod runtime's records and its one process-wide catalog object, for the modules of mods/
// only: the rest of the program reaches the runtime through the flat "_c" functions and the
// launcher's provider table (mods/mod_provider.h). Every map is
// keyed by text in plain byte order (std::string compares as unsigned bytes, a prefix first), so
// version 1.10.0 sorts before 1.9.0; lists keep the order of the manifest.
//
// Inside the namespace failures are exceptions or a bool with an optional error text; at a flat
// function nothing escapes (mod_boundary_exception turns it into the last error).
#pragma once
#include <cstdint>
#include <exception>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

struct SnesRomRevision;  // the host's ROM catalog rows, borrowed (never read here but passed on)

// The host's ROM catalog, outside the Runtime so that it survives a re-initialisation. The rows
// are the host's for the whole run; the generation moves on every change. (The host keeps its own
// copy under the name g_rom_catalog, hence the prefix.)
extern const SnesRomRevision* g_mod_rom_catalog;
extern int g_mod_rom_catalog_count;
extern int g_mod_rom_catalog_generation;

namespace Ostraveil {

using Path = std::filesystem::path;
using ActivateFn = void (*)();

struct PackageTarget {
  std::string game_id;
  std::string rom_sha256;
};

struct OptionChoice {
  std::string value;
  std::string label;
};

struct BootPoke {
  uint32_t address = 0;
  uint8_t value = 0;
};

struct PatchDecl {  // deprecated patched-ROM declaration
  std::string feature, id, file, target_sha256;
};

struct VariantDecl {
  std::string feature, id, display_name, module, save_namespace, selector_group;
  int64_t selector_order = 0;
  bool selector_wram = false;
  uint32_t selector_wram_address = 0;
  uint8_t selector_wram_value = 0;
  std::string source_rom, patch;
  std::vector<BootPoke> boot_pokes;
  uint32_t boot_entry = 0;
};

struct Feature {
  std::string id, name, description;
  std::string group = "General";
  bool default_enabled = false;
  bool presentation_only = false;
  std::vector<std::string> plugins;  // trusted-plugin ids
};

enum OptionType : int32_t { kOptionBoolean = 0, kOptionChoice = 1, kOptionInteger = 2 };

struct Option {
  std::string feature, id, label, description, group;
  int32_t type = kOptionBoolean;
  std::string default_value = "false";  // the manifest's "default"
  int64_t min = 0, max = 1, step = 1;
  std::vector<OptionChoice> choices;
};

struct Resource {
  std::string feature, id, label, description, format, identity, normalized_sha1,
      normalized_sha256, shared_key, file_patterns, file_description;
  int64_t size = 0;  // 0: any size
  bool required = true;
  std::string sha256;
};

struct Package {
  bool engine_owned = false;
  int32_t format_version = 0;
  std::string id, version, name, author, description, license;
  Path directory;  // root/packages/<id>/<version>; empty for the engine-owned package
  std::vector<PackageTarget> targets;
  std::vector<Feature> features;
  std::vector<Option> options;
  std::vector<Resource> resources;
  std::vector<VariantDecl> variants;
  std::vector<PatchDecl> patches;
};

struct FeatureSelection {
  bool enabled = false;
  // `enabled` was set by the player, a rule of the runtime or state.toml; while false, `enabled`
  // only mirrors the feature's default. ("explicit" itself is a C++ keyword.)
  bool is_explicit = false;
  std::map<std::string, std::string> values;     // option id -> value
  std::map<std::string, std::string> resources;  // resource id -> path
  bool operator==(const FeatureSelection&) const = default;
};

struct PackageSelection {
  std::string version;  // empty: none chosen
  std::map<std::string, FeatureSelection> features;
  bool operator==(const PackageSelection&) const = default;
};

struct Diagnostic {
  std::string package_id, feature_id, related_package_id, related_feature_id, code, message;
};

struct ResolvedPlugin {
  std::string plugin_id, package_id, feature_id;
  ActivateFn activate = nullptr;
};

struct ValidationResult {
  bool ok = true;
  std::vector<Diagnostic> diagnostics;
  std::vector<ResolvedPlugin> plugins;  // in plugin-id order
};

struct RegisteredPlugin {
  ActivateFn activate = nullptr;
  bool presentation_only = false;
};

using SelectionMap = std::map<std::string, PackageSelection>;

// The choices a commit planned and the ROM it was checked against.
struct CommittedChoices {
  Path rom;
  SelectionMap selection;
  std::map<std::string, std::string> shared_resources;
  bool temporary_active = false;
  bool operator==(const CommittedChoices&) const = default;
};

struct Runtime {
  Path root;
  std::string game_id;
  std::string rom_sha256;
  std::map<std::string, std::map<std::string, Package>> packages;  // id -> version -> package
  SelectionMap selection;
  SelectionMap saved_selection;  // kept while a temporary selection is in force
  bool temporary_active = false;
  std::map<std::string, std::string> shared_resources;  // shared key -> path
  ValidationResult pending;
  ValidationResult committed;
  bool has_committed = false;  // committed_choices holds the last successful commit's
  CommittedChoices committed_choices;
  std::string last_error;
  bool initialized = false;
  std::string cosmetic_allow;
  std::map<std::string, std::string> digest_memo;
  std::map<std::string, bool> claim_memo;
};

// The engine-owned coverage package.
inline constexpr const char* kCoveragePackageId = "ostraveil.diagnostics.coverage";

// The one Runtime, created on first use.
Runtime& state();

// The version in use: the chosen one when it is installed, else the greatest installed one;
// null when the package has no installed version.
Package* selected_package(Runtime& runtime, const std::string& id);
std::vector<Package*> selected_packages(Runtime& runtime);
std::vector<std::pair<Package*, Feature*>> selected_features(Runtime& runtime);
// selected_packages without the engine-owned one unless coverage capture is exposed or on.
std::vector<Package*> visible_packages(Runtime& runtime);

Feature* find_feature(Package& package, const std::string& feature_id);
Option* find_option(Package& package, const std::string& feature_id, const std::string& option_id);
Resource* find_resource(Package& package, const std::string& feature_id,
                        const std::string& resource_id);

// The package's and the feature's selection entries, created when missing (the version filled
// in with the package's own).
PackageSelection& package_entry(Runtime& runtime, const Package& package);
FeatureSelection& feature_entry(Runtime& runtime, const Package& package, const Feature& feature);

// The feature's effective state; records the version in use and the feature's entry. For the
// engine-owned package the state goes to coverage capture, which answers.
bool feature_enabled(Runtime& runtime, const Package& package, const Feature& feature);
// The chosen path (per feature, or shared by the resource's shared key); empty when none.
std::string resource_path(Runtime& runtime, const Package& package, const Feature& feature,
                          const Resource& resource);

// Reports an exception caught at a flat function: "mods: <where> failed: <what>" on standard
// error, and the last error "Mods are unavailable: <what>".
void mod_boundary_exception(const char* where, const char* what);

}  // namespace Ostraveil

// The last failure's text; valid until the runtime next changes it. Never fails.
const char* snes_mod_runtime_last_error_c();

// Calls body() at a flat function's boundary: any exception is reported under `where` and the
// failure value returned instead.
template <typename Result, typename Body>
Result mod_flat_call(const char* where, Result failure, Body&& body) {
  try {
    return body();
  } catch (const std::exception& e) {
    Ostraveil::mod_boundary_exception(where, e.what());
  } catch (...) {
    Ostraveil::mod_boundary_exception(where, "unknown exception");
  }
  return failure;
}
