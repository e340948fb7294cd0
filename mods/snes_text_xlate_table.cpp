// mods/snes_text_xlate_table.cpp
//
// The table reader. Lines go through the same lexer as package manifests (comment cut outside
// strings, trimming, "[[name]]" headers, "key = value"), and strings use the manifest's escapes;
// numbers differ on purpose: a leading 0 is decimal here, so addresses copied from a debugger
// listing mean what they say. The file is read as bytes, a carriage return being trimmed as white
// space.
#include "mods/snes_text_xlate_table.h"

#include "mods/mod_fs.h"
#include "mods/mod_toml.h"

namespace Ostraveil::xlate {

namespace {

// Which list the current "key = value" line feeds. The parser starts in kTop and each header moves
// it. kIgnored swallows the keys of an unknown section, which would otherwise land in the patch or
// glyph before it.
enum class Section { kTop, kGlyph, kRom, kRam, kVram, kIgnored };

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Gives -1 for anything that is not a hexadecimal digit; both number and byte parsing rely on that
// to reject a value.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void top_level_key(Table& table, std::string_view key, std::string_view value) {
  std::string text;
  if (!parse_string(value, text)) return;  // every top-level key wants a string
  if (key == "default_lang") {
    table.default_language = text;
  } else if (key.substr(0, 9) == "fallback_") {
    // Both spellings fill the same map: fallback_de = "en" and de_fallback = "en" each store de ->
    // en, and a later line replaces an earlier one.
    table.fallbacks[std::string(key.substr(9))] = text;
  } else if (key.size() >= 10 && ends_with(key, "_fallback")) {
    // The suffix is 9 characters long, so the size test of 10 leaves at least one character for
    // the language.
    table.fallbacks[std::string(key.substr(0, key.size() - 9))] = text;
  }
}

void glyph_key(Table& table, std::string_view key, std::string_view value) {
  // back() on an empty vector is undefined, so a key without a glyph entry is dropped.
  if (table.glyphs.empty()) return;
  Glyph& glyph = table.glyphs.back();
  if (key == "char" || key == "utf8") {
    std::string text;
    if (parse_string(value, text)) glyph.key = text;
  } else if (key == "hex" || key == "bytes_hex") {
    Bytes bytes;
    if (parse_hex(value, bytes)) glyph.bytes = bytes;
  }
}

// The steps in order; a value its step cannot read falls through to the later ones.
void patch_key(Patch& patch, std::string_view key, std::string_view value) {
  uint32_t number = 0;
  Bytes bytes;
  if ((key == "address" || key == "addr") && parse_u32(value, number)) {
    patch.address = number;
    return;
  }
  if ((key == "src_hex" || key == "source_hex") && parse_hex(value, bytes)) {
    patch.source = bytes;
    return;
  }
  if (key == "guard_address" && parse_u32(value, number)) {
    patch.guard_address = number;
    return;
  }
  if (key == "guard_hex" && parse_hex(value, bytes)) {
    patch.guard = bytes;
    return;
  }
  // "de_hex" stores bytes for "de". This step has to follow the named keys, or a readable src_hex
  // would be filed as a language called "src".
  if (key.size() >= 5 && ends_with(key, "_hex") && parse_hex(value, bytes)) {
    patch.bytes_by_language[std::string(key.substr(0, key.size() - 4))] = bytes;
    return;
  }
  std::string text;
  // Any other key is taken as a language. The text is kept unencoded, so [[glyph]] sections may
  // come after the patches that need them.
  if (parse_string(value, text)) patch.text_by_language[std::string(key)] = text;
}

}  // namespace

// out is written only on success, so a caller's earlier value survives a failed read.
bool parse_u32(std::string_view text, uint32_t& out) {
  text = trim(text);
  if (text.empty()) return false;
  uint64_t value = 0;
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    if (text.size() == 2) return false;  // "0x" names no number
    for (size_t i = 2; i < text.size(); i++) {
      const int digit = hex_digit(text[i]);
      if (digit < 0) return false;
      value = value * 16 + uint64_t(digit);
      // Testing after every digit keeps value below 2^32 before the next multiplication, so even a
      // very long digit string cannot wrap the 64-bit accumulator.
      if (value > 0xFFFFFFFFu) return false;
    }
    out = uint32_t(value);
    return true;
  }
  size_t i = 0;
  bool negative = false;
  if (text[0] == '+' || text[0] == '-') negative = text[i++] == '-';
  if (i == text.size()) return false;
  for (; i < text.size(); i++) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + uint64_t(text[i] - '0');
    if (value > 0xFFFFFFFFu) return false;
  }
  // Negation is done in unsigned arithmetic, where wrapping is defined: "-1" gives 0xFFFFFFFF.
  out = negative ? uint32_t(0u - uint32_t(value)) : uint32_t(value);
  return true;
}

// Collects the digits first and touches out only once the whole string is valid. "A9-01 ff" gives
// the bytes A9 01 FF; an empty string succeeds with no bytes.
bool parse_hex(std::string_view text, Bytes& out) {
  std::string inner;
  if (!parse_string(text, inner)) return false;
  std::string digits;
  for (const char c : inner) {
    if (is_space(c) || c == '-' || c == ':' || c == '_') continue;
    if (hex_digit(c) < 0) return false;
    digits += c;
  }
  if (digits.size() % 2) return false;
  out.clear();
  for (size_t i = 0; i < digits.size(); i += 2) out.push_back(uint8_t(hex_digit(digits[i]) << 4 | hex_digit(digits[i + 1])));
  return true;
}

// Adds to whatever the table already holds. Each header appends an empty element and the following
// keys go to back() of that list, looked up anew per line because growing a vector may move its
// elements.
bool parse_table_text(std::string_view text, Table& table, std::string& error) {
  Section section = Section::kTop;
  TomlLines lines(text);
  std::string_view raw;
  while (lines.next(&raw)) {
    const std::string_view line = cut_comment_and_trim(raw);
    if (line.empty()) continue;
    std::string_view name;
    if (array_header_name(line, &name)) {
      if (name == "glyph") {
        table.glyphs.emplace_back();
        section = Section::kGlyph;
      } else if (name == "rom_patch") {
        table.rom_patches.emplace_back();
        section = Section::kRom;
      } else if (name == "ram_patch" || name == "entry" || name == "glyph_label") {
        table.ram_patches.emplace_back();
        section = Section::kRam;
      } else if (name == "vram_patch") {
        table.vram_patches.emplace_back();
        section = Section::kVram;
      } else {
        section = name.empty() ? Section::kTop : Section::kIgnored;
      }
      continue;
    }
    std::string_view key, value;
    // Tested before the section is considered, so a line that does not split ends the read even
    // inside an ignored section.
    if (!split_key_value(line, &key, &value)) {
      error = "invalid translation line " + std::to_string(lines.number());
      return false;
    }
    switch (section) {
      case Section::kTop: top_level_key(table, key, value); break;
      case Section::kGlyph: glyph_key(table, key, value); break;
      case Section::kRom: patch_key(table.rom_patches.back(), key, value); break;
      case Section::kRam: patch_key(table.ram_patches.back(), key, value); break;
      case Section::kVram: patch_key(table.vram_patches.back(), key, value); break;
      case Section::kIgnored: break;
    }
  }
  // A glyph's key and bytes arrive on separate lines, so completeness can only be judged at the
  // end. Order is kept, which matters because encode_text takes the first glyph that matches.
  std::vector<Glyph> complete;
  for (Glyph& glyph : table.glyphs) {
    if (!glyph.key.empty() && !glyph.bytes.empty()) complete.push_back(std::move(glyph));
  }
  table.glyphs = std::move(complete);
  return true;
}

bool parse_table(const std::string& path, Table& table, std::string& error) {
  std::vector<uint8_t> bytes;
  if (!read_file(path, bytes, nullptr)) {
    error = "cannot open translation table: " + path;
    return false;
  }
  // The view borrows bytes, which outlives the call; the table keeps its own copies of keys and
  // values.
  return parse_table_text(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), table, error);
}

}  // namespace Ostraveil::xlate
