// mods/mod_registry.h
//
// The trusted plugins of the executable and the per-run hooks they install. A plugin is code
// compiled into the program and registered under an id at start-up, never code loaded from a
// package; a package feature names the plugin ids it needs and validation resolves them here.
// Activation functions and reset callbacks add the frame callbacks, the APU-port write filters
// and the synthetic SRAM request of one run; activation clears those first, so every run rebuilds
// them. All of it lives outside the catalog object, so a re-initialisation of the catalog keeps it.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "mods/mod_model.h"

using ModCallbackFn = void (*)();
using ModApuWriteFn = int (*)(uint16_t address, uint8_t value);

// 1 when the plugin is registered under id with activate (again, or for the first time); 0 for a
// null argument, an id that breaks the id rule, or an id registered with another function.
int snes_mod_register_activation_plugin(const char* id, void (*activate)());
// The same, and the plugin only changes what the player sees or hears.
int snes_mod_register_presentation_plugin(const char* id, void (*activate)());

// Appended to their list in registration order; a function already listed stays listed once.
// 0 only for null.
int snes_mod_register_reset_callback(ModCallbackFn fn);
int snes_mod_register_frame_callback(ModCallbackFn fn);
int snes_mod_register_apu_write_callback(ModApuWriteFn fn);
// Battery SRAM for a cartridge without its own: a power of two from 1,024 to 131,072 bytes. 0 for
// any other size and when another size is requested already.
int snes_mod_request_synthetic_sram_c(uint32_t size);

namespace Ostraveil {

// Plugin id -> plugin, in id order.
std::map<std::string, RegisteredPlugin>& registered_plugins();
// Null when the id is not registered.
const RegisteredPlugin* find_registered_plugin(const std::string& id);

std::vector<ModCallbackFn>& reset_callbacks();
std::vector<ModCallbackFn>& frame_callbacks();
std::vector<ModApuWriteFn>& apu_write_callbacks();
uint32_t& synthetic_sram_size();

// Test seam: forgets every plugin, callback and request.
void registry_reset_for_tests();

}  // namespace Ostraveil
