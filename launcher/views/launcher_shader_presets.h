// launcher/views/launcher_shader_presets.h
//
// The "Shader" row of the video panel: the GLSL shaders and presets under assets/shaders offered
// by name, a file picker for any other shader, a button that opens the preset folder and one that
// clears the choice. The chosen path lives only in the shader setting.
#pragma once
#include <string>
#include <vector>

struct LauncherModel;
struct LauncherTheme;

struct ShaderPresetEntry {
  std::string name;  // display name
  std::string path;  // generic form, as reached from the preset root
};

// The last scan, sorted by name.
extern std::vector<ShaderPresetEntry> g_shader_presets;

// Walks the preset root again (files ending in .glsl or .glslp, outside folders and files whose
// name starts with '_' or '.').
void refresh_shader_presets();
// Whether a preset's path and the shader setting name the same file, also through the setting's
// form relative to the program's folder. A null or empty setting never matches.
bool shader_path_matches(const std::string& preset_path, const char* shader);
// The display name of a preset's path relative to the root: extension dropped, '-', '/' and '_'
// as blanks, the first letter of each word raised.
std::string shader_preset_name(const std::string& relative_path);
// The value stored when a preset is chosen: "assets/shaders/<relative>" on the SNES console, the
// path relative to the working folder on others, the full path when no relative form exists.
std::string shader_preset_stored_path(const LauncherModel* model, const std::string& preset_path);

void draw_shader_row(LauncherModel* model, const LauncherTheme& theme, float layout);

// The "Folder" button creates the folder and opens it with this (tests put a fake here); without
// one it goes to the desktop's opener, as the Mods view's "Open folder" does.
void shader_presets_set_folder_opener(bool (*open_folder)(const char* path));
// Test seam: a folder standing for the program's folder, so the preset root is its
// assets/shaders (null or empty: back to the program's folder).
void shader_presets_set_asset_base_for_tests(const char* base);
