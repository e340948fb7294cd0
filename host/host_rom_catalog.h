// host/host_rom_catalog.h
//
// The ROM identity the host checks against, built once from the game descriptor: its revision
// catalog (the descriptor's rows, plus one row for the build's own dump when the catalog does not
// list it), the expected digests as bytes, and the request the ROM resolution takes.
#pragma once
#include <cstdint>

struct GameHostDescriptor;
struct RomIdentityRequest;
struct SnesRomRevision;

extern SnesRomRevision* g_rom_catalog;
extern int g_rom_catalog_count;
extern char g_rom_fallback_label[160];
extern uint8_t g_rom_sha256[32];  // valid only when g_rom_identity_ok
extern uint32_t g_rom_crc32;
extern int g_rom_identity_ok;

// Builds the catalog and decodes the expected digests (both only when the descriptor's texts have
// 64 and 8 hexadecimal digits). A descriptor without an identity gives the empty catalog of its
// own rows and g_rom_identity_ok 0. Replaces what an earlier call built.
void HostBuildRomCatalog(const GameHostDescriptor* game);

// The request for the ROM resolution: the expected SHA-256 only with a valid identity, the
// catalog, the display name and the requirement text (the descriptor's, or a sentence on headered
// and headerless copies).
void HostRomIdentityRequest(const GameHostDescriptor* game, RomIdentityRequest* request);
