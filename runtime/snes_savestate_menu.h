// runtime/snes_savestate_menu.h
//
// The in-game save-state browser: a 512x448 panel listing the twelve numbered slots and the
// quick slot, each with a thumbnail, a saved-or-new mark, the file's date, and a mark for a state
// this cartridge does not load (another cartridge's, damaged) and for the autosave slot. The player moves a
// cursor with the pad or the keyboard and saves or loads the selected slot. While it is open
// the host freezes the guest, pauses audio and runs a small loop that feeds it input and shows
// the frozen frame with the panel over it. The module also keeps a thumbnail of the latest game
// frame and publishes it beside each slot file it saves as "<slot file>.thumb".
//
// Menu input word: the 12-bit pad word in SNES order (B 0x001, Y, Select 0x004, Start, Up 0x010,
// Down 0x020, Left, Right, A 0x100, X 0x200, L, R 0x800). Select+R opens and closes the menu.
//
// Main thread only. While netplay is active the menu is shared (only the host peer drives it and
// saves and loads go through the netplay layer); this build's netplay layer is never active.
#pragma once
#include <cstdint>

constexpr int kSavestateMenuWidth = 512;
constexpr int kSavestateMenuHeight = 448;
constexpr int kSavestateMenuSlots = 13;  // 0..11 numbered, 12 the quick slot
constexpr int kSavestateThumbWidth = 128;
constexpr int kSavestateThumbHeight = 112;
constexpr uint32_t kSavestateThumbMagic = 0x42485453;  // "STHB"
constexpr long kSavestateThumbFileSize = 12 + 4L * kSavestateThumbWidth * kSavestateThumbHeight;

// Called every frame while the menu is closed; opens it on a fresh Select+R. 1 when it opened now.
int snes_savestate_menu_poll_open(int inputs);
int snes_savestate_menu_is_open();
int snes_savestate_menu_selected();
// Navigation while open, once per pass of the host's modal loop, with its millisecond tick, and
// at every change of the inputs with the time of that change. A held direction moves at once,
// 350 ms later, then every 90 ms.
void snes_savestate_menu_poll_nav(int inputs, uint32_t now_ms);
// The buttons held as the host's modal loop takes over: none of them counts as a fresh press.
void snes_savestate_menu_note_held(int inputs);
// A key-down event while open (SDL key code and the event's auto-repeat mark).
void snes_savestate_menu_handle_key(int key, int repeat);
void snes_savestate_menu_close();
// Applied to the guest's input word every frame: the buttons held when the menu closed reach the
// guest only after they have been released once.
int snes_savestate_menu_filter_guest_input(int inputs);

// After each guest frame, the finished frame (row stride = width): kept as the live thumbnail.
void snes_savestate_menu_note_frame(const uint32_t* pixels, int width, int height);
// The host's hook that composes the current picture for a thumbnail into pixels (capacity in
// pixels), storing its size; nonzero on success. Null removes it.
typedef int (*SavestateComposeHook)(uint32_t* pixels, int capacity, int* out_width,
                                    int* out_height);
void snes_savestate_menu_set_compose(SavestateComposeHook hook);
// The panel while open (drawn first when it changed); null, 0, 0 and 0 when closed.
int snes_savestate_menu_overlay_image(const uint32_t** out_pixels, int* out_width,
                                      int* out_height);
// For a save made outside the menu: publishes the live thumbnail for that slot and re-reads the
// thumbnails. A slot-saved hook (runtime/save_slots.h) can forward to it.
void snes_savestate_menu_note_slot_saved(int slot);
// Whether the slot holds a state (its file exists and is not empty), as the browser marks it.
bool snes_savestate_menu_slot_saved(int slot);
// Why the browser marks a slot's state as one this cartridge does not load, in the row's words
// ("ANOTHER CARTRIDGE'S STATE", "ANOTHER BOARD'S OR DAMAGED", "ANOTHER BUILD'S STATE",
// "DAMAGED", "UNREADABLE"); "" for a state that loads and for an empty slot. Such a row also
// says "KEPT ASIDE WHEN SAVED OVER": a save there keeps the old file first (RtlSlotSetAsideRefused).
const char* snes_savestate_menu_slot_mark(int slot);
// The slot that Autosave saves over at every quit and loads at start, marked "AUTOSAVE" and
// "REPLACED AT EVERY QUIT" in its row; -1 (the start) marks none.
void snes_savestate_menu_set_autosave_slot(int slot);
// The keyboard keys that press the pad's A, X and B (key names, cut to 7 characters; null or ""
// for an unbound button), which the hint line maps to the badges: "KEYS: X=(A)  S=(X)  Z=(B)
// ARROWS SLOT  ESC BACK  Q QUICK" with the default keys, which it shows until told.
void snes_savestate_menu_set_keys(const char* a_key, const char* x_key, const char* b_key);

// What became of a slot the player saved or loaded, and the OSD line the browser shows for it,
// numbered as the slot files are: "Slot %d saved", "Slot %d loaded", "Slot %d empty", "Slot %d
// not saved", and for the quick slot "Quick state saved", "Quick state loaded", "Quick slot is
// empty", "Quick state not saved". The keys of the key map that save and load slots show the
// same lines. No "loaded" line follows the load of a state whose cartridge could not be checked:
// its own line says so and stays.
enum SavestateSlotOutcome { kSlotSaved, kSlotLoaded, kSlotEmpty, kSlotNotSaved };
void snes_savestate_osd_slot(int slot, SavestateSlotOutcome outcome);

// The largest 4:3 rectangle centred in a window; each out-parameter may be null.
void snes_savestate_menu_viewport(int window_width, int window_height, int* out_x, int* out_y,
                                  int* out_width, int* out_height);

// Netplay side, for the netplay layer.
void snes_savestate_menu_netplay_show();
void snes_savestate_menu_netplay_hide();
void snes_savestate_menu_netplay_cursor(int slot);
void snes_savestate_menu_netplay_status(const char* format, int slot);
int snes_savestate_menu_netplay_write_slot(int slot);

// The ".thumb" file of a slot: reads it into pixels (128x112) and answers true only for a whole,
// well-formed file; publishes one ("%s.tmp", synced, renamed over) and answers whether it landed.
bool snes_savestate_thumb_read(const char* slot_path, uint32_t* pixels);
bool snes_savestate_thumb_write(const char* slot_path, const uint32_t* pixels);

// Test seams: the state of a fresh start (closed, cursor 0, no thumbnails, no hook, the default
// keys, no autosave slot), the status line ("" when there is none) and the hint line of the keys.
void snes_savestate_menu_reset_for_tests();
const char* snes_savestate_menu_status_for_tests();
const char* snes_savestate_menu_hint_for_tests();
