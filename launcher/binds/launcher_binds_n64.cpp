// launcher/binds/launcher_binds_n64.cpp
//
// The N64 runtime's input.cfg: one keyboard device and one gamepad device shared by every
// controller, a primary and a secondary binding per input; per-controller overrides, names and
// deadzones go to the N64 pad store (input.ini beside it). A slot 0 line clears slot 1 of its
// input, so the file reads back exactly as it was written (slot 0 before slot 1).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <SDL.h>

#include "launcher/binds/launcher_binds.h"
#include "launcher/binds/launcher_binds_consoles.h"
#include "launcher/binds/launcher_binds_internal.h"
#include "launcher/binds/launcher_binds_text.h"
#include "launcher/binds/launcher_pad_store.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_sources.h"

// An input's index here is its row in both default tables and in s_binds, so the three must keep
// one order: index 2 is "Z", and row 2 of the keyboard defaults holds the two keys of Z. The
// spellings go into the file and are compared exactly, case included, when it is read.
const char* const kN64InputKey[kN64Inputs] = {"A",         "B",          "Z",          "START",    "DPAD_UP",
                                              "DPAD_DOWN", "DPAD_LEFT",  "DPAD_RIGHT", "L",        "R",
                                              "C_UP",      "C_DOWN",     "C_LEFT",     "C_RIGHT",  "STICK_UP",
                                              "STICK_DOWN", "STICK_LEFT", "STICK_RIGHT"};

// One binding. The kind is an index into kFieldNames, and the code is read by it: a scancode for
// kind 1, a button number for 2 and 5, an axis number for the other bound kinds. {0, -1} is the
// empty binding.
struct N64Field {
  int kind;
  int code;
};

// Primary and secondary scancode per input; Z and START are the two inputs with a secondary key.
static const N64Field kN64DefaultsKb[kN64Inputs][2] = {
    {{1, 27}, {0, -1}}, {{1, 29}, {0, -1}}, {{1, 225}, {1, 44}}, {{1, 40}, {1, 88}}, {{1, 82}, {0, -1}},
    {{1, 81}, {0, -1}}, {{1, 80}, {0, -1}}, {{1, 79}, {0, -1}},  {{1, 20}, {0, -1}}, {{1, 8}, {0, -1}},
    {{1, 12}, {0, -1}}, {{1, 14}, {0, -1}}, {{1, 13}, {0, -1}},  {{1, 15}, {0, -1}}, {{1, 26}, {0, -1}},
    {{1, 22}, {0, -1}}, {{1, 4}, {0, -1}},  {{1, 7}, {0, -1}}};
// The C buttons and the stick are axis halves, kind 3 for the positive and 4 for the negative one:
// C_UP is {4, 3}, written as "axis-:3" and labelled "R-Stick Up".
static const N64Field kN64DefaultsPad[kN64Inputs][2] = {
    {{2, 0}, {0, -1}},  {{2, 1}, {0, -1}},  {{3, 4}, {3, 5}},   {{2, 6}, {0, -1}},  {{2, 11}, {0, -1}},
    {{2, 12}, {0, -1}}, {{2, 13}, {0, -1}}, {{2, 14}, {0, -1}}, {{2, 9}, {0, -1}},  {{2, 10}, {0, -1}},
    {{4, 3}, {0, -1}},  {{3, 3}, {0, -1}},  {{4, 2}, {0, -1}},  {{3, 2}, {0, -1}},  {{4, 1}, {0, -1}},
    {{3, 1}, {0, -1}},  {{4, 0}, {0, -1}},  {{3, 0}, {0, -1}}};

// Indexed [device][input][slot], device 0 the keyboard and 1 the pad. There is one copy for the
// whole process, not one per path.
static N64Field s_binds[2][kN64Inputs][2];
// Set after the first load whatever became of the file, so a missing or unreadable one leaves the
// defaults in use and is not tried again by ensure.
static bool s_loaded = false;

// The position is N64Field::kind for the reader and the writer alike, so reordering the names
// would change the meaning of bindings in memory.
static const char* const kFieldNames[8] = {"none", "key", "button", "axis+", "axis-", "joybtn", "joyaxis+", "joyaxis-"};
static const char* const kDeviceNames[2] = {"kb", "pad"};

static const char* cfg_path(const char* path) { return path && path[0] ? path : "input.cfg"; }

// Both tables have the shape of s_binds[device], which lets one copy replace both slots of all its
// inputs.
static void defaults(int device) {
  memcpy(s_binds[device], device == 0 ? kN64DefaultsKb : kN64DefaultsPad, sizeof(s_binds[device]));
}

// Stores one binding line. A malformed line returns before the store, so the default or an earlier
// line's binding stays. "pad.Z.1=axis+:5" gives device 1, row 2, slot 1 and the field {3, 5}.
static void parse_line(const std::string& line) {
  size_t equals = line.find('=');
  if (equals == std::string::npos) return;
  std::string left = line.substr(0, equals), right = line.substr(equals + 1);
  // The first and the last dot bound the input's name. With a single dot both searches find the
  // same place, and the line is dropped.
  size_t dot1 = left.find('.'), dot2 = left.rfind('.');
  if (dot1 == std::string::npos || dot1 == dot2) return;
  std::string device = left.substr(0, dot1), input = left.substr(dot1 + 1, dot2 - dot1 - 1), slot = left.substr(dot2 + 1);
  int d = device == "kb" ? 0 : (device == "pad" ? 1 : -1);
  if (d < 0 || (slot != "0" && slot != "1")) return;
  int s = slot[0] - '0';
  int row = -1;
  for (int i = 0; i < kN64Inputs; i++)
    if (input == kN64InputKey[i]) row = i;
  if (row < 0) return;
  N64Field field = {0, -1};
  if (right != "none") {
    size_t colon = right.find(':');
    if (colon == std::string::npos) return;
    std::string name = right.substr(0, colon), number = right.substr(colon + 1);
    int kind = -1;
    // Starts at 1 because "none" takes no number and is handled before; "none:3" therefore matches
    // no kind and is dropped.
    for (int k = 1; k < 8; k++)
      if (name == kFieldNames[k]) kind = k;
    char* end = nullptr;
    long code = strtol(number.c_str(), &end, 10);
    // The number must run to the end of the text: "key:4x" stops at the x and is refused, and so
    // is "key:" with nothing behind the colon.
    if (kind < 0 || number.empty() || (end && *end)) return;
    field = {kind, int(code)};
  }
  s_binds[d][row][s] = field;
  // Without this a default secondary would outlive the file: Z starts with {1, 44} in slot 1, and
  // a file holding just "kb.Z.0=key:27" means that Z has one key.
  if (s == 0) s_binds[d][row][1] = {0, -1};
}

// Starts from the defaults, so an input the file does not mention keeps its default. A missing
// file is not created here; the first change writes it. A second call drops what is in memory and
// reads again.
void vlx_n64_binds_init(const char* path) {
  defaults(0);
  defaults(1);
  std::string text;
  if (binds_read_file(cfg_path(path), &text) == kBindsFileRead) {
    for (const std::string& raw : binds_split_lines(text, 255)) {
      std::string line = binds_trim_right(raw);
      if (line.empty() || line[0] == '#') continue;
      parse_line(line);
    }
  }
  s_loaded = true;
}

static void ensure(const char* path) {
  if (!s_loaded) vlx_n64_binds_init(path);
}

// Rebuilds the whole file from s_binds and returns 1 when it was published. The old text is read
// just to learn its state: a file that exists but cannot be read is left as it is, and the result
// is 0.
static int write_cfg(const char* path) {
  path = cfg_path(path);
  std::string existing;
  if (binds_read_file(path, &existing) == kBindsFileUnreadable) return 0;
  std::string out =
      "# Arenvale input bindings - managed by the launcher's\n"
      "# per-controller rebinding menu. Format: <dev>.<input>.<idx>=<field>\n"
      "#   dev:   kb (keyboard) | pad (controller, shared by all gamepads)\n"
      "#   field: key:<scancode> | button:<n> | axis+:<n> | axis-:<n> | none\n";
  // The longest line, a joyaxis binding of STICK_RIGHT with an eleven-character number, takes 39
  // characters.
  char line[96];
  for (int d = 0; d < 2; d++)
    for (int i = 0; i < kN64Inputs; i++)
      for (int s = 0; s < 2; s++) {
        const N64Field& f = s_binds[d][i][s];
        bool bound = f.kind >= 1 && f.kind <= 7;
        // An empty secondary needs no line, since the slot 0 line before it clears it on reading.
        // An empty primary is written as "none", or the default would come back on the next load.
        if (!bound && s == 1) continue;
        if (bound) snprintf(line, sizeof(line), "%s.%s.%d=%s:%d\n", kDeviceNames[d], kN64InputKey[i], s, kFieldNames[f.kind], f.code);
        else snprintf(line, sizeof(line), "%s.%s.%d=none\n", kDeviceNames[d], kN64InputKey[i], s);
        out += line;
      }
  return binds_publish(path, out) ? 1 : 0;
}

static bool in_range(int device, int input, int slot) {
  return device >= 0 && device < 2 && input >= 0 && input < kN64Inputs && slot >= 0 && slot < 2;
}

// Indexes out of range read as unbound, {0, -1}. Either result pointer may be null.
void vlx_n64_binds_get(const char* path, int device, int input, int slot, int* kind, int* code) {
  ensure(path);
  N64Field f = in_range(device, input, slot) ? s_binds[device][input][slot] : N64Field{0, -1};
  if (kind) *kind = f.kind;
  if (code) *code = f.code;
}

void vlx_n64_binds_set(const char* path, int device, int input, int slot, int kind, int code) {
  ensure(path);
  if (!in_range(device, input, slot)) return;
  // A kind outside 1 to 7 unbinds the slot, and its code is dropped for -1. The other slot of the
  // input is not touched.
  s_binds[device][input][slot] = kind >= 1 && kind <= 7 ? N64Field{kind, code} : N64Field{0, -1};
  write_cfg(path);
}

// Restores one device and rewrites the file; the other device's bindings are written back as they
// stand in memory.
void vlx_n64_binds_reset_device(const char* path, int device) {
  ensure(path);
  if (device < 0 || device > 1) return;
  defaults(device);
  write_cfg(path);
}

// Builds the text shown for a binding. Kinds 2 to 4 have names for SDL's game-controller numbers,
// kinds 5 to 7 show the raw number, and any other kind shows a dash.
void vlx_n64_binds_label(int kind, int code, char* out, size_t size) {
  static const char* const kButtons[15] = {"A",  "B",  "X",  "Y",        "Back",       "Guide",      "Start",      "L3",
                                           "R3", "LB", "RB", "D-Pad Up", "D-Pad Down", "D-Pad Left", "D-Pad Right"};
  // Entries 4 and 5 are the same in both axis tables, so a trigger carries one name whichever
  // direction was bound.
  static const char* const kAxisPlus[6] = {"L-Stick Right", "L-Stick Down", "R-Stick Right", "R-Stick Down", "LT", "RT"};
  static const char* const kAxisMinus[6] = {"L-Stick Left", "L-Stick Up", "R-Stick Left", "R-Stick Up", "LT", "RT"};
  char text[64];
  switch (kind) {
    case 1: {
      // The range check keeps the cast within SDL's scancodes; 0 and scancodes without a name fall
      // back to "Key 0" and the like.
      const char* name = code > 0 && code < SDL_NUM_SCANCODES ? SDL_GetScancodeName(SDL_Scancode(code)) : nullptr;
      if (name && name[0]) snprintf(text, sizeof(text), "%s", name);
      else snprintf(text, sizeof(text), "Key %d", code);
      break;
    }
    case 2: snprintf(text, sizeof(text), "%s", code >= 0 && code < 15 ? kButtons[code] : "Button"); break;
    case 3: snprintf(text, sizeof(text), "%s", code >= 0 && code < 6 ? kAxisPlus[code] : "Axis+"); break;
    case 4: snprintf(text, sizeof(text), "%s", code >= 0 && code < 6 ? kAxisMinus[code] : "Axis-"); break;
    case 5: snprintf(text, sizeof(text), "Btn %d", code); break;
    case 6: snprintf(text, sizeof(text), "Axis %d+", code); break;
    case 7: snprintf(text, sizeof(text), "Axis %d-", code); break;
    default: snprintf(text, sizeof(text), "\xE2\x80\x94"); break;
  }
  binds_copy(out, size, text);
}

// ---- Bindings core: N64 pads ----

static bool n64(const LauncherModel* m) { return m && binds_profile_is(m, "n64"); }

// Stores the profile of the pad the player uses. It needs source 2 and a GUID, and leaves the
// model alone otherwise.
void launcher_binds_save_n64_gamepad(LauncherModel* model, int player) {
  if (!n64(model) || player < 1 || player > 8) return;
  int i = player - 1;
  const char* guid = model->settings.pad_guids[i];
  if (model->settings.sources[i] != 2 || !guid[0]) return;
  char name[64];
  if (binds_usable_name(model->pad_names[i])) {
    binds_copy(name, sizeof(name), model->pad_names[i]);
  } else {
    size_t n = strlen(guid);
    // Without a usable name the pad is called after the last eight characters of its GUID; a
    // shorter GUID is shown whole.
    if (n >= 8) snprintf(name, sizeof(name), "Controller \xE2\x80\xA6%s", guid + n - 8);
    else snprintf(name, sizeof(name), "Controller %s", guid);
  }
  const char* store = binds_n64_store_path();
  int d = model->settings.deadzones[i];
  // The custom-name flag is read from the store and handed back, so saving does not turn a
  // generated name into a chosen one or the reverse. The deadzone is held to 0-100: -5 is stored
  // as 0 and 130 as 100.
  vlx_n64_pad_binds_save_profile(store, guid, name, vlx_n64_pad_binds_name_is_custom(store, guid), d < 0 ? 0 : (d > 100 ? 100 : d));
  binds_copy(model->pad_names[i], sizeof(model->pad_names[i]), name);
  binds_reload_all_players(model);
}

// Needs a GUID but not source 2, unlike saving. The store and the model get the same name.
void launcher_binds_rename_n64_gamepad(LauncherModel* model, int player, const char* name) {
  if (!n64(model) || player < 1 || player > 8 || !name || !name[0]) return;
  int i = player - 1;
  if (!model->settings.pad_guids[i][0]) return;
  vlx_n64_pad_binds_rename(binds_n64_store_path(), model->settings.pad_guids[i], name);
  binds_copy(model->pad_names[i], sizeof(model->pad_names[i]), name);
}

void launcher_binds_delete_n64_gamepad(LauncherModel* model, int player) {
  if (!n64(model) || player < 1 || player > 8) return;
  char guid[40];
  // A copy, so the comparisons below do not depend on the model's own field while sources are
  // being changed.
  binds_copy(guid, sizeof(guid), model->settings.pad_guids[player - 1]);
  if (!guid[0]) return;
  vlx_n64_pad_binds_delete(binds_n64_store_path(), guid);
  bool on_pad[8];
  // All eight players are tested before any is switched, so changing one cannot affect the test of
  // the next. Those on the deleted pad go to source 1.
  for (int i = 0; i < 8; i++) on_pad[i] = model->settings.sources[i] == 2 && strcmp(model->settings.pad_guids[i], guid) == 0;
  for (int i = 0; i < 8; i++)
    if (on_pad[i]) launcher_model_set_source(model, i, 1, 0, nullptr, nullptr);
  binds_reload_all_players(model);
}
