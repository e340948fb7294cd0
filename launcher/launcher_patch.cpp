// launcher/launcher_patch.cpp
//
// Patch preparation reads both files through the launcher's capped reader, applies the patch,
// names the result after the source's and the patch's SHA-1, and publishes it through the
// project's publish helper: the new bytes go to "<cache>.tmp" and are renamed over an existing
// cache file, so a failed step leaves the earlier file whole instead of deleting it first.
#include "launcher/launcher_patch.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/file_publish.h"
#include "launcher/crc32.h"
#include "launcher/launcher_files.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_patch_engine.h"
#include "launcher/launcher_rom.h"
#include "launcher/sha1.h"

// Keeps the player's patch choice in the model and its settings, and turns a ROM plus a patch into
// a new file along two separate routes. Setting, clearing or toggling the choice does no file
// work; it edits state and drops an earlier prepared path and digest that no longer match.
// launcher_model_prepare_rom_patch later acts on that choice and reports failure through the
// model's message. The MSU-1 route takes its patch from the descriptor instead, reports on
// standard error, and ends by making the written file the chosen ROM. Both routes own the malloc'd
// buffers they receive and free them on early exits too.
static constexpr size_t kMsu1PathMax = 599;

static void set_message(LauncherModel* m, const char* text) {
  safe_copy(m->rom_patch_message, sizeof(m->rom_patch_message), text);
}

void launcher_model_set_rom_patch(LauncherModel* model, const char* path) {
  if (!model || !model->descriptor.rom_patch_offered) return;
  LauncherSettings& s = model->settings;
  safe_copy(s.rom_patch_path, sizeof(s.rom_patch_path), path);
  model->patched_rom_path[0] = model->patched_rom_sha1[0] = model->rom_patch_message[0] = 0;
  // Derived from the stored copy, so an empty path leaves the patch switched off.
  s.rom_patch_enabled = s.rom_patch_path[0] != 0;
}

// Works without the rom_patch_offered check its siblings make, so leftover settings can be emptied
// even where no patch is offered.
void launcher_model_clear_rom_patch(LauncherModel* model) {
  if (!model) return;
  LauncherSettings& s = model->settings;
  s.rom_patch_enabled = 0;
  s.rom_patch_path[0] = s.rom_patch_source[0] = s.rom_patch_sha1[0] = s.rom_patch_crc32[0] = 0;
  model->patched_rom_path[0] = model->patched_rom_sha1[0] = model->rom_patch_message[0] = 0;
}

void launcher_model_toggle_rom_patch(LauncherModel* model) {
  if (!model || !model->descriptor.rom_patch_offered) return;
  LauncherSettings& s = model->settings;
  if (s.rom_patch_path[0]) {
    // The prepared result belongs to the previous on/off state, so it goes before the flag flips.
    model->patched_rom_path[0] = model->patched_rom_sha1[0] = 0;
    s.rom_patch_enabled = !s.rom_patch_enabled;
  } else {
    s.rom_patch_enabled = 0;
    set_message(model, "Select a patch file first.");
  }
}

// The extension the cache file keeps: the ROM's own when it is short, else ".rom".
static std::string cache_extension(const char* rom_path) {
  // Only the part after the last separator is searched, so a dot in a folder name is not taken for
  // an extension: "v1.0/game" gives ".rom".
  const char* name = rom_path;
  for (const char* p = rom_path; *p; p++)
    if (*p == '/' || *p == '\\') name = p + 1;
  const char* dot = strrchr(name, '.');
  // The length counts the dot: ".sfc" is 4 and stays, and 12 characters is the longest kept.
  if (!dot || strlen(dot) >= 13) return ".rom";
  return dot;
}

static void sha1_hex_of(const uint8_t* data, size_t size, char out[41]) {
  uint8_t digest[20];
  vexlinui_sha1_compute(data, size, digest);
  vexlinui_sha1_hex(digest, out);
}

int launcher_model_prepare_rom_patch(LauncherModel* model) {
  if (!model) return 1;
  LauncherSettings& s = model->settings;
  // With no patch in use the launch still succeeds: the plain ROM becomes the recorded source and
  // the digests are emptied, so none from an earlier patch remains.
  if (!model->descriptor.rom_patch_offered || !s.rom_patch_enabled) {
    model->patched_rom_path[0] = model->patched_rom_sha1[0] = 0;
    safe_copy(s.rom_patch_source, sizeof(s.rom_patch_source), model->rom_path);
    s.rom_patch_sha1[0] = s.rom_patch_crc32[0] = 0;
    return 1;
  }
  auto fail = [&](const char* text) {
    set_message(model, text);
    return 0;
  };
  // The ROM's digest becomes the first half of the cache name, so it must be present as well as
  // the verdict.
  if (!model->rom_set || model->rom_verdict != kVerdictVerified || !model->rom_sha1_hex[0])
    return fail("The source ROM must verify before applying a patch.");
  if (!s.rom_patch_path[0] || !model->descriptor.patch_cache_dir || !model->descriptor.patch_cache_dir[0])
    return fail("Patch file or cache directory is unavailable.");

  uint8_t* rom = nullptr;
  uint8_t* patch = nullptr;
  size_t rom_size = 0, patch_size = 0;
  // If the ROM cannot be read the patch is never tried and stays null, which free accepts.
  if (!lm_read_whole_file(model->rom_path, &rom, &rom_size) || !lm_read_whole_file(s.rom_patch_path, &patch, &patch_size)) {
    free(rom);
    free(patch);
    return fail("Could not read the source ROM or patch file.");
  }
  uint8_t* result = nullptr;
  size_t result_size = 0;
  // The result is a buffer of its own, so the ROM can go at once; the patch bytes stay until they
  // are hashed for the cache name.
  bool applied = rom_patch_apply(rom, rom_size, patch, patch_size, &result, &result_size);
  free(rom);
  if (!applied) {
    free(patch);
    return fail("Patch rejected: wrong source, invalid data, or checksum failure.");
  }
  char patch_sha1[41], result_sha1[41];
  sha1_hex_of(patch, patch_size, patch_sha1);
  free(patch);
  sha1_hex_of(result, result_size, result_sha1);
  // A null or empty expected digest accepts any result. The comparison is exact, so letter case
  // counts.
  if (model->descriptor.expected_patched_sha1 && model->descriptor.expected_patched_sha1[0] &&
      strcmp(model->descriptor.expected_patched_sha1, result_sha1) != 0) {
    free(result);
    return fail("This executable was built for a different patch release.");
  }
  // Padded to eight digits: a CRC of 0x1a2b is stored as "00001a2b".
  snprintf(s.rom_patch_crc32, sizeof(s.rom_patch_crc32), "%08x", vexlinui_crc32_compute(result, result_size));

  const char* dir = model->descriptor.patch_cache_dir;
  size_t dir_len = strlen(dir);
  // Reading the last character is valid because an empty directory was refused above.
  const char* sep = (dir[dir_len - 1] == '/' || dir[dir_len - 1] == '\\') ? "" : "/";
  // For directory "cache" and ROM "game.sfc" this gives "cache/", 40 hex digits, "-", 40 more and
  // ".sfc", 91 characters in all. Another patch or source gets another name.
  std::string cache = std::string(dir) + sep + model->rom_sha1_hex + "-" + patch_sha1 + cache_extension(model->rom_path);
  // 511 characters is the longest path accepted; the check comes before any file is opened.
  if (cache.size() >= 512) {
    free(result);
    return fail("The patched-ROM cache path is too long.");
  }
  FilePublish publish;
  if (!FilePublishBegin(&publish, cache.c_str())) {
    free(result);
    return fail("Could not write the patched-ROM cache.");
  }
  bool wrote = FilePublishWrite(&publish, result, result_size);
  free(result);
  if (!wrote) {
    // Abort follows a failed write only; a failed Begin or Commit returns directly.
    FilePublishAbort(&publish);
    return fail("Could not write the patched-ROM cache.");
  }
  if (!FilePublishCommit(&publish)) return fail("Could not publish the patched-ROM cache.");

  // Filled in only after the commit, so a new path is never recorded for a file that was not
  // published. rom_patch_source holds the unpatched ROM's path, while rom_patch_sha1 is the digest
  // of the patched result.
  safe_copy(model->patched_rom_path, sizeof(model->patched_rom_path), cache.c_str());
  safe_copy(model->patched_rom_sha1, sizeof(model->patched_rom_sha1), result_sha1);
  safe_copy(s.rom_patch_source, sizeof(s.rom_patch_source), model->rom_path);
  safe_copy(s.rom_patch_sha1, sizeof(s.rom_patch_sha1), result_sha1);
  set_message(model, "Patch prepared and checksum-verified.");
  return 1;
}

// folder + stem + ".msu1" + extension, from the ROM path; false when it would not fit.
static bool msu1_output_path(const char* rom_path, std::string* out) {
  const char* name = rom_path;
  for (const char* p = rom_path; *p; p++)
    if (*p == '/' || *p == '\\') name = p + 1;
  // The last dot splits the name: "roms/game.sfc" becomes "roms/game.msu1.sfc", and "roms/game"
  // becomes "roms/game.msu1".
  const char* dot = strrchr(name, '.');
  std::string folder(rom_path, size_t(name - rom_path));
  std::string stem = dot ? std::string(name, size_t(dot - name)) : std::string(name);
  *out = folder + stem + ".msu1" + (dot ? dot : "");
  // The suffix adds 5 characters, so a ROM path of up to 594 fits. The output string is filled
  // even on false, and the caller prints it.
  return out->size() <= kMsu1PathMax;
}

void launcher_model_apply_msu1_patch(LauncherModel* model) {
  if (!model || !model->msu1_patch_offer || !model->rom_set || !model->descriptor.msu1_patch_path || !model->descriptor.msu1_patch_path[0])
    return;
  uint8_t* rom = nullptr;
  uint8_t* patch = nullptr;
  size_t rom_size = 0, patch_size = 0;
  if (!lm_read_whole_file(model->rom_path, &rom, &rom_size) ||
      !lm_read_whole_file(model->descriptor.msu1_patch_path, &patch, &patch_size)) {
    free(rom);
    free(patch);
    return;
  }
  uint8_t* result = nullptr;
  size_t result_size = 0;
  // Calls the IPS applier directly, so a BPS patch is refused here, unlike in the prepare step.
  bool applied = ips_apply(rom, rom_size, patch, patch_size, &result, &result_size);
  free(rom);
  free(patch);
  if (!applied) {
    fprintf(stderr, "launcher: IPS patch failed (%s)\n", model->descriptor.msu1_patch_path);
    return;
  }
  std::string target;
  // A failure from here on leaves the offer and done flags as they were, so the request can be
  // repeated.
  if (!msu1_output_path(model->rom_path, &target)) {
    free(result);
    fprintf(stderr, "launcher: cannot write %s\n", target.c_str());
    return;
  }
  FilePublish publish;
  if (!FilePublishBegin(&publish, target.c_str())) {
    free(result);
    fprintf(stderr, "launcher: cannot write %s\n", target.c_str());
    return;
  }
  bool wrote = FilePublishWrite(&publish, result, result_size);
  free(result);
  if (!wrote) {
    FilePublishAbort(&publish);
    fprintf(stderr, "launcher: short write to %s\n", target.c_str());
    return;
  }
  if (!FilePublishCommit(&publish)) {
    fprintf(stderr, "launcher: cannot write %s\n", target.c_str());
    return;
  }
  fprintf(stderr, "launcher: wrote MSU-1 patched ROM: %s\n", target.c_str());
  model->msu1_patch_done = true;
  // Must follow the commit, since the target holds the new bytes only then.
  launcher_model_set_rom(model, target.c_str());
}

void launcher_model_skip_msu1_patch(LauncherModel* model) {
  if (!model || !model->msu1_patch_offer) return;
  // Withdrawing the offer makes a later apply return at its first check. The done flag is set
  // although nothing was written, so it means the offer was dealt with, not that a patched file
  // exists.
  model->msu1_patch_offer = false;
  model->msu1_patch_done = true;
}
