// launcher/views/launcher_lobby_mods.cpp
//
// Every player in a lobby runs the same mods. The host picks the lobby's mod features in the
// "Lobby Mods" modal; a guest sees the host's plan there, which mods are missing here, and can
// fetch them through the service. The "Mod files needed" prompt asks for files from the player's
// own copies of other games. A host mod row's package name reaches the mod provider only as an
// id (never as a path, never as a package record read past its end). Downloading a mod runs the
// host's code on this machine, so the trust warning stands wherever a download control is live.
#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "launcher/launcher_model.h"
#include "launcher/launcher_mod_visibility.h"
#include "launcher/views/launcher_mod_editors.h"
#include "launcher/views/launcher_netplay_views.h"
#include "launcher/views/launcher_views.h"
#include "launcher/views/ui_compat.h"

using namespace npv;

namespace {

// Draws the two lobby modals and does the look-ups behind them. The netplay callback table
// supplies the host's rows and the transfer state, the local mod provider says what this machine
// has, and the drawing code joins the two afresh on each call instead of keeping a copy. Host rows
// come in through read_host_mod, and lobby_local_missing_files turns them into the entries of the
// file prompt. Results of a toggle or a download go into model->mods_message, which the mods modal
// prints under either view. These two statics carry the file prompt's state from one frame to the
// next.
std::string s_lobby_files_seen;
// True while the prompt should be on screen. Later, the title bar's close button and an empty list
// clear it, and the popup closes itself when it finds the flag false.
bool s_lobby_files_open = false;

// Cuts text at sep and drops empty pieces, so "a,,b" split at ',' gives "a" and "b". Null counts
// as empty text and gives an empty list.
std::vector<std::string> split(const char* text, char sep) {
  std::vector<std::string> out;
  std::string piece;
  for (const char* p = text ? text : ""; ; p++) {
    // The terminator takes the same branch as a separator, so the last piece is stored before the
    // loop ends.
    if (*p == sep || *p == 0) {
      if (!piece.empty()) out.push_back(piece);
      piece.clear();
      if (*p == 0) break;
    } else {
      piece += *p;
    }
  }
  return out;
}

// Fetches host row j into a zeroed record and terminates each text field that is read later, so
// callers can treat them as C strings. Callers check that get_host_mod is set before calling, and
// skip the row when this returns false.
bool read_host_mod(VexlinLauncherCNetplayCallbacks* t, int j, VexlinLauncherCNetplayHostMod* row) {
  // A callback that fills only some of the fields leaves the rest as empty strings and zeros, not
  // stack contents.
  memset(row, 0, sizeof(*row));
  if (!t->get_host_mod(t->user, j, row)) return false;
  row->package[95] = 0;
  row->version[31] = 0;
  row->title[63] = 0;
  row->status[95] = 0;
  row->host_runs[191] = 0;
  row->features[191] = 0;
  return true;
}

// The provider is asked about a package by its id alone: a whole zeroed package record carries it.
bool package_listed(const VexlinLauncherCModProvider* p, const char* package) {
  VexlinLauncherCModPackage rec;
  memset(&rec, 0, sizeof(rec));
  copy(rec.id, sizeof(rec.id), package);
  return launcher_mod_package_listed(p, &rec) != 0;
}

// Draws a down arrow over a tray inside a square of side s whose top left corner is a. With s = 20
// the strokes are 1.8 wide, the shaft runs from 4 to 12.4 below the top, and the tray lies at 16.
// It only adds lines to the draw list, so the caller must reserve the space with an item of its
// own.
void download_glyph(ImDrawList* dl, ImVec2 a, float s, ImU32 c) {
  const float w = s * 0.09f > 1 ? s * 0.09f : 1;
  const float cx = a.x + s * 0.5f;
  dl->AddLine(ImVec2(cx, a.y + s * 0.2f), ImVec2(cx, a.y + s * 0.62f), c, w);
  dl->AddLine(ImVec2(cx - s * 0.2f, a.y + s * 0.45f), ImVec2(cx, a.y + s * 0.65f), c, w);
  dl->AddLine(ImVec2(cx + s * 0.2f, a.y + s * 0.45f), ImVec2(cx, a.y + s * 0.65f), c, w);
  dl->AddLine(ImVec2(a.x + s * 0.2f, a.y + s * 0.8f), ImVec2(a.x + s * 0.8f, a.y + s * 0.8f), c, w);
}

// Lists the features the host can switch and applies a toggle at once through the provider. It
// needs a non-null provider and callback table, which draw_lobby_mods_modal checks before calling.
void draw_host_view(LauncherModel* model, const LauncherTheme* theme, VexlinLauncherCNetplayCallbacks* t) {
  VexlinLauncherCModProvider* p = model->descriptor.mods;
  wrapped(theme->text_muted, tr("Everyone in this lobby runs the mods you pick here."), 520);
  ImGui::BeginChild("##lobby_mod_list", ImVec2(520, 300), true);
  const char* none = launcher_mod_listed_feature_count(p) ? tr("No mods enabled — vanilla match.")
                                                          : tr("No mod features installed.");
  const int count = p->feature_count ? p->feature_count(p->user) : 0;
  int listed = 0;
  for (int i = 0; i < count && p->feature_get; i++) {
    VexlinLauncherCModFeature f;
    memset(&f, 0, sizeof(f));
    // Rows are skipped before any id is pushed, so the two PopID calls at the end of the loop stay
    // balanced.
    if (!p->feature_get(p->user, i, &f) || !launcher_mod_feature_listed(p, &f)) continue;
    f.id[95] = 0;
    f.package_id[95] = 0;
    f.title[127] = 0;
    f.status[255] = 0;
    f.package_name[127] = 0;
    f.package_version[31] = 0;
    listed++;
    // Each checkbox has the same "##en" label, so the id stack must tell rows apart. Package and
    // feature id are both pushed so that equal feature ids in two packages do not collide.
    ImGui::PushID(f.package_id);
    ImGui::PushID(f.id);
    bool on = f.enabled != 0;
    if (ImGui::Checkbox("##en", &on)) {
      // The provider must accept the change before the lobby is told about it. On failure
      // f.enabled keeps its old value, and the next frame reads the state from the provider again,
      // so the tick does not stay on a change that was refused.
      if (p->feature_enable && p->feature_enable(p->user, f.package_id, f.id, on ? 1 : 0)) {
        if (t->mods_changed) t->mods_changed(t->user);
        if (on) prompt_missing_mod_resources(model, f.package_id, f.id, 0);
        // Keeps the local copy in step, so the options below appear or vanish in this same frame.
        f.enabled = on;
      } else {
        const char* e = p->error ? p->error(p->user) : nullptr;
        copy(model->mods_message, sizeof(model->mods_message), e && e[0] ? e : "The mod operation failed.");
      }
    }
    ImGui::SameLine();
    if (f.needs_attention) {
      text(theme->warn, "!");
      if (f.status[0]) ui_compat::item_tooltip(f.status);
      ImGui::SameLine();
    }
    ImGui::TextUnformatted(f.title);
    // Without a package name the id stands in, so id "pkg" with version "1.2" shows as "(pkg
    // 1.2)". With neither name nor version the bracket is left out.
    if (f.package_name[0] || f.package_version[0]) {
      char line[192];
      snprintf(line, sizeof(line), "(%s %s)", f.package_name[0] ? f.package_name : f.package_id, f.package_version);
      ImGui::SameLine();
      text(theme->text_muted, line);
    }
    // Options are drawn for enabled features only, and an option the provider fails to return is
    // passed over without ending the list.
    if (f.enabled && f.option_count > 0 && p->feature_option_get) {
      ImGui::Indent(24);
      for (int k = 0; k < f.option_count; k++) {
        VexlinLauncherCModOption o;
        memset(&o, 0, sizeof(o));
        if (p->feature_option_get(p->user, f.package_id, f.id, k, &o)) draw_mod_feature_option(model, f, o);
      }
      ImGui::Unindent(24);
    }
    ImGui::Separator();
    ImGui::PopID();
    ImGui::PopID();
  }
  if (listed == 0) text(theme->text_muted, none);
  ImGui::EndChild();
}

// Shows the host's plan row by row with a download control, then a summary of what still blocks
// the match. The index j is the host's own row number: it selects the download state, the ImGui id
// and the row to fetch, so hidden rows must not renumber the others.
void draw_guest_view(LauncherModel* model, const LauncherTheme* theme, VexlinLauncherCNetplayCallbacks* t) {
  VexlinLauncherCModProvider* p = model->descriptor.mods;
  wrapped(theme->text_muted, tr("The host picks this lobby's mods. You will run this set when the match starts."), 520);
  // Each callback is optional. A missing count reads as 0, a missing progress as -1 for no
  // transfer, and a missing permission callback as allowed.
  const int n = t->host_mod_count ? t->host_mod_count(t->user) : 0;
  const int unavailable = t->unavailable_mod_count ? t->unavailable_mod_count(t->user) : 0;
  const int running = t->mod_download_progress ? t->mod_download_progress(t->user) : -1;
  const bool allowed = !t->mod_downloads_allowed || t->mod_downloads_allowed(t->user);
  int rows = 0;
  ImGui::BeginChild("##lobby_plan_list", ImVec2(520, 260), true);
  for (int j = 0; j < n && t->get_host_mod; j++) {
    VexlinLauncherCNetplayHostMod row;
    if (!read_host_mod(t, j, &row)) continue;
    // Only an installed mod can be hidden this way; a missing one is shown whatever the provider
    // lists. So rows can end up smaller than n, and the summary below tests both.
    if (row.installed && !package_listed(p, row.package)) continue;
    rows++;
    ImGui::PushID(j);
    // A value from 0 to 99 is a percentage and draws a progress bar, and -2 marks a failed
    // download. Any other value, such as -1 or 100, leaves the arrow in place.
    const int state = t->mod_download_state ? t->mod_download_state(t->user, j) : -1;
    text(row.installed ? theme->good : theme->warn, row.installed ? "OK" : "--");
    ImGui::SameLine();
    ImGui::TextUnformatted(row.title);
    char note[160] = "";
    // A failed download outranks the row's status text, and "not installed" is the fallback when
    // neither applies.
    if (state == -2)
      copy(note, sizeof(note), "  — download failed");
    else if (row.status[0])
      snprintf(note, sizeof(note), "  — %s", row.status);
    else if (!row.installed)
      copy(note, sizeof(note), "  — not installed");
    char line[320];
    snprintf(line, sizeof(line), "%s%s%s%s", row.version, "", note, row.built_in ? "  [built-in]" : "");
    ImGui::SameLine();
    text(theme->text_muted, line);
    const float s = ImGui::GetTextLineHeight() + 4;
    // Places the square control of side s flush with the right edge of the content area.
    ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - s);
    if (state >= 0 && state <= 99) {
      // The square is too small for a label, so the overlay is empty and the tooltip carries the
      // number: state 42 fills 0.42 of the bar and reads 42%.
      ImGui::ProgressBar(float(state) / 100.0f, ImVec2(s, s), "");
      char tip[48];
      snprintf(tip, sizeof(tip), "Downloading… %d%%", state);
      ui_compat::item_tooltip(tip);
    } else {
      // The position is taken before the button or the spacer, because either of them moves the
      // cursor and the glyph has to land on top of that item.
      const ImVec2 a = ImGui::GetCursorScreenPos();
      ImDrawList* dl = ImGui::GetWindowDrawList();
      char tip[256];
      if (allowed) {
        const bool clicked = ImGui::InvisibleButton("##get", ImVec2(s, s));
        const bool hovered = ImGui::IsItemHovered();
        if (hovered) dl->AddRectFilled(a, ImVec2(a.x + s, a.y + s), col(theme->accent, 0.14f), 0.2f * s);
        download_glyph(dl, a, s, col(hovered ? theme->accent : theme->text_primary));
        if (row.installed)
          snprintf(tip, sizeof(tip),
                   "Get %s %s from the host again (replaces your copy — use this if the mod is not working)",
                   row.title, row.version);
        else
          snprintf(tip, sizeof(tip), "Download %s %s from the host", row.title, row.version);
        ui_compat::item_tooltip(tip);
        if (clicked) lobby_download_mod(model, j, row.title);
      } else {
        // Reserves the same square as the button would, so the layout and the tooltip work while
        // there is nothing to click.
        ImGui::Dummy(ImVec2(s, s));
        download_glyph(dl, a, s, col(theme->text_muted, 0.45f));
        snprintf(tip, sizeof(tip), "%s %s cannot be downloaded from the host in this build", row.title, row.version);
        ui_compat::item_tooltip(tip);
      }
    }
    if (row.host_runs[0]) {
      ImGui::Indent(24);
      ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 460);
      // host_runs holds one entry per line, and each gets its own "host runs:" line.
      for (const std::string& l : split(row.host_runs, '\n')) {
        ImGui::PushStyleColor(ImGuiCol_Text, vec(theme->text_muted));
        // The host's text goes in as an argument and not as the format, so a percent sign in it is
        // printed as it is.
        ImGui::TextWrapped("host runs: %.*s", int(l.size()), l.c_str());
        ImGui::PopStyleColor();
      }
      ImGui::PopTextWrapPos();
      ImGui::Unindent(24);
    }
    ImGui::Separator();
    ImGui::PopID();
  }
  ImGui::EndChild();
  // With no host rows the plan is empty. Otherwise missing mods come first, and the all-clear
  // appears only if at least one row was drawn; when each row was hidden and none is missing, no
  // summary is printed.
  if (n <= 0) {
    text(theme->text_muted, tr("The host has not enabled any mods — vanilla match."));
  } else if (unavailable > 0) {
    char line[320];
    snprintf(line, sizeof(line), "%d mod(s) unavailable. The match cannot start until they are.", unavailable);
    wrapped(theme->warn, line, 520);
    if (rows > 0 && lobby_plan_image_warning(t))
      wrapped(theme->warn,
              tr("One or more mods target a different dump of this game than yours. Downloading will not help — the "
                 "host and you need the same disc image."),
              520);
    if (allowed) {
      snprintf(line, sizeof(line),
               "Download All fetches the %d missing mod(s) one after another; the arrow beside a row fetches just "
               "that one. Downloading runs the host's code on your machine — only accept mods from a host you trust.",
               unavailable);
      wrapped(theme->text_muted, line, 520);
      // While a transfer reports 0 to 99, the bar and Cancel take the place of the download
      // button, so a second bulk download cannot be started from here.
      if (running >= 0 && running <= 99) {
        ImGui::ProgressBar(float(running) / 100.0f, ImVec2(320, 0));
        ImGui::SameLine();
        if (ImGui::Button(tr("Cancel"), ImVec2(100, 0)) && t->cancel_mod_download) t->cancel_mod_download(t->user);
      } else if (ImGui::Button(lobby_download_label(unavailable), ImVec2(200, 0))) {
        // A missing callback is treated like a refused start. A successful start clears the
        // message left by an earlier failure.
        if (!t->download_all_mods || t->download_all_mods(t->user) != 0)
          copy(model->mods_message, sizeof(model->mods_message),
               "The download did not start. Leave and re-join to be offered these mods, or install them yourself.");
        else
          model->mods_message[0] = 0;
      }
    } else {
      wrapped(theme->text_muted,
              tr("This build cannot download mods from the host yet. Install them yourself to play. You can stay in "
                 "the lobby — the match simply will not start until every player has them."),
              520);
    }
    char error[256] = "";
    if (t->last_transfer_error && t->last_transfer_error(t->user, error, 256)) {
      // Terminates the buffer whatever the callback wrote; an empty text then prints nothing.
      error[255] = 0;
      if (error[0]) {
        snprintf(line, sizeof(line), "Transfer failed: %s", error);
        text(theme->warn, line);
      }
    }
  } else if (rows > 0) {
    text(theme->good, tr("You have every mod this lobby needs."));
    // Each row's arrow can still fetch the host's copy again, so the warning stands here too.
    if (allowed)
      wrapped(theme->text_muted,
              tr("Downloading runs the host's code on your machine — only accept mods from a host you trust."), 520);
  }
}

}  // namespace

// Looks through the rows that are not installed for a status containing "image". The match is
// case-sensitive, so rewording those status texts changes the result. A null table or a missing
// callback gives false.
bool lobby_plan_image_warning(VexlinLauncherCNetplayCallbacks* t) {
  const int n = t && t->host_mod_count ? t->host_mod_count(t->user) : 0;
  for (int j = 0; j < n && t->get_host_mod; j++) {
    VexlinLauncherCNetplayHostMod row;
    if (read_host_mod(t, j, &row) && !row.installed && strstr(row.status, "image")) return true;
  }
  return false;
}

// Starts the download of one host row and leaves the outcome in mods_message. Zero means started
// and clears the old message, -2 means another download is in progress, and any other value,
// including the -1 used for a missing callback, reads as a failed start.
void lobby_download_mod(LauncherModel* model, int index, const char* title) {
  VexlinLauncherCNetplayCallbacks* t = table(model);
  if (!t) return;
  const int r = t->download_mod ? t->download_mod(t->user, index) : -1;
  if (r == -2)
    snprintf(model->mods_message, sizeof(model->mods_message), "Already downloading — let it finish, then get %s.",
             title);
  else if (r != 0)
    snprintf(model->mods_message, sizeof(model->mods_message), "Could not start the download for %s.", title);
  else
    model->mods_message[0] = 0;
}

const char* lobby_download_label(int unavailable) { return unavailable == 1 ? "Download" : "Download All"; }

// Walks the installed host rows, splits each row's comma-separated features and asks the local
// provider for their resources, keeping those that are required and not yet valid. Rows that are
// not installed are passed over. If a needed callback is missing the list is empty.
std::vector<LobbyMissingFile> lobby_local_missing_files(LauncherModel* model, VexlinLauncherCNetplayCallbacks* t) {
  std::vector<LobbyMissingFile> out;
  if (!model || !model->descriptor.mods || !t) return out;
  VexlinLauncherCModProvider* p = model->descriptor.mods;
  if (!p->resource_count || !p->resource_get || !t->host_mod_count || !t->get_host_mod) return out;
  const int n = t->host_mod_count(t->user);
  for (int j = 0; j < n; j++) {
    VexlinLauncherCNetplayHostMod row;
    if (!read_host_mod(t, j, &row) || !row.installed) continue;
    for (const std::string& feature : split(row.features, ',')) {
      const int count = p->resource_count(p->user, row.package, feature.c_str());
      for (int i = 0; i < count; i++) {
        LobbyMissingFile f;
        // Only the plain C member is zeroed. The struct also holds std::string members, which
        // memset would corrupt.
        memset(&f.resource, 0, sizeof(f.resource));
        if (!p->resource_get(p->user, row.package, feature.c_str(), i, &f.resource)) continue;
        f.resource.label[127] = 0;
        f.resource.id[95] = 0;
        if (!f.resource.required || f.resource.valid) continue;
        // Entries are merged by label, and the first one found wins. If features "a" and "b" both
        // need "Disc 1", there is one entry and it carries feature "a", which is where the picked
        // file is sent.
        bool dup = false;
        for (const LobbyMissingFile& g : out)
          if (strcmp(g.resource.label, f.resource.label) == 0) dup = true;
        if (dup) continue;
        f.package = row.package;
        f.feature = feature;
        f.title = row.title;
        out.push_back(f);
      }
    }
  }
  return out;
}

// Turns a "package/feature;package/feature" text into a comma-separated list of file labels in
// first-seen order, without repeats. If p1/f1 requires "Disc A" and the provider has no resources
// for p2/f2, "p1/f1;p2/f2" becomes "Disc A, f2". Unlike lobby_local_missing_files it does not test
// whether a file is already valid here.
std::string lobby_files_labels(LauncherModel* model, const char* text_in) {
  std::vector<std::string> labels;
  auto add = [&](const std::string& l) {
    for (const std::string& k : labels)
      if (k == l) return;
    labels.push_back(l);
  };
  VexlinLauncherCModProvider* p = model ? model->descriptor.mods : nullptr;
  for (const std::string& piece : split(text_in, ';')) {
    // The first slash divides the piece, so "a/b/c" is package "a" and feature "b/c". A piece
    // without a slash is dropped.
    const size_t slash = piece.find('/');
    if (slash == std::string::npos) continue;
    const std::string package = piece.substr(0, slash), feature = piece.substr(slash + 1);
    bool any = false;
    if (p && p->resource_count && p->resource_get) {
      const int count = p->resource_count(p->user, package.c_str(), feature.c_str());
      for (int i = 0; i < count; i++) {
        VexlinLauncherCModResource r;
        memset(&r, 0, sizeof(r));
        if (!p->resource_get(p->user, package.c_str(), feature.c_str(), i, &r) || !r.required) continue;
        r.label[127] = 0;
        add(r.label);
        any = true;
      }
    }
    // With no provider or no required resource to name, the feature id is shown so that the piece
    // does not vanish from the list.
    if (!any) add(feature);
  }
  std::string out;
  for (const std::string& l : labels) out += (out.empty() ? "" : ", ") + l;
  return out;
}

// Builds the list of missing files again on each call, so a file that has become valid loses its
// row on the next frame, and the prompt closes once the list is empty.
void draw_lobby_mod_files_popup(LauncherModel* model, const LauncherTheme* theme, VexlinLauncherCNetplayCallbacks* t,
                                bool is_host) {
  std::vector<LobbyMissingFile> files = lobby_local_missing_files(model, t);
  std::string key;
  // One "package/feature/resource;" part per missing file, so the key changes when the set of
  // files does.
  for (const LobbyMissingFile& f : files) key += f.package + "/" + f.feature + "/" + f.resource.id + ";";
  if (key.size() > s_lobby_files_seen.size()) s_lobby_files_open = true;
  if (key != s_lobby_files_seen) s_lobby_files_seen = key;
  if (files.empty()) s_lobby_files_open = false;
  const char* title = "Mod files needed";
  if (s_lobby_files_open && !ImGui::IsPopupOpen(title)) ImGui::OpenPopup(title);
  bool open = true;
  if (!ImGui::BeginPopupModal(title, &open, ImGuiWindowFlags_AlwaysAutoResize)) {
    // The title bar's close button makes BeginPopupModal return false with open cleared. The flag
    // must drop too, or OpenPopup above would bring the prompt back on the next frame.
    if (!open) s_lobby_files_open = false;
    return;
  }
  // Reached when the flag was cleared while the popup was still up, for example by an emptied
  // list. EndPopup is needed before returning because BeginPopupModal returned true.
  if (!open || !s_lobby_files_open) {
    s_lobby_files_open = false;
    ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return;
  }
  wrapped(theme->text_primary,
          is_host ? tr("Mods enabled for this lobby use files from your own copy of other games. Select them before "
                       "you start the match.")
                  : tr("The host enabled mods that use files from your own copy of other games. Select them so the "
                       "match can start."),
          520);
  for (size_t i = 0; i < files.size(); i++) {
    const LobbyMissingFile& f = files[i];
    // Several rows can carry the same button label, so the index keeps their ids apart.
    ImGui::PushID(int(i));
    ImGui::Separator();
    ImGui::TextUnformatted(f.resource.label);
    ImGui::SameLine();
    char t2[96];
    snprintf(t2, sizeof(t2), "(%s)", f.title.c_str());
    text(theme->text_muted, t2);
    if (f.resource.description[0]) wrapped(theme->text_muted, f.resource.description, 520);
    wrapped(theme->warn, f.resource.status[0] ? f.resource.status : tr("Not selected"), 520);
    if (ImGui::Button(f.resource.path[0] ? tr("Change file") : tr("Select file")))
      pick_mod_feature_resource(model, f.package.c_str(), f.feature.c_str(), f.resource, nullptr);
    ImGui::PopID();
  }
  ImGui::Separator();
  if (ImGui::Button(tr("Later"), ImVec2(120, 0))) {
    s_lobby_files_open = false;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

// Shows the modal while model->np_lobby_mods_open is set and picks the host or guest body. Other
// code opens it by setting that flag, and each way of closing it here clears the flag.
void draw_lobby_mods_modal(LauncherModel* model, const LauncherTheme* theme, VexlinLauncherCNetplayCallbacks* t,
                           bool is_host) {
  // Both views dereference the provider and the table without testing them, so this check protects
  // them.
  if (!model->descriptor.mods || !t) return;
  const char* title = "Lobby Mods";
  if (model->np_lobby_mods_open && !ImGui::IsPopupOpen(title)) ImGui::OpenPopup(title);
  bool open = true;
  if (!ImGui::BeginPopupModal(title, &open, ImGuiWindowFlags_AlwaysAutoResize)) {
    // Closed from the title bar: clearing the flag stops the next call from opening the modal
    // again.
    if (!open) model->np_lobby_mods_open = false;
    return;
  }
  if (!open || !model->np_lobby_mods_open) {
    model->np_lobby_mods_open = false;
    ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return;
  }
  if (is_host)
    draw_host_view(model, theme, t);
  else
    draw_guest_view(model, theme, t);
  if (model->mods_message[0]) wrapped(theme->warn, model->mods_message, 520);
  if (ImGui::Button(tr("Close"), ImVec2(120, 0))) {
    model->np_lobby_mods_open = false;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}
