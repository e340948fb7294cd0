// launcher/binds/launcher_bind_conflicts.h
//
// One key, one meaning. The game reads a hotkey before the pad: a key that is both a hotkey and
// a keyboard player's button acts as the hotkey and presses nothing, so the Controls page would
// show a button bound to a key that does nothing for it. A capture that would take a key another
// binding holds therefore asks first (which binding holds it, keep or swap), and the pages mark a
// key that is shared anyway (a hand-edited file) with what wins in game.
//
// The keys compared are the ones the pages show: the SNES keyboard rows of players 1-2 (scancode
// names in key_labels) and the hotkey rows (binding texts in hotkey_labels). A pad key clashes
// with another row of the same player and with a hotkey of that key without Ctrl, Alt or Shift;
// a hotkey clashes with another hotkey of the same chord and, without modifiers, with the keys of
// players 1-2 whose input source is the keyboard. Players 1 and 2 sharing keys is the default
// (player 2 plays on the same keys when it plays from the keyboard) and no clash. Only the SNES
// profile's keyboard rows take part; other consoles' captures apply at once, as before.
#pragma once
#include <cstddef>

struct LauncherModel;

enum LauncherBindKind { kBindNone = 0, kBindPadKey = 1, kBindHotkey = 2 };

// A binding: a pad key of player 1-2 and UI row, or a hotkey row (player 0).
struct LauncherBinding {
  int kind;
  int player;
  int row;
};

// "Player 1 A", "the FPS readout hotkey".
void launcher_binding_name(const LauncherModel* model, LauncherBinding binding, char* out, size_t size);

// The bindings other than `target` (and `ignore`, when given) that hold the key `chord` names
// ("X", "Ctrl+R", SDL names with Ctrl+, Alt+, Shift+), at most max of them; returns the count.
int launcher_binds_key_holders(const LauncherModel* model, LauncherBinding target, const char* chord,
                               const LauncherBinding* ignore, LauncherBinding* out, int max);

// A captured key for a pad key (SDL scancode) or a hotkey (SDL key code and modifier state).
// Applied at once when nothing else holds it (or the profile takes no part); otherwise the model
// keeps it as the open conflict (bind_conflict_open) until the player keeps or swaps. True when
// it was applied.
bool launcher_binds_offer_button(LauncherModel* model, int player, int row, int scancode);
bool launcher_binds_offer_hotkey(LauncherModel* model, int row, int keycode, int modifiers);

// The open conflict's choices. Keep: nothing changes. Swap: the capture takes the key and each
// holder takes the key the captured binding had, where it can hold it (a pad key takes no
// modifiers) and that key clashes with nothing else; otherwise the holder is left unbound. A swap
// is one action: each file it changes (keybinds.ini, config.ini) is rewritten once, config.ini by
// whoever writes it (launcher_binds.h).
void launcher_binds_conflict_keep(LauncherModel* model);
void launcher_binds_conflict_swap(LauncherModel* model);

// The open conflict in words: which binding holds the key, and what each choice does.
int launcher_binds_conflict_text(const LauncherModel* model, char* out, size_t size);

// What the pages show of a shared key, as the game resolves it. For a pad key: the hotkey row
// that takes the key from it in game (-1 for none). For a hotkey: how many other bindings share
// its key, named in out ("" for none).
int launcher_binds_pad_key_taken_by(const LauncherModel* model, int player, int row);
int launcher_binds_hotkey_shared_with(const LauncherModel* model, int row, char* out, size_t size);
