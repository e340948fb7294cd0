// runtime/pending_features.cpp
//
// Stand-ins for the runtime features of runtime/pending_features.h. Each does nothing that could
// lose data: no save state is written or loaded, no overlay ever opens, no report is written.
#include "runtime/pending_features.h"

#include <cstdio>

bool RtlSaveLoad(int mode, int slot) {
  fprintf(stderr, "[savestate] %s slot %d: save states are not available in this build yet\n",
          mode == 1 ? "save" : "load", slot);
  return false;
}

void snes_osd_toggle_fps() {}
void snes_osd_note_volume(int) {}

static int s_runahead_frames = 0;

void snes_runahead_set_frames(int n) {
  int clamped = n < 0 ? 0 : n > 4 ? 4 : n;
  if (clamped == s_runahead_frames) return;
  s_runahead_frames = clamped;
  fprintf(stderr, "[runahead] %d frame(s)%s\n", clamped, n <= 0 ? " (off)" : "");
}

int snes_runahead_frames() { return s_runahead_frames; }

bool snes_rewind_is_open() { return false; }
void snes_rewind_step(int) {}
void snes_rewind_commit() {}
void snes_rewind_close() {}

bool snes_savestate_menu_is_open() { return false; }
void snes_savestate_menu_close() {}

void vexlin_post_mortem_dump(const char*, const void*) {}
