// launcher/views/launcher_mods_pick_standin.cpp
//
// STAND-IN for the launcher's pick requests (see the header): the native dialog, or the test
// hook, answers; requests the hook leaves pending wait in a queue for mods_pick_standin_answer.
#include "launcher/views/launcher_mods_pick_standin.h"

#include <deque>
#include <utility>

#include "launcher/launcher_file_pickers.h"

namespace {

// Turns a request for a file or folder path into one call of a completion. With a hook set, route
// lets it answer at once or leave the completion in a first-in, first-out queue that
// mods_pick_standin_answer empties one at a time; without a hook the dialog helpers answer, and
// the completion runs before the request returns. A null path means cancel either way.
ModsPickHook s_hook;
std::deque<PickDone> s_pending;
// Shared by all dialogs: the path a completion receives points in here, and a later dialog is
// given the same buffer, so a path needed longer must be copied.
char s_buf[512];

void route(const ModsPickAsked& asked, PickDone on_done) {
  if (s_hook) {
    std::string path;
    if (!s_hook(asked, &path)) {
      s_pending.push_back(std::move(on_done));
      return;
    }
    if (on_done) on_done(path.empty() ? nullptr : path.c_str());
    return;
  }
  std::vector<const char*> patterns;
  for (const std::string& p : asked.patterns) patterns.push_back(p.c_str());
  const char* title = asked.title.empty() ? nullptr : asked.title.c_str();
  int r = asked.kind == 2 ? launcher_try_pick_folder(title, s_buf, sizeof(s_buf))
                          : launcher_try_pick_file(title, patterns.empty() ? nullptr : patterns.data(),
                                                   int(patterns.size()),
                                                   asked.label.empty() ? nullptr : asked.label.c_str(), s_buf,
                                                   sizeof(s_buf));
  if (on_done) on_done(r == 1 ? s_buf : nullptr);
}

}  // namespace

void ui_pick_file(LauncherModel*, const char* title, std::vector<std::string> patterns, const char* label,
                  PickDone on_done) {
  route(ModsPickAsked{0, title ? title : "", label ? label : "", std::move(patterns)}, std::move(on_done));
}

void ui_pick_folder(LauncherModel*, const char* title, PickDone on_done) {
  route(ModsPickAsked{2, title ? title : "", "", {}}, std::move(on_done));
}

void mods_pick_standin_set_hook_for_tests(ModsPickHook hook) {
  s_hook = std::move(hook);
  s_pending.clear();
}

bool mods_pick_standin_answer(const char* path) {
  if (s_pending.empty()) return false;
  // Leaves the queue before it runs, so a completion that makes a new request can push onto the
  // queue.
  PickDone done = std::move(s_pending.front());
  s_pending.pop_front();
  if (done) done(path);
  return true;
}
