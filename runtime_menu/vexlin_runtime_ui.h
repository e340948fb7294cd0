// runtime_menu/vexlin_runtime_ui.h
//
// The in-game settings menu: a host-neutral menu engine that a game host can lay over the
// running game. The host describes its items and callbacks once; the menu keeps the navigation
// state, turns seven abstract input codes into movement and value changes, and answers the row
// queries the renderers draw from. It never reads or writes a setting itself (every value goes
// through the host's callbacks) and has no threads, locks or files.
//
// The interface has C linkage so that a host in any language can embed it; the program links it
// whole although no code of this host opens it.
#pragma once
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The seven input codes of vexlin_runtime_ui_handle_input.
enum VexlinRuntimeUiInput {
  VEXLIN_RUNTIME_UI_INPUT_MENU = 0,    // opens or closes the menu
  VEXLIN_RUNTIME_UI_INPUT_BACK = 1,
  VEXLIN_RUNTIME_UI_INPUT_UP = 2,
  VEXLIN_RUNTIME_UI_INPUT_DOWN = 3,
  VEXLIN_RUNTIME_UI_INPUT_LEFT = 4,
  VEXLIN_RUNTIME_UI_INPUT_RIGHT = 5,
  VEXLIN_RUNTIME_UI_INPUT_ACCEPT = 6,
};

// Item kinds.
enum VexlinRuntimeUiKind {
  VEXLIN_RUNTIME_UI_TOGGLE = 0,
  VEXLIN_RUNTIME_UI_RANGE = 1,
  VEXLIN_RUNTIME_UI_CHOICE = 2,
  VEXLIN_RUNTIME_UI_ACTION = 3,
  VEXLIN_RUNTIME_UI_TEXT = 4,
};

// Description flag: up and down skip rows whose item is disabled.
#define VEXLIN_RUNTIME_UI_SKIP_DISABLED 1
// Style flag: the ImGui renderer's touch layout.
#define VEXLIN_RUNTIME_UI_STYLE_TOUCH 1

// One menu entry. The host (or the standard settings) owns it and keeps it alive, strings
// included, for the menu's lifetime.
typedef struct VexlinRuntimeUiItem {
  const char* key;      // stable identifier ("display.fullscreen"); compared for confirmations
  const char* section;  // "Section" or "Section/Folder/Folder"; null or empty: "Settings"
  const char* label;    // row text (null shows as empty)
  const char* help;     // help line, may be null
  int kind;             // VexlinRuntimeUiKind
  int min;
  int max;
  int step;                          // range step; below 1 counts as 1
  const char* const* choice_labels;  // may be null
  size_t choice_count;               // 0: max - min + 1 for stepping
  const int* choice_values;          // null: choice i has the value min + i
} VexlinRuntimeUiItem;

typedef struct VexlinRuntimeUiDesc {
  const char* title;     // null: "Settings"
  const char* subtitle;  // may be null
  const VexlinRuntimeUiItem* items;
  size_t item_count;
  void* user;  // first argument of every callback
  int (*get_value)(void* user, const VexlinRuntimeUiItem* item, int* out);  // non-zero: read
  int (*set_value)(void* user, const VexlinRuntimeUiItem* item, int value);  // non-zero: written
  int (*activate)(void* user, const VexlinRuntimeUiItem* item);              // non-zero: ran
  int (*item_enabled)(void* user, const VexlinRuntimeUiItem* item);  // 0 greys out; null: all on
  void (*changed)(void* user);                                       // after each change
  void (*opened)(void* user, int open);                              // 1 on open, 0 on close
  int (*get_text)(void* user, const VexlinRuntimeUiItem* item, char* buf, size_t cap);
  int (*set_text)(void* user, const VexlinRuntimeUiItem* item, const char* text);
  const char* system;        // console family name; selects the renderers' colours
  const char* select_label;  // the host's select button, for the footer (null: "Select")
  const char* back_label;    // the host's back button (null: "Back")
  int style_flags;           // VEXLIN_RUNTIME_UI_STYLE_TOUCH
  int flags;                 // VEXLIN_RUNTIME_UI_SKIP_DISABLED
} VexlinRuntimeUiDesc;

typedef struct VexlinRuntimeUi {
  VexlinRuntimeUiDesc desc;  // the host's description, copied
  char** sections;           // section names in order of first appearance (owned)
  size_t section_count;
  size_t selected_section;
  size_t selected_row;  // row inside the current page
  int open;
  int in_section;          // focus on the rows of the current section, else on the section list
  char folder[192];        // folder path below the section, names joined by '/'
  size_t folder_depth;     // 0..8
  size_t folder_rows[8];   // the row to return to for each entered folder
  int status_timer;        // frames (the ImGui renderer: sixtieths of a second) left to show it
  float status_fraction;   // leftover part of a sixtieth for time-based countdown
  char status[48];         // status or prompt text
  VexlinRuntimeUiItem* owned_items;  // made by the standard settings; freed with the menu
  const char** owned_view_labels;
  int* owned_view_values;
  const char** confirm_texts;  // one per item, null for none; freed with the menu
  const VexlinRuntimeUiItem* pending_confirm;  // action waiting for its second press
  int text_editing;
  char text_buffer[128];
  float backdrop_dim;      // 0..1, how dark the game is drawn behind the menu
  float backdrop_opacity;  // 0..1, opacity of the menu panel
  char toast_title[96];
  char toast_text[320];  // lines separated by '\n'
} VexlinRuntimeUi;

// What a renderer shows for one row.
typedef struct VexlinRuntimeUiRow {
  const VexlinRuntimeUiItem* item;  // null for a section or folder row
  char row_label[96];
  char row_value[96];
  int row_enabled;
} VexlinRuntimeUiRow;

// ---- Lifecycle ----
// Null for a null description, no items, or when memory runs out.
VexlinRuntimeUi* vexlin_runtime_ui_create(const VexlinRuntimeUiDesc* desc);
void vexlin_runtime_ui_destroy(VexlinRuntimeUi* ui);
int vexlin_runtime_ui_is_open(const VexlinRuntimeUi* ui);
void vexlin_runtime_ui_open(VexlinRuntimeUi* ui);
void vexlin_runtime_ui_close(VexlinRuntimeUi* ui);

// ---- Navigation ----
// 1 when the menu consumed the input (the host keeps it from the game), else 0.
int vexlin_runtime_ui_handle_input(VexlinRuntimeUi* ui, int code, int pressed, int repeat);
// Applies a change to the current row: direction -1 or +1, accept 1 for the accept button.
void vexlin_runtime_ui_adjust_current(VexlinRuntimeUi* ui, int direction, int accept, int repeat);
void vexlin_runtime_ui_enter_section(VexlinRuntimeUi* ui, size_t index);
int vexlin_runtime_ui_open_section(VexlinRuntimeUi* ui, const char* name);
void vexlin_runtime_ui_leave_section(VexlinRuntimeUi* ui);
// When page row `row` is a folder: selects it and enters it unless that passes depth 8 or a
// folder path of 191 characters. 1 when entered.
int vexlin_runtime_ui_enter_folder(VexlinRuntimeUi* ui, size_t row);
// 1 when a folder was left.
int vexlin_runtime_ui_leave_folder(VexlinRuntimeUi* ui);

// ---- Queries ----
// The page path with each '/' shown as " > "; empty without a valid section.
void vexlin_runtime_ui_page_title(const VexlinRuntimeUi* ui, char* out, size_t cap);
size_t vexlin_runtime_ui_page_entry_count(const VexlinRuntimeUi* ui);
// The item of page row `index`, or null: for a folder row its name goes into `name`.
const VexlinRuntimeUiItem* vexlin_runtime_ui_page_entry(const VexlinRuntimeUi* ui, size_t index,
                                                        char* name, size_t cap);
// Items whose section path is exactly the name of section `section` (no folders).
size_t vexlin_runtime_ui_section_item_count(const VexlinRuntimeUi* ui, size_t section);
const VexlinRuntimeUiItem* vexlin_runtime_ui_section_item(const VexlinRuntimeUi* ui,
                                                          size_t section, size_t index);
int vexlin_runtime_ui_item_enabled(const VexlinRuntimeUi* ui, const VexlinRuntimeUiItem* item);
int vexlin_runtime_ui_current_value(const VexlinRuntimeUi* ui, const VexlinRuntimeUiItem* item,
                                    int* out);
void vexlin_runtime_ui_current_text(const VexlinRuntimeUi* ui, const VexlinRuntimeUiItem* item,
                                    char* buf, size_t cap);
// The section list while focus is on it, else the rows of the current page.
size_t vexlin_runtime_ui_view_row_count(const VexlinRuntimeUi* ui);
size_t vexlin_runtime_ui_view_selected_row(const VexlinRuntimeUi* ui);
int vexlin_runtime_ui_view_row(const VexlinRuntimeUi* ui, size_t index, VexlinRuntimeUiRow* row);

// ---- Status, toasts and text ----
void vexlin_runtime_ui_set_status(VexlinRuntimeUi* ui, const char* text);
// 1 when the item was already waiting and its prompt is still shown; else prompts and returns 0.
int vexlin_runtime_ui_confirm(VexlinRuntimeUi* ui, const VexlinRuntimeUiItem* item,
                              const char* prompt);
void vexlin_runtime_ui_set_toast(VexlinRuntimeUi* ui, const char* title, const char* text);
int vexlin_runtime_ui_toast_visible(const VexlinRuntimeUi* ui);
void vexlin_runtime_ui_set_backdrop(VexlinRuntimeUi* ui, float dim, float opacity);
int vexlin_runtime_ui_wants_text_input(const VexlinRuntimeUi* ui);
int vexlin_runtime_ui_commit_text(VexlinRuntimeUi* ui, const VexlinRuntimeUiItem* item,
                                  const char* text);

#ifdef __cplusplus
}
#endif
