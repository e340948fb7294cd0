// mods/mod_catalog.cpp
//
// Scan and initialisation. A manifest that does not read, a folder whose names differ from its
// manifest's id and version, or a package that claims the engine-owned id makes the whole catalog
// unavailable: a half-read catalog would let a selection validate against packages that are not
// the ones on disk; its message names the manifest, so that the player can mend or remove that
// package. The engine-owned coverage package carries the runtime's own target, so it
// never fails the target check.
#include "mods/mod_catalog.h"

#include <cstring>

#include "mods/mod_commit.h"
#include "mods/mod_fs.h"
#include "mods/mod_manifest.h"
#include "mods/mod_state_file.h"
#include "mods/mod_validation.h"
#include "runtime/content_variant.h"

namespace fs = std::filesystem;

// The pointer and the count are set together from one test, so null rows with a count of 5, or
// rows with a count of -1, both end as a null table of length 0. The table is not copied, which is
// why the rows must outlive its use here.
void snes_mod_runtime_set_rom_catalog_c(const SnesRomRevision* rows, int count) {
  g_mod_rom_catalog_generation++;
  const bool given = rows && count > 0;
  g_mod_rom_catalog = given ? rows : nullptr;
  g_mod_rom_catalog_count = given ? count : 0;
}

int snes_mod_runtime_initialize_c(const char* root, const char* game_id, const char* rom_sha256) {
  return mod_flat_call("snes_mod_runtime_initialize_c", 0, [&]() -> int {
    // Null arguments are replaced first, since building a std::string or a path from a null
    // pointer is undefined. A missing id or digest then fails the target check as empty text. No
    // error string is passed because the reason stays in the runtime's last_error.
    return Ostraveil::mod_runtime_initialize(root ? root : "mods", game_id ? game_id : "",
                                             rom_sha256 ? rom_sha256 : "", nullptr)
               ? 1
               : 0;
  });
}

namespace Ostraveil {

namespace {

// Takes exactly 64 lowercase hex digits. An uppercase digest is refused here, although hex_value
// below reads both cases.
bool valid_target_digest(const std::string& text) {
  if (text.size() != 64) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// Built in memory, with no folder on disk behind it. It copies the runtime's game_id and
// rom_sha256, so both must be set before scan runs.
Package coverage_package(const Runtime& runtime) {
  Package package;
  package.engine_owned = true;
  package.format_version = 0;
  package.id = kCoveragePackageId;
  package.version = "1.0.0";
  package.name = "Developer diagnostics";
  package.author = "ostraveil";
  package.description = "Local diagnostics shared by every SNES game.";
  package.targets.push_back({runtime.game_id, runtime.rom_sha256});
  Feature feature;
  feature.id = kCoverageFeatureId;
  feature.name = "Coverage Capture";
  feature.description =
      "Record interpreted code and AOT candidates to local files. Checkpoints are saved "
      "automatically during play and on exit.";
  feature.group = "Developer";
  package.features.push_back(feature);
  return package;
}

// Returns false in every case, so a caller can store the message and leave in one statement; a
// null error just drops the text.
bool fail(std::string* error, const std::string& message) {
  if (error) *error = message;
  return false;
}

// N is deduced from the destination array, so each field is cut to its own size and still ends in
// a zero byte: a 10-character text in a char[8] keeps 7 characters. The cut counts bytes, not
// characters of a multi-byte encoding.
template <size_t N>
void copy_text(char (&field)[N], const std::string& text) {
  const size_t length = text.size() < N - 1 ? text.size() : N - 1;
  std::memcpy(field, text.data(), length);
  field[length] = 0;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Two digits per byte, either case; stops at the first non-hex digit. 1 when the text is exactly
// 64 digits and all of them decoded.
uint32_t decode_digest(const std::string& text, uint8_t (&out)[32]) {
  size_t i = 0;
  // i counts digits and i / 2 bytes, so the second test keeps longer texts from writing past
  // out[31]. A bad digit at index 10 stops the loop with five bytes already written and gives 0,
  // so the caller has to look at the result before using the bytes.
  for (; i + 1 < text.size() && i / 2 < 32; i += 2) {
    const int high = hex_value(text[i]), low = hex_value(text[i + 1]);
    if (high < 0 || low < 0) break;
    // The shift binds tighter than the bitwise or: "a3" gives 10 << 4 | 3, which is 0xA3.
    out[i / 2] = uint8_t(high << 4 | low);
  }
  return text.size() == 64 && i == 64 ? 1 : 0;
}

}  // namespace

// Walks two levels, packages/<id>/<version>. After a failure the map holds just the packages read
// up to that point, without the coverage package. Pointers into the old map do not survive the
// call.
bool scan(Runtime& runtime, std::string* error) {
  runtime.packages.clear();
  runtime.has_committed = false;  // a plan of other packages
  const Path packages = runtime.root / "packages";
  std::error_code code = mod_fs_make_directories(packages);
  if (code) return fail(error, "cannot create mods directory: " + system_text(code));
  fs::directory_iterator outer(packages, code);
  if (code) return fail(error, "cannot scan mods directory: " + system_text(code));
  // An increment that fails turns the iterator into the end iterator, so the loop simply stops;
  // the test of code after the loop is what tells an error from a normal end. The inner loop works
  // the same way.
  for (; outer != fs::directory_iterator(); outer.increment(code)) {
    if (code) break;
    if (!fs::is_directory(outer->path())) continue;
    fs::directory_iterator inner(outer->path(), code);
    if (code) return fail(error, "cannot scan mods directory: " + system_text(code));
    for (; inner != fs::directory_iterator(); inner.increment(code)) {
      if (code) break;
      const Path folder = inner->path();
      if (!fs::is_directory(folder)) continue;
      const Path manifest = folder / "manifest.toml";
      // A version folder without a manifest.toml is passed over, while one whose manifest cannot
      // be read fails the scan.
      if (!fs::is_regular_file(manifest)) continue;
      Package package;
      if (!read_manifest(manifest, package, error)) {
        // The reader's text says what is wrong, not where: the player has to find the package.
        if (error) *error = manifest.string() + ": " + *error;
        return false;
      }
      // The map is keyed by the manifest's id and version, so tying them to the folder names keeps
      // two folders from claiming the same slot. A manifest saying 1.2.1 inside a folder named
      // 1.2.0 is refused.
      if (package.id != outer->path().filename().string() || package.version != folder.filename().string()) {
        return fail(error, "package directory does not match manifest: " + manifest.string());
      }
      if (package.id == kCoveragePackageId) {
        return fail(error, "Coverage Capture is an engine-owned mod; it cannot be replaced by a package.");
      }
      package.directory = folder;
      const std::string id = package.id, version = package.version;
      runtime.packages[id][version] = std::move(package);
    }
    if (code) return fail(error, "cannot scan mods directory: " + system_text(code));
  }
  if (code) return fail(error, "cannot scan mods directory: " + system_text(code));
  Package coverage = coverage_package(runtime);
  // The scan has already refused this id, so no installed package is overwritten. std::move is
  // only a cast, so both keys are read before the assignment empties coverage.
  runtime.packages[coverage.id][coverage.version] = std::move(coverage);
  return true;
}

bool mod_runtime_initialize(const Path& root, const std::string& game_id, const std::string& rom_sha256,
                            std::string* error) {
  Runtime& runtime = state();
  // Everything from an earlier initialisation is dropped before the new arguments are checked, so
  // a failed call does not bring the former catalog back.
  runtime = Runtime();
  forget_commit_notes();
  runtime.root = root;
  runtime.game_id = game_id;
  runtime.rom_sha256 = rom_sha256;
  const auto failed = [&runtime, error]() {
    if (error) *error = runtime.last_error;
    return false;
  };
  if (game_id.empty() || !valid_target_digest(rom_sha256)) {
    runtime.last_error = "invalid SNES mod target identity";
    return failed();
  }
  // The scan writes straight into last_error, so the reason is recorded even when the caller
  // passed no error string; failed() then copies it out.
  if (!scan(runtime, &runtime.last_error)) return failed();
  runtime.selection.clear();
  runtime.shared_resources.clear();
  const Path state_path = root / "state.toml";
  std::error_code code;
  const fs::file_status status = fs::status(state_path, code);
  // A missing state.toml is no error: the selection stays empty. A file that exists but cannot be
  // read ends the initialisation.
  if (!code && status.type() != fs::file_type::not_found) {
    std::vector<uint8_t> bytes;
    if (!read_file(state_path, bytes, nullptr)) {
      runtime.last_error = "cannot read mod state";
      return failed();
    }
    read_state_text(runtime, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }
  // Validation needs both the scanned packages and the restored selection, so it comes after the
  // two.
  runtime.pending = validate(runtime);
  publish_variants(runtime);
  // Set only once every step that can fail has passed; the early returns leave the flag as the
  // fresh Runtime had it.
  runtime.initialized = true;
  runtime.last_error.clear();
  return true;
}

void publish_variants(Runtime& runtime) {
  snes_variant_clear_declared();
  for (Package* package : selected_packages(runtime)) {
    for (const VariantDecl& variant : package->variants) {
      SnesVariant declaration;
      // Zeroing first means that a source or patch not found below leaves its digest flag at 0 and
      // its text empty.
      std::memset(&declaration, 0, sizeof declaration);
      copy_text(declaration.id, variant.id);
      copy_text(declaration.display_name, variant.display_name);
      copy_text(declaration.module, variant.module);
      copy_text(declaration.save_key, variant.save_namespace);
      copy_text(declaration.group, variant.selector_group);
      // Keeps the low 32 bits, going through unsigned types: -1 becomes 0xFFFFFFFF and comes back
      // as -1.
      declaration.order = int32_t(uint32_t(uint64_t(variant.selector_order)));
      declaration.selector_enabled = variant.selector_wram ? 1 : 0;
      declaration.watch_address = variant.selector_wram_address;
      declaration.watch_value = variant.selector_wram_value;
      copy_text(declaration.package, package->id);
      copy_text(declaration.feature, variant.feature);
      copy_text(declaration.resource, variant.source_rom);
      if (const Resource* source = find_resource(*package, variant.feature, variant.source_rom)) {
        declaration.has_source_sha256 = decode_digest(source->sha256, declaration.source_sha256);
      }
      if (!variant.patch.empty()) {
        const PatchDecl* match = nullptr;
        for (const PatchDecl& patch : package->patches) {
          if (patch.feature == variant.feature && patch.id == variant.patch) match = &patch;  // last wins
        }
        if (match) {
          // The manifest names the patch relative to its package, so the folder is put in front to
          // give a path that can be opened from elsewhere.
          copy_text(declaration.patch_path, (package->directory / match->file).string());
          declaration.has_patched_sha256 = decode_digest(match->target_sha256, declaration.patched_sha256);
        }
      }
      // The declaration receives at most 8 pokes, the first ones in the variant's order, and
      // boot.count tells how many entries were filled.
      const size_t pokes = variant.boot_pokes.size() < 8 ? variant.boot_pokes.size() : 8;
      for (size_t i = 0; i < pokes; i++) {
        declaration.boot.pokes[i].address = variant.boot_pokes[i].address;
        declaration.boot.pokes[i].value = variant.boot_pokes[i].value;
      }
      declaration.boot.count = uint32_t(pokes);
      declaration.boot.entry = variant.boot_entry;
      snes_variant_register_declared(&declaration);
    }
  }
}

}  // namespace Ostraveil
