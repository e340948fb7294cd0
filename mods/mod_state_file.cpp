// mods/mod_state_file.cpp
//
// Writer and reader of state.toml. The file is replaced only through the publish helper: the new
// text goes to state.toml.tmp and is renamed over the old file, which is never removed first, so
// a failed rename or a crash keeps the previous selection. Entries for packages, versions and
// features that are no longer installed are read, kept and written back; nothing prunes them.
#include "mods/mod_state_file.h"

#include "mods/mod_fs.h"
#include "mods/mod_toml.h"

namespace Ostraveil {

namespace {

// While a temporary selection is in force, the result starts from saved_selection and takes just
// the resource maps from the live one. If the saved feature is off with path "a" and the live one
// is on with path "b", the file gets the feature off with path "b".
SelectionMap selection_to_write(const Runtime& runtime) {
  if (!runtime.temporary_active) return runtime.selection;
  // Versions, states and values stay the player's own; only the files chosen meanwhile are kept.
  SelectionMap result = runtime.saved_selection;
  for (const auto& [package_id, live] : runtime.selection) {
    // operator[] adds a package or feature that the saved selection lacks, so a file chosen for it
    // meanwhile still reaches the text.
    PackageSelection& saved = result[package_id];
    for (const auto& [feature_id, feature] : live.features) {
      // The whole map is replaced, not merged, so a path removed meanwhile disappears from the
      // saved feature too.
      saved.features[feature_id].resources = feature.resources;
    }
  }
  return result;
}

// The value goes out as it is: callers pass text through quote_toml first and give true and false
// bare.
void line(std::string& out, std::string_view key, std::string_view quoted_value) {
  out.append(key).append(" = ").append(quoted_value).append("\n");
}

}  // namespace

std::string state_text(const Runtime& runtime) {
  const SelectionMap selection = selection_to_write(runtime);
  std::string out = "format_version = 1\n";
  for (const auto& [key, path] : runtime.shared_resources) {
    out += "\n[[shared_resource]]\n";
    line(out, "id", quote_toml(key));
    line(out, "path", quote_toml(path));
  }
  // Packages come before features and resources, so a reader that has to find a resource's feature
  // through the selected package already has the version lines.
  for (const auto& [package_id, package] : selection) {
    out += "\n[[package]]\n";
    line(out, "id", quote_toml(package_id));
    line(out, "version", quote_toml(package.version));
  }
  for (const auto& [package_id, package] : selection) {
    for (const auto& [feature_id, feature] : package.features) {
      out += "\n[[feature]]\n";
      line(out, "package_id", quote_toml(package_id));
      line(out, "id", quote_toml(feature_id));
      line(out, "enabled", feature.enabled ? "true" : "false");
      // The values table carries no ids of its own; the reader files it under the feature named
      // last. It must therefore directly follow its feature block, ahead of the resource blocks.
      if (!feature.values.empty()) {
        out += "\n[feature.values]\n";
        for (const auto& [option_id, value] : feature.values) line(out, option_id, quote_toml(value));
      }
      for (const auto& [resource_id, path] : feature.resources) {
        // The reader leaves an empty path for a resource block that had an id but no path line.
        // Such an entry is dropped here.
        if (path.empty()) continue;
        out += "\n[[resource]]\n";
        line(out, "package_id", quote_toml(package_id));
        line(out, "feature_id", quote_toml(feature_id));
        line(out, "id", quote_toml(resource_id));
        line(out, "path", quote_toml(path));
      }
    }
  }
  return out;
}

// The text is complete before the disk is touched. On failure the stage reported by mod_fs_publish
// picks the message, and a null error pointer just loses that message.
bool save_state(Runtime& runtime, std::string* error) {
  const std::string text = state_text(runtime);
  mod_fs_make_directories(runtime.root);  // a failure shows at the open below
  PublishFailure failure = PublishFailure::kNone;
  const std::error_code code = mod_fs_publish(runtime.root / "state.toml", text, &failure);
  if (failure == PublishFailure::kNone) return true;
  if (error) {
    if (failure == PublishFailure::kOpen) *error = "cannot write mod state";
    else if (failure == PublishFailure::kWrite) *error = "cannot finish writing mod state";
    else *error = "cannot publish mod state: " + system_text(code);
  }
  return false;
}

namespace {

enum class StateSection { kNone, kShared, kPackage, kFeature, kResource, kValues };

// Carries the current section and the ids seen so far from one line to the next, and writes
// straight into the runtime's maps. The have_ flags say whether an id string belongs to the
// current block, since the strings keep their old text when a new block starts.
struct StateReader {
  explicit StateReader(Runtime& target) : runtime(target) {}
  Runtime& runtime;
  StateSection section = StateSection::kNone;
  std::string shared_key, package_id, feature_id, resource_id;
  bool have_shared = false, have_package = false, have_feature = false, have_resource = false;

  // Both accessors create a missing entry through operator[], so they are called after the
  // matching have_ flags have been checked or set.
  PackageSelection& package() { return runtime.selection[package_id]; }
  FeatureSelection& feature() { return package().features[feature_id]; }

  void clear_ids() { have_package = have_feature = have_resource = false; }

  bool header(std::string_view line) {
    if (line == "[[shared_resource]]") {
      section = StateSection::kShared;
      have_shared = false;
    } else if (line == "[[package]]") {
      section = StateSection::kPackage;
      clear_ids();
    } else if (line == "[[feature]]") {
      section = StateSection::kFeature;
      clear_ids();
    } else if (line == "[[resource]]") {
      section = StateSection::kResource;
      clear_ids();
    } else if (line == "[feature.values]") {
      // The ids are kept here, unlike at the other headers, because the values belong to the
      // feature block just read.
      section = StateSection::kValues;
    } else {
      return false;
    }
    return true;
  }

  // Naming a package creates its entry at once, even when no version line follows.
  void set_package(const std::string& id) {
    package_id = id;
    have_package = true;
    package();
  }

  // If the feature's id comes before package_id, no entry can be made yet; a later enabled or
  // value line creates it through feature().
  void set_feature(const std::string& id) {
    feature_id = id;
    have_feature = true;
    if (have_package) feature();
  }

  // A resource block written without its feature: the first feature of the version in use that
  // declares a resource with this id.
  void find_resource_feature() {
    Package* selected = selected_package(runtime, package_id);
    if (!selected) return;
    for (const Feature& f : selected->features) {
      if (find_resource(*selected, f.id, resource_id)) {
        set_feature(f.id);
        return;
      }
    }
  }

  // Order inside a block matters: a line that needs an id is ignored until that id has been read.
  // The value is tried as a string first, and lines of the wrong type are ignored, so a bare 3 in
  // the values table is not stored.
  void key(std::string_view key, std::string_view value) {
    std::string text;
    bool flag = false;
    const bool is_text = parse_string(value, text);
    switch (section) {
      case StateSection::kNone: return;
      case StateSection::kShared:
        if (!is_text) return;
        if (key == "id") {
          shared_key = text;
          have_shared = true;
        } else if (key == "path" && have_shared) {
          runtime.shared_resources[shared_key] = text;
        }
        return;
      case StateSection::kPackage:
        if (!is_text) return;
        if (key == "id") set_package(text);
        else if (key == "version" && have_package) package().version = text;
        return;
      case StateSection::kFeature:
        if (key == "package_id" && is_text) {
          set_package(text);
        } else if (key == "id" && is_text) {
          set_feature(text);
        } else if (key == "enabled" && have_package && have_feature && parse_bool(value, flag)) {
          FeatureSelection& entry = feature();
          entry.enabled = flag;
          // A state found in the file counts as the player's own choice, whether it is true or
          // false.
          entry.is_explicit = true;
        }
        return;
      case StateSection::kValues:
        if (is_text && have_package && have_feature) feature().values[std::string(key)] = text;
        return;
      case StateSection::kResource:
        if (!is_text) return;
        if (key == "package_id") {
          set_package(text);
        } else if (key == "feature_id") {
          set_feature(text);
        } else if (key == "id") {
          resource_id = text;
          have_resource = true;
          if (!have_package) return;
          // The search runs when the resource's id is read, so a feature_id has to stand above the
          // id to prevent it. If no feature declares the resource, have_feature stays false and
          // the path line is ignored as well.
          if (!have_feature) find_resource_feature();
          if (have_feature) feature().resources[resource_id];  // a later "path" fills it
        } else if (key == "path" && have_package && have_feature && have_resource) {
          feature().resources[resource_id] = text;
        }
        return;
    }
  }
};

}  // namespace

// Replaces both maps instead of merging into them. The line views point into the given text, while
// the reader copies what it keeps into strings.
void read_state_text(Runtime& runtime, std::string_view text) {
  runtime.selection.clear();
  runtime.shared_resources.clear();
  StateReader reader{runtime};
  TomlLines lines(text);
  std::string_view raw;
  while (lines.next(&raw)) {
    const std::string_view line = cut_comment_and_trim(raw);
    if (line.empty() || reader.header(line)) continue;
    std::string_view key, value;
    if (split_key_value(line, &key, &value)) reader.key(key, value);
  }
}

}  // namespace Ostraveil
