// tests/engine/bridge_coverage_test.cpp
//
// Coverage discovery beside the bridge: rows and their outcome counters, the journal's first-event
// lines, RAM-routine snapshots, the manifest document (strict JSON, members in file order), its
// schedule under a fake clock, the failures that keep the previous manifest, and the capture's
// files at machine construction.
#include <sys/stat.h>

#include <cstring>
#include <vector>

#include "coverage_fixture.h"
#include "engine/common_cpu_infra.h"
#include "engine/cpu_state.h"
#include "guest_machine.h"
#include "host/sha256.h"

namespace {

using CoverageRows = CoverageTest;

// Anything the path lookup prints to stderr is captured and dropped. GoogleTest allows one stderr
// capture at a time, so this must not be called while a test has its own capture open; the tests
// below close theirs first.
std::string quiet_manifest_path() {
  testing::internal::CaptureStderr();
  const std::string path = tier2_capture_manifest_path(tier2_capture_title());
  testing::internal::GetCapturedStderr();
  return path;
}

// Journal lines sit in a buffer until a flush, so reading the file without this flush could miss
// the newest ones.
std::vector<std::string> journal_lines() {
  tier2_capture_flush();
  return file_lines(tier2_capture_journal_path(tier2_capture_title()));
}

// Writes a new manifest on each call and parses it back strictly, so a test sees the table as it
// stands now and malformed JSON shows up here. It goes through quiet_manifest_path, so the same
// limit on open stderr captures applies.
OrderedJson manifest_now() {
  const std::string path = quiet_manifest_path();
  Tier2CoverageWriteManifest(path.c_str(), tier2_capture_title());
  return parse_strict(read_file_text(path));
}

// The order counts: these names are compared as a whole vector with a row's members in file order,
// so moving a member in the manifest fails the tests as surely as dropping one.
const std::vector<std::string>& row_members() {
  static const std::vector<std::string> kNames = {
      "site_pc24",     "target_pc24",    "entry_mx",     "emulation",
      "site_kind",     "fallback_reason", "observed_hits", "completed_hits",
      "yielded_hits",  "pending_hits",   "bail_hits",    "sequence",
      "first_frame",   "last_frame"};
  return kNames;
}

// The tests plant routine bytes through this pointer. It prefers the buffer the CPU state points
// at and falls back to the global RAM while no such pointer is set.
uint8_t* wram() { return g_cpu.wram ? g_cpu.wram : g_ram; }

// No start_capture here, so capture stays off. Both recording calls must answer -1 instead of a
// row number, and the writers, the tick and the reset must leave no file behind.
TEST_F(CoverageRows, OffRecordsAndWritesNothing) {
  tier2_capture_set_identity("ab12", "main", "p1", "lorom");
  EXPECT_EQ(tier2_discover(0x808000, 0x808100, 3, kTier2CallGap, -1), -1);
  EXPECT_EQ(tier2_record(0x808000, 0x7E2000, 3, kTier2CallGap, 2), -1);
  const std::string path = dir_.file("m.json");
  Tier2CoverageWriteManifest(path.c_str(), "t");
  Tier2CoverageWriteDefaultManifest("t");
  // A time well past any flush or manifest interval, so a tick that ignored the off state would
  // have work to do.
  s_now = 2000;
  Tier2CoverageTick();
  Tier2CoverageReset();
  // Starts at -1 so that the 0 below proves the call stored a value. The two counters not wanted
  // are passed as null.
  int rows = -1;
  interp_tier2_stats(&rows, nullptr, nullptr);
  EXPECT_EQ(rows, 0);
  EXPECT_EQ(g_ram_routine_count, 0);
  EXPECT_FALSE(file_exists(path));
  EXPECT_FALSE(file_exists(dir_.file("Quarrel_Test")));
}

// A script of events on one (site, target, bits, kind): -1 a tier entry's pending hit, 0..3 an
// outcome (bail, completed, observed, yielded).
TEST_F(CoverageRows, OutcomeCountersAndFirstEventLines) {
  struct Case {
    const char* name;
    std::vector<int> events;
    uint64_t observed, completed, yielded, pending, bail;
    std::vector<int> journaled;  // pending hits of each journal line, in order
  };
  // One outcome repeated 1,000 times raises observed_hits to 1,000 but leaves one journal line,
  // because a line is written for the first event of its sort on a row and not for repeats.
  std::vector<int> thousand_gaps(1000, 2);
  // Take "every event once": two entries make pending 2 with one line (1 at that time). Bail takes
  // one back (line, 1), completed the other (line, 0), observed leaves 0 (line, 0), and yielded
  // finds none to take back and stays at 0 (line, 0). The last entry makes pending 1 again without
  // a line, which gives five lines and a final pending of 1.
  const Case kCases[] = {
      {"call gap 1,000 times", thousand_gaps, 1000, 0, 0, 0, 0, {0}},
      {"complete then bail", {-1, 1, -1, 0}, 0, 1, 0, 0, 1, {1, 0, 0}},
      {"observe keeps the pending hit", {-1, 2, 3}, 1, 0, 1, 0, 0, {1, 1, 0}},
      {"no pending hit to take back", {0, 0}, 0, 0, 0, 0, 2, {0}},
      {"every event once", {-1, -1, 0, 1, 2, 3, -1}, 1, 1, 1, 1, 1, {1, 1, 0, 0, 0}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each script needs an empty table, since the loop below expects its row to be number 0 and
    // the journal is compared line for line.
    fresh();
    start_capture();
    const std::string journal = tier2_capture_journal_path("Quarrel Test");
    const std::string manifest_file = quiet_manifest_path();
    snes_frame_counter = 10;
    for (size_t i = 0; i < c.events.size(); i++) {
      // The first event falls in frame 10 and all later ones in frame 12. Each script has an
      // outcome after its first event, so last_frame must come out as 12 in every case.
      if (i == 1) snes_frame_counter = 12;
      const int e = c.events[i];
      const int row = e < 0 ? tier2_discover(0x808123, 0x808200, 3, kTier2IndirectDispatch, -1)
                            : tier2_record(0x808123, 0x808200, 3, kTier2IndirectDispatch, e);
      // Every event of a script has the same key, so a second row would mean that the lookup
      // failed to find the first.
      ASSERT_EQ(row, 0);
    }
    int rows = 0;
    uint64_t completed = 0, bail = 0;
    interp_tier2_stats(&rows, &completed, &bail);
    EXPECT_EQ(rows, 1);
    EXPECT_EQ(completed, c.completed);
    EXPECT_EQ(bail, c.bail);

    const OrderedJson doc = manifest_now();
    ASSERT_EQ(doc["discoveries"].size(), 1u);
    const OrderedJson& row = doc["discoveries"][0];
    EXPECT_EQ(row["observed_hits"], c.observed);
    EXPECT_EQ(row["completed_hits"], c.completed);
    EXPECT_EQ(row["yielded_hits"], c.yielded);
    EXPECT_EQ(row["pending_hits"], c.pending);
    EXPECT_EQ(row["bail_hits"], c.bail);
    EXPECT_EQ(row["first_frame"], 10);
    EXPECT_EQ(row["last_frame"], 12);  // the last outcome's frame (a pending hit keeps it)

    const std::vector<std::string> lines = journal_lines();
    ASSERT_EQ(lines.size(), c.journaled.size());
    // Starting from 0 with a strict comparison also requires the first line's sequence to be at
    // least 1.
    uint64_t sequence = 0;
    for (size_t i = 0; i < lines.size(); i++) {
      const OrderedJson line = parse_strict(lines[i]);
      EXPECT_EQ(line["schema"], "ostraveil tier2 discovery v2");
      // A journal line holds the row as it stood just after its event, not the final totals, so
      // pending hits can differ from line to line.
      EXPECT_EQ(line["row"]["pending_hits"], c.journaled[i]) << lines[i];
      EXPECT_GT(line["row"]["sequence"].get<uint64_t>(), sequence);
      sequence = line["row"]["sequence"].get<uint64_t>();
      EXPECT_EQ(line["sequence"], sequence);  // the header carries the event's sequence
    }
    // Writing the manifest takes a later sequence number than the last event, so a reader can tell
    // that the document already includes that row's events.
    EXPECT_GT(doc["sequence"].get<uint64_t>(), row["sequence"].get<uint64_t>());
    EXPECT_EQ(manifest_file.substr(manifest_file.size() - 5), ".json");
    // Journal and manifest share one path up to the extension; the 5 characters cut off are
    // ".json".
    EXPECT_EQ(journal, manifest_file.substr(0, manifest_file.size() - 5) + ".jsonl");
  }
  // The frame counter is global and would otherwise carry frame 12 into later tests.
  snes_frame_counter = 0;
}

// A stand-alone entry probe whose answer depends on the target's bank alone. Its two different
// strings let the test see that each row's fallback_reason comes from the probe for that row's own
// target.
const char* reason(uint32_t target, uint32_t) {
  return (target >> 16) == 0x7E ? "compiled_entry_available_check_policy" : "missing_entry";
}

TEST_F(CoverageRows, KeysAndRowFields) {
  start_capture();
  tier2_capture_set_entry_probe(reason);
  // Site and target are kept as 24 bits; bits and kind are part of the key.
  EXPECT_EQ(tier2_record(0xFF808000, 0x01808100, 0x06, kTier2GotoGap, 2), 0);
  // Cut to 24 bits, the previous call's 0xFF808000 and 0x01808100 are this site and target, so
  // both calls land on row 0 and make its two observed hits.
  EXPECT_EQ(tier2_record(0x808000, 0x808100, 0x06, kTier2GotoGap, 2), 0);
  EXPECT_EQ(tier2_record(0x808000, 0x808100, 0x05, kTier2GotoGap, 2), 1);
  EXPECT_EQ(tier2_record(0x808000, 0x808100, 0x06, kTier2CallGap, 2), 2);
  EXPECT_EQ(tier2_record(0x808000, 0x7E0100, 0x00, 9, 2), 3);
  // Discovering a known key returns its existing row, and observed_hits stays at 2 below.
  EXPECT_EQ(tier2_discover(0x808000, 0x808100, 0x06, kTier2GotoGap, 0), 0);

  const OrderedJson doc = manifest_now();
  ASSERT_EQ(doc["discoveries"].size(), 4u);
  const OrderedJson& first = doc["discoveries"][0];
  EXPECT_EQ(member_names(first), row_members());
  EXPECT_EQ(first["site_pc24"], "0x808000");
  EXPECT_EQ(first["target_pc24"], "0x808100");
  // Bit 1 of the entry bits is M, bit 0 is X and bit 2 is emulation. So 0x06 reads as M1X0 with
  // emulation 1, and 0x05 on the next row as M0X1.
  EXPECT_EQ(first["entry_mx"], "M1X0");
  EXPECT_EQ(first["emulation"], 1);
  EXPECT_EQ(first["site_kind"], "goto_gap");
  EXPECT_EQ(first["fallback_reason"], "missing_entry");
  EXPECT_EQ(first["observed_hits"], 2);
  EXPECT_EQ(doc["discoveries"][1]["entry_mx"], "M0X1");
  EXPECT_EQ(doc["discoveries"][2]["site_kind"], "call_gap");
  EXPECT_EQ(doc["discoveries"][3]["site_kind"], "indirect_dispatch");  // an unknown kind
  EXPECT_EQ(doc["discoveries"][3]["fallback_reason"], "compiled_entry_available_check_policy");
  EXPECT_EQ(doc["distinct_sites"], 4);
}

// Rows are numbered in order of discovery, so targets 0 to 65535 fill rows 0 to 65535 exactly. One
// more new key is refused with -1 and counted, while a lookup of a key already in the full table
// still works and adds nothing to the overflow.
TEST_F(CoverageRows, FullTableCountsOverflow) {
  start_capture();
  for (uint32_t i = 0; i < 65536; i++)
    ASSERT_EQ(tier2_discover(0x808000, i, 0, kTier2BankMiss, 0), int(i));
  EXPECT_EQ(tier2_discover(0x808000, 0x10000, 0, kTier2BankMiss, 0), -1);
  EXPECT_EQ(tier2_discover(0x808000, 0x1234, 0, kTier2BankMiss, 0), 0x1234);  // still found
  EXPECT_EQ(g_tier2_cov_overflow, 1u);
  EXPECT_EQ(g_tier2_cov_capacity, 65536);
}

TEST_F(CoverageRows, LostJournalLinesAreCounted) {
  ScopedEnv j("OSTRAVEIL_TIER2_JOURNAL", dir_.path().c_str());  // a folder: cannot be opened
  start_capture();
  // The capture spans just the two records, so the message has to come from recording. It is
  // closed before manifest_now, which opens a capture of its own.
  testing::internal::CaptureStderr();
  tier2_record(0x808000, 0x808100, 0, kTier2CallGap, 2);
  tier2_record(0x808000, 0x808200, 0, kTier2CallGap, 2);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[coverage] cannot open journal: " + dir_.path() + "\n"), std::string::npos);
  const OrderedJson doc = manifest_now();
  EXPECT_EQ(doc["journal_write_failures"], 3);  // two lines and the capture's failure flag
}

// ---- RAM routines ----

TEST_F(CoverageRows, RamRoutineSnapshots) {
  // Two WRAM routines are entered, one of them three times with a rewrite before the last hit. The
  // snapshot must keep the first bytes, caller and frame, while the hit count and the
  // nondeterministic flag follow the later hits.
  start_capture();
  uint8_t* ram = wram();
  for (int i = 0; i < 512; i++) ram[0x2000 + i] = uint8_t(i * 7);
  for (int i = 0; i < 256; i++) ram[0x1FF00 + i] = uint8_t(0xA0 + i);  // $7F:FF00..FFFF
  for (int i = 0; i < 256; i++) ram[0x10000 + i] = uint8_t(0x50 + i);  // $7F:0000..00FF
  snes_frame_counter = 7;
  tier2_record(0x808000, 0x7E2000, 0x02, kTier2CallGap, 2);
  tier2_record(0x808010, 0x7FFF00, 0x04, kTier2CallGap, 2);
  tier2_record(0x808000, 0x808100, 0x00, kTier2CallGap, 2);  // not in WRAM
  tier2_record(0x808020, 0x7E2000, 0x02, kTier2CallGap, 2);  // same entry: another hit
  // $7E:2100 is byte 256 of the 512 in the snapshot, so the change lies inside the range a recheck
  // compares. XOR with 0xFF alters the byte whatever it held.
  ram[0x2100] ^= 0xFF;                                        // the routine is rewritten
  tier2_record(0x808000, 0x7E2000, 0x02, kTier2CallGap, 2);
  snes_frame_counter = 0;

  ASSERT_EQ(g_ram_routine_count, 2);
  const OrderedJson doc = manifest_now();
  const OrderedJson& routines = doc["ram_routines"];
  ASSERT_EQ(routines.size(), 2u);
  const OrderedJson& a = routines[0];
  EXPECT_EQ(member_names(a),
            (std::vector<std::string>{"entry_pc24", "likely_len", "terminated", "hash", "hits",
                                      "first_frame", "first_caller", "entry_mx", "emulation",
                                      "nondeterministic", "bytes"}));
  EXPECT_EQ(a["entry_pc24"], "0x7E2000");
  EXPECT_EQ(a["likely_len"], 512);
  EXPECT_EQ(a["terminated"], false);
  EXPECT_EQ(a["hits"], 3);
  EXPECT_EQ(a["first_frame"], 7);
  EXPECT_EQ(a["first_caller"], "0x808000");
  EXPECT_EQ(a["entry_mx"], "M1X0");
  EXPECT_EQ(a["nondeterministic"], true);
  std::string bytes;
  // The expected hash is 32-bit FNV-1a (XOR the byte in, then multiply) over all 512 bytes of the
  // first snapshot. Hashing the rewritten bytes would give another value.
  uint32_t hash = 0x811C9DC5u;
  for (int i = 0; i < 512; i++) {
    const uint8_t b = uint8_t(i * 7);  // the first snapshot, before the rewrite
    // Two digits and the terminator. The manifest writes these bytes in upper case, unlike the ROM
    // digest further down.
    char hex[3];
    snprintf(hex, sizeof hex, "%02X", b);
    bytes += hex;
    hash = (hash ^ b) * 16777619u;
  }
  EXPECT_EQ(a["bytes"], bytes);
  char hash_text[16];
  snprintf(hash_text, sizeof hash_text, "0x%08X", hash);
  EXPECT_EQ(a["hash"], hash_text);

  const OrderedJson& b = routines[1];
  EXPECT_EQ(b["emulation"], 1);
  // This routine was entered once, so no later hit could find its bytes changed.
  EXPECT_EQ(b["nondeterministic"], false);
  // The text has two digits per byte, so byte n starts at character 2 * n. Byte 255 is 0xA0 + 255,
  // which wraps to 0x9F, and byte 256 is the first one past the bank's end.
  const std::string wrapped = b["bytes"];
  EXPECT_EQ(wrapped.substr(0, 2), "A0");
  EXPECT_EQ(wrapped.substr(2 * 255, 2), "9F");  // $7F:FFFF
  EXPECT_EQ(wrapped.substr(2 * 256, 4), "5051");  // wraps to $7F:0000, not into bank $80
}

// Comparing the bytes on every hit would be costly, so it is done on the early hits and then at
// intervals. A change made in between stays unseen until the next check, and this test pins that
// moment to the exact hit.
TEST_F(CoverageRows, RamRoutineRecheckSchedule) {
  start_capture();
  uint8_t* ram = wram();
  memset(ram + 0x3000, 0xEA, 512);
  auto hit = [] { tier2_record(0x808000, 0x7E3000, 0, kTier2CallGap, 2); };
  for (int i = 0; i < 100; i++) hit();
  ram[0x3000] = 0x60;  // changed after the 64 checked hits: found again only at hit 256
  for (int i = 100; i < 256; i++) hit();
  // 256 hits have been made, but the last of them found the counter at 255, so the change at hit
  // 100 has not been noticed yet.
  EXPECT_EQ(g_ram_routines[0].nondeterministic, 0);
  hit();  // made with hits at 256
  EXPECT_EQ(g_ram_routines[0].nondeterministic, 1);
  EXPECT_EQ(g_ram_routines[0].hits, 257u);

  // 63 further entries from $7F:0400 to $7F:FC00 bring the table to its limit of 64. They are
  // 0x400 apart, so their 512-byte snapshots do not overlap.
  for (uint32_t i = 1; i < 64; i++) tier2_record(0x808000, 0x7F0000 + i * 0x400, 0, 3, 2);
  EXPECT_EQ(g_ram_routine_count, 64);
  // The 65th routine is not stored, just counted, and the manifest reports it as
  // ram_routines_overflow.
  tier2_record(0x808000, 0x7E8000, 0, 3, 2);
  EXPECT_EQ(g_ram_routine_count, 64);
  EXPECT_EQ(manifest_now()["ram_routines_overflow"], 1);
}

// ---- The manifest ----

TEST_F(CoverageRows, ManifestDocument) {
  start_capture();
  // The three calls fill the three lists: this one makes a row and, as its target is in WRAM, a
  // RAM routine; the next makes a second row with a ROM target; the last makes the cost entry.
  tier2_record(0x808000, 0x7E2000, 3, kTier2CallGap, 2);
  tier2_discover(0x808000, 0x808100, 0, kTier2IndirectDispatch, -1);
  tier2_capture_instruction(0x808000, 3, 0, 2);
  const std::string path = quiet_manifest_path();
  Tier2CoverageWriteManifest(path.c_str(), "Quarrel Test");
  const std::string text = read_file_text(path);
  // The document is built under the .tmp name and then takes the place of the target, so a
  // finished write leaves no temporary file.
  EXPECT_FALSE(file_exists(path + ".tmp"));
  const OrderedJson doc = parse_strict(text);
  // The header's members come first, followed by the manifest's own in exactly this order.
  std::vector<std::string> names = header_members();
  for (const char* n : {"total_tier_hits", "distinct_sites", "overflowed_tuples",
                        "journal_write_failures", "discoveries", "ram_routines_overflow",
                        "ram_routines", "dropped_cost_samples", "costs", "checkpoint_complete"})
    names.push_back(n);
  EXPECT_EQ(member_names(doc), names);
  EXPECT_EQ(doc["schema"], "ostraveil tier2 coverage v2");
  EXPECT_EQ(doc["distinct_sites"], 2);
  EXPECT_EQ(doc["overflowed_tuples"], 0);
  EXPECT_EQ(doc["journal_write_failures"], 0);
  EXPECT_EQ(doc["ram_routines"].size(), 1u);
  EXPECT_EQ(doc["costs"].size(), 1u);
  EXPECT_EQ(doc["checkpoint_complete"], true);
  for (const OrderedJson& row : doc["discoveries"]) EXPECT_EQ(member_names(row), row_members());
  // One row per line, so a reader can follow the document line by line.
  EXPECT_NE(text.find("\"discoveries\":[\n  {\"site_pc24\":\"0x808000\",\"target_pc24\":"
                      "\"0x7E2000\""),
            std::string::npos);
  EXPECT_NE(text.find("},\n  {\"site_pc24\":\"0x808000\",\"target_pc24\":\"0x808100\""),
            std::string::npos);
  EXPECT_NE(text.find("\"ram_routines\":[\n  {\"entry_pc24\":\"0x7E2000\""), std::string::npos);
  // This member closes the document, so a file cut short could not end in this text.
  const std::string end = "\"checkpoint_complete\":true}\n";
  EXPECT_EQ(text.substr(text.size() - end.size()), end);
}

TEST_F(CoverageRows, FailedManifestKeepsThePreviousOne) {
  struct Case {
    const char* name;
    std::string path;
    // A plain function pointer, so the lambdas below cannot capture; they get the path as an
    // argument instead.
    void (*arrange)(const std::string& path);
    std::string message;  // with %s for the path
  };
  const std::string t = dir_.path();
  const Case kCases[] = {
      {"disk full", t + "/full.json",
       [](const std::string&) { FilePublishSetWriteLimitForTests(10); },
       "[coverage] checkpoint failed; previous export retained: %s\n"},
      {"replace refused", t + "/taken.json",
       [](const std::string& path) {
         mkdir(path.c_str(), 0755);  // a folder with something in it cannot be replaced
         write_text_file(path + "/inside", "x");
       },
       "[coverage] checkpoint failed; previous export retained: %s\n"},
      {"no folder", t + "/missing/m.json", [](const std::string&) {},
       "[coverage] cannot write checkpoint: %s.tmp\n"},
  };
  start_capture();
  tier2_record(0x808000, 0x808100, 0, kTier2CallGap, 2);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The "replace refused" case needs its path free, because mkdir fails where a file already
    // stands.
    if (std::string(c.name) != "replace refused") write_text_file(c.path, "previous");
    c.arrange(c.path);
    // Opened after the arranging step, so the captured text is the manifest writer's alone and can
    // be compared in full.
    testing::internal::CaptureStderr();
    Tier2CoverageWriteManifest(c.path.c_str(), "t");
    const std::string err = testing::internal::GetCapturedStderr();
    // Lifts the write limit again; otherwise the first case's 10 bytes would also fail the later
    // cases and the final manifest.
    FilePublishSetWriteLimitForTests(-1);
    std::string expected = c.message;
    // Replaces just the two characters of %s, so a .tmp after it in the message stays in place.
    expected.replace(expected.find("%s"), 2, c.path);
    EXPECT_EQ(err, expected);
    if (std::string(c.name) == "disk full") {
      EXPECT_EQ(read_file_text(c.path), "previous");
    }
    EXPECT_FALSE(file_exists(c.path + ".tmp"));
  }
  // Nothing is left half-done: the next manifest succeeds.
  Tier2CoverageWriteManifest(kCases[0].path.c_str(), "t");
  // The same path that held "previous" after the full disk now holds a complete document with the
  // one recorded site.
  EXPECT_EQ(parse_strict(read_file_text(kCases[0].path))["distinct_sites"], 1);
}

// The fake clock moves by hand. Counted from the tick at 1000, the journal is flushed at 1001 and
// the manifest is written at 1005 and again at 1010; 1004 and 1009 are one second too early.
TEST_F(CoverageRows, ScheduleFlushesEverySecondAndReplacesEveryFiveSeconds) {
  start_capture();
  const std::string manifest = quiet_manifest_path();
  const std::string journal = tier2_capture_journal_path("Quarrel Test");
  s_now = 1000;
  Tier2CoverageTick();  // starts the schedule
  tier2_record(0x808000, 0x808100, 0, kTier2CallGap, 2);
  EXPECT_TRUE(file_lines(journal).empty());  // buffered
  s_now = 1001;
  Tier2CoverageTick();
  EXPECT_EQ(file_lines(journal).size(), 1u);
  s_now = 1004;
  tier2_periodic_housekeeping();  // the run loop's check shares the schedule
  EXPECT_FALSE(file_exists(manifest));
  s_now = 1005;
  Tier2CoverageTick();
  ASSERT_TRUE(file_exists(manifest));
  const uint64_t first = parse_strict(read_file_text(manifest))["sequence"];
  s_now = 1009;
  Tier2CoverageTick();
  EXPECT_EQ(parse_strict(read_file_text(manifest))["sequence"], first);
  s_now = 1010;
  tier2_periodic_housekeeping();
  // Nothing was recorded since the last manifest, so the higher sequence shows that the document
  // was written anew. The call comes from the run loop's side, which proves that both callers
  // share one timer.
  EXPECT_GT(parse_strict(read_file_text(manifest))["sequence"].get<uint64_t>(), first);
}

TEST_F(CoverageRows, ResetWritesTheEndingCaptureAndClearsTheTable) {
  start_capture();
  tier2_record(0x808000, 0x7E2000, 0, kTier2CallGap, 2);
  // Taken before the reset, while the capture it belongs to is still the current one.
  const std::string manifest = quiet_manifest_path();
  Tier2CoverageReset();
  const OrderedJson doc = parse_strict(read_file_text(manifest));
  EXPECT_EQ(doc["distinct_sites"], 1);
  EXPECT_EQ(doc["ram_routines"].size(), 1u);
  int rows = -1;
  interp_tier2_stats(&rows, nullptr, nullptr);
  EXPECT_EQ(rows, 0);
  EXPECT_EQ(g_ram_routine_count, 0);
  EXPECT_EQ(interp_tier_hit_count(), 0u);
  // Capture stays on across a reset: the same key is accepted again and gets row 0.
  EXPECT_EQ(tier2_record(0x808000, 0x7E2000, 0, kTier2CallGap, 2), 0);  // a fresh table
}

TEST_F(CoverageRows, DumpFragmentIsValidInsideAnObject) {
  start_capture();
  tier2_record(0x808000, 0x808100, 0, kTier2CallGap, 2);
  tier2_record(0x808000, 0x808200, 0, kTier2CallGap, 2);
  char* data = nullptr;
  size_t size = 0;
  FILE* file = open_memstream(&data, &size);
  Tier2CoverageDumpJson(file);
  // The memory stream's pointer and size are settled once it is closed, so the text is copied
  // after this. The buffer belongs to the caller, hence the free.
  fclose(file);
  const std::string fragment(data, size);
  free(data);
  EXPECT_EQ(fragment.substr(0, 22), "  \"tier2_coverage\": {\n");
  // The fragment ends in a comma, ready for a next member, so it parses strictly only between an
  // opening brace and another member such as "end".
  const OrderedJson doc = parse_strict("{" + fragment + "\"end\":0}");
  const OrderedJson& cov = doc["tier2_coverage"];
  EXPECT_EQ(member_names(cov),
            (std::vector<std::string>{"total_tier_hits", "distinct_sites", "overflowed_tuples",
                                      "journal_write_failures", "discoveries"}));
  EXPECT_EQ(cov["discoveries"].size(), 2u);
}

// ---- At machine construction ----

TEST_F(CoverageRows, MachineConstructionStampsAndClosesCaptures) {
  // Static, so the info outlives both machines that are given its address. The name has a space
  // and quotes to exercise the two ways it is cleaned up below.
  static const RtlGameInfo game = [] {
    RtlGameInfo info{};
    info.name = "Cover \"Run\"";
    return info;
  }();
  tier2_capture_configure(0, 1, -1);
  const std::vector<uint8_t> rom = read_test_rom("lorom_sram.sfc");
  ASSERT_FALSE(rom.empty());
  std::string first_manifest;
  {
    GuestMachine m(rom, &game);
    EXPECT_STREQ(tier2_capture_title(), "Cover \"Run\"");
    tier2_record(0x808000, 0x808100, 0, kTier2CallGap, 2);
    // Asked for while the first machine's capture is current; once the second machine exists, the
    // same call gives a different path.
    first_manifest = quiet_manifest_path();
  }
  testing::internal::CaptureStderr();
  GuestMachine again(rom, &game);  // the next construction writes the ending capture
  testing::internal::GetCapturedStderr();
  const OrderedJson doc = parse_strict(read_file_text(first_manifest));
  // In the folder name the space and both quotes each become an underscore. The rom_title below
  // keeps its space and replaces the quotes alone.
  const std::string folder = dir_.path() + "/Cover__Run_/";
  EXPECT_EQ(first_manifest.substr(0, folder.size()), folder);
  EXPECT_EQ(doc["rom_title"], "Cover _Run_");
  EXPECT_EQ(doc["distinct_sites"], 1);
  EXPECT_EQ(doc["identity"]["mapper"], "lorom");
  // The first machine is gone by now, but the second was built from the same ROM, so its cartridge
  // gives the digest the first capture must have stamped.
  const Cart* cart = again.cart();
  uint8_t digest[kSha256DigestSize];
  sha256_compute(cart->rom, cart->loaded_size, digest);
  char hex[2 * kSha256DigestSize + 1];
  // Each call writes two digits and a terminator, which the next call overwrites; the last one
  // ends the string in the array's extra byte.
  for (size_t i = 0; i < kSha256DigestSize; i++) snprintf(hex + 2 * i, 3, "%02x", digest[i]);
  EXPECT_EQ(doc["identity"]["rom_sha256"], hex);
  EXPECT_NE(quiet_manifest_path(), first_manifest);  // a new capture
}

}  // namespace
