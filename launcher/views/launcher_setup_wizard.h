// launcher/views/launcher_setup_wizard.h
//
// The first-run setup wizard of consoles that need more than a game file (a build toolchain, a
// BIOS, every disc of a set, a converted dump) and the progress dialog of its background jobs.
// The model decides what is ready and what a job does; the wizard shows that state and forwards
// the player's clicks. This build's SNES host offers no setup step, so it never opens here.
#pragma once
#include <cstddef>
#include <functional>
#include <string>

struct LauncherModel;
struct LauncherTheme;

void draw_setup_wizard_modal(LauncherModel* model, const LauncherTheme* theme);
void draw_setup_progress_modal(LauncherModel* model, const LauncherTheme* theme);

// The console kind the wizard's texts follow, from the console name.
enum SetupConsoleKind { kSetupPlayStation, kSetupGameBoyAdvance, kSetupSuperNintendo, kSetupOtherConsole };
SetupConsoleKind setup_console_kind(const char* console_name);

// Shortens a status text that does not fit a block of max_height when wrapped: the longest
// prefix, cut at the start of a UTF-8 character, that fits with "…" appended. height measures a
// text at the block's wrap width. False (out = text) when the whole text fits.
bool setup_status_shorten(const char* text, float max_height, const std::function<float(const char*)>& height,
                          std::string* out);
