// runtime/diagnostics/report_writer.h
//
// The output side of the crash and run reports. A report may be written from a crash handler,
// where the heap, stdio and the time-zone code may be in any state, so everything here works on
// fixed buffers with open/write/fsync/rename and the real-time clock only: text is appended to a
// buffer that goes to the file descriptor when full, numbers are formatted by hand, time stamps
// are computed from the epoch seconds, and a file is published as "<path>.tmp" renamed over
// <path>, so a report cut short by a second crash never replaces a whole one.
//
// JSON strings are escaped so that the report is always valid JSON: besides the usual escapes,
// a byte that does not belong to a well-formed UTF-8 sequence is written as "\u00XX".
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

// Escapes text[0..length) into out (size bytes, always NUL-terminated when size > 0): a
// backslash or double quote gets a backslash, newline, carriage return and tab become \n, \r and
// \t, other bytes below 0x20 and bytes outside well-formed UTF-8 become "\u%04x"; a well-formed
// sequence is copied whole. Copying stops before the next character when position + 6 >= size,
// so a long text is cut but never inside an escape or a sequence. Returns the output length.
size_t report_json_escape(char* out, size_t size, const char* text, size_t length);
size_t report_json_escape(char* out, size_t size, const char* text);

// ---- Buffered output to a file descriptor ----

struct ReportOut {
  int fd;       // -1: output is counted and dropped
  bool failed;  // a write failed
  size_t used;
  char buffer[8192];
};

void report_out_init(ReportOut* out, int fd);
void report_put(ReportOut* out, const char* text);
void report_put_n(ReportOut* out, const char* text, size_t length);
void report_put_u64(ReportOut* out, uint64_t value);
void report_put_i64(ReportOut* out, int64_t value);
// Escapes (into a scratch of escape_size bytes: the cut of report_json_escape) and appends,
// without the surrounding quotes.
void report_put_json(ReportOut* out, const char* text, size_t escape_size);
void report_put_json_n(ReportOut* out, const char* text, size_t length, size_t escape_size);
// Writes the buffered bytes out. False when a write failed (now or before).
bool report_flush(ReportOut* out);

// A stdio stream whose bytes are appended to out, for report fragments written with fprintf by
// other modules. Unbuffered, so its bytes and those put directly stay in order. The stream is
// made by report_writer_prime; null before that. Bound to one output at a time.
FILE* report_stream_bind(ReportOut* out);
void report_stream_unbind();

// ---- Files published whole ----

struct ReportFile {
  ReportOut out;
  bool open;
  char path[768];
  char tmp_path[776];
};

// Opens "<path>.tmp" (created or truncated). False, with errno set, when it cannot be opened or
// the path is too long.
bool report_file_begin(ReportFile* file, const char* path);
// Flushes, syncs and closes the .tmp file, renames it over the path and syncs the folder. On any
// failure the .tmp is removed and the old file stays. False when anything failed.
bool report_file_commit(ReportFile* file);
// Closes and removes the .tmp file.
void report_file_abort(ReportFile* file);
// Copies a file byte for byte into a published file. False when either side fails.
bool report_copy_file(const char* from, const char* to);

// ---- Time ----

// The current UTC time from the real-time clock as "%Y-%m-%dT%H:%M:%SZ" (iso true) or
// "%Y%m%d_%H%M%S". False (out = "") when the clock cannot be read or out is too small.
bool report_utc_text(char* out, size_t size, bool iso);
// The same for given epoch seconds.
bool report_utc_text_at(int64_t seconds, char* out, size_t size, bool iso);

// Makes the stream for report_stream_bind and primes the platform's system facts and stack
// walker, so that a report written later from a crash handler has them. Safe to call again.
void report_writer_prime();
