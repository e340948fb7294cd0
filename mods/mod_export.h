// mods/mod_export.h
//
// The canonical byte form of an installed package version and its identity. Peers of a netplay
// match compare package digests, so the archive written here depends only on the files' relative
// names and contents: stored entries, zero times and attributes, names in path order, no
// directory entries. The blob functions are what a transfer service calls to send a package and
// to install one that arrived.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "mods/mod_model.h"

namespace Ostraveil {

void put16(std::vector<uint8_t>& bytes, uint16_t value);
void put32(std::vector<uint8_t>& bytes, uint32_t value);
// 64 lower-case hexadecimal digits, high nibble first.
std::string hex32(const uint8_t (&digest)[32]);

// Appends the stored archive of every regular file below directory (links are never followed nor
// packed). On failure the reason goes to *error when given.
bool zip_store_tree(const Path& directory, std::vector<uint8_t>& bytes, std::string* error);

// The package digest of id@version, remembered in digest_memo; a failure is remembered too (as
// the empty text) until the entry is forgotten or the runtime initialised again.
bool package_digest(Runtime& runtime, const std::string& id, const std::string& version, std::string& digest);

// Drops what the digest and claim memos remember of id@version; every install, replacement or
// removal of that version calls it so that no verdict outlives the contents it was made from.
void forget_package_memos(Runtime& runtime, const std::string& id, const std::string& version);

// A flat function's text output: copied cut to size - 1 bytes, only into a buffer that is there
// and has room for the NUL at least.
void copy_out(char* buffer, uint32_t size, const std::string& text);

// Test seam: the archive size limit (0 puts the standard 268,435,456 bytes back).
void zip_store_set_limit_for_tests(uint64_t limit);

}  // namespace Ostraveil

// 1 when the digest of id@version (null or empty version: the selected one) is known and, with a
// buffer, fits it with its NUL (65 bytes).
int snes_mod_runtime_package_digest_c(const char* id, const char* version, char* digest, uint32_t digest_size);
// Packs an installed version into a new heap blob (free it with snes_mod_runtime_free_blob_c).
int snes_mod_runtime_export_package_c(const char* id, const char* version, uint8_t** blob, uint32_t* blob_size,
                                      char* digest, uint32_t digest_size, char* error, uint32_t error_size);
void snes_mod_runtime_free_blob_c(void* blob);
// Installs a received archive whose SHA-256 equals expected_digest (any letter case), replacing an
// installed copy of that version, and selects it.
int snes_mod_runtime_install_blob_c(const uint8_t* blob, uint32_t blob_size, const char* expected_digest,
                                    char* id, uint32_t id_size, char* version, uint32_t version_size,
                                    char* error, uint32_t error_size);
