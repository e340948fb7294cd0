// mods/mod_registry.h
//
// The trusted plugins of the executable: code compiled into the program and registered under an
// id at start-up, never code loaded from a package. A package feature names the plugin ids it
// needs; validation resolves them here. The registry lives outside the catalog object, so a
// re-initialisation of the catalog keeps it.
#pragma once
#include <map>
#include <string>

#include "mods/mod_model.h"

// 1 when the plugin is registered under id with activate (again, or for the first time); 0 for a
// null argument, an id that breaks the id rule, or an id registered with another function.
int snes_mod_register_activation_plugin(const char* id, void (*activate)());
// The same, and the plugin only changes what the player sees or hears.
int snes_mod_register_presentation_plugin(const char* id, void (*activate)());

namespace Ostraveil {

// Plugin id -> plugin, in id order.
std::map<std::string, RegisteredPlugin>& registered_plugins();
// Null when the id is not registered.
const RegisteredPlugin* find_registered_plugin(const std::string& id);

}  // namespace Ostraveil
