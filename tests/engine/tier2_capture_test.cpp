// tests/engine/tier2_capture_test.cpp
//
// Coverage capture: which input decides whether it is on, the names of a capture's files under a
// temporary coverage folder (and that titles from outside cannot lead out of it), the archive of
// an explicit manifest, the journal's failures, the instruction-cost table and the two small
// writers, each document read back with a strict JSON parser.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>

#include "coverage_fixture.h"
#include "host/sha256.h"

namespace {

// Drives coverage capture through its public calls and checks what it answers, prints and writes.
// The settings decide whether capture is on, setting an identity begins a new capture, and asking
// for a path settles the file names and, when capture is on, makes the folder. Journal rows, cost
// samples and checkpoints then belong to that capture. This state is process-wide, so loops that
// start a capture per case reset it first and put the environment in place before anything is
// resolved. Messages go to stderr, so the tests capture it around the calls that may print.
bool is_dir(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Runs a writer against a memory stream and returns its text, so fragments can be compared or
// parsed without a file on disk. The callable must leave the stream open, since it is closed here.
template <typename Write>
std::string written(Write write) {
  char* data = nullptr;
  size_t size = 0;
  FILE* file = open_memstream(&data, &size);
  write(file);
  // Closing flushes the stream and settles data and size, so it has to come before they are read.
  // The buffer then belongs to the caller and is released with free.
  fclose(file);
  std::string text(data, size);
  free(data);
  return text;
}

using CaptureSettings = CoverageTest;

// ---- Which input decides ----

struct SettingCase {
  const char* name;
  // default_on and selected are plain 0 or 1, and a selected of 0 has no say. For config and
  // launch, -1 means not given, while 0 is a real request to turn capture off.
  int default_on, selected, config, launch;
  const char* capture;  // OSTRAVEIL_TIER2_CAPTURE (null: unset)
  const char* tier2;    // OSTRAVEIL_TIER2
  const char* journal;  // OSTRAVEIL_TIER2_JOURNAL
  int on;
  const char* source;
  const char* message;  // an invalid-boolean message that must appear (null: none may)
};

// The rows fix this order, strongest first: launch, an accepted boolean from the environment, a
// journal named in the environment, config, mod selection, game default. A rejected boolean drops
// out and the next input decides: with "2" and j.jsonl the journal turns capture on, but with "no"
// and j.jsonl the accepted boolean keeps it off.
TEST_F(CaptureSettings, PrecedenceTable) {
  const SettingCase kCases[] = {
      {"nothing", 0, 0, -1, -1, nullptr, nullptr, nullptr, 0, "default", nullptr},
      {"game default", 1, 0, -1, -1, nullptr, nullptr, nullptr, 1, "default", nullptr},
      {"mod package", 0, 1, -1, -1, nullptr, nullptr, nullptr, 1, "mod", nullptr},
      {"config off over mod and default", 1, 1, 0, -1, nullptr, nullptr, nullptr, 0, "config",
       nullptr},
      {"config on", 0, 0, 1, -1, nullptr, nullptr, nullptr, 1, "config", nullptr},
      {"environment Yes over config", 0, 0, 0, -1, "Yes", nullptr, nullptr, 1, "environment",
       nullptr},
      {"environment OFF over mod", 0, 1, -1, -1, "OFF", nullptr, nullptr, 0, "environment",
       nullptr},
      {"maybe falls back", 0, 0, 1, -1, "MayBe", nullptr, nullptr, 1, "config",
       "[coverage] invalid boolean 'maybe'; override ignored\n"},
      {"eight characters ignored silently", 1, 0, -1, -1, "disabled", nullptr, nullptr, 1,
       "default", nullptr},
      {"empty capture falls to TIER2", 1, 0, -1, -1, "", "false", nullptr, 0, "environment",
       nullptr},
      {"capture wins over TIER2", 0, 0, -1, -1, "on", "0", nullptr, 1, "environment", nullptr},
      {"journal environment", 0, 0, 0, -1, nullptr, nullptr, "j.jsonl", 1,
       "journal environment", nullptr},
      {"journal 0 is no journal", 0, 0, -1, -1, nullptr, nullptr, "0", 0, "default", nullptr},
      {"accepted boolean hides the journal", 0, 0, -1, -1, "no", nullptr, "j.jsonl", 0,
       "environment", nullptr},
      {"invalid boolean leaves the journal", 0, 0, -1, -1, "2", nullptr, "j.jsonl", 1,
       "journal environment", "[coverage] invalid boolean '2'; override ignored\n"},
      {"launch off over the environment", 0, 0, 1, 0, "1", nullptr, nullptr, 0, "launch",
       nullptr},
      {"launch on over config off", 0, 0, 0, 1, nullptr, nullptr, nullptr, 1, "launch", nullptr},
  };
  for (const SettingCase& c : kCases) {
    SCOPED_TRACE(c.name);
    tier2_capture_reset_for_tests();
    ScopedEnv capture("OSTRAVEIL_TIER2_CAPTURE", c.capture);
    ScopedEnv tier2("OSTRAVEIL_TIER2", c.tier2);
    ScopedEnv journal("OSTRAVEIL_TIER2_JOURNAL", c.journal);
    // Capturing starts before the first setter, so a message counts whichever of the three calls
    // prints it.
    testing::internal::CaptureStderr();
    tier2_capture_set_default_enabled(c.default_on);
    tier2_capture_set_selection(c.selected);
    // The first argument is the exposed flag read back below. It is 1 in all rows and has no part
    // in the on or off result.
    tier2_capture_configure(1, c.config, c.launch);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(tier2_capture_enabled(), c.on);
    EXPECT_EQ(g_tier2_capture_active, c.on);
    EXPECT_STREQ(tier2_capture_setting_source(), c.source);
    EXPECT_EQ(tier2_capture_exposed(), 1);
    if (c.message) {
      EXPECT_NE(err.find(c.message), std::string::npos) << err;
    } else {
      // Other output is allowed here. This check is what holds the eight-character value to being
      // ignored without a message.
      EXPECT_EQ(err.find("invalid boolean"), std::string::npos) << err;
    }
  }
}

// Reading the global flag resolves nothing; the first call to tier2_capture_enabled does. Code
// that looks at the flag directly therefore sees 0 until something has asked or configured.
TEST_F(CaptureSettings, FirstQueryResolvesFromTheEnvironment) {
  ScopedEnv capture("OSTRAVEIL_TIER2_CAPTURE", "TRUE");
  EXPECT_EQ(g_tier2_capture_active, 0);  // nothing asked yet
  EXPECT_EQ(tier2_capture_enabled(), 1);
  EXPECT_STREQ(tier2_capture_setting_source(), "environment");
}

int s_hook_calls = 0;
int s_active_at_hook = -1;
// Records the flag as seen from inside the hook, which tells a call made before the switch-off
// from one made after it. The initial -1 stands for never called.
void checkpoint_hook() {
  s_hook_calls++;
  s_active_at_hook = g_tier2_capture_active;
}

TEST_F(CaptureSettings, TurningOffWritesTheLastCheckpointWhileStillOn) {
  s_hook_calls = 0;
  tier2_capture_set_checkpoint_hook(checkpoint_hook);
  tier2_capture_configure(0, 1, -1);
  tier2_capture_configure(0, 1, -1);  // staying on
  EXPECT_EQ(s_hook_calls, 0);
  // Launch 0 outranks config 1, so this call is the change from on to off. The hook must run while
  // the flag is still 1, and just once; resolving again without a change does not call it.
  tier2_capture_configure(0, 1, 0);
  EXPECT_EQ(s_hook_calls, 1);
  EXPECT_EQ(s_active_at_hook, 1);
  EXPECT_EQ(g_tier2_capture_active, 0);
  tier2_capture_set_selection(0);  // staying off
  EXPECT_EQ(s_hook_calls, 1);
}

uint32_t s_probe_bits = 0;
const char* probe(uint32_t target, uint32_t bits) {
  s_probe_bits = bits;
  return target == 0x808000 ? "missing_entry" : "missing_exact_variant";
}

// Until a probe is installed the answer is one fixed reason. Afterwards the probe's own text is
// returned, and it receives the low 8 bits of the state: 0x1FF arrives as 0xFF.
TEST_F(CaptureSettings, EntryReasonAsksTheProbeWithEightBits) {
  EXPECT_STREQ(tier2_capture_entry_reason(0x808000, 3), "exact_entry_unavailable");
  tier2_capture_set_entry_probe(probe);
  EXPECT_STREQ(tier2_capture_entry_reason(0x808000, 0x1FF), "missing_entry");
  EXPECT_EQ(s_probe_bits, 0xFFu);
  EXPECT_STREQ(tier2_capture_entry_reason(0x7E2000, 0), "missing_exact_variant");
}

// ---- File names ----

using CaptureFiles = CoverageTest;

TEST_F(CaptureFiles, NamesUnderTheCoverageFolder) {
  start_capture("Ab c!");
  testing::internal::CaptureStderr();
  const std::string manifest = tier2_capture_manifest_path("Ab c!");
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string id = tier2_capture_id();

  long long seconds = 0;
  long pid = 0;
  unsigned counter = 0;
  char rest = 0;
  // The trailing %c would make a fourth conversion if anything followed the counter, so a result
  // of 3 proves that the id ends there. The double underscore is the replaced exclamation mark
  // followed by the separator.
  ASSERT_EQ(sscanf(id.c_str(), "Ab_c__%lld_p%ld_s%u%c", &seconds, &pid, &counter, &rest), 3)
      << id;
  EXPECT_EQ(pid, long(getpid()));
  EXPECT_LE(std::llabs(seconds - static_cast<long long>(time(nullptr))), 5);
  EXPECT_EQ(manifest, dir_.path() + "/Ab_c_/" + id + ".json");
  EXPECT_EQ(std::string(tier2_capture_journal_path("Ab c!")),
            dir_.path() + "/Ab_c_/" + id + ".jsonl");
  EXPECT_TRUE(is_dir(dir_.path() + "/Ab_c_"));
  EXPECT_EQ(err, "[coverage] enabled (config); export: " + manifest + "\n");

  // The next capture gets the next counter and its own files.
  tier2_capture_set_identity("cd34", "main", "p1", "lorom");
  const std::string second = tier2_capture_manifest_path("Ab c!");
  // Both captures can fall in the same second of the same process, so the counter is the part that
  // keeps their names apart.
  char expected_tail[32];
  snprintf(expected_tail, sizeof expected_tail, "_s%u.json", counter + 1);
  EXPECT_NE(second, manifest);
  EXPECT_EQ(second.substr(second.size() - strlen(expected_tail)), expected_tail);
}

// The rows give the order of the fallbacks: the explicit folder, an absolute XDG_DATA_HOME, the
// data folder under HOME, then the working folder. Missing parent folders are made along the way.
TEST_F(CaptureFiles, CoverageFolderFallbacks) {
  struct Case {
    const char* name;
    std::string coverage_dir, xdg, home;  // empty: unset
    std::string base;                     // relative to the temporary folder
  };
  const std::string t = dir_.path();
  const Case kCases[] = {
      {"explicit folder made with its parents", t + "/a/b/", "", "", "a/b"},
      {"XDG data folder", "", t + "/xdg", t + "/home", "xdg/ostraveil-coverage"},
      {"relative XDG is ignored", "", "rel", t + "/home", "home/.local/share/ostraveil-coverage"},
      {"home", "", "", t + "/home", "home/.local/share/ostraveil-coverage"},
      {"working folder", "", "", "", "ostraveil-coverage"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The last row resolves against the working folder; without this its files would land wherever
    // the test was started.
    ScopedCwd cwd(t);
    ScopedEnv coverage("OSTRAVEIL_COVERAGE_DIR", c.coverage_dir.empty() ? nullptr
                                                                        : c.coverage_dir.c_str());
    ScopedEnv xdg("XDG_DATA_HOME", c.xdg.empty() ? nullptr : c.xdg.c_str());
    ScopedEnv home("HOME", c.home.empty() ? nullptr : c.home.c_str());
    tier2_capture_reset_for_tests();
    start_capture();
    testing::internal::CaptureStderr();
    const std::string manifest = tier2_capture_manifest_path("Quarrel Test");
    testing::internal::GetCapturedStderr();
    const std::string folder = manifest.substr(0, manifest.rfind('/'));
    // True for the last row alone, whose path stays relative. The folder check below can still use
    // the absolute path, because the process is inside the temporary folder.
    if (c.coverage_dir.empty() && c.home.empty()) {
      EXPECT_EQ(folder, "./" + std::string(c.base) + "/Quarrel_Test");
    } else {
      // The trailing slash of the explicit folder must not show up as a double slash here.
      EXPECT_EQ(folder, t + "/" + c.base + "/Quarrel_Test");
    }
    EXPECT_TRUE(is_dir(t + "/" + c.base + "/Quarrel_Test"));
  }
}

// While capture is off, a path is still answered and announced, but nothing is created on disk and
// there is no journal to write to.
TEST_F(CaptureFiles, PathsResolvedWhileOffMakeNoFolderAndAreRedoneWhenOn) {
  tier2_capture_set_identity("ab12", "main", "p1", "lorom");
  testing::internal::CaptureStderr();
  const std::string off = tier2_capture_manifest_path("Quarrel Test");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "[coverage] disabled (default); export: " + off + "\n");
  EXPECT_FALSE(is_dir(dir_.path() + "/Quarrel_Test"));
  EXPECT_EQ(tier2_capture_journal("Quarrel Test"), nullptr);

  // Turning capture on discards the names settled while it was off. The next query begins a new id
  // and this time makes the folder.
  tier2_capture_set_default_enabled(1);
  testing::internal::CaptureStderr();
  const std::string on = tier2_capture_manifest_path("Quarrel Test");
  testing::internal::GetCapturedStderr();
  EXPECT_NE(on, off);  // a new capture id
  EXPECT_TRUE(is_dir(dir_.path() + "/Quarrel_Test"));
}

TEST_F(CaptureFiles, TitlesCannotLeadOutOfTheCoverageFolder) {
  struct Case {
    std::string title, slug;
  };
  // A replaced byte becomes one underscore, so the six bytes of ../../ give six and an accented
  // letter of two UTF-8 bytes gives two. An empty title becomes "unknown", and a long one is cut
  // to 79 characters.
  const Case kCases[] = {
      {"../../escape", "______escape"},
      {"/absolute/x", "_absolute_x"},
      {"..", "__"},
      {".hidden", "_hidden"},
      {"a/b\\c d", "a_b_c_d"},
      {"\xc3\xa9t\xc3\xa9", "__t__"},
      {"", "unknown"},
      {std::string(200, 'A'), std::string(79, 'A')},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.title);
    tier2_capture_reset_for_tests();
    start_capture(c.title.c_str());
    testing::internal::CaptureStderr();
    const std::string manifest = tier2_capture_manifest_path(c.title.c_str());
    testing::internal::GetCapturedStderr();
    const std::string folder = dir_.path() + "/" + c.slug;
    ASSERT_EQ(manifest.substr(0, folder.size() + 1), folder + "/");
    // No slash may follow the slug's own, so the manifest lies directly in the title's folder and
    // not deeper.
    EXPECT_EQ(manifest.find('/', folder.size() + 1), std::string::npos);
    EXPECT_TRUE(is_dir(folder));
  }
  EXPECT_FALSE(file_exists(dir_.path() + "/../escape"));
}

// A folder that cannot be made is not replaced by one of the fallbacks. Both paths become empty
// strings, not null, the journal counts as failed, and a checkpoint reports false.
TEST_F(CaptureFiles, UnusableFolderClearsThePaths) {
  const std::string t = dir_.path();
  const std::string plain_file = dir_.write("plain", "x");
  // One component of 1100 characters, well over the 255 bytes that Linux file systems commonly
  // allow for a name.
  const std::string too_long = t + "/" + std::string(1100, 'x');
  const std::string kFolders[] = {plain_file, plain_file + "/below", too_long};
  for (const std::string& folder : kFolders) {
    SCOPED_TRACE(folder.substr(0, 80));
    ScopedEnv coverage("OSTRAVEIL_COVERAGE_DIR", folder.c_str());
    tier2_capture_reset_for_tests();
    start_capture();
    testing::internal::CaptureStderr();
    EXPECT_STREQ(tier2_capture_manifest_path("Quarrel Test"), "");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "[coverage] cannot create capture directory/path\n");
    EXPECT_STREQ(tier2_capture_journal_path("Quarrel Test"), "");
    EXPECT_EQ(tier2_capture_journal_failed(), 1);
    EXPECT_EQ(tier2_capture_journal("Quarrel Test"), nullptr);
    EXPECT_FALSE(tier2_capture_write_cost_checkpoint("Quarrel Test"));
  }
}

// A manifest ending in .json gets .jsonl in its place, while any other name has .jsonl appended. A
// journal named in the environment wins over both, except for the value 0, which counts as none.
TEST_F(CaptureFiles, JournalPathFollowsTheManifest) {
  struct Case {
    const char* manifest;
    const char* journal;  // OSTRAVEIL_TIER2_JOURNAL
    const char* expected;
  };
  const Case kCases[] = {
      {"out.json", nullptr, "out.jsonl"},
      {"out.data", nullptr, "out.data.jsonl"},
      {"out.json", "0", "out.jsonl"},
      {"out.json", "rows.log", "rows.log"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.manifest);
    const std::string manifest = dir_.file(c.manifest);
    // The literal 0 has to reach the variable unchanged, so just a real name is moved into the
    // temporary folder. With a null journal the string made here goes unused, because the variable
    // is unset below.
    const std::string journal = c.journal && strcmp(c.journal, "0") != 0 ? dir_.file(c.journal)
                                                                         : c.journal ? "0" : "";
    ScopedEnv m("OSTRAVEIL_TIER2_MANIFEST", manifest.c_str());
    ScopedEnv j("OSTRAVEIL_TIER2_JOURNAL", c.journal ? journal.c_str() : nullptr);
    tier2_capture_reset_for_tests();
    start_capture();
    testing::internal::CaptureStderr();
    EXPECT_EQ(std::string(tier2_capture_manifest_path("t")), manifest);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::string(tier2_capture_journal_path("t")), dir_.file(c.expected));
  }
}

TEST_F(CaptureFiles, ExplicitManifestIsArchivedAtTheNextCapture) {
  const std::string out = dir_.file("out.json");
  ScopedEnv m("OSTRAVEIL_TIER2_MANIFEST", out.c_str());
  start_capture();
  testing::internal::CaptureStderr();
  ASSERT_TRUE(tier2_capture_write_cost_checkpoint("t"));
  const std::string first = read_file_text(out);
  // Saved before the identity changes, because the archive is named after the capture that wrote
  // the file and not after the one that moves it away.
  const std::string first_id = tier2_capture_id();

  // A new identity starts the next capture, and that moves the finished manifest aside at once.
  // The explicit path is then free again, before anything new is written.
  tier2_capture_set_identity("cd34", "main", "p1", "lorom");
  EXPECT_EQ(read_file_text(out + "." + first_id + ".previous.json"), first);
  EXPECT_FALSE(file_exists(out));
  EXPECT_EQ(std::string(tier2_capture_manifest_path("t")), out);
  ASSERT_TRUE(tier2_capture_write_cost_checkpoint("t"));
  const std::string second = read_file_text(out);
  EXPECT_NE(parse_strict(second)["capture_id"], parse_strict(first)["capture_id"]);

  // The archive name is taken (by a folder): the manifest stays, and the next capture writes
  // beside it, once.
  const std::string second_id = tier2_capture_id();
  // A file cannot be renamed over a folder, so this makes the archiving fail without needing
  // special permissions.
  ASSERT_EQ(mkdir((out + "." + second_id + ".previous.json").c_str(), 0755), 0);
  tier2_capture_set_identity("ef56", "main", "p1", "lorom");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[coverage] could not archive prior checkpoint: " + out + "\n"),
            std::string::npos)
      << err;
  EXPECT_EQ(read_file_text(out), second);
  testing::internal::CaptureStderr();
  const std::string beside = tier2_capture_manifest_path("t");
  EXPECT_EQ(beside, out + "." + tier2_capture_id() + ".json");
  // The diversion holds for one capture, after which the explicit path is answered again. Merely
  // asking for a path leaves the file there untouched, as the last check shows.
  tier2_capture_set_identity("0789", "main", "p1", "lorom");
  EXPECT_EQ(std::string(tier2_capture_manifest_path("t")), out);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(read_file_text(out), second);
}

// ---- The journal ----

using CaptureJournal = CoverageTest;

// Being off is not a failure: the append and the checkpoint both return true although nothing is
// written. Cost samples are ignored too and do not count as dropped.
TEST_F(CaptureJournal, OffGivesNoJournalAndWritesNothing) {
  tier2_capture_set_identity("ab12", "main", "p1", "lorom");
  testing::internal::CaptureStderr();
  EXPECT_EQ(tier2_capture_journal("t"), nullptr);
  EXPECT_TRUE(tier2_capture_append_discovery("t", 1, 2, "M1X1", "call_gap", 1, 0));
  EXPECT_TRUE(tier2_capture_write_cost_checkpoint("t"));
  tier2_capture_instruction(0x808000, 3, 0, 2);
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(is_dir(dir_.file("t")));
  EXPECT_EQ(tier2_capture_dropped_costs(), 0u);
  EXPECT_EQ(written(tier2_capture_write_costs), "\"dropped_cost_samples\":0,\"costs\":[],");
}

TEST_F(CaptureJournal, OpenAndFlushFailuresStopTheJournal) {
  {
    // A folder cannot be opened for writing, so the failure shows at the first request for the
    // journal. The append then returns false, unlike the true it gives while capture is off.
    ScopedEnv j("OSTRAVEIL_TIER2_JOURNAL", dir_.path().c_str());  // a folder
    start_capture();
    testing::internal::CaptureStderr();
    EXPECT_EQ(tier2_capture_journal("t"), nullptr);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[coverage] cannot open journal: " + dir_.path() + "\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(tier2_capture_journal_failed(), 1);
    EXPECT_FALSE(tier2_capture_append_discovery("t", 1, 2, "M1X1", "call_gap", 1, 0));
  }
  {
    // This Linux device can be opened but refuses the data with a disk-full error. The row sits in
    // the stream's buffer, so the append still succeeds and the error appears at the flush.
    ScopedEnv j("OSTRAVEIL_TIER2_JOURNAL", "/dev/full");
    tier2_capture_reset_for_tests();
    start_capture();
    testing::internal::CaptureStderr();
    EXPECT_TRUE(tier2_capture_append_discovery("t", 1, 2, "M1X1", "call_gap", 1, 0));
    tier2_capture_flush();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[coverage] journal flush failed\n"), std::string::npos) << err;
    EXPECT_EQ(tier2_capture_journal_failed(), 1);
    EXPECT_EQ(tier2_capture_journal("t"), nullptr);
    // The next capture resolves its paths again and may journal again.
    testing::internal::CaptureStderr();
    tier2_capture_set_identity("cd34", "main", "p1", "lorom");
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(tier2_capture_journal_failed(), 1);  // until the paths are resolved
    testing::internal::CaptureStderr();
    tier2_capture_journal_path("t");
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(tier2_capture_journal_failed(), 0);
  }
}

TEST_F(CaptureJournal, ShortDiscoveryRows) {
  struct Case {
    int outcome, observed, bail, pending;
  };
  // A row counts one hit in one of three columns: outcomes 2 and 1 are observed, 0 is a bail and
  // -1 is pending.
  const Case kCases[] = {{2, 1, 0, 0}, {1, 1, 0, 0}, {0, 0, 1, 0}, {-1, 0, 0, 1}};
  start_capture();
  tier2_capture_set_build_digest("gen");
  testing::internal::CaptureStderr();
  // Both addresses carry a top byte that the rows must drop: 0x12808000 is written as 0x808000 and
  // 0xFF7E2000 as 0x7E2000. The quotes in the title and in the M/X text come back as underscores.
  for (const Case& c : kCases)
    ASSERT_TRUE(tier2_capture_append_discovery("Quarrel \"Test\"", 0x12808000, 0xFF7E2000,
                                               "M1\"X0", "call_gap", c.outcome, 42));
  // Rows may still be buffered, so the journal has to be flushed before it is read back.
  tier2_capture_flush();
  // The first append already settled this capture's paths, so the different title given here does
  // not lead to another file.
  const std::string journal = tier2_capture_journal_path("t");
  testing::internal::GetCapturedStderr();
  const std::vector<std::string> lines = file_lines(journal);
  ASSERT_EQ(lines.size(), std::size(kCases));
  // Starting at 0 also demands that the first number is at least 1. Later numbers must rise but
  // need not be consecutive.
  uint64_t last_sequence = 0;
  for (size_t i = 0; i < lines.size(); i++) {
    SCOPED_TRACE(lines[i]);
    const OrderedJson line = parse_strict(lines[i]);
    std::vector<std::string> names = header_members();
    names.push_back("row");
    EXPECT_EQ(member_names(line), names);
    EXPECT_EQ(member_names(line["identity"]), identity_members());
    EXPECT_EQ(line["schema"], "ostraveil tier2 discovery v2");
    EXPECT_EQ(line["rom_title"], "Quarrel _Test_");
    EXPECT_EQ(line["identity"]["generation_digest"], "gen");
    EXPECT_GT(line["sequence"].get<uint64_t>(), last_sequence);
    last_sequence = line["sequence"].get<uint64_t>();
    const OrderedJson& row = line["row"];
    EXPECT_EQ(member_names(row),
              (std::vector<std::string>{"site_pc24", "target_pc24", "entry_mx", "site_kind",
                                        "observed_hits", "bail_hits", "pending_hits",
                                        "first_frame", "last_frame"}));
    EXPECT_EQ(row["site_pc24"], "0x808000");
    EXPECT_EQ(row["target_pc24"], "0x7E2000");
    EXPECT_EQ(row["entry_mx"], "M1_X0");
    EXPECT_EQ(row["observed_hits"], kCases[i].observed);
    EXPECT_EQ(row["bail_hits"], kCases[i].bail);
    EXPECT_EQ(row["pending_hits"], kCases[i].pending);
    EXPECT_EQ(row["first_frame"], 42);
    EXPECT_EQ(row["last_frame"], 42);
  }
}

// ---- Identity and the costs-only checkpoint ----

std::string executable_digest() {
  const std::vector<uint8_t> bytes = read_file_bytes("/proc/self/exe");
  uint8_t digest[kSha256DigestSize];
  sha256_compute(bytes.data(), bytes.size(), digest);
  char hex[2 * kSha256DigestSize + 1];
  // Two digits and a terminator are written per byte, and the next pair overwrites the terminator.
  // The last one fills the extra element of hex.
  for (size_t i = 0; i < kSha256DigestSize; i++) snprintf(hex + 2 * i, 3, "%02x", digest[i]);
  return hex;
}

TEST_F(CaptureFiles, CostCheckpointIsStrictJsonWithSanitisedIdentity) {
  tier2_capture_configure(0, 1, -1);
  // Quote, backslash, newline and bytes above ASCII become one underscore apiece, so the text
  // stays valid JSON. The null fields are written as empty strings.
  tier2_capture_set_identity("AB\"cd\\ef\n", "mod\xff\xc3", nullptr, nullptr);
  // Despite the name, this sets generation_digest, cut here from 80 to 64 characters. The
  // build_digest member is the hash of the executable instead.
  tier2_capture_set_build_digest(std::string(80, 'g').c_str());
  tier2_capture_instruction(0x808000, 3, 0, 6);
  tier2_capture_cpu_instruction(1, 0x00C000, 2, 1, 4);
  // Asking takes a number for itself, so the checkpoint carries the following one, before + 1.
  const uint64_t before = tier2_capture_next_sequence();
  testing::internal::CaptureStderr();
  ASSERT_TRUE(tier2_capture_write_cost_checkpoint("Quarrel\x01Test"));
  const std::string path = tier2_capture_manifest_path("Quarrel\x01Test");
  testing::internal::GetCapturedStderr();
  // A successful checkpoint must leave no temporary file beside the manifest.
  EXPECT_FALSE(file_exists(path + ".tmp"));

  const OrderedJson doc = parse_strict(read_file_text(path));
  std::vector<std::string> names = header_members();
  for (const char* n : {"dropped_cost_samples", "costs", "capture_scope", "discoveries",
                        "checkpoint_complete"})
    names.push_back(n);
  EXPECT_EQ(member_names(doc), names);
  EXPECT_EQ(doc["schema"], "ostraveil tier2 coverage v2");
  EXPECT_EQ(doc["capture_id"], tier2_capture_id());
  EXPECT_EQ(doc["rom_title"], "Quarrel_Test");
  EXPECT_EQ(doc["sequence"], before + 1);
  const OrderedJson& id = doc["identity"];
  EXPECT_EQ(member_names(id), identity_members());
  EXPECT_EQ(id["rom_sha256"], "AB_cd_ef_");
  EXPECT_EQ(id["module_id"], "mod__");
  EXPECT_EQ(id["program_digest"], "");
  EXPECT_EQ(id["build_digest"], executable_digest());
  EXPECT_EQ(id["generation_digest"], std::string(64, 'g'));
  EXPECT_EQ(id["mapper"], "");
  EXPECT_EQ(doc["capture_scope"], "instruction_costs_only");
  EXPECT_TRUE(doc["discoveries"].empty());
  EXPECT_EQ(doc["checkpoint_complete"], true);
  ASSERT_EQ(doc["costs"].size(), 2u);
  EXPECT_EQ(doc["dropped_cost_samples"], 0);
}

TEST_F(CaptureFiles, IdentityDefaults) {
  tier2_capture_set_identity(nullptr, nullptr, nullptr, "");
  EXPECT_FALSE(tier2_capture_has_identity());
  tier2_capture_set_identity("ab", nullptr, "p", "hirom");
  EXPECT_TRUE(tier2_capture_has_identity());
  tier2_capture_configure(0, 1, -1);
  tier2_capture_set_build_digest(nullptr);
  testing::internal::CaptureStderr();
  // The header writer leaves its object open after a trailing comma. One more member and the
  // closing brace make it a document that the strict parser accepts.
  const OrderedJson line = parse_strict(
      written([](FILE* f) { tier2_capture_write_header(f, nullptr, true); }) + "\"end\":0}");
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(line["identity"]["module_id"], "main");
  EXPECT_EQ(line["identity"]["mapper"], "hirom");
  EXPECT_EQ(line["identity"]["generation_digest"], "");
  EXPECT_EQ(line["rom_title"], "");
}

// ---- Instruction costs ----

using CaptureCosts = CoverageTest;

TEST_F(CaptureCosts, ThirtyThirdKeyInAFullRunIsDropped) {
  start_capture();
  // PCs 0x20000 apart start at the same slot: the table has 131,072 slots and the multiplier
  // is odd.
  for (uint32_t i = 0; i < 33; i++) tier2_capture_instruction(i * 0x20000, 0, 0, 3);
  EXPECT_EQ(tier2_capture_dropped_costs(), 1u);
  tier2_capture_instruction(0, 0, 0, 5);          // already counted: found within the run
  tier2_capture_instruction(31 * 0x20000, 0, 0, 1);  // the last one in the run
  tier2_capture_cpu_instruction(1, 0, 0, 0, 7);  // another processor starts elsewhere
  tier2_capture_instruction(0, 1, 0, 2);         // other M/X bits too
  EXPECT_EQ(tier2_capture_dropped_costs(), 1u);

  // The writer yields members with a trailing comma and no braces, so an extra member closes the
  // object.
  std::string object = "{";
  object += written(tier2_capture_write_costs);
  object += "\"e\":0}";
  const OrderedJson costs = parse_strict(object);
  EXPECT_EQ(costs["dropped_cost_samples"], 1);
  // The 32 keys that fitted, plus the second processor's record and the one with other M/X bits.
  ASSERT_EQ(costs["costs"].size(), 34u);
  // Counts the three records checked in detail, wherever they stand in the list. A missing or
  // doubled one makes the total differ from 3.
  int found = 0;
  for (const OrderedJson& r : costs["costs"]) {
    EXPECT_EQ(member_names(r),
              (std::vector<std::string>{"record_kind", "site_pc24", "processor", "target_pc24",
                                        "entry_mx", "emulation", "interpreted_instructions",
                                        "guest_cycles"}));
    EXPECT_EQ(r["record_kind"], "instruction");
    EXPECT_EQ(r["site_pc24"], 0);
    if (r["target_pc24"] == "0x000000" && r["processor"] == "snes_cpu" &&
        r["entry_mx"] == "M0X0") {
      // Two samples met in this record, of 3 and 5 cycles, giving 8. A full run therefore still
      // accepts more samples for keys it already holds.
      EXPECT_EQ(r["interpreted_instructions"], 2);
      EXPECT_EQ(r["guest_cycles"], 8);
      found++;
    }
    if (r["processor"] == "sa1") {
      EXPECT_EQ(r["interpreted_instructions"], 1);
      EXPECT_EQ(r["guest_cycles"], 7);
      found++;
    }
    if (r["target_pc24"] == "0x3E0000") {
      EXPECT_EQ(r["interpreted_instructions"], 2);
      found++;
    }
    EXPECT_NE(r["target_pc24"], "0x400000");  // the dropped one
  }
  EXPECT_EQ(found, 3);

  // A new capture starts with an empty table.
  tier2_capture_set_identity("cd34", "main", "p1", "lorom");
  EXPECT_EQ(tier2_capture_dropped_costs(), 0u);
  EXPECT_EQ(written(tier2_capture_write_costs), "\"dropped_cost_samples\":0,\"costs\":[],");
}

TEST_F(CaptureCosts, RecordFields) {
  start_capture();
  // The arguments are processor, address, M/X bits, emulation flag and cycles. Processor 0 is
  // written as snes_cpu and 1 as sa1. In the M/X bits 2 stands for M and 1 for X, so the 2 here
  // reads M1X0.
  tier2_capture_cpu_instruction(0, 0x7E2000, 2, 1, 9);
  EXPECT_EQ(written(tier2_capture_write_costs),
            "\"dropped_cost_samples\":0,\"costs\":[{\"record_kind\":\"instruction\","
            "\"site_pc24\":0,\"processor\":\"snes_cpu\",\"target_pc24\":\"0x7E2000\","
            "\"entry_mx\":\"M1X0\",\"emulation\":1,\"interpreted_instructions\":1,"
            "\"guest_cycles\":9}],");
}

}  // namespace
