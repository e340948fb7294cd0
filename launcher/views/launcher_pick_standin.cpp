// launcher/views/launcher_pick_standin.cpp
//
// The stand-in requests of launcher_pick_standin.h: each completes at once as a cancel.
#include "launcher/views/launcher_pick_standin.h"

#include <utility>

// Answers file and folder requests without showing a dialog: ui_pick runs the completion, if there
// is one, with null before it returns, and the two helpers go through it. The ready-made requests
// and the drawing functions do nothing at all.
void ui_pick(LauncherModel*, PickRequest request) {
  if (request.on_done) request.on_done(nullptr);
}

void ui_pick_file(LauncherModel* model, const char* title, std::vector<std::string> patterns, const char* label,
                  std::function<void(const char*)> on_done) {
  PickRequest r;
  // Null text becomes an empty string, because a std::string cannot be built from null.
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

// These take no completion from the caller, so there is nobody to answer and the model keeps its
// current choice.
void request_rom_picker(LauncherModel*, const char*, const char* const*, int, const char*, bool) {}
void request_disc_slot_picker(LauncherModel*, int, const char*, const char* const*, int, const char*, bool) {}
void request_bios_picker(LauncherModel*, const char*, bool) {}
bool builtin_picker_open_inline() { return false; }
void draw_builtin_rom_picker_contents(LauncherModel*, const LauncherTheme*, bool) {}
void draw_verdict_block(LauncherModel*, const LauncherTheme*, float) {}
