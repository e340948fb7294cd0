// launcher/views/launcher_url_open.h
//
// The launcher's one way to hand an address to the desktop: web links from mod manifests and
// folder URLs of the Mods view. Manifests are third-party text, so a link is opened only when it
// is a plain http or https address; anything else (file:, javascript:, a custom protocol
// handler) is shown as text and never reaches the opener.
#pragma once
#include <cstddef>

// True for an address that starts with "http://" or "https://" (letter case of the scheme
// ignored), has something after it, and holds no blank or control character.
bool launcher_link_url_allowed(const char* url);

// Hands url to the desktop's opener (xdg-open, started without a shell). True when it was
// started; otherwise false with the reason in error (a missing xdg-open is an ordinary failure).
bool launcher_open_url(const char* url, char* error, size_t error_size);

// Test seam: a recorder sees every address instead of the opener; its result is the opener's.
void launcher_open_url_set_recorder_for_tests(bool (*recorder)(const char* url));
