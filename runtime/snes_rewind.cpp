// runtime/snes_rewind.cpp
//
// The rewind history. The ring holds up to `depth` whole-machine save states, one every
// `interval` guest frames, each beside a 128 x 112 picture of the frame it was taken at. A
// snapshot's size is asked of the save-state module once, exactly (a save with no buffer only
// counts), and every slot gets that size plus an eighth plus 4 KiB of headroom the first time it
// is used, so once the ring has filled no capture allocates.
//
// Running out of memory never costs what is already held: when a slot's buffer cannot be had,
// the ring stops growing at the slots it has, says so once, and goes on as a full ring of that
// length, the capture of that moment going over the oldest snapshot.
//
// The filmstrip is drawn anew at every call while it is open (the guest is frozen then, and the
// whole strip costs less than a frame's drawing), with the overlay primitives, into one static
// 512 x 176 image.
//
// Slot arithmetic: the newest snapshot is at (head - 1) mod slots and the one b back from it at
// (head - 1 - b) mod slots; `s_sel` counts back from the newest.
#include "runtime/snes_rewind.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/env_switch.h"
#include "runtime/savestate.h"
#include "runtime/snes_overlay_draw.h"

namespace {

struct RewindSlot {
  uint8_t* buffer;  // owned; allocated on first use, kept for the life of the ring
  size_t used;
  size_t capacity;
  uint32_t thumb[kRewindThumbWidth * kRewindThumbHeight];  // 0xAARRGGBB
  int has_thumb;
  int valid;  // the buffer holds a snapshot
};

constexpr int kDefaultDepth = 60;
constexpr int kDefaultInterval = 6;

}  // namespace

// Settings.
static int s_host_enabled = -1;  // never set counts as on
static int s_host_depth = 0;
static int s_host_interval = 0;
static int s_depth = kDefaultDepth;
static int s_interval = kDefaultInterval;
static int s_enabled = 1;
static int s_configured = 0;

// Ring.
static RewindSlot* s_ring = nullptr;
static int s_slots = 0;  // slots in use: s_depth until memory runs out
static int s_head = 0;
static int s_count = 0;
static int s_frame_tick = 0;
static size_t s_blob_size = 0;
static uint32_t s_live_thumb[kRewindThumbWidth * kRewindThumbHeight];
static int s_have_live_thumb = 0;
static int s_open = 0;
static int s_sel = 0;
static int s_out_of_memory = 0;
static uint32_t s_strip[kRewindStripWidth * kRewindStripHeight];

static long long s_memory_limit = -1;
static size_t s_memory_taken = 0;

// ---------------------------------------------------------------------------------------------
// Memory

// Every allocation of the module goes through here, so the test limit sees all of it.
static void* rewind_alloc(size_t bytes) {
  if (s_memory_limit >= 0 &&
      s_memory_taken + bytes > static_cast<unsigned long long>(s_memory_limit))
    return nullptr;
  void* p = malloc(bytes);
  if (p) s_memory_taken += bytes;
  return p;
}

void snes_rewind_set_memory_limit_for_tests(long long bytes) { s_memory_limit = bytes; }

// ---------------------------------------------------------------------------------------------
// Configuration

static int env_int(const char* name, int* value) {
  const char* text = env_nonempty_text(name);
  if (!text) return 0;
  *value = static_cast<int>(strtol(text, nullptr, 10));
  return 1;
}

static int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

void snes_rewind_set_defaults(int enabled, int depth, int interval) {
  s_host_enabled = enabled != 0;
  if (depth > 0) s_host_depth = depth;
  if (interval > 0) s_host_interval = interval;
}

void snes_rewind_configure() {
  if (s_configured) return;
  s_configured = 1;
  if (s_host_enabled == 0) {
    s_enabled = 0;
    return;
  }
  const char* sw = env_text("OSTRAVEIL_REWIND");
  if (sw && sw[0] == '0') {
    s_enabled = 0;
    return;
  }
  int v = 0;
  if (env_int("OSTRAVEIL_REWIND_DEPTH", &v))
    s_depth = clamp(v, 4, 240);
  else
    s_depth = s_host_depth > 0 ? s_host_depth : kDefaultDepth;
  if (env_int("OSTRAVEIL_REWIND_INTERVAL", &v))
    s_interval = clamp(v, 1, 60);
  else
    s_interval = s_host_interval > 0 ? s_host_interval : kDefaultInterval;

  const size_t ring_bytes = sizeof(RewindSlot) * static_cast<size_t>(s_depth);
  s_ring = static_cast<RewindSlot*>(rewind_alloc(ring_bytes));
  if (!s_ring) {
    fprintf(stderr, "[snes_rewind] could not allocate %d slots; disabled\n", s_depth);
    s_enabled = 0;
    return;
  }
  memset(s_ring, 0, ring_bytes);
  s_slots = s_depth;
  fprintf(stderr, "[snes_rewind] %d snapshots every %d frames (%.1fs of history)\n", s_depth,
          s_interval, s_depth * s_interval / 60.0);
}

void snes_rewind_shutdown() {
  if (s_ring) {
    for (int i = 0; i < s_depth; ++i) free(s_ring[i].buffer);
    free(s_ring);
  }
  s_ring = nullptr;
  s_memory_taken = 0;
  s_slots = 0;
  s_head = s_count = s_frame_tick = 0;
  s_blob_size = 0;
  s_sel = 0;
  s_have_live_thumb = 0;
  s_open = 0;
  s_out_of_memory = 0;
  s_enabled = 1;
  s_configured = 0;
}

int snes_rewind_enabled() { return s_enabled && s_ring != nullptr; }

// ---------------------------------------------------------------------------------------------
// Capture

static int slot_back(int back) {
  const int i = (s_head - 1 - back) % s_slots;
  return i < 0 ? i + s_slots : i;
}

// The slot at s_head could not get a buffer. Slots are given buffers in ring order and the head
// only ever steps back onto slots that have one, so every slot before the head has a buffer and
// holds a snapshot: the ring becomes one of that length, full, with the oldest at slot 0.
static void stop_growing() {
  if (!s_out_of_memory) {
    if (s_head > 0)
      fprintf(stderr,
              "[snes_rewind] out of memory after %d snapshots; the ring stops growing there\n",
              s_head);
    else
      fprintf(stderr, "[snes_rewind] out of memory for the first snapshot; nothing is kept\n");
  }
  s_out_of_memory = 1;
  s_slots = s_head;
  s_count = s_head;
  s_head = 0;
}

// Gives the slot at s_head a buffer when it has none; false when no slot can take a snapshot.
static bool head_slot_ready() {
  RewindSlot* slot = &s_ring[s_head];
  if (slot->buffer) return true;
  slot->capacity = s_blob_size + s_blob_size / 8 + 4096;
  slot->buffer = static_cast<uint8_t*>(rewind_alloc(slot->capacity));
  if (slot->buffer) return true;
  slot->capacity = 0;
  stop_growing();
  return s_slots > 0;
}

static bool measure_snapshot() {
  const uint64_t size = RtlSaveSnapshotToMemory(nullptr, 0);
  if (size == 0) return false;  // no machine, or the game declines snapshots now: ask again later
  s_blob_size = static_cast<size_t>(size);
  fprintf(stderr, "[snes_rewind] snapshot is %zu bytes; ring is %.1f MB\n", s_blob_size,
          s_depth * static_cast<double>(s_blob_size) / 1048576.0);
  return true;
}

void snes_rewind_note_frame() {
  if (!s_enabled || !s_ring || s_open || s_slots == 0) return;
  if (s_frame_tick + 1 < s_interval) {
    ++s_frame_tick;
    return;
  }
  s_frame_tick = 0;
  if (s_blob_size == 0 && !measure_snapshot()) return;
  if (!head_slot_ready()) return;

  RewindSlot* slot = &s_ring[s_head];
  const uint64_t used = RtlSaveSnapshotToMemory(slot->buffer, slot->capacity);
  if (used == 0) {
    slot->valid = 0;  // the same slot is tried again at the next due frame
    return;
  }
  slot->used = static_cast<size_t>(used);
  slot->valid = 1;
  slot->has_thumb = s_have_live_thumb;
  if (s_have_live_thumb) memcpy(slot->thumb, s_live_thumb, sizeof(slot->thumb));
  s_head = (s_head + 1) % s_slots;
  if (s_count < s_slots) ++s_count;
}

void snes_rewind_note_framebuffer(const uint32_t* pixels, int width, int height) {
  if (!s_enabled || !s_ring || !pixels || width <= 0 || height <= 0 || s_open) return;
  for (int y = 0; y < kRewindThumbHeight; ++y) {
    const uint32_t* row = pixels + static_cast<size_t>((y * height) / kRewindThumbHeight) * width;
    uint32_t* out = s_live_thumb + y * kRewindThumbWidth;
    for (int x = 0; x < kRewindThumbWidth; ++x)
      out[x] = row[(x * width) / kRewindThumbWidth] | 0xFF000000u;
  }
  s_have_live_thumb = 1;
}

// ---------------------------------------------------------------------------------------------
// Filmstrip navigation

int snes_rewind_open() {
  if (!snes_rewind_enabled() || s_count < 2) return 0;
  s_open = 1;
  s_sel = 0;
  return 1;
}

int snes_rewind_is_open() { return s_open; }

void snes_rewind_step(int direction) {
  if (!s_open) return;
  s_sel = clamp(direction < 0 ? s_sel + 1 : s_sel - 1, 0, s_count - 1);
}

float snes_rewind_selected_seconds() {
  return static_cast<float>(s_sel * s_interval) / 60.0f;
}

void snes_rewind_close() {
  s_open = 0;
  s_sel = 0;
}

void snes_rewind_commit() {
  if (s_sel < 0 || s_sel >= s_count) {
    snes_rewind_close();
    return;
  }
  if (!s_open) return;
  s_open = 0;  // closed before the load, whatever it answers
  const RewindSlot* slot = &s_ring[slot_back(s_sel)];
  if (!slot->valid) return;
  if (!RtlLoadSnapshotFromMemory(slot->buffer, slot->used)) {
    fprintf(stderr, "[snes_rewind] snapshot %d refused; staying put\n", s_sel);
    return;
  }
  s_count -= s_sel;
  s_head = (s_head - s_sel) % s_slots;
  if (s_head < 0) s_head += s_slots;
  s_sel = 0;
  s_frame_tick = 0;
}

// ---------------------------------------------------------------------------------------------
// Filmstrip picture

namespace {

constexpr int W = kRewindStripWidth;
constexpr int H = kRewindStripHeight;
constexpr uint32_t kStripBackground = 0xE0101014;  // translucent: the frozen frame shows through
constexpr uint32_t kTitle = 0xFFFFD24D;
constexpr uint32_t kText = 0xFFE2E5EB;
constexpr uint32_t kTrack = 0xFF303030;
constexpr uint32_t kTrackFill = 0xFFE0E0E0;
constexpr uint32_t kBar = 0xFF171B25;
constexpr uint32_t kKeysText = 0xFFB8BDC8;
constexpr uint32_t kBadgeA = 0xFF6BE06B;
constexpr uint32_t kBadgeB = 0xFFFF6B6B;
constexpr uint32_t kNoPicture = 0xFF202028;
constexpr uint32_t kCellFrame = 0xFF404048;
constexpr uint32_t kSelectedFrame = 0xFFFFFFFF;
constexpr int kCells = 6;
constexpr int kTrackLeft = 12, kTrackRight = 499, kTrackTop = 30, kTrackRows = 4;

}  // namespace

// "-S.TS": the age rounded to tenths, in the same single-precision steps as the selection's
// seconds, right-aligned to x = 500.
static void draw_age() {
  const float t = static_cast<float>(s_sel * s_interval) / 60.0f;
  int whole = static_cast<int>(t);
  int tenths = static_cast<int>((t - static_cast<float>(whole)) * 10.0f + 0.5f);
  if (tenths > 9) {
    tenths = 0;
    ++whole;
  }
  char text[32];
  const int length = snprintf(text, sizeof(text), "-%d.%dS", whole, tenths);
  snes_ovl_draw_text(s_strip, W, H, 500 - 16 * length, 10, text, kText, 2);
}

// The whole track stands for the newest, a 2-pixel stub for the oldest.
static void draw_timeline() {
  snes_ovl_fill_rect(s_strip, W, H, kTrackLeft, kTrackTop, kTrackRight - kTrackLeft + 1,
                     kTrackRows, kTrack);
  if (s_count <= 1) return;
  const int d = (s_sel * (kTrackRight - kTrackLeft + 1)) / (s_count - 1);
  int right = kTrackRight - d;
  if (right < kTrackLeft + 1) right = kTrackLeft + 1;
  snes_ovl_fill_rect(s_strip, W, H, kTrackLeft, kTrackTop, right - kTrackLeft + 1, kTrackRows,
                     kTrackFill);
}

// Six cells, the oldest of them at the left; the window keeps the selection in view.
static void draw_cells() {
  int first = s_sel - 3 > 0 ? s_sel - 3 : 0;
  if (first + kCells > s_count) first = s_count - kCells > 0 ? s_count - kCells : 0;
  for (int k = 0; k < kCells; ++k) {
    const int back = first + kCells - 1 - k;
    if (back >= s_count) continue;
    const RewindSlot* slot = &s_ring[slot_back(back)];
    const int x0 = 11 + 78 * k;
    if (slot->has_thumb)
      snes_ovl_draw_scaled_opaque(s_strip, W, H, x0 + 1, 42, 72, 63, slot->thumb,
                                  kRewindThumbWidth, kRewindThumbHeight);
    else
      snes_ovl_fill_rect(s_strip, W, H, x0 + 1, 42, 72, 63, kNoPicture);
    if (back == s_sel) {  // 2 pixels thick, over the picture's outermost pixels
      snes_ovl_stroke_rect(s_strip, W, H, x0, 41, 74, 65, kSelectedFrame);
      snes_ovl_stroke_rect(s_strip, W, H, x0 + 1, 42, 72, 63, kSelectedFrame);
    } else {
      snes_ovl_stroke_rect(s_strip, W, H, x0, 41, 74, 65, kCellFrame);
    }
  }
}

int snes_rewind_overlay_image(const uint32_t** pixels, int* width, int* height) {
  if (!s_open || !s_ring)
    return snes_ovl_hand_out(nullptr, 0, 0, pixels, width, height);
  for (uint32_t& p : s_strip) p = kStripBackground;
  snes_ovl_draw_text(s_strip, W, H, 12, 10, "REWIND", kTitle, 2);
  draw_age();
  draw_timeline();
  snes_ovl_fill_rect(s_strip, W, H, 0, 132, W, 44, kBar);
  snes_ovl_draw_button(s_strip, W, H, 12, 145, 'A', kBadgeA);
  snes_ovl_draw_text(s_strip, W, H, 36, 150, "SELECT", kText, 1);
  snes_ovl_draw_button(s_strip, W, H, 120, 145, 'B', kBadgeB);
  snes_ovl_draw_text(s_strip, W, H, 144, 150, "BACK", kText, 1);
  // The keys of the default keyboard, as the save-state browser's footer gives them.
  snes_ovl_draw_text(s_strip, W, H, 196, 150, kRewindKeysLine, kKeysText, 1);
  draw_cells();
  return snes_ovl_hand_out(s_strip, W, H, pixels, width, height);
}

// ---------------------------------------------------------------------------------------------

void snes_rewind_get_status(SnesRewindStatus* status) {
  if (!status) return;
  *status = {};
  status->enabled = s_enabled;
  status->configured = s_configured;
  status->depth = s_depth;
  status->interval = s_interval;
  status->slots = s_slots;
  status->count = s_count;
  status->head = s_head;
  status->selected = s_sel;
  status->open = s_open;
  status->snapshot_size = s_blob_size;
  status->slot_capacity = s_blob_size ? s_blob_size + s_blob_size / 8 + 4096 : 0;
  if (s_ring) {
    status->ring_bytes = sizeof(RewindSlot) * static_cast<size_t>(s_depth);
    for (int i = 0; i < s_depth; ++i) status->buffer_bytes += s_ring[i].capacity;
  }
  status->out_of_memory = s_out_of_memory;
}
