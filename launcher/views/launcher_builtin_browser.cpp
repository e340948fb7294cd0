// launcher/views/launcher_builtin_browser.cpp
//
// The folder is listed, filtered and sorted anew every frame while the browser is up: the
// listing then always shows what is on disk, whatever changed it, and typing a folder name
// shows its contents at once. The listing asks the file system for an entry's kind only when the
// directory entry does not say, which keeps a large folder cheap enough for a frame.
#include "launcher/views/launcher_builtin_browser.h"

#include <dirent.h>
#include <imgui.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "launcher/launcher_i18n.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_theme.h"
#include "launcher/views/launcher_views.h"
#include "platform/env_switch.h"

BuiltinPicker g_picker;

namespace {

float s_confirm_rect[4];
const char kUnableToOpen[] = "Unable to open this folder.";
const char kNoSuchFolder[] = "That folder does not exist or cannot be opened.";

const char* tr(const char* text) { return launcher_i18n_text(text); }
ImVec4 vec(const LauncherRgba& c) { return ImVec4(c.r, c.g, c.b, c.a); }

struct Entry {
  std::string path;
  std::string key;  // the lower-cased name, for sorting
  size_t name_at;   // where the name starts in path
  bool dir;
};

bool is_dir(const char* path) {
  struct stat st;
  return path && path[0] && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_file(const char* path) {
  struct stat st;
  return path && path[0] && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

std::string working_dir() {
  char cwd[4096];
  return getcwd(cwd, sizeof(cwd)) ? std::string(cwd) : std::string();
}

void lower_ascii(std::string* s) {
  for (char& c : *s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
}

// The folder part of a path: "" for a bare name, "/" for a name at the root.
std::string parent_of(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  size_t slash = p.rfind('/');
  if (slash == std::string::npos) return "";
  if (slash == 0) return "/";
  return p.substr(0, slash);
}

std::string join(const std::string& folder, const char* name) {
  if (folder.empty()) return name;
  if (folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

void set_text(char* out, size_t size, const char* text) { snprintf(out, size, "%s", text ? text : ""); }

void reset_picker() {
  std::function<void(const char*)> dropped = std::move(g_picker.on_done);
  g_picker = BuiltinPicker();
  (void)dropped;  // released here without being called
}

void list_folder(const char* folder, int kind, std::vector<Entry>* out, bool* failed) {
  out->clear();
  *failed = false;
  DIR* d = folder[0] ? opendir(folder) : nullptr;
  if (!d) {
    *failed = true;
    return;
  }
  const std::string base = folder;
  while (dirent* e = readdir(d)) {
    const char* name = e->d_name;
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
    Entry entry;
    entry.path = join(base, name);
    entry.name_at = entry.path.size() - strlen(name);
    if (e->d_type == DT_DIR) {
      entry.dir = true;
    } else if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
      struct stat st;
      if (stat(entry.path.c_str(), &st) != 0) continue;
      entry.dir = S_ISDIR(st.st_mode);
    } else {
      entry.dir = false;
    }
    if (kind == 2 && !entry.dir) continue;
    if (!entry.dir && !builtin_picker_matches(name)) continue;
    entry.key = name;
    lower_ascii(&entry.key);
    out->push_back(std::move(entry));
  }
  closedir(d);
  std::sort(out->begin(), out->end(), [](const Entry& a, const Entry& b) {
    if (a.dir != b.dir) return a.dir;
    return a.key < b.key;
  });
}

// The confirm button: true with the path to finish with, else the status says why not.
bool confirm(std::string* chosen) {
  BuiltinPicker& p = g_picker;
  if (p.kind == 2) {
    if (is_dir(p.folder)) {
      *chosen = p.folder;
      return true;
    }
    set_text(p.status, sizeof(p.status), "Open an existing folder first.");
    return false;
  }
  if (p.kind == 1) {
    std::string target = p.name;
    if (target.empty() || target.back() == '/') {
      set_text(p.status, sizeof(p.status), "Type a file name to save as.");
      return false;
    }
    if (target[0] != '/') target = join(p.folder, target.c_str());
    std::string parent = parent_of(target);
    if (parent.empty()) parent = p.folder;
    if (!is_dir(parent.c_str())) {
      set_text(p.status, sizeof(p.status), "That folder does not exist.");
      return false;
    }
    struct stat st;
    if (stat(target.c_str(), &st) != 0 || p.overwrite_armed) {
      *chosen = target;
      return true;
    }
    p.overwrite_armed = true;
    set_text(p.status, sizeof(p.status), "That file already exists. Press Overwrite to replace it.");
    return false;
  }
  if (is_file(p.name) && builtin_picker_matches(p.name)) {
    *chosen = p.name;
    return true;
  }
  if (!p.filter_label.empty())
    snprintf(p.status, sizeof(p.status), "Select an existing file matching: %s", p.filter_label.c_str());
  else
    set_text(p.status, sizeof(p.status), "Select an existing file of the right type.");
  return false;
}

}  // namespace

// ASCII case folding, as the patterns and names are compared.
static char lower_char(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

static bool same_text_folded(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; i++)
    if (lower_char(a[i]) != lower_char(b[i])) return false;
  return true;
}

// Called for every file of the listing, every frame: it compares in place, without copies.
bool builtin_picker_matches(const char* path) {
  if (g_picker.patterns.empty()) return true;
  const char* name = path ? path : "";
  for (const char* c = name; *c; c++)
    if (*c == '/' || *c == '\\') name = c + 1;
  const size_t length = strlen(name);
  for (const std::string& pat : g_picker.patterns) {
    if (pat.empty() || pat == "*" || pat == "*.*") return true;
    if (pat[0] == '*') {
      const size_t n = pat.size() - 1;
      if (length >= n && same_text_folded(name + length - n, pat.c_str() + 1, n)) return true;
    } else if (length == pat.size() && same_text_folded(name, pat.c_str(), length)) {
      return true;
    }
  }
  return false;
}

void open_builtin_picker(LauncherModel* model, PickRequest request) {
  reset_picker();
  BuiltinPicker& p = g_picker;
  p.open = true;
  p.kind = request.kind;
  p.inline_view = request.inline_view;
  p.patterns = std::move(request.patterns);
  p.filter_label = std::move(request.filter_label);
  p.on_done = std::move(request.on_done);
  const char* fallback = p.kind == 1 ? "Save file" : p.kind == 2 ? "Select folder" : "Select file";
  set_text(p.title, sizeof(p.title), request.title.empty() ? fallback : request.title.c_str());

  std::string start;
  const char* appimage = env_text("VEXLIN_APPIMAGE_PATH");
  const char* home = env_text("HOME");
  if (!request.start_folder.empty() && (is_file(request.start_folder.c_str()) || is_dir(request.start_folder.c_str())))
    start = request.start_folder;
  else if (model && is_file(model->rom_path))
    start = model->rom_path;
  else if (appimage && is_dir(parent_of(appimage).c_str()))
    start = parent_of(appimage);
  else if (home)
    start = home;
  else
    start = working_dir();
  if (is_file(start.c_str())) {
    if (p.kind == 0 || p.kind == 1) set_text(p.name, sizeof(p.name), start.c_str());
    start = parent_of(start);
  }
  if (start.empty() || !is_dir(start.c_str())) start = working_dir();
  set_text(p.folder, sizeof(p.folder), start.c_str());
  p.focus_name = true;
}

void builtin_picker_finish(const char* path) {
  std::function<void(const char*)> done = std::move(g_picker.on_done);
  g_picker = BuiltinPicker();
  if (done) done(path);
}

void draw_builtin_rom_picker_contents(LauncherModel*, const LauncherTheme* theme, bool modal) {
  BuiltinPicker& p = g_picker;
  if (modal) opaque_window_background();
  if (!p.open || !theme) return;
  ImGui::TextColored(vec(theme->accent), "%s", p.title);
  ImGui::TextColored(vec(theme->text_muted), "%s", "Built-in browser (no desktop file-picker service required)");
  if (!p.filter_label.empty()) ImGui::TextColored(vec(theme->text_muted), "Showing: %s", p.filter_label.c_str());
  ImGui::Dummy(ImVec2(0, 6));

  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(tr("Folder"));
  ImGui::SameLine();
  ImGui::SetNextItemWidth(500);
  if (ImGui::InputText("##builtin_picker_directory", p.folder, sizeof(p.folder),
                       ImGuiInputTextFlags_EnterReturnsTrue)) {
    if (is_dir(p.folder)) p.status[0] = 0;
    else set_text(p.status, sizeof(p.status), kNoSuchFolder);
  }
  if (ImGui::Button("Up", ImVec2(82, 30))) {
    std::string up = parent_of(p.folder);
    if (!up.empty()) {
      set_text(p.folder, sizeof(p.folder), up.c_str());
      p.name[0] = p.status[0] = 0;
    }
  }
  ImGui::SameLine();
  if (ImGui::Button("Home", ImVec2(82, 30))) {
    if (const char* home = env_text("HOME")) {
      set_text(p.folder, sizeof(p.folder), home);
      p.name[0] = p.status[0] = 0;
    }
  }

  // The entries' child paints the popup's own colour over the popup's fill: left out, it
  // changes no pixel and spares the rasteriser a blended fill of its whole area.
  skip_fill_of_same_colour_child();

  // Kept across frames only to reuse its storage; it is refilled from disk each frame.
  static std::vector<Entry> s_entries;
  bool failed = false;
  list_folder(p.folder, p.kind, &s_entries, &failed);
  if (failed && !p.status[0]) set_text(p.status, sizeof(p.status), kUnableToOpen);
  // Either folder message describes a folder the field no longer names once the listing opens
  // it (typed on to a folder that exists, or the folder appeared); another message stays.
  if (!failed && (strcmp(p.status, kUnableToOpen) == 0 || strcmp(p.status, kNoSuchFolder) == 0)) p.status[0] = 0;
  ImGui::BeginChild("##builtin_picker_entries", ImVec2(0, 300), true);
  std::string clicked_dir, clicked_file;
  char label[1400];
  ImGuiListClipper clipper;
  clipper.Begin(int(s_entries.size()));
  while (clipper.Step()) {
    for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; i++) {
      const Entry& e = s_entries[size_t(i)];
      const char* name = e.path.c_str() + e.name_at;
      snprintf(label, sizeof(label), "%s%s##%s", e.dir ? "[Folder] " : "", name, e.path.c_str());
      const bool selected = !e.dir && strcmp(p.name, e.path.c_str()) == 0;
      if (ImGui::Selectable(label, selected, ImGuiSelectableFlags_AllowDoubleClick)) {
        if (e.dir) clicked_dir = e.path;
        else clicked_file = e.path;
      }
    }
  }
  ImGui::EndChild();
  if (!clicked_dir.empty()) {
    set_text(p.folder, sizeof(p.folder), clicked_dir.c_str());
    p.name[0] = p.status[0] = 0;
  } else if (!clicked_file.empty()) {
    set_text(p.name, sizeof(p.name), clicked_file.c_str());
    p.status[0] = 0;
  }

  if (p.kind == 0 || p.kind == 1) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(p.kind == 1 ? "Save as" : "File");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(-1);
    if (p.focus_name) {
      ImGui::SetKeyboardFocusHere();
      p.focus_name = false;
    }
    if (ImGui::InputText("##builtin_picker_selected", p.name, sizeof(p.name))) p.overwrite_armed = false;
  }
  if (p.status[0]) ImGui::TextColored(vec(theme->warn), "%s", p.status);
  ImGui::Dummy(ImVec2(0, 6));

  const char* confirm_label = p.kind == 2   ? "Use this folder"
                              : p.kind == 1 ? (p.overwrite_armed ? "Overwrite" : "Save here")
                                            : "Use selected file";
  char id[64];
  snprintf(id, sizeof(id), "%s##builtin_picker_ok", confirm_label);
  const bool ok = ImGui::Button(id, ImVec2(180, 34));
  {
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    s_confirm_rect[0] = a.x, s_confirm_rect[1] = a.y, s_confirm_rect[2] = b.x - a.x, s_confirm_rect[3] = b.y - a.y;
  }
  ImGui::SameLine();
  const bool cancel = ImGui::Button(tr("Cancel"), ImVec2(110, 34));
  std::string chosen;
  if (ok && confirm(&chosen)) {
    // The popup closes before the completion runs, which may open another browser.
    if (modal) ImGui::CloseCurrentPopup();
    builtin_picker_finish(chosen.c_str());
  } else if (cancel) {
    if (modal) ImGui::CloseCurrentPopup();
    builtin_picker_finish(nullptr);
  }
}

void builtin_picker_confirm_rect_for_tests(float out[4]) { memcpy(out, s_confirm_rect, sizeof(s_confirm_rect)); }

void draw_builtin_picker_host(LauncherModel* model, const LauncherTheme* theme) {
  if (!g_picker.open || g_picker.inline_view) return;
  // The title bar shows the request's title; "###" keeps the popup's identity apart from it.
  char name[sizeof(g_picker.title) + 32];
  snprintf(name, sizeof(name), "%s###builtin_picker_modal", g_picker.title);
  ImGui::OpenPopup("###builtin_picker_modal");
  ImGui::SetNextWindowBgAlpha(0.0f);  // the contents draw it (opaque_window_background)
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Always,
                          ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(720, 0), ImGuiCond_Always);
  if (ImGui::BeginPopupModal(name, nullptr,
                             ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove)) {
    draw_builtin_rom_picker_contents(model, theme, true);
    ImGui::EndPopup();
  }
}
