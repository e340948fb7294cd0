// launcher/views/launcher_mods_pick_standin.h
//
// STAND-IN, to be deleted: the launcher's pick requests (a file or a folder, answered through a
// completion) are being written beside the built-in browser. Until they land, the Mods view calls
// them by their own names through this file, which asks the desktop's native dialog and treats
// "no dialog" as a cancel. Tests answer the requests through the hook below.
#pragma once
#include <functional>
#include <string>
#include <vector>

struct LauncherModel;

using PickDone = std::function<void(const char* path)>;

void ui_pick_file(LauncherModel* model, const char* title, std::vector<std::string> patterns, const char* label,
                  PickDone on_done);
void ui_pick_folder(LauncherModel* model, const char* title, PickDone on_done);

// What a request asked for, as the test hook sees it.
struct ModsPickAsked {
  int kind;  // 0 file, 2 folder
  std::string title, label;
  std::vector<std::string> patterns;
};
// The hook answers a request: true with *path set picks it, true with an empty path cancels,
// false leaves the request pending (its completion is kept; mods_pick_standin_answer runs it).
using ModsPickHook = std::function<bool(const ModsPickAsked& asked, std::string* path)>;
void mods_pick_standin_set_hook_for_tests(ModsPickHook hook);
// Answers the oldest pending request (null path: cancel); false when none is pending.
bool mods_pick_standin_answer(const char* path);
