// launcher/launcher_i18n.h
//
// The translation hook every visible launcher text passes through, so that a build with other
// languages changes one function instead of every view. This build speaks English only: the
// hook hands its argument back.
#pragma once

// The language of the texts the hook returns: "en".
const char* launcher_i18n_language();

// The text to show for an English text: the same pointer; the empty text for null, never null.
const char* launcher_i18n_text(const char* text);
