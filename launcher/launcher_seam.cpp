// launcher/launcher_seam.cpp
//
// The initial table names the launcher-core modules: the picker self-test, the boot timing, the
// window and the theme. The bindings and the frame loop sit in the layers above and register
// their slots when the program starts.
#include "launcher/launcher_seam.h"

#include "launcher/launcher_boot_timing.h"
#include "launcher/launcher_file_pickers.h"
#include "launcher/launcher_platform_sdl2.h"
#include "launcher/launcher_theme.h"

static const LauncherSeam kInitialSeam = {
    launcher_file_picker_selftest,
    launcher_boot_timing_mark,
    launcher_platform_open,
    launcher_platform_set_icon,
    launcher_platform_close,
    launcher_platform_set_quit_sdl,
    nullptr,  // binds_load
    launcher_theme_by_name,
    nullptr,  // backend_run
    nullptr,  // binds_set_zapper
};

static LauncherSeam s_seam = kInitialSeam;

const LauncherSeam* launcher_seam() { return &s_seam; }

void launcher_seam_install(const LauncherSeam* seam) { s_seam = seam ? *seam : kInitialSeam; }
