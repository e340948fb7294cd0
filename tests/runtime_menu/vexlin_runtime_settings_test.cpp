// The standard items made from a capability mask, and what the menu does with them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "runtime_menu/runtime_menu_memory.h"
#include "runtime_menu/vexlin_runtime_settings.h"
#include "tests/runtime_menu/menu_host.h"

namespace {

// Builds menus from 64-bit capability masks and checks their items, sections, confirm texts and
// range limits, then drives some of them with key presses. The tests fill a description with
// standard_desc, let a StandardMenu own the result, and read the menu's fields directly or look at
// the values and activations recorded in a MenuHost. The host is declared before the menu, so it
// outlives it. The out-of-memory test also swaps the menu's allocator for one with static
// counters, so only one such allocator can be in use at a time.
uint64_t bit(int n) { return uint64_t{1} << n; }

// Owns one menu for the length of a scope. ui is null when creation fails, and the destructor
// passes that null on, so the tests for empty menus rely on destroy accepting it.
struct StandardMenu {
  VexlinRuntimeUi* ui;
  // Callers often pass a temporary, which is gone once the full declaration ends, so the created
  // menu must not keep a pointer to the description itself.
  explicit StandardMenu(const VexlinRuntimeUiStandardDesc& d)
      : ui(vexlin_runtime_ui_create_standard(&d)) {}
  ~StandardMenu() { vexlin_runtime_ui_destroy(ui); }
};

// Starts from an all-zero description, so a test sets just the fields it is about. Left at zero,
// the range limits take their fallbacks, the view mode offers Native alone and there are no extra
// items.
VexlinRuntimeUiStandardDesc standard_desc(MenuHost* host, uint64_t caps) {
  VexlinRuntimeUiStandardDesc d = {};
  d.base = host->desc(nullptr, 0);
  d.capabilities = caps;
  return d;
}

// Copies the names into strings so that lists compare by text and not by pointer.
std::vector<std::string> section_names(const VexlinRuntimeUi* ui) {
  return std::vector<std::string>(ui->sections, ui->sections + ui->section_count);
}

// Looks an item up by the text of its key, so a test need not know its index under a given mask.
// The pointer leads into the menu's own array and ends with the menu; a key that is absent gives
// null.
const VexlinRuntimeUiItem* find_item(const VexlinRuntimeUi* ui, const char* key) {
  for (size_t i = 0; i < ui->desc.item_count; ++i)
    if (std::string(ui->desc.items[i].key) == key) return &ui->desc.items[i];
  return nullptr;
}

// Counts live allocations and fails the n-th one.
struct FailingAllocator {
  // The hooks are plain functions without a context argument, so their state has to be static.
  static inline int calls = 0;
  static inline int fail_at = 0;
  static inline std::set<void*> live;
  static void* alloc(size_t count, size_t size) {
    // The count goes up before the comparison, so the first call is number 1 and a fail_at of 0
    // never matches. Exactly one call fails: with fail_at 3, calls 1 and 2 succeed, 3 returns null
    // and 4 succeeds again.
    if (++calls == fail_at) return nullptr;
    void* p = calloc(count, size);
    live.insert(p);
    return p;
  }
  static void release(void* p) {
    live.erase(p);
    free(p);
  }
  explicit FailingAllocator(int n) {
    // The counters outlive each instance, so they are reset before the hooks go in; otherwise a
    // run would go on counting from the one before.
    calls = 0;
    fail_at = n;
    live.clear();
    runtime_menu_set_allocator_for_tests(alloc, release);
  }
  ~FailingAllocator() { runtime_menu_set_allocator_for_tests(nullptr, nullptr); }
};

}  // namespace

TEST(RuntimeUiStandard, EveryBitGivesItsItemsInTableOrder) {
  struct Expected {
    const char* key;
    const char* section;
    const char* label;
    // In the table below, choices is nonzero exactly where kind is 2, and min, max and step are
    // all 0 exactly where kind is 3.
    int kind, min, max, step;
    size_t choices;
  };
  // There are 23 rows for the 22 bits 0 to 21, because bit 19 brings both dimming and opacity. The
  // view mode has one choice although its max is 2, since no view flags are set here.
  const Expected expected[] = {
      {"display.fullscreen", "Display", "Fullscreen", 2, 0, 2, 1, 3},
      {"display.window_scale", "Display", "Window scale", 1, 1, 8, 1, 0},
      {"display.view_mode", "Display", "View mode", 2, 0, 2, 1, 1},
      {"display.widescreen_hud", "Display", "Edge HUD", 0, 0, 1, 1, 0},
      {"display.menu_dim", "Display", "Game dimming", 1, 0, 100, 10, 0},
      {"display.menu_opacity", "Display", "Menu opacity", 1, 0, 100, 10, 0},
      {"graphics.integer_scale", "Graphics", "Integer scaling", 0, 0, 1, 1, 0},
      {"graphics.linear_filter", "Graphics", "Linear filter", 0, 0, 1, 1, 0},
      {"graphics.texture_filter", "Graphics", "Texture filtering", 2, 0, 1, 1, 2},
      {"graphics.fmv_filter", "Graphics", "FMV filtering", 2, 0, 3, 1, 4},
      {"graphics.resolution_scale", "Graphics", "Resolution scale", 1, 1, 8, 1, 0},
      {"graphics.color_correction", "Graphics", "Color correction", 0, 0, 1, 1, 0},
      {"graphics.lcd_ghosting", "Graphics", "LCD ghosting", 0, 0, 1, 1, 0},
      {"audio.enabled", "Audio", "Audio", 0, 0, 1, 1, 0},
      {"audio.volume", "Audio", "Volume", 1, 0, 100, 5, 0},
      {"system.resume", "System", "Resume game", 3, 0, 0, 0, 0},
      {"system.state_slot", "System", "State slot", 1, 1, 10, 1, 0},
      {"system.save_state", "System", "Save state", 3, 0, 0, 0, 0},
      {"system.load_state", "System", "Load state", 3, 0, 0, 0, 0},
      {"system.pause_in_menu", "System", "Pause in menu", 0, 0, 1, 1, 0},
      {"system.reset", "System", "Reset game", 3, 0, 0, 0, 0},
      {"system.return_to_launcher", "System", "Return to launcher", 3, 0, 0, 0, 0},
      {"system.quit", "System", "Quit game", 3, 0, 0, 0, 0},
  };
  MenuHost host;
  StandardMenu m(standard_desc(&host, ~uint64_t{0}));  // bits 22..63 bring nothing
  ASSERT_TRUE(m.ui);
  ASSERT_EQ(m.ui->desc.item_count, std::size(expected));
  // The menu must point at the array it allocated itself, as that is the one it can free.
  EXPECT_EQ(m.ui->desc.items, m.ui->owned_items);
  for (size_t i = 0; i < std::size(expected); ++i) {
    const Expected& e = expected[i];
    const VexlinRuntimeUiItem& item = m.ui->desc.items[i];
    SCOPED_TRACE(e.key);
    EXPECT_STREQ(item.key, e.key);
    EXPECT_STREQ(item.section, e.section);
    EXPECT_STREQ(item.label, e.label);
    EXPECT_TRUE(item.help && item.help[0]);
    EXPECT_EQ(item.kind, e.kind);
    EXPECT_EQ(item.min, e.min);
    EXPECT_EQ(item.max, e.max);
    EXPECT_EQ(item.step, e.step);
    EXPECT_EQ(item.choice_count, e.choices);
    // Making one side a std::string compares the text; two plain char pointers would compare
    // addresses.
    const bool confirms = e.key == std::string("system.return_to_launcher") ||
                          e.key == std::string("system.quit");
    // confirm_texts runs parallel to the items: entry i belongs to item i and is null when that
    // item acts on the first press.
    EXPECT_EQ(m.ui->confirm_texts[i] != nullptr, confirms);
  }
  EXPECT_STREQ(m.ui->desc.items[0].choice_labels[2], "Exclusive");
  EXPECT_STREQ(m.ui->desc.items[9].choice_labels[3], "Bicubic");
  EXPECT_STREQ(m.ui->desc.items[22].help, "Close the game. Press twice.");
  EXPECT_EQ(section_names(m.ui),
            (std::vector<std::string>{"Display", "Graphics", "Audio", "System"}));
}

TEST(RuntimeUiStandard, MasksPickItemsAndSections) {
  MenuHost host;
  {
    SCOPED_TRACE("bit 19 alone");
    StandardMenu m(standard_desc(&host, bit(19)));
    ASSERT_TRUE(m.ui);
    ASSERT_EQ(m.ui->desc.item_count, 2u);
    EXPECT_STREQ(m.ui->desc.items[0].label, "Game dimming");
    EXPECT_STREQ(m.ui->desc.items[1].label, "Menu opacity");
    EXPECT_EQ(section_names(m.ui), (std::vector<std::string>{"Display"}));
    // The optional arrays are absent altogether when no item needs them, so code that reads them
    // has to check the array pointer before indexing.
    EXPECT_EQ(m.ui->confirm_texts, nullptr);
    EXPECT_EQ(m.ui->owned_view_labels, nullptr);
  }
  {
    SCOPED_TRACE("bits 12 and 0");
    // The order of sections comes from the table and not from the order in which the mask is put
    // together.
    StandardMenu m(standard_desc(&host, bit(12) | bit(0)));
    ASSERT_TRUE(m.ui);
    EXPECT_EQ(section_names(m.ui), (std::vector<std::string>{"Display", "System"}));
  }
  {
    SCOPED_TRACE("extra items");
    const VexlinRuntimeUiItem extras[] = {
        menu_item("mods.music", "Mods", "Music pack", VEXLIN_RUNTIME_UI_TOGGLE),
        menu_item("display.extra", "Display", "Extra", VEXLIN_RUNTIME_UI_TOGGLE),
        menu_item("help.about", "About/Credits", "Credits", VEXLIN_RUNTIME_UI_ACTION),
    };
    // The two standard items come first and the three extras follow, five in all. "Display" is
    // already there, so the second extra adds no section, and "About/Credits" gives only the part
    // before the slash.
    VexlinRuntimeUiStandardDesc d = standard_desc(&host, bit(18) | bit(3));
    d.extra_items = extras;
    d.extra_count = 3;
    StandardMenu m(d);
    ASSERT_TRUE(m.ui);
    EXPECT_EQ(section_names(m.ui),
              (std::vector<std::string>{"Display", "System", "Mods", "About"}));
    ASSERT_EQ(m.ui->desc.item_count, 5u);
    EXPECT_STREQ(m.ui->desc.items[2].key, "mods.music");
    EXPECT_EQ(m.ui->confirm_texts[2], nullptr);  // the host's items never ask twice
    EXPECT_STREQ(m.ui->confirm_texts[1], "Press again to quit");
  }
  {
    SCOPED_TRACE("nothing to show");
    VexlinRuntimeUiStandardDesc extras_without_array = standard_desc(&host, 0);
    // A count without an array must be treated as no extras, not read through the null pointer.
    extras_without_array.extra_count = 2;
    EXPECT_EQ(vexlin_runtime_ui_create_standard(nullptr), nullptr);
    StandardMenu none(standard_desc(&host, 0));
    EXPECT_EQ(none.ui, nullptr);
    // Bits without an item count as an empty mask, and an empty mask gives null instead of a menu
    // without rows.
    StandardMenu high_bits(standard_desc(&host, bit(22) | bit(63)));
    EXPECT_EQ(high_bits.ui, nullptr);
    StandardMenu no_array(extras_without_array);
    EXPECT_EQ(no_array.ui, nullptr);
  }
}

TEST(RuntimeUiStandard, RangeTopsFallBackWhenNotGiven) {
  struct Case {
    const char* name;
    int window, resolution, slot;
    int expected_window, expected_resolution, expected_slot;
  };
  const Case cases[] = {
      {"zero", 0, 0, 0, 8, 8, 10},
      {"negative", -3, -1, -9, 8, 8, 10},
      {"given", 4, 2, 99, 4, 2, 99},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MenuHost host;
    VexlinRuntimeUiStandardDesc d = standard_desc(&host, bit(1) | bit(7) | bit(21));
    d.max_window_scale = c.window;
    d.max_resolution_scale = c.resolution;
    d.max_state_slot = c.slot;
    StandardMenu m(d);
    ASSERT_TRUE(m.ui);
    EXPECT_EQ(find_item(m.ui, "display.window_scale")->max, c.expected_window);
    EXPECT_EQ(find_item(m.ui, "graphics.resolution_scale")->max, c.expected_resolution);
    // The lower end stays at 1 whatever limit is given.
    EXPECT_EQ(find_item(m.ui, "system.state_slot")->min, 1);
    EXPECT_EQ(find_item(m.ui, "system.state_slot")->max, c.expected_slot);
  }
}

TEST(RuntimeUiStandard, ViewModesFollowTheOfferedModes) {
  struct Case {
    const char* name;
    // Bit value 2 adds the mode with value 1 and bit value 4 the mode with value 2; Native, value
    // 0, needs no flag. So 3 offers Native and fixed only, its lowest bit having no effect.
    uint32_t flags;
    const char* fixed_label;
    std::vector<std::string> labels;
    std::vector<int> values;
  };
  const Case cases[] = {
      {"native only", 0, nullptr, {"Native"}, {0}},
      {"native and fixed", 2, nullptr, {"Native", "16:9 fixed"}, {0, 1}},
      {"native and adaptive", 4, nullptr, {"Native", "Adaptive"}, {0, 2}},
      {"all three", 6, nullptr, {"Native", "16:9 fixed", "Adaptive"}, {0, 1, 2}},
      {"own label, other bits ignored", 3, "Wide", {"Native", "Wide"}, {0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MenuHost host;
    VexlinRuntimeUiStandardDesc d = standard_desc(&host, bit(2));
    d.view_mode_flags = c.flags;
    d.view_fixed_label = c.fixed_label;
    StandardMenu m(d);
    ASSERT_TRUE(m.ui);
    const VexlinRuntimeUiItem& item = m.ui->desc.items[0];
    ASSERT_EQ(item.choice_count, c.labels.size());
    // The choices depend on the flags of this one menu, so they lie in arrays it owns and not in a
    // shared table.
    EXPECT_EQ(item.choice_labels, m.ui->owned_view_labels);
    EXPECT_EQ(item.choice_values, m.ui->owned_view_values);
    for (size_t i = 0; i < c.labels.size(); ++i) {
      EXPECT_EQ(item.choice_labels[i], c.labels[i]);
      EXPECT_EQ(item.choice_values[i], c.values[i]);
    }
  }
  // Stepping goes through the values that exist: native, then adaptive, then back.
  MenuHost host;
  host.values["display.view_mode"] = 0;
  VexlinRuntimeUiStandardDesc d = standard_desc(&host, bit(2));
  // Flags of 4 leave a gap: the values are 0 and 2. Adding the step of 1 to the value would land
  // on 1, which is not offered, so stepping has to move through the choice list and wrap at its
  // end.
  d.view_mode_flags = 4;
  StandardMenu m(d);
  vexlin_runtime_ui_open_section(m.ui, "Display");
  menu_press(m.ui, VEXLIN_RUNTIME_UI_INPUT_RIGHT);
  EXPECT_EQ(host.values["display.view_mode"], 2);
  menu_press(m.ui, VEXLIN_RUNTIME_UI_INPUT_RIGHT);
  EXPECT_EQ(host.values["display.view_mode"], 0);
}

TEST(RuntimeUiStandard, EndingTheSessionAsksTwice) {
  struct Case {
    const char* key;
    // The row is also the number of DOWN presses needed: this mask puts resume at 0, the launcher
    // at 1 and quit at 2.
    size_t row;
    const char* prompt;
  };
  const Case cases[] = {{"system.quit", 2, "Press again to quit"},
                        {"system.return_to_launcher", 1, "Press again for the launcher"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    MenuHost host;
    StandardMenu m(standard_desc(&host, bit(12) | bit(17) | bit(18)));
    vexlin_runtime_ui_open_section(m.ui, "System");
    for (size_t i = 0; i < c.row; ++i) menu_press(m.ui, VEXLIN_RUNTIME_UI_INPUT_DOWN);
    menu_press(m.ui, VEXLIN_RUNTIME_UI_INPUT_ACCEPT);
    EXPECT_STREQ(m.ui->status, c.prompt);
    // The prompt's timer also limits how long the second press counts; the message after the
    // action gets 90 instead.
    EXPECT_EQ(m.ui->status_timer, 180);
    EXPECT_TRUE(host.activated.empty());
    menu_press(m.ui, VEXLIN_RUNTIME_UI_INPUT_ACCEPT, 1);  // a held key is no second press
    EXPECT_TRUE(host.activated.empty());
    menu_press(m.ui, VEXLIN_RUNTIME_UI_INPUT_ACCEPT);
    EXPECT_EQ(host.activated, (std::vector<std::string>{c.key}));
    EXPECT_STREQ(m.ui->status, "Done");
    EXPECT_EQ(m.ui->status_timer, 90);

    // After the prompt has run out, a press only prompts again.
    menu_press(m.ui, VEXLIN_RUNTIME_UI_INPUT_ACCEPT);
    // Setting the timer to zero stands for the frames that would have counted it down.
    m.ui->status_timer = 0;
    menu_press(m.ui, VEXLIN_RUNTIME_UI_INPUT_ACCEPT);
    // The single entry is the activation from before; the late press has added none.
    EXPECT_EQ(host.activated.size(), 1u);
    EXPECT_STREQ(m.ui->status, c.prompt);

    // A plain action runs at once.
    while (m.ui->selected_row != 0) menu_press(m.ui, VEXLIN_RUNTIME_UI_INPUT_UP);
    menu_press(m.ui, VEXLIN_RUNTIME_UI_INPUT_ACCEPT);
    EXPECT_EQ(host.activated.back(), "system.resume");
  }
}

TEST(RuntimeUiStandard, RunningOutOfMemoryFreesEverything) {
  MenuHost host;
  // One below bit 22 sets bits 0 to 21, so every standard item is made. The view flags and the
  // extra item bring in the remaining arrays and a fifth section.
  VexlinRuntimeUiStandardDesc d = standard_desc(&host, (bit(22) - 1));
  d.view_mode_flags = 6;
  const VexlinRuntimeUiItem extra = menu_item("x", "Extra", "Extra", VEXLIN_RUNTIME_UI_TOGGLE);
  d.extra_items = &extra;
  d.extra_count = 1;
  int total = 0;
  {
    // Nothing fails here; the run counts the allocations. It is declared before the menu, so the
    // menu is destroyed first, while the hooks are still in place.
    FailingAllocator count_only(0);
    StandardMenu m(d);
    ASSERT_TRUE(m.ui);
    total = FailingAllocator::calls;
    EXPECT_EQ(m.ui->section_count, 5u);
  }
  ASSERT_GE(total, 6);
  int menus = 0;
  // Fails each allocation of the counted run in turn, one per pass.
  for (int n = 1; n <= total; ++n) {
    SCOPED_TRACE(n);
    FailingAllocator failing(n);
    VexlinRuntimeUi* ui = vexlin_runtime_ui_create_standard(&d);
    if (ui) {
      // Only a section name may be lost (a later item of the same section may still bring it);
      // the menu works without it.
      EXPECT_GE(ui->section_count, 4u);
      vexlin_runtime_ui_destroy(ui);
      ++menus;
    }
    // Checked on both paths: after a failed creation, which must have cleaned up by itself, and
    // after destroying a menu that survived.
    EXPECT_TRUE(FailingAllocator::live.empty());
  }
  // One surviving run for each of the five section names; a failure of any other allocation must
  // make creation return null.
  EXPECT_EQ(menus, 5);
}
