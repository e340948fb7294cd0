// launcher/binds/launcher_binds_nes.cpp
//
// The NES runtime's keybinds.ini: keyboard keys of four players, the Zapper switches and twelve
// keys of the optional 3D camera, in a file that also carries the gamepad sections the runtime
// reads. The launcher reads it with config.ini's reader and changes it one key at a time through
// the INI rewriter (host/config_ini.h), one dialect both ways, so everything else in the file
// stays as the player or the runtime left it; only a missing file is written whole.
// Mouse buttons have no spelling in this file: they are kept in memory and written as "None".
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/config_ini.h"
#include "host/util.h"
#include "launcher/binds/launcher_binds_consoles.h"
#include "launcher/binds/launcher_binds_text.h"

// The index is the input number used by s_keys, both default tables and the callers. The order in
// which a new file lists the keys is a different one, kRunnerOrder.
static const char* const kNesKbKeyName[kNesInputs] = {"up", "down", "left", "right", "a", "b", "start", "select"};
// SDL scancodes in the order of kNesKbKeyName: entry 4, "a", is 29 for player 1 and 14 for player
// 2.
static const int kNesDefaultsP1[kNesInputs] = {82, 81, 80, 79, 29, 27, 40, 49};
static const int kNesDefaultsP2[kNesInputs] = {26, 22, 4, 7, 14, 15, 49, 229};
// The order the runtime writes a player's keys in: a, b, select, start, up, down, left, right.
static const int kRunnerOrder[kNesInputs] = {4, 5, 7, 6, 0, 1, 2, 3};
// The index is the camera action; kNesCameraDefaults and s_camera follow the same order.
static const char* const kNesCameraKeyName[kNesCameraActions] = {
    "look_up", "look_down", "look_left", "look_right", "roll_left", "roll_right",
    "zoom_in", "zoom_out",  "sprite_smaller", "sprite_larger", "reset", "toggle"};
static const int kNesCameraDefaults[kNesCameraActions] = {96, 90, 92, 94, 95, 97, 87, 86, 89, 91, 93, 98};

// Scancodes by player, 0 to 3, and input; 0 means no key.
static int s_keys[4][kNesInputs];
static int s_camera[kNesCameraActions];
// Marks the camera keys met while reading, so that init can tell a key the file lacks from one
// that is there with its default value.
static bool s_camera_present[kNesCameraActions];
static bool s_nes_zapper_mouse = true;
static bool s_nes_zapper_crosshair = true;
// One load serves the whole process: ensure does not compare paths, and later calls read memory
// even when given another path.
static bool s_loaded = false;

static const char* nes_path(const char* path) { return path && path[0] ? path : "keybinds.ini"; }

// Players 3 and 4 start without keys.
static void player_defaults(int p) {
  if (p == 0) memcpy(s_keys[0], kNesDefaultsP1, sizeof(s_keys[0]));
  else if (p == 1) memcpy(s_keys[1], kNesDefaultsP2, sizeof(s_keys[1]));
  else memset(s_keys[p], 0, sizeof(s_keys[p]));
}

// The text for a missing file, made from the state in memory, which init has just set to the
// defaults. Players 3 and 4 get no section here; theirs first appear as edits when one of their
// keys is set or reset.
static std::string new_file() {
  std::string out =
      "# NES Controller Keybinds\n"
      "# Edit key names to customize. Use SDL key names.\n"
      "# Common keys: Z, X, Tab, Return, Up, Down, Left, Right\n"
      "# A, B, C, ..., W, S, D, K, L, Space, Left Shift, Right Shift\n"
      "\n";
  char line[160];
  for (int p = 0; p < 2; p++) {
    snprintf(line, sizeof(line), "[player%d]\n", p + 1);
    out += line;
    for (int k = 0; k < kNesInputs; k++) {
      // Turns the position in the file into the input number: the first line is input 4, "a", and
      // the last is input 3, "right".
      int i = kRunnerOrder[k];
      snprintf(line, sizeof(line), "%s = %s\n", kNesKbKeyName[i], binds_key_file_name(s_keys[p][i], false).c_str());
      out += line;
    }
    out += "\n";
  }
  out += "[zapper]\n"
         "# Mouse as the Zapper light gun (default on for Zapper games):\n"
         "# left click = trigger, mouse position = aim.  Set false to disable.\n";
  out += std::string("mouse = ") + (s_nes_zapper_mouse ? "true" : "false") + "\n";
  out += "# Show a crosshair at the aim point (and hide the OS cursor).\n";
  out += std::string("crosshair = ") + (s_nes_zapper_crosshair ? "true" : "false") + "\n\n";
  out += "[camera]\n"
         "# Optional Voxel/3D camera keys. Gamepad look defaults to the right stick.\n";
  for (int a = 0; a < kNesCameraActions; a++) {
    snprintf(line, sizeof(line), "%s = %s\n", kNesCameraKeyName[a], binds_key_file_name(s_camera[a], false).c_str());
    out += line;
  }
  out += "\n"
         "# Gamepad bindings (SDL game-controller button names).\n"
         "# Values may list multiple buttons separated by commas, e.g. \"a, b\".\n"
         "# Valid names: a b x y back start guide leftshoulder rightshoulder\n"
         "#   leftstick rightstick dpup dpdown dpleft dpright (use \"none\" to unbind).\n"
         "# deadzone: left-stick threshold 0-32767.  analog: stick also moves the d-pad.\n"
         "# Names are positional (a=bottom, b=right, x=left, y=top on an Xbox pad).\n"
         "\n";
  // Fixed text, the same for both pads. The launcher's reader skips these sections, so nothing in
  // memory mirrors them.
  for (int p = 1; p <= 2; p++) {
    snprintf(line, sizeof(line), "[gamepad%d]\n", p);
    out += line;
    out += "a = a,b\nb = x,y\nselect = back\nstart = start\nup = dpup\ndown = dpdown\nleft = dpleft\n"
           "right = dpright\ndeadzone = 16000\nanalog = true\n\n";
  }
  return out;
}

// The file's sections: [player1] to [player4], [zapper] and [camera], names exact and lower case.
enum { kSectionZapper = 4, kSectionCamera = 5 };

// Gives the reader a number for each section it should visit: 0 to 3 for the players, usable
// directly as an index into s_keys, then the two constants. "player3" gives '3' - '1' = 2;
// "player10" fails the length test and is skipped.
static int nes_section(void*, const char* header) {
  const std::string name = ConfigIniSectionName(header);
  if (name.size() == 7 && name.compare(0, 6, "player") == 0 && name[6] >= '1' && name[6] <= '4') return name[6] - '1';
  if (name == "zapper") return kSectionZapper;
  if (name == "camera") return kSectionCamera;
  return kConfigIniSkipSection;
}

// Stores one key of a section accepted by nes_section. Key names match in any case, and unknown
// keys are passed over. A key met twice keeps the value stored last.
static bool nes_key(void*, int section, char* key, char* value, const ConfigIniPlace&) {
  if (section < kSectionZapper) {
    for (int i = 0; i < kNesInputs; i++)
      if (StringEqualsNoCase(key, kNesKbKeyName[i])) s_keys[section][i] = binds_key_from_name(value, false);
  } else if (section == kSectionZapper) {
    std::string v = binds_lower(std::string(value).substr(0, 15));
    // Any other word turns the switch off, "on" included.
    bool on = v == "true" || v == "1" || v == "yes";
    if (StringEqualsNoCase(key, "mouse")) s_nes_zapper_mouse = on;
    else if (StringEqualsNoCase(key, "crosshair")) s_nes_zapper_crosshair = on;
  } else {
    for (int a = 0; a < kNesCameraActions; a++)
      if (StringEqualsNoCase(key, kNesCameraKeyName[a])) {
        s_camera[a] = binds_key_from_name(value, false);
        // Set whatever the value is, so a camera key the player has unbound counts as present and
        // does not get its default back at the next start.
        s_camera_present[a] = true;
      }
  }
  return true;
}

// Takes the key from s_keys, so the caller must store the new scancode before building the edit.
// Player 0 writes to "player1".
static ConfigIniEdit key_edit(int player, int input) {
  char section[24];
  snprintf(section, sizeof(section), "player%d", player + 1);
  return {section, kNesKbKeyName[input], binds_key_file_name(s_keys[player][input], false)};
}

// One rewrite of the file for all the keys an action changes.
static void write_edits(const char* path, const std::vector<ConfigIniEdit>& edits) {
  ConfigIniRewrite(nes_path(path), [&](ConfigIniText* text) { ConfigIniApply(text, edits); });
}

// Resets the state to the defaults and lays the file over it, so keys the file does not set keep
// their defaults. A missing file is created; one that cannot be read leaves the defaults in memory
// and is not written.
void vlx_nes_binds_init(const char* path) {
  path = nes_path(path);
  for (int p = 0; p < 4; p++) player_defaults(p);
  memcpy(s_camera, kNesCameraDefaults, sizeof(s_camera));
  memset(s_camera_present, 0, sizeof(s_camera_present));
  s_nes_zapper_mouse = true;
  s_nes_zapper_crosshair = true;
  s_loaded = true;
  BindsFileState state = binds_read_ini(path, ConfigIniVisitor{nullptr, nes_section, nes_key}, false);
  if (state == kBindsFileMissing) {
    binds_publish(path, new_file());
  } else if (state == kBindsFileRead) {
    // The camera keys a file lacks, added in one rewrite.
    std::vector<ConfigIniEdit> missing;
    // Camera keys alone are filled in. A player key or Zapper switch the file lacks keeps its
    // default in memory and is not added.
    for (int a = 0; a < kNesCameraActions; a++)
      if (!s_camera_present[a]) missing.push_back({"camera", kNesCameraKeyName[a], binds_key_file_name(s_camera[a], false)});
    if (!missing.empty()) write_edits(path, missing);
  }
}

static void ensure(const char* path) {
  if (!s_loaded) vlx_nes_binds_init(path);
}

// Returns 0, the value for no key, when the player or input is out of range.
int vlx_nes_binds_get(const char* path, int player, int input) {
  ensure(path);
  return player >= 0 && player < 4 && input >= 0 && input < kNesInputs ? s_keys[player][input] : 0;
}

// Changes memory first and then one line of the file, since key_edit reads the new scancode from
// s_keys.
void vlx_nes_binds_set(const char* path, int player, int input, int code) {
  ensure(path);
  if (player < 0 || player >= 4 || input < 0 || input >= kNesInputs) return;
  s_keys[player][input] = code;
  write_edits(path, {key_edit(player, input)});
}

void vlx_nes_binds_reset(const char* path, int player) {
  ensure(path);
  if (player < 0 || player >= 4) return;
  player_defaults(player);
  std::vector<ConfigIniEdit> edits;
  // All eight keys go into one rewrite. Resetting player 3 or 4 clears them, as the defaults of
  // those players are empty.
  for (int i = 0; i < kNesInputs; i++) edits.push_back(key_edit(player, i));
  write_edits(path, edits);
}

// Either pointer may be null when the caller wants just one of the switches.
void vlx_nes_zapper_get(const char* path, bool* mouse, bool* crosshair) {
  ensure(path);
  if (mouse) *mouse = s_nes_zapper_mouse;
  if (crosshair) *crosshair = s_nes_zapper_crosshair;
}

void vlx_nes_zapper_set(const char* path, int mouse, int crosshair) {
  s_nes_zapper_mouse = mouse != 0;
  s_nes_zapper_crosshair = crosshair != 0;
  // Both switches are written together, even when one of them did not change.
  write_edits(path, {{"zapper", "mouse", s_nes_zapper_mouse ? "true" : "false"},
                     {"zapper", "crosshair", s_nes_zapper_crosshair ? "true" : "false"}});
}

int vlx_nes_camera_bind_get(const char* path, int action) {
  ensure(path);
  return action >= 0 && action < kNesCameraActions ? s_camera[action] : 0;
}

// Other actions keep their lines, since the edit names a single key.
void vlx_nes_camera_bind_set(const char* path, int action, int code) {
  ensure(path);
  if (action < 0 || action >= kNesCameraActions) return;
  s_camera[action] = code;
  write_edits(path, {{"camera", kNesCameraKeyName[action], binds_key_file_name(code, false)}});
}

// Restores the twelve actions in memory and writes them in a single rewrite. Players' keys and the
// Zapper switches are not touched.
void vlx_nes_camera_bind_reset(const char* path) {
  ensure(path);
  std::vector<ConfigIniEdit> edits;
  for (int a = 0; a < kNesCameraActions; a++) {
    s_camera[a] = kNesCameraDefaults[a];
    edits.push_back({"camera", kNesCameraKeyName[a], binds_key_file_name(s_camera[a], false)});
  }
  write_edits(path, edits);
}
