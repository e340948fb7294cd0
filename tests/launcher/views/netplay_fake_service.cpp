// tests/launcher/views/netplay_fake_service.cpp
//
// The fake service's slots. Each is a captureless lambda over the NetplayFake behind `user`:
// getters copy a canned row (the caller's buffer is zeroed over the whole record already),
// queries return a field, commands log their arguments, take their scripted result and, on
// success, change the state the way a real service would report it on the next frame.
#include "launcher/views/netplay_fake_service.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// The table stores its user pointer as void*, so this cast is right only for a table whose user
// field was set to a NetplayFake, as the constructor does.
NetplayFake* F(void* user) { return static_cast<NetplayFake*>(user); }

// Copies at most size - 1 bytes and always terminates; longer text is cut by bytes, which can
// split a multi-byte UTF-8 character. Null text becomes an empty string, and a null or zero-sized
// destination is left alone. Going through "%s" keeps percent signs in the text literal.
void copy_text(char* dst, size_t size, const char* text) {
  if (!dst || size == 0) return;
  snprintf(dst, size, "%s", text ? text : "");
}
// Takes the destination as an array reference so that its size is deduced and can't disagree with
// the field. It works for the records' char arrays, not for a char pointer; those go through
// copy_text with an explicit capacity.
template <size_t N>
void put(char (&dst)[N], const char* text) {
  copy_text(dst, N, text);
}

// Gives null a visible form in the call log, so that a test can tell a null argument from an empty
// one.
std::string str(const char* text) { return text ? std::string(text) : std::string("(null)"); }

// Shared body of the indexed getters: returns 1 and fills out, or returns 0 and leaves out
// untouched. The index is logged before the checks, so refused reads count as calls too.
template <typename Row>
int get_row(NetplayFake* f, const char* slot, const std::vector<Row>& rows, int index, Row* out) {
  f->log(slot, std::to_string(index));
  // A test can list indices per slot that must fail although the row exists. With index 1 skipped
  // for "get_lobby", lobby_count still includes that row while get_lobby(1) returns 0, so the
  // caller meets a gap in the middle of the list.
  auto it = f->skip.find(slot);
  if (it != f->skip.end() && it->second.count(index)) return 0;
  // The negative test has to come before the cast to size_t below, which would turn -1 into a huge
  // index.
  if (!out || index < 0 || index >= int(rows.size())) return 0;
  *out = rows[size_t(index)];
  return 1;
}

// Hands out the string's own buffer: the pointer holds until that string is changed or destroyed.
// An empty string comes back as "", not as null.
const char* text_or_null(const std::string& s) { return s.c_str(); }

}  // namespace

// Counts logged calls whose slot name matches exactly. Slots that don't log, such as lobby_count
// or in_lobby, stay at 0 however often they are called.
int NetplayFake::count(const std::string& slot) const {
  return int(std::count_if(calls.begin(), calls.end(), [&](const NetplayFakeCall& c) { return c.slot == slot; }));
}

// Searches from the newest call backwards. A slot that was never called also gives an empty
// string, so check count() as well where that difference matters.
std::string NetplayFake::last_args(const std::string& slot) const {
  for (auto it = calls.rbegin(); it != calls.rend(); ++it)
    if (it->slot == slot) return it->args;
  return std::string();
}

// Takes the next scripted return value for a slot; a slot without a script gives 0, which the
// commands treat as success.
int NetplayFake::result(const char* slot) {
  auto it = results.find(slot);
  if (it == results.end() || it->second.empty()) return 0;
  int value = it->second.front();
  // The last value is kept rather than popped, so it repeats. A script of {1, 0} fails the first
  // call and lets the second and later ones succeed, while {1} fails each time.
  if (it->second.size() > 1) it->second.pop_front();
  return value;
}

// Appends in call order, so calls can also be used to check the sequence across different slots.
void NetplayFake::log(const char* slot, const std::string& args) { calls.push_back({slot, args}); }

// Builds a lobby row with the rest of the record zeroed, so unset flags read as 0 and unset texts
// as empty.
VexlinLauncherCNetplayLobby netplay_fake_lobby(const char* id, const char* name, int players, int max_players) {
  VexlinLauncherCNetplayLobby row;
  memset(&row, 0, sizeof(row));
  put(row.id, id);
  put(row.name, name);
  row.players = uint32_t(players);
  row.max_players = uint32_t(max_players);
  // Zero would read as a real 0 ms latency, so the row starts at -1 and a test that wants a
  // measured value overwrites it.
  row.latency_ms = -1;
  return row;
}

// Builds a member row. The position is the seat number and is independent of the row's index in
// members: the canned watchers sit at 8 and 9 but are rows 4 and 5.
VexlinLauncherCNetplayMember netplay_fake_member(int position, const char* name, const char* account_id) {
  VexlinLauncherCNetplayMember row;
  memset(&row, 0, sizeof(row));
  row.position = position;
  put(row.name, name);
  put(row.account_id, account_id);
  row.latency_ms = -1;
  return row;
}

// Builds a chat row that is neither a system line nor the player's own; callers set is_system or
// is_self afterwards.
VexlinLauncherCNetplayChatMessage netplay_fake_chat(int serial, const char* sender, const char* sender_id,
                                                    const char* text) {
  VexlinLauncherCNetplayChatMessage row;
  memset(&row, 0, sizeof(row));
  row.serial = serial;
  put(row.sender, sender);
  put(row.sender_id, sender_id);
  put(row.text, text);
  // The id is derived from the serial, so serial 2 gives "msg-2" and a test can predict the id it
  // expects in a report. Two rows with the same serial would share an id.
  snprintf(row.message_id, sizeof(row.message_id), "msg-%d", serial);
  return row;
}

// Loads one set of rows covering the varied cases a view has to draw. The lists are cleared first,
// so a second call doesn't duplicate rows. The call log, the scripted results and session flags
// such as connected, in_lobby and auth_state are not touched.
void NetplayFake::fill_canned() {
  lobbies.clear();
  lobbies.push_back(netplay_fake_lobby("lobby-1", "Friday Brawl", 1, 2));
  lobbies.back().latency_ms = 42;
  put(lobbies.back().country, "US");
  // The name holds a four-byte UTF-8 sequence, and the row combines a lock, an estimated latency
  // and a spectator count, so these are exercised together.
  lobbies.push_back(netplay_fake_lobby("lobby-2", "Locked \xF0\x9F\x94\x92 room", 2, 4));
  lobbies.back().locked = 1;
  lobbies.back().latency_ms = 120;
  lobbies.back().latency_estimated = 1;
  lobbies.back().spectators_allowed = 1;
  lobbies.back().max_spectators = 4;
  lobbies.back().spectators = 1;
  put(lobbies.back().country, "DE");
  // This row has an empty name and keeps the helper's latency of -1, which covers a lobby that has
  // neither to show.
  lobbies.push_back(netplay_fake_lobby("lan:192.168.1.20:7777", "", 1, 2));

  members.clear();
  // Seats 0 to 3 fill the four player places, each in a different condition: host and self, ready,
  // missing mods, and missing files. The last two are also not ready, since their ready flag stays
  // 0.
  members.push_back(netplay_fake_member(0, "Host Hana", "acct-hana"));
  members.back().is_host = 1;
  members.back().is_self = 1;
  members.back().ready = 1;
  members.back().latency_ms = 0;
  put(members.back().country, "JP");
  members.push_back(netplay_fake_member(1, "Guest Gus \xF0\x9F\x98\x80", "acct-gus"));
  members.back().ready = 1;
  members.back().latency_ms = 48;
  members.back().reports_mods = 1;
  // An empty account id covers a member who can't be identified by account.
  members.push_back(netplay_fake_member(2, "Mia", ""));
  members.back().latency_ms = 130;
  members.back().reports_mods = 1;
  members.back().missing_mods = 1;
  members.push_back(netplay_fake_member(3, "Otto", "acct-otto"));
  members.back().latency_ms = -1;
  members.back().reports_mods = 1;
  members.back().missing_files = 1;
  put(members.back().needed_files, "other.pack/feature-a");
  // Spectator seats start at spectator_base, 8, and there are four of them, so 8 and 9 are taken
  // and 10 and 11 are free. The positions between 3 and 8 belong to no one here.
  members.push_back(netplay_fake_member(8, "Watcher Wu", "acct-wu"));
  members.back().is_spectator = 1;
  members.push_back(netplay_fake_member(9, "Watcher Vi", "acct-vi"));
  members.back().is_spectator = 1;
  room_max_players = 4;
  has_spectator_table = 1;
  spectator_slots = 4;
  spectator_base = 8;

  lobby_chat.clear();
  lobby_chat.push_back(netplay_fake_chat(1, "", "", "Host Hana created the lobby."));
  lobby_chat.back().is_system = 1;
  lobby_chat.push_back(netplay_fake_chat(2, "Host Hana", "acct-hana", "welcome!"));
  lobby_chat.back().is_self = 1;
  // The percent sequences must reach the screen unchanged; a view that used the message as a
  // format string would garble them or read arguments that don't exist. The two adjacent four-byte
  // UTF-8 sequences test text beyond plain ASCII.
  lobby_chat.push_back(netplay_fake_chat(3, "Guest Gus", "acct-gus", "hi \xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD 100%s %d"));
  server_chat.clear();
  server_chat.push_back(netplay_fake_chat(11, "Otto", "acct-otto", "anyone up for a match?"));

  online_players.clear();
  VexlinLauncherCNetplayOnlinePlayer p;
  memset(&p, 0, sizeof(p));
  put(p.name, "Host Hana");
  put(p.account_id, "acct-hana");
  p.is_self = 1;
  online_players.push_back(p);
  // The same variable is reused for the next row, so it is zeroed again; otherwise is_self from
  // the first player would carry over to this one. The queue, mod and address rows below are built
  // the same way.
  memset(&p, 0, sizeof(p));
  put(p.name, "Otto");
  put(p.account_id, "acct-otto");
  put(p.country, "SE");
  put(p.lobby_name, "Friday Brawl");
  p.in_lobby = 1;
  p.hosting = 1;
  online_players.push_back(p);

  queues.clear();
  VexlinLauncherCNetplayQueue q;
  memset(&q, 0, sizeof(q));
  put(q.id, "ranked");
  put(q.label, "Ranked");
  put(q.description, "One match, best of three.");
  put(q.release, "1.1");
  queues.push_back(q);
  memset(&q, 0, sizeof(q));
  // Only the id is set, so a view has to cope with a queue whose label, description and release
  // are empty.
  put(q.id, "casual");
  queues.push_back(q);

  memset(&offer, 0, sizeof(offer));
  put(offer.opponent, "Otto");
  put(offer.handle, "otto");
  put(offer.country, "SE");
  put(offer.queue, "Ranked");
  offer.latency_ms = 35;
  // The fake has no clock: the value stays at 20 until a test changes it.
  offer.seconds_left = 20;
  has_offer = true;

  host_mods.clear();
  VexlinLauncherCNetplayHostMod m;
  memset(&m, 0, sizeof(m));
  put(m.package, "quarrel.hd_sprites");
  put(m.version, "1.2.0");
  put(m.title, "HD Sprites");
  m.installed = 1;
  // The line break inside the text is deliberate input for a view that shows this field over more
  // than one line.
  put(m.host_runs, "HD Sprites 1.2.0\nsharper portraits");
  put(m.features, "portraits,stages");
  host_mods.push_back(m);
  memset(&m, 0, sizeof(m));
  put(m.package, "quarrel.balance");
  put(m.version, "0.9");
  put(m.title, "Balance Patch");
  put(m.features, "rules");
  host_mods.push_back(m);
  memset(&m, 0, sizeof(m));
  put(m.package, "quarrel.jp_text");
  put(m.version, "2.0");
  put(m.title, "Japanese Text");
  put(m.status, "This mod targets another image of the game.");
  host_mods.push_back(m);
  // mod_states runs parallel to host_mods by index, so it has to be sized after the last mod is
  // added. A test that adds mods later must resize it too, or download_mod and mod_download_state
  // will treat the new index as out of range.
  mod_states.assign(host_mods.size(), -1);
  // Set by hand to match the two mods above whose installed flag stays 0; it isn't recomputed when
  // host_mods changes.
  unavailable_mods = 2;

  host_addresses.clear();
  VexlinLauncherCNetplayHostAddress a;
  memset(&a, 0, sizeof(a));
  put(a.address, "192.168.1.10");
  put(a.label, "Ethernet");
  host_addresses.push_back(a);
  memset(&a, 0, sizeof(a));
  put(a.address, "10.0.0.5");
  host_addresses.push_back(a);

  // The second entry has index 1 but id 2, so a caller that confuses the list index with the
  // connection type's id gets a visibly different value.
  connection_types = {{"Automatic", 0}, {"Relay only", 2}};
  default_name = "Player 1";
  lan_address = "192.168.1.10";
  public_address = "203.0.113.7";
  relay_text = "Relay: test relay";
}

// Zeroes both tables and then fills in the slots of table. user_only keeps its slots null and
// carries just the user pointer, which stands for a service that implements nothing.
NetplayFake::NetplayFake() {
  memset(&table, 0, sizeof(table));
  memset(&user_only, 0, sizeof(user_only));
  // Both tables point back at this object, so it must stay at the same address for as long as
  // either table is in use; a copy's table would still act on the original.
  table.user = this;
  user_only.user = this;
  VexlinLauncherCNetplayCallbacks& t = table;

  t.lobby_server_url = [](void* u) -> const char* {
    F(u)->log("lobby_server_url");
    return text_or_null(F(u)->lobby_url);
  };
  t.set_lobby_server_url = [](void* u, const char* url) {
    F(u)->log("set_lobby_server_url", str(url));
    // A null url is logged as "(null)" but must not be assigned, since a std::string can't be
    // built from a null pointer.
    if (F(u)->effects && url) F(u)->lobby_url = url;
  };
  t.connect = [](void* u) {
    NetplayFake* f = F(u);
    f->log("connect");
    // effects is tested first, so with effects off the scripted result isn't consumed and
    // connected stays under the test's control. A nonzero result shows itself just by the
    // connection not coming up, as this slot returns nothing.
    if (f->effects && f->result("connect") == 0) f->connected = 1;
  };
  t.is_connected = [](void* u) { F(u)->log("is_connected"); return F(u)->connected; };
  t.pump = [](void* u) { F(u)->log("pump"); };
  t.set_player_name = [](void* u, const char* name) { F(u)->log("set_player_name", str(name)); };
  t.default_player_name = [](void* u) -> const char* { return text_or_null(F(u)->default_name); };
  t.refresh_lobbies = [](void* u) { F(u)->log("refresh_lobbies"); };
  t.lobby_count = [](void* u) { return int(F(u)->lobbies.size()); };
  t.get_lobby = [](void* u, int i, VexlinLauncherCNetplayLobby* out) {
    return get_row(F(u), "get_lobby", F(u)->lobbies, i, out);
  };
  t.get_lan_address = [](void* u, char* out, int capacity) {
    F(u)->log("get_lan_address", std::to_string(capacity));
    // An empty address stands for "not known": the slot returns 0 and leaves the buffer as it was.
    // The capacity check also keeps a negative value from becoming a huge size_t.
    if (F(u)->lan_address.empty() || capacity <= 0) return 0;
    copy_text(out, size_t(capacity), F(u)->lan_address.c_str());
    return 1;
  };
  t.get_public_address = [](void* u, char* out, int capacity) {
    F(u)->log("get_public_address", std::to_string(capacity));
    if (F(u)->public_address.empty() || capacity <= 0) return 0;
    copy_text(out, size_t(capacity), F(u)->public_address.c_str());
    return 1;
  };
  t.create_lobby = [](void* u, const char* name, char* endpoint, const char* password, const LauncherSettings*,
                      int lan_only, int max_players) {
    NetplayFake* f = F(u);
    // Logged before the endpoint is rewritten, so the log shows what the caller passed in. The
    // arguments are joined by single spaces, so an empty password shows up as two spaces in a row,
    // and a null one as "(null)".
    f->log("create_lobby", str(name) + " " + str(endpoint) + " " + str(password) + " " + std::to_string(lan_only) +
                               " " + std::to_string(max_players));
    int r = f->result("create_lobby");
    // The endpoint is an in-out buffer that arrives without a capacity. The copy is bounded at 96
    // bytes, so a caller must provide that much room. The rewrite depends on success alone and
    // happens even with effects off.
    if (r == 0 && endpoint && !f->endpoint_rewrite.empty()) copy_text(endpoint, 96, f->endpoint_rewrite.c_str());
    if (r == 0 && f->effects) {
      f->in_lobby = 1;
      f->is_host = 1;
      f->room_max_players = max_players;
    }
    return r;
  };
  // Keeps a byte copy of the lobby record the caller passed, so that a test can check what was
  // filled in besides the id.
  t.join_lobby = [](void* u, const VexlinLauncherCNetplayLobby* lobby, const char* password, const char* bind) {
    NetplayFake* f = F(u);
    // Cleared on each call, so that a null lobby doesn't leave the record of an earlier join
    // behind.
    memset(&f->joined, 0, sizeof(f->joined));
    f->joined_tail_zero = false;
    if (lobby) {
      memcpy(&f->joined, lobby, sizeof(f->joined));
      const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&f->joined);
      // The length of the id is used as an offset from the start of the record, which relies on id
      // being its first field. From there on each byte must be zero, padding included, for
      // joined_tail_zero to stay true: with the id "lobby-1" the scan starts at byte 7. A caller
      // that passes a listed row with a name or a player count set makes it false.
      size_t id_end = strnlen(f->joined.id, sizeof(f->joined.id));
      f->joined_tail_zero = true;
      for (size_t i = id_end; i < sizeof(f->joined); i++)
        if (bytes[i]) f->joined_tail_zero = false;
    }
    f->log("join_lobby", std::string(lobby ? std::string(f->joined.id, strnlen(f->joined.id, sizeof(f->joined.id)))
                                           : "(null)") +
                             " " + str(password) + " " + str(bind));
    int r = f->result("join_lobby");
    if (r == 0 && f->effects) f->in_lobby = 1;
    return r;
  };
  t.leave_lobby = [](void* u, int reserved) {
    F(u)->log("leave_lobby", std::to_string(reserved));
    // Drops both flags together, since a host flag without a lobby would be a state that doesn't
    // fit. The member and chat lists are kept.
    if (F(u)->effects) F(u)->in_lobby = F(u)->is_host = 0;
  };
  t.in_lobby = [](void* u) { return F(u)->in_lobby; };
  t.is_host = [](void* u) { return F(u)->is_host; };
  t.member_count = [](void* u) { return int(F(u)->members.size()); };
  t.get_member = [](void* u, int i, VexlinLauncherCNetplayMember* out) {
    return get_row(F(u), "get_member", F(u)->members, i, out);
  };
  // Exchanges seat numbers without reordering the rows. If no one sits at the target, the mover
  // simply takes that seat.
  t.move_member = [](void* u, int from, int to) {
    NetplayFake* f = F(u);
    f->log("move_member", std::to_string(from) + " " + std::to_string(to));
    int r = f->result("move_member");
    if (r == 0 && f->effects) {
      for (VexlinLauncherCNetplayMember& m : f->members) {
        // The else matters: moving 0 to 1 gives the member at 1 seat 0, and a second independent
        // test would then match that same member and send it straight back to 1.
        if (m.position == to) m.position = from;
        else if (m.position == from) m.position = to;
      }
    }
    return r;
  };
  // Records the call without changing the member row, so the ready flag a view reads through
  // get_member stays as the test set it.
  t.set_ready = [](void* u, int ready) { F(u)->log("set_ready", std::to_string(ready)); };
  t.start_match = [](void* u, const LauncherSettings*) {
    F(u)->log("start_match");
    return F(u)->result("start_match");
  };
  t.match_ready = [](void* u) { return F(u)->match_ready; };
  t.match_launched = [](void* u) {
    F(u)->log("match_launched");
    // Clearing the flag makes the match a one-time event: a caller that polls match_ready won't
    // launch it again on the next frame. With effects off it stays raised.
    if (F(u)->effects) F(u)->match_ready = 0;
  };
  t.get_match_info = [](void* u, void* block) {
    F(u)->log("get_match_info");
    if (!F(u)->match_info || !block) return 0;
    // Copies the whole of match_block with no size from the caller, so the block passed in must be
    // at least that large.
    memcpy(block, F(u)->match_block, sizeof(F(u)->match_block));
    return 1;
  };
  t.get_host_address = [](void* u, int i, VexlinLauncherCNetplayHostAddress* out) {
    return get_row(F(u), "get_host_address", F(u)->host_addresses, i, out);
  };
  // There is no result to script here: with effects on, the row at that position goes, and the
  // rows after it move down one index. Callers looping over members by index have to expect the
  // shorter list.
  t.kick_member = [](void* u, int position) {
    NetplayFake* f = F(u);
    f->log("kick_member", std::to_string(position));
    if (f->effects)
      f->members.erase(std::remove_if(f->members.begin(), f->members.end(),
                                      [&](const VexlinLauncherCNetplayMember& m) { return m.position == position; }),
                       f->members.end());
  };
  t.last_error = [](void* u) -> const char* { return text_or_null(F(u)->last_error); };
  t.clear_error = [](void* u) {
    F(u)->log("clear_error");
    if (F(u)->effects) F(u)->last_error.clear();
  };
  t.input_delay = [](void* u) { return F(u)->input_delay; };
  // Like the other setters that return nothing, this one can't be refused; effects alone decides
  // whether the new value is visible to the matching getter.
  t.set_input_delay = [](void* u, int frames) {
    F(u)->log("set_input_delay", std::to_string(frames));
    if (F(u)->effects) F(u)->input_delay = frames;
  };
  t.room_option_a = [](void* u) { return F(u)->room_option_a; };
  t.room_max_players = [](void* u) { return F(u)->room_max_players; };
  t.room_option_b = [](void* u) { return F(u)->room_option_b; };
  t.rollback_enabled = [](void* u) { return F(u)->rollback; };
  t.set_rollback_enabled = [](void* u, int on) {
    F(u)->log("set_rollback_enabled", std::to_string(on));
    if (F(u)->effects) F(u)->rollback = on;
  };
  t.prediction = [](void* u) { return F(u)->prediction; };
  t.set_prediction = [](void* u, int frames) {
    F(u)->log("set_prediction", std::to_string(frames));
    if (F(u)->effects) F(u)->prediction = frames;
  };
  t.multitap_analog = [](void* u) { return F(u)->multitap_analog; };
  t.set_multitap_analog = [](void* u, int on) {
    F(u)->log("set_multitap_analog", std::to_string(on));
    if (F(u)->effects) F(u)->multitap_analog = on;
  };
  t.connecting = [](void* u) { return F(u)->connecting; };
  t.cancel_mod_download = [](void* u) {
    F(u)->log("cancel_mod_download");
    if (F(u)->effects) F(u)->mod_download_progress = -1;
  };
  t.mod_download_progress = [](void* u) { return F(u)->mod_download_progress; };
  t.last_transfer_error = [](void* u, char* out, int capacity) {
    // An empty text means there is no error to report, and the caller's buffer is then left
    // untouched.
    if (F(u)->transfer_error.empty() || capacity <= 0) return 0;
    copy_text(out, size_t(capacity), F(u)->transfer_error.c_str());
    return 1;
  };
  t.lobby_kinds_offered = [](void* u) { return F(u)->lobby_kinds_offered; };
  t.lobby_kind = [](void* u) { return F(u)->lobby_kind; };
  t.set_lobby_kind = [](void* u, int kind) {
    F(u)->log("set_lobby_kind", std::to_string(kind));
    if (F(u)->effects) F(u)->lobby_kind = kind;
  };
  t.mods_changed = [](void* u) { F(u)->log("mods_changed"); };
  t.host_mod_count = [](void* u) { return int(F(u)->host_mods.size()); };
  t.get_host_mod = [](void* u, int i, VexlinLauncherCNetplayHostMod* out) {
    return get_row(F(u), "get_host_mod", F(u)->host_mods, i, out);
  };
  t.unavailable_mod_count = [](void* u) { return F(u)->unavailable_mods; };
  t.download_all_mods = [](void* u) {
    NetplayFake* f = F(u);
    f->log("download_all_mods");
    int r = f->result("download_all_mods");
    // Moves the progress from whatever it was to 0, the start of a download; it doesn't advance by
    // itself, so a test sets later values directly. cancel_mod_download puts it back to -1.
    if (r == 0 && f->effects) f->mod_download_progress = 0;
    return r;
  };
  t.mod_downloads_allowed = [](void* u) { return F(u)->mod_downloads_allowed; };
  t.download_mod = [](void* u, int index) {
    NetplayFake* f = F(u);
    f->log("download_mod", std::to_string(index));
    int r = f->result("download_mod");
    // An index outside the list still gets the scripted result but changes no state, so the write
    // can't go past the end of mod_states.
    if (r == 0 && f->effects && index >= 0 && index < int(f->mod_states.size())) f->mod_states[size_t(index)] = 0;
    return r;
  };
  t.mod_download_state = [](void* u, int index) {
    const NetplayFake* f = F(u);
    // An index out of range gives -1, the same value fill_canned assigns to mods whose download
    // hasn't been started.
    return index >= 0 && index < int(f->mod_states.size()) ? f->mod_states[size_t(index)] : -1;
  };
  t.request_seat = [](void* u, int position) {
    NetplayFake* f = F(u);
    f->log("request_seat", std::to_string(position));
    int r = f->result("request_seat");
    if (r == 0 && f->effects)
      for (VexlinLauncherCNetplayMember& m : f->members)
        if (m.is_self) {
          m.position = position;
          // The seat decides the role: with a base of 8, position 9 makes the player a spectator
          // and position 2 makes them a player again. A base of 0 means no spectator seats, and
          // without that test position 0 and up would all count as spectator seats.
          m.is_spectator = f->spectator_base > 0 && position >= f->spectator_base;
        }
    return r;
  };
  t.request_swap = [](void* u, int position) {
    NetplayFake* f = F(u);
    f->log("request_swap", std::to_string(position));
    int r = f->result("request_swap");
    if (r == 0 && f->effects) f->swap_request_state = 1;
    return r;
  };
  // An empty swap_asker means nobody is asking. The name and position outputs are each optional,
  // so a caller may pass null just to learn whether a request is waiting.
  t.pending_swap_request = [](void* u, char* name, int capacity, int* position) {
    const NetplayFake* f = F(u);
    if (f->swap_asker.empty()) return 0;
    if (name && capacity > 0) copy_text(name, size_t(capacity), f->swap_asker.c_str());
    if (position) *position = f->swap_position;
    return 1;
  };
  t.answer_swap = [](void* u, int accept) {
    F(u)->log("answer_swap", std::to_string(accept));
    // Clearing the name is what ends the request, as pending_swap_request looks at nothing else.
    // The seats aren't exchanged here even when the answer is yes.
    if (F(u)->effects) F(u)->swap_asker.clear();
  };
  t.swap_request_state = [](void* u) { return F(u)->swap_request_state; };
  t.clear_swap_result = [](void* u) {
    F(u)->log("clear_swap_result");
    if (F(u)->effects) F(u)->swap_request_state = 0;
  };
  t.spectators_allowed = [](void* u) { return F(u)->spectators_allowed; };
  t.set_spectators_allowed = [](void* u, int allow) {
    F(u)->log("set_spectators_allowed", std::to_string(allow));
    if (F(u)->effects) F(u)->spectators_allowed = allow;
  };
  t.has_spectator_table = [](void* u) { return F(u)->has_spectator_table; };
  t.spectator_slots = [](void* u) { return F(u)->spectator_slots; };
  t.spectator_base = [](void* u, int) { return F(u)->spectator_base; };
  t.share_memory_card = [](void* u, int mode, int flag) {
    F(u)->log("share_memory_card", std::to_string(mode) + " " + std::to_string(flag));
  };
  t.memory_cards_allowed = [](void* u) { return F(u)->memory_cards_allowed; };
  t.set_memory_cards_allowed = [](void* u, int allow) {
    F(u)->log("set_memory_cards_allowed", std::to_string(allow));
    if (F(u)->effects) F(u)->memory_cards_allowed = allow;
  };
  t.lobby_chat_send = [](void* u, const char* text) {
    NetplayFake* f = F(u);
    f->log("lobby_chat_send", str(text));
    int r = f->result("lobby_chat_send");
    if (r == 0 && f->effects) {
      // Continues from the last row, so the serials keep rising: after the canned rows 1 to 3 a
      // sent message gets 4 and the id "msg-4". An empty chat starts at 1.
      int serial = f->lobby_chat.empty() ? 1 : f->lobby_chat.back().serial + 1;
      f->lobby_chat.push_back(netplay_fake_chat(serial, "Me", "acct-self", text));
      f->lobby_chat.back().is_self = 1;
    }
    return r;
  };
  t.lobby_chat_count = [](void* u) { return int(F(u)->lobby_chat.size()); };
  t.lobby_chat_get = [](void* u, int i, VexlinLauncherCNetplayChatMessage* out) {
    return get_row(F(u), "lobby_chat_get", F(u)->lobby_chat, i, out);
  };
  t.host_may_spectate = [](void* u) { return F(u)->host_may_spectate; };
  t.online_player_count = [](void* u) { return int(F(u)->online_players.size()); };
  t.get_online_player = [](void* u, int i, VexlinLauncherCNetplayOnlinePlayer* out) {
    return get_row(F(u), "get_online_player", F(u)->online_players, i, out);
  };
  t.server_chat_send = [](void* u, const char* text) {
    NetplayFake* f = F(u);
    f->log("server_chat_send", str(text));
    int r = f->result("server_chat_send");
    if (r == 0 && f->effects) {
      // Server chat numbers its rows separately from lobby chat; after the canned row 11 the next
      // is 12.
      int serial = f->server_chat.empty() ? 1 : f->server_chat.back().serial + 1;
      f->server_chat.push_back(netplay_fake_chat(serial, "Me", "acct-self", text));
      f->server_chat.back().is_self = 1;
    }
    return r;
  };
  t.server_chat_count = [](void* u) { return int(F(u)->server_chat.size()); };
  t.server_chat_get = [](void* u, int i, VexlinLauncherCNetplayChatMessage* out) {
    return get_row(F(u), "server_chat_get", F(u)->server_chat, i, out);
  };
  t.name_rejected = [](void* u, const char* name) {
    F(u)->log("name_rejected", str(name));
    // The null test comes first because the lookup needs a string to build its key from; a null
    // name counts as not rejected.
    return name && F(u)->rejected_names.count(name) ? 1 : 0;
  };
  t.sign_in_offered = [](void* u) { return F(u)->sign_in_offered; };
  t.start_sign_in = [](void* u) {
    NetplayFake* f = F(u);
    f->log("start_sign_in");
    int r = f->result("start_sign_in");
    // Sign-in stops at state 1 here; a test moves auth_state on itself to act out the browser step
    // finishing or failing.
    if (r == 0 && f->effects) f->auth_state = 1;
    return r;
  };
  t.auth_state = [](void* u) { return F(u)->auth_state; };
  t.account_name = [](void* u) -> const char* { return text_or_null(F(u)->account_name); };
  t.account_handle = [](void* u) -> const char* { return text_or_null(F(u)->account_handle); };
  t.auth_error = [](void* u) -> const char* { return text_or_null(F(u)->auth_error); };
  t.sign_out = [](void* u) {
    F(u)->log("sign_out");
    if (F(u)->effects) F(u)->auth_state = 0;
  };
  t.set_display_name = [](void* u, const char* name) {
    NetplayFake* f = F(u);
    f->log("set_display_name", str(name));
    int r = f->result("set_display_name");
    // The new name is then what account_name returns. A refused change leaves the old one, which
    // lets a test check that the view falls back to it.
    if (r == 0 && f->effects && name) f->account_name = name;
    return r;
  };
  t.report_messages = [](void* u, const char* const* ids, int count, const char* reason, const char* note) {
    // Logs just the first id along with the count, so a report of "msg-2" and "msg-3" begins
    // "msg-2 2". The count check keeps ids[0] from being read out of an empty list.
    F(u)->log("report_messages", str(ids && count > 0 ? ids[0] : nullptr) + " " + std::to_string(count) + " " +
                                     str(reason) + " " + str(note));
    return F(u)->result("report_messages");
  };
  t.set_blocked_ids = [](void* u, const char* ids) {
    F(u)->log("set_blocked_ids", str(ids));
    // Stored whether or not effects is on; a null list is kept as "(null)", which differs from an
    // empty list.
    F(u)->last_blocked_ids = str(ids);
  };
  t.set_lobby_filter = [](void* u, int kind) { F(u)->log("set_lobby_filter", std::to_string(kind)); };
  t.automatch_offered = [](void* u) { return F(u)->automatch_offered; };
  t.automatch_queue_count = [](void* u) { return int(F(u)->queues.size()); };
  t.get_automatch_queue = [](void* u, int i, VexlinLauncherCNetplayQueue* out) {
    return get_row(F(u), "get_automatch_queue", F(u)->queues, i, out);
  };
  t.join_automatch = [](void* u, const char* queue_id) {
    NetplayFake* f = F(u);
    f->log("join_automatch", str(queue_id));
    int r = f->result("join_automatch");
    if (r == 0 && f->effects) f->automatch_state = 1;
    return r;
  };
  t.leave_automatch = [](void* u) {
    F(u)->log("leave_automatch");
    if (F(u)->effects) F(u)->automatch_state = 0;
  };
  t.automatch_state = [](void* u) { return F(u)->automatch_state; };
  t.automatch_seconds = [](void* u) { return F(u)->automatch_seconds; };
  t.automatch_waiting = [](void* u) { return F(u)->automatch_waiting; };
  t.get_match_offer = [](void* u, VexlinLauncherCNetplayMatchOffer* out) {
    // The offer is handed out for as long as has_offer is set. Answering it changes
    // automatch_state but leaves this flag alone, so a test that wants the offer gone clears it.
    if (!F(u)->has_offer || !out) return 0;
    *out = F(u)->offer;
    return 1;
  };
  t.answer_match_offer = [](void* u, int accept) {
    F(u)->log("answer_match_offer", std::to_string(accept));
    // Accepting moves the state to 3 and declining to 0, the same value leave_automatch sets.
    if (F(u)->effects) F(u)->automatch_state = accept ? 3 : 0;
  };
  t.matchmaking_status = [](void* u) -> const char* { return text_or_null(F(u)->matchmaking_status); };
  t.connection_type_count = [](void* u) { return int(F(u)->connection_types.size()); };
  t.connection_type_name = [](void* u, int index, int* id) -> const char* {
    const NetplayFake* f = F(u);
    // Null marks an index past the end, and the id output is then not written.
    if (index < 0 || index >= int(f->connection_types.size())) return nullptr;
    if (id) *id = f->connection_types[size_t(index)].second;
    return f->connection_types[size_t(index)].first.c_str();
  };
  t.connection_type = [](void* u) { return F(u)->connection_type; };
  t.set_connection_type = [](void* u, int id) {
    F(u)->log("set_connection_type", std::to_string(id));
    if (F(u)->effects) F(u)->connection_type = id;
  };
  t.room_max_players_for = [](void* u, int lan_room) {
    F(u)->log("room_max_players_for", std::to_string(lan_room));
    return F(u)->room_max_players_for;
  };
  t.set_max_players = [](void* u, int players) {
    F(u)->log("set_max_players", std::to_string(players));
    // Returns a fixed field instead of a scripted result, and doesn't change room_max_players even
    // on success.
    return F(u)->set_max_players_result;
  };
  t.accept_launch_record = [](void* u, const char* record, char* error, int capacity) {
    F(u)->log("accept_launch_record", str(record));
    int r = F(u)->result("accept_launch_record");
    // The error text is written just for a nonzero result, so on success the caller's buffer keeps
    // what it held.
    if (r != 0 && error && capacity > 0) copy_text(error, size_t(capacity), "refused by the fake service");
    return r;
  };
  t.browser_opened_a = [](void* u, int value) { F(u)->log("browser_opened_a", std::to_string(value)); };
  t.relay_description = [](void* u, char* out, int capacity) {
    if (F(u)->relay_text.empty() || capacity <= 0) return 0;
    copy_text(out, size_t(capacity), F(u)->relay_text.c_str());
    return 1;
  };
  t.set_local_ready = [](void* u, int can_launch) { F(u)->log("set_local_ready", std::to_string(can_launch)); };
  t.relay_variant = [](void* u, int) { return F(u)->relay_variant; };
  t.browser_opened_b = [](void* u, int value) { F(u)->log("browser_opened_b", std::to_string(value)); };
}
