// launcher/launcher_moderation.cpp
//
// The moderation list and its file. The list is one fixed record for the process (no
// allocation); a removed entry's place is taken by the last one. The file is written through the
// publish helper, so a failed write leaves the previous file and the list in memory intact, and
// the next change simply tries again. Hand edits while the launcher is closed are expected: the
// reader skips what it does not understand.
#include "launcher/launcher_moderation.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "host/config_ini.h"
#include "host/file_publish.h"
#include "launcher/launcher_files.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_ng_capi.h"
#include "launcher/launcher_netplay.h"

namespace {

VexlinModerationList s_list;
bool s_was_connected = false;
char s_last[10496];

const char kHeader[] =
    "# Players you have chosen not to hear from, or not to meet.\n"
    "#\n"
    "# The key on the left is an opaque account id from the lobby server.\n"
    "# The name on the right is only a LABEL, so this file is readable --\n"
    "# it is never matched on, and it is whatever the player was last\n"
    "# called. Renaming does not escape this list, and nobody inherits an\n"
    "# entry by taking a name.\n"
    "#\n"
    "#   [ignored]  their chat is hidden\n"
    "#   [blocked]  hidden everywhere, and the matchmaker is asked not to\n"
    "#              pair you\n"
    "#\n"
    "# Written by the launcher; safe to edit by hand while it is closed.\n";
static_assert(sizeof(kHeader) - 1 == 561, "the file's fixed comment header");

int find(const char* id) {
  for (int i = 0; i < s_list.count; i++)
    if (strcmp(s_list.entries[i].id, id) == 0) return i;
  return -1;
}

}  // namespace

void vexlin_moderation_reset_for_tests() { memset(&s_list, 0, sizeof(s_list)); }

void np_push_blocks_reset_for_tests() {
  s_was_connected = false;
  s_last[0] = 0;
}

// The file is read by config.ini's reader: [ignored] and [blocked] (exact), "id = label" lines.
static int moderation_section(void*, const char* header) {
  return strcmp(header, "[ignored]") == 0 ? 1 : strcmp(header, "[blocked]") == 0 ? 2 : kConfigIniSkipSection;
}

static bool moderation_entry(void*, int level, char* id, char* label, const ConfigIniPlace&) {
  if (s_list.count >= kVexlinModerationMaxEntries || !id[0] || strlen(id) >= sizeof(s_list.entries[0].id)) return true;
  VexlinModerationEntry& e = s_list.entries[s_list.count++];
  memset(&e, 0, sizeof(e));
  safe_copy(e.id, sizeof(e.id), id);
  safe_copy(e.label, sizeof(e.label), label);
  e.level = level;
  return true;
}

void vexlin_moderation_load(const char* dir) {
  s_list.count = 0;
  s_list.loaded = true;
  snprintf(s_list.path, sizeof(s_list.path), "%s/moderation.ini", dir && dir[0] ? dir : ".");
  ConfigIniReading quiet;
  quiet.follow_includes = false;  // the file is written whole from the list
  (void)ConfigIniRead(s_list.path, ConfigIniVisitor{nullptr, moderation_section, moderation_entry}, &quiet);
}

int vexlin_moderation_save() {
  if (!s_list.loaded) return -1;
  std::string text(kHeader, sizeof(kHeader) - 1);
  static const char* const kSections[] = {nullptr, "ignored", "blocked"};
  for (int level = 1; level <= 2; level++) {
    bool any = false;
    for (int i = 0; i < s_list.count; i++) {
      const VexlinModerationEntry& e = s_list.entries[i];
      if (e.level != level) continue;
      if (!any) {
        text += "\n[";
        text += kSections[level];
        text += "]\n";
        any = true;
      }
      text += e.id;
      text += " = ";
      text += e.label;
      text += "\n";
    }
  }
  return FilePublishWhole(s_list.path, text.data(), text.size()) ? 0 : -1;
}

int vexlin_moderation_level(const char* id) {
  if (!id || !id[0]) return 0;
  int i = find(id);
  return i < 0 ? 0 : s_list.entries[i].level;
}

int vexlin_moderation_is_ignored(const char* id) { return vexlin_moderation_level(id) != 0; }
int vexlin_moderation_is_blocked(const char* id) { return vexlin_moderation_level(id) == 2; }

void vexlin_moderation_set(const char* id, const char* label, int level) {
  if (!id || !id[0]) return;
  // Compare as stored: an id longer than an entry holds is cut to 39 characters first.
  char key[sizeof(s_list.entries[0].id)];
  safe_copy(key, sizeof(key), id);
  int i = find(key);
  if (i >= 0) {
    if (level == 0) {
      s_list.entries[i] = s_list.entries[s_list.count - 1];
      s_list.count--;
    } else {
      s_list.entries[i].level = level;
      if (label && label[0]) safe_copy(s_list.entries[i].label, sizeof(s_list.entries[i].label), label);
    }
    vexlin_moderation_save();
    return;
  }
  if (level == 0 || s_list.count >= kVexlinModerationMaxEntries) return;
  VexlinModerationEntry& e = s_list.entries[s_list.count++];
  memset(&e, 0, sizeof(e));
  safe_copy(e.id, sizeof(e.id), key);
  if (label && label[0]) safe_copy(e.label, sizeof(e.label), label);
  e.level = level;
  vexlin_moderation_save();
}

int vexlin_moderation_count() { return s_list.count; }

int vexlin_moderation_get(int index, char* id_out, size_t id_capacity, char* label_out, size_t label_capacity,
                          int* level_out) {
  if (index < 0 || index >= s_list.count) return 0;
  const VexlinModerationEntry& e = s_list.entries[index];
  if (id_out && id_capacity) safe_copy(id_out, id_capacity, e.id);
  if (label_out && label_capacity) safe_copy(label_out, label_capacity, e.label);
  if (level_out) *level_out = e.level;
  return 1;
}

int vexlin_moderation_blocked_list(char* buf, size_t capacity) {
  bool writing = buf && capacity > 0;
  if (writing) buf[0] = 0;
  size_t total = 0, written = 0;
  bool first = true;
  for (int i = 0; i < s_list.count; i++) {
    const VexlinModerationEntry& e = s_list.entries[i];
    if (e.level != 2) continue;
    size_t n = strlen(e.id);
    size_t need = first ? n + 1 : n + 2;  // the id and the terminator, plus the separator after the first
    total += first ? n : n + 1;
    if (writing) {
      if (written + need <= capacity) {
        if (!first) buf[written++] = ';';
        memcpy(buf + written, e.id, n);
        written += n;
        buf[written] = 0;
      } else {
        writing = false;  // once an id is left out, no later one is written
      }
    }
    first = false;
  }
  return int(total);
}

void np_push_blocks(LauncherModel* model) {
  VexlinLauncherCNetplayCallbacks* np = np_table(model);
  if (!np || !np->set_blocked_ids) return;
  char text[sizeof(s_last)];
  vexlin_moderation_blocked_list(text, sizeof(text));
  if (np->is_connected && np->is_connected(np->user)) {
    if (s_was_connected && strcmp(text, s_last) == 0) return;
    s_was_connected = true;
    safe_copy(s_last, sizeof(s_last), text);
    np->set_blocked_ids(np->user, text);
    return;
  }
  s_was_connected = false;
}
