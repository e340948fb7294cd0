// The netplay views' shared steps over the fake service: the enable rule, the effective name,
// the host-address list (duplicates, skipped rows, the eight-row cap, the LAN fallback and the
// remembered choice), connect-and-list with and without a connection, and the automatch queue's
// status texts. Also the user-only table, which every step must survive.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "launcher/launcher_model.h"
#include "launcher/launcher_netplay.h"
#include "launcher/views/netplay_fake_service.h"

namespace {

// The config record is a local that is gone on return, while the table is handed on by pointer
// (the first test gets the same address back from np_table), so the fake must outlive the use of
// the model.
std::unique_ptr<LauncherModel> make_model(VexlinLauncherCNetplayCallbacks* table, int enabled = 1) {
  VexlinLauncherCConfig cfg{};
  cfg.netplay_enabled = enabled;
  cfg.netplay = table;
  std::unique_ptr<LauncherModel> m(new LauncherModel());
  launcher_model_init(m.get(), nullptr, &cfg, nullptr);
  return m;
}

// Builds a zeroed row, so that unset bytes are zero; snprintf cuts an overlong text to its field
// and still ends it with a null.
VexlinLauncherCNetplayHostAddress address(const char* a, const char* label = "") {
  VexlinLauncherCNetplayHostAddress row{};
  snprintf(row.address, sizeof(row.address), "%s", a);
  snprintf(row.label, sizeof(row.label), "%s", label);
  return row;
}

TEST(LauncherNetplay, TableNeedsBothTheSwitchAndAPointer) {
  NetplayFake fake;
  EXPECT_EQ(np_table(make_model(&fake.table).get()), &fake.table);
  EXPECT_EQ(np_table(make_model(&fake.table, 0).get()), nullptr);
  EXPECT_EQ(np_table(make_model(nullptr, 1).get()), nullptr);
  auto off = make_model(&fake.table, 0);
  // Clears whatever was recorded while the models were built, so the empty call list below speaks
  // only for the two steps run with netplay switched off.
  fake.clear_calls();
  np_connect_and_list(off.get());
  np_refresh_host_ip(off.get());
  EXPECT_TRUE(fake.calls.empty());
  EXPECT_STREQ(np_effective_name(nullptr), "");
}

TEST(LauncherNetplay, EffectiveNamePrefersASignedInAccountWithAName) {
  NetplayFake fake;
  auto m = make_model(&fake.table);
  snprintf(m->settings.netplay_name, sizeof(m->settings.netplay_name), "Local");
  struct Case {
    int auth;
    const char* account;
    const char* expected;
  } cases[] = {{2, "Account", "Account"}, {2, "", "Local"}, {1, "Account", "Local"}, {3, "Account", "Local"}};
  // One model serves all the cases while only the fake changes, so the name has to be worked out
  // anew on each call. Of the states tried, only 2 lets the account name win, and even then an
  // empty one gives way to the local name.
  for (const Case& c : cases) {
    fake.auth_state = c.auth;
    fake.account_name = c.account;
    EXPECT_STREQ(np_effective_name(m.get()), c.expected) << c.auth << " " << c.account;
  }
  auto bare = make_model(&fake.user_only);
  snprintf(bare->settings.netplay_name, sizeof(bare->settings.netplay_name), "Local");
  EXPECT_STREQ(np_effective_name(bare.get()), "Local");
}

TEST(LauncherNetplay, HostAddressesDropDuplicatesAndSkippedRowsEndTheList) {
  NetplayFake fake;
  fake.host_addresses = {address("10.0.0.1", "eth0"), address("10.0.0.1", "again"), address(""),
                         address("10.0.0.2", "wlan0"), address("10.0.0.3")};
  auto m = make_model(&fake.table);
  np_refresh_host_ip(m.get());
  ASSERT_EQ(m->np_host_address_count, 3);
  EXPECT_STREQ(m->np_host_addresses[0].label, "eth0");
  EXPECT_STREQ(m->np_host_addresses[1].address, "10.0.0.2");
  EXPECT_STREQ(m->np_host_address, "10.0.0.1");
  // With nothing remembered yet, the first row is chosen and also stored as the preference, which
  // later refreshes then look for.
  EXPECT_STREQ(m->np_preferred_ip, "10.0.0.1");

  // A 0 from the getter ends the list (the service has no more addresses).
  fake.skip["get_host_address"] = {1};
  np_refresh_host_ip(m.get());
  EXPECT_EQ(m->np_host_address_count, 1);
  fake.skip.clear();

  // The remembered choice wins; an unknown one falls back to the first row.
  snprintf(m->np_preferred_ip, sizeof(m->np_preferred_ip), "10.0.0.3");
  np_refresh_host_ip(m.get());
  EXPECT_STREQ(m->np_host_address, "10.0.0.3");
  snprintf(m->np_preferred_ip, sizeof(m->np_preferred_ip), "192.0.2.1");
  np_refresh_host_ip(m.get());
  EXPECT_STREQ(m->np_host_address, "10.0.0.1");
}

TEST(LauncherNetplay, HostAddressesStopAtEightRowsAndCutLongTexts) {
  NetplayFake fake;
  for (int i = 0; i < 12; i++) fake.host_addresses.push_back(address(("10.0.0." + std::to_string(i)).c_str()));
  std::string long_label(63, 'L');
  fake.host_addresses[0] = address(std::string(63, '9').c_str(), long_label.c_str());
  auto m = make_model(&fake.table);
  np_refresh_host_ip(m.get());
  EXPECT_EQ(m->np_host_address_count, 8);
  EXPECT_EQ(fake.count("get_host_address"), 8);  // a ninth address is never asked for
  // Indexes are zero-based, so eight requests run from 0 to 7.
  EXPECT_EQ(fake.last_args("get_host_address"), "7");
  EXPECT_EQ(std::string(m->np_host_addresses[0].label), long_label);
}

TEST(LauncherNetplay, HostAddressFallsBackToTheLanAddressThenToUnavailable) {
  NetplayFake fake;
  fake.lan_address = "192.168.0.7";
  auto m = make_model(&fake.table);
  np_refresh_host_ip(m.get());
  ASSERT_EQ(m->np_host_address_count, 1);
  EXPECT_STREQ(m->np_host_addresses[0].label, "Local network");
  EXPECT_STREQ(m->np_host_address, "192.168.0.7");
  // The recorded argument is the buffer capacity passed to the getter.
  EXPECT_EQ(fake.last_args("get_lan_address"), "64");

  fake.lan_address.clear();
  np_refresh_host_ip(m.get());
  // The row from the previous refresh must go too, or the view would go on offering an address the
  // service no longer reports.
  EXPECT_EQ(m->np_host_address_count, 0);
  EXPECT_STREQ(m->np_host_address, "Unavailable");

  auto bare = make_model(&fake.user_only);
  np_refresh_host_ip(bare.get());
  EXPECT_STREQ(bare->np_host_address, "Unavailable");
}

TEST(LauncherNetplay, ConnectAndListConnectsOnlyWhenNeeded) {
  NetplayFake fake;
  auto m = make_model(&fake.table);
  snprintf(m->settings.netplay_name, sizeof(m->settings.netplay_name), "Hana");
  // With effects off, the fake records connect without becoming connected, so the states below are
  // set by hand, one at a time.
  fake.effects = false;  // stays disconnected

  np_connect_and_list(m.get());
  EXPECT_EQ(fake.last_args("set_player_name"), "Hana");
  EXPECT_EQ(fake.count("connect"), 1);
  // The list is asked for even though no connection exists yet; the request does not wait for
  // connect to succeed.
  EXPECT_EQ(fake.count("refresh_lobbies"), 1);
  EXPECT_TRUE(m->np_lobbies_requested);
  // The three escaped bytes are the UTF-8 form of the ellipsis character.
  EXPECT_STREQ(m->np_status, "Connecting to lobby server\xE2\x80\xA6");

  fake.connecting = 1;  // an attempt runs: no second connect
  np_connect_and_list(m.get());
  EXPECT_EQ(fake.count("connect"), 1);
  EXPECT_EQ(fake.count("refresh_lobbies"), 2);

  fake.connected = 1;
  // A marker text: with a connection up, the step must not overwrite the status line with the
  // connecting text.
  snprintf(m->np_status, sizeof(m->np_status), "kept");
  m->settings.netplay_name[0] = 0;
  fake.clear_calls();
  np_connect_and_list(m.get());
  EXPECT_EQ(fake.count("set_player_name"), 0);  // an empty name is not sent
  EXPECT_EQ(fake.count("connect"), 0);
  EXPECT_EQ(fake.count("refresh_lobbies"), 1);
  EXPECT_STREQ(m->np_status, "kept");

  auto bare = make_model(&fake.user_only);
  np_connect_and_list(bare.get());
  // With no connect slot to call, the request flag and the status text are still set, so neither
  // depends on a call having been made.
  EXPECT_TRUE(bare->np_lobbies_requested);
  EXPECT_STREQ(bare->np_status, "Connecting to lobby server\xE2\x80\xA6");
}

TEST(LauncherNetplay, AutomatchQueueShowsMatchmakingsRefusal) {
  NetplayFake fake;
  auto m = make_model(&fake.table);
  snprintf(m->np_status, sizeof(m->np_status), "old");
  np_automatch_queue(m.get(), "ranked");
  EXPECT_EQ(fake.last_args("join_automatch"), "ranked");
  // A successful join empties the status line, so an old message does not linger.
  EXPECT_STREQ(m->np_status, "");

  fake.results["join_automatch"] = {-1};
  // The matchmaking text is still empty here, so the fixed refusal text is used; once the service
  // gives a text of its own, that one is shown instead.
  np_automatch_queue(m.get(), "");
  EXPECT_STREQ(m->np_status, "Could not join the automatch queue.");
  fake.matchmaking_status = "Cooling down for 30 s";
  // A null queue name reaches the service as an empty string. The join fails again because the
  // last scripted result, -1, is repeated.
  np_automatch_queue(m.get(), nullptr);
  EXPECT_EQ(fake.last_args("join_automatch"), "");
  EXPECT_STREQ(m->np_status, "Cooling down for 30 s");

  auto bare = make_model(&fake.user_only);
  snprintf(bare->np_status, sizeof(bare->np_status), "untouched");
  np_automatch_queue(bare.get(), "");
  // Without a join slot the step leaves the status alone: it neither clears it nor reports a
  // refusal.
  EXPECT_STREQ(bare->np_status, "untouched");
}

TEST(NetplayFake, ScriptedResultsKeepTheirLastValueAndJoinSeesTheWholeRow) {
  NetplayFake fake;
  fake.results["join_lobby"] = {-2, -3, 0};
  VexlinLauncherCNetplayLobby row = netplay_fake_lobby("lan:10.0.0.1:7777", "", 0, 0);
  // Clears the fields the helper may have filled in, so that the row holds nothing but zeros after
  // its leading text; setting players to 3 further down is enough to turn joined_tail_zero false.
  memset(row.name, 0, sizeof(row.name));
  row.players = row.max_players = 0;
  row.latency_ms = 0;
  EXPECT_EQ(fake.table.join_lobby(fake.table.user, &row, "pw", "0.0.0.0:7778"), -2);
  EXPECT_TRUE(fake.joined_tail_zero);
  // A scripted failure must not put the fake in a lobby; in_lobby is checked again once the script
  // has reached 0.
  EXPECT_EQ(fake.in_lobby, 0);
  EXPECT_EQ(fake.table.join_lobby(fake.table.user, &row, "", "b"), -3);
  EXPECT_EQ(fake.table.join_lobby(fake.table.user, &row, "", "b"), 0);
  EXPECT_EQ(fake.table.join_lobby(fake.table.user, &row, "", "b"), 0);
  EXPECT_EQ(fake.in_lobby, 1);
  // Arguments are joined by single spaces, so the empty password shows as two spaces in a row.
  EXPECT_EQ(fake.last_args("join_lobby"), "lan:10.0.0.1:7777  b");
  row.players = 3;
  fake.table.join_lobby(fake.table.user, &row, "", "b");
  EXPECT_FALSE(fake.joined_tail_zero);
  // The full table binds every slot but the eleven reserved ones; the other table only `user`.
  void* slots[sizeof(VexlinLauncherCNetplayCallbacks) / sizeof(void*)];
  // Copying the table into an array of pointers lets the slots be counted without naming them.
  // This holds only while each member is pointer-sized and `user` comes first, which is why both
  // loops start at 1.
  memcpy(slots, &fake.table, sizeof(slots));
  int unbound = 0;
  for (size_t i = 1; i < sizeof(slots) / sizeof(slots[0]); i++) unbound += slots[i] == nullptr;
  // A slot added to the table but not bound in the fake raises this count and fails the test.
  EXPECT_EQ(unbound, 11);
  EXPECT_EQ(fake.table.reserved_10, nullptr);
  memcpy(slots, &fake.user_only, sizeof(slots));
  EXPECT_EQ(slots[0], &fake);
  for (size_t i = 1; i < sizeof(slots) / sizeof(slots[0]); i++) EXPECT_EQ(slots[i], nullptr) << i;
}

}  // namespace
