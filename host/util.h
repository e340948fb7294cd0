// host/util.h
//
// Small text, file and buffer routines shared by the configuration reader, the shader-preset
// reader and the start-up, plus two lookups in packed index blocks and a BPS patch applier.
// Strings are plain NUL-terminated bytes; letters fold in ASCII only. Routines that cut a string
// write NUL bytes into the caller's buffer. Bad input gives null, false or an empty view; only
// running out of memory and a short file read stop the program (through Die).
#pragma once
#include <cstddef>
#include <cstdio>
#include <cstdint>

// ---- Strings and text ----

// Equal when every byte matches after folding A-Z to a-z. Null equals only null.
bool StringEqualsNoCase(const char* a, const char* b);

// Just past the prefix when s begins with it (same folding), else null; an empty prefix gives s.
const char* StringStartsWithNoCase(const char* s, const char* prefix);
char* StringStartsWithNoCase(char* s, const char* prefix);

// A key as config.ini spells it begins with any number of "Shift+", "Ctrl+" and "Alt+" (any
// letter case, any order): the text after them, and in *modifiers the kKeyText bits of those
// found.
enum KeyTextModifier : unsigned { kKeyTextShift = 1, kKeyTextCtrl = 2, kKeyTextAlt = 4 };
const char* KeyTextModifiers(const char* text, unsigned* modifiers);

// Just past the prefix when s begins with it, else null; case-sensitive.
const char* SkipPrefix(const char* s, const char* prefix);
char* SkipPrefix(char* s, const char* prefix);

// The cursor routines below take a text cursor held by the caller; a null cursor means the text
// is used up, and they then return null.

// Skips spaces and tabs, cuts the text at the next ch (the cursor moves past it) or takes the
// rest (the cursor becomes null). Trailing blanks of the token stay.
char* NextDelim(char** cursor, int ch);

// The next line, up to '\n' (the cursor moves past it; at the end of the text it becomes null),
// without everything from its first '#', without trailing spaces, tabs and carriage returns, and
// starting after its leading spaces and tabs. A '#' cannot be escaped.
char* NextLineStripComments(char** cursor);

// After spaces and tabs: a double-quoted token (without the quotes; to the end of the text when
// the closing quote is missing) or the text up to the next space or tab. The byte that ends the
// token becomes NUL; the cursor moves past it and the blanks after it, or becomes null when the
// token ends the text.
char* NextPossiblyQuotedString(char** cursor);

// Splits "key = value" in place: the first '=' and the blanks before it end the key; returns
// the value after the '=' and its following blanks, or null when the line has no '='.
char* SplitKeyValue(char* line);

// Recognises "0", "1", "true", "false", "yes", "no", "on", "off" in any letter case and nothing
// else (no surrounding blanks). With out: stores the value and returns true when recognised,
// returns false and leaves *out alone otherwise. Without out: returns the value itself (false
// for text that is not recognised).
bool ParseBool(const char* text, bool* out = nullptr);

// Replaces the heap string *p by a fresh copy of s (null for a null s) and frees the old one.
void StrSet(char** p, const char* s);

// The part of path up to and including its last '/' or '\', followed by name; just name when
// path has neither. The result is newly allocated; the caller frees it.
char* ReplaceFilenameWithNewPath(const char* path, const char* name);

// The lines of a text of known length, which may hold any byte (a NUL included): the reader of
// a settings file must see every line, and tell the damaged ones apart instead of stopping at
// the first NUL. The byte just after the text must be writable (the file readers below leave a
// NUL there).
struct TextLines {
  char* at;   // the start of the next line
  char* end;  // the end of the text
  int number;  // the line just returned, counted from 1
};
void TextLinesBegin(TextLines* lines, char* text, size_t length);
// The next line, its '\n' replaced by a NUL (the line holds no other NUL unless it is damaged),
// or null at the end of the text; *length gets its length. *control gets the 1-based column of
// its first control byte (below 0x20 or 0x7F; a tab and carriage returns at its end are fine), 0
// when it has none, and *control_byte that byte.
char* TextLinesNext(TextLines* lines, size_t* length, int* control, uint8_t* control_byte);
// The next line without a control byte (null at the end). A line with one is skipped and counted
// in *skipped, and reported on standard error as "<tag><path>:<line>: control byte 0x%02X in
// column %d; line skipped\n" unless path is null.
char* TextLinesNextWhole(TextLines* lines, const char* tag, const char* path, int* skipped);

// ---- Files ----

// The most a settings file, a test script or a shader preset may hold: far more than any real
// one, and little enough to read at once.
constexpr size_t kTextFileMaxBytes = size_t(1) << 20;

// The whole file as raw bytes with a NUL after them, newly allocated (the caller frees it), and
// its length without the NUL in *length when given. Null when the file cannot be opened, is not
// a regular file, or is 2 GiB or larger.
uint8_t* ReadWholeFile(const char* path, size_t* length = nullptr);

enum FileReadResult {
  kFileMissing = 0,      // nothing exists under the name
  kFileRead = 1,         // *data holds the bytes
  kFileUnreadable = -1,  // something is there: not a regular file, or it cannot be read whole
  kFileTooLarge = -2,    // a regular file longer than max_length
};

// Reads a regular file whole (raw bytes and a NUL after them; the caller frees *data), without
// blocking on a pipe or a device. Tells a missing file apart from one that is there but cannot
// be read, so that callers never replace a file they could not read. Never stops the program.
FileReadResult ReadFileIfPresent(const char* path, uint8_t** data, size_t* length,
                                 size_t max_length = size_t(INT32_MAX));

// A file that is there but is no regular file, as every reader says it: "not a regular file (a
// named pipe)", "(a folder)", "(a device)", "(a socket)".
const char* FileKindText(unsigned mode);

// Opens a regular file for reading ("rb") without any call that could wait on what the name
// holds: what is not a regular file (a pipe, a device, a folder) is refused before it is opened
// for reading, and the open itself cannot block. Null when refused, with the reason in why:
// "missing", "not a regular file (a named pipe)", "unreadable (<errno text>)".
FILE* OpenRegularFile(const char* path, char* why, size_t why_size);
constexpr size_t kFileRefusalCapacity = 96;

// ---- Buffers ----

// A growable byte buffer. Start it zeroed; release it with ByteArray_Destroy.
struct ByteArray {
  uint8_t* data;
  size_t size;      // bytes in use
  size_t capacity;  // bytes allocated
};

// Sets the size; grows the capacity to the larger of size and capacity * 1.5 + 8 when needed
// (contents kept). Never shrinks.
void ByteArray_Resize(ByteArray* array, size_t size);
// Appends length bytes (which may lie inside the array itself) with the same growth rule.
void ByteArray_AppendData(ByteArray* array, const uint8_t* bytes, size_t length);
// Frees the data and leaves the array empty.
void ByteArray_Destroy(ByteArray* array);

// ---- Packed index blocks ----

// A view of bytes owned by someone else.
struct MemBlk {
  const uint8_t* data;
  size_t size;
};

// Entry `index` of an indexed block (offset table, optional remap table and a trailer at the
// end), or {null, 0} when the block does not have it or is malformed.
void FindIndexInMemblk(MemBlk* out, MemBlk block, size_t index);

// The byte that `address` maps to in an address block (sorted 24-bit keys and their 24-bit
// offsets, each key starting a run), or null.
const uint8_t* FindAddrInMemblk(MemBlk block, uint32_t address);

// ---- Patches ----

// The largest target a BPS patch may ask for.
constexpr uint64_t kBpsMaxTargetSize = 0x7FFFFFFF;

// Applies a BPS patch to the source. Returns the newly allocated target (the caller frees it)
// and its size in *out_target_size, or null (the size left alone) when the patch is malformed,
// does not belong to this source, or produces a target that fails its checksum. Never reads or writes outside the
// source, the patch or the target, whatever the patch says.
uint8_t* ApplyBps(const uint8_t* source, size_t source_length, const uint8_t* patch,
                  size_t patch_length, size_t* out_target_size);

// Why a BPS patch was or was not applied.
enum BpsVerdict {
  kBpsApplied = 0,
  kBpsMalformed = 1,       // not a BPS patch, a damaged one, or actions that step outside
  kBpsWrongSource = 2,     // made for a source of another size or checksum
  kBpsTargetMismatch = 3,  // the result fails the target checksum the patch carries
  kBpsTooLarge = 4,        // the target is larger than max_target_size
  kBpsOutOfMemory = 5,
};

// ApplyBps with the reason of a refusal and a caller's limit on the target size. On success
// *out_target is the newly allocated target (the caller frees it) and *out_target_size its
// size; on any refusal *out_target is null, the size 0 and nothing stays allocated.
BpsVerdict ApplyBpsChecked(const uint8_t* source, size_t source_length, const uint8_t* patch,
                           size_t patch_length, uint64_t max_target_size, uint8_t** out_target,
                           size_t* out_target_size);
