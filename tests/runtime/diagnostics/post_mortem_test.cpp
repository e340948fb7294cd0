// The run report through every way a run ends: the probe program exits normally, stops through
// Die or the crash drill, faults, aborts, crashes inside the report writer, or exits while another
// thread is stuck holding the breadcrumb lock. The probe installs the desktop host's own crash
// handlers, so these runs go through the whole crash path. Each run must end within a timeout,
// and each report must be strict JSON (invalid UTF-8 included) with the members its ending calls
// for, the crashing thread's stack named, the worker thread's stack taken through its signal, no
// .tmp left behind, and the crash copy and dump file exactly when a crash or a fatal stop
// happened. In-process tests cover what a probe run cannot pin down: the compiled-code stack
// bounds and the message when the report cannot be opened.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "engine/common_cpu_infra.h"
#include "platform/crash_dump.h"
#include "runtime/diagnostics/post_mortem.h"
#include "support/probe_process.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

using Json = nlohmann::ordered_json;

namespace {

// Each run must end within 30 s; a probe still running then is killed and the run says so.
ProbeResult run_probe(const std::string& mode, const std::string& dir) {
  ScopedEnv video("SDL_VIDEODRIVER", "dummy");
  ScopedEnv drill("OSTRAVEIL_CRASH_TEST", nullptr);
  return probe_run(ProbeCommand{{QF_POST_MORTEM_PROBE, mode, dir}, "", dir + "/stderr.txt"}, 30);
}

std::vector<std::string> files_matching(const std::string& dir, const std::string& pattern) {
  std::vector<std::string> out;
  const std::regex re(pattern);
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    if (std::regex_match(entry.path().filename().string(), re)) out.push_back(entry.path().string());
  return out;
}

// The names of a thread's frames.
std::vector<std::string> frame_names(const Json& thread) {
  std::vector<std::string> names;
  for (const Json& f : thread["frames"]) names.push_back(f["name"].get<std::string>());
  return names;
}

bool has_name(const std::vector<std::string>& names, const std::string& part) {
  for (const std::string& n : names)
    if (n.find(part) != std::string::npos) return true;
  return false;
}

const Json* find_thread(const Json& report, const char* key, const Json& value) {
  for (const Json& t : report["threads"])
    if (t.contains(key) && t[key] == value) return &t;
  return nullptr;
}

// The dump file's records by tag, checked for the layout of platform/crash_dump.h.
std::map<uint32_t, std::string> dump_records(const std::string& bytes) {
  std::map<uint32_t, std::string> records;
  EXPECT_EQ(bytes.substr(0, 8), "QFCRASH1");
  size_t at = 8;
  while (at + 16 <= bytes.size()) {
    uint32_t tag;
    uint64_t length;
    memcpy(&tag, bytes.data() + at, 4);
    memcpy(&length, bytes.data() + at + 8, 8);
    at += 16;
    if (tag == 0) {
      EXPECT_EQ(length, 0u);
      EXPECT_EQ(at, bytes.size()) << "the end record is the last";
      return records;
    }
    EXPECT_LE(at + length, bytes.size());
    records[tag] = bytes.substr(at, length);
    at += length;
  }
  ADD_FAILURE() << "no end record";
  return records;
}

struct EndCase {
  const char* mode;
  int status;
  const char* reason;
  const char* fatal;        // the "fatal" member, null when none
  bool crash;               // a dump file is expected
  bool copy;                // a crash copy is expected
  const char* crash_frame;  // a frame name on the reporting thread, null to skip
};

const EndCase kEndCases[] = {
    {"exit", 0, "atexit", nullptr, false, false, "vexlin_post_mortem_dump"},
    {"die", 1, "atexit", "unable to load rom", false, true, "Die"},
    {"drill", 1, "atexit", "OSTRAVEIL_CRASH_TEST=die drill", false, true, "host_report_crash_test_tick"},
    {"segv", 128 + SIGSEGV, "seh", nullptr, true, true, "probe_crash_site"},
    {"abort", 128 + SIGABRT, "signal", nullptr, true, true, "probe_abort_site"},
    // Another thread stuck for good inside the breadcrumb lock does not hold up the exit report.
    {"held-lock", 0, "atexit", nullptr, false, false, "vexlin_post_mortem_dump"},
};

}  // namespace

TEST(PostMortemRuns, EveryEndLeavesAStrictReport) {
  for (const EndCase& c : kEndCases) {
    SCOPED_TRACE(c.mode);
    TempDir dir;
    const ProbeResult run = run_probe(c.mode, dir.path());
    ASSERT_FALSE(run.timed_out) << run.err;
    EXPECT_EQ(run.status, c.status) << run.err;

    const std::string text = read_file_text(dir.file("last_run_report.json"));
    Json report;
    ASSERT_NO_THROW(report = Json::parse(text)) << text;
    EXPECT_FALSE(file_exists(dir.file("last_run_report.json.tmp")));
    EXPECT_EQ(report["reason"], c.reason);
    EXPECT_TRUE(std::regex_match(report["timestamp"].get<std::string>(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));

    // The members in their order; "threads" closes the object.
    std::vector<std::string> keys;
    for (const auto& item : report.items()) keys.push_back(item.key());
    std::vector<std::string> expected = {"reason", "timestamp", "build", "os", "sdl", "modules", "breadcrumbs"};
    if (c.fatal) expected.push_back("fatal");
    expected.push_back("seh");
    if (std::string(c.reason) == "signal") expected.push_back("signal");
    for (const char* k : {"status", "cpu", "wram", "vexlin_stack", "stack_balance", "stack_balance_disabled",
                          "unresolved_abandons", "dispatch_log", "ppu_frames", "wram_probes", "dma_events",
                          "execution_share", "trace_recent", "dbpb_recent", "scoped_tripwire",
                          "px_tripwire", "threads"})
      expected.push_back(k);
    EXPECT_EQ(keys, expected);

    EXPECT_EQ(report["build"]["game"], "Quarrelfield");
    EXPECT_EQ(report["build"]["version"], "probe");
    EXPECT_EQ(report["os"]["platform"], "linux");
    EXPECT_GE(report["modules"].size(), 2u);
    EXPECT_EQ(report["vexlin_stack"]["top"], 2);
    EXPECT_EQ(report["vexlin_stack"]["frames"], Json::parse(R"(["probe_inner","probe_outer"])"));
    EXPECT_EQ(report["vexlin_stack"]["last_func"], "I_IRQ_M1X1");
    EXPECT_EQ(report["wram"]["init_sig_7F8000"].size(), 4u);

    // Bytes outside UTF-8 come through as \u00XX, control bytes as \u0001, valid UTF-8 as it is.
    bool odd_found = false;
    for (const Json& e : report["breadcrumbs"]["events"])
      if (e["msg"] == "odd bytes \u00ff\u00fe tab\t quote\" ctl\u0001 utf8 \u00e9") odd_found = true;
    EXPECT_TRUE(odd_found);
    EXPECT_EQ(text.find("\xff"), std::string::npos);

    if (c.fatal) {
      EXPECT_EQ(report["fatal"], c.fatal);
    }
    if (std::string(c.mode) == "drill") {
      bool fired = false;
      for (const Json& e : report["breadcrumbs"]["events"])
        if (e["msg"] == "OSTRAVEIL_CRASH_TEST firing (mode=die)") fired = true;
      EXPECT_TRUE(fired);
    }
    if (std::string(c.mode) == "segv") {
      const Json& seh = report["seh"];
      EXPECT_EQ(seh["code"], 0xC0000005u);
      EXPECT_EQ(seh["access"], "write");
      EXPECT_EQ(seh["fault_addr"], 16u);
      EXPECT_EQ(seh["signal"], SIGSEGV);
      EXPECT_EQ(seh["last_vexlin_func"], "I_IRQ_M1X1");
    } else {
      EXPECT_TRUE(report["seh"].is_null());
    }
    if (std::string(c.mode) == "abort") {
      EXPECT_EQ(report["signal"]["number"], SIGABRT);
    }

    // The reporting thread is named, and for a crash its first frame is the faulting place.
    const Json* reporting = find_thread(report, "reporting", true);
    ASSERT_NE(reporting, nullptr);
    const std::vector<std::string> names = frame_names(*reporting);
    EXPECT_TRUE(has_name(names, c.crash_frame)) << reporting->dump();
    if (std::string(c.mode) == "segv") {
      EXPECT_NE(names.at(0).find("probe_crash_site"), std::string::npos);
      EXPECT_EQ((*reporting)["rip"], report["seh"]["address"]);
    }
    // The worker answered its signal with its own stack.
    const Json* worker = find_thread(report, "name", "probe-worker");
    ASSERT_NE(worker, nullptr) << report["threads"].dump();
    EXPECT_TRUE(has_name(frame_names(*worker), "probe_worker_wait")) << worker->dump();

    const auto dumps = files_matching(dir.path(), R"(crash_minidump_\d{8}_\d{6}\.dmp)");
    const auto copies = files_matching(dir.path(), R"(crash_report_\d{8}_\d{6}\.json)");
    EXPECT_EQ(dumps.size(), c.crash ? 1u : 0u);
    EXPECT_EQ(copies.size(), c.copy ? 1u : 0u);
    if (!copies.empty()) {
      EXPECT_EQ(read_file_text(copies[0]), text) << "the copy is the report byte for byte";
      EXPECT_NE(run.err.find("[post_mortem] crash report preserved: ./crash_report_"), std::string::npos);
    }
    if (!dumps.empty()) {
      auto records = dump_records(read_file_text(dumps[0]));
      ASSERT_EQ(records.count(kCrashDumpTagRegisters), 1u);
      int32_t signal_number;
      memcpy(&signal_number, records[kCrashDumpTagRegisters].data(), 4);
      EXPECT_EQ(signal_number, std::string(c.mode) == "segv" ? SIGSEGV : SIGABRT);
      EXPECT_GT(records[kCrashDumpTagStack].size(), 8u) << "stack bytes";
      EXPECT_NE(records[kCrashDumpTagMaps].find("[stack]"), std::string::npos) << "the memory map";
      EXPECT_NE(run.err.find("minidump written: ./crash_minidump_"), std::string::npos);
    }
  }
}

TEST(PostMortemRuns, ACrashInsideTheWriterPublishesAShortReport) {
  TempDir dir;
  const ProbeResult run = run_probe("reporter", dir.path());
  ASSERT_FALSE(run.timed_out) << run.err;
  EXPECT_EQ(run.status, 128 + SIGSEGV) << run.err;
  const std::string text = read_file_text(dir.file("last_run_report.json"));
  Json report;
  ASSERT_NO_THROW(report = Json::parse(text)) << text;
  EXPECT_EQ(report["reason"], "seh");
  EXPECT_EQ(report["report_incomplete"]["while"], "atexit");
  EXPECT_EQ(report["report_incomplete"]["section"], "game_section");
  EXPECT_EQ(report["seh"]["access"], "write");
  EXPECT_EQ(report["threads_error"], "reporter_fault");
  EXPECT_EQ(text.find("probe_section"), std::string::npos) << "the cut-off report never lands";
  EXPECT_FALSE(file_exists(dir.file("last_run_report.json.tmp")));
  EXPECT_EQ(files_matching(dir.path(), R"(crash_report_\d{8}_\d{6}\.json)").size(), 1u);
  EXPECT_EQ(files_matching(dir.path(), R"(crash_minidump_\d{8}_\d{6}\.dmp)").size(), 1u);
}

TEST(PostMortem, CompiledCodeStackIsClampedAndInnermostFirst) {
  TempDir dir;
  ScopedCwd cwd(dir.path());
  const int32_t saved_top = g_vexlin_stack_top;
  const char* saved[kVexlinStackDepth];
  memcpy(saved, g_vexlin_stack, sizeof(saved));
  static char names[kVexlinStackDepth][8];
  for (int i = 0; i < kVexlinStackDepth; i++) {
    snprintf(names[i], sizeof(names[i]), "f%d", i);
    g_vexlin_stack[i] = names[i];
  }
  g_vexlin_stack[5] = nullptr;

  struct {
    int32_t top;
    size_t count;
  } cases[] = {{70, 64}, {3, 3}, {0, 0}, {-4, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.top);
    g_vexlin_stack_top = c.top;
    testing::internal::CaptureStderr();
    vexlin_post_mortem_dump(nullptr, nullptr);
    testing::internal::GetCapturedStderr();
    Json report = Json::parse(read_file_text(dir.file("last_run_report.json")));
    EXPECT_EQ(report["reason"], "unknown");
    const Json& frames = report["vexlin_stack"]["frames"];
    ASSERT_EQ(frames.size(), c.count);
    if (c.count == 64) {
      EXPECT_EQ(frames.front(), "f63");
      EXPECT_EQ(frames.back(), "f0");
      EXPECT_EQ(frames[63 - 5], "?") << "a null entry";
    }
  }
  g_vexlin_stack_top = saved_top;
  memcpy(g_vexlin_stack, saved, sizeof(saved));
}

TEST(PostMortem, AReportThatCannotBeOpenedSaysSoAndKeepsTheOldOne) {
  TempDir dir;
  ScopedCwd cwd(dir.path());
  write_text_file(dir.file("last_run_report.json"), "old report");
  // A folder where the .tmp file would go: opening it fails with EISDIR.
  std::filesystem::create_directory(dir.file("last_run_report.json.tmp"));
  testing::internal::CaptureStderr();
  vexlin_post_mortem_dump("atexit", nullptr);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("[post_mortem] cannot write last_run_report.json: Is a directory\n"), std::string::npos) << err;
  EXPECT_EQ(read_file_text(dir.file("last_run_report.json")), "old report");
}
