// host/tzk_keymap.cpp
//
// Bindings are stored as chains in fixed bucket tables with 1-based "next" indices into one
// growing entry array; index 0 ends a chain. The key map keeps the first binding of a key: a
// later one is refused ("Duplicate key"), except that the save-state browser and the rewind
// filmstrip may take a key from a Load or Save slot, so that their defaults (F11, F12, or F7 and
// F8) win over an old slot list. The key map holds no pad buttons: the rows Controls ...
// ControlsP8 are reported and left out, since keybinds.ini is the one place a keyboard key
// becomes a pad button. The gamepad map keeps each bucket ordered by falling
// chord size, so that the first chord wholly held is the most specific one.
#include "host/tzk_keymap.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/fatal.h"
#include "host/tzk_config.h"
#include "host/util.h"

static constexpr KeyNameIdTable key_name_ids() {
  KeyNameIdTable table{};
  for (int i = 0; i < kKeyNameIdCount; i++)
    table.row[i] = {kHostCommandRows[i].name, kHostCommandRows[i].first, kHostCommandRows[i].count};
  return table;
}
constexpr KeyNameIdTable kKeyNameId = key_name_ids();

static constexpr int kRowNull = 0;
static constexpr uint16_t kCmdLoadSlot6 = kCmdLoadFirst + 6, kCmdLoadSlot7 = kCmdLoadFirst + 7;

uint16_t KeyMapPack(int32_t sdl_keycode, uint16_t modifiers) {
  uint32_t code = uint32_t(sdl_keycode);
  if (code & ~(0x1FFu | uint32_t(SDLK_SCANCODE_MASK))) return 0;
  uint16_t packed = uint16_t(code & 0x1FF);
  if (code & SDLK_SCANCODE_MASK) packed |= kKeyScancodeFlag;
  if (packed == 0) return 0;
  return uint16_t(packed | (modifiers & (kKeyAlt | kKeyShift | kKeyCtrl)));
}

// ---- Default keys ----

// A key as config.ini spells it: any number of "Shift+", "Ctrl+" and "Alt+" (any letter case, any
// order), then SDL's name of the key (in *name when given). False for a name SDL does not know.
static bool key_of_text(const char* text, SDL_Keycode* key, uint16_t* modifiers, const char** name = nullptr) {
  unsigned found = 0;
  text = KeyTextModifiers(text, &found);
  *modifiers = uint16_t(((found & kKeyTextShift) ? kKeyShift : 0) | ((found & kKeyTextCtrl) ? kKeyCtrl : 0) |
                        ((found & kKeyTextAlt) ? kKeyAlt : 0));
  if (name) *name = text;
  *key = SDL_GetKeyFromName(text);
  return *key != SDLK_UNKNOWN;
}

static uint16_t s_default_keys[kHostCommandCount];
static bool s_state_menu_keys = false, s_in_game_launcher_keys = false;

// The built-in keys of the table's rows in the chosen variant, each element of a row's list for
// the next command of the row.
static void build_default_table() {
  memset(s_default_keys, 0, sizeof(s_default_keys));
  for (int row = 1; row < kKeyNameIdCount; row++) {
    const HostCommandRow& r = kHostCommandRows[row];
    const char* keys = host_command_keys(r, s_state_menu_keys, s_in_game_launcher_keys);
    if (!(r.where & kKeysBuiltIn) || !keys) continue;
    char list[256];
    snprintf(list, sizeof(list), "%s", keys);
    char* cursor = list;
    int i = 0;
    while (char* element = NextDelim(&cursor, ',')) {
      SDL_Keycode key;
      uint16_t modifiers;
      if (i < r.count && key_of_text(element, &key, &modifiers)) s_default_keys[r.first + i] = KeyMapPack(key, modifiers);
      i++;
    }
  }
}

static bool s_default_table_built = false;

static void ensure_default_table() {
  if (!s_default_table_built) {
    build_default_table();
    s_default_table_built = true;
  }
}

void KeyMapRestoreDefaultTable() {
  s_state_menu_keys = s_in_game_launcher_keys = false;
  build_default_table();
  s_default_table_built = true;
}

uint16_t KeyMapDefaultKey(int command) {
  ensure_default_table();
  return command >= 0 && command < kHostCommandCount ? s_default_keys[command] : 0;
}

void KeyMapUseStateMenuDefaults() {
  s_state_menu_keys = true;
  build_default_table();
  s_default_table_built = true;
}

void KeyMapUseInGameLauncherDefaults() {
  s_in_game_launcher_keys = true;
  build_default_table();
  s_default_table_built = true;
}

// ---- Key map ----

struct KeyMapEntry {
  uint16_t key;
  uint16_t command;
  uint16_t next;  // 1-based index of the next entry of the bucket, 0 at the end
};

static constexpr int kKeyBuckets = 255;
static KeyMapEntry* s_keymap_hash = nullptr;
static int s_keymap_hash_size = 0;
static uint16_t s_keymap_hash_first[kKeyBuckets];
static bool s_has_keynameid[kKeyNameIdCount];

static bool is_slot_command(uint16_t command) {
  return command >= kCmdLoadFirst && command < kCmdFullscreen;  // the Load and Save slots
}
static bool is_overlay_command(uint16_t command) {
  return command == kCmdSaveStateMenu || command == kCmdRewind;
}

bool KeyMapHash_Add(uint16_t key, uint16_t command) {
  if (key == 0) return false;
  if (s_keymap_hash_size % 256 == 0) {
    if (s_keymap_hash_size > 10000) Die("Too many keys");
    void* grown = realloc(s_keymap_hash, sizeof(KeyMapEntry) * size_t(s_keymap_hash_size + 256));
    if (!grown) Die("realloc failure");
    s_keymap_hash = static_cast<KeyMapEntry*>(grown);
  }
  int bucket = key % kKeyBuckets;
  uint16_t* link = &s_keymap_hash_first[bucket];
  while (*link) {
    KeyMapEntry& e = s_keymap_hash[*link - 1];
    if (e.key == key) {
      if (is_overlay_command(command) && is_slot_command(e.command)) {
        e.command = command;
        return true;
      }
      return is_slot_command(command) && is_overlay_command(e.command);
    }
    link = &e.next;
  }
  s_keymap_hash[s_keymap_hash_size] = {key, command, 0};
  *link = uint16_t(++s_keymap_hash_size);
  return true;
}

int KeyMapLookup(uint16_t key) {
  if (key == 0) return 0;
  for (uint16_t i = s_keymap_hash_first[key % kKeyBuckets]; i; i = s_keymap_hash[i - 1].next)
    if (s_keymap_hash[i - 1].key == key) return s_keymap_hash[i - 1].command;
  return 0;
}

int FindCmdForSdlKey(int32_t sdl_keycode, uint16_t sdl_modifiers) {
  uint32_t code = uint32_t(sdl_keycode);
  if (code & ~(0x1FFu | uint32_t(SDLK_SCANCODE_MASK))) return 0;
  bool is_alt = sdl_keycode == SDLK_LALT || sdl_keycode == SDLK_RALT;
  bool is_ctrl = sdl_keycode == SDLK_LCTRL || sdl_keycode == SDLK_RCTRL;
  bool is_shift = sdl_keycode == SDLK_LSHIFT || sdl_keycode == SDLK_RSHIFT;
  uint16_t modifiers = 0;
  if ((sdl_modifiers & KMOD_ALT) && !is_alt) modifiers |= kKeyAlt;
  if ((sdl_modifiers & KMOD_CTRL) && !is_ctrl) modifiers |= kKeyCtrl;
  if ((sdl_modifiers & KMOD_SHIFT) && !is_shift) modifiers |= kKeyShift;
  return KeyMapLookup(KeyMapPack(sdl_keycode, modifiers));
}

static int find_row(const char* name) {
  for (int i = 0; i < kKeyNameIdCount; i++)
    if (StringEqualsNoCase(name, kKeyNameId[i].name)) return i;
  return -1;
}

// One element of a [KeyMap] list for command; prints its own messages. `as_read` is where the
// element lies in the value the reader was given, for the record of a conversion.
static void bind_key_element(char* element, uint16_t command, const char* as_read) {
  const size_t element_length = strlen(element);
  if (!element[0] || StringEqualsNoCase(element, "None") || StringEqualsNoCase(element, "(unbound)")) return;
  SDL_Keycode key;
  uint16_t modifiers;
  const char* name = element;
  if (!key_of_text(element, &key, &modifiers, &name)) {
    // Nothing is bound: an unknown name with modifiers would otherwise bind those modifiers to
    // every key SDL cannot name.
    fprintf(stderr, "Unknown key: '%s'\n", name);
    return;
  }
  if (ConfigStateMenuDefaultsOn() && modifiers == 0) {
    if (command == kCmdLoadSlot6 && key == SDLK_F7) key = SDLK_F11;
    if (command == kCmdLoadSlot7 && key == SDLK_F8) key = SDLK_F12;
  }
  if (command == kCmdVolumeUp && modifiers == kKeyShift && key == SDLK_EQUALS) {
    key = SDLK_KP_PLUS;
    modifiers = 0;
    ConfigNoteKeyMapMigrated();
    ConfigNoteMigration(as_read, element_length, "Keypad +");
  } else if (command == kCmdVolumeDown && modifiers == kKeyShift && key == SDLK_MINUS) {
    key = SDLK_KP_MINUS;
    modifiers = 0;
    ConfigNoteKeyMapMigrated();
    ConfigNoteMigration(as_read, element_length, "Keypad -");
  }
  uint16_t packed = KeyMapPack(key, modifiers);
  if (packed == 0 || !KeyMapHash_Add(packed, command)) fprintf(stderr, "Duplicate key: '%s'\n", name);
}

// The rows of the players' pad buttons, Controls ... ControlsP8.
static bool is_pad_row(int row) { return row >= 1 && row <= 8; }

bool KeyMapParseLine(const char* name, const char* value) {
  int row = find_row(name);
  if (row < 0) return false;
  s_has_keynameid[row] = true;
  if (is_pad_row(row)) {
    // The keyboard's pad keys have one home, keybinds.ini, read from the keyboard state every
    // pass; a pad bit set from a key event here was overwritten by it before any frame saw it.
    ConfigNoteValue(name, value,
                    "is ignored: [KeyMap] holds the hotkeys; the keyboard's pad keys are in keybinds.ini");
    return true;
  }
  const KeyNameId& r = kKeyNameId[row];
  if (r.count == 0) return true;
  size_t length = strlen(value);
  char* copy = static_cast<char*>(malloc(length + 1));
  if (!copy) Die("malloc failed");
  memcpy(copy, value, length + 1);
  bool positional = row != kRowNull && r.count > 1;
  uint16_t command = r.first;
  int taken = 0;
  char* cursor = copy;
  while (char* element = NextDelim(&cursor, ',')) {
    if (positional && taken >= r.count) break;
    bind_key_element(element, command, value + (element - copy));
    taken++;
    if (positional) command++;
  }
  free(copy);
  return true;
}

void KeyMapAddDefaults() {
  ensure_default_table();
  for (int row = 1; row < kKeyNameIdCount; row++) {
    if (s_has_keynameid[row] || is_pad_row(row)) continue;
    const KeyNameId& r = kKeyNameId[row];
    for (int i = 0; i < r.count; i++) {
      uint16_t key = s_default_keys[r.first + i];
      if (key) (void)KeyMapHash_Add(key, uint16_t(r.first + i));
    }
  }
}

void KeyMapClear() {
  free(s_keymap_hash);
  s_keymap_hash = nullptr;
  s_keymap_hash_size = 0;
  memset(s_keymap_hash_first, 0, sizeof(s_keymap_hash_first));
  memset(s_has_keynameid, 0, sizeof(s_has_keynameid));
}

void ConfigReloadKeyMap(const char* path) {
  KeyMapClear();
  ReloadSection(path, "[KeyMap]", kSectionKeyMap, false);
  KeyMapAddDefaults();
}

// ---- Gamepad map ----

struct JoyMapEntry {
  uint32_t modifiers;  // bit b: button b must also be held
  uint16_t command;
  uint16_t next;
};

static constexpr int kJoyBuckets = kGamepadSeats * kGamepadButtons;
static JoyMapEntry* s_joymap_ents = nullptr;
static int s_joymap_size = 0;
static uint16_t s_joymap_first[kJoyBuckets];
static uint8_t s_has_assigned_joypad_controls = 0;

static int bit_count(uint32_t mask) { return __builtin_popcount(mask); }

static void joymap_insert(int bucket, uint32_t modifiers, uint16_t command) {
  if (s_joymap_size % 64 == 0) {
    if (s_joymap_size > 1000) Die("Too many joypad keys");
    void* grown = realloc(s_joymap_ents, sizeof(JoyMapEntry) * size_t(s_joymap_size + 64));
    if (!grown) Die("realloc failure");
    s_joymap_ents = static_cast<JoyMapEntry*>(grown);
  }
  int bits = bit_count(modifiers);
  uint16_t* link = &s_joymap_first[bucket];
  while (*link) {
    const JoyMapEntry& e = s_joymap_ents[*link - 1];
    if (e.modifiers == 0 || bit_count(e.modifiers) <= bits) break;
    link = &s_joymap_ents[*link - 1].next;
  }
  s_joymap_ents[s_joymap_size] = {modifiers, command, *link};
  *link = uint16_t(++s_joymap_size);
}

int FindCmdForGamepadButton(int bucket, uint32_t held) {
  if (bucket < 0 || bucket >= kJoyBuckets) return 0;
  for (uint16_t i = s_joymap_first[bucket]; i; i = s_joymap_ents[i - 1].next) {
    const JoyMapEntry& e = s_joymap_ents[i - 1];
    if ((e.modifiers & ~held) == 0) return e.command;
  }
  return 0;
}

// Parses one chord; false (after the message) when a name is not a button.
static bool parse_chord(const char* element, uint32_t* modifiers, int* trigger) {
  *modifiers = 0;
  *trigger = -1;
  const char* p = element;
  for (;;) {
    int id = -1;
    for (int i = 0; i < kGamepadKeyNameCount; i++) {
      if (const char* rest = StringStartsWithNoCase(p, kGamepadKeyNames[i])) {
        id = kGamepadKeyIds[i];
        p = rest;
        break;
      }
    }
    if (id < 0) break;
    while (*p == ' ' || *p == '\t') p++;
    if (*p == 0) {
      *trigger = id;
      return true;
    }
    if (*p != '+') break;
    *modifiers |= 1u << id;
    p++;
  }
  fprintf(stderr, "Unknown gamepad button: '%s'\n", element);
  return false;
}

bool GamepadMapParseLine(const char* name, const char* value) {
  int row = find_row(name);
  if (row < 0) return false;
  const KeyNameId& r = kKeyNameId[row];
  int seat = 0;
  if (row >= 1 && row <= 8) {
    seat = row - 1;
    s_has_assigned_joypad_controls |= uint8_t(1u << seat);
  }
  uint16_t command = r.first;
  for (const std::string& element : GamepadControlsElements(value, r.count)) {
    uint16_t this_command = command;
    if (row != kRowNull) command++;
    if (element.empty()) continue;
    uint32_t modifiers;
    int trigger;
    if (!parse_chord(element.c_str(), &modifiers, &trigger)) continue;
    joymap_insert(seat * kGamepadButtons + trigger, modifiers, this_command);
  }
  return true;
}

void AddDefaultGamepadControls() {
  for (int seat = 0; seat < ConfigPadSeats() && seat < kGamepadSeats; seat++) {
    if (s_has_assigned_joypad_controls & (1u << seat)) continue;
    int base = kHostCommandRows[1 + seat].first;
    for (int k = 0; k < kGamepadControlsRows; k++)
      joymap_insert(seat * kGamepadButtons + kDefaultGamepadCmds[k], 0, uint16_t(base + k));
  }
}

void GamepadMapClear() {
  free(s_joymap_ents);
  s_joymap_ents = nullptr;
  s_joymap_size = 0;
  memset(s_joymap_first, 0, sizeof(s_joymap_first));
  s_has_assigned_joypad_controls = 0;
}

void ConfigReloadGamepadMap(const char* path) {
  GamepadMapClear();
  ReloadSection(path, "[GamepadMap]", kSectionGamepadMap, true);
  AddDefaultGamepadControls();
}
