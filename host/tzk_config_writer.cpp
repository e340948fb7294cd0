// host/tzk_config_writer.cpp
//
// The writer owns the keys of the key table that have a format (host/tzk_config_keys.h), in
// the table's order, and nothing else: it sets them through the file's one rewriter
// (host/config_ini.h), which passes the player's comments, key bindings, unknown keys and
// sections through line for line and keeps any value (a player name typed in the launcher) from
// starting a line of its own.
#include "host/tzk_config_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/config_ini.h"
#include "host/config_schema.h"
#include "host/file_publish.h"
#include "host/gamepad_controls.h"
#include "host/host_command_table.h"
#include "host/tzk_config.h"
#include "host/tzk_config_keys.h"
#include "host/util.h"

namespace cs = config_schema;

// A new config.ini: these lines, each key's comment and then its line with the value its row
// gives a new file, then the [KeyMap] lines of the host command table between the section's
// comment and [GamepadMap].
struct NewFileLine {
  const char* before;      // the section header, blank line and comment before the key's line
  const ConfigSetting* setting;
  const char* range_note;  // when set, a comment of the key's range and this text comes last
};
static const NewFileLine kNewFileLines[] = {
    {"[General]\n# Automatically save state on quit and reload on start\n", &cs::kAutosave, nullptr},
    {"\n# Disable the SDL_Delay that happens each frame (slightly better\n# perf if your display is set to exactly 60hz)\n",
     &cs::kDisableFrameDelay, nullptr},
    {"\n[Graphics]\n# Window size (Auto or WidthxHeight)\n", &cs::kWindowSize, nullptr},
    {"\n# Fullscreen mode (0=windowed, 1=desktop fullscreen, 2=fullscreen w/mode change)\n", &cs::kFullscreen, nullptr},
    {"\n# Window scale (1=100%, 2=200%, 3=300%, etc.)\n", &cs::kWindowScale, nullptr},
    {"\n# Use the optimized SNES PPU implementation\n", &cs::kNewRenderer, nullptr},
    {"\n# Don't keep the aspect ratio\n", &cs::kIgnoreAspectRatio, nullptr},
    {"\n# Remove the sprite limits per scan line\n", &cs::kNoSpriteLimits, nullptr},
    {"\n[Sound]\n", &cs::kEnableAudio, nullptr},
    {"", &cs::kVolume, "; VolumeUp / VolumeDown move it in 5% steps and show a bar."},
    {"", &cs::kAudioFreq, nullptr},
    {"", &cs::kAudioChannels, nullptr},
    {"", &cs::kAudioSamples, nullptr},
    {"\n[KeyMap]\n"
     "# This section is for system-level shortcuts (save/load state,\n"
     "# fullscreen, pause, etc.). The 12 SNES controller buttons live\n"
     "# in keybinds.ini next to the executable.\n",
     nullptr, nullptr},
};

// A key's line in a new file. WindowSize's 0 x 0 is written as its word.
static std::string new_file_line(const ConfigSetting& s) {
  char text[32] = "Auto";
  if (&s != &cs::kWindowSize) ConfigSettingFormat(s, s.new_file_value, text, sizeof(text));
  return std::string(s.key) + " = " + text + "\n";
}

static std::string new_file_lines_before_keys() {
  std::string out;
  for (const NewFileLine& line : kNewFileLines) {
    out += line.before;
    if (line.range_note)
      out += "# " + std::to_string(line.setting->range.low) + ".." + std::to_string(line.setting->range.high) +
             line.range_note + "\n";
    if (line.setting) out += new_file_line(*line.setting);
  }
  return out;
}

static const char kGamepadLinesBefore[] =
    "\n"
    "[GamepadMap]\n"
    "# Enable each player's gamepad slot. SDL_GameController-compatible\n"
    "# controllers (Xbox, PlayStation, Switch Pro, etc.) auto-detect\n"
    "# when plugged in. Set to false to force keyboard-only.\n";
static const char kDefaultTextAfterKeys[] =
    "\n"
    "# Default Xbox-layout mapping. Order matches kKeys_Controls:\n"
    "#   Up, Down, Left, Right, Select, Start, A, B, X, Y, L, R\n"
    "# Edit + restart to rebind. Shoulder = L1/Lb (top), trigger = L2.\n";

// The [KeyMap] lines of a new file: the single hotkeys in the table's order, then the slot lists.
static std::string default_keymap_lines(bool state_menu) {
  std::string out;
  for (int pass = 0; pass < 2; pass++) {
    for (const HostCommandRow& r : kHostCommandRows) {
      if (!(r.where & kKeysInNewFile) || (r.count > 1) != (pass == 1)) continue;
      out += r.name;
      out += " = ";
      out += host_command_keys(r, state_menu, false);
      out += "\n";
    }
  }
  return out;
}

static std::string default_text(bool state_menu) {
  std::string gamepads = kGamepadLinesBefore;
  for (int p = 0; p < 2; p++) gamepads += new_file_line(*cs::kEnableGamepad[p]);
  const std::string controls = GamepadDefaultControls();
  return new_file_lines_before_keys() + default_keymap_lines(state_menu) + gamepads + kDefaultTextAfterKeys +
         "Controls =   " + controls + "\nControlsP2 = " + controls + "\n";
}

const char* ConfigDefaultText(const char* descriptor_text, bool state_menu) {
  if (descriptor_text && descriptor_text[0]) return descriptor_text;
  static const std::string s_plain = default_text(false), s_state_menu = default_text(true);
  return state_menu ? s_state_menu.c_str() : s_plain.c_str();
}

const char* const kDefaultConfigIniContent = ConfigDefaultText(nullptr, false);

// ---- Rows ----

// One key the writer owns (a row of host/tzk_config_keys.h that has a format), with its text for
// this call.
struct ConfigKvsRow {
  const char* section;
  const char* key;
  char value[600];
  bool done;
};

// The files whose conversions WriteConfigMigrations has written back.
static std::vector<std::string> s_migrations_written;

// Whether the two [KeyMap] rows stand in for a VolumeUp/VolumeDown conversion in this file: not
// once it was written back there, and not when it was read from another file (the rows would
// replace a binding of this one that was never converted). A conversion without a record (made
// by a quiet re-read) counts for any file, as the rows always did.
static bool keymap_conversion_pending(const char* file) {
  if (std::find(s_migrations_written.begin(), s_migrations_written.end(), file) != s_migrations_written.end())
    return false;
  bool recorded = false;
  for (int i = 0; i < ConfigMigrationCount(); i++) {
    const ConfigMigration* m = ConfigMigrationAt(i);
    if (m->new_text.rfind("Keypad", 0) != 0) continue;
    if (m->path == file) return true;
    recorded = true;
  }
  return !recorded;
}

// Rows for seats the game does not have, for rewind it does not offer, for a key-map conversion
// that did not happen, and for a value another file holds (an include, config.local.ini) are
// neither rewritten nor added.
static bool row_left_out(const ConfigKey& k, const char* file) {
  if (ConfigKeyKeptElsewhere(k)) return true;
  switch (k.gate) {
    case kWrittenAlways: return false;
    case kWrittenForSeat: return k.player - 1 >= ConfigPadSeats();
    case kWrittenWithRewindKeys: return !ConfigRewindKeysEnabled();
    // Once the conversion was written back where it was read, the line is right as it stands
    // (with any other keys it lists), and the row would only cut it down to one key.
    case kWrittenAfterKeyMapConversion: return !ConfigKeyMapMigrated() || !keymap_conversion_pending(file);
  }
  return false;
}

static void fill_rows(ConfigKvsRow* rows, const char* file) {
  int n = 0;
  for (int i = 0; i < kConfigKeyCount; i++) {
    const ConfigKey& k = kConfigKeys[i];
    if (!k.format) continue;
    ConfigKvsRow& row = rows[n++];
    row.section = ConfigSectionName(k.section);
    row.key = k.key;
    k.format(k, g_config, row.value, sizeof(row.value));
    row.done = row_left_out(k, file);
  }
}

// Reads an existing file whole. 1 with the text, 0 when there is no file, -1 when something is
// there that cannot be read completely (it must then not be replaced).
static int read_existing(const char* path, std::string* text) {
  text->clear();
  uint8_t* data = nullptr;
  size_t length = 0;
  FileReadResult result = ReadFileIfPresent(path, &data, &length);
  if (result == kFileMissing) return 0;
  if (result != kFileRead) return -1;
  text->assign(reinterpret_cast<const char*>(data), length);
  free(data);
  return 1;
}

static bool refuse_incomplete(const char* file) {
  const char* why = ConfigFileReadIncompletely(file);
  if (!why) return false;
  fprintf(stderr, "Warning: config file %s was not read whole (%s); not rewriting it\n", file, why);
  return true;
}

bool WriteConfigFile(const char* path) { return WriteConfigFileWith(path, {}); }

bool WriteConfigFileWith(const char* path, const std::vector<ConfigIniEdit>& edits) {
  const char* file = path ? path : "config.ini";
  if (refuse_incomplete(file)) return false;
  static ConfigKvsRow rows[kConfigWrittenKeyCount];
  fill_rows(rows, file);
  const ConfigIniRewriteResult result = ConfigIniRewrite(file, [&](ConfigIniText* text) {
    ConfigIniApply(text, edits);
    for (const ConfigKvsRow& row : rows)
      if (!row.done) ConfigIniSet(text, row.section, row.key, row.value);
    // The launcher's MSU-1 keys have no place in this game's [Sound].
    ConfigIniDrop(text, "Sound", "Msu1Enabled");
    ConfigIniDrop(text, "Sound", "Msu1Dir");
  });
  if (result == kConfigIniUnreadable) {
    fprintf(stderr, "Warning: unable to read config file %s; not rewriting it\n", file);
    return false;
  }
  if (result == kConfigIniWriteFailed) {
    fprintf(stderr, "Warning: unable to write config file %s\n", file);
    return false;
  }
  return true;
}

// One file's conversions, applied to its bytes as they are now. False when the file is no longer
// what the reader saw (the old text is not where it was read).
static bool apply_migrations(std::string* text, std::vector<const ConfigMigration*> edits) {
  std::sort(edits.begin(), edits.end(),
            [](const ConfigMigration* a, const ConfigMigration* b) { return a->offset > b->offset; });
  size_t limit = text->size();
  for (size_t i = 0; i < edits.size(); i++) {
    const ConfigMigration& m = *edits[i];
    if (i > 0 && m.offset == edits[i - 1]->offset) continue;  // the same file read through two includes
    if (m.offset + m.old_text.size() > limit || text->compare(m.offset, m.old_text.size(), m.old_text) != 0)
      return false;
    text->replace(m.offset, m.old_text.size(), m.new_text);
    limit = m.offset;
  }
  return true;
}

bool WriteConfigMigrations() {
  bool all = true;
  std::vector<std::string> files;
  for (int i = 0; i < ConfigMigrationCount(); i++) {
    const std::string& path = ConfigMigrationAt(i)->path;
    if (std::find(files.begin(), files.end(), path) == files.end()) files.push_back(path);
  }
  for (const std::string& path : files) {
    const char* file = path.c_str();
    if (refuse_incomplete(file)) {
      all = false;
      continue;
    }
    std::vector<const ConfigMigration*> edits;
    for (int i = 0; i < ConfigMigrationCount(); i++)
      if (ConfigMigrationAt(i)->path == path) edits.push_back(ConfigMigrationAt(i));
    std::string text;
    if (read_existing(file, &text) <= 0 || !apply_migrations(&text, edits)) {
      fprintf(stderr, "Warning: config file %s is no longer as it was read; not rewriting it\n", file);
      all = false;
      continue;
    }
    if (!FilePublishWhole(file, text.data(), text.size())) {
      fprintf(stderr, "Warning: unable to write config file %s\n", file);
      all = false;
      continue;
    }
    s_migrations_written.push_back(path);
  }
  return all;
}

ConfigDefaultResult ConfigWriteDefaultIfMissing(const char* path, const char* text) {
  std::string existing;
  int state = read_existing(path, &existing);
  if (state > 0) return kConfigDefaultExists;
  if (state < 0) {
    fprintf(stderr, "Warning: %s exists but cannot be read; using the built-in settings without rewriting it\n",
            path);
    return kConfigDefaultUnreadable;
  }
  return FilePublishWhole(path, text, strlen(text)) ? kConfigDefaultCreated : kConfigDefaultFailed;
}
