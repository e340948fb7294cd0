// launcher/views/launcher_netplay_dialogs.cpp
//
// The "Network Settings" and "Ignored & Blocked" modals. Labels in the moderation list are
// player names from outside: they are drawn as plain text (through the emoji glyph pass), never
// as a format. A confirmed lobby URL is handed to the service, written to the network settings
// file and used to reconnect at once.
#include "launcher/views/launcher_netplay_dialogs.h"

#include <imgui.h>

#include <cstdio>

#include "launcher/launcher_files.h"
#include "launcher/launcher_i18n.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_moderation.h"
#include "launcher/launcher_netplay.h"
#include "launcher/launcher_netplay_settings.h"
#include "launcher/launcher_theme.h"
#include "launcher/views/launcher_views.h"

namespace {

const char* tr(const char* text) { return launcher_i18n_text(text); }
ImVec4 vec(const LauncherRgba& c) { return ImVec4(c.r, c.g, c.b, c.a); }

// Opens the named modal while its flag is set: centred and 520 px wide when it appears, then
// sized to its content. False when it is not shown this frame.
bool begin_modal(const char* name, bool open) {
  if (!open) return false;
  if (!ImGui::IsPopupOpen(name)) {
    ImGui::OpenPopup(name);
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(520, 0), ImGuiCond_Always);
  }
  return ImGui::BeginPopupModal(name, nullptr, ImGuiWindowFlags_AlwaysAutoResize);
}

}  // namespace

void np_draw_network_settings_modal(LauncherModel* model, const LauncherTheme* theme) {
  if (!model || !theme || !begin_modal("Network Settings", model->np_network_settings_open)) return;
  VexlinLauncherCNetplayCallbacks* np = np_table(model);
  ImGui::TextColored(vec(theme->text_muted), "%s", tr("Lobby server URL"));
  ImGui::SetNextItemWidth(440);
  bool entered = ImGui::InputText("##lobby_server_url", model->np_lobby_url, sizeof(model->np_lobby_url),
                                  ImGuiInputTextFlags_EnterReturnsTrue);
  if (ImGui::Button(tr("Cancel"), ImVec2(120, 0))) {
    const char* url = np && np->lobby_server_url ? np->lobby_server_url(np->user) : nullptr;
    safe_copy(model->np_lobby_url, sizeof(model->np_lobby_url), url);
    model->np_network_settings_open = false;
    ImGui::CloseCurrentPopup();
  }
  ImGui::SameLine();
  const bool has_url = model->np_lobby_url[0] != 0;
  if (!has_url) ImGui::BeginDisabled();
  bool save = ImGui::Button(tr("Save"), ImVec2(120, 0));
  if (!has_url) ImGui::EndDisabled();
  if (model->np_network_settings_open && (save || entered) && has_url) {
    if (np && np->set_lobby_server_url) np->set_lobby_server_url(np->user, model->np_lobby_url);
    np_save_network_settings(model);
    np_connect_and_list(model);
    model->np_network_settings_open = false;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

void np_draw_moderation_modal(LauncherModel* model, const LauncherTheme* theme) {
  if (!model || !theme || !begin_modal("Ignored & Blocked", model->np_moderation_open)) return;
  const int count = vexlin_moderation_count();
  if (count <= 0) {
    ImGui::TextUnformatted(tr("Nobody is ignored or blocked."));
    ImGui::TextColored(vec(theme->text_muted), "%s", tr("Right-click a player's name to add one."));
  } else {
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 500);
    ImGui::PushStyleColor(ImGuiCol_Text, vec(theme->text_muted));
    ImGui::TextUnformatted(
        tr("Names are only labels -- the list follows the account, so renaming does not escape it."));
    ImGui::PopStyleColor();
    ImGui::PopTextWrapPos();
    if (ImGui::BeginTable("##mod_list", 3, ImGuiTableFlags_SizingFixedFit)) {
      ImGui::TableSetupColumn(tr("Player"), ImGuiTableColumnFlags_WidthStretch);
      ImGui::TableSetupColumn(tr("State"), ImGuiTableColumnFlags_WidthFixed, 90);
      ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed, 90);
      ImGui::TableHeadersRow();
      for (int i = 0; i < count; i++) {
        char id[40], label[64];
        int level = 0;
        if (!vexlin_moderation_get(i, id, sizeof(id), label, sizeof(label), &level)) continue;
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        char shown[96];
        emoji_display(label[0] ? label : tr("(unknown)"), shown, sizeof(shown));
        ImGui::AlignTextToFramePadding();
        ImGui::TextUnformatted(shown);
        ImGui::TableNextColumn();
        ImGui::AlignTextToFramePadding();
        if (level == 2)
          ImGui::TextColored(vec(theme->warn), "%s", tr("Blocked"));
        else
          ImGui::TextColored(vec(theme->text_muted), "%s", tr("Ignored"));
        ImGui::TableNextColumn();
        ImGui::PushID(i);
        bool removed = ImGui::Button(tr("Remove"), ImVec2(84, 0));
        ImGui::PopID();
        if (removed) {
          vexlin_moderation_set(id, "", 0);
          break;  // the list changed under the loop; the next frame draws the rest
        }
      }
      ImGui::EndTable();
    }
  }
  if (ImGui::Button(tr("Close"), ImVec2(120, 0))) {
    model->np_moderation_open = false;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}
