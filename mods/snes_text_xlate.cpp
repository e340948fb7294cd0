// mods/snes_text_xlate.cpp
//
// Translation is off until the text-translation runtime is built.
#include "mods/snes_text_xlate.h"

void snes_text_xlate_on_vram_write_c() {}
