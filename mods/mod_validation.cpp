// mods/mod_validation.cpp
//
// Validation runs after every change the player makes in the launcher and re-checks each required
// ROM resource, so the digests are kept in a process-wide memo keyed by the path text: a file is
// read and hashed again only when its size or last-write time changed, and the identity message
// (which reads the file once more) is made at most once per path, expected digest and catalog
// generation.
#include "mods/mod_validation.h"

#include <sys/stat.h>

#include <cstdio>

#include "engine/tier2_capture.h"
#include "host/sha256.h"
#include "mods/mod_fs.h"
#include "mods/mod_manifest.h"
#include "mods/mod_registry.h"

namespace {

// What is known about one path. The size and mtime_ns tell whether sha256 still describes the
// file; message_for and catalog_generation tell whether message still fits the question. There is
// room for one message, so asking about another expected digest replaces it.
struct HashMemo {
  uint64_t size = 0;
  int64_t mtime_ns = 0;
  std::string sha256;
  std::string message_for;
  std::string message;
  int catalog_generation = 0;
};

std::map<std::string, HashMemo>& memo() {
  static std::map<std::string, HashMemo> s_memo;
  return s_memo;
}

// Counts successful digests, which lets a test see whether the memo spared a read.
size_t s_files_hashed = 0;
// Null until the host sets it; a mismatch then gets the fixed wrong-ROM message.
SnesModRomIdentityCheckFn s_identity_check = nullptr;

constexpr uint64_t kRomMaxBytes = 67108864;

// Writes two lower-case digits per byte, high half first: 0xA5 gives "a5". Digests are compared as
// text, so an expected digest must be in lower case to match.
std::string hex_digest(const uint8_t* digest, size_t size) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < size; i++) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

}  // namespace

void snes_mod_runtime_set_rom_identity_check_c(SnesModRomIdentityCheckFn check) { s_identity_check = check; }

namespace Ostraveil {

// Hashes the content without a leading copier header. A file of 524,800 bytes is 16 * 32,768 +
// 512, so its first 512 bytes are skipped; one of 1,536 bytes leaves 1,536 and is hashed whole.
// The digest is assigned just on success.
bool sha256_file(const Path& path, std::string& digest, std::string* error) {
  std::vector<uint8_t> bytes;
  if (!read_file(path, bytes, error)) return false;
  // A copier's 512-byte header: the rule is modulo 32,768, not 1,024.
  const size_t skip = bytes.size() >= 512 && bytes.size() % 32768 == 512 ? 512 : 0;
  uint8_t out[kSha256DigestSize];
  sha256_compute(bytes.data() + skip, bytes.size() - skip, out);
  digest = hex_digest(out, kSha256DigestSize);
  s_files_hashed++;
  return true;
}

// The checks run from cheap to costly: empty path, kind of file, size, and last the digest. The
// status is also set on success, and may be null when the caller wants just the verdict.
bool validate_resource_file(const Resource& resource, const std::string& path, std::string* status) {
  const auto result = [status](bool ok, const std::string& text) {
    if (status) *status = text;
    return ok;
  };
  const bool folder = resource_is_directory(resource);
  // An empty path is an error just for a required resource.
  if (path.empty()) {
    if (!resource.required) return result(true, "Not selected");
    return result(false, folder ? "Required: select a folder" : "Required: select a file");
  }
  struct stat info;
  const bool found = stat(path.c_str(), &info) == 0;
  if (folder) {
    if (!found || !S_ISDIR(info.st_mode)) return result(false, "Folder not found");
  } else if (!found || !S_ISREG(info.st_mode)) {
    return result(false, "File not found");
  }
  // A size of zero or less in the resource means that no size is demanded.
  if (resource.size > 0 && !folder && int64_t(info.st_size) != resource.size) {
    return result(false, "File size does not match");
  }
  // Without an expected SHA-256 the file is accepted unread. An SHA-1 alone changes the status
  // text but is not compared here.
  if (resource.normalized_sha256.empty()) {
    return result(true, resource.normalized_sha1.empty() ? "Selected" : "Selected; identity verified at launch");
  }
  // The limit is tested before sha256_file, which loads the whole file into memory.
  if (info.st_size < 0 || uint64_t(info.st_size) > kRomMaxBytes) return result(false, "ROM size is invalid");
  const int64_t mtime_ns = int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  auto entry = memo().find(path);
  if (entry == memo().end() || entry->second.size != uint64_t(info.st_size) || entry->second.mtime_ns != mtime_ns) {
    std::string digest;
    // A failed read leaves the memo as it was, so the next call tries the file again.
    if (!sha256_file(path, digest, nullptr)) return result(false, "Cannot read ROM");
    HashMemo fresh;
    fresh.size = uint64_t(info.st_size);
    fresh.mtime_ns = mtime_ns;
    fresh.sha256 = digest;
    // The fresh entry replaces the old one whole. Its empty message forces a new identity check if
    // the digest does not match.
    entry = memo().insert_or_assign(path, fresh).first;
  }
  HashMemo& known = entry->second;
  if (known.sha256 == resource.normalized_sha256) return result(true, "ROM verified");
  // The identity check serves just to word the message, so it is skipped when nobody asked for
  // one.
  if (!status) return false;
  if (known.message.empty() || known.message_for != resource.normalized_sha256 ||
      known.catalog_generation != g_mod_rom_catalog_generation) {
    // Zero-filled, so a check that writes nothing leaves an empty text and the fixed message is
    // used.
    char message[256] = {};
    int verdict = 0;
    if (s_identity_check) {
      verdict = s_identity_check(path.c_str(), g_mod_rom_catalog, g_mod_rom_catalog_count,
                                 resource.normalized_sha256.c_str(), message, sizeof message);
    }
    known.message = verdict != 0 && message[0] ? std::string(message)
                                               : std::string("Wrong ROM: select the original supported version");
    known.message_for = resource.normalized_sha256;
    known.catalog_generation = g_mod_rom_catalog_generation;
  }
  *status = known.message;
  return false;
}

// Collects the problems of the enabled features in the selected packages without stopping at the
// first, and lists the plugins to activate. Disabled features are skipped and claim no plugin.
ValidationResult validate(Runtime& runtime) {
  ValidationResult result;
  // Keyed by plugin id; the first feature to name a plugin holds the claim.
  std::map<std::string, ResolvedPlugin> claims;
  const auto add = [&result](std::string package, std::string feature, std::string related_package,
                             std::string related_feature, std::string code, std::string message) {
    result.diagnostics.push_back({std::move(package), std::move(feature), std::move(related_package),
                                  std::move(related_feature), std::move(code), std::move(message)});
    result.ok = false;
  };
  for (Package* package : selected_packages(runtime)) {
    for (const Feature& feature : package->features) {
      if (!feature_enabled(runtime, *package, feature)) continue;
      bool targeted = false;
      for (const PackageTarget& target : package->targets) {
        // Game id and ROM digest must match within the same target; a match spread over two
        // targets does not count.
        targeted = targeted || (target.game_id == runtime.game_id && target.rom_sha256 == runtime.rom_sha256);
      }
      if (!targeted) {
        add(package->id, feature.id, "", "", "target:" + runtime.game_id,
            "This feature does not support the selected stock ROM.");
        // An unsupported feature gets this one diagnostic; its resources and plugins are not
        // looked at and claim nothing.
        continue;
      }
      for (const Resource& resource : package->resources) {
        // An optional resource is passed over even when a file is chosen for it, so a bad optional
        // file does not block the selection here.
        if (resource.feature != feature.id || !resource.required) continue;
        std::string status;
        if (!validate_resource_file(resource, resource_path(runtime, *package, feature, resource), &status)) {
          add(package->id, feature.id, "", "", "resource:" + resource.id, status);
        }
      }
      for (const std::string& plugin : feature.plugins) {
        const RegisteredPlugin* registered = find_registered_plugin(plugin);
        // A plugin registered without an activate function counts as not provided.
        if (!registered || !registered->activate) {
          add(package->id, feature.id, "", "", "plugin:" + plugin,
              "The executable does not provide this trusted plugin.");
          continue;
        }
        auto claim = claims.find(plugin);
        if (claim == claims.end()) {
          claims[plugin] = ResolvedPlugin{plugin, package->id, feature.id, registered->activate};
          continue;
        }
        // A clash is reported once from each side, so either feature can show it. With three
        // claimants the second and third are each paired with the first, which makes four
        // diagnostics.
        const ResolvedPlugin& holder = claim->second;
        add(package->id, feature.id, holder.package_id, holder.feature_id, "plugin:" + plugin,
            "Two enabled features claim the same trusted plugin.");
        add(holder.package_id, holder.feature_id, package->id, feature.id, "plugin:" + plugin,
            "Two enabled features claim the same trusted plugin.");
      }
    }
  }
  // Walking the map puts the plugins in id order, whatever order the packages came in.
  for (auto& [plugin, resolved] : claims) result.plugins.push_back(resolved);
  return result;
}

// Works on the runtime that state() returns, not on one passed in, and replaces its pending
// result.
void refresh_validation() {
  Runtime& runtime = state();
  runtime.pending = validate(runtime);
}

// Switches off the enabled features that share at least one plugin with the given one. If this
// feature uses a and b and a rival uses b and c, the shared b is enough.
void deselect_plugin_rivals(Runtime& runtime, const Package& package, const Feature& feature) {
  for (Package* other : selected_packages(runtime)) {
    for (const Feature& rival : other->features) {
      // Both ids are compared, since another package may use the same feature id.
      if (other->id == package.id && rival.id == feature.id) continue;
      bool shared = false;
      for (const std::string& plugin : rival.plugins) {
        for (const std::string& mine : feature.plugins) shared = shared || plugin == mine;
        if (shared) break;
      }
      // A rival that is already off keeps its entry untouched and is not marked explicit.
      if (!shared || !feature_enabled(runtime, *other, rival)) continue;
      FeatureSelection& entry = feature_entry(runtime, *other, rival);
      entry.enabled = false;
      entry.is_explicit = true;
      if (other->engine_owned) tier2_capture_set_selection(0);
    }
  }
}

// Stores the switch, then turns rivals off, and validates last so that the pending result reflects
// both steps. True means the state was stored, not that the selection is valid; problems are found
// in runtime.pending. An unknown package or feature returns false and changes nothing.
bool feature_switch(Runtime& runtime, const std::string& package_id, const std::string& feature_id, bool on) {
  Package* package = selected_package(runtime, package_id);
  Feature* feature = package ? find_feature(*package, feature_id) : nullptr;
  if (!feature) return false;
  FeatureSelection& entry = feature_entry(runtime, *package, *feature);
  entry.enabled = on;
  entry.is_explicit = true;
  if (package->engine_owned) tier2_capture_set_selection(on ? 1 : 0);
  if (on) deselect_plugin_rivals(runtime, *package, *feature);
  refresh_validation();
  runtime.last_error.clear();
  return true;
}

// Each lookup passes null on, so an unknown package, feature or option returns false and leaves
// last_error alone. A rejected value also returns false but sets last_error, and the stored value
// stays.
bool feature_option_store(Runtime& runtime, const std::string& package_id, const std::string& feature_id,
                          const std::string& option_id, const std::string& value) {
  Package* package = selected_package(runtime, package_id);
  Feature* feature = package ? find_feature(*package, feature_id) : nullptr;
  Option* option = feature ? find_option(*package, feature_id, option_id) : nullptr;
  if (!option) return false;
  std::string error;
  if (!validate_option_value(*option, value, &error)) {
    runtime.last_error = error;
    return false;
  }
  feature_entry(runtime, *package, *feature).values[option_id] = value;  // as passed, blanks kept
  refresh_validation();
  runtime.last_error.clear();
  return true;
}

size_t validation_files_hashed_for_tests() { return s_files_hashed; }
// Forgets digests and messages, so the next check reads the file again; the counter above is not
// reset.
void validation_forget_memo_for_tests() { memo().clear(); }

}  // namespace Ostraveil
