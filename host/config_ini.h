// host/config_ini.h
//
// The syntax of config.ini, read and rewritten in one place for every part of the program that
// uses the file: the desktop host's settings, key map and gamepad map, and the launcher's rows,
// hotkeys and controller rows. A line therefore means the same to all of them, and what one of
// them writes the others read as it was meant.
//
// Reading:
//   - a UTF-8 byte order mark at the very start of a file is no part of its first line;
//   - lines end at LF; a CR before it, blanks at both ends and empty lines do not count; lines
//     are numbered from 1, every line counted, so that a message names the line an editor shows;
//   - '#' starts a comment wherever it stands, to the end of the line; it cannot be escaped, so
//     a value cannot hold one (';' is an ordinary character);
//   - a line that begins with '[' is a section header; it opens the section "[name]" when the
//     whole line is that (names match in any letter case), and a section nobody knows otherwise;
//   - "key = value": the first '=' splits the line, blanks around the key and the value do not
//     count; a later line of a key sets it again, so the last one holds;
//   - "!include <file>" (exactly so: lower case, one blank) reads that file in its place, named
//     beside the including file, in double quotes when the name holds blanks; the included file
//     starts outside any section, and the including one goes on in its own section afterwards.
//     A file is read at most once in a chain of includes, at most kConfigIniMaxDepth levels
//     below the first, and within kConfigIniMaxFiles files and kConfigIniMaxBytes bytes in all;
//   - a line that holds a control byte (a NUL included; a tab, and CRs at its end, are fine) is
//     skipped, and its file and the files that include it count as not read whole.
//
// Rewriting keeps the file as the player wrote it: its byte order mark and line ends, comments,
// blank lines, keys and sections nobody owns and their order stay; only the lines of the keys set
// change. The launcher's other INI files of the same shape (the NES bindings) are rewritten by it
// too.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

constexpr int kConfigIniMaxDepth = 11;
constexpr int kConfigIniMaxFiles = 256;
constexpr size_t kConfigIniMaxBytes = size_t(4) << 20;

// ---- Reading ----

// The sections a visitor gives the reader for a header line.
constexpr int kConfigIniSkipSection = -1;  // a section whose key lines are dropped
constexpr int kConfigIniNoSection = -2;    // before the first header of a file

// Where a key line is.
struct ConfigIniPlace {
  const char* path;  // the file, named as the include line made it
  int line;          // counted from 1
  const char* text;  // the file's bytes as read; the key and the value point into them
  size_t length;
};

// What a reading does with its lines. A visitor is plain data: the reader calls it for every
// header and every key line, in file order, includes in their place.
struct ConfigIniVisitor {
  void* user;
  // The section a header line opens (the line without comment and blanks, "[Graphics]"): an
  // index of the visitor's own (0 or more), or kConfigIniSkipSection.
  int (*section)(void* user, const char* header);
  // A key line of a section the visitor did not skip. False: the visitor cannot use it.
  bool (*entry)(void* user, int section, char* key, char* value, const ConfigIniPlace& at);
};

// A file on disk, so that "config.ini" and "./config.ini" are the same file.
struct ConfigIniFile {
  std::string path;
  bool have_id;
  dev_t device;
  ino_t inode;
};
ConfigIniFile ConfigIniFileOf(const char* path);
bool ConfigIniSameFile(const ConfigIniFile& a, const ConfigIniFile& b);

// A problem a reporting reading printed: the file, the line (0 for one about the whole file) and
// the words after "<file>:<line>: " (or the whole warning for a file).
struct ConfigIniProblem {
  std::string path;
  int line;
  std::string text;
};

struct ConfigIniReading {
  // Print what the lines get wrong, each with its file and line: "Invalid .ini section", "Expecting
  // [section]", "Expecting 'key=value'", "Can't parse" (an entry the visitor refused), control
  // bytes, and the includes not read. Quiet otherwise.
  bool report = false;
  // When set, a quiet reading still reports the lines it skips for a control byte, each after
  // this tag ("[Keybinds] "); the rest it leaves to the caller.
  const char* damage_tag = nullptr;
  // Whether "!include <file>" lines are followed. A file its owner writes whole from what it read
  // turns them off: the include line would not survive the rewrite, and the included keys would
  // be copied in. The line is then one without '=' ("Expecting 'key=value'").
  bool follow_includes = true;
  // When set, the text of every file read stays allocated and is added here (the caller frees
  // it), so that the visitor may keep pointers into values; else it is freed after its file.
  std::vector<uint8_t*>* keep_texts = nullptr;
  // Out: the files whose settings were not all read (a line with a control byte, or an include
  // that is there but could not be read), each with why, once each.
  std::vector<ConfigIniFile> incomplete;
  std::vector<std::string> incomplete_why;
  // Out, with report: every problem printed, in the order printed.
  std::vector<ConfigIniProblem> problems;
};

// Reads path with its includes, path itself at the include depth given. False only when path
// itself is not read (missing, not a regular file, larger than kTextFileMaxBytes, or beyond the
// reading's bounds); the caller reports that.
bool ConfigIniRead(const char* path, const ConfigIniVisitor& visitor, ConfigIniReading* reading, int depth = 0);

// The UTF-8 byte order mark, and its length when data starts with it (else 0).
constexpr const char kConfigIniByteOrderMark[] = "\xEF\xBB\xBF";
size_t ConfigIniByteOrderMarkAt(const char* data, size_t length);

// Reads a text held in memory as if it were a file named name (its includes resolved beside that
// name). False only without memory for its copy.
bool ConfigIniReadText(const char* name, const char* text, size_t length, const ConfigIniVisitor& visitor,
                       ConfigIniReading* reading);

// Whether a header line opens [name]: the whole line is '[', name, ']', in any letter case.
bool ConfigIniHeaderIs(const char* header, const char* name);
// The name a header line gives its section, as the files beside config.ini take it: the text
// after '[' up to the first ']' (to the end of the line without one), as it is.
std::string ConfigIniSectionName(const char* header);

// ---- Rewriting ----

// A file's text as lines (without their line ends), edited in place and joined again.
struct ConfigIniText {
  std::vector<std::string> lines;
  bool byte_order_mark = false;  // the file began with one (not part of lines[0])
  bool crlf = false;             // its lines end in CR LF
};
// The lines of data: a byte order mark at the start set apart, split at LF, a CR just before an
// LF or at the very end dropped; the piece after the last LF is a line only when it is not empty.
// The file's line ends are those of its first line (LF for a file of one line without an end).
ConfigIniText ConfigIniTextOf(const char* data, size_t length);
// The byte order mark when the file had one, then every line followed by the file's line end.
std::string ConfigIniTextJoin(const ConfigIniText& text);

// Sets key = value in [section], as "key = value":
//   - the last line of the key in the section (in any of its blocks, when the header is there
//     more than once) is replaced, since the reader takes the last one;
//   - without one, the first line of the key commented out ('#', blanks, the key, blanks, '=')
//     becomes the live line, where it was;
//   - else the line goes after the last line with anything but blanks of the section's first
//     block (right after the header when it is all blank), so that blank lines before the next
//     section stay there;
//   - without the section, an empty line (unless the last line is one already), "[section]" and
//     the line are appended.
// Control bytes of the value become blanks: a value cannot start a line of its own.
void ConfigIniSet(ConfigIniText* text, const char* section, const char* key, const char* value);
// Removes every line of key in [section], live or commented out.
void ConfigIniDrop(ConfigIniText* text, const char* section, const char* key);

// One key to set.
struct ConfigIniEdit {
  std::string section, key, value;
};
void ConfigIniApply(ConfigIniText* text, const std::vector<ConfigIniEdit>& edits);

enum ConfigIniRewriteResult {
  kConfigIniWritten = 0,
  kConfigIniUnreadable = 1,   // something is there that cannot be read whole: left alone
  kConfigIniWriteFailed = 2,  // the publish helper could not replace it: left as it was
};
// Reads path (a missing file counts as empty), lets edit change its lines and replaces the file
// through the publish helper, once. Nothing is printed; each caller reports in its own words.
ConfigIniRewriteResult ConfigIniRewrite(const char* path, const std::function<void(ConfigIniText*)>& edit);
// One key set in a file (value null counts as empty), the rewrite above for a single edit.
ConfigIniRewriteResult ConfigIniWriteKey(const char* path, const char* section, const char* key, const char* value);
