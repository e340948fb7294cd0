// host/file_publish.h
//
// Writing a file that matters (a save state, battery RAM, config.ini, keybinds.ini, rom.cfg, a
// manifest): the new content goes to "<path>.tmp", is flushed and synced to disk, and only then
// renamed over <path>, so a reader, a crash or a full disk never sees a partial file. Any failure
// removes the .tmp and leaves <path> exactly as it was.
//
// The functions print nothing: each caller reports a failure in its own words (errno is left as
// the failing call set it).
#pragma once
#include <cstddef>
#include <cstdio>

struct FilePublish {
  FILE* file;       // open on the .tmp file between a successful begin and commit/abort
  char* path;       // the destination
  char* tmp_path;   // path + ".tmp"
  bool failed;      // a write failed; commit will refuse
};

// Creates "<path>.tmp" new for writing, after removing whatever was at that name (a stale .tmp, a
// link, a pipe: nothing is written through it, nothing waits on it). False when it cannot be
// made or the names cannot be built; the record is then empty and needs no abort.
bool FilePublishBegin(FilePublish* fp, const char* path);
// Appends bytes to the .tmp file. False (and the record marked failed) when not all were written.
bool FilePublishWrite(FilePublish* fp, const void* data, size_t length);
// Flushes, syncs and closes the .tmp file, renames it over the destination (a link there is
// replaced, its target untouched) and syncs the folder. False when anything failed, in which case
// the .tmp file is removed and the destination kept; EBUSY when the .tmp name no longer held our
// file (another program publishing the same name at once), whose file is then left alone.
bool FilePublishCommit(FilePublish* fp);
// Gives up: closes and removes the .tmp file. Safe on an empty or finished record.
void FilePublishAbort(FilePublish* fp);

// The whole sequence for a buffer held in memory.
bool FilePublishWhole(const char* path, const void* data, size_t length);

// "<path><suffix>" in a new malloc'd string (null when out of memory); for the .tmp and .bak names.
char* FilePublishSiblingName(const char* path, const char* suffix);

// Test seam: after this many more bytes have been written through FilePublishWrite, every further
// write fails as a full disk would. A negative value (the default) switches the limit off.
void FilePublishSetWriteLimitForTests(long long bytes);

// Test seam: called after every step of a publish with its destination, so that a test can kill
// the process at each point and look at what the stop leaves behind. Null (the default) calls
// nothing.
enum FilePublishStep {
  kPublishOpened,        // the .tmp file is open, empty
  kPublishWrote,         // one FilePublishWrite reached the stream
  kPublishFlushed,       // the stream's buffer went to the file
  kPublishSynced,        // the file is on disk
  kPublishClosed,
  kPublishRenamed,       // the .tmp replaced the destination
  kPublishFolderSynced,  // the rename is on disk
};
void FilePublishSetStepHookForTests(void (*hook)(const char* path, FilePublishStep step));
