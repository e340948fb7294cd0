// launcher/views/launcher_pick_requests.h
//
// Every place in the views that asks the player for a file or a folder builds one PickRequest
// and hands it to ui_pick. The desktop's own dialog answers first (it blocks, so the answer
// comes at once); when it cannot run, the launcher's built-in browser takes the same request
// and answers frames later. Either way the request's completion runs exactly once, with the
// chosen path or with null for a cancel.
#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

struct LauncherModel;

struct PickRequest {
  int kind = 0;  // 0 open an existing file, 1 save to a file, 2 choose a folder
  std::string title;
  std::vector<std::string> patterns;  // "*.sav"...; none means all files
  std::string filter_label;
  std::string start_folder;  // may name a file: its folder is listed and its name preselected
  bool inline_view = false;  // drawn inside the setup wizard instead of the browser's own modal
  std::function<void(const char*)> on_done;
};

// The native dialog's answer; valid only during the completion it is handed to. As large as the
// longest path the system can name, so that an answer is never cut into another file's name.
constexpr size_t kPickBufSize = 4096;
extern char g_pick_buf[kPickBufSize];
// Set when a native dialog reported an error; stays set for the run.
extern bool g_native_picker_failed;

// Whether a native dialog can be asked at all (the router then tries it first).
bool pick_native_available();
void ui_pick(LauncherModel* model, PickRequest request);
void ui_pick_file(LauncherModel* model, const char* title, std::vector<std::string> patterns, const char* label,
                  std::function<void(const char*)> on_done);
void ui_pick_folder(LauncherModel* model, const char* title, std::function<void(const char*)> on_done);

// The game-file request: "Select game file" for an empty title, the non-null patterns among the
// first count, and the current ROM (or VEXLIN_DISC_HINT) as the start when it is a file.
PickRequest rom_pick_request(LauncherModel* model, const char* title, const char* const* patterns, int count,
                             const char* label, bool inline_view);
void request_rom_picker(LauncherModel* model, const char* title, const char* const* patterns, int count,
                        const char* label, bool inline_view);
void request_disc_slot_picker(LauncherModel* model, int slot, const char* title, const char* const* patterns,
                              int count, const char* label, bool inline_view);
void request_bios_picker(LauncherModel* model, const char* title, bool inline_view);
// The BIOS request without routing it (request_bios_picker's request).
PickRequest bios_pick_request(LauncherModel* model, const char* title, bool inline_view);

// A completion's guard for a path field of field_size bytes: true when the path fits; otherwise
// the refusal goes to the model's status line and the field keeps its value.
bool pick_path_fits(LauncherModel* model, const char* path, size_t field_size, const char* refusal);

// Test seam: the native dialog layer's calls (null restores the real ones).
struct NativePickerHooks {
  int (*available)();
  int (*pick_file)(const char* title, const char* const* patterns, int count, const char* label, char* buf,
                   size_t size);
  int (*pick_save_file)(const char* title, const char* const* patterns, int count, const char* label, char* buf,
                        size_t size);
  int (*pick_folder)(const char* title, char* buf, size_t size);
};
void pick_set_native_hooks_for_tests(const NativePickerHooks* hooks);
void pick_reset_for_tests();
