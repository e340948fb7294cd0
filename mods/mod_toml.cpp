// mods/mod_toml.cpp
//
// The dialect's lexer and value parsers. They keep no state and allocate only the strings they
// return, so a hostile manifest costs at most its own size.
#include "mods/mod_toml.h"

namespace Ostraveil {

// Compares bytes directly, so the result does not depend on the locale and bytes above 0x7F do not
// count as blanks.
static bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Returns a view into the caller's text, which must outlive it. For blank input the two indexes
// meet and the view is empty.
std::string_view trim(std::string_view text) {
  size_t begin = 0, end = text.size();
  while (begin < end && is_space(text[begin])) begin++;
  while (end > begin && is_space(text[end - 1])) end--;
  return text.substr(begin, end - begin);
}

// Quotes toggle the string state, so path = "a#b" # note becomes path = "a#b". If a quote is left
// open, a later '#' counts as text and the rest of the line is kept.
std::string_view cut_comment_and_trim(std::string_view line) {
  bool in_string = false;
  for (size_t i = 0; i < line.size(); i++) {
    const char c = line[i];
    if (in_string && c == '\\') {
      i++;  // the escaped byte cannot end the string
    } else if (c == '"') {
      in_string = !in_string;
    } else if (c == '#' && !in_string) {
      return trim(line.substr(0, i));
    }
  }
  return trim(line);
}

// Later equals signs stay in the value: path = "a=b" splits into path and "a=b". An empty key is
// accepted, and without a '=' the outputs are left untouched.
bool split_key_value(std::string_view line, std::string_view* key, std::string_view* value) {
  const size_t eq = line.find('=');
  if (eq == std::string_view::npos) return false;
  *key = trim(line.substr(0, eq));
  *value = trim(line.substr(eq + 1));
  return true;
}

bool array_header_name(std::string_view line, std::string_view* name) {
  // The length test must come first, because size() - 2 would wrap on a shorter line and substr
  // would throw.
  if (line.size() <= 3 || line.substr(0, 2) != "[[" || line.substr(line.size() - 2) != "]]") {
    return false;
  }
  *name = line.size() >= 4 ? trim(line.substr(2, line.size() - 4)) : std::string_view();
  return true;
}

// The text "a\n\nb\n" gives "a", an empty line and "b", then false. The number goes up just for
// returned lines, so number() names the line last handed out.
bool TomlLines::next(std::string_view* line) {
  if (done_) return false;
  const size_t lf = rest_.find('\n');
  if (lf == std::string_view::npos) {
    done_ = true;
    if (rest_.empty()) return false;  // the text ended with its last line feed
    *line = rest_;
  } else {
    *line = rest_.substr(0, lf);
    rest_ = rest_.substr(lf + 1);
  }
  number_++;
  return true;
}

bool parse_string(std::string_view text, std::string& out) {
  text = trim(text);
  // Without the length test a lone quote would pass as both the opening and the closing one.
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') return false;
  const std::string_view inner = text.substr(1, text.size() - 2);
  out.clear();
  out.reserve(inner.size());
  for (size_t i = 0; i < inner.size(); i++) {
    const char c = inner[i];
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i == inner.size()) return false;  // a backslash right before the closing quote
    switch (inner[i]) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      default: return false;
    }
  }
  return true;
}

bool parse_bool(std::string_view text, bool& out) {
  text = trim(text);
  if (text == "true") {
    out = true;
    return true;
  }
  if (text == "false") {
    out = false;
    return true;
  }
  return false;
}

bool parse_int(std::string_view text, int64_t& out) {
  text = trim(text);
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Empty input and a sign without digits both end here.
  if (i == text.size()) return false;
  // Accumulate the magnitude as unsigned so that INT64_MIN is reachable without overflow.
  const uint64_t limit = negative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX);
  uint64_t magnitude = 0;
  for (; i < text.size(); i++) {
    const char c = text[i];
    if (c < '0' || c > '9') return false;
    const uint64_t digit = uint64_t(c - '0');
    // Tests before multiplying, so magnitude cannot pass the limit. With 922337203685477580 so far
    // and no minus sign, a next digit 7 just reaches INT64_MAX, while 8 lowers the right side by
    // one and fails.
    if (magnitude > (limit - digit) / 10) return false;
    magnitude = magnitude * 10 + digit;
  }
  // Unsigned subtraction wraps, so a magnitude of 2^63 turns into INT64_MIN.
  out = negative ? int64_t(0 - magnitude) : int64_t(magnitude);
  return true;
}

// The prefix picks the base: "10" is ten, "010" is eight and "0x10" is sixteen.
bool parse_hex_u32(std::string_view text, uint32_t& out) {
  text = trim(text);
  // Declared out here because text may become a view into it and is read until the end.
  std::string quoted;
  if (!text.empty() && text.front() == '"') {
    if (!parse_string(text, quoted)) return false;
    text = trim(quoted);
  }
  if (text.empty()) return false;
  unsigned base = 10;
  size_t i = 0;
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    i = 2;
    if (i == text.size()) return false;  // "0x" names no number
  } else if (text[0] == '0') {
    base = 8;  // "0" itself is an octal zero
  }
  uint64_t value = 0;
  for (; i < text.size(); i++) {
    const char c = text[i];
    unsigned digit;
    if (c >= '0' && c <= '9') {
      digit = unsigned(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      digit = unsigned(c - 'a' + 10);
    } else if (c >= 'A' && c <= 'F') {
      digit = unsigned(c - 'A' + 10);
    } else {
      return false;  // signs, blanks, quotes and stray letters alike
    }
    // Rejects 8 and 9 in an octal literal, so "08" fails, and letters outside hexadecimal.
    if (digit >= base) return false;
    value = value * base + digit;
    // Checking after every digit also keeps the 64-bit accumulator far from overflow.
    if (value > 0xFFFFFFFFu) return false;
  }
  out = uint32_t(value);
  return true;
}

// The inverse of parse_string: the five escapes written here are the five it accepts, so text
// survives a write and a read unchanged.
std::string quote_toml(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (const char c : text) {
    switch (c) {
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default: out += c; break;
    }
  }
  out += '"';
  return out;
}

}  // namespace Ostraveil
