// host/host_relaunch.h
//
// Starting this program again after the in-game launcher changed a setting that a running game
// cannot take: the new instance gets --no-launcher, the configuration, the resume state and the
// ROM, and this one ends.
#pragma once
#include <cstddef>

// The longest command line a relaunch may build (the terminator not counted).
constexpr size_t kRelaunchCommandLineMax = 8191;

// Starts the executable again with args (without a program name), inheriting the environment
// and the working directory, and does not wait for it. 1 when the process was started, 0
// otherwise: the executable is unknown ("[relaunch] cannot determine this executable's
// path\n"), an argument is null, the quoted command line would exceed 8,191 characters, or the
// start failed ("[relaunch] CreateProcess failed (%lu): %s\n" with the error number and the
// command line).
int ostraveil_host_relaunch(int argc, char** argv);

// Appends one argument to a command line held in buffer (capacity bytes, *length in use,
// NUL-terminated): a blank unless the line is empty, then the argument in double quotes, with
// backslashes and quotes escaped so that the usual command-line splitting rules give back the
// argument unchanged. False, with the buffer as it was, when it would not fit (the terminator
// included) or an argument is missing.
bool AppendQuoted(char* buffer, size_t* length, size_t capacity, const char* argument);
