// launcher/views/launcher_mods_view.cpp
//
// The Mods view's frame and its Installed packages page. The page asks the provider for every
// record on every frame (there is no cache, so the view never shows a stale catalog) and fills
// one zeroed record at a time: the records are kilobytes each. Everything the provider hands
// over (names, descriptions, statuses, links) is third-party text from mod manifests, so it is
// drawn with TextUnformatted or through "%s", and links open only for plain web addresses.
#include "launcher/views/launcher_mods_view.h"

#include <imgui.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "launcher/launcher_i18n.h"
#include "launcher/launcher_mod_visibility.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_theme.h"
#include "launcher/views/launcher_mod_editors.h"
#include "launcher/views/launcher_mod_features.h"
#include "launcher/views/launcher_pick_requests.h"
#include "launcher/views/launcher_rom_patch_box.h"
#include "launcher/views/launcher_url_open.h"
#include "launcher/views/launcher_views.h"
#include "launcher/views/ui_compat.h"

namespace {

// Draws the Mods view and carries the user's changes back to the provider. draw_mods_page picks
// the page; the packages page draws its list before its detail pane, so a click shows in the same
// frame, and the two are joined only by the selected index in the model, which also holds the
// search text and the message line. Records are zeroed, filled and terminated before their text is
// used. A refused change puts the provider's error in the message line. The search, author and
// folder URL helpers do no drawing.
const char* T(const char* text) { return launcher_i18n_text(text); }

ImVec4 vec(const LauncherRgba& c) { return ImVec4(c.r, c.g, c.b, c.a); }

// Folds ASCII letters only. Bytes of multi-byte UTF-8 characters pass through unchanged, so the
// text stays valid, but accented letters match only in the same case.
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

}  // namespace

// Plain substring search on lowered copies; an empty or null query matches everything, which is
// how an empty search box shows the full list.
bool mod_search_contains(const std::string& haystack, const char* query) {
  if (!query || !query[0]) return true;
  std::string h(haystack), q(query);
  for (char& c : h) c = lower(c);
  for (char& c : q) c = lower(c);
  return h.find(q) != std::string::npos;
}

bool mod_text_matches(const char* query, const VexlinLauncherCModPackage& package) {
  if (!query || !query[0]) return true;
  // The fields are joined with spaces into one text, so a query can also match across a boundary:
  // name "Foo" with id "bar" is found by "foo bar".
  std::string hay = std::string(package.name) + " " + package.id + " " + package.authors + " " + package.description;
  return mod_search_contains(hay, query);
}

// All five callbacks must be there before the Features page is offered. The answer also changes
// the packages page, which then leaves out its enabled state and its options.
bool mod_provider_has_features(const VexlinLauncherCModProvider* mods) {
  return mods && mods->feature_count && mods->feature_get && mods->feature_option_get && mods->feature_enable &&
         mods->feature_set_option;
}

// Returns a copy, so the result does not depend on how long the provider keeps its own text; a
// missing callback, a null and an empty text all give the fixed sentence.
std::string mod_provider_error_text(const VexlinLauncherCModProvider* mods) {
  const char* text = mods && mods->error ? mods->error(mods->user) : nullptr;
  return text && text[0] ? std::string(text) : std::string("The mod operation failed.");
}

// Replaces the one message line. Text longer than the model's buffer is cut off, and null clears
// it.
void mod_set_message(LauncherModel* model, const char* text) {
  if (model) snprintf(model->mods_message, sizeof(model->mods_message), "%s", text ? text : "");
}

// To be called right after the refused call, since the provider is asked for its error text only
// now.
void mod_set_provider_error(LauncherModel* model) {
  if (model) mod_set_message(model, mod_provider_error_text(model->descriptor.mods).c_str());
}

// Called after a package or option change so that the BIOS status the model holds is worked out
// again; it does nothing when the descriptor uses no BIOS or offers no check.
void mod_bios_recheck(LauncherModel* model) {
  if (model && model->descriptor.uses_bios && (model->descriptor.bios_check || model->descriptor.bios_check_full))
    launcher_model_refresh_bios_status(model);
}

void mod_text_colored(const LauncherRgba& colour, const char* text) {
  ImGui::PushStyleColor(ImGuiCol_Text, vec(colour));
  ImGui::TextUnformatted(text ? text : "");
  ImGui::PopStyleColor();
}

void mod_text_wrapped(const char* text) {
  // A wrap position of 0 wraps at the right edge of the window's content area, so the text follows
  // the pane's width.
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(text ? text : "");
  ImGui::PopTextWrapPos();
}

void draw_mod_link(const char* label, const char* url) {
  // A URL that is not allowed leaves the label as plain text with no tooltip, so the reader still
  // sees the name but has nothing to click.
  if (!launcher_link_url_allowed(url)) {
    ImGui::TextUnformatted(label ? label : "");
    return;
  }
  if (ui_compat::text_link(label)) {
    char error[256];
    if (!launcher_open_url(url, error, sizeof(error))) fprintf(stderr, "[vlx] could not open a link: %s\n", error);
  }
  // Shows the real target, since the label is the provider's own text and need not resemble it.
  if (ImGui::IsItemHovered()) {
    ImGui::BeginTooltip();
    ImGui::TextUnformatted(url);
    ImGui::EndTooltip();
  }
}

// Splits the author text at the link names, keeping every character in order. "Ann, Bob" with
// links for both gives "Ann" linked, ", " plain and "Bob" linked. The url pointers in the result
// point into links, so that array must outlive the pieces.
std::vector<ModAuthorPiece> mod_author_pieces(const char* authors, const VexlinLauncherCModAuthorLink* links,
                                              int count) {
  std::vector<ModAuthorPiece> pieces;
  if (!authors || !authors[0]) return pieces;
  const std::string text(authors);
  if (count < 1 || !links) {
    pieces.push_back({text, nullptr});
    return pieces;
  }
  // The count comes from the provider's record; capping it bounds the reads, and links must hold
  // at least the smaller of count and 8 entries.
  if (count > 8) count = 8;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t best = std::string::npos;
    int which = -1;
    for (int i = 0; i < count; i++) {
      const VexlinLauncherCModAuthorLink& link = links[i];
      // An empty name would be found at every position with length 0, and pos would then never
      // advance.
      if (!link.name[0] || !link.url[0]) continue;
      size_t at = text.find(std::string(link.name, strnlen(link.name, sizeof(link.name))), pos);
      // The earliest occurrence wins, whatever the order of the links; when two names start at the
      // same place, the strict comparison keeps the one listed first.
      if (at != std::string::npos && (best == std::string::npos || at < best)) {
        best = at;
        which = i;
      }
    }
    // No link name occurs from pos onward, so the rest is a single plain piece.
    if (which < 0) {
      pieces.push_back({text.substr(pos), nullptr});
      break;
    }
    if (best > pos) pieces.push_back({text.substr(pos, best - pos), nullptr});
    const size_t length = strnlen(links[which].name, sizeof(links[which].name));
    pieces.push_back({text.substr(best, length), links[which].url});
    pos = best + length;
  }
  return pieces;
}

void draw_linkified_mod_author(const char* authors, const VexlinLauncherCModAuthorLink* links, int count,
                               const LauncherTheme* theme) {
  if (!authors || !authors[0] || !theme) return;
  mod_text_colored(theme->text_muted, "by: ");
  for (const ModAuthorPiece& piece : mod_author_pieces(authors, links, count)) {
    // Zero spacing joins the pieces into one line; the author text brings its own commas and
    // blanks.
    ImGui::SameLine(0, 0);
    if (piece.url) draw_mod_link(piece.text.c_str(), piece.url);
    else mod_text_colored(theme->text_muted, piece.text.c_str());
  }
}

// ---- Folder URL ----

namespace {

// Well-formed UTF-8 (no overlong forms, surrogates or code points above U+10FFFF).
bool utf8_valid(const std::string& s, std::string* why) {
  // Unsigned bytes matter here: with a signed char, bytes from 0x80 up would be negative and the
  // range tests would go wrong.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  // Smallest code point that needs each sequence length, indexed by the number of continuation
  // bytes. C0 80 decodes to 0, below the 0x80 for one such byte, and is refused as overlong.
  static const unsigned kMin[4] = {0, 0x80, 0x800, 0x10000};
  for (size_t i = 0; i < n;) {
    const unsigned c = p[i];
    // The lead byte's high bits give the number of continuation bytes, 0 to 3; a stray
    // continuation byte such as 0x80 fits no pattern and gives -1.
    const int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
    if (extra < 0) {
      *why = "invalid UTF-8 lead byte";
      return false;
    }
    // A sequence needs extra + 1 bytes. With two bytes left and a lead byte that wants two more, 2
    // <= 2 stops here, before the loop below could read past the end.
    if (n - i <= size_t(extra)) {
      *why = "truncated UTF-8 sequence";
      return false;
    }
    unsigned cp = extra == 0 ? c : extra == 1 ? (c & 0x1F) : extra == 2 ? (c & 0x0F) : (c & 0x07);
    for (int k = 1; k <= extra; k++) {
      const unsigned b = p[i + size_t(k)];
      if ((b & 0xC0) != 0x80) {
        *why = "invalid UTF-8 continuation byte";
        return false;
      }
      cp = (cp << 6) | (b & 0x3F);
    }
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      *why = "invalid UTF-8 code point";
      return false;
    }
    i += size_t(extra) + 1;
  }
  return true;
}

// The characters that stay as they are in the URL; the rest are percent-encoded byte by byte, so a
// two-byte UTF-8 character becomes two escapes. The colon is left out because only a drive
// letter's colon may stay.
bool url_plain(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~' || c == '/';
}

}  // namespace

std::string launcher_directory_path_url(const std::string& path) {
  // Noted before normalization, which on some platforms folds the two leading slashes into one.
  const bool network = path.size() >= 2 && (path[0] == '/' || path[0] == '\\') && (path[1] == '/' || path[1] == '\\');
  std::string slashed(path);
  for (char& c : slashed)
    if (c == '\\') c = '/';
  std::string body = std::filesystem::path(slashed).lexically_normal().generic_string();
  // Puts back the slashes that normalization removed: "/server/share" gets one more, and a body
  // with none gets both. Without this a network path would turn into a local one.
  if (network && body.compare(0, 2, "//") != 0) {
    if (body.empty()) body = "//";
    else body = (body[0] == '/' ? "/" : "//") + body;
  }
  // The prefix brings the slashes the body lacks: none for a network path, two for a rooted path,
  // three for a drive path.
  std::string url = body.compare(0, 2, "//") == 0 ? "file:" : (!body.empty() && body[0] == '/') ? "file://" : "file:///";
  static const char kHex[] = "0123456789ABCDEF";
  for (size_t i = 0; i < body.size(); i++) {
    const unsigned char c = static_cast<unsigned char>(body[i]);
    // Keeps the colon in "C:/", where it is the second character and a slash follows; elsewhere a
    // colon becomes %3A.
    if (url_plain(c) || (c == ':' && i == 1 && body.size() > 2 && body[2] == '/')) {
      url += char(c);
    } else {
      url += '%';
      url += kHex[c >> 4];
      url += kHex[c & 15];
    }
  }
  return url;
}

// True only for a folder that exists, with its URL in *url. Both outputs may be null and are
// cleared first, so a failure leaves *url empty and a success leaves *error empty.
bool launcher_directory_url(const char* path, std::string* url, std::string* error) {
  if (url) url->clear();
  if (error) error->clear();
  std::string why;
  if (!path || !path[0]) {
    if (error) *error = "No folder selected.";
    return false;
  }
  // Checked before the path is used, because its bytes go into the URL as they are and must decode
  // as UTF-8 there.
  if (!utf8_valid(path, &why)) {
    if (error) *error = "Invalid folder path: " + why;
    return false;
  }
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(std::filesystem::path(path), ec);
  if (ec) {
    if (error) *error = ec.message();
    return false;
  }
  std::filesystem::file_status status = std::filesystem::status(absolute, ec);
  // A missing path can arrive as an error code too; it is let through so that it ends in the same
  // plain message as a path that is not a folder. Other failures, such as denied access, keep the
  // system's text.
  if (ec && ec != std::errc::no_such_file_or_directory) {
    if (error) *error = ec.message();
    return false;
  }
  if (!ec && std::filesystem::is_directory(status)) {
    if (url) *url = launcher_directory_path_url(absolute.string());
    return true;
  }
  if (error) *error = "The selected folder does not exist.";
  return false;
}

// ---- Installed packages page ----

std::string mod_load_failures_title(int count) {
  // The format is one of two fixed texts (or their translation), never outside text.
  char title[128];
  snprintf(title, sizeof(title),
           T(count == 1 ? "%d mod package could not be loaded" : "%d mod packages could not be loaded"), count);
  return title;
}

namespace {

// The result includes the dot, so that the caller can build the dialog pattern by putting "*" in
// front, as in "*.qarnet".
std::string package_extension(const VexlinLauncherCModProvider* mods) {
  return mods->extension && mods->extension[0] ? mods->extension : ".qarnet";
}
std::string package_filter_label(const VexlinLauncherCModProvider* mods) {
  return mods->label && mods->label[0] ? mods->label : "Brinmoor mod package (.qarnet)";
}

// Draws nothing, not even the separator, when the provider cannot report failures or has none, so
// the pages below move up.
void draw_load_failures(LauncherModel* model, const LauncherTheme* theme) {
  VexlinLauncherCModProvider* mods = model->descriptor.mods;
  if (!mods->load_failure_count || !mods->load_failure_get) return;
  const int n = mods->load_failure_count(mods->user);
  if (n <= 0) return;
  if (ImGui::CollapsingHeader(mod_load_failures_title(n).c_str(), ImGuiTreeNodeFlags_DefaultOpen)) {
    ImGui::PushStyleColor(ImGuiCol_Text, vec(theme->text_muted));
    mod_text_wrapped(T("These are not installed. Fix the manifest and restart, or run: qarnet validate <path>"));
    ImGui::PopStyleColor();
    VexlinLauncherCModDiagnostic row;
    for (int i = 0; i < n; i++) {
      memset(&row, 0, sizeof(row));
      // A row the provider does not fill is skipped, and the others still show.
      if (!mods->load_failure_get(mods->user, i, &row)) continue;
      row.message[sizeof(row.message) - 1] = 0;
      row.resource[sizeof(row.resource) - 1] = 0;
      ImGui::PushID(i);
      mod_text_colored(theme->warn, row.message);
      if (row.resource[0]) mod_text_wrapped(row.resource);
      ImGui::PopID();
    }
    ImGui::Spacing();
  }
  ImGui::Separator();
  ImGui::Spacing();
}

// The way this page reads a package record: false means there is no usable record at that index,
// and true that the text fields below are terminated. The caller must have checked that
// package_get exists.
bool get_package(const VexlinLauncherCModProvider* mods, int index, VexlinLauncherCModPackage* out) {
  // Zeroed first because one record is reused for many packages; a field the provider leaves alone
  // would otherwise show the previous package's text.
  memset(out, 0, sizeof(*out));
  if (!mods->package_get(mods->user, index, out)) return false;
  // A provider that overruns a field must not make the view read past the record.
  out->id[sizeof(out->id) - 1] = 0;
  out->version[sizeof(out->version) - 1] = 0;
  out->name[sizeof(out->name) - 1] = 0;
  out->authors[sizeof(out->authors) - 1] = 0;
  out->description[sizeof(out->description) - 1] = 0;
  out->license[sizeof(out->license) - 1] = 0;
  out->source_label[sizeof(out->source_label) - 1] = 0;
  out->source_url[sizeof(out->source_url) - 1] = 0;
  out->status[sizeof(out->status) - 1] = 0;
  for (VexlinLauncherCModAuthorLink& link : out->author_links) {
    link.name[sizeof(link.name) - 1] = 0;
    link.url[sizeof(link.url) - 1] = 0;
  }
  return true;
}

void draw_package_top_row(LauncherModel* model, const LauncherTheme* theme) {
  VexlinLauncherCModProvider* mods = model->descriptor.mods;
  const std::string ext = package_extension(mods);
  char label[96];
  snprintf(label, sizeof(label), "%s %s", T("Install"), ext.c_str());
  if (ImGui::Button(label)) {
    ui_pick_file(model, T("Install Mod Package"), {"*" + ext}, package_filter_label(mods).c_str(),
                 [model](const char* path) {
                   if (!path) return;
                   VexlinLauncherCModProvider* m = model->descriptor.mods;
                   if (m && m->install && m->install(m->user, path))
                     mod_set_message(model, "Package installed. Changes apply when you press PLAY.");
                   else
                     mod_set_provider_error(model);
                 });
  }
  ImGui::SameLine();
  ImGui::SetNextItemWidth(300);
  ImGui::InputTextWithHint("##mod_search", "Search mods and options...", model->mods_search, sizeof(model->mods_search));
  if (model->mods_message[0]) {
    ImGui::SameLine();
    mod_text_colored(theme->warn, model->mods_message);
  }
  ImGui::Spacing();
}

// Also repairs the selection: if the selected index is no longer a listed package, the first
// listed one takes its place before the detail pane is drawn.
void draw_package_list(LauncherModel* model, const LauncherTheme* theme, bool features) {
  VexlinLauncherCModProvider* mods = model->descriptor.mods;
  ImGui::BeginChild("##mod_list", ImVec2(300, 0), true);
  const int count = mods->package_count(mods->user);
  if (count < 1) {
    mod_text_colored(theme->text_muted, "No matching packages.");
  } else {
    VexlinLauncherCModPackage record;
    int first_listed = -1;
    bool selected_listed = false, shown = false;
    for (int i = 0; i < count; i++) {
      if (!get_package(mods, i, &record) || !launcher_mod_package_listed(mods, &record)) continue;
      // Both notes are taken before the search filter, so typing a query that hides the selected
      // row does not change the selection or the detail pane.
      if (first_listed < 0) first_listed = i;
      if (i == model->mods_package_selected) selected_listed = true;
      if (!mod_text_matches(model->mods_search, record)) continue;
      shown = true;
      // The index makes the row's ID unique; two packages with the same name and version would
      // otherwise share one.
      ImGui::PushID(i);
      char row[196];
      if (features) snprintf(row, sizeof(row), "%s\n%s", record.name, record.version);
      else
        snprintf(row, sizeof(row), "%s\n%s  %s", record.name, record.version,
                 record.enabled ? "[enabled]" : "[disabled]");
      if (ImGui::Selectable(row, i == model->mods_package_selected, 0, ImVec2(0, 52))) model->mods_package_selected = i;
      if (record.needs_attention) mod_text_colored(theme->warn, record.status);
      ImGui::PopID();
    }
    if (!shown) mod_text_colored(theme->text_muted, "No matching packages.");
    if (first_listed >= 0 && !selected_listed) model->mods_package_selected = first_listed;
  }
  ImGui::EndChild();
}

void draw_package_options(LauncherModel* model, const LauncherTheme* theme, const VexlinLauncherCModPackage& package) {
  VexlinLauncherCModProvider* mods = model->descriptor.mods;
  std::string last_group;
  VexlinLauncherCModOption option;
  for (int i = 0; i < package.option_count; i++) {
    memset(&option, 0, sizeof(option));
    if (!mods->option_get || !mods->option_get(mods->user, package.id, i, &option)) continue;
    mod_option_terminate(&option);
    if (model->mods_search[0]) {
      // Runs the package search on an option by putting its label, description and group into a
      // copy of the package record. The package's id and authors stay in the copy, so a query that
      // matches either of them shows all of this package's options.
      VexlinLauncherCModPackage probe = package;
      snprintf(probe.name, sizeof(probe.name), "%s", option.label);
      const std::string description = std::string(option.description) + " " + option.group;
      // Cut to leave room for the terminator, as the joined text can be longer than the field.
      const size_t n = description.size() < sizeof(probe.description) - 1 ? description.size()
                                                                           : sizeof(probe.description) - 1;
      memcpy(probe.description, description.data(), n);
      probe.description[n] = 0;
      if (!mod_text_matches(model->mods_search, probe)) continue;
    }
    // Compares with the previous option shown, not with all earlier ones, so a group's options
    // must be adjacent to share one heading.
    if (last_group != option.group) {
      last_group = option.group;
      ImGui::Spacing();
      mod_text_colored(theme->accent, option.group[0] ? option.group : "General");
      ImGui::Separator();
    }
    ImGui::PushID(option.id);
    char value[128];
    // The editors change this copy. The record is zeroed and read again for each option, so what
    // shows next frame is the provider's value, including after a refusal.
    snprintf(value, sizeof(value), "%s", option.value);
    bool changed = false;
    // The kind picks the editor: 0 is a checkbox stored as "true" or "false", 1 a choice list, 3
    // free text, and any other number the integer editor.
    if (option.kind == 0) {
      bool on = strcmp(option.value, "true") == 0;
      if (ImGui::Checkbox(option.label, &on)) {
        snprintf(value, sizeof(value), "%s", on ? "true" : "false");
        changed = true;
      }
    } else if (option.kind == 1) {
      changed = mod_choice_combo(option, value, sizeof(value), [&](int index, VexlinLauncherCModChoice* choice) {
        return mods->choice_get && mods->choice_get(mods->user, package.id, option.id, index, choice);
      });
    } else if (option.kind == 3) {
      changed = draw_mod_text_option(option, value);
    } else {
      changed = draw_mod_integer_option(option, value);
    }
    // Refers to the last item the editor submitted, so it has to stay directly after the editors.
    if (ImGui::IsItemHovered() && option.description[0]) {
      ImGui::BeginTooltip();
      ImGui::PushTextWrapPos(420);
      ImGui::TextUnformatted(option.description);
      ImGui::PopTextWrapPos();
      ImGui::EndTooltip();
    }
    if (changed) {
      if (!mods->set_option || !mods->set_option(mods->user, package.id, option.id, value)) mod_set_provider_error(model);
      // Runs after a refusal as well, so the BIOS status follows what the provider now holds.
      mod_bios_recheck(model);
    }
    ImGui::PopID();
  }
}

void draw_package_detail(LauncherModel* model, const LauncherTheme* theme, bool features) {
  VexlinLauncherCModProvider* mods = model->descriptor.mods;
  ImGui::BeginChild("##mod_detail", ImVec2(0, 0), true);
  VexlinLauncherCModPackage package;
  // The selected index can point at nothing, for example with no packages installed, so it is
  // checked again here. The early return still has to call EndChild to match BeginChild.
  if (!get_package(mods, model->mods_package_selected, &package) || !launcher_mod_package_listed(mods, &package)) {
    mod_text_colored(theme->text_muted, "Install or select a package to configure it.");
    ImGui::EndChild();
    return;
  }
  mod_text_colored(theme->accent_text, package.name);
  ImGui::SameLine();
  mod_text_colored(theme->text_muted, package.version);
  if (package.authors[0])
    draw_linkified_mod_author(package.authors, package.author_links, package.author_link_count, theme);
  if (package.description[0]) mod_text_wrapped(package.description);
  if (package.source_url[0]) {
    mod_text_colored(theme->text_muted, "Source: ");
    ImGui::SameLine(0, 0);
    draw_mod_link(package.source_label[0] ? package.source_label : "Project page", package.source_url);
  }
  if (package.license[0]) {
    ImGui::PushStyleColor(ImGuiCol_Text, vec(theme->text_muted));
    ImGui::Text("License: %s", package.license);
    ImGui::PopStyleColor();
  }
  ImGui::Spacing();
  // With a Features page, switching on and off is done per feature there, so this pane shows
  // neither the package checkbox nor, further down, the options.
  if (!features) {
    bool on = package.enabled != 0;
    if (ImGui::Checkbox(T("Enabled"), &on)) {
      if (!mods->enable || !mods->enable(mods->user, package.id, on ? 1 : 0)) mod_set_provider_error(model);
      mod_bios_recheck(model);
    }
  }
  if (mods->version_count && mods->version_get && mods->select) {
    const int n = mods->version_count(mods->user, package.id);
    // With a single installed version there is nothing to choose, and the version is already shown
    // beside the name.
    if (n > 1) {
      ImGui::SameLine();
      ImGui::SetNextItemWidth(170);
      if (ImGui::BeginCombo("##mod_version", package.version)) {
        VexlinLauncherCModVersion version;
        for (int j = 0; j < n; j++) {
          memset(&version, 0, sizeof(version));
          if (!mods->version_get(mods->user, package.id, j, &version)) continue;
          version.version[sizeof(version.version) - 1] = 0;
          ImGui::PushID(j);
          if (ImGui::Selectable(version.version, version.selected != 0)) {
            // The record above still holds the old version for the rest of this frame; the next
            // frame reads the new one.
            if (!mods->select(mods->user, package.id, version.version)) mod_set_provider_error(model);
          }
          if (version.selected) ImGui::SetItemDefaultFocus();
          ImGui::PopID();
        }
        ImGui::EndCombo();
      }
      if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", "Select an installed version (rollback)");
    }
  }
  if (package.removable) {
    ImGui::SameLine();
    if (ImGui::Button("Remove")) ImGui::OpenPopup("Remove mod package?");
    // The title is also the popup's ID, so it must stay identical to the text given to OpenPopup
    // and be used at the same ID level, or the dialog does not open.
    if (ImGui::BeginPopupModal("Remove mod package?", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
      ImGui::PushTextWrapPos(420);
      ImGui::Text("Remove %s %s from this installation?", package.name, package.version);
      ImGui::PopTextWrapPos();
      if (ImGui::Button(T("Cancel"), ImVec2(110, 0))) ImGui::CloseCurrentPopup();
      ImGui::SameLine();
      if (ImGui::Button(T("Remove"), ImVec2(110, 0))) {
        if (mods->remove && mods->remove(mods->user, package.id, package.version)) {
          // Said, so that the last install's notice does not stay up over the removal.
          char removed[256];
          snprintf(removed, sizeof(removed), "%s %s removed.", package.name, package.version);
          mod_set_message(model, removed);
          // Removing index 3 selects 2; at 0 the index stays and now means the package that moved
          // up. If that one is not listed, the list corrects the selection on the next frame.
          if (model->mods_package_selected > 0) model->mods_package_selected--;
        } else {
          mod_set_provider_error(model);
        }
        ImGui::CloseCurrentPopup();
      }
      ImGui::EndPopup();
    }
  }
  ImGui::Separator();
  if (!features) draw_package_options(model, theme, package);
  ImGui::EndChild();
}

}  // namespace

void draw_mod_packages(LauncherModel* model, const LauncherTheme* theme) {
  // The helpers below call package_count and package_get without checking them, so this guard must
  // stay ahead of them.
  if (!model || !theme || !model->descriptor.mods || !model->descriptor.mods->package_count || !model->descriptor.mods->package_get) return;
  const bool features = mod_provider_has_features(model->descriptor.mods);
  draw_package_top_row(model, theme);
  // The list comes before the detail pane because it may change or repair the selected index that
  // the pane reads.
  draw_package_list(model, theme, features);
  ImGui::SameLine();
  draw_package_detail(model, theme, features);
}

namespace {
LauncherModel* s_last_model = nullptr;
}

LauncherModel* mods_view_model_for_tests() { return s_last_model; }

// When the choices are kept, as the settings page says it, at the right end of the page switch's
// row (the row is there anyway; a line of its own would push the pages down).
static void draw_keep_rule(const LauncherModel* model) {
  const char* rule = launcher_keep_rule(model);
  const float width = ImGui::CalcTextSize(rule).x;
  const float right = ImGui::GetWindowContentRegionMax().x;
  ImGui::SameLine();
  // Moves right only if the text fits: with the cursor at 300, a width of 200 and the edge at 800
  // it starts at 600. With the edge at 450 it stays beside the buttons, where moving would draw it
  // over them.
  if (ImGui::GetCursorPosX() + width < right) ImGui::SetCursorPosX(right - width);
  ImGui::AlignTextToFramePadding();
  ImGui::TextDisabled("%s", rule);
}

void draw_mods_page(LauncherModel* model, const LauncherTheme* theme) {
  if (!model || !theme) return;
  s_last_model = model;
  // Comes before the provider check, so the patch box is there even when the game has no mod
  // provider.
  if (model->descriptor.rom_patch_offered) {
    ImGui::BeginChild("##rom_patch", ImVec2(0, 170), true);
    draw_rom_patch_box(model, theme);
    ImGui::EndChild();
    if (model->descriptor.mods) ImGui::Dummy(ImVec2(0, 8));
  }
  if (!model->descriptor.mods) {
    const char* why = model->descriptor.mods_unavailable;
    // The reason is optional; without one the page stays empty below the patch box.
    if (why && why[0]) {
      ImGui::PushStyleColor(ImGuiCol_Text, vec(theme->warn));
      mod_text_wrapped(why);
      ImGui::PopStyleColor();
    }
    return;
  }
  // Above the page switch, so load failures show on both pages.
  draw_load_failures(model, theme);
  if (mod_provider_has_features(model->descriptor.mods)) {
    if (ImGui::RadioButton(T("Features"), model->mods_page == 0)) model->mods_page = 0;
    ImGui::SameLine();
    if (ImGui::RadioButton(T("Installed packages"), model->mods_page == 1)) model->mods_page = 1;
    draw_keep_rule(model);
    ImGui::Spacing();
    if (model->mods_page == 0) draw_mod_features(model, theme);
    else draw_mod_packages(model, theme);
  } else {
    // Without features only this page exists; storing 1 keeps the model in step with what is
    // drawn, whatever page was chosen before.
    model->mods_page = 1;
    draw_mod_packages(model, theme);
  }
}
