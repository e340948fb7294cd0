// launcher/launcher_ini_kv.h
//
// The launcher's one editor of INI files it shares with other owners (config.ini, the NES
// bindings file): it sets one key in one section and keeps every other line as it was:
// comments, blank lines, foreign sections and their order. Every settings row, hotkey and
// controller row the launcher writes goes through it, one key per call, with nothing cached
// between calls. It lives in the launcher core rather than beside the bindings because the
// settings rows of the core write through it too.
#pragma once

// Sets `key` = `value` (null counts as empty) in [section] of the file at `path`, creating the
// file, the section or the key as needed. The edited text replaces the file through the publish
// helper, so a failed write leaves the old file whole; a file that exists but cannot be read
// (not a regular file, an I/O error) is left untouched and nothing is written. Failures are not
// reported.
void launcher_ini_kv_write(const char* path, const char* section, const char* key, const char* value);
