// runtime/pending_features.h
//
// Features the desktop host and the save-state browser already call but that are not built yet:
// the rewind filmstrip, the widescreen presentation copy, the netplay layer's menu queries and
// the mod runtime's start-up entries. Each is declared here under its final name with the
// contract the host relies on; runtime/pending_features.cpp holds a stand-in body that does the
// least harmful thing. When a feature lands, its declaration moves to the feature's own header and its stand-in is deleted
// from pending_features.cpp (a leftover stand-in shows up at once as a duplicate definition).
#pragma once
#include <cstdint>

struct SnesRomRevision;

// ---- Widescreen presentation ----
// Copies height rows of width pixels (source rows packed) into dst, pitch bytes a row.
// Stand-in: the copy, without the developer frame capture.
void RtlWidescreenPresent(uint32_t* dst, int pitch, const uint32_t* src, int width, int height);

// ---- Rewind filmstrip ----
// The host's settings; depth and interval only when above 0. Stand-in: nothing.
void snes_rewind_set_defaults(int enabled, int depth, int interval);
void snes_rewind_configure();
void snes_rewind_shutdown();
// Opens the filmstrip (needs two snapshots). Stand-in: never opens.
bool snes_rewind_open();
bool snes_rewind_is_open();
void snes_rewind_note_frame();
void snes_rewind_note_framebuffer(const uint32_t* pixels, int width, int height);
// The filmstrip (512 x 176) while open. Stand-in: nothing to show.
bool snes_rewind_overlay_image(const uint32_t** pixels, int* width, int* height);
// +1 towards newer snapshots, -1 towards older ones; only while the filmstrip is open.
void snes_rewind_step(int direction);
// Closes the filmstrip and loads the selected snapshot.
void snes_rewind_commit();
// Closes the filmstrip without loading.
void snes_rewind_close();

// ---- Netplay layer: what the save-state browser asks ----
// Stand-ins answer as a runtime without netplay: never active, never the host, every shared
// menu operation refused, announcements dropped.
bool snes_netplay_active();
bool snes_netplay_is_host();
bool snes_netplay_menu_ready();
bool snes_netplay_menu_open();
bool snes_netplay_menu_paused();
bool snes_netplay_menu_close();
void snes_netplay_menu_cursor(int slot);
bool snes_netplay_menu_save(int slot);
bool snes_netplay_menu_load(int slot);

// ---- Mod runtime start-up ----
// The host's ROM revision catalog for the package checks. Stand-in: nothing.
void snes_mod_runtime_set_rom_catalog_c(const SnesRomRevision* rows, int count);
// 1 when the catalog under root was read. Stand-in: 0, with the reason in the last error.
int snes_mod_runtime_initialize_c(const char* root, const char* slug, const char* rom_sha256);
// Commits the selected packages for the ROM; 1 on success. Stand-in: 1 (nothing selected).
int snes_mod_runtime_commit_c(const char* rom_path);
void snes_mod_runtime_activate_plugins_c();
const char* snes_mod_runtime_last_error_c();
