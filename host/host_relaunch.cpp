// host/host_relaunch.cpp
//
// The new process is started from an argument vector: each argument reaches it as it is, with
// no shell and no splitting in between. The quoted command line is still built, as the record
// of what was started (it goes into the failure message) and as the limit on how long the
// relaunch may be; its quoting is the inverse of the usual splitting rules, so the text is
// also a faithful copy a person can paste.
#include "host/host_relaunch.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "host/host_paths.h"
#include "platform/process.h"

bool AppendQuoted(char* buffer, size_t* length, size_t capacity, const char* argument) {
  if (!buffer || !length || !argument || *length >= capacity) return false;
  size_t at = *length;
  auto put = [&](char c) {
    if (at + 1 >= capacity) return false;  // keep room for the terminator
    buffer[at++] = c;
    return true;
  };
  bool ok = true;
  if (at > 0) ok = put(' ');
  ok = ok && put('"');
  for (const char* p = argument; ok && *p;) {
    size_t backslashes = 0;
    while (p[backslashes] == '\\') backslashes++;
    char next = p[backslashes];
    if (next == 0) {
      for (size_t i = 0; ok && i < 2 * backslashes; i++) ok = put('\\');
      p += backslashes;
    } else if (next == '"') {
      for (size_t i = 0; ok && i < 2 * backslashes + 1; i++) ok = put('\\');
      ok = ok && put('"');
      p += backslashes + 1;
    } else {
      for (size_t i = 0; ok && i < backslashes; i++) ok = put('\\');
      ok = ok && put(next);
      p += backslashes + 1;
    }
  }
  ok = ok && put('"');
  if (!ok) {
    buffer[*length] = 0;
    return false;
  }
  buffer[at] = 0;
  *length = at;
  return true;
}

int ostraveil_host_relaunch(int argc, char** argv) {
  char exe[1024];
  if (!ostraveil_exe_path(exe, sizeof(exe))) {
    fprintf(stderr, "[relaunch] cannot determine this executable's path\n");
    return 0;
  }
  static char command_line[kRelaunchCommandLineMax + 1];
  size_t length = 0;
  command_line[0] = 0;
  if (!AppendQuoted(command_line, &length, sizeof(command_line), exe)) return 0;
  std::vector<char*> vector;
  vector.push_back(exe);
  for (int i = 0; i < argc; i++) {
    if (!argv || !argv[i]) return 0;
    if (!AppendQuoted(command_line, &length, sizeof(command_line), argv[i])) return 0;
    vector.push_back(argv[i]);
  }
  vector.push_back(nullptr);
  int error = platform_spawn(exe, vector.data(), nullptr);
  if (error != 0) {
    fprintf(stderr, "[relaunch] CreateProcess failed (%lu): %s\n", (unsigned long)error, command_line);
    return 0;
  }
  return 1;
}
