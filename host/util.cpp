// host/util.cpp
//
// The text routines cut strings in place and never look past the terminating NUL; the block
// lookups and the BPS applier treat their input as hostile: every offset and length is checked
// against what is left before it is added to anything, so that no sum can wrap around.
#include "host/util.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/crc32.h"
#include "host/fatal.h"

// Folds only the ASCII letters A to Z, so the result does not depend on the locale and bytes above
// 0x7F compare as they are.
static inline char fold(char c) { return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c; }
static inline bool is_blank(char c) { return c == ' ' || c == '\t'; }
static inline char* skip_blanks(char* s) {
  while (is_blank(*s)) s++;
  return s;
}

// ---- Strings and text ----

bool StringEqualsNoCase(const char* a, const char* b) {
  // Two null pointers count as equal; null against a text, even an empty one, does not.
  if (!a || !b) return a == b;
  for (; fold(*a) == fold(*b); a++, b++)
    if (!*a) return true;
  return false;
}

// Returns the place in s just after the prefix, so that a caller can go on parsing there; an empty
// prefix gives s itself. Null for no match or a null argument.
const char* StringStartsWithNoCase(const char* s, const char* prefix) {
  if (!s || !prefix) return nullptr;
  for (; *prefix; s++, prefix++)
    if (fold(*s) != fold(*prefix)) return nullptr;  // also stops at the end of s
  return s;
}

char* StringStartsWithNoCase(char* s, const char* prefix) {
  return const_cast<char*>(StringStartsWithNoCase(const_cast<const char*>(s), prefix));
}

// Returns the rest of the text after the modifiers and ors their bits into *modifiers, which is
// cleared first and must not be null.
const char* KeyTextModifiers(const char* text, unsigned* modifiers) {
  static const struct {
    const char* prefix;
    KeyTextModifier bit;
  } kPrefixes[] = {{"Shift+", kKeyTextShift}, {"Ctrl+", kKeyTextCtrl}, {"Alt+", kKeyTextAlt}};
  *modifiers = 0;
  // Passes repeat until one finds no prefix, which is what allows any order and repeats.
  // "ctrl+Shift+F1" loses "ctrl+" in the first pass and "Shift+" in the second; the third finds
  // nothing and "F1" is returned with both bits set.
  for (bool found = true; found;) {
    found = false;
    for (const auto& p : kPrefixes) {
      if (const char* rest = StringStartsWithNoCase(text, p.prefix)) {
        *modifiers |= p.bit;
        text = rest;
        found = true;
      }
    }
  }
  return text;
}

// Unlike StringStartsWithNoCase, this compares letter case exactly. strncmp stops at the end of a
// shorter s, so s may be shorter than the prefix.
const char* SkipPrefix(const char* s, const char* prefix) {
  if (!s || !prefix) return nullptr;
  size_t n = strlen(prefix);
  return strncmp(s, prefix, n) == 0 ? s + n : nullptr;
}

char* SkipPrefix(char* s, const char* prefix) {
  return const_cast<char*>(SkipPrefix(const_cast<const char*>(s), prefix));
}

// Cuts the next element out of the text in place. Blanks before an element are dropped, those
// after it stay. "a, b," gives "a", "b" and an empty element, then null; an empty text gives one
// empty element. Callers that count positions rely on the empty ones being returned.
char* NextDelim(char** cursor, int ch) {
  if (!cursor || !*cursor) return nullptr;
  char* token = skip_blanks(*cursor);
  char* end = strchr(token, ch);
  // For ch 0, strchr finds the terminator itself; taking that as a delimiter would move the cursor
  // past the end of the text.
  if (end && ch != '\0') {
    *end = '\0';
    *cursor = end + 1;
  } else {
    *cursor = nullptr;
  }
  return token;
}

// Returns an empty string, not null, for a blank line or one that is only a comment; null means
// that the text is used up. A '#' starts a comment anywhere, inside quotes too.
char* NextLineStripComments(char** cursor) {
  if (!cursor || !*cursor) return nullptr;
  char* line = *cursor;
  char* newline = strchr(line, '\n');
  if (newline) {
    *newline = '\0';
    *cursor = newline + 1;
  } else {
    *cursor = nullptr;
  }
  if (char* comment = strchr(line, '#')) *comment = '\0';
  // Measured after the comment is cut, so that the blanks in front of the '#' are trimmed as well,
  // along with the '\r' of a CR LF line end.
  size_t n = strlen(line);
  while (n && (is_blank(line[n - 1]) || line[n - 1] == '\r')) line[--n] = '\0';
  return skip_blanks(line);
}

// Takes a token up to the next blank, or up to the closing quote when it starts with one; there is
// no escape for a quote inside. A missing closing quote makes the rest of the text the token.
// After a closing quote at the very end the cursor stands on the empty rest, so one more call
// gives an empty token before null.
char* NextPossiblyQuotedString(char** cursor) {
  if (!cursor || !*cursor) return nullptr;
  char* token = skip_blanks(*cursor);
  char* end;
  if (*token == '"') {
    token++;
    end = strchr(token, '"');
  } else {
    end = token + strcspn(token, " \t");
    // strcspn stops at the terminator when no blank follows; null makes that case the same as a
    // closing quote not found.
    if (!*end) end = nullptr;
  }
  if (!end) {
    *cursor = nullptr;  // the token runs to the end of the text
    return token;
  }
  *end = '\0';
  *cursor = skip_blanks(end + 1);
  return token;
}

// Cuts the line at its first '=', so the value may hold further ones. "Load = F1" leaves "Load" in
// line and returns "F1". Without a '=' the line stays unchanged and null is returned. Blanks
// before the key are not removed.
char* SplitKeyValue(char* line) {
  if (!line) return nullptr;
  char* equals = strchr(line, '=');
  if (!equals) return nullptr;
  char* key_end = equals;
  while (key_end > line && is_blank(key_end[-1])) key_end--;
  *key_end = '\0';
  return skip_blanks(equals + 1);
}

// The return value has two meanings. With out it tells whether the word was known, and *out keeps
// its old value for an unknown one; without out it is the parsed value itself, false for an
// unknown word. So "off" returns true with out and false without it.
bool ParseBool(const char* text, bool* out) {
  static const struct {
    const char* text;
    bool value;
  } kWords[] = {{"0", false},  {"1", true},   {"true", true}, {"false", false},
                {"yes", true}, {"no", false}, {"on", true},   {"off", false}};
  if (text) {
    for (const auto& word : kWords) {
      if (StringEqualsNoCase(text, word.text)) {
        if (!out) return word.value;
        *out = word.value;
        return true;
      }
    }
  }
  return false;
}

// s needs no terminator within its n bytes; the copy gets its own and belongs to the caller, who
// frees it.
static char* copy_string(const char* s, size_t n) {
  char* copy = static_cast<char*>(malloc(n + 1));
  if (!copy) Die("malloc failed");
  memcpy(copy, s, n);
  copy[n] = '\0';
  return copy;
}

// *p owns its string: it must be null or come from malloc, since the old one is freed here. A null
// s leaves *p null.
void StrSet(char** p, const char* s) {
  char* copy = s ? copy_string(s, strlen(s)) : nullptr;  // before freeing: s may be *p
  free(*p);
  *p = copy;
}

// Keeps path up to and including its last '/' or '\\' and puts name after it: "saves/a.srm" with
// "b.ini" gives "saves/b.ini". A path without a separator, or a null one, gives name alone. The
// caller frees the result.
char* ReplaceFilenameWithNewPath(const char* path, const char* name) {
  if (!name) name = "";
  size_t dir_length = 0;
  if (path) {
    for (size_t i = 0; path[i]; i++)
      if (path[i] == '/' || path[i] == '\\') dir_length = i + 1;
  }
  size_t name_length = strlen(name);
  char* result = static_cast<char*>(malloc(dir_length + name_length + 1));
  if (!result) Die("malloc failed");
  if (dir_length) memcpy(result, path, dir_length);
  // The extra byte copies the terminator of name too.
  memcpy(result + dir_length, name, name_length + 1);
  return result;
}

// The lines are cut in place, so text must be writable, including the byte at text[length]: a last
// line without '\n' gets its terminator there. A null text has no lines.
void TextLinesBegin(TextLines* lines, char* text, size_t length) {
  lines->at = text;
  lines->end = text ? text + length : nullptr;
  lines->number = 0;
}

// *length includes any '\r' at the end of the line, which stays in the text. *control is the
// column, counted from 1, of the first control byte before those, or 0 when there is none.
char* TextLinesNext(TextLines* lines, size_t* length, int* control, uint8_t* control_byte) {
  if (!lines->at || lines->at >= lines->end) return nullptr;
  char* line = lines->at;
  // Searched by length and not as a C string, so a NUL byte inside the text does not end it; the
  // scan below then reports that byte as a control byte.
  char* newline = static_cast<char*>(memchr(line, '\n', size_t(lines->end - line)));
  char* stop = newline ? newline : lines->end;
  lines->at = newline ? newline + 1 : lines->end;
  lines->number++;
  *stop = '\0';
  size_t n = size_t(stop - line);
  size_t content = n;
  while (content > 0 && line[content - 1] == '\r') content--;
  *control = 0;
  *control_byte = 0;
  for (size_t i = 0; i < content; i++) {
    const uint8_t c = static_cast<uint8_t>(line[i]);
    // A tab is allowed. For the bytes 'a', 'b', 0x01 the scan stops at i = 2 and reports column 3.
    if ((c < 0x20 && c != '\t') || c == 0x7F) {
      *control = int(i) + 1;
      *control_byte = c;
      break;
    }
  }
  *length = n;
  return line;
}

// Passes over lines with a control byte instead of handing them out cut or altered. They still
// count in lines->number, so later messages name the right line. A null path silences the message,
// but *skipped is counted all the same.
char* TextLinesNextWhole(TextLines* lines, const char* tag, const char* path, int* skipped) {
  size_t length = 0;
  int control = 0;
  uint8_t byte = 0;
  while (char* line = TextLinesNext(lines, &length, &control, &byte)) {
    if (!control) return line;
    if (skipped) ++*skipped;
    if (path)
      fprintf(stderr, "%s%s:%d: control byte 0x%02X in column %d; line skipped\n", tag ? tag : "", path, lines->number,
              byte, control);
  }
  return nullptr;
}

// ---- Files ----

uint8_t* ReadWholeFile(const char* path, size_t* length) {
  if (!path) return nullptr;
  // Opened without blocking, so that a pipe under the name cannot stall the reader; a folder, a
  // pipe or a device is then refused like a missing file.
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  FILE* f = fdopen(fd, "rb");
  if (!f) {
    // Only here is the descriptor closed directly; once fdopen has succeeded it belongs to f, and
    // fclose closes both.
    close(fd);
    return nullptr;
  }
  struct stat info;
  if (fstat(fileno(f), &info) != 0 || !S_ISREG(info.st_mode)) {
    fclose(f);
    return nullptr;
  }
  // Stays -1 when the seek fails, so that a failed fseek and a failed ftell are refused by the
  // same test below.
  long size = -1;
  if (fseek(f, 0, SEEK_END) == 0) size = ftell(f);
  if (size > long(INT_MAX)) fprintf(stderr, "[util] %s: cannot read files of 2 GiB or more\n", path);
  if (size < 0 || size > long(INT_MAX) || fseek(f, 0, SEEK_SET) != 0) {
    fclose(f);
    return nullptr;
  }
  // One byte more than the file holds, for a terminating NUL that *length does not count. An empty
  // file therefore gives a buffer and length 0, not null.
  uint8_t* data = static_cast<uint8_t*>(malloc(size_t(size) + 1));
  if (!data) Die("malloc failed");
  if (fread(data, 1, size_t(size), f) != size_t(size)) Die("fread failed");
  fclose(f);
  data[size] = 0;
  if (length) *length = size_t(size);
  return data;
}

// Takes the st_mode of a stat call. The texts are literals that the caller must not free.
const char* FileKindText(unsigned mode) {
  if (S_ISDIR(mode)) return "not a regular file (a folder)";
  if (S_ISFIFO(mode)) return "not a regular file (a named pipe)";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "not a regular file (a device)";
  if (S_ISSOCK(mode)) return "not a regular file (a socket)";
  return "not a regular file";
}

// An error of 0 means that there is no system message to add. A null why or a size of 0 drops the
// reason, and a text too long for the buffer is cut.
static void say_why(char* why, size_t size, const char* text, int error) {
  if (!why || !size) return;
  if (error)
    snprintf(why, size, "%s (%s)", text, strerror(error));
  else
    snprintf(why, size, "%s", text);
}

// On success why is left empty and the caller closes the stream; on failure null is returned and
// why holds a short reason.
FILE* OpenRegularFile(const char* path, char* why, size_t why_size) {
  say_why(why, why_size, "", 0);
  struct stat info;
  if (!path || !path[0] || stat(path, &info) != 0) {
    // An empty or null path never reaches stat, so errno would be stale for it; it is reported as
    // missing. ENOTDIR counts as missing too, because a part of the path is a file and nothing can
    // lie below it.
    const int error = path && path[0] ? errno : ENOENT;
    if (error == ENOENT || error == ENOTDIR)
      say_why(why, why_size, "missing", 0);
    else
      say_why(why, why_size, "unreadable", error);
    return nullptr;
  }
  if (!S_ISREG(info.st_mode)) {
    say_why(why, why_size, FileKindText(info.st_mode), 0);
    return nullptr;
  }
  // The name may have been replaced since the look: opened without blocking, and looked at again.
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    say_why(why, why_size, errno == ENOENT ? "missing" : "unreadable", errno == ENOENT ? 0 : errno);
    return nullptr;
  }
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    say_why(why, why_size, FileKindText(info.st_mode), 0);
    close(fd);
    return nullptr;
  }
  // Non-blocking mode was wanted for the open alone, so it is taken off again before the stream is
  // handed out. If the flags cannot be read, the stream is used as it is.
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  FILE* file = fdopen(fd, "rb");
  if (!file) {
    say_why(why, why_size, "unreadable", errno);
    close(fd);
  }
  return file;
}

// Keeps "nothing there" apart from "there but not readable", so that a caller can create a file in
// the first case only. *data is set only with kFileRead, and the caller frees it.
FileReadResult ReadFileIfPresent(const char* path, uint8_t** data, size_t* length, size_t max_length) {
  *data = nullptr;
  if (length) *length = 0;
  if (!path || !path[0]) return kFileMissing;
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    struct stat info;
    // A dangling link is something there, too: writing would replace the link.
    return (errno == ENOENT && lstat(path, &info) != 0) ? kFileMissing : kFileUnreadable;
  }
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) {
    close(fd);
    return kFileUnreadable;
  }
  // A file of exactly max_length bytes is still accepted.
  if (uint64_t(info.st_size) > max_length) {
    close(fd);
    return kFileTooLarge;
  }
  size_t expected = size_t(info.st_size);
  uint8_t* buffer = static_cast<uint8_t*>(malloc(expected + 1));
  if (!buffer) {
    close(fd);
    return kFileUnreadable;
  }
  size_t got = 0;
  // For a file of 100 bytes the buffer has 101 and the first read asks for all of them. Normally
  // 100 arrive and the next read returns 0. If the 101st byte arrives too, the file has grown; it
  // lands in the place kept for the terminator, so the buffer is not overrun.
  for (;;) {
    // One byte more than fstat said is asked for, to notice a file that grew meanwhile.
    ssize_t n = read(fd, buffer + got, expected + 1 - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      free(buffer);
      close(fd);
      return kFileUnreadable;
    }
    if (n == 0) break;
    got += size_t(n);
    if (got > expected) break;
  }
  close(fd);
  // Catches a file that shrank as well as one that grew, so a partly read text is not returned as
  // whole.
  if (got != expected) {
    free(buffer);
    return kFileUnreadable;
  }
  buffer[expected] = 0;
  *data = buffer;
  if (length) *length = expected;
  return kFileRead;
}

// ---- Buffers ----

static void byte_array_reserve(ByteArray* array, size_t size) {
  if (size <= array->capacity) return;
  // Grows by half plus 8, so that many small appends cause few reallocations: capacities go 0, 8,
  // 20, 38. A request larger than that gets exactly its size.
  size_t grown = array->capacity + array->capacity / 2 + 8;
  if (grown < array->capacity) grown = SIZE_MAX;  // wrapped
  size_t capacity = size > grown ? size : grown;
  uint8_t* data = static_cast<uint8_t*>(realloc(array->data, capacity));
  if (!data) Die("memory allocation failed");
  array->data = data;
  array->capacity = capacity;
}

// Bytes gained by growing are not initialised. Shrinking keeps the memory and the capacity.
void ByteArray_Resize(ByteArray* array, size_t size) {
  byte_array_reserve(array, size);
  array->size = size;
}

void ByteArray_AppendData(ByteArray* array, const uint8_t* bytes, size_t length) {
  if (length == 0) return;
  // Checked first, since a wrapped sum would make the reserve below too small for the copy.
  if (length > SIZE_MAX - array->size) Die("memory allocation failed");
  // Bytes taken from the array itself move when it grows: remember where they sit.
  bool inside = array->data && bytes >= array->data && bytes < array->data + array->capacity;
  size_t inside_offset = inside ? size_t(bytes - array->data) : 0;
  byte_array_reserve(array, array->size + length);
  if (inside) bytes = array->data + inside_offset;
  // memmove because a source inside the array may reach into the place it is appended to.
  memmove(array->data + array->size, bytes, length);
  array->size += length;
}

// Leaves an empty array that can be filled again or destroyed a second time.
void ByteArray_Destroy(ByteArray* array) {
  free(array->data);
  array->data = nullptr;
  array->size = 0;
  array->capacity = 0;
}

// ---- Packed index blocks ----

static inline uint32_t load_le16(const uint8_t* p) { return p[0] | uint32_t(p[1]) << 8; }
// Put together byte by byte, so the data needs no alignment and the host's byte order does not
// matter.
static inline uint32_t load_le24(const uint8_t* p) { return load_le16(p) | uint32_t(p[2]) << 16; }
static inline uint32_t load_le32(const uint8_t* p) { return load_le24(p) | uint32_t(p[3]) << 24; }

// Finds item index in a block that starts with count offsets, goes on with the data and ends with
// a 16-bit trailer. There are count + 1 items, because item 0 needs no offset. With trailer
// 0x8002, offsets 3 and 5 and 9 data bytes, the items are bytes 0 to 2, 3 to 4 and 5 to 8. On
// failure out has null data, while an empty item has a pointer and size 0.
void FindIndexInMemblk(MemBlk* out, MemBlk block, size_t index) {
  *out = MemBlk{nullptr, 0};
  if (!block.data || block.size < 2) return;
  const uint8_t* d = block.data;
  size_t payload_end = block.size - 2;
  uint32_t trailer = load_le16(d + payload_end);
  size_t entries = trailer & 0xFFF;
  // Bit 15 of the trailer chooses 2-byte offsets over 4-byte ones; the low 12 bits hold the
  // highest index.
  size_t offset_size = (trailer & 0x8000) ? 2 : 4;
  size_t count = entries;
  // With bit 14 set, a table with one element for each outer index, then a 16-bit count, sits
  // before the trailer. It translates the index, so several indices can share one item. Its
  // elements take one byte while the count is at most 255, else two. payload_end moves down past
  // both, so the offsets and data end where the table begins.
  if (trailer & 0x4000) {
    if (payload_end < 2) return;
    payload_end -= 2;
    uint32_t remapped_count = load_le16(d + payload_end);
    size_t table_entry = remapped_count <= 255 ? 1 : 2;
    size_t table_size = (entries + 1) * table_entry;
    if (table_size > payload_end || index > entries) return;
    payload_end -= table_size;
    const uint8_t* table = d + payload_end;
    index = table_entry == 1 ? table[index] : load_le16(table + 2 * index);
    count = remapped_count;
  }
  // Also checks an index that came out of the table. The division keeps count * offset_size within
  // the payload, so data_start cannot pass payload_end.
  if (index > count || count > payload_end / offset_size) return;
  size_t data_start = count * offset_size;
  size_t data_length = payload_end - data_start;
  auto offset = [&](size_t i) -> size_t {
    return offset_size == 2 ? load_le16(d + 2 * i) : load_le32(d + 4 * i);
  };
  // Each stored offset is the end of one item and the start of the next, counted from data_start;
  // the last item runs to the end of the data.
  size_t start = index == 0 ? 0 : offset(index - 1);
  size_t stop = index == count ? data_length : offset(index);
  if (stop < start || stop > data_length) return;
  *out = MemBlk{d + data_start + start, stop - start};
}

// The block holds a 16-bit n, n 3-byte keys that must rise for the search to work, and n 3-byte
// values. A value is the offset, from the start of the block, that belongs to its key. With keys
// 0x1000 and 0x2000 and values 14 and 30, address 0x2005 gives offset 35. Only the first byte at
// the result is known to lie inside the block.
const uint8_t* FindAddrInMemblk(MemBlk block, uint32_t address) {
  if (!block.data || block.size < 2) return nullptr;
  const uint8_t* d = block.data;
  size_t n = load_le16(d);
  if (n == 0 || block.size < 6 * n + 2) return nullptr;
  const uint8_t* keys = d + 2;
  const uint8_t* values = keys + 3 * n;
  // Gives the search below its starting condition, keys[0] <= address; an address below the first
  // key belongs to no entry.
  if (address < load_le24(keys)) return nullptr;
  // The last key not above the address: keys[lo] <= address < keys[hi].
  size_t lo = 0, hi = n;
  while (hi - lo > 1) {
    size_t mid = lo + (hi - lo) / 2;
    if (load_le24(keys + 3 * mid) <= address)
      lo = mid;
    else
      hi = mid;
  }
  // Added in 64 bits, since a large address could wrap a 32-bit sum back into the block.
  uint64_t offset = uint64_t(load_le24(values + 3 * lo)) + (address - load_le24(keys + 3 * lo));
  return offset < block.size ? d + offset : nullptr;
}

// ---- Patches ----

namespace {

// A BPS number: seven bits per byte, low groups first, the last byte marked by bit 7, and each
// continuation adding one more to the next group so that every value has one encoding. Anything
// that would not fit in 64 bits is refused.
bool bps_read_number(const uint8_t* patch, size_t* pos, size_t end, uint64_t* out) {
  // Bytes 0x2C 0x81 give 300: 44 from the first, 128 added for the continuation, then 1 * 128.
  // *pos moves on even when the read fails, but *out is set only on success.
  uint64_t value = 0, shift = 1;
  for (;;) {
    if (*pos >= end) return false;
    uint8_t byte = patch[(*pos)++];
    uint64_t part;
    if (__builtin_mul_overflow(uint64_t(byte & 0x7F), shift, &part)) return false;
    if (__builtin_add_overflow(value, part, &value)) return false;
    if (byte & 0x80) break;
    if (__builtin_mul_overflow(shift, uint64_t(128), &shift)) return false;
    if (__builtin_add_overflow(value, shift, &value)) return false;
  }
  *out = value;
  return true;
}

// Moves a relative copy position by a signed BPS distance (bit 0 the sign), keeping it within
// 0..limit.
bool bps_move(uint64_t* position, uint64_t encoded, uint64_t limit) {
  // An encoded 5 moves back by 2, a 4 forward by 2. *position must not be above limit on entry, or
  // the subtraction below would wrap.
  uint64_t distance = encoded >> 1;
  if (encoded & 1) {
    if (distance > *position) return false;
    *position -= distance;
  } else {
    if (distance > limit - *position) return false;
    *position += distance;
  }
  return true;
}

// Runs the actions between *pos and end into the target; false at the first one that would
// step outside the source, the patch or the target, or when the target is not filled exactly.
bool bps_run_actions(const uint8_t* source, size_t source_length, const uint8_t* patch, size_t pos,
                     size_t end, uint8_t* target, size_t target_size) {
  // The order matters: the values are the low two bits of an action number.
  enum { kSourceRead, kTargetRead, kSourceCopy, kTargetCopy };
  size_t output = 0;
  // Each of the two copy kinds has its own position, which carries over from one action to the
  // next; the distances in the patch are relative to where the last copy of that kind ended.
  uint64_t source_relative = 0, target_relative = 0;
  while (pos < end) {
    uint64_t action;
    if (!bps_read_number(patch, &pos, end, &action)) return false;
    // The length is stored less one, so an action covers at least one byte. Action 13 is kind 1,
    // kTargetRead, with length 3 + 1 = 4.
    uint64_t length = (action >> 2) + 1;
    // output stays at or below target_size because of this test, so the subtraction cannot wrap.
    if (length > target_size - output) return false;
    switch (action & 3) {
      case kSourceRead:
        // Reads the source at the same offset as the output. The target may be longer than the
        // source, so output is compared first, before it is subtracted.
        if (output > source_length || length > source_length - output) return false;
        memcpy(target + output, source + output, length);
        break;
      case kTargetRead:
        if (length > end - pos) return false;
        memcpy(target + output, patch + pos, length);
        pos += length;
        break;
      case kSourceCopy: {
        uint64_t encoded;
        if (!bps_read_number(patch, &pos, end, &encoded)) return false;
        if (!bps_move(&source_relative, encoded, source_length)) return false;
        if (length > source_length - source_relative) return false;
        memcpy(target + output, source + source_relative, length);
        source_relative += length;
        break;
      }
      case kTargetCopy: {
        uint64_t encoded;
        if (!bps_read_number(patch, &pos, end, &encoded)) return false;
        // Only bytes already written may be read; a copy may overlap its own output, which is
        // how a run repeats itself, so it goes byte by byte.
        if (!bps_move(&target_relative, encoded, output)) return false;
        if (target_relative >= output) return false;
        // With "ab" written, a copy of 4 bytes from position 0 gives "ababab": the third and
        // fourth bytes read what the first two have just written. memcpy or memmove would not
        // repeat them.
        for (uint64_t i = 0; i < length; i++) target[output + i] = target[target_relative + i];
        target_relative += length;
        break;
      }
    }
    output += length;
  }
  return output == target_size;
}

}  // namespace

// Checks the patch, then the source, then the target size, and only then allocates and runs the
// actions. *out_target is set only with kBpsApplied and then belongs to the caller, who frees it.
BpsVerdict ApplyBpsChecked(const uint8_t* source, size_t source_length, const uint8_t* patch,
                           size_t patch_length, uint64_t max_target_size, uint8_t** out_target,
                           size_t* out_target_size) {
  if (out_target) *out_target = nullptr;
  if (out_target_size) *out_target_size = 0;
  const size_t kFooterSize = 12;
  const size_t kSmallestHeader = 4 + 3;  // magic and three one-byte numbers
  if (!out_target || !patch || patch_length < kSmallestHeader + kFooterSize) return kBpsMalformed;
  if (memcmp(patch, "BPS1", 4) != 0) return kBpsMalformed;
  if (!source && source_length) return kBpsMalformed;

  // Everything about the patch itself is checked before the source is looked at, so a damaged
  // file is never reported as one made for another ROM.
  size_t footer = patch_length - kFooterSize;
  // The footer holds three CRC32 values, of the source, of the target and of the patch. The last
  // covers the whole patch except its own four bytes.
  uint32_t source_crc = load_le32(patch + footer);
  uint32_t target_crc = load_le32(patch + footer + 4);
  uint32_t patch_crc = load_le32(patch + footer + 8);
  if (crc32_compute(patch, patch_length - 4) != patch_crc) return kBpsMalformed;

  // The numbers are read with footer as their end, so a damaged one cannot run on into the
  // checksums.
  size_t pos = 4;
  uint64_t source_size, target_size, metadata_size;
  if (!bps_read_number(patch, &pos, footer, &source_size)) return kBpsMalformed;
  if (!bps_read_number(patch, &pos, footer, &target_size)) return kBpsMalformed;
  if (!bps_read_number(patch, &pos, footer, &metadata_size)) return kBpsMalformed;
  // Compared with what is left before pos is moved; the metadata itself is skipped unread.
  if (metadata_size > footer - pos) return kBpsMalformed;
  pos += metadata_size;
  // The checksums come before any allocation, so a patch meant for another source costs nothing.
  if (source_size != source_length || crc32_compute(source, source_length) != source_crc)
    return kBpsWrongSource;
  if (target_size > max_target_size || target_size > kBpsMaxTargetSize) return kBpsTooLarge;

  // malloc(0) may return null, which would be taken for a lack of memory; an empty target gets one
  // byte instead.
  uint8_t* target = static_cast<uint8_t*>(malloc(target_size ? size_t(target_size) : 1));
  if (!target) return kBpsOutOfMemory;
  if (!bps_run_actions(source, source_length, patch, pos, footer, target, size_t(target_size))) {
    free(target);
    return kBpsMalformed;
  }
  // Actions can all stay in bounds and still build the wrong bytes, so the result is checked
  // against the patch's own checksum and has its own verdict.
  if (crc32_compute(target, size_t(target_size)) != target_crc) {
    free(target);
    return kBpsTargetMismatch;
  }
  *out_target = target;
  if (out_target_size) *out_target_size = size_t(target_size);
  return kBpsApplied;
}

// For callers that do not need the reason: the verdict is dropped and each refusal gives null. The
// caller frees the result.
uint8_t* ApplyBps(const uint8_t* source, size_t source_length, const uint8_t* patch,
                  size_t patch_length, size_t* out_target_size) {
  uint8_t* target = nullptr;
  size_t target_size = 0;
  ApplyBpsChecked(source, source_length, patch, patch_length, kBpsMaxTargetSize, &target,
                  &target_size);
  if (target && out_target_size) *out_target_size = target_size;  // left alone on a refusal
  return target;
}
