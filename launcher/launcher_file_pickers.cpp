// launcher/launcher_file_pickers.cpp
//
// zenity and kdialog print the chosen path and a newline and exit with 0, exit with 1 when the
// player cancels, and with anything else when they fail. Filters go to zenity as one
// "--file-filter=description | pat pat" argument and to kdialog as "description (pat pat)";
// whatever a title or a pattern holds stays inside its own argument.
#include "launcher/launcher_file_pickers.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/env_switch.h"
#include "platform/file_dialog.h"
#include "platform/message_box.h"
#include "platform/process.h"

namespace {

// Selects the helper's arguments in run_dialog and, in pick, whether the answer is checked against
// the patterns.
enum DialogKind { kOpenFile, kFolder, kSaveFile };

const char kBadTypeText[] =
    "That file type is not allowed for this picker.\nPlease choose a file matching the filter (for PlayStation "
    "discs, select the .cue sheet).";

// Joins the usable patterns with spaces, so "*.cue", "" and "*.*" give "*.cue *". "*.*" becomes
// "*" because as a glob it would hide names without a dot. An empty result means no filter
// argument is passed.
std::string filter_patterns(const char* const* patterns, int count) {
  std::string out;
  for (int i = 0; patterns && i < count; i++) {
    if (!patterns[i] || !patterns[i][0]) continue;
    if (!out.empty()) out += ' ';
    out += strcmp(patterns[i], "*.*") == 0 ? "*" : patterns[i];
  }
  return out;
}

// -1 no dialog, 0 cancelled, 1 chosen (path in buf, cut to size).
int run_dialog(DialogKind kind, const char* title, const char* const* patterns, int count, const char* description,
               char* buf, size_t size) {
  // The helper's name both locates the program and picks the argument style below: zenity's for
  // "zenity", kdialog's for any other name.
  const char* helper = platform_file_dialog_helper();
  char program[1024];
  if (!helper || !platform_find_program(helper, program, sizeof(program))) return -1;
  std::string filter = filter_patterns(patterns, count);
  std::string label = description && description[0] ? description : "Files";
  std::vector<std::string> args;
  args.push_back(helper);
  if (strcmp(helper, "zenity") == 0) {
    args.push_back("--file-selection");
    // Joined with "=" into one argument, so a title that starts with a dash is not read as an
    // option. The title must not be null here; pick substitutes a default.
    args.push_back(std::string("--title=") + title);
    if (kind == kFolder) args.push_back("--directory");
    if (kind == kSaveFile) {
      args.push_back("--save");
      args.push_back("--confirm-overwrite");
    }
    if (kind != kFolder && !filter.empty()) args.push_back("--file-filter=" + label + " | " + filter);
  } else {
    args.push_back("--title");
    args.push_back(title);
    args.push_back(kind == kFolder ? "--getexistingdirectory" : kind == kSaveFile ? "--getsavefilename" : "--getopenfilename");
    // kdialog takes the start folder before the filter, so this argument has to be present for the
    // filter to land in its place.
    args.push_back(".");
    if (kind != kFolder && !filter.empty()) args.push_back(label + " (" + filter + ")");
  }
  // These pointers lead into the strings of args, so args must be complete before this loop and
  // stay unchanged until the helper has run. The closing null ends the vector.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  char answer[4096];
  answer[0] = 0;
  int code = platform_run_capture(program, argv.data(), answer, sizeof(answer));
  // A cancel is kept apart from a failure, so that the caller does not open its own browser after
  // the player has declined.
  if (code == 1) return 0;
  if (code != 0) {
    fprintf(stderr, "[picker] %s failed (exit %d)\n", helper, code);
    return -1;
  }
  // The line end is stripped from the full answer before the copy, so the cut to the caller's size
  // applies to the path alone.
  size_t length = strlen(answer);
  while (length > 0 && (answer[length - 1] == '\n' || answer[length - 1] == '\r')) answer[--length] = 0;
  // Success with nothing printed counts as a cancel, so a result of 1 always comes with a path.
  if (length == 0) return 0;
  snprintf(buf, size, "%s", answer);
  return 1;
}

// Shared body of the three try_ pickers: it empties the buffer, runs the dialog and re-checks an
// opened file. The buffer holds text only when the result is 1.
int pick(DialogKind kind, const char* title, const char* default_title, const char* const* patterns, int count,
         const char* description, char* buf, size_t size) {
  if (!buf || size == 0) return -1;
  buf[0] = 0;
  // Only a null title gets the default; an empty one goes to the dialog as it is. The warning box
  // below replaces both.
  const char* shown = title ? title : default_title;
  int result = run_dialog(kind, shown, patterns, count, description, buf, size);
  if (result != 1) {
    buf[0] = 0;
    return result;
  }
  // Folders and save targets are not checked, nor is a pick without patterns. The match sees the
  // path as already cut to the buffer.
  if (kind == kOpenFile && patterns && count > 0 && !launcher_pick_pattern_match(buf, patterns, count)) {
    platform_show_warning_box(title && title[0] ? title : "Select file", kBadTypeText);
    buf[0] = 0;
    // Reported as a cancel rather than -1, since the dialog did work and the player has been told
    // why the file was refused.
    return 0;
  }
  return 1;
}

}  // namespace

bool launcher_pick_pattern_match(const char* path, const char* const* patterns, int count) {
  if (!path) return false;
  const char* name = path;
  for (const char* p = path; *p; p++)
    if (*p == '/' || *p == '\\') name = p + 1;
  // Searched from the file name on, so a dot in a folder name is not taken for an extension:
  // "/a.b/readme" has none.
  const char* ext = strrchr(name, '.');
  for (int i = 0; patterns && i < count; i++) {
    const char* pat = patterns[i];
    if (!pat || !pat[0]) continue;
    if (strcmp(pat, "*") == 0 || strcmp(pat, "*.*") == 0) return true;
    // pat + 1 skips the star and keeps the dot, so "*.cue" compares ".cue" with the ".CUE" of
    // "Disc.CUE". Only the last extension is compared, so "*.tar.gz" never matches. The pat[2]
    // test rejects a bare "*.".
    if (pat[0] == '*' && pat[1] == '.' && pat[2] && ext && strcasecmp(ext, pat + 1) == 0) return true;
  }
  return false;
}

int launcher_native_file_picker_available() { return platform_file_dialog_helper() ? 1 : 0; }

int launcher_try_pick_file(const char* title, const char* const* patterns, int count, const char* description,
                           char* buf, size_t size) {
  return pick(kOpenFile, title, "Select file", patterns, count, description, buf, size);
}

// Folds cancelled and unavailable into 0; a caller that needs to fall back to another browser must
// use the try_ form. The folder and save versions do the same.
int launcher_pick_file(const char* title, const char* const* patterns, int count, const char* description, char* buf,
                       size_t size) {
  return launcher_try_pick_file(title, patterns, count, description, buf, size) == 1 ? 1 : 0;
}

int launcher_try_pick_folder(const char* title, char* buf, size_t size) {
  return pick(kFolder, title, "Select folder", nullptr, 0, nullptr, buf, size);
}

int launcher_pick_folder(const char* title, char* buf, size_t size) {
  return launcher_try_pick_folder(title, buf, size) == 1 ? 1 : 0;
}

int launcher_try_pick_save_file(const char* title, const char* const* patterns, int count, const char* description,
                                char* buf, size_t size) {
  return pick(kSaveFile, title, "Save file", patterns, count, description, buf, size);
}

int launcher_pick_save_file(const char* title, const char* const* patterns, int count, const char* description,
                            char* buf, size_t size) {
  return launcher_try_pick_save_file(title, patterns, count, description, buf, size) == 1 ? 1 : 0;
}

// With no patterns any file is accepted, so whether it is a usable game is for the caller to
// check.
int launcher_pick_rom(char* buf, size_t size) { return launcher_pick_file("Select game file", nullptr, 0, nullptr, buf, size); }

int launcher_file_picker_selftest() {
  const char* value = env_text("VEXLIN_UI_PICKER_SELFTEST");
  // Unset and the listed off values return before anything is printed or opened.
  if (!value || !value[0] || strcmp(value, "0") == 0 || strcmp(value, "false") == 0) return 0;
  int available = launcher_native_file_picker_available();
  printf("[picker-selftest] native_available=%d\n", available);
  char path[1024];
  // The dialog is tried even when no helper was reported; the result is then 0, as for a cancel,
  // and the availability line tells the two apart.
  int chosen = launcher_pick_rom(path, sizeof(path));
  printf("[picker-selftest] result=%d path=[%s]\n", chosen, chosen ? path : "");
  printf("[picker-selftest] builtin_fallback=%s\n", available ? "no" : "yes");
  // Output to a pipe or file is buffered, so it is pushed out before the caller goes on.
  fflush(stdout);
  return 1;
}
