// game/module_v2.cpp
//
// The module record of this build's generated program: id "main", the tables of dispatch_v2, and
// the identity of the ROM and of the generation run (game/rom_identity_v2.h).
#include "game/module_v2.h"

#include "engine/cpu_state.h"
#include "engine/program_module.h"
#include "game/rom_identity_v2.h"

SnesProgramModule g_program_module;

static uint8_t hex_digit(char c) {
  if (c >= '0' && c <= '9') return static_cast<uint8_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<uint8_t>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<uint8_t>(c - 'A' + 10);
  return 0;
}

int snes_program_module_register_generated() {
  SnesProgramModule& m = g_program_module;
  m.id = "main";
  m.reserved_text = "";
  m.dispatch = g_dispatch_table;
  m.dispatch_count = g_dispatch_table_count;
  m.guards = g_ram_routine_guards;
  m.guard_count = g_ram_routine_guard_count;
  m.expected_rom_size = kExpectedRomSize;
  for (int i = 0; i < 32; i++) {
    m.expected_rom_sha256[i] = static_cast<uint8_t>((hex_digit(kPlaceholderRomSha256[2 * i]) << 4) |
                                                    hex_digit(kPlaceholderRomSha256[2 * i + 1]));
  }
  m.program_digest = kPlaceholderProgramDigest;
  m.generation_digest = kPlaceholderGenerationDigest;
  cpu_set_default_program(g_dispatch_table, g_dispatch_table_count, g_ram_routine_guards,
                          g_ram_routine_guard_count);
  return snes_program_module_register(&m);
}
