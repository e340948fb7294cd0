// The bridge's histories (resume ring, edge ring, recent steps), its block of the rollback
// residue and the execution share of the post-mortem report.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bridge_fixture.h"

namespace {

// These tests feed known resume PCs, transfers and instructions into the bridge, then read them
// back by running index or through the text dumps. The histories outlive a single test, so each
// one notes the total first and checks only the difference or rows counted from there. The residue
// tests push a patterned block through load and save and compare the bytes, while the share tests
// swap g_cpu.cycles for an extreme value and put it back at the end.
std::string dump_to_string(void (*dump)(int, FILE*), int n) {
  FILE* f = tmpfile();
  dump(n, f);
  std::string text;
  // The dump leaves the position at the end of the file, and a stream must be repositioned before
  // it switches from writing to reading.
  rewind(f);
  char buf[512];
  while (fgets(buf, sizeof buf, f)) text += buf;
  fclose(f);
  return text;
}

TEST(BridgeRings, ResumeRingKeepsTheLast1024Changes) {
  const uint64_t start = interp_bridge_resume_total();
  for (uint32_t i = 1; i <= 1500; i++) interp_bridge_set_lle_resume_pc(0x10000 + i);
  EXPECT_EQ(interp_bridge_resume_total() - start, 1500u);
  EXPECT_EQ(interp_bridge_resume_capacity(), 1024u);
  ResumeRingEntry e{};
  EXPECT_FALSE(interp_bridge_resume_get(start + 400, &e));  // 1,100 behind: overwritten
  // With 1,500 rows written, the oldest one still held has index 1500 - 1024 = 476. Indices count
  // from 0, so that row holds the value written with i = 477.
  ASSERT_TRUE(interp_bridge_resume_get(start + 476, &e));   // exactly 1,024 behind
  EXPECT_EQ(e.next, 0x10000u + 477);                        // the 477th change
  EXPECT_EQ(e.previous, 0x10000u + 476);
  EXPECT_EQ(e.site, kResumeExternal);
  EXPECT_EQ(e.kind, kResumeSet);
  EXPECT_EQ(e.s, 0);
  // The total is one past the newest row, so it is not a valid index. The next check uses a valid
  // index, 1499, so there the refusal comes from the null output alone.
  EXPECT_FALSE(interp_bridge_resume_get(interp_bridge_resume_total(), &e));
  EXPECT_FALSE(interp_bridge_resume_get(start + 1499, nullptr));
  interp_bridge_set_lle_resume_pc(0x81234567);  // masked to 24 bits
  EXPECT_EQ(interp_bridge_lle_resume_pc(), 0x234567u);
}

TEST(BridgeRings, ResumeDumpPrintsOldestFirst) {
  interp_bridge_set_lle_resume_pc(0x00AAAA);
  interp_bridge_set_lle_resume_pc(0x00BBBB);
  const std::string text = dump_to_string(interp_bridge_dump_resume_ring, 2);
  // The header is built from the live total because earlier tests have already added rows.
  const std::string header = "[interp_resume] last 2 resume-PC writes (of " +
                             std::to_string(interp_bridge_resume_total()) + " total):\n";
  EXPECT_EQ(text.substr(0, header.size()), header);
  // The arrow in the second pattern matters: $00AAAA also stands on the left of the newer row. A
  // missing match gives npos, the largest size_t, so the b < a check fails for that too.
  const size_t a = text.find("$00AAAA -> $00BBBB"), b = text.find("-> $00AAAA");
  EXPECT_NE(a, std::string::npos);
  EXPECT_LT(b, a);
  EXPECT_NE(text.find("external        set            $"), std::string::npos);
}

// Plain numbers are used instead of the enumerators, so reordering an enum fails here. Edge kinds
// start at 1, which is why 0 is unnamed as well as 9.
TEST(BridgeRings, NamesOfSitesKindsAndEdges) {
  EXPECT_STREQ(interp_bridge_resume_site_name(0), "irq_pending");
  EXPECT_STREQ(interp_bridge_resume_site_name(3), "d9_deadline");
  EXPECT_STREQ(interp_bridge_resume_site_name(15), "rollback");
  EXPECT_STREQ(interp_bridge_resume_site_name(16), "stp");
  EXPECT_STREQ(interp_bridge_resume_site_name(17), "?");
  EXPECT_STREQ(interp_bridge_resume_kind_name(2), "unwind_consume");
  EXPECT_STREQ(interp_bridge_resume_kind_name(4), "?");
  EXPECT_STREQ(interp_bridge_edge_kind_name(0), "?");
  EXPECT_STREQ(interp_bridge_edge_kind_name(7), "aot_call");
  EXPECT_STREQ(interp_bridge_edge_kind_name(8), "entry");
  EXPECT_STREQ(interp_bridge_edge_kind_name(9), "?");
}

TEST(BridgeRings, RepeatedEdgesFoldIntoOneRow) {
  const uint64_t start = interp_bridge_edge_total();
  for (int i = 0; i < 10; i++) {
    // The two transfers alternate, so folding has to look further back than the newest row. Twenty
    // notes must end as two rows of 10.
    interp_edge_note(0x008010, 0x008000, kEdgeBranch, 0xD0, 0x1FF);
    interp_edge_note(0x008020, 0x1008000, kEdgeJump, 0x4C, 0x1FF);  // masked to 24 bits
  }
  ASSERT_EQ(interp_bridge_edge_total() - start, 2u);
  InterpEdgeEntry e{};
  ASSERT_TRUE(interp_bridge_edge_get(start, &e));
  EXPECT_EQ(e.count, 10u);
  EXPECT_EQ(e.from, 0x008010u);
  ASSERT_TRUE(interp_bridge_edge_get(start + 1, &e));
  EXPECT_EQ(e.to, 0x008000u);
  EXPECT_EQ(e.count, 10u);
  // Another kind between the same PCs is another row.
  interp_edge_note(0x008010, 0x008000, kEdgeJump, 0x4C, 0x1FF);
  EXPECT_EQ(interp_bridge_edge_total() - start, 3u);
}

// Streams of transfers that come back after every distance, against the ring's rule written
// out as a plain search of the last eight rows: the same rows, the same counts.
TEST(BridgeRings, EdgeRowsAreThoseOfASearchOfTheLastEightRows) {
  // A row is identified by from, to and kind. Opcode and stack pointer are not part of the key and
  // are not compared.
  struct Row {
    uint32_t from, to;
    uint8_t kind;
    uint32_t count;
  };
  // The fixed seed makes a failing stream repeatable. The generator returns its upper 16 bits
  // because the low bits of such a sequence repeat after short periods.
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
  };
  // Loops of 1 to 12 distinct transfers, repeated, with stray transfers between them.
  for (uint32_t width = 1; width <= 12; width++) {
    std::vector<Row> model;
    const uint64_t start = interp_bridge_edge_total();
    // Sends one transfer to both the ring and the model. The model starts empty while the ring
    // does not, so the first eight notes must be new transfers to make both search windows equal;
    // width * 8 + k keeps those distinct between widths.
    auto note = [&](uint32_t from, uint32_t to, uint8_t kind) {
      interp_edge_note(from, to, kind, 0xD0, 0x1FF);
      const size_t look = model.size() < 8 ? model.size() : 8;
      // A row is appended only when the last eight lack its key, so at most one row in the window
      // can match and the search direction does not affect the result.
      for (size_t i = 1; i <= look; i++) {
        Row& r = model[model.size() - i];
        if (r.from == from && r.to == to && r.kind == kind) {
          r.count++;
          return;
        }
      }
      model.push_back({from, to, kind, 1});
    };
    // Eight transfers seen nowhere else first, so that no earlier row is within reach.
    for (uint32_t k = 0; k < 8; k++) note(0xC00000 + width * 8 + k, 0xD00000, kEdgeJump);
    for (int pass = 0; pass < 200; pass++) {
      // Up to width 8 an undisturbed loop folds into its first rows. At width 9 the matching row
      // is always nine back, so every pass appends: width 12 gives at least 200 * 12 = 2,400 rows,
      // and the ring must still hold all of them for the comparison below.
      for (uint32_t k = 0; k < width; k++) note(0x8000 + k, 0x9000 + k, kEdgeBranch);
      // A stray that gets its own row pushes the loop's rows one further back, so even width 8
      // starts to miss. The order in which the two draws among the arguments happen is
      // unspecified, but ring and model receive the same values either way.
      if (next() % 4 == 0) note(0xA000 + next() % 16, 0xB000, next() % 2 ? kEdgeJump : kEdgeCall);
    }
    SCOPED_TRACE(width);
    ASSERT_EQ(interp_bridge_edge_total() - start, model.size());
    for (size_t i = 0; i < model.size(); i++) {
      InterpEdgeEntry e{};
      ASSERT_TRUE(interp_bridge_edge_get(start + i, &e));
      EXPECT_EQ(e.from, model[i].from);
      EXPECT_EQ(e.to, model[i].to);
      EXPECT_EQ(e.kind, model[i].kind);
      EXPECT_EQ(e.count, model[i].count) << i;
    }
  }
}

TEST(BridgeRings, ALoopBackEdgeIsOneRowWithACount) {
  // $8000: LDX #11 / DEX / BNE $8002 / RTS: the branch is taken 10 times.
  BridgeMachine m(lorom_program({{0x008000, {0xA2, 0x0B, 0xCA, 0xD0, 0xFD, 0x60}}}));
  // The stack holds $1233, and RTS adds 1 to return to $1234. That pop moves S from $01FD to
  // $01FF, past the entry frame, which ends the run.
  g_ram[0x1FE] = 0x33;
  g_ram[0x1FF] = 0x12;
  g_cpu.sp = 0x01FD;
  const uint64_t start = interp_bridge_edge_total();
  interp_bridge_run(&g_cpu, 0x008000);
  int rows = 0;
  for (uint64_t i = start; i < interp_bridge_edge_total(); i++) {
    InterpEdgeEntry e{};
    interp_bridge_edge_get(i, &e);
    // The run can note transfers of other kinds, such as its final RTS, so only branch rows are
    // counted.
    if (e.kind != kEdgeBranch) continue;
    rows++;
    EXPECT_EQ(e.from, 0x008003u);
    EXPECT_EQ(e.to, 0x008002u);
    EXPECT_EQ(e.count, 10u);
    EXPECT_EQ(e.opcode, 0xD0);
  }
  EXPECT_EQ(rows, 1);
}

TEST(BridgeRings, RecentStepsRecordEveryInterpretedInstruction) {
  BridgeMachine m(lorom_program({{0x008000, {0xEA, 0xEA, 0xCB}}}));
  const uint64_t start = g_itrace_recent_n;
  interp_bridge_run_until_quiescent(&g_cpu, 0x008000);
  ASSERT_EQ(g_itrace_recent_n - start, 3u);
  // The step counter keeps growing, so it is reduced modulo the ring size to find the slot; start
  // + 2 is the third instruction.
  const InterpRecentStep& wai = g_itrace_recent[(start + 2) % kRecentStepRingSize];
  EXPECT_EQ(wai.pc, 0x008002u);
  EXPECT_EQ(wai.opcode, 0xCB);
  EXPECT_EQ(wai.s, 0x01FF);
  const std::string text = dump_to_string(interp_bridge_dump_recent_steps, 2);
  EXPECT_NE(text.find("[interp_recent] last 2 interp steps"), std::string::npos);
  EXPECT_NE(text.find("$008001 op=EA sp=01FF\n"), std::string::npos);
  EXPECT_NE(text.find("$008002 op=CB sp=01FF\n"), std::string::npos);
  EXPECT_EQ(g_interp_recent_dump_hook != nullptr, true);  // installed before main
}

// ---- Residue ----

void fill_pattern(uint8_t* block) {
  for (uint32_t i = 0; i < kInterpBridgeResidueSize; i++) block[i] = uint8_t(i * 37 + 11);
  memcpy(block, "SRBI", 4);
  memset(block + 4, 0, 4);
  const int32_t flags[2] = {1, 1};  // bus timing on, WAI yield taken
  memcpy(block + 52, &flags[0], 4);
  const uint32_t resume = 0x00C0FFEE & 0xFFFFFF;
  memcpy(block + 56, &resume, 4);
  memcpy(block + 60, &flags[1], 4);
}

TEST(BridgeResidue, SavesAndLoadsByteForByte) {
  BridgeMachine m(lorom_program({}));
  EXPECT_EQ(interp_bridge_rb_state_size(), 584u);
  uint8_t in[kInterpBridgeResidueSize], out[kInterpBridgeResidueSize];
  fill_pattern(in);
  const uint64_t volatile_before = interp_bridge_counters().volatile_read_epoch;
  interp_bridge_rb_state_load(in);
  interp_bridge_rb_state_save(out);
  EXPECT_EQ(0, memcmp(in, out, sizeof in));

  const InterpBridgeCounters c = interp_bridge_counters();
  uint64_t pending;
  memcpy(&pending, in + 8, 8);
  EXPECT_EQ(c.apu_pending_master, pending);
  EXPECT_EQ(c.bus_timing_active, 1);
  EXPECT_EQ(c.volatile_read_epoch, volatile_before);  // not part of the block
  EXPECT_EQ(interp_bridge_lle_resume_pc(), 0xC0FFEEu);
  // Reading this flag clears it, so the block has to be saved before this check.
  EXPECT_EQ(interp_bridge_lle_took_wai(), 1);

  // The remaining bytes are zero-initialized. Loading this block shows that zeros replace the
  // pattern's values instead of being skipped.
  uint8_t zero[kInterpBridgeResidueSize] = {'S', 'R', 'B', 'I'};
  interp_bridge_rb_state_load(zero);
  interp_bridge_rb_state_save(out);
  EXPECT_EQ(0, memcmp(zero, out, sizeof zero));
}

TEST(BridgeResidue, ALoadNotesAChangedResumePcOnce) {
  BridgeMachine m(lorom_program({}));
  uint8_t block[kInterpBridgeResidueSize];
  fill_pattern(block);
  // Gives the load a different PC to replace. It must come before the total is taken, since this
  // write adds a row of its own.
  interp_bridge_set_lle_resume_pc(0x008000);
  const uint64_t rows = interp_bridge_resume_total();
  interp_bridge_rb_state_load(block);
  ASSERT_EQ(interp_bridge_resume_total() - rows, 1u);
  const ResumeRingEntry e = BridgeMachine::last_resume();
  EXPECT_EQ(e.site, kResumeRollback);
  EXPECT_EQ(e.kind, kResumeRestore);
  EXPECT_EQ(e.previous, 0x008000u);
  EXPECT_EQ(e.next, 0xC0FFEEu);
  interp_bridge_rb_state_load(block);  // the same resume PC: no row
  EXPECT_EQ(interp_bridge_resume_total() - rows, 1u);
}

TEST(BridgeResidue, WrongMagicOrNoBlockChangesNothing) {
  BridgeMachine m(lorom_program({}));
  uint8_t before[kInterpBridgeResidueSize], after[kInterpBridgeResidueSize];
  uint8_t block[kInterpBridgeResidueSize];
  fill_pattern(block);
  // Only the last byte of the magic is wrong, so a comparison of fewer than four bytes would
  // accept the block.
  block[3] = 'J';
  interp_bridge_rb_state_save(before);
  const uint64_t rows = interp_bridge_resume_total();
  interp_bridge_rb_state_load(block);
  interp_bridge_rb_state_load(nullptr);
  interp_bridge_rb_state_save(nullptr);
  interp_bridge_rb_state_save(after);
  EXPECT_EQ(0, memcmp(before, after, sizeof before));
  EXPECT_EQ(interp_bridge_resume_total(), rows);
}

// ---- Execution share ----

TEST(BridgeShare, ZeroCpuCyclesGiveZeroPercentages) {
  const uint64_t cycles = g_cpu.cycles;
  // The percentages divide by this count, so zero needs its own path to give 0.0 instead of a NaN
  // or infinity.
  g_cpu.cycles = 0;
  InterpExecutionShare share;
  InterpExecutionShareGet(&share);
  EXPECT_EQ(share.interp_cycle_pct, 0.0);
  EXPECT_EQ(share.aot_cycle_pct, 0.0);
  FILE* f = tmpfile();
  const int n = InterpExecutionShareDumpJson(f);
  rewind(f);
  // The zeroed buffer and the read of one byte less keep the text terminated, so its length can be
  // compared with the count the dump returned.
  char buf[512] = {};
  fread(buf, 1, sizeof buf - 1, f);
  fclose(f);
  const std::string text = buf;
  EXPECT_EQ(n, int(text.size()));
  EXPECT_EQ(text.rfind("  \"execution_share\": {\"frame\": ", 0), 0u);
  EXPECT_NE(text.find("\"interp_cycle_pct\": 0.0000, \"aot_cycle_pct\": 0.0000},\n"),
            std::string::npos);
  g_cpu.cycles = cycles;
}

TEST(BridgeShare, InterpretedShareIsCappedAt100) {
  const uint64_t cycles = g_cpu.cycles;
  g_cpu.cycles = 1;  // fewer CPU cycles than interpreted ones
  InterpExecutionShare share;
  InterpExecutionShareGet(&share);
  // Interpreted cycles come from earlier runs in the same process. When this test runs alone there
  // may be none, and then there is nothing to cap. With 500 of them against 1 CPU cycle, the raw
  // share would be 50,000 percent.
  if (share.interp_cycles > 0) {
    EXPECT_EQ(share.interp_cycle_pct, 100.0);
    EXPECT_EQ(share.aot_cycle_pct, 0.0);
  }
  g_cpu.cycles = cycles;
}

}  // namespace
