// launcher/views/launcher_chat.cpp
//
// The chat panel (a chat log from the service and a line to send) and the player menu (the
// right-click menu on a player's name with ignore, block, report and the moderation list),
// shared by the lobby browser and the lobby. Names and lines are remote texts: they are drawn as
// data, never as a format. Lines of ignored accounts are hidden here.
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>

#include "launcher/launcher_model.h"
#include "launcher/launcher_moderation.h"
#include "launcher/views/launcher_netplay_views.h"
#include "launcher/views/launcher_views.h"
#include "launcher/views/ui_compat.h"

using namespace npv;

namespace {

// Heights of chat lines as last drawn, per chat and message serial, at the log's wrap width. A
// line scrolled out of view takes its remembered height without being laid out again, so a long
// log costs what its visible part costs.
struct LineCache {
  // Zero before the first draw, so the first panel width differs from it and sets it. Heights
  // below are valid for this width alone, because a different width wraps the text differently.
  float width = 0;
  // Keyed by the message's serial rather than its index, so a height stays with its line when the
  // log drops old lines and the indices shift.
  std::unordered_map<int, float> heights;
};
// The key is the ID of the log taken inside its child window, so two panels drawn with different
// ids keep separate heights.
std::unordered_map<ImGuiID, LineCache> s_line_cache;

}  // namespace

// Returns 1 only when the callback took the line, and clears the input only then; after a failure
// the typed text stays for another try and failure_text goes to the status. A blank line returns 0
// without a message.
int np_chat_send(LauncherModel* model, const ChatPanelIo& io, const char* failure_text, char* input) {
  if (!model || !input || !io.send) return 0;
  const char* start = input;
  while (*start == ' ') start++;
  // Trailing spaces are dropped by shortening n, not by writing to the input. With "  hi  " start
  // points at "hi  ", n goes from 4 to 2, and "hi" is sent.
  size_t n = strlen(start);
  while (n > 0 && start[n - 1] == ' ') n--;
  if (n == 0) return 0;
  char plain[1024];
  char trimmed[256];
  snprintf(trimmed, sizeof(trimmed), "%.*s", int(n), start);
  emoji_restore(trimmed, plain);
  // Caps the line at 639 bytes, whatever length the restored text has.
  plain[639] = 0;
  if (io.send(io.user, plain) != 0) {
    copy(model->np_status, sizeof(model->np_status), failure_text);
    return 0;
  }
  input[0] = 0;
  return 1;
}

// The caller owns input, serial and refocus and must keep them between frames: serial remembers
// the newest line already scrolled to, refocus asks the next frame to focus the edit field.
void draw_chat_panel(LauncherModel* model, const LauncherTheme* theme, const ChatPanelIo& io, const char* id,
                     const char* title, const char* empty_text, const char* hint, const char* failure_text,
                     char* input, int* serial, bool* refocus) {
  ImGui::PushID(id);
  text(theme->accent_text, title);
  ImGui::Spacing();
  const int count = io.count ? io.count(io.user) : 0;
  // The log takes the height left over after the edit row and a 10 pixel gap. The floor of 80
  // keeps it usable in a very short window.
  float h = ImGui::GetContentRegionAvail().y - (ImGui::GetFrameHeight() + 10);
  if (h < 80) h = 80;
  ImGui::BeginChild("##chat_log", ImVec2(0, h), true);
  ImGui::PushTextWrapPos(0);
  int newest = 0;
  LineCache& cache = s_line_cache[ImGui::GetID("##chat_log")];
  const float wrap_width = ImGui::GetContentRegionAvail().x;
  // A new width makes every stored height wrong. The size limit bounds the memory of a long
  // session; after either clearing, lines are laid out once more and remembered again.
  if (cache.width != wrap_width || cache.heights.size() > 4096) {
    cache.width = wrap_width;
    cache.heights.clear();
  }
  const ImRect clip = ImGui::GetCurrentWindow()->ClipRect;
  const float spacing = ImGui::GetStyle().ItemSpacing.y;
  if (count <= 0) text(theme->text_muted, empty_text);
  for (int i = 0; i < count && io.get; i++) {
    VexlinLauncherCNetplayChatMessage m;
    memset(&m, 0, sizeof(m));
    if (!io.get(io.user, i, &m)) continue;
    // The callback filled these arrays, so a terminator is forced into the last byte of each
    // before any of them is read as a string.
    m.sender[63] = 0;
    m.message_id[39] = 0;
    m.sender_id[39] = 0;
    m.text[255] = 0;
    // Noted before the ignore check, so a hidden line still counts as the newest one.
    newest = m.serial;
    if (!m.is_system && !m.is_self && vexlin_moderation_is_ignored(m.sender_id)) continue;
    const float top = ImGui::GetCursorScreenPos().y;
    auto known = cache.heights.find(m.serial);
    // Both sides are screen coordinates. A line at top 100 with height 20 ends at 120; if the clip
    // starts at 130 it is out of view and gets an empty block instead of text.
    if (known != cache.heights.end() && (top + known->second < clip.Min.y || top > clip.Max.y)) {
      ImGui::Dummy(ImVec2(1, known->second));
      continue;
    }
    const float before = ImGui::GetCursorPosY();
    char line[640];
    if (m.is_system) {
      emoji_display(m.text, line, sizeof(line));
      text(theme->text_muted, line);
    } else {
      // Every row's menu uses the same popup name, so the row index keeps them apart.
      ImGui::PushID(i);
      char who[128];
      emoji_display(m.sender[0] ? m.sender : "?", who, sizeof(who));
      text(m.is_self ? theme->good : theme->accent, who);
      // Has to follow the name directly, since the menu attaches to the last item drawn.
      if (!m.is_self) np_player_menu(model, theme, m.sender_id, m.sender, m.message_id);
      ImGui::SameLine(0, 6);
      emoji_display(m.text, line, sizeof(line));
      ImGui::TextWrapped("%s", line);
      ImGui::PopID();
    }
    // The cursor also moved by the item spacing, which Dummy adds again by itself. A move of 21
    // with spacing 4 is stored as 17, and the later Dummy of 17 moves the cursor 21 again.
    cache.heights[m.serial] = ImGui::GetCursorPosY() - before - spacing;
  }
  if (newest != *serial) {
    // The cursor stands after the last line here, so this scrolls to the bottom. Without a new
    // line the player's own scroll position is left alone.
    ImGui::SetScrollHereY(1.0f);
    *serial = newest;
  }
  ImGui::PopTextWrapPos();
  ImGui::EndChild();
  ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - 80);
  // The focus call applies to the next item, so it must come right before the edit field.
  if (*refocus) {
    ImGui::SetKeyboardFocusHere();
    *refocus = false;
  }
  const bool enter = ImGui::InputTextWithHint("##chat_edit", hint, input, 256,
                                              ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CallbackEdit,
                                              emoji_input_callback);
  if (enter) *refocus = true;
  ImGui::SameLine(0, 8);
  const bool send = ImGui::Button(tr("Send"), ImVec2(72, 0));
  if (enter || send) np_chat_send(model, io, failure_text, input);
  ImGui::PopID();
}

// Call it straight after drawing the name it belongs to. An empty account id gives the signed-out
// text, and an empty message id leaves out the report entry.
void np_player_menu(LauncherModel* model, const LauncherTheme* theme, const char* account_id, const char* name,
                    const char* message_id) {
  if (!model || model->np_mode != 2) return;
  if (!ImGui::BeginPopupContextItem("##player_menu")) return;
  char shown[96];
  emoji_display(name && name[0] ? name : "Player", shown, sizeof(shown));
  text(theme->text_muted, shown);
  ImGui::Separator();
  if (account_id && account_id[0]) {
    // Level 0 is no restriction, 1 ignored, 2 blocked. Ignore is ticked for 1 and 2 but disabled
    // at 2, and unblocking goes to 0, not back to 1.
    const int level = vexlin_moderation_level(account_id);
    if (ImGui::MenuItem(tr("Ignore Player"), nullptr, level != 0, level != 2))
      vexlin_moderation_set(account_id, name, level ? 0 : 1);
    ui_compat::item_tooltip(level == 2 ? tr("Already blocked, which includes this")
                                       : tr("Hide their chat. They can still be in your lobby."),
                            ui_compat::kDelayNormal, true);
    if (ImGui::MenuItem(tr("Block Player"), nullptr, level == 2))
      vexlin_moderation_set(account_id, name, level == 2 ? 0 : 2);
    ui_compat::item_tooltip(tr("Hide their chat, hide them from the lists, and ask the matchmaker not to pair you."));
    VexlinLauncherCNetplayCallbacks* t = table(model);
    if (t && message_id && message_id[0] && t->report_messages) {
      ImGui::Separator();
      if (ImGui::MenuItem(tr("Report Message..."))) {
        // Copied into the model because the chat panel's message lives on its stack for one pass
        // of the loop, while the report is filled in on later frames.
        copy(model->np_report_message_id, sizeof(model->np_report_message_id), message_id);
        copy(model->np_report_label, sizeof(model->np_report_label), name && name[0] ? name : "Player");
        model->np_report_note[0] = 0;
        model->np_report_error[0] = 0;
        model->np_report_reason = 0;
        model->np_report_open = true;
      }
      ui_compat::item_tooltip(tr("Send this line to the server's moderation queue. The server records what IT "
                                 "relayed, not text from here."));
    }
    ImGui::Separator();
    if (ImGui::MenuItem(tr("Moderation list..."))) model->np_moderation_open = true;
  } else {
    text(theme->text_muted, tr("Signed-out players cannot be ignored:"));
    text(theme->text_muted, tr("there is no account to remember."));
  }
  ImGui::EndPopup();
}
