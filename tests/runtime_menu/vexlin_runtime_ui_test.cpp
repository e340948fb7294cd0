// The menu engine driven the way a host drives it: items described once, seven input codes, and
// the row queries a renderer reads.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "runtime_menu/vexlin_runtime_ui.h"
#include "tests/runtime_menu/menu_host.h"

namespace {

// Checks the engine through what a host can observe: return values, the fields of the handle, the
// rows and titles it reports, and what the MenuHost recorded, such as sets, changed and opened.
// Where a test uses a MenuHost, it declares it before the Menu, because destroying an open menu
// still notifies the host. Items are handed back by pointer, so their arrays also have to outlive
// the menu. The state of one Menu carries over from press to press, so the order of the calls
// within a test is part of what it checks.
constexpr int kMenu = VEXLIN_RUNTIME_UI_INPUT_MENU;
constexpr int kBack = VEXLIN_RUNTIME_UI_INPUT_BACK;
constexpr int kUp = VEXLIN_RUNTIME_UI_INPUT_UP;
constexpr int kDown = VEXLIN_RUNTIME_UI_INPUT_DOWN;
constexpr int kLeft = VEXLIN_RUNTIME_UI_INPUT_LEFT;
constexpr int kRight = VEXLIN_RUNTIME_UI_INPUT_RIGHT;
constexpr int kAccept = VEXLIN_RUNTIME_UI_INPUT_ACCEPT;

// Owns one engine handle for a scope. The description may be a temporary, since it is needed only
// while the constructor runs. The handle is null when creation is refused, which is why tests
// check ui first, and destroying a null handle is allowed.
struct Menu {
  VexlinRuntimeUi* ui;
  explicit Menu(const VexlinRuntimeUiDesc& d) : ui(vexlin_runtime_ui_create(&d)) {}
  ~Menu() { vexlin_runtime_ui_destroy(ui); }
  VexlinRuntimeUi* operator->() const { return ui; }
};

// Copies the names into strings so that the comparison is by content and not by pointer.
std::vector<std::string> section_names(const VexlinRuntimeUi* ui) {
  return std::vector<std::string>(ui->sections, ui->sections + ui->section_count);
}

// The current page as "label" for item rows and "[name]" for folder rows.
std::vector<std::string> page_rows(const VexlinRuntimeUi* ui) {
  std::vector<std::string> rows;
  for (size_t i = 0; i < vexlin_runtime_ui_page_entry_count(ui); ++i) {
    char name[256];
    // A null result marks a folder row, and only then is the name buffer read; an item row takes
    // its text from the item's own label.
    const VexlinRuntimeUiItem* item = vexlin_runtime_ui_page_entry(ui, i, name, sizeof name);
    rows.push_back(item ? std::string(item->label) : "[" + std::string(name) + "]");
  }
  return rows;
}

// A small cap lets a test check where the title is cut. The buffer starts zeroed and cap must
// leave room for the terminator.
std::string page_title(const VexlinRuntimeUi* ui, size_t cap = 128) {
  std::vector<char> buf(cap);
  vexlin_runtime_ui_page_title(ui, buf.data(), cap);
  return buf.data();
}

// Returns a copy, because the row it is read from ends with this function.
std::string row_value(const VexlinRuntimeUi* ui, size_t index) {
  VexlinRuntimeUiRow row;
  EXPECT_EQ(vexlin_runtime_ui_view_row(ui, index, &row), 1);
  return row.row_value;
}

}  // namespace

// The part of a path before the first slash is the section and the rest is the folder path.
// Sections keep the order in which items first name them, and the empty path lands in "Settings".
TEST(RuntimeUiModel, SectionsAndFoldersComeFromTheItemPaths) {
  MenuHost host;
  const VexlinRuntimeUiItem items[] = {
      menu_item("a", "Display", "Top", VEXLIN_RUNTIME_UI_TOGGLE),
      menu_item("b", "Display/Advanced", "Inner", VEXLIN_RUNTIME_UI_TOGGLE),
      menu_item("c", "Display/Advanced/Deep", "Deepest", VEXLIN_RUNTIME_UI_TOGGLE),
      menu_item("d", "", "Loose", VEXLIN_RUNTIME_UI_TOGGLE),
      menu_item("e", "Display/Advanced", "Inner two", VEXLIN_RUNTIME_UI_TOGGLE),
  };
  Menu m(host.desc(items, 5));
  ASSERT_TRUE(m.ui);
  EXPECT_EQ(section_names(m.ui), (std::vector<std::string>{"Display", "Settings"}));

  vexlin_runtime_ui_open(m.ui);
  vexlin_runtime_ui_enter_section(m.ui, 0);
  // Three items lie below Advanced, yet the folder gets one row. A folder row stands where its
  // first item occurs, which is why [Deep] comes between "Inner" and "Inner two" further down.
  EXPECT_EQ(page_rows(m.ui), (std::vector<std::string>{"Top", "[Advanced]"}));
  EXPECT_EQ(page_title(m.ui), "Display");
  EXPECT_EQ(vexlin_runtime_ui_enter_folder(m.ui, 0), 0);  // an item row is no folder
  ASSERT_EQ(vexlin_runtime_ui_enter_folder(m.ui, 1), 1);
  EXPECT_EQ(page_title(m.ui), "Display > Advanced");
  EXPECT_EQ(page_rows(m.ui), (std::vector<std::string>{"Inner", "[Deep]", "Inner two"}));
  ASSERT_EQ(vexlin_runtime_ui_enter_folder(m.ui, 1), 1);
  EXPECT_EQ(page_title(m.ui), "Display > Advanced > Deep");
  EXPECT_EQ(page_rows(m.ui), (std::vector<std::string>{"Deepest"}));
  // "Display > " takes 10 of the 12 bytes, so only 2 remain and nothing of "Advanced" is written.
  EXPECT_EQ(page_title(m.ui, 12), "Display > ");  // stops once fewer than 4 bytes are left

  // Entered from two folders deep in the other section: the folder path has to be dropped, or the
  // new section would be listed at a folder it does not have.
  vexlin_runtime_ui_enter_section(m.ui, 1);
  EXPECT_EQ(page_rows(m.ui), (std::vector<std::string>{"Loose"}));
  // Only items whose path is the section name itself; an empty path is not "Settings" here.
  EXPECT_EQ(vexlin_runtime_ui_section_item_count(m.ui, 0), 1u);
  // The result is the caller's own item, not a copy.
  EXPECT_EQ(vexlin_runtime_ui_section_item(m.ui, 0, 0), &items[0]);
  EXPECT_EQ(vexlin_runtime_ui_section_item_count(m.ui, 1), 0u);
  EXPECT_EQ(vexlin_runtime_ui_section_item(m.ui, 0, 1), nullptr);
}

// A path with an empty segment drops the item altogether, so "Audio/" does not even create an
// Audio section. A null path is different: it counts as empty and goes to "Settings".
TEST(RuntimeUiModel, InvalidPathsAreNeverListed) {
  MenuHost host;
  const VexlinRuntimeUiItem items[] = {
      menu_item("lead", "/Display", "Leading slash", VEXLIN_RUNTIME_UI_TOGGLE),
      menu_item("twice", "Display//Inner", "Double slash", VEXLIN_RUNTIME_UI_TOGGLE),
      menu_item("trail", "Audio/", "Trailing slash", VEXLIN_RUNTIME_UI_TOGGLE),
      menu_item("ok", "Display", "Valid", VEXLIN_RUNTIME_UI_TOGGLE),
      menu_item("null", nullptr, "No path", VEXLIN_RUNTIME_UI_TOGGLE),
  };
  Menu m(host.desc(items, 5));
  EXPECT_EQ(section_names(m.ui), (std::vector<std::string>{"Display", "Settings"}));
  vexlin_runtime_ui_enter_section(m.ui, 0);
  EXPECT_EQ(page_rows(m.ui), (std::vector<std::string>{"Valid"}));
  vexlin_runtime_ui_enter_section(m.ui, 1);
  EXPECT_EQ(page_rows(m.ui), (std::vector<std::string>{"No path"}));
}

TEST(RuntimeUiModel, CreateRefusesAnEmptyDescription) {
  MenuHost host;
  const VexlinRuntimeUiItem item = menu_item("a", "A", "A", VEXLIN_RUNTIME_UI_TOGGLE);
  // A null array with a count of 1, so that the pointer check is what refuses it; the next
  // description has a valid pointer and a count of 0.
  VexlinRuntimeUiDesc no_items = host.desc(nullptr, 1);
  VexlinRuntimeUiDesc zero = host.desc(&item, 0);
  EXPECT_EQ(vexlin_runtime_ui_create(nullptr), nullptr);
  EXPECT_EQ(vexlin_runtime_ui_create(&no_items), nullptr);
  EXPECT_EQ(vexlin_runtime_ui_create(&zero), nullptr);
  Menu m(host.desc(&item, 1));
  ASSERT_TRUE(m.ui);
  // The backdrop has usable defaults straight after creation, before any call to
  // vexlin_runtime_ui_set_backdrop.
  EXPECT_FLOAT_EQ(m->backdrop_dim, 0.5882353f);
  EXPECT_FLOAT_EQ(m->backdrop_opacity, 1.0f);
}

TEST(RuntimeUiModel, NavigationSkipsDisabledRowsWhenAsked) {
  MenuHost host;
  const VexlinRuntimeUiItem items[] = {
      menu_item("one", "S", "One", VEXLIN_RUNTIME_UI_TOGGLE),
      menu_item("two", "S", "Two", VEXLIN_RUNTIME_UI_TOGGLE),
      menu_item("three", "S", "Three", VEXLIN_RUNTIME_UI_TOGGLE),
  };
  // first_row is the selection right after entering the section, and after_downs holds the
  // selection after each press of down in turn.
  struct Case {
    const char* name;
    int flags;
    std::set<std::string> disabled;
    size_t first_row;
    std::vector<size_t> after_downs;
  };
  // With "two" disabled and skipping on, down goes 0, 2, 0, 2. With "one" disabled the section
  // opens on row 1, and down from row 2 wraps past row 0 back to 1. With every row disabled the
  // search has to give up after one round and leave the selection at 0.
  const Case cases[] = {
      {"skip, middle disabled", VEXLIN_RUNTIME_UI_SKIP_DISABLED, {"two"}, 0, {2, 0, 2}},
      {"no skip, middle disabled", 0, {"two"}, 0, {1, 2, 0}},
      {"skip, first disabled", VEXLIN_RUNTIME_UI_SKIP_DISABLED, {"one"}, 1, {2, 1}},
      {"skip, all disabled", VEXLIN_RUNTIME_UI_SKIP_DISABLED, {"one", "two", "three"}, 0, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set before the section is entered, because the first selectable row is chosen on entry.
    host.disabled = c.disabled;
    Menu m(host.desc(items, 3, c.flags));
    menu_press(m.ui, kMenu);
    menu_press(m.ui, kAccept);
    ASSERT_EQ(m->in_section, 1);
    EXPECT_EQ(m->selected_row, c.first_row);
    for (size_t expected : c.after_downs) {
      menu_press(m.ui, kDown);
      EXPECT_EQ(m->selected_row, expected);
    }
  }
  host.disabled = {"two"};
  Menu m(host.desc(items, 3, VEXLIN_RUNTIME_UI_SKIP_DISABLED));
  vexlin_runtime_ui_open_section(m.ui, "S");
  // Up skips in the same way: from row 0 it wraps to 2, and the next press passes the disabled row
  // 1 and reaches 0.
  menu_press(m.ui, kUp);
  EXPECT_EQ(m->selected_row, 2u);  // up from the first row wraps to the last
  menu_press(m.ui, kUp);
  EXPECT_EQ(m->selected_row, 0u);
}

TEST(RuntimeUiModel, ValuesStepWrapAndStop) {
  const int values[] = {10, 20, 40};
  // Without a value list a choice runs over min to max, here 0 to 2. The listed choice below steps
  // by position in its list instead, so its stored values are 10, 20 and 40.
  VexlinRuntimeUiItem choice = menu_item("c", "S", "Choice", VEXLIN_RUNTIME_UI_CHOICE, 0, 2);
  VexlinRuntimeUiItem listed = menu_item("l", "S", "Listed", VEXLIN_RUNTIME_UI_CHOICE, 0, 2);
  listed.choice_values = values;
  listed.choice_count = 3;
  VexlinRuntimeUiItem range = menu_item("r", "S", "Range", VEXLIN_RUNTIME_UI_RANGE, 1, 10, 3);
  VexlinRuntimeUiItem stepless = menu_item("z", "S", "Stepless", VEXLIN_RUNTIME_UI_RANGE, 0, 5, 0);
  VexlinRuntimeUiItem toggle = menu_item("t", "S", "Toggle", VEXLIN_RUNTIME_UI_TOGGLE);
  struct Case {
    const char* name;
    const VexlinRuntimeUiItem* item;
    int start;
    int code;
    int repeat;
    int expected;
  };
  // Choices wrap and ranges clamp. For the choice, -5 is equivalent to 1 modulo 3, so one step
  // right gives 2. The range has step 3: 9 + 3 = 12 is cut to 10, 3 - 3 = 0 is raised to 1, and
  // -20 + 3 = -17 also ends at 1. The unlisted 15 is taken as position 0, so right leads to 20. A
  // toggle flips on left as well as right, but not on a repeat, since a held key would make it
  // flicker.
  const Case cases[] = {
      {"choice right wraps to the first", &choice, 2, kRight, 0, 0},
      {"choice left from the last", &choice, 2, kLeft, 0, 1},
      {"choice left from the first wraps", &choice, 0, kLeft, 0, 2},
      {"choice accept counts as right", &choice, 1, kAccept, 0, 2},
      {"choice out of range stays in range", &choice, -5, kRight, 0, 2},
      {"choice honours repeats", &choice, 0, kRight, 1, 1},
      {"listed choice wraps", &listed, 40, kRight, 0, 10},
      {"listed choice left", &listed, 10, kLeft, 0, 40},
      {"unlisted value counts as the first", &listed, 15, kRight, 0, 20},
      {"range steps", &range, 4, kRight, 0, 7},
      {"range stops at max", &range, 9, kRight, 0, 10},
      {"range stays at max", &range, 10, kRight, 0, 10},
      {"range stops at min", &range, 3, kLeft, 0, 1},
      {"range below min is raised", &range, -20, kRight, 0, 1},
      {"range honours repeats", &range, 1, kRight, 1, 4},
      {"step 0 counts as 1", &stepless, 2, kLeft, 0, 1},
      {"toggle on", &toggle, 0, kLeft, 0, 1},
      {"toggle any non-zero is on", &toggle, 7, kAccept, 0, 0},
      {"toggle ignores repeats", &toggle, 0, kRight, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MenuHost host;
    host.values[c.item->key] = c.start;
    Menu m(host.desc(c.item, 1));
    vexlin_runtime_ui_open_section(m.ui, "S");
    // The press is consumed even when the value stays as it is.
    EXPECT_EQ(menu_press(m.ui, c.code, c.repeat), 1);
    EXPECT_EQ(host.values[c.item->key], c.expected);
    // False for two cases, the range already at its maximum and the repeated toggle. Those must
    // cause no set, no change notice and no "Saved" status.
    const bool changed = c.expected != c.start;
    EXPECT_EQ(host.sets.size(), changed ? 1u : 0u);  // no write when nothing changes
    EXPECT_EQ(host.changed, changed ? 1 : 0);
    EXPECT_STREQ(m->status, changed ? "Saved" : "");
    EXPECT_EQ(m->status_timer, changed ? 90 : 0);
  }
}

TEST(RuntimeUiModel, FailingOrMissingCallbacksChangeNothing) {
  VexlinRuntimeUiItem items[] = {
      menu_item("t", "S", "Toggle", VEXLIN_RUNTIME_UI_TOGGLE),
      menu_item("r", "S", "Range", VEXLIN_RUNTIME_UI_RANGE, 0, 10),
      menu_item("a", "S", "Action", VEXLIN_RUNTIME_UI_ACTION),
      menu_item("x", "S", "Text", VEXLIN_RUNTIME_UI_TEXT),
  };
  {
    SCOPED_TRACE("every callback missing");
    // Zero-initialised, so every callback pointer is null.
    VexlinRuntimeUiDesc d = {};
    d.items = items;
    d.item_count = 4;
    Menu m(d);
    ASSERT_TRUE(m.ui);
    EXPECT_EQ(menu_press(m.ui, kMenu), 1);
    EXPECT_EQ(menu_press(m.ui, kAccept), 1);
    // Walks down all four rows and operates each: right on the toggle and the range, accept on the
    // action and the text.
    for (int code : {kRight, kDown, kRight, kDown, kAccept, kDown, kAccept}) menu_press(m.ui, code);
    EXPECT_EQ(m->selected_row, 3u);
    EXPECT_EQ(m->text_editing, 1);  // editing starts with an empty text
    EXPECT_STREQ(m->text_buffer, "");
    EXPECT_STREQ(m->status, "");
    // Without a callback to ask, an item counts as enabled.
    EXPECT_EQ(vexlin_runtime_ui_item_enabled(m.ui, &items[0]), 1);
    int value = 5;
    EXPECT_EQ(vexlin_runtime_ui_current_value(m.ui, &items[0], &value), 0);
    EXPECT_EQ(vexlin_runtime_ui_commit_text(m.ui, &items[3], "new"), 0);
    // "?" stands for a value that could not be read. An action shows ">" whatever the callbacks
    // do, and an unreadable text shows as empty.
    EXPECT_EQ(row_value(m.ui, 0), "?");
    EXPECT_EQ(row_value(m.ui, 1), "?");
    EXPECT_EQ(row_value(m.ui, 2), ">");
    EXPECT_EQ(row_value(m.ui, 3), "");
    vexlin_runtime_ui_close(m.ui);
    EXPECT_EQ(m->open, 0);
  }
  {
    SCOPED_TRACE("every callback failing");
    MenuHost host;
    host.values = {{"t", 0}, {"r", 3}};
    // The host does hold a text, so the empty buffer checked below comes from the failed read and
    // not from a missing entry.
    host.texts["x"] = "old";
    host.fail_set = host.fail_activate = host.fail_text = true;
    Menu m(host.desc(items, 4));
    vexlin_runtime_ui_open_section(m.ui, "S");
    for (int code : {kRight, kDown, kRight, kDown, kAccept, kDown, kAccept}) menu_press(m.ui, code);
    EXPECT_EQ(host.values["t"], 0);
    EXPECT_EQ(host.values["r"], 3);
    // The action callback did run once; its failure only suppresses the status and the change
    // notice.
    EXPECT_EQ(host.activated, (std::vector<std::string>{"a"}));
    EXPECT_EQ(host.changed, 0);
    EXPECT_STREQ(m->status, "");
    EXPECT_STREQ(m->text_buffer, "");  // a failed read leaves no stale text behind
    EXPECT_EQ(vexlin_runtime_ui_commit_text(m.ui, &items[3], "new"), 0);
    EXPECT_EQ(row_value(m.ui, 3), "");
    host.fail_get = true;
    // Two ups lead from the text on row 3 to the range on row 1. Its current value now cannot be
    // read, so there is nothing to step from and no set may follow.
    menu_press(m.ui, kUp);
    menu_press(m.ui, kUp);
    menu_press(m.ui, kRight);
    EXPECT_TRUE(host.sets.empty());
  }
}

TEST(RuntimeUiModel, InputCodesOpenCloseAndNavigate) {
  MenuHost host;
  const VexlinRuntimeUiItem items[] = {
      menu_item("a", "First", "A", VEXLIN_RUNTIME_UI_TOGGLE),
      menu_item("b", "Second", "B", VEXLIN_RUNTIME_UI_TOGGLE),
      menu_item("c", "Third/Inner", "C", VEXLIN_RUNTIME_UI_TOGGLE),
  };
  host.values = {{"a", 0}, {"b", 0}, {"c", 0}};
  Menu m(host.desc(items, 3));
  // code, pressed and repeat are the input; the remaining fields are the expected result and the
  // whole navigation state after it.
  struct Step {
    const char* name;
    int code, pressed, repeat;
    int consumed;
    int open, in_section;
    size_t section, row;
  };
  // One menu runs through all steps, so each row starts from the state the row before it left, and
  // inserting or moving a step changes what the later ones expect. While closed, only a fresh menu
  // press is consumed; while open, everything is, even input that has no effect. Repeats move the
  // selection, but do not enter, leave or close.
  const Step steps[] = {
      {"closed: other codes go to the game", kAccept, 1, 0, 0, 0, 0, 0, 0},
      {"closed: a repeated menu press is not taken", kMenu, 1, 1, 0, 0, 0, 0, 0},
      {"closed: a release is not taken", kMenu, 0, 0, 0, 0, 0, 0, 0},
      {"menu press opens", kMenu, 1, 0, 1, 1, 0, 0, 0},
      {"releases are eaten", kDown, 0, 0, 1, 1, 0, 0, 0},
      {"up from the first section wraps", kUp, 1, 0, 1, 1, 0, 2, 0},
      {"down wraps back", kDown, 1, 1, 1, 1, 0, 0, 0},
      {"left on the list does nothing", kLeft, 1, 0, 1, 1, 0, 0, 0},
      {"a repeated accept does not enter", kAccept, 1, 1, 1, 1, 0, 0, 0},
      {"unknown codes are eaten", 9, 1, 0, 1, 1, 0, 0, 0},
      {"a repeated menu press keeps it open", kMenu, 1, 1, 1, 1, 0, 0, 0},
      {"down", kDown, 1, 0, 1, 1, 0, 1, 0},
      {"accept enters", kAccept, 1, 0, 1, 1, 1, 1, 0},
      {"a repeated back stays", kBack, 1, 1, 1, 1, 1, 1, 0},
      {"back leaves the section", kBack, 1, 0, 1, 1, 0, 1, 0},
      {"back on the list closes", kBack, 1, 0, 1, 0, 0, 1, 0},
      {"reopen keeps the section", kMenu, 1, 0, 1, 1, 0, 1, 0},
      {"accept enters again", kAccept, 1, 0, 1, 1, 1, 1, 0},
      {"menu closes from a section", kMenu, 1, 0, 1, 0, 0, 1, 0},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    EXPECT_EQ(vexlin_runtime_ui_handle_input(m.ui, s.code, s.pressed, s.repeat), s.consumed);
    EXPECT_EQ(m->open, s.open);
    EXPECT_EQ(m->in_section, s.in_section);
    EXPECT_EQ(m->selected_section, s.section);
    EXPECT_EQ(m->selected_row, s.row);
  }
  // One notice for each real transition: opened, closed by back on the list, reopened, closed by
  // menu from inside a section.
  EXPECT_EQ(host.opened, (std::vector<int>{1, 0, 1, 0}));
  EXPECT_EQ(host.changed, 0);
}

TEST(RuntimeUiModel, FoldersRememberTheRowAndRespectTheLimits) {
  MenuHost host;
  const std::string long_a(100, 'a');
  // The limit counts only the folder part after "S/": 100 + 1 + 90 = 191. The next path has 100 +
  // 1 + 91 = 192.
  const std::string fits = "S/" + long_a + "/" + std::string(90, 'b');     // 191 characters
  const std::string too_long = "S/" + long_a + "/" + std::string(91, 'c');  // 192 characters
  const VexlinRuntimeUiItem items[] = {
      menu_item("x", "S", "Row", VEXLIN_RUNTIME_UI_TOGGLE),
      menu_item("deep", "S/1/2/3/4/5/6/7/8/9", "Deep", VEXLIN_RUNTIME_UI_TOGGLE),
      menu_item("fits", fits.c_str(), "Fits", VEXLIN_RUNTIME_UI_TOGGLE),
      menu_item("long", too_long.c_str(), "Too long", VEXLIN_RUNTIME_UI_TOGGLE),
  };
  Menu m(host.desc(items, 4));
  vexlin_runtime_ui_open_section(m.ui, "S");
  // The two long paths share their first folder, so it is listed once.
  EXPECT_EQ(page_rows(m.ui), (std::vector<std::string>{"Row", "[1]", "[" + long_a + "]"}));

  // Depth: eight folders in, the ninth is refused.
  menu_press(m.ui, kDown);
  // Each folder on the way holds a single row, the next folder, so accept alone goes one level
  // deeper every time.
  for (int depth = 1; depth <= 8; ++depth) {
    menu_press(m.ui, kAccept);
    EXPECT_EQ(m->folder_depth, static_cast<size_t>(depth));
  }
  EXPECT_STREQ(m->folder, "1/2/3/4/5/6/7/8");
  EXPECT_EQ(page_rows(m.ui), (std::vector<std::string>{"[9]"}));
  menu_press(m.ui, kAccept);
  EXPECT_EQ(m->folder_depth, 8u);
  EXPECT_EQ(vexlin_runtime_ui_enter_folder(m.ui, 0), 0);
  // Eight presses, one level each: back leaves the innermost folder first and does not leave the
  // section while a folder is open.
  for (int depth = 7; depth >= 0; --depth) menu_press(m.ui, kBack);
  EXPECT_STREQ(m->folder, "");
  EXPECT_EQ(m->selected_row, 1u);  // back on the row the first folder was entered from
  EXPECT_EQ(m->in_section, 1);

  // Length: 191 characters of folder path are fine, 192 are not.
  menu_press(m.ui, kDown);
  menu_press(m.ui, kAccept);
  EXPECT_EQ(page_rows(m.ui),
            (std::vector<std::string>{"[" + std::string(90, 'b') + "]",
                                      "[" + std::string(91, 'c') + "]"}));
  menu_press(m.ui, kAccept);
  EXPECT_EQ(strlen(m->folder), 191u);
  menu_press(m.ui, kBack);
  EXPECT_EQ(m->selected_row, 0u);
  // Selects the folder that would make the path 192 characters long. It is listed, but entering it
  // is refused, and depth and path stay those of the parent.
  menu_press(m.ui, kDown);
  menu_press(m.ui, kAccept);
  EXPECT_EQ(m->folder_depth, 1u);
  EXPECT_EQ(strlen(m->folder), 100u);
  EXPECT_EQ(vexlin_runtime_ui_leave_folder(m.ui), 1);
  // Already at the top of the section: leaving a folder reports 0 and does not leave the section.
  EXPECT_EQ(vexlin_runtime_ui_leave_folder(m.ui), 0);
}

TEST(RuntimeUiModel, OpenCloseAndSectionsByName) {
  MenuHost host;
  const VexlinRuntimeUiItem items[] = {
      menu_item("a", "Audio", "A", VEXLIN_RUNTIME_UI_TOGGLE),
      menu_item("v", "Video/Inner", "V", VEXLIN_RUNTIME_UI_TOGGLE),
  };
  {
    Menu m(host.desc(items, 2));
    // An unknown name is refused before anything opens.
    EXPECT_EQ(vexlin_runtime_ui_open_section(m.ui, "Nothing"), 0);
    EXPECT_EQ(vexlin_runtime_ui_is_open(m.ui), 0);
    EXPECT_EQ(vexlin_runtime_ui_open_section(m.ui, "Video"), 1);
    EXPECT_EQ(vexlin_runtime_ui_is_open(m.ui), 1);
    EXPECT_EQ(m->selected_section, 1u);
    EXPECT_EQ(m->in_section, 1);
    // The only item of Video lies in Inner, so row 0 of the section is that folder.
    EXPECT_EQ(vexlin_runtime_ui_enter_folder(m.ui, 0), 1);
    vexlin_runtime_ui_open(m.ui);  // already open: reset to the top, no second notice
    EXPECT_EQ(m->in_section, 0);
    EXPECT_STREQ(m->folder, "");
    EXPECT_EQ(m->selected_section, 1u);
    // Also works on an open menu, where it switches the section without another open notice; the
    // host has still heard just one.
    EXPECT_EQ(vexlin_runtime_ui_open_section(m.ui, "Audio"), 1);
    vexlin_runtime_ui_leave_section(m.ui);
    EXPECT_EQ(m->in_section, 0);
    EXPECT_EQ(host.opened, (std::vector<int>{1}));
  }  // destroyed while open: the host hears it close
  EXPECT_EQ(host.opened, (std::vector<int>{1, 0}));

  // These entry points accept a null handle, and those with a result report 0.
  vexlin_runtime_ui_destroy(nullptr);
  vexlin_runtime_ui_open(nullptr);
  vexlin_runtime_ui_close(nullptr);
  EXPECT_EQ(vexlin_runtime_ui_handle_input(nullptr, kMenu, 1, 0), 0);
  EXPECT_EQ(vexlin_runtime_ui_view_row_count(nullptr), 0u);
  EXPECT_EQ(vexlin_runtime_ui_open_section(nullptr, "Audio"), 0);
}

TEST(RuntimeUiModel, RowsForRenderers) {
  const char* const labels[] = {"Low", "Mid", "High"};
  const int levels[] = {5, 10, 20};
  VexlinRuntimeUiItem items[] = {
      menu_item("t", "S", "Toggle", VEXLIN_RUNTIME_UI_TOGGLE),
      menu_item("c", "S", "Choice", VEXLIN_RUNTIME_UI_CHOICE, 1, 3),
      menu_item("l", "S", "Listed", VEXLIN_RUNTIME_UI_CHOICE, 0, 2),
      menu_item("r", "S", "Range", VEXLIN_RUNTIME_UI_RANGE, -10, 10),
      menu_item("a", "S", "Action", VEXLIN_RUNTIME_UI_ACTION),
      menu_item("x", "S", "Text", VEXLIN_RUNTIME_UI_TEXT),
      menu_item("u", "S/Folder", "Under", VEXLIN_RUNTIME_UI_TOGGLE),
      menu_item("n", "S", nullptr, VEXLIN_RUNTIME_UI_RANGE),
  };
  // The labels are shared by two kinds of choice. Without values a label is found by value minus
  // min: 2 - 1 = 1 gives "Mid", while 4 - 1 = 3 is past the last label and gives "?". With levels
  // the value is looked up in the list: 20 is at position 2, "High", and 7 is not there, "?".
  items[1].choice_labels = labels;
  items[1].choice_count = 3;
  items[2].choice_labels = labels;
  items[2].choice_values = levels;
  items[2].choice_count = 3;
  struct Case {
    const char* name;
    std::map<std::string, int> values;
    std::vector<std::string> expected;
  };
  // The expected values follow the rows of section S. Row 6 is the folder, which has no value, and
  // row 7 is the item without a label.
  const Case cases[] = {
      {"values", {{"t", 1}, {"c", 2}, {"l", 20}, {"r", -7}, {"n", 0}},
       {"On", "Mid", "High", "-7", ">", "hello", "", "0"}},
      {"no label matches", {{"t", 0}, {"c", 4}, {"l", 7}, {"r", 0}, {"n", 0}},
       {"Off", "?", "?", "0", ">", "hello", "", "0"}},
      {"nothing can be read", {}, {"?", "?", "?", "?", ">", "hello", "", "?"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MenuHost host;
    host.values = c.values;
    host.texts["x"] = "hello";
    host.disabled = {"r"};
    Menu m(host.desc(items, 8));
    // Before a section is entered, the same row queries describe the section list, one row for
    // each section.
    EXPECT_EQ(vexlin_runtime_ui_view_row_count(m.ui), 1u);  // the section list
    VexlinRuntimeUiRow row;
    ASSERT_EQ(vexlin_runtime_ui_view_row(m.ui, 0, &row), 1);
    EXPECT_STREQ(row.row_label, "S");
    EXPECT_EQ(row.item, nullptr);
    vexlin_runtime_ui_open_section(m.ui, "S");
    ASSERT_EQ(vexlin_runtime_ui_view_row_count(m.ui), 8u);
    for (size_t i = 0; i < 8; ++i) EXPECT_EQ(row_value(m.ui, i), c.expected[i]) << "row " << i;
    // A disabled row is still listed with its value; only row_enabled tells a renderer to draw it
    // differently.
    ASSERT_EQ(vexlin_runtime_ui_view_row(m.ui, 3, &row), 1);
    EXPECT_EQ(row.row_enabled, 0);
    ASSERT_EQ(vexlin_runtime_ui_view_row(m.ui, 6, &row), 1);
    EXPECT_STREQ(row.row_label, "Folder");
    EXPECT_EQ(row.item, nullptr);
    EXPECT_EQ(row.row_enabled, 1);
    ASSERT_EQ(vexlin_runtime_ui_view_row(m.ui, 7, &row), 1);
    // A null label arrives as an empty string, so a renderer can print it without a check.
    EXPECT_STREQ(row.row_label, "");
    EXPECT_EQ(vexlin_runtime_ui_view_row(m.ui, 8, &row), 0);
  }
}

TEST(RuntimeUiModel, ConfirmationsLastAsLongAsTheirPrompt) {
  MenuHost host;
  const VexlinRuntimeUiItem items[] = {
      menu_item("quit", "S", "Quit", VEXLIN_RUNTIME_UI_ACTION),
      menu_item("reset", "S", "Reset", VEXLIN_RUNTIME_UI_ACTION),
  };
  Menu m(host.desc(items, 2));
  // The first call only asks: it remembers the item, shows the prompt and returns 0. A second call
  // for the same item returns 1 while the prompt is still running, and clears the pending item so
  // that one confirmation allows one action.
  EXPECT_EQ(vexlin_runtime_ui_confirm(m.ui, &items[0], nullptr), 0);
  EXPECT_STREQ(m->status, "Press again to confirm");
  EXPECT_EQ(m->status_timer, 180);
  EXPECT_EQ(vexlin_runtime_ui_confirm(m.ui, &items[1], "Sure?"), 0);  // another item prompts anew
  EXPECT_STREQ(m->status, "Sure?");
  EXPECT_EQ(vexlin_runtime_ui_confirm(m.ui, &items[1], "Sure?"), 1);
  EXPECT_EQ(m->pending_confirm, nullptr);
  EXPECT_EQ(vexlin_runtime_ui_confirm(m.ui, &items[1], "Sure?"), 0);  // used up: asks again
  // Setting the timer by hand stands for the time running out. The remembered item alone does not
  // confirm anything; the prompt must still be showing.
  m->status_timer = 0;                                                 // the prompt ran out
  EXPECT_EQ(vexlin_runtime_ui_confirm(m.ui, &items[1], "Sure?"), 0);
  EXPECT_EQ(vexlin_runtime_ui_confirm(m.ui, nullptr, "Sure?"), 0);

  vexlin_runtime_ui_set_status(m.ui, "A status that is far too long to fit in the field at all");
  // Longer texts are cut to 47 characters.
  EXPECT_EQ(strlen(m->status), 47u);
  EXPECT_EQ(m->status_timer, 180);
  // A null text clears the status and its timer together.
  vexlin_runtime_ui_set_status(m.ui, nullptr);
  EXPECT_STREQ(m->status, "");
  EXPECT_EQ(m->status_timer, 0);

  vexlin_runtime_ui_confirm(m.ui, &items[0], nullptr);
  vexlin_runtime_ui_open(m.ui);
  vexlin_runtime_ui_close(m.ui);  // closing drops the pending confirmation and its prompt
  EXPECT_EQ(m->pending_confirm, nullptr);
  EXPECT_STREQ(m->status, "");
  EXPECT_EQ(m->status_timer, 0);
}

TEST(RuntimeUiModel, TextItemsEditAndCommit) {
  MenuHost host;
  const VexlinRuntimeUiItem items[] = {
      menu_item("name", "S", "Name", VEXLIN_RUNTIME_UI_TEXT),
      menu_item("other", "S", "Other", VEXLIN_RUNTIME_UI_TEXT),
  };
  host.texts = {{"name", "Player"}, {"other", "Second"}};
  Menu m(host.desc(items, 2));
  vexlin_runtime_ui_open_section(m.ui, "S");
  EXPECT_EQ(vexlin_runtime_ui_wants_text_input(m.ui), 0);
  // Neither right nor a repeated accept may begin an edit, so holding the key that entered the
  // section does not open the first text.
  menu_press(m.ui, kRight);  // only accept starts editing
  menu_press(m.ui, kAccept, 1);
  EXPECT_EQ(m->text_editing, 0);
  menu_press(m.ui, kAccept);
  EXPECT_EQ(vexlin_runtime_ui_wants_text_input(m.ui), 1);
  EXPECT_STREQ(m->text_buffer, "Player");
  EXPECT_EQ(vexlin_runtime_ui_commit_text(m.ui, &items[0], "Renamed"), 1);
  EXPECT_EQ(host.texts["name"], "Renamed");
  EXPECT_STREQ(m->status, "Saved");
  EXPECT_EQ(m->status_timer, 90);
  EXPECT_EQ(host.changed, 1);
  EXPECT_EQ(vexlin_runtime_ui_commit_text(m.ui, nullptr, "x"), 0);
  EXPECT_EQ(vexlin_runtime_ui_commit_text(m.ui, &items[0], nullptr), 0);

  char text[4];
  // Four bytes hold three characters and the terminator.
  vexlin_runtime_ui_current_text(m.ui, &items[0], text, sizeof text);
  EXPECT_STREQ(text, "Ren");
  // Changed behind the menu's back: the next accept reads the text from the host again and cuts it
  // to the 127 characters that the buffer takes.
  host.texts["name"] = std::string(200, 'z');
  menu_press(m.ui, kAccept);
  EXPECT_EQ(strlen(m->text_buffer), 127u);

  vexlin_runtime_ui_close(m.ui);
  EXPECT_EQ(m->text_editing, 0);
  EXPECT_EQ(vexlin_runtime_ui_wants_text_input(m.ui), 0);
}

// Moving to another row while a text is being edited ends the edit: the buffer holds the text
// of the row it started on and would otherwise be offered for committing to the next text row.
TEST(RuntimeUiModel, TextEditingEndsWhenTheSelectionMoves) {
  MenuHost host;
  const VexlinRuntimeUiItem items[] = {
      menu_item("name", "S", "Name", VEXLIN_RUNTIME_UI_TEXT),
      menu_item("other", "S", "Other", VEXLIN_RUNTIME_UI_TEXT),
      menu_item("inner", "S/F", "Inner", VEXLIN_RUNTIME_UI_TEXT),
  };
  host.texts = {{"name", "Player"}, {"other", "Second"}};
  // codes are pressed after editing has begun on row 0; still_editing is the expected text_editing
  // afterwards.
  struct Case {
    const char* name;
    std::vector<int> codes;
    int still_editing;
  };
  const Case cases[] = {
      {"down", {kDown}, 0},
      {"up", {kUp}, 0},
      {"back", {kBack}, 0},
      {"left and right stay on the row", {kLeft, kRight}, 1},
      {"a release changes nothing", {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Menu m(host.desc(items, 3));
    vexlin_runtime_ui_open_section(m.ui, "S");
    menu_press(m.ui, kAccept);
    ASSERT_EQ(m->text_editing, 1);
    // Sent in every case: the release of a key that would move the selection must leave the edit
    // alone. For the case without codes it is the only input.
    vexlin_runtime_ui_handle_input(m.ui, kDown, 0, 0);
    for (int code : c.codes) menu_press(m.ui, code);
    EXPECT_EQ(m->text_editing, c.still_editing);
  }
  Menu m(host.desc(items, 3));
  vexlin_runtime_ui_open_section(m.ui, "S");
  // Row 2 is the folder F, after the two text items.
  ASSERT_EQ(vexlin_runtime_ui_enter_folder(m.ui, 2), 1);
  menu_press(m.ui, kAccept);
  ASSERT_EQ(m->text_editing, 1);
  // Called directly and not through the back key, so leaving the folder must itself end the edit.
  EXPECT_EQ(vexlin_runtime_ui_leave_folder(m.ui), 1);
  EXPECT_EQ(m->text_editing, 0);
}

TEST(RuntimeUiModel, ToastsAndBackdrop) {
  MenuHost host;
  const VexlinRuntimeUiItem item = menu_item("a", "S", "A", VEXLIN_RUNTIME_UI_TOGGLE);
  Menu m(host.desc(&item, 1));
  EXPECT_EQ(vexlin_runtime_ui_toast_visible(m.ui), 0);
  // A toast is visible when either its title or its text is non-empty; null counts as empty.
  vexlin_runtime_ui_set_toast(m.ui, nullptr, "Saved to slot 1");
  EXPECT_EQ(vexlin_runtime_ui_toast_visible(m.ui), 1);
  vexlin_runtime_ui_set_toast(m.ui, std::string(200, 't').c_str(), std::string(500, 'x').c_str());
  EXPECT_EQ(strlen(m->toast_title), 95u);
  EXPECT_EQ(strlen(m->toast_text), 319u);
  vexlin_runtime_ui_set_toast(m.ui, "", nullptr);
  EXPECT_EQ(vexlin_runtime_ui_toast_visible(m.ui), 0);

  struct Case {
    float in, out;
  };
  // Values are clamped to 0 to 1. NaN needs care because every ordered comparison with it is
  // false, so a clamp that only tests for below 0 and above 1 would let it through; it has to end
  // as 0.
  const Case cases[] = {{0.25f, 0.25f}, {-1.0f, 0.0f}, {2.0f, 1.0f}, {NAN, 0.0f},
                        {INFINITY, 1.0f}, {-INFINITY, 0.0f}, {1.0f, 1.0f}, {0.0f, 0.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    vexlin_runtime_ui_set_backdrop(m.ui, c.in, c.in);
    EXPECT_EQ(m->backdrop_dim, c.out);
    EXPECT_EQ(m->backdrop_opacity, c.out);
  }
}
