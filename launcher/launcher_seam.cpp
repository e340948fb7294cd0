// launcher/launcher_seam.cpp
//
// The initial table names the launcher-core modules that exist; none of the window, picker or
// boot-timing modules is built yet, so every slot starts empty.
#include "launcher/launcher_seam.h"

static const LauncherSeam kInitialSeam = {};

static LauncherSeam s_seam = kInitialSeam;

const LauncherSeam* launcher_seam() { return &s_seam; }

void launcher_seam_install(const LauncherSeam* seam) { s_seam = seam ? *seam : kInitialSeam; }
