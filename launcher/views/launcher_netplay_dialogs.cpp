// launcher/views/launcher_netplay_dialogs.cpp
//
// Two small netplay modals: "Network Settings", which edits the lobby server URL (saved to the
// network settings file with the host form's address and port, and nothing else), and "Ignored &
// Blocked", the player's own moderation list.
#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "launcher/launcher_model.h"
#include "launcher/launcher_moderation.h"
#include "launcher/launcher_netplay.h"
#include "launcher/launcher_netplay_settings.h"
#include "launcher/views/launcher_netplay_views.h"
#include "launcher/views/launcher_views.h"

using namespace npv;

namespace {

// Two popup modals drawn in immediate mode, each driven by a flag in the model: while the flag is
// set and the popup isn't up, the draw function opens it, and the closing buttons clear the flag
// and close the popup in the same frame. The URL edit works on the model's own buffer and reaches
// the netplay service only on Save or Enter. The moderation modal keeps no list of its own; it
// reads the entries again on each draw and removes one by id.
ImVec2 centre() {
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  return ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f);
}

}  // namespace

void draw_network_settings_modal(LauncherModel* model, const LauncherTheme* theme) {
  VexlinLauncherCNetplayCallbacks* t = table(model);
  if (!t) return;
  const char* title = "Network Settings";
  // The flag alone would reopen the popup on the next frame, so a path that closes it must clear
  // np_network_settings_open as well as call CloseCurrentPopup.
  if (model->np_network_settings_open && !ImGui::IsPopupOpen(title)) ImGui::OpenPopup(title);
  ImGui::SetNextWindowPos(centre(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(520, 0), ImGuiCond_Appearing);
  if (!ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  text(theme->text_muted, tr("Lobby server URL"));
  ImGui::SetNextItemWidth(440);
  const bool enter = ImGui::InputText("##lobby_server_url", model->np_lobby_url, sizeof(model->np_lobby_url),
                                      ImGuiInputTextFlags_EnterReturnsTrue);
  if (ImGui::Button(tr("Cancel"), ImVec2(120, 0))) {
    // Typing has already changed the model's buffer, so Cancel puts back the URL the service
    // holds, or an empty text when there is no getter.
    copy(model->np_lobby_url, sizeof(model->np_lobby_url), t->lobby_server_url ? t->lobby_server_url(t->user) : "");
    model->np_network_settings_open = false;
    ImGui::CloseCurrentPopup();
  }
  ImGui::SameLine();
  const bool empty = !model->np_lobby_url[0];
  if (empty) ImGui::BeginDisabled();
  const bool save = ImGui::Button(tr("Save"), ImVec2(120, 0));
  if (empty) ImGui::EndDisabled();
  // Enter in the text field doesn't pass through the disabled button, so the empty check is needed
  // here too. The service gets the new URL before the settings are saved and the connection is
  // made.
  if ((save || enter) && !empty) {
    if (t->set_lobby_server_url) t->set_lobby_server_url(t->user, model->np_lobby_url);
    np_save_network_settings(model);
    np_connect_and_list(model);
    model->np_network_settings_open = false;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

void draw_moderation_modal(LauncherModel* model, const LauncherTheme* theme) {
  if (!model) return;
  const char* title = "Ignored & Blocked";
  if (model->np_moderation_open && !ImGui::IsPopupOpen(title)) ImGui::OpenPopup(title);
  ImGui::SetNextWindowPos(centre(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(520, 0), ImGuiCond_Appearing);
  if (!ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  const int n = vexlin_moderation_count();
  if (n <= 0) {
    ImGui::TextUnformatted(tr("Nobody is ignored or blocked."));
    text(theme->text_muted, tr("Right-click a player's name to add one."));
  } else {
    text(theme->text_muted,
         tr("Names are only labels -- the list follows the account, so renaming does not escape it."));
    if (ImGui::BeginTable("##mod_list", 3)) {
      ImGui::TableSetupColumn(tr("Player"), ImGuiTableColumnFlags_WidthStretch);
      ImGui::TableSetupColumn(tr("State"), ImGuiTableColumnFlags_WidthFixed, 90);
      ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed, 90);
      for (int i = 0; i < n; i++) {
        char id[40] = "", label[64] = "";
        int level = 0;
        // An entry that can't be read is skipped before PushID, which keeps the ID stack balanced.
        if (!vexlin_moderation_get(i, id, sizeof(id), label, sizeof(label), &level)) continue;
        ImGui::PushID(i);
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        char shown[96];
        emoji_display(label[0] ? label : "(unknown)", shown, sizeof(shown));
        ImGui::TextUnformatted(shown);
        ImGui::TableSetColumnIndex(1);
        text(level == 2 ? theme->warn : theme->text_muted, level == 2 ? tr("Blocked") : tr("Ignored"));
        ImGui::TableSetColumnIndex(2);
        const bool removed = ImGui::Button(tr("Remove"), ImVec2(84, 0));
        ImGui::PopID();
        // Level 0 takes the entry off the list. The count and indexes were read before the change,
        // so the loop stops here and the next frame draws the new list; PopID has already run.
        if (removed) {
          vexlin_moderation_set(id, nullptr, 0);
          break;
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
