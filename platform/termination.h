// platform/termination.h
//
// SIGTERM, SIGINT, SIGHUP (the terminal that started the program closed) and SIGQUIT end the
// program wherever it is; SIGPIPE is ignored, so a write to a pipe nobody reads any more fails
// instead of ending the run. Where the program can take a quit request, they are one: a signal
// becomes an SDL_QUIT event, so the main loop, its modal loops and the launcher all end the way
// a closed window ends them (the battery save and the settings are written on the way out). Where it cannot (before SDL's events exist, inside a step of start-up
// that does not come back, while a message box or a file dialog waits for a click nobody may
// give), or when the quit request has not ended the process within a grace time, or at a second
// signal, the program is ended at once by the host's `end_now`.
//
// The signal handler itself only writes the signal's number into a pipe; a watcher thread of
// this module does the rest, so nothing that is unsafe in a signal handler runs in one.
#pragma once

// `end_now(signal, shown)` must end the process (it is called on the watcher thread; `shown` is
// the text of the message box open at that moment, or null). `on_request(signal)`, which may be
// null, is called on the watcher thread before the quit request is made. Installs once; later
// calls only replace the two functions. False when the pipe, the thread or a handler could not be
// set up.
bool platform_termination_install(void (*end_now)(int signal, const char* shown), void (*on_request)(int signal));

// The signal that asked the program to end, 0 while none has.
int platform_termination_signal();

// Brackets a wait the main thread cannot leave for a quit request (a message box, a file
// dialog): a signal during it ends the program at once. `shown` is what the wait shows (kept by
// pointer until the matching end). Nests.
void platform_termination_blocking_begin(const char* shown);
void platform_termination_blocking_end();

// The seconds a quit request has to end the process before end_now is called (5 by default).
void platform_termination_set_grace_seconds(double seconds);
