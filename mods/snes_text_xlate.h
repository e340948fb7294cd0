// mods/snes_text_xlate.h
//
// The text-translation runtime: one loaded translation table and, once per frame after the guest
// frame, an apply pass that writes the chosen language's text into ROM (after a load or a
// language change), work RAM (every pass) and VRAM (after the game wrote VRAM). Emulation thread
// only.
#pragma once
#include <cstdint>

// Loads a table; 1 loaded, 0 failed (the reason in snes_text_xlate_last_error_c). A null or empty
// language is "off".
int snes_text_xlate_init_c(const char* table_path, const char* language);
// Forgets the table; bytes already written stay where they are.
void snes_text_xlate_shutdown_c();
// Null or empty: "off". ROM and VRAM are examined again at the next pass.
void snes_text_xlate_set_language_c(const char* language);
// The language in force ("off" without an active table), cut to size - 1 bytes.
void snes_text_xlate_identity_c(char* buffer, int32_t size);
const char* snes_text_xlate_last_error_c();
// Called by the PPU after every VRAM data-port byte write.
void snes_text_xlate_on_vram_write_c();
// The apply pass.
void snes_text_xlate_on_frame_c();
// The status report as one JSON object ("stats", the default); the length of the whole text.
int32_t snes_text_xlate_debug_json_c(const char* command, char* buffer, int32_t size);
