// launcher/views/launcher_netplay_mode.cpp
//
// The way into netplay: the mode page (LAN / Direct IP or online), the Discord sign-in view, the
// header's player-name button and the "Player Name" modal, the display-view selector the netplay
// views put at their top, and the helpers every netplay view file shares. All service texts are
// remote and reach ImGui only as data.
#include <imgui.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "launcher/launcher_i18n.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_emoji.h"
#include "launcher/launcher_emoji_flags.h"
#include "launcher/launcher_moderation.h"
#include "launcher/launcher_netplay.h"
#include "launcher/launcher_netplay_errors.h"
#include "launcher/launcher_netplay_settings.h"
#include "launcher/launcher_udp.h"
#include "launcher/views/launcher_netplay_views.h"
#include "launcher/views/launcher_views.h"
#include "launcher/views/ui_compat.h"

namespace npv {

const char* tr(const char* s) { return launcher_i18n_text(s); }
// The alpha argument multiplies the theme colour's own alpha, so a half-transparent theme colour
// drawn at 0.5 ends up at a quarter.
ImVec4 vec(const LauncherRgba& c, float alpha) { return ImVec4(c.r, c.g, c.b, c.a * alpha); }
// GetColorU32 also applies the current ImGui style alpha. That is why the mode cards, which are
// painted by hand on the draw list, still fade inside BeginDisabled.
ImU32 col(const LauncherRgba& c, float alpha) { return ImGui::GetColorU32(vec(c, alpha)); }

VexlinLauncherCNetplayCallbacks* table(LauncherModel* model) {
  return np_table(model);
}

void text(const LauncherRgba& c, const char* s) {
  ImGui::PushStyleColor(ImGuiCol_Text, vec(c));
  ImGui::TextUnformatted(s ? s : "");
  ImGui::PopStyleColor();
}

void wrapped(const LauncherRgba& c, const char* s, float width) {
  ImGui::PushStyleColor(ImGuiCol_Text, vec(c));
  // The wrap position is measured in window coordinates, not from the text, so the cursor's X is
  // added to make width the real line length wherever the text starts.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
  ImGui::TextUnformatted(s ? s : "");
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
}

// A null source writes an empty string. A null or zero-sized target is left alone, and text that
// is too long is cut to fit.
void copy(char* out, size_t size, const char* s) {
  if (!out || size == 0) return;
  snprintf(out, size, "%s", s ? s : "");
}

bool port_text_ok(const char* s) {
  if (!s || !s[0]) return false;
  long v = 0;
  for (const char* p = s; *p; p++) {
    if (*p < '0' || *p > '9') return false;
    v = v * 10 + (*p - '0');
    // Leaving as soon as the value passes 65535 also keeps a very long digit string from
    // overflowing v. "65536" fails here on its last digit, "0" fails the final test, and "007"
    // passes as 7.
    if (v > 65535) return false;
  }
  return v >= 1;
}

// Without an ImGui context the clock reads 0, so the timing code can be called before a window
// exists.
double now() { return ImGui::GetCurrentContext() ? ImGui::GetTime() : 0.0; }

}  // namespace npv

using namespace npv;

namespace {

// UI-clock start times of the two sign-in waits: the mode page's check of a saved sign-in and the
// sign-in page's wait for the browser. Zero means that no wait is running.
double s_quiet_signin_since = 0;
double s_signin_waiting_since = 0;

// Shared by the mode page and the sign-in page. It clears the requested flag and sets the status
// before changing view, so the browser opens with a fresh request state and a connecting message.
// Mode 2 is online, while the LAN card sets 1.
void go_online(LauncherModel* model) {
  model->np_lobbies_requested = false;
  model->np_mode = 2;
  copy(model->np_status, sizeof(model->np_status), "Connecting to lobby server…");
  launcher_model_set_view(model, kViewNetplayBrowser);
}

// The service's answer alone is not enough: without a start_sign_in slot no button could begin the
// sign-in, so that case counts as not offered.
bool sign_in_offered(VexlinLauncherCNetplayCallbacks* t) {
  return t && t->start_sign_in && t->sign_in_offered && t->sign_in_offered(t->user);
}

// bytes limits the converted text and is itself capped at the local buffer, so a larger request
// cannot write past it.
void emoji_text(const LauncherRgba& c, const char* s, size_t bytes) {
  char buf[640];
  if (bytes > sizeof(buf)) bytes = sizeof(buf);
  emoji_display(s ? s : "", buf, bytes);
  text(c, buf);
}

}  // namespace

// Two cards and the 24 pixel gap between them must fit side by side. At 800 available each card is
// 385 wide, 794 in total; above 900 the width stays at 420, 864 in total.
float np_mode_card_width(float available) { return available > 900 ? 420.0f : (available - 30) / 2; }

void np_display_view_selector(LauncherModel* model) {
  if (!model || !model->descriptor.display_views || model->display_view_count <= 1) return;
  int& current = model->settings.display_view;
  // The saved index may not fit the current list of views, so it is range-checked before use and
  // an unknown one shows an empty preview. It is only replaced when the player picks an entry.
  const char* preview = current >= 0 && current < model->display_view_count ? model->descriptor.display_views[current] : "";
  ImGui::SetNextItemWidth(200);
  if (ImGui::BeginCombo(tr("Your display##netplay_view"), preview ? preview : "")) {
    for (int i = 0; i < model->display_view_count; i++) {
      // The index serves as the ID because two views may share a name or have none, and ImGui
      // would otherwise confuse their entries.
      ImGui::PushID(i);
      if (ImGui::Selectable(model->descriptor.display_views[i] ? model->descriptor.display_views[i] : "", i == current)) current = i;
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  ui_compat::item_tooltip(tr("Only changes your view. Other players can use a different size."));
  ImGui::Spacing();
}

bool np_mode_card(const LauncherTheme* theme, const char* id, const char* title, const char* body, float width,
                  bool accent) {
  ImGui::PushID(id);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ImVec2 local = ImGui::GetCursorPos();
  const ImVec2 size(width, 150);
  // The invisible button comes first because it supplies the click, hover and focus state that
  // decides how the card is painted. The drawing below only adds pixels and takes no input.
  bool clicked = ImGui::InvisibleButton("##card", size);
  bool lit = ImGui::IsItemHovered() || ImGui::IsItemFocused();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 end(at.x + size.x, at.y + size.y);
  if (lit) {
    dl->AddRectFilled(at, end, col(theme->surface_alt), 10);
    dl->AddRect(at, end, col(accent ? theme->accent : theme->focus), 10, 0, 2);
  } else {
    dl->AddRectFilled(at, end, col(theme->surface), 10);
    dl->AddRect(at, end, col(theme->border), 10, 0, 1);
  }
  dl->AddText(ImVec2(at.x + 20, at.y + 18), col(accent ? theme->accent_text : theme->text_primary), title);
  // The body starts 20 from the left edge and wraps 48 short of the right one, which leaves 352
  // pixels of text on a 420 card.
  dl->AddText(ImGui::GetFont(), ImGui::GetFontSize(), ImVec2(at.x + 20, at.y + 50), col(theme->text_muted), body,
              nullptr, width - 20 - 48);
  // Draw-list calls do not move the cursor, so it is set by hand to 14 below the card. This uses
  // the window-local position, whereas the painting used screen coordinates.
  ImGui::SetCursorPos(ImVec2(local.x, local.y + 150 + 14));
  ImGui::PopID();
  return clicked;
}

void draw_netplay_mode_page(LauncherModel* model, const LauncherTheme* theme) {
  VexlinLauncherCNetplayCallbacks* t = table(model);
  if (!model || !theme) return;
  np_display_view_selector(model);
  // The service is pumped before its state is read below, so the cards reflect what arrived in
  // this frame.
  if (t && t->pump) t->pump(t->user);
  text(theme->accent_text, tr("NETPLAY"));
  float avail = ImGui::GetContentRegionAvail().x;
  wrapped(theme->text_muted, tr("How do you want to play? You can change this any time by coming back here."),
          avail < 760 ? avail : 760);
  ImGui::Dummy(ImVec2(0, 18));
  const float width = np_mode_card_width(ImGui::GetContentRegionAvail().x);
  const ImVec2 top = ImGui::GetCursorPos();
  if (np_mode_card(theme, "lan", tr("LAN / Direct IP"),
                   tr("Play with someone on your network, or connect straight to an address they give you. No "
                      "account, no lobby server."),
                   width, false)) {
    model->np_lobbies_requested = false;
    model->np_mode = 1;
    model->np_status[0] = 0;
    launcher_model_set_view(model, kViewNetplayBrowser);
  }
  // The first card left the cursor beneath itself, so the second is placed from the saved top
  // position to stand beside it.
  ImGui::SetCursorPos(ImVec2(top.x + width + 24, top.y));
  const char* guest = tr("Find players on the lobby server. This server does not offer sign-in, so you will play as a guest.");
  const char* signin = tr("Find players on the lobby server. Sign in with Discord so your name is yours across sessions.");
  const bool offered = sign_in_offered(t) && t->auth_state;
  // As used here and on the sign-in page, 1 is a sign-in in progress, 2 is signed in and 3 is a
  // failure with a text in auth_error. A missing slot reads as 0.
  const int state = t && t->auth_state ? t->auth_state(t->user) : 0;
  const char* body = guest;
  bool disabled = false, checking = false;
  if (offered && state == 1) {
    checking = true;
    // A clock reading of exactly 0 is stored as a tiny positive number, because 0 would mean that
    // the wait has not started and would restart it on the next frame.
    if (s_quiet_signin_since == 0) s_quiet_signin_since = now() > 0 ? now() : 1e-9;
    // The online card is held back for at most five seconds, so a quick check can finish without
    // sending the player to the sign-in page, while a stalled one cannot block the card for good.
    if (now() - s_quiet_signin_since < 5.0) {
      disabled = true;
      body = tr("Checking your saved sign-in…");
    } else {
      body = signin;
    }
  } else {
    // Any state other than 1 ends the wait, so a later check gets its own full five seconds.
    s_quiet_signin_since = 0;
    if (offered) body = signin;
  }
  if (disabled) ImGui::BeginDisabled();
  bool online = np_mode_card(theme, "online", tr("Online Netplay"), body, width, true);
  if (disabled) ImGui::EndDisabled();
  if (online) {
    // Online play starts at once for a guest on a server without sign-in and for a player already
    // signed in. Everyone else goes through the sign-in page first.
    if (!offered || state == 2)
      go_online(model);
    else
      launcher_model_set_view(model, kViewSignIn);
  }
  // Placed from the saved top rather than after the cards, so the status line keeps its position:
  // 190 down is 26 below the 150 high cards.
  ImGui::SetCursorPos(ImVec2(top.x, top.y + 190));
  if (offered) {
    if (state == 2) {
      text(theme->text_muted, tr("Signed in as"));
      ImGui::SameLine(0, 6);
      emoji_text(theme->good, t->account_name ? t->account_name(t->user) : "", 128);
    } else if (checking) {
      text(theme->text_muted, disabled ? tr("Checking your saved sign-in…")
                                       : tr("Still checking your saved sign-in — you can continue as a guest."));
    } else if (state == 3) {
      const char* why = t->auth_error ? str(t->auth_error(t->user)) : "";
      char line[512];
      // The dash is added only when the service gives a reason, so an empty one leaves just "Not
      // signed in".
      snprintf(line, sizeof(line), "Not signed in%s%s", why[0] ? " — " : "", why);
      wrapped(theme->warn, line, 760);
    }
  }
}

// The mode page's disabled window is measured from the first frame of the check; tests read it.
bool np_online_card_disabled_for_tests() { return s_quiet_signin_since != 0 && now() - s_quiet_signin_since < 5.0; }

void draw_sign_in_page(LauncherModel* model, const LauncherTheme* theme) {
  VexlinLauncherCNetplayCallbacks* t = table(model);
  if (!model || !theme || !t) return;
  if (t->pump) t->pump(t->user);
  const int state = t->auth_state ? t->auth_state(t->user) : 0;
  // This is how the page moves on by itself: the pump above may complete the sign-in, and the same
  // frame then opens the browser without drawing the page.
  if (t->auth_state && state == 2) {
    go_online(model);
    return;
  }
  text(theme->accent_text, tr("SIGN IN"));
  wrapped(theme->text_primary,
          tr("Signing in with Discord gives you a name that is yours across sessions and devices, on this server and "
             "any other that uses it."),
          640);
  wrapped(theme->text_muted,
          tr("Online play on this server needs an account. LAN and Direct IP do not — go back and pick those to play "
             "without signing in."),
          640);
  ImGui::Dummy(ImVec2(0, 16));
  if (state == 1) {
    if (s_signin_waiting_since == 0) s_signin_waiting_since = now() > 0 ? now() : 1e-9;
    text(theme->accent_text, tr("Waiting for Discord…"));
    wrapped(theme->text_muted,
            tr("Finish signing in on the page that opened in your browser. This screen will move on by itself."), 640);
    // Retry appears only after ten seconds, to give the browser time to open. Pressing it restarts
    // the timer, which hides the button for another ten.
    if (now() - s_signin_waiting_since > 10.0) {
      text(theme->text_muted,
           tr("Still waiting. If the browser never opened, or you closed the page, start again:"));
      if (ImGui::Button(tr("Retry Discord Sign In"), ImVec2(240, 36))) {
        s_signin_waiting_since = now() > 0 ? now() : 1e-9;
        if (t->start_sign_in) (void)t->start_sign_in(t->user);
      }
    }
  } else {
    s_signin_waiting_since = 0;
    // The button is evaluated before the slot, so it is drawn even when the slot is missing. The
    // result is ignored here, since a failure is shown through state 3 below.
    if (ImGui::Button(tr("Sign in with Discord"), ImVec2(240, 40)) && t->start_sign_in) (void)t->start_sign_in(t->user);
    if (state == 3 && t->auth_error) {
      const char* why = str(t->auth_error(t->user));
      if (why[0]) wrapped(theme->warn, why, 640);
    }
  }
  ImGui::Dummy(ImVec2(0, 20));
  if (ImGui::Button(tr("Back"), ImVec2(120, 34))) launcher_model_set_view(model, kViewNetplayMode);
}

void draw_player_name_button(LauncherModel* model, const LauncherTheme*) {
  VexlinLauncherCNetplayCallbacks* t = table(model);
  if (!t) return;
  const char* name = np_effective_name(model);
  char label[128];
  if (name && name[0]) {
    char shown[96];
    emoji_display(name, shown, sizeof(shown));
    // A shown name has at most 95 bytes and the ID suffix 17, so the 128 byte label always holds
    // both. ImGui does not display the part from "##" on.
    snprintf(label, sizeof(label), "%s##player_name_btn", shown);
  } else {
    snprintf(label, sizeof(label), "%s##player_name_btn", tr("Set player name"));
  }
  if (ImGui::Button(label, ImVec2(170, 34))) {
    // The edit field starts from the account's name when signed in and from the locally saved name
    // otherwise, so the player edits the name that Save will change.
    const char* account = t->auth_state && t->account_name && t->auth_state(t->user) == 2 ? str(t->account_name(t->user)) : "";
    copy(model->np_name_edit, sizeof(model->np_name_edit), account[0] ? account : model->settings.netplay_name);
    model->np_name_error[0] = 0;
    model->np_name_modal_open = true;
  }
}

int np_name_save(LauncherModel* model) {
  VexlinLauncherCNetplayCallbacks* t = table(model);
  if (!t || !model->np_name_edit[0]) return 0;
  // The rejection check runs before anything is stored, so a refused name leaves the settings and
  // the service unchanged and the modal open with its error.
  if (t->name_rejected && t->name_rejected(t->user, model->np_name_edit)) {
    copy(model->np_name_error, sizeof(model->np_name_error), "That name can't be used. Please pick another one.");
    return 0;
  }
  const bool account = t->auth_state && sign_in_offered(t);
  if (account && t->auth_state(t->user) == 2) {
    // A nonzero result means that the service refused the name. On success the saved local name is
    // not touched, so the guest name is still there after signing out.
    if (t->set_display_name && t->set_display_name(t->user, model->np_name_edit)) {
      copy(model->np_name_error, sizeof(model->np_name_error), "That name can't be used. Please pick another one.");
      return 0;
    }
    if (t->set_player_name) t->set_player_name(t->user, model->np_name_edit);
  } else {
    char old_default[160];
    // The old default must be built before the saved name is overwritten, since it is what tells
    // an automatic lobby name from a chosen one. Going from "Ann" to "Bob" renames an empty or
    // "Ann's Lobby" field, but "Friday games" stays.
    snprintf(old_default, sizeof(old_default), "%s's Lobby", model->settings.netplay_name);
    copy(model->settings.netplay_name, sizeof(model->settings.netplay_name), model->np_name_edit);
    if (!model->np_host_lobby_name[0] || strcmp(model->np_host_lobby_name, old_default) == 0)
      snprintf(model->np_host_lobby_name, sizeof(model->np_host_lobby_name), "%s's Lobby", np_effective_name(model));
    if (t->set_player_name) t->set_player_name(t->user, model->settings.netplay_name);
  }
  model->np_name_modal_open = false;
  model->np_name_error[0] = 0;
  return 1;
}

// With a name in effect, cancelling only puts that name back into the edit field. Without one the
// player cannot stay in netplay, so the prompted flag is cleared and the dashboard opens.
void np_name_cancel(LauncherModel* model) {
  if (!model) return;
  const char* name = np_effective_name(model);
  if (name && name[0]) {
    copy(model->np_name_edit, sizeof(model->np_name_edit), name);
  } else {
    model->np_name_prompted = false;
    launcher_model_set_view(model, kViewDashboard);
  }
  model->np_name_modal_open = false;
  model->np_name_error[0] = 0;
}

void draw_netplay_player_modal(LauncherModel* model, const LauncherTheme* theme) {
  VexlinLauncherCNetplayCallbacks* t = table(model);
  if (!model || !theme) return;
  const char* title = "Player Name";
  // The model flag decides whether the modal is wanted and ImGui's popup follows it. OpenPopup is
  // called only while the popup is closed, and its title must match the one given to
  // BeginPopupModal.
  if (model->np_name_modal_open && t && !ImGui::IsPopupOpen(title)) ImGui::OpenPopup(title);
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  // Centred only when it appears, so the player can drag it afterwards.
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Appearing,
                          ImVec2(0.5f, 0.5f));
  if (!ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  // The flag can be cleared, or the service table can go away, while the popup is still open.
  // Closing has to happen between BeginPopupModal and EndPopup to act on this popup.
  if (!model->np_name_modal_open || !t) {
    ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return;
  }
  const char* field_label = tr("Player name");
  const bool account = t->auth_state && sign_in_offered(t);
  if (account) {
    const int state = t->auth_state(t->user);
    if (state == 2) {
      text(theme->text_muted, tr("Signed in as"));
      const char* name = t->account_name ? str(t->account_name(t->user)) : "";
      emoji_text(theme->good, name[0] ? name : tr("Signed in"), 128);
      const char* handle = t->account_handle ? str(t->account_handle(t->user)) : "";
      if (handle[0]) {
        ImGui::SameLine();
        ImGui::PushStyleColor(ImGuiCol_Text, vec(theme->text_muted));
        ImGui::Text("@%s", handle);
        ImGui::PopStyleColor();
      }
      if (ImGui::Button(tr("Sign out"), ImVec2(120, 0))) {
        // Signing out keeps the modal open. The state is read again on the next frame, which then
        // shows the sign-in offer in place of the account.
        if (t->sign_out) t->sign_out(t->user);
        model->np_name_error[0] = 0;
      }
      ImGui::Separator();
      field_label = tr("Display name (other players see this)");
    } else {
      if (state == 1) {
        text(theme->accent_text, tr("Waiting for Discord…"));
        wrapped(theme->text_muted, tr("Finish signing in on the page that opened in your browser, then come back here."), 360);
      } else {
        wrapped(theme->text_muted,
                tr("Sign in with Discord so your name is yours across sessions. Optional — you can play as a guest."),
                360);
        if (ImGui::Button(tr("Sign in with Discord"), ImVec2(200, 0)) && t->start_sign_in) {
          // A nonzero result means that the sign-in did not start. The reason goes into the name
          // error, which is drawn under the input field.
          if (t->start_sign_in(t->user)) {
            const char* why = t->auth_error ? str(t->auth_error(t->user)) : "";
            copy(model->np_name_error, sizeof(model->np_name_error), why[0] ? why : "Could not start the sign-in.");
          } else {
            model->np_name_error[0] = 0;
          }
        }
        if (state == 3 && t->auth_error) {
          const char* why = str(t->auth_error(t->user));
          if (why[0]) wrapped(theme->warn, why, 360);
        }
      }
      ImGui::Separator();
    }
  }
  text(theme->text_muted, field_label);
  ImGui::SetNextItemWidth(320);
  bool enter = ImGui::InputText("##player_name", model->np_name_edit, sizeof(model->np_name_edit),
                                ImGuiInputTextFlags_EnterReturnsTrue);
  // Typing clears the old error, so a rejection stays visible only until the name changes. This
  // must directly follow the input, because IsItemEdited asks about the last item drawn.
  if (ImGui::IsItemEdited())
    model->np_name_error[0] = 0;
  else if (model->np_name_error[0])
    wrapped(theme->warn, model->np_name_error, 320);
  if (ImGui::Button(tr("Cancel"), ImVec2(120, 0))) {
    np_name_cancel(model);
    ImGui::CloseCurrentPopup();
  }
  ImGui::SameLine();
  // Read once after the input, so it includes this frame's typing and the BeginDisabled and
  // EndDisabled calls stay paired.
  const bool empty = !model->np_name_edit[0];
  if (empty) ImGui::BeginDisabled();
  bool save = ImGui::Button(tr("Save"), ImVec2(120, 0));
  if (empty) ImGui::EndDisabled();
  // Enter does not go through the disabled button, so the empty check is repeated here. The popup
  // closes only when the name was accepted.
  if ((save || enter) && !empty && np_name_save(model)) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}

void draw_netplay_modals(LauncherModel* model, const LauncherTheme* theme) {
  // With netplay off the modals are skipped altogether, so an open flag left in the model stays
  // set but draws nothing.
  if (!model || !theme || !model->netplay_enabled) return;
  draw_netplay_player_modal(model, theme);
  draw_netplay_host_modal(model, theme);
  draw_netplay_automatch_modal(model, theme);
  draw_netplay_match_found(model, theme);
  draw_netplay_report_modal(model, theme);
  draw_network_settings_modal(model, theme);
  draw_moderation_modal(model, theme);
  draw_join_modals(model, theme);
}
