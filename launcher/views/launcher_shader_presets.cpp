// launcher/views/launcher_shader_presets.cpp
//
// Shader presets are plain files dropped into assets/shaders, so the list is whatever is on disk,
// kept in step without any watch or refresh button: the folder is walked again when the row comes
// into view, when its list opens, and otherwise at most twice a second (a walk of a few hundred
// presets with their file comparisons costs several milliseconds, too much for every frame).
// Folders and files whose names start with '_' or '.' hold includes and tool data, not presets.
// A stored shader path may name a preset in another spelling (absolute, with backslashes, from
// the program's folder), so matching compares files, not strings.
#include "launcher/views/launcher_shader_presets.h"

#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "launcher/launcher_i18n.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_video_edit.h"
#include "launcher/views/launcher_mods_view.h"
#include "launcher/views/launcher_pick_requests.h"
#include "launcher/views/launcher_views.h"
#include "launcher/views/launcher_url_open.h"
#include "launcher/views/ui_compat.h"

namespace fs = std::filesystem;

// Replaced as a whole by each walk, so a reference, index or c_str() taken from it does not
// survive refresh_shader_presets. s_matches runs parallel to it by index and has to be rebuilt
// after every walk.
std::vector<ShaderPresetEntry> g_shader_presets;

namespace {

// Null means that the Folder button falls back to open_folder_on_desktop.
bool (*s_open_folder)(const char* path) = nullptr;

// The desktop's folder opener, as the Mods view's "Open folder" uses it.
bool open_folder_on_desktop(const char* path) {
  // Two failure texts can arise: error from building the folder URL, why from starting the opener.
  // The URL's error wins when there is one, since the opener was then not reached.
  std::string url, error;
  char why[256] = "";
  if (launcher_directory_url(path, &url, &error) && launcher_open_url(url.c_str(), why, sizeof(why))) return true;
  fprintf(stderr, "[vlx] Could not open folder: %s\n", !error.empty() ? error.c_str() : why);
  return false;
}
std::string s_test_base;  // stands for the program's folder when set
bool s_test_base_set = false;

const char* tr(const char* text) { return launcher_i18n_text(text); }
ImVec4 vec(const LauncherRgba& c) { return ImVec4(c.r, c.g, c.b, c.a); }

// A launcher asset path resolved against the program's folder; the folder is looked up once.
std::string asset_path(const char* path) {
  // With a test base set, this branch returns before the static below is touched, so a test does
  // not fix the real folder for later calls.
  if (s_test_base_set) {
    std::string p = path ? path : "";
    for (char& c : p)
      if (c == '\\') c = '/';
    if (!p.empty() && p[0] == '/') return p;
    return s_test_base + "/" + p;
  }
  std::string p = path ? path : "";
  for (char& c : p)
    if (c == '\\') c = '/';
  if (!p.empty() && p[0] == '/') return p;
  static const std::string s_base = asset("");
  // With no known program folder the path stays relative, and so resolves against the working
  // folder.
  if (s_base.empty()) return p;
  return s_base.back() == '/' ? s_base + p : s_base + "/" + p;
}

// The root is built once and rebuilt only when the test base changes. s_built is needed because
// the first call without a test base compares two empty strings, which would look like an
// unchanged root.
const fs::path& preset_root() {
  static fs::path s_root;
  static std::string s_root_base;
  static bool s_built = false;
  const std::string base = s_test_base_set ? s_test_base : std::string();
  if (!s_built || base != s_root_base) {
    s_root = fs::path(asset_path("assets/shaders"));
    s_root_base = base;
    s_built = true;
  }
  return s_root;
}

// Asks the file system, so symbolic links and different spellings of one file compare equal. A
// path that does not exist gives an error, which counts as no match.
bool same_file(const std::string& a, const std::string& b) {
  std::error_code ec;
  bool same = fs::equivalent(fs::path(a), fs::path(b), ec);
  return !ec && same;
}

// Takes the path relative to the root, so a dot folder above the root hides nothing.
// "crt/_inc/blur.glsl" is hidden by its middle part.
bool hidden_component(const fs::path& relative) {
  for (const fs::path& part : relative) {
    const std::string s = part.native();
    if (!s.empty() && (s[0] == '_' || s[0] == '.')) return true;
  }
  return false;
}

// The row's rescans: the last walk's time and frame, and which presets the shader setting named
// at that walk (or since the setting last changed).
double s_scan_time = -1;
// ImGui's frame count starts at 0, and -2 + 1 is never a frame number, so the first draw counts as
// coming into view.
int s_drawn_frame = -2;
std::string s_matched_shader;
std::vector<bool> s_matches;
bool s_list_open = false;
ImGuiContext* s_context = nullptr;
constexpr double kRescanSeconds = 0.5;

// Comparing files touches the disk, so the answers are kept per preset, along with a copy of the
// setting they were worked out for. The row compares that copy with the current setting to notice
// a change between walks.
void rescan_matches(const char* shader) {
  s_matched_shader = shader;
  s_matches.assign(g_shader_presets.size(), false);
  for (size_t i = 0; i < g_shader_presets.size(); i++) s_matches[i] = shader_path_matches(g_shader_presets[i].path, shader);
}

// The walk comes first: the matches are sized and indexed by the new list.
void rescan(const char* shader) {
  refresh_shader_presets();
  s_scan_time = ImGui::GetTime();
  rescan_matches(shader);
}

// The bound check covers a list that refresh_shader_presets grew without the matches being
// rebuilt.
bool matches(size_t i) { return i < s_matches.size() && s_matches[i]; }

void choose_preset(LauncherModel* model, const ShaderPresetEntry& preset) {
  std::string stored = shader_preset_stored_path(model, preset.path);
  if (!pick_path_fits(model, stored.c_str(), sizeof(model->settings.shader), "That shader's path is too long.")) return;
  launcher_model_set_shader_path(model, stored.c_str());
}

}  // namespace

// Only the last extension goes. "crt/crt-geom.glslp" becomes "crt crt geom", then "Crt Crt Geom".
// The unsigned char casts keep bytes above 127, as in UTF-8 names, valid for toupper and isspace.
std::string shader_preset_name(const std::string& relative_path) {
  std::string name = fs::path(relative_path).replace_extension().generic_string();
  for (char& c : name)
    if (c == '-' || c == '/' || c == '_') c = ' ';
  bool raise = true;
  for (char& c : name) {
    if (raise) c = char(toupper((unsigned char)c));
    raise = isspace((unsigned char)c) != 0;
  }
  return name;
}

void refresh_shader_presets() {
  // Cleared before the root is checked, so a missing or unreadable folder leaves an empty list and
  // not the old one.
  g_shader_presets.clear();
  const fs::path& root = preset_root();
  std::error_code ec;
  fs::file_status status = fs::status(root, ec);
  if (ec && status.type() != fs::file_type::not_found) return;
  if (!fs::exists(status)) return;
  fs::recursive_directory_iterator it(root, ec), end;
  // An error while advancing ends the walk, and the presets found so far are kept and sorted.
  // Linked folders are not entered, which is the iterator's default.
  for (; !ec && it != end; it.increment(ec)) {
    const fs::directory_entry& entry = *it;
    // A separate error code, so that one unreadable entry is skipped without ending the loop
    // through ec.
    std::error_code type_ec;
    if (!entry.is_regular_file(type_ec) || type_ec) continue;
    const fs::path& path = entry.path();
    std::string ext = path.extension().string();
    for (char& c : ext) c = char(tolower((unsigned char)c));
    if (ext != ".glsl" && ext != ".glslp") continue;
    // Pure text work without disk access; it holds because every entry's path begins with the root
    // it was reached from.
    fs::path relative = path.lexically_relative(root);
    if (relative.empty()) continue;
    if (hidden_component(relative)) continue;
    g_shader_presets.push_back({shader_preset_name(relative.generic_string()), path.generic_string()});
  }
  // Directory order is unspecified, hence the sort. It compares bytes, and files with equal
  // display names ("a-b.glsl" and "a_b.glsl" are both "A B") have no fixed order between them.
  std::sort(g_shader_presets.begin(), g_shader_presets.end(),
            [](const ShaderPresetEntry& a, const ShaderPresetEntry& b) { return a.name < b.name; });
}

bool shader_path_matches(const std::string& preset_path, const char* shader) {
  if (!shader || !shader[0]) return false;
  std::string setting = shader;
  for (char& c : setting)
    if (c == '\\') c = '/';
  // Cheapest test first: equal text needs no disk access. Then the setting is tried as it resolves
  // from the working folder, and last from the program's folder.
  if (setting == preset_path) return true;
  if (same_file(preset_path, setting)) return true;
  return same_file(preset_path, asset_path(shader));
}

std::string shader_preset_stored_path(const LauncherModel* model, const std::string& preset_path) {
  const bool snes = model && model->descriptor.console_name && strcmp(model->descriptor.console_name, "SUPER NINTENDO") == 0;
  std::error_code ec;
  fs::path base = snes ? fs::path(asset_path("assets/shaders")) : fs::current_path(ec);
  if (ec) return preset_path;
  // fs::relative resolves symbolic links on both sides, and can yield a path with leading ".." for
  // a preset outside the base.
  fs::path relative = fs::relative(fs::path(preset_path), base, ec);
  if (ec || relative.empty()) return preset_path;
  return snes ? "assets/shaders/" + relative.generic_string() : relative.generic_string();
}

void draw_shader_row(LauncherModel* model, const LauncherTheme& th, float) {
  if (!model) return;
  const char* shader = model->settings.shader;
  const float S = th.space_s;
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(vec(th.text_muted), "%s", tr("Shader"));
  ImGui::SameLine(0, th.space_m);
  const int frame = ImGui::GetFrameCount();
  // A gap in the frame numbers means the row was not drawn last frame. The context is compared
  // too, because a new ImGui context counts its frames and time from the start again.
  const bool came_into_view = frame != s_drawn_frame + 1 || ImGui::GetCurrentContext() != s_context;
  s_drawn_frame = frame;
  s_context = ImGui::GetCurrentContext();
  // A negative difference means the clock restarted, so it forces a walk as well. Between walks a
  // changed setting only redoes the matches.
  const double since = ImGui::GetTime() - s_scan_time;
  if (came_into_view || since >= kRescanSeconds || since < 0) rescan(shader);
  else if (s_matched_shader != shader) rescan_matches(shader);
  const char* preview = shader[0] ? tr("Custom") : tr("None");
  // A non-empty setting counts as custom until some preset matches it; the first match in name
  // order supplies the preview.
  bool custom = shader[0] != 0;
  for (size_t i = 0; i < g_shader_presets.size(); i++)
    if (matches(i)) {
      preview = g_shader_presets[i].name.c_str();
      custom = false;
      break;
    }
  // Leaves room for the three buttons and their gaps: with 600 available and S at 8, 600 - 78 - 72
  // - 64 - 24 = 362. The combo never gets narrower than 120.
  ImGui::SetNextItemWidth(std::max(120.0f, ImGui::GetContentRegionAvail().x - 78 - 72 - 64 - 3 * S));
  // The preview may point into the list, which the open combo scans again: keep a copy.
  std::string shown = preview;
  // An open flag left from before the row went out of view does not count, so the list is walked
  // again on reopening.
  const bool was_open = s_list_open && !came_into_view;
  s_list_open = ImGui::BeginCombo("##shader_preset", shown.c_str());
  if (s_list_open) {
    if (!was_open) rescan(shader);
    if (ImGui::Selectable(tr("None"), shader[0] == 0)) launcher_model_clear_shader_path(model);
    for (size_t i = 0; i < g_shader_presets.size(); i++) {
      const ShaderPresetEntry& preset = g_shader_presets[i];
      // The index as ID keeps presets with the same display name apart.
      ImGui::PushID(int(i));
      bool picked = ImGui::Selectable(preset.name.c_str(), matches(i));
      ui_compat::item_tooltip(preset.path.c_str());
      ImGui::PopID();
      // Acted on after PopID, so leaving the loop keeps ImGui's ID stack balanced. The new
      // setting's matches are worked out on the next draw.
      if (picked) {
        choose_preset(model, preset);
        break;
      }
    }
    // Shown as the current choice but disabled, since there is no preset behind it to pick.
    if (custom) {
      ImGui::BeginDisabled();
      ImGui::Selectable(tr("Custom"), true);
      ImGui::EndDisabled();
    }
    ImGui::EndCombo();
  } else if (shader[0]) {
    ui_compat::item_tooltip(shader);
  }
  ImGui::PushID("shader");
  ImGui::SameLine(0, S);
  if (ImGui::Button(tr("Browse"), ImVec2(78, 30)))
    ui_pick_file(
        model, tr("Select GLSL shader"), {"*.glsl", "*.glslp"}, tr("GLSL shader (.glsl .glslp)"),
        [model](const char* path) {
          if (path && pick_path_fits(model, path, sizeof(model->settings.shader), "That shader's path is too long."))
            launcher_model_set_shader_path(model, path);
        });
  ImGui::SameLine(0, S);
  if (ImGui::Button(tr("Folder"), ImVec2(72, 30))) {
    std::string folder = asset_path("assets/shaders");
    std::error_code ec;
    // Made first so the opener has a folder to show; an existing folder is no error, and a failure
    // is ignored.
    fs::create_directories(fs::path(folder), ec);
    (s_open_folder ? s_open_folder : open_folder_on_desktop)(fs::path(folder).generic_string().c_str());
  }
  ui_compat::item_tooltip("Open assets/shaders to add presets.");
  ImGui::SameLine(0, S);
  // Kept in a variable because Clear may empty the setting between the two checks, and
  // BeginDisabled and EndDisabled must stay paired.
  bool empty = model->settings.shader[0] == 0;
  if (empty) ImGui::BeginDisabled();
  if (ImGui::Button(tr("Clear"), ImVec2(64, 30))) launcher_model_clear_shader_path(model);
  if (empty) ImGui::EndDisabled();
  ImGui::PopID();
}

void shader_presets_set_folder_opener(bool (*open_folder)(const char* path)) { s_open_folder = open_folder; }

// The base is copied, so the caller's string may go away. preset_root picks up the change on its
// next call, but the list keeps its old entries until the next walk.
void shader_presets_set_asset_base_for_tests(const char* base) {
  s_test_base_set = base && base[0];
  s_test_base = s_test_base_set ? base : "";
}
