// launcher/views/launcher_netplay_views.h
//
// What the netplay view files share: the colour helpers, the lobby snapshot, the chat panel and
// player menu, the country flag, and the actions that buttons run. The actions are plain
// functions over the model so that a button, a double click and a test all take the same path.
// Every text that comes from the service (names, chat, status and error texts) is remote and is
// drawn as data (TextUnformatted or "%s"), never as a format.
#pragma once
#include <imgui.h>

#include <string>
#include <vector>

#include "launcher/launcher_ng_capi.h"
#include "launcher/launcher_theme.h"

struct LauncherModel;

// ---- Small helpers ----
namespace npv {
const char* tr(const char* text);
ImVec4 vec(const LauncherRgba& c, float alpha = 1.0f);
ImU32 col(const LauncherRgba& c, float alpha = 1.0f);
// The service's table when netplay is on and a table is present, else null.
VexlinLauncherCNetplayCallbacks* table(LauncherModel* model);
// Remote or formatted text in a colour, never read as a format.
void text(const LauncherRgba& c, const char* s);
void wrapped(const LauncherRgba& c, const char* s, float width);
// A slot's text, "" when the slot is missing or returns null.
inline const char* str(const char* s) { return s ? s : ""; }
// Bounded copy that always terminates.
void copy(char* out, size_t size, const char* s);
// True for a decimal text of 1..65535, digits only.
bool port_text_ok(const char* s);
// The UI clock in seconds (ImGui's time; tests drive it through the frame delta).
double now();
}  // namespace npv

// ---- What the window calls ----
void draw_netplay(LauncherModel* model, const LauncherTheme* theme);
void draw_lobby(LauncherModel* model, const LauncherTheme* theme);
void draw_netplay_mode_page(LauncherModel* model, const LauncherTheme* theme);
void draw_sign_in_page(LauncherModel* model, const LauncherTheme* theme);
// Every netplay modal, each shown only while its model flag is set.
void draw_netplay_modals(LauncherModel* model, const LauncherTheme* theme);
void draw_lobby_header_label(LauncherModel* model, const LauncherTheme* theme);
void draw_player_name_button(LauncherModel* model, const LauncherTheme* theme);
void draw_lobby_footer(LauncherModel* model, const LauncherTheme* theme);
void draw_browser_footer(LauncherModel* model, const LauncherTheme* theme);
// Into view 7 when the service reports a lobby, back to view 3 when it stops.
void lobby_auto_switch(LauncherModel* model);
// The "Network Settings" and "Ignored & Blocked" modals.
void draw_network_settings_modal(LauncherModel* model, const LauncherTheme* theme);
void draw_moderation_modal(LauncherModel* model, const LauncherTheme* theme);

// ---- Mode page, sign-in and names ----
void np_display_view_selector(LauncherModel* model);
bool np_mode_card(const LauncherTheme* theme, const char* id, const char* title, const char* text, float width,
                  bool accent);
void draw_netplay_player_modal(LauncherModel* model, const LauncherTheme* theme);
// The "Player Name" modal's Save: 1 closed, 0 kept open (rejected).
int np_name_save(LauncherModel* model);
// Cancel: closes; with no name anywhere also goes back to the dashboard.
void np_name_cancel(LauncherModel* model);
float np_mode_card_width(float available);
bool np_online_card_disabled_for_tests();

// ---- Browser and joining ----
void np_draw_country_flag(const LauncherTheme* theme, const char* code);
void np_join_selected(LauncherModel* model);
// The "Join Lobby" modal's Join: 1 joined (modal closes), 0 kept open.
int np_join_with_password(LauncherModel* model);
bool np_join_direct_enabled(const char* host, const char* port);
// The "Join Direct" button: 1 joined, 0 kept open.
int np_join_direct(LauncherModel* model);
void np_browser_refresh(LauncherModel* model);
void draw_join_modals(LauncherModel* model, const LauncherTheme* theme);
// The first frame's reading of the network settings file happens once per process.
void np_browser_reset_for_tests();

// ---- Hosting, automatch, report ----
void np_host_lobby_action(LauncherModel* model);
// The "Create Lobby" button: 1 created (form closes), 0 kept open with its status.
int np_host_create(LauncherModel* model);
bool np_host_create_enabled(LauncherModel* model);
const char* np_host_create_status();
void draw_netplay_host_modal(LauncherModel* model, const LauncherTheme* theme);
void draw_netplay_automatch_modal(LauncherModel* model, const LauncherTheme* theme);
void draw_netplay_match_found(LauncherModel* model, const LauncherTheme* theme);
void draw_netplay_report_modal(LauncherModel* model, const LauncherTheme* theme);
// The report modal's Send: 1 sent.
int np_report_send(LauncherModel* model);
// The colour of the offer countdown: warning from 5 seconds down.
bool np_offer_countdown_warns(int seconds_left);

// ---- Lobby ----
struct LobbySnapshot {
  VexlinLauncherCNetplayMember seats[8];
  bool occupied[8];
  VexlinLauncherCNetplayMember spectators[4];
  bool present[4];
  int seat_count, spectator_slots, spectator_base, seated;
  int not_ready;
  char not_ready_names[160];
  int missing_files;
  char missing_files_text[256];
  int local_missing;
  char local_missing_names[160];
  bool cannot_launch, is_host, two_console;
};
void np_lobby_snapshot(LauncherModel* model, VexlinLauncherCNetplayCallbacks* table, LobbySnapshot* out);
void np_try_launch(LauncherModel* model);
void lobby_pick_game_rom(LauncherModel* model);
// A member dropped onto a seat (positions from, to); the outcome lands in np_status.
void np_lobby_drop(LauncherModel* model, const LobbySnapshot* snap, int from, int to, bool to_spectators);
extern bool g_lobby_settings_synced;
extern bool s_lobby_rom_dismissed;
extern double s_swap_decline_until;
// The incoming swap request's answer: 1 swap, 0 keep (declining further requests for 30 s).
void np_answer_swap(LauncherModel* model, int accept);

// ---- Memory cards in the lobby (PlayStation profile) ----
// The local memory-card mode the lobby announces every frame (share_memory_card(mode, -1)) and
// with every click of the player's own card button: 0 when there is no card to bring (slot 1 off
// or without an image), else 1.
int np_local_memcard_mode(const LauncherModel* model);
enum LobbyMemcardClick { kMemcardClickNone, kMemcardClickShare, kMemcardClickAllow, kMemcardClickDisallow };
// P2's memory-card button as the local player sees it (the local host when is_host): filled when
// P2's card is in use, what a click does (the host's only through set_memory_cards_allowed), and
// the tooltip that explains the state.
struct LobbyMemcardButton {
  bool filled;
  LobbyMemcardClick click;
  char tooltip[320];
};
LobbyMemcardButton np_lobby_memcard_button(LauncherModel* model, VexlinLauncherCNetplayCallbacks* table,
                                           const VexlinLauncherCNetplayMember& p2, bool is_host);
// The button's click: the member offers or withdraws its card; the host allows guest cards or
// turns them off.
void np_lobby_memcard_click(LauncherModel* model, const LobbyMemcardButton& button,
                            const VexlinLauncherCNetplayMember& p2);
// Where P2's card button was drawn last (min x, min y, max x, max y on the screen).
ImVec4 np_lobby_memcard_rect_for_tests();
// The line under the seats when P2 brings a card that is in use, else "".
std::string np_lobby_p2_card_line(LauncherModel* model, VexlinLauncherCNetplayCallbacks* table,
                                  const LobbySnapshot* snap);

// ---- Footer and match settings ----
// The automatic input delay for the slowest peer at H ms.
int np_auto_input_delay(int highest_ms, bool rollback);
int np_auto_prediction(int input_delay);
// PLAY pressed by the host.
void np_lobby_play(LauncherModel* model);
// The first reason PLAY is disabled, or null when it is enabled.
const char* np_play_block_reason(const LobbySnapshot* snap);
void np_leave_lobby(LauncherModel* model);
void draw_lobby_settings_modal(LauncherModel* model, const LauncherTheme* theme);
void draw_lobby_room_panel(LauncherModel* model, const LauncherTheme* theme, VexlinLauncherCNetplayCallbacks* table);
void np_copyable_readonly_input(const char* id, const char* text, size_t capacity, const LauncherTheme* theme);
extern const char kInputDelayHelp[];

// ---- Lobby mods and files ----
struct LobbyMissingFile {
  std::string package, feature, title;
  VexlinLauncherCModResource resource;
};
std::vector<LobbyMissingFile> lobby_local_missing_files(LauncherModel* model, VexlinLauncherCNetplayCallbacks* table);
std::string lobby_files_labels(LauncherModel* model, const char* text);
void draw_lobby_mod_files_popup(LauncherModel* model, const LauncherTheme* theme,
                                VexlinLauncherCNetplayCallbacks* table, bool is_host);
void draw_lobby_mods_modal(LauncherModel* model, const LauncherTheme* theme, VexlinLauncherCNetplayCallbacks* table,
                           bool is_host);
// The guest view's notes for the host's plan: whether any row that is not installed names the
// image, and the label of the Download button.
bool lobby_plan_image_warning(VexlinLauncherCNetplayCallbacks* table);
const char* lobby_download_label(int unavailable);
// A row's download arrow: starts fetching one mod of the host's plan, the outcome in mods_message.
void lobby_download_mod(LauncherModel* model, int index, const char* title);

// ---- Chat and player menu ----
struct ChatPanelIo {
  void* user;
  int (*send)(void* user, const char* text);
  int (*count)(void* user);
  int (*get)(void* user, int index, VexlinLauncherCNetplayChatMessage* out);
};
void draw_chat_panel(LauncherModel* model, const LauncherTheme* theme, const ChatPanelIo& io, const char* id,
                     const char* title, const char* empty_text, const char* hint, const char* failure_text,
                     char* input, int* serial, bool* refocus);
// Enter or Send: 1 sent (the input cleared), 0 nothing sent.
int np_chat_send(LauncherModel* model, const ChatPanelIo& io, const char* failure_text, char* input);
void np_player_menu(LauncherModel* model, const LauncherTheme* theme, const char* account_id, const char* name,
                    const char* message_id);
