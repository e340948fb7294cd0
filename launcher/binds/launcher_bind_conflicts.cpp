// launcher/binds/launcher_bind_conflicts.cpp
//
// A key is compared as a chord: the set of Ctrl, Alt and Shift and SDL's name of the key, letter
// case aside. The SNES keyboard rows carry scancode names and the hotkeys key names; for the keys
// a player binds the two spell alike ("X", "Return", "Right Shift", "Keypad +"). A swap is planned
// before anything is written, against the bindings as they will be: the captured binding holding
// its new key and each holder already given its new one, so that the dialog says exactly what
// the swap will do and the swap never leaves a new clash behind.
#include "launcher/binds/launcher_bind_conflicts.h"

#include <SDL.h>
#include <strings.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "host/util.h"
#include "launcher/binds/launcher_binds.h"
#include "launcher/binds/launcher_binds_internal.h"
#include "launcher/binds/launcher_hotkeys.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_sources.h"

namespace {

// Caps how many holders one conflict records; a fifth is not listed. open_conflict copies up to
// this many into the model's bind_conflict_holders, so raising it means checking that array's size
// too.
constexpr int kMaxHolders = 4;
constexpr int kChordChars = 64;

// Hotkeys carry player 0 throughout this file, so a hotkey built with another player number would
// not equal itself here.
bool same(LauncherBinding a, LauncherBinding b) { return a.kind == b.kind && a.player == b.player && a.row == b.row; }

// True when the SNES keyboard rows take part in conflicts: the launcher, not the host, must keep
// the bindings. Without a profile or an id it is false.
bool snes_rows(const LauncherModel* m) {
  return !m->descriptor.host_keeps_bindings && m->profile && m->profile->id && strcmp(m->profile->id, "snes") == 0;
}

// Bindings as they will be once a planned swap is written.
struct Planned {
  // One slot more than kMaxHolders: the captured binding comes first, then each holder as its new
  // key is settled.
  LauncherBinding binding[kMaxHolders + 1];
  char chord[kMaxHolders + 1][kChordChars];
  int count = 0;
  void add(LauncherBinding b, const char* c) {
    if (count > kMaxHolders) return;
    binding[count] = b;
    snprintf(chord[count], kChordChars, "%s", c);
    count++;
  }
};

// Tells a real key from a label that only describes a state. Any label starting with "Mouse" is
// refused, whatever follows it, so mouse bindings never clash with keys.
bool is_key(const char* label) {
  return label && label[0] && strcasecmp(label, "(unbound)") != 0 && strcasecmp(label, "None") != 0 &&
         strncasecmp(label, "Mouse", 5) != 0;
}

// The chord a binding holds ("" for none), planned values first.
const char* chord_of(const LauncherModel* m, LauncherBinding b, const Planned* plan) {
  // A planned "" is returned as it stands: the binding will be unbound, and falling through to its
  // present label would report a key it is about to lose.
  for (int i = 0; plan && i < plan->count; i++)
    if (same(plan->binding[i], b)) return plan->chord[i];
  const char* label = "";
  if (b.kind == kBindPadKey && b.player >= 1 && b.player <= 2 && b.row >= 0 && b.row < kLauncherBindInputs)
    label = m->key_labels[b.player - 1][b.row];
  else if (b.kind == kBindHotkey && b.row >= 0 && b.row < kLauncherHotkeys)
    label = m->hotkey_labels[b.row];
  // The result points into the model's labels or into the plan. Copy it before writing any
  // binding, because a write rebuilds the label.
  return is_key(label) ? label : "";
}

struct Chord {
  unsigned modifiers;
  const char* name;
};
Chord split(const char* chord) {
  // A null chord counts as an empty one, which gives no modifiers and whatever name
  // KeyTextModifiers finds in "".
  Chord c{0, ""};
  c.name = KeyTextModifiers(chord ? chord : "", &c.modifiers);
  return c;
}

// Two unbound rows are no match, and neither is a chord of modifiers without a key. "x" matches
// "X", but "Ctrl+R" does not match "R", since the modifier sets must be equal.
bool same_key(const char* a, const char* b) {
  if (!a[0] || !b[0]) return false;
  const Chord x = split(a), y = split(b);
  return x.modifiers == y.modifiers && x.name[0] && strcasecmp(x.name, y.name) == 0;
}

// Fills out with hotkeys first, then pad rows, and returns at most max, so max 1 serves as a plain
// yes or no. With a plan, each binding is judged by its planned key; without one, by its label.
int holders(const LauncherModel* m, LauncherBinding target, const char* chord, const LauncherBinding* ignore,
            const Planned* plan, LauncherBinding* out, int max) {
  if (!m || !chord || !chord[0]) return 0;
  int n = 0;
  auto consider = [&](LauncherBinding b) {
    // Leaving out the target means that capturing the key a row already has is no conflict.
    if (same(b, target) || (ignore && same(b, *ignore)) || n >= max) return;
    if (same_key(chord_of(m, b, plan), chord)) out[n++] = b;
  };
  // A pad key cannot carry modifiers, so a chord with Ctrl, Alt or Shift is compared with hotkeys
  // only when the target is a hotkey itself.
  const bool bare = split(chord).modifiers == 0;
  if (target.kind == kBindPadKey) {
    if (bare)
      for (int row = 0; row < kLauncherHotkeys; row++) consider({kBindHotkey, 0, row});
    const int rows = launcher_model_active_button_count(m, target.player - 1);
    for (int row = 0; row < rows; row++) consider({kBindPadKey, target.player, row});
    return n;
  }
  for (int row = 0; row < kLauncherHotkeys; row++) consider({kBindHotkey, 0, row});
  if (bare && snes_rows(m)) {
    for (int player = 1; player <= 2; player++) {
      // Only a keyboard player reads its keys; the hotkey takes nothing from the others.
      if (m->settings.sources[player - 1] != 1) continue;
      const int rows = launcher_model_active_button_count(m, player - 1);
      for (int row = 0; row < rows; row++) consider({kBindPadKey, player, row});
    }
  }
  return n;
}

// The model keeps a binding as three ints in the order kind, player, row, the order in which
// open_conflict writes them.
LauncherBinding binding_at(const int (&b)[3]) { return {b[0], b[1], b[2]}; }

// What each holder of the open conflict gets from a swap ("" for unbound), in holder order.
void plan_swap(const LauncherModel* m, char (*given)[kChordChars]) {
  // Works out the swap without writing. Say A has X and captures Z, held by a hotkey and by B of
  // the same player, and nothing else holds X. A is planned on Z, the hotkey gets X, and B then
  // finds X planned for the hotkey and is left unbound.
  const LauncherBinding target = binding_at(m->bind_conflict_target);
  char old[kChordChars];
  snprintf(old, sizeof(old), "%s", chord_of(m, target, nullptr));
  Planned plan;
  // The target goes in first: on its old label it would still seem to hold the old key, and no
  // holder could ever be given it.
  plan.add(target, m->bind_conflict_chord);
  for (int i = 0; i < m->bind_conflict_holder_count; i++) {
    const LauncherBinding h = binding_at(m->bind_conflict_holders[i]);
    const char* give = old;
    // A pad key is one key; a chord with Ctrl, Alt or Shift cannot move there.
    if (h.kind == kBindPadKey && split(old).modifiers != 0) give = "";
    LauncherBinding clash[1];
    if (give[0] && holders(m, h, give, nullptr, &plan, clash, 1) > 0) give = "";
    snprintf(given[i], kChordChars, "%s", give);
    // Added even when empty, so that later holders see this one off the contested key.
    plan.add(h, give);
  }
}

// Turns the chord text back into codes: a scancode for a pad key, a key code for a hotkey. An
// empty chord writes 0, which unbinds the row.
void write(LauncherModel* m, LauncherBinding b, const char* chord) {
  const Chord c = split(chord);
  if (b.kind == kBindPadKey) {
    const int scancode = c.name[0] ? int(SDL_GetScancodeFromName(c.name)) : 0;
    launcher_binds_set_button(m, b.player, b.row, scancode);
  } else if (b.kind == kBindHotkey) {
    const int keycode = c.name[0] ? int(SDL_GetKeyFromName(c.name)) : 0;
    // The chord names only Ctrl, Alt or Shift without a side, so the left-hand flag stands for
    // each.
    const int modifiers = ((c.modifiers & kKeyTextCtrl) ? KMOD_LCTRL : 0) | ((c.modifiers & kKeyTextAlt) ? KMOD_LALT : 0) |
                          ((c.modifiers & kKeyTextShift) ? KMOD_LSHIFT : 0);
    launcher_binds_set_hotkey(m, b.row, keycode, modifiers);
  }
}

// Opens the conflict, or reports that there is none.
bool open_conflict(LauncherModel* m, LauncherBinding target, const char* chord) {
  // Without a holder the model is left untouched, and the caller goes on to write the binding.
  // Otherwise nothing is written until keep or swap.
  LauncherBinding found[kMaxHolders];
  const int n = holders(m, target, chord, nullptr, nullptr, found, kMaxHolders);
  if (n == 0) return false;
  m->bind_conflict_open = true;
  m->bind_conflict_target[0] = target.kind;
  m->bind_conflict_target[1] = target.player;
  m->bind_conflict_target[2] = target.row;
  snprintf(m->bind_conflict_chord, sizeof(m->bind_conflict_chord), "%s", chord);
  m->bind_conflict_holder_count = n;
  for (int i = 0; i < n; i++) {
    m->bind_conflict_holders[i][0] = found[i].kind;
    m->bind_conflict_holders[i][1] = found[i].player;
    m->bind_conflict_holders[i][2] = found[i].row;
  }
  return true;
}

// The target keeps its last value, so code reading the conflict must test bind_conflict_open
// first.
void close_conflict(LauncherModel* m) {
  m->bind_conflict_open = false;
  m->bind_conflict_holder_count = 0;
  m->bind_conflict_chord[0] = 0;
}

// Adds to the text already in out, which must be terminated. A full buffer is left alone and a
// long piece is cut, so the result stays terminated within size.
__attribute__((format(printf, 3, 4))) void append(char* out, size_t size, const char* format, ...) {
  const size_t used = strnlen(out, size);
  if (used + 1 >= size) return;
  va_list args;
  va_start(args, format);
  vsnprintf(out + used, size - used, format, args);
  va_end(args);
}

}  // namespace

// Leaves out empty for a null model, an unknown kind or a pad row out of range. A pad row without
// a name shows as "?".
void launcher_binding_name(const LauncherModel* m, LauncherBinding b, char* out, size_t size) {
  if (!out || size == 0) return;
  out[0] = 0;
  if (!m) return;
  if (b.kind == kBindPadKey && b.row >= 0 && b.row < kLauncherBindInputs)
    snprintf(out, size, "Player %d %s", b.player, m->button_names[b.row][0] ? m->button_names[b.row] : "?");
  else if (b.kind == kBindHotkey)
    snprintf(out, size, "the %s hotkey", launcher_hotkey_name(b.row));
}

int launcher_binds_key_holders(const LauncherModel* model, LauncherBinding target, const char* chord,
                               const LauncherBinding* ignore, LauncherBinding* out, int max) {
  if (!out || max <= 0) return 0;
  return holders(model, target, chord, ignore, nullptr, out, max);
}

// Returns false while the question is open, with the binding still unwritten. A scancode out of
// range or without a name, 0 included, has nothing to compare and is written at once.
bool launcher_binds_offer_button(LauncherModel* m, int player, int row, int scancode) {
  if (!m) return false;
  const char* name = scancode > 0 && scancode < SDL_NUM_SCANCODES ? SDL_GetScancodeName(SDL_Scancode(scancode)) : "";
  if (snes_rows(m) && player >= 1 && player <= 2 && name && name[0] &&
      open_conflict(m, {kBindPadKey, player, row}, name))
    return false;
  launcher_binds_set_button(m, player, row, scancode);
  return true;
}

// Hotkeys are checked under every profile; only their comparison with pad rows depends on the SNES
// one. An empty chord clears the hotkey without a question.
bool launcher_binds_offer_hotkey(LauncherModel* m, int row, int keycode, int modifiers) {
  if (!m) return false;
  char chord[kChordChars];
  launcher_hotkey_binding_text(keycode, modifiers, chord, sizeof(chord));
  if (chord[0] && open_conflict(m, {kBindHotkey, 0, row}, chord)) return false;
  launcher_binds_set_hotkey(m, row, keycode, modifiers);
  return true;
}

void launcher_binds_conflict_keep(LauncherModel* m) {
  if (m) close_conflict(m);
}

void launcher_binds_conflict_swap(LauncherModel* m) {
  if (!m || !m->bind_conflict_open) return;
  char given[kMaxHolders][kChordChars];
  // Planned in full before the first write: each write changes labels that chord_of reads, so
  // planning in between would mix old and new keys.
  plan_swap(m, given);
  // One action: keybinds.ini and config.ini are each rewritten once, whatever number of keys move.
  binds_action_begin();
  write(m, binding_at(m->bind_conflict_target), m->bind_conflict_chord);
  for (int i = 0; i < m->bind_conflict_holder_count; i++) write(m, binding_at(m->bind_conflict_holders[i]), given[i]);
  binds_action_end();
  close_conflict(m);
}

int launcher_binds_conflict_text(const LauncherModel* m, char* out, size_t size) {
  if (!out || size == 0) return 0;
  out[0] = 0;
  if (!m || !m->bind_conflict_open) return 0;
  const LauncherBinding target = binding_at(m->bind_conflict_target);
  char name[80], target_name[80];
  launcher_binding_name(m, target, target_name, sizeof(target_name));
  append(out, size, "%s is already bound to ", m->bind_conflict_chord);
  for (int i = 0; i < m->bind_conflict_holder_count; i++) {
    launcher_binding_name(m, binding_at(m->bind_conflict_holders[i]), name, sizeof(name));
    // Joins the names as in prose: three holders read "A, B and C", two read "A and B".
    append(out, size, "%s%s", i == 0 ? "" : i + 1 == m->bind_conflict_holder_count ? " and " : ", ", name);
  }
  append(out, size, ".\nSwap: %s takes %s", target_name, m->bind_conflict_chord);
  char given[kMaxHolders][kChordChars];
  // The same plan the swap carries out, so the sentence and the result agree as long as the
  // bindings do not change in between.
  plan_swap(m, given);
  for (int i = 0; i < m->bind_conflict_holder_count; i++) {
    launcher_binding_name(m, binding_at(m->bind_conflict_holders[i]), name, sizeof(name));
    if (given[i][0]) append(out, size, ", and %s takes %s", name, given[i]);
    else append(out, size, ", and %s is left unbound", name);
  }
  const char* old = chord_of(m, target, nullptr);
  append(out, size, ".\nKeep: nothing changes; %s stays %s.", target_name, old[0] ? old : "unbound");
  return int(strlen(out));
}

// The lowest hotkey row with the same chord wins. A hotkey on Ctrl+X does not take X, because the
// modifiers differ. The player's input source is not looked at here.
int launcher_binds_pad_key_taken_by(const LauncherModel* m, int player, int row) {
  if (!m || !snes_rows(m)) return -1;
  const char* chord = chord_of(m, {kBindPadKey, player, row}, nullptr);
  if (!chord[0]) return -1;
  for (int h = 0; h < kLauncherHotkeys; h++)
    if (same_key(chord_of(m, {kBindHotkey, 0, h}, nullptr), chord)) return h;
  return -1;
}

// The count stops at kMaxHolders and is returned even when out is null. An unbound hotkey has an
// empty chord and shares with nothing.
int launcher_binds_hotkey_shared_with(const LauncherModel* m, int row, char* out, size_t size) {
  if (out && size) out[0] = 0;
  if (!m) return 0;
  const LauncherBinding self = {kBindHotkey, 0, row};
  LauncherBinding found[kMaxHolders];
  const int n = holders(m, self, chord_of(m, self, nullptr), nullptr, nullptr, found, kMaxHolders);
  char name[80];
  for (int i = 0; out && size && i < n; i++) {
    launcher_binding_name(m, found[i], name, sizeof(name));
    append(out, size, "%s%s", i ? ", " : "", name);
  }
  return n;
}
