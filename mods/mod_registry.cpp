// mods/mod_registry.cpp
//
// Registration is refused rather than overwritten when an id already has another function, so a
// second plugin cannot take over a trusted id that a package relies on.
#include "mods/mod_registry.h"

#include "mods/mod_manifest.h"

namespace Ostraveil {

std::map<std::string, RegisteredPlugin>& registered_plugins() {
  static std::map<std::string, RegisteredPlugin> s_plugins;  // guarded first use
  return s_plugins;
}

const RegisteredPlugin* find_registered_plugin(const std::string& id) {
  auto& plugins = registered_plugins();
  auto found = plugins.find(id);
  return found == plugins.end() ? nullptr : &found->second;
}

}  // namespace Ostraveil

int snes_mod_register_activation_plugin(const char* id, void (*activate)()) {
  return mod_flat_call("snes_mod_register_activation_plugin", 0, [&]() -> int {
    if (!id || !activate || !Ostraveil::valid_id(id)) return 0;
    Ostraveil::RegisteredPlugin& entry = Ostraveil::registered_plugins()[id];
    if (entry.activate && entry.activate != activate) return 0;
    entry.activate = activate;
    return 1;
  });
}

int snes_mod_register_presentation_plugin(const char* id, void (*activate)()) {
  return mod_flat_call("snes_mod_register_presentation_plugin", 0, [&]() -> int {
    if (snes_mod_register_activation_plugin(id, activate) != 1) return 0;
    Ostraveil::registered_plugins()[id].presentation_only = true;
    return 1;
  });
}
