// runtime_menu/vexlin_runtime_ui.cpp
//
// The menu engine. Sections and folders are not stored: they are read off the items' section
// paths ("Display/Advanced/Deep") every time a page is asked for, by one walk over the item
// array (page_walk). That keeps the host's array the only truth and costs a few string compares
// per row, which is nothing beside drawing it. The only derived data kept is the list of section
// names, in order of first appearance.
//
// Values never live here: reading goes through get_value/get_text, writing through
// set_value/set_text/activate, and a callback that fails leaves everything as it was, silently.
// The status text carries a timer that the renderers count down; a confirm-twice action is only
// completed while the prompt of its first press is still counting.
#include "runtime_menu/vexlin_runtime_ui.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "runtime_menu/runtime_menu_memory.h"

// Items without a section, or with an empty one, are shown under this name.
static const char kDefaultSection[] = "Settings";
// Status times are counted in frames, so their length in seconds depends on how often the menu is
// drawn.
static const int kStatusFrames = 180;
static const int kSavedFrames = 90;
// enter_folder_row checks only these two limits before it writes, so folder_rows must hold at
// least 8 entries and folder at least 192 bytes, the last for the terminator.
static const size_t kMaxFolderDepth = 8;
static const size_t kMaxFolderPath = 191;

// ---- Paths and pages ----

static const char* item_path(const VexlinRuntimeUiItem* item) {
  return (item->section && item->section[0]) ? item->section : kDefaultSection;
}

// Rejects an empty path and empty components, such as "/A", "A/" and "A//B". An item with such a
// path makes no section and lands on no page. Testing n first keeps path[n - 1] in range.
static bool path_is_valid(const char* path) {
  size_t n = strlen(path);
  return n > 0 && path[0] != '/' && path[n - 1] != '/' && !strstr(path, "//");
}

// Length up to the next slash or the end: 8 for "Advanced/Deep", 4 for "Deep".
static size_t component_length(const char* s) {
  const char* slash = strchr(s, '/');
  return slash ? static_cast<size_t>(slash - s) : strlen(s);
}

// Must hold before sections[selected_section] is read. It fails when no item had a usable path,
// since selected_section is then 0 with no section to match.
static bool has_valid_section(const VexlinRuntimeUi* ui) {
  return ui->selected_section < ui->section_count && ui->sections[ui->selected_section];
}

enum PagePlace { kNotOnPage, kPageItem, kPageFolder };

// Where an item falls on the current page: a row of its own, inside a folder of the page (name
// and length of that folder), or elsewhere.
static PagePlace page_place(const VexlinRuntimeUi* ui, const VexlinRuntimeUiItem* item,
                            const char** folder_name, size_t* folder_len) {
  const char* path = item_path(item);
  if (!path_is_valid(path)) return kNotOnPage;
  const char* section = ui->sections[ui->selected_section];
  size_t section_len = strlen(section);
  // A prefix match alone is not enough: "Displays" also begins with "Display". The leftover "s" is
  // neither the end nor a slash, so the tests on rest below turn it away.
  if (strncmp(path, section, section_len) != 0) return kNotOnPage;
  const char* rest = path + section_len;
  if (ui->folder[0]) {
    size_t folder_len_here = strlen(ui->folder);
    if (rest[0] != '/' || strncmp(rest + 1, ui->folder, folder_len_here) != 0) return kNotOnPage;
    rest += 1 + folder_len_here;
  }
  // With section "Display" open, the path "Display" leaves nothing and is a row of its own, while
  // "Display/Advanced/Deep" leaves "/Advanced/Deep" and yields the folder "Advanced". Inside that
  // folder the same path yields "Deep".
  if (rest[0] == 0) return kPageItem;
  if (rest[0] != '/' || rest[1] == 0) return kNotOnPage;
  *folder_name = rest + 1;
  *folder_len = component_length(rest + 1);
  return kPageFolder;
}

// folder points into an item's section path and is not terminated at the folder's end, so it must
// be used together with folder_len.
struct PageRow {
  const VexlinRuntimeUiItem* item;  // null for a folder row
  const char* folder;
  size_t folder_len;
};

// Walks the current page in item order. Counts its rows, or stops at row `want` and fills *out.
// A folder sits where its first item is; later items in the same folder add no row.
static size_t page_walk(const VexlinRuntimeUi* ui, size_t want, PageRow* out) {
  if (!has_valid_section(ui)) return 0;
  const VexlinRuntimeUiItem* items = ui->desc.items;
  size_t count = 0;
  for (size_t i = 0; i < ui->desc.item_count; ++i) {
    const char* name = nullptr;
    size_t len = 0;
    PagePlace place = page_place(ui, &items[i], &name, &len);
    if (place == kNotOnPage) continue;
    if (place == kPageFolder) {
      bool seen = false;
      // Looks back for an earlier item in the same folder. For the paths "Display",
      // "Display/Advanced", "Display", "Display/Advanced" the page has three rows: item, folder,
      // item. Lengths are compared first, so "Adv" and "Advanced" stay apart.
      for (size_t j = 0; j < i && !seen; ++j) {
        const char* other = nullptr;
        size_t other_len = 0;
        seen = page_place(ui, &items[j], &other, &other_len) == kPageFolder &&
               other_len == len && memcmp(other, name, len) == 0;
      }
      if (seen) continue;
    }
    // Returning count + 1 tells a found row from a page that ended: row 2 found gives 3, while a
    // page of two rows gives 2.
    if (count == want) {
      out->item = place == kPageItem ? &items[i] : nullptr;
      out->folder = name;
      out->folder_len = len;
      return count + 1;
    }
    ++count;
  }
  return count;
}

// No row ever reaches SIZE_MAX, so the walk runs to the end and never touches the null out
// pointer.
static size_t page_row_count(const VexlinRuntimeUi* ui) { return page_walk(ui, SIZE_MAX, nullptr); }

static bool page_row(const VexlinRuntimeUi* ui, size_t index, PageRow* out) {
  return page_walk(ui, index, out) == index + 1;
}

static void copy_text(char* dst, size_t cap, const char* src) {
  if (cap == 0) return;
  snprintf(dst, cap, "%s", src ? src : "");
}

// Compares by key, not by address, so a copy of an item still matches. A null key counts as an
// empty one, and two items without keys are therefore equal.
static bool keys_equal(const VexlinRuntimeUiItem* a, const VexlinRuntimeUiItem* b) {
  return strcmp(a->key ? a->key : "", b->key ? b->key : "") == 0;
}

// ---- Status ----

static void show_status(VexlinRuntimeUi* ui, const char* text, int frames) {
  // Every new status also drops a pending confirmation, so a prompt that is no longer on screen
  // cannot be completed. Callers that ask for a confirmation must set pending_confirm after this
  // call, not before. Empty text sets the timer to 0 whatever frames says.
  copy_text(ui->status, sizeof ui->status, text);
  ui->status_timer = ui->status[0] ? frames : 0;
  ui->status_fraction = 0.0f;
  ui->pending_confirm = nullptr;
}

// ---- Lifecycle ----

VexlinRuntimeUi* vexlin_runtime_ui_create(const VexlinRuntimeUiDesc* desc) {
  // The description is copied, but its item array is not: items and their strings must stay valid
  // as long as the menu. On failure the array is left to the caller.
  if (!desc || !desc->items || desc->item_count == 0) return nullptr;
  VexlinRuntimeUi* ui = static_cast<VexlinRuntimeUi*>(runtime_menu_calloc(1, sizeof *ui));
  if (!ui) return nullptr;
  ui->desc = *desc;
  ui->backdrop_dim = 0.5882353f;
  ui->backdrop_opacity = 1.0f;
  // Each item adds at most one section, so item_count slots are enough.
  ui->sections = static_cast<char**>(runtime_menu_calloc(desc->item_count, sizeof(char*)));
  if (!ui->sections) {
    runtime_menu_free(ui);
    return nullptr;
  }
  for (size_t i = 0; i < desc->item_count; ++i) {
    const char* path = item_path(&desc->items[i]);
    if (!path_is_valid(path)) continue;
    // Only the first component names a section: "Display/Advanced" contributes "Display". The
    // length test keeps a name from matching a longer one that starts the same way.
    size_t len = component_length(path);
    bool known = false;
    for (size_t s = 0; s < ui->section_count && !known; ++s)
      known = strlen(ui->sections[s]) == len && memcmp(ui->sections[s], path, len) == 0;
    if (known) continue;
    char* name = static_cast<char*>(runtime_menu_calloc(len + 1, 1));
    if (!name) continue;  // a name that cannot be copied is left out, the menu still works
    memcpy(name, path, len);
    ui->sections[ui->section_count++] = name;
  }
  return ui;
}

void vexlin_runtime_ui_destroy(VexlinRuntimeUi* ui) {
  if (!ui) return;
  // Tells the host about the closing while the menu is still whole; after the frees below, the
  // callback could not query it.
  if (ui->open && ui->desc.opened) ui->desc.opened(ui->desc.user, 0);
  for (size_t s = 0; s < ui->section_count; ++s) runtime_menu_free(ui->sections[s]);
  runtime_menu_free(ui->sections);
  // The owned arrays are set by vexlin_runtime_ui_create_standard. A menu created directly leaves
  // them unset, and its item array stays with the host.
  runtime_menu_free(ui->owned_items);
  runtime_menu_free(ui->owned_view_labels);
  runtime_menu_free(ui->owned_view_values);
  runtime_menu_free(ui->confirm_texts);
  runtime_menu_free(ui);
}

int vexlin_runtime_ui_is_open(const VexlinRuntimeUi* ui) { return ui && ui->open ? 1 : 0; }

// Starts at the section list but keeps selected_section, so the last used section is still
// highlighted. Calling it on an open menu also returns to the list, without a second opened
// callback.
void vexlin_runtime_ui_open(VexlinRuntimeUi* ui) {
  if (!ui) return;
  ui->folder[0] = 0;
  ui->folder_depth = 0;
  ui->in_section = 0;
  ui->selected_row = 0;
  if (!ui->open) {
    ui->open = 1;
    if (ui->desc.opened) ui->desc.opened(ui->desc.user, 1);
  }
}

// Ending the edit and the prompt comes before the open test, so both happen on a closed menu too.
// The opened callback comes last and sees the menu already closed.
void vexlin_runtime_ui_close(VexlinRuntimeUi* ui) {
  if (!ui) return;
  ui->text_editing = 0;
  // Otherwise the prompt would stay up after the menu has gone, and a quick reopening could
  // complete it with one press.
  if (ui->pending_confirm) show_status(ui, "", 0);
  if (!ui->open) return;
  ui->open = 0;
  ui->in_section = 0;
  ui->folder[0] = 0;
  ui->folder_depth = 0;
  if (ui->desc.opened) ui->desc.opened(ui->desc.user, 0);
}

// ---- Navigation ----

static bool row_is_disabled_item(const VexlinRuntimeUi* ui, size_t row) {
  // Folder rows and rows past the end of the page are never reported as disabled.
  PageRow r;
  return page_row(ui, row, &r) && r.item && !vexlin_runtime_ui_item_enabled(ui, r.item);
}

// When skipping is on, picks the first row that is a folder or an enabled item. If there is none,
// row 0 stays selected.
static void select_first_row(VexlinRuntimeUi* ui) {
  ui->selected_row = 0;
  if (!(ui->desc.flags & VEXLIN_RUNTIME_UI_SKIP_DISABLED)) return;
  size_t count = page_row_count(ui);
  for (size_t row = 0; row < count; ++row) {
    if (!row_is_disabled_item(ui, row)) {
      ui->selected_row = row;
      return;
    }
  }
}

// Moving the selection to another row or page ends an edit in progress: the edit buffer holds
// the text of the row it started on and must not be committed to whatever row is selected next.
static void end_edit_on_move(VexlinRuntimeUi* ui) { ui->text_editing = 0; }

// The selection wraps: with five rows, up from row 0 gives (0 + 5 - 1) % 5 = 4. Adding count first
// avoids an unsigned underflow.
static void move_row(VexlinRuntimeUi* ui, int delta) {
  size_t count = page_row_count(ui);
  if (count == 0) return;
  size_t row = ui->selected_row < count ? ui->selected_row : 0;
  bool skip = (ui->desc.flags & VEXLIN_RUNTIME_UI_SKIP_DISABLED) != 0;
  // At most count steps, so the search ends even when all rows are disabled; the selection then
  // stays put.
  for (size_t step = 0; step < count; ++step) {
    row = delta < 0 ? (row + count - 1) % count : (row + 1) % count;
    if (!skip || !row_is_disabled_item(ui, row)) {
      // On a page with a single row the move returns to the same row, and an edit there goes on.
      if (row != ui->selected_row) end_edit_on_move(ui);
      ui->selected_row = row;
      return;
    }
  }
}

static void clear_folder(VexlinRuntimeUi* ui) {
  ui->folder[0] = 0;
  ui->folder_depth = 0;
}

// Sets the section and clears the folder before choosing a row, because select_first_row reads the
// page that these fields describe.
void vexlin_runtime_ui_enter_section(VexlinRuntimeUi* ui, size_t index) {
  if (!ui || index >= ui->section_count) return;
  end_edit_on_move(ui);
  ui->selected_section = index;
  ui->in_section = 1;
  clear_folder(ui);
  select_first_row(ui);
}

// Matches whole section names only, not folder paths. The menu is opened first because opening
// resets in_section, which would undo the entry.
int vexlin_runtime_ui_open_section(VexlinRuntimeUi* ui, const char* name) {
  if (!ui || !name) return 0;
  for (size_t s = 0; s < ui->section_count; ++s) {
    if (strcmp(ui->sections[s], name) != 0) continue;
    if (!ui->open) vexlin_runtime_ui_open(ui);
    vexlin_runtime_ui_enter_section(ui, s);
    return 1;
  }
  return 0;
}

void vexlin_runtime_ui_leave_section(VexlinRuntimeUi* ui) {
  if (!ui) return;
  end_edit_on_move(ui);
  ui->in_section = 0;
  ui->selected_row = 0;
  clear_folder(ui);
}

// Appends the folder to the current path and remembers the row it was entered from. From
// "Advanced" into "Deep" the length is 8 + 1 + 4 = 13. Both limits are tested before anything
// changes, so a refusal leaves the page as it was.
static bool enter_folder_row(VexlinRuntimeUi* ui, size_t row, const PageRow& r) {
  if (ui->folder_depth >= kMaxFolderDepth) return false;
  size_t old_len = strlen(ui->folder);
  size_t new_len = old_len + (old_len ? 1 : 0) + r.folder_len;
  if (new_len > kMaxFolderPath) return false;
  end_edit_on_move(ui);
  // Pushed before select_first_row overwrites the selection; vexlin_runtime_ui_leave_folder pops
  // it to return to this row.
  ui->folder_rows[ui->folder_depth++] = row;
  if (old_len) ui->folder[old_len++] = '/';
  memcpy(ui->folder + old_len, r.folder, r.folder_len);
  ui->folder[new_len] = 0;
  select_first_row(ui);
  return true;
}

int vexlin_runtime_ui_enter_folder(VexlinRuntimeUi* ui, size_t row) {
  if (!ui) return 0;
  PageRow r;
  // Refuses rows that hold an item: only a folder row has a null item.
  if (!page_row(ui, row, &r) || r.item) return 0;
  ui->selected_row = row;
  return enter_folder_row(ui, row, r) ? 1 : 0;
}

// Cuts the last component, so "Advanced/Deep" becomes "Advanced" and "Advanced" becomes empty,
// which is the section's own page. Returns 0 when no folder is open.
int vexlin_runtime_ui_leave_folder(VexlinRuntimeUi* ui) {
  if (!ui || !ui->folder[0]) return 0;
  end_edit_on_move(ui);
  char* slash = strrchr(ui->folder, '/');
  if (slash)
    *slash = 0;
  else
    ui->folder[0] = 0;
  if (ui->folder_depth > 0) {
    --ui->folder_depth;
    ui->selected_row = ui->folder_rows[ui->folder_depth];
  } else {
    ui->selected_row = 0;
  }
  return 1;
}

// Index arithmetic that stays in range for any value the host reports, even one outside the
// item's own range.
static int64_t wrap_index(int64_t index, int64_t n) { return ((index % n) + n) % n; }

// Reads the value from the host, works out the next one and writes it back. The sums are done in
// 64 bits, so a value near the limits of int cannot overflow before it is clamped or wrapped.
static void adjust_value(VexlinRuntimeUi* ui, const VexlinRuntimeUiItem* item, int direction,
                         int repeat) {
  const VexlinRuntimeUiDesc& d = ui->desc;
  if (!d.set_value || !d.get_value) return;
  int value = 0;
  if (!d.get_value(d.user, item, &value)) return;
  int64_t next;
  if (item->kind == VEXLIN_RUNTIME_UI_TOGGLE) {
    // A held key would otherwise flip the toggle back and forth.
    if (repeat) return;
    next = value == 0 ? 1 : 0;
  } else if (item->kind == VEXLIN_RUNTIME_UI_CHOICE) {
    // Without a choice count the range gives it: min 0 and max 2 make three choices.
    int64_t n = item->choice_count ? static_cast<int64_t>(item->choice_count)
                                   : static_cast<int64_t>(item->max) - item->min + 1;
    if (n < 1) return;
    int64_t delta = direction < 0 ? -1 : 1;
    if (!item->choice_values) {
      int64_t index = static_cast<int64_t>(value) - item->min;
      // Wraps at both ends: with four choices from 0, left from 0 gives wrap_index(-1, 4) = 3.
      next = item->min + wrap_index(index + delta, n);
    } else {
      // A value missing from the list counts as the first choice, so a step right leads to the
      // second.
      int64_t index = 0;
      for (int64_t i = 0; i < n; ++i) {
        if (item->choice_values[i] == value) {
          index = i;
          break;
        }
      }
      next = item->choice_values[wrap_index(index + delta, n)];
    }
  } else {
    int64_t step = item->step < 1 ? 1 : item->step;
    next = static_cast<int64_t>(value) + (direction < 0 ? -step : step);
    // Ranges stop at their ends instead of wrapping: volume 98 with step 5 goes to 103 and is cut
    // to 100.
    if (next < item->min) next = item->min;
    if (next > item->max) next = item->max;
  }
  // At the end of a range nothing changes, so the host gets no write and no "Saved" appears.
  if (next == value) return;
  if (!d.set_value(d.user, item, static_cast<int>(next))) return;
  show_status(ui, "Saved", kSavedFrames);
  if (d.changed) d.changed(d.user);
}

// Prompts are found by position, so only items inside the menu's own array have one; the range
// test guards the subtraction below.
static const char* confirm_text_of(const VexlinRuntimeUi* ui, const VexlinRuntimeUiItem* item) {
  if (!ui->confirm_texts || item < ui->desc.items || item >= ui->desc.items + ui->desc.item_count)
    return nullptr;
  return ui->confirm_texts[item - ui->desc.items];
}

// For an item with a prompt, the first press shows it and returns; a second press on the same key
// runs the action while the timer is above 0. Other items run at once.
static void run_action(VexlinRuntimeUi* ui, const VexlinRuntimeUiItem* item) {
  const VexlinRuntimeUiDesc& d = ui->desc;
  if (!d.activate) return;
  const char* confirm = confirm_text_of(ui, item);
  if (confirm) {
    if (ui->pending_confirm && keys_equal(ui->pending_confirm, item) && ui->status_timer > 0) {
      ui->pending_confirm = nullptr;  // used up, whatever the action says
    } else {
      show_status(ui, confirm, kStatusFrames);
      // Set after show_status, which clears it.
      ui->pending_confirm = item;
      return;
    }
  }
  if (d.activate(d.user, item)) show_status(ui, "Done", kSavedFrames);
}

// Fills the edit buffer with the current text, or leaves it empty when the host has none. The last
// byte is forced to 0 because the callback may fill the whole buffer.
static void start_text_edit(VexlinRuntimeUi* ui, const VexlinRuntimeUiItem* item) {
  ui->text_buffer[0] = 0;
  if (!ui->desc.get_text ||
      !ui->desc.get_text(ui->desc.user, item, ui->text_buffer, sizeof ui->text_buffer))
    ui->text_buffer[0] = 0;
  ui->text_buffer[sizeof ui->text_buffer - 1] = 0;
  ui->text_editing = 1;
}

// accept separates the confirm key from left and right. Folders, actions and text items react only
// to a fresh accept; the other kinds treat accept as a step forward, and repeats reach them.
void vexlin_runtime_ui_adjust_current(VexlinRuntimeUi* ui, int direction, int accept,
                                      int repeat) {
  if (!ui) return;
  PageRow r;
  if (!page_row(ui, ui->selected_row, &r)) return;
  if (!r.item) {
    if (accept && !repeat) enter_folder_row(ui, ui->selected_row, r);
    return;
  }
  const VexlinRuntimeUiItem* item = r.item;
  // The check sits here as well as in the navigation, because without the skip flag a disabled row
  // can be selected.
  if (!vexlin_runtime_ui_item_enabled(ui, item)) return;
  switch (item->kind) {
    case VEXLIN_RUNTIME_UI_ACTION:
      if (accept && !repeat) run_action(ui, item);
      return;
    case VEXLIN_RUNTIME_UI_TEXT:
      if (accept && !repeat) start_text_edit(ui, item);
      return;
    default:
      adjust_value(ui, item, direction, repeat);
      return;
  }
}

// Goes up one level at a time: folder, parent folder, section page, section list, closed.
static void go_back(VexlinRuntimeUi* ui) {
  if (!ui->in_section) {
    vexlin_runtime_ui_close(ui);
  } else if (ui->folder[0]) {
    vexlin_runtime_ui_leave_folder(ui);
  } else {
    vexlin_runtime_ui_leave_section(ui);
  }
}

int vexlin_runtime_ui_handle_input(VexlinRuntimeUi* ui, int code, int pressed, int repeat) {
  if (!ui) return 0;
  // A closed menu takes only a fresh press of the menu key; returning 0 leaves everything else to
  // the caller.
  if (!ui->open) {
    if (code != VEXLIN_RUNTIME_UI_INPUT_MENU || !pressed || repeat) return 0;
    vexlin_runtime_ui_open(ui);
    return 1;
  }
  // An open menu consumes releases and unknown codes as well, returning 1 for them.
  if (!pressed) return 1;
  switch (code) {
    case VEXLIN_RUNTIME_UI_INPUT_MENU:
      // Ignoring repeats keeps a held menu key from closing the menu it has just opened.
      if (!repeat) vexlin_runtime_ui_close(ui);
      break;
    case VEXLIN_RUNTIME_UI_INPUT_BACK:
      if (!repeat) go_back(ui);
      break;
    case VEXLIN_RUNTIME_UI_INPUT_UP:
    case VEXLIN_RUNTIME_UI_INPUT_DOWN: {
      int delta = code == VEXLIN_RUNTIME_UI_INPUT_UP ? -1 : 1;
      if (ui->in_section) {
        move_row(ui, delta);
      } else if (ui->section_count > 0) {
        size_t n = ui->section_count;
        size_t s = ui->selected_section < n ? ui->selected_section : 0;
        ui->selected_section = delta < 0 ? (s + n - 1) % n : (s + 1) % n;
      }
      break;
    }
    case VEXLIN_RUNTIME_UI_INPUT_LEFT:
    case VEXLIN_RUNTIME_UI_INPUT_RIGHT:
      if (ui->in_section)
        vexlin_runtime_ui_adjust_current(ui, code == VEXLIN_RUNTIME_UI_INPUT_LEFT ? -1 : 1, 0,
                                         repeat);
      break;
    case VEXLIN_RUNTIME_UI_INPUT_ACCEPT:
      if (ui->in_section)
        vexlin_runtime_ui_adjust_current(ui, 1, 1, repeat);
      else if (!repeat && has_valid_section(ui))
        vexlin_runtime_ui_enter_section(ui, ui->selected_section);
      break;
    default:
      break;
  }
  return 1;
}

// ---- Queries ----

void vexlin_runtime_ui_page_title(const VexlinRuntimeUi* ui, char* out, size_t cap) {
  if (!out || cap == 0) return;
  out[0] = 0;
  if (!ui || !has_valid_section(ui)) return;
  size_t len = 0;
  auto append = [&](const char* s) {
    for (; *s; ++s) {
      // Four bytes is the widest need: " > " and the terminator. With cap 10, a separator written
      // at len 6 ends at 9, leaving out[9] for the final 0. A cap below 4 gives an empty title.
      if (cap - len < 4) break;
      if (*s == '/') {
        memcpy(out + len, " > ", 3);
        len += 3;
      } else {
        out[len++] = *s;
      }
    }
  };
  append(ui->sections[ui->selected_section]);
  if (ui->folder[0]) {
    append("/");
    append(ui->folder);
  }
  out[len] = 0;
}

size_t vexlin_runtime_ui_page_entry_count(const VexlinRuntimeUi* ui) {
  return ui ? page_row_count(ui) : 0;
}

// Null means either a folder or no such row; the name tells them apart, being filled for a folder
// and empty otherwise. A longer folder name is cut to cap - 1 characters.
const VexlinRuntimeUiItem* vexlin_runtime_ui_page_entry(const VexlinRuntimeUi* ui, size_t index,
                                                        char* name, size_t cap) {
  if (name && cap) name[0] = 0;
  if (!ui) return nullptr;
  PageRow r;
  if (!page_row(ui, index, &r)) return nullptr;
  if (r.item) return r.item;
  if (name && cap) {
    size_t n = r.folder_len < cap - 1 ? r.folder_len : cap - 1;
    memcpy(name, r.folder, n);
    name[n] = 0;
  }
  return nullptr;
}

static bool item_in_section(const VexlinRuntimeUi* ui, const VexlinRuntimeUiItem* item,
                            size_t section) {
  // The whole path must equal the section name, so an item in "Display/Advanced" is not counted
  // for "Display".
  return strcmp(item->section ? item->section : "", ui->sections[section]) == 0;
}

size_t vexlin_runtime_ui_section_item_count(const VexlinRuntimeUi* ui, size_t section) {
  if (!ui || section >= ui->section_count) return 0;
  size_t count = 0;
  for (size_t i = 0; i < ui->desc.item_count; ++i)
    if (item_in_section(ui, &ui->desc.items[i], section)) ++count;
  return count;
}

const VexlinRuntimeUiItem* vexlin_runtime_ui_section_item(const VexlinRuntimeUi* ui,
                                                          size_t section, size_t index) {
  if (!ui || section >= ui->section_count) return nullptr;
  for (size_t i = 0; i < ui->desc.item_count; ++i) {
    if (!item_in_section(ui, &ui->desc.items[i], section)) continue;
    // index counts down over the matching items, so index 1 skips one match and returns the
    // second.
    if (index-- == 0) return &ui->desc.items[i];
  }
  return nullptr;
}

// Without a callback every item is enabled.
int vexlin_runtime_ui_item_enabled(const VexlinRuntimeUi* ui, const VexlinRuntimeUiItem* item) {
  if (!ui || !item) return 0;
  if (!ui->desc.item_enabled) return 1;
  return ui->desc.item_enabled(ui->desc.user, item) ? 1 : 0;
}

int vexlin_runtime_ui_current_value(const VexlinRuntimeUi* ui, const VexlinRuntimeUiItem* item,
                                    int* out) {
  if (!ui || !item || !out || !ui->desc.get_value) return 0;
  return ui->desc.get_value(ui->desc.user, item, out) ? 1 : 0;
}

// The buffer is terminated on every path once cap is above 0, and a failing callback leaves it
// empty even if it had written part of a text.
void vexlin_runtime_ui_current_text(const VexlinRuntimeUi* ui, const VexlinRuntimeUiItem* item,
                                    char* buf, size_t cap) {
  if (!buf || cap == 0) return;
  buf[0] = 0;
  if (!ui || !item || !ui->desc.get_text) return;
  if (!ui->desc.get_text(ui->desc.user, item, buf, cap)) buf[0] = 0;
  buf[cap - 1] = 0;
}

// The value column of an item row: ">" for actions, On/Off, the current choice's label or the
// number; "?" when the value cannot be read or no label belongs to it.
static void item_value_text(const VexlinRuntimeUi* ui, const VexlinRuntimeUiItem* item, char* out,
                            size_t cap) {
  if (item->kind == VEXLIN_RUNTIME_UI_ACTION) {
    copy_text(out, cap, ">");
    return;
  }
  int value = 0;
  if (!vexlin_runtime_ui_current_value(ui, item, &value)) {
    copy_text(out, cap, "?");
    return;
  }
  if (item->kind == VEXLIN_RUNTIME_UI_TOGGLE) {
    copy_text(out, cap, value ? "On" : "Off");
    return;
  }
  // A choice without labels falls through to the plain number at the end.
  if (item->kind == VEXLIN_RUNTIME_UI_CHOICE && item->choice_labels) {
    int64_t n = item->choice_count ? static_cast<int64_t>(item->choice_count)
                                   : static_cast<int64_t>(item->max) - item->min + 1;
    int64_t index = -1;
    // With explicit values the label is found by search: for the values 0 and 2, a current 2 has
    // index 1. If none matches, index stays -1 and "?" is shown.
    if (item->choice_values) {
      for (int64_t i = 0; i < n && index < 0; ++i)
        if (item->choice_values[i] == value) index = i;
    } else {
      index = static_cast<int64_t>(value) - item->min;
    }
    const char* label = index >= 0 && index < n ? item->choice_labels[index] : nullptr;
    copy_text(out, cap, label ? label : "?");
    return;
  }
  snprintf(out, cap, "%d", value);
}

// Rows are sections until one is entered and page entries after that; the selected row and
// vexlin_runtime_ui_view_row follow the same switch, so one index fits all three.
size_t vexlin_runtime_ui_view_row_count(const VexlinRuntimeUi* ui) {
  if (!ui) return 0;
  return ui->in_section ? page_row_count(ui) : ui->section_count;
}

size_t vexlin_runtime_ui_view_selected_row(const VexlinRuntimeUi* ui) {
  if (!ui) return 0;
  return ui->in_section ? ui->selected_row : ui->selected_section;
}

// The row is cleared first, so it holds no old text when 0 is returned, and the folder label
// copied below is already terminated. Sections and folders keep row_enabled at 1 and a null item.
int vexlin_runtime_ui_view_row(const VexlinRuntimeUi* ui, size_t index, VexlinRuntimeUiRow* row) {
  if (!row) return 0;
  memset(row, 0, sizeof *row);
  row->row_enabled = 1;
  if (!ui) return 0;
  if (!ui->in_section) {
    if (index >= ui->section_count) return 0;
    copy_text(row->row_label, sizeof row->row_label, ui->sections[index]);
    return 1;
  }
  PageRow r;
  if (!page_row(ui, index, &r)) return 0;
  if (!r.item) {
    size_t n = r.folder_len < sizeof row->row_label - 1 ? r.folder_len : sizeof row->row_label - 1;
    memcpy(row->row_label, r.folder, n);
    return 1;
  }
  row->item = r.item;
  copy_text(row->row_label, sizeof row->row_label, r.item->label);
  row->row_enabled = vexlin_runtime_ui_item_enabled(ui, r.item);
  if (r.item->kind == VEXLIN_RUNTIME_UI_TEXT)
    vexlin_runtime_ui_current_text(ui, r.item, row->row_value, sizeof row->row_value);
  else
    item_value_text(ui, r.item, row->row_value, sizeof row->row_value);
  return 1;
}

// ---- Status, toasts and text ----

void vexlin_runtime_ui_set_status(VexlinRuntimeUi* ui, const char* text) {
  if (ui) show_status(ui, text, kStatusFrames);
}

// The host's own confirm-twice: the first call shows the prompt and returns 0, a second for the
// same key in time returns 1. The item's address is kept and read again by the next call, so it
// must stay valid until then.
int vexlin_runtime_ui_confirm(VexlinRuntimeUi* ui, const VexlinRuntimeUiItem* item,
                              const char* prompt) {
  if (!ui || !item) return 0;
  if (ui->pending_confirm && keys_equal(ui->pending_confirm, item) && ui->status_timer > 0) {
    ui->pending_confirm = nullptr;
    return 1;
  }
  show_status(ui, prompt ? prompt : "Press again to confirm", kStatusFrames);
  ui->pending_confirm = item;
  return 0;
}

// A null title or text counts as empty, and passing both empty hides the toast.
void vexlin_runtime_ui_set_toast(VexlinRuntimeUi* ui, const char* title, const char* text) {
  if (!ui) return;
  copy_text(ui->toast_title, sizeof ui->toast_title, title);
  copy_text(ui->toast_text, sizeof ui->toast_text, text);
}

int vexlin_runtime_ui_toast_visible(const VexlinRuntimeUi* ui) {
  return ui && (ui->toast_title[0] || ui->toast_text[0]) ? 1 : 0;
}

static float clamp_unit(float v) {
  if (!(v > 0.0f)) return 0.0f;  // also NaN
  return v > 1.0f ? 1.0f : v;
}

// Values outside 0 to 1 are clamped: 1.5 becomes 1 and -0.2 becomes 0.
void vexlin_runtime_ui_set_backdrop(VexlinRuntimeUi* ui, float dim, float opacity) {
  if (!ui) return;
  ui->backdrop_dim = clamp_unit(dim);
  ui->backdrop_opacity = clamp_unit(opacity);
}

int vexlin_runtime_ui_wants_text_input(const VexlinRuntimeUi* ui) {
  return ui && ui->open && ui->text_editing ? 1 : 0;
}

// Hands the text to the host first; only when it accepts does "Saved" appear and the changed
// callback run. A refusal returns 0 and leaves the status alone.
int vexlin_runtime_ui_commit_text(VexlinRuntimeUi* ui, const VexlinRuntimeUiItem* item,
                                  const char* text) {
  if (!ui || !item || !text || !ui->desc.set_text) return 0;
  if (!ui->desc.set_text(ui->desc.user, item, text)) return 0;
  show_status(ui, "Saved", kSavedFrames);
  if (ui->desc.changed) ui->desc.changed(ui->desc.user);
  return 1;
}
