// runtime/diagnostics/post_mortem.h
//
// The run report "last_run_report.json" in the working directory: one JSON object saying how the
// last run ended (the reason, the time, the fault if there was one), the process and its
// breadcrumbs, the guest's state at that moment (frame counter, CPU registers, selected WRAM
// bytes, the call stack of generated code), the engine's report fragments, and the call stacks of
// the threads of the process. The desktop host writes it from its exit hook ("atexit"), its fault
// handler ("seh", with the fault) and its abort handler ("signal"). After a crash, or when a fatal
// message was recorded, a dump file and a time-stamped copy of the report are left as well.
#pragma once
#include <cstdio>

// Writes the report. reason: "atexit", "seh" or "signal" (null is written as "unknown"); fault:
// the platform's fault record (const PlatformFault*, platform/crash.h) or null.
//
// Safe in a crash handler: it allocates nothing and uses fixed buffers and async-signal-safe
// calls (the engine's fragments are written through a stream made at start-up). One report is
// written at a time; a caller that cannot have the writer within a few seconds gives up rather
// than hang the exit. The report is published through "last_run_report.json.tmp" and a rename,
// so it is whole or not replaced. A report begun while this same thread is already writing one
// (a crash inside the writer, an abort from a hook) abandons the first and publishes a short
// report that says which section was being written.
void vexlin_post_mortem_dump(const char* reason, const void* fault);

// The game's own section: lines written into the report, each ending with a comma. Null clears
// it. No game installs one in this build.
typedef void (*PostMortemGameSection)(FILE* file);
void vexlin_post_mortem_set_game_section(PostMortemGameSection hook);
