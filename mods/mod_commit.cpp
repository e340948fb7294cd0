// mods/mod_commit.cpp
//
// Every check comes before the first change: the ROM, the validation and the MSU-1 pack are
// looked at before state.toml is saved, so a refused commit leaves the saved selection, the
// environment and the committed plan of the last good commit as they were. The environment is
// changed only once state.toml is safely published, and the committed plan is replaced last.
#include "mods/mod_commit.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "mods/mod_catalog.h"
#include "mods/mod_state_file.h"
#include "mods/mod_validation.h"

namespace Ostraveil {

namespace {

constexpr const char* kMsu1Variable = "OSTRAVEIL_MSU1";

// The last commit was refused because the selection does not validate: its problems are the
// pending diagnostics, which a start without the launcher names one by one.
bool s_refused_by_validation = false;
// The provider changed the selection after it was read or saved.
bool s_selection_changed = false;

// The path of the first enabled MSU-1 pack that has one; every pack of an enabled feature is
// checked, also after the first.
bool find_msu1_pack(Runtime& runtime, std::string& pack, std::string& message) {
  pack.clear();
  for (Package* package : selected_packages(runtime)) {
    for (const Feature& feature : package->features) {
      if (!feature_enabled(runtime, *package, feature)) continue;
      for (const Resource& resource : package->resources) {
        if (resource.feature != feature.id || resource.id != kMsu1PackResourceId) continue;
        const std::string path = resource_path(runtime, *package, feature, resource);
        if (!validate_resource_file(resource, path, &message)) return false;
        if (pack.empty()) pack = path;
      }
    }
  }
  return true;
}

CommittedChoices choices_of(const Runtime& runtime, const Path& rom_path) {
  return CommittedChoices{rom_path, runtime.selection, runtime.shared_resources, runtime.temporary_active};
}

}  // namespace

bool mod_runtime_commit(const Path& rom_path, std::string* error) {
  Runtime& runtime = state();
  if (!runtime.initialized) return true;
  s_refused_by_validation = false;
  const auto fail = [&runtime, error](const std::string& message) {
    runtime.last_error = message;
    if (error) *error = message;
    return false;
  };
  if (!rom_path.empty()) {
    std::string digest, read_error;
    if (!sha256_file(rom_path, digest, &read_error)) return fail(read_error);
    if (digest != runtime.rom_sha256) return fail("The selected ROM does not match this mod catalog target.");
  }
  runtime.pending = validate(runtime);
  if (!runtime.pending.ok) {
    s_refused_by_validation = true;
    return fail("Resolve the highlighted mod conflicts before Play.");
  }
  std::string pack, pack_status;
  if (!find_msu1_pack(runtime, pack, pack_status)) return fail(pack_status);
  std::string save_error;
  if (!save_state(runtime, &save_error)) return fail(save_error);
  s_selection_changed = false;
  if (!pack.empty()) {
    if (setenv(kMsu1Variable, pack.c_str(), 1) != 0) return fail("cannot set MSU-1 resource environment");
  } else if (unsetenv(kMsu1Variable) != 0) {
    return fail("cannot clear MSU-1 resource environment");
  }
  runtime.committed = runtime.pending;
  publish_variants(runtime);
  runtime.has_committed = true;
  runtime.committed_choices = choices_of(runtime, rom_path);
  runtime.last_error.clear();
  return true;
}

void note_selection_changed() { s_selection_changed = true; }

void forget_commit_notes() {
  s_selection_changed = false;
  s_refused_by_validation = false;
}

std::string describe_diagnostic(const Diagnostic& d) {
  std::string text = "feature \"" + d.feature_id + "\" of package \"" + d.package_id + "\": " + d.message;
  const size_t colon = d.code.find(':');
  const std::string kind = d.code.substr(0, colon);
  const std::string subject = colon == std::string::npos ? std::string() : d.code.substr(colon + 1);
  if (kind == "plugin") {
    text += " (trusted plugin " + subject;
    if (!d.related_feature_id.empty())
      text += ", also claimed by feature \"" + d.related_feature_id + "\" of package \"" + d.related_package_id + "\"";
    text += ")";
  } else if (kind == "resource") {
    text += " (resource " + subject + ")";
  }
  return text;
}

bool mod_runtime_committed(const Path& rom_path) {
  Runtime& runtime = state();
  return !runtime.initialized || (runtime.has_committed && runtime.committed_choices == choices_of(runtime, rom_path));
}

}  // namespace Ostraveil

int snes_mod_runtime_rejection_problem_c(int index, char* buffer, size_t size) {
  return mod_flat_call("snes_mod_runtime_rejection_problem_c", 0, [&]() -> int {
    const Ostraveil::Runtime& runtime = Ostraveil::state();
    if (!Ostraveil::s_refused_by_validation || index < 0 || size_t(index) >= runtime.pending.diagnostics.size())
      return 0;
    if (buffer && size) {
      snprintf(buffer, size, "%s", Ostraveil::describe_diagnostic(runtime.pending.diagnostics[size_t(index)]).c_str());
    }
    return 1;
  });
}

int snes_mod_runtime_keep_selection_c() {
  return mod_flat_call("snes_mod_runtime_keep_selection_c", 0, []() -> int {
    Ostraveil::Runtime& runtime = Ostraveil::state();
    if (!runtime.initialized || !Ostraveil::s_selection_changed) return 1;
    if (!Ostraveil::save_state(runtime, &runtime.last_error)) return 0;
    Ostraveil::s_selection_changed = false;
    runtime.last_error.clear();
    return 1;
  });
}

int snes_mod_runtime_commit_c(const char* rom_path) {
  return mod_flat_call("snes_mod_runtime_commit_c", 0, [&]() -> int {
    return Ostraveil::mod_runtime_commit(Ostraveil::Path(rom_path ? rom_path : ""), nullptr) ? 1 : 0;
  });
}

int snes_mod_runtime_committed_c(const char* rom_path) {
  return mod_flat_call("snes_mod_runtime_committed_c", 0, [&]() -> int {
    return Ostraveil::mod_runtime_committed(Ostraveil::Path(rom_path ? rom_path : "")) ? 1 : 0;
  });
}
