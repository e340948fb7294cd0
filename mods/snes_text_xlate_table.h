// mods/snes_text_xlate_table.h
//
// Translation tables: a text file in the mod runtime's TOML dialect that says which game bytes
// stand for each character, which language falls back to which, and where in ROM, work RAM or
// VRAM the game keeps each text with its untranslated bytes and the replacement per language.
// The reader is lenient: sections and keys it does not know and values it cannot read are passed
// over; only a file that cannot be opened and a line without '=' end a read.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace Ostraveil::xlate {

using Bytes = std::vector<uint8_t>;

struct Glyph {
  std::string key;  // normally one UTF-8 character
  Bytes bytes;
};

struct Patch {
  uint32_t address = 0;  // ROM offset, work-RAM address or VRAM byte address
  Bytes source;          // the untranslated bytes; a patch without them is never applied
  std::map<std::string, Bytes> bytes_by_language;
  std::map<std::string, std::string> text_by_language;
  uint32_t guard_address = 0;  // VRAM byte address (VRAM patches only)
  Bytes guard;                 // empty: no guard
};

struct Table {
  std::string default_language = "en";
  std::map<std::string, std::string> fallbacks;  // language -> fallback language
  std::vector<Glyph> glyphs;
  std::vector<Patch> rom_patches, ram_patches, vram_patches;
};

// Reads the file at path into table (which the caller has just reset). Failures: "cannot open
// translation table: " + path, "invalid translation line " + number; what was read before stays.
bool parse_table(const std::string& path, Table& table, std::string& error);
// The same for a table's text already in memory (the path only names it in messages).
bool parse_table_text(std::string_view text, Table& table, std::string& error);

// Value forms. A number: "0x"/"0X" and hexadecimal digits, else decimal with an optional sign (a
// minus wraps modulo 2^32); whole, within 32 bits. Hex bytes: a quoted string of hexadecimal
// digit pairs, white space and the separators '-', ':' and '_' ignored.
bool parse_u32(std::string_view text, uint32_t& out);
bool parse_hex(std::string_view text, Bytes& out);

}  // namespace Ostraveil::xlate
