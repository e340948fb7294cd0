// The Super FX's enhancement tools at the device API: the widescreen re-run and its wide frame,
// the presentation and snapshot replays, PC hooks and the peeks. Every test builds its own
// record and destroys it, so the sanitizer build sees each path from create to destroy.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "snes/coprocessors/superfx.h"
#include "support/gsu_asm.h"

namespace {

constexpr uint16_t kShift = 0x0100, kEdge = 0x0102;

struct Chip {
  std::vector<uint8_t> rom = std::vector<uint8_t>(0x20000);
  std::vector<uint8_t> ram = std::vector<uint8_t>(0x10000);
  SuperFx* s;
  Chip() : s(superfx_create(rom.data(), uint32_t(rom.size()), ram.data(), uint32_t(ram.size()))) {}
  ~Chip() { superfx_destroy(s); }
  Chip(const Chip&) = delete;
  Chip& operator=(const Chip&) = delete;
  void load(const std::vector<uint8_t>& code, uint16_t pc) {
    std::copy(code.begin(), code.end(), rom.begin() + (pc & 0x7FFF));
  }
  void start_at(uint16_t pc) {
    superfx_cpu_write_io(s, 0x301E, pc & 0xFF);
    superfx_cpu_write_io(s, 0x301F, pc >> 8);
  }
  void word(uint16_t at, uint16_t v) {
    ram[at] = v & 0xFF;
    ram[at + 1] = v >> 8;
  }
  void run(uint64_t clocks) { superfx_sync(s, s->sync_clock + clocks); }
};

// A job that plots one row: from x = shift word to x = edge word inclusive, at y 3, colour 5 in
// 4bpp. R1 := shift, R12 := edge - shift + 1, loop PLOT.
std::vector<uint8_t> line_job() {
  GsuAsm a;
  a.iwt(0, 0x01).cmode()  // POR: plot transparent (bit 0)
      .ibt(0, 5).color()
      .lm(1, kShift)
      .lm(3, kEdge)
      .from(3).to(12).sub(1)  // R12 = edge - shift
      .inc(12)
      .ibt(2, 3);
  a.iwt(13, uint16_t(0x8000 + a.here() + 3));  // the PLOT right after this IWT
  return a.plot().loop().nop().stop().nop().bytes;
}

TEST(SuperFxWidescreen, ConfigurationClampsAndKeepsBuffers) {
  Chip c;
  superfx_set_widescreen(c.s, 32, 0, 0x8000, kShift, kEdge, 100);
  EXPECT_EQ(c.s->extra_columns, 0) << "outside mode 1 only the extra columns are cleared";
  EXPECT_EQ(c.s->back_index, nullptr);
  superfx_set_enhancement_mode(c.s, 7);
  EXPECT_EQ(superfx_get_enhancement_mode(c.s), 0u);
  superfx_set_enhancement_mode(c.s, 1);
  superfx_set_widescreen(c.s, 300, 0, 0x8000, kShift, kEdge, 200);
  EXPECT_EQ(c.s->extra_columns, 288);
  EXPECT_EQ(c.s->wide_height, 192);
  ASSERT_NE(c.s->back_index, nullptr);
  uint8_t* back = c.s->back_index;
  superfx_set_widescreen(c.s, 0, 0, 0x8000, kShift, kEdge, 100);
  EXPECT_EQ(c.s->extra_columns, 0);
  EXPECT_EQ(c.s->back_index, back) << "0 columns stop capture but keep the buffers";
  c.s->capture_armed = 1;
  superfx_set_enhancement_mode(c.s, 1);
  EXPECT_EQ(c.s->capture_armed, 1) << "setting the same mode again changes nothing";
  superfx_set_enhancement_mode(c.s, 2);
  EXPECT_EQ(c.s->capture_armed, 0);
  EXPECT_EQ(superfx_get_enhancement_mode(nullptr), 0u);
}

TEST(SuperFxWidescreen, CaptureArmsOnlyWithinBounds) {
  struct ArmCase {
    const char* name;
    uint16_t extra, shift_address, edge_address, shift, edge, pc;
    bool armed;
  };
  const ArmCase cases[] = {
      {"edge 223 with 288 columns is 800 wide", 288, kShift, kEdge, 0, 223, 0x8000, true},
      {"edge 224 is 801 wide", 288, kShift, kEdge, 0, 224, 0x8000, false},
      {"edge below shift", 16, kShift, kEdge, 20, 10, 0x8000, false},
      {"another job PC", 16, kShift, kEdge, 0, 100, 0x8100, false},
      {"edge word's high byte outside RAM", 16, kShift, 0xFFFF, 0, 100, 0x8000, false},
      {"shift word at the last word of RAM", 16, 0xFFFE, kEdge, 0, 100, 0x8000, true},
  };
  for (const ArmCase& k : cases) {
    SCOPED_TRACE(k.name);
    Chip c;
    superfx_set_enhancement_mode(c.s, 1);
    superfx_set_widescreen(c.s, k.extra, 0, 0x8000, k.shift_address, k.edge_address, 128);
    c.word(k.shift_address, k.shift);
    if (k.edge_address < 0xFFFF) c.word(k.edge_address, k.edge);
    c.start_at(k.pc);
    EXPECT_EQ(c.s->capture_armed, k.armed ? 1 : 0);
    if (k.armed) {
      EXPECT_EQ(c.s->wide_width, k.edge + 1 + 2 * k.extra);
      EXPECT_EQ(c.s->snapshot->hooks, nullptr);
      EXPECT_EQ(c.s->snapshot->back_index, nullptr) << "the snapshot owns nothing";
      EXPECT_EQ(c.s->snapshot->presentation, nullptr);
    }
  }
}

TEST(SuperFxWidescreen, ReRunFillsTheWideFrame) {
  Chip c;
  c.load(line_job(), 0x8000);
  c.s->scmr = 0x01;  // 4bpp, 128 lines
  const uint16_t extra = 4, edge = 15;
  superfx_set_enhancement_mode(c.s, 1);
  superfx_set_widescreen(c.s, extra, 0, 0x8000, kShift, kEdge, 8);
  c.word(kShift, 0);
  c.word(kEdge, edge);
  // The native picture at the job start: colour 9 at (2, 3), still in the primary pixel cache.
  c.s->colr = 9;
  c.s->r[1].value = 2;
  c.s->r[2].value = 3;
  superfx_instruction(c.s, 0x4C);
  c.s->colr = 0;
  c.start_at(0x8000);
  ASSERT_EQ(c.s->capture_armed, 1);
  c.run(20000);
  ASSERT_EQ(superfx_is_running(c.s), 0);
  EXPECT_EQ(c.s->last_render_ok, 1);
  const uint16_t width = edge + 1 + 2 * extra;
  ASSERT_EQ(c.s->wide_width, width);
  // The re-run's bounds were shift + extra = 4 and edge + 2 × extra = 23: it plotted columns 4 to
  // 23 of row 3 in wide coordinates; the native picture sits at columns extra .. extra + edge.
  for (int x = 0; x < width; x++) {
    SCOPED_TRACE(x);
    const bool plotted = x >= 4 && x <= 23;
    EXPECT_EQ(c.s->back_index[3 * width + x], plotted ? 5 : 0);
    EXPECT_EQ(c.s->back_mask[3 * width + x], plotted ? 1 : 0);
  }
  EXPECT_EQ(c.s->back_index[2 * width + 2 + extra], 0);
  superfx_latch_widescreen_frame(c.s);
  const uint8_t* index = nullptr;
  const uint8_t* mask = nullptr;
  uint16_t w = 0;
  uint8_t h = 0;
  ASSERT_EQ(superfx_get_widescreen_frame(c.s, &index, &mask, &w, &h), 1);
  EXPECT_EQ(w, width);
  EXPECT_EQ(h, 8);
  EXPECT_EQ(c.ram[kEdge], edge) << "the live RAM keeps its own bound words";
  // Changing the extra columns drops the front frame until the next latch.
  superfx_set_widescreen(c.s, 8, 0, 0x8000, kShift, kEdge, 8);
  EXPECT_EQ(superfx_get_widescreen_frame(c.s, nullptr, nullptr, nullptr, nullptr), 0);
}

TEST(SuperFxWidescreen, NativeColumnsComeFromTheJobStart) {
  Chip c;
  // A job that plots nothing inside the frame: the native pixel (2, 3) from before the job start
  // (flushed from the pixel caches) lands at column 2 + extra; the mask stays clear.
  c.load(GsuAsm().stop().nop().bytes, 0x8000);
  c.s->scmr = 0x01;
  superfx_set_enhancement_mode(c.s, 1);
  superfx_set_widescreen(c.s, 4, 0, 0x8000, kShift, kEdge, 8);
  c.word(kEdge, 15);
  c.s->colr = 9;
  c.s->r[1].value = 2;
  c.s->r[2].value = 3;
  superfx_instruction(c.s, 0x4C);
  c.start_at(0x8000);
  c.run(2000);
  ASSERT_EQ(c.s->last_render_ok, 1);
  const int width = 16 + 8;
  EXPECT_EQ(c.s->back_index[3 * width + 2 + 4], 9);
  EXPECT_EQ(c.s->back_mask[3 * width + 2 + 4], 0);
  EXPECT_EQ(c.ram[6], 0) << "the live pixel is still in its cache";
  EXPECT_NE(c.s->pixel_cache[0].pending, 0);
}

TEST(SuperFxWidescreen, WidePlotDitherAndBounds) {
  Chip c;
  superfx_set_enhancement_mode(c.s, 1);
  superfx_set_widescreen(c.s, 5, 0, 0x8000, kShift, kEdge, 4);
  ASSERT_NE(c.s->back_index, nullptr);
  c.s->wide_width = 20;
  c.s->plot_redirect = 1;
  c.s->scmr = 0x01;
  c.s->por = 0x02;
  c.s->colr = 0x3C;
  for (uint16_t x = 5; x < 7; x++) {
    c.s->r[1].value = x;
    c.s->r[2].value = 0;
    superfx_wide_plot(c.s);
  }
  EXPECT_EQ(c.s->back_index[5], 0x0C) << "x - extra = 0: even";
  EXPECT_EQ(c.s->back_index[6], 0x03);
  c.s->r[1].value = 20;  // outside: only R1 moves
  superfx_wide_plot(c.s);
  EXPECT_EQ(c.s->r[1].value, 21);
  c.s->r[1].value = 6;
  c.s->dst_reg = 3;
  superfx_wide_rpix(c.s);
  EXPECT_EQ(c.s->r[3].value, 0x03);
  c.s->plot_redirect = 0;
}

std::vector<uint32_t> g_calls;
void hook_a(SuperFx*, uint32_t address, void*) { g_calls.push_back(0xA000000 | address); }
void hook_b(SuperFx*, uint32_t address, void*) { g_calls.push_back(0xB000000 | address); }
void hook_redirect(SuperFx* s, uint32_t, void* user) {
  superfx_hook_redirect(s, static_cast<uint16_t>(reinterpret_cast<uintptr_t>(user)));
}

TEST(SuperFxHooks, TableOrderRemovalAndRedirect) {
  Chip c;
  EXPECT_EQ(superfx_set_pc_hook(nullptr, 0, hook_a, nullptr), 0);
  EXPECT_EQ(superfx_set_pc_hook(c.s, 0x018001, nullptr, nullptr), 1) << "removing nothing";
  for (uint32_t a = 0; a < 9; a++) ASSERT_EQ(superfx_set_pc_hook(c.s, 0x1000 + a, hook_a, nullptr), 1);
  EXPECT_EQ(c.s->hook_capacity, 16) << "8, then doubled";
  ASSERT_EQ(superfx_set_pc_hook(c.s, 0x1002, nullptr, nullptr), 1);
  EXPECT_EQ(c.s->hook_count, 8);
  EXPECT_EQ(c.s->hooks[2].address, 0x1008u) << "the last entry moved into the hole";
  superfx_clear_pc_hooks(c.s);

  // INC R0 ×3 at $8000; hooks on $8001 (two on one address: only the first runs) and a redirect
  // at $8002 to $8010 (INC R1, STOP): the hooked INC R0 at $8002 never runs.
  c.load(GsuAsm().inc(0).inc(0).inc(0).stop().nop().bytes, 0x8000);
  c.load(GsuAsm().inc(1).stop().nop().bytes, 0x8010);
  superfx_set_pc_hook(c.s, 0xFF008001, hook_a, nullptr);  // masked to 24 bits
  superfx_set_pc_hook(c.s, 0x008002, hook_redirect, reinterpret_cast<void*>(uintptr_t(0x8010)));
  // A second entry at $8001 placed by hand (the setter would replace the first).
  superfx_set_pc_hook(c.s, 0x008003, hook_b, nullptr);
  c.s->hooks[2].address = 0x008001;
  g_calls.clear();
  c.start_at(0x8000);
  c.run(1000);
  ASSERT_EQ(superfx_is_running(c.s), 0);
  EXPECT_EQ(g_calls, std::vector<uint32_t>{0xA008001});
  EXPECT_EQ(c.s->r[0].value, 2) << "the INC at $8002 was discarded";
  EXPECT_EQ(c.s->r[1].value, 1);
}

struct ReplayLog {
  int starts = 0, finishes = 0;
  SuperFxPresentationReplay* last = nullptr;
  bool accept = true;
};
int replay_start(void* user, SuperFx*, uint8_t* ram) {
  ReplayLog* log = static_cast<ReplayLog*>(user);
  log->starts++;
  ram[0x10] = 40;  // the replay plays with its own copy
  return log->accept;
}
void replay_finish(void* user, SuperFxPresentationReplay* replay) {
  ReplayLog* log = static_cast<ReplayLog*>(user);
  log->finishes++;
  log->last = replay;
}

// R0 := word at $10; R0 += 1; store at $12; STOP.
std::vector<uint8_t> add_job() { return GsuAsm().lm(0, 0x10).inc(0).sm(0, 0x12).stop().nop().bytes; }

TEST(SuperFxReplay, PresentationReplayRunsAfterTheLiveStop) {
  Chip c;
  c.load(add_job(), 0x8000);
  ReplayLog log;
  EXPECT_EQ(superfx_set_presentation_replay(c.s, 0, 0x8000, replay_start, replay_finish, &log), 0) << "mode 0";
  superfx_set_enhancement_mode(c.s, 2);
  ASSERT_EQ(superfx_set_presentation_replay(c.s, 0, 0x8000, replay_start, replay_finish, &log), 1);
  c.word(0x10, 7);
  c.start_at(0x8000);
  EXPECT_EQ(log.starts, 1);
  EXPECT_EQ(c.s->presentation->accepted, 1);
  EXPECT_EQ(c.s->presentation->sfx.presentation, nullptr) << "the copy cannot reach the live record";
  EXPECT_EQ(c.s->presentation->sfx.hooks, nullptr);
  c.run(3000);
  EXPECT_EQ(log.finishes, 1);
  ASSERT_EQ(log.last, c.s->presentation);
  EXPECT_EQ(c.ram[0x12], 8) << "live";
  EXPECT_EQ(log.last->ram[0x12], 41) << "replayed on the copy the start callback changed";
  EXPECT_EQ(c.s->presentation->finished, 0);
  // Refused by the start callback: no finish.
  log.accept = false;
  c.start_at(0x8000);
  c.run(3000);
  EXPECT_EQ(log.finishes, 1);
}

TEST(SuperFxReplay, SnapshotReplayRefusalsAndRun) {
  Chip c;
  c.load(add_job(), 0x8000);
  std::vector<uint8_t> ram(c.ram.size());
  ram[0x10] = 3;
  SuperFx out;
  c.start_at(0x8000);
  EXPECT_EQ(superfx_replay_snapshot(c.s, ram.data(), &out), 0) << "mode 0";
  superfx_set_enhancement_mode(c.s, 2);
  EXPECT_EQ(superfx_replay_snapshot(c.s, c.ram.data(), &out), 0) << "the source's own RAM";
  EXPECT_EQ(superfx_replay_snapshot(c.s, ram.data(), c.s), 0) << "output is the source";
  EXPECT_EQ(superfx_replay_snapshot(nullptr, ram.data(), &out), 0);
  EXPECT_EQ(superfx_replay_snapshot_with_hooks(c.s, ram.data(), &out, nullptr, 1), 0);
  SuperFxHook bad = {0x8001, nullptr, nullptr};
  EXPECT_EQ(superfx_replay_snapshot_with_hooks(c.s, ram.data(), &out, &bad, 1), 0);
  superfx_set_pc_hook(c.s, 0x8003, hook_a, nullptr);  // the live table is not the output's
  ASSERT_EQ(superfx_replay_snapshot(c.s, ram.data(), &out), 1);
  EXPECT_EQ(ram[0x12], 4);
  EXPECT_EQ(c.ram[0x12], 0) << "the live job has not run";
  EXPECT_EQ(out.hooks, nullptr);
  EXPECT_EQ(superfx_is_running(c.s), 1);

  g_calls.clear();
  SuperFxHook hook = {0xFF008004, hook_b, nullptr};  // the INC R0 after the 4-byte LM
  ASSERT_EQ(superfx_replay_snapshot_with_hooks(c.s, ram.data(), &out, &hook, 1), 1);
  EXPECT_EQ(g_calls, std::vector<uint32_t>{0xB008004});
  EXPECT_EQ(out.hooks, nullptr);
  EXPECT_EQ(out.hook_count, 0);
}

TEST(SuperFxPeeks, RegistersAndBufferedRam) {
  Chip c;
  superfx_set_reg(c.s, 16 + 3, 0x1234);
  EXPECT_EQ(superfx_reg(c.s, 3), 0x1234);
  EXPECT_EQ(c.s->r[3].modified, 0);
  superfx_set_reg(c.s, 14, 0x0010);
  EXPECT_EQ(c.s->rom_countdown, 6u);
  c.ram[0x0040] = 0x11;
  c.s->ram_buffer_address = 0x0040;
  c.s->ram_buffer_data = 0x22;
  c.s->ram_countdown = 3;
  EXPECT_EQ(superfx_ram_peek(c.s, 0x0040), 0x22) << "the byte still waiting in the write buffer";
  EXPECT_EQ(superfx_ram_peek(c.s, 0x0041), 0x00);
  c.s->ram_countdown = 0;
  EXPECT_EQ(superfx_ram_peek(c.s, 0x0040), 0x11);
}

}  // namespace
