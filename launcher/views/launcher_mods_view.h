// launcher/views/launcher_mods_view.h
//
// The Mods view (launcher view 4): its frame (the ROM patch box, the packages that could not be
// loaded, the switch between the Features and Installed packages pages) and the Installed
// packages page; and what the Mods view's pages share: the provider's error text, the link and
// author-line drawing, and the folder URL for "Open folder". Every read and change goes through
// the host's mod provider table; nothing here touches mod files.
#pragma once
#include <string>
#include <vector>

#include "launcher/launcher_ng_capi.h"
#include "launcher/launcher_theme.h"

struct LauncherModel;
struct LauncherTheme;

// The frame of view 4.
void draw_mods_page(LauncherModel* model, const LauncherTheme* theme);
// Test seam: the model the view drew last (null before the first frame); window tests read the
// view's message through it from inside a provider call.
LauncherModel* mods_view_model_for_tests();
void draw_mod_packages(LauncherModel* model, const LauncherTheme* theme);

// The header of the list of packages that could not be loaded.
std::string mod_load_failures_title(int count);

// Package search: the query, lower-cased, as one substring of name, id, authors and description.
bool mod_text_matches(const char* query, const VexlinLauncherCModPackage& package);
// ASCII-lower-cased substring test behind both searches (an empty query matches).
bool mod_search_contains(const std::string& haystack, const char* query);

// The provider has the per-feature interface (feature count, get, option get, enable, set option).
bool mod_provider_has_features(const VexlinLauncherCModProvider* mods);
// The provider's error text, or "The mod operation failed.".
std::string mod_provider_error_text(const VexlinLauncherCModProvider* mods);
// Puts the provider's error text into mods_message.
void mod_set_provider_error(LauncherModel* model);
// Puts a text into mods_message, cut to its size.
void mod_set_message(LauncherModel* model, const char* text);
// After a change of an enable flag, option or package state: the BIOS status is checked again
// when the console needs one and the host can check it.
void mod_bios_recheck(LauncherModel* model);

// An author line cut into pieces: plain text (url null) and linked names.
struct ModAuthorPiece {
  std::string text;
  const char* url;  // the link's address; null for plain text
};
std::vector<ModAuthorPiece> mod_author_pieces(const char* authors, const VexlinLauncherCModAuthorLink* links,
                                              int count);
void draw_linkified_mod_author(const char* authors, const VexlinLauncherCModAuthorLink* links, int count,
                               const LauncherTheme* theme);
// A text link that opens url through the launcher's opener and shows the full address on hover,
// or, for an address that is not plain http or https, the label as ordinary text.
void draw_mod_link(const char* label, const char* url);
// Outside text in a colour, never read as a format.
void mod_text_colored(const LauncherRgba& colour, const char* text);
void mod_text_wrapped(const char* text);

// Folder path to file URL for the desktop opener; false with the reason in error.
bool launcher_directory_url(const char* path, std::string* url, std::string* error);
std::string launcher_directory_path_url(const std::string& path);
