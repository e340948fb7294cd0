// runtime/snes_rewind.h
//
// Rewind: a ring of whole-machine snapshots taken every few guest frames, each with a small
// picture of the frame it was taken at, and the filmstrip overlay in which the player scrubs
// back through them and resumes from one. The host feeds every frame and every finished picture,
// opens the filmstrip on its rewind hotkey, freezes the guest while it is open, and restarts
// rewind (shutdown, then configure) when the machine state was replaced by anything other than
// a commit.
//
// All of it runs on the main thread.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int kRewindThumbWidth = 128;
constexpr int kRewindThumbHeight = 112;
constexpr int kRewindStripWidth = 512;
constexpr int kRewindStripHeight = 176;

// From the host's configuration: the switch always, depth and interval only when above 0 (0
// keeps the built-in 60 snapshots every 6 frames). Takes effect at the next configure.
void snes_rewind_set_defaults(int enabled, int depth, int interval);
// Applies the settings (the OSTRAVEIL_REWIND switches win over the host's values but cannot
// enable what the host switched off) and allocates the ring; once until the next shutdown.
void snes_rewind_configure();
// Frees every snapshot and the ring; the next configure reads the settings again.
void snes_rewind_shutdown();
int snes_rewind_enabled();

// After every guest frame; every interval-th call takes a snapshot.
void snes_rewind_note_frame();
// The finished frame (0x00RRGGBB, row stride = width), kept as the picture of the next snapshot.
void snes_rewind_note_framebuffer(const uint32_t* pixels, int width, int height);

// Opens the filmstrip on the newest snapshot when at least two are held; 1 when it opened.
int snes_rewind_open();
int snes_rewind_is_open();
// While open: a negative direction one snapshot older, any other one newer, held at the ends.
void snes_rewind_step(int direction);
// The age of the selection in seconds at 60 guest frames a second.
float snes_rewind_selected_seconds();
// Loads the selected snapshot and closes the filmstrip; the snapshots newer than the loaded one
// are dropped, so the next capture follows it. A refused load leaves machine and ring as they were.
void snes_rewind_commit();
// Closes without loading and selects the newest.
void snes_rewind_close();

// The footer's line for the keyboard, right of the A and B badges.
inline constexpr char kRewindKeysLine[] = "KEYS: ARROWS SCRUB  X SELECT  ESC BACK";

// While open: the filmstrip, drawn anew (0xAARRGGBB, 512 x 176, row stride = width), and true.
// Otherwise null, 0, 0 and false. Each out-parameter may be null.
int snes_rewind_overlay_image(const uint32_t** pixels, int* width, int* height);

// What the module holds, for tests, benchmarks and diagnostics.
struct SnesRewindStatus {
  int enabled;          // s_enabled (1 also before configure)
  int configured;
  int depth;            // ring slots configured
  int interval;         // guest frames between snapshots
  int slots;            // ring slots in use: depth, or fewer once memory ran out
  int count;            // snapshots held
  int head;             // the slot the next snapshot goes into
  int selected;         // counted back from the newest
  int open;
  size_t snapshot_size;     // measured by the first capture; 0 until then
  size_t slot_capacity;     // the buffer each slot gets: size + size / 8 + 4096
  size_t ring_bytes;        // the slot records (their pictures included)
  size_t buffer_bytes;      // the snapshot buffers of all slots together
  int out_of_memory;        // the ring stopped growing because an allocation failed
};
void snes_rewind_get_status(SnesRewindStatus* status);

// Test seam: the ring and the slot buffers may take at most this many bytes together, as if
// the allocator ran dry beyond them. Negative (the default) switches the limit off.
void snes_rewind_set_memory_limit_for_tests(long long bytes);
