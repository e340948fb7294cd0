// mods/mod_registry.cpp
//
// Registration is refused rather than overwritten when an id already has another function, so a
// second plugin cannot take over a trusted id that a package relies on. The lists are built on
// first use (guarded), so code that registers during static construction finds them ready.
#include "mods/mod_registry.h"

#include <algorithm>

#include "mods/mod_manifest.h"

namespace Ostraveil {

std::map<std::string, RegisteredPlugin>& registered_plugins() {
  static std::map<std::string, RegisteredPlugin> s_plugins;
  return s_plugins;
}

// The pointer leads into the map, whose entries do not move when others are added, so it holds
// until registry_reset_for_tests clears the map.
const RegisteredPlugin* find_registered_plugin(const std::string& id) {
  auto& plugins = registered_plugins();
  auto found = plugins.find(id);
  return found == plugins.end() ? nullptr : &found->second;
}

std::vector<ModCallbackFn>& reset_callbacks() {
  static std::vector<ModCallbackFn> s_list;
  return s_list;
}

// Registering may move the vector's storage, so code that runs callbacks must walk by index or
// over a copy, not with iterators.
std::vector<ModCallbackFn>& frame_callbacks() {
  static std::vector<ModCallbackFn> s_list;
  return s_list;
}

std::vector<ModApuWriteFn>& apu_write_callbacks() {
  static std::vector<ModApuWriteFn> s_list;
  return s_list;
}

// 0 means that no size is requested. The reference lets activation clear the request before each
// run.
uint32_t& synthetic_sram_size() {
  static uint32_t s_size = 0;
  return s_size;
}

void registry_reset_for_tests() {
  registered_plugins().clear();
  reset_callbacks().clear();
  frame_callbacks().clear();
  apu_write_callbacks().clear();
  synthetic_sram_size() = 0;
}

namespace {

template <typename Fn>
int add_once(std::vector<Fn>& list, Fn fn) {
  if (!fn) return 0;
  // A repeated function is not added again but still gets 1: registering f twice answers 1 both
  // times and leaves one entry.
  if (std::find(list.begin(), list.end(), fn) == list.end()) list.push_back(fn);
  return 1;
}

}  // namespace

}  // namespace Ostraveil

int snes_mod_register_activation_plugin(const char* id, void (*activate)()) {
  return mod_flat_call("snes_mod_register_activation_plugin", 0, [&]() -> int {
    if (!id || !activate || !Ostraveil::valid_id(id)) return 0;
    // Indexing creates the entry, so the id must have passed its check before this line.
    Ostraveil::RegisteredPlugin& entry = Ostraveil::registered_plugins()[id];
    // After "p" is registered with f, f again answers 1, while g answers 0 and f stays.
    if (entry.activate && entry.activate != activate) return 0;
    entry.activate = activate;
    return 1;
  });
}

int snes_mod_register_presentation_plugin(const char* id, void (*activate)()) {
  return mod_flat_call("snes_mod_register_presentation_plugin", 0, [&]() -> int {
    if (snes_mod_register_activation_plugin(id, activate) != 1) return 0;
    // Set only after the registration succeeded, so a refused call cannot mark another plugin's
    // entry.
    Ostraveil::registered_plugins()[id].presentation_only = true;
    return 1;
  });
}

int snes_mod_register_reset_callback(ModCallbackFn fn) {
  return mod_flat_call("snes_mod_register_reset_callback", 0,
                       [&]() { return Ostraveil::add_once(Ostraveil::reset_callbacks(), fn); });
}

int snes_mod_register_frame_callback(ModCallbackFn fn) {
  return mod_flat_call("snes_mod_register_frame_callback", 0,
                       [&]() { return Ostraveil::add_once(Ostraveil::frame_callbacks(), fn); });
}

int snes_mod_register_apu_write_callback(ModApuWriteFn fn) {
  return mod_flat_call("snes_mod_register_apu_write_callback", 0,
                       [&]() { return Ostraveil::add_once(Ostraveil::apu_write_callbacks(), fn); });
}

int snes_mod_request_synthetic_sram_c(uint32_t size) {
  // A power of two shares no bit with the number below it: 8192 & 8191 is 0 and passes, 3072 &
  // 3071 is 2048 and is refused.
  if (size < 1024 || size > 131072 || (size & (size - 1)) != 0) return 0;
  uint32_t& stored = Ostraveil::synthetic_sram_size();
  // Several plugins may ask for the same size; the first size stands until it is cleared.
  if (stored != 0 && stored != size) return 0;
  stored = size;
  return 1;
}
