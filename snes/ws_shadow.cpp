// snes/ws_shadow.cpp
//
// The widescreen shadow tilemap. A SNES tilemap holds what a 256-column screen needs, so the
// tiles a widescreen margin would show are usually missing or stale in VRAM. For up to two
// layers this module keeps a world-space map of 4096 x 512 tiles: every tile the game writes
// (VRAM notices), shows (the visible tilemap window, captured each frame) or names explicitly
// (prefill and force calls) is stored at its world position, and the renderers ask it for the
// tiles of margin columns instead of the stale VRAM entries.
//
// Two other modes: retain-history keeps a band of columns west of the viewport in viewport rows
// and follows the game's vertical scrolling with a drift estimate (several weak signals voted
// into one whole-row correction per frame), so those columns stay aligned with the picture; the
// periodic fold fills the west margin by repeating a horizontally periodic tilemap row.
//
// A game write is protected from forced tiles for a number of frames. Its stamp is the whole
// frame counter next to a written flag, so a write on any frame counts, and a write older than
// the protection window never looks new again.
//
// The world buffers are allocated on a slot's first use, all of them or none, and live for the
// process. Everything here runs on the emulation thread.
#include "platform/env_switch.h"
#include "snes/ws_shadow.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "snes/ppu.h"

namespace {

// With the 4096 x 512 map this is 2,097,152 tiles, so each bit map takes 256 KiB, the entries 4
// MiB and the stamps 8 MiB per slot.
constexpr int kWorldTiles = kWsShadowColumns * kWsShadowRows;
constexpr int kBitBytes = kWorldTiles / 8;
constexpr int kLive = 32;  // the captured viewport: at most 32 x 32 tiles, 32 per row
// Kept in ascending order because fold_period stops at the first match: a row that repeats every 4
// columns also repeats every 8 and 16.
const int kPeriods[3] = {4, 8, 16};

// The remembered answer of fold_period for one tilemap row. A period of 0 is an answer too (no
// repetition), which is why valid is a field of its own.
struct FoldRow {
  uint8_t valid, column, period;
};

// State of one background layer. It stays plain data because allocate_world clears it as a whole
// with memset. A non-null tiles pointer means that all five world buffers exist.
struct WsShadowLayer {
  // The settings calls raise requested and frame_slot moves it into active once per frame, so a
  // layer goes inactive unless WsShadowSetWorld or WsShadowSetPeriodicFold is called again before
  // the next frame.
  uint8_t requested, active, wide, periodicFold, worldSet;
  int32_t worldXDir;
  // Holds 3 or 4 after the layer's first active frame and 0 before it; read it through shift_of
  // wherever a shift is needed.
  uint8_t tileShift;
  // All four are pixel positions. The world pair says where tiles are stored, the scroll pair
  // where the tilemap is read.
  int32_t worldX, worldY, scrollX, scrollY;
  uint16_t tilemapBase;
  uint16_t* tiles;        // kWsShadowRows rows of kWsShadowColumns entries
  uint8_t* validBits;     // one bit per world tile
  // Has meaning only while the tile's valid bit is set: it marks a guess that a later prefill may
  // replace.
  uint8_t* prefillBits;
  uint8_t* writtenBits;   // the game wrote the tile; its stamp is then meaningful
  uint32_t* stamps;       // frame counter at the tile's last game write
  uint32_t blankTile;     // 0 none, else the entry + 1
  int32_t lastWorldTileX, lastWorldTileY;
  uint8_t haveLast;
  uint8_t retainHistory;
  // captureCols is a lower bound on the captured columns, westKeep 0 stands for 12 columns, and
  // respectGameWrites is a number of frames, with 0 for no protection.
  int32_t captureCols, westKeep, eastKeep, respectGameWrites;
  uint8_t rejectEastEcho;
  // The tilemap base and mode of the last captured frame; frame_slot compares against them to
  // notice that the retained columns belong to another picture.
  uint16_t lastBase;
  uint8_t lastRetain;
  // The viewport of the previous retained frame, 32 entries per row whatever prevCols is. Only
  // read it while prevValid is set.
  uint16_t prevEntries[kLive * kLive];
  uint8_t prevNonBlank[kLive * kLive];
  int32_t prevCols, prevRows, prevWorldTileX, prevScrollY;
  uint8_t prevValid;
  // Borrowed from the PPU and refreshed by frame_slot. Fold lookups read tiles through it
  // directly, while the cached periods hold until the next frame.
  const uint16_t* foldVram;
  FoldRow foldCache[32];
};

WsShadowLayer s_layers[2];
// Running totals per slot; WsShadowReset does not clear them.
uint64_t s_marginStats[2][kWsCounterCount];
int s_drift_log_lines = 0;
int s_drift_log_on = -1;  // -1: the environment was not read yet

WsShadowLayer* slot_of(int slot) { return (slot == 0 || slot == 1) ? &s_layers[slot] : nullptr; }

// Bit 9 is masked out of the zero test, so 0x0000 and 0x0200 are both blank. 0x0DAE is blank only
// as an exact value: 0x0FAE counts as a picture tile.
inline bool non_blank(uint16_t entry) { return (entry & 0xFDFF) != 0 && entry != 0x0DAE; }

inline int world_index(int col, int row) { return row * kWsShadowColumns + col; }
// Takes 64-bit values so that unsigned arguments widen without turning negative: column 0xFFFFFFFF
// arrives as 4294967295 and is rejected. world_index does no check itself, so test here first.
inline bool in_world(int64_t col, int64_t row) {
  return col >= 0 && col < kWsShadowColumns && row >= 0 && row < kWsShadowRows;
}

// Tile 13, for example, is bit 5 of byte 1.
inline bool bit_get(const uint8_t* bits, int i) { return (bits[i >> 3] >> (i & 7)) & 1; }
inline void bit_set(uint8_t* bits, int i, bool on) {
  if (on) bits[i >> 3] |= static_cast<uint8_t>(1u << (i & 7));
  else bits[i >> 3] &= static_cast<uint8_t>(~(1u << (i & 7)));
}

// Before the first active frame the tile size is not known yet, and 8-pixel tiles are assumed.
inline int shift_of(const WsShadowLayer& l) { return l.tileShift ? l.tileShift : 3; }
inline int sign_of(int v) { return (v > 0) - (v < 0); }

// A tile the game wrote or showed, or one forced: valid, not prefilled.
void store_tile(WsShadowLayer& l, int col, int row, uint16_t entry) {
  const int i = world_index(col, row);
  l.tiles[i] = entry;
  bit_set(l.validBits, i, true);
  // Clearing this bit keeps WsShadowPrefillTile from replacing the tile later. The written bit and
  // stamp are left alone, so a captured or forced tile does not pass for a game write.
  bit_set(l.prefillBits, i, false);
}

// The entries themselves may stay, because readers test the valid bit before they use one.
void clear_world_bits(WsShadowLayer& l) {
  memset(l.validBits, 0, kBitBytes);
  memset(l.prefillBits, 0, kBitBytes);
  memset(l.writtenBits, 0, kBitBytes);
  memset(l.stamps, 0, kWorldTiles * sizeof(uint32_t));
}

// Zeroed memory means that no tile is valid yet. On failure the whole layer is cleared, settings
// included, so tiles is null again and the next WsShadowSetWorld retries the allocation.
bool allocate_world(WsShadowLayer& l) {
  l.tiles = static_cast<uint16_t*>(calloc(kWorldTiles, sizeof(uint16_t)));
  l.validBits = static_cast<uint8_t*>(calloc(kBitBytes, 1));
  l.prefillBits = static_cast<uint8_t*>(calloc(kBitBytes, 1));
  l.writtenBits = static_cast<uint8_t*>(calloc(kBitBytes, 1));
  l.stamps = static_cast<uint32_t*>(calloc(kWorldTiles, sizeof(uint32_t)));
  if (l.tiles && l.validBits && l.prefillBits && l.writtenBits && l.stamps) return true;
  free(l.tiles);
  free(l.validBits);
  free(l.prefillBits);
  free(l.writtenBits);
  free(l.stamps);
  memset(&l, 0, sizeof l);
  return false;
}

// Looks the switch up once and keeps the answer for the process; only a value that starts with 1
// turns the log on.
bool drift_log_on() {
  if (s_drift_log_on < 0) {
    const char* text = env_text("OSTRAVEIL_WS_YLOG");
    s_drift_log_on = (text && text[0] == '1') ? 1 : 0;
  }
  return s_drift_log_on != 0;
}

// ---------------------------------------------------------------------------------------------
// Periodic fold

int fold_column_address(const WsShadowLayer& l, int row, int col) {
  // Treats the row as 64 columns wide, with columns 32 to 63 in the second screen 0x400 words
  // further on. With base 0x5000, row 2 and column 33 give 0x5000 + 64 + 1 + 0x400 = 0x5441.
  col &= 63;
  return (l.tilemapBase + row * 32 + (col & 31) + (col >= 32 ? 0x400 : 0)) & 0x7FFF;
}

// The period (4, 8 or 16 columns) of a tilemap row read from column m on, 0 when it has none.
int fold_period(WsShadowLayer& l, int row, int m) {
  FoldRow& cache = l.foldCache[row];
  // One start column is remembered per row, so a lookup with another m computes the period again
  // and replaces the entry.
  if (cache.valid && cache.column == m) return cache.period;
  int period = 0;
  for (int t : kPeriods) {
    bool holds = true;
    // Examines the 32 columns from m on. For t = 8, k runs from 0 to 23 and the last comparison is
    // column 23 against 31, so no column outside that window takes part.
    for (int k = 0; k <= 31 - t && holds; k++)
      holds = l.foldVram[fold_column_address(l, row, m + k)] ==
              l.foldVram[fold_column_address(l, row, m + k + t)];
    if (holds) {
      period = t;
      break;
    }
  }
  cache.valid = 1;
  cache.column = static_cast<uint8_t>(m);
  cache.period = static_cast<uint8_t>(period);
  return period;
}

// ---------------------------------------------------------------------------------------------
// Retain-history frame

struct Live {
  // Only the first cols columns of the first rows rows are filled; the rest is indeterminate and
  // must not be read as tiles.
  uint16_t entries[kLive * kLive];
  uint8_t nonBlank[kLive * kLive];
  int cols, rows;
};

int row_mass(const uint8_t* non_blank_flags, int row, int cols) {
  int n = 0;
  for (int c = 0; c < cols; c++) n += non_blank_flags[row * kLive + c];
  return n;
}

// The world check: the live viewport's first columns against the previous one at the row step
// the camera reports, and at no step.
int world_check(const WsShadowLayer& l, const Live& live, int tx, int world_dty) {
  int count;
  // The scorer needs four shared columns, so all four must lie inside the previous viewport. If
  // the camera went one tile west, three remain and both scores are -1.
  const int cols = live.cols < 4 ? live.cols : 4;
  const int moved = ScoreLiveViewportDy(l.prevEntries, l.prevNonBlank, l.prevCols, l.prevRows,
                                        l.prevWorldTileX, live.entries, live.nonBlank, cols,
                                        live.rows, tx, world_dty, &count);
  const int still = ScoreLiveViewportDy(l.prevEntries, l.prevNonBlank, l.prevCols, l.prevRows,
                                        l.prevWorldTileX, live.entries, live.nonBlank, cols,
                                        live.rows, tx, 0, &count);
  // A tie goes to standing still. When neither step can be scored, the camera's direction is taken
  // as it is, cut down to one row.
  if (still >= 0 && (moved < 0 || still >= moved)) return 0;
  return sign_of(world_dty);
}

// The evidence for one frame's row correction. In all the steps a positive value means that the
// picture moved up: live row r shows what previous row r + step showed. For live_deck, prev_deck,
// best and zero, -1 means not found or not scorable.
struct Signals {
  int wrap = 0, live_deck = -1, prev_deck = -1, world_dty = 0, est = 0, best = -1, zero = -1;
  int mass = 0, reveal = 0, deck = 0;
};

Signals drift_signals(const WsShadowLayer& l, const Live& live, int tile, int ty) {
  Signals g;
  const int sub = l.scrollY & (tile - 1);
  if (l.prevValid) {
    const int prev_sub = l.prevScrollY & (tile - 1);
    // Detects that the fine scroll crossed a tile boundary. With 8-pixel tiles, going from 6 to 1
    // or from 1 to 6 counts; choose_correction then sets the picture signals aside and asks only
    // the camera.
    g.wrap = (sub <= 2 && prev_sub >= tile - 3) || (prev_sub <= 2 && sub >= tile - 3);
  }
  // Live deck row: the last of the rows that keep growing in mass from the top.
  int running = 0;
  for (int r = 0; r < live.rows; r++) {
    const int n = row_mass(live.nonBlank, r, live.cols);
    // Row masses 5, 9, 9, 7 give row 2: equal rows move the choice down, and the 7 is passed over
    // because it is below the running 9.
    if (n > 4 && n >= running) {
      running = n;
      g.live_deck = r;
    }
  }
  // With no row of more than 4 tiles, the lowest row that holds any tile serves as the deck.
  if (g.live_deck < 0)
    for (int r = 0; r < live.rows; r++)
      if (row_mass(live.nonBlank, r, live.cols)) g.live_deck = r;
  if (l.haveLast) g.world_dty = ty - l.lastWorldTileY;

  // Estimate: the row step under which the previous viewport matches the live one best.
  int best_dy = 0;
  for (int dy = -8; dy <= 8; dy++) {
    int count;
    const int score = ScoreLiveViewportDy(l.prevEntries, l.prevNonBlank, l.prevCols, l.prevRows,
                                          l.prevWorldTileX, live.entries, live.nonBlank, live.cols,
                                          live.rows, l.worldX >> shift_of(l), dy, &count);
    if (dy == 0) g.zero = score;
    // Strictly greater, so among equal scores the first step tried, the most negative one, is
    // kept. A score of -1 cannot win because best starts there.
    if (score > g.best) {
      g.best = score;
      best_dy = dy;
    }
  }
  // A step must beat standing still by at least 2 points: against a zero score of 40, 41 is
  // discarded and 42 accepted. If standing still could not be scored, any other scored step will
  // do.
  const bool no_estimate = g.best < 0 || best_dy == 0 || g.zero >= g.best ||
                           (g.zero >= 0 && g.zero + 1 >= g.best);
  g.est = no_estimate ? 0 : best_dy;

  // Mass: the row step that best lines up the two profiles of non-blank tiles per row.
  int prev_mass[kLive] = {}, live_mass[kLive] = {};
  int prev_total = 0, live_total = 0;
  const int prev_rows = l.prevRows < kLive ? l.prevRows : kLive;
  for (int k = 0; k < prev_rows; k++) {
    prev_mass[k] = row_mass(l.prevNonBlank, k, l.prevCols);
    prev_total += prev_mass[k];
  }
  for (int r = 0; r < live.rows; r++) {
    live_mass[r] = row_mass(live.nonBlank, r, live.cols);
    live_total += live_mass[r];
  }
  // Too few tiles say nothing reliable about movement. This test also keeps the two totals from
  // being zero in the centroid divisions below.
  const bool massive = prev_total >= 8 && live_total >= 8;
  if (massive) {
    int best_h = 0, best_overlap = -1, overlap0 = 0;
    for (int h = -8; h <= 8; h++) {
      int overlap = 0;
      for (int r = 0; r < live.rows; r++) {
        const int k = r + h;
        if (k < 0 || k >= prev_rows) continue;
        // The overlap of a row is the smaller of the two masses. Previous 0, 6, 10 against live 6,
        // 10, 0 gives 6 at h = 0 and 6 + 10 = 16 at h = 1, so the picture moved up.
        overlap += prev_mass[k] < live_mass[r] ? prev_mass[k] : live_mass[r];
      }
      if (h == 0) overlap0 = overlap;
      if (overlap > best_overlap) {
        best_overlap = overlap;
        best_h = h;
      }
    }
    // The winner must gain more than 2 tiles over no shift, and only its direction is kept, since
    // a frame corrects by one row at most.
    g.mass = (best_h == 0 || best_overlap - overlap0 <= 2) ? 0 : sign_of(best_h);
  }

  // Reveal: new content at the top or bottom edge, else the drift of the mass centroid.
  if (l.prevRows > 2 && massive) {
    const int prev_top = prev_mass[0] + prev_mass[1];
    const int live_top = live_mass[0] + live_mass[1];
    const int prev_bottom = prev_mass[prev_rows - 2] + prev_mass[prev_rows - 1];
    const int live_bottom = live_mass[live.rows - 2] + live_mass[live.rows - 1];
    auto at_least = [](int a, int b) { return a > b ? a : b; };
    // The edge must hold at least 3 tiles and at least 2 more than before: from 0 it takes 3, from
    // 5 it takes 7. The top edge is tested first and wins when both edges gained.
    if (live_top > at_least(prev_top + 1, 2)) {
      g.reveal = -1;
    } else if (live_bottom > at_least(prev_bottom + 1, 2)) {
      g.reveal = 1;
    } else {
      long prev_moment = 0, live_moment = 0;
      for (int k = 0; k < prev_rows; k++) prev_moment += static_cast<long>(k) * prev_mass[k];
      for (int r = 0; r < live.rows; r++) live_moment += static_cast<long>(r) * live_mass[r];
      // Adding half the divisor rounds to the nearest row: moment 25 over 10 tiles gives (50 + 10)
      // / 20 = 3. Movement that leaves the rounded centroid unchanged is no signal.
      const long prev_centroid = (2 * prev_moment + prev_total) / (2 * prev_total);
      const long live_centroid = (2 * live_moment + live_total) / (2 * live_total);
      g.reveal = prev_centroid < live_centroid ? -1 : live_centroid < prev_centroid ? 1 : 0;
    }
  }

  // Previous deck row: the last of the fullest previous rows, when full enough.
  int fullest = 0;
  // Follows the same rule as the live deck row, including the fallback to the lowest occupied row,
  // so a difference between the two comes from the picture and not from the way it was measured.
  for (int k = 0; k < prev_rows; k++) {
    if (prev_mass[k] >= 5 && prev_mass[k] >= fullest) {
      fullest = prev_mass[k];
      g.prev_deck = k;
    }
  }
  if (g.prev_deck < 0)
    for (int k = 0; k < prev_rows; k++)
      if (prev_mass[k]) g.prev_deck = k;
  return g;
}

int choose_correction(const WsShadowLayer& l, const Live& live, int tx, Signals* g) {
  // A camera jump of more than 8 rows is treated as a relocation and not as scrolling, so its step
  // is left out of the vote.
  const bool near = l.haveLast && g->world_dty >= -8 && g->world_dty <= 8;
  const int world_dty = near ? g->world_dty : 0;
  if (l.prevValid && !g->wrap) {
    // The deck row outranks the other signals. A deck going from row 20 to row 19 yields +1, the
    // picture having moved up.
    if (g->prev_deck >= 0 && g->live_deck >= 0 && g->prev_deck != g->live_deck) {
      g->deck = sign_of(g->prev_deck - g->live_deck);
      return g->deck;
    }
    // The last resort when the mass signal is silent: the viewport match first, then the camera's
    // step after world_check. With the echo filter on, neither may move the kept columns.
    auto fallback = [&]() {
      if (l.rejectEastEcho) return 0;
      if (g->est) return sign_of(g->est);
      if (world_dty) return world_check(l, live, tx, world_dty);
      return 0;
    };
    if (g->reveal) {
      // If standing still scores within 2 points of the best step, a reveal alone does not count
      // as movement, and mass or the fallback must supply the direction. Otherwise the reveal may
      // decide by itself when mass is silent.
      const bool still_scores_well = g->best >= 0 && g->zero >= 0 && g->zero + 2 >= g->best;
      if (still_scores_well) return g->mass ? g->mass : fallback();
      if (g->mass) return g->mass;
      return l.rejectEastEcho ? 0 : g->reveal;
    }
    return g->mass ? g->mass : fallback();
  }
  // Across a tile boundary only the camera's row step can cause a correction, and only if
  // world_check does not prefer standing still.
  if (l.prevValid && g->wrap && near) {
    if (l.rejectEastEcho) return 0;
    return world_dty ? world_check(l, live, tx, world_dty) : 0;
  }
  return 0;
}

// Moves the kept west columns one row with the picture and fills the row that opened.
void apply_correction(WsShadowLayer& l, const Live& live, int tx, int kept, int apply) {
  const int rows = live.rows;
  for (int col = tx - kept; col < tx; col++) {
    if (col < 0 || col >= kWsShadowColumns) continue;
    // The rows move in place, so the walk must start at the end the picture moves towards. For
    // apply = 1, row 0 takes row 1 before row 1 takes row 2; the reverse order would smear one row
    // over the whole column.
    const int first = apply > 0 ? 0 : rows - 1, step = apply > 0 ? 1 : -1;
    for (int r = first; r >= 0 && r < rows; r += step) {
      const int from = r + apply;
      const int i = world_index(col, r);
      if (from >= 0 && from < rows && bit_get(l.validBits, world_index(col, from))) {
        const int j = world_index(col, from);
        l.tiles[i] = l.tiles[j];
        bit_set(l.validBits, i, true);
        bit_set(l.prefillBits, i, bit_get(l.prefillBits, j));
      } else {
        // Without a valid source the row is marked unknown, or its old tile would remain one row
        // out of step.
        bit_set(l.validBits, i, false);
      }
    }
    bool any = false;
    for (int r = 0; r < rows && !any; r++) any = bit_get(l.validBits, world_index(col, r));
    // A column with nothing left gets no invented tile in the opened row either.
    if (!any) continue;
    const int opened = apply < 0 ? 0 : rows - 1;
    // Mirrors the column at the seam: tx - 1 takes live column 0, tx - 3 takes live column 2, and
    // columns beyond the captured width take its last one.
    int lc = tx - 1 - col;
    if (lc < 0) lc = 0;
    if (lc > live.cols - 1) lc = live.cols - 1;
    const uint16_t live_entry = live.entries[opened * kLive + lc];
    if (live.nonBlank[opened * kLive + lc]) {
      store_tile(l, col, opened, live_entry);
      continue;
    }
    // The nearest valid tile of the column on the side the picture came from.
    for (int r = opened - apply; r >= 0 && r < rows; r -= apply) {
      const int j = world_index(col, r);
      if (!bit_get(l.validBits, j)) continue;
      // A blank nearest tile also ends the search. The opened row then stays invalid, which lets
      // continue_seams fill it afterwards.
      if (non_blank(l.tiles[j])) store_tile(l, col, opened, l.tiles[j]);
      break;
    }
  }
}

// Continues each kept west column above and below its known tiles from the live column that
// matches it best (or the mirrored one), where the world map has nothing yet.
void continue_seams(WsShadowLayer& l, const Live& live, int tx, int kept) {
  const int rows = live.rows;
  const int candidates = live.cols < 12 ? live.cols : 12;
  for (int col = tx - kept; col < tx; col++) {
    if (col < 0 || col >= kWsShadowColumns) continue;
    // The first and last rows of the kept column with a valid, non-blank tile; only the rows
    // outside this span are extended.
    int a = -1, b = -1;
    for (int r = 0; r < rows; r++) {
      const int i = world_index(col, r);
      if (bit_get(l.validBits, i) && non_blank(l.tiles[i])) {
        if (a < 0) a = r;
        b = r;
      }
    }
    if (a < 0) continue;
    int best = -1, best_score = 0;
    for (int lc = 0; lc < candidates; lc++) {
      int score = 0;
      for (int r = a; r <= b; r++) {
        const int i = world_index(col, r);
        if (!(bit_get(l.validBits, i) && non_blank(l.tiles[i]))) continue;
        // Compares shapes and not tile numbers. Six known tiles of which four meet a live tile
        // score 4 * 2 - 2 = 6. Equal scores keep the leftmost candidate, the one closest to the
        // seam.
        score += live.nonBlank[r * kLive + lc] ? 2 : -1;
      }
      if (best < 0 || score > best_score) {
        best = lc;
        best_score = score;
      }
    }
    const bool matched = best >= 0 && best_score >= 2;
    int lc = best;
    if (!matched) {
      lc = tx - 1 - col;
      if (lc < 0) lc = 0;
      if (lc > live.cols - 1) lc = live.cols - 1;
    }
    // The clamp leaves -1 when there are no live columns, and indexing with it would read outside
    // the arrays.
    if (lc < 0) continue;
    int f = -1, g = -1;
    for (int r = 0; r < rows; r++) {
      if (!non_blank(live.entries[r * kLive + lc])) continue;
      if (f < 0) f = r;
      g = r;
    }
    auto live_at = [&](int r) { return live.entries[r * kLive + lc]; };
    // Extends only into unknown cells, so a tile already held is not overwritten.
    auto write = [&](int r, uint16_t entry) {
      if (!bit_get(l.validBits, world_index(col, r))) store_tile(l, col, r, entry);
    };
    const uint16_t top = l.tiles[world_index(col, a)], bottom = l.tiles[world_index(col, b)];
    // With a match, live tiles from row 3 and kept tiles from row 6, rows 3 to 5 are filled and
    // the kept column's top tile closes any gaps. The other branch needs a live tile beside the
    // kept edge and copies just the non-blank ones.
    if (matched && f >= 0 && f < a) {
      for (int r = f; r < a; r++) write(r, non_blank(live_at(r)) ? live_at(r) : top);
    } else if (a > 0 && non_blank(live_at(a))) {
      for (int r = 0; r < a; r++)
        if (non_blank(live_at(r))) write(r, live_at(r));
    }
    // With the echo filter on, a column is continued upwards but not downwards.
    if (l.rejectEastEcho) continue;
    if (matched && g > b) {
      for (int r = b + 1; r <= g; r++) write(r, non_blank(live_at(r)) ? live_at(r) : bottom);
    } else if (non_blank(live_at(b))) {
      for (int r = b + 1; r < rows; r++)
        if (non_blank(live_at(r))) write(r, live_at(r));
    }
  }
}

// Drops only the valid bits; entries, written bits and stamps remain. Columns outside the world
// are accepted and ignored, so callers may pass a range that overhangs the edge.
void clear_column(WsShadowLayer& l, int col, int rows) {
  if (col < 0 || col >= kWsShadowColumns) return;
  for (int r = 0; r < rows && r < kWsShadowRows; r++)
    bit_set(l.validBits, world_index(col, r), false);
}

// The order matters: the signals compare the live viewport with the stored previous one, the kept
// columns are shifted before their seams are continued, and the previous viewport is replaced only
// when all of that is done.
void retain_frame(WsShadowLayer& l, const Live& live, int clear_rows) {
  const int s = shift_of(l), tile = 1 << s;
  const int tx = l.worldX >> s, ty = l.worldY >> s;
  const int kept = l.westKeep ? l.westKeep : 12;
  Signals g = drift_signals(l, live, tile, ty);
  const int apply = choose_correction(l, live, tx, &g);
  if (apply) apply_correction(l, live, tx, kept, apply);
  continue_seams(l, live, tx, kept);

  // The live window itself, except (with the echo filter) columns that only repeat the
  // screen's left part: those world columns forget what they held instead.
  const int screen_cols = 256 >> s;
  for (int c = 0; c < live.cols; c++) {
    const int col = tx + c;
    if (col < 0 || col >= kWsShadowColumns) continue;
    bool echo = false;
    // Only columns beyond the 256-pixel screen can be echoes. As the capture stops at 32 columns,
    // this concerns 16-pixel tiles, from column 16 on.
    if (l.rejectEastEcho && c >= screen_cols) {
      for (int e = 0; e < screen_cols && e < live.cols && !echo; e++) {
        bool same = true;
        for (int r = 0; r < live.rows && same; r++)
          same = live.entries[r * kLive + c] == live.entries[r * kLive + e] &&
                 live.nonBlank[r * kLive + c] == live.nonBlank[r * kLive + e];
        echo = same;
      }
    }
    if (echo) {
      clear_column(l, col, live.rows);
      continue;
    }
    for (int r = 0; r < live.rows; r++) store_tile(l, col, r, live.entries[r * kLive + c]);
  }

  // The first 16 frames are logged in any case, later ones only when a signal or correction is
  // present, up to 200 lines for the process.
  if (drift_log_on() && s_drift_log_lines < 200 &&
      (g.est || g.mass || g.reveal || g.deck || g.world_dty || apply || s_drift_log_lines < 16)) {
    s_drift_log_lines++;
    fprintf(stderr,
            "[ws_ylog] est=%d mass=%d reveal=%d deck_d=%d world_dty=%d apply=%d ldeck=%d best=%d "
            "id=%d wy=%u sy=%u wrap=%d\n",
            g.est, g.mass, g.reveal, g.deck, g.world_dty, apply, g.live_deck, g.best, g.zero,
            static_cast<unsigned>(l.worldY), static_cast<unsigned>(l.scrollY), g.wrap);
  }

  l.haveLast = 1;
  l.lastWorldTileX = tx;
  l.lastWorldTileY = ty;
  memcpy(l.prevEntries, live.entries, sizeof l.prevEntries);
  memcpy(l.prevNonBlank, live.nonBlank, sizeof l.prevNonBlank);
  l.prevCols = live.cols;
  l.prevRows = live.rows;
  l.prevWorldTileX = tx;
  l.prevScrollY = l.scrollY;
  l.prevValid = 1;

  // Columns well away from the kept band and the viewport forget their upper rows.
  const int east = l.eastKeep > 0 ? l.eastKeep : 0;
  // With tx = 100, 12 kept columns, 17 live ones and no east keep, columns 72 to 87 and 117 to 124
  // are cleared. These strips keep old rows from reappearing when the camera turns back.
  for (int col = tx - kept - 16; col <= tx + live.cols + east + 7; col++) {
    if (col < tx - kept || col >= tx + live.cols + l.eastKeep) clear_column(l, col, clear_rows);
  }
}

void frame_slot(WsShadowLayer& l, int slot, const Ppu* ppu) {
  l.active = l.requested;
  l.requested = 0;
  if (!l.active) return;
  const PpuRegs& r = ppu->regs;
  l.wide = r.bgsc[slot] & 1;
  l.worldSet = 0;
  l.tileShift = ((r.bgmode >> (4 + slot)) & 1) ? 4 : 3;
  // VRAM may have changed since the last frame, so the periods found then are dropped.
  if (l.periodicFold) {
    l.foldVram = ppu->vram;
    memset(l.foldCache, 0, sizeof l.foldCache);
  }
  if (!l.tiles) return;
  // The upper six bits of the register give the tilemap's word address in steps of 0x400, and bit
  // 0 the 64-column width: 0x53 means base 0x5000 and wide.
  const uint16_t base = static_cast<uint16_t>((r.bgsc[slot] << 8) & 0xFC00);
  // Retained columns are stored in viewport rows and are meaningless for another tilemap, or when
  // the mode was off the frame before. World-mode tiles survive a change of base.
  if (l.retainHistory && (!l.lastRetain || l.lastBase != base)) {
    clear_world_bits(l);
    l.haveLast = 0;
    l.prevValid = 0;
  }
  l.lastBase = base;
  l.lastRetain = l.retainHistory;
  l.tilemapBase = base;

  const int s = l.tileShift, tile = 1 << s;
  // A camera that is not aligned to a tile shows one more, partly visible column: 17 with 16-pixel
  // tiles. With 8-pixel tiles the 33rd is cut off by the 32-column limit below.
  int need = (256 >> s) + ((l.worldX & (tile - 1)) ? 1 : 0);
  if (l.captureCols > need) need = l.captureCols;
  const int cols = need < kLive ? need : kLive;
  const int rows = s == 4 ? 16 : 29;
  const int clear_rows = s == 4 ? 20 : 33;
  const int mask = l.wide ? 63 : 31;

  Live live;
  live.cols = cols > 0 ? cols : 0;
  live.rows = rows;
  for (int c = 0; c < live.cols; c++) {
    // Wraps like the hardware tilemap: with 8-pixel tiles, a wide map and scrollX 500, the first
    // column is 62 and the fourth is 65 & 63 = 1.
    const int v = ((l.scrollX >> s) + c) & mask;
    for (int rr = 0; rr < rows; rr++) {
      const int addr = (base + (v & 31) + ((v > 31 && l.wide) ? 0x400 : 0) +
                        32 * (((l.scrollY >> s) + rr) & 31)) & 0x7FFF;
      const uint16_t entry = ppu->vram[addr];
      // World mode can store each tile at once. Retained mode collects the viewport first, because
      // retain_frame must compare it with the old one before the map changes.
      if (!l.retainHistory) {
        const int64_t col = static_cast<int64_t>(l.worldX >> s) + c;
        const int64_t row = static_cast<int64_t>(l.worldY >> s) + rr;
        if (in_world(col, row)) store_tile(l, static_cast<int>(col), static_cast<int>(row), entry);
      } else {
        live.entries[rr * kLive + c] = entry;
        live.nonBlank[rr * kLive + c] = non_blank(entry) ? 1 : 0;
      }
    }
  }
  if (l.retainHistory) retain_frame(l, live, clear_rows);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Settings

void WsShadowSetWorld(int slot, int x, int y) {
  WsShadowLayer* l = slot_of(slot);
  if (!l) return;
  // If the buffers cannot be had, the layer is not requested and the renderers keep their own
  // entries.
  if (!l->tiles && !allocate_world(*l)) return;
  l->requested = 1;
  l->worldSet = 1;
  // The direction survives calls with an unchanged x; WsShadowOnVramWrite uses it to choose the
  // page of a tile written ahead of the camera.
  if (x != l->worldX) l->worldXDir = x > l->worldX ? 1 : -1;
  // Also sets the scroll position, so a differing WsShadowSetScroll has to come after this call.
  l->worldX = l->scrollX = x;
  l->worldY = l->scrollY = y;
}

void WsShadowSetScroll(int slot, int x, int y) {
  if (WsShadowLayer* l = slot_of(slot)) {
    l->scrollX = x;
    l->scrollY = y;
  }
}

// Needs no world buffers and allocates none. The fold setting lasts until WsShadowReset, but the
// request must be renewed each frame.
void WsShadowSetPeriodicFold(int slot) {
  if (WsShadowLayer* l = slot_of(slot)) {
    l->requested = 1;
    l->periodicFold = 1;
  }
}

void WsShadowSetBlankTile(int slot, unsigned tile) {
  // Stored plus one so that entry 0 can be a blank tile as well; any value from 0x10000 up
  // switches the substitution off.
  if (WsShadowLayer* l = slot_of(slot)) l->blankTile = tile < 0x10000 ? tile + 1 : 0;
}

void WsShadowSetRetainHistory(int slot, bool on) {
  if (WsShadowLayer* l = slot_of(slot)) l->retainHistory = on ? 1 : 0;
}

void WsShadowSetCaptureCols(int slot, int cols) {
  if (WsShadowLayer* l = slot_of(slot)) l->captureCols = cols;
}

static int clamp_to(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

void WsShadowSetWestKeep(int slot, int cols) {
  if (WsShadowLayer* l = slot_of(slot)) l->westKeep = clamp_to(cols, 0, 32);
}

void WsShadowSetEastKeep(int slot, int cols) {
  if (WsShadowLayer* l = slot_of(slot)) l->eastKeep = clamp_to(cols, 0, 32);
}

// With 0 frames WsShadowOnVramWrite also stops recording stamps, so turning protection on later
// does not cover writes made in between.
void WsShadowSetRespectGameWrites(int slot, int frames) {
  if (WsShadowLayer* l = slot_of(slot)) l->respectGameWrites = clamp_to(frames, 0, 250);
}

void WsShadowSetRejectEastEcho(int slot, bool on) {
  if (WsShadowLayer* l = slot_of(slot)) l->rejectEastEcho = on ? 1 : 0;
}

// Forgets tiles and frame history but keeps the buffers and the settings, such as the blank tile
// and retain-history. Clearing lastRetain makes the next retained frame start from a wiped map.
void WsShadowReset() {
  for (WsShadowLayer& l : s_layers) {
    if (l.tiles) clear_world_bits(l);
    l.requested = l.active = l.periodicFold = l.worldSet = 0;
    l.haveLast = l.lastRetain = l.prevValid = 0;
    l.prevCols = l.prevRows = 0;
    memset(l.foldCache, 0, sizeof l.foldCache);
  }
}

// ---------------------------------------------------------------------------------------------
// Learning tiles

bool WsShadowWatchesVram() {
  for (const WsShadowLayer& l : s_layers)
    if (l.active && l.tiles) return true;
  return false;
}

void WsShadowOnVramWrite(unsigned address, uint16_t value) {
  for (WsShadowLayer& l : s_layers) {
    if (!l.active || !l.tiles) continue;
    // The 16-bit wrap turns an address below the base into a large offset, so the size tests below
    // reject both sides.
    const unsigned d = (address - l.tilemapBase) & 0xFFFF;
    const int s = shift_of(l);
    const int page = l.worldX >> (s + 5);  // the camera's 32-tile page
    int column, map_row;
    if (!l.wide) {
      if (d >= 1024) continue;
      column = static_cast<int>(d & 31) + 32 * page;
      map_row = static_cast<int>(d >> 5);
    } else {
      if (d >= 2048) continue;
      map_row = static_cast<int>((d >> 5) & 31);
      // The half the camera's page maps to, or the neighbouring page it is moving towards.
      const int half = (d >> 10) & 1;
      // With the camera on page 3, a write to half 1 belongs to page 3. One to half 0 goes to page
      // 4, or to page 2 when the camera last moved west.
      const int e = (page & 1) == half ? page : l.worldXDir < 0 ? page - 1 : page + 1;
      column = static_cast<int>(d & 31) + 32 * e;
    }
    const int t = l.worldY >> s;
    // Picks the one row among the 32 from the camera's top row down that maps to this tilemap row.
    // For t = 40 and map row 3, (3 - 40) & 31 = 27 gives row 67, and 67 mod 32 is 3.
    const int row = t + ((map_row - t) & 31);
    if (!in_world(column, row)) continue;
    store_tile(l, column, row, value);
    if (l.respectGameWrites) {
      const int i = world_index(column, row);
      l.stamps[i] = ppu_frame_counter();
      bit_set(l.writtenBits, i, true);
    }
  }
}

// Call once per frame after the settings calls, since it consumes their requests; a second call
// without new ones would deactivate the layers.
void WsShadowFrame(const Ppu* ppu) {
  for (int slot = 0; slot < 2; slot++) frame_slot(s_layers[slot], slot, ppu);
}

// ---------------------------------------------------------------------------------------------
// Lookups

bool WsShadowLayerActive(int slot) {
  const WsShadowLayer* l = slot_of(slot);
  return l && l->active && (l->periodicFold || l->tiles);
}

uint16_t WsShadowTile(int slot, int x, unsigned line_plus_vofs, unsigned hofs, unsigned address,
                      uint16_t entry) {
  WsShadowLayer* l = slot_of(slot);
  if (!l || !l->active) return entry;
  const int s = shift_of(*l);
  const int width = 1 << s;
  // Tiles wholly on the screen keep the entry from VRAM. One that straddles the right edge counts
  // as margin: from x = 249 with 8-pixel tiles, from 241 with 16-pixel ones.
  if (l->tileShift == 0 ? !(x < 0 || x >= 249) : !(x < 0 || x + width > 256)) return entry;
  uint64_t* stats = s_marginStats[slot];
  const bool west = x < 0;

  const int64_t wx = static_cast<int64_t>(x) + l->worldX;
  // Undoes the vertical scroll modulo 1024 to get the screen line, then adds the world position,
  // or just the fine scroll where rows are viewport rows. With 8-pixel tiles, scrollY 1020 and an
  // input of 1030, retained mode gets 10 + 4 = 14, which is row 1.
  const int64_t wy = ((static_cast<int64_t>(line_plus_vofs) - l->scrollY) & 0x3FF) +
                     (l->retainHistory ? (l->scrollY & (width - 1)) : l->worldY);
  if (l->tiles && wx >= 0 && wy >= 0) {
    const int64_t col = wx >> s, row = wy >> s;
    if (in_world(col, row)) {
      const int i = world_index(static_cast<int>(col), static_cast<int>(row));
      if (bit_get(l->validBits, i)) {
        stats[west ? kWsWestHits : kWsEastHits]++;
        return l->tiles[i];
      }
    }
    // The lookup goes on after a miss, so one call can count here and again as a fold, blank or
    // pass-through.
    stats[west ? kWsWestMisses : kWsEastMisses]++;
  }

  auto miss = [&]() -> uint16_t {
    if (l->blankTile) {
      stats[west ? kWsWestBlanks : kWsEastBlanks]++;
      return static_cast<uint16_t>(l->blankTile - 1);
    }
    stats[west ? kWsWestPassThroughs : kWsEastPassThroughs]++;
    return entry;
  };
  if (!l->periodicFold || !l->foldVram) return miss();
  const unsigned d = (address - l->tilemapBase) & 0xFFFF;
  if (d >= 2048) return miss();
  const int m = static_cast<int>((hofs >> s) & 63);
  const int map_row = static_cast<int>((d >> 5) & 31);
  const int period = fold_period(*l, map_row, m);
  if (!period) return miss();
  const int column = static_cast<int>((d & 31) + ((d & 0x400) ? 32 : 0));
  // Distance in columns from the screen's left column, modulo 64: the column just west of it gives
  // 63. Below 32 it lies in the span the period was measured on, and the VRAM entry is kept.
  const int u = (column - m) & 63;
  if (!(u & 32)) return entry;
  stats[west ? kWsWestFolds : kWsEastFolds]++;
  // The periods divide 64, so the wrap keeps the phase: with period 8, distance 63 reads column m
  // + 7, just what would precede column m.
  return l->foldVram[fold_column_address(*l, map_row, (m + u % period) & 63)];
}

// ---------------------------------------------------------------------------------------------
// Explicit tiles

static bool takes_explicit_tiles(const WsShadowLayer* l) {
  // A pending request is enough, so tiles can be supplied between WsShadowSetWorld and the frame
  // call that activates the layer.
  return l && l->tiles && (l->active || l->requested);
}

// Fills unknown cells and updates earlier prefills, but gives way to stored tiles. It declines in
// retained mode, where rows do not mean world rows.
void WsShadowPrefillTile(int slot, unsigned col, unsigned row, uint16_t entry) {
  WsShadowLayer* l = slot_of(slot);
  if (!takes_explicit_tiles(l) || l->retainHistory) return;
  uint64_t* stats = s_marginStats[slot];
  if (!in_world(col, row)) {
    stats[kWsPrefills]++;
    return;
  }
  const int i = world_index(static_cast<int>(col), static_cast<int>(row));
  if (bit_get(l->validBits, i)) {
    if (l->tiles[i] == entry || !bit_get(l->prefillBits, i)) return;  // the same, or the game's
    l->tiles[i] = entry;
    stats[kWsPrefillReplacements]++;
    return;
  }
  l->tiles[i] = entry;
  bit_set(l->validBits, i, true);
  bit_set(l->prefillBits, i, true);
  stats[kWsPrefills]++;
}

void WsShadowForceTile(int slot, unsigned col, unsigned row, uint16_t entry) {
  WsShadowLayer* l = slot_of(slot);
  if (!takes_explicit_tiles(l) || l->retainHistory || !in_world(col, row)) return;
  const int i = world_index(static_cast<int>(col), static_cast<int>(row));
  if (l->respectGameWrites && bit_get(l->writtenBits, i)) {
    // Unsigned subtraction stays right when the counter wraps: a stamp of 0xFFFFFFFE seen at frame
    // 3 has age 5. Age 0, a write in the same frame, is protected too.
    const uint32_t age = ppu_frame_counter() - l->stamps[i];
    if (age <= static_cast<uint32_t>(l->respectGameWrites)) return;  // the game's tile stays
  }
  store_tile(*l, static_cast<int>(col), static_cast<int>(row), entry);
}

static bool west_viewport_cell(const WsShadowLayer* l, unsigned col, unsigned row) {
  // The two calls below address the retained band: world columns west of the camera, combined with
  // viewport rows 0 to 15 or 0 to 28 depending on the tile size.
  if (!takes_explicit_tiles(l) || !l->retainHistory) return false;
  const int s = shift_of(*l);
  const int64_t limit = static_cast<int64_t>(l->worldX >> s);
  return static_cast<int64_t>(col) < limit && col < static_cast<unsigned>(kWsShadowColumns) &&
         row < (s == 4 ? 16u : 29u);
}

void WsShadowForceWestViewportTile(int slot, unsigned col, unsigned row, uint16_t entry) {
  WsShadowLayer* l = slot_of(slot);
  if (!west_viewport_cell(l, col, row)) return;
  store_tile(*l, static_cast<int>(col), static_cast<int>(row), entry);
}

void WsShadowPrefillWestViewportTile(int slot, unsigned col, unsigned row, uint16_t entry) {
  WsShadowLayer* l = slot_of(slot);
  if (!west_viewport_cell(l, col, row)) return;
  // The only difference from the forcing call: a cell that already holds a tile is kept. What is
  // stored here is not marked as prefill.
  if (bit_get(l->validBits, world_index(static_cast<int>(col), static_cast<int>(row)))) return;
  store_tile(*l, static_cast<int>(col), static_cast<int>(row), entry);
}

// The written bit and stamp remain, so a recent game write still holds off WsShadowForceTile.
void WsShadowInvalidateTile(int slot, unsigned col, unsigned row) {
  WsShadowLayer* l = slot_of(slot);
  if (!l || !l->tiles || !in_world(col, row)) return;
  bit_set(l->validBits, world_index(static_cast<int>(col), static_cast<int>(row)), false);
}

bool WsShadowLookupWorldTile(int slot, unsigned col, unsigned row, uint16_t* entry) {
  return WsShadowDebugCell(slot, col, row, entry) != 0;
}

// Returns 0 for an unknown cell and leaves entry untouched, 1 for a stored tile, 2 for a prefilled
// one. A null entry pointer is accepted.
int WsShadowDebugCell(int slot, unsigned col, unsigned row, uint16_t* entry) {
  const WsShadowLayer* l = slot_of(slot);
  if (!l || !l->tiles || !in_world(col, row)) return 0;
  const int i = world_index(static_cast<int>(col), static_cast<int>(row));
  if (!bit_get(l->validBits, i)) return 0;
  if (entry) *entry = l->tiles[i];
  return bit_get(l->prefillBits, i) ? 2 : 1;
}

void WsShadowGetMarginStats(int slot, uint64_t out[kWsCounterCount]) {
  for (int k = 0; k < kWsCounterCount; k++) out[k] = slot_of(slot) ? s_marginStats[slot][k] : 0;
}

int WsShadowWorldX(int slot) { return slot_of(slot) ? s_layers[slot].worldX : 0; }
int WsShadowWorldY(int slot) { return slot_of(slot) ? s_layers[slot].worldY : 0; }
int WsShadowScrollX(int slot) { return slot_of(slot) ? s_layers[slot].scrollX : 0; }
int WsShadowScrollY(int slot) { return slot_of(slot) ? s_layers[slot].scrollY : 0; }

int WsShadowPresentWorldY(int slot) {
  const WsShadowLayer* l = slot_of(slot);
  if (!l) return 0;
  return l->retainHistory ? l->scrollY : l->worldY;
}

void WsShadowExtendEdges() {}
void WsShadowExtendSolidEdges() {}
void WsShadowContinueSeam() {}

// Scores how well the live viewport matches the previous one when live row r is laid over previous
// row r + dy, over the world columns both contain. Returns -1 when there is too little to judge,
// which callers must keep apart from a score of 0.
int ScoreLiveViewportDy(const uint16_t* prev_entries, const uint8_t* prev_non_blank,
                        int prev_cols, int prev_rows, int prev_world_tile_x,
                        const uint16_t* live_entries, const uint8_t* live_non_blank,
                        int live_cols, int live_rows, int live_world_tile_x, int dy, int* count) {
  if (count) *count = 0;
  if (prev_rows <= 0 || live_cols == 0 || prev_cols <= 0) return -1;
  const int from = prev_world_tile_x > live_world_tile_x ? prev_world_tile_x : live_world_tile_x;
  const int to = (prev_world_tile_x + prev_cols < live_world_tile_x + live_cols)
                     ? prev_world_tile_x + prev_cols
                     : live_world_tile_x + live_cols;
  // Fewer than four shared columns could match by chance.
  if (to - from < 4) return -1;
  int score = 0, counted = 0;
  for (int wc = from; wc < to; wc++) {
    const int pc = wc - prev_world_tile_x, lc = wc - live_world_tile_x;
    if (pc >= kLive || lc >= kLive) continue;
    for (int k = dy; k < dy + live_rows; k++) {
      if (k < 0 || k >= prev_rows || k >= kLive) continue;
      const int lr = k - dy;
      if (lr >= kLive) continue;
      const bool prev_solid = prev_non_blank[k * kLive + pc];
      const bool live_solid = live_non_blank[lr * kLive + lc];
      // Identical entries earn 2 and two different solid tiles 1, while a cell solid on one side
      // only is just counted. Twelve identical, three different and five one-sided cells score 27
      // with a count of 20.
      if (prev_solid) {
        counted++;
        if (live_solid)
          score += prev_entries[k * kLive + pc] == live_entries[lr * kLive + lc] ? 2 : 1;
      } else if (live_solid) {
        counted++;
      }
    }
  }
  if (count) *count = counted;
  // The score is a sum and not an average, so a larger overlap can score higher; below 16 counted
  // cells it is not used at all.
  return counted < 16 ? -1 : score;
}
