// runtime/content_variant.h
//
// Content variants: other programs that run on this runtime from the player's ROM, either the
// title's own alternatives (builtin) or variants that mod packages declare. Each names the
// program module it needs and, for declared ones, where its source ROM comes from, a patch that
// turns that into the variant's image, the digests both must have and a boot policy for the
// generic frame driver. The registry checks whether each variant can be used with the player's
// files and prepares a chosen one: builds its image, selects its module and game record, and
// moves the save root into a folder of its own per profile. Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/generic_frame_driver.h"

struct RtlGameInfo;
struct SnesProgramModule;

constexpr uint32_t kSnesVariantMax = 32;
constexpr uint32_t kSnesVariantBindingMax = 16;
constexpr int kSnesVariantProfileMax = 3;
constexpr size_t kSnesVariantSourceLimit = 16777216;  // bytes of a patched image

// One registry entry. The fields up to and including `boot` are the declaration a mod package
// supplies; the rest belongs to the registry.
struct SnesVariant {
  char id[64];            // unique key
  char display_name[64];  // the id when empty
  char module[64];        // program module id; builtin default "main"
  char save_key[64];      // folder under "variants"; the id when empty
  char group[64];         // variants of one group are browsed together; "default" when empty
  int32_t order;          // position within the group
  int32_t selector_enabled;
  uint32_t watch_address;  // WRAM offset up to $1FFFF: the selector shows while that byte ...
  uint8_t watch_value;     // ... holds this value
  char package[64];        // the mod package and feature that declare the variant
  char feature[64];
  char resource[64];  // package resource with the source ROM; empty = the launched ROM
  uint8_t source_sha256[32];
  uint32_t has_source_sha256;
  char patch_path[1024];  // IPS or BPS patch applied to the source; empty = none
  uint8_t patched_sha256[32];
  uint32_t has_patched_sha256;
  FrameDriverBootPolicy boot;
  uint32_t builtin;
  uint32_t usable;
  char status[160];  // why the variant cannot be used, or empty
  const SnesProgramModule* program;
};

// What the registry asks of the mod runtime. The mod runtime installs its answers at start-up;
// until then, and after a null, no feature is enabled and no resource is selected.
struct SnesVariantModQueries {
  int (*feature_enabled)(const char* package_id, const char* feature_id);
  bool (*resource_path)(const char* package_id, const char* feature_id, const char* resource_name,
                        char* buffer, size_t size);
};
void snes_variant_set_mod_queries(const SnesVariantModQueries* queries);

SnesVariant* snes_variant_register_builtin(const char* id, const char* display_name,
                                           const char* module, const char* group, int32_t order,
                                           int32_t selector_enabled, uint32_t watch_address,
                                           uint32_t watch_value);
SnesVariant* snes_variant_register_declared(const SnesVariant* declaration);
void snes_variant_clear_declared();

uint32_t snes_variant_count();
SnesVariant* snes_variant_at(uint32_t index);  // null beyond the count
SnesVariant* snes_variant_find(const char* id);
// The prepared variant (or the first builtin before any prepare); null when none is in effect.
SnesVariant* snes_variant_active();
int snes_variant_active_profile();

// Binds a game record to a module id (replacing an existing binding; at most 16).
void snes_variant_bind_game_info(const char* module_id, const RtlGameInfo* info);
// The record bound to the entry's module, else the generic frame driver's named after the entry;
// null for a null entry.
const RtlGameInfo* snes_variant_game_info_for(const SnesVariant* entry);

// Checks every entry again against the player's ROM and files.
void snes_variant_refresh(const uint8_t* rom, size_t size);

// A save key names a folder of its own under "variants": 1 to 63 of A-Z, a-z, 0-9, '.', '_' and
// '-', without "..", not starting with a dot. A declared variant with any other key is unusable.
bool snes_variant_save_key_safe(const char* key);

// The save root of an entry and profile: the base ("saves" when null or empty) for no entry or a
// builtin entry below profile 2, else "<base>/variants/<save key>/p<profile>" (profile clamped to
// 1..3). False, with an empty buffer, for a declared entry whose save key is not safe or a root
// that does not fit.
bool snes_variant_save_root(const SnesVariant* entry, int profile, const char* base, char* buffer,
                            size_t size);

// "<base>/variants/last-selection.txt": line 1 the variant id, line 2 the profile.
bool snes_variant_load_last_selection(const char* base, char* id, size_t id_size, int* profile);
bool snes_variant_store_last_selection(const char* base, const SnesVariant* entry, int profile);

// Prepares a variant. On success *image is the image to load (*owned 1: the caller frees it;
// 0: it is the launched ROM itself). On failure the message says why and nothing is switched.
bool snes_variant_prepare(const char* id, int profile, const uint8_t* rom, size_t size,
                          const uint8_t** image, size_t* image_size, int* owned, char* message,
                          size_t message_size);

// Forgets every entry, binding, the active variant and the base root (tests only).
void snes_variant_reset_for_tests();
