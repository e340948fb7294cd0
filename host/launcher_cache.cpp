// host/launcher_cache.cpp
//
// rom.cfg is read without blocking and only as a regular file, so that a pipe or a folder of
// that name cannot stall start-up, and it is never replaced when it is there but unreadable.
#include "host/launcher_cache.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/file_publish.h"
#include "host/host_paths.h"
#include "host/util.h"

void ostraveil_rom_cache_path(char* out, size_t size) {
  if (!ostraveil_exe_dir_path("rom.cfg", out, size)) snprintf(out, size, "rom.cfg");
}

// A rom.cfg far beyond one path is not one.
static constexpr size_t kRomCacheMaxBytes = 64 * 1024;

// -1 when something is there that cannot be read, 0 when there is no file, 1 with its first
// line (at most limit characters, the newline kept).
static int read_first_line(const char* path, std::string* line, size_t limit) {
  line->clear();
  uint8_t* data = nullptr;
  size_t length = 0;
  FileReadResult result = ReadFileIfPresent(path, &data, &length, kRomCacheMaxBytes);
  if (result == kFileMissing) return 0;
  if (result != kFileRead) return -1;
  const char* text = reinterpret_cast<const char*>(data);
  size_t end = 0;
  while (end < length && end < limit && text[end] != '\n') end++;
  if (end < length && end < limit) end++;  // the newline itself
  line->assign(text, end);
  free(data);
  return 1;
}

bool ostraveil_rom_cache_read(char* buffer, size_t size) {
  if (!buffer || size == 0) return false;
  buffer[0] = 0;
  char path[1100];
  ostraveil_rom_cache_path(path, sizeof(path));
  std::string line;
  if (read_first_line(path, &line, size - 1) <= 0) return false;
  size_t newline = line.find('\n');
  if (newline != std::string::npos) line.resize(newline + 1);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  // A NUL inside the file ends the path there.
  line.resize(strnlen(line.c_str(), line.size()));
  memcpy(buffer, line.c_str(), line.size() + 1);
  return buffer[0] != 0;
}

bool ostraveil_rom_cache_write(const char* rom_path) {
  if (!rom_path || !rom_path[0]) return false;
  // A path with a line break would not survive as one line: said, not silently dropped.
  if (strchr(rom_path, '\n') || strchr(rom_path, '\r')) {
    fprintf(stderr, "[Launcher] the ROM's path holds a line break, which rom.cfg's one line cannot keep; it plays but "
                    "is not remembered: %s\n", rom_path);
    return false;
  }
  char path[1100];
  ostraveil_rom_cache_path(path, sizeof(path));
  uint8_t* existing = nullptr;
  FileReadResult state = ReadFileIfPresent(path, &existing, nullptr, kRomCacheMaxBytes);
  free(existing);
  if (state != kFileMissing && state != kFileRead) {
    fprintf(stderr, "[Launcher] %s exists but cannot be read; not replacing it\n", path);
    return false;
  }
  std::string text = std::string(rom_path) + "\n";
  return FilePublishWhole(path, text.data(), text.size());
}
