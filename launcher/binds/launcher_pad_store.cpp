// launcher/binds/launcher_pad_store.cpp
//
// A store holds one file at a time and reopening it with the same path costs one comparison, so
// the bindings core can ask for labels and names every frame without touching the disk; only
// changes and reloads read or write. The rewrite keeps every line of the sections it does not own
// (a runtime's [controller] section, comments) in their place and rebuilds its own sections after
// them. Before a rewrite the file is read again; a file that is there but cannot be read is never
// replaced, because the sections it would have kept are not known: the change then lives in
// memory only.
#include "launcher/binds/launcher_pad_store.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/binds/launcher_binds_text.h"

// ---- The descriptions ----

static const char* const kPsxActions[] = {"up",       "down",     "left",    "right",    "triangle", "circle",
                                          "cross",    "square",   "l1",      "l2",       "r1",       "r2",
                                          "l3",       "r3",       "start",   "select",   "ls_up",    "ls_down",
                                          "ls_left",  "ls_right", "rs_up",   "rs_down",  "rs_left",  "rs_right"};
// Runs parallel to kPsxActions: the source at an index is the default of the action at that index,
// so "triangle" at 4 starts on "y". A trailing '-' or '+' picks one direction of an axis.
// Reordering one table without the other shifts the defaults.
static const char* const kPsxSources[] = {"dpup",   "dpdown", "dpleft", "dpright", "y",      "b",
                                          "a",      "x",      "leftshoulder", "lefttrigger", "rightshoulder",
                                          "righttrigger", "leftstick", "rightstick", "start", "back",
                                          "lefty-", "lefty+", "leftx-", "leftx+",  "righty-", "righty+",
                                          "rightx-", "rightx+"};
// Line prefixes that has_probe_line looks for, ended by a null. A file that was read but has no
// line starting with one of them is rewritten when it is opened.
static const char* const kPsxProbes[] = {"ls_", "rs_", nullptr};
// Used only when a rewrite finds nothing to keep. Its [controller] section is not one the store
// owns, so later rewrites carry it along like any line of the player's.
static const char kPsxSeed[] =
    "; Brinmoor input mapping. PSX buttons are active when any listed\n"
    "; source is pressed. Per-device overrides live in [mapping.<guid>].\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "\n"
    "[controller]\n"
    "enabled = true\n"
    "device = 0\n"
    "deadzone = 3277\n"
    "\n";

// These positions are the action numbers of the SNES calls; vlx_snes_pad_binds_index_from_ui
// translates page rows into them.
static const char* const kSnesActions[] = {"up", "down", "left", "right", "select", "start",
                                           "a",  "b",    "x",    "y",     "l",      "r"};
// Parallel to kSnesActions. The face buttons cross over: SNES "a" starts on the pad's "b", and "x"
// on "y".
static const char* const kSnesSources[] = {"dpup", "dpdown", "dpleft", "dpright", "back",         "start",
                                           "b",    "a",      "y",      "x",       "leftshoulder", "rightshoulder"};
static const char kSnesSeed[] =
    "; ostraveil input mapping. A SNES button is active when any listed\n"
    "; source is pressed. Per-device overrides live in [mapping.<guid>],\n"
    "; keyed by SDL joystick GUID so each controller keeps its own layout.\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "\n";

// The action numbers of the N64 calls. The four d-pad entries stand together at 4 to 7, which heal
// relies on to treat them as one group.
static const char* const kN64Actions[] = {"a",        "b",         "z",          "start",     "dpad_up",    "dpad_down",
                                          "dpad_left", "dpad_right", "l",         "r",         "c_up",       "c_down",
                                          "c_left",   "c_right",   "stick_up",   "stick_down", "stick_left", "stick_right"};
// Parallel to kN64Actions: the C buttons start on the right stick's directions and the N64 stick
// on the left stick's.
static const char* const kN64Sources[] = {"a",       "b",        "lefttrigger+", "start",   "dpup",    "dpdown",
                                          "dpleft",  "dpright",  "leftshoulder", "rightshoulder", "righty-", "righty+",
                                          "rightx-", "rightx+",  "lefty-",       "lefty+",  "leftx-",  "leftx+"};
static const char kN64Seed[] =
    "; tovask input mapping. An N64 input is active when its listed source is\n"
    "; pressed. Per-device overrides live in [mapping.<guid>], keyed by SDL\n"
    "; joystick GUID so each controller keeps its own layout.\n"
    "; [gamepads] lists previously used pads (guid = display name).\n"
    "; Keyboard binds are NOT here \xE2\x80\x94 they stay in the runners' own input.cfg.\n"
    "\n";

// open_store tells stores apart by the address of the spec, not by its contents, so a copy of one
// of these objects would claim a store of its own.
const PadBindsSpec kPsxPadSpec = {kPsxActions, kPsxSources, 24, 4, 0, 10, 9, kPsxSeed, kPsxProbes};
const PadBindsSpec kSnesPadSpec = {kSnesActions, kSnesSources, 12, 4, 0, 10, 0, kSnesSeed, nullptr};
const PadBindsSpec kN64PadSpec = {kN64Actions, kN64Sources, 18, 4, 4, 15, 0, kN64Seed, nullptr};

// ---- Stores ----

constexpr int kSourceChars = 48;

// One pad's layout. A zeroed entry is a free slot, and deleting a pad is nothing more than zeroing
// its entry.
struct PadBindsDevice {
  // Room for SDL's GUID text, 32 hex digits and the terminator.
  char guid[40];
  char name[64];
  // Nonzero once the name was chosen on purpose; vlx_pad_binds_remember then leaves a non-empty
  // name alone.
  int name_custom;
  // A percentage, held to 0 to 100 when it is read, written or returned.
  int deadzone;
  // The source text of each action; an empty one means unbound and is written as "none".
  char sources[kPadStoreActions][kSourceChars];
  int in_use;
};

// The bindings of one spec, for one file at a time. A null spec marks a free store.
struct PadBindsStore {
  const PadBindsSpec* spec;
  // The [mapping] section, the starting layout of pads added later.
  char global[kPadStoreActions][kSourceChars];
  PadBindsDevice devices[kPadStoreDevices];
  // True once path has been taken in, even if the file could not be read; clearing it forces a new
  // read.
  bool loaded;
  char path[1024];
};

// All operations share this table without a lock, so calls need to come from one thread at a time.
// Zeroed entries are free stores.
static PadBindsStore s_stores[VLX_PAD_MAX_STORES];

void vlx_pad_binds_forget_all_for_tests() { memset(s_stores, 0, sizeof(s_stores)); }

// Keeps loops inside the fixed arrays even if a spec lists more actions than a store can hold.
static int action_count(const PadBindsSpec* spec) { return spec->action_count < kPadStoreActions ? spec->action_count : kPadStoreActions; }

static int clamp100(int v) { return v < 0 ? 0 : (v > 100 ? 100 : v); }

// The comparison is exact. GUIDs from the file are lower-cased on reading, which matches the
// lower-case hex SDL produces, so callers should pass that spelling.
static PadBindsDevice* find_device(PadBindsStore* s, const char* guid) {
  if (!guid || !guid[0]) return nullptr;
  for (PadBindsDevice& d : s->devices)
    if (d.in_use && strcmp(d.guid, guid) == 0) return &d;
  return nullptr;
}

// Returns null when all slots are taken, and callers have to allow for it. A new pad lives in
// memory only until write_store runs.
static PadBindsDevice* find_or_add(PadBindsStore* s, const char* guid) {
  if (PadBindsDevice* d = find_device(s, guid)) return d;
  for (PadBindsDevice& d : s->devices) {
    if (d.in_use) continue;
    d = PadBindsDevice{};
    d.in_use = 1;
    d.deadzone = s->spec->default_deadzone;
    binds_copy(d.guid, sizeof(d.guid), guid);
    // The layout is copied at this moment, so later changes to the global mapping do not reach
    // this pad. An empty global source is replaced by the spec's default.
    for (int a = 0; a < action_count(s->spec); a++)
      binds_copy(d.sources[a], kSourceChars, s->global[a][0] ? s->global[a] : s->spec->default_sources[a]);
    return &d;
  }
  return nullptr;
}

// Returns the action's index, or -1 for a key that is no action, which the reader then ignores.
static int action_of(const PadBindsSpec* spec, const std::string& key) {
  std::string k = binds_lower(key.substr(0, 31));
  for (int a = 0; a < action_count(spec); a++)
    if (k == spec->action_keys[a]) return a;
  return -1;
}

static void set_source_text(char* out, const std::string& value) {
  // One source is kept per action: "A, dpup" ends as "a". Without a comma, find gives npos and the
  // whole value is taken.
  std::string v = value.substr(0, value.find(','));
  v = binds_lower(binds_trim(v));
  // Both words become the empty text that stands for unbound in memory.
  if (v == "none" || v == "disabled") v.clear();
  binds_copy(out, kSourceChars, v.c_str());
}

// Fills the store from the file's text (defaults first). Returns false when the file is missing
// or unreadable; *state says which.
static void read_store(PadBindsStore* s, const std::string& text) {
  // Clearing everything first means a pad that is gone from the file disappears, and an empty text
  // leaves the plain defaults.
  for (PadBindsDevice& d : s->devices) d = PadBindsDevice{};
  for (int a = 0; a < action_count(s->spec); a++) binds_copy(s->global[a], kSourceChars, s->spec->default_sources[a]);
  std::string section;
  PadBindsDevice* device = nullptr;
  // Only the first 255 bytes of a line are looked at.
  for (const std::string& raw : binds_split_lines(text, 255)) {
    std::string line = binds_trim(raw);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    if (line[0] == '[') {
      size_t close = line.find(']');
      // The whole header is lower-cased, GUID included: "[Mapping.03AB]" becomes "mapping.03ab"
      // and the pad's GUID "03ab".
      section = binds_lower(line.substr(1, close == std::string::npos ? std::string::npos : close - 1).substr(0, 95));
      device = nullptr;
      // The size test skips a "[mapping.]" header without a GUID. With no free slot device stays
      // null, and the section's lines are passed over below.
      if (section.compare(0, 8, "mapping.") == 0 && section.size() > 8) device = find_or_add(s, section.c_str() + 8);
      continue;
    }
    size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    // The line is already trimmed at both ends, so only the sides next to the '=' still need it.
    std::string key = binds_trim_right(line.substr(0, equals));
    std::string value = binds_trim_left(line.substr(equals + 1));
    if (section == "mapping") {
      int a = action_of(s->spec, key);
      if (a >= 0) set_source_text(s->global[a], value);
    } else if (section.compare(0, 8, "mapping.") == 0) {
      if (!device) continue;
      std::string k = binds_lower(key);
      // atoi reads a value that is no number as 0, and the clamp turns "150" into 100.
      if (k == "deadzone") device->deadzone = clamp100(atoi(value.c_str()));
      else if (k == "name_custom") device->name_custom = atoi(value.c_str()) != 0;
      else if (k == "name") {
        // Only fills a gap, while a [gamepads] line overwrites, so the [gamepads] name wins
        // whichever section comes first.
        if (!device->name[0]) binds_copy(device->name, sizeof(device->name), value.c_str());
      } else {
        int a = action_of(s->spec, key);
        if (a >= 0) set_source_text(device->sources[a], value);
      }
    } else if (section == "gamepads") {
      // A pad listed only here still gets an entry, with a layout copied from what the global
      // mapping holds at this point. The cut to 39 bytes fits the guid field.
      std::string guid = binds_lower(key).substr(0, 39);
      if (PadBindsDevice* d = find_or_add(s, guid.c_str())) binds_copy(d->name, sizeof(d->name), value.c_str());
    }
  }
}

// Repairs a doubled direction within the spec's cardinal group and reports whether anything
// changed. For N64, "dpad_down" on "dpup" while "dpad_up" also holds "dpup" goes back to "dpdown".
static bool heal(const PadBindsSpec* spec, char (*sources)[kSourceChars]) {
  bool changed = false;
  int first = spec->cardinal_first;
  int last = first + spec->cardinal_count;
  if (last > action_count(spec)) last = action_count(spec);
  for (int i = first; i < last; i++) {
    const char* own = spec->default_sources[i];
    // A direction that is unbound or on its own default needs no repair.
    if (!sources[i][0] || strcmp(sources[i], own) == 0) continue;
    for (int j = first; j < last; j++) {
      if (j == i) continue;
      const char* other = spec->default_sources[j];
      // Both have to hold the other direction's default. A deliberate swap, up on "dpdown" and
      // down on "dpup", fails the second test and is left as it is.
      if (strcmp(sources[i], other) == 0 && strcmp(sources[j], other) == 0) {
        binds_copy(sources[i], kSourceChars, own);
        changed = true;
        break;
      }
    }
  }
  return changed;
}

// Has to recognise the same section names as read_store. A section read there but not owned here
// would be kept and also written anew, and so appear twice in the file.
static bool owned_header(const std::string& line, bool* is_header) {
  std::string t = binds_trim_left(line);
  *is_header = !t.empty() && t[0] == '[';
  if (!*is_header) return false;
  std::string name = binds_lower(t.substr(1));
  size_t close = name.find(']');
  if (close != std::string::npos) name.resize(close);
  return name == "mapping" || name.compare(0, 8, "mapping.") == 0 || name == "gamepads";
}

// Writes the store's file (the kept text, then the owned sections). 0 written, -1 not.
static int write_store(PadBindsStore* s) {
  const PadBindsSpec* spec = s->spec;
  int column = spec->key_column;
  if (column == 0) {
    // 11 is the length of "name_custom", the longest key that is not an action. A longer action
    // key widens the column so that the '=' signs line up.
    column = 11;
    for (int a = 0; a < action_count(spec); a++)
      if (int(strlen(spec->action_keys[a])) > column) column = int(strlen(spec->action_keys[a]));
  }
  std::string existing;
  // The file is read again because other sections may have changed since it was opened. A missing
  // file passes with empty text; an unreadable one stops the write.
  if (binds_read_file(s->path, &existing) == kBindsFileUnreadable) return -1;
  std::string out;
  // Starts true so that comments above the first header survive.
  bool keeping = true;
  for (const std::string& line : binds_split_lines(existing)) {
    // Blank lines go, even from kept sections; the ones in the result are those added after the
    // owned sections, so they do not pile up with each rewrite.
    if (line.empty()) continue;
    bool header;
    bool owned = owned_header(line, &header);
    // Only a header switches this, so comments inside an owned section are dropped with that
    // section.
    if (header) keeping = !owned;
    if (!keeping) continue;
    out += line;
    out += '\n';
  }
  // Reached for a new file, and for one that holds nothing but owned sections.
  if (out.empty() && spec->seed_comment) out = spec->seed_comment;
  // Ample for the longest [gamepads] line: 39 bytes of GUID, 3 of " = ", 63 of name and the LF
  // make 106.
  char text[256];
  bool named = false;
  for (const PadBindsDevice& d : s->devices) named |= d.in_use && d.name[0];
  // Without a named pad the section is left out, header included.
  if (named) {
    out += "[gamepads]\n";
    for (const PadBindsDevice& d : s->devices) {
      if (!d.in_use || !d.name[0]) continue;
      snprintf(text, sizeof(text), "%s = %s\n", d.guid, d.name);
      out += text;
    }
    out += "\n";
  }
  out += "[mapping]\n";
  for (int a = 0; a < action_count(spec); a++) {
    // Each action is written, unbound ones as "none", because an action missing from the file
    // would come back with its default.
    snprintf(text, sizeof(text), "%-*s = %s\n", column, spec->action_keys[a], s->global[a][0] ? s->global[a] : "none");
    out += text;
  }
  out += "\n";
  // These sections list each action too, so on the next read they overwrite the layout a pad
  // received when [gamepads] first named it.
  for (const PadBindsDevice& d : s->devices) {
    if (!d.in_use) continue;
    out += std::string("[mapping.") + d.guid + "]\n";
    snprintf(text, sizeof(text), "%-*s = %d\n", column, "deadzone", clamp100(d.deadzone));
    out += text;
    snprintf(text, sizeof(text), "%-*s = %d\n", column, "name_custom", d.name_custom ? 1 : 0);
    out += text;
    for (int a = 0; a < action_count(spec); a++) {
      snprintf(text, sizeof(text), "%-*s = %s\n", column, spec->action_keys[a], d.sources[a][0] ? d.sources[a] : "none");
      out += text;
    }
    out += "\n";
  }
  // The change stays in memory whatever the result; -1 only says that the file does not hold it.
  return binds_publish(s->path, out) ? 0 : -1;
}

// Needs a spec with a probe list, which open_store checks before calling. The match is a
// case-sensitive prefix in any section, so "ls_up = lefty-" counts.
static bool has_probe_line(const PadBindsSpec* spec, const std::string& text) {
  for (const std::string& line : binds_split_lines(text)) {
    std::string t = binds_trim_left(line);
    for (const char* const* probe = spec->legacy_probes; *probe; probe++)
      if (t.compare(0, strlen(*probe), *probe) == 0) return true;
  }
  return false;
}

// The entry to nearly every operation: finds the store of the spec or claims a free one, then
// loads the file if the path differs from the one held. Opening can itself write the file, when it
// is missing, repaired or lacks the probe lines. Null for a null spec or when no store is free.
static PadBindsStore* open_store(const PadBindsSpec* spec, const char* path) {
  if (!spec) return nullptr;
  PadBindsStore* s = nullptr;
  for (PadBindsStore& store : s_stores)
    if (store.spec == spec) s = &store;
  if (!s) {
    for (PadBindsStore& store : s_stores) {
      if (store.spec) continue;
      store = PadBindsStore{};
      store.spec = spec;
      s = &store;
      break;
    }
  }
  if (!s) {
    fprintf(stderr, "[pad_binds] no free store for spec %p \xE2\x80\x94 raise VLX_PAD_MAX_STORES\n",
            static_cast<const void*>(spec));
    return nullptr;
  }
  const char* want = path && path[0] ? path : "input.ini";
  // The fast path for calls made each frame: no file is touched while spec and path stay the same.
  if (s->loaded && strcmp(s->path, want) == 0) return s;
  binds_copy(s->path, sizeof(s->path), want);
  std::string text;
  BindsFileState state = binds_read_file(s->path, &text);
  // For a missing or unreadable file the text is empty, so the store starts from the defaults.
  read_store(s, text);
  bool healed = heal(spec, s->global);
  for (PadBindsDevice& d : s->devices)
    if (d.in_use) healed |= heal(spec, d.sources);
  // For such a file the rewrite adds the stick actions with their defaults; their lines then
  // satisfy the probe, so the next load does not repeat it.
  bool legacy = spec->legacy_probes && state == kBindsFileRead && !has_probe_line(spec, text);
  // An unreadable file matches none of these cases and is left untouched. A failed write does not
  // stop the store from being used from memory.
  if (state == kBindsFileMissing || (state == kBindsFileRead && healed) || legacy) write_store(s);
  s->loaded = true;
  return s;
}

// ---- Operations ----

void vlx_pad_binds_init(const PadBindsSpec* spec, const char* path) {
  // Dropping the loaded mark makes open_store read the file again even for the same path, which is
  // how outside edits are picked up.
  for (PadBindsStore& store : s_stores)
    if (spec && store.spec == spec) store.loaded = false;
  open_store(spec, path);
}

// Records a pad and saves at once. The result 0 means written, but also that nothing was done for
// want of a store, a GUID or a free slot; -1 is a failed write. The other operations that change a
// store answer the same way.
int vlx_pad_binds_remember(const PadBindsSpec* spec, const char* path, const char* guid, const char* name, int deadzone) {
  PadBindsStore* s = open_store(spec, path);
  if (!s || !guid || !guid[0]) return 0;
  PadBindsDevice* d = find_or_add(s, guid);
  if (!d) return 0;
  // A custom name is replaced only if it is empty, and the generic "Gamepad" never displaces a
  // better one.
  if ((!d->name[0] || !d->name_custom) && name && name[0] && strcmp(name, "Gamepad") != 0)
    binds_copy(d->name, sizeof(d->name), name);
  // A negative value leaves the pad's deadzone as it was.
  if (deadzone >= 0) d->deadzone = deadzone > 100 ? 100 : deadzone;
  return write_store(s);
}

// Unlike remember, this replaces a custom name as well and sets the custom mark to what the caller
// passes. An empty name keeps the old one.
int vlx_pad_binds_save_profile(const PadBindsSpec* spec, const char* path, const char* guid, const char* name, int custom,
                               int deadzone) {
  PadBindsStore* s = open_store(spec, path);
  if (!s || !guid || !guid[0]) return 0;
  PadBindsDevice* d = find_or_add(s, guid);
  if (!d) return 0;
  if (name && name[0]) binds_copy(d->name, sizeof(d->name), name);
  d->name_custom = custom != 0;
  // A negative deadzone asks for the spec's default here, where remember would keep the current
  // value.
  d->deadzone = clamp100(deadzone < 0 ? spec->default_deadzone : deadzone);
  return write_store(s);
}

int vlx_pad_binds_rename(const PadBindsSpec* spec, const char* path, const char* guid, const char* name) {
  PadBindsStore* s = open_store(spec, path);
  if (!s || !guid || !guid[0] || !name || !name[0]) return 0;
  PadBindsDevice* d = find_or_add(s, guid);
  if (!d) return 0;
  binds_copy(d->name, sizeof(d->name), name);
  // The mark keeps the next vlx_pad_binds_remember from putting the device's own name back.
  d->name_custom = 1;
  return write_store(s);
}

int vlx_pad_binds_delete(const PadBindsSpec* spec, const char* path, const char* guid) {
  PadBindsStore* s = open_store(spec, path);
  if (!s) return 0;
  // Looks up without adding, so an unknown GUID returns 0 and causes no write.
  PadBindsDevice* d = find_device(s, guid);
  if (!d) return 0;
  *d = PadBindsDevice{};
  return write_store(s);
}

void vlx_pad_binds_label(const PadBindsSpec* spec, const char* path, const char* guid, int action, char* out, size_t size) {
  PadBindsStore* s = open_store(spec, path);
  if (!s || action < 0 || action >= action_count(spec)) {
    binds_copy(out, size, kBindsUnbound);
    return;
  }
  // A pad without an entry gets no slot from being looked at; its label comes from the global
  // mapping. The first non-empty text wins, in the order pad, global, spec default.
  PadBindsDevice* d = find_device(s, guid);
  const char* text = kBindsUnbound;
  if (d && d->sources[action][0]) text = d->sources[action];
  else if (s->global[action][0]) text = s->global[action];
  else if (spec->default_sources[action][0]) text = spec->default_sources[action];
  binds_copy(out, size, text);
}

// Binds one action of one pad and saves. Kind 1 takes number as an SDL controller button and kind
// 2 as an SDL axis; any other kind leaves source empty, which clears the binding.
int vlx_pad_binds_set(const PadBindsSpec* spec, const char* path, const char* guid, int action, int kind, int number,
                      int direction) {
  PadBindsStore* s = open_store(spec, path);
  if (!s || !guid || !guid[0] || action < 0 || action >= action_count(spec)) return 0;
  PadBindsDevice* d = find_or_add(s, guid);
  if (!d) return 0;
  std::string source;
  if (kind == 1) {
    const char* name = SDL_GameControllerGetStringForButton(SDL_GameControllerButton(number));
    source = name ? name : "";
  } else if (kind == 2) {
    const char* name = SDL_GameControllerGetStringForAxis(SDL_GameControllerAxis(number));
    // The sign completes the source name: SDL's left Y axis with direction -1 gives "lefty-", and
    // 0 counts as '+'.
    source = std::string(name ? name : "axis") + (direction < 0 ? "-" : "+");
  }
  binds_copy(d->sources[action], kSourceChars, source.c_str());
  return write_store(s);
}

int vlx_pad_binds_reset(const PadBindsSpec* spec, const char* path, const char* guid) {
  PadBindsStore* s = open_store(spec, path);
  if (!s || !guid || !guid[0]) return 0;
  PadBindsDevice* d = find_or_add(s, guid);
  if (!d) return 0;
  // Takes the spec's defaults rather than the global mapping, and leaves the pad's name and
  // deadzone alone.
  for (int a = 0; a < action_count(spec); a++) binds_copy(d->sources[a], kSourceChars, spec->default_sources[a]);
  return write_store(s);
}

int vlx_pad_binds_known_count(const PadBindsSpec* spec, const char* path) {
  PadBindsStore* s = open_store(spec, path);
  if (!s) return 0;
  int count = 0;
  for (const PadBindsDevice& d : s->devices) count += d.in_use ? 1 : 0;
  return count;
}

// The index counts used slots in table order, from 0 to the known count less one. Deleting a pad
// moves the later ones down and a new pad may fill the gap, so an index should not be kept across
// changes.
bool vlx_pad_binds_known_at(const PadBindsSpec* spec, const char* path, int index, char* guid, size_t guid_size, char* name,
                            size_t name_size) {
  PadBindsStore* s = open_store(spec, path);
  if (!s || index < 0) return false;
  for (const PadBindsDevice& d : s->devices) {
    // The index drops only on used slots, since a free one ends the test early. With index 1 the
    // first used slot lowers it to 0 and the second is taken.
    if (!d.in_use || index-- > 0) continue;
    binds_copy(guid, guid_size, d.guid);
    if (d.name[0] && strcmp(d.name, "Gamepad") != 0) {
      binds_copy(name, name_size, d.name);
    } else if (strlen(d.guid) >= 8) {
      char text[64];
      // The last eight characters of the GUID tell unnamed pads apart: one ending in "12345678"
      // shows those digits after the ellipsis.
      snprintf(text, sizeof(text), "Controller \xE2\x80\xA6%s", d.guid + strlen(d.guid) - 8);
      binds_copy(name, name_size, text);
    } else {
      binds_copy(name, name_size, "Controller");
    }
    return true;
  }
  return false;
}

void vlx_pad_binds_name(const PadBindsSpec* spec, const char* path, const char* guid, char* out, size_t size) {
  PadBindsStore* s = open_store(spec, path);
  PadBindsDevice* d = s ? find_device(s, guid) : nullptr;
  binds_copy(out, size, d ? d->name : "");
}

int vlx_pad_binds_name_is_custom(const PadBindsSpec* spec, const char* path, const char* guid) {
  PadBindsStore* s = open_store(spec, path);
  PadBindsDevice* d = s ? find_device(s, guid) : nullptr;
  return d ? d->name_custom : 0;
}

int vlx_pad_binds_deadzone(const PadBindsSpec* spec, const char* path, const char* guid) {
  PadBindsStore* s = open_store(spec, path);
  PadBindsDevice* d = s ? find_device(s, guid) : nullptr;
  // Both fallbacks matter: a pad without an entry gets the spec's default, and a null spec gives
  // 0.
  if (d) return clamp100(d->deadzone);
  return spec ? spec->default_deadzone : 0;
}

// Puts name in the directory of path: "saves/a.ini" with "input.ini" gives "saves/input.ini". An
// empty name gives an empty result.
void vlx_pad_binds_sibling_path(const char* path, const char* name, char* out, size_t size) {
  if (!out || size == 0) return;
  if (!name || !name[0]) {
    out[0] = 0;
    return;
  }
  // Ends on the last separator of either kind; a null path or one without a separator leaves it
  // null, and the name is used alone.
  const char* cut = nullptr;
  if (path)
    for (const char* p = path; *p; p++)
      if (*p == '/' || *p == '\\') cut = p;
  if (!cut) {
    binds_copy(out, size, name);
    return;
  }
  // The + 1 keeps the separator itself: in "a/b" it stands at 1, so two bytes, "a/", are copied.
  std::string joined = std::string(path, size_t(cut - path + 1)) + name;
  binds_copy(out, size, joined.c_str());
}

// ---- The console families ----

#define VLX_PAD_BINDS_DEFINE(prefix, label_name, spec)                                                                \
  void prefix##init(const char* path) { vlx_pad_binds_init(&spec, path); }                                           \
  void prefix##label_name(const char* path, const char* guid, int action, char* out, size_t size) {                  \
    vlx_pad_binds_label(&spec, path, guid, action, out, size);                                                       \
  }                                                                                                                   \
  int prefix##set(const char* path, const char* guid, int action, int kind, int number, int direction) {             \
    return vlx_pad_binds_set(&spec, path, guid, action, kind, number, direction);                                    \
  }                                                                                                                   \
  int prefix##reset(const char* path, const char* guid) { return vlx_pad_binds_reset(&spec, path, guid); }          \
  int prefix##remember(const char* path, const char* guid, const char* name, int deadzone) {                         \
    return vlx_pad_binds_remember(&spec, path, guid, name, deadzone);                                                \
  }                                                                                                                   \
  int prefix##save_profile(const char* path, const char* guid, const char* name, int custom, int deadzone) {         \
    return vlx_pad_binds_save_profile(&spec, path, guid, name, custom, deadzone);                                    \
  }                                                                                                                   \
  int prefix##rename(const char* path, const char* guid, const char* name) {                                         \
    return vlx_pad_binds_rename(&spec, path, guid, name);                                                            \
  }                                                                                                                   \
  int prefix##delete(const char* path, const char* guid) { return vlx_pad_binds_delete(&spec, path, guid); }        \
  int prefix##known_count(const char* path) { return vlx_pad_binds_known_count(&spec, path); }                      \
  bool prefix##known_at(const char* path, int index, char* guid, size_t guid_size, char* name, size_t name_size) {   \
    return vlx_pad_binds_known_at(&spec, path, index, guid, guid_size, name, name_size);                             \
  }                                                                                                                   \
  void prefix##name(const char* path, const char* guid, char* out, size_t size) {                                    \
    vlx_pad_binds_name(&spec, path, guid, out, size);                                                                \
  }                                                                                                                   \
  int prefix##name_is_custom(const char* path, const char* guid) { return vlx_pad_binds_name_is_custom(&spec, path, guid); } \
  int prefix##deadzone(const char* path, const char* guid) { return vlx_pad_binds_deadzone(&spec, path, guid); }

// Each line defines one family's full set of functions, bound to its spec. The second argument
// names the label function, which ends in "source" for N64 and in "label" for the other two.
VLX_PAD_BINDS_DEFINE(vlx_psx_pad_binds_, label, kPsxPadSpec)
VLX_PAD_BINDS_DEFINE(vlx_n64_pad_binds_, source, kN64PadSpec)
VLX_PAD_BINDS_DEFINE(vlx_snes_pad_binds_, label, kSnesPadSpec)

void vlx_n64_pad_binds_path(const char* path, char* out, size_t size) { vlx_pad_binds_sibling_path(path, "input.ini", out, size); }

// Translates a button name into the token the store uses, ignoring case: "LB" gives
// "leftshoulder". The result points into a static table, so nobody frees it; null means unknown,
// null or longer than 23 characters.
const char* vlx_snes_pad_binds_legacy_token(const char* name) {
  if (!name || strlen(name) > 23) return nullptr;
  static const char* const kLegacyToken[][2] = {
      {"dpadup", "dpup"},   {"dpaddown", "dpdown"},     {"dpadleft", "dpleft"}, {"dpadright", "dpright"},
      {"a", "a"},           {"b", "b"},                 {"x", "x"},             {"y", "y"},
      {"back", "back"},     {"start", "start"},         {"guide", "guide"},     {"l1", "leftshoulder"},
      {"lb", "leftshoulder"}, {"r1", "rightshoulder"},  {"rb", "rightshoulder"}, {"l2", "lefttrigger"},
      {"r2", "righttrigger"}, {"l3", "leftstick"},      {"r3", "rightstick"}};
  std::string lower = binds_lower(name);
  for (const auto& row : kLegacyToken)
    if (lower == row[0]) return row[1];
  return nullptr;
}

int vlx_snes_pad_binds_index_from_ui(int row) {
  // The page lists the face buttons straight after the directions, while the store has "select"
  // and "start" there. Row 4 therefore gives 6, "a", and rows 10 and 11 give 5, "start", and 4,
  // "select".
  static const int kUiToStore[12] = {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 5, 4};
  return row >= 0 && row < 12 ? kUiToStore[row] : -1;
}
