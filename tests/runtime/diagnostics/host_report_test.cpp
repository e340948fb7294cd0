// The breadcrumb ring: the echo's time format, the 160-entry window over more breadcrumbs, the
// 191-character cut, and the FATAL breadcrumb of a fatal message. The report's host sections as
// strict JSON, the crash copy and the dump file under their stamped names, and the crash drill's
// arming rule.
#include "runtime/diagnostics/host_report.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "runtime/diagnostics/report_writer.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace {

// Milliseconds handed to the host report while a FakeClock is alive. The breadcrumb tests move it
// by hand and compare the echoed text on stderr with the entries copied from the ring. The ring
// and its counter are never cleared between tests, so these look at the newest entries or at the
// growth of the count. The later tests read the same state as JSON and check the crash files and
// the drill, undoing the settings they change.
uint64_t s_fake_ms;
uint64_t fake_clock() { return s_fake_ms; }

// Each new FakeClock is expected to start the breadcrumb times again from zero, whatever its start
// value. The destructor takes the fake out so that a later test does not run on a stopped clock.
struct FakeClock {
  explicit FakeClock(uint64_t start) {
    s_fake_ms = start;
    host_report_set_clock(fake_clock);
  }
  ~FakeClock() { host_report_set_clock(nullptr); }
};

// The buffer holds a full ring and is cut to the number of entries copied. They come oldest first,
// so back() is the latest breadcrumb.
std::vector<HostReportBreadcrumb> kept_breadcrumbs() {
  std::vector<HostReportBreadcrumb> out(kHostReportBreadcrumbs);
  out.resize(host_report_copy_breadcrumbs(out.data(), kHostReportBreadcrumbs));
  return out;
}

}  // namespace

TEST(HostReportBreadcrumbs, EchoesTheTimeSinceTheFirstOne) {
  // A start far from 0 shows that the echo prints a difference: 51234 - 50000 = 1234 ms, written
  // as +1.234s.
  FakeClock clock(50000);
  testing::internal::CaptureStderr();
  host_report_breadcrumb("first %d", 1);
  s_fake_ms += 1234;
  host_report_breadcrumb("later");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "[host +0.000s] first 1\n[host +1.234s] later\n");
  std::vector<HostReportBreadcrumb> kept = kept_breadcrumbs();
  // At least two, because breadcrumbs from earlier tests in the same process may still be in the
  // ring.
  ASSERT_GE(kept.size(), 2u);
  EXPECT_EQ(kept.back().t_ms, 1234u);
  EXPECT_STREQ(kept.back().msg, "later");
}

TEST(HostReportBreadcrumbs, TheRingKeepsTheLast160OldestFirst) {
  FakeClock clock(0);
  // The counter runs on across tests and does not stop at the ring's size, so only its growth can
  // be checked.
  uint32_t before = host_report_breadcrumb_count();
  testing::internal::CaptureStderr();
  for (int i = 1; i <= 200; ++i) {
    s_fake_ms = i;
    host_report_breadcrumb("crumb %d", i);
  }
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(host_report_breadcrumb_count(), before + 200);
  std::vector<HostReportBreadcrumb> kept = kept_breadcrumbs();
  // 200 breadcrumbs in 160 places push out the first 40, so crumb 41 is the oldest left.
  ASSERT_EQ(kept.size(), 160u);
  EXPECT_STREQ(kept.front().msg, "crumb 41");
  EXPECT_STREQ(kept.back().msg, "crumb 200");
  for (size_t i = 1; i < kept.size(); ++i) EXPECT_EQ(kept[i].t_ms, kept[i - 1].t_ms + 1);
  HostReportBreadcrumb two[2];
  EXPECT_EQ(host_report_copy_breadcrumbs(two, 2), 2u);
  EXPECT_STREQ(two[0].msg, "crumb 41") << "a short buffer takes the oldest";
}

TEST(HostReportBreadcrumbs, LongMessagesAreCutTo191Characters) {
  FakeClock clock(7);
  // Both the echo and the stored entry are cut, so the two must show the same 191 characters.
  std::string long_text(300, 'x');
  testing::internal::CaptureStderr();
  host_report_breadcrumb("%s", long_text.c_str());
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "[host +0.000s] " + std::string(191, 'x') + "\n");
  EXPECT_EQ(std::string(kept_breadcrumbs().back().msg), std::string(191, 'x'));
}

TEST(HostReportBreadcrumbs, AFatalMessageLeavesAFatalBreadcrumb) {
  FakeClock clock(0);
  testing::internal::CaptureStderr();
  host_report_fatal("disk on fire");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "[host +0.000s] FATAL: disk on fire\n");
  EXPECT_EQ(host_report_has_fatal(), 1);
}

TEST(HostReportBreadcrumbs, ThreadsLeavingBreadcrumbsAtOnceLoseNone) {
  const uint32_t before = host_report_breadcrumb_count();
  testing::internal::CaptureStderr();
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; t++)
    threads.emplace_back([t] {
      for (int i = 0; i < 200; i++) host_report_breadcrumb("t%d %03d", t, i);
    });
  for (std::thread& th : threads) th.join();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(host_report_breadcrumb_count(), before + 1600);
  // One line per breadcrumb on stderr: 8 threads times 200 make 1600 newlines, so a lost echo
  // would show as well as a lost count.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1600);
  // Every kept entry is whole, and each thread's entries keep their order.
  int last[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
  for (const HostReportBreadcrumb& b : kept_breadcrumbs()) {
    int t = -1, i = -1;
    ASSERT_EQ(sscanf(b.msg, "t%d %d", &t, &i), 2) << b.msg;
    ASSERT_TRUE(t >= 0 && t < 8);
    // "t3 007" is 2 + 1 + 3 = 6 characters, so a message mixed from two threads or cut short would
    // fail here or in the scan.
    EXPECT_EQ(std::string(b.msg).size(), 6u) << b.msg;
    // Numbers must rise but need not be adjacent to the start: a thread's first kept entry can be
    // any number, and -1 lets even 0 pass.
    EXPECT_GT(i, last[t]);
    last[t] = i;
  }
}

namespace {

// The host sections wrapped into an object of their own, as strict JSON.
nlohmann::ordered_json host_sections(const std::string& dir) {
  const std::string path = dir + "/sections.json";
  static ReportFile file;
  EXPECT_TRUE(report_file_begin(&file, path.c_str()));
  report_put(&file.out, "{\n");
  host_report_dump_json(&file.out);
  // The host sections end with a comma, so one more member has to follow before the object can
  // close.
  report_put(&file.out, "  \"end\": 0\n}\n");
  EXPECT_TRUE(report_file_commit(&file));
  // The ordered type keeps the members as written, which the key order check needs. Malformed text
  // makes the parse throw and fails the test.
  return nlohmann::ordered_json::parse(read_file_text(path));
}

}  // namespace

TEST(HostReportSections, AreStrictJsonWithTheRingOldestFirst) {
  TempDir dir;
  FakeClock clock(0);
  testing::internal::CaptureStderr();
  for (int i = 1; i <= 200; ++i) {
    s_fake_ms = i * 10;
    host_report_breadcrumb("crumb %d", i);
  }
  // A quote, a backslash, a tab, a control character and a byte that is not valid UTF-8 in one
  // message. The byte 0xFF must come back as the character U+00FF, since raw it would break strict
  // JSON.
  host_report_breadcrumb("q\"b\\t\t\x01 \xff end");
  testing::internal::GetCapturedStderr();

  nlohmann::ordered_json j = host_sections(dir.path());
  std::vector<std::string> keys;
  for (const auto& item : j.items()) keys.push_back(item.key());
  // A fatal message may have been recorded by an earlier test in this process.
  if (host_report_has_fatal()) keys.erase(std::find(keys.begin(), keys.end(), "fatal"));
  EXPECT_EQ(keys, (std::vector<std::string>{"build", "os", "sdl", "modules", "breadcrumbs", "end"}));

  // The index is the total ever written, not a place within the 160 entries.
  EXPECT_EQ(j["breadcrumbs"]["write_idx"], host_report_breadcrumb_count());
  const auto& events = j["breadcrumbs"]["events"];
  ASSERT_EQ(events.size(), 160u);
  // With the odd message there are 201 breadcrumbs, so 42 to 200 fill places 0 to 158 and the odd
  // one takes 159. Crumb 200 was left at 2000 ms and the first at 10 ms, hence 1990.
  EXPECT_EQ(events[0]["msg"], "crumb 42");
  EXPECT_EQ(events[158]["msg"], "crumb 200");
  EXPECT_EQ(events[158]["t_ms"], 1990);
  EXPECT_EQ(events[159]["msg"], "q\"b\\t\t\u0001 \u00ff end");

  EXPECT_EQ(j["os"]["platform"], "linux");
  EXPECT_GT(j["os"]["cpus"].get<int>(), 0);
  EXPECT_GT(j["os"]["ram_total_mb"].get<uint64_t>(), 0u);
  char compiled[32];
  snprintf(compiled, sizeof(compiled), "%d.%d.%d", SDL_MAJOR_VERSION, SDL_MINOR_VERSION, SDL_PATCHLEVEL);
  EXPECT_EQ(j["sdl"]["compiled"], compiled);
  ASSERT_FALSE(j["modules"].empty());
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  EXPECT_EQ(j["modules"][0]["path"], self) << "the program comes first";
  EXPECT_GT(j["modules"][0]["size"].get<uint64_t>(), 0u);
}

TEST(HostReportFiles, CrashCopyAndDumpFileGoToTheOutputDirectory) {
  TempDir dir;
  host_report_set_output_directory(dir.path().c_str());
  host_report_set_output_directory("");  // ignored
  const std::string report = dir.write("report.json", "{\"reason\": \"seh\"}\n");

  const char* copy = host_report_preserve_crash_copy(report.c_str());
  ASSERT_NE(copy, nullptr);
  // The returned pointer is not freed here, so the caller does not own it; the text is copied
  // before the next call into the report.
  const std::string copy_path = copy;
  EXPECT_TRUE(std::regex_match(copy_path, std::regex(dir.path() + R"(/crash_report_\d{8}_\d{6}\.json)")));
  EXPECT_EQ(read_file_text(copy_path), read_file_text(report));
  EXPECT_EQ(host_report_preserve_crash_copy(dir.file("missing.json").c_str()), nullptr);

  testing::internal::CaptureStderr();
  const char* dump = host_report_write_minidump(nullptr);
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_NE(dump, nullptr);
  const std::string dump_path = dump;
  EXPECT_TRUE(std::regex_match(dump_path, std::regex(dir.path() + R"(/crash_minidump_\d{8}_\d{6}\.dmp)")));
  // The search starts at the bracket because the time in front of it changes from run to run.
  EXPECT_NE(err.find("] minidump written: " + dump_path + "\n"), std::string::npos) << err;
  const std::string bytes = read_file_text(dump_path);
  // The 8-byte mark and the 16-byte end record need 24 bytes, so the reads below stay inside the
  // text.
  ASSERT_GE(bytes.size(), 24u);
  EXPECT_EQ(bytes.substr(0, 8), "QFCRASH1");
  uint32_t first_tag;
  // Copied rather than read through a cast pointer, which would break the aliasing rules.
  memcpy(&first_tag, bytes.data() + 8, 4);
  EXPECT_EQ(first_tag, 2u) << "outside a crash handler there are no registers: the stack comes first";
  EXPECT_EQ(bytes.substr(bytes.size() - 16), std::string(16, '\0')) << "the end record";

  // The output directory is not created on demand: with a folder that does not exist, both writers
  // return null.
  host_report_set_output_directory((dir.path() + "/gone").c_str());
  EXPECT_EQ(host_report_write_minidump(nullptr), nullptr);
  EXPECT_EQ(host_report_preserve_crash_copy(report.c_str()), nullptr);
  // The setting outlasts the test while its folder does not, so it goes back to the working
  // directory.
  host_report_set_output_directory(".");
}

TEST(HostReportDrill, ArmsOnlyForANonEmptyValue) {
  struct {
    const char* value;
    int after_200;
  } cases[] = {{nullptr, 0}, {"", 0}, {"breadcrumb-only", 200}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    ScopedEnv env("OSTRAVEIL_CRASH_TEST", c.value);
    // The drill keeps its decision once taken, so without this reset the second and third cases
    // would run under the first one's answer.
    host_report_crash_test_reset();
    testing::internal::CaptureStderr();
    int last = -1;
    // An armed drill returns the number of ticks so far and has fired by the 200th; an unarmed one
    // returns 0. The breadcrumb-only mode leaves its message and lets the process go on, so the
    // test can check the outcome.
    for (int i = 0; i < 200; i++) last = host_report_crash_test_tick();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(last, c.after_200);
    const bool fired = err.find("OSTRAVEIL_CRASH_TEST firing (mode=breadcrumb-only)") != std::string::npos;
    EXPECT_EQ(fired, c.after_200 != 0) << err;
  }
  // The decision is taken once: arming the variable later changes nothing.
  host_report_crash_test_reset();
  {
    ScopedEnv off("OSTRAVEIL_CRASH_TEST", nullptr);
    EXPECT_EQ(host_report_crash_test_tick(), 0);
  }
  ScopedEnv on("OSTRAVEIL_CRASH_TEST", "die");
  for (int i = 0; i < 200; i++) EXPECT_EQ(host_report_crash_test_tick(), 0);
  // Drops the unarmed decision so that it does not carry over into later tests.
  host_report_crash_test_reset();
}
