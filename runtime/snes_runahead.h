// runtime/snes_runahead.h
//
// Run-ahead: each host step runs the real frame, takes a rollback snapshot, runs up to four more
// frames with the same input, shows the last one's picture and rolls the machine back, so the
// player sees the game a few frames ahead of its real state. The speculative frames' audio is
// taken back and they skip the APU frame-boundary sync and the mod tick.
#pragma once
#include <cstdint>

// The host's frame capture: present = 0 draws the frame just run without showing it, present = 1
// shows the picture that is ready.
typedef void (*SnesRunaheadCapture)(void* context, int present);

// Clamped to 0..4 (0 = off); a change prints "[runahead] %d frame(s)%s".
void snes_runahead_set_frames(int n);
// Applies OSTRAVEIL_RUNAHEAD when it is set and not empty (the environment wins over the host's
// setting, which the host passes to snes_runahead_set_frames first).
void snes_runahead_configure();
int snes_runahead_frames();
// True while run-ahead runs frames ahead (frames > 0 and a machine exists).
bool snes_runahead_active();
void snes_runahead_set_capture(SnesRunaheadCapture capture, void* context);
// 1 when it ran the step, 0 when the caller must run the frame itself.
int snes_runahead_run_frame(uint32_t input);
// Frees the snapshot buffer; the warnings said once may be said again after it.
void snes_runahead_shutdown();
