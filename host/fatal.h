// host/fatal.h
//
// The one fatal exit of the program.
#pragma once

// Never returns. Records the message for the crash report, shows it in an error box titled with
// the window title (only where someone can see the box), prints "Error: %s\n" to standard error
// and exits with code 1, so the exit hooks run. Callable from any thread.
[[noreturn]] void Die(const char* message);

// Where Die records the message for the crash report (the host registers host_report_fatal at
// start-up); null: nowhere.
void fatal_set_report_hook(void (*report)(const char* message));

// The window title; Die also titles its error box with it. "Quarrelfield" until start-up sets
// the game's own (HostSetWindowTitle).
extern char g_window_title[128];
