// platform/file_dialog.cpp
//
// zenity and kdialog both print the chosen path and a newline and exit with 0; a cancel exits
// with 1 and prints nothing. Their filter syntaxes differ: zenity takes "label | pat pat" per
// --file-filter, kdialog one string of "label (pat pat)" entries separated by '|'. Patterns
// arrive here as "*.sfc;*.smc" and are split at ';'.
#include "platform/file_dialog.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/message_box.h"
#include "platform/process.h"
#include "platform/termination.h"

static std::string patterns_with_blanks(const char* patterns) {
  std::string out;
  for (const char* p = patterns ? patterns : ""; *p; p++) out += (*p == ';') ? ' ' : *p;
  return out;
}

static std::string label_without_patterns(const char* label) {
  std::string text = label ? label : "";
  size_t open = text.find(" (");
  if (open != std::string::npos) text.resize(open);
  return text;
}

static bool helper_path(const char* name, char* out, size_t size) {
  return platform_find_program(name, out, size);
}

const char* platform_file_dialog_helper() {
  if (!platform_message_box_visible()) return nullptr;
  char path[1024];
  if (helper_path("zenity", path, sizeof(path))) return "zenity";
  if (helper_path("kdialog", path, sizeof(path))) return "kdialog";
  return nullptr;
}

bool platform_pick_open_file(const char* title, const PlatformFileFilter* filters, int filter_count,
                             char* out, size_t size) {
  if (!out || size == 0) return false;
  out[0] = 0;
  const char* helper = platform_file_dialog_helper();
  if (!helper) return false;
  char program[1024];
  if (!helper_path(helper, program, sizeof(program))) return false;

  std::vector<std::string> args;
  args.push_back(helper);
  if (strcmp(helper, "zenity") == 0) {
    args.push_back("--file-selection");
    args.push_back(std::string("--title=") + (title ? title : ""));
    for (int i = 0; i < filter_count; i++) {
      // "*.*" is the Windows way of saying every file.
      std::string patterns = patterns_with_blanks(filters[i].patterns);
      if (patterns == "*.*") patterns = "*";
      args.push_back("--file-filter=" + label_without_patterns(filters[i].label) + " | " + patterns);
    }
  } else {
    args.push_back("--title");
    args.push_back(title ? title : "");
    args.push_back("--getopenfilename");
    args.push_back(".");
    std::string filter;
    for (int i = 0; i < filter_count; i++) {
      std::string patterns = patterns_with_blanks(filters[i].patterns);
      if (patterns == "*.*") patterns = "*";
      if (!filter.empty()) filter += "|";
      filter += label_without_patterns(filters[i].label) + " (" + patterns + ")";
    }
    args.push_back(filter);
  }
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  char answer[4096];
  // The dialog waits for the player; an ending signal meanwhile ends the program at once.
  platform_termination_blocking_begin(title ? title : "");
  int code = platform_run_capture(program, argv.data(), answer, sizeof(answer));
  platform_termination_blocking_end();
  if (code != 0) return false;
  size_t length = strlen(answer);
  while (length > 0 && (answer[length - 1] == '\n' || answer[length - 1] == '\r')) answer[--length] = 0;
  // One path, and one that names an existing file; anything else is treated as a cancel.
  struct stat info;
  if (length == 0 || length >= size || strchr(answer, '\n') || stat(answer, &info) != 0 ||
      S_ISDIR(info.st_mode))
    return false;
  memcpy(out, answer, length + 1);
  return true;
}
