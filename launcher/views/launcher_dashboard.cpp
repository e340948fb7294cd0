// launcher/views/launcher_dashboard.cpp
//
// The panel registry and the dashboard page. A console profile names, per page, the panels it
// wants; a panel is drawn only when the profile lists it and its availability test passes. The
// rows' page and placement are descriptive: the profile's list decides what appears, and the
// dashboard decides where.
#include <imgui.h>

#include <cstring>

#include "launcher/launcher_model.h"
#include "launcher/launcher_sources.h"
#include "launcher/views/launcher_accessory_panels.h"
#include "launcher/views/launcher_audio_system.h"
#include "launcher/views/launcher_game_panel.h"
#include "launcher/views/launcher_save_panel.h"
#include "launcher/views/launcher_settings_page.h"
#include "launcher/views/launcher_controls.h"
#include "launcher/views/launcher_views.h"
#include "launcher/views/ui_compat.h"

// Composes the dashboard from the profile's panel list. find_composed turns each panel id into a
// registry row or null, and draw_dashboard places the rows it gets by width, by whether a save
// panel is present and by the number of visible players. A panel's draw function takes just the
// model and theme, so layout facts travel in these globals, which must be set before the draw call
// they concern. The launcher_panel functions expose the same registry without looking at the
// profile.
float g_game_visible_h = 0;
bool g_game_fill_h = false;
bool g_save_fill_h = false;

// The row with the null id ends the scans, so it must stay last. A null availability test means
// the panel is always available.
const LauncherPanel kPanelRegistry[] = {
    {"game", 0, 0, nullptr, panel_game_draw},
    {"controller", 0, 1, nullptr, panel_controller_draw},
    {"identity", 0, 1, avail_identity, panel_identity_draw},
    {"save", 0, 2, avail_save, panel_save_draw},
    {"tpak", 0, 1, avail_tpak, panel_tpak_draw},
    {"video", 1, 0, nullptr, panel_video_draw},
    {"audio", 1, 1, nullptr, panel_audio_draw},
    {"input", 1, 1, avail_input, panel_input_draw},
    {"system", 1, 1, avail_system, panel_system_draw},
    {"solar", 1, 1, avail_solar, panel_solar_draw},
    {"hotkeys", 1, 2, nullptr, panel_hotkeys_draw},
    {"controller_config", 2, 2, nullptr, panel_controller_config_draw},
    {nullptr, 0, 0, nullptr, nullptr},
};

// Null covers three cases alike: the id is not in the profile's list, it has no registry row, or
// its availability test fails. The list itself must end in a null pointer.
const LauncherPanel* find_composed(const char* const* list, const char* id, const LauncherModel* model) {
  if (!list || !id) return nullptr;
  for (const char* const* p = list; *p; p++) {
    if (strcmp(*p, id) != 0) continue;
    for (const LauncherPanel* row = kPanelRegistry; row->id; row++)
      if (strcmp(row->id, id) == 0) return !row->available || row->available(model) ? row : nullptr;
    return nullptr;
  }
  return nullptr;
}

extern "C" {

const char* launcher_backend_name() { return "Dear ImGui"; }

const LauncherPanel* launcher_panels_all() { return kPanelRegistry; }

// Unlike find_composed, this finds a row even when its panel is unavailable.
const LauncherPanel* launcher_panel_find(const char* id) {
  if (!id) return nullptr;
  for (const LauncherPanel* row = kPanelRegistry; row->id; row++)
    if (strcmp(row->id, id) == 0) return row;
  return nullptr;
}

int launcher_panel_available(const LauncherPanel* panel, const LauncherModel* model) {
  if (!panel) return 0;
  if (!panel->available) return 1;
  return panel->available(model) ? 1 : 0;
}

}  // extern "C"

static void draw(const LauncherPanel* panel, LauncherModel* model, const LauncherTheme* theme) {
  if (panel && panel->draw) panel->draw(model, theme);
}

void draw_dashboard(LauncherModel* model, const LauncherTheme* theme, int width) {
  // Read before any child window opens, because ImGui returns the height of whichever window is
  // current.
  g_game_visible_h = ImGui::GetWindowHeight();
  const LauncherSystemProfile* profile = model ? model->profile : nullptr;
  if (!profile || !profile->dashboard_panels) return;
  const char* const* list = profile->dashboard_panels;
  const LauncherPanel* game = find_composed(list, "game", model);
  const LauncherPanel* controller = find_composed(list, "controller", model);
  const LauncherPanel* save = find_composed(list, "save", model);
  const LauncherPanel* tpak = find_composed(list, "tpak", model);
  const LauncherPanel* identity = find_composed(list, "identity", model);

  // Below 820 the panels stack in one column; at 820 and above they sit side by side.
  if (width < 820) {
    if (game) {
      // The flag keeps its value between frames, so a true left by the layout without a save panel
      // must be cleared here.
      g_game_fill_h = false;
      draw(game, model, theme);
    }
    if (controller) {
      if (game) ImGui::Spacing();
      draw(controller, model, theme);
    }
    for (const LauncherPanel* p : {tpak, identity, save})
      if (p) {
        ImGui::Spacing();
        draw(p, model, theme);
      }
    return;
  }

  if (!game && !controller) return;
  const float gap = theme ? theme->space_m : 16.0f;
  // Clears the background of the child windows below. The early returns come before this push, so
  // it is matched by the single pop at the end.
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  if (save) {
    float h = ImGui::GetContentRegionAvail().y;
    int players = launcher_model_visible_player_count(model);
    g_game_fill_h = false;
    ui_compat::begin_auto_child("dash_l", 400, false);
    if (game) draw(game, model, theme);
    ui_compat::end_auto_child();
    if (controller) {
      ImGui::SameLine(0, gap);
      // One or two players leave the panels in a single run down the column. From three on, the
      // controller panel moves into a child of its own.
      if (players < 3) {
        ui_compat::begin_auto_child("dash_r", 0, false);
        draw(controller, model, theme);
        for (const LauncherPanel* p : {tpak, identity})
          if (p) {
            ImGui::Dummy(ImVec2(0, gap));
            draw(p, model, theme);
          }
        ImGui::Dummy(ImVec2(0, gap));
        draw(save, model, theme);
        ui_compat::end_auto_child();
      } else {
        // The floor of 80 also keeps out zero and negative heights, which BeginChild would take as
        // filling or measuring back from the remaining space.
        ImGui::BeginChild("dash_r", ImVec2(0, h > 80 ? h : 80), false, ImGuiWindowFlags_NoScrollbar);
        // Holds back 300 plus the gap beneath the controller child. With 700 available and a gap
        // of 16 the child gets 384; with 380 available the result is 64, so it gets 100.
        float inner = ImGui::GetContentRegionAvail().y - 300 - gap;
        ImGui::BeginChild("dash_ctrl", ImVec2(0, inner > 100 ? inner : 100), false);
        draw(controller, model, theme);
        ImGui::EndChild();
        for (const LauncherPanel* p : {tpak, identity})
          if (p) {
            ImGui::Dummy(ImVec2(0, gap));
            draw(p, model, theme);
          }
        ImGui::Dummy(ImVec2(0, gap));
        // Raised just around this one draw, so the other layouts find it false.
        g_save_fill_h = true;
        draw(save, model, theme);
        g_save_fill_h = false;
        ImGui::EndChild();
      }
    }
  } else {
    g_game_fill_h = true;
    // Height 0 makes the child take all the height that remains.
    ImGui::BeginChild("dash_l", ImVec2(400, 0), false);
    if (game) draw(game, model, theme);
    ImGui::EndChild();
    if (controller) {
      ImGui::SameLine(0, gap);
      ImGui::BeginChild("dash_r", ImVec2(0, 0), false);
      draw(controller, model, theme);
      for (const LauncherPanel* p : {tpak, identity})
        if (p) {
          ImGui::Dummy(ImVec2(0, gap));
          draw(p, model, theme);
        }
      ImGui::EndChild();
    }
  }
  ImGui::PopStyleColor();
}
