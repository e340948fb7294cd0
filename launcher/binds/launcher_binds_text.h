// launcher/binds/launcher_binds_text.h
//
// What every binding store of the launcher shares: the keyboard label rule, key names in files
// and their lookup (SDL's names first, then the short spellings players type by hand), reading a
// store's file so that a missing file and one that is there but unreadable stay apart, and
// publishing a store's new text crash-safely. A store never rewrites a file it could not read:
// the player's bindings in it would be lost.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

// Fixed texts of the labels.
extern const char kBindsUnbound[];  // "(unbound)"

// Truncating copy; a null source copies "". Nothing for a null or zero-sized target.
void binds_copy(char* out, size_t size, const char* text);

// "(unbound)" for 0 and codes SDL cannot name, "Mouse1".."Mouse5" for 513..517, else SDL's
// scancode name.
void binds_key_label(int code, char* out, size_t size);

// A key code as the files write it: SDL's scancode name (the two whose name holds a '#' as
// keybinds_file_key_name spells them), "None" for 0 and for codes SDL cannot name; with
// mouse_names, "Mouse1".."Mouse5" for 513..517.
std::string binds_key_file_name(int code, bool mouse_names);

// A key name read from a file: SDL's scancode-from-name, else the hand-typed spellings ("enter",
// "return", "tab", "space", "lshift", "rshift", "lctrl", "rctrl", "backslash", "escape", "esc",
// "backspace"); with extended also "lalt", "ralt", "none", "mouse1".."mouse5", "lmb", "mmb",
// "rmb". 0 for anything else.
int binds_key_from_name(const char* name, bool extended);

// The state of a store's file when it is about to be read or rewritten.
enum BindsFileState {
  kBindsFileMissing = 0,
  kBindsFileRead = 1,
  kBindsFileUnreadable = -1,  // something is there that cannot be read whole: never rewrite it
};
// Reads the file whole into *text (cleared first).
BindsFileState binds_read_file(const char* path, std::string* text);
// Reads a store's INI file with config.ini's reader (host/config_ini.h), quietly: the visitor
// gets its headers and key lines. A file with a line the reader skipped (a control byte) counts
// as unreadable: rewriting it would lose that line's binding. A store written whole from what it
// read follows no "!include" line (written_whole): the rewrite would drop the line and copy the
// included keys in.
struct ConfigIniVisitor;
BindsFileState binds_read_ini(const char* path, const ConfigIniVisitor& visitor, bool written_whole);

// The text split into lines at LF, a CR before the LF dropped; a last piece without LF counts
// when it is not empty. With cut, each line keeps at most cut bytes.
std::vector<std::string> binds_split_lines(const std::string& text, size_t cut = 0);

// Spaces, tabs, CR and LF off both ends (or one end).
std::string binds_trim(const std::string& s);
std::string binds_trim_left(const std::string& s);
std::string binds_trim_right(const std::string& s);
std::string binds_lower(const std::string& s);

// A section header ("[name]" once trimmed): true, with the text inside the brackets (to the end of
// the line when the ']' is missing).
bool binds_section_name(const std::string& line, std::string* name);
// A "key = value" line: true, with the key trimmed and lower-cased and the value trimmed; false
// without an '='.
bool binds_key_value(const std::string& line, std::string* key, std::string* value);

// Publishes text over path through the publish helper ("%s.tmp", sync, rename). False when it
// could not; the old file is then whole.
bool binds_publish(const char* path, const std::string& text);
// The lines joined, each followed by one LF, then published.
bool binds_publish_lines(const char* path, const std::vector<std::string>& lines);
