// host/host_args.h
//
// The process command line: a positional ROM or --rom, the launcher switches, the paths of a
// configuration file, a test script, a frame-dump folder and a resume state, and the coverage
// capture override. The relaunch and the in-game launcher build command lines this accepts.
#pragma once

struct HostArgs {
  char* rom;           // absolute when it could be made so; null when none was given
  char* config;        // --config
  char* script;        // --script
  char* framedump;     // --framedump
  char* resume_state;  // --resume-state
  int paused;
  int launcher;
  int no_launcher;
  int expose_coverage_mod;
  int coverage_capture;  // -1 not given, 0 off, 1 on
  int help;              // --help or -h
  char rom_buffer[1024];
  char config_buffer[1024];
  char script_buffer[1024];
  char framedump_buffer[1024];
  char resume_state_buffer[1024];
};

// Fills args (zeroed first). 1 on success, also with help; 0 on a usage error, whose message
// and the usage are already on standard error. On return argv holds the program name followed
// only by the arguments that were not recognised, null-terminated, and *argc their count. Ends
// by handing the coverage switches to coverage capture.
int ostraveil_host_args_parse(int* argc, char*** argv, HostArgs* args);

// "usage: %s [options] [<rom>]\n\n" (program, or "<game>" when null or empty), the options
// text, and extra when it is not empty; all on standard error.
void ostraveil_host_args_usage(const char* program, const char* extra);

// 1 when no argument after the program name is an option ('-' and at least one more
// character). Otherwise prints "unknown option: %s\n\n" with the first one and the usage, and
// returns 0. Empty strings, a lone "-" and further positionals are not options.
int ostraveil_host_args_reject_unknown(int argc, char** argv, const char* program, const char* extra);

// The options text printed by the usage, verbatim.
extern const char kHostArgsOptionsText[];
