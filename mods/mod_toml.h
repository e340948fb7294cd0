// mods/mod_toml.h
//
// The line lexer of the mod runtime's small TOML dialect, shared by every reader of it (package
// manifests, state.toml): one line at a time, the comment cut outside strings, white space
// trimmed, a header or a "key = value" pair, and the value forms. Bytes are taken as they are: no
// decoding, a carriage return is white space, 0x1A is an ordinary byte.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace Ostraveil {

// Without leading and trailing space, tab, line feed, vertical tab, form feed and carriage return.
std::string_view trim(std::string_view text);

// The line up to its first '#' outside a double-quoted string (a backslash inside a string skips
// the byte after it), then trimmed.
std::string_view cut_comment_and_trim(std::string_view line);

// Splits a lexed line at its first '='; key and value trimmed. False when it has no '='.
bool split_key_value(std::string_view line, std::string_view* key, std::string_view* value);

// A "[[name]]" header (longer than 3 bytes): the trimmed name between the brackets.
bool array_header_name(std::string_view line, std::string_view* name);

// Walks a text line by line (split at line feeds; the last line needs none), counting from 1.
class TomlLines {
 public:
  explicit TomlLines(std::string_view text) : rest_(text) {}
  // The next raw line; false at the end of the text.
  bool next(std::string_view* line);
  int number() const { return number_; }

 private:
  std::string_view rest_;
  bool done_ = false;
  int number_ = 0;
};

// The value forms. Each trims its input first; on failure `out` is unspecified.
// A double-quoted text with the escapes \" \\ \n \r \t; any other escape, or a backslash right
// before the closing quote, fails.
bool parse_string(std::string_view text, std::string& out);
// Exactly true or false.
bool parse_bool(std::string_view text, bool& out);
// A whole signed decimal 64-bit integer (optional sign, digits), without overflow.
bool parse_int(std::string_view text, int64_t& out);
// An unsigned literal up to 0xFFFFFFFF, bare or inside double quotes: 0x/0X hexadecimal, a
// leading 0 octal, else decimal. No sign: "-1" is not 0xFFFFFFFF.
bool parse_hex_u32(std::string_view text, uint32_t& out);

// The text in double quotes with tab, line feed, carriage return, double quote and backslash
// escaped; every other byte as it is.
std::string quote_toml(std::string_view text);

}  // namespace Ostraveil
