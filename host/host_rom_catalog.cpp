// host/host_rom_catalog.cpp
//
// A descriptor that lists no revisions still gets one row for its own dump, so that the launcher
// and the mod runtime can name the accepted ROM. The expected digests count only when both texts
// are complete hexadecimal numbers; anything else is treated as no identity at all rather than as
// a digest no dump can have.
#include "host/host_rom_catalog.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/game_host.h"
#include "host/hex_text.h"
#include "host/launcher.h"
#include "host/rom_identity.h"

SnesRomRevision* g_rom_catalog = nullptr;
int g_rom_catalog_count = 0;
char g_rom_fallback_label[160];
uint8_t g_rom_sha256[32];
uint32_t g_rom_crc32 = 0;
int g_rom_identity_ok = 0;

static const char kDefaultRequirement[] =
    "Headered (.smc) and headerless (.sfc) copies of the right dump both work; renaming a file does not "
    "change which dump it is.";

void HostBuildRomCatalog(const GameHostDescriptor* game) {
  free(g_rom_catalog);
  g_rom_catalog = nullptr;
  g_rom_catalog_count = 0;
  g_rom_fallback_label[0] = 0;
  memset(g_rom_sha256, 0, sizeof(g_rom_sha256));
  g_rom_crc32 = 0;
  g_rom_identity_ok = 0;
  if (!game) return;

  int n = game->rom_catalog && game->rom_catalog_count > 0 ? game->rom_catalog_count : 0;
  g_rom_catalog = static_cast<SnesRomRevision*>(calloc(size_t(n) + 1, sizeof(SnesRomRevision)));
  if (!g_rom_catalog) return;  // the catalog stays empty
  if (n) memcpy(g_rom_catalog, game->rom_catalog, sizeof(SnesRomRevision) * size_t(n));
  g_rom_catalog_count = n;
  const char* sha = game->expected_rom_sha256;
  if (sha && strlen(sha) == 64 && snes_rom_revision_find_sha256(g_rom_catalog, n, sha) < 0) {
    if (game->region && game->region[0])
      snprintf(g_rom_fallback_label, sizeof(g_rom_fallback_label), "%s (%s)", game->display_name, game->region);
    else
      snprintf(g_rom_fallback_label, sizeof(g_rom_fallback_label), "%s", game->display_name);
    g_rom_catalog[n] = {g_rom_fallback_label, sha, nullptr, game->expected_rom_crc32, nullptr};
    g_rom_catalog_count = n + 1;
  }

  const char* crc = game->expected_rom_crc32;
  uint8_t crc_bytes[4];
  if (sha && crc && strlen(sha) == 64 && strlen(crc) == 8 && hex_to_bytes(sha, g_rom_sha256, 32) &&
      hex_to_bytes(crc, crc_bytes, 4)) {
    g_rom_crc32 = uint32_t(crc_bytes[0]) << 24 | uint32_t(crc_bytes[1]) << 16 | uint32_t(crc_bytes[2]) << 8 | crc_bytes[3];
    g_rom_identity_ok = 1;
  } else {
    memset(g_rom_sha256, 0, sizeof(g_rom_sha256));
  }
}

void HostRomIdentityRequest(const GameHostDescriptor* game, RomIdentityRequest* request) {
  request->expected_sha256 = g_rom_identity_ok && game ? game->expected_rom_sha256 : nullptr;
  request->catalog = g_rom_catalog;
  request->catalog_count = g_rom_catalog_count;
  request->game_name = game ? game->display_name : nullptr;
  request->requirement =
      game && game->rom_requirement_text && game->rom_requirement_text[0] ? game->rom_requirement_text : kDefaultRequirement;
}
