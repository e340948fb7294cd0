// launcher/launcher_accessories.h
//
// The save row and the accessory panels: PlayStation memory cards (two slots, block usage, a
// blank card image), the multitap, the DS stylus, the N64 Transfer Pak ports, the GBA solar
// sensor, the NES Zapper options, importing and clearing the game's save file, and a sibling
// title's password slot. With this build's SNES host only save import and clear can apply, and
// only when the host names a save file; the rest serve sibling hosts.
//
// Every file written here goes through the publish helper, so a failed step leaves the old file
// whole; save import and clear stop at the first failed step and say so in status_error_text.
#pragma once
#include <cstdint>

struct LauncherModel;

constexpr int kMemcardBytes = 131072;
constexpr int kPasswordRecordBytes = 22;

uint16_t launcher_model_memcard_blocks_used(const LauncherModel* model, int card);
// Reads one card's block usage and format through the model's inspection hook; leaves the
// card's fields as they are when there is no hook, no path or the inspection fails.
void launcher_model_inspect_memcard(LauncherModel* model, int card);
void launcher_model_set_memcard_path(LauncherModel* model, int card, const char* path);
void launcher_model_toggle_memcard(LauncherModel* model, int card);
void launcher_model_new_memcard(LauncherModel* model, int card, const char* path);
// Writes a blank, formatted memory-card image; 0 on success, -1 on any failure.
int vexlinui_memcard_format_file(const char* path);

int launcher_model_multitap_available(const LauncherModel* model);
int launcher_model_multitap_enabled(const LauncherModel* model);
void launcher_model_toggle_multitap(LauncherModel* model);
int launcher_model_multitap_analog_available(const LauncherModel* model);
int launcher_model_multitap_analog_enabled(const LauncherModel* model);
void launcher_model_toggle_multitap_analog(LauncherModel* model);

int launcher_model_virtual_stylus_available(const LauncherModel* model);
int launcher_model_virtual_stylus_enabled(const LauncherModel* model);
void launcher_model_toggle_virtual_stylus(LauncherModel* model);

int launcher_model_pak_ports(const LauncherModel* model);
void launcher_model_set_tpak_rom(LauncherModel* model, int port, const char* path);
void launcher_model_set_tpak_save(LauncherModel* model, int port, const char* path);
void launcher_model_clear_tpak(LauncherModel* model, int port);
int launcher_model_tpak_enabled(const LauncherModel* model, int port);
void launcher_model_toggle_tpak(LauncherModel* model, int port);

void launcher_model_set_solar_zip(LauncherModel* model, const char* text);
void launcher_model_set_solar_country(LauncherModel* model, const char* text);
void launcher_model_set_solar_source(LauncherModel* model, int v);
void launcher_model_set_solar_manual_step(LauncherModel* model, int v);
void launcher_model_set_solar_full_sun(LauncherModel* model, int v);

void launcher_model_toggle_zapper_mouse(LauncherModel* model);
void launcher_model_toggle_zapper_crosshair(LauncherModel* model);

// The save file: import copies the chosen file over it (after backing it up to "<save>.bak");
// clear backs it up and removes it.
void launcher_model_import_sram(LauncherModel* model, const char* path);
void launcher_model_clear_sram(LauncherModel* model);

void launcher_model_password_reload(LauncherModel* model);
void launcher_model_password_commit(LauncherModel* model, const char* text);
