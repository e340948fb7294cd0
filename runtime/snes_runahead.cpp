// runtime/snes_runahead.cpp
//
// Run-ahead. One host step: the real frame runs and is drawn without being shown; a rollback
// snapshot is taken; the same input runs k more frames, marked speculative (no frame-boundary APU
// sync, no mod tick, the producer never waits), and the last one's picture is shown; the samples
// they produced are taken back from the S-DSP ring; the snapshot is loaded. The snapshot keeps the
// audio render state and everything the audio thread already holds, so the sound runs on as if
// only the real frames had been played.
//
// Run-ahead switches itself off for the rest of the run when the host gives no frame capture,
// when a rollback load fails, and when the game declines rollback for 120 frames in a row.
#include "platform/env_switch.h"
#include "runtime/rtl_machine.h"
#include "runtime/snes_runahead.h"

#include <cstdio>
#include <cstdlib>

#include "engine/common_cpu_infra.h"
#include "host/audio_lock.h"
#include "runtime/common_rtl.h"
#include "runtime/rollback.h"
#include "runtime/rtl_audio_output.h"
#include "snes/snes.h"

static int s_frames = 0;
static SnesRunaheadCapture s_capture = nullptr;
static void* s_capture_ctx = nullptr;
static uint8_t* s_blob = nullptr;
static uint64_t s_cap = 0;
static int s_unrewindable = 0;
static int s_warned = 0;  // bit 0: no capture, bit 1: no buffer, bit 2: snapshot failed

constexpr int kMaxFrames = 4;
constexpr int kUnrewindableLimit = 119;

void snes_runahead_set_frames(int n) {
  const int requested = n;
  if (n < 0) n = 0;
  if (n > kMaxFrames) n = kMaxFrames;
  if (n == s_frames) return;
  s_frames = n;
  fprintf(stderr, "[runahead] %d frame(s)%s\n", s_frames, requested > 0 ? "" : " (off)");
}

void snes_runahead_configure() {
  const char* value = env_text("OSTRAVEIL_RUNAHEAD");
  if (!value || !value[0]) return;
  snes_runahead_set_frames(atoi(value));
}

int snes_runahead_frames() { return s_frames; }
bool snes_runahead_active() { return s_frames > 0 && g_snes != nullptr; }

void snes_runahead_set_capture(SnesRunaheadCapture capture, void* context) {
  s_capture = capture;
  s_capture_ctx = context;
}

void snes_runahead_shutdown() {
  free(s_blob);
  s_blob = nullptr;
  s_cap = 0;
  s_unrewindable = 0;
  s_warned = 0;
}

static void capture(int present) { s_capture(s_capture_ctx, present); }

static bool ensure_buffer() {
  const uint64_t bound = RtlRollbackSnapshotBound();
  if (bound > s_cap) {
    uint8_t* grown = static_cast<uint8_t*>(realloc(s_blob, static_cast<size_t>(bound)));
    if (grown) {
      s_blob = grown;
      s_cap = bound;
      fprintf(stderr, "[runahead] snapshot buffer is %zu bytes\n", static_cast<size_t>(s_cap));
    }
  }
  return bound != 0 && s_blob && s_cap >= bound;
}

int snes_runahead_run_frame(uint32_t input) {
  if (s_frames <= 0 || !g_snes) return 0;
  if (!s_capture) {
    if (!(s_warned & 1))
      fprintf(stderr, "[runahead] host provided no frame capture; disabling run-ahead\n");
    s_warned |= 1;
    s_frames = 0;
    return 0;
  }

  RtlRunFrame(input);

  const RtlGameInfo* info = g_rtl_game_info;
  if (info && info->rollback_extra_bound && info->rollback_extra_bound() == 0) {
    if (++s_unrewindable > kUnrewindableLimit) {
      fprintf(stderr,
              "[runahead] this build cannot rewind the game's execution position; disabling "
              "run-ahead\n");
      s_frames = 0;
    }
    capture(1);
    return 1;
  }
  s_unrewindable = 0;
  if (!ensure_buffer()) {
    if (!(s_warned & 2)) fprintf(stderr, "[runahead] no snapshot buffer; running normally\n");
    s_warned |= 2;
    capture(1);
    return 1;
  }

  capture(0);
  const uint64_t size = RtlRollbackSaveToMemory(s_blob, s_cap);
  if (size == 0) {
    // Without a snapshot the step can only show the real frame; said once, the step itself goes
    // on working the same way every frame.
    if (!(s_warned & 4))
      fprintf(stderr, "[runahead] rollback snapshot failed; showing the real frame\n");
    s_warned |= 4;
    capture(1);
    return 1;
  }

  const uint8_t frame_skip = g_snes->frame_skip;
  const int frame_counter = snes_frame_counter;
  const uint32_t cursor = RtlAudioProducerCursor();
  RtlSetSpeculativeFrame(true);
  const int frames = s_frames;
  for (int i = 1; i <= frames; ++i) {
    g_snes->frame_skip = i < frames ? 1 : 0;
    RtlRunFrame(input);
  }
  g_snes->frame_skip = frame_skip;
  capture(1);
  RtlSetSpeculativeFrame(false);
  RtlAudioRewindProducer(cursor);

  if (!RtlRollbackLoadFromMemory(s_blob, size)) {
    fprintf(stderr,
            "[runahead] rollback load FAILED; disabling run-ahead (the guest has advanced %d extra "
            "frame(s))\n",
            frames);
    s_frames = 0;
  }
  snes_frame_counter = frame_counter;
  g_snes->frame_skip = frame_skip;
  return 1;
}
