// mods/snes_text_xlate.h
//
// The text-translation runtime's entry points for the console.
#pragma once

// Called by the PPU after every VRAM data-port byte write.
void snes_text_xlate_on_vram_write_c();
