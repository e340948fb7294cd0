// host/host_notices.cpp
//
// A short queue of lines for the OSD. The OSD holds one message at a time and a newer one
// replaces it, so the queue waits for the screen to be free rather than pushing a line over the
// autosave's or the ROM's notice.
#include "host/host_notices.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/config_ini.h"
#include "host/tzk_config.h"
#include "runtime/snes_osd.h"

namespace {

struct Notice {
  std::string text;
  int duration_ms;
};

std::vector<Notice> s_notices;
size_t s_next = 0;

constexpr int kConfigNoticeMs = 6000;
constexpr int kConfigProblemsShown = 3;

const char* base_name(const char* path) {
  const char* slash = strrchr(path, '/');
  const char* backslash = strrchr(path, '\\');
  const char* cut = slash > backslash ? slash : backslash;
  return cut ? cut + 1 : path;
}

// A problem as the OSD shows it: the file by its name rather than its whole path, the line, and
// the words; "Warning: " says nothing on a screen that only shows problems.
std::string problem_line(const ConfigIniProblem& p) {
  const char* name = base_name(p.path.c_str());
  if (p.line > 0) return std::string(name) + ":" + std::to_string(p.line) + ": " + p.text;
  std::string text = p.text;
  if (text.rfind("Warning: ", 0) == 0) text.erase(0, 9);
  for (size_t at; !p.path.empty() && (at = text.find(p.path)) != std::string::npos;) text.replace(at, p.path.size(), name);
  return text;
}

}  // namespace

void HostNoticeFit(const char* text, char* out, int size) {
  if (!out || size <= 0) return;
  out[0] = 0;
  if (!text) return;
  const int room = size - 1 < kHostNoticeColumns ? size - 1 : kHostNoticeColumns;
  const int length = int(strlen(text));
  if (length <= room) {
    snprintf(out, size_t(size), "%s", text);
    return;
  }
  int cut = -1;
  for (int i = room - 1; i > 0 && cut < 0; i--)
    if (text[i] == ';' && text[i + 1] == ' ') cut = i;
  if (cut > room / 2) {
    snprintf(out, size_t(size), "%.*s", cut, text);
    return;
  }
  cut = room - 3;
  while (cut > 0 && text[cut] != ' ') cut--;
  if (cut <= 0) cut = room - 3;
  snprintf(out, size_t(size), "%.*s...", cut, text);
}

void HostNoticeQueue(const char* text, int duration_ms) {
  if (!text || !text[0]) return;
  char fitted[kHostNoticeColumns + 1];
  HostNoticeFit(text, fitted, sizeof(fitted));
  s_notices.push_back(Notice{fitted, duration_ms});
}

void HostNoticeQueueConfigProblems() {
  const int count = ConfigProblemCount();
  for (int i = 0; i < count && i < kConfigProblemsShown; i++)
    HostNoticeQueue(problem_line(*ConfigProblemAt(i)).c_str(), kConfigNoticeMs);
  if (count > kConfigProblemsShown) {
    // Named by the file of the first one not shown; most often all are in config.ini.
    char more[160];
    const int left = count - kConfigProblemsShown;
    snprintf(more, sizeof(more), "%s: %d more %s", base_name(ConfigProblemAt(kConfigProblemsShown)->path.c_str()),
             left, left == 1 ? "problem" : "problems");
    HostNoticeQueue(more, kConfigNoticeMs);
  }
}

void HostNoticesTick() {
  if (s_next >= s_notices.size() || snes_osd_message_showing()) return;
  const Notice& n = s_notices[s_next++];
  snes_osd_push(n.text.c_str(), n.duration_ms);
}

int HostNoticesPending() { return int(s_notices.size() - s_next); }

const char* HostNoticeAt(int i) {
  const size_t at = s_next + size_t(i);
  return i >= 0 && at < s_notices.size() ? s_notices[at].text.c_str() : nullptr;
}

void HostNoticesResetForTests() {
  s_notices.clear();
  s_next = 0;
}
