// Text and INI helpers, whole-file reads and the growable byte buffer.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/util.h"

namespace {

// A writable copy of a text for the routines that cut strings in place.
struct Text {
  // Copies the terminating NUL too. Tokens returned by the cutting routines point into this
  // buffer, so the Text must outlive them.
  explicit Text(const char* s) : bytes(s, s + strlen(s) + 1) {}
  char* get() { return bytes.data(); }
  std::vector<char> bytes;
};

// Keeps a null result distinct from an empty string in comparisons, and avoids building a
// std::string from null, which is undefined.
std::string str(const char* s) { return s ? s : "<null>"; }

}  // namespace

TEST(UtilStrings, CompareAndPrefixesFoldOnlyAsciiLetters) {
  struct Case { const char* name; const char* a; const char* b; bool equal; };
  // The bracket, at-sign and Latin-1 pairs differ only in bit 0x20, just as upper and lower case
  // ASCII letters do. Folding by that bit without checking for a letter first would make them
  // equal.
  const Case kCases[] = {
      {"section name", "KeyMap", "KEYMAP", true},
      {"both empty", "", "", true},
      {"one longer", "abc", "abcd", false},
      {"brackets are not braces", "a[b", "A{B", false},
      {"at sign is not backtick", "@", "`", false},
      {"latin-1 letters stay apart", "\xC9", "\xE9", false},
      {"null and text", nullptr, "a", false},
      {"both null", nullptr, nullptr, true},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(StringEqualsNoCase(c.a, c.b), c.equal);
  }

  const char* key = "Shift+F1";
  // A match returns the position just after the prefix within the same text, here "F1", and an
  // empty prefix matches at the start. Null is therefore the only sign of a mismatch.
  EXPECT_EQ(StringStartsWithNoCase(key, "shift+"), key + 6);
  EXPECT_EQ(StringStartsWithNoCase(key, ""), key);
  EXPECT_EQ(StringStartsWithNoCase(key, "shift+F1+x"), nullptr);
  EXPECT_EQ(StringStartsWithNoCase(key, "ctrl+"), nullptr);
  EXPECT_EQ(StringStartsWithNoCase("[x", "{"), nullptr);
  EXPECT_EQ(SkipPrefix(key, "Shift+"), key + 6);
  EXPECT_EQ(SkipPrefix(key, "shift+"), nullptr);
  EXPECT_EQ(SkipPrefix(key, "Shift+F1!"), nullptr);
}

// The one reading of a key's modifier prefixes, the host's key map's and the launcher's hotkeys
// page's alike.
TEST(UtilStrings, KeyTextModifiersInAnyOrderAndLetterCase) {
  // Prefixes are taken off one after another and each sets its bit, so "ALT+ctrl+SHIFT+Up" ends at
  // "Up" with three bits set, and a repeated Shift sets the same bit again. A name without its
  // plus sign, as in "Ctrl-r", stays part of the key text.
  struct Case {
    const char* text;
    const char* rest;
    unsigned modifiers;
  } cases[] = {
      {"r", "r", 0},
      {"Ctrl+r", "r", kKeyTextCtrl},
      {"ALT+ctrl+SHIFT+Up", "Up", kKeyTextAlt | kKeyTextCtrl | kKeyTextShift},
      {"Shift+Shift+a", "a", kKeyTextShift},
      {"Keypad +", "Keypad +", 0},
      {"Shift+", "", kKeyTextShift},
      {"Ctrl-r", "Ctrl-r", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Starts nonzero so that a text without modifiers must have 0 written for it.
    unsigned modifiers = 99;
    EXPECT_STREQ(KeyTextModifiers(c.text, &modifiers), c.rest);
    EXPECT_EQ(modifiers, c.modifiers);
  }
}

TEST(UtilStrings, NextDelimKeepsTrailingBlanks) {
  // The blank before the comma stays in the first token, while the one after it is skipped before
  // the second. Taking the last token sets the cursor to null, which makes the following call
  // return null.
  Text text("F1 , F2");
  char* cursor = text.get();
  EXPECT_EQ(str(NextDelim(&cursor, ',')), "F1 ");
  EXPECT_EQ(str(NextDelim(&cursor, ',')), "F2");
  EXPECT_EQ(cursor, nullptr);
  EXPECT_EQ(NextDelim(&cursor, ','), nullptr);

  // The tab is skipped as a leading blank, which leaves the first token empty. Neighbouring
  // delimiters give an empty token rather than being merged.
  Text empty_tokens("\t,,x");
  cursor = empty_tokens.get();
  EXPECT_EQ(str(NextDelim(&cursor, ',')), "");
  EXPECT_EQ(str(NextDelim(&cursor, ',')), "");
  EXPECT_EQ(str(NextDelim(&cursor, ',')), "x");
  EXPECT_EQ(cursor, nullptr);
}

TEST(UtilStrings, NextLineStripsCommentsAndBlanks) {
  // A # cuts the line wherever it stands, even inside "a#b". Blanks are trimmed after the cut, and
  // the carriage return before a newline goes with them. Lines left with nothing are still
  // returned, as "", so a caller can keep count of lines.
  Text text("  Volume = 50   # the master volume\r\nPath = a#b\n\t\n#only a comment\nlast");
  char* cursor = text.get();
  const char* kExpected[] = {"Volume = 50", "Path = a", "", "", "last"};
  for (const char* expected : kExpected) {
    SCOPED_TRACE(expected);
    EXPECT_EQ(str(NextLineStripComments(&cursor)), expected);
  }
  EXPECT_EQ(cursor, nullptr);
  EXPECT_EQ(NextLineStripComments(&cursor), nullptr);

  // A final newline is followed by one more, empty line before the null. TextLinesNext, tested
  // below, does not report such a line.
  Text ends_with_newline("a\n");
  cursor = ends_with_newline.get();
  EXPECT_EQ(str(NextLineStripComments(&cursor)), "a");
  EXPECT_EQ(str(NextLineStripComments(&cursor)), "");
  EXPECT_EQ(cursor, nullptr);
}

TEST(UtilStrings, TextLinesSeeEveryLineAndNameItsFirstControlByte) {
  // Each case: the text (NUL bytes included) and, per line, "<text>|<column>" with the column of
  // its first control byte or 0.
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> lines;
  };
  // Columns count from 1: the NUL after the 11 characters of "Volume = 40" is at 12. Carriage
  // returns are accepted only as an unbroken run at the end of a line, and they stay in the text.
  // Texts holding a NUL need an explicit length, or std::string would stop at it.
  const Case kCases[] = {
      {"plain lines, the last without a newline", "a = 1\nb = 2", {"a = 1|0", "b = 2|0"}},
      {"a NUL hides nothing after it", std::string("Volume = 40\0x\nRunAhead = 2\n", 26),
       {std::string("Volume = 40\0x", 13) + "|12", "RunAhead = 2|0"}},
      {"carriage returns at the end are fine", "a\r\nb\r\r\n", {"a\r|0", "b\r\r|0"}},
      {"a carriage return inside is not", "a\rb\n", {"a\rb|2"}},
      {"tab is fine, DEL and ESC are not", "\tk = v\nx\x7f\n\x1b[0m\n", {"\tk = v|0", "x\x7f|2", "\x1b[0m|1"}},
      {"empty lines are lines", "\n\nz", {"|0", "|0", "z|0"}},
      {"empty text has no line", "", {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<char> bytes(c.text.begin(), c.text.end());
    bytes.push_back('\0');  // the byte after the text, as the file readers leave it
    // The lines are cut in place, so the buffer has to be writable and must stay alive during the
    // loop.
    TextLines lines;
    TextLinesBegin(&lines, bytes.data(), c.text.size());
    std::vector<std::string> got;
    size_t length = 0;
    int control = -1;
    uint8_t byte = 0;
    while (char* line = TextLinesNext(&lines, &length, &control, &byte)) {
      // Built from the length, since a line may contain NUL bytes of its own.
      got.push_back(std::string(line, length) + "|" + std::to_string(control));
      // Each line is terminated where its newline was. For a last line without a newline this is
      // the extra byte pushed above.
      EXPECT_EQ(line[length], '\0');
      if (control) {
        EXPECT_EQ(byte, uint8_t(line[control - 1]));
      }
      // The number is that of the line just returned, starting at 1.
      EXPECT_EQ(lines.number, int(got.size()));
    }
    EXPECT_EQ(got, c.lines);
  }
}

TEST(UtilStrings, NextPossiblyQuotedString) {
  struct Case { const char* name; const char* text; const char* token; const char* rest; };
  // The cursor becomes null when the token runs to the end of the text, as an unclosed quote does.
  // If blanks follow the token they are skipped and the cursor stays on the terminator, so "tok
  // " leaves "" and not null.
  const Case kCases[] = {
      {"quoted with blank", "\"my file.ini\" rest", "my file.ini", "rest"},
      {"plain then tab", "  plain\t\tnext", "plain", "next"},
      {"quote never closed", "\"abc def", "abc def", nullptr},
      {"token ends the text", "last", "last", nullptr},
      {"blanks after the token", "tok   ", "tok", ""},
      {"empty quotes", "\"\" x", "", "x"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Text text(c.text);
    char* cursor = text.get();
    EXPECT_EQ(str(NextPossiblyQuotedString(&cursor)), c.token);
    EXPECT_EQ(str(cursor), str(c.rest));
  }

  // Bytes after the terminating NUL are not part of the text.
  char buffer[] = "tok\0GARBAGE";
  // Stepping over the terminator to look for the next token would leave the cursor on GARBAGE.
  char* cursor = buffer;
  EXPECT_EQ(str(NextPossiblyQuotedString(&cursor)), "tok");
  EXPECT_EQ(cursor, nullptr);
}

TEST(UtilStrings, SplitKeyValue) {
  struct Case { const char* name; const char* line; const char* key; const char* value; };
  // Only the first equals sign splits. Blanks on both sides of it are dropped, but those at the
  // end of the value stay. A value of "" means the equals sign was there, while null means it was
  // not.
  const Case kCases[] = {
      {"second equals stays in the value", "a=b=c", "a", "b=c"},
      {"empty key", "=x", "", "x"},
      {"blanks around the equals", "Key \t= \t Value ", "Key", "Value "},
      {"empty value", "k=", "k", ""},
      {"no equals", "novalue", "novalue", nullptr},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Text line(c.line);
    // Cuts the line in place: afterwards the line itself reads as the key, and the value points
    // further into the same buffer.
    char* value = SplitKeyValue(line.get());
    EXPECT_EQ(str(line.get()), c.key);
    EXPECT_EQ(str(value), str(c.value));
  }
}

TEST(UtilStrings, ParseBool) {
  struct Case { const char* text; bool recognised; bool value; };
  const Case kCases[] = {
      {"TRUE", true, true}, {"Off", true, false}, {"1", true, true},  {"0", true, false},
      {"yes", true, true},  {"NO", true, false},  {"oN", true, true}, {"false", true, false},
      {" 1", false, false}, {"1 ", false, false}, {"2", false, false}, {"", false, false},
      {"truex", false, false}, {"y", false, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string("'") + c.text + "'");
    // Starts true so that both outcomes show: a recognised false has to be written, and
    // unrecognised text has to leave true standing.
    bool out = true;
    EXPECT_EQ(ParseBool(c.text, &out), c.recognised);
    EXPECT_EQ(out, c.recognised ? c.value : true) << "unrecognised text must leave *out alone";
    // Without an output argument, unrecognised text cannot be told from a false value.
    EXPECT_EQ(ParseBool(c.text), c.value);
  }
  EXPECT_FALSE(ParseBool(nullptr));
}

TEST(UtilStrings, ReplaceFilenameWithNewPath) {
  struct Case { const char* path; const char* name; const char* expected; };
  // Everything up to the last slash or backslash is kept, whichever of the two comes later, and
  // the name is appended as it is. "D:\\x.ini" therefore still lands behind "cfg/". A null path
  // counts as having no directory.
  const Case kCases[] = {
      {"cfg/config.ini", "extra.ini", "cfg/extra.ini"},
      {"cfg/config.ini", "D:\\x.ini", "cfg/D:\\x.ini"},
      {"config.ini", "extra.ini", "extra.ini"},
      {"a\\b/c\\d.ini", "e", "a\\b/c\\e"},
      {"dir/", "x", "dir/x"},
      {nullptr, "x", "x"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(str(c.path));
    // The result is a separate heap string that the caller has to free, even when the path is
    // null.
    char* result = ReplaceFilenameWithNewPath(c.path, c.name);
    EXPECT_STREQ(result, c.expected);
    free(result);
  }
}

TEST(UtilStrings, StrSetCopiesAndFrees) {
  char* p = nullptr;
  StrSet(&p, "first");
  EXPECT_STREQ(p, "first");
  char local[] = "second";
  StrSet(&p, local);
  // Changing the source afterwards shows that p holds a copy of its own.
  local[0] = 'X';
  EXPECT_STREQ(p, "second");
  // Here the old value is also the source, so it may be released only after the new copy is made.
  StrSet(&p, p);  // its own value
  EXPECT_STREQ(p, "second");
  // Setting null also leaves nothing for the test to free.
  StrSet(&p, nullptr);
  EXPECT_EQ(p, nullptr);
}

// The fixture has no teardown, so each test removes the files, folders, links and pipes it makes.
class UtilFiles : public ::testing::Test {
 protected:
  std::string path(const char* name) { return testing::TempDir() + "qf_util_" + name; }
  void write(const std::string& p, const std::string& bytes) {
    FILE* f = fopen(p.c_str(), "wb");
    // A failed assertion here leaves only this helper; the calling test goes on.
    ASSERT_NE(f, nullptr);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
  }
};

TEST_F(UtilFiles, ReadWholeFileAddsNulAndKeepsRawBytes) {
  // The explicit length carries the string past the NUL in its middle. The 23 bytes also take in
  // the literal's own terminator.
  const std::string bytes("line one\r\nzero\0inside\xFF", 23);
  std::string p = path("raw.bin");
  write(p, bytes);
  size_t length = 0;
  uint8_t* data = ReadWholeFile(p.c_str(), &length);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(length, bytes.size());
  EXPECT_EQ(memcmp(data, bytes.data(), bytes.size()), 0);
  // The added NUL sits just past the reported length and is not counted in it.
  EXPECT_EQ(data[length], 0);
  free(data);

  data = ReadWholeFile(p.c_str());  // the length is optional
  ASSERT_NE(data, nullptr);
  free(data);

  std::string empty = path("empty.bin");
  write(empty, "");
  length = 99;
  data = ReadWholeFile(empty.c_str(), &length);
  // An empty file gives a buffer holding only the added NUL, so null is left to mean failure.
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(data[0], 0);
  free(data);
  remove(p.c_str());
  remove(empty.c_str());
}

TEST_F(UtilFiles, ReadWholeFileGivesNullForWhatCannotBeRead) {
  // Checked again at the end: none of the three failed reads may change the caller's length.
  size_t length = 7;
  EXPECT_EQ(ReadWholeFile(path("does_not_exist").c_str(), &length), nullptr);
  std::string dir = path("a_directory");
  // On POSIX systems a directory can be opened for reading, so a successful open does not prove
  // there is a file to read.
  mkdir(dir.c_str(), 0700);
  EXPECT_EQ(ReadWholeFile(dir.c_str(), &length), nullptr);
  rmdir(dir.c_str());
  EXPECT_EQ(ReadWholeFile(nullptr, &length), nullptr);
  EXPECT_EQ(length, 7u);
}

TEST_F(UtilFiles, APipeIsRefusedWithoutBlocking) {
  // Nothing ever writes to this pipe: a reader that opened it the plain way would wait forever.
  std::string fifo = path("a_pipe");
  // Clears a pipe left by an interrupted run, since mkfifo fails if the name is taken.
  remove(fifo.c_str());
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  size_t length = 7;
  EXPECT_EQ(ReadWholeFile(fifo.c_str(), &length), nullptr);
  // A made-up non-null pointer, never dereferenced, which proves that a refusal writes null.
  uint8_t* data = reinterpret_cast<uint8_t*>(1);
  EXPECT_EQ(ReadFileIfPresent(fifo.c_str(), &data, &length), kFileUnreadable);
  EXPECT_EQ(data, nullptr);
  remove(fifo.c_str());
}

TEST_F(UtilFiles, ReadFileIfPresentTellsMissingFromUnreadable) {
  uint8_t* data = nullptr;
  size_t length = 0;
  EXPECT_EQ(ReadFileIfPresent(path("does_not_exist").c_str(), &data, &length), kFileMissing);
  EXPECT_EQ(ReadFileIfPresent(nullptr, &data, &length), kFileMissing);
  std::string dir = path("a_folder");
  mkdir(dir.c_str(), 0700);
  EXPECT_EQ(ReadFileIfPresent(dir.c_str(), &data, &length), kFileUnreadable);
  rmdir(dir.c_str());
  // A dangling link is something there: replacing it would replace the link.
  std::string link = path("dangling");
  remove(link.c_str());
  // Opening a dangling link fails with the same error as a missing file, so telling the two apart
  // takes a look at the link itself.
  ASSERT_EQ(symlink(path("nowhere").c_str(), link.c_str()), 0);
  EXPECT_EQ(ReadFileIfPresent(link.c_str(), &data, &length), kFileUnreadable);
  remove(link.c_str());

  std::string p = path("ten.bin");
  write(p, "0123456789");
  // The limit is inclusive: ten bytes are refused at 9 and accepted at 10.
  EXPECT_EQ(ReadFileIfPresent(p.c_str(), &data, &length, 9), kFileTooLarge);
  EXPECT_EQ(data, nullptr);
  ASSERT_EQ(ReadFileIfPresent(p.c_str(), &data, &length, 10), kFileRead);
  EXPECT_EQ(length, 10u);
  // Compares 11 bytes, so that the literal's terminator also checks the added NUL.
  EXPECT_EQ(memcmp(data, "0123456789", 11), 0);
  free(data);
  remove(p.c_str());
}

// Growth takes the larger of the requested size and the old capacity plus half of it, rounded
// down, plus 8. A request that fits changes only the size, so capacity 10 survives the resize to
// 4.
TEST(UtilByteArray, GrowsByHalfPlusEightAndNeverShrinks) {
  ByteArray a = {};
  ByteArray_Resize(&a, 10);
  EXPECT_EQ(a.capacity, 10u);  // max(10, 0 + 0 + 8)
  ByteArray_Resize(&a, 4);
  EXPECT_EQ(a.size, 4u);
  EXPECT_EQ(a.capacity, 10u);
  memcpy(a.data, "abcd", 4);
  ByteArray_Resize(&a, 11);
  EXPECT_EQ(a.capacity, 23u);  // max(11, 10 + 5 + 8)
  // Set by hand so that the append starts right after "abcd". 4 + 20 = 24 exceeds the capacity of
  // 23 and forces another growth.
  a.size = 4;

  const uint8_t more[20] = {'e', 'f'};
  ByteArray_AppendData(&a, more, 20);
  EXPECT_EQ(a.size, 24u);
  EXPECT_EQ(a.capacity, 42u);  // max(24, 23 + 11 + 8)
  EXPECT_EQ(memcmp(a.data, "abcdef", 6), 0);

  // Appending the array to itself, once in place and once across a reallocation.
  ByteArray_Resize(&a, 4);
  // 4 + 4 = 8 bytes fit in the capacity of 42, so the source does not move.
  ByteArray_AppendData(&a, a.data, 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(a.data), 8), "abcdabcd");
  ByteArray self = {};
  ByteArray_AppendData(&self, reinterpret_cast<const uint8_t*>("12345678"), 8);
  ASSERT_EQ(self.capacity, 8u);
  // 8 + 6 = 14 exceeds the capacity of 8, so the buffer grows to max(14, 8 + 4 + 8) = 20 and may
  // move. The source points into the old buffer, so its position has to be carried over to the new
  // one before copying.
  ByteArray_AppendData(&self, self.data + 2, 6);
  EXPECT_EQ(self.capacity, 20u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(self.data), self.size), "12345678345678");
  ByteArray_Destroy(&self);

  ByteArray b = {};
  ByteArray_AppendData(&b, a.data, 3);
  // Null is accepted as the source when there are no bytes to copy.
  ByteArray_AppendData(&b, nullptr, 0);
  EXPECT_EQ(b.size, 3u);
  EXPECT_EQ(b.capacity, 8u);
  ByteArray_Destroy(&b);

  ByteArray_Destroy(&a);
  EXPECT_EQ(a.data, nullptr);
  EXPECT_EQ(a.size, 0u);
  EXPECT_EQ(a.capacity, 0u);
}

TEST(UtilByteArrayDeathTest, ImpossibleSizesStopTheProgram) {
  // In this style the child runs the test program afresh and inherits the environment, so both
  // variables must be set before the first EXPECT_EXIT.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // SDL's dummy video driver needs no display, which lets the child run on a machine without one.
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  // Under AddressSanitizer an impossible allocation is reported as a fault of its own; the child
  // that the death test starts must see the null that the program's check turns into Die.
  setenv("ASAN_OPTIONS", "allocator_may_return_null=1", 1);
  EXPECT_EXIT(
      {
        ByteArray a = {};
        ByteArray_Resize(&a, SIZE_MAX);
      },
      testing::ExitedWithCode(1), "Error: memory allocation failed");
  // 16 + SIZE_MAX wraps around to 15, which would seem to fit the capacity of 16. The overflow has
  // to be caught before the sum is used, or the copy would run far past both buffers.
  EXPECT_EXIT(
      {
        ByteArray a = {};
        ByteArray_Resize(&a, 16);
        uint8_t byte = 0;
        ByteArray_AppendData(&a, &byte, SIZE_MAX);
      },
      testing::ExitedWithCode(1), "Error: memory allocation failed");
}
