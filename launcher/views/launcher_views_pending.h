// launcher/views/launcher_views_pending.h
//
// The views, dialogs and neighbouring services that later work fills in, under their own names,
// in one place: the game, controller, save and accessory panels, the settings, controller,
// assist and netplay pages, the setup wizard, the built-in file browser, the emoji back
// end and flag sheet, the moderation list, and the gamepad polling and
// binding writes of the bindings layer. Each draws nothing (or answers "nothing there") until
// its module lands; launcher_views_pending.cpp is then trimmed.
#pragma once
#include <cstddef>

struct LauncherModel;
struct LauncherTheme;

// Panels.

// Pages and dialogs.
