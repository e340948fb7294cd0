// host/fatal.h
//
// The one fatal exit of the program.
#pragma once

// Never returns. Records the message for the crash report, shows it in an error box titled with
// the window title (only where someone can see the box), prints "Error: %s\n" to standard error
// and exits with code 1, so the exit hooks run.
//
// From any other thread than the main one (the audio callback's failed lock), running the exit
// hooks would race the main thread, which goes on using what they tear down: there Die records
// the message, prints the line, writes the exit report itself (fatal_set_exit_report) and ends
// the process with _exit(1), without the box, which only the main thread may show.
[[noreturn]] void Die(const char* message);

// The report the exit hooks write (the host registers its post-mortem hook); null: none.
void fatal_set_exit_report(void (*report)());

// Marks the calling thread as the main thread. The thread that ran the program's static
// initialisation is the main thread until then.
void fatal_set_main_thread();

// Where Die records the message for the crash report (the host registers host_report_fatal at
// start-up); null: nowhere.
void fatal_set_report_hook(void (*report)(const char* message));

// The window title; Die also titles its error box with it. "Quarrelfield" until start-up sets
// the game's own (HostSetWindowTitle).
extern char g_window_title[128];
