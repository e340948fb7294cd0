// runtime/diagnostics/trace_writer.cpp
//
// A single-producer, single-consumer ring of length-prefixed records (a 32-bit little-endian
// length, then the bytes; a record may wrap around the end, length included). The producer
// writes only between its write position and the published read position and then publishes the
// new write position; the thread reads only up to the published write position and then
// publishes its read position. The positions, the stop flag and the sticky error are SDL atomics,
// so the ring needs no lock and neither side ever waits for the other.
//
// An error the producer sets (queue full, oversized row) lets the thread write what was queued
// before it ends; a write failure or a malformed record ends the thread at once.
#include "runtime/diagnostics/trace_writer.h"

#include <SDL.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Moves rows from the emulation thread to numbered files through one large handle that both
// threads share. Opening fills the handle and starts the thread; writing copies a row into the
// ring and publishes it; the thread copies rows out, moves on to a new segment when the current
// one is full and deletes the one that drops out of the kept range. Either side can record an
// error, after which writes return false. Closing joins the thread and frees the handle, so it
// must be the last call and must not overlap a write.
static constexpr uint32_t kRingSize = 4u * 1024 * 1024;
static constexpr uint32_t kPathMax = 2048;
static constexpr uint64_t kFlushMs = 1000;

// Zero has to stay the no-error value: the handle is zero-allocated and set_error swaps against 0.
enum TraceError { kTraceOk = 0, kTraceQueueFull = 1, kTraceRowTooLarge = 2, kTraceWriteFailed = 3 };

struct SnesTraceWriter {
  SDL_Thread* thread;
  SDL_atomic_t stop;
  SDL_atomic_t error;
  SDL_atomic_t read_pos;
  SDL_atomic_t write_pos;
  uint32_t producer_write;
  char path_base[kPathMax];
  char* header;
  size_t header_length;
  uint64_t segment_size;
  int segments_kept;
  // Writer thread only.
  FILE* file;
  unsigned segment;
  uint64_t segment_bytes;
  char row[kTraceRowMax];
  uint8_t ring[kRingSize];
};

static void set_error(SnesTraceWriter* w, int code) { SDL_AtomicCAS(&w->error, 0, code); }

static const char* error_text(int code) {
  switch (code) {
    case kTraceQueueFull: return "disk writer fell behind; bounded queue full";
    case kTraceRowTooLarge: return "diagnostic row exceeds its bounded buffer";
    case kTraceWriteFailed: return "cannot write diagnostic file";
    default: return nullptr;
  }
}

// Copies in up to two parts. With at two bytes before the end and a length of 4, two bytes go to
// the end and two to the start; without a wrap the second copy has length 0.
static void ring_store(uint8_t* ring, uint32_t at, const void* data, uint32_t length) {
  const uint32_t first = length < kRingSize - at ? length : kRingSize - at;
  memcpy(ring + at, data, first);
  memcpy(ring, static_cast<const uint8_t*>(data) + first, length - first);
}

static void ring_load(const uint8_t* ring, uint32_t at, void* out, uint32_t length) {
  const uint32_t first = length < kRingSize - at ? length : kRingSize - at;
  memcpy(out, ring + at, first);
  memcpy(static_cast<uint8_t*>(out) + first, ring, length - first);
}

bool SnesTraceWriterWrite(SnesTraceWriter* w, const void* row, size_t length) {
  if (!w) return false;
  if (SDL_AtomicGet(&w->error) || SDL_AtomicGet(&w->stop)) return false;
  if (!row || length == 0 || length > kTraceRowMax) {
    set_error(w, kTraceRowTooLarge);
    return false;
  }
  // This position may be out of date by now, but the thread only moves it forward, so free space
  // is at worst underestimated.
  const uint32_t read = static_cast<uint32_t>(SDL_AtomicGet(&w->read_pos));
  const uint32_t write = w->producer_write;
  // One byte stays unused so that equal positions can only mean empty. With read 10 and write 4
  // there are 5 bytes free; on an empty ring, 4194303. The mask works only while kRingSize is a
  // power of two.
  const uint32_t free_bytes = (read - write - 1) & (kRingSize - 1);
  const uint32_t n = static_cast<uint32_t>(length);
  if (free_bytes < n + 4) {
    set_error(w, kTraceQueueFull);
    return false;
  }
  const uint8_t prefix[4] = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8),
                             static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 24)};
  ring_store(w->ring, write, prefix, 4);
  ring_store(w->ring, (write + 4) & (kRingSize - 1), row, n);
  w->producer_write = (write + 4 + n) & (kRingSize - 1);
  SDL_AtomicSet(&w->write_pos, static_cast<int>(w->producer_write));
  return true;
}

// ---- Writer thread ----

static void segment_name(const SnesTraceWriter* w, unsigned n, char* out, size_t size) {
  snprintf(out, size, "%s-%03u.csv", w->path_base, n);
}

static bool open_segment(SnesTraceWriter* w, unsigned n) {
  char path[kPathMax + 32];
  // With three segments kept, opening number 4 first removes number 1, leaving 2 and 3 beside the
  // new one. A file that is already gone is no error.
  if (n > static_cast<unsigned>(w->segments_kept)) {
    segment_name(w, n - static_cast<unsigned>(w->segments_kept), path, sizeof(path));
    if (remove(path) != 0 && errno != ENOENT) return false;
  }
  segment_name(w, n, path, sizeof(path));
  FILE* f = fopen(path, "wb");
  if (!f) return false;
  setvbuf(f, nullptr, _IOFBF, 64 * 1024);
  if (fwrite(w->header, 1, w->header_length, f) != w->header_length) {
    fclose(f);
    return false;
  }
  w->file = f;
  w->segment = n;
  w->segment_bytes = w->header_length;
  return true;
}

// Creates one level: for "out/trace/run" it makes out/trace, provided out exists. The result is
// ignored because the folder may already be there; a real failure surfaces when the segment is
// opened.
static void make_parent_folder(const char* base) {
  const char* slash = strrchr(base, '/');
  const char* back = strrchr(base, '\\');
  if (back && (!slash || back > slash)) slash = back;
  if (!slash || slash == base) return;
  char folder[kPathMax];
  const size_t n = static_cast<size_t>(slash - base);
  memcpy(folder, base, n);
  folder[n] = '\0';
  mkdir(folder, 0755);
}

static int writer_thread(void* data) {
  SnesTraceWriter* w = static_cast<SnesTraceWriter*>(data);
  make_parent_folder(w->path_base);
  if (!open_segment(w, 1)) {
    set_error(w, kTraceWriteFailed);
    return 1;
  }
  uint64_t last_flush = SDL_GetTicks64();
  bool flush_pending = false;
  uint32_t read = 0;
  for (;;) {
    const uint32_t write = static_cast<uint32_t>(SDL_AtomicGet(&w->write_pos));
    if (read != write) {
      uint8_t prefix[4];
      ring_load(w->ring, read, prefix, 4);
      const uint32_t length = prefix[0] | prefix[1] << 8 | prefix[2] << 16 | static_cast<uint32_t>(prefix[3]) << 24;
      if (length == 0 || length > kTraceRowMax) {
        set_error(w, kTraceRowTooLarge);
        break;
      }
      ring_load(w->ring, (read + 4) & (kRingSize - 1), w->row, length);
      read = (read + 4 + length) & (kRingSize - 1);
      // The row is already in w->row, so its ring space is handed back before the slow file write.
      SDL_AtomicSet(&w->read_pos, static_cast<int>(read));
      // Checked before the write, so a row is never split and a segment can exceed its size by
      // part of a row: with a limit of 1000, a segment at 990 still takes 50 bytes, and the next
      // row opens a new one.
      if (w->segment_bytes >= w->segment_size) {
        FILE* done = w->file;
        // Cleared first, so that the exit path does not close the same stream twice.
        w->file = nullptr;
        if (fclose(done) != 0 || !open_segment(w, w->segment + 1)) {
          set_error(w, kTraceWriteFailed);
          break;
        }
      }
      if (fwrite(w->row, 1, length, w->file) != length) {
        set_error(w, kTraceWriteFailed);
        break;
      }
      w->segment_bytes += length;
      const uint64_t now = SDL_GetTicks64();
      if (now - last_flush >= kFlushMs) {
        if (fflush(w->file) != 0) {
          set_error(w, kTraceWriteFailed);
          break;
        }
        last_flush = now;
        flush_pending = false;
      } else {
        flush_pending = true;
      }
      continue;
    }
    if (SDL_AtomicGet(&w->stop) || SDL_AtomicGet(&w->error)) break;  // the queue is empty
    SDL_Delay(2);
    const uint64_t now = SDL_GetTicks64();
    // Covers a pause in the input: without it, the last rows could sit in the stdio buffer until
    // another row came.
    if (flush_pending && now - last_flush >= kFlushMs) {
      if (fflush(w->file) != 0) {
        set_error(w, kTraceWriteFailed);
        break;
      }
      last_flush = now;
      flush_pending = false;
    }
  }
  if (w->file && fclose(w->file) != 0) set_error(w, kTraceWriteFailed);
  w->file = nullptr;
  return SDL_AtomicGet(&w->error) ? 1 : 0;
}

// ---- Handle ----

SnesTraceWriter* SnesTraceWriterOpen(const char* path_base, const char* header_line,
                                     uint64_t segment_size, int segments_kept) {
  if (!path_base || !header_line || segment_size == 0 || segments_kept <= 0) return nullptr;
  const size_t base_length = strlen(path_base);
  if (base_length >= kPathMax || base_length == 0) return nullptr;
  SnesTraceWriter* w = static_cast<SnesTraceWriter*>(calloc(1, sizeof(SnesTraceWriter)));
  if (!w) return nullptr;
  memcpy(w->path_base, path_base, base_length + 1);
  w->header_length = strlen(header_line);
  w->header = static_cast<char*>(malloc(w->header_length + 1));
  if (!w->header) {
    free(w);
    return nullptr;
  }
  memcpy(w->header, header_line, w->header_length + 1);
  w->segment_size = segment_size;
  w->segments_kept = segments_kept;
  // Started last, because the thread reads the fields set above without a lock.
  w->thread = SDL_CreateThread(writer_thread, "snes-trace-writer", w);
  if (!w->thread) {
    free(w->header);
    free(w);
    return nullptr;
  }
  return w;
}

const char* SnesTraceWriterError(SnesTraceWriter* w) {
  return w ? error_text(SDL_AtomicGet(&w->error)) : nullptr;
}

const char* SnesTraceWriterClose(SnesTraceWriter* w) {
  if (!w) return nullptr;
  SDL_AtomicSet(&w->stop, 1);
  SDL_WaitThread(w->thread, nullptr);
  // Read after the join, since the thread's final fclose can still set an error. The text is a
  // literal and outlives the handle.
  const char* text = error_text(SDL_AtomicGet(&w->error));
  free(w->header);
  free(w);
  return text;
}
