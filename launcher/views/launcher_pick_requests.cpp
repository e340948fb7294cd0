// launcher/views/launcher_pick_requests.cpp
//
// The router and the ready-made requests. The native layer cuts an answer to the buffer it is
// given, so the buffer here holds any path the system can name; the fields the completions
// store into are smaller, and each refuses a path it cannot hold with its own message instead
// of keeping a cut path that may name another file.
#include "launcher/views/launcher_pick_requests.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <utility>

#include "launcher/launcher_discs.h"
#include "launcher/launcher_file_pickers.h"
#include "launcher/launcher_files.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_rom.h"
#include "launcher/views/launcher_builtin_browser.h"
#include "platform/env_switch.h"

// Turns a wish for a file or folder into a PickRequest and gets an answer for it. The builders
// fill in title, filters, start place and completion, and ui_pick then asks the native dialog
// through the s_native hook table or moves the request on to the built-in browser. The ready-made
// completions store a chosen path through the model and ignore null. Because an answer may come
// frames later, the model pointer a completion captures must stay valid until then.
char g_pick_buf[kPickBufSize];
bool g_native_picker_failed = false;

namespace {

// The entries are positional and must keep the order of NativePickerHooks' fields; the two file
// pickers share one signature, so swapping them would still compile.
const NativePickerHooks kRealPickers = {launcher_native_file_picker_available, launcher_try_pick_file,
                                        launcher_try_pick_save_file, launcher_try_pick_folder};
NativePickerHooks s_native = kRealPickers;

// Null and empty paths are turned down before stat is called. stat follows symbolic links, so a
// link to a regular file counts, while a folder or a missing path does not.
bool is_regular_file(const char* path) {
  struct stat st;
  return path && path[0] && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

// The table is copied, so the caller's struct need not outlive the call.
void pick_set_native_hooks_for_tests(const NativePickerHooks* hooks) { s_native = hooks ? *hooks : kRealPickers; }

void pick_reset_for_tests() {
  s_native = kRealPickers;
  g_native_picker_failed = false;
  g_pick_buf[0] = 0;
}

// The comparison is strict to leave room for the terminator: a field of 256 bytes takes 255
// characters and refuses 256. A null path passes, since a cancel is no refusal. Without a model
// the answer is still false, just without a message.
bool pick_path_fits(LauncherModel* model, const char* path, size_t field_size, const char* refusal) {
  if (!path || strlen(path) < field_size) return true;
  if (model) safe_copy(model->status_error_text, sizeof(model->status_error_text), refusal);
  return false;
}

bool pick_native_available() { return s_native.available && s_native.available() != 0; }

// The pointers in patterns, label and title point into request's own strings, so request must stay
// unmoved until the native call has returned. Only the fallback at the end moves it away.
void ui_pick(LauncherModel* model, PickRequest request) {
  if (pick_native_available()) {
    std::vector<const char*> patterns;
    for (const std::string& p : request.patterns) patterns.push_back(p.c_str());
    const char* const* list = patterns.empty() ? nullptr : patterns.data();
    const int count = int(patterns.size());
    const char* label = request.filter_label.empty() ? nullptr : request.filter_label.c_str();
    const char* title = request.title.empty() ? nullptr : request.title.c_str();
    int result = -1;
    switch (request.kind) {
      case 0: result = s_native.pick_file(title, list, count, label, g_pick_buf, sizeof(g_pick_buf)); break;
      case 1: result = s_native.pick_save_file(title, list, count, label, g_pick_buf, sizeof(g_pick_buf)); break;
      case 2: result = s_native.pick_folder(title, g_pick_buf, sizeof(g_pick_buf)); break;
      default: break;
    }
    // 1 means a path was chosen and 0 a cancel; both finish the request here. Any other result,
    // including the -1 kept for an unknown kind, falls through to the built-in browser with the
    // completion not yet run.
    if (result == 1 || result == 0) {
      if (request.on_done) request.on_done(result == 1 ? g_pick_buf : nullptr);
      // The buffer is emptied as soon as the completion returns, so a completion has to copy the
      // path if it wants to keep it.
      g_pick_buf[0] = 0;
      return;
    }
    g_native_picker_failed = true;
  }
  open_builtin_picker(model, std::move(request));
}

void ui_pick_file(LauncherModel* model, const char* title, std::vector<std::string> patterns, const char* label,
                  std::function<void(const char*)> on_done) {
  PickRequest r;
  r.kind = 0;
  // A std::string must not be built from a null pointer, so null becomes empty, which ui_pick
  // turns back into null for the native dialog.
  r.title = title ? title : "";
  r.patterns = std::move(patterns);
  r.filter_label = label ? label : "";
  r.on_done = std::move(on_done);
  ui_pick(model, std::move(r));
}

void ui_pick_folder(LauncherModel* model, const char* title, std::function<void(const char*)> on_done) {
  PickRequest r;
  r.kind = 2;
  r.title = title ? title : "";
  r.on_done = std::move(on_done);
  ui_pick(model, std::move(r));
}

PickRequest rom_pick_request(LauncherModel* model, const char* title, const char* const* patterns, int count,
                             const char* label, bool inline_view) {
  PickRequest r;
  r.kind = 0;
  r.title = title && title[0] ? title : "Select game file";
  for (int i = 0; patterns && i < count; i++)
    if (patterns[i]) r.patterns.emplace_back(patterns[i]);
  if (label) r.filter_label = label;
  r.inline_view = inline_view;
  const char* hint = env_text("VEXLIN_DISC_HINT");
  // The current ROM wins over the hint, and each counts only if it exists as a regular file. With
  // neither, start_folder stays empty.
  if (model && is_regular_file(model->rom_path)) r.start_folder = model->rom_path;
  else if (is_regular_file(hint)) r.start_folder = hint;
  return r;
}

void request_rom_picker(LauncherModel* model, const char* title, const char* const* patterns, int count,
                        const char* label, bool inline_view) {
  PickRequest r = rom_pick_request(model, title, patterns, count, label, inline_view);
  r.on_done = [model](const char* path) {
    // The model refuses a path longer than its ROM field itself.
    if (path) launcher_model_set_rom(model, path);
  };
  ui_pick(model, std::move(r));
}

void request_disc_slot_picker(LauncherModel* model, int slot, const char* title, const char* const* patterns,
                              int count, const char* label, bool inline_view) {
  PickRequest r = rom_pick_request(model, title, patterns, count, label, inline_view);
  r.on_done = [model, slot](const char* path) {
    if (!path || !model) return;
    // The first slot's size stands for every slot, as all elements of the array have the same
    // size.
    if (!pick_path_fits(model, path, sizeof(model->disc_paths[0]), "That disc image's path is too long.")) return;
    launcher_model_set_disc_path(model, slot, path);
  };
  ui_pick(model, std::move(r));
}

PickRequest bios_pick_request(LauncherModel* model, const char* title, bool inline_view) {
  PickRequest r;
  r.kind = 0;
  r.title = title && title[0] ? title : "Select BIOS file";
  // The console's own list of names replaces the general patterns only when it has entries;
  // otherwise *.bin and *.rom are offered.
  if (model && model->descriptor.bios_list && model->bios_count > 0) {
    for (int i = 0; i < model->bios_count; i++)
      if (model->descriptor.bios_list[i]) r.patterns.emplace_back(model->descriptor.bios_list[i]);
    r.filter_label = model->descriptor.bios_pick_label ? model->descriptor.bios_pick_label : "BIOS image";
  } else {
    r.patterns = {"*.bin", "*.rom"};
    r.filter_label = "BIOS image (.bin .rom)";
  }
  if (model && model->settings.bios_path[0]) r.start_folder = model->settings.bios_path;
  r.inline_view = inline_view;
  return r;
}

void request_bios_picker(LauncherModel* model, const char* title, bool inline_view) {
  PickRequest r = bios_pick_request(model, title, inline_view);
  r.on_done = [model](const char* path) {
    if (!path || !model) return;
    if (!pick_path_fits(model, path, sizeof(model->settings.bios_path), "That BIOS file's path is too long.")) return;
    launcher_model_request_bios_path(model, path);
  };
  ui_pick(model, std::move(r));
}
