// launcher/binds/launcher_binds_text.cpp
//
// The binding stores read small text files written by people as often as by programs, so the
// readers are forgiving (SDL's key names or short spellings, any line ending) and the writers
// strict: one spelling, LF line ends, and never a rewrite of a file that could not be read.
#include "launcher/binds/launcher_binds_text.h"

#include <SDL.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "host/config_ini.h"
#include "host/file_publish.h"
#include "host/keybinds_file.h"
#include "host/util.h"

// Turns key codes into names and back, and reads and publishes the small text files that hold
// bindings. Key codes up to SDL's limit go through SDL or the key binds file's own spelling, while
// 513 to 517 stand for five mouse buttons. The readers report missing, read or unreadable, and a
// store has to check that state before it rewrites the file. The line helpers cut text into pieces
// for the stores to parse, and the publish functions hand the finished text to the host's
// publisher in one piece.
const char kBindsUnbound[] = "(unbound)";

static const char* const kMouseNames[5] = {"Mouse1", "Mouse2", "Mouse3", "Mouse4", "Mouse5"};

void binds_copy(char* out, size_t size, const char* text) {
  if (!out || size == 0) return;
  snprintf(out, size, "%s", text ? text : "");
}

static const char* scancode_name(int code) {
  // 0 is SDL's unknown scancode. The upper bound keeps the mouse codes away from SDL, which
  // answers an unnamed code with an empty string, turned into null below.
  if (code <= 0 || code >= SDL_NUM_SCANCODES) return nullptr;
  const char* name = SDL_GetScancodeName(SDL_Scancode(code));
  return name && name[0] ? name : nullptr;
}

void binds_key_label(int code, char* out, size_t size) {
  if (code >= 513 && code <= 517) {
    binds_copy(out, size, kMouseNames[code - 513]);
    return;
  }
  const char* name = scancode_name(code);
  binds_copy(out, size, name ? name : kBindsUnbound);
}

std::string binds_key_file_name(int code, bool mouse_names) {
  if (mouse_names && code >= 513 && code <= 517) return kMouseNames[code - 513];
  return keybinds_file_key_name(code);
}

int binds_key_from_name(const char* name, bool extended) {
  if (!name || !name[0]) return 0;
  // A 0 from this lookup means no match, so the short spellings below get their turn.
  if (int code = keybinds_file_scancode_named(name)) return code;
  if (!extended) return 0;
  std::string lower = binds_lower(std::string(name).substr(0, 31));
  static const struct {
    const char* name;
    // "none" gives 0 just as an unknown name does, so a caller cannot tell the two apart by the
    // result.
    int code;
  } kExtended[] = {{"lalt", 226}, {"ralt", 230}, {"none", 0}, {"lmb", 513}, {"mmb", 514}, {"rmb", 515}};
  for (const auto& e : kExtended)
    if (lower == e.name) return e.code;
  // The exact length rejects "mouse12"; "mouse3" gives 513 + 2 = 515.
  if (lower.size() == 6 && lower.compare(0, 5, "mouse") == 0 && lower[5] >= '1' && lower[5] <= '5')
    return 513 + (lower[5] - '1');
  return 0;
}

BindsFileState binds_read_file(const char* path, std::string* text) {
  text->clear();
  uint8_t* data = nullptr;
  size_t length = 0;
  FileReadResult result = ReadFileIfPresent(path, &data, &length);
  if (result == kFileMissing) return kBindsFileMissing;
  if (result != kFileRead) {
    free(data);
    return kBindsFileUnreadable;
  }
  text->assign(reinterpret_cast<const char*>(data), length);
  free(data);
  return kBindsFileRead;
}

BindsFileState binds_read_ini(const char* path, const ConfigIniVisitor& visitor, bool written_whole) {
  ConfigIniReading reading;
  reading.follow_includes = !written_whole;
  // A reading that succeeded but lists incomplete parts still counts as unreadable, which keeps a
  // rewrite from dropping them.
  if (ConfigIniRead(path, visitor, &reading)) return reading.incomplete.empty() ? kBindsFileRead : kBindsFileUnreadable;
  uint8_t* data = nullptr;
  // The INI reader's failure does not say why, so the file is read once more just to tell missing
  // from unreadable; its bytes are thrown away.
  const FileReadResult result = ReadFileIfPresent(path, &data, nullptr);
  free(data);
  return result == kFileMissing ? kBindsFileMissing : kBindsFileUnreadable;
}

std::vector<std::string> binds_split_lines(const std::string& text, size_t cut) {
  std::vector<std::string> lines;
  size_t start = 0;
  size_t n = text.size();
  while (start < n) {
    size_t end = text.find('\n', start);
    bool last = end == std::string::npos;
    size_t stop = last ? n : end;
    size_t line_end = stop;
    if (line_end > start && text[line_end - 1] == '\r') line_end--;
    // Blank lines inside the text are kept, but an empty last piece is not: "a\r\n\nb" gives "a",
    // "" and "b", and "a\n" gives only "a".
    if (!last || line_end > start) {
      size_t length = line_end - start;
      // The bytes beyond the cut are dropped, not carried into a further line.
      if (cut && length > cut) length = cut;
      lines.emplace_back(text, start, length);
    }
    start = last ? n : end + 1;
  }
  return lines;
}

static bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string binds_trim_left(const std::string& s) {
  size_t a = 0;
  while (a < s.size() && is_space(s[a])) a++;
  return s.substr(a);
}

std::string binds_trim_right(const std::string& s) {
  size_t b = s.size();
  while (b > 0 && is_space(s[b - 1])) b--;
  return s.substr(0, b);
}

std::string binds_trim(const std::string& s) { return binds_trim_left(binds_trim_right(s)); }

std::string binds_lower(const std::string& s) {
  std::string out = s;
  // tolower is undefined for negative values, which a plain char above 127 can be, hence the cast.
  for (char& c : out) c = char(tolower(static_cast<unsigned char>(c)));
  return out;
}

bool binds_section_name(const std::string& line, std::string* name) {
  const std::string t = binds_trim(line);
  if (t.empty() || t[0] != '[') return false;
  const size_t close = t.find(']');
  *name = t.substr(1, close == std::string::npos ? std::string::npos : close - 1);
  return true;
}

bool binds_key_value(const std::string& line, std::string* key, std::string* value) {
  // The first '=' splits the line, so "Key = a=b" gives "key" and "a=b".
  const size_t equals = line.find('=');
  if (equals == std::string::npos) return false;
  *key = binds_lower(binds_trim(line.substr(0, equals)));
  *value = binds_trim(line.substr(equals + 1));
  return true;
}

bool binds_publish(const char* path, const std::string& text) {
  if (!path || !path[0]) return false;
  return FilePublishWhole(path, text.data(), text.size());
}

bool binds_publish_lines(const char* path, const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += '\n';
  }
  return binds_publish(path, text);
}
