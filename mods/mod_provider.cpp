// mods/mod_provider.cpp
//
// Nothing is cached between calls: every count and every row builds its list from the catalog
// again, so the views never show a stale row after a change. Reading a row may still add entries
// to the in-memory selection (the version in use, a feature's default state, an adopted shared
// path), as every query of the selection does; the next save of state.toml holds them.
//
// A version folder is removed only when it is a real folder inside the packages folder: a link
// planted as a package or version folder would otherwise make the removal delete whatever it
// points at.
#include "mods/mod_provider.h"

#include <filesystem>

#include "engine/tier2_capture.h"
#include "mods/mod_archive.h"
#include "mods/mod_catalog.h"
#include "mods/mod_commit.h"
#include "mods/mod_export.h"
#include "mods/mod_fs.h"
#include "mods/mod_manifest.h"
#include "mods/mod_model.h"
#include "mods/mod_validation.h"

namespace fs = std::filesystem;

namespace Ostraveil {

namespace {

// The call stands to the left of ||, so feature_enabled runs for every feature even after one is
// found on. With the operands swapped the walk would stop asking at the first enabled feature, and
// the default states of the rest would not be recorded by this query.
bool any_feature_enabled(Runtime& runtime, const Package& package) {
  bool on = false;
  for (const Feature& feature : package.features) on = feature_enabled(runtime, package, feature) || on;
  return on;
}

// Options of a package sit in one flat list and name their feature by id. With options belonging
// to "a", "b", "a", the count for "a" is 2; an id that no option names gives 0.
int option_count(const Package& package, const std::string& feature_id) {
  int count = 0;
  for (const Option& option : package.options) count += option.feature == feature_id ? 1 : 0;
  return count;
}

// A null feature_id accepts a diagnostic of the package whatever feature it names; the package row
// asks that way, the feature row passes its own id. The list read is the pending one, not the
// committed state that plugin activation uses.
bool has_diagnostic(const Runtime& runtime, const std::string& package_id, const std::string* feature_id) {
  for (const Diagnostic& d : runtime.pending.diagnostics) {
    if (d.package_id == package_id && (!feature_id || d.feature_id == *feature_id)) return true;
  }
  return false;
}

// The selected package and its feature; false when either is missing.
bool package_feature(Runtime& runtime, const char* package_id, const char* feature_id, Package** package,
                     Feature** feature) {
  *package = selected_package(runtime, package_id);
  if (!*package) return false;
  *feature = find_feature(**package, feature_id);
  // On false *package may already be set while *feature is null, so callers must go by the return
  // value and not by the pointers.
  return *feature != nullptr;
}

std::vector<const Option*> feature_options(const Package& package, const std::string& feature_id) {
  std::vector<const Option*> list;
  for (const Option& option : package.options) {
    if (option.feature == feature_id) list.push_back(&option);
  }
  return list;
}

// Both the resource count and the resource row go through this list, which keeps their indexes in
// step. The pointers are borrowed from the package.
std::vector<const Resource*> feature_resources(const Package& package, const std::string& feature_id) {
  std::vector<const Resource*> list;
  for (const Resource& resource : package.resources) {
    if (resource.feature == feature_id) list.push_back(&resource);
  }
  return list;
}

// Both ids must match, so a diagnostic that names another feature of the package is left out here
// although it still marks the package row as needing attention.
std::vector<const Diagnostic*> feature_diagnostics(const Runtime& runtime, const char* package_id,
                                                   const char* feature_id) {
  std::vector<const Diagnostic*> list;
  for (const Diagnostic& d : runtime.pending.diagnostics) {
    if (d.package_id == package_id && d.feature_id == feature_id) list.push_back(&d);
  }
  return list;
}

// A change went through: the views' statuses follow at once.
int changed(Runtime& runtime) {
  note_selection_changed();
  refresh_validation();
  // Emptied last, so a text left by an earlier refusal, or written while validation ran, does not
  // outlive a change that succeeded.
  runtime.last_error.clear();
  return 1;
}

// Returns 0 so that an entry can store its reason and leave in one statement. A plain "return 0"
// elsewhere in these entries stores no new text, so a 0 alone does not mean that last_error
// describes this call.
int refuse(Runtime& runtime, const std::string& message) {
  runtime.last_error = message;
  return 0;
}

// The version folder when it may be removed: a real folder (not a link) whose canonical path lies
// inside the canonical packages folder.
bool removable_folder(const Runtime& runtime, const std::string& id, const std::string& version, Path* folder) {
  // Resolved first because the containment test below compares two canonical paths; a packages
  // folder that is missing or cannot be resolved ends in a refusal.
  std::error_code code;
  const Path packages = fs::canonical(runtime.root / "packages", code);
  if (code) return false;
  const Path lexical = runtime.root / "packages" / id / version;
  // symlink_status looks at the last path component itself and does not follow it. A link higher
  // up, such as the package folder, passes this test and is caught by the canonical comparison
  // below.
  const fs::file_status link = fs::symlink_status(lexical, code);
  if (code || fs::is_symlink(link) || !fs::is_directory(link)) return false;
  const Path real = fs::canonical(lexical, code);
  if (code) return false;
  // With packages at /g/packages, a real path of /g/packages/foo/1.0 gives "foo/1.0" and passes.
  // /g/other/1.0 gives "../other/1.0" and is refused by its first part, and the packages folder
  // itself gives ".". The result is empty when no relative path exists, for example between two
  // drives.
  const Path relative = real.lexically_relative(packages);
  if (relative.empty() || relative.is_absolute()) return false;
  const auto first = relative.begin();
  if (first == relative.end() || *first == ".." || *first == ".") return false;
  *folder = real;
  // The caller gets the canonical path that was tested, not the one joined from id and version, so
  // the removal works on the checked folder and its parent_path can be compared with the canonical
  // packages folder.
  return true;
}

// An installer's message with the archive it is about: the player may have picked several, and
// the installer's own texts ("archive has no root manifest.toml") name none, or only a folder of
// its own. A text that names the archive already is left as it is.
std::string archive_named(const char* archive_path, const std::string& error) {
  // The search is for the path exactly as the caller gave it; a text that holds only the file name
  // still gets the prefix.
  if (error.find(archive_path) != std::string::npos) return error;
  // For "dl/sky.snesmod" and "archive has no root manifest.toml" the result is "sky.snesmod:
  // archive has no root manifest.toml".
  return Path(archive_path).filename().string() + ": " + error;
}

// A package's folder once its last version is gone: an empty folder is no package, but it looks
// like one to a player who opens the mods folder. The packages folder itself stays.
void remove_if_empty(const Runtime& runtime, const Path& package_folder) {
  std::error_code code;
  const Path packages = fs::canonical(runtime.root / "packages", code);
  // The equality works because both sides are canonical. is_empty answers false when it fails, so
  // a folder that cannot be read is kept.
  if (code || package_folder == packages || !fs::is_empty(package_folder, code) || code) return;
  // fs::remove deletes a directory only when it is empty, so a file that appears after the test
  // above still keeps the folder. A failure is ignored: the version itself is already gone by
  // then.
  fs::remove(package_folder, code);
}

}  // namespace

bool provider_catalog_ready() { return state().initialized; }

// mod_flat_call runs the body and answers its second argument, here 0, if the body throws; the
// name is what the report carries. The count comes from the same visible_packages list that
// provider_package_row indexes.
int provider_package_count(void*) {
  return mod_flat_call("provider_package_count", 0,
                       []() { return int(visible_packages(state()).size()); });
}

int provider_package_row(int index, ProviderPackageRow& out) {
  if (index < 0) return 0;
  return mod_flat_call("provider_package_get", 0, [&]() -> int {
    Runtime& runtime = state();
    const std::vector<Package*> list = visible_packages(runtime);
    if (size_t(index) >= list.size()) return 0;
    const Package& package = *list[size_t(index)];
    // The row is built in a local and moved into out as the last step, so an early 0 or an
    // exception halfway leaves the caller's row as it was. The other row functions keep to this as
    // well.
    ProviderPackageRow row;
    row.id = package.id;
    row.version = package.version;
    row.name = package.name;
    row.author = package.author;
    row.description = package.description;
    row.license = package.license;
    row.enabled = any_feature_enabled(runtime, package) ? 1 : 0;
    // Summed over the features and not taken from the size of package.options, so an option that
    // names no feature of this package is not counted.
    for (const Feature& feature : package.features) row.option_count += option_count(package, feature.id);
    row.removable = package.engine_owned ? 0 : 1;
    row.needs_attention = has_diagnostic(runtime, package.id, nullptr) ? 1 : 0;
    // Attention wins over the switch: a package with a feature on and a diagnostic shows "Needs
    // attention" while its enabled field is still 1. With no feature on and no diagnostic it is
    // "Installed".
    row.status = row.needs_attention ? "Needs attention" : row.enabled ? "Enabled" : "Installed";
    out = std::move(row);
    return 1;
  });
}

// Reads the catalog without asking for the selected version, so this count adds nothing to the
// selection. An unknown id gives 0.
int provider_version_count(void*, const char* package_id) {
  if (!package_id) return 0;
  return mod_flat_call("provider_version_count", 0, [&]() -> int {
    const Runtime& runtime = state();
    auto versions = runtime.packages.find(package_id);
    return versions == runtime.packages.end() ? 0 : int(versions->second.size());
  });
}

int provider_version_row(const char* package_id, int index, ProviderVersionRow& out) {
  if (!package_id || index < 0) return 0;
  return mod_flat_call("provider_version_get", 0, [&]() -> int {
    Runtime& runtime = state();
    Package* selected = selected_package(runtime, package_id);
    if (!selected) return 0;
    const auto& versions = runtime.packages.at(package_id);
    if (size_t(index) >= versions.size()) return 0;
    auto it = versions.begin();
    // The versions are keyed by their text and have no index access, so the iterator is stepped
    // from the start. The bound test above must come first, since advancing past the end is
    // undefined.
    std::advance(it, index);
    ProviderVersionRow row;
    row.version = it->first;
    row.selected = it->first == selected->version ? 1 : 0;
    // Another version than the selected one is always marked removable; the selected one only
    // while its features are all off. With 1.2 selected and one feature on, 1.2 gets 0 and 1.1
    // gets 1. provider_remove applies the same test, so the two must change together.
    row.removable = !row.selected || !any_feature_enabled(runtime, *selected) ? 1 : 0;
    out = std::move(row);
    return 1;
  });
}

int provider_feature_count(void*) {
  return mod_flat_call("provider_feature_count", 0, []() { return int(selected_features(state()).size()); });
}

// The index runs over one flat list of package and feature pairs, so neighbouring rows may belong
// to different packages and each row carries its package's id, version and name.
int provider_feature_row(int index, ProviderFeatureRow& out) {
  if (index < 0) return 0;
  return mod_flat_call("provider_feature_get", 0, [&]() -> int {
    Runtime& runtime = state();
    const auto list = selected_features(runtime);
    if (size_t(index) >= list.size()) return 0;
    const Package& package = *list[size_t(index)].first;
    const Feature& feature = *list[size_t(index)].second;
    ProviderFeatureRow row;
    row.id = feature.id;
    row.package_id = package.id;
    row.package_version = package.version;
    row.package_name = package.name;
    row.name = feature.name;
    row.author = package.author;
    row.description = feature.description;
    row.group = feature.group;
    row.enabled = feature_enabled(runtime, package, feature) ? 1 : 0;
    row.option_count = option_count(package, feature.id);
    // Passing the feature id narrows the test: a diagnostic for a sibling feature marks the
    // package row but not this one.
    row.needs_attention = has_diagnostic(runtime, package.id, &feature.id) ? 1 : 0;
    // Only a feature of an engine-owned package can be concealable, and only while
    // tier2_capture_exposed() is false.
    row.concealable = package.engine_owned && !tier2_capture_exposed() ? 1 : 0;
    if (row.needs_attention) {
      row.status = "Needs attention";
    } else if (package.engine_owned) {
      // An engine-owned feature shows where its setting comes from as well: a source text of
      // "config" would give "Capturing (config)" or "Disabled (config)". A diagnostic hides this
      // text, because that branch is tested first.
      row.status = std::string(row.enabled ? "Capturing" : "Disabled") + " (" + tier2_capture_setting_source() + ")";
    } else {
      row.status = row.enabled ? "Enabled" : "Disabled";
    }
    out = std::move(row);
    return 1;
  });
}

int provider_feature_option_row(const char* package_id, const char* feature_id, int index, ProviderOptionRow& out) {
  if (!package_id || !feature_id || index < 0) return 0;
  return mod_flat_call("provider_feature_option_get", 0, [&]() -> int {
    Runtime& runtime = state();
    Package* package = nullptr;
    Feature* feature = nullptr;
    if (!package_feature(runtime, package_id, feature_id, &package, &feature)) return 0;
    const auto options = feature_options(*package, feature->id);
    if (size_t(index) >= options.size()) return 0;
    const Option& option = *options[size_t(index)];
    const FeatureSelection& entry = feature_entry(runtime, *package, *feature);
    // Presence decides, not content: a stored value wins even when it is an empty text. With a
    // default of "3" and a stored "5" the row has value "5" and default_value "3"; with nothing
    // stored both are "3".
    auto stored = entry.values.find(option.id);
    ProviderOptionRow row;
    row.id = option.id;
    row.label = option.label;
    row.description = option.description;
    row.group = option.group;
    row.value = stored != entry.values.end() ? stored->second : option.default_value;
    row.default_value = option.default_value;
    row.kind = option.type;
    row.min = option.min;
    row.max = option.max;
    row.step = option.step;
    // This is the bound for the index of provider_feature_choice_row.
    row.choice_count = int(option.choices.size());
    out = std::move(row);
    return 1;
  });
}

int provider_feature_choice_row(const char* package_id, const char* feature_id, const char* option_id, int index,
                                ProviderChoiceRow& out) {
  if (!package_id || !feature_id || !option_id || index < 0) return 0;
  return mod_flat_call("provider_feature_choice_get", 0, [&]() -> int {
    Package* package = selected_package(state(), package_id);
    if (!package) return 0;
    // The option is looked up by feature and option id together, and the choices come from the
    // package's declaration; the value stored for the player plays no part.
    const Option* option = find_option(*package, feature_id, option_id);
    if (!option || size_t(index) >= option->choices.size()) return 0;
    out = ProviderChoiceRow{option->choices[size_t(index)].value, option->choices[size_t(index)].label};
    return 1;
  });
}

// The ids are only compared with the diagnostics, never looked up in the catalog, so an unknown
// package or feature gives 0 like one without diagnostics.
int provider_diagnostic_count(void*, const char* package_id, const char* feature_id) {
  if (!package_id || !feature_id) return 0;
  return mod_flat_call("provider_diagnostic_count", 0,
                       [&]() { return int(feature_diagnostics(state(), package_id, feature_id).size()); });
}

int provider_diagnostic_row(const char* package_id, const char* feature_id, int index, ProviderDiagnosticRow& out) {
  if (!package_id || !feature_id || index < 0) return 0;
  return mod_flat_call("provider_diagnostic_get", 0, [&]() -> int {
    const auto list = feature_diagnostics(state(), package_id, feature_id);
    if (size_t(index) >= list.size()) return 0;
    const Diagnostic& d = *list[size_t(index)];
    // The braces fill the row by position, so a reordered ProviderDiagnosticRow would swap texts
    // without a compile error, all its fields being strings.
    out = ProviderDiagnosticRow{d.code, d.message, d.related_package_id, d.related_feature_id};
    return 1;
  });
}

int provider_feature_resource_count(void*, const char* package_id, const char* feature_id) {
  if (!package_id || !feature_id) return 0;
  return mod_flat_call("provider_feature_resource_count", 0, [&]() -> int {
    Package* package = nullptr;
    Feature* feature = nullptr;
    if (!package_feature(state(), package_id, feature_id, &package, &feature)) return 0;
    return int(feature_resources(*package, feature->id).size());
  });
}

int provider_feature_resource_row(const char* package_id, const char* feature_id, int index,
                                  ProviderResourceRow& out) {
  if (!package_id || !feature_id || index < 0) return 0;
  return mod_flat_call("provider_feature_resource_get", 0, [&]() -> int {
    Runtime& runtime = state();
    Package* package = nullptr;
    Feature* feature = nullptr;
    if (!package_feature(runtime, package_id, feature_id, &package, &feature)) return 0;
    const auto resources = feature_resources(*package, feature->id);
    if (size_t(index) >= resources.size()) return 0;
    const Resource& resource = *resources[size_t(index)];
    ProviderResourceRow row;
    row.id = resource.id;
    row.label = resource.label;
    row.description = resource.description;
    row.format = resource.format;
    row.patterns = resource.file_patterns;
    row.file_description = resource.file_description;
    row.path = resource_path(runtime, *package, *feature, resource);
    // The file check runs on each read of the row, so the verdict follows the file as it is now.
    // It needs row.path filled by the line above and writes its text straight into row.status.
    row.valid = validate_resource_file(resource, row.path, &row.status) ? 1 : 0;
    row.required = resource.required ? 1 : 0;
    out = std::move(row);
    return 1;
  });
}

// The pointer leads into last_error itself and not into a copy. The next change or refusal may
// rewrite that string, so a caller that keeps the text must copy it first.
const char* provider_error(void*) { return state().last_error.c_str(); }

int provider_install(void*, const char* archive_path) {
  if (!archive_path) return 0;
  return mod_flat_call("provider_install", 0, [&]() -> int {
    Runtime& runtime = state();
    std::string id, version, error;
    if (!install_archive(runtime, Path(archive_path), &id, &version, &error, false))
      return refuse(runtime, archive_named(archive_path, error));
    // The rescan comes before the selection so that the new version is in the catalog by the time
    // it is selected and validated. If it fails, the archive is already installed but the
    // selection still names the earlier version.
    if (!scan(runtime, &error)) return refuse(runtime, error);
    runtime.selection[id].version = version;  // the feature switches stay as they were
    return changed(runtime);
  });
}

int provider_remove(void*, const char* package_id, const char* version) {
  if (!package_id || !version) return 0;
  return mod_flat_call("provider_remove", 0, [&]() -> int {
    Runtime& runtime = state();
    Package* selected = selected_package(runtime, package_id);
    // Leaves without a new error text, unlike the refusals below.
    if (selected && selected->engine_owned) return 0;
    // Only the selected version can be in use, so another version of the same package may go while
    // features are on.
    if (selected && selected->version == version && any_feature_enabled(runtime, *selected)) {
      return refuse(runtime, "Disable this package's features before removing it.");
    }
    const auto versions = runtime.packages.find(package_id);
    Path folder;
    // The order of the tests matters. The version must be known to the catalog before its text is
    // used in a path, removable_folder must have filled folder before the removal runs, and a true
    // result of mod_fs_remove_all counts as failure.
    if (versions == runtime.packages.end() || !versions->second.count(version) ||
        !removable_folder(runtime, package_id, version, &folder) || mod_fs_remove_all(folder)) {
      return refuse(runtime, "Cannot remove package version.");
    }
    std::error_code code;
    // Looks again after a removal that reported success. symlink_status does not follow links, so
    // even a dangling link left at this place counts as still present.
    if (fs::exists(fs::symlink_status(folder, code))) return refuse(runtime, "Cannot remove package version.");
    // Done before the scan below, so that the catalog is not read while the empty package folder
    // still stands.
    remove_if_empty(runtime, folder.parent_path());
    // A version installed again under the same name is another package: its digest and its
    // presentation verdict must be worked out afresh.
    forget_package_memos(runtime, package_id, version);
    std::string error;
    // The scan reads the catalog anew, so the selected pointer and the versions iterator taken
    // above must not be used after it.
    if (!scan(runtime, &error)) return refuse(runtime, error);
    return changed(runtime);
  });
}

int provider_enable(void*, const char* package_id, int on) {
  if (!package_id) return 0;
  return mod_flat_call("provider_enable", 0, [&]() -> int {
    Runtime& runtime = state();
    Package* package = selected_package(runtime, package_id);
    if (!package) return 0;
    for (const Feature& feature : package->features) {
      // The entry is marked explicit for off as well as for on, which records the player's choice
      // as distinct from a default state. Rivals are dealt with only when switching on, and
      // validation runs once after the whole loop.
      FeatureSelection& entry = feature_entry(runtime, *package, feature);
      entry.enabled = on != 0;
      entry.is_explicit = true;
      if (on) deselect_plugin_rivals(runtime, *package, feature);
    }
    return changed(runtime);
  });
}

int provider_select(void*, const char* package_id, const char* version) {
  if (!package_id || !version) return 0;
  return mod_flat_call("provider_select", 0, [&]() -> int {
    Runtime& runtime = state();
    const auto versions = runtime.packages.find(package_id);
    // Tested before the selection is touched, because indexing it with an unknown id would leave a
    // new entry behind for a package that does not exist.
    if (versions == runtime.packages.end() || !versions->second.count(version)) {
      return refuse(runtime, "Unknown package version.");
    }
    runtime.selection[package_id].version = version;
    return changed(runtime);
  });
}

int provider_set_option(void*, const char*, const char*, const char*) {
  return refuse(state(), "Package-level options are not used; edit the feature.");
}

int provider_commit(void*, const char* rom_path) {
  return mod_flat_call("provider_commit", 0, [&]() -> int {
    Runtime& runtime = state();
    std::string error;
    // A null rom_path is passed on as an empty path. A commit does not go through changed(): it
    // only empties the last error here.
    if (!mod_runtime_commit(Path(rom_path ? rom_path : ""), &error)) return refuse(runtime, error);
    runtime.last_error.clear();
    return 1;
  });
}

int provider_feature_enable(void*, const char* package_id, const char* feature_id, int on) {
  if (!package_id || !feature_id) return 0;
  return mod_flat_call("provider_feature_enable", 0, [&]() -> int {
    // Any value of on other than 0 switches the feature on. The change is announced only when
    // feature_switch accepted it.
    if (!feature_switch(state(), package_id, feature_id, on != 0)) return 0;
    note_selection_changed();
    return 1;
  });
}

int provider_feature_set_option(void*, const char* package_id, const char* feature_id, const char* option_id,
                                const char* value) {
  if (!package_id || !feature_id || !option_id || !value) return 0;
  return mod_flat_call("provider_feature_set_option", 0, [&]() -> int {
    // The value is handed over as text, and a refusal by feature_option_store ends the call before
    // anything is announced.
    if (!feature_option_store(state(), package_id, feature_id, option_id, value)) return 0;
    note_selection_changed();
    return 1;
  });
}

int provider_feature_resource_set_path(void*, const char* package_id, const char* feature_id,
                                       const char* resource_id, const char* path) {
  if (!package_id || !feature_id || !resource_id || !path) return 0;
  return mod_flat_call("provider_feature_resource_set_path", 0, [&]() -> int {
    Runtime& runtime = state();
    Package* package = nullptr;
    Feature* feature = nullptr;
    if (!package_feature(runtime, package_id, feature_id, &package, &feature)) return 0;
    const Resource* resource = find_resource(*package, feature_id, resource_id);
    if (!resource) return 0;
    // A resource with a shared key keeps its path in one slot per key, outside the feature's
    // entry. Two resources with the key "k" write the same slot and the later call wins; without a
    // key the path belongs to this feature alone. The path is stored as given, and the resource
    // row reports whether the file is valid.
    if (!resource->shared_key.empty()) {
      runtime.shared_resources[resource->shared_key] = path;
    } else {
      feature_entry(runtime, *package, *feature).resources[resource_id] = path;
    }
    return changed(runtime);
  });
}

}  // namespace Ostraveil
