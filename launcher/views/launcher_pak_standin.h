// launcher/views/launcher_pak_standin.h
//
// The controller-pak pieces that the accessory panels provide (the kind combo, the pak card and
// the Transfer Pak's body), as the controller views call them. Until the accessory panels'
// module is linked in, weak stand-ins answer: the combo lists the two kinds, the card and body
// draw nothing. Kind 1 (the Transfer Pak) is the one kind with a body.
#pragma once

struct LauncherModel;
struct LauncherTheme;

void pak_kind_picker(LauncherModel* model, int port, float width);
void draw_pak_card(LauncherModel* model, const LauncherTheme* theme, int port, float width);
void pak_body_transfer(LauncherModel* model, const LauncherTheme* theme, int port);
