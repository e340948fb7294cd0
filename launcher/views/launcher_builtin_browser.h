// launcher/views/launcher_builtin_browser.h
//
// The launcher's own file browser, for desktops where no native file dialog can run: a folder
// field with Up and Home, a sorted listing filtered by the request's patterns, a file-name
// field, a status line, and confirm and Cancel. One browser exists at a time (g_picker); the
// main view hosts it in a modal, the setup wizard draws it inline. Other views read g_picker.open
// so that they do not open prompts of their own while it is up.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "launcher/views/launcher_pick_requests.h"

struct LauncherModel;
struct LauncherTheme;

struct BuiltinPicker {
  bool open = false;
  bool inline_view = false;
  bool focus_name = false;
  int kind = 0;  // as PickRequest
  char title[96] = "Select file";
  char folder[1024] = "";
  char name[1024] = "";
  char status[256] = "";
  bool overwrite_armed = false;
  std::vector<std::string> patterns;
  std::string filter_label;
  std::function<void(const char*)> on_done;
};
extern BuiltinPicker g_picker;

// Takes the request over and opens the browser; an earlier request still open is dropped
// without its completion.
void open_builtin_picker(LauncherModel* model, PickRequest request);
// One frame of the browser's contents; modal: drawn in its own popup, closed when it finishes.
void draw_builtin_rom_picker_contents(LauncherModel* model, const LauncherTheme* theme, bool modal);
// Closes the browser, then hands path (null: cancelled) to the request's completion.
void builtin_picker_finish(const char* path);
// Whether a file name passes the open request's patterns (all pass without patterns).
bool builtin_picker_matches(const char* path);
// The main view's host: the modal "###builtin_picker_modal", titled with the request's title,
// while the browser is open and not inline.
void draw_builtin_picker_host(LauncherModel* model, const LauncherTheme* theme);

// Test seam: the screen rectangle (x, y, width, height) of the confirm button on the last frame
// it was drawn; all 0 before.
void builtin_picker_confirm_rect_for_tests(float out[4]);
