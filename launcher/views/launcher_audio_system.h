// launcher/views/launcher_audio_system.h
//
// The audio and system panels of the settings page: sample rate, volume, output device, the
// high-quality sound option, MSU-1 music and language; and the BIOS row of consoles that boot one.
#pragma once

struct LauncherModel;
struct LauncherTheme;

void panel_audio_draw(LauncherModel* model, const LauncherTheme* theme);
void panel_system_draw(LauncherModel* model, const LauncherTheme* theme);
bool avail_system(const LauncherModel* model);
void draw_audio_controls(LauncherModel* model, const LauncherTheme& theme);
void draw_system_controls(LauncherModel* model, const LauncherTheme& theme);
