// mods/snes_text_xlate.cpp
//
// The translation runtime's one State and its apply pass. A patch is written only where memory
// still holds the untranslated bytes or one of the patch's known translations, so memory the game
// has reused for something else is left alone; a ROM patch without a target for the language
// puts its source bytes back, which is how "off" undoes a translation.
//
// Every range test is made in 64 bits as `length > limit || address > limit - length`: a table
// address near 2^32 (a '-' sign makes one easily) must never wrap around to a small offset and
// write outside the ROM image, work RAM or VRAM.
//
// Texts and chains are rebuilt on every use rather than cached: a pass touches a handful of
// patches, and a cache would need invalidating on every language change.
#include "mods/snes_text_xlate.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <optional>

#include "engine/common_cpu_infra.h"
#include "mods/snes_text_xlate_table.h"
#include "snes/cart.h"
#include "snes/ppu.h"
#include "snes/snes.h"

namespace {

using Ostraveil::xlate::Bytes;
using Ostraveil::xlate::Patch;

constexpr uint64_t kWramBytes = 0x20000;
constexpr uint64_t kVramBytes = 0x10000;
constexpr size_t kChainMax = 8;

class State {
 public:
  std::string table_path;
  std::string language = "off";
  std::string last_error;
  Ostraveil::xlate::Table table;  // default language, fallbacks, glyphs and the three patch lists
  uint8_t active = 0;
  uint8_t rom_dirty = 1;
  uint8_t vram_dirty = 1;
  uint64_t ram_applies = 0, rom_applies = 0, vram_applies = 0;
};

State& state() {
  static State s_state;  // constructed once, also under concurrent first use
  return s_state;
}

bool in_range(uint64_t address, uint64_t length, uint64_t limit) {
  return !(length > limit || address > limit - length);
}

std::vector<std::string> language_chain(const State& s, const std::string& language) {
  std::vector<std::string> chain;
  std::string current = language.empty() ? s.table.default_language : language;
  for (size_t i = 0; i < kChainMax; i++) {
    if (current.empty() || current == "off") break;
    bool seen = false;
    for (const std::string& earlier : chain) seen = seen || earlier == current;
    if (seen) break;
    chain.push_back(current);
    auto next = s.table.fallbacks.find(current);
    if (next == s.table.fallbacks.end()) break;
    current = next->second;
  }
  return chain;
}

bool encode_text(const State& s, const std::string& text, Bytes& out, std::string& error) {
  out.clear();
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    size_t length = 1;
    if ((lead & 0xE0) == 0xC0) length = 2;
    else if ((lead & 0xF0) == 0xE0) length = 3;
    else if ((lead & 0xF8) == 0xF0) length = 4;
    if (i + length > text.size()) length = 1;
    const std::string character = text.substr(i, length);
    i += length;
    bool found = false;
    for (const auto& glyph : s.table.glyphs) {
      if (glyph.key == character) {
        out.insert(out.end(), glyph.bytes.begin(), glyph.bytes.end());
        found = true;
        break;
      }
    }
    if (found) continue;
    if (length == 1 && lead < 0x80) {
      out.push_back(lead);
      continue;
    }
    error = "missing glyph mapping for '" + character + "'";
    return false;
  }
  return true;
}

std::optional<Bytes> patch_native_target(State& s, const Patch& patch, const std::string& language) {
  if (language.empty() || language == "off") return std::nullopt;
  Bytes scratch;
  for (const std::string& step : language_chain(s, language)) {
    auto bytes = patch.bytes_by_language.find(step);
    if (bytes != patch.bytes_by_language.end()) return bytes->second;
    auto text = patch.text_by_language.find(step);
    if (text == patch.text_by_language.end()) continue;
    std::string error;
    if (encode_text(s, text->second, scratch, error)) return scratch;
    s.last_error = error;  // and on to the fallback
  }
  return std::nullopt;
}

bool same(const Bytes& bytes, const uint8_t* memory, size_t length) {
  return bytes.size() == length && std::memcmp(bytes.data(), memory, length) == 0;
}

bool patch_matches_any_target(const State& s, const Patch& patch, const uint8_t* memory, size_t length) {
  if (same(patch.source, memory, length)) return true;
  for (const auto& entry : patch.bytes_by_language) {
    if (same(entry.second, memory, length)) return true;
  }
  Bytes encoded;
  std::string error;
  for (const auto& entry : patch.text_by_language) {
    if (encode_text(s, entry.second, encoded, error) && same(encoded, memory, length)) return true;
  }
  return false;
}

uint8_t vram_byte(const Ppu* ppu, uint32_t address) {
  const uint16_t word = ppu->vram[(address >> 1) & 0x7FFF];
  return (address & 1) ? uint8_t(word >> 8) : uint8_t(word);
}

void set_vram_byte(Ppu* ppu, uint32_t address, uint8_t value) {
  uint16_t& word = ppu->vram[(address >> 1) & 0x7FFF];
  word = (address & 1) ? uint16_t((word & 0x00FF) | value << 8) : uint16_t((word & 0xFF00) | value);
}

void apply_rom(State& s, const std::string& language) {
  for (const Patch& patch : s.table.rom_patches) {
    if (!g_snes) return;  // stays dirty: the machine may come later
    const Cart* cart = g_snes->cart;
    if (!cart || !cart->rom) continue;
    if (patch.source.empty() || !in_range(patch.address, patch.source.size(), cart->rom_size)) continue;
    const Bytes bytes = patch_native_target(s, patch, language).value_or(patch.source);
    if (bytes.size() != patch.source.size()) continue;
    uint8_t* at = cart->rom + patch.address;
    if (patch_matches_any_target(s, patch, at, bytes.size()) && !same(bytes, at, bytes.size())) {
      std::memcpy(at, bytes.data(), bytes.size());
      s.rom_applies++;
    }
  }
  s.rom_dirty = 0;
}

void apply_ram(State& s, const std::string& language) {
  for (const Patch& patch : s.table.ram_patches) {
    if (!g_snes || !g_snes->wram || patch.source.empty()) continue;
    const uint64_t offset =
        patch.address >= 0x7E0000 && patch.address <= 0x7FFFFF ? patch.address - 0x7E0000u : patch.address;
    if (!in_range(offset, patch.source.size(), kWramBytes)) continue;
    const std::optional<Bytes> bytes = patch_native_target(s, patch, language);
    if (!bytes || bytes->size() != patch.source.size()) continue;
    uint8_t* at = g_snes->wram + offset;
    if (patch_matches_any_target(s, patch, at, bytes->size()) && !same(*bytes, at, bytes->size())) {
      std::memcpy(at, bytes->data(), bytes->size());
      s.ram_applies++;
    }
  }
}

void apply_vram(State& s, const std::string& language) {
  for (const Patch& patch : s.table.vram_patches) {
    if (!g_ppu) return;  // stays dirty
    if (patch.source.empty() || !in_range(patch.address, patch.source.size(), kVramBytes)) continue;
    const std::optional<Bytes> bytes = patch_native_target(s, patch, language);
    if (!bytes || bytes->size() != patch.source.size()) continue;
    Bytes current(bytes->size());
    for (size_t i = 0; i < current.size(); i++) current[i] = vram_byte(g_ppu, uint32_t(patch.address + i));
    bool writable;
    if (patch.guard.empty()) {
      writable = patch_matches_any_target(s, patch, current.data(), current.size());
    } else {
      writable = in_range(patch.guard_address, patch.guard.size(), kVramBytes);
      for (size_t i = 0; writable && i < patch.guard.size(); i++) {
        writable = vram_byte(g_ppu, uint32_t(patch.guard_address + i)) == patch.guard[i];
      }
    }
    if (!writable || current == *bytes) continue;
    for (size_t i = 0; i < bytes->size(); i++) set_vram_byte(g_ppu, uint32_t(patch.address + i), (*bytes)[i]);
    s.vram_applies++;
  }
  s.vram_dirty = 0;
}

// JSON string content: the escapes JSON requires, \u00XX for the other control bytes, and
// U+FFFD for every byte sequence that is not UTF-8, so that a path from anywhere keeps the
// report valid.
std::string json_escape(const std::string& text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      i++;
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default:
          if (c < 0x20) {
            char code[8];
            snprintf(code, sizeof code, "\\u%04x", c);
            out += code;
          } else {
            out += char(c);
          }
      }
      continue;
    }
    size_t length = 0;
    uint32_t low = 0x80, high = 0xBF;  // the allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      if (c == 0xE0) low = 0xA0;  // no overlong forms
      if (c == 0xED) high = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    }
    size_t good = length ? 1 : 0;
    while (good && good < length && i + good < text.size()) {
      const unsigned char next = static_cast<unsigned char>(text[i + good]);
      const bool fits = good == 1 ? next >= low && next <= high : next >= 0x80 && next <= 0xBF;
      if (!fits) break;
      good++;
    }
    if (length && good == length) {
      out.append(text, i, length);
      i += length;
    } else {
      out += "\\ufffd";
      i += good ? good : 1;  // the lead and the continuation bytes that fitted: one sequence
    }
  }
  return out;
}

}  // namespace

int snes_text_xlate_init_c(const char* table_path, const char* language) {
  State& s = state();
  s = State();
  if (!table_path || !*table_path) {
    s.last_error = "missing translation table path";
    return 0;
  }
  s.table_path = table_path;
  s.language = language && *language ? language : "off";
  std::string error;
  if (!Ostraveil::xlate::parse_table(s.table_path, s.table, error)) {
    s.last_error = error;
    return 0;
  }
  s.active = 1;
  s.vram_dirty = 1;
  return 1;
}

void snes_text_xlate_shutdown_c() { state() = State(); }

void snes_text_xlate_set_language_c(const char* language) {
  State& s = state();
  s.language = language && *language ? language : "off";
  s.rom_dirty = 1;
  s.vram_dirty = 1;
}

void snes_text_xlate_identity_c(char* buffer, int32_t size) {
  if (!buffer || size <= 0) return;
  const State& s = state();
  const std::string& text = s.active && !s.language.empty() ? s.language : std::string("off");
  const size_t length = std::min<size_t>(text.size(), size_t(size) - 1);
  std::memcpy(buffer, text.data(), length);
  buffer[length] = 0;
}

const char* snes_text_xlate_last_error_c() { return state().last_error.c_str(); }

void snes_text_xlate_on_vram_write_c() {
  State& s = state();
  if (s.active) s.vram_dirty = 1;
}

void snes_text_xlate_on_frame_c() {
  State& s = state();
  if (!s.active) return;
  const std::string language = s.language.empty() ? s.table.default_language : s.language;
  if (s.rom_dirty) apply_rom(s, language);
  apply_ram(s, language);
  if (s.vram_dirty) apply_vram(s, language);
}

int32_t snes_text_xlate_debug_json_c(const char* command, char* buffer, int32_t size) {
  if (!buffer || size < 1) return 0;
  const std::string verb = command ? command : "stats";
  if (verb != "stats") {
    return int32_t(snprintf(buffer, size_t(size), "{\"ok\":false,\"error\":\"unsupported xlate command\"}"));
  }
  const State& s = state();
  const std::vector<std::string> chain = language_chain(s, s.language);
  const std::string effective =
      !chain.empty() ? chain.back() : (s.language.empty() ? s.table.default_language : s.language);
  return int32_t(snprintf(
      buffer, size_t(size),
      "{\"ok\":true,\"language\":\"%s\",\"effective_language\":\"%s\",\"table\":\"%s\",\"rom_patches\":%zu,"
      "\"ram_patches\":%zu,\"vram_patches\":%zu,\"glyphs\":%zu,\"language_fallbacks\":%zu,"
      "\"rom_applies\":%" PRIu64 ",\"ram_applies\":%" PRIu64 ",\"vram_applies\":%" PRIu64 "}",
      json_escape(s.language).c_str(), json_escape(effective).c_str(), json_escape(s.table_path).c_str(),
      s.table.rom_patches.size(), s.table.ram_patches.size(), s.table.vram_patches.size(), s.table.glyphs.size(),
      s.table.fallbacks.size(), s.rom_applies, s.ram_applies, s.vram_applies));
}
