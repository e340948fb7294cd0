// engine/program_module.cpp
//
// The registry of generated program modules. Modules register themselves during static
// construction; the runtime finds one by id, checks it against the loaded ROM and selects it,
// which installs its tables in the dispatcher. The registry holds at most 16 modules and never
// shrinks.
#include "engine/program_module.h"

#include <cstdio>
#include <cstring>

#include "engine/cpu_state.h"
#include "host/sha256.h"

// Holds the callers' pointers, not copies, so a registered module and its id string must stay
// alive as long as it is listed.
static const SnesProgramModule* s_modules[kSnesProgramModuleMax];
// Slots below this count are valid and in registration order. The constant initializer is in place
// before any dynamic construction, so modules in other source files can register in any order.
static uint32_t s_module_count = 0;
static const SnesProgramModule* s_active = nullptr;

// Returns 1 when the module is added and 0 when it is refused. For a repeated id the first
// registration wins, and that test precedes the capacity test, so a duplicate is reported as such
// even when the registry is full.
int snes_program_module_register(const SnesProgramModule* module) {
  if (!module || !module->id || !module->id[0]) {
    fprintf(stderr, "[program-module] refusing a module with no id\n");
    return 0;
  }
  for (uint32_t i = 0; i < s_module_count; i++) {
    if (strcmp(s_modules[i]->id, module->id) == 0) {
      fprintf(stderr,
              "[program-module] duplicate module id '%s' -- two generated trees claim the same "
              "identity; the second is ignored\n",
              module->id);
      return 0;
    }
  }
  if (s_module_count >= kSnesProgramModuleMax) {
    fprintf(stderr, "[program-module] registry full (%u); module '%s' dropped\n",
            kSnesProgramModuleMax, module->id);
    return 0;
  }
  s_modules[s_module_count++] = module;
  return 1;
}

uint32_t snes_program_module_count() { return s_module_count; }

const SnesProgramModule* snes_program_module_at(uint32_t index) {
  return index < s_module_count ? s_modules[index] : nullptr;
}

const SnesProgramModule* snes_program_module_find(const char* id) {
  if (!id) return nullptr;
  for (uint32_t i = 0; i < s_module_count; i++)
    if (strcmp(s_modules[i]->id, id) == 0) return s_modules[i];
  return nullptr;
}

int snes_program_module_rom_matches(const SnesProgramModule* module, const uint8_t* rom,
                                    uint32_t size) {
  if (!module || !rom || size == 0) return 0;
  // An expected size of 0 means any size is accepted and the digest alone decides. A wrong size is
  // rejected before the whole ROM is hashed.
  if (module->expected_rom_size != 0 && module->expected_rom_size != size) return 0;
  uint8_t digest[kSha256DigestSize];
  sha256_compute(rom, size, digest);
  return memcmp(digest, module->expected_rom_sha256, kSha256DigestSize) == 0;
}

// Does not check the ROM or the registration; the caller does that first. Null clears the
// dispatcher's tables.
void snes_program_module_select(const SnesProgramModule* module) {
  s_active = module;
  if (module) {
    cpu_select_program(module->dispatch, module->dispatch_count, module->guards,
                       module->guard_count);
  } else {
    cpu_select_program(nullptr, 0, nullptr, 0);
  }
}

const SnesProgramModule* snes_program_module_active() { return s_active; }

void snes_program_module_truncate_for_tests(uint32_t count) {
  if (count >= s_module_count) return;
  // With three modules and a count of 1, slots 1 and 2 are dropped. If one of them is active it is
  // deselected first, so the dispatcher does not keep the tables of an unlisted module.
  for (uint32_t i = count; i < s_module_count; i++)
    if (s_modules[i] == s_active) snes_program_module_select(nullptr);
  s_module_count = count;
}
