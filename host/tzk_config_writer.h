// host/tzk_config_writer.h
//
// Storing the settings that change while the program runs back into the configuration file,
// without disturbing what the player wrote there, and the text of a new config.ini.
#pragma once
#include <cstddef>
#include <vector>

#include "host/config_ini.h"

// Merges the record into path (null: "config.ini") through the file's rewriter (host/config_ini.h):
// the lines of the settings it owns (the key table's rows with a format) are set where the reader
// takes them (a commented-out key becomes the active line), every other line is kept, missing
// keys go after the last line of their section and missing sections to the end of the file, and
// [Sound] loses its Msu1Enabled and Msu1Dir lines. A key whose value came from an included file or
// config.local.ini, unchanged since, is left there and not copied in. The file keeps its line ends
// and its byte order mark. The file is replaced as a whole through the publish
// helper, so a failure leaves the old one intact. A file that exists but cannot be read is left
// alone ("Warning: unable to read config file %s; not rewriting it\n"), and so is one the reader
// did not take whole (ConfigFileReadIncompletely). True when the file was written.
bool WriteConfigFile(const char* path);
// The same, with other keys set first in the same rewrite (the launcher's rows, which the record
// does not hold): the file is written once for both.
bool WriteConfigFileWith(const char* path, const std::vector<ConfigIniEdit>& edits);

// Writes back the values the reader converted from an old form (ConfigMigrationAt), each into the
// file it was read from: only the converted bytes change, every other byte of the file stays as
// it is (line ends, comments and the other keys of the line included). A file the reader did not
// read whole, or one that changed since, is left alone with a warning. True when every file was
// written. Afterwards WriteConfigFile no longer rewrites the converted [KeyMap] lines.
bool WriteConfigMigrations();

// The text of a new config.ini (67 lines, 1,983 bytes), its [KeyMap] lines made from the host
// command table (host/host_command_table.h).
extern const char* const kDefaultConfigIniContent;

// The default text for this game: the descriptor's own text when it has one, else the
// state-menu variant (the three lines that bind SaveStateMenu, Rewind and Load replaced by
// "SaveStateMenu = F7", "Rewind = F8" and "Load = F1,F2,F3,F4,F5,F6,F11,F12,F9,F10") when
// state_menu is set, else kDefaultConfigIniContent.
const char* ConfigDefaultText(const char* descriptor_text, bool state_menu);

enum ConfigDefaultResult {
  kConfigDefaultExists = 0,      // a readable file is there; nothing written
  kConfigDefaultCreated = 1,     // there was none; the default text was written
  kConfigDefaultUnreadable = 2,  // something is there but cannot be read; left alone, warned
  kConfigDefaultFailed = 3,      // there was none and it could not be created
};

// Writes text to path only when nothing exists under that name. An existing file that cannot be
// read is never replaced by defaults: "Warning: %s exists but cannot be read; using the built-in
// settings without rewriting it\n" on standard error instead.
ConfigDefaultResult ConfigWriteDefaultIfMissing(const char* path, const char* text);
