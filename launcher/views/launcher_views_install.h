// launcher/views/launcher_views_install.h
//
// Puts the frame loop into the launcher's seam, so that the entry point runs the real window.
// The host calls it once at start-up, before it opens the launcher.
#pragma once

void launcher_views_install();
