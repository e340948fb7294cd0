// host/tzk_config.h
//
// The host's settings record and the reader of config.ini. The record is filled once at
// start-up: built-in defaults, then config.ini (or the --config file), then config.local.ini
// when it exists; later changes come from hotkeys, the desktop control functions and the
// launcher hand-off, and the writer (host/tzk_config_writer.h) stores it back. The same reader
// fills the key map and the gamepad map (host/tzk_keymap.h) from [KeyMap] and [GamepadMap].
//
// Which key fills which field, its default, its range and how it is read and written back is one
// table, host/tzk_config_keys.h. The file's syntax ([sections], "key = value" lines, '#'
// comments anywhere on a line, "!include <file>" lines resolved beside the including file) is
// host/config_ini.h's, which the launcher reads the file with too. Problems are reported on
// standard error as "<path>:<line>: ..." and never stop the program.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "host/config_schema.h"

// A player's input source (`SourceP1` ... `SourceP8`).
enum PlayerSource { kPlayerSourceNone = 0, kPlayerSourceKeyboard = 1, kPlayerSourceGamepad = 2 };

// One field per configuration key; "bool" fields hold 0 or 1.
struct Config {
  int32_t WindowWidth;   // `WindowSize`; 0 x 0 means automatic
  int32_t WindowHeight;
  uint8_t NewRenderer;
  uint8_t IgnoreAspectRatio;
  uint8_t DisplayAspect;  // 0 4:3, 1 8:7 (square pixels), 2 1:1 (square frame)
  uint8_t Fullscreen;     // 0 windowed, 1 desktop fullscreen, 2 fullscreen with a mode change
  uint8_t WindowScale;    // 0: not set
  uint8_t EnableAudio;
  uint8_t LinearFiltering;
  ConfigOutputMethod OutputMethod;
  uint16_t AudioFreq;
  uint8_t AudioChannels;
  uint16_t AudioSamples;
  uint8_t Autosave;
  uint8_t NoSpriteLimits;
  uint8_t Widescreen;
  uint8_t DisplayPerfInTitle;
  uint8_t DisableFrameDelay;
  uint8_t SkipLauncher;
  uint8_t ExposeCoverageMod;
  int32_t CoverageCapture;  // -1 not set, 0 off, 1 on
  char PlayerName[64];
  char RewindGesture[64];
  char LauncherGesture[64];
  uint8_t FrameBlend;
  uint8_t VSync;          // ConfigVSync
  uint8_t RewindEnabled;  // [Rewind] Enabled
  int32_t RewindDepth;    // [Rewind] Depth
  int32_t RewindInterval; // [Rewind] Interval
  int32_t RunAhead;
  char Renderer[32];  // empty: automatic
  int32_t Volume;     // 0..100
  const char* Shader; // points into the kept text of the file that set it; null for none
  uint8_t EnableGamepad[8];  // `EnableGamepad1` ... `EnableGamepad8`
  int32_t SourceP[8];        // `SourceP1` ... `SourceP8`: 0 none, 1 keyboard, 2 gamepad
  int32_t GamepadDeadzone;   // axis units of +-32767
};

extern Config g_config;

// Config::VSync.
enum ConfigVSync : uint8_t {
  kVSyncOff = 0,
  kVSyncOn = 1,
  kVSyncAdaptive = 2,
};

// The sections, by the index HandleIniConfig and ReloadSection take.
enum ConfigSection {
  kSectionKeyMap = 0,
  kSectionGraphics = 1,
  kSectionSound = 2,
  kSectionGeneral = 3,
  kSectionFeatures = 4,
  kSectionGamepadMap = 5,
  kSectionNetplay = 6,
  kSectionController = 7,
  kSectionControllerDevice = 8,  // any "[Controller.<guid>]"
  kSectionCompat = 9,            // [Video] or [Emulation]
  kSectionRewind = 10,
  kSectionDiagnostics = 11,
};

// Reads the configuration; path null means "config.ini". The first call of the process first
// sets every field to its built-in default; later calls change only the keys their file names.
// A file that cannot be read prints "Warning: Unable to read config file %s\n" and changes
// nothing. Afterwards the key map and the gamepad map get their defaults where no file has
// named them.
void ParseConfigFile(const char* path);

// Reads one file and its includes (up to eleven nested levels, each file once per chain, within
// the bounds of host/config_ini.h). False only when the file itself cannot be read.
bool ParseOneConfigFile(const char* path, int depth);

// Applies one key of a section; false means "Can't parse".
bool HandleIniConfig(int section, const char* key, const char* value);

// Re-reads one section of path (null: "config.ini") and then of "config.local.ini", quietly, with
// their includes as the first reading had them. With skip_pad_keys, EnableGamepad1, EnableGamepad2 and GamepadDeadzone are
// left alone. The file text is released afterwards, so the section must not keep pointers into
// it (only [KeyMap] and [GamepadMap] are re-read).
void ReloadSection(const char* path, const char* header, int section, bool skip_pad_keys);

// Gamepad seats, 2..8 (2 until set). Set before the first ParseConfigFile.
void ConfigSetPadSeats(int n);
int ConfigPadSeats();

// Whether SourceP<n + 1> was given in a file (n 0..7).
bool ConfigHasPlayerSource(int n);

// The writer keeps the [Rewind] keys only for games that offer rewind.
void ConfigEnableRewindKeys();
bool ConfigRewindKeysEnabled();

// Switch the default key table before the first ParseConfigFile (host/tzk_keymap.h).
void ConfigUseStateMenuDefaults();
void ConfigUseInGameLauncherDefaults();
bool ConfigStateMenuDefaultsOn();

// Whether the reader converted an old VolumeUp/VolumeDown binding or the old deadzone value;
// start-up then rewrites the active file at once.
bool ConfigKeyMapMigrated();
bool ConfigDeadzoneMigrated();
void ConfigNoteKeyMapMigrated();

// Why the settings of a file (path null: "config.ini") were not all taken when it was read: a
// line with a control byte, or an included file that is there but could not be read; null when
// it was read whole. A file in that state is never rewritten, since the record lacks what the
// reader skipped and writing it back would put other values in their place.
const char* ConfigFileReadIncompletely(const char* path);

// Whether the record's value of a written key is the one a file other than the first file read
// gave it (an included file, config.local.ini) and has not changed since: the writer leaves such
// a key where the player keeps it.
struct ConfigKey;
bool ConfigKeyKeptElsewhere(const ConfigKey& key);

// A value the reader converted from an old form, where it was read: the rewrite at start-up
// replaces exactly these bytes of that file and nothing else.
struct ConfigMigration {
  std::string path;
  size_t offset;         // of the old text in the file
  std::string old_text;  // as read
  std::string new_text;  // what replaces it
};
int ConfigMigrationCount();
const ConfigMigration* ConfigMigrationAt(int i);
// For the handlers: records a conversion of the bytes at [at, at + length) of the line being
// read (pointers into the value HandleIniConfig received); ignored outside a file's reading.
void ConfigNoteMigration(const char* at, size_t length, const char* replacement);
// For the handlers: one line about a value the reader changed or rejected, "<path>:<line>: <key>
// = '<read>' <verdict>"; nothing outside a file's reading (a quiet re-read).
void ConfigNoteValue(const char* key, const char* read, const char* verdict);
// For the handlers: SourceP<n + 1> was given (ConfigHasPlayerSource), the old deadzone value was
// converted (ConfigDeadzoneMigrated).
void ConfigNotePlayerSource(int n);
void ConfigNoteDeadzoneMigrated();

// What the readings of the configuration found wrong, in the order printed on standard error:
// lines the reader could not use, values it changed or refused, files it could not read. Start-up
// shows them on screen, since a player who started from the launcher or a desktop icon has no
// console to read them on. The quiet re-reads add nothing.
struct ConfigIniProblem;
int ConfigProblemCount();
const ConfigIniProblem* ConfigProblemAt(int i);

// Reads a configuration text held in memory as the file name would be read (the default text
// where the file named by --config cannot be written); false without memory for it.
bool ParseConfigText(const char* name, const char* text);

// Test seam: back to the state before the first ParseConfigFile (defaults not applied, flags and
// both maps empty, the default key table restored, kept file texts released).
void ConfigResetForTests();
