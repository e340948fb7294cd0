// platform/process.h
//
// The process services the host needs from the operating system: its own executable's path, and
// starting another program from an argument vector. A program is never started through a shell,
// so nothing in an argument (a ROM path with quotes, blanks or semicolons) can change what runs.
#pragma once
#include <cstddef>

// The full path of the running executable (the link /proc/self/exe points at), NUL-terminated.
// False when it cannot be read or does not fit in size bytes; out is then empty.
bool platform_executable_path(char* out, size_t size);

// Starts `program` (a path; it is not looked up in PATH) with `argv` (argv[0] first, null-terminated).
// The child inherits the environment, the working directory and standard input, output and
// error, and no other open file. Does not wait. Returns 0 and the child's id in *pid when given,
// or the error number of the failure.
int platform_spawn(const char* program, char* const argv[], int* pid);

// Waits for a child started by platform_spawn. Returns its exit code, 128 + the signal number
// when a signal ended it, or -1 when it cannot be waited for.
int platform_wait(int pid);

// Looks `name` up in the directories of PATH; true with the full path of the first executable
// regular file of that name in out.
bool platform_find_program(const char* name, char* out, size_t size);

// Runs `program` with `argv`, standard input from /dev/null, and collects what it writes to its
// standard output (at most size - 1 bytes are kept, NUL-terminated; the rest is read and dropped).
// Returns its exit code as platform_wait does, or -1 when it could not be started.
int platform_run_capture(const char* program, char* const argv[], char* out, size_t size);
