// The Super FX as the S-CPU sees it: the register file and job start, the cache window, ROM and
// RAM ownership, the catch-up to the master clock and the save block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "snes/coprocessors/superfx.h"
#include "support/gsu_asm.h"
#include "support/saveload_stream.h"

namespace {

struct Chip {
  std::vector<uint8_t> rom = std::vector<uint8_t>(0x20000);
  std::vector<uint8_t> ram = std::vector<uint8_t>(0x10000);
  SuperFx* s;
  Chip() : s(superfx_create(rom.data(), uint32_t(rom.size()), ram.data(), uint32_t(ram.size()))) {}
  ~Chip() { superfx_destroy(s); }
  Chip(const Chip&) = delete;
  Chip& operator=(const Chip&) = delete;
  void start_at(uint16_t pc) {
    superfx_cpu_write_io(s, 0x301E, pc & 0xFF);
    superfx_cpu_write_io(s, 0x301F, pc >> 8);
  }
};

SuperFxJob newest_job() {
  std::vector<SuperFxJob> jobs(4096);
  const int n = superfx_job_log(jobs.data(), 4096);
  return n ? jobs[size_t(n - 1)] : SuperFxJob{};
}

int logged() {
  std::vector<SuperFxJob> jobs(4096);
  return superfx_job_log(jobs.data(), 4096);
}

TEST(SuperFxInterface, CreateStartsIdle) {
  Chip c;
  EXPECT_EQ(superfx_cpu_read_io(c.s, 0x303B), 4) << "VCR";
  EXPECT_EQ(c.s->prefetch, 0x01);
  EXPECT_EQ(c.s->pixel_cache[0].offset, 0xFFFF);
  EXPECT_EQ(c.s->current_address, 0xFFFFFFFFu);
  EXPECT_EQ(superfx_is_running(c.s), 0);
  EXPECT_EQ(superfx_is_running(nullptr), 0);
  superfx_destroy(nullptr);
  superfx_sync(nullptr, 100);
}

TEST(SuperFxInterface, OnlyTheHighByteOfR15StartsAJob) {
  Chip c;
  c.rom[0x200] = 0x01;  // NOPs, then STOP at $0210
  std::memset(c.rom.data() + 0x200, 0x01, 16);
  const uint32_t head = uint32_t(logged());
  superfx_cpu_write_io(c.s, 0x301E, 0x00);
  EXPECT_EQ(superfx_is_running(c.s), 0);
  superfx_sync(c.s, 1000);  // $301E alone ran nothing
  c.s->sync_clock = 5000;
  superfx_cpu_write_io(c.s, 0x301F, 0x82);
  EXPECT_EQ(superfx_is_running(c.s), 1);
  EXPECT_EQ(newest_job().pc24, 0x008200u);
  EXPECT_EQ(newest_job().start_master, 5000u);
  EXPECT_EQ(newest_job().stop_master, 0u);
  if (head < 4096) {
    EXPECT_EQ(uint32_t(logged()), head + 1);
  }
  superfx_cpu_write_io(c.s, 0x301F, 0x02);  // again while running: another job
  EXPECT_EQ(newest_job().pc24, 0x000200u);
  superfx_sync(c.s, 5000 + 2000);
  EXPECT_EQ(superfx_is_running(c.s), 0);
  const SuperFxJob job = newest_job();
  EXPECT_GT(job.stop_master, 5000u);
  EXPECT_LE(job.stop_master, 7000u);
  EXPECT_EQ(c.s->irq_line, 1);
  EXPECT_EQ(superfx_cpu_read_io(c.s, 0x3031) & 0x80, 0x80);
  EXPECT_EQ(c.s->irq_line, 0) << "reading $3031 clears the line";
  EXPECT_EQ(superfx_cpu_read_io(c.s, 0x3031) & 0x80, 0);
}

TEST(SuperFxInterface, WritingR14StartsARomFetch) {
  for (uint16_t address : {0x301C, 0x301D}) {
    Chip c;
    superfx_cpu_write_io(c.s, address, 0x12);
    EXPECT_EQ(c.s->sfr & kSfrR, kSfrR);
    EXPECT_EQ(c.s->rom_countdown, 6u);
  }
}

TEST(SuperFxInterface, ClearingGWhileRunningResetsTheCache) {
  Chip c;
  c.s->cbr = 0x0120;
  c.s->cache_valid[5] = 1;
  c.start_at(0x8000);
  superfx_cpu_write_io(c.s, 0x3030, 0x00);
  EXPECT_EQ(superfx_is_running(c.s), 0);
  EXPECT_EQ(c.s->cbr, 0);
  EXPECT_EQ(c.s->cache_valid[5], 0);
  EXPECT_EQ(newest_job().stop_master, 0u) << "the job's log entry stays open";
  c.s->cbr = 0x0120;
  superfx_cpu_write_io(c.s, 0x3030, 0x00);  // not running: CBR stays
  EXPECT_EQ(c.s->cbr, 0x0120);
}

TEST(SuperFxInterface, CacheWindowIsRotatedByCbr) {
  Chip c;
  c.s->cbr = 0x0010;
  superfx_cpu_write_io(c.s, 0x310F, 0x5A);
  EXPECT_EQ(c.s->cache[0x01F], 0x5A);
  EXPECT_EQ(c.s->cache_valid[1], 1);
  EXPECT_EQ(c.s->cache_valid[0], 0);
  EXPECT_EQ(superfx_cpu_read_io(c.s, 0x310F), 0x5A);
  superfx_cpu_write_io(c.s, 0x3034, 0x05);  // PBR: empties the cache, CBR stays
  EXPECT_EQ(c.s->cache_valid[1], 0);
  EXPECT_EQ(c.s->cbr, 0x0010);
}

TEST(SuperFxInterface, RegisterFileMasksAndReads) {
  Chip c;
  superfx_cpu_write_io(c.s, 0x3037, 0xFF);
  superfx_cpu_write_io(c.s, 0x3039, 0xFF);
  superfx_cpu_write_io(c.s, 0x303A, 0xFF);
  superfx_cpu_write_io(c.s, 0x3033, 0xFF);
  superfx_cpu_write_io(c.s, 0x3034, 0xFF);
  superfx_cpu_write_io(c.s, 0x3002, 0x34);
  superfx_cpu_write_io(c.s, 0x3003, 0x12);
  EXPECT_EQ(c.s->cfgr, 0xA0);
  EXPECT_EQ(c.s->clsr, 1);
  EXPECT_EQ(c.s->scmr, 0x3F);
  EXPECT_EQ(c.s->bramr, 1);
  EXPECT_EQ(superfx_cpu_read_io(c.s, 0x3034), 0x7F);
  EXPECT_EQ(superfx_cpu_read_io(c.s, 0x3002), 0x34);
  EXPECT_EQ(superfx_cpu_read_io(c.s, 0x3403), 0x12) << "the file mirrors every $400";
  EXPECT_EQ(superfx_cpu_read_io(c.s, 0x3038), 0) << "SCBR is write-only";
}

TEST(SuperFxInterface, OwnershipOfRomAndRam) {
  Chip c;
  c.rom[0x1234] = 0x77;
  c.ram[0x0042] = 0x99;
  EXPECT_EQ(superfx_cpu_read_rom(c.s, 0x1234, 0), 0x77);
  EXPECT_EQ(superfx_cpu_read_ram(c.s, 0x10042, 0xEE), 0x99) << "offsets are masked";
  c.s->scmr = 0x18;  // GSU owns ROM and RAM, but only while running
  EXPECT_EQ(superfx_cpu_read_rom(c.s, 0x1234, 0), 0x77);
  c.s->sfr |= kSfrG;
  const uint8_t pattern[16] = {0, 1, 0, 1, 4, 1, 0, 1, 0, 1, 8, 1, 0, 1, 12, 1};
  for (uint32_t i = 0; i < 16; i++) EXPECT_EQ(superfx_cpu_read_rom(c.s, 0x5670 + i, 0), pattern[i]);
  EXPECT_EQ(superfx_cpu_read_ram(c.s, 0x0042, 0xEE), 0xEE);
  superfx_cpu_write_ram(c.s, 0x0042, 0x11);  // writes go through even so
  c.s->sfr &= ~kSfrG;
  EXPECT_EQ(superfx_cpu_read_ram(c.s, 0x0042, 0xEE), 0x11);
}

TEST(SuperFxClocking, CatchUpOwesAndRebases) {
  Chip c;
  superfx_sync(c.s, 5);
  EXPECT_EQ(c.s->owed_clocks, 5) << "fewer than 6 clocks run nothing";
  superfx_sync(c.s, 13);
  EXPECT_EQ(c.s->owed_clocks, 1) << "two idle steps of 6";
  superfx_sync(c.s, 4);
  EXPECT_EQ(c.s->sync_clock, 4u);
  EXPECT_EQ(c.s->owed_clocks, 0) << "a clock that went back rebases";
}

TEST(SuperFxClocking, StepGuardCarriesTheDebt) {
  Chip c;
  const uint64_t guard = 2000000;
  superfx_sync(c.s, guard * 6 + 600);
  EXPECT_EQ(c.s->owed_clocks, 600);
  superfx_sync(c.s, guard * 6 + 600);
  EXPECT_EQ(c.s->owed_clocks, 0);
}

// The catch-up taken one superfx_run_one at a time: what superfx_sync must amount to however it
// gets there.
void sync_by_single_steps(SuperFx* s, uint64_t now) {
  s->owed_clocks += int64_t(now - s->sync_clock);
  s->sync_clock = now;
  for (int steps = 0; s->owed_clocks >= 6 && steps < 2000000; steps++) superfx_run_one(s);
}

struct CatchUpProgram {
  const char* name;
  uint8_t pbr;  // 0: the code lies in ROM, $70: in game RAM
  uint16_t pc;
  std::vector<uint8_t> code;
  uint64_t r14_write_at = 0;  // when not 0: the S-CPU writes R14 ($0124) after the first catch-up past it
  uint8_t scmr = 0x01;  // 4 bpp, 128 lines
  uint64_t until = 40000;  // the master clock the catch-up runs to
};

struct CatchUpOutcome {
  std::vector<uint8_t> block, ram;
  SuperFxJob job;
  int running;
  std::vector<uint64_t> trail;  // a digest of the block after each of the first catch-ups
};

uint64_t block_digest(const SuperFx* s) {
  uint8_t block[kSuperFxBlockSize];
  superfx_pack_block(s, block);
  uint64_t h = 0xCBF29CE484222325ull;
  for (uint8_t b : block) h = (h ^ b) * 0x100000001B3ull;
  return h;
}

void start_program(Chip& c, const CatchUpProgram& p, int clsr) {
  std::vector<uint8_t>& memory = p.pbr ? c.ram : c.rom;
  std::copy(p.code.begin(), p.code.end(), memory.begin() + (p.pbr ? p.pc : p.pc & 0x7FFF));
  c.rom[0x0123] = 0x5A;  // for the ROM buffer
  c.rom[0x0124] = 0xA5;
  superfx_cpu_write_io(c.s, 0x3039, uint8_t(clsr));
  superfx_cpu_write_io(c.s, 0x3034, p.pbr);
  superfx_cpu_write_io(c.s, 0x303A, p.scmr);
  c.start_at(p.pc);
}

CatchUpOutcome run_catch_up(const CatchUpProgram& p, int clsr, const std::vector<uint32_t>& slices,
                            bool single_steps) {
  Chip c;
  start_program(c, p, clsr);
  uint64_t now = 0;
  bool r14_written = false;
  CatchUpOutcome o;
  for (size_t i = 0; now < p.until; i++) {
    now += slices[i % slices.size()];
    if (single_steps)
      sync_by_single_steps(c.s, now);
    else
      superfx_sync(c.s, now);
    if (p.r14_write_at && !r14_written && now >= p.r14_write_at) {
      superfx_cpu_write_io(c.s, 0x301C, 0x24);
      superfx_cpu_write_io(c.s, 0x301D, 0x01);
      r14_written = true;
    }
    if (i < 2000) o.trail.push_back(block_digest(c.s));
  }
  o.block.resize(kSuperFxBlockSize);
  superfx_pack_block(c.s, o.block.data());
  o.ram = c.ram;
  o.job = newest_job();
  o.running = superfx_is_running(c.s);
  return o;
}

std::vector<uint8_t> plot_span_program() {
  GsuAsm a;
  a.cache().ibt(0, 0x0B).color().ibt(1, 3).ibt(2, 5).ibt(12, 21);
  a.iwt(13, uint16_t(a.here() + 3));
  a.plot().loop().nop();  // 21 pixels across three character rows
  return a.rpix().stop().nop().bytes;
}

// One span of a span program: what its PLOTs draw with and where they start.
struct Span {
  uint8_t por, colour, x, y;
  uint16_t count;  // R12 on entry: 0 draws 65,536 pixels
  bool after_rpix = true;  // the spans before are flushed first
};

// Spans drawn one pixel a LOOP, by `loop; plot` with R13 at the LOOP or by `plot; loop; nop` with
// R13 at the PLOT, each loop `line_offset` bytes into a cache line; the job stops after the last.
// With `ram_busy`, a pixel two
// characters on and one four on come first, and an STW just before the loop leaves the RAM buffer
// counting down while the span's first PLOT flushes the first of them.
std::vector<uint8_t> span_program(bool plot_in_slot, const std::vector<Span>& spans, int line_offset = 4,
                                  bool ram_busy = false) {
  GsuAsm a;
  a.cache().iwt(3, 0xF000);
  for (const Span& sp : spans) {
    if (&sp != &spans[0] && sp.after_rpix) a.rpix();
    a.ibt(0, 0).cmode().ibt(0, int8_t(sp.colour)).color().ibt(0, int8_t(sp.por)).cmode();
    a.iwt(2, sp.y).iwt(12, sp.count);
    if (ram_busy) a.iwt(1, uint16_t(sp.x + 16)).plot().iwt(1, uint16_t(sp.x + 32)).plot();
    a.iwt(1, sp.x);
    while ((a.here() + 3 + (ram_busy ? 1 : 0)) % 16 != line_offset) a.nop();
    a.iwt(13, uint16_t(a.here() + 3 + (ram_busy ? 1 : 0)));
    if (ram_busy) a.stw(3);
    if (plot_in_slot)
      a.loop().plot();
    else
      a.plot().loop().nop();
  }
  return a.stop().nop().bytes;  // with the flags of the last LOOP, the pixel caches as they are
}

// Spans of PLOTs under POR's dither, the middle one transparent, each span followed by a PLOT
// after ALT2 and one after TO; long enough that the S-CPU's write of R14 lands in a span.
std::vector<uint8_t> dither_span_program() {
  GsuAsm a;
  a.cache().ibt(0, 0x02).cmode().ibt(2, 9);
  for (uint16_t colour : {0x5B, 0x50, 0x3C}) {
    a.iwt(0, colour).color().ibt(1, 2).ibt(12, 30);
    a.iwt(13, uint16_t(a.here() + 3));
    a.plot().loop().nop();
    a.alt2().plot().to(4).plot().inc(2);
  }
  return a.rpix().stop().nop().bytes;
}

// Both buffers still busy when the job stops: the ROM fetch of INC R14 and the high byte of STW.
std::vector<uint8_t> buffer_program() {
  GsuAsm a;
  a.iwt(14, 0x0123).to(2).getb().ibt(3, 0x40).from(2).stw(3).from(2).raw({0x90});
  a.ibt(6, 3).ibt(0, 100).raw({0x9F, 0x81});  // FMULT, MULT: clocks beyond the fetch
  return a.inc(14).from(2).stw(3).stop().nop().bytes;
}

// Cached code that leaves its line and its cache every way there is: a loop across a line's end
// whose body starts the ROM buffer and a RAM write, a JMP to a CACHE that moves CBR (the fetch
// after it fills the line again), and an LJMP into its own line in bank 1, where other bytes lie.
std::vector<uint8_t> leaving_program() {
  GsuAsm a;
  a.cache().ibt(12, 3).iwt(13, 0x0006);
  a.inc(3).iwt(14, 0x0123).to(4).getb().from(4).stw(3).nop().nop();  // $0006-$000F
  a.loop().nop().iwt(9, 0x0040).jmp(9).nop();
  a.bytes.resize(0x40, 0x01);
  a.cache().nop().iwt(10, 0x004C).ibt(11, 1).from(10).alt1().jmp(11).nop();  // $0040-$004A
  a.bytes.resize(0x4C, 0x01);
  a.ibt(5, 9).stop().nop();  // not run: bank 1 holds the code at $004C
  a.bytes.resize(0x804C, 0x01);
  return a.ibt(5, 7).from(5).stw(3).stop().nop().bytes;
}

// GETB in a loop, while the S-CPU writes R14 in the middle of the job: the step after the write
// starts the ROM buffer again, as after a write of R14 by an instruction.
std::vector<uint8_t> getb_loop_program() {
  GsuAsm a;
  a.cache().iwt(14, 0x0123).iwt(12, 200);
  a.iwt(13, uint16_t(a.here() + 3));
  a.to(4).getb().from(4).stw(3).inc(3).inc(3).loop().nop();
  return a.stop().nop().bytes;
}

TEST(SuperFxClocking, CatchUpInAnySlicesIsTheSingleSteps) {
  const CatchUpProgram programs[] = {
      {"a span of PLOTs through both pixel caches, cached code", 0, 0x0000, plot_span_program()},
      {"dithered and transparent PLOTs, R14 written by the S-CPU in a span", 0, 0x0000, dither_span_program(), 300},
      {"both buffers busy at STOP, cached code", 0, 0x0000, buffer_program()},
      {"both buffers busy at STOP, code fetched from ROM", 0, 0x8000, buffer_program()},
      {"both buffers busy at STOP, code fetched from game RAM", 0x70, 0x8000, buffer_program()},
      {"cached code leaving its line by LOOP, JMP, CACHE and LJMP", 0, 0x0000, leaving_program()},
      {"GETB in a loop, R14 written by the S-CPU in between", 0, 0x0000, getb_loop_program(), 1500},
      // Pixel spans: two forms of the loop, every depth, dithering, transparency, OBJ mode.
      {"spans at 2 bpp by loop; plot, colour 0 drawn over", 0, 0x0000,
       span_program(true, {{0x00, 0x03, 3, 5, 40}, {0x01, 0x00, 10, 5, 12}}), 0, 0x00},
      {"spans at 4 bpp by plot; loop; nop, dithered and transparent", 0, 0x0000,
       span_program(false, {{0x00, 0x0B, 3, 5, 21}, {0x02, 0x3C, 0, 9, 30}, {0x00, 0x00, 5, 9, 20}}), 0, 0x01},
      {"spans at 8 bpp, x wrapping, colour 0 of the low nibble transparent", 0, 0x0000,
       span_program(true, {{0x00, 0x80, 250, 7, 20}, {0x08, 0x90, 20, 8, 10}, {0x00, 0xFF, 100, 9, 17}}), 0, 0x03},
      {"spans at 8 bpp by plot; loop; nop", 0, 0x0000, span_program(false, {{0x00, 0x2A, 6, 120, 50}}), 0, 0x03},
      {"spans in OBJ mode across its halves, one dithered", 0, 0x0000,
       span_program(false, {{0x10, 0x05, 120, 127, 20}, {0x12, 0x5A, 250, 200, 12}}), 0, 0x01},
      {"a span of one pixel by loop; plot", 0, 0x0000, span_program(true, {{0x00, 0x07, 3, 3, 1}}), 0, 0x01},
      {"a span of one pixel by plot; loop; nop", 0, 0x0000, span_program(false, {{0x00, 0x07, 3, 3, 1}}), 0, 0x01},
      {"a span from R12 = 0, 65,536 pixels", 0, 0x0000, span_program(true, {{0x00, 0x02, 0, 1, 0}}), 0, 0x00,
       450000},
      {"a span whose first flush waits on the RAM buffer, loop; plot", 0, 0x0000,
       span_program(true, {{0x00, 0x0D, 40, 20, 18}}, 4, true)},
      {"a span whose first flush waits on the RAM buffer, plot; loop; nop", 0, 0x0000,
       span_program(false, {{0x00, 0x0D, 40, 20, 18}}, 4, true)},
      {"loop; plot at a cache line's end", 0, 0x0000, span_program(true, {{0x00, 0x06, 1, 2, 20}}, 14)},
      {"loop; plot across a cache line", 0, 0x0000, span_program(true, {{0x00, 0x06, 1, 2, 20}}, 15)},
      {"plot; loop; nop at a cache line's end", 0, 0x0000, span_program(false, {{0x00, 0x06, 1, 2, 20}}, 13)},
      {"plot; loop; nop across a cache line", 0, 0x0000, span_program(false, {{0x00, 0x06, 1, 2, 20}}, 14)},
  };
  const std::vector<uint32_t> slicings[] = {{1}, {7}, {3, 17, 5, 40}, {1364}, {40000}};
  for (const CatchUpProgram& p : programs) {
    for (int clsr = 0; clsr < 2; clsr++) {
      const CatchUpOutcome expected = run_catch_up(p, clsr, {1}, true);
      ASSERT_EQ(expected.running, 0) << p.name << ": the job ends within the span";
      for (const std::vector<uint32_t>& slices : slicings) {
        SCOPED_TRACE(std::string(p.name) + (clsr ? ", CLSR 1" : ", CLSR 0") + ", slices from " +
                     std::to_string(slices[0]));
        const CatchUpOutcome single = run_catch_up(p, clsr, slices, true);
        const CatchUpOutcome caught_up = run_catch_up(p, clsr, slices, false);
        EXPECT_EQ(caught_up.block, single.block);
        const auto [at, _] = std::mismatch(caught_up.trail.begin(), caught_up.trail.end(), single.trail.begin());
        EXPECT_EQ(at, caught_up.trail.end()) << "the states differ after catch-up " << (at - caught_up.trail.begin());
        EXPECT_EQ(caught_up.ram, single.ram);
        if (!p.r14_write_at) {  // the S-CPU's write lands where the slices put it
          EXPECT_EQ(caught_up.ram, expected.ram) << "the slices change no byte the job wrote";
        }
        EXPECT_EQ(caught_up.job.stop_master - caught_up.job.start_master,
                  single.job.stop_master - single.job.start_master);
      }
    }
  }
}

// One catch-up of any length stops where the single steps stop: a catch-up to every clock of
// a job against one superfx_run_one at a time, through spans that start with rows of other
// characters in both pixel caches, half filled, so that their flushes cost the most.
TEST(SuperFxClocking, OneCatchUpStopsWhereTheSingleStepsStop) {
  const std::vector<Span> spans = {{0x00, 0x0E, 3, 1, 3}, {0x00, 0x0E, 3, 9, 3, false}, {0x00, 0x0E, 3, 17, 30, false}};
  const CatchUpProgram programs[] = {
      {"loop; plot at 8 bpp", 0, 0x0000, span_program(true, spans), 0, 0x03},
      {"plot; loop; nop at 8 bpp", 0, 0x0000, span_program(false, spans), 0, 0x03},
      {"plot; loop; nop at 2 bpp, dithered", 0, 0x0000,
       span_program(false, {{0x02, 0x31, 0, 4, 5}, {0x02, 0x31, 6, 30, 40, false}}), 0, 0x00},
  };
  for (const CatchUpProgram& p : programs) {
    for (int clsr = 0; clsr < 2; clsr++) {
      SCOPED_TRACE(std::string(p.name) + (clsr ? ", CLSR 1" : ", CLSR 0"));
      Chip single;
      start_program(single, p, clsr);
      for (uint64_t now = 1; superfx_is_running(single.s); now++) {
        ASSERT_LT(now, 20000u);
        sync_by_single_steps(single.s, now);
        Chip once;
        start_program(once, p, clsr);
        superfx_sync(once.s, now);
        std::vector<uint8_t> expected(kSuperFxBlockSize), block(kSuperFxBlockSize);
        superfx_pack_block(single.s, expected.data());
        superfx_pack_block(once.s, block.data());
        ASSERT_EQ(block, expected) << "one catch-up to " << now;
        ASSERT_EQ(once.ram, single.ram) << "one catch-up to " << now;
      }
    }
  }
}

// Spans of random forms, depths, POR settings, colours, places and lengths, in random slices:
// the catch-up (which goes through a span's loop of its own), the single steps (which take the
// quick core) and the single steps' whole way (which an armed PC hook forces, at an address no
// job reaches) must leave the same record and RAM.
TEST(SuperFxClocking, RandomSpansRunAlikeOnEveryPath) {
  std::mt19937 rng(987);
  const uint8_t scmrs[] = {0x00, 0x01, 0x03, 0x21, 0x23, 0x09, 0x2B, 0x13};
  const uint8_t pors[] = {0x00, 0x01, 0x02, 0x03, 0x08, 0x09, 0x0A, 0x10, 0x12, 0x11, 0x1B};
  for (int job = 0; job < 600; job++) {
    std::vector<Span> spans(1 + rng() % 3);
    for (Span& sp : spans) {
      sp = {pors[rng() % std::size(pors)], uint8_t(rng()), uint8_t(rng()), uint8_t(rng() % 200),
            uint16_t(1 + rng() % 90)};
      sp.after_rpix = rng() % 2;
    }
    const bool plot_in_slot = rng() % 2;
    const int line_offset = int(rng() % 16);
    const bool ram_busy = rng() % 3 == 0;
    CatchUpProgram p{"random spans", 0, 0x0000, span_program(plot_in_slot, spans, line_offset, ram_busy)};
    p.scmr = scmrs[rng() % std::size(scmrs)];
    p.until = 60000;
    const int clsr = rng() % 2;
    std::vector<uint32_t> slices(1 + rng() % 4);
    for (uint32_t& slice : slices) slice = 1 + rng() % (rng() % 2 ? 20 : 1400);
    SCOPED_TRACE("job " + std::to_string(job));

    const CatchUpOutcome single = run_catch_up(p, clsr, slices, true);
    ASSERT_FALSE(single.running);
    const CatchUpOutcome caught_up = run_catch_up(p, clsr, slices, false);
    ASSERT_EQ(caught_up.block, single.block);
    const auto [at, _] = std::mismatch(caught_up.trail.begin(), caught_up.trail.end(), single.trail.begin());
    ASSERT_EQ(at, caught_up.trail.end()) << "the states differ after catch-up " << (at - caught_up.trail.begin());
    ASSERT_EQ(caught_up.ram, single.ram);

    Chip whole;
    start_program(whole, p, clsr);
    ASSERT_GE(superfx_set_pc_hook(whole.s, 0x5FFFFF, [](SuperFx*, uint32_t, void*) {}, nullptr), 0);
    uint64_t now = 0;
    for (size_t i = 0; now < p.until; i++) {
      now += slices[i % slices.size()];
      sync_by_single_steps(whole.s, now);
    }
    superfx_clear_pc_hooks(whole.s);
    std::vector<uint8_t> block(kSuperFxBlockSize);
    superfx_pack_block(whole.s, block.data());
    ASSERT_EQ(block, single.block) << "the single steps' whole way";
    ASSERT_EQ(whole.ram, single.ram) << "the single steps' whole way";
  }
}

// At rest, the S-CPU may leave the chip's catch-up for later: the chip must then be stopped with
// both buffers idle, and stay so until the S-CPU writes to it. The job of buffer_program stops
// with both buffers busy, so it is not at rest before they have landed.
TEST(SuperFxClocking, AtRestOnlyStoppedWithBothBuffersIdle) {
  Chip c;
  EXPECT_TRUE(superfx_at_rest(c.s)) << "a new chip";
  superfx_cpu_write_io(c.s, 0x301C, 0x12);
  EXPECT_FALSE(superfx_at_rest(c.s)) << "the ROM fetch that a write of R14 starts";
  superfx_sync(c.s, 6);
  EXPECT_TRUE(superfx_at_rest(c.s)) << "the fetch landed";

  const std::vector<uint8_t> code = buffer_program();
  std::copy(code.begin(), code.end(), c.rom.begin());
  superfx_cpu_write_io(c.s, 0x303A, 0x01);
  c.start_at(0x0000);
  EXPECT_FALSE(superfx_at_rest(c.s)) << "running";
  uint64_t now = 6;
  bool stopped_busy = false;
  while (superfx_is_running(c.s) || !superfx_at_rest(c.s)) {
    ASSERT_LT(now, 40000u) << "the job and its buffers end";
    superfx_sync(c.s, ++now);
    if (!superfx_is_running(c.s) && !superfx_at_rest(c.s)) stopped_busy = true;
  }
  EXPECT_TRUE(stopped_busy) << "stopped, a buffer still busy: not at rest";

  // At rest a catch-up over any span only pays off the debt: one long one leaves what short
  // ones leave.
  Chip other;
  other.s->sync_clock = now;
  other.s->owed_clocks = c.s->owed_clocks;
  for (uint64_t t = now; t < now + 1000; t += 7) superfx_sync(other.s, t);
  superfx_sync(other.s, now + 1000);
  superfx_sync(c.s, now + 1000);
  EXPECT_EQ(c.s->owed_clocks, other.s->owed_clocks);
  EXPECT_TRUE(superfx_at_rest(c.s));

  superfx_set_enhancement_mode(c.s, 1);
  ASSERT_EQ(superfx_get_enhancement_mode(c.s), 1u);
  EXPECT_FALSE(superfx_at_rest(c.s)) << "an enhancement re-run is under way";
}

// Fills every field with a distinct value so that the offsets show in the block.
void fill_fields(SuperFx* s) {
  for (int i = 0; i < 16; i++) {
    s->r[i].value = uint16_t(0x1100 * (i + 1) + i);
    s->r[i].modified = uint8_t(i & 1);
  }
  s->sfr = 0x8123;
  s->pbr = 0x12;
  s->rombr = 0x13;
  s->rambr = 1;
  s->cbr = 0x4560;
  s->scbr = 0x21;
  s->scmr = 0x22;
  s->colr = 0x23;
  s->por = 0x24;
  s->bramr = 1;
  s->vcr = 4;
  s->cfgr = 0xA0;
  s->clsr = 1;
  s->prefetch = 0xD5;
  s->last_ram_address = 0x3344;
  s->src_reg = 7;
  s->dst_reg = 9;
  s->rom_countdown = 0x01020304;
  s->rom_data = 0x66;
  s->ram_countdown = 0x05060708;
  s->ram_buffer_address = 0x7788;
  s->ram_buffer_data = 0x99;
  for (int i = 0; i < 512; i++) s->cache[i] = uint8_t(i * 7);
  for (int i = 0; i < 32; i++) s->cache_valid[i] = uint8_t(i & 1);
  s->pixel_cache[0] = {0x1357, 0xF0, {1, 2, 3, 4, 5, 6, 7, 8}};
  s->pixel_cache[1] = {0x2468, 0x0F, {9, 10, 11, 12, 13, 14, 15, 16}};
  s->sync_clock = 0x1122334455667788ull;
  s->owed_clocks = -3;
  s->irq_line = 1;
}

TEST(SuperFxSaveState, BlockFieldsAtFixedOffsets) {
  Chip c;
  fill_fields(c.s);
  WriteStream out;
  superfx_saveload(c.s, &out.info);
  ASSERT_EQ(out.bytes.size(), 696u);
  const std::vector<uint8_t>& b = out.bytes;
  auto u16 = [&](size_t at) { return uint16_t(b[at] | b[at + 1] << 8); };
  EXPECT_EQ(u16(0), 0x1100);
  EXPECT_EQ(b[2], 0);
  EXPECT_EQ(u16(4 * 15), uint16_t(0x1100 * 16 + 15));
  EXPECT_EQ(b[4 * 15 + 2], 1);
  EXPECT_EQ(u16(64), 0x8123);
  EXPECT_EQ(b[66], 0x12);
  EXPECT_EQ(b[67], 0x13);
  EXPECT_EQ(b[68], 1);
  EXPECT_EQ(u16(70), 0x4560);
  const uint8_t regs[8] = {0x21, 0x22, 0x23, 0x24, 1, 4, 0xA0, 1};
  EXPECT_EQ(std::memcmp(&b[72], regs, 8), 0);
  EXPECT_EQ(b[80], 0xD5);
  EXPECT_EQ(u16(82), 0x3344);
  EXPECT_EQ(b[84], 7);
  EXPECT_EQ(b[85], 9);
  EXPECT_EQ(u16(88), 0x0304);
  EXPECT_EQ(u16(90), 0x0102);
  EXPECT_EQ(b[92], 0x66);
  EXPECT_EQ(u16(96), 0x0708);
  EXPECT_EQ(u16(100), 0x7788);
  EXPECT_EQ(b[102], 0x99);
  EXPECT_EQ(b[103 + 1], 7);
  EXPECT_EQ(b[103 + 511], uint8_t(511 * 7));
  EXPECT_EQ(b[615 + 31], 1);
  EXPECT_EQ(u16(648), 0x1357);
  EXPECT_EQ(b[650], 0xF0);
  EXPECT_EQ(b[651], 1);
  EXPECT_EQ(b[658], 8);
  EXPECT_EQ(u16(660), 0x2468);
  EXPECT_EQ(b[670], 16);
  EXPECT_EQ(b[672], 0x88);
  EXPECT_EQ(b[679], 0x11);
  EXPECT_EQ(b[680], 0xFD);
  EXPECT_EQ(b[687], 0xFF);
  EXPECT_EQ(b[688], 1);
  for (size_t pad : {3u, 63u, 69u, 81u, 86u, 87u, 93u, 95u, 647u, 659u, 671u, 689u, 695u})
    EXPECT_EQ(b[pad], 0) << "padding at " << pad;

  Chip d;
  ReadStream in(out.bytes);
  in.info.direction = kSaveLoadLoad;
  superfx_saveload(d.s, &in.info);
  EXPECT_TRUE(in.at_end());
  WriteStream again;
  superfx_saveload(d.s, &again.info);
  EXPECT_EQ(again.bytes, out.bytes) << "the block round-trips";
  EXPECT_EQ(d.s->current_address, 0x12100Eu) << "G set: the byte before R15 in bank PBR";
  EXPECT_EQ(d.s->rom, d.rom.data()) << "bindings stay";
}

TEST(SuperFxSaveState, LoadingSetsCurrentAddressOnlyWhenTheBlockChanges) {
  Chip c;
  c.s->sfr = kSfrG;
  c.s->pbr = 0x01;
  c.s->r[15].value = 0x8005;
  WriteStream out;
  superfx_saveload(c.s, &out.info);

  c.s->current_address = 0x123456;  // the same block again: nothing to fix
  ReadStream same(out.bytes);
  same.info.direction = kSaveLoadLoad;
  superfx_saveload(c.s, &same.info);
  EXPECT_EQ(c.s->current_address, 0x123456u);

  Chip d;
  d.s->redirect_pending = 1;
  ReadStream in(out.bytes);
  in.info.direction = kSaveLoadLoad;
  superfx_saveload(d.s, &in.info);
  EXPECT_EQ(d.s->current_address, 0x018004u);
  EXPECT_EQ(d.s->redirect_pending, 0);
}

TEST(SuperFxInterface, ResetKeepsBindingsAndEnhancementConfiguration) {
  Chip c;
  superfx_set_enhancement_mode(c.s, 1);
  superfx_set_widescreen(c.s, 32, 1, 0x8000, 0x10, 0x12, 160);
  ASSERT_NE(c.s->back_index, nullptr);
  uint8_t* back = c.s->back_index;
  fill_fields(c.s);
  superfx_reset(c.s);
  EXPECT_EQ(c.s->rom, c.rom.data());
  EXPECT_EQ(c.s->ram_mask, 0xFFFFu);
  EXPECT_EQ(c.s->back_index, back);
  EXPECT_EQ(c.s->extra_columns, 32);
  EXPECT_EQ(c.s->enhancement_mode, 1u);
  EXPECT_EQ(c.s->job_pc, 0);
  EXPECT_EQ(c.s->sfr, 0);
  EXPECT_EQ(c.s->irq_line, 0);
  EXPECT_EQ(c.s->vcr, 4);
  EXPECT_EQ(c.s->prefetch, 1);
  EXPECT_EQ(c.s->pixel_cache[1].offset, 0xFFFF);
}

}  // namespace
