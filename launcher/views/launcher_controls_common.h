// launcher/views/launcher_controls_common.h
//
// Small pieces the control views share: theme colours as ImGui values, buttons drawn in a set of
// colours, the profile id, and the record of where controls were placed (the tests click there).
#pragma once
#include <imgui.h>

#include "launcher/launcher_theme.h"

struct LauncherModel;

namespace controls {

inline ImVec4 vec(const LauncherRgba& c) { return ImVec4(c.r, c.g, c.b, c.a); }
inline ImU32 u32(const LauncherRgba& c) { return ImGui::GetColorU32(vec(c)); }

// Pushes button, hover and active colours and the text colour (4 style colours).
void push_button_colours(const LauncherRgba& button, const LauncherRgba& hover, const LauncherRgba& active,
                         const LauncherRgba& text);
inline void pop_button_colours() { ImGui::PopStyleColor(4); }

void text_coloured(const LauncherRgba& colour, const char* text);
void text_wrapped_coloured(const LauncherRgba& colour, const char* text);

// "" without a profile or id.
const char* profile_id(const LauncherModel* model);
bool profile_is(const LauncherModel* model, const char* id);

// Notes the last item's rectangle under its label.
void note_item(const char* label);

}  // namespace controls
