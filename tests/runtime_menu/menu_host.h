// tests/runtime_menu/menu_host.h
//
// A test host for the in-game menu: keeps the values and texts the menu reads and writes by item
// key, records every callback, and can make each callback fail.
#pragma once
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "runtime_menu/vexlin_runtime_ui.h"

// The static functions form a C callback table: desc() passes this host as the user pointer, and
// each callback casts it back to reach the maps and records. The host must therefore stay at the
// same address while a menu made from the description uses it. Tests seed values and texts, set
// the fail switches, then read what the menu stored or called.
struct MenuHost {
  std::map<std::string, int> values;
  std::map<std::string, std::string> texts;
  std::set<std::string> disabled;
  bool fail_get = false, fail_set = false, fail_activate = false, fail_text = false;
  int changed = 0;
  std::vector<int> opened;
  std::vector<std::string> activated;
  std::vector<std::pair<std::string, int>> sets;
  std::vector<std::pair<std::string, std::string>> text_sets;

  // Items without a key share the empty string, and so share one stored value.
  static std::string key(const VexlinRuntimeUiItem* item) { return item->key ? item->key : ""; }
  static MenuHost* of(void* user) { return static_cast<MenuHost*>(user); }

  static int get_value(void* user, const VexlinRuntimeUiItem* item, int* out) {
    MenuHost* h = of(user);
    auto it = h->values.find(key(item));
    // An unknown key fails just like fail_get, and the output is left unwritten.
    if (h->fail_get || it == h->values.end()) return 0;
    *out = it->second;
    return 1;
  }
  static int set_value(void* user, const VexlinRuntimeUiItem* item, int value) {
    MenuHost* h = of(user);
    // A refused set changes neither the value nor the record, so sets holds successful writes
    // only.
    if (h->fail_set) return 0;
    h->values[key(item)] = value;
    h->sets.push_back({key(item), value});
    return 1;
  }
  static int activate(void* user, const VexlinRuntimeUiItem* item) {
    MenuHost* h = of(user);
    // Recorded before the result is chosen, so a failing activation still appears in the list.
    h->activated.push_back(key(item));
    return h->fail_activate ? 0 : 1;
  }
  static int item_enabled(void* user, const VexlinRuntimeUiItem* item) {
    return of(user)->disabled.count(key(item)) ? 0 : 1;
  }
  static void on_changed(void* user) { ++of(user)->changed; }
  static void on_opened(void* user, int open) { of(user)->opened.push_back(open); }
  static int get_text(void* user, const VexlinRuntimeUiItem* item, char* buf, size_t cap) {
    MenuHost* h = of(user);
    auto it = h->texts.find(key(item));
    if (h->fail_text || it == h->texts.end()) {
      snprintf(buf, cap, "garbage");  // a failing host may leave anything behind
      return 0;
    }
    // Text that does not fit is cut but still reported as success: a cap of 4 turns "Alpha" into
    // "Alp".
    snprintf(buf, cap, "%s", it->second.c_str());
    return 1;
  }
  static int set_text(void* user, const VexlinRuntimeUiItem* item, const char* text) {
    MenuHost* h = of(user);
    if (h->fail_text) return 0;
    h->texts[key(item)] = text;
    h->text_sets.push_back({key(item), text});
    return 1;
  }

  // A description with every callback set.
  VexlinRuntimeUiDesc desc(const VexlinRuntimeUiItem* items, size_t count, int flags = 0) {
    // Zeroing first leaves fields not set here, such as style_flags, at 0 for the caller to fill
    // in.
    VexlinRuntimeUiDesc d = {};
    d.title = "Test menu";
    d.items = items;
    d.item_count = count;
    d.user = this;
    d.get_value = get_value;
    d.set_value = set_value;
    d.activate = activate;
    d.item_enabled = item_enabled;
    d.changed = on_changed;
    d.opened = on_opened;
    d.get_text = get_text;
    d.set_text = set_text;
    d.flags = flags;
    return d;
  }
};

// The item keeps the string pointers, so the strings must outlive it.
inline VexlinRuntimeUiItem menu_item(const char* key, const char* section, const char* label,
                                     int kind, int min = 0, int max = 1, int step = 1) {
  VexlinRuntimeUiItem item = {};
  item.key = key;
  item.section = section;
  item.label = label;
  item.kind = kind;
  item.min = min;
  item.max = max;
  item.step = step;
  return item;
}

// Presses a code (press, then release) and returns what the press returned.
inline int menu_press(VexlinRuntimeUi* ui, int code, int repeat = 0) {
  int consumed = vexlin_runtime_ui_handle_input(ui, code, 1, repeat);
  vexlin_runtime_ui_handle_input(ui, code, 0, 0);
  return consumed;
}
