// tests/launcher/views/netplay_fake_service.h
//
// An in-process netplay service for the views' tests: the host's callback table with every slot
// bound to canned lists and scripted results, and a second table with only `user` set (a service
// that offers nothing). Nothing here touches the network. Every slot call is logged with its
// arguments, so a test can ask what the views sent; commands have the obvious effect on the fake's
// state (a created or joined lobby makes in_lobby true, a chat send appends a line, ...) unless
// `effects` is switched off.
//
// Usage: NetplayFake fake; fake.fill_canned(); cfg.netplay_enabled = 1; cfg.netplay = &fake.table;
// fake.results["join_lobby"] = {-2, 0};  // the first join is refused, later ones succeed
#pragma once
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "launcher/launcher_ng_capi.h"

struct NetplayFakeCall {
  std::string slot;
  std::string args;  // the arguments after `user`, space-separated ("" for none)
};

struct NetplayFake {
  NetplayFake();
  NetplayFake(const NetplayFake&) = delete;
  NetplayFake& operator=(const NetplayFake&) = delete;

  VexlinLauncherCNetplayCallbacks table;      // every slot bound; user = this
  VexlinLauncherCNetplayCallbacks user_only;  // user = this, every slot null

  // Lobbies (one online, one locked with a country, one LAN), a room of 4 players (self hosting
  // in seat 0) and 2 spectators, room and server chat, online players, two automatch queues, a
  // match offer, three host mods (installed, missing, wrong dump) and two host addresses.
  void fill_canned();

  // ---- Canned lists the getters read; a getter answers 0 for an index listed in skip[slot] ----
  std::vector<VexlinLauncherCNetplayLobby> lobbies;
  std::vector<VexlinLauncherCNetplayMember> members;
  std::vector<VexlinLauncherCNetplayOnlinePlayer> online_players;
  std::vector<VexlinLauncherCNetplayChatMessage> lobby_chat, server_chat;
  std::vector<VexlinLauncherCNetplayQueue> queues;
  std::vector<VexlinLauncherCNetplayHostMod> host_mods;
  std::vector<VexlinLauncherCNetplayHostAddress> host_addresses;
  std::vector<int> mod_states;  // mod_download_state per host mod index (-1 idle when absent)
  std::vector<std::pair<std::string, int>> connection_types;  // label, id
  std::map<std::string, std::set<int>> skip;
  VexlinLauncherCNetplayMatchOffer offer{};
  bool has_offer = false;
  uint8_t match_block[248] = {};

  // ---- Values the query slots return ----
  std::string lobby_url = "udp://lobby.invalid:7000";
  std::string default_name, lan_address, public_address, last_error, account_name, account_handle, auth_error;
  std::string matchmaking_status, relay_text, transfer_error, swap_asker;
  std::string endpoint_rewrite;  // when set, create_lobby writes it into the endpoint buffer
  int connected = 0, connecting = 0, in_lobby = 0, is_host = 0, match_ready = 0, match_info = 0;
  int input_delay = 4, room_option_a = 0, room_option_b = 0, room_max_players = 2, rollback = 1, prediction = 2;
  int multitap_analog = 0, mod_download_progress = -1, lobby_kinds_offered = 0, lobby_kind = 0;
  int unavailable_mods = 0, mod_downloads_allowed = 1, swap_position = -1, swap_request_state = 0;
  int spectators_allowed = 1, has_spectator_table = 0, spectator_slots = 0, spectator_base = 0;
  int memory_cards_allowed = 0, host_may_spectate = 0, sign_in_offered = 0, auth_state = 0;
  int automatch_offered = 0, automatch_state = 0, automatch_seconds = 0, automatch_waiting = 0;
  int connection_type = 0, room_max_players_for = 0, set_max_players_result = -1, relay_variant = 0;
  std::set<std::string> rejected_names;  // name_rejected answers 1 for these

  // ---- Scripted results of the command slots: each call takes the front value, the last one
  // stays; a slot without a script answers 0 (success). Keys are the slot names. ----
  std::map<std::string, std::deque<int>> results;
  bool effects = true;

  // ---- What the views sent ----
  std::vector<NetplayFakeCall> calls;
  int count(const std::string& slot) const;
  std::string last_args(const std::string& slot) const;  // "" when never called
  void clear_calls() { calls.clear(); }
  // The row join_lobby was given, read over the whole record (a shorter buffer is an overread
  // that the sanitizer build reports), and whether every byte after the id's terminator is 0.
  VexlinLauncherCNetplayLobby joined{};
  bool joined_tail_zero = false;
  std::string last_blocked_ids;

  // Internal: the scripted result of one call (logs nothing).
  int result(const char* slot);
  void log(const char* slot, const std::string& args = std::string());
};

// Row builders for tests that want their own lists.
VexlinLauncherCNetplayLobby netplay_fake_lobby(const char* id, const char* name, int players, int max_players);
VexlinLauncherCNetplayMember netplay_fake_member(int position, const char* name, const char* account_id);
VexlinLauncherCNetplayChatMessage netplay_fake_chat(int serial, const char* sender, const char* sender_id,
                                                    const char* text);
