// runtime/diagnostics/report_writer.cpp
//
// Everything a report writes goes through here, so this file holds the rule that keeps a crash
// report possible: no heap, no stdio (except the one stream made in advance for other modules'
// fragments), no locale and no time-zone lookups on the write path.
#include "runtime/diagnostics/report_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/system_facts.h"
#include "platform/thread_stacks.h"

// ---- Escaping ----

// Length of the well-formed UTF-8 sequence that starts at text[0] (2 to 4), or 0.
static size_t utf8_sequence(const unsigned char* text, size_t left) {
  const unsigned char lead = text[0];
  size_t n;
  // The range is narrowed for some lead bytes to refuse overlong forms: E0 must be followed by at
  // least A0, and F0 by at least 90. Leads C0 and C1 are left out below for the same reason.
  unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) n = 2;
  else if (lead == 0xE0) n = 3, low = 0xA0;
  else if (lead >= 0xE1 && lead <= 0xEC) n = 3;
  else if (lead == 0xED) n = 3, high = 0x9F;  // no UTF-16 surrogates
  else if (lead >= 0xEE && lead <= 0xEF) n = 3;
  else if (lead == 0xF0) n = 4, low = 0x90;
  else if (lead >= 0xF1 && lead <= 0xF3) n = 4;
  else if (lead == 0xF4) n = 4, high = 0x8F;  // nothing above U+10FFFF
  else return 0;
  // The length test comes first, so a sequence cut off at the end of the text is refused without
  // reading past it.
  if (left < n || text[1] < low || text[1] > high) return 0;
  for (size_t i = 2; i < n; i++)
    if ((text[i] & 0xC0) != 0x80) return 0;
  return n;
}

size_t report_json_escape(char* out, size_t size, const char* text, size_t length) {
  static const char kHex[] = "0123456789abcdef";
  if (!out || size == 0) return 0;
  size_t at = 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : "");
  if (!text) length = 0;
  size_t i = 0;
  while (i < length && at + 6 < size) {
    const unsigned char c = p[i];
    if (c == '\\' || c == '"') {
      out[at++] = '\\';
      out[at++] = static_cast<char>(c);
      i++;
    } else if (c == '\n' || c == '\r' || c == '\t') {
      out[at++] = '\\';
      out[at++] = c == '\n' ? 'n' : c == '\r' ? 'r' : 't';
      i++;
    } else if (c >= 0x20 && c < 0x80) {
      out[at++] = static_cast<char>(c);
      i++;
    } else {
      const size_t n = c < 0x80 ? 0 : utf8_sequence(p + i, length - i);
      if (n) {
        memcpy(out + at, p + i, n);
        at += n;
        i += n;
      } else {
        memcpy(out + at, "\\u00", 4);
        out[at + 4] = kHex[c >> 4];
        out[at + 5] = kHex[c & 15];
        at += 6;
        i++;
      }
    }
  }
  out[at] = '\0';
  return at;
}

size_t report_json_escape(char* out, size_t size, const char* text) {
  return report_json_escape(out, size, text, text ? strlen(text) : 0);
}

// ---- Output ----

static bool write_all(int fd, const char* data, size_t length) {
  while (length) {
    ssize_t n = write(fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    // A result of 0 counts as failure too, since retrying it could loop forever.
    if (n <= 0) return false;
    data += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

void report_out_init(ReportOut* out, int fd) {
  out->fd = fd;
  out->failed = false;
  out->used = 0;
}

bool report_flush(ReportOut* out) {
  // A failure is remembered and later output is dropped, so callers can put text without checking
  // and learn the outcome at the end.
  if (out->used && out->fd >= 0 && !out->failed && !write_all(out->fd, out->buffer, out->used))
    out->failed = true;
  // The buffer is emptied even on failure; otherwise report_put_n would find no room and never
  // finish.
  out->used = 0;
  return !out->failed;
}

void report_put_n(ReportOut* out, const char* text, size_t length) {
  while (length) {
    if (out->used == sizeof(out->buffer)) report_flush(out);
    size_t room = sizeof(out->buffer) - out->used;
    size_t n = length < room ? length : room;
    memcpy(out->buffer + out->used, text, n);
    out->used += n;
    text += n;
    length -= n;
  }
}

void report_put(ReportOut* out, const char* text) {
  if (text) report_put_n(out, text, strlen(text));
}

void report_put_u64(ReportOut* out, uint64_t value) {
  char digits[24];
  size_t n = 0;
  do {
    // Digits are filled in from the back of the array, lowest first, and 24 places hold the 20
    // digits of the largest value. The do-while makes 0 print as "0".
    digits[sizeof(digits) - 1 - n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value);
  report_put_n(out, digits + sizeof(digits) - n, n);
}

void report_put_i64(ReportOut* out, int64_t value) {
  if (value < 0) {
    report_put_n(out, "-", 1);
    // Negating in unsigned arithmetic also covers the smallest int64_t, whose magnitude does not
    // fit in the signed type.
    report_put_u64(out, 0 - static_cast<uint64_t>(value));
  } else {
    report_put_u64(out, static_cast<uint64_t>(value));
  }
}

void report_put_json_n(ReportOut* out, const char* text, size_t length, size_t escape_size) {
  char scratch[2048];
  // The limit applies to the escaped text including its NUL, so longer text is cut short.
  if (escape_size > sizeof(scratch)) escape_size = sizeof(scratch);
  size_t n = report_json_escape(scratch, escape_size, text, length);
  report_put_n(out, scratch, n);
}

void report_put_json(ReportOut* out, const char* text, size_t escape_size) {
  report_put_json_n(out, text, text ? strlen(text) : 0, escape_size);
}

// ---- The stream for other modules' fragments ----

static FILE* s_stream = nullptr;
static ReportOut* s_stream_out = nullptr;

static ssize_t stream_write(void*, const char* data, size_t length) {
  if (s_stream_out) report_put_n(s_stream_out, data, length);
  // The full length is reported even with no report bound, so stdio sees no write error and the
  // stream stays usable for the next report.
  return static_cast<ssize_t>(length);
}

// The result is null when the stream was not primed or could not be made, so callers must check
// it.
FILE* report_stream_bind(ReportOut* out) {
  s_stream_out = out;
  return s_stream;
}

void report_stream_unbind() {
  // Flush while the target is still bound; the other order would discard what is left in the
  // stream.
  if (s_stream) fflush(s_stream);
  s_stream_out = nullptr;
}

static std::atomic<bool> s_primed{false};

void report_writer_prime() {
  if (s_primed.exchange(true)) return;
  cookie_io_functions_t io{};
  io.write = stream_write;
  s_stream = fopencookie(nullptr, "w", io);
  // Without buffering, a fragment reaches the report at once and keeps its place among text put
  // there directly.
  if (s_stream) setvbuf(s_stream, nullptr, _IONBF, 0);
  platform_system_facts_prime();
  platform_thread_stacks_prime();
}

// ---- Files ----

static bool copy_text(char* out, size_t size, const char* a, const char* b) {
  size_t la = strlen(a), lb = b ? strlen(b) : 0;
  if (la + lb + 1 > size) return false;
  memcpy(out, a, la);
  if (lb) memcpy(out + la, b, lb);
  out[la + lb] = '\0';
  return true;
}

bool report_file_begin(ReportFile* file, const char* path) {
  // Set before anything can fail, so commit or abort after a failed begin does nothing.
  file->open = false;
  report_out_init(&file->out, -1);
  if (!path || !copy_text(file->path, sizeof(file->path), path, nullptr) ||
      !copy_text(file->tmp_path, sizeof(file->tmp_path), path, ".tmp")) {
    errno = ENAMETOOLONG;
    return false;
  }
  // As the publish helper does: whatever is at the temporary name (a link, a pipe) goes, and the
  // name is made new, so a report is never written through a link nor held by a pipe.
  if (unlink(file->tmp_path) != 0 && errno == EISDIR) return false;  // a folder there stays, and says so
  int fd = open(file->tmp_path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  report_out_init(&file->out, fd);
  file->open = true;
  return true;
}

// Syncing the folder makes the rename itself durable, as fsync on the file covers only its
// contents. It is best effort: failures are ignored, since the report is already in place.
static void sync_folder_of(const char* path) {
  char folder[768];
  const char* slash = strrchr(path, '/');
  if (!slash) {
    folder[0] = '.';
    folder[1] = '\0';
  } else {
    size_t n = static_cast<size_t>(slash - path);
    if (n == 0) n = 1;  // the root
    if (n >= sizeof(folder)) return;
    memcpy(folder, path, n);
    folder[n] = '\0';
  }
  int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

bool report_file_commit(ReportFile* file) {
  if (!file->open) return false;
  file->open = false;
  // The order matters: contents are flushed, synced and closed before the rename, so the final
  // name never points at a half-written report. The close runs even when an earlier step failed.
  bool ok = report_flush(&file->out);
  ok = fsync(file->out.fd) == 0 && ok;
  ok = close(file->out.fd) == 0 && ok;
  file->out.fd = -1;
  if (ok) ok = rename(file->tmp_path, file->path) == 0;
  if (!ok) {
    // Removing the temporary file may change errno, so the cause of the failure is kept for the
    // caller.
    const int saved = errno;
    unlink(file->tmp_path);
    errno = saved;
    return false;
  }
  sync_folder_of(file->path);
  return true;
}

void report_file_abort(ReportFile* file) {
  if (!file->open) return;
  file->open = false;
  close(file->out.fd);
  file->out.fd = -1;
  unlink(file->tmp_path);
}

bool report_copy_file(const char* from, const char* to) {
  int in = open(from, O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  // Being static, it is shared by all calls, so two copies must not run at the same time.
  static ReportFile s_copy;  // not on the stack: a crash handler's stack is small
  if (!report_file_begin(&s_copy, to)) {
    close(in);
    return false;
  }
  char block[4096];
  bool ok = true;
  for (;;) {
    ssize_t n = read(in, block, sizeof(block));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    report_put_n(&s_copy.out, block, static_cast<size_t>(n));
  }
  close(in);
  // A read error discards the partial copy and leaves an existing file at the target as it was.
  if (!ok) {
    report_file_abort(&s_copy);
    return false;
  }
  return report_file_commit(&s_copy);
}

// ---- Time ----

// Days since 1970-01-01 to a civil date (the proleptic Gregorian calendar).
static void civil_from_days(int64_t days, int64_t* year, unsigned* month, unsigned* day) {
  // Shifts day 0 to 1 March of year 0, so a leap day falls at the end of its counting year. For
  // day 0 of 1970: 719468 gives era 4, doe 135080, yoe 369, doy 306 and mp 10, hence day 1, month
  // 1 and year 369 + 1600 + 1 = 1970.
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(days - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *day = doy - (153 * mp + 2) / 5 + 1;
  *month = mp < 10 ? mp + 3 : mp - 9;
  *year = static_cast<int64_t>(yoe) + era * 400 + (*month <= 2 ? 1 : 0);
}

// Writes exactly width digits with leading zeros, so 7 in width 2 is "07". Higher digits would be
// dropped, so the value must fit.
static char* put_digits(char* p, unsigned value, int width) {
  for (int i = width - 1; i >= 0; i--) {
    p[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return p + width;
}

bool report_utc_text_at(int64_t seconds, char* out, size_t size, bool iso) {
  if (!out || size == 0) return false;
  out[0] = '\0';
  // The sizes include the NUL: "1970-01-01T00:00:00Z" has 20 characters and "19700101_000000" has
  // 15.
  const size_t need = iso ? 21 : 16;
  // Rounds down for times before 1970, so that rest stays within 0 to 86399. Second -1 gives day
  // -1 and rest 86399, which is 23:59:59 on 1969-12-31.
  int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
  int64_t rest = seconds - days * 86400;
  int64_t year;
  unsigned month, day;
  civil_from_days(days, &year, &month, &day);
  if (size < need || year < 0 || year > 9999) return false;
  const unsigned h = static_cast<unsigned>(rest / 3600), m = static_cast<unsigned>(rest / 60 % 60),
                 s = static_cast<unsigned>(rest % 60);
  char* p = out;
  p = put_digits(p, static_cast<unsigned>(year), 4);
  if (iso) *p++ = '-';
  p = put_digits(p, month, 2);
  if (iso) *p++ = '-';
  p = put_digits(p, day, 2);
  *p++ = iso ? 'T' : '_';
  p = put_digits(p, h, 2);
  if (iso) *p++ = ':';
  p = put_digits(p, m, 2);
  if (iso) *p++ = ':';
  p = put_digits(p, s, 2);
  if (iso) *p++ = 'Z';
  *p = '\0';
  return true;
}

bool report_utc_text(char* out, size_t size, bool iso) {
  struct timespec now;
  if (clock_gettime(CLOCK_REALTIME, &now) != 0) {
    if (out && size) out[0] = '\0';
    return false;
  }
  return report_utc_text_at(static_cast<int64_t>(now.tv_sec), out, size, iso);
}
