// runtime_menu/vexlin_runtime_settings.cpp
//
// The standard items are one table in menu order; a set capability bit copies its rows into a
// freshly allocated item array, the host's own items follow, and the menu of the model takes the
// array over. The array is sized by the number of set bits, so bits that bring no item leave
// unused slots at its end; the menu is told only how many were filled.
//
// The two actions that end the game session ask for a second press, through a confirm text
// stored at the item's index.
#include "runtime_menu/vexlin_runtime_settings.h"

#include <bit>
#include <cstring>

#include "runtime_menu/runtime_menu_memory.h"

namespace {

// A choice's value is its position in these arrays, since the rows using them start at min 0 and
// carry no separate value list: "Borderless" is value 1 to the host. Reordering names changes what
// a host's stored number selects. A row's max and choice_count must follow the array's length, as
// in 3 and 4 for the four FMV names.
const char* const kFullscreenChoices[] = {"Windowed", "Borderless", "Exclusive"};
const char* const kTextureFilterChoices[] = {"Nearest", "Linear"};
const char* const kFmvFilterChoices[] = {"Nearest", "Bilinear", "Sharp", "Bicubic"};

// Ranges whose top the description chooses.
enum RangeTop { kFixedTop, kWindowScaleTop, kResolutionScaleTop, kStateSlotTop, kViewModes };

// A template for one menu item. Its strings are literals, so the pointers copied into an item stay
// valid for the life of the program. top tells whether the description replaces max or the
// choices, and confirm is null for a row that needs no second press.
struct StandardRow {
  int bit;
  const char* key;
  const char* section;
  const char* label;
  const char* help;
  int kind;
  int min;
  int max;
  int step;
  RangeTop top;
  const char* const* choices;
  size_t choice_count;
  const char* confirm;
};

constexpr int kToggle = VEXLIN_RUNTIME_UI_TOGGLE;
constexpr int kRange = VEXLIN_RUNTIME_UI_RANGE;
constexpr int kChoice = VEXLIN_RUNTIME_UI_CHOICE;
constexpr int kAction = VEXLIN_RUNTIME_UI_ACTION;

// Row order is menu order, and the first row of each section decides where that section appears,
// which gives Display, Graphics, Audio, System when all are present. The order is independent of
// the bit numbers: 19 stands between 3 and 4. A row sharing its bit with another needs an extra
// slot in the count made by vexlin_runtime_ui_create_standard.
const StandardRow kStandardRows[] = {
    {0, "display.fullscreen", "Display", "Fullscreen", "Choose windowed or fullscreen output.",
     kChoice, 0, 2, 1, kFixedTop, kFullscreenChoices, 3, nullptr},
    {1, "display.window_scale", "Display", "Window scale",
     "Resize the window in native-size steps.", kRange, 1, 8, 1, kWindowScaleTop, nullptr, 0, nullptr},
    {2, "display.view_mode", "Display", "View mode",
     "Native, fixed widescreen, or live window aspect.", kChoice, 0, 2, 1, kViewModes, nullptr, 0,
     nullptr},
    {3, "display.widescreen_hud", "Display", "Edge HUD",
     "Anchor status groups to widescreen edges.", kToggle, 0, 1, 1, kFixedTop, nullptr, 0, nullptr},
    {19, "display.menu_dim", "Display", "Game dimming", "How dark the game gets behind a menu.",
     kRange, 0, 100, 10, kFixedTop, nullptr, 0, nullptr},
    {19, "display.menu_opacity", "Display", "Menu opacity", "How solid the menus' backgrounds are.",
     kRange, 0, 100, 10, kFixedTop, nullptr, 0, nullptr},
    {4, "graphics.integer_scale", "Graphics", "Integer scaling",
     "Snap output to whole native-pixel multiples.", kToggle, 0, 1, 1, kFixedTop, nullptr, 0,
     nullptr},
    {5, "graphics.linear_filter", "Graphics", "Linear filter", "Smooth the final game image.",
     kToggle, 0, 1, 1, kFixedTop, nullptr, 0, nullptr},
    {6, "graphics.texture_filter", "Graphics", "Texture filtering",
     "Choose nearest or linear sampling.", kChoice, 0, 1, 1, kFixedTop, kTextureFilterChoices, 2,
     nullptr},
    {16, "graphics.fmv_filter", "Graphics", "FMV filtering",
     "Choose how full-motion video is scaled up.", kChoice, 0, 3, 1, kFixedTop, kFmvFilterChoices,
     4, nullptr},
    {7, "graphics.resolution_scale", "Graphics", "Resolution scale",
     "Set the internal rendering resolution.", kRange, 1, 8, 1, kResolutionScaleTop, nullptr, 0,
     nullptr},
    {8, "graphics.color_correction", "Graphics", "Color correction",
     "Use display-aware handheld color correction.", kToggle, 0, 1, 1, kFixedTop, nullptr, 0,
     nullptr},
    {9, "graphics.lcd_ghosting", "Graphics", "LCD ghosting", "Simulate the original LCD response.",
     kToggle, 0, 1, 1, kFixedTop, nullptr, 0, nullptr},
    {10, "audio.enabled", "Audio", "Audio", "Enable or mute game audio output.", kToggle, 0, 1, 1,
     kFixedTop, nullptr, 0, nullptr},
    {11, "audio.volume", "Audio", "Volume", "Set the in-game mixer volume.", kRange, 0, 100, 5,
     kFixedTop, nullptr, 0, nullptr},
    {12, "system.resume", "System", "Resume game", "Close settings and return to the game.",
     kAction, 0, 0, 0, kFixedTop, nullptr, 0, nullptr},
    {21, "system.state_slot", "System", "State slot", "The slot Save state and Load state use.",
     kRange, 1, 10, 1, kStateSlotTop, nullptr, 0, nullptr},
    {13, "system.save_state", "System", "Save state", "Save the current state.", kAction, 0, 0, 0,
     kFixedTop, nullptr, 0, nullptr},
    {14, "system.load_state", "System", "Load state", "Load the current state slot.", kAction, 0, 0,
     0, kFixedTop, nullptr, 0, nullptr},
    {20, "system.pause_in_menu", "System", "Pause in menu", "Hold the game while a menu is open.",
     kToggle, 0, 1, 1, kFixedTop, nullptr, 0, nullptr},
    {15, "system.reset", "System", "Reset game", "Reset the emulated machine.", kAction, 0, 0, 0,
     kFixedTop, nullptr, 0, nullptr},
    {17, "system.return_to_launcher", "System", "Return to launcher",
     "Close the game, open the launcher. Press twice.", kAction, 0, 0, 0, kFixedTop, nullptr, 0,
     "Press again for the launcher"},
    {18, "system.quit", "System", "Quit game", "Close the game. Press twice.", kAction, 0, 0, 0,
     kFixedTop, nullptr, 0, "Press again to quit"},
};

// The bit must lie in 0 to 63, as a wider shift of a 64-bit mask is undefined.
bool has_bit(uint64_t mask, int bit) { return (mask >> bit) & 1u; }

// Zero and negative both mean "not given": top_or(3, 8) is 3, while top_or(0, 8) and top_or(-1, 8)
// are 8.
int top_or(int value, int fallback) { return value > 0 ? value : fallback; }

// The arrays made for one menu, gathered so that every failure path can release them together.
// They belong to this struct until the menu exists and takes them over.
struct Built {
  VexlinRuntimeUiItem* items;
  const char** confirm;
  const char** view_labels;
  int* view_values;
};

void free_built(Built* b) {
  runtime_menu_free(b->items);
  runtime_menu_free(b->confirm);
  runtime_menu_free(b->view_labels);
  runtime_menu_free(b->view_values);
}

}  // namespace

// Works in three stages: allocate everything the mask may need, fill the items from the table and
// the host's extras, then create the menu. Ownership changes hands only after the last stage
// succeeds, so each earlier exit frees what was made.
VexlinRuntimeUi* vexlin_runtime_ui_create_standard(const VexlinRuntimeUiStandardDesc* desc) {
  if (!desc) return nullptr;
  const uint64_t caps = desc->capabilities;
  // One slot per set bit, plus one because the backdrop bit brings two rows. Bits 10 and 19
  // together give 2 + 1 = 3 slots for volume-less audio, dimming and opacity.
  size_t standard = static_cast<size_t>(std::popcount(caps)) +
                    (has_bit(caps, VEXLIN_RUNTIME_UI_CAP_MENU_BACKDROP) ? 1 : 0);
  // Without this test a huge extra_count would wrap the sum to a small n, and the copy of the
  // extras would run past the array.
  if (desc->extra_count > static_cast<size_t>(-1) - standard) return nullptr;
  const size_t n = standard + desc->extra_count;
  if (n == 0) return nullptr;

  Built b = {};
  b.items = static_cast<VexlinRuntimeUiItem*>(runtime_menu_calloc(n, sizeof(VexlinRuntimeUiItem)));
  bool ok = b.items != nullptr;
  // The prompt array exists only when one of the two rows with a confirm text can be copied.
  // Giving another row a confirm text means adding its bit here, or the fill loop would write
  // through a null pointer.
  if (ok && (has_bit(caps, VEXLIN_RUNTIME_UI_CAP_RETURN_TO_LAUNCHER) ||
             has_bit(caps, VEXLIN_RUNTIME_UI_CAP_QUIT))) {
    b.confirm = static_cast<const char**>(runtime_menu_calloc(n, sizeof(const char*)));
    ok = b.confirm != nullptr;
  }
  size_t view_count = 0;
  if (ok && has_bit(caps, VEXLIN_RUNTIME_UI_CAP_VIEW_MODE)) {
    const bool fixed = desc->view_mode_flags & VEXLIN_RUNTIME_UI_VIEW_FIXED;
    const bool adaptive = desc->view_mode_flags & VEXLIN_RUNTIME_UI_VIEW_ADAPTIVE;
    // Native always exists, so the count is 1 to 3 and the view item never has an empty choice
    // list.
    const size_t count = 1 + (fixed ? 1 : 0) + (adaptive ? 1 : 0);
    b.view_labels = static_cast<const char**>(runtime_menu_calloc(count, sizeof(const char*)));
    b.view_values = static_cast<int*>(runtime_menu_calloc(count, sizeof(int)));
    ok = b.view_labels && b.view_values;
    if (ok) {
      // Labels and values are filled in parallel, so a mode keeps its number even when another is
      // absent. With only the adaptive flag the lists are "Native", "Adaptive" and 0, 2: the
      // second choice reports 2, not 1.
      b.view_labels[view_count] = desc->view_native_label ? desc->view_native_label : "Native";
      b.view_values[view_count++] = 0;
      if (fixed) {
        b.view_labels[view_count] = desc->view_fixed_label ? desc->view_fixed_label : "16:9 fixed";
        b.view_values[view_count++] = 1;
      }
      if (adaptive) {
        b.view_labels[view_count] =
            desc->view_adaptive_label ? desc->view_adaptive_label : "Adaptive";
        b.view_values[view_count++] = 2;
      }
    }
  }
  if (!ok) {
    free_built(&b);
    return nullptr;
  }

  size_t filled = 0;
  // filled advances only for copied rows, so the items stay contiguous and filled is also the
  // index of the row being written.
  for (const StandardRow& row : kStandardRows) {
    if (!has_bit(caps, row.bit)) continue;
    VexlinRuntimeUiItem& item = b.items[filled];
    item.key = row.key;
    item.section = row.section;
    item.label = row.label;
    item.help = row.help;
    item.kind = row.kind;
    item.min = row.min;
    item.max = row.max;
    item.step = row.step;
    item.choice_labels = row.choices;
    item.choice_count = row.choice_count;
    // Replaces the parts of the row that depend on the description. A max_window_scale of 3 turns
    // the table's 1 to 8 into 1 to 3.
    switch (row.top) {
      case kWindowScaleTop: item.max = top_or(desc->max_window_scale, 8); break;
      case kResolutionScaleTop: item.max = top_or(desc->max_resolution_scale, 8); break;
      case kStateSlotTop: item.max = top_or(desc->max_state_slot, 10); break;
      case kViewModes:
        item.choice_labels = b.view_labels;
        item.choice_values = b.view_values;
        item.choice_count = view_count;
        break;
      case kFixedTop: break;
    }
    // Stored under the item's own index, because the menu finds a prompt by the item's position in
    // the array. Slots not written here must read as null, which the array's zeroed allocation
    // provides.
    if (row.confirm) b.confirm[filled] = row.confirm;
    ++filled;
  }
  // The extras are copied as plain structs, so the strings and choice arrays they point to remain
  // the host's and must outlive the menu.
  if (desc->extra_items && desc->extra_count) {
    memcpy(b.items + filled, desc->extra_items, desc->extra_count * sizeof(VexlinRuntimeUiItem));
    filled += desc->extra_count;
  }

  // Works on a copy, leaving the caller's description untouched while the item fields are
  // replaced.
  VexlinRuntimeUiDesc base = desc->base;
  base.items = b.items;
  base.item_count = filled;
  // A mask holding only bits without a row passes the earlier test for n but leaves filled at 0;
  // creation then refuses the empty list and null is returned.
  VexlinRuntimeUi* ui = vexlin_runtime_ui_create(&base);
  if (!ui) {
    free_built(&b);
    return nullptr;
  }
  // From here vexlin_runtime_ui_destroy frees the arrays. They could not be handed over earlier,
  // since a failed creation leaves them with the caller.
  ui->owned_items = b.items;
  ui->owned_view_labels = b.view_labels;
  ui->owned_view_values = b.view_values;
  ui->confirm_texts = b.confirm;
  return ui;
}
