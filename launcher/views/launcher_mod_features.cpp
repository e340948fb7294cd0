// launcher/views/launcher_mod_features.cpp
//
// The Features page. The list is rebuilt from the provider on every frame (copies of the
// records in one vector sized up front) and sorted stably, so equal rows keep the provider's
// order. The selection is a provider index: when it names a feature the listing rules hide, it
// moves to the first row shown. All texts from the provider are drawn as they stand, never as a
// format.
#include "launcher/views/launcher_mod_features.h"

#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/launcher_i18n.h"
#include "launcher/launcher_mod_visibility.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_theme.h"
#include "launcher/views/launcher_mod_editors.h"
#include "launcher/views/launcher_pick_requests.h"
#include "launcher/views/launcher_mods_view.h"
#include "launcher/views/launcher_url_open.h"
#include "launcher/views/ui_compat.h"

namespace {

const char* T(const char* text) { return launcher_i18n_text(text); }

template <size_t N>
void terminate(char (&field)[N]) {
  field[N - 1] = 0;
}

const char* kExperimentalNote =
    "Works, but has not been validated on this game. Expect rough edges, and turn it off if something looks wrong.";
const char* kDeveloperNote =
    "A work-in-progress instrument rather than a player feature. Released builds do not include it -- you are "
    "seeing it because this is a local build.";

// On false the record may be partly filled and is not terminated, so callers must not read its
// texts.
bool get_feature(const VexlinLauncherCModProvider* mods, int index, VexlinLauncherCModFeature* out) {
  memset(out, 0, sizeof(*out));
  if (!mods->feature_get(mods->user, index, out)) return false;
  mod_feature_terminate(out);
  return true;
}

// The package id stands in when the provider gives no name.
const char* package_label(const VexlinLauncherCModFeature& f) { return f.package_name[0] ? f.package_name : f.package_id; }

// Extension and filter text come from the provider, with built-in defaults for null or empty ones.
// The extension includes its dot, so ".qarnet" becomes the pattern "*.qarnet".
void draw_install_button(LauncherModel* model) {
  VexlinLauncherCModProvider* mods = model->descriptor.mods;
  const std::string ext = mods->extension && mods->extension[0] ? mods->extension : ".qarnet";
  const std::string filter = mods->label && mods->label[0] ? mods->label : "Brinmoor mod package (.qarnet)";
  char label[96];
  snprintf(label, sizeof(label), "Install %s", ext.c_str());
  if (ImGui::Button(label)) {
    ui_pick_file(model, "Install Mod Package", {"*" + ext}, filter.c_str(), [model](const char* path) {
      // A cancelled pick leaves the current message alone.
      if (!path) return;
      VexlinLauncherCModProvider* m = model->descriptor.mods;
      // The provider is read again from the model when the pick completes; a missing install slot
      // is reported the same way as a failed install.
      if (m && m->install && m->install(m->user, path))
        mod_set_message(model, T("Package installed. Changes apply when you press PLAY."));
      else
        mod_set_provider_error(model);
    });
  }
}


// Every feature that is on, by package and feature id, with its title.
struct OnFeature {
  std::string package_id, id, title;
};
// Returns owned strings rather than records, so a list taken before a switch can be compared with
// one taken after it. An untitled feature goes by its id.
std::vector<OnFeature> features_on(const VexlinLauncherCModProvider* mods) {
  std::vector<OnFeature> on;
  const int n = mods->feature_count ? mods->feature_count(mods->user) : 0;
  VexlinLauncherCModFeature f;
  for (int i = 0; i < n; i++) {
    if (get_feature(mods, i, &f) && f.enabled) on.push_back({f.package_id, f.id, f.title[0] ? f.title : f.id});
  }
  return on;
}

// Draws one block per resource: label, status, file name and the buttons that apply. Changes go to
// the provider at once, but r keeps the old values until the next frame fetches it again.
void draw_resources(LauncherModel* model, const LauncherTheme* theme, const VexlinLauncherCModFeature& f) {
  VexlinLauncherCModProvider* mods = model->descriptor.mods;
  // Getting, listing and setting are needed together; a provider lacking one of the three slots
  // gets no Files section.
  if (!mods->resource_count || !mods->resource_get || !mods->resource_set_path) return;
  const int n = mods->resource_count(mods->user, f.package_id, f.id);
  if (n <= 0) return;
  ImGui::Spacing();
  ImGui::Separator();
  ImGui::Spacing();
  mod_text_colored(theme->accent, T("Files"));
  VexlinLauncherCModResource r;
  for (int i = 0; i < n; i++) {
    memset(&r, 0, sizeof(r));
    if (!mods->resource_get(mods->user, f.package_id, f.id, i, &r)) continue;
    mod_resource_terminate(&r);
    // The button labels repeat for every resource, so the resource id has to be on the stack to
    // keep their ImGui ids apart.
    ImGui::PushID(r.id);
    const bool folder = mod_resource_is_folder(r);
    if (r.required) ImGui::TextUnformatted(r.label);
    else ImGui::Text("%s %s", r.label, T("(optional)"));
    if (r.description[0]) mod_text_wrapped(r.description);
    // Accent for a valid resource, warning for one that is required or has a path but is not
    // valid, muted for an optional one left empty. An optional file that fails validation
    // therefore still warns.
    const LauncherRgba& colour = r.valid ? theme->accent : (r.required || r.path[0]) ? theme->warn : theme->text_muted;
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(colour.r, colour.g, colour.b, colour.a));
    mod_text_wrapped(r.status[0] ? r.status : T("Not selected"));
    ImGui::PopStyleColor();
    if (r.path[0]) {
      // Both slash styles are accepted, so "C:\mods\a.bin" and "/mods/a.bin" each show as "a.bin";
      // the tooltip holds the full path.
      const char* last = r.path;
      for (const char* p = r.path; *p; p++)
        if (*p == '/' || *p == '\\') last = p + 1;
      mod_text_colored(theme->text_muted, last);
      if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", r.path);
    }
    const char* button = folder ? (r.path[0] ? "Change folder" : "Select folder") : (r.path[0] ? "Change file" : "Select file");
    if (ImGui::Button(T(button))) pick_mod_feature_resource(model, f.package_id, f.id, r, nullptr);
    // An optional resource with no path has nothing to clear or open. This early exit has to pop
    // the id itself, or every later widget would be drawn under it.
    if (!r.required && !r.path[0]) {
      ImGui::Spacing();
      ImGui::PopID();
      continue;
    }
    // A required resource can be replaced but not cleared, so only optional ones get this button.
    if (!r.required) {
      ImGui::SameLine();
      if (ImGui::Button(T("Clear selection"))) {
        // An empty path is how a selection is cleared through the same slot that sets one.
        if (mods->resource_set_path(mods->user, f.package_id, f.id, r.id, "")) {
          char text[256];
          snprintf(text, sizeof(text), "%s selection cleared. Changes apply on PLAY.", r.label);
          mod_set_message(model, text);
        } else {
          mod_set_provider_error(model);
        }
      }
    }
    if (folder && r.path[0]) {
      ImGui::SameLine();
      if (ImGui::Button(T("Open folder"))) {
        std::string url, error;
        char text[256];
        // Two steps can fail here, turning the path into a URL and opening that URL, and each has
        // its own error text. If the first fails without a text, the current message stays.
        if (launcher_directory_url(r.path, &url, &error)) {
          char why[200];
          if (launcher_open_url(url.c_str(), why, sizeof(why))) {
            snprintf(text, sizeof(text), "%s opened.", r.label);
          } else {
            snprintf(text, sizeof(text), "Could not open folder: %s", why[0] ? why : "The system folder opener failed.");
          }
          mod_set_message(model, text);
        } else if (!error.empty()) {
          snprintf(text, sizeof(text), "Could not open folder: %s", error.c_str());
          mod_set_message(model, text);
        }
      }
    }
    ImGui::Spacing();
    ImGui::PopID();
  }
}

// Lists what the provider reports about this feature. Severity 2 is drawn in the warning colour
// and every other severity is muted.
void draw_diagnostics(LauncherModel* model, const LauncherTheme* theme, const VexlinLauncherCModFeature& f) {
  VexlinLauncherCModProvider* mods = model->descriptor.mods;
  if (!mods->diagnostic_count || !mods->diagnostic_get) return;
  const int n = mods->diagnostic_count(mods->user, f.package_id, f.id);
  if (n <= 0) return;
  ImGui::Spacing();
  mod_text_colored(theme->accent, "Validation");
  ImGui::Separator();
  VexlinLauncherCModDiagnostic d;
  for (int i = 0; i < n; i++) {
    memset(&d, 0, sizeof(d));
    if (!mods->diagnostic_get(mods->user, f.package_id, f.id, i, &d)) continue;
    terminate(d.resource);
    terminate(d.message);
    terminate(d.other_package);
    terminate(d.other_feature);
    // Diagnostics carry no id of their own, so the index serves as one.
    ImGui::PushID(i);
    mod_text_colored(d.severity == 2 ? theme->warn : theme->text_muted, d.message);
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(theme->text_muted.r, theme->text_muted.g, theme->text_muted.b,
                                                theme->text_muted.a));
    char subject[256];
    if (mod_diagnostic_subject(d, subject, sizeof(subject))) ImGui::TextUnformatted(subject);
    // The package name is a prefix only when there is one: "Also involved: pack / feature" or just
    // "Also involved: feature".
    if (d.other_feature[0])
      ImGui::Text("Also involved: %s%s%s", d.other_package, d.other_package[0] ? " / " : "", d.other_feature);
    ImGui::PopStyleColor();
    ImGui::PopID();
  }
}

// Fetches the selected feature afresh by its provider index instead of using the list's rows. A
// selected feature that the search text filters out of the list therefore stays open here.
void draw_feature_detail(LauncherModel* model, const LauncherTheme* theme, bool any_listed) {
  VexlinLauncherCModProvider* mods = model->descriptor.mods;
  ImGui::BeginChild("##mod_feature_detail", ImVec2(0, 0), true);
  VexlinLauncherCModFeature f;
  // any_listed is tested first, so the provider is not asked for a feature when the list has none;
  // the listing rule is checked again on the fresh record.
  if (!any_listed || !get_feature(mods, model->mods_feature_selected, &f) || !launcher_mod_feature_listed(mods, &f)) {
    mod_text_colored(theme->text_muted, T("Install or select a feature to configure it."));
    // ImGui requires EndChild for each BeginChild, on this early return as well.
    ImGui::EndChild();
    return;
  }
  mod_text_colored(theme->accent_text, f.title);
  if (f.badge == 1) {
    ImGui::SameLine();
    mod_text_colored(theme->warn, T("EXPERIMENTAL"));
  } else if (f.badge == 2) {
    ImGui::SameLine();
    mod_text_colored(theme->accent_text, T("DEVELOPER"));
  }
  if (f.group[0]) {
    ImGui::SameLine();
    mod_text_colored(theme->text_muted, f.group);
  }
  ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(theme->text_muted.r, theme->text_muted.g, theme->text_muted.b,
                                              theme->text_muted.a));
  ImGui::Text("%s %s%s%s", T("From"), package_label(f), f.package_version[0] ? " " : "", f.package_version);
  ImGui::PopStyleColor();
  if (f.authors[0]) draw_linkified_mod_author(f.authors, f.author_links, f.author_link_count, theme);
  if (f.source_url[0]) {
    mod_text_colored(theme->text_muted, T("Source: "));
    // Zero spacing lets the link follow the text directly; the gap is the space at the end of
    // "Source: ".
    ImGui::SameLine(0, 0);
    draw_mod_link(f.source_label[0] ? f.source_label : T("Project page"), f.source_url);
  }
  if (f.badge == 1 || f.badge == 2) {
    const LauncherRgba& c = f.badge == 1 ? theme->warn : theme->accent_text;
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(c.r, c.g, c.b, c.a));
    mod_text_wrapped(T(f.badge == 1 ? kExperimentalNote : kDeveloperNote));
    ImGui::PopStyleColor();
    ImGui::Spacing();
  }
  if (f.description[0]) {
    mod_text_wrapped(f.description);
    ImGui::Spacing();
  }
  if (f.camera_controls) {
    ImGui::Separator();
    ImGui::Spacing();
    mod_text_colored(theme->accent, T("3D camera controls"));
    mod_text_wrapped(f.enabled ? T("This mod adds live camera input. Review the current right-stick and keyboard "
                                   "bindings before playing.")
                               : T("Enable this feature to expose its camera bindings on the Controller page."));
    // The button exists only while the feature is on, because the enabled test comes first and
    // skips the Button call.
    if (f.enabled && ImGui::Button(T("Review Camera Bindings"))) launcher_model_open_config(model, 0);
    ImGui::Spacing();
  }
  draw_resources(model, theme, f);
  if (f.status[0]) {
    ImGui::Spacing();
    mod_text_colored(f.needs_attention ? theme->warn : theme->text_muted, f.status);
  }
  draw_diagnostics(model, theme, f);
  if (f.option_count > 0) {
    ImGui::Spacing();
    ImGui::Separator();
    // A heading is drawn whenever the group differs from the previous option's, so the provider's
    // order decides the layout. For groups "", "A", "A", "" the first option gets no heading, the
    // second gets "A", and the last gets "Configuration". A group that comes back later gets its
    // heading again.
    std::string last_group;
    VexlinLauncherCModOption option;
    for (int i = 0; i < f.option_count; i++) {
      memset(&option, 0, sizeof(option));
      // An option that cannot be read is skipped and the remaining ones are still drawn.
      if (!mods->feature_option_get(mods->user, f.package_id, f.id, i, &option)) continue;
      mod_option_terminate(&option);
      if (last_group != option.group) {
        last_group = option.group;
        ImGui::Spacing();
        mod_text_colored(theme->accent, option.group[0] ? option.group : T("Configuration"));
        ImGui::Separator();
      }
      draw_mod_feature_option(model, f, option);
    }
  }
  ImGui::EndChild();
}

}  // namespace

void mod_feature_terminate(VexlinLauncherCModFeature* f) {
  terminate(f->id);
  terminate(f->package_id);
  terminate(f->package_version);
  terminate(f->package_name);
  terminate(f->title);
  terminate(f->authors);
  terminate(f->description);
  terminate(f->source_label);
  terminate(f->source_url);
  terminate(f->group);
  terminate(f->status);
  // Covers the whole fixed array rather than the first author_link_count entries, so the result
  // does not depend on a count the provider supplied.
  for (VexlinLauncherCModAuthorLink& link : f->author_links) {
    terminate(link.name);
    terminate(link.url);
  }
}

// Joins the searchable fields into one string, with spaces so that the end of one field does not
// run into the start of the next. An empty query matches every feature.
bool mod_feature_text_matches(const char* query, const VexlinLauncherCModFeature& f) {
  if (!query || !query[0]) return true;
  std::string hay = std::string(f.title) + " " + f.id + " " + f.group + " " + f.authors + " " + f.description + " " +
                    f.package_name + " " + f.package_id + " " + f.status;
  // The badge word is added in its translated form, so searching finds the word the detail pane
  // displays.
  if (f.badge == 1) hay += std::string(" ") + T("EXPERIMENTAL");
  else if (f.badge == 2) hay += std::string(" ") + T("DEVELOPER");
  return mod_search_contains(hay, query);
}

// Group has to be the first key because the page builds its headers from runs of rows with equal
// groups. Package id and feature id settle equal titles. strcmp compares bytes, so "Zoom" sorts
// before "audio", and the empty group comes first.
bool mod_feature_less(const ModFeatureListItem& a, const ModFeatureListItem& b) {
  int c = strcmp(a.feature.group, b.feature.group);
  if (c == 0) c = strcmp(a.feature.title, b.feature.title);
  if (c == 0) c = strcmp(a.feature.package_id, b.feature.package_id);
  if (c == 0) c = strcmp(a.feature.id, b.feature.id);
  // Strictly less: equal items give false, as std::stable_sort requires.
  return c < 0;
}

// Compares the features that are on before and after the change to find those the provider
// switched off by itself. With A and B on, enabling C and then finding A and C on reports B.
void mod_switch_feature(LauncherModel* model, const VexlinLauncherCModFeature& f, bool on) {
  VexlinLauncherCModProvider* mods = model->descriptor.mods;
  // Switching one on may switch others off (two features that need one trusted plugin cannot
  // both be on): the player hears which.
  const std::vector<OnFeature> before = on ? features_on(mods) : std::vector<OnFeature>();
  // A refusal sets the provider's error and skips both the comparison and the file prompts.
  if (!mods->feature_enable(mods->user, f.package_id, f.id, on ? 1 : 0)) {
    mod_set_provider_error(model);
  } else if (on) {
    // Copies: the chain outlives this frame's record.
    const std::string package(f.package_id), feature(f.id), title(f.title[0] ? f.title : f.id);
    const std::vector<OnFeature> after = features_on(mods);
    std::string off;
    int count = 0;
    for (const OnFeature& was : before) {
      if (was.package_id == package && was.id == feature) continue;
      bool still = false;
      // Both ids are compared, since a feature id by itself need not be unique across packages.
      for (const OnFeature& is : after) still = still || (is.package_id == was.package_id && is.id == was.id);
      if (still) continue;
      // The postfix increment yields 0 for the first name, so only later names get a comma in
      // front: "B", then "B, D".
      off += (count++ ? ", " : "") + was.title;
    }
    if (count) {
      char text[256];
      // A translation has to keep both %s in this order: the features switched off first, the one
      // switched on second.
      snprintf(text, sizeof(text), count == 1 ? T("%s switched off: it cannot be on together with %s.")
                                              : T("%s switched off: they cannot be on together with %s."),
               off.c_str(), title.c_str());
      mod_set_message(model, text);
    }
    // Comes after the message above, so a message from the file prompts replaces it rather than
    // the other way round.
    prompt_missing_mod_resources(model, package.c_str(), feature.c_str(), 0);
  }
  // Reached on every path, including a refused switch.
  mod_bios_recheck(model);
}

// Splits "kind:subject" at the first colon and words the line by kind. "plugin:foo" gives a plugin
// line about "foo", and a text without a colon is shown whole as a resource. Returns false with
// out empty when the diagnostic names no resource.
bool mod_diagnostic_subject(const VexlinLauncherCModDiagnostic& d, char* out, size_t size) {
  if (!out || !size) return false;
  out[0] = 0;
  if (!d.resource[0]) return false;
  const char* colon = strchr(d.resource, ':');
  const std::string kind = colon ? std::string(d.resource, size_t(colon - d.resource)) : std::string();
  const char* subject = colon ? colon + 1 : d.resource;
  if (kind == "target") {
    snprintf(out, size, T("Target: this package is made for another game or ROM, not %s"), subject);
  } else if (kind == "plugin") {
    snprintf(out, size, d.other_feature[0] ? T("Trusted plugin: %s, which another feature claims too")
                                           : T("Trusted plugin: %s, which this program does not include"),
             subject);
  } else {
    // "resource:<id>", or a provider that names the resource alone.
    snprintf(out, size, T("Resource: %s"), kind == "resource" ? subject : d.resource);
  }
  return true;
}

// Works as all or nothing: it reads every feature first, then disables them one by one, and on a
// refusal switches the ones already disabled back on. Needs only the three slots checked below.
void mod_disable_all_features(LauncherModel* model) {
  if (!model || !model->descriptor.mods) return;
  VexlinLauncherCModProvider* mods = model->descriptor.mods;
  if (!mods->feature_count || !mods->feature_get || !mods->feature_enable) return;
  const int n = mods->feature_count(mods->user);
  // With no features there is nothing to refuse, so it reports success directly.
  if (n < 1) {
    mod_bios_recheck(model);
    mod_set_message(model, "All mod features disabled. Changes apply on PLAY.");
    return;
  }
  // All records are read before the first change, so a failed read returns with nothing switched,
  // and the ids needed for undoing are at hand.
  std::vector<VexlinLauncherCModFeature> all(static_cast<size_t>(n));
  for (int i = 0; i < n; i++) {
    if (!get_feature(mods, i, &all[size_t(i)])) {
      mod_set_provider_error(model);
      return;
    }
  }
  std::vector<size_t> disabled;
  for (size_t i = 0; i < all.size(); i++) {
    const VexlinLauncherCModFeature& f = all[i];
    // Concealed features are left as they are, even when enabled; ones already off are skipped so
    // that undoing does not switch them on.
    if (launcher_mod_feature_concealed(mods, &f) || !f.enabled) continue;
    if (mods->feature_enable(mods->user, f.package_id, f.id, 0)) {
      disabled.push_back(i);
      continue;
    }
    // The refusal's text first: re-enabling may overwrite the provider's last error.
    char saved[256] = "";
    const char* text = mods->error ? mods->error(mods->user) : nullptr;
    if (text) snprintf(saved, sizeof(saved), "%s", text);
    // Undoes in reverse order: if 0, 2 and 5 were disabled and 7 is refused, then 5, 2 and 0 are
    // enabled again. The results of these calls are ignored, and the refusal that started it is
    // what gets shown.
    for (auto it = disabled.rbegin(); it != disabled.rend(); ++it) {
      const VexlinLauncherCModFeature& back = all[*it];
      (void)mods->feature_enable(mods->user, back.package_id, back.id, 1);
    }
    // Falls back to the general error path when the provider gave no text.
    if (saved[0]) mod_set_message(model, saved);
    else mod_set_provider_error(model);
    return;
  }
  mod_bios_recheck(model);
  mod_set_message(model, "All mod features disabled. Changes apply on PLAY.");
}

// Draws the checkbox, the optional markers and a two-line selectable, and returns true when the
// row was clicked. Ticking the checkbox switches the feature but does not select it.
bool draw_mod_feature_row(LauncherModel* model, const LauncherTheme* theme, const ModFeatureListItem& item,
                          bool selected) {
  const VexlinLauncherCModFeature& f = item.feature;
  // The package id goes on the stack as well, because two packages may use the same feature id.
  ImGui::PushID(f.package_id);
  ImGui::PushID(f.id);
  bool on = f.enabled != 0;
  // The switch takes effect at once, but f was read earlier, so the rest of this row still shows
  // the old state until the next frame rebuilds it.
  if (ImGui::Checkbox("##enabled", &on)) mod_switch_feature(model, f, on);
  // Hover refers to the last item drawn, so this has to stay directly behind the checkbox; the
  // tests for the other markers follow the same rule.
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s %s", T(f.enabled ? "Disable" : "Enable"), f.title);
  if (f.needs_attention) {
    ImGui::SameLine();
    mod_text_colored(theme->warn, "!");
    if (f.status[0] && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", f.status);
  }
  if (f.badge == 1 || f.badge == 2) {
    ImGui::SameLine();
    mod_text_colored(f.badge == 1 ? theme->warn : theme->accent_text, T(f.badge == 1 ? "EXP" : "DEV"));
    if (ImGui::IsItemHovered())
      ImGui::SetTooltip("%s\n%s", T(f.badge == 1 ? "EXPERIMENTAL" : "DEVELOPER"),
                        T(f.badge == 1 ? kExperimentalNote : kDeveloperNote));
  }
  ImGui::SameLine();
  char label[320];
  // Title on the first line, package and version on the second; a text too long for the buffer is
  // cut. The fixed height of 44 below makes room for both lines.
  snprintf(label, sizeof(label), "%s\n%s%s%s", f.title, package_label(f), f.package_version[0] ? "  " : "",
           f.package_version);
  const bool clicked = ImGui::Selectable(label, selected, 0, ImVec2(0, 44));
  ImGui::PopID();
  ImGui::PopID();
  return clicked;
}

// Runs in a fixed order: toolbar and message, rebuilding and sorting the rows, correcting the
// selection, the grouped list, and finally the detail pane. The detail pane comes last so that it
// shows a row clicked in this same frame.
void draw_mod_features(LauncherModel* model, const LauncherTheme* theme) {
  if (!model || !theme || !mod_provider_has_features(model->descriptor.mods)) return;
  VexlinLauncherCModProvider* mods = model->descriptor.mods;
  const int count = mods->feature_count(mods->user);

  draw_install_button(model);
  ImGui::SameLine();
  if (ImGui::Button(T("Disable all"))) mod_disable_all_features(model);
  ui_compat::item_tooltip(T("Disable every installed mod feature"));
  ImGui::SameLine();
  ImGui::SetNextItemWidth(300);
  ImGui::InputTextWithHint("##mod_search", T("Search features, groups, packages..."), model->mods_search,
                           sizeof(model->mods_search));
  if (model->mods_message[0]) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(theme->warn.r, theme->warn.g, theme->warn.b, theme->warn.a));
    mod_text_wrapped(model->mods_message);
    ImGui::PopStyleColor();
  }
  ImGui::Spacing();

  // The rows are rebuilt every frame into storage kept across frames (a fresh 2 MB vector per
  // frame costs more in page faults than the list itself), and sorted through pointers so that
  // the 4 KB records are not moved around.
  static std::vector<ModFeatureListItem> s_rows;
  static std::vector<const ModFeatureListItem*> s_order;
  // clear keeps the capacity, which is what makes the static storage pay off. s_order points into
  // s_rows, so both are emptied together.
  s_rows.clear();
  s_order.clear();
  // listed counts features that pass the listing rules, before the search text is applied, so that
  // an empty search result can be told apart from having no features.
  int listed = 0, first_listed = -1;
  bool selected_listed = false;
  if (count < 1) {
    model->mods_feature_selected = 0;
  } else {
    // The list may have become shorter since the selection was made.
    if (model->mods_feature_selected >= count) model->mods_feature_selected = count - 1;
    s_rows.reserve(size_t(count));
    for (int i = 0; i < count; i++) {
      // The record is filled in place at the end of the vector and removed again if it is not to
      // be shown, which saves copying it.
      ModFeatureListItem& item = s_rows.emplace_back();
      item.index = i;
      if (!get_feature(mods, i, &item.feature) || !launcher_mod_feature_listed(mods, &item.feature)) {
        s_rows.pop_back();
        continue;
      }
      listed++;
      if (first_listed < 0) first_listed = i;
      // Tested before the search filter, so typing a query does not move the selection away from a
      // feature that is merely filtered out.
      if (i == model->mods_feature_selected) selected_listed = true;
      if (!mod_feature_text_matches(model->mods_search, item.feature)) s_rows.pop_back();
    }
    // Pointers are taken only now that s_rows has its final size; an insertion or removal after
    // this point could leave them dangling.
    for (const ModFeatureListItem& row : s_rows) s_order.push_back(&row);
    std::stable_sort(s_order.begin(), s_order.end(),
                     [](const ModFeatureListItem* a, const ModFeatureListItem* b) { return mod_feature_less(*a, *b); });
    // Prefers the first row in sorted order, which is the top of the visible list. When the search
    // hides every row, it takes the listed feature with the lowest provider index.
    if (listed > 0 && !selected_listed) model->mods_feature_selected = s_order.empty() ? first_listed : s_order[0]->index;
  }
  const std::vector<const ModFeatureListItem*>& rows = s_order;

  ImGui::BeginChild("##mod_feature_list", ImVec2(330, 0), true);
  // Each pass takes one run of neighbouring rows with the same group, which the sort has placed
  // together, and draws it under one header.
  for (size_t start = 0; start < rows.size();) {
    size_t end = start + 1;
    while (end < rows.size() && strcmp(rows[end]->feature.group, rows[start]->feature.group) == 0) end++;
    const char* group = rows[start]->feature.group;
    // Forces every header open during a search, since a match inside a collapsed group would
    // otherwise stay out of sight.
    if (model->mods_search[0]) ImGui::SetNextItemOpen(true);
    char header[256];
    // ImGui builds the id only from the part starting at "###", so the header for ungrouped rows
    // keeps its open state whatever "General" is translated to.
    snprintf(header, sizeof(header), "%s###%s", group[0] ? group : T("General"), group[0] ? group : "##general");
    if (ImGui::CollapsingHeader(header, ImGuiTreeNodeFlags_DefaultOpen)) {
      for (size_t r = start; r < end; r++) {
        if (draw_mod_feature_row(model, theme, *rows[r], rows[r]->index == model->mods_feature_selected))
          model->mods_feature_selected = rows[r]->index;
      }
    }
    start = end;
  }
  if (rows.empty())
    mod_text_colored(theme->text_muted, T(listed > 0 ? "No matching features." : "No mod features installed."));
  ImGui::EndChild();
  ImGui::SameLine();
  draw_feature_detail(model, theme, listed > 0);
}
