// runtime/diagnostics/trace_writer.h
//
// CSV rows written by a thread of its own, so the emulation thread never waits for the disk. Rows
// go into a bounded queue (a 4 MiB ring); the writer thread puts them into numbered segment files
// "<base>-001.csv", "<base>-002.csv", ... of a bounded size, each starting with the header line,
// and keeps only the newest few. A full queue is an error, not a wait: the first error sticks,
// and from then on every row is refused. No part of the program opens a trace in this build.
#pragma once
#include <cstddef>
#include <cstdint>

struct SnesTraceWriter;

constexpr size_t kTraceRowMax = 8192;

// Starts the writer thread "snes-trace-writer". Null when an argument is null or zero, the path
// base has 2,048 characters or more, or memory or the thread cannot be had. The header line is
// copied and written unchanged at the top of every segment (and counts towards its size).
SnesTraceWriter* SnesTraceWriterOpen(const char* path_base, const char* header_line,
                                     uint64_t segment_size, int segments_kept);
// Queues one row (1 to 8,192 bytes, written as they are). False without a handle, after an error
// or close, for a row out of bounds (error 2), or when the queue has no room (error 1). Never
// blocks, never allocates.
bool SnesTraceWriterWrite(SnesTraceWriter* writer, const void* row, size_t length);
// The error's text, or null: "disk writer fell behind; bounded queue full", "diagnostic row
// exceeds its bounded buffer", "cannot write diagnostic file".
const char* SnesTraceWriterError(SnesTraceWriter* writer);
// Waits for the thread to write everything queued, frees the handle and returns the error text.
const char* SnesTraceWriterClose(SnesTraceWriter* writer);
