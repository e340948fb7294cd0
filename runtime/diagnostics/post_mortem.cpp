// runtime/diagnostics/post_mortem.cpp
//
// The report is written from wherever the process ends: the exit hook, or a crash handler on the
// faulting thread while other threads go on running. So the writer keeps to what a signal
// handler may do (report_writer.h): its file, its output buffer and the thread-stack slot are
// static, and the only locks it takes are taken with a bounded wait.
//
// Re-entry is expected, not exotic: the game's section hook or a stack walk may fault while the
// exit hook writes, and the crash handler then calls back in on the same thread. The writing
// thread is recorded; a call from that thread does not wait for the lock it already holds (which
// would hang the exit) but cuts the first report off (its file is closed and its remaining output
// dropped, so it can never be renamed over the short one) and publishes a short report that says
// which section the first one was writing.
#include "runtime/diagnostics/post_mortem.h"

#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "engine/common_cpu_infra.h"
#include "engine/cpu_state.h"
#include "engine/interp_bridge.h"
#include "platform/crash.h"
#include "platform/thread_stacks.h"
#include "runtime/common_rtl.h"
#include "runtime/diagnostics/host_report.h"
#include "runtime/diagnostics/ppu_dma_trace.h"
#include "runtime/diagnostics/report_writer.h"

static const char kReportName[] = "last_run_report.json";

static std::mutex g_dump_mutex;
static std::atomic<int> s_writer_tid{0};   // the thread writing a report, 0 when none
static const char* s_section = "";         // what that report is writing
static const char* s_reason = "";
static std::atomic<bool> s_abandoned{false};  // a re-entered call cut the report off

static PostMortemGameSection g_game_section_fn = nullptr;

static ReportFile s_report;
static ReportFile s_short_report;
static PlatformThreadStack s_stack;
static int s_tids[256];

static constexpr int kLockWaitMs = 3000;
static constexpr int kThreadAnswerMs = 250;
static constexpr int kThreadBudgetMs = 2000;

void vexlin_post_mortem_set_game_section(PostMortemGameSection hook) { g_game_section_fn = hook; }

// ---- Messages on standard error, without stdio ----

static void say(const char* a, const char* b = nullptr, const char* c = nullptr,
                const char* d = nullptr, const char* e = nullptr) {
  const char* parts[] = {a, b, c, d, e};
  for (const char* p : parts) {
    if (!p) continue;
    ssize_t ignored = write(2, p, strlen(p));
    (void)ignored;
  }
}

static const char* error_text(int error) {
  const char* text = strerrordesc_np(error);
  return text ? text : "unknown error";
}

// ---- Sections ----

static void put_head(ReportOut* out, const char* reason) {
  char stamp[32];
  if (!report_utc_text(stamp, sizeof(stamp), true)) memcpy(stamp, "?", 2);
  report_put(out, "{\n  \"reason\": \"");
  report_put_json(out, reason, 128);
  report_put(out, "\",\n  \"timestamp\": \"");
  report_put(out, stamp);
  report_put(out, "\",\n");
}

static const char* last_func() { return g_last_vexlin_func ? g_last_vexlin_func : "(none)"; }

static void put_fault(ReportOut* out, const PlatformFault* fault) {
  const PlatformCrashContext* crash = platform_crash_context();
  if (!fault) {
    report_put(out, "  \"seh\": null,\n");
    if (crash) {
      // An abort has no fault record; the signal that ended the run still says something.
      report_put(out, "  \"signal\": {\"number\": ");
      report_put_i64(out, crash->signal);
      report_put(out, ", \"si_code\": ");
      report_put_i64(out, crash->si_code);
      report_put(out, ", \"address\": ");
      report_put_u64(out, crash->rip);
      report_put(out, "},\n");
    }
    return;
  }
  report_put(out, "  \"seh\": {\n    \"code\": ");
  report_put_u64(out, fault->code);
  report_put(out, ",\n    \"address\": ");
  report_put_u64(out, reinterpret_cast<uint64_t>(fault->address));
  report_put(out, ",\n    \"last_vexlin_func\": \"");
  report_put_json(out, last_func(), 256);
  report_put(out, "\",\n    \"signal\": ");
  report_put_i64(out, fault->signal);
  report_put(out, ",\n    \"si_code\": ");
  report_put_i64(out, crash ? crash->si_code : 0);
  if (fault->code == 0xC0000005u) {
    report_put(out, ",\n    \"access\": \"");
    report_put(out, fault->access == kFaultRead ? "read" : fault->access == kFaultWrite ? "write" : "execute");
    report_put(out, "\",\n    \"fault_addr\": ");
    report_put_u64(out, reinterpret_cast<uint64_t>(fault->data_address));
  }
  report_put(out, "\n  },\n");
}

static void put_status_and_cpu(ReportOut* out) {
  report_put(out, "  \"status\": {\n    \"frame\": ");
  report_put_i64(out, snes_frame_counter);
  report_put(out, ",\n    \"main_cycles\": ");
  report_put_u64(out, g_main_cpu_cycles_estimate);
  report_put(out, ",\n    \"trace_write_idx\": 0,\n    \"dbpb_write_idx\": 0\n  },\n");

  const CpuState& c = g_cpu;
  const struct {
    const char* key;
    unsigned value;
  } fields[] = {{"  \"cpu\": {\n    \"A\": ", c.a},   {", \"X\": ", c.x},
                {", \"Y\": ", c.y},                  {", \"S\": ", c.sp},
                {", \"D\": ", c.dp},                 {",\n    \"DB\": ", c.db},
                {", \"PB\": ", c.pb},                {", \"P\": ", c.p},
                {",\n    \"m_flag\": ", c.mf},       {", \"x_flag\": ", c.xf},
                {", \"emulation\": ", c.e}};
  for (const auto& f : fields) {
    report_put(out, f.key);
    report_put_u64(out, f.value);
  }
  report_put(out, "\n  },\n");
}

static void put_wram(ReportOut* out) {
  static const struct {
    const char* key;
    uint32_t offset;
    uint32_t count;
  } kRows[] = {
      {"    \"GameMode_0100\": ", 0x0100, 16},      {"    \"DP_0080\": ", 0x0080, 32},
      {"    \"DP_low_0000\": ", 0x0000, 32},        {"    \"sprite_type_009E\": ", 0x009E, 12},
      {"    \"sprite_status_14C8\": ", 0x14C8, 12}, {"    \"player_state_1925\": ", 0x1925, 32},
      {"    \"init_sig_7F8000\": ", 0x18000, 4},
  };
  report_put(out, "  \"wram\": {\n");
  const size_t rows = sizeof(kRows) / sizeof(kRows[0]);
  for (size_t r = 0; r < rows; r++) {
    report_put(out, kRows[r].key);
    report_put(out, "[");
    for (uint32_t i = 0; i < kRows[r].count; i++) {
      if (i) report_put(out, ",");
      report_put_u64(out, g_ram[kRows[r].offset + i]);
    }
    report_put(out, r + 1 < rows ? "],\n" : "]\n");
  }
  report_put(out, "  },\n");
}

static void put_vexlin_stack(ReportOut* out) {
  report_put(out, "  \"vexlin_stack\": {\n    \"top\": ");
  report_put_i64(out, g_vexlin_stack_top);
  report_put(out, ",\n    \"last_func\": \"");
  report_put_json(out, last_func(), 256);
  report_put(out, "\",\n    \"frames\": [");
  int n = g_vexlin_stack_top;
  if (n < 0) n = 0;
  if (n > kVexlinStackDepth) n = kVexlinStackDepth;
  for (int i = n - 1; i >= 0; i--) {
    if (i != n - 1) report_put(out, ",");
    report_put(out, "\"");
    report_put_json(out, g_vexlin_stack[i] ? g_vexlin_stack[i] : "?", 256);
    report_put(out, "\"");
  }
  report_put(out, "]\n  },\n");
}

static void put_fragments(ReportOut* out) {
  FILE* stream = report_stream_bind(out);
  if (stream) {
    s_section = "game_section";
    if (g_game_section_fn) g_game_section_fn(stream);
    s_section = "engine_fragments";
    VexlinStackBalDumpJson(stream);
    CpuUnresolvedAbandonDumpJson(stream);
    CpuDispatchLogDumpJson(stream);
    ppudma_dump_json(stream);
    InterpExecutionShareDumpJson(stream);
  }
  report_stream_unbind();
  report_put(out,
             "  \"trace_recent\": {\"disabled\": true},\n"
             "  \"dbpb_recent\": {\"disabled\": true},\n"
             "  \"scoped_tripwire\": {\"disabled\": true},\n"
             "  \"px_tripwire\": {\"disabled\": true},\n");
}

static void put_thread(ReportOut* out, const PlatformThreadStack* stack, bool taken, bool reporting,
                       bool first) {
  char name[32];
  platform_thread_name(stack->tid, name, sizeof(name));
  report_put(out, first ? "    {\"tid\":" : ",\n    {\"tid\":");
  report_put_u64(out, static_cast<uint64_t>(stack->tid));
  report_put(out, ",\"name\":\"");
  report_put_json(out, name, 256);
  report_put(out, "\",\"rip\":");
  report_put_u64(out, stack->rip);
  report_put(out, ",\"rsp\":");
  report_put_u64(out, stack->rsp);
  report_put(out, ",\"rbp\":");
  report_put_u64(out, stack->rbp);
  if (reporting) report_put(out, ",\"reporting\":true");
  if (!taken) report_put(out, ",\"stack_error\":\"no_answer\"");
  report_put(out, ",\"frames\":[");
  for (int i = 0; taken && i < stack->frame_count; i++) {
    const uint64_t pc = stack->frames[i];
    PlatformSymbol sym;
    platform_symbolize(pc, i > 0, &sym);
    report_put(out, i ? ",{\"i\":" : "{\"i\":");
    report_put_u64(out, static_cast<uint64_t>(i));
    report_put(out, ",\"pc\":");
    report_put_u64(out, pc);
    report_put(out, ",\"name\":\"");
    report_put_json(out, sym.name ? sym.name : "?", 256);
    // No line tables are read here: the object file and the offset in it name the place, for
    // addr2line on the developer's machine.
    report_put(out, "\",\"file\":\"");
    report_put_json(out, sym.file ? sym.file : "?", 512);
    report_put(out, "\",\"line\":0,\"offset\":");
    report_put_u64(out, sym.offset);
    report_put(out, "}");
  }
  report_put(out, "]}");
}

static void put_threads(ReportOut* out) {
  s_section = "threads";
  const int count = platform_list_threads(s_tids, 256);
  if (count < 0) {
    report_put(out, "  \"threads\": [],\n  \"threads_error\": \"snapshot_failed\"\n");
    return;
  }
  report_put(out, "  \"threads\": [\n");
  const int me = platform_current_tid();
  int budget = kThreadBudgetMs;
  bool first = true;
  bool listed_me = false;
  for (int i = 0; i < count; i++) {
    bool taken;
    const bool mine = s_tids[i] == me;
    if (mine) {
      taken = platform_capture_own_stack(&s_stack);
      listed_me = true;
    } else {
      struct timespec begin, end;
      clock_gettime(CLOCK_MONOTONIC, &begin);
      taken = budget > 0 && platform_capture_thread_stack(s_tids[i], &s_stack, kThreadAnswerMs);
      clock_gettime(CLOCK_MONOTONIC, &end);
      budget -= static_cast<int>((end.tv_sec - begin.tv_sec) * 1000 + (end.tv_nsec - begin.tv_nsec) / 1000000);
      if (!taken) {
        memset(&s_stack, 0, sizeof(s_stack));
        s_stack.tid = s_tids[i];
      }
    }
    put_thread(out, &s_stack, taken, mine, first);
    first = false;
  }
  if (!listed_me) {
    // More threads than the list holds: the reporting thread is never left out.
    platform_capture_own_stack(&s_stack);
    put_thread(out, &s_stack, true, true, first);
  }
  report_put(out, "\n  ]\n");
}

// ---- The report ----

static bool is_crash_reason(const char* reason) {
  return reason && (strcmp(reason, "seh") == 0 || strcmp(reason, "signal") == 0);
}

static void preserve_copy() {
  const char* copy = host_report_preserve_crash_copy(kReportName);
  if (copy) say("[post_mortem] crash report preserved: ", copy, "\n");
}

// The short report of a call that re-entered the writer on the same thread.
static void write_short_report(const char* reason, const PlatformFault* fault) {
  s_abandoned.store(true);
  if (s_report.open) {
    close(s_report.out.fd);
    s_report.out.fd = -1;
    s_report.open = false;
  }
  const bool crash = is_crash_reason(reason);
  if (crash) host_report_write_minidump(fault);
  if (!report_file_begin(&s_short_report, kReportName)) {
    say("[post_mortem] cannot write ", kReportName, ": ", error_text(errno), "\n");
    return;
  }
  ReportOut* out = &s_short_report.out;
  put_head(out, reason);
  report_put(out, "  \"report_incomplete\": {\"while\": \"");
  report_put_json(out, s_reason, 128);
  report_put(out, "\", \"section\": \"");
  report_put_json(out, s_section, 128);
  report_put(out, "\"},\n");
  put_fault(out, fault);
  report_put(out, "  \"threads\": [],\n  \"threads_error\": \"reporter_fault\"\n}\n");
  if (!report_file_commit(&s_short_report)) {
    say("[post_mortem] cannot write ", kReportName, ": ", error_text(errno), "\n");
    return;
  }
  if (crash || host_report_has_fatal()) preserve_copy();
}

static bool take_dump_lock() {
  struct timespec pause = {0, 1000 * 1000};
  for (int i = 0; i <= kLockWaitMs; i++) {
    if (g_dump_mutex.try_lock()) return true;
    nanosleep(&pause, nullptr);
  }
  return false;
}

static void write_report(const char* reason, const PlatformFault* fault) {
  const bool crash = is_crash_reason(reason);
  s_section = "minidump";
  if (crash) host_report_write_minidump(fault);
  s_section = "open";
  if (!report_file_begin(&s_report, kReportName)) {
    say("[post_mortem] cannot write ", kReportName, ": ", error_text(errno), "\n");
    return;
  }
  ReportOut* out = &s_report.out;
  put_head(out, reason);
  s_section = "host";
  host_report_dump_json(out);
  s_section = "guest";
  put_fault(out, fault);
  put_status_and_cpu(out);
  put_wram(out);
  put_vexlin_stack(out);
  put_fragments(out);
  put_threads(out);
  report_put(out, "}\n");
  s_section = "publish";
  if (s_abandoned.load()) return;  // a re-entered call published its own report instead
  if (!report_file_commit(&s_report)) {
    say("[post_mortem] cannot write ", kReportName, ": ", error_text(errno), "\n");
    return;
  }
  if (crash || host_report_has_fatal()) preserve_copy();
}

void vexlin_post_mortem_dump(const char* reason, const void* fault_record) {
  const char* why = reason ? reason : "unknown";
  const PlatformFault* fault = static_cast<const PlatformFault*>(fault_record);
  const int me = platform_current_tid();
  if (s_writer_tid.load() == me) {
    write_short_report(why, fault);
    return;
  }
  if (!take_dump_lock()) {
    say("[post_mortem] another report is still being written; ", why, " report dropped\n");
    return;
  }
  // Outside a crash handler the stream and the stack walker can still be made now.
  if (!platform_crash_context()) report_writer_prime();
  s_writer_tid.store(me);
  s_abandoned.store(false);
  s_reason = why;
  write_report(why, fault);
  s_section = "";
  s_writer_tid.store(0);
  g_dump_mutex.unlock();
}
