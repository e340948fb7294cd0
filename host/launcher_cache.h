// host/launcher_cache.h
//
// rom.cfg beside the executable: one line, the last ROM path the player chose. The launcher
// reads and writes the same file.
#pragma once
#include <cstddef>

// The file's path: beside the executable, or "rom.cfg" in the working directory when the
// executable's folder is unknown.
void ostraveil_rom_cache_path(char* out, size_t size);

// The remembered path (trailing carriage returns and newlines removed); false with an empty
// buffer when there is none.
bool ostraveil_rom_cache_read(char* buffer, size_t size);

// Remembers a path (null or empty: nothing is written) through the publish helper. An existing
// rom.cfg that cannot be read is left alone. True when written.
bool ostraveil_rom_cache_write(const char* path);
