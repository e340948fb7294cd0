// mods/mod_runtime.h
//
// The mod runtime's entry points for the console and the runtime library. The layers below call
// them only through the hooks that snes_mod_runtime_install_hooks_c registers.
#pragma once
#include <cstddef>
#include <cstdint>

// Registers the mod runtime's and the text translation's hooks with the console (VRAM writes,
// synthetic SRAM size), the engine (the APU port write filter) and the runtime (the frame tick).
// The host runs it once at start-up.
void snes_mod_runtime_install_hooks_c();

void snes_mod_runtime_frame_tick_c();
int snes_mod_runtime_filter_apu_write_c(uint16_t address, uint8_t value);
uint32_t snes_mod_runtime_synthetic_sram_size_c();
int snes_mod_runtime_feature_enabled_c(const char* package_id, const char* feature_id);
bool snes_mod_runtime_resource_path_c(const char* package_id, const char* feature_id,
                                      const char* resource_name, char* buffer, size_t size);

// Gives the content-variant registry the two queries above (feature enabled, resource path).
// The host runs it once at start-up.
void snes_mod_runtime_install_variant_queries_c();
