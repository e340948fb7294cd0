// host/config_ini.cpp
//
// A file is taken by its whole length, not as a C string: a NUL byte must not hide the lines
// after it, since a writer would then put other values in their place. Includes are followed
// once per chain (a file that includes itself, directly or not, is read once) and within a
// budget of files and bytes for the whole reading, because the depth limit alone still let a few
// self-includes read a file millions of times.
//
// The rewriter finds sections and keys by the reader's own rule (a comment stripped, blanks
// trimmed, the first '=' splitting the line), so that the line it replaces is the line the
// reader takes, and never one the reader sees as something else.
#include "host/config_ini.h"

#include <sys/stat.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/file_publish.h"
#include "host/util.h"

// ---- Files ----

ConfigIniFile ConfigIniFileOf(const char* path) {
  ConfigIniFile f{path ? path : "", false, 0, 0};
  struct stat info;
  if (path && stat(path, &info) == 0) {
    f.have_id = true;
    f.device = info.st_dev;
    f.inode = info.st_ino;
  }
  return f;
}

bool ConfigIniSameFile(const ConfigIniFile& a, const ConfigIniFile& b) {
  if (a.have_id && b.have_id) return a.device == b.device && a.inode == b.inode;
  return a.path == b.path;
}

size_t ConfigIniByteOrderMarkAt(const char* data, size_t length) {
  return data && length >= 3 && memcmp(data, kConfigIniByteOrderMark, 3) == 0 ? 3 : 0;
}

std::string ConfigIniSectionName(const char* header) {
  if (!header || header[0] != '[') return std::string();
  const char* close = strchr(header + 1, ']');
  return close ? std::string(header + 1, size_t(close - header - 1)) : std::string(header + 1);
}

bool ConfigIniHeaderIs(const char* header, const char* name) {
  if (!header || !name || header[0] != '[') return false;
  const char* rest = StringStartsWithNoCase(header + 1, name);
  return rest && strcmp(rest, "]") == 0;
}

// ---- Reading ----

namespace {

constexpr const char* kOverBudget = "the configuration files exceed the size they may have in all";

// One ConfigIniRead: the chain of files being read and what all of them have cost so far.
struct Reader {
  const ConfigIniVisitor& visitor;
  ConfigIniReading* reading;
  std::vector<ConfigIniFile> chain;
  size_t bytes = 0;
  int files = 0;
  bool budget_spent = false;  // then further includes are skipped without a word
};

// A problem of a reporting reading: printed on standard error ("<path>:<line>: <text>", or the
// text alone for line 0) and kept for the caller.
__attribute__((format(printf, 4, 5))) void say(Reader& r, const char* path, int line, const char* format, ...) {
  if (!r.reading->report) return;
  char text[1200];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  if (line > 0)
    fprintf(stderr, "%s:%d: %s\n", path, line, text);
  else
    fprintf(stderr, "%s\n", text);
  r.reading->problems.push_back(ConfigIniProblem{path ? path : "", line, text});
}

// Every file of the chain being read lacks settings it was meant to have.
void mark_chain_incomplete(Reader& r, const char* why) {
  for (const ConfigIniFile& f : r.chain) {
    bool known = false;
    for (const ConfigIniFile& g : r.reading->incomplete) known |= ConfigIniSameFile(f, g);
    if (known) continue;
    r.reading->incomplete.push_back(f);
    r.reading->incomplete_why.push_back(why);
  }
}

// The file's text for the chain; null (with the reason printed where the caller's own warning
// would not say it) when it is not read.
uint8_t* read_text(Reader& r, const char* path, size_t* length) {
  struct stat info;
  if (stat(path, &info) == 0 && S_ISREG(info.st_mode) &&
      (r.files >= kConfigIniMaxFiles || r.bytes + size_t(info.st_size) > kConfigIniMaxBytes)) {
    say(r, path, 0,
        "Warning: %s not read: the configuration files would exceed %d files or %zu bytes in all; "
        "no further includes are read",
        path, kConfigIniMaxFiles, kConfigIniMaxBytes);
    r.budget_spent = true;
    mark_chain_incomplete(r, kOverBudget);
    return nullptr;
  }
  uint8_t* data = nullptr;
  FileReadResult result = ReadFileIfPresent(path, &data, length, kTextFileMaxBytes);
  if (result == kFileTooLarge)
    say(r, path, 0, "Warning: %s is larger than %zu bytes; not read", path, kTextFileMaxBytes);
  else if (result == kFileUnreadable)
    say(r, path, 0, "Warning: %s cannot be read whole (not a regular file, or a read failed)", path);
  if (result != kFileRead) {
    // A file that is there but was not read holds settings the reading lacks.
    if (result != kFileMissing) mark_chain_incomplete(r, "an included file could not be read");
    return nullptr;
  }
  r.bytes += *length;
  r.files++;
  return data;
}

bool read_file(Reader& r, const char* path, int depth);

void follow_include(Reader& r, const char* path, int line_number, char* rest, int depth) {
  char* token = NextPossiblyQuotedString(&rest);
  char* included = ReplaceFilenameWithNewPath(path, token ? token : "");
  ConfigIniFile target = ConfigIniFileOf(included);
  bool in_chain = false;
  for (const ConfigIniFile& f : r.chain) in_chain |= ConfigIniSameFile(f, target);
  if (r.budget_spent) {
    mark_chain_incomplete(r, kOverBudget);  // said once, when the budget ran out
  } else if (in_chain) {
    say(r, path, line_number, "Warning: %s is already being read; include skipped", included);
  } else if ((depth >= kConfigIniMaxDepth || !read_file(r, included, depth + 1)) && !r.budget_spent) {
    say(r, path, 0, "Warning: Unable to read %s", included);
  }
  free(included);
}

void read_lines(Reader& r, const char* path, uint8_t* data, size_t length, int depth);

bool read_file(Reader& r, const char* path, int depth) {
  r.chain.push_back(ConfigIniFileOf(path));
  size_t length = 0;
  uint8_t* data = read_text(r, path, &length);
  if (!data) {
    r.chain.pop_back();
    return false;
  }
  read_lines(r, path, data, length, depth);
  r.chain.pop_back();
  return true;
}

// The lines of one file's text (owned: kept for the caller or freed).
void read_lines(Reader& r, const char* path, uint8_t* data, size_t length, int depth) {
  const bool report = r.reading->report;
  const ConfigIniVisitor& v = r.visitor;
  // Editors on other systems start a file with a byte order mark; it would hide the first header.
  const size_t mark = ConfigIniByteOrderMarkAt(reinterpret_cast<const char*>(data), length);
  TextLines lines;
  TextLinesBegin(&lines, reinterpret_cast<char*>(data) + mark, length - mark);
  int section = kConfigIniNoSection;
  int skipped = 0;
  const char* damage_tag = report ? "" : r.reading->damage_tag;
  while (char* raw = TextLinesNextWhole(&lines, damage_tag ? damage_tag : "", damage_tag ? path : nullptr, &skipped)) {
    const int line_number = lines.number;
    char* cursor = raw;
    char* line = NextLineStripComments(&cursor);
    if (!line || !line[0]) continue;
    if (line[0] == '[') {
      section = v.section(v.user, line);
      if (section < 0) section = kConfigIniSkipSection;
      if (section == kConfigIniSkipSection) say(r, path, line_number, "Invalid .ini section %s", line);
      continue;
    }
    if (r.reading->follow_includes && strncmp(line, "!include ", 9) == 0) {
      follow_include(r, path, line_number, line + 9, depth);
      continue;
    }
    if (section == kConfigIniNoSection) {
      say(r, path, line_number, "Expecting [section]");
      continue;
    }
    char* value = SplitKeyValue(line);
    if (!value) {
      say(r, path, line_number, "Expecting 'key=value'");
      continue;
    }
    if (section == kConfigIniSkipSection) continue;
    // Lines are cut only after their values and between lines, so a value still lies at its
    // offset in the file's bytes: a visitor can name where it was read.
    const ConfigIniPlace at = {path, line_number, reinterpret_cast<const char*>(data), length};
    if (!v.entry(v.user, section, line, value, at)) say(r, path, line_number, "Can't parse '%s'", line);
  }
  if (skipped) {
    // Each line was printed by the line reader as it skipped it.
    if (report)
      r.reading->problems.push_back(ConfigIniProblem{
          path, 0, std::string(path) + ": " + std::to_string(skipped) + (skipped == 1 ? " line" : " lines") +
                       " with a control byte skipped"});
    mark_chain_incomplete(r, "it holds a line with a control byte");
  }
  if (r.reading->keep_texts) r.reading->keep_texts->push_back(data);
  else free(data);
}

}  // namespace

bool ConfigIniRead(const char* path, const ConfigIniVisitor& visitor, ConfigIniReading* reading, int depth) {
  if (!path || !reading) return false;
  Reader r{visitor, reading, {}};
  return read_file(r, path, depth);
}

bool ConfigIniReadText(const char* name, const char* text, size_t length, const ConfigIniVisitor& visitor,
                       ConfigIniReading* reading) {
  if (!name || !text || !reading) return false;
  uint8_t* data = static_cast<uint8_t*>(malloc(length + 1));
  if (!data) return false;
  memcpy(data, text, length);
  data[length] = 0;
  Reader r{visitor, reading, {}};
  r.chain.push_back(ConfigIniFile{name, false, 0, 0});
  read_lines(r, name, data, length, 0);
  return true;
}

// ---- Rewriting ----

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// A line as the reader sees it: without its comment and its blanks at both ends.
std::string as_read(const char* line) {
  const char* start = line;
  while (is_blank(*start)) start++;
  const char* end = strchr(start, '#');
  if (!end) end = start + strlen(start);
  while (end > start && (is_blank(end[-1]) || end[-1] == '\r')) end--;
  return std::string(start, size_t(end - start));
}

bool is_header(const std::string& read) { return !read.empty() && read[0] == '['; }

// A line the reader skips: one with a control byte before its closing CRs.
bool damaged(const std::string& line) {
  size_t end = line.size();
  while (end > 0 && line[end - 1] == '\r') end--;
  for (size_t i = 0; i < end; i++) {
    const unsigned char c = static_cast<unsigned char>(line[i]);
    if ((c < 0x20 && c != '\t') || c == 0x7F) return true;
  }
  return false;
}

// Whether a line as read sets key: not a header or an include, and the text before its first
// '=' is the key (any letter case, blanks around it not counted).
bool sets_key(const std::string& read, const char* key) {
  if (read.empty() || read[0] == '[' || read.compare(0, 9, "!include ") == 0) return false;
  size_t equals = read.find('=');
  if (equals == std::string::npos) return false;
  size_t end = equals;
  while (end > 0 && is_blank(read[end - 1])) end--;
  return StringEqualsNoCase(read.substr(0, end).c_str(), key);
}

// A line that is the key's line commented out: blanks, '#', then a line that sets the key.
bool comments_out_key(const std::string& line, const char* key) {
  size_t at = line.find_first_not_of(" \t");
  if (at == std::string::npos || line[at] != '#') return false;
  return sets_key(as_read(line.c_str() + at + 1), key);
}

// Where each line is: 1 inside a block of the section, 0 outside it; the header lines themselves
// count as outside.
std::vector<char> blocks_of(const ConfigIniText& text, const char* section) {
  std::vector<char> inside(text.lines.size(), 0);
  bool in = false;
  for (size_t i = 0; i < text.lines.size(); i++) {
    const std::string read = as_read(text.lines[i].c_str());
    if (is_header(read) && !damaged(text.lines[i])) {
      in = ConfigIniHeaderIs(read.c_str(), section);
      continue;
    }
    inside[i] = in;
  }
  return inside;
}

std::string entry_line(const char* key, const char* value) {
  std::string line = std::string(key) + " = " + (value ? value : "");
  for (char& c : line)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  return line;
}

}  // namespace

ConfigIniText ConfigIniTextOf(const char* data, size_t length) {
  ConfigIniText text;
  size_t start = ConfigIniByteOrderMarkAt(data, length);
  text.byte_order_mark = start > 0;
  for (size_t i = start; i < length; i++) {
    if (data[i] != '\n') continue;
    size_t end = i;
    if (end > start && data[end - 1] == '\r') end--;
    if (text.lines.empty()) text.crlf = end < i;
    text.lines.emplace_back(data + start, end - start);
    start = i + 1;
  }
  size_t end = length;
  if (end > start && data[end - 1] == '\r') end--;
  if (end > start) text.lines.emplace_back(data + start, end - start);
  return text;
}

std::string ConfigIniTextJoin(const ConfigIniText& text) {
  std::string out = text.byte_order_mark ? kConfigIniByteOrderMark : "";
  const char* end = text.crlf ? "\r\n" : "\n";
  for (const std::string& line : text.lines) {
    out += line;
    out += end;
  }
  return out;
}

void ConfigIniSet(ConfigIniText* text, const char* section, const char* key, const char* value) {
  if (!text || !section || !key) return;
  std::vector<std::string>& lines = text->lines;
  const std::string entry = entry_line(key, value);
  const std::vector<char> inside = blocks_of(*text, section);
  size_t live = lines.size(), commented = lines.size();
  for (size_t i = 0; i < lines.size(); i++) {
    if (!inside[i] || damaged(lines[i])) continue;
    if (sets_key(as_read(lines[i].c_str()), key)) live = i;
    else if (commented == lines.size() && comments_out_key(lines[i], key)) commented = i;
  }
  if (live < lines.size() || commented < lines.size()) {
    lines[live < lines.size() ? live : commented] = entry;
    return;
  }
  // The first block: after its header, up to the next header.
  size_t header = lines.size();
  for (size_t i = 0; i < lines.size() && header == lines.size(); i++) {
    const std::string read = as_read(lines[i].c_str());
    if (is_header(read) && !damaged(lines[i]) && ConfigIniHeaderIs(read.c_str(), section)) header = i;
  }
  if (header == lines.size()) {
    if (!lines.empty() && !lines.back().empty()) lines.emplace_back();
    lines.push_back(std::string("[") + section + "]");
    lines.push_back(entry);
    return;
  }
  size_t insert_at = header + 1;
  for (size_t i = header + 1; i < lines.size() && inside[i]; i++)
    if (lines[i].find_first_not_of(" \t") != std::string::npos) insert_at = i + 1;
  lines.insert(lines.begin() + long(insert_at), entry);
}

void ConfigIniDrop(ConfigIniText* text, const char* section, const char* key) {
  if (!text || !section || !key) return;
  const std::vector<char> inside = blocks_of(*text, section);
  std::vector<std::string> kept;
  kept.reserve(text->lines.size());
  for (size_t i = 0; i < text->lines.size(); i++) {
    const std::string& line = text->lines[i];
    if (inside[i] && !damaged(line) && (sets_key(as_read(line.c_str()), key) || comments_out_key(line, key))) continue;
    kept.push_back(line);
  }
  text->lines.swap(kept);
}

void ConfigIniApply(ConfigIniText* text, const std::vector<ConfigIniEdit>& edits) {
  for (const ConfigIniEdit& e : edits) ConfigIniSet(text, e.section.c_str(), e.key.c_str(), e.value.c_str());
}

ConfigIniRewriteResult ConfigIniRewrite(const char* path, const std::function<void(ConfigIniText*)>& edit) {
  if (!path || !path[0]) return kConfigIniUnreadable;
  uint8_t* data = nullptr;
  size_t length = 0;
  FileReadResult read = ReadFileIfPresent(path, &data, &length);
  // Something is there that cannot be read: writing now would replace it with the edits alone.
  if (read != kFileRead && read != kFileMissing) return kConfigIniUnreadable;
  ConfigIniText text = data ? ConfigIniTextOf(reinterpret_cast<const char*>(data), length) : ConfigIniText();
  free(data);
  if (edit) edit(&text);
  const std::string out = ConfigIniTextJoin(text);
  return FilePublishWhole(path, out.data(), out.size()) ? kConfigIniWritten : kConfigIniWriteFailed;
}

ConfigIniRewriteResult ConfigIniWriteKey(const char* path, const char* section, const char* key, const char* value) {
  if (!section || !key) return kConfigIniUnreadable;
  return ConfigIniRewrite(path, [&](ConfigIniText* text) { ConfigIniSet(text, section, key, value); });
}
