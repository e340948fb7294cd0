// launcher/views/launcher_pick_standin.h
//
// Stand-in for the file pick requests the game-panel work provides (the router, the ready-made
// game-file, BIOS and disc-slot requests and the built-in browser's inline form), under their own
// names, so that the settings rows and the setup wizard can ask for files before it lands. Every
// request here is answered as cancelled. This header and its source go once the real router is in.
#pragma once
#include <functional>
#include <string>
#include <vector>

struct LauncherModel;
struct LauncherTheme;

struct PickRequest {
  int kind = 0;  // 0 open a file, 1 save to a file, 2 choose a folder
  std::string title;
  std::vector<std::string> patterns;
  std::string filter_label;
  std::string start_folder;
  bool inline_browser = false;
  std::function<void(const char*)> on_done;
};

void ui_pick(LauncherModel* model, PickRequest request);
void ui_pick_file(LauncherModel* model, const char* title, std::vector<std::string> patterns, const char* label,
                  std::function<void(const char*)> on_done);
void ui_pick_folder(LauncherModel* model, const char* title, std::function<void(const char*)> on_done);
void request_rom_picker(LauncherModel* model, const char* title, const char* const* patterns, int count,
                        const char* label, bool inline_browser);
void request_disc_slot_picker(LauncherModel* model, int slot, const char* title, const char* const* patterns,
                              int count, const char* label, bool inline_browser);
void request_bios_picker(LauncherModel* model, const char* title, bool inline_browser);

// The game panel's verdict block, as drawn under a disc console's game file.
void draw_verdict_block(LauncherModel* model, const LauncherTheme* theme, float width);

// The built-in browser: whether it is up inside the setup wizard, and its contents.
bool builtin_picker_open_inline();
void draw_builtin_rom_picker_contents(LauncherModel* model, const LauncherTheme* theme, bool modal);
