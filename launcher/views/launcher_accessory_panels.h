// launcher/views/launcher_accessory_panels.h
//
// Panels for other consoles' accessories: the online player name (Nintendo DS), the N64
// Transfer Pak with its Game Boy cartridge and battery save (one card per port with the pak
// plugged in) and the Game Boy Advance solar sensor's light source. The Transfer Pak card and
// the pak-kind combo are also drawn by the controller panel.
#pragma once

struct LauncherModel;
struct LauncherTheme;

bool avail_identity(const LauncherModel* model);
void panel_identity_draw(LauncherModel* model, const LauncherTheme* theme);
bool avail_tpak(const LauncherModel* model);
void panel_tpak_draw(LauncherModel* model, const LauncherTheme* theme);
void draw_pak_card(LauncherModel* model, const LauncherTheme* theme, int port, float width);
void pak_kind_picker(LauncherModel* model, int port, float width);
void pak_body_transfer(LauncherModel* model, const LauncherTheme* theme, int port);
bool avail_solar(const LauncherModel* model);
void panel_solar_draw(LauncherModel* model, const LauncherTheme* theme);

struct PakKind {
  int kind;
  const char* label;
  void (*body)(LauncherModel* model, const LauncherTheme* theme, int port);
};
extern const PakKind kPakKinds[2];
