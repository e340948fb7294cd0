// launcher/launcher_i18n.cpp
//
// English only: nothing to look up.
#include "launcher/launcher_i18n.h"

const char* launcher_i18n_language() { return "en"; }

const char* launcher_i18n_text(const char* text) { return text ? text : ""; }
