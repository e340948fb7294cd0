// mods/mod_runtime.h
//
// The mod runtime's entry points for the console, the engine, the runtime library and the
// game: the per-run hooks of the trusted plugins (activation, the frame tick, the APU-port write
// filter, the synthetic SRAM size) and the three queries game-side code asks about the current
// selection. The layers below call them only through the hooks that
// snes_mod_runtime_install_hooks_c registers.
#pragma once
#include <cstddef>
#include <cstdint>

// Registers the mod runtime's and the text translation's hooks with the console (VRAM writes,
// synthetic SRAM size), the engine (the APU port write filter) and the runtime (the frame tick).
// The host runs it once at start-up.
void snes_mod_runtime_install_hooks_c();

// Once the console is built: clears the frame and write callbacks and the SRAM request, runs the
// reset callbacks, then activates the committed plugins in id order. Nothing before a successful
// initialisation.
void snes_mod_runtime_activate_plugins_c();

// Every frame callback in registration order; an exception ends this frame's walk only.
void snes_mod_runtime_frame_tick_c();
// 1 when a write callback took the write to an APU port (the APU never sees it), else 0.
int snes_mod_runtime_filter_apu_write_c(uint16_t address, uint8_t value);
// The synthetic SRAM size a plugin asked for, 0 when none.
uint32_t snes_mod_runtime_synthetic_sram_size_c();

// The queries answer for the current selection (the selected version of the package, the
// feature's effective state, shared resource paths); 0 for a null argument, a zero size and
// before initialisation.
int snes_mod_runtime_feature_enabled_c(const char* package_id, const char* feature_id);
// The option's stored value, else its default, cut to size - 1 bytes (1 also when cut).
int snes_mod_runtime_feature_option_value_c(const char* package_id, const char* feature_id,
                                            const char* option_id, char* buffer, size_t size);
// The chosen path when it fits whole with its NUL; otherwise false and the empty text.
bool snes_mod_runtime_resource_path_c(const char* package_id, const char* feature_id,
                                      const char* resource_name, char* buffer, size_t size);

// Gives the content-variant registry the two queries above (feature enabled, resource path).
// The host runs it once at start-up.
void snes_mod_runtime_install_variant_queries_c();

namespace Ostraveil {
void mod_runtime_activate_plugins();
}  // namespace Ostraveil
