// snes/coprocessors/superfx_enh.cpp
//
// Enhancement tools of the Super FX, all built on re-running a GSU job on a private copy of its
// start state: the widescreen re-run (the job replayed with widened screen bounds, its pixels
// captured into a wide frame), the presentation replay (a job replayed after the live one ended,
// its result handed to a host callback), snapshot replays, PC hooks that intercept and redirect
// instructions, and register and RAM peeks.
//
// The record owns its hook table, wide buffers, snapshot and presentation record. Every copy of a
// record made here (job-start snapshot, re-run working copy, presentation copy, replay output)
// nulls each owned pointer it does not use and never frees one, so a copy can neither reach the
// live record's presentation state nor free the live record's buffers.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "snes/coprocessors/superfx.h"

namespace {

// Upper bound on superfx_run_one calls in one replay, so a job that never clears G cannot hang the
// caller.
constexpr uint32_t kReplayGuard = 20000000;

inline uint32_t cost_m(const SuperFx* s) { return s->clsr ? 5 : 6; }

// A whole-record copy with every owned pointer of the source dropped.
void copy_detached(SuperFx* dst, const SuperFx* src) {
  *dst = *src;
  dst->hooks = nullptr;
  dst->hook_count = dst->hook_capacity = 0;
  dst->back_index = dst->back_mask = dst->front_index = dst->front_mask = nullptr;
  dst->snapshot = nullptr;
  dst->ram_snapshot = nullptr;
  dst->presentation = nullptr;
  dst->redirect_pending = 0;
}

// 0: G cleared within the guard; 1: the guard stopped it.
int run_until_stop(SuperFx* s) {
  // G is tested before each step, so a record that is already stopped runs nothing. The test after
  // the loop covers a job whose very last permitted step clears G, which still counts as finished.
  for (uint32_t steps = 0; steps < kReplayGuard; steps++) {
    if (!(s->sfr & kSfrG)) return 0;
    superfx_run_one(s);
  }
  return (s->sfr & kSfrG) ? 1 : 0;
}

// Both bytes of the word must lie in RAM. The sum is done in 32 bits so address 0xFFFF does not
// wrap: with ram_size 0x10000, 0xFFFE passes and 0xFFFF is refused.
inline bool word_inside(const SuperFx* s, uint16_t address) {
  return static_cast<uint32_t>(address) + 1 < s->ram_size;
}
// Little-endian and unchecked, like write_word; callers test word_inside first.
inline uint16_t read_word(const uint8_t* ram, uint16_t a) { return static_cast<uint16_t>(ram[a] | ram[a + 1] << 8); }
inline void write_word(uint8_t* ram, uint16_t a, uint16_t v) {
  ram[a] = v & 0xFF;
  ram[a + 1] = v >> 8;
}

// Copes with a partly allocated set, since free accepts null. Nulling back_index matters most:
// superfx_set_widescreen takes a non-null back_index to mean that the whole set exists.
void free_wide_buffers(SuperFx* s) {
  free(s->back_index);
  free(s->back_mask);
  free(s->front_index);
  free(s->front_mask);
  free(s->snapshot);
  free(s->ram_snapshot);
  s->back_index = s->back_mask = s->front_index = s->front_mask = nullptr;
  s->snapshot = nullptr;
  s->ram_snapshot = nullptr;
}

// Saves the state the re-run starts from, provided bank and R15 match the configured job. The flag
// is set last, so every refusal leaves capture_armed untouched.
void arm_capture(SuperFx* s) {
  if (!s->extra_columns || s->pbr != s->job_bank || s->r[15].value != s->job_pc) return;
  if (!s->back_index || !s->snapshot || !s->ram_snapshot || !s->ram) return;
  // A bound word outside game RAM refuses the capture.
  if (!word_inside(s, s->shift_word_address) || !word_inside(s, s->edge_word_address)) return;
  s->shift_value = read_word(s->ram, s->shift_word_address);
  s->edge_value = read_word(s->ram, s->edge_word_address);
  // The edge word holds the last column, inclusive, hence the + 1. Edge 223 with 40 extra columns
  // a side gives 223 + 1 + 80 = 304.
  const uint32_t width = s->edge_value + 1u + 2u * s->extra_columns;
  if (width > 800 || s->edge_value < s->shift_value) return;
  s->wide_width = static_cast<uint16_t>(width);
  copy_detached(s->snapshot, s);
  s->snapshot->ram = nullptr;  // the re-run binds its own working RAM
  // The live job goes on to change RAM, so its contents must be saved now, together with the
  // registers.
  memcpy(s->ram_snapshot, s->ram, s->ram_size);
  s->capture_armed = 1;
}

// Copies registers and RAM before calling start, so the host can alter the private RAM ahead of
// the replay. The callback's return value decides whether this job is accepted.
void take_presentation_snapshot(SuperFx* s) {
  SuperFxPresentationReplay* p = s->presentation;
  if (!p || !p->start || s->pbr != p->job_bank || s->r[15].value != p->job_pc || !s->ram) return;
  copy_detached(&p->sfx, s);
  // Mode 0 makes superfx_enh_job_started do nothing for the copy, so a replay cannot take
  // snapshots of its own.
  p->sfx.enhancement_mode = 0;
  p->sfx.capture_armed = p->sfx.render_pending = p->sfx.plot_redirect = 0;
  p->sfx.ram = p->ram;
  memcpy(p->ram, s->ram, s->ram_size);
  p->accepted = p->start(p->user, s, p->ram) ? 1 : 0;
  p->finished = 0;
}

// Runs the private copy to its STOP and reports to the host; finish receives null when the guard
// ended the run. The caller has already checked that s->presentation exists. Clearing finished
// first means one settlement per finished job.
void settle_presentation(SuperFx* s) {
  SuperFxPresentationReplay* p = s->presentation;
  p->finished = 0;
  const int stuck = run_until_stop(&p->sfx);
  if (p->finish) p->finish(p->user, stuck ? nullptr : p);
}

// The wide frame of the captured job; 1 when the re-run reached STOP.
int render_widescreen_frame(SuperFx* s) {
  if (s->enhancement_mode != 1 || !s->snapshot || !s->ram_snapshot || !s->back_index || !s->back_mask) return 0;
  // The re-run writes to a scratch copy, so neither live RAM nor ram_snapshot is changed.
  uint8_t* work = static_cast<uint8_t*>(malloc(s->ram_size));
  if (!work) return 0;
  memcpy(work, s->ram_snapshot, s->ram_size);

  SuperFx copy;
  copy_detached(&copy, s->snapshot);
  copy.ram = work;
  copy.plot_redirect = 1;
  copy.wide_width = s->wide_width;
  copy.extra_columns = s->extra_columns;
  copy.wide_height = s->wide_height;
  copy.shift_value = s->shift_value;
  copy.edge_value = s->edge_value;
  copy.back_index = s->back_index;  // the only owned pointers the re-run uses: it draws into them
  copy.back_mask = s->back_mask;
  // With render_pending left set, superfx_enh_after_step called on this copy would clear the very
  // buffers it is drawing into.
  copy.capture_armed = copy.render_pending = 0;

  for (int i = 0; i < copy.zero_word_count && i < 8; i++) {
    if (word_inside(&copy, copy.zero_words[i])) write_word(work, copy.zero_words[i], 0);
  }
  // Pixels still cached at the job start go into the working RAM first, or the picture read below
  // would lack them. Entry 1 goes before entry 0, so entry 0 has the last word where both cover
  // the same pixels.
  if (copy.pixel_cache[1].pending) superfx_flush_pixel(&copy, &copy.pixel_cache[1]);
  if (copy.pixel_cache[0].pending) superfx_flush_pixel(&copy, &copy.pixel_cache[0]);

  // The native picture as it stood at the job start, in the middle of the wide frame.
  const uint32_t rows = copy.wide_height;
  // Native column x lands at x + extra_columns: with width 304 and 40 extra columns, x = 0 on row
  // 2 goes to 2 * 304 + 40 = 648. back_mask is left alone here, so it marks only what the re-run
  // itself plots.
  for (uint32_t y = 0; y < rows; y++) {
    for (uint32_t x = 0; x <= copy.edge_value; x++) {
      const uint32_t at = y * copy.wide_width + x + copy.extra_columns;
      if (at < kSuperFxWideMax)
        s->back_index[at] = superfx_peek_pixel(&copy, work, static_cast<uint8_t>(x), static_cast<uint8_t>(y));
    }
  }
  // The shift moves by one margin and the edge by two: edge 223 with 40 extra columns becomes 303,
  // the last column of a 304-wide frame. Coming after the zero words, these writes win if an
  // address is in both sets.
  if (word_inside(&copy, s->shift_word_address))
    write_word(work, s->shift_word_address, static_cast<uint16_t>(copy.shift_value + copy.extra_columns));
  if (word_inside(&copy, s->edge_word_address))
    write_word(work, s->edge_word_address, static_cast<uint16_t>(copy.edge_value + 2 * copy.extra_columns));

  int ok = 1;
  if (run_until_stop(&copy)) {
    fprintf(stderr, "[superfx] widescreen replay exceeded guard\n");
    ok = 0;
  }
  free(work);
  return ok;
}

// Transparency test. POR bit 0 turns skipping off. Outside mode 3 only the low nibble counts; in
// mode 3 the whole byte counts unless POR bit 3 is set. In mode 3, COLR 0x30 is drawn with POR 0
// but skipped with POR 0x08.
inline bool plot_skipped(const SuperFx* s) {
  if (s->por & 0x01) return false;
  if ((s->scmr & 3) != 3) return (s->colr & 0x0F) == 0;
  return (s->por & 0x08) ? (s->colr & 0x0F) == 0 : s->colr == 0;
}

}  // namespace

// Must run before the job's first step, because both helpers recognise the job by comparing PBR
// and R15 with the configured start.
void superfx_enh_job_started(SuperFx* s) {
  if (s->enhancement_mode == 2) take_presentation_snapshot(s);
  if (s->enhancement_mode == 1) arm_capture(s);
}

void superfx_enh_after_step(SuperFx* s) {
  if (s->presentation && s->presentation->finished) settle_presentation(s);
  // Both back buffers are wiped first so no pixel or mask of an earlier frame survives. The result
  // goes to last_render_ok, which superfx_latch_widescreen_frame requires before it shows the
  // frame.
  if (s->render_pending) {
    s->render_pending = 0;
    if (s->back_index) memset(s->back_index, 0, kSuperFxWideMax);
    if (s->back_mask) memset(s->back_mask, 0, kSuperFxWideMax);
    s->last_render_ok = static_cast<uint8_t>(render_widescreen_frame(s));
  }
}

// Plots into the back buffer using all 16 bits of R1, so columns past 255 are reachable, while Y
// keeps only its low byte.
void superfx_wide_plot(SuperFx* s) {
  const uint16_t x = s->r[1].value;
  const uint8_t y = s->r[2].value & 0xFF;
  if (!plot_skipped(s) && x < s->wide_width && y < s->wide_height && s->back_index && s->back_mask) {
    uint8_t colour = s->colr;
    if ((s->por & 0x02) && (s->scmr & 3) != 3) {
      // Dither picks the high nibble on odd squares. Subtracting the margin keeps the pattern in
      // step with the native picture: with 40 extra columns, y = 0 and COLR 0x53, x = 40 gives 3
      // and x = 41 gives 5.
      if (((x - s->extra_columns) ^ y) & 1) colour = colour >> 4;
      colour &= 0x0F;
    }
    const uint32_t at = static_cast<uint32_t>(y) * s->wide_width + x;
    if (at < kSuperFxWideMax) {
      s->back_index[at] = colour;
      // A plotted colour 0 clears the mask, undoing an earlier pixel at the same place.
      s->back_mask[at] = colour ? 1 : 0;
    }
  }
  // R1 advances even when the pixel was transparent or out of bounds, since the job's loop depends
  // on it.
  s->r[1].value = static_cast<uint16_t>(x + 1);
  s->r[1].modified = 1;
}

// Reads back from the wide frame, which holds the seeded native picture plus the pixels plotted so
// far. Positions outside it read as 0. S is cleared because a byte value never has bit 15 set.
void superfx_wide_rpix(SuperFx* s) {
  const uint16_t x = s->r[1].value;
  const uint8_t y = s->r[2].value & 0xFF;
  uint16_t v = 0;
  const uint32_t at = static_cast<uint32_t>(y) * s->wide_width + x;
  if (x < s->wide_width && y < s->wide_height && s->back_index && at < kSuperFxWideMax) v = s->back_index[at];
  SuperFxReg& rd = s->r[s->dst_reg & 15];
  rd.value = v;
  rd.modified = 1;
  s->sfr &= ~kSfrS;
  if (v == 0)
    s->sfr |= kSfrZ;
  else
    s->sfr &= ~kSfrZ;
}

// Returns 1 only when the callback asked for a redirect; otherwise 0, even if a hook ran. The
// first entry with a matching address is the only one called.
int superfx_enh_hook_check(SuperFx* s) {
  for (uint32_t i = 0; i < s->hook_count; i++) {
    if (s->hooks[i].address != s->current_address) continue;
    s->redirect_pending = 0;
    const SuperFxHook hook = s->hooks[i];  // the callback may change the table
    hook.callback(s, s->current_address, hook.user);
    if (!s->redirect_pending) return 0;
    s->redirect_pending = 0;
    const uint16_t pc = s->redirect_pc;
    // Restarts the fetch at the target within the current PBR: bank 1 and pc 0x8000 give address
    // 0x018000 and R15 0x8001. The modified flag is cleared so this R15 write does not pass for a
    // jump by the job.
    s->current_address = static_cast<uint32_t>(s->pbr) << 16 | pc;
    s->prefetch = superfx_read_opcode(s, pc);
    s->r[15].value = static_cast<uint16_t>(pc + 1);
    s->r[15].modified = 0;
    return 1;
  }
  return 0;
}

// Values of 3 and above become 0. Setting the current mode again changes nothing, but a real
// change drops the widescreen settings and any accepted presentation job, so those must be
// configured afterwards. Allocated buffers stay for reuse.
void superfx_set_enhancement_mode(SuperFx* s, uint32_t mode) {
  if (!s) return;
  if (mode >= 3) mode = 0;
  if (mode == s->enhancement_mode) return;
  s->enhancement_mode = mode;
  if (s->presentation) s->presentation->accepted = s->presentation->finished = 0;
  s->zero_word_count = 0;
  s->wide_width = 0;
  s->extra_columns = 0;
  s->wide_height = 0;
  s->capture_armed = s->render_pending = s->plot_redirect = s->front_valid = s->last_render_ok = 0;
}

uint32_t superfx_get_enhancement_mode(const SuperFx* s) { return s ? s->enhancement_mode : 0; }

void superfx_set_widescreen(SuperFx* s, uint16_t extra_columns, uint8_t job_bank, uint16_t job_pc,
                            uint16_t shift_word_address, uint16_t edge_word_address, uint8_t height) {
  if (!s) return;
  if (s->enhancement_mode != 1) {
    s->extra_columns = 0;
    return;
  }
  if (height > 192) height = 192;
  // With edge 223 this maximum gives 224 + 576 = 800 columns, exactly the widest frame arm_capture
  // admits.
  if (extra_columns > 288) extra_columns = 288;
  s->job_pc = job_pc;
  s->shift_word_address = shift_word_address;
  s->job_bank = job_bank;
  s->edge_word_address = edge_word_address;
  s->wide_height = height;
  if (extra_columns == 0) {
    s->extra_columns = 0;
    s->last_render_ok = s->capture_armed = s->render_pending = s->plot_redirect = s->front_valid = 0;
    return;
  }
  // A frame drawn with another margin has a different row length, so it can no longer be shown
  // with the new settings.
  if (extra_columns != s->extra_columns) s->front_valid = s->last_render_ok = 0;
  s->extra_columns = extra_columns;
  if (s->back_index) return;
  s->back_index = static_cast<uint8_t*>(calloc(1, kSuperFxWideMax));
  s->back_mask = static_cast<uint8_t*>(calloc(1, kSuperFxWideMax));
  s->front_index = static_cast<uint8_t*>(calloc(1, kSuperFxWideMax));
  s->front_mask = static_cast<uint8_t*>(calloc(1, kSuperFxWideMax));
  s->snapshot = static_cast<SuperFx*>(calloc(1, sizeof(SuperFx)));
  // At least one byte is requested because malloc(0) may return null, which would look like a
  // failed allocation.
  s->ram_snapshot = static_cast<uint8_t*>(malloc(s->ram_size ? s->ram_size : 1));
  // All or nothing: a failure releases the whole set and turns widening off, and a later call can
  // try again.
  if (!s->back_index || !s->back_mask || !s->front_index || !s->front_mask || !s->snapshot || !s->ram_snapshot) {
    free_wide_buffers(s);
    s->extra_columns = 0;
  }
}

// Takes effect only in mode 1, and a mode change empties the list. Entries past the eighth are
// dropped; addresses are checked against RAM size at render time.
void superfx_set_widescreen_replay_zero_words(SuperFx* s, const uint16_t* addresses, int count) {
  if (!s) return;
  if (s->enhancement_mode != 1 || !addresses || count <= 0) {
    s->zero_word_count = 0;
    return;
  }
  const int n = count < 8 ? count : 8;
  for (int i = 0; i < n; i++) s->zero_words[i] = addresses[i];
  s->zero_word_count = static_cast<uint8_t>(n);
}

// The returned pointers still belong to the record. After the next latch they refer to the back
// buffers, which the next render overwrites.
int superfx_get_widescreen_frame(SuperFx* s, const uint8_t** index, const uint8_t** mask, uint16_t* width,
                                 uint8_t* height) {
  if (!s || s->enhancement_mode != 1 || !s->front_valid || !s->front_index || !s->front_mask) return 0;
  if (index) *index = s->front_index;
  if (mask) *mask = s->front_mask;
  if (width) *width = s->wide_width;
  if (height) *height = s->wide_height;
  return 1;
}

// Swaps index and mask together so they always describe the same frame. Clearing last_render_ok
// lets each finished render be latched once; after a failed one the previous front frame stays.
void superfx_latch_widescreen_frame(SuperFx* s) {
  if (!s || s->enhancement_mode != 1 || !s->last_render_ok) return;
  uint8_t* t = s->back_index;
  s->back_index = s->front_index;
  s->front_index = t;
  t = s->back_mask;
  s->back_mask = s->front_mask;
  s->front_mask = t;
  s->front_valid = 1;
  s->last_render_ok = 0;
}

int superfx_set_presentation_replay(SuperFx* s, uint8_t job_bank, uint16_t job_pc, SuperFxReplayStartFn start,
                                    SuperFxReplayFinishFn finish, void* user) {
  if (!s || s->enhancement_mode != 2) return 0;
  SuperFxPresentationReplay* p = s->presentation;
  if (!p) {
    p = static_cast<SuperFxPresentationReplay*>(calloc(1, sizeof(SuperFxPresentationReplay)));
    uint8_t* ram = static_cast<uint8_t*>(malloc(s->ram_size ? s->ram_size : 1));
    if (!p || !ram) {
      free(p);
      free(ram);
      return 0;
    }
    p->ram = ram;
    s->presentation = p;
  }
  // A different job or callback cancels what was in progress, so a result begun under the old
  // settings is not delivered to the new finish function.
  if (p->job_bank != job_bank || p->job_pc != job_pc || p->start != start || p->finish != finish || p->user != user)
    p->accepted = p->finished = 0;
  p->job_bank = job_bank;
  p->job_pc = job_pc;
  p->start = start;
  p->finish = finish;
  p->user = user;
  return 1;
}

// The replay must have its own record and RAM, or running it would overwrite the source. The
// caller supplies the RAM contents to start from.
static int replay_checks(const SuperFx* source, const uint8_t* ram, const SuperFx* out) {
  return source && ram && out && out != source && ram != source->ram && source->enhancement_mode == 2;
}

// Takes ownership of table. A source with G clear runs nothing and succeeds as a plain copy. When
// the guard stops the run, 0 is returned but out still holds the state reached.
static int replay_run(const SuperFx* source, uint8_t* ram, SuperFx* out, SuperFxHook* table, uint16_t count) {
  copy_detached(out, source);
  out->ram = ram;
  out->capture_armed = out->render_pending = 0;
  out->enhancement_mode = 0;
  out->plot_redirect = 0;
  out->hooks = table;
  out->hook_count = out->hook_capacity = count;
  const int stuck = (out->sfr & kSfrG) ? run_until_stop(out) : 0;
  // The table is the replay's own (a hook callback may even have grown it); the output keeps none.
  free(out->hooks);
  out->hooks = nullptr;
  out->hook_count = out->hook_capacity = 0;
  out->redirect_pending = 0;
  return stuck ? 0 : 1;
}

int superfx_replay_snapshot(const SuperFx* source, uint8_t* ram, SuperFx* out) {
  if (!replay_checks(source, ram, out)) return 0;
  return replay_run(source, ram, out, nullptr, 0);
}

int superfx_replay_snapshot_with_hooks(const SuperFx* source, uint8_t* ram, SuperFx* out, const SuperFxHook* hooks,
                                       int count) {
  if (!replay_checks(source, ram, out)) return 0;
  // The upper limit is what the 16-bit hook_count can hold.
  if (count < 0 || count > 65535 || (count && !hooks)) return 0;
  SuperFxHook* table = nullptr;
  if (count) {
    table = static_cast<SuperFxHook*>(malloc(sizeof(SuperFxHook) * static_cast<size_t>(count)));
    if (!table) return 0;
    for (int i = 0; i < count; i++) {
      // One entry without a callback refuses the whole replay, before out is touched.
      if (!hooks[i].callback) {
        free(table);
        return 0;
      }
      table[i] = hooks[i];
      table[i].address &= 0xFFFFFF;
    }
  }
  return replay_run(source, ram, out, table, static_cast<uint16_t>(count));
}

// Keeps one entry per address: a second call replaces the first, and a null callback removes it.
// Removing a hook that does not exist also counts as success.
int superfx_set_pc_hook(SuperFx* s, uint32_t address24, SuperFxHookFn callback, void* user) {
  if (!s) return 0;
  address24 &= 0xFFFFFF;
  for (uint32_t i = 0; i < s->hook_count; i++) {
    if (s->hooks[i].address != address24) continue;
    if (callback) {
      s->hooks[i].callback = callback;
      s->hooks[i].user = user;
    } else {
      // The last entry fills the gap. Order is lost, which is harmless while addresses are unique.
      s->hooks[i] = s->hooks[s->hook_count - 1];
      s->hook_count--;
    }
    return 1;
  }
  if (!callback) return 1;
  if (s->hook_count == s->hook_capacity) {
    // Capacity goes 8, 16, 32 and so on up to 32768; another doubling would wrap to 0 in 16 bits.
    // If realloc fails, the old table remains in use.
    if (s->hook_capacity >= 32768) return 0;
    const uint16_t capacity = s->hook_capacity ? static_cast<uint16_t>(s->hook_capacity * 2) : 8;
    SuperFxHook* grown = static_cast<SuperFxHook*>(realloc(s->hooks, sizeof(SuperFxHook) * capacity));
    if (!grown) return 0;
    s->hooks = grown;
    s->hook_capacity = capacity;
  }
  s->hooks[s->hook_count++] = SuperFxHook{address24, callback, user};
  return 1;
}

// The table itself is kept, so hooks added later reuse its capacity.
void superfx_clear_pc_hooks(SuperFx* s) {
  if (s) s->hook_count = 0;
}

// Only records the request. It works from inside a hook callback, since superfx_enh_hook_check
// clears the flag just before calling one; the last request wins.
void superfx_hook_redirect(SuperFx* s, uint16_t pc) {
  if (!s) return;
  s->redirect_pending = 1;
  s->redirect_pc = pc;
}

uint16_t superfx_reg(const SuperFx* s, int number) { return s ? s->r[number & 15].value : 0; }

void superfx_set_reg(SuperFx* s, int number, uint16_t value) {
  if (!s) return;
  s->r[number & 15].value = value;
  // R14 is the ROM address, so writing it also starts a ROM fetch: the R flag marks it as under
  // way and the countdown sets its delay.
  if ((number & 15) == 14) {
    s->sfr |= kSfrR;
    s->rom_countdown = cost_m(s);
  }
}

uint8_t superfx_ram_peek(const SuperFx* s, uint16_t address) {
  if (!s || !s->ram) return 0;
  // A buffered write that has not reached RAM yet is returned first, so the caller sees the value
  // the job stored.
  if (s->ram_countdown != 0 && s->ram_buffer_address == address) return s->ram_buffer_data;
  // Only bit 0 of RAMBR selects the bank: RAMBR 1 and address 0x1234 give 0x11234 before the mask
  // folds it into the installed RAM.
  return s->ram[((static_cast<uint32_t>(s->rambr) << 16 & 0x10000) | address) & s->ram_mask];
}
