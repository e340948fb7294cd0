// mods/mod_netplay.h
//
// What a netplay service asks of the mod catalog: every peer must simulate the same game, so the
// simulation-affecting features and their option values form one canonical text that peers
// compare and a guest can adopt (usually inside a temporary selection undone after the match).
// Features that only change the presentation may differ between peers when the service's
// allow-list names their package (and, with a digest, its exact contents).
//
// Set text: one line per simulation feature, "id@version/feature" then " option=value" for each
// of the feature's options in byte order of the option id. Bytes up to 0x20, 0x7F and '%' in a
// value are written as %XX, so a value with a blank or a line feed stays one token on one line.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "mods/mod_model.h"

struct SnesModRuntimeRow {
  char package_id[96];
  char version[32];
  char name[64];
  char features[192];
};

void snes_mod_runtime_set_cosmetic_allow_c(const char* allow);
size_t snes_mod_runtime_get_cosmetic_allow_c(char* buffer, uint32_t size);
int snes_mod_runtime_effective_set_c(char* buffer, uint32_t size);
// 0 equal, 1 a package missing, 2 a version missing, 3 anything else, 4 the local set too large.
uint32_t snes_mod_runtime_check_set_c(const char* host, char* message, uint32_t size);
uint32_t snes_mod_runtime_adopt_set_c(const char* host, char* message, uint32_t size);
int snes_mod_runtime_begin_temporary_c();
void snes_mod_runtime_end_temporary_c();
int snes_mod_runtime_plan_rows_c(SnesModRuntimeRow* rows, int capacity);
int snes_mod_runtime_installed_rows_c(SnesModRuntimeRow* rows, int capacity);
int snes_mod_runtime_have_package_c(const char* id, const char* version, char* name, uint32_t size);
int snes_mod_runtime_package_root_c(const char* id, const char* version, char* buffer, uint32_t size);
int snes_mod_runtime_missing_files_c(const char* id, char* buffer, uint32_t size);
uint32_t snes_mod_runtime_unapproved_cosmetics_c(char* buffer, uint32_t size);
uint32_t snes_mod_runtime_exempted_packages_c(char* buffer, uint32_t size);

namespace Ostraveil {

// Whether a feature's presentation-only claim holds: its plugins are registered as presentation
// plugins and its package folder holds nothing but folders and manifest.toml files.
bool claim_admissible(Runtime& runtime, const Package& package, const Feature& feature);
// Whether the allow-list admits the package version.
bool cosmetic_allowed(Runtime& runtime, const Package& package);

// The set text's value form and its inverse; a '%' not followed by two hexadecimal digits is
// taken as it is.
std::string escape_set_value(const std::string& value);
std::string unescape_set_value(const std::string& text);

// Test seam: the next comparison of a host set throws, as a failing allocation would.
void netplay_throw_once_for_tests();

}  // namespace Ostraveil
