// runtime/diagnostics/replay_writer.cpp
//
// The same single-producer, single-consumer ring as the trace writer, with commands instead of
// rows: a header of seven little-endian 32-bit words (kind, payload length, and per kind a frame
// number and buffer lengths), then the payload; both may wrap around the end of the ring. The
// producer stores a command straight into the ring (a Begin record is laid out slot by slot, so
// nothing is assembled elsewhere) and publishes its write position; the worker reads each command
// in place, publishes its read position after it, and is the only one that touches the files.
#include "runtime/diagnostics/replay_writer.h"

#include <SDL.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// The size must stay a power of two, because positions are wrapped by masking with kRingSize - 1.
static constexpr uint32_t kRingSize = 16u * 1024 * 1024;
static constexpr uint32_t kHeaderBytes = 28;
// One byte less than the ring, which is also the most that can ever be free: equal positions mean
// empty, so one byte stays unused. A larger command could never fit, so it is refused as invalid
// instead of being reported as a full queue.
static constexpr uint64_t kCommandMax = 16777215;  // header and payload together
static constexpr uint64_t kFlushMs = 100;

enum ReplayKind : uint32_t { kBegin = 0, kSnapshot = 1, kLine = 2, kFrame = 3, kRemove = 4, kEnd = 5 };
enum ReplayError { kReplayOk = 0, kReplayQueueFull = 1, kReplayInvalid = 2, kReplayWriteFailed = 3 };

// The Begin record: fixed slots of NUL-terminated text.
struct BeginSlot {
  uint32_t offset, size;
};
// Each offset is the sum of the sizes before it, and the last slot ends at 4192 + 16384 = 20576,
// which is kBeginBytes. Change the three together.
static constexpr BeginSlot kBeginSlots[5] = {
    {0, 1280}, {1280, 512}, {1792, 1200}, {2992, 1200}, {4192, 16384}};
static constexpr uint32_t kBeginBytes = 20576;
static constexpr size_t kRemoveMax = 1400;

struct SnesReplayWriter {
  SDL_Thread* thread;
  SDL_atomic_t stop;
  SDL_atomic_t error;
  SDL_atomic_t read_pos;
  SDL_atomic_t write_pos;
  // The producer's own copy of the write position. It moves ahead of write_pos only inside
  // publish, so a command that is refused halfway leaves no trace.
  uint32_t producer_write;
  // Worker only.
  FILE* replay;
  FILE* snapshots;
  uint64_t snapshot_offset;
  char begin[kBeginBytes];
  char copy_block[8192];
  uint8_t ring[kRingSize];
};

// The swap succeeds only while the error is still 0, so the first failure is the one reported,
// whichever thread sets it.
static void set_error(SnesReplayWriter* w, int code) { SDL_AtomicCAS(&w->error, 0, code); }

static const char* error_text(int code) {
  switch (code) {
    case kReplayQueueFull: return "replay disk writer fell behind; bounded queue full";
    case kReplayInvalid: return "invalid or oversized replay write";
    case kReplayWriteFailed: return "replay file write failed";
    default: return nullptr;
  }
}

// The hash parameter lets a caller carry on from an earlier result: hashing two pieces in turn
// gives the same value as hashing them joined.
uint32_t replay_fnv1a(const void* data, size_t length, uint32_t hash) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < length; i++) {
    hash ^= p[i];
    hash *= 0x01000193u;
  }
  return hash;
}

// ---- Producer ----

namespace {
struct Producer {
  SnesReplayWriter* w;
  uint32_t at;
  void put(const void* data, uint32_t length) {
    // Bytes up to the end of the ring go first and the rest goes to its start. With at = 16777206
    // and length 28, 10 bytes fit, 18 land at offset 0, and at becomes 18.
    const uint32_t first = length < kRingSize - at ? length : kRingSize - at;
    memcpy(w->ring + at, data, first);
    memcpy(w->ring, static_cast<const uint8_t*>(data) + first, length - first);
    at = (at + length) & (kRingSize - 1);
  }
  // Fills the tail of a Begin slot. It supplies the terminating NUL and also overwrites whatever
  // an older command left in that part of the ring.
  void zeros(uint32_t length) {
    const uint32_t first = length < kRingSize - at ? length : kRingSize - at;
    memset(w->ring + at, 0, first);
    memset(w->ring, 0, length - first);
    at = (at + length) & (kRingSize - 1);
  }
  void header(const uint32_t words[7]) {
    uint8_t bytes[kHeaderBytes];
    for (int i = 0; i < 7; i++)
      for (int b = 0; b < 4; b++) bytes[i * 4 + b] = static_cast<uint8_t>(words[i] >> (8 * b));
    put(bytes, kHeaderBytes);
  }
};
}  // namespace

// Checks that the command may be queued and that it fits. False (with the error set) otherwise.
static bool reserve(SnesReplayWriter* w, uint64_t payload) {
  const uint32_t read = static_cast<uint32_t>(SDL_AtomicGet(&w->read_pos));
  // The unsigned difference wraps correctly whichever position is ahead: read 100 and write 50
  // leave 49 bytes, and equal positions leave 16777215. The worker can only increase this number,
  // so a stale read position is merely pessimistic.
  const uint32_t free_bytes = (read - w->producer_write - 1) & (kRingSize - 1);
  if (free_bytes < kHeaderBytes + payload) {
    set_error(w, kReplayQueueFull);
    return false;
  }
  return true;
}

// Once any error is set, each queueing call returns false without touching the ring, so a
// recording does not resume after a gap.
static bool accepting(SnesReplayWriter* w) {
  return w && !SDL_AtomicGet(&w->stop) && !SDL_AtomicGet(&w->error);
}

static bool invalid(SnesReplayWriter* w) {
  set_error(w, kReplayInvalid);
  return false;
}

// The position is made visible only after header and payload are in the ring. Publishing earlier
// would let the worker read bytes that are still being written.
static void publish(SnesReplayWriter* w, const Producer& p) {
  w->producer_write = p.at;
  SDL_AtomicSet(&w->write_pos, static_cast<int>(p.at));
}

// A command whose payload is one buffer.
static bool queue_simple(SnesReplayWriter* w, uint32_t kind, const void* data, uint32_t length) {
  if (!reserve(w, length)) return false;
  const uint32_t words[7] = {kind, length, 0, length, 0, 0, 0};
  Producer p{w, w->producer_write};
  p.header(words);
  if (length) p.put(data, length);
  publish(w, p);
  return true;
}

bool SnesReplayWriterBegin(SnesReplayWriter* w, const char* replay_path, const char* header,
                           const char* config_path, const char* modset_path, const char* modset_text) {
  if (!accepting(w)) return false;
  const char* texts[5] = {replay_path, header, config_path, modset_path, modset_text};
  size_t lengths[5];
  for (int i = 0; i < 5; i++) {
    if (!texts[i]) return invalid(w);
    lengths[i] = strlen(texts[i]);
    // The length must be below the slot size, not equal to it, so that at least one zero byte
    // follows the text. All five texts are checked before any space is claimed.
    if (lengths[i] >= kBeginSlots[i].size) return invalid(w);
  }
  if (!reserve(w, kBeginBytes)) return false;
  const uint32_t words[7] = {kBegin, kBeginBytes, 0, kBeginBytes, 0, 0, 0};
  Producer p{w, w->producer_write};
  p.header(words);
  for (int i = 0; i < 5; i++) {
    p.put(texts[i], static_cast<uint32_t>(lengths[i]));
    p.zeros(kBeginSlots[i].size - static_cast<uint32_t>(lengths[i]));
  }
  publish(w, p);
  return true;
}

bool SnesReplayWriterSnapshot(SnesReplayWriter* w, const void* bytes, size_t length) {
  if (!accepting(w)) return false;
  // The first test keeps the sum in the second from wrapping for a huge length. The largest
  // snapshot accepted is 16777215 - 28 = 16777187 bytes.
  if (length >= kRingSize || kHeaderBytes + length > kCommandMax || (!bytes && length)) return invalid(w);
  return queue_simple(w, kSnapshot, bytes, static_cast<uint32_t>(length));
}

bool SnesReplayWriterLine(SnesReplayWriter* w, const char* text) {
  if (!accepting(w)) return false;
  if (!text) return invalid(w);
  // The terminating NUL is not queued, since the worker writes the payload to the file byte for
  // byte.
  const size_t length = strlen(text);
  if (kHeaderBytes + length > kCommandMax) return invalid(w);
  return queue_simple(w, kLine, text, static_cast<uint32_t>(length));
}

bool SnesReplayWriterFrame(SnesReplayWriter* w, uint32_t frame, const void* b1, size_t n1,
                           const void* b2, size_t n2, const void* b3, size_t n3, const void* b4,
                           size_t n4) {
  if (!accepting(w)) return false;
  const void* buffers[4] = {b1, b2, b3, b4};
  const size_t lengths[4] = {n1, n2, n3, n4};
  uint64_t total = 0;
  for (int i = 0; i < 4; i++) {
    // Each length is bounded before it is added, so the 64-bit total cannot overflow and the later
    // casts to 32 bits lose nothing.
    if (lengths[i] > kCommandMax || (lengths[i] && !buffers[i])) return invalid(w);
    total += lengths[i];
  }
  if (kHeaderBytes + total > kCommandMax) return invalid(w);
  if (!reserve(w, total)) return false;
  // The four lengths travel in the header because the payload is the buffers back to back with no
  // separators; the worker needs them to find the borders again.
  const uint32_t words[7] = {kFrame, static_cast<uint32_t>(total), frame, static_cast<uint32_t>(n1),
                             static_cast<uint32_t>(n2), static_cast<uint32_t>(n3), static_cast<uint32_t>(n4)};
  Producer p{w, w->producer_write};
  p.header(words);
  for (int i = 0; i < 4; i++)
    if (lengths[i]) p.put(buffers[i], static_cast<uint32_t>(lengths[i]));
  publish(w, p);
  return true;
}

bool SnesReplayWriterRemove(SnesReplayWriter* w, const char* path) {
  if (!accepting(w)) return false;
  if (!path) return invalid(w);
  const size_t length = strlen(path);
  if (length >= kRemoveMax) return invalid(w);
  // Unlike a text line, the path is queued with its NUL, so a payload is at most 1400 bytes and
  // never empty.
  return queue_simple(w, kRemove, path, static_cast<uint32_t>(length + 1));
}

bool SnesReplayWriterEnd(SnesReplayWriter* w) {
  if (!accepting(w)) return false;
  return queue_simple(w, kEnd, nullptr, 0);
}

// ---- Worker ----

namespace {
// A view of ring bytes that may wrap: up to two pieces.
struct RingSpan {
  const uint8_t* a;
  uint32_t na;
  const uint8_t* b;
  uint32_t nb;
};
}  // namespace

static RingSpan ring_span(const SnesReplayWriter* w, uint32_t at, uint32_t length) {
  const uint32_t first = length < kRingSize - at ? length : kRingSize - at;
  // When nothing wraps, the second piece has length 0 but still points at valid memory, so the
  // helpers below need no special case.
  return {w->ring + at, first, w->ring, length - first};
}

// The hash of the first piece seeds the second, so the digest does not depend on where the ring
// happened to wrap.
static uint32_t span_fnv(const RingSpan& s) { return replay_fnv1a(s.b, s.nb, replay_fnv1a(s.a, s.na)); }

static bool span_write(const RingSpan& s, FILE* f) {
  return fwrite(s.a, 1, s.na, f) == s.na && fwrite(s.b, 1, s.nb, f) == s.nb;
}

static void span_copy(const RingSpan& s, void* out) {
  memcpy(out, s.a, s.na);
  memcpy(static_cast<uint8_t*>(out) + s.na, s.b, s.nb);
}

static bool close_replay(SnesReplayWriter* w) {
  bool ok = true;
  // The call stands before "&& ok" on purpose, so both files are closed even if the first fails.
  // Closing also writes out buffered data, which is why its result counts as a write result.
  if (w->snapshots) ok = fclose(w->snapshots) == 0 && ok;
  if (w->replay) ok = fclose(w->replay) == 0 && ok;
  w->snapshots = nullptr;
  w->replay = nullptr;
  return ok;
}

static FILE* open_buffered(const char* path) {
  FILE* f = fopen(path, "wb");
  // The buffer must be set before the first write to the stream.
  if (f) setvbuf(f, nullptr, _IOFBF, 64 * 1024);
  return f;
}

// Copies a file when it exists; a missing source is fine and creates nothing.
static bool copy_optional(SnesReplayWriter* w, const char* from, const char* to) {
  FILE* in = fopen(from, "rb");
  // Only a missing file counts as success; a source that exists but cannot be opened is a failure.
  if (!in) return errno == ENOENT;
  FILE* out = fopen(to, "wb");
  if (!out) {
    fclose(in);
    return false;
  }
  bool ok = true;
  size_t n;
  while ((n = fread(w->copy_block, 1, sizeof(w->copy_block), in)) > 0)
    if (fwrite(w->copy_block, 1, n, out) != n) ok = false;
  if (ferror(in)) ok = false;
  ok = fclose(in) == 0 && ok;
  ok = fclose(out) == 0 && ok;
  return ok;
}

// "<path><suffix>" into out, which has room for the longest path and suffix.
static void sibling(char* out, size_t size, const char* path, const char* suffix) {
  // The longest path is 1279 characters and the longest suffix used here, ".config.ini", has 11,
  // so with the NUL 1291 bytes are needed of the 1312 in the caller's buffer.
  const size_t n = strnlen(path, kBeginSlots[0].size - 1);
  const size_t m = strlen(suffix);
  if (n + m + 1 > size) {
    out[0] = '\0';
    return;
  }
  memcpy(out, path, n);
  memcpy(out + n, suffix, m + 1);
}

static bool do_begin(SnesReplayWriter* w, const RingSpan& payload) {
  if (!close_replay(w)) return false;
  // The payload may wrap, while fopen and strlen need contiguous text, so it is copied out first.
  // The copy lives in the handle to keep 20 KB off the worker's stack.
  span_copy(payload, w->begin);
  for (const BeginSlot& slot : kBeginSlots) w->begin[slot.offset + slot.size - 1] = '\0';
  const char* path = w->begin + kBeginSlots[0].offset;
  const char* header = w->begin + kBeginSlots[1].offset;
  const char* config = w->begin + kBeginSlots[2].offset;
  const char* modset = w->begin + kBeginSlots[3].offset;
  const char* modtext = w->begin + kBeginSlots[4].offset;
  char name[1280 + 32];
  w->replay = open_buffered(path);
  sibling(name, sizeof(name), path, ".sav");
  w->snapshots = open_buffered(name);
  w->snapshot_offset = 0;
  // If only one of the two files opened, it is left open here; the failure ends the worker, which
  // closes it on the way out.
  if (!w->replay || !w->snapshots) return false;
  const size_t header_length = strlen(header);
  bool ok = fwrite(header, 1, header_length, w->replay) == header_length;
  sibling(name, sizeof(name), path, ".config.ini");
  // As in close_replay, the call comes first, so one failed copy does not keep the remaining side
  // files from being written.
  ok = copy_optional(w, config, name) && ok;
  sibling(name, sizeof(name), path, ".mods.toml");
  ok = copy_optional(w, modset, name) && ok;
  sibling(name, sizeof(name), path, ".mods.txt");
  FILE* text = fopen(name, "wb");
  if (text) {
    const size_t n = strlen(modtext);
    ok = fwrite(modtext, 1, n, text) == n && ok;
    ok = fclose(text) == 0 && ok;
  } else {
    ok = false;
  }
  return ok;
}

// Carries out one command; false on a failure that ends the worker.
static bool run_command(SnesReplayWriter* w, const uint32_t words[7], const RingSpan& payload) {
  switch (words[0]) {
    case kBegin:
      return words[1] == kBeginBytes && do_begin(w, payload);
    case kSnapshot: {
      // The data goes out before its index line, which carries the offset where the data began.
      // Snapshots of 1000 and then 500 bytes give "S 0 1000 ..." and "S 1000 500 ...".
      if (!w->replay || !w->snapshots || !span_write(payload, w->snapshots)) return false;
      const bool ok = fprintf(w->replay, "S %zu %u %08x\n", static_cast<size_t>(w->snapshot_offset),
                              words[1], span_fnv(payload)) > 0;
      w->snapshot_offset += words[1];
      return ok;
    }
    case kLine:
      // Without an open replay this fails, so a line queued before Begin or after End stops the
      // recording with a write error.
      return w->replay && span_write(payload, w->replay);
    case kFrame: {
      if (!w->replay) return false;
      uint32_t hashes[4];
      uint32_t at = 0;
      // The ring position is recovered from the span, and each buffer then gets a span of its own,
      // because the wrap may fall inside any of the four. An empty buffer hashes to the FNV offset
      // basis.
      const uint32_t start = static_cast<uint32_t>(payload.a - w->ring);
      for (int i = 0; i < 4; i++) {
        hashes[i] = span_fnv(ring_span(w, (start + at) & (kRingSize - 1), words[3 + i]));
        at += words[3 + i];
      }
      return fprintf(w->replay, "H %u %08x %08x %08x %08x\n", words[2], hashes[0], hashes[1],
                     hashes[2], hashes[3]) > 0;
    }
    case kRemove: {
      char path[kRemoveMax + 1];
      if (words[1] == 0 || words[1] > sizeof(path)) return false;
      span_copy(payload, path);
      path[words[1] - 1] = '\0';
      return remove(path) == 0 || errno == ENOENT;
    }
    case kEnd:
      // With no replay open there is nothing to close and End succeeds.
      return close_replay(w);
    default:
      return false;
  }
}

static bool flush_replay(SnesReplayWriter* w) {
  bool ok = true;
  if (w->replay) ok = fflush(w->replay) == 0 && ok;
  if (w->snapshots) ok = fflush(w->snapshots) == 0 && ok;
  return ok;
}

static int worker_thread(void* data) {
  SnesReplayWriter* w = static_cast<SnesReplayWriter*>(data);
  uint64_t last_flush = SDL_GetTicks64();
  bool flush_pending = false;
  uint32_t read = 0;
  bool failed = false;
  while (!failed) {
    const uint32_t write = static_cast<uint32_t>(SDL_AtomicGet(&w->write_pos));
    if (read != write) {
      uint8_t bytes[kHeaderBytes];
      span_copy(ring_span(w, read, kHeaderBytes), bytes);
      uint32_t words[7];
      for (int i = 0; i < 7; i++)
        words[i] = bytes[i * 4] | bytes[i * 4 + 1] << 8 | bytes[i * 4 + 2] << 16 |
                   static_cast<uint32_t>(bytes[i * 4 + 3]) << 24;
      const uint32_t payload_at = (read + kHeaderBytes) & (kRingSize - 1);
      const RingSpan payload = ring_span(w, payload_at, words[1]);
      failed = !run_command(w, words, payload);
      read = (payload_at + words[1]) & (kRingSize - 1);
      // The position is released only after the command has run, because the command reads its
      // payload in place and the producer may overwrite the space from this moment on.
      SDL_AtomicSet(&w->read_pos, static_cast<int>(read));
      if (failed) break;
      // End has just closed the files, so there is nothing to flush. Otherwise a busy worker
      // flushes at most once per kFlushMs and leaves the remainder marked as pending.
      if (words[0] != kEnd && w->replay) {
        const uint64_t now = SDL_GetTicks64();
        if (now - last_flush >= kFlushMs) {
          failed = !flush_replay(w);
          last_flush = now;
          flush_pending = false;
        } else {
          flush_pending = true;
        }
      }
      continue;
    }
    if (SDL_AtomicGet(&w->stop) || SDL_AtomicGet(&w->error)) break;
    SDL_Delay(2);
    const uint64_t now = SDL_GetTicks64();
    // When commands stop arriving, this idle flush pushes out the last of them, which the busy
    // branch had only marked as pending.
    if (flush_pending && now - last_flush >= kFlushMs) {
      failed = !flush_replay(w);
      last_flush = now;
      flush_pending = false;
    }
  }
  if (failed) set_error(w, kReplayWriteFailed);
  if (!close_replay(w)) set_error(w, kReplayWriteFailed);
  return SDL_AtomicGet(&w->error) ? 1 : 0;
}

// ---- Handle ----

SnesReplayWriter* SnesReplayWriterCreate() {
  // The zeroed memory is the valid starting state: both ring positions 0, no error, no stop
  // request and no open files.
  SnesReplayWriter* w = static_cast<SnesReplayWriter*>(calloc(1, sizeof(SnesReplayWriter)));
  if (!w) return nullptr;
  w->thread = SDL_CreateThread(worker_thread, "snes-replay-writer", w);
  if (!w->thread) {
    free(w);
    return nullptr;
  }
  return w;
}

const char* SnesReplayWriterError(SnesReplayWriter* w) {
  return w ? error_text(SDL_AtomicGet(&w->error)) : nullptr;
}

// The handle is freed here, so no queueing call may be running or follow.
const char* SnesReplayWriterDestroy(SnesReplayWriter* w) {
  if (!w) return nullptr;
  SDL_AtomicSet(&w->stop, 1);
  SDL_WaitThread(w->thread, nullptr);
  // Read after the join, so that a failure while closing the files is included. The text is a
  // string literal and outlives the handle.
  const char* text = error_text(SDL_AtomicGet(&w->error));
  free(w);
  return text;
}
