// runtime/snes_savestate_menu.cpp
//
// One menu instance in file statics. The panel is drawn lazily: every change of cursor, status,
// thumbnails or openness sets s_dirty, and the next request for the overlay image redraws the
// whole panel (it is drawn only while the guest is frozen, so a full redraw is cheap enough).
//
// Thumbnails and slot files must agree. A slot's thumbnail is published only after its state
// was published; when the state could not be saved, the old state, its date and its thumbnail
// stay as they were and the menu says the save failed. When the new thumbnail cannot be written
// (or there is no picture to write), the old ".thumb" is removed instead of being left to
// describe a state that is no longer in the slot, and a thumbnail is shown only for a slot that
// holds a state.
//
// Input: the menu sees the pad word the host builds for it and acts on fresh presses; a held
// direction repeats 350 ms after the poll that saw it pressed and then every 90 ms, on deadlines
// that follow one another rather than the polls (the host hands every change on with the time of
// the event that made it). The buttons held when the menu closes are
// withheld from the guest until released, so the press that closed the menu does not also act
// in the game.
#include "runtime/snes_savestate_menu.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "host/file_publish.h"
#include "host/util.h"
#include "runtime/save_slots.h"
#include "runtime/savestate.h"
#include "runtime/snes_netplay.h"
#include "runtime/snes_osd.h"
#include "runtime/snes_overlay_draw.h"

namespace {

constexpr int kButtonB = 0x001;
constexpr int kButtonSelect = 0x004;
constexpr int kButtonUp = 0x010;
constexpr int kButtonDown = 0x020;
constexpr int kButtonA = 0x100;
constexpr int kButtonX = 0x200;
constexpr int kButtonR = 0x800;
constexpr int kOpenChord = kButtonSelect | kButtonR;

constexpr int kStatusCapacity = 48;
constexpr int kComposeCapacity = 262144;  // room for 512x512
constexpr int kThumbPixels = kSavestateThumbWidth * kSavestateThumbHeight;
constexpr int kThumbPathCapacity = kSlotPathCapacity + 8;
constexpr int kW = kSavestateMenuWidth;
constexpr int kH = kSavestateMenuHeight;

constexpr int kKeyBackspace = 8;
constexpr int kKeyEscape = 27;

}  // namespace

static int s_open = 0;
static int s_selected = 0;
static int s_mirror = 0;
static char s_status[kStatusCapacity];
static int s_prev_inputs = 0;
static int s_input_guard = 0;
static int s_repeat_dir = 0;
static uint32_t s_repeat_next = 0;
static int s_dirty = 1;
static SavestateComposeHook s_compose = nullptr;
static uint32_t s_compose_buffer[kComposeCapacity];
static uint32_t s_live_thumb[kThumbPixels];
static int s_have_live_thumb = 0;
static uint32_t s_thumbs[kSavestateMenuSlots][kThumbPixels];
static int s_have_thumb[kSavestateMenuSlots];
static int s_thumbs_scanned = 0;
// What each slot's file is to this cartridge, judged with the thumbnails.
static RtlStateVerdict s_verdict[kSavestateMenuSlots];
static int s_autosave_slot = -1;
// The keyboard keys of the pad's A, X and B, as the hint line names them.
constexpr int kKeyNameCapacity = 8;
static char s_key_name[3][kKeyNameCapacity] = {"X", "S", "Z"};
static uint32_t s_panel[kW * kH];
static uint8_t s_thumb_file[kSavestateThumbFileSize];

// ---------------------------------------------------------------------------------------------
// Slots and their files

static int slot_count() { return snes_netplay_active() ? 12 : kSavestateMenuSlots; }

static bool slot_path(int slot, char* path, size_t capacity) {
  const int written = RtlSaveSlotPath(slot, path, capacity);
  return written >= 0 && static_cast<size_t>(written) < capacity;
}

static bool thumb_path(const char* slot_path, char* out) {
  const int written = snprintf(out, kThumbPathCapacity, "%s.thumb", slot_path);
  return written >= 0 && written < kThumbPathCapacity;
}

// A slot holds a state when its file exists and is not empty; its modification time then.
static bool slot_saved_at(const char* path, time_t* mtime) {
  struct stat st;
  if (stat(path, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return false;
  if (mtime) *mtime = st.st_mtime;
  return true;
}

static bool slot_saved(int slot, time_t* mtime) {
  char path[kSlotPathCapacity];
  return slot_path(slot, path, sizeof(path)) && slot_saved_at(path, mtime);
}

bool snes_savestate_menu_slot_saved(int slot) { return slot_saved(slot, nullptr); }

static void rescan_thumbs();

// The words a row shows for a slot whose file this cartridge does not load.
static const char* verdict_mark(RtlStateVerdict verdict) {
  switch (verdict) {
    case kStateOtherCartridge: return "ANOTHER CARTRIDGE'S STATE";
    case kStateOtherBoardOrDamaged: return "ANOTHER BOARD'S OR DAMAGED";
    case kStateOtherBuild: return "ANOTHER BUILD'S STATE";
    case kStateDamaged: return "DAMAGED";
    case kStateUnreadable: return "UNREADABLE";
    case kStateLoads:
    case kStateNone:
    case kStateUnjudged: break;
  }
  return "";
}

const char* snes_savestate_menu_slot_mark(int slot) {
  if (slot < 0 || slot >= kSavestateMenuSlots) return "";
  if (!s_thumbs_scanned) rescan_thumbs();
  return verdict_mark(s_verdict[slot]);
}

void snes_savestate_menu_set_autosave_slot(int slot) {
  const int wanted = slot >= 0 && slot < kSavestateMenuSlots ? slot : -1;
  if (wanted != s_autosave_slot) s_dirty = 1;
  s_autosave_slot = wanted;
}

void snes_savestate_osd_slot(int slot, SavestateSlotOutcome outcome) {
  // A state whose cartridge could not be checked has said so on the OSD, and that line stays.
  if (outcome == kSlotLoaded && RtlUncheckedLoadVersion() != 0) return;
  if (slot == kQuickSlot) {
    static const char* const kQuick[] = {"Quick state saved", "Quick state loaded", "Quick slot is empty",
                                         "Quick state not saved"};
    snes_osd_push(kQuick[outcome], outcome == kSlotNotSaved ? 4000 : 0);
    return;
  }
  switch (outcome) {
    case kSlotSaved: snes_osd_push_slot_saved(slot); break;
    case kSlotLoaded: snes_osd_push_slot_loaded(slot); break;
    case kSlotEmpty: snes_osd_push_slot_empty(slot); break;
    case kSlotNotSaved: {
      char line[32];
      snprintf(line, sizeof(line), "Slot %d not saved", slot);
      snes_osd_push(line, 4000);
      break;
    }
  }
}

static void put_u32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16), p[3] = uint8_t(v >> 24);
}

static uint32_t get_u32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool snes_savestate_thumb_read(const char* slot_path, uint32_t* pixels) {
  char path[kThumbPathCapacity];
  if (!slot_path || !pixels || !thumb_path(slot_path, path)) return false;
  char why[kFileRefusalCapacity];
  FILE* f = OpenRegularFile(path, why, sizeof(why));  // a pipe there must not hold the menu
  if (!f) return false;
  const size_t want = sizeof(s_thumb_file);
  const size_t got = fread(s_thumb_file, 1, want, f);
  fclose(f);
  if (got != want) return false;
  if (get_u32(s_thumb_file) != kSavestateThumbMagic ||
      get_u32(s_thumb_file + 4) != uint32_t(kSavestateThumbWidth) ||
      get_u32(s_thumb_file + 8) != uint32_t(kSavestateThumbHeight))
    return false;
  for (int i = 0; i < kThumbPixels; ++i) pixels[i] = get_u32(s_thumb_file + 12 + 4 * i);
  return true;
}

bool snes_savestate_thumb_write(const char* slot_path, const uint32_t* pixels) {
  char path[kThumbPathCapacity];
  if (!slot_path || !pixels || !thumb_path(slot_path, path)) return false;
  put_u32(s_thumb_file, kSavestateThumbMagic);
  put_u32(s_thumb_file + 4, kSavestateThumbWidth);
  put_u32(s_thumb_file + 8, kSavestateThumbHeight);
  for (int i = 0; i < kThumbPixels; ++i) put_u32(s_thumb_file + 12 + 4 * i, pixels[i]);
  return FilePublishWhole(path, s_thumb_file, sizeof(s_thumb_file));
}

// The slot's old thumbnail shows a state the slot no longer holds: it goes.
static void drop_stale_thumb(const char* slot_path) {
  char path[kThumbPathCapacity];
  if (!thumb_path(slot_path, path)) return;
  if (unlink(path) != 0 && errno != ENOENT)
    fprintf(stderr, "[savestate_menu] cannot remove the old thumbnail %s: %s\n", path,
            strerror(errno));
}

static void rescan_thumbs() {
  for (int slot = 0; slot < kSavestateMenuSlots; ++slot) {
    char path[kSlotPathCapacity];
    const bool saved = slot_path(slot, path, sizeof(path)) && slot_saved_at(path, nullptr);
    s_have_thumb[slot] = saved && snes_savestate_thumb_read(path, s_thumbs[slot]);
    s_verdict[slot] = saved ? RtlJudgeSnapshotFile(path, nullptr, 0) : kStateNone;
  }
  s_thumbs_scanned = 1;
  s_dirty = 1;
}

static void reduce_to_live_thumb(const uint32_t* pixels, int width, int height) {
  snes_ovl_draw_scaled_opaque(s_live_thumb, kSavestateThumbWidth, kSavestateThumbHeight, 0, 0,
                              kSavestateThumbWidth, kSavestateThumbHeight, pixels, width, height);
  s_have_live_thumb = 1;
}

// After a slot's state was published: its thumbnail, then the cache read back from disk.
static void write_slot_thumb(int slot) {
  if (s_compose) {
    int width = 0, height = 0;
    if (s_compose(s_compose_buffer, kComposeCapacity, &width, &height) && width > 0 &&
        height > 0 && static_cast<int64_t>(width) * height <= kComposeCapacity)
      reduce_to_live_thumb(s_compose_buffer, width, height);
  }
  char path[kSlotPathCapacity];
  if (slot >= 0 && slot < kSavestateMenuSlots && slot_path(slot, path, sizeof(path))) {
    if (!s_have_live_thumb) {
      drop_stale_thumb(path);
    } else if (!snes_savestate_thumb_write(path, s_live_thumb)) {
      fprintf(stderr, "[savestate_menu] cannot write the thumbnail of %s: %s\n", path,
              strerror(errno));
      drop_stale_thumb(path);
    }
  }
  rescan_thumbs();
}

// ---------------------------------------------------------------------------------------------
// Opening, closing, navigation

__attribute__((format(printf, 1, 2))) static void set_status(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vsnprintf(s_status, sizeof(s_status), format, args);
  va_end(args);
}

static void clear_status() { s_status[0] = 0; }

static bool netplay_gate_closed() {
  return snes_netplay_active() && (!snes_netplay_is_host() || !snes_netplay_menu_ready());
}

static void local_close() {
  s_open = 0;
  s_mirror = 0;
  s_repeat_dir = 0;
  clear_status();
  s_input_guard = s_prev_inputs;
  s_dirty = 1;
}

// A close the player or the host asks for. A shared netplay menu is closed by the host peer for
// everyone; the other peers wait for it.
static void request_close() {
  if (snes_netplay_active() && snes_netplay_menu_paused()) {
    if (snes_netplay_is_host()) snes_netplay_menu_close();
    return;
  }
  local_close();
}

static void announce_cursor() {
  if (snes_netplay_active()) snes_netplay_menu_cursor(s_selected);
}

static void select_slot(int slot) {
  s_selected = slot;
  clear_status();
  s_dirty = 1;
  announce_cursor();
}

int snes_savestate_menu_poll_open(int inputs) {
  const int previous = s_prev_inputs;
  s_prev_inputs = inputs;
  if (s_open) return 0;
  if ((inputs & kOpenChord) != kOpenChord || (previous & kOpenChord) == kOpenChord) return 0;
  if (snes_netplay_active()) {
    if (!snes_netplay_menu_open()) return 0;
    if (s_selected == kQuickSlot) s_selected = 0;
  }
  s_open = 1;
  s_mirror = 0;
  clear_status();
  if (snes_netplay_active()) set_status("PAUSING EVERY PEER ON ONE FRAME...");
  s_thumbs_scanned = 0;
  s_repeat_dir = 0;
  s_dirty = 1;
  return 1;
}

int snes_savestate_menu_is_open() { return s_open; }
int snes_savestate_menu_selected() { return s_selected; }
void snes_savestate_menu_close() { request_close(); }

int snes_savestate_menu_filter_guest_input(int inputs) {
  s_input_guard &= inputs;
  return inputs & ~s_input_guard;
}

static void submit_netplay(bool save) {
  const int number = s_selected + 1;
  if (save) {
    if (snes_netplay_menu_save(s_selected))
      set_status("SAVING SLOT %02d ON EVERY PEER", number);
    else
      set_status("BUSY - TRY AGAIN: SLOT %02d", number);
  } else if (!slot_saved(s_selected, nullptr)) {
    set_status("SLOT %02d IS EMPTY", number);
  } else {
    if (snes_netplay_menu_load(s_selected))
      set_status("LOADING SLOT %02d ON EVERY PEER", number);
    else
      set_status("BUSY - TRY AGAIN: SLOT %02d", number);
  }
  s_dirty = 1;
}

static void submit(bool save) {
  if (snes_netplay_active()) {
    if (snes_netplay_is_host() && snes_netplay_menu_ready()) submit_netplay(save);
    return;
  }
  const int slot = s_selected;
  const bool quick = slot == kQuickSlot;
  RtlEnsureSaveDir();
  char path[kSlotPathCapacity];
  const bool have_path = slot_path(slot, path, sizeof(path));
  if (save) {
    // A state this session could not load, or one this cartridge does not load, is moved aside
    // before a save replaces it.
    const bool set_aside = have_path && RtlSlotSetAsideRefused(slot, path);
    errno = 0;
    const bool saved = set_aside && RtlSaveSnapshot(path);
    const int error = errno;
    if (saved) {
      write_slot_thumb(slot);
      if (quick)
        set_status("QUICK STATE SAVED");
      else
        set_status("SAVED SLOT %02d", slot + 1);
      snes_savestate_osd_slot(slot, kSlotSaved);
    } else {
      // The slot keeps its old state (the save is published whole or not at all), so its date
      // and thumbnail stay as they are.
      if (set_aside) RtlReportSlotNotSaved(slot, path, error);
      if (quick)
        set_status("QUICK SAVE FAILED");
      else
        set_status("SAVE FAILED: SLOT %02d", slot + 1);
    }
  } else if (!have_path || !slot_saved_at(path, nullptr)) {
    if (quick)
      set_status("QUICK SLOT IS EMPTY");
    else
      set_status("SLOT %02d IS EMPTY", slot + 1);
    snes_savestate_osd_slot(slot, kSlotEmpty);
  } else if (RtlLoadSlotFile(slot, path)) {
    snes_savestate_osd_slot(slot, kSlotLoaded);
    local_close();
  } else {
    if (quick)
      set_status("QUICK LOAD FAILED");
    else
      set_status("LOAD FAILED: SLOT %02d", slot + 1);
  }
  s_dirty = 1;
}

static void move_cursor(int direction) {
  const int count = slot_count();
  int slot = s_selected + direction;
  while (slot < 0) slot += count;
  while (slot >= count) slot -= count;
  select_slot(slot);
}

void snes_savestate_menu_poll_nav(int inputs, uint32_t now_ms) {
  if (netplay_gate_closed() || !s_open) {
    s_prev_inputs = inputs;
    return;
  }
  const int pressed = inputs & ~s_prev_inputs;
  s_prev_inputs = inputs;
  if (((pressed & kOpenChord) && (inputs & kOpenChord) == kOpenChord) || (pressed & kButtonB)) {
    request_close();
    return;
  }
  if (pressed & kButtonA) {
    submit(false);
    return;
  }
  if (pressed & kButtonX) {
    submit(true);
    return;
  }
  const int direction = (inputs & kButtonDown) ? 1 : (inputs & kButtonUp) ? -1 : 0;
  if (direction == 0) {
    s_repeat_dir = 0;
    return;
  }
  if (direction == s_repeat_dir) {
    if (static_cast<int32_t>(now_ms - s_repeat_next) < 0) return;
    // The next repeat is due 90 ms after this one was due, not after the poll that found it due,
    // so the pace is the same however often the host polls; after a stall it starts afresh
    // rather than catching up in a burst.
    s_repeat_next += 90;
    if (static_cast<int32_t>(now_ms - s_repeat_next) >= 0) s_repeat_next = now_ms + 90;
  } else {
    s_repeat_dir = direction;
    s_repeat_next = now_ms + 350;
  }
  move_cursor(direction);
}

void snes_savestate_menu_note_held(int inputs) { s_prev_inputs = inputs; }

void snes_savestate_menu_handle_key(int key, int repeat) {
  if (netplay_gate_closed() || !s_open || repeat) return;
  int slot = -1;
  if (key == kKeyBackspace || key == kKeyEscape) {
    request_close();
    return;
  }
  if (key >= '1' && key <= '9') slot = key - '1';
  else if (key == '0') slot = 9;
  else if (key == '-') slot = 10;
  else if (key == '=') slot = 11;
  else if (key == 'q' && !snes_netplay_active()) slot = kQuickSlot;
  if (slot >= 0) select_slot(slot);
}

// ---------------------------------------------------------------------------------------------
// Thumbnails of the game

void snes_savestate_menu_note_frame(const uint32_t* pixels, int width, int height) {
  if (!pixels || width < 1 || height <= 0) return;
  // While open the live thumbnail keeps the frame from before the menu, which a save shows.
  if (s_open && !(snes_netplay_active() && !snes_netplay_menu_ready())) return;
  reduce_to_live_thumb(pixels, width, height);
}

void snes_savestate_menu_set_compose(SavestateComposeHook hook) { s_compose = hook; }

void snes_savestate_menu_note_slot_saved(int slot) {
  write_slot_thumb(slot);
}

// ---------------------------------------------------------------------------------------------
// The panel

static void text(int x, int y, const char* s, uint32_t colour, int scale = 1) {
  snes_ovl_draw_text(s_panel, kW, kH, x, y, s, colour, scale);
}

static void draw_row(int k, int slot) {
  const bool selected = slot == s_selected;
  const int y0 = 52 + 112 * k;
  snes_ovl_fill_rect(s_panel, kW, kH, 20, y0, 472, 106, selected ? 0xFF2B2830u : 0xFF191D27u);
  snes_ovl_stroke_rect(s_panel, kW, kH, 20, y0, 472, 106, selected ? 0xFFFFD24Du : 0xFF303746u);
  char label[16];
  if (slot == kQuickSlot)
    snprintf(label, sizeof(label), "QUICK");
  else
    snprintf(label, sizeof(label), "SLOT %02d", slot + 1);
  text(32, y0 + 14, label, selected ? 0xFFFFD24Du : 0xFFE2E5EBu);

  time_t mtime = 0;
  const bool saved = slot_saved(slot, &mtime);
  if (s_have_thumb[slot]) {
    snes_ovl_draw_scaled_opaque(s_panel, kW, kH, 108, y0 + 3, 116, 100, s_thumbs[slot],
                                kSavestateThumbWidth, kSavestateThumbHeight);
    snes_ovl_stroke_rect(s_panel, kW, kH, 108, y0 + 3, 116, 100, 0xFF3A4352u);
  } else {
    snes_ovl_fill_rect(s_panel, kW, kH, 108, y0 + 3, 116, 100, 0xFF242A35u);
    snes_ovl_stroke_rect(s_panel, kW, kH, 108, y0 + 3, 116, 100, 0xFF3A4352u);
    text(142, y0 + 46, saved ? "SAVED" : "NEW", saved ? 0xFF9AA3B2u : 0xFF707887u);
  }

  char date[32] = "NEW SLOT";
  if (saved) {
    struct tm local;
    if (!localtime_r(&mtime, &local) || !strftime(date, sizeof(date), "%Y-%m-%d %H:%M", &local))
      snprintf(date, sizeof(date), "SAVED");
  }
  text(242, y0 + 42, date, selected ? 0xFFFFFFFFu : 0xFFB2B8C2u);
  if (slot == s_autosave_slot) {
    text(32, y0 + 30, "AUTOSAVE", 0xFF8FC1FFu);
    text(242, y0 + 26, "REPLACED AT EVERY QUIT", 0xFF8FC1FFu);
  }
  const char* mark = saved ? verdict_mark(s_verdict[slot]) : "";
  if (mark[0]) {
    // Not loaded here, and not lost: a save over it keeps it aside first.
    text(242, y0 + 58, mark, 0xFFFF9A4Du);
    text(242, y0 + 70, "KEPT ASIDE WHEN SAVED OVER", 0xFF7F8796u);
  }
  if (selected) text(420, y0 + 84, "SELECT", 0xFFFFD24Du);
}

// The top bar never changes and the bottom bar only with the hint and the status line, so a
// redraw for a cursor move repaints only the list between them.
static int s_top_drawn = 0;
static int s_bottom_drawn = 0;
static int s_bottom_mirror = 0;
static char s_bottom_status[kStatusCapacity];

static void draw_top_bar() {
  snes_ovl_fill_rect(s_panel, kW, kH, 0, 0, 512, 40, 0xFF171B25u);
  text(20, 12, "SAVE STATES", 0xFFFFD24Du, 2);
  text(384, 16, "SELECT+R MENU", 0xFFB8BDC8u);
  s_top_drawn = 1;
}

void snes_savestate_menu_set_keys(const char* a_key, const char* x_key, const char* b_key) {
  const char* names[3] = {a_key, x_key, b_key};
  for (int i = 0; i < 3; ++i) snprintf(s_key_name[i], kKeyNameCapacity, "%s", names[i] ? names[i] : "");
  s_bottom_drawn = 0;
  s_dirty = 1;
}

// The keyboard's keys named by the pad button they press, so each action has one label (the
// badges above): "KEYS: X=(A)  S=(X)  Z=(B)  ARROWS SLOT  ESC BACK  Q QUICK" with the default
// keys. An unbound button is left out; when the line would not fit between the margins, the
// mappings stand one space apart and the arrows are left out (the badge row names UP DOWN).
static void key_hint(char* out, size_t capacity) {
  static const char kButton[3] = {'A', 'X', 'B'};
  constexpr size_t kFits = (kW - 2 * 20) / 8;  // characters between the margins
  for (int compact = 0; compact < 2; ++compact) {
    char mapped[3 * (kKeyNameCapacity + 6) + 1] = "";
    size_t used = 0;
    for (int i = 0; i < 3; ++i) {
      if (!s_key_name[i][0]) continue;
      const int n = snprintf(mapped + used, sizeof(mapped) - used, compact ? "%s=(%c) " : "%s=(%c)  ",
                             s_key_name[i], kButton[i]);
      if (n > 0) used += static_cast<size_t>(n);
    }
    snprintf(out, capacity, compact ? "KEYS: %sESC BACK  Q QUICK" : "KEYS: %sARROWS SLOT  ESC BACK  Q QUICK", mapped);
    if (strlen(out) <= kFits) return;
  }
}

const char* snes_savestate_menu_hint_for_tests() {
  static char hint[96];
  key_hint(hint, sizeof(hint));
  return hint;
}

static void draw_bottom_bar() {
  snes_ovl_fill_rect(s_panel, kW, kH, 0, 388, 512, 60, 0xFF171B25u);
  snes_ovl_draw_button(s_panel, kW, kH, 20, 398, 'A', 0xFF6BE06Bu);
  text(44, 402, "LOAD", 0xFFE2E5EBu);
  snes_ovl_draw_button(s_panel, kW, kH, 116, 398, 'X', 0xFF5FA8FFu);
  text(140, 402, "SAVE", 0xFFE2E5EBu);
  snes_ovl_draw_button(s_panel, kW, kH, 212, 398, 'B', 0xFFFF6B6Bu);
  text(236, 402, "BACK", 0xFFE2E5EBu);
  text(316, 402, "UP DOWN SLOT", 0xFF7F8796u);
  char hint[96];
  if (s_mirror)
    snprintf(hint, sizeof(hint), "NETPLAY: THE HOST CONTROLS THIS MENU");
  else
    key_hint(hint, sizeof(hint));
  text(20, 422, hint, 0xFFB8BDC8u);
  if (s_status[0]) text(20, 436, s_status, 0xFFFFD24Du);
  s_bottom_drawn = 1;
  s_bottom_mirror = s_mirror;
  memcpy(s_bottom_status, s_status, sizeof(s_status));
}

static void draw_panel() {
  if (!s_top_drawn) draw_top_bar();
  if (!s_thumbs_scanned) rescan_thumbs();

  snes_ovl_fill_rect(s_panel, kW, kH, 0, 40, 512, 348, 0xFF0F1118u);
  const int count = slot_count();
  int first = s_selected - 1 > 0 ? s_selected - 1 : 0;
  if (first > count - 3) first = count - 3;
  char range[32];
  snprintf(range, sizeof(range), "%02d-%02d / %02d", first + 1, first + 3, count);
  text(20, 42, range, 0xFF7F8796u);
  for (int k = 0; k < 3; ++k) draw_row(k, first + k);

  if (!s_bottom_drawn || s_bottom_mirror != s_mirror || strcmp(s_bottom_status, s_status) != 0)
    draw_bottom_bar();
  s_dirty = 0;
}

int snes_savestate_menu_overlay_image(const uint32_t** out_pixels, int* out_width,
                                      int* out_height) {
  if (!s_open) return snes_ovl_hand_out(nullptr, 0, 0, out_pixels, out_width, out_height);
  if (s_dirty) draw_panel();
  return snes_ovl_hand_out(s_panel, kW, kH, out_pixels, out_width, out_height);
}

void snes_savestate_menu_viewport(int window_width, int window_height, int* out_x, int* out_y,
                                  int* out_width, int* out_height) {
  int x = 0, y = 0, width = 0, height = 0;
  if (window_width > 0 && window_height > 0) {
    const int64_t w = window_width, h = window_height;
    if (3 * w > 4 * h) {
      width = static_cast<int>((4 * h) / 3);
      x = (window_width - width) / 2;
      height = window_height;
    } else {
      width = window_width;
      height = static_cast<int>((3 * w) / 4);
      y = height > 0 ? (window_height - height) / 2 : 0;
    }
  }
  if (out_x) *out_x = x;
  if (out_y) *out_y = y;
  if (out_width) *out_width = width;
  if (out_height) *out_height = height;
}

// ---------------------------------------------------------------------------------------------
// Netplay side

void snes_savestate_menu_netplay_show() {
  if (s_selected == kQuickSlot) s_selected = 0;
  if (!s_open) {
    s_open = 1;
    s_repeat_dir = 0;
    clear_status();
  }
  s_mirror = !snes_netplay_is_host();
  s_thumbs_scanned = 0;
  s_dirty = 1;
  if (snes_netplay_is_host()) snes_netplay_menu_cursor(s_selected);
}

void snes_savestate_menu_netplay_hide() {
  if (s_open) local_close();
}

void snes_savestate_menu_netplay_cursor(int slot) {
  if (slot < 0 || slot > 11) return;
  s_selected = slot;
  clear_status();
  s_dirty = 1;
}

void snes_savestate_menu_netplay_status(const char* format, int slot) {
  // The format is one of the netplay layer's own texts, with the slot number as its argument.
  if (format) snprintf(s_status, sizeof(s_status), format, slot + 1);
  s_thumbs_scanned = 0;
  s_dirty = 1;
}

int snes_savestate_menu_netplay_write_slot(int slot) {
  if (slot < 0 || slot > 11) return 0;
  RtlEnsureSaveDir();
  char path[kSlotPathCapacity];
  if (!slot_path(slot, path, sizeof(path)) || !RtlSlotSetAsideRefused(slot, path) || !RtlSaveSnapshot(path)) return 0;
  write_slot_thumb(slot);
  return 1;
}

void snes_savestate_menu_reset_for_tests() {
  s_open = 0;
  s_selected = 0;
  s_mirror = 0;
  clear_status();
  s_prev_inputs = 0;
  s_input_guard = 0;
  s_repeat_dir = 0;
  s_repeat_next = 0;
  s_dirty = 1;
  s_compose = nullptr;
  s_have_live_thumb = 0;
  memset(s_have_thumb, 0, sizeof(s_have_thumb));
  s_thumbs_scanned = 0;
  s_top_drawn = 0;
  s_bottom_drawn = 0;
  s_autosave_slot = -1;
  snprintf(s_key_name[0], kKeyNameCapacity, "X");
  snprintf(s_key_name[1], kKeyNameCapacity, "S");
  snprintf(s_key_name[2], kKeyNameCapacity, "Z");
}

const char* snes_savestate_menu_status_for_tests() { return s_status; }
