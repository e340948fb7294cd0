// game/module_v2.cpp
//
// The module record of this build's generated program: id "main", the tables of dispatch_v2, and
// the identity of the ROM and of the generation run (game/rom_identity_v2.h).
#include "game/module_v2.h"

#include <cstring>

#include "engine/cpu_state.h"
#include "engine/program_module.h"
#include "game/rom_identity_v2.h"
#include "host/hex_text.h"

SnesProgramModule g_program_module;

int snes_program_module_register_generated() {
  SnesProgramModule& m = g_program_module;
  m.id = "main";
  m.reserved_text = "";
  m.dispatch = g_dispatch_table;
  m.dispatch_count = g_dispatch_table_count;
  m.guards = g_ram_routine_guards;
  m.guard_count = g_ram_routine_guard_count;
  m.expected_rom_size = kExpectedRomSize;
  // Without an accepted identity the bytes stay zero: no ROM is claimed as the module's source.
  memset(m.expected_rom_sha256, 0, sizeof(m.expected_rom_sha256));
  if (!hex_to_bytes(kRomSha256, m.expected_rom_sha256, sizeof(m.expected_rom_sha256)))
    memset(m.expected_rom_sha256, 0, sizeof(m.expected_rom_sha256));
  m.program_digest = kPlaceholderProgramDigest;
  m.generation_digest = kPlaceholderGenerationDigest;
  cpu_set_default_program(g_dispatch_table, g_dispatch_table_count, g_ram_routine_guards,
                          g_ram_routine_guard_count);
  return snes_program_module_register(&m);
}
