// tests/engine/dispatch_test.cpp
//
// The dispatcher: row lookup by address and M/X variant, the ROM mirror rule, WRAM guards and
// their refusal ledger, the entry points for computed jumps and calls, and the reasons it gives
// coverage capture.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/common_cpu_infra.h"
#include "engine/cpu_state.h"
#include "guest_machine.h"
#include "snes/cart.h"
#include "support/rom_image.h"

namespace {

// What a fake body saw on entry. The bank and return-frame value are copied during the call
// because the dispatcher may change them again once the body returns, as the pushed long call does
// when it puts PB back.
struct BodyCall {
  int id;
  uint8_t pb;
  uint8_t hrv;
};
// Call log in run order, emptied by SetUp, so s_calls[n] is the n-th body run since the test
// began. An unchanged size proves that no body ran.
std::vector<BodyCall> s_calls;

// Each id makes a separate function that returns that id. The dispatcher passes the result
// through, so an expected value of 30 or 13 shows which row and which variant was picked.
template <int kId>
int32_t body(CpuState* state) {
  s_calls.push_back({kId, state->pb, state->host_return_valid});
  return kId;
}

// The index is M * 2 + X: body<10> is M0X0, body<11> is M0X1, body<12> is M1X0 and body<13> is
// M1X1. Rows in the table below use the same order.
constexpr VexlinBody kAll[4] = {body<10>, body<11>, body<12>, body<13>};

// Sorted by address.
const DispatchEntry kTable[] = {
    {0x007000, {kAll[0], kAll[1], kAll[2], kAll[3]}, 0},
    {0x00FD83, {kAll[0], kAll[1], kAll[2], kAll[3]}, 0},
    {0x018000, {body<20>, nullptr, nullptr, nullptr}, 0},  // only M0X0
    {0x7E2000, {kAll[0], kAll[1], kAll[2], kAll[3]}, 0},
    {0x7E3000, {kAll[0], kAll[1], kAll[2], kAll[3]}, 0},  // guarded, refused in tests
    {0x7E4000, {kAll[0], kAll[1], kAll[2], kAll[3]}, 0},  // no guard row
    {0x7FFFFE, {kAll[0], kAll[1], kAll[2], kAll[3]}, 0},
    {0x808000, {body<30>, body<30>, body<30>, body<30>}, 3},
    {0x818000, {nullptr, nullptr, nullptr, body<40>}, 0},
    {0xC08000, {kAll[0], kAll[1], kAll[2], kAll[3]}, 0},
};

// Not const, because SetUp fills in the hashes from the WRAM contents. The middle value is the
// routine length in bytes, and the 0xFFFFFFFF row closes the list in address order.
RamRoutineGuard s_guards[] = {
    {0x7E2000, 4, 0},
    {0x7E3000, 2, 0},
    {0x7FFFFE, 4, 0},
    {0xFFFFFFFF, 0, 0},
};

void set_variant(int m, int x) {
  g_cpu.mf = static_cast<uint8_t>(m);
  g_cpu.xf = static_cast<uint8_t>(x);
}

// Takes g_ram indices, not bus addresses: $7E:2000 is 0x2000 and $7F:FFFE is 0x1FFFE. Listing them
// one by one lets a caller spell out a routine that wraps inside its bank, which a start and a
// length could not express.
uint32_t hash_bytes(std::initializer_list<uint32_t> wram_indices) {
  std::vector<uint8_t> bytes;
  for (uint32_t i : wram_indices) bytes.push_back(g_ram[i]);
  return cpu_fnv1a32(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// A machine with the test table selected and guards matching the WRAM bytes now present.
struct DispatchTable : testing::Test {
  // Built before SetUp runs. Its constructor selects the build's own program, so the test table
  // has to be selected afterwards, in SetUp.
  GuestMachine machine{make_lorom(0x40000)};
  void SetUp() override {
    // The tests compare exact refusal and lookup totals, and these live outside the fixture, so
    // counts left by an earlier test would break them.
    cpu_dispatch_reset_counters_for_tests();
    s_calls.clear();
    for (uint32_t i = 0; i < 4; i++) g_ram[0x2000 + i] = static_cast<uint8_t>(0xA0 + i);
    // The four bytes of the routine at $7F:FFFE. After $7F:FFFF it goes on at $7F:0000, which is
    // index 0x10000.
    g_ram[0x1FFFE] = 1;
    g_ram[0x1FFFF] = 2;
    g_ram[0x10000] = 3;
    g_ram[0x10001] = 4;
    s_guards[0].hash = hash_bytes({0x2000, 0x2001, 0x2002, 0x2003});
    s_guards[1].hash = 0;  // never matches
    s_guards[2].hash = hash_bytes({0x1FFFE, 0x1FFFF, 0x10000, 0x10001});
    // The guard count of 4 includes the closing 0xFFFFFFFF row.
    cpu_select_program(kTable, sizeof kTable / sizeof kTable[0], s_guards, 4);
    // Tests start in M1X1, so rows built from kAll run body<13> unless a test picks another
    // variant.
    set_variant(1, 1);
  }
};

TEST(DispatchDefault, TheBuildsIrqEntryHasEveryVariant) {
  GuestMachine m(read_test_rom("lorom_basic.sfc"));
  for (int v = 0; v < 4; v++) {
    // Splits v into M (high bit) and X (low bit), the same numbering as the variant index: v = 2
    // is M1X0.
    set_variant(v >> 1, v & 1);
    EXPECT_EQ(cpu_dispatch_has_entry(&g_cpu, 0x00FD83), 1) << v;
    // LoROM maps $80:FD83 to the same ROM byte, so the mirror serves it.
    EXPECT_EQ(cpu_dispatch_has_entry(&g_cpu, 0x80FD83), 1) << v;
  }
  // A board without a ROM pointer there (an unknown board code maps no ROM): the mirror is not
  // the same byte.
  m.reload_cart(9, read_test_rom("lorom_basic.sfc"), 0);
  EXPECT_EQ(cpu_dispatch_has_entry(&g_cpu, 0x80FD83), 0);
  // The direct row does not depend on the cartridge mapping. Only the borrowed mirror needs proof
  // that both addresses reach the same ROM byte.
  EXPECT_EQ(cpu_dispatch_has_entry(&g_cpu, 0x00FD83), 1);
}

TEST(DispatchDefault, InterpretedProgramHasNoEntries) {
  GuestMachine m(read_test_rom("lorom_basic.sfc"));
  cpu_select_interpreted_program();
  for (uint32_t address : {0x00FD83u, 0x80FD83u, 0x7E2000u, 0x000000u}) {
    EXPECT_STREQ(cpu_dispatch_entry_reason(address, 3), "missing_entry");
    EXPECT_EQ(cpu_dispatch_has_entry(&g_cpu, address), 0);
  }
  // A null table brings back the build's own entries, so choosing the interpreted program can be
  // undone.
  cpu_select_program(nullptr, 0, nullptr, 0);
  EXPECT_EQ(cpu_dispatch_has_entry(&g_cpu, 0x00FD83), 1);
}

TEST(DispatchHash, FnvOfAbc) {
  EXPECT_EQ(cpu_fnv1a32(reinterpret_cast<const uint8_t*>("abc"), 3), 0x1A47E90Bu);
  // With no input the result is the FNV-1a offset basis, and the null pointer must not be read.
  EXPECT_EQ(cpu_fnv1a32(nullptr, 0), 0x811C9DC5u);
}

// The mirror flips bit 23, so $00:8000 looks at $80:8000. The table has rows at $C0:8000 and
// $00:7000 on purpose: if the bank or offset limit were dropped, $40:8000 or $80:7000 would find
// them and the expected 0 would fail.
TEST_F(DispatchTable, MirrorOnlyForLowBankRomOffsets) {
  struct MirrorCase {
    uint32_t address;
    int expected;
  };
  const MirrorCase cases[] = {
      {0x008000, 1},  // borrows $80:8000
      {0x808000, 1},  // its own row
      {0x408000, 0},  // bit 22 set: $C0:8000 is not its mirror
      {0xC08000, 1},
      {0x807000, 0},  // offset below $8000: $00:7000 is not tried
      {0x017FFF, 0},
  };
  for (const MirrorCase& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.address);
    EXPECT_EQ(cpu_dispatch_has_entry(&g_cpu, c.address), c.expected);
  }
  // The inline argument count uses the same mirror rule: $00:8000 gets the 3 stored in the
  // $80:8000 row, while an address without a row gives 0.
  EXPECT_EQ(cpu_dispatch_inline_arg_bytes(0x008000), 3);
  EXPECT_EQ(cpu_dispatch_inline_arg_bytes(0x408000), 0);
}

TEST_F(DispatchTable, VariantMustExist) {
  set_variant(0, 0);
  EXPECT_EQ(cpu_dispatch_has_entry(&g_cpu, 0x018000), 1);
  // M1X0 is missing from the $01:8000 row and from its mirror, so neither can serve it.
  set_variant(1, 0);
  EXPECT_EQ(cpu_dispatch_has_entry(&g_cpu, 0x018000), 0);
  // $01:8000 lacks M1X1, but its mirror $81:8000 has it.
  set_variant(1, 1);
  EXPECT_EQ(cpu_dispatch_has_entry(&g_cpu, 0x018000), 1);
  // Variant 2 is M1X0. A row that exists but lacks the variant has its own reason, distinct from
  // the missing_entry given when there is no row.
  EXPECT_STREQ(cpu_dispatch_entry_reason(0x018000, 2), "missing_exact_variant");
  EXPECT_STREQ(cpu_dispatch_entry_reason(0x018000, 0), "compiled_entry_available_check_policy");
}

TEST_F(DispatchTable, GuardsHashTheRoutineBytesWithinTheirBank) {
  EXPECT_EQ(cpu_dispatch_has_entry(&g_cpu, 0x7E2000), 1);
  EXPECT_EQ(cpu_dispatch_has_entry(&g_cpu, 0x7FFFFE), 1);
  EXPECT_STREQ(cpu_dispatch_entry_reason(0x7FFFFE, 3), "compiled_entry_available_check_policy");

  g_ram[0x2004] = 0xEE;  // outside the routine
  g_ram[0x00000] = 0xEE;  // $7E:0000, not the $7F:0000 that $7F:FFFE wraps to
  EXPECT_EQ(cpu_dispatch_has_entry(&g_cpu, 0x7E2000), 1);
  EXPECT_EQ(cpu_dispatch_has_entry(&g_cpu, 0x7FFFFE), 1);

  testing::internal::CaptureStderr();
  // One flipped bit in the last guarded byte of each routine must be enough to refuse it. Index
  // 0x10001 is reached only by the wrap inside bank $7F, so this also proves that the wrapped part
  // is hashed.
  g_ram[0x2003] ^= 1;
  g_ram[0x10001] ^= 1;
  EXPECT_EQ(cpu_dispatch_has_entry(&g_cpu, 0x7E2000), 0);
  EXPECT_EQ(cpu_dispatch_has_entry(&g_cpu, 0x7FFFFE), 0);
  EXPECT_STREQ(cpu_dispatch_entry_reason(0x7FFFFE, 3), "ram_guard_mismatch");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[ram-guard] $7E2000"), std::string::npos) << err;
  EXPECT_NE(err.find("[ram-guard] $7FFFFE"), std::string::npos) << err;
  EXPECT_EQ(cpu_ram_guard_refusals(0x7E2000), 1u);
}

TEST_F(DispatchTable, UnguardedWramBodyIsRefused) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(cpu_dispatch_has_entry(&g_cpu, 0x7E4000), 0);
  const std::string err = testing::internal::GetCapturedStderr();
  // Comparing the whole text also proves that one refused lookup prints one message. The row has
  // all four variants, so the absent guard is the sole cause of the refusal.
  EXPECT_EQ(err,
            "[ram-guard] $7E4000 has an AOT body but no guard record; refusing to bounce, "
            "running interpreter floor [x1]\n");
  EXPECT_STREQ(cpu_dispatch_entry_reason(0x7E4000, 3), "ram_guard_missing");
}

size_t count_of(const std::string& text, const std::string& what) {
  size_t n = 0;
  // The search resumes one character after each hit, so overlapping matches count: "aa" occurs
  // twice in "aaa".
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
  return n;
}

TEST_F(DispatchTable, RefusalMessagesAreThrottledToPowersOfTwo) {
  testing::internal::CaptureStderr();
  // Calls the guard check directly, so each pass is exactly one refusal.
  for (int i = 1; i <= 8; i++) EXPECT_EQ(_ram_guard_blocks(&g_cpu, 0x7E3000), 1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(count_of(err, "$7E3000"), 4u) << err;
  for (const char* shown : {"[x1]", "[x2]", "[x4]", "[x8]"})
    EXPECT_NE(err.find(shown), std::string::npos) << shown;
  for (const char* hidden : {"[x3]", "[x5]", "[x6]", "[x7]"})
    EXPECT_EQ(err.find(hidden), std::string::npos) << hidden;
  // Throttling affects the messages, not the ledger: four were printed but all eight refusals were
  // counted.
  EXPECT_EQ(cpu_ram_guard_refusals(0x7E3000), 8u);
}

TEST_F(DispatchTable, LedgerOverflowDoesNotLandOnTheFirstEntry) {
  testing::internal::CaptureStderr();
  // Each new address takes one ledger slot, so this loop fills it. The ledger size must not exceed
  // 0x1000, or the loop would reach $7E:6000 and the two overflow addresses below would already
  // have slots.
  for (uint32_t i = 0; i < kRamGuardLedgerSize; i++) _ram_guard_blocks(&g_cpu, 0x7E5000 + i);
  _ram_guard_blocks(&g_cpu, 0x7E6000);
  _ram_guard_blocks(&g_cpu, 0x7E6001);
  testing::internal::GetCapturedStderr();
  // The two refusals without a slot go to the overflow total. If they were added to the first
  // slot, this count would be 3.
  EXPECT_EQ(cpu_ram_guard_refusals(0x7E5000), 1u);
  EXPECT_EQ(cpu_ram_guard_refusals(0x7E6000), 0u);
  EXPECT_EQ(cpu_ram_guard_overflow_refusals(), 2u);
}

// Three ways to pass with 0: a ROM address, a bank just below WRAM with the same offset as a
// guarded routine, and a guarded routine whose bytes match.
TEST_F(DispatchTable, GuardsApplyOnlyToWramBanks) {
  EXPECT_EQ(_ram_guard_blocks(&g_cpu, 0x00FD83), 0);
  EXPECT_EQ(_ram_guard_blocks(&g_cpu, 0x7D2000), 0);
  EXPECT_EQ(_ram_guard_blocks(&g_cpu, 0x7E2000), 0);
}

TEST_F(DispatchTable, ComputedJumpRunsTheBodyInTheTargetBank) {
  // Both start with values the jump must replace: PB takes the target bank, and the return-frame
  // value drops to 0 because a jump pushes no return address.
  g_cpu.pb = 0x12;
  g_cpu.host_return_valid = 3;
  EXPECT_EQ(cpu_dispatch_pc(&g_cpu, 0x808000, 0x01F0), 30);
  ASSERT_EQ(s_calls.size(), 1u);
  EXPECT_EQ(s_calls[0].pb, 0x80);
  EXPECT_EQ(s_calls[0].hrv, 0);

  // A ROM address borrowing its mirror's body still runs in its own bank.
  EXPECT_EQ(cpu_dispatch_pc_from(&g_cpu, 0x008000, 0x01F0, 0x123456), 30);
  EXPECT_EQ(s_calls[1].pb, 0x00);

  // No row at all: S and PB are set for the caller, which continues without a body.
  g_cpu.sp = 0x1234;
  EXPECT_EQ(cpu_dispatch_pc(&g_cpu, 0x029000, 0x01E0), 0);
  EXPECT_EQ(g_cpu.sp, 0x01E0);
  EXPECT_EQ(g_cpu.pb, 0x02);

  // A row whose variant is missing fails over to the interpreter.
  set_variant(1, 0);
  // M1X0 exists neither at $01:8000 nor in its mirror, so no body is added to the log.
  cpu_dispatch_pc(&g_cpu, 0x018000, 0x01E0);
  EXPECT_EQ(s_calls.size(), 2u);
  uint64_t found = 0, not_found = 0;
  cpu_dispatch_found_totals(&found, &not_found);
  // Found are $80:8000 and $00:8000 through its mirror; not found are $02:9000 and the missing
  // variant at $01:8000.
  EXPECT_EQ(found, 2u);
  EXPECT_EQ(not_found, 2u);
}

TEST_F(DispatchTable, CallPushesTheLastByteOfTheCallInstruction) {
  g_cpu.sp = 0x01FF;
  EXPECT_EQ(cpu_dispatch_call_pc(&g_cpu, 0x00FD83, 0x00C123), 13);
  // A three-byte call at $C123 ends at $C125. The high byte $C1 is pushed first at $01FF, then $25
  // at $01FE, which leaves S at $01FD. The test body pops nothing, so S stays there.
  EXPECT_EQ(g_ram[0x01FF], 0xC1);
  EXPECT_EQ(g_ram[0x01FE], 0x25);
  EXPECT_EQ(g_cpu.sp, 0x01FD);
  ASSERT_EQ(s_calls.size(), 1u);
  EXPECT_EQ(s_calls[0].hrv, 2);
}

TEST_F(DispatchTable, PushedLongCallRunsInTheTargetBankAndRestoresPb) {
  g_cpu.pb = 0x05;
  // A frame size of 3 means a long call: the body sees the target bank, and PB is back at $05
  // after it returns.
  EXPECT_EQ(cpu_dispatch_call_pc_pushed(&g_cpu, 0x808000, 0x05A000, 3, nullptr), 30);
  EXPECT_EQ(s_calls[0].pb, 0x80);
  EXPECT_EQ(s_calls[0].hrv, 3);
  EXPECT_EQ(g_cpu.pb, 0x05);

  // With a two-byte frame the bank does not change: the body runs with PB still $05 although its
  // row is in bank $80.
  EXPECT_EQ(cpu_dispatch_call_pc_pushed(&g_cpu, 0x808000, 0x05A000, 2, nullptr), 30);
  EXPECT_EQ(s_calls[1].pb, 0x05);
  EXPECT_EQ(s_calls[1].hrv, 2);

  // The paired jump hands its frame size to the body unchanged, and like the plain jump it returns
  // 0 when there is no row.
  EXPECT_EQ(cpu_dispatch_pc_paired(&g_cpu, 0x00FD83, 3), 13);
  EXPECT_EQ(s_calls[2].hrv, 3);
  EXPECT_EQ(cpu_dispatch_pc_paired(&g_cpu, 0x029000, 3), 0);
}

TEST_F(DispatchTable, RomMappingCheck) {
  // LoROM $00:8000 is ROM offset 0; $01:8000 is offset $8000.
  EXPECT_EQ(cpu_aot_rom_mapping_matches(0x008000, 0, 4), 1);
  EXPECT_EQ(cpu_aot_rom_mapping_matches(0x018000, 0x8000, 2), 1);
  EXPECT_EQ(cpu_aot_rom_mapping_matches(0x018000, 0, 2), 0);
  // The last argument is a byte count. Lengths 0 and 5 are refused, while 4 is accepted at the
  // same address and offset above.
  EXPECT_EQ(cpu_aot_rom_mapping_matches(0x008000, 0, 0), 0);
  EXPECT_EQ(cpu_aot_rom_mapping_matches(0x008000, 0, 5), 0);
  EXPECT_EQ(cpu_aot_rom_mapping_matches(0x008000, 0x3FFFE, 3), 0);  // past the image
  EXPECT_EQ(cpu_aot_rom_mapping_matches(0x7E0000, 0, 1), 0);
}

TEST(DispatchLog, CompiledOut) {
  EXPECT_EQ(cpu_dispatch_log_count(), 0);
  EXPECT_EQ(cpu_dispatch_log_at(0), nullptr);
  char buffer[256] = {0};
  FILE* f = fmemopen(buffer, sizeof buffer, "w");
  CpuDispatchLogDumpJson(f);
  // Closing the stream flushes the text into buffer, so the comparison has to come after it.
  fclose(f);
  EXPECT_STREQ(buffer,
               "  \"dispatch_log\": {\"disabled\":true,\"total\":0,\"shown\":0,\"events\":[]},\n");
}

}  // namespace
