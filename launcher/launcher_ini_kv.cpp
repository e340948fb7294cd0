// launcher/launcher_ini_kv.cpp
//
// The file is read whole into a list of lines (split at LF; a CR before an LF or at the very end
// is dropped; the piece after the last LF is a line only when it is not empty), the list is
// edited, and the whole list is written back with LF after every line. The edit rules:
//   - the first header whose name has the section's length and matches it ignoring case opens
//     the section; later headers of the same name are passed over;
//   - inside the section, the first live line of the key is replaced, else the first line that
//     is the key commented out with one '#', so a key the user disabled comes back where it was;
//   - a new key goes after the section's last non-blank line, so blank lines that separate the
//     section from the next one stay where they are;
//   - a missing section is appended after one empty line.
// A key matches only when the '=' follows it (after blanks), so "Controls" never matches a
// "ControlsP2" line. The replaced line loses its indentation, its spelling of the key and any
// trailing comment: the new line is always "key = value".
#include "launcher/launcher_ini_kv.h"

#include <strings.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/file_publish.h"
#include "host/util.h"

// The bytes of any line and the cuts of the header and key lines.
static constexpr size_t kNewLineMax = 767;
static constexpr size_t kHeaderMax = 95;

static const char* skip_blanks(const char* p) {
  while (*p == ' ' || *p == '\t') p++;
  return p;
}

static bool is_header(const std::string& line) { return *skip_blanks(line.c_str()) == '['; }

// The name of a header line: after '[' up to the first ']' or the end of the line.
static bool header_names(const std::string& line, const char* section, size_t section_length) {
  const char* name = skip_blanks(line.c_str()) + 1;
  const char* end = strchr(name, ']');
  size_t length = end ? size_t(end - name) : strlen(name);
  return length == section_length && strncasecmp(name, section, section_length) == 0;
}

// "key", then blanks, then '=' at p.
static bool key_line_at(const char* p, const char* key, size_t key_length) {
  if (strncasecmp(p, key, key_length) != 0) return false;
  return *skip_blanks(p + key_length) == '=';
}

static bool is_live_key_line(const std::string& line, const char* key, size_t key_length) {
  const char* p = skip_blanks(line.c_str());
  return *p != '#' && key_line_at(p, key, key_length);
}

static bool is_commented_key_line(const std::string& line, const char* key, size_t key_length) {
  const char* p = skip_blanks(line.c_str());
  if (*p != '#') return false;
  return key_line_at(skip_blanks(p + 1), key, key_length);
}

static bool has_content(const std::string& line) {
  for (char c : line)
    if (c != ' ' && c != '\t') return true;
  return false;
}

static std::vector<std::string> split_lines(const uint8_t* data, size_t length) {
  std::vector<std::string> lines;
  const char* text = reinterpret_cast<const char*>(data);
  size_t start = 0;
  for (size_t i = 0; i < length; i++) {
    if (text[i] != '\n') continue;
    size_t end = i;
    if (end > start && text[end - 1] == '\r') end--;
    lines.emplace_back(text + start, end - start);
    start = i + 1;
  }
  size_t end = length;
  if (end > start && text[end - 1] == '\r') end--;
  if (end > start) lines.emplace_back(text + start, end - start);
  return lines;
}

// The line list with the key set; the rules are the file comment's.
static void edit_lines(std::vector<std::string>* lines, const char* section, const char* key,
                       const std::string& header, const std::string& entry) {
  if (lines->empty()) {
    lines->push_back(header);
    lines->push_back(entry);
    return;
  }
  size_t section_length = strlen(section);
  size_t count = lines->size();
  size_t open = count;
  for (size_t i = 0; i < count; i++) {
    if (is_header((*lines)[i]) && header_names((*lines)[i], section, section_length)) {
      open = i;
      break;
    }
  }
  if (open == count) {
    if (!lines->back().empty()) lines->push_back("");
    lines->push_back(header);
    lines->push_back(entry);
    return;
  }
  size_t body = open + 1;
  size_t body_end = body;
  while (body_end < count && !is_header((*lines)[body_end])) body_end++;
  if (body == body_end) {
    lines->insert(lines->begin() + long(body), entry);
    return;
  }
  size_t key_length = strlen(key);
  for (size_t i = body; i < body_end; i++) {
    if (is_live_key_line((*lines)[i], key, key_length)) {
      (*lines)[i] = entry;
      return;
    }
  }
  for (size_t i = body; i < body_end; i++) {
    if (is_commented_key_line((*lines)[i], key, key_length)) {
      (*lines)[i] = entry;
      return;
    }
  }
  size_t insert_at = body;
  for (size_t i = body; i < body_end; i++)
    if (has_content((*lines)[i])) insert_at = i + 1;
  lines->insert(lines->begin() + long(insert_at), entry);
}

void launcher_ini_kv_write(const char* path, const char* section, const char* key, const char* value) {
  if (!path || !path[0] || !section || !key) return;
  char entry[kNewLineMax + 1];
  snprintf(entry, sizeof(entry), "%s = %s", key, value ? value : "");
  char header[kHeaderMax + 1];
  snprintf(header, sizeof(header), "[%s]", section);

  uint8_t* data = nullptr;
  size_t length = 0;
  FileReadResult read = ReadFileIfPresent(path, &data, &length);
  // Something is there that cannot be read: writing now would replace it with one section.
  if (read != kFileRead && read != kFileMissing) return;
  std::vector<std::string> lines = data ? split_lines(data, length) : std::vector<std::string>();
  free(data);

  edit_lines(&lines, section, key, header, entry);

  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += '\n';
  }
  FilePublishWhole(path, text.data(), text.size());
}
