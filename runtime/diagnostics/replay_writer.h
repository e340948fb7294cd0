// runtime/diagnostics/replay_writer.h
//
// The commands of a replay recording (begin, state snapshot, text line, per-frame digests, file
// removal, end), written on a thread of its own into a replay text file with a snapshot data
// file beside it, so the emulation thread never waits for the disk. Commands go into a bounded
// queue (a 16 MiB ring); a full queue is an error, not a wait, and the first error sticks. No
// part of the program records replays in this build.
//
// Files of a replay at <path>: <path> itself (the header text, then "S <offset> <length> <fnv>"
// per snapshot, the lines as given and "H <frame> <fnv1> <fnv2> <fnv3> <fnv4>" per frame, hashes
// FNV-1a 32-bit in lower-case hexadecimal), "<path>.sav" (the snapshots back to back),
// "<path>.config.ini" and "<path>.mods.toml" (copies of the files named at the start, when they
// exist) and "<path>.mods.txt" (the mod-set text).
#pragma once
#include <cstddef>
#include <cstdint>

struct SnesReplayWriter;

// Starts the worker thread "snes-replay-writer"; null when memory or the thread cannot be had.
SnesReplayWriter* SnesReplayWriterCreate();
// Starts a replay (ending one that is open). Every text is required and shorter than 1,280,
// 512, 1,200, 1,200 and 16,384 characters respectively.
bool SnesReplayWriterBegin(SnesReplayWriter* writer, const char* replay_path, const char* header,
                           const char* config_path, const char* modset_path, const char* modset_text);
// A snapshot: below 16 MiB; null bytes only with length 0.
bool SnesReplayWriterSnapshot(SnesReplayWriter* writer, const void* bytes, size_t length);
// A text line, written as it is (include the newline).
bool SnesReplayWriterLine(SnesReplayWriter* writer, const char* text);
// The digests of a frame's four buffers (only the hashes are stored). A buffer with a non-zero
// length must not be null.
bool SnesReplayWriterFrame(SnesReplayWriter* writer, uint32_t frame, const void* b1, size_t n1,
                           const void* b2, size_t n2, const void* b3, size_t n3, const void* b4,
                           size_t n4);
// Deletes a file (shorter than 1,400 characters) in order with the other commands; a missing
// file is fine.
bool SnesReplayWriterRemove(SnesReplayWriter* writer, const char* path);
// Closes the open replay.
bool SnesReplayWriterEnd(SnesReplayWriter* writer);
// The error's text, or null: "replay disk writer fell behind; bounded queue full", "invalid or
// oversized replay write", "replay file write failed".
const char* SnesReplayWriterError(SnesReplayWriter* writer);
// Waits for the worker to carry out everything queued, frees the handle and returns the error text.
const char* SnesReplayWriterDestroy(SnesReplayWriter* writer);

// FNV-1a 32-bit (offset basis 0x811C9DC5, prime 0x01000193), as the replay file records it.
uint32_t replay_fnv1a(const void* data, size_t length, uint32_t hash = 0x811C9DC5u);
