// launcher/launcher_moderation.h
//
// The player's own list of accounts whose chat is hidden ("ignored") or who are hidden
// everywhere and kept away by the matchmaker ("blocked"), stored in moderation.ini in the
// launcher's asset root and rewritten after every change. Entries are keyed by the lobby server's
// opaque account id; the name beside it is only a label for people reading the file, never
// matched on, so renaming does not escape the list. The blocked ids are also pushed to the
// netplay service.
#pragma once
#include <cstddef>

struct LauncherModel;

struct VexlinModerationEntry {
  char id[40];     // at most 39 characters
  char label[64];  // at most 63 characters; never compared
  int level;       // 1 ignored, 2 blocked
};

constexpr int kVexlinModerationMaxEntries = 512;

struct VexlinModerationList {
  bool loaded;
  char path[1024];
  int count;
  VexlinModerationEntry entries[kVexlinModerationMaxEntries];  // in the order they were added
};

// Empties the list, remembers "<dir>/moderation.ini" ("." for a null or empty dir) and reads it.
void vexlin_moderation_load(const char* dir);
// Rewrites the remembered file: 0 done, -1 before any load or when it cannot be written.
int vexlin_moderation_save();
// 0 not listed (also for a null or empty id), 1 ignored, 2 blocked; the first entry decides.
int vexlin_moderation_level(const char* id);
int vexlin_moderation_is_ignored(const char* id);  // blocked includes ignored
int vexlin_moderation_is_blocked(const char* id);
// Adds, changes (an empty label keeps the old one) or, with level 0, removes the id's entry, and
// saves after every change. The 513th entry is refused.
void vexlin_moderation_set(const char* id, const char* label, int level);
int vexlin_moderation_count();
// Copies entry index (texts cut to their capacities; null outputs skipped): 1, or 0 out of range.
int vexlin_moderation_get(int index, char* id_out, size_t id_capacity, char* label_out, size_t label_capacity,
                          int* level_out);
// The blocked ids joined with ';' into buf, as many whole ids as fit in order; returns the length
// of the whole joined text whether or not it fitted (only the length for a null buf or capacity 0).
int vexlin_moderation_blocked_list(char* buf, size_t capacity);

// Sends the blocked ids to the service while it is connected: once per connection, and again
// whenever the list changes.
void np_push_blocks(LauncherModel* model);

// Test seams: an empty, unloaded list; and np_push_blocks' memory of what it sent.
void vexlin_moderation_reset_for_tests();
void np_push_blocks_reset_for_tests();
