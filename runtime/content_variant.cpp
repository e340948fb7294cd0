// runtime/content_variant.cpp
//
// The registry of content variants. Builtin variants are the title's own and always usable;
// declared ones come from mod packages, which the mod runtime clears and declares again each
// time it publishes a selection, so nothing here may keep a pointer to a declared entry across
// that (entries move when the registry closes its gaps).
//
// Everything a package declares is outside input. Its save key becomes a folder name, so only
// plain names are accepted (no separators, no "..", no leading dot); its ROM resource and patch
// are read as files and checked against the digests it declares; the patch goes through the
// size-limited applier. A variant that fails any check stays registered but unusable, with the
// reason in `status` for the selector and the launcher to show.
//
// The save root before the first prepare is the base of every later root, so switching back and
// forth between variants never nests their folders.
#include "runtime/content_variant.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/common_cpu_infra.h"
#include "engine/program_module.h"
#include "host/file_publish.h"
#include "host/sha256.h"
#include "host/util.h"
#include "runtime/rom_patch.h"
#include "runtime/rtl_machine.h"
#include "runtime/save_slots.h"

namespace {

struct Binding {
  char module[64];
  const RtlGameInfo* info;
};

constexpr size_t kSelectionFileMax = 4096;

SnesVariant s_variants[kSnesVariantMax];
uint32_t s_count = 0;
SnesVariant* s_active = nullptr;
int s_active_profile = 1;
Binding s_bound[kSnesVariantBindingMax];
uint32_t s_bound_count = 0;
char s_base_root[kSaveRootCapacity] = "";
SnesVariantModQueries s_mod = {};

// Copies text into a fixed field, cut to fit; null counts as empty.
void copy_text(char* dst, size_t capacity, const char* src) {
  snprintf(dst, capacity, "%s", src ? src : "");
}

template <size_t N>
void terminate(char (&field)[N]) {
  field[N - 1] = 0;
}

int clamp_profile(int profile) {
  return profile < 1 ? 1 : profile > kSnesVariantProfileMax ? kSnesVariantProfileMax : profile;
}

const char* base_or_default(const char* base) { return base && *base ? base : kRtlDefaultSaveRoot; }

// Creates every folder along a path: each prefix that ends before a separator, then the path.
// Errors (a folder that already exists among them) are left to the use of the folder to show.
void make_folders(const char* path) {
  char partial[1024];
  const size_t length = strlen(path);
  if (length >= sizeof(partial)) return;
  for (size_t i = 1; i < length; i++) {
    if (path[i] != '/' && path[i] != '\\') continue;
    memcpy(partial, path, i);
    partial[i] = 0;
    mkdir(partial, 0777);
  }
  mkdir(path, 0777);
}

void set_status(SnesVariant* entry, const char* text) {
  copy_text(entry->status, sizeof(entry->status), text);
}

bool fail(SnesVariant* entry, const char* format, const char* arg = nullptr) {
  snprintf(entry->status, sizeof(entry->status), format, arg);
  entry->usable = 0;
  return false;
}

bool feature_enabled(const SnesVariant* entry) {
  return s_mod.feature_enabled && s_mod.feature_enabled(entry->package, entry->feature) != 0;
}

bool resource_path(const SnesVariant* entry, char* buffer, size_t size) {
  buffer[0] = 0;
  if (!s_mod.resource_path) return false;
  if (!s_mod.resource_path(entry->package, entry->feature, entry->resource, buffer, size))
    return false;
  buffer[size - 1] = 0;
  return buffer[0] != 0;
}

bool digest_equals(const uint8_t* data, size_t size, const uint8_t* expected) {
  uint8_t digest[kSha256DigestSize];
  sha256_compute(data, size, digest);
  return memcmp(digest, expected, kSha256DigestSize) == 0;
}

// The usability check of a declared entry. On success, and when image is given, the built
// image is handed over (the caller frees it); otherwise it is freed here.
bool check_declared(SnesVariant* entry, const uint8_t* rom, size_t size, uint8_t** image,
                    size_t* image_size) {
  entry->program = snes_program_module_find(entry->module);
  if (!snes_variant_save_key_safe(entry->save_key))
    return fail(entry, "save key is not a plain folder name");
  if (!feature_enabled(entry)) return fail(entry, "enable it in Mods");
  if (!entry->program) return fail(entry, "module '%s' is not part of this build", entry->module);

  // The source ROM: a package resource read whole (without a copier header), or the launched ROM.
  uint8_t* file = nullptr;
  const uint8_t* source = rom;
  size_t source_size = rom ? size : 0;
  if (entry->resource[0]) {
    char path[1024];
    if (!resource_path(entry, path, sizeof(path)))
      return fail(entry, "select the required ROM in Mods");
    size_t length = 0;
    file = ReadWholeFile(path, &length);
    if (!file) return fail(entry, "ROM file not found");
    source = file;
    source_size = length;
    if (length % 1024 == 512) {
      source += 512;
      source_size -= 512;
    }
  }
  bool ok = true;
  uint8_t* built = nullptr;
  size_t built_size = 0;
  if (!source || source_size == 0) {
    ok = fail(entry, "no source ROM");
  } else if (entry->has_source_sha256 &&
             !digest_equals(source, source_size, entry->source_sha256)) {
    ok = fail(entry, "ROM does not match the required image");
  } else if (entry->patch_path[0]) {
    size_t patch_size = 0;
    uint8_t* patch = ReadWholeFile(entry->patch_path, &patch_size);
    if (!patch) {
      ok = fail(entry, "patch file missing");
    } else {
      const int code = snes_rom_patch_apply(source, source_size, patch, patch_size,
                                            kSnesVariantSourceLimit, &built, &built_size);
      free(patch);
      if (code != kRomPatchOk) {
        ok = fail(entry, "%s", snes_rom_patch_status_text(code));
      } else if (entry->has_patched_sha256 &&
                 !digest_equals(built, built_size, entry->patched_sha256)) {
        ok = fail(entry, "patched ROM does not match its declared digest");
      }
    }
  } else {
    built = static_cast<uint8_t*>(malloc(source_size));
    if (!built) {
      ok = fail(entry, "out of memory");
    } else {
      memcpy(built, source, source_size);
      built_size = source_size;
    }
  }
  free(file);
  if (ok && (built_size > UINT32_MAX ||
             !snes_program_module_rom_matches(entry->program, built, uint32_t(built_size)))) {
    ok = fail(entry, "image does not match module '%s'", entry->module);
  }
  if (!ok) {
    free(built);
    return false;
  }
  entry->status[0] = 0;
  if (image) {
    *image = built;
    *image_size = built_size;
  } else {
    free(built);
  }
  return true;
}

// The index of the entry in the registry, or -1.
int index_of(const SnesVariant* entry) {
  if (!entry) return -1;
  for (uint32_t i = 0; i < s_count; i++)
    if (&s_variants[i] == entry) return int(i);
  return -1;
}

bool append_slot(const char* id, SnesVariant** out) {
  if (s_count >= kSnesVariantMax) {
    fprintf(stderr, "[variant] registry full (%u); '%s' dropped\n", kSnesVariantMax, id);
    return false;
  }
  *out = &s_variants[s_count++];
  return true;
}

// Whether the entry's module is the one selected and its root the current save root: only such
// an entry may be reported as active without having been prepared.
bool in_effect(const SnesVariant* entry) {
  if (snes_program_module_find(entry->module) != snes_program_module_active()) return false;
  char root[kSaveRootCapacity];
  const char* base = s_base_root[0] ? s_base_root : RtlSaveRoot();
  return snes_variant_save_root(entry, s_active_profile, base, root, sizeof(root)) &&
         strcmp(root, RtlSaveRoot()) == 0;
}

}  // namespace

void snes_variant_set_mod_queries(const SnesVariantModQueries* queries) {
  s_mod = queries ? *queries : SnesVariantModQueries{};
}

SnesVariant* snes_variant_register_builtin(const char* id, const char* display_name,
                                           const char* module, const char* group, int32_t order,
                                           int32_t selector_enabled, uint32_t watch_address,
                                           uint32_t watch_value) {
  if (!id || !*id) return nullptr;
  if (snes_variant_find(id)) {
    fprintf(stderr, "[variant] duplicate builtin id '%s'\n", id);
    return nullptr;
  }
  SnesVariant* entry = nullptr;
  if (!append_slot(id, &entry)) return nullptr;
  memset(entry, 0, sizeof(*entry));
  copy_text(entry->id, sizeof(entry->id), id);
  copy_text(entry->display_name, sizeof(entry->display_name),
            display_name && *display_name ? display_name : id);
  copy_text(entry->module, sizeof(entry->module), module && *module ? module : "main");
  copy_text(entry->save_key, sizeof(entry->save_key), id);
  copy_text(entry->group, sizeof(entry->group), group && *group ? group : "default");
  entry->order = order;
  entry->selector_enabled = selector_enabled;
  entry->watch_address = watch_address;
  entry->watch_value = uint8_t(watch_value);
  entry->builtin = 1;
  entry->usable = 1;
  if (!s_active) s_active = entry;
  return entry;
}

SnesVariant* snes_variant_register_declared(const SnesVariant* declaration) {
  if (!declaration || !declaration->id[0]) return nullptr;
  // The id must be terminated inside its field before it can be compared with anything.
  char id[sizeof(declaration->id)];
  memcpy(id, declaration->id, sizeof(id));
  terminate(id);
  SnesVariant* entry = snes_variant_find(id);
  if (entry && entry->builtin) {
    fprintf(stderr,
            "[variant] package variant '%s' collides with the title's builtin variant; ignored\n",
            id);
    return nullptr;
  }
  if (!entry && !append_slot(id, &entry)) return nullptr;
  SnesVariant copy;  // the declaration may be an entry of the registry itself
  memcpy(&copy, declaration, sizeof(copy));
  // A save key that fills its whole field has no terminator: too long, so it is emptied below,
  // which keeps it refused (an empty key is not a folder name either).
  const bool key_fits = memchr(copy.save_key, 0, sizeof(copy.save_key)) != nullptr;
  memset(entry, 0, sizeof(*entry));
  memcpy(entry, &copy, offsetof(SnesVariant, builtin));
  terminate(entry->id);
  terminate(entry->display_name);
  terminate(entry->module);
  terminate(entry->save_key);
  terminate(entry->group);
  terminate(entry->package);
  terminate(entry->feature);
  terminate(entry->resource);
  terminate(entry->patch_path);
  if (!entry->display_name[0])
    copy_text(entry->display_name, sizeof(entry->display_name), entry->id);
  if (!key_fits) {
    entry->save_key[0] = 0;
  } else if (!entry->save_key[0]) {
    copy_text(entry->save_key, sizeof(entry->save_key), entry->id);
  }
  if (!entry->group[0]) copy_text(entry->group, sizeof(entry->group), "default");
  if (entry->boot.count > 8) entry->boot.count = 8;
  entry->builtin = 0;
  entry->usable = 0;
  entry->program = nullptr;
  set_status(entry, snes_variant_save_key_safe(entry->save_key)
                        ? "not yet checked"
                        : "save key is not a plain folder name");
  return entry;
}

void snes_variant_clear_declared() {
  const int active_index = index_of(s_active);
  const bool active_stays = s_active && s_active->builtin;
  char removed_id[64] = "";
  if (s_active && !active_stays) copy_text(removed_id, sizeof(removed_id), s_active->id);

  uint32_t kept = 0;
  SnesVariant* new_active = nullptr;
  for (uint32_t i = 0; i < s_count; i++) {
    if (!s_variants[i].builtin) continue;
    if (kept != i) s_variants[kept] = s_variants[i];
    if (active_stays && int(i) == active_index) new_active = &s_variants[kept];
    kept++;
  }
  for (uint32_t i = kept; i < s_count; i++) memset(&s_variants[i], 0, sizeof(s_variants[i]));
  s_count = kept;

  if (active_stays || !s_active) {
    s_active = new_active;
    return;
  }
  // The active variant is gone, but its module and save root are still in effect: a remaining
  // entry counts as active only when the same module and root are its own.
  s_active = s_count > 0 && in_effect(&s_variants[0]) ? &s_variants[0] : nullptr;
  if (!s_active) {
    fprintf(stderr, "[variant] active variant '%s' is no longer declared; none is active\n",
            removed_id);
  }
}

uint32_t snes_variant_count() { return s_count; }

SnesVariant* snes_variant_at(uint32_t index) {
  return index < s_count ? &s_variants[index] : nullptr;
}

SnesVariant* snes_variant_find(const char* id) {
  if (!id) return nullptr;
  for (uint32_t i = 0; i < s_count; i++)
    if (strcmp(s_variants[i].id, id) == 0) return &s_variants[i];
  return nullptr;
}

SnesVariant* snes_variant_active() { return s_active; }

int snes_variant_active_profile() { return s_active_profile; }

void snes_variant_bind_game_info(const char* module_id, const RtlGameInfo* info) {
  if (!module_id || !*module_id) return;
  for (uint32_t i = 0; i < s_bound_count; i++) {
    if (strcmp(s_bound[i].module, module_id) == 0) {
      s_bound[i].info = info;
      return;
    }
  }
  if (s_bound_count >= kSnesVariantBindingMax) {
    fprintf(stderr, "[variant] game record table full (%u); module '%s' not bound\n",
            kSnesVariantBindingMax, module_id);
    return;
  }
  copy_text(s_bound[s_bound_count].module, sizeof(s_bound[0].module), module_id);
  s_bound[s_bound_count].info = info;
  s_bound_count++;
}

const RtlGameInfo* snes_variant_game_info_for(const SnesVariant* entry) {
  if (!entry) return nullptr;
  for (uint32_t i = 0; i < s_bound_count; i++)
    if (strcmp(s_bound[i].module, entry->module) == 0 && s_bound[i].info) return s_bound[i].info;
  return snes_generic_frame_driver_game_info(entry->id);
}

void snes_variant_refresh(const uint8_t* rom, size_t size) {
  for (uint32_t i = 0; i < s_count; i++) {
    SnesVariant* entry = &s_variants[i];
    if (entry->builtin) {
      entry->program = snes_program_module_find(entry->module);
      entry->status[0] = 0;
      continue;
    }
    entry->usable = check_declared(entry, rom, size, nullptr, nullptr) ? 1 : 0;
  }
}

bool snes_variant_save_key_safe(const char* key) {
  if (!key || !*key || key[0] == '.') return false;
  const size_t length = strnlen(key, 64);
  if (length > 63) return false;
  if (strstr(key, "..")) return false;
  for (size_t i = 0; i < length; i++) {
    const char c = key[i];
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '_' || c == '-';
    if (!plain) return false;
  }
  return true;
}

bool snes_variant_save_root(const SnesVariant* entry, int profile, const char* base, char* buffer,
                            size_t size) {
  if (!buffer || size == 0) return false;
  buffer[0] = 0;
  base = base_or_default(base);
  int written;
  if (!entry || (entry->builtin && profile < 2)) {
    written = snprintf(buffer, size, "%s", base);
  } else {
    if (!entry->builtin && !snes_variant_save_key_safe(entry->save_key)) return false;
    written =
        snprintf(buffer, size, "%s/variants/%s/p%d", base, entry->save_key, clamp_profile(profile));
  }
  if (written < 0 || size_t(written) >= size) {
    buffer[0] = 0;
    return false;
  }
  return true;
}

bool snes_variant_store_last_selection(const char* base, const SnesVariant* entry, int profile) {
  base = base_or_default(base);
  char folder[1024], path[1100], text[96];
  if (size_t(snprintf(folder, sizeof(folder), "%s/variants", base)) >= sizeof(folder)) return false;
  make_folders(folder);
  snprintf(path, sizeof(path), "%s/last-selection.txt", folder);
  const int length = snprintf(text, sizeof(text), "%s\n%d\n", entry ? entry->id : "", profile);
  if (!FilePublishWhole(path, text, size_t(length))) {
    fprintf(stderr, "[variant] cannot write %s: %s\n", path, strerror(errno));
    return false;
  }
  return true;
}

bool snes_variant_load_last_selection(const char* base, char* id, size_t id_size, int* profile) {
  base = base_or_default(base);
  char path[1100];
  if (size_t(snprintf(path, sizeof(path), "%s/variants/last-selection.txt", base)) >= sizeof(path))
    return false;
  uint8_t* data = nullptr;
  size_t length = 0;
  if (ReadFileIfPresent(path, &data, &length, kSelectionFileMax) != kFileRead) return false;
  char* text = reinterpret_cast<char*>(data);

  // Line 1, at most 127 characters, without its line end.
  char* line2 = strchr(text, '\n');
  if (line2) *line2++ = 0;
  char first[128];
  copy_text(first, sizeof(first), text);
  size_t first_length = strlen(first);
  while (first_length > 0 && (first[first_length - 1] == '\r' || first[first_length - 1] == '\n'))
    first[--first_length] = 0;
  if (first_length == 0) {
    free(data);
    return false;
  }
  if (id && id_size) copy_text(id, id_size, first);
  const int stored = line2 ? atoi(line2) : 0;
  if (profile) *profile = stored >= 1 && stored <= kSnesVariantProfileMax ? stored : 1;
  free(data);
  // A cut copy could name another registered variant; only the whole id counts.
  return id && id_size > first_length && snes_variant_find(first) != nullptr;
}

bool snes_variant_prepare(const char* id, int profile, const uint8_t* rom, size_t size,
                          const uint8_t** image, size_t* image_size, int* owned, char* message,
                          size_t message_size) {
  auto say = [&](const char* text) {
    if (message && message_size) copy_text(message, message_size, text);
    return false;
  };
  if (message && message_size) message[0] = 0;
  if (!id || !image || !image_size || !owned) return say("invalid variant request");
  SnesVariant* entry = snes_variant_find(id);
  if (!entry) return say("unknown variant");

  // The root is worked out first: a root that cannot be built must not leave the module and
  // game record switched behind it.
  if (!s_base_root[0]) copy_text(s_base_root, sizeof(s_base_root), RtlSaveRoot());
  profile = clamp_profile(profile);
  char root[kSaveRootCapacity];
  if (!snes_variant_save_root(entry, profile, s_base_root, root, sizeof(root))) {
    if (!entry->builtin && !snes_variant_save_key_safe(entry->save_key)) {
      entry->usable = 0;
      set_status(entry, "save key is not a plain folder name");
      return say(entry->status);
    }
    return say("save folder path is too long");
  }

  const uint8_t* result = nullptr;
  size_t result_size = 0;
  int result_owned = 0;
  if (entry->builtin) {
    entry->program = snes_program_module_find(entry->module);
    if (!rom || size == 0) return say("no launched ROM");
    result = rom;
    result_size = size;
  } else {
    uint8_t* built = nullptr;
    if (!check_declared(entry, rom, size, &built, &result_size)) {
      entry->usable = 0;
      return say(entry->status);
    }
    result = built;
    result_owned = 1;
  }
  entry->usable = 1;

  snes_program_module_select(entry->program);
  snes_generic_frame_driver_set_boot_policy(entry->builtin ? nullptr : &entry->boot);
  snes_generic_frame_driver_reset();
  const RtlGameInfo* info = snes_variant_game_info_for(entry);
  RtlRegisterGame(info);
  if (info && info->session_reset) info->session_reset();

  make_folders(root);
  RtlSetSaveRoot(root);
  RtlEnsureSaveDir();

  s_active = entry;
  s_active_profile = profile;
  snes_variant_store_last_selection(s_base_root, entry, profile);

  fprintf(stderr, "[variant] active '%s' (module %s) profile %d saves=%s\n", entry->id,
          entry->program ? entry->program->id : "default", profile, root);
  *image = result;
  *image_size = result_size;
  *owned = result_owned;
  return true;
}

void snes_variant_reset_for_tests() {
  memset(s_variants, 0, sizeof(s_variants));
  s_count = 0;
  s_active = nullptr;
  s_active_profile = 1;
  memset(s_bound, 0, sizeof(s_bound));
  s_bound_count = 0;
  s_base_root[0] = 0;
  s_mod = {};
}
