// tests/engine/callstack_test.cpp
//
// The call stack of generated code: pushes past its 64 frames, write-log scopes, tail-call
// contexts, the resolution of non-local returns and the ledger of balanced abandons.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/common_cpu_infra.h"
#include "engine/cpu_state.h"

namespace {

// Collects what a dump function prints in a memory stream. The buffer and its size are dependable
// only once the stream is flushed or closed, so fclose comes before the copy, and the buffer must
// be freed by hand.
std::string dump_to_string(void (*dump)(FILE*)) {
  char* text = nullptr;
  size_t size = 0;
  FILE* f = open_memstream(&text, &size);
  dump(f);
  fclose(f);
  std::string result(text, size);
  free(text);
  return result;
}

size_t occurrences(const std::string& text, const char* what) {
  size_t n = 0;
  // The search resumes one character after each hit, so overlapping matches would count too.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}
size_t count_first_hits(const std::string& err) {
  return occurrences(err, "[unresolved-abandon] first hit");
}
size_t count_legacy(const std::string& err) { return occurrences(err, "LEGACY hrv==1"); }

// Stack, stack pointer and return contexts are globals that outlive a test. SetUp puts them in a
// known empty state, and TearDown drops the frames a test left behind.
struct CallStackTest : testing::Test {
  void SetUp() override {
    cpu_state_init(&g_cpu, g_ram);
    vexlin_stack_reset();
    g_tailcall_context_valid = 0;
    g_interrupt_context_depth = 0;
    g_cpu.host_return_valid = 0;
  }
  void TearDown() override { vexlin_stack_reset(); }

  // Pushes compiled frames entered at the given S values, innermost last.
  void push_at(std::initializer_list<uint16_t> entry_s, uint8_t hrv = 0) {
    // Static, so the name pointers handed to the stack stay valid after this helper returns. There
    // are six names, so a call may pass at most six S values.
    static const char* const kNames[] = {"f0", "f1", "f2", "f3", "f4", "f5"};
    int i = 0;
    for (uint16_t s : entry_s) {
      // S and the return byte count go in before the push, because the push records them from
      // g_cpu as the entry state of the frame.
      g_cpu.sp = s;
      g_cpu.host_return_valid = hrv;
      VexlinStackPush(kNames[i++]);
    }
  }
};

TEST_F(CallStackTest, PushRecordsEntryStateAndPopReturnsTheNewInnermost) {
  g_cpu.sp = 0x01F0;
  g_cpu.host_return_valid = 3;
  VexlinStackPush("outer");
  g_cpu.sp = 0x01E0;
  g_cpu.host_return_valid = 1;  // the old boolean form is not a byte count
  // An interpreter frame gets no valid entry S, which keeps the return resolvers from matching it.
  VexlinStackPushInterpreter("interp");
  EXPECT_EQ(g_vexlin_stack_top, 2);
  EXPECT_EQ(g_cpu_entry_s[0], 0x01F0);
  EXPECT_EQ(g_cpu_entry_return_frame[0], 3);
  EXPECT_EQ(g_cpu_entry_s_valid[0], 1);
  EXPECT_EQ(g_cpu_entry_return_frame[1], 0);
  EXPECT_EQ(g_cpu_entry_s_valid[1], 0);
  EXPECT_STREQ(g_last_vexlin_func, "interp");
  // Pop hands back the name of the frame that is now innermost, not of the one removed. On an
  // empty stack it answers "(none)" and the depth stays 0.
  EXPECT_STREQ(VexlinStackPop(), "outer");
  EXPECT_STREQ(VexlinStackPopYield(), "(none)");
  EXPECT_STREQ(VexlinStackPop(), "(none)");
  EXPECT_EQ(g_vexlin_stack_top, 0);
  EXPECT_STREQ(g_last_vexlin_func, "(none)");
}

TEST_F(CallStackTest, PushesPastTheCapAreCountedAndTheirPopsConsumeTheCount) {
  // Static for the same lifetime reason as the names in the fixture. Index 0 stays unused so that
  // the number in each name equals its push count.
  static char names[66][8];
  for (int i = 1; i <= 65; i++) {
    snprintf(names[i], sizeof names[i], "n%d", i);
    VexlinStackPush(names[i]);
  }
  // The 65th push is not stored: it only changes the current name and raises the dropped count.
  EXPECT_EQ(g_vexlin_stack_top, 64);
  EXPECT_STREQ(g_last_vexlin_func, "n65");
  EXPECT_EQ(vexlin_stack_dropped_pushes(), 1u);
  // The 65th call returns: the 64 stored frames are all still active.
  EXPECT_STREQ(VexlinStackPop(), "n64");
  EXPECT_EQ(g_vexlin_stack_top, 64);
  EXPECT_EQ(vexlin_stack_dropped_pushes(), 0u);
  // With the dropped count used up, this pop removes a stored frame and the depth falls to 63.
  EXPECT_STREQ(VexlinStackPop(), "n63");
  EXPECT_EQ(g_vexlin_stack_top, 63);
}

TEST_F(CallStackTest, FrameStartEmptiesTheStackAndForgetsDroppedPushes) {
  // Six more than the stack holds, so there are both stored frames and dropped pushes to clear.
  for (int i = 0; i < 70; i++) VexlinStackPush("deep");
  cpu_tailcall_inherit_return_context(0x01F0, 2);
  cpu_interrupt_context_enter();
  WatchdogFrameStart();
  EXPECT_EQ(g_vexlin_stack_top, 0);
  EXPECT_EQ(vexlin_stack_dropped_pushes(), 0u);
  EXPECT_EQ(g_tailcall_context_valid, 0);
  EXPECT_EQ(cpu_interrupt_context_active(), 0);
  // Switches the watchdog off again so that it does not stay on for later tests.
  g_watchdog_enabled = 0;
}

TEST_F(CallStackTest, OnlyTheFrameThatOpenedAWriteLogScopeClosesIt) {
  const std::string path = testing::TempDir() + "qf_wlog_scope.txt";
  setenv("OSTRAVEIL_WLOG", path.c_str(), 1);
  wlog_reset_for_tests();
  g_ram[0] = 0;
  VexlinStackPush("caller");
  VexlinStackPush("vram_payload_handler_M1X1");
  // The slot is the stack index of the frame that opened the scope: "caller" is 0 and the handler
  // is 1. -1 means no scope is open.
  EXPECT_EQ(g_wlog_aot_slot, 1);
  VexlinStackPush("helper");
  cpu_write8(&g_cpu, 0x7E, 0x0040, 0xAB);
  VexlinStackPop();  // helper: the scope stays open
  EXPECT_EQ(g_wlog_aot_slot, 1);
  cpu_write16(&g_cpu, 0x00, 0x0042, 0x1234);
  VexlinStackPop();  // the scope's own frame
  EXPECT_EQ(g_wlog_aot_slot, -1);
  cpu_write8(&g_cpu, 0x7E, 0x0044, 0xCD);  // outside any scope
  VexlinStackPop();
  // The first reset finishes the log while its path is still set. The second, after the variable
  // is gone, leaves logging off for later tests.
  wlog_reset_for_tests();
  unsetenv("OSTRAVEIL_WLOG");
  wlog_reset_for_tests();

  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  const std::string log = text.str();
  EXPECT_EQ(log.find("# CALL 0 vram_payload_handler_M1X1 "), 0u) << log;
  // The two writes must be adjacent and directly followed by the exit line, so the helper's write
  // belongs to the scope and nothing else slipped in.
  EXPECT_NE(log.find("\n7E:0040=AB w1\n00:0042=1234 w2\n# EXIT 0 "), std::string::npos) << log;
  EXPECT_EQ(log.find("CD"), std::string::npos) << log;
}

TEST_F(CallStackTest, TakingWithoutAContextLeavesTheOutputsAlone) {
  // Arbitrary non-zero markers, so that a stray store of zero would show.
  uint16_t s = 0x1111;
  uint8_t count = 7;
  EXPECT_EQ(cpu_take_tailcall_return_context(&s, &count), 0);
  EXPECT_EQ(s, 0x1111);
  EXPECT_EQ(count, 7);
}

TEST_F(CallStackTest, TailCallHandsItsReturnObligationToTheNextBody) {
  push_at({0x01F0});
  cpu_tailcall_inherit_return_context(0x01E8, 3);
  // Saved before the take, because taking consumes the context. The copy lets the second half of
  // the test start from the same state.
  CpuTailcallContext saved{};
  cpu_tailcall_context_save(&saved);
  EXPECT_EQ(saved.valid, 1);
  EXPECT_EQ(saved.entry_s, 0x01E8);

  uint16_t s = 0;
  uint8_t count = 0;
  EXPECT_EQ(cpu_take_tailcall_return_context(&s, &count), 1);
  EXPECT_EQ(s, 0x01E8);
  EXPECT_EQ(count, 3);
  // Taking the context also marks the innermost frame as reached by a tail call, which the
  // ancestor search later leaves out of its count.
  EXPECT_EQ(g_cpu_entry_tailcall[0], 1);
  EXPECT_EQ(cpu_take_tailcall_return_context(&s, &count), 0);

  // Without an S to replace, the frame gives up its entry S.
  cpu_tailcall_context_restore(&saved);
  count = 0;
  EXPECT_EQ(cpu_take_tailcall_return_context(nullptr, &count), 1);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(g_cpu_entry_s_valid[0], 0);
  cpu_tailcall_context_save(nullptr);
  cpu_tailcall_context_restore(nullptr);
}

TEST_F(CallStackTest, InterruptContextDepth) {
  cpu_interrupt_context_enter();
  cpu_interrupt_context_enter();
  // Reports 1 and not the depth of 2: the answer is a flag.
  EXPECT_EQ(cpu_interrupt_context_active(), 1);
  EXPECT_EQ(cpu_interrupt_context_leave(), 1u);
  EXPECT_EQ(cpu_interrupt_context_leave(), 0u);
  // One leave too many stays at 0 instead of wrapping the unsigned depth to a huge value.
  EXPECT_EQ(cpu_interrupt_context_leave(), 0u);
  EXPECT_EQ(cpu_interrupt_context_active(), 0);
}

TEST_F(CallStackTest, AncestorSkipCountsTheFramesAboveTheMatch) {
  push_at({0x01F0, 0x01E8, 0x01E0, 0x01D8});
  // The frames have indices 0 to 3 and the match is at index 1, so 3 - 1 = 2 frames lie above it.
  EXPECT_EQ(cpu_resolve_ancestor_skip(0x01E8), 2);
  EXPECT_EQ(cpu_resolve_ancestor_skip(0x01F0), 3);
  EXPECT_EQ(cpu_resolve_ancestor_skip(0x01D8), -1);  // the innermost frame is never a match
  EXPECT_EQ(cpu_resolve_ancestor_skip(0x01D0), -1);
  // A frame entered by a tail call does not count as a level of its own, so the same target now
  // needs one skip less.
  g_cpu_entry_tailcall[3] = 1;
  EXPECT_EQ(cpu_resolve_ancestor_skip(0x01E8), 1);
  g_cpu_entry_s_valid[1] = 0;  // an interpreter scope cannot be matched
  EXPECT_EQ(cpu_resolve_ancestor_skip(0x01E8), -1);
}

TEST_F(CallStackTest, PostReturnSkipMatchesTheSAFrameReturnWouldLeave) {
  push_at({0x01F0, 0x01E8, 0x01E0}, 2);
  // The target is the entry S plus the return bytes: 0x01E8 + 2 = 0x01EA is the middle frame, one
  // skip away. The bare entry S 0x01E8 therefore finds nothing.
  EXPECT_EQ(cpu_resolve_post_return_skip(0x01EA), 1);
  EXPECT_EQ(cpu_resolve_post_return_skip(0x01F2), 2);
  EXPECT_EQ(cpu_resolve_post_return_skip(0x01E8), -1);
}

TEST_F(CallStackTest, ResolversNeedTwoFrames) {
  // The S asked for equals this frame's entry S, yet there is no caller to skip to, so both
  // resolvers must refuse.
  push_at({0x01F0});
  EXPECT_EQ(cpu_resolve_ancestor_skip(0x01F0), -1);
  EXPECT_EQ(cpu_resolve_post_return_skip(0x01F0), -1);
}

TEST_F(CallStackTest, DumpsListInnermostFirst) {
  push_at({0x01F0, 0x01E8});
  g_cpu_entry_tailcall[1] = 1;
  testing::internal::CaptureStderr();
  VexlinStackDump();
  // This dump numbers from the innermost frame, so f1 is [0]. The frame array below prints the
  // real stack index, where f1 is [ 1].
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Vexlin call stack (2 deep):\n  [0] f1\n  [1] f0\n");
  // The lambda captures nothing, so it converts to the plain function pointer the helper takes. It
  // fixes the S whose frame gets the match mark.
  const std::string frames = dump_to_string([](FILE* f) { vexlin_dump_frame_array(f, 0x01F0); });
  EXPECT_EQ(frames,
            "    [ 1] entry_s=$01E8 hrv=0 f1 (tail)   <- innermost\n"
            "    [ 0] entry_s=$01F0 hrv=0 f0   <== MATCH\n");
  EXPECT_EQ(dump_to_string(VexlinStackBalDumpJson),
            "  \"stack_balance\": [],\n  \"stack_balance_disabled\": true,\n");
}

// Starts each test with an empty ledger by zeroing its number of sites, its total and its overflow
// count.
struct AbandonTest : CallStackTest {
  void SetUp() override {
    CallStackTest::SetUp();
    g_unresolved_abandon_count = 0;
    g_unresolved_abandon_total = 0;
    g_unresolved_abandon_overflow = 0;
  }
};

TEST_F(AbandonTest, EmptyLedgerFragment) {
  EXPECT_EQ(dump_to_string(CpuUnresolvedAbandonDumpJson),
            "  \"unresolved_abandons\": {\n    \"total_hits\": 0,\n    \"distinct_sites\": 0,\n"
            "    \"overflowed_hits\": 0,\n    \"sites\": [\n    ]\n  },\n");
}

TEST_F(AbandonTest, BalancedAbandonRestoresSAndCountsPerSite) {
  testing::internal::CaptureStderr();
  // Far from the expected results, so S can be right afterwards only if the call set it.
  g_cpu.sp = 0x0100;
  EXPECT_EQ(cpu_unresolved_abandon_balanced(&g_cpu, 0x12C000, 0x01E0, 3), 0);
  // Entry S plus the return bytes the caller would have popped: 0x01E0 + 3.
  EXPECT_EQ(g_cpu.sp, 0x01E3);
  cpu_unresolved_abandon_balanced(&g_cpu, 0x12C000, 0x01E0, 2);
  cpu_unresolved_abandon_balanced(&g_cpu, 0x12D000, 0x01D0, 1);  // legacy boolean form
  // A count of 1 is taken as zero bytes, so S ends at 0x01D0 and not at 0x01D1.
  EXPECT_EQ(g_cpu.sp, 0x01D0);
  cpu_unresolved_abandon_balanced(&g_cpu, 0x12D000, 0x01D0, 1);
  const std::string err = testing::internal::GetCapturedStderr();
  // Four abandons at two sites: a repeated site raises its count but is not announced again.
  EXPECT_EQ(count_first_hits(err), 2u);
  // An upper bound rather than an exact count, so it also holds if the notice was already given
  // earlier in the process.
  EXPECT_LE(count_legacy(err), 1u);

  // last_hrv shows the latest call of a site: 2 replaced the 3 at 0x12C000, and the old form is
  // recorded as 0.
  EXPECT_EQ(dump_to_string(CpuUnresolvedAbandonDumpJson),
            "  \"unresolved_abandons\": {\n    \"total_hits\": 4,\n    \"distinct_sites\": 2,\n"
            "    \"overflowed_hits\": 0,\n    \"sites\": [\n"
            "      {\"site\": \"0x12C000\", \"hits\": 2, \"first_frame\": 0, \"last_frame\": 0, "
            "\"last_hrv\": 2},\n"
            "      {\"site\": \"0x12D000\", \"hits\": 2, \"first_frame\": 0, \"last_frame\": 0, "
            "\"last_hrv\": 0}\n"
            "    ]\n  },\n");
}

TEST_F(AbandonTest, SitesBeyondTheLedgerAreOverflowOnly) {
  testing::internal::CaptureStderr();
  // Each pass uses a new address, so every slot of the ledger is taken before the extra site
  // arrives.
  for (uint32_t i = 0; i < kUnresolvedAbandonSites; i++)
    cpu_unresolved_abandon_balanced(&g_cpu, 0x400000 + i, 0x01F0, 2);
  cpu_unresolved_abandon_balanced(&g_cpu, 0x500000, 0x01C0, 2);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(g_unresolved_abandon_count, kUnresolvedAbandonSites);
  EXPECT_EQ(g_unresolved_abandon_overflow, 1u);
  // The total includes the hit that found no slot, so it is one more than the number of sites.
  EXPECT_EQ(g_unresolved_abandon_total, kUnresolvedAbandonSites + 1u);
  // S is restored even though the site was not recorded: 0x01C0 + 2.
  EXPECT_EQ(g_cpu.sp, 0x01C2);
}

}  // namespace
