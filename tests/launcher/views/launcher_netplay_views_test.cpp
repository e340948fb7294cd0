// The netplay views without a window, against the in-process fake service: an ImGui context with
// the default font and no renderer, frames driven by hand (the frame delta drives the UI clock),
// the texts a frame drew read back through ImGui's text log. Buttons run the same action functions
// the tests call here, so the rules are checked once, on the function, and the drawing on the log.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "launcher/crc32.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_moderation.h"
#include "launcher/launcher_ng_capi.h"
#include "launcher/launcher_theme.h"
#include "launcher/launcher_udp.h"
#include "launcher/views/launcher_netplay_views.h"
#include "launcher/views/launcher_views.h"
#include "support/temp_dir.h"
#include "support/test_files.h"
#include "support/udp_port_lock.h"
#include "netplay_fake_service.h"
#include "headless_imgui.h"

namespace {

// Runs the views and action functions against a fake service without a window. SetUp builds the
// ImGui context, theme, fake and model. Tests then change fake_ and model_ directly, and either
// call an action function or draw a view through frame() or view_frame() and search the returned
// text. Both objects are shared by all steps of a test, so the order of steps matters. init() may
// be called again mid-test to swap the callback table, console or ROM; it replaces the model, so
// settings written to the old one are lost, while the fake keeps its state apart from the call
// log.
class NetplayViews : public ::testing::Test {
 protected:
  UdpPortLock lock_;  // the host form and the lobby probe the netplay ports
  void SetUp() override {
    headless_imgui_start(&theme_);
    g_th = &theme_;
    fake_.fill_canned();
    // The address matches the one HeldPort binds, so a port held there looks busy to the
    // launcher's probe. TearDown puts INADDR_ANY back.
    launcher_udp_set_probe_address_for_tests(INADDR_LOOPBACK);
    vexlin_moderation_reset_for_tests();
    char cwd[4096];
    // A failed ASSERT here ends SetUp and skips the test body, but TearDown still runs. old_cwd_
    // is filled only once getcwd has succeeded, which is why TearDown checks it for empty.
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    old_cwd_ = cwd;
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);  // the network settings file lands here
    init(&fake_.table, false);
  }
  void TearDown() override {
    // The process has to leave the temporary directory here, because dir_ is a member and is
    // destroyed only after TearDown has returned.
    if (!old_cwd_.empty()) {
      EXPECT_EQ(chdir(old_cwd_.c_str()), 0);
    }
    launcher_udp_set_probe_address_for_tests(INADDR_ANY);
    vexlin_moderation_reset_for_tests();
    g_th = nullptr;
    ImGui::DestroyContext();
  }
  // A fresh model over a table; with a verified ROM when asked.
  void init(VexlinLauncherCNetplayCallbacks* table, bool verified_rom) {
    // 0x8000 * 4 is 131072 bytes. Since 7 is odd, i * 7 + 3 runs through all 256 byte values (3,
    // 10, 17, ...) before it repeats, so the ROM is neither blank nor constant.
    std::string rom(0x8000 * 4, '\0');
    for (size_t i = 0; i < rom.size(); i++) rom[i] = char(i * 7 + 3);
    rom_path_ = dir_.write("game.sfc", rom);
    // cfg_ has no initializer, so each field not set below gets its zero or null from this call,
    // also when init() runs a second time.
    memset(&cfg_, 0, sizeof(cfg_));
    cfg_.game_name = "Quarrelfield";
    // console_ is read here and nowhere else, so a test that changes it must call init() again
    // before the new profile counts.
    cfg_.console_name = console_;
    cfg_.netplay_enabled = 1;
    cfg_.netplay = table;
    // Computed over the same bytes that went into the file, so rom_path_ passes the check. Without
    // verified_rom the checksum is still expected, but the model starts with no ROM path.
    cfg_.expected_crc32 = vexlinui_crc32_compute(reinterpret_cast<const uint8_t*>(rom.data()), rom.size());
    cfg_.has_expected_crc32 = 1;
    model_ = std::make_unique<LauncherModel>();
    launcher_model_init(model_.get(), nullptr, &cfg_, verified_rom ? rom_path_.c_str() : nullptr);
    // Clears whatever the model's start-up recorded, so a test's counts begin at zero after each
    // init(). Match data and queued results set on the fake earlier stay, and some tests rely on
    // that.
    fake_.clear_calls();
  }
  // One frame with body drawn inside a full-viewport window; returns the texts it drew.
  std::string frame(const std::function<void()>& body, float dt = 1.0f / 60.0f) {
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(1100, 880);
    io.DeltaTime = dt;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::Begin("##test", nullptr, ImGuiWindowFlags_NoDecoration);
    // Logged to a file: the end of a popup's window ends the log (and flushes it) by itself.
    const std::string log = dir_.file("drawn.log");
    // ImGui opens a log file for appending, so without this the texts of earlier frames would
    // still be in the result and a check that a text is gone could not pass.
    remove(log.c_str());
    ImGui::LogToFile(-1, log.c_str());
    body();
    if (ImGui::GetCurrentContext()->LogEnabled) ImGui::LogFinish();
    // The file is complete only once the log has been finished, by the line above or by a popup's
    // end. Reading it any earlier could miss buffered text.
    std::string drawn = read_file_text(log);
    ImGui::End();
    ImGui::Render();
    return drawn;
  }
  std::string view_frame(void (*draw)(LauncherModel*, const LauncherTheme*), float dt = 1.0f / 60.0f) {
    // model_ is looked up when the frame is drawn, so the same call works on the new model after
    // init() has replaced it.
    return frame([&] { draw(model_.get(), &theme_); }, dt);
  }
  // Hovers down a column of the topmost popup until the item with this label is hovered, then
  // clicks it. False when no such item is found.
  bool click_in_popup(const char* label) {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    if (g.OpenPopupStack.empty()) return false;
    ImGuiWindow* popup = g.OpenPopupStack.back().Window;
    // ImGui fills in Window when the popup is first begun, so a popup that was opened but not yet
    // drawn has a null one.
    if (!popup) return false;
    // Repeats how ImGui derives an item's ID: the label hashed with the top of the window's ID
    // stack as seed. It finds only items submitted directly in the popup, not ones under a further
    // PushID.
    const ImGuiID id = ImHashStr(label, 0, popup->IDStack.back());
    ImGuiIO& io = ImGui::GetIO();
    // Steps of 3 px are smaller than a line of text, so the sweep cannot jump over an item. The
    // column lies 20 px in from the left edge, past the window padding.
    for (float y = popup->Pos.y + 2; y < popup->Pos.y + popup->Size.y; y += 3) {
      io.MousePos = ImVec2(popup->Pos.x + 20, y);
      // ImGui works out hovering while items are submitted, so each mouse position needs a frame
      // of its own before HoveredId can be compared.
      frame(body_);
      if (g.HoveredId == id) {
        // Press and release are drawn in separate frames because ImGui has to see the button go
        // down on the item and then come up on it.
        io.MouseDown[0] = true;
        frame(body_);
        io.MouseDown[0] = false;
        frame(body_);
        return true;
      }
    }
    return false;
  }

  const char* console_ = "SUPER NINTENDO";  // "PLAYSTATION" picks the psx profile
  NetplayFake fake_;
  TempDir dir_;
  std::string rom_path_, old_cwd_;
  LauncherTheme theme_;
  VexlinLauncherCConfig cfg_;
  std::unique_ptr<LauncherModel> model_;
  // What click_in_popup() redraws at each step. A test must set it first, since calling an empty
  // std::function throws.
  std::function<void()> body_;
};

// A loopback UDP socket holding a port for the length of a test.
struct HeldPort {
  explicit HeldPort(int port) {
    fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    // True only when the socket was created and the bind succeeded. If another process already has
    // the port this stays false, and the test has to check it before relying on the port being
    // busy.
    held = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
  }
  ~HeldPort() {
    if (fd >= 0) close(fd);
  }
  int fd;
  bool held;
};

// ---- Mode page, sign-in and the name modal ----

TEST_F(NetplayViews, ModeCardsSplitTheWidthUpTo900) {
  // Two cards of 435 take 870 of the 900 and leave 30 between them. 900 itself still belongs to
  // the split layout; at 901 the card is 420 wide.
  EXPECT_FLOAT_EQ(np_mode_card_width(900), 435);
  EXPECT_FLOAT_EQ(np_mode_card_width(901), 420);
}

// The wait runs on the UI clock, which the dt given to each frame moves forward, so the five
// seconds pass without sleeping. After them the card becomes usable although the service still
// reports state 1.
TEST_F(NetplayViews, OnlineCardWaitsFiveSecondsForASavedSignIn) {
  fake_.sign_in_offered = 1;
  view_frame(draw_netplay_mode_page);
  fake_.auth_state = 1;
  std::string drawn = view_frame(draw_netplay_mode_page, 1.0f);  // the check starts
  EXPECT_TRUE(np_online_card_disabled_for_tests());
  EXPECT_NE(drawn.find("Checking your saved sign-in"), std::string::npos);
  // The frame that started the check counts as second 0. These four reach 4 s, still disabled, and
  // the next one reaches 5 s, where the card is enabled: the limit includes 5 itself.
  for (int i = 0; i < 4; i++) view_frame(draw_netplay_mode_page, 1.0f);
  EXPECT_TRUE(np_online_card_disabled_for_tests());  // 4 s in
  drawn = view_frame(draw_netplay_mode_page, 1.0f);
  EXPECT_FALSE(np_online_card_disabled_for_tests());  // 5 s in
  EXPECT_NE(drawn.find("Still checking your saved sign-in"), std::string::npos);
  fake_.auth_state = 0;
  view_frame(draw_netplay_mode_page);
  EXPECT_FALSE(np_online_card_disabled_for_tests());
}

// State 1 keeps the page waiting. The first frame that sees state 2 leaves for the browser, sets
// mode 2 and puts up the connecting text, so the browser does not open with an empty status.
TEST_F(NetplayViews, SignInViewMovesOnAtState2) {
  fake_.sign_in_offered = 1;
  fake_.auth_state = 1;
  launcher_model_set_view(model_.get(), kViewSignIn);
  EXPECT_NE(view_frame(draw_sign_in_page).find("Waiting for Discord"), std::string::npos);
  EXPECT_EQ(model_->view, kViewSignIn);
  fake_.auth_state = 2;
  view_frame(draw_sign_in_page);
  EXPECT_EQ(model_->view, kViewNetplayBrowser);
  EXPECT_EQ(model_->np_mode, 2);
  EXPECT_STREQ(model_->np_status, "Connecting to lobby server…");
}

// np_name_save() reads np_name_edit and returns 1 when the name was taken and 0 when it was
// refused. The steps share one model, so each starts from the name the step before left behind.
TEST_F(NetplayViews, NameModalSavesRejectsAndCancels) {
  // Rejected: the modal stays open with the text, the old name stays.
  snprintf(model_->settings.netplay_name, 64, "%s", "Old");
  // This is the default room name for "Old". The refused save leaves both as they are, so the
  // later save to "Nia" still recognises the default and turns it into "Nia's Lobby".
  snprintf(model_->np_host_lobby_name, 96, "%s", "Old's Lobby");
  fake_.rejected_names.insert("Bad");
  model_->np_name_modal_open = true;
  snprintf(model_->np_name_edit, 64, "%s", "Bad");
  EXPECT_EQ(np_name_save(model_.get()), 0);
  EXPECT_TRUE(model_->np_name_modal_open);
  EXPECT_STREQ(model_->np_name_error, "That name can't be used. Please pick another one.");
  EXPECT_STREQ(model_->settings.netplay_name, "Old");
  // Saved: a default room name follows the new name; one the player typed stays.
  snprintf(model_->np_name_edit, 64, "%s", "Nia");
  EXPECT_EQ(np_name_save(model_.get()), 1);
  EXPECT_FALSE(model_->np_name_modal_open);
  EXPECT_STREQ(model_->settings.netplay_name, "Nia");
  EXPECT_STREQ(model_->np_host_lobby_name, "Nia's Lobby");
  EXPECT_EQ(fake_.last_args("set_player_name"), "Nia");
  // Differs from "Nia's Lobby", the default for the current name, so the save to "Zed" treats it
  // as typed by the player and leaves it alone.
  snprintf(model_->np_host_lobby_name, 96, "%s", "Fight Club");
  snprintf(model_->np_name_edit, 64, "%s", "Zed");
  EXPECT_EQ(np_name_save(model_.get()), 1);
  EXPECT_STREQ(model_->np_host_lobby_name, "Fight Club");
  // Cancel with a name only closes; with no name anywhere it returns to the dashboard.
  launcher_model_set_view(model_.get(), kViewNetplayBrowser);
  model_->np_name_modal_open = true;
  np_name_cancel(model_.get());
  EXPECT_FALSE(model_->np_name_modal_open);
  EXPECT_EQ(model_->view, kViewNetplayBrowser);
  // With the stored name blank, cancelling cannot leave the player in the browser: the view goes
  // to the dashboard and np_name_prompted, set below, is cleared again.
  model_->settings.netplay_name[0] = 0;
  model_->np_name_prompted = true;
  model_->np_name_modal_open = true;
  np_name_cancel(model_.get());
  EXPECT_EQ(model_->view, kViewDashboard);
  EXPECT_FALSE(model_->np_name_prompted);
}

// ---- Browser and joining ----

TEST_F(NetplayViews, JoinDirectNeedsAHostAndAPortOf1To65535) {
  // The ports sit on both sides of each limit: 1 and 65535 pass, 0 and 65536 fail. "77a7" must
  // fail as a whole and not be read as 77, and an empty host fails even with a good port.
  struct Case {
    const char* host;
    const char* port;
    bool enabled;
  } cases[] = {{"10.0.0.2", "65535", true}, {"10.0.0.2", "1", true},  {"10.0.0.2", "0", false},
               {"10.0.0.2", "65536", false}, {"10.0.0.2", "77a7", false}, {"10.0.0.2", "", false},
               {"", "7777", false}};
  for (const Case& c : cases) EXPECT_EQ(np_join_direct_enabled(c.host, c.port), c.enabled) << c.host << ":" << c.port;
}

TEST_F(NetplayViews, JoinDirectPassesAWholeZeroedRowWithTheIdText) {
  snprintf(model_->np_direct_host, 64, "%s", "192.168.7.40");
  snprintf(model_->np_direct_port, 16, "%s", "7777");
  // Queued answers are used up one per call, in order. The three joins below get -2 (wrong
  // password), -3 (no response) and 0 (joined), each with its own effect on the status line.
  fake_.results["join_lobby"] = {-2, -3, 0};
  EXPECT_EQ(np_join_direct(model_.get()), 0);
  EXPECT_STREQ(model_->np_status, "Incorrect password.");
  EXPECT_EQ(np_join_direct(model_.get()), 0);
  EXPECT_EQ(std::string(model_->np_status).rfind("No response from that IP:port.", 0), 0u);
  model_->np_join_direct_open = true;
  EXPECT_EQ(np_join_direct(model_.get()), 1);
  EXPECT_FALSE(model_->np_join_direct_open);
  // A direct join counts as a LAN lobby, and the endpoint is kept as host and port joined by a
  // colon. Both are checked only after the call that succeeded.
  EXPECT_EQ(model_->np_lan_lobby, 1);
  EXPECT_STREQ(model_->np_lan_endpoint, "192.168.7.40:7777");
  EXPECT_STREQ(model_->np_status, "");
  // The row the service read: the id text at its start and nothing but zeros after it.
  EXPECT_STREQ(fake_.joined.id, "lan:192.168.7.40:7777");
  EXPECT_TRUE(fake_.joined_tail_zero);
  // Only the first two digits of the local port are compared, so the check holds whichever port in
  // the 77xx range was picked.
  EXPECT_NE(fake_.last_args("join_lobby").find("0.0.0.0:77"), std::string::npos);
}

TEST_F(NetplayViews, LockedLobbyAsksForThePasswordAndKeepsThePromptOnARefusal) {
  model_->np_selected_lobby = 1;  // the locked one
  // For a locked row this only opens the prompt. The join itself is sent by
  // np_join_with_password(), which is why no join_lobby call is counted yet.
  np_join_selected(model_.get());
  EXPECT_TRUE(model_->np_join_password_open);
  EXPECT_EQ(fake_.count("join_lobby"), 0);
  snprintf(model_->np_join_password, 64, "%s", "hunter2");
  // The first attempt is refused and the second accepted. The second call is made without typing
  // the password again, so it also relies on the refusal having kept the text.
  fake_.results["join_lobby"] = {-2, 0};
  EXPECT_EQ(np_join_with_password(model_.get()), 0);
  EXPECT_TRUE(model_->np_join_password_open);
  EXPECT_STREQ(model_->np_status, "Incorrect password.");
  EXPECT_EQ(np_join_with_password(model_.get()), 1);
  EXPECT_FALSE(model_->np_join_password_open);
  EXPECT_STREQ(model_->np_join_password, "");  // not kept once it has gone to the service
  EXPECT_EQ(model_->np_room_max_players, 4);
  // A vanished row, and no selection.
  model_->np_selected_lobby = 7;
  np_join_selected(model_.get());
  EXPECT_STREQ(model_->np_status, "Selected lobby is no longer available.");
  // -1 stands for no selection and is told apart from an index past the end of the list, which
  // gave the message about a lobby that is no longer available.
  model_->np_selected_lobby = -1;
  np_join_selected(model_.get());
  EXPECT_STREQ(model_->np_status, "Select a lobby from the server list.");
}

TEST_F(NetplayViews, BrowserListsLobbiesAndRemoteTextsAreNeverFormats) {
  model_->np_mode = 2;
  fake_.connected = 1;
  snprintf(model_->settings.netplay_name, 64, "%s", "Nia");
  fake_.lobbies[0].name[0] = 0;
  // As a printf format, %s and %d would read arguments that were never passed and %n would write
  // through one. Finding the text unchanged in the log shows it was drawn as plain data.
  snprintf(fake_.lobbies[0].name, 160, "%s", "100%s %d%n");
  std::string drawn = view_frame(draw_netplay);
  EXPECT_NE(drawn.find("100%s %d%n"), std::string::npos);
  EXPECT_NE(drawn.find("  [locked]"), std::string::npos);
  EXPECT_NE(drawn.find("Unnamed lobby"), std::string::npos);
  EXPECT_NE(drawn.find("~120 ms"), std::string::npos);
  EXPECT_NE(drawn.find("anyone up for a match?"), std::string::npos);
  // A blocked account is not listed online; an ignored one is marked.
  vexlin_moderation_set("acct-otto", "Otto", 1);
  EXPECT_NE(view_frame(draw_netplay).find("(ignored)"), std::string::npos);
  // Level 2 for the same account takes the place of level 1, so the row that was marked as ignored
  // one frame earlier is now left out.
  vexlin_moderation_set("acct-otto", "Otto", 2);
  EXPECT_EQ(view_frame(draw_netplay).find("Hosting"), std::string::npos);
}

TEST_F(NetplayViews, CountryFlagsNeedTwoLetters) {
  auto flag = [&](const char* code) {
    std::string drawn = frame([&] { np_draw_country_flag(&theme_, code); });
    // The log can hold bare line breaks even when nothing was drawn, so a result made of newlines
    // alone is turned into an empty string before it is compared.
    return drawn.find_first_not_of("\n") == std::string::npos ? std::string() : drawn;
  };
  EXPECT_EQ(flag("1A"), "");
  EXPECT_EQ(flag("A"), "");
  EXPECT_EQ(flag(""), "");
  // Lower case counts: the flag, or without a renderer for it the letters in brackets.
  const std::string se = flag("se");
  EXPECT_NE(se, "");
  // Where letters are drawn in place of a flag they must be the upper-case ones; the code as it
  // was passed in must not show.
  EXPECT_EQ(se.find("se"), std::string::npos);
}

TEST_F(NetplayViews, UnreachableServerEndsConnectingOnceTheServiceStopsTrying) {
  model_->np_mode = 2;
  snprintf(model_->settings.netplay_name, 64, "%s", "Nia");
  fake_.connecting = 1;
  // The failure text needs both frames: the view has to see the service connecting before it can
  // notice that it stopped without a connection.
  view_frame(draw_netplay);
  EXPECT_STREQ(model_->np_status, "Connecting to lobby server…");
  fake_.connecting = 0;
  view_frame(draw_netplay);
  EXPECT_STREQ(model_->np_status, "Could not reach lobby server.");
}

// ---- Hosting, automatch and reports ----

TEST_F(NetplayViews, OnlineHostMovesOffABusyPortAndALanHostFailsAtOnce) {
  HeldPort busy(7777);
  // Without the port really held, the rest would pass or fail for reasons that have nothing to do
  // with the launcher, so the test stops here.
  ASSERT_TRUE(busy.held);
  snprintf(model_->settings.netplay_name, 64, "%s", "Nia");
  model_->np_mode = 2;
  np_host_lobby_action(model_.get());
  ASSERT_TRUE(model_->np_host_modal_open);
  snprintf(model_->np_host_port, 16, "%s", "7777");
  snprintf(model_->np_host_password, 64, "%s", "hunter2");
  EXPECT_EQ(np_host_create(model_.get()), 1);
  // The port that was found is written back into the text field. 7777 is busy, so it must be
  // higher, and at most 7808, which is 31 above it. The same number has to reach the service and
  // the settings file.
  const int taken = atoi(model_->np_host_port);
  EXPECT_GT(taken, 7777);
  EXPECT_LE(taken, 7808);
  EXPECT_NE(fake_.last_args("create_lobby").find(":" + std::to_string(taken)), std::string::npos);
  EXPECT_FALSE(model_->np_host_modal_open);
  // The password went to the service and nowhere else: the settings file keeps the address.
  EXPECT_NE(fake_.last_args("create_lobby").find("hunter2"), std::string::npos);
  // The path is relative to the working directory, which SetUp moved into dir_, so the file is
  // read from there.
  const std::string saved = read_file_text(dir_.file("saves/netplay/network settings"));
  EXPECT_NE(saved.find("preferred_port=" + std::to_string(taken)), std::string::npos);
  EXPECT_EQ(saved.find("hunter2"), std::string::npos);
  EXPECT_STREQ(model_->np_host_password, "");

  model_->np_mode = 1;
  np_host_lobby_action(model_.get());
  snprintf(model_->np_host_port, 16, "%s", "7777");
  snprintf(model_->np_host_password, 64, "%s", "hunter2");
  // Drops the successful create_lobby from the online half, so the zero counted below is about the
  // LAN attempt alone: it fails on the launcher's own probe before the service is asked.
  fake_.clear_calls();
  EXPECT_EQ(np_host_create(model_.get()), 0);
  EXPECT_STREQ(np_host_create_status(), "Port 7777 is already in use. Choose a different port for this LAN lobby.");
  EXPECT_EQ(fake_.count("create_lobby"), 0);
  EXPECT_TRUE(model_->np_host_modal_open);
  // The service's own "port in use" gives the same text.
  snprintf(model_->np_host_port, 16, "%s", "7790");
  // 7790 is not held by this test, so the attempt gets past the launcher's probe and the refusal
  // comes from the service. Its -4 is turned into the same sentence, with the port taken from the
  // field.
  fake_.results["create_lobby"] = {-4};
  EXPECT_EQ(np_host_create(model_.get()), 0);
  EXPECT_STREQ(np_host_create_status(), "Port 7790 is already in use. Choose a different port for this LAN lobby.");
}

TEST_F(NetplayViews, TwoConsoleLobbyTypeFixesFourPlayers) {
  fake_.lobby_kinds_offered = 1;
  fake_.lobby_kind = 1;
  fake_.room_max_players_for = 4;  // rooms of this service hold up to 4
  model_->np_host_modal_open = true;
  model_->np_host_max_players = 2;
  auto draw = [&] { draw_netplay_host_modal(model_.get(), &theme_); };
  // Two frames are joined because a modal that opens in the first may show its texts only in the
  // second.
  std::string drawn = frame(draw) + frame(draw);
  EXPECT_EQ(model_->np_host_max_players, 4);
  EXPECT_NE(drawn.find("(set by lobby type)"), std::string::npos);
  EXPECT_NE(drawn.find("P1/P2 on console A, P3/P4 on console B"), std::string::npos);
  // Going back to kind 0 lowers the stored size from 4 to 2 during drawing, with no input from the
  // player. The modal is already open, so one frame is enough.
  fake_.lobby_kind = 0;
  drawn = frame(draw);
  EXPECT_EQ(model_->np_host_max_players, 2);
  EXPECT_NE(drawn.find("(one console seats 2)"), std::string::npos);
}

TEST_F(NetplayViews, CreateNeedsAnAddressAndAPort) {
  snprintf(model_->np_host_port, 16, "%s", "7777");
  // The first two are placeholder texts that sit in the address field itself. A check for a
  // non-empty field alone would let them through, so they have to be recognised by content.
  for (const char* address : {"Detecting...", "Unavailable", ""}) {
    snprintf(model_->np_host_address, 64, "%s", address);
    EXPECT_FALSE(np_host_create_enabled(model_.get())) << address;
  }
  snprintf(model_->np_host_address, 64, "%s", "192.168.1.5");
  EXPECT_TRUE(np_host_create_enabled(model_.get()));
  snprintf(model_->np_host_port, 16, "%s", "0");
  EXPECT_FALSE(np_host_create_enabled(model_.get()));
}

TEST_F(NetplayViews, OfferCountdownWarnsFromFiveSeconds) {
  // The warning begins at 5 itself; with 6 seconds left there is none yet.
  EXPECT_TRUE(np_offer_countdown_warns(5));
  EXPECT_FALSE(np_offer_countdown_warns(6));
  fake_.automatch_offered = 1;
  fake_.automatch_state = 2;
  fake_.offer.seconds_left = 5;
  std::string drawn = frame([&] { draw_netplay_match_found(model_.get(), &theme_); });
  drawn += frame([&] { draw_netplay_match_found(model_.get(), &theme_); });
  EXPECT_NE(drawn.find("Auto-declines in 5s"), std::string::npos) << drawn;
  EXPECT_NE(drawn.find("@otto"), std::string::npos);
  // When the offer goes away on the service's side, the next drawn frame takes
  // np_match_found_shown back. The flag does not change until the dialog is drawn.
  fake_.automatch_state = 0;
  frame([&] { draw_netplay_match_found(model_.get(), &theme_); });
  EXPECT_FALSE(model_->np_match_found_shown);
}

TEST_F(NetplayViews, ReportSendsTheReasonCodeAndKeepsTheModalOnFailure) {
  model_->np_report_open = true;
  snprintf(model_->np_report_message_id, 40, "%s", "msg-3");
  // The choice is stored as an index but sent as a word: 4 goes out as "spam", between the message
  // ID and the note.
  model_->np_report_reason = 4;
  snprintf(model_->np_report_note, 512, "%s", "flooding");
  // The first send fails and the second succeeds. Nothing is filled in again between them, so the
  // second one also shows that the message ID, reason and note outlived the failure.
  fake_.results["report_messages"] = {1, 0};
  EXPECT_EQ(np_report_send(model_.get()), 0);
  EXPECT_TRUE(model_->np_report_open);
  EXPECT_STREQ(model_->np_report_error, "Could not send the report. Are you still connected?");
  EXPECT_EQ(np_report_send(model_.get()), 1);
  EXPECT_FALSE(model_->np_report_open);
  EXPECT_EQ(fake_.last_args("report_messages"), "msg-3 1 spam flooding");
  EXPECT_STREQ(model_->np_status, "Report sent to the moderation queue.");
}

// ---- Lobby ----

TEST_F(NetplayViews, SnapshotSeatsMembersAndSpectators) {
  fake_.is_host = 1;
  fake_.members.push_back(netplay_fake_member(12, "Far Watcher", "acct-far"));  // outside the spectator rows
  fake_.members.back().is_spectator = 1;
  fake_.members.push_back(netplay_fake_member(9, "Ghost", ""));  // a player position above 7
  fake_.members.back().position = 8;
  LobbySnapshot s;
  np_lobby_snapshot(model_.get(), &fake_.table, &s);
  EXPECT_EQ(s.seat_count, 4);
  // Still 4 after two more members were added. The spectator does not count as a seated player,
  // and position 8 lies past the last possible seat, 7, so it must be left out and not written
  // beyond the arrays.
  EXPECT_EQ(s.seated, 4);
  EXPECT_EQ(s.spectator_slots, 4);
  EXPECT_TRUE(s.present[0]);
  EXPECT_TRUE(s.present[1]);
  EXPECT_FALSE(s.present[2]);
  EXPECT_FALSE(s.present[3]);
  EXPECT_EQ(s.not_ready, 2);  // Mia lacks a mod, Otto has not selected the game
  EXPECT_STREQ(s.not_ready_names, "Mia, Otto");
  EXPECT_TRUE(s.is_host);
  // A room size of 1 falls back to the stored size; 9 is cut to 8.
  fake_.room_max_players = 1;
  np_lobby_snapshot(model_.get(), &fake_.table, &s);
  EXPECT_EQ(s.seat_count, 4);
  fake_.room_max_players = 9;
  np_lobby_snapshot(model_.get(), &fake_.table, &s);
  EXPECT_EQ(s.seat_count, 8);
}

// np_lobby_drop() takes the seat dragged from, the seat dropped on, and whether the target is the
// spectator table. It picks the service call from the snapshot: the host moves members itself,
// while a guest can only ask.
TEST_F(NetplayViews, SeatDropsMoveRequestAndRefuse) {
  fake_.is_host = 1;
  LobbySnapshot s;
  np_lobby_snapshot(model_.get(), &fake_.table, &s);
  // The host moves another member; onto its own row nothing happens.
  np_lobby_drop(model_.get(), &s, 1, 1, false);
  EXPECT_EQ(fake_.count("move_member"), 0);
  // A non-zero answer means the service refused the move, which the status line reports with the
  // member's name.
  fake_.results["move_member"] = {1};
  np_lobby_drop(model_.get(), &s, 1, 2, false);
  EXPECT_EQ(fake_.last_args("move_member"), "1 2");
  EXPECT_EQ(std::string(model_->np_status).rfind("Could not move Guest Gus", 0), 0u);
  // The host into the spectator table without host_may_spectate.
  np_lobby_drop(model_.get(), &s, 0, 10, true);
  EXPECT_STREQ(model_->np_status, "This room cannot run the match with the host in the spectator table.");
  // A guest asks for an occupied seat (a swap) and for an empty one (a seat request).
  fake_.is_host = 0;
  fake_.members[0].is_self = 0;
  fake_.members[1].is_self = 1;
  fake_.members.erase(fake_.members.begin() + 3);  // seat 3 empties
  // The drop is judged by the snapshot, so it is taken again once the roles and the roster have
  // changed. The old one would still show the host's view and a full seat 3.
  np_lobby_snapshot(model_.get(), &fake_.table, &s);
  np_lobby_drop(model_.get(), &s, 1, 1, false);
  EXPECT_EQ(fake_.count("request_swap") + fake_.count("request_seat"), 0);
  np_lobby_drop(model_.get(), &s, 1, 2, false);
  EXPECT_EQ(fake_.last_args("request_swap"), "2");
  fake_.results["request_seat"] = {1};
  np_lobby_drop(model_.get(), &s, 1, 3, false);
  EXPECT_EQ(fake_.last_args("request_seat"), "3");
  // Seats count from 0 in the calls and from 1 on screen, so seat 3 is named P4 here.
  EXPECT_STREQ(model_->np_status, "Could not move to P4 (seat refused by the host).");
}

TEST_F(NetplayViews, KeepMySeatDeclinesFurtherRequestsFor30Seconds) {
  fake_.in_lobby = 1;
  fake_.swap_asker = "Gus";
  // Position 1 is shown to the player as P2.
  fake_.swap_position = 1;
  std::string drawn = view_frame(draw_lobby);
  drawn += view_frame(draw_lobby);
  EXPECT_NE(drawn.find("Gus wants to swap seats with you."), std::string::npos);
  EXPECT_NE(drawn.find("They are in P2; you would move there."), std::string::npos);
  // Declining starts the 30 seconds. Until they are over, draw_lobby() answers new requests with 0
  // by itself and shows the remaining time where the modal would have been.
  np_answer_swap(model_.get(), 0);
  fake_.swap_asker = "Gus";  // asks again at once
  fake_.clear_calls();
  drawn = view_frame(draw_lobby, 1.0f);
  EXPECT_EQ(fake_.last_args("answer_swap"), "0");  // answered at once, without the modal
  EXPECT_EQ(drawn.find("wants to swap"), std::string::npos);
  EXPECT_NE(drawn.find("Declining seat requests for another"), std::string::npos);
  // One second has passed already, so these 30 frames bring the clock to 31 s, just past the
  // limit. No wait takes place, because only the frame delta moves the clock.
  for (int i = 0; i < 30; i++) view_frame(draw_lobby, 1.0f);
  fake_.swap_asker = "Gus";
  fake_.clear_calls();
  drawn = view_frame(draw_lobby);
  drawn += view_frame(draw_lobby);
  // After the quiet period the request is left for the player again: nothing is sent, and the
  // modal shows.
  EXPECT_EQ(fake_.count("answer_swap"), 0);
  EXPECT_NE(drawn.find("wants to swap"), std::string::npos);
}

TEST_F(NetplayViews, PlaySetsDelayAndPredictionFromTheSlowestPeer) {
  // The delay follows (latency + 32) / 33 + 3 in whole numbers: 100 gives 132 / 33 + 3 = 7, and
  // 200 gives 7 + 3 = 10. For 0 the 3 is raised to 4, and for 700 the 25 is cut to 20. With
  // rollback, 49 is expected to give 4 although the formula makes 5 of it, and 50 gives 5.
  struct Case {
    int latency;
    bool rollback;
    int delay, prediction;  // prediction -1: left alone
  } cases[] = {{49, true, 4, 8},    {50, true, 5, 9},     {200, true, 10, 14}, {0, false, 4, -1},
               {100, false, 7, -1}, {700, false, 20, -1}, {1, false, 4, -1}};
  for (const Case& c : cases) {
    fake_.members[1].latency_ms = c.latency;
    // -1 and 0 must not outweigh a measured latency, so member 1 alone decides the delay in each
    // case.
    fake_.members[2].latency_ms = -1;
    fake_.members[3].latency_ms = 0;
    model_->np_rollback = c.rollback;
    // 3 is not an outcome of any case, so finding it afterwards proves that a match without
    // rollback left the prediction alone.
    model_->np_prediction = 3;
    fake_.clear_calls();
    np_lobby_play(model_.get());
    EXPECT_EQ(model_->np_input_delay, c.delay) << c.latency;
    EXPECT_EQ(fake_.last_args("set_input_delay"), std::to_string(c.delay));
    EXPECT_EQ(model_->np_prediction, c.prediction < 0 ? 3 : c.prediction) << c.latency;
    EXPECT_EQ(fake_.count("set_prediction"), c.prediction < 0 ? 0 : 1);
  }
  // A manual delay of 2 with rollback gives prediction 6.
  model_->np_rollback = true;
  model_->np_manual_delay = true;
  // The last case left a latency of 1, which would give a delay of 4. The 2 stays because it was
  // set by hand, and the prediction is again the delay plus 4.
  model_->np_input_delay = 2;
  np_lobby_play(model_.get());
  EXPECT_EQ(model_->np_input_delay, 2);
  EXPECT_EQ(model_->np_prediction, 6);
  // The help states that rule, not a rounded-up division.
  EXPECT_NE(std::string(kInputDelayHelp).find("(RTT_ms + 32) / 33 + 3"), std::string::npos);
  EXPECT_NE(std::string(kInputDelayHelp).find("4 at 0 ms"), std::string::npos);
  EXPECT_EQ(std::string(kInputDelayHelp).find("ceil("), std::string::npos);
}

TEST_F(NetplayViews, PlayWaitsForEveryPlayerAndReportsARefusedStart) {
  LobbySnapshot s;
  np_lobby_snapshot(model_.get(), &fake_.table, &s);
  // The player's own missing ROM is named before the other members are looked at, although some of
  // them are not ready either.
  EXPECT_STREQ(np_play_block_reason(&s), "Select your copy of the game first");
  // Gives the new model a verified ROM. The snapshot has to be taken again because the old one
  // still says the local player has none.
  init(&fake_.table, true);
  np_lobby_snapshot(model_.get(), &fake_.table, &s);
  EXPECT_STREQ(np_play_block_reason(&s),
               "Waiting for every player to be ready (their copy of the game, or this lobby's mods)");
  fake_.results["start_match"] = {1};
  // The block reason does not stop np_lobby_play() by itself. Called with players still not ready,
  // it goes on and reports that the start was refused.
  np_lobby_play(model_.get());
  EXPECT_STREQ(model_->np_status, "Could not start lobby (need at least two players, or server rejected start).");
}

TEST_F(NetplayViews, SettledMatchWithoutAVerifiedRomIsRefusedAndTheServiceTold) {
  fake_.match_info = 1;
  fake_.match_block[0] = 1;
  // A marker deep inside the block. Finding it in settings.netplay_match later shows that the
  // block was copied beyond its first int.
  fake_.match_block[100] = 0x5A;
  testing::internal::CaptureStderr();
  np_try_launch(model_.get());
  EXPECT_NE(testing::internal::GetCapturedStderr().find("netplay: launch refused: no verified ROM selected"),
            std::string::npos);
  EXPECT_STREQ(model_->np_status, "Cannot start: select your ROM first.");
  // The service gets its match_launched call even though the launch was refused, and the action
  // stays off kActionPlay.
  EXPECT_EQ(fake_.count("match_launched"), 1);
  EXPECT_NE(model_->action, kActionPlay);
  // With a verified ROM the match block is taken and the window closes to play.
  init(&fake_.table, true);
  np_try_launch(model_.get());
  EXPECT_EQ(model_->action, kActionPlay);
  EXPECT_EQ(model_->settings.netplay_match[100], 0x5A);
  EXPECT_EQ(fake_.count("match_launched"), 1);
  // A block whose first int is 0 is not settled.
  init(&fake_.table, true);
  // The marker byte is still there, so a block with other data in it must also be passed over
  // while its first int is 0.
  fake_.match_block[0] = 0;
  np_try_launch(model_.get());
  EXPECT_NE(model_->action, kActionPlay);
  EXPECT_EQ(fake_.count("match_launched"), 0);
}

TEST_F(NetplayViews, LobbySwitchFollowsTheService) {
  fake_.in_lobby = 1;
  lobby_auto_switch(model_.get());
  EXPECT_EQ(model_->view, kViewLobby);
  fake_.in_lobby = 0;
  // The mods modal belongs to the room, so leaving the room has to close it. np_lobbies_requested
  // is cleared along with it.
  model_->np_lobby_mods_open = true;
  lobby_auto_switch(model_.get());
  EXPECT_EQ(model_->view, kViewNetplayBrowser);
  EXPECT_FALSE(model_->np_lobby_mods_open);
  EXPECT_FALSE(model_->np_lobbies_requested);
}

// ---- Memory cards in the lobby (PlayStation profile) ----

// The mode announced every frame follows the local slot 1: enabled and holding an image.
TEST_F(NetplayViews, LobbyAnnouncesTheLocalMemoryCardModeEveryFrame) {
  struct Case {
    const char* name;
    int enabled[2];
    const char* paths[2];
    int mode;
  };
  const Case cases[] = {
      {"no card", {0, 0}, {"", ""}, 0},
      {"slot 1 enabled without an image", {1, 0}, {"", ""}, 0},
      {"slot 1 image, not enabled", {0, 0}, {"mine.mcd", ""}, 0},
      {"slot 1 enabled with an image", {1, 0}, {"mine.mcd", ""}, 1},
      {"both slots", {1, 1}, {"mine.mcd", "other.mcd"}, 1},
      {"slot 2 only", {0, 1}, {"", "other.mcd"}, 0},
  };
  console_ = "PLAYSTATION";
  fake_.in_lobby = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new model for each case clears both card slots and the call log, so the count of 3 below
    // stands for this case's three frames alone.
    init(&fake_.table, true);
    for (int k = 0; k < 2; k++) {
      model_->settings.memcard_enabled[k] = c.enabled[k];
      snprintf(model_->settings.memcard_paths[k], 512, "%s", c.paths[k]);
    }
    for (int i = 0; i < 3; i++) view_frame(draw_lobby);
    EXPECT_EQ(np_local_memcard_mode(model_.get()), c.mode);
    EXPECT_EQ(fake_.count("share_memory_card"), 3);
    // The per-frame call sends -1 as its second value, where a click on the card button sends 0 or
    // 1, so announcing the mode cannot be mistaken for a choice about offering the card.
    EXPECT_EQ(fake_.last_args("share_memory_card"), std::to_string(c.mode) + " -1");
  }
  // Only the PlayStation profile announces a card.
  console_ = "SUPER NINTENDO";
  init(&fake_.table, true);
  model_->settings.memcard_enabled[0] = 1;
  snprintf(model_->settings.memcard_paths[0], 512, "%s", "mine.mcd");
  view_frame(draw_lobby);
  EXPECT_EQ(fake_.count("share_memory_card"), 0);
}

// The line under the seats, for each of its conditions; the drawn lobby shows it exactly when the
// function gives it.
TEST_F(NetplayViews, P2CardLineNeedsAnOfferedCardThatGuestsMayBring) {
  // The first row meets every condition, and each later row changes one thing about it, so a
  // failing row points at the condition that broke.
  struct Case {
    const char* name;
    const char* console;
    bool seated, share_slot;
    uint32_t capable, present, offered;
    int allowed;  // memory_cards_allowed's answer; -1: the slot is missing
    bool shown;
  };
  const Case cases[] = {
      {"P2 brings an allowed card", "PLAYSTATION", true, true, 1, 1, 1, 1, true},
      {"without the slot that asks, guest cards are allowed", "PLAYSTATION", true, true, 1, 1, 1, -1, true},
      {"the host turned guest cards off", "PLAYSTATION", true, true, 1, 1, 1, 0, false},
      {"not offered", "PLAYSTATION", true, true, 1, 1, 0, 1, false},
      {"no card in P2's slot 1", "PLAYSTATION", true, true, 1, 0, 1, 1, false},
      {"P2's launcher cannot bring one", "PLAYSTATION", true, true, 0, 1, 1, 1, false},
      {"seat 2 empty", "PLAYSTATION", false, true, 1, 1, 1, 1, false},
      {"a service without share_memory_card", "PLAYSTATION", true, false, 1, 1, 1, 1, false},
      {"the SNES profile", "SUPER NINTENDO", true, true, 1, 1, 1, 1, false},
  };
  const std::string line = "P2 (Gus) brings their memory card — it is slot 2 for everyone this match.";
  fake_.in_lobby = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Restores the roster each time round, since a case with an empty seat erases member 1 and the
    // next case writes to that index.
    fake_.fill_canned();
    snprintf(fake_.members[1].name, 64, "%s", "Gus");
    fake_.members[1].memcard_capable = c.capable;
    fake_.members[1].memcard_present = c.present;
    fake_.members[1].memcard_offered = c.offered;
    if (!c.seated) fake_.members.erase(fake_.members.begin() + 1);
    fake_.memory_cards_allowed = c.allowed;
    // Slots are removed from a copy, so fake_.table stays whole for the following cases.
    VexlinLauncherCNetplayCallbacks t = fake_.table;
    if (!c.share_slot) t.share_memory_card = nullptr;
    if (c.allowed < 0) t.memory_cards_allowed = nullptr;
    console_ = c.console;
    init(&t, true);
    LobbySnapshot s;
    np_lobby_snapshot(model_.get(), &t, &s);
    // An empty string means there is no line. The next check compares the drawn lobby with the
    // same expectation, so the two cannot drift apart.
    EXPECT_EQ(np_lobby_p2_card_line(model_.get(), &t, &s), c.shown ? line : std::string());
    EXPECT_EQ(view_frame(draw_lobby).find(line) != std::string::npos, c.shown);
  }
}

// P2's button as the member itself, the local host and a third member see it, with guest cards
// allowed, turned off, and the service's memory_cards_allowed and set_memory_cards_allowed
// missing (cards count as allowed; the host has nothing to set them with).
TEST_F(NetplayViews, P2CardButtonStateTooltipAndClickByViewer) {
  // The viewer decides which click is possible: P2 can offer or withdraw the card, the host can
  // allow or forbid guest cards, and a third member can only read the tooltip.
  enum Viewer { kSelf, kHost, kThird };
  enum Cards { kAllowed, kOff, kNoSlots };
  struct Case {
    const char* name;
    Viewer viewer;
    Cards cards;
    uint32_t capable, present, offered;
    bool filled;
    LobbyMemcardClick click;
    const char* tooltip;
    const char* call;  // what the click sends, "" nothing
  };
  const char* in = "P2's memory card is in: Gus brings their slot-1 card and it becomes\nslot 2 for everyone this "
                   "match. The host's slot-2 card is not used.";
  const char* older = "Gus's launcher cannot bring a memory card (older build).";
  const char* off = "Guest memory cards are turned off by the host — the match uses the\nhost's slot choices only.";
  const char* bring = "Bring your memory card: your slot-1 card becomes slot 2 for\neveryone this match (needed for "
                      "games like Yu-Gi-Oh! where each\nplayer duels from their own card). Click to turn it on.";
  const char* unoffered = "Gus has a memory card but has not offered it. Only Gus can turn\nthat on.";
  const char* none_mine = "No memory card enabled in your slot 1. Enable one on the\ndashboard to bring it to the match.";
  const char* none = "Gus has no slot-1 memory card to bring.";
  const std::string turn_off = "\nClick to turn it off.", allow = "\nClick to allow P2's card.";
  // The rows below keep plain pointers into these strings, so they need to be named variables that
  // live as long as the table.
  const std::string in_off = in + turn_off, off_allow = off + allow;
  // Rows that meet several conditions show which one wins. Guest cards being off comes before an
  // older launcher or a missing card in the tooltip. P2 can still withdraw an offer while cards
  // are off, and the host can allow them even when P2 has none.
  const Case cases[] = {
      {"self, card in use", kSelf, kAllowed, 1, 1, 1, true, kMemcardClickShare, in_off.c_str(),
       "share_memory_card 1 0"},
      {"self, card not offered", kSelf, kAllowed, 1, 1, 0, false, kMemcardClickShare, bring,
       "share_memory_card 1 1"},
      {"self, no card", kSelf, kAllowed, 1, 0, 0, false, kMemcardClickNone, none_mine, ""},
      {"self, older launcher", kSelf, kAllowed, 0, 0, 0, false, kMemcardClickNone, older, ""},
      {"self, guest cards off", kSelf, kOff, 1, 1, 1, false, kMemcardClickShare, off, "share_memory_card 1 0"},
      {"self, no slots", kSelf, kNoSlots, 1, 1, 1, true, kMemcardClickShare, in_off.c_str(),
       "share_memory_card 1 0"},
      {"host, card in use", kHost, kAllowed, 1, 1, 1, true, kMemcardClickDisallow, in_off.c_str(),
       "set_memory_cards_allowed 0"},
      {"host, card not offered", kHost, kAllowed, 1, 1, 0, false, kMemcardClickNone, unoffered, ""},
      {"host, no card", kHost, kAllowed, 1, 0, 0, false, kMemcardClickNone, none, ""},
      {"host, older launcher", kHost, kAllowed, 0, 0, 0, false, kMemcardClickNone, older, ""},
      {"host, guest cards off", kHost, kOff, 1, 1, 1, false, kMemcardClickAllow, off_allow.c_str(),
       "set_memory_cards_allowed 1"},
      {"host, guest cards off, no card", kHost, kOff, 0, 0, 0, false, kMemcardClickAllow, off_allow.c_str(),
       "set_memory_cards_allowed 1"},
      {"host, no slots", kHost, kNoSlots, 1, 1, 1, true, kMemcardClickNone, in, ""},
      {"third, card in use", kThird, kAllowed, 1, 1, 1, true, kMemcardClickNone, in, ""},
      {"third, card not offered", kThird, kAllowed, 1, 1, 0, false, kMemcardClickNone, unoffered, ""},
      {"third, no card", kThird, kAllowed, 1, 0, 0, false, kMemcardClickNone, none, ""},
      {"third, guest cards off", kThird, kOff, 1, 1, 1, false, kMemcardClickNone, off, ""},
      {"third, no slots, older launcher", kThird, kNoSlots, 0, 0, 0, false, kMemcardClickNone, older, ""},
  };
  console_ = "PLAYSTATION";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake_.fill_canned();
    VexlinLauncherCNetplayMember& p2 = fake_.members[1];
    snprintf(p2.name, 64, "%s", "Gus");
    p2.memcard_capable = c.capable;
    p2.memcard_present = c.present;
    p2.memcard_offered = c.offered;
    fake_.is_host = c.viewer == kHost;
    // Exactly one of the first three members is marked as the local player, and is_host agrees
    // with it. P2 sits in seat 1 in each case.
    fake_.members[0].is_self = c.viewer == kHost;
    p2.is_self = c.viewer == kSelf;
    fake_.members[2].is_self = c.viewer == kThird;
    fake_.memory_cards_allowed = c.cards == kOff ? 0 : 1;
    VexlinLauncherCNetplayCallbacks t = fake_.table;
    if (c.cards == kNoSlots) {
      t.memory_cards_allowed = nullptr;
      t.set_memory_cards_allowed = nullptr;
    }
    init(&t, true);
    // The local slot 1 holds an image in every case, so a share click sends 1 as its mode. The row
    // where P2 has no card still expects the "no memory card" tooltip, so the button goes by the
    // member's record, not by these settings.
    model_->settings.memcard_enabled[0] = 1;
    snprintf(model_->settings.memcard_paths[0], 512, "%s", "mine.mcd");
    LobbySnapshot s;
    np_lobby_snapshot(model_.get(), &t, &s);
    const LobbyMemcardButton b = np_lobby_memcard_button(model_.get(), &t, s.seats[1], s.is_host);
    EXPECT_EQ(b.filled, c.filled);
    EXPECT_EQ(b.click, c.click);
    EXPECT_STREQ(b.tooltip, c.tooltip);
    fake_.clear_calls();
    np_lobby_memcard_click(model_.get(), b, s.seats[1]);
    const std::string sent = fake_.calls.empty() ? "" : fake_.calls.back().slot + " " + fake_.calls.back().args;
    EXPECT_EQ(sent, c.call);
    // The comparison above sees only the last call, so this rules out a second one sent before it.
    EXPECT_LE(fake_.calls.size(), 1u);
  }
}

// The drawn button: 26 x 18 after P2's name, its tooltip on hover, and a click that sends.
TEST_F(NetplayViews, P2CardButtonIsDrawnAfterTheNameAndClicks) {
  console_ = "PLAYSTATION";
  fake_.in_lobby = 1;
  snprintf(fake_.members[1].name, 64, "%s", "Gus");
  fake_.members[1].memcard_capable = fake_.members[1].memcard_present = fake_.members[1].memcard_offered = 1;
  fake_.memory_cards_allowed = 1;
  fake_.is_host = 1;
  init(&fake_.table, true);
  ImGuiIO& io = ImGui::GetIO();
  // Keeps the mouse away from every item while the layout settles, so the rectangle is read from
  // frames without hovering.
  io.MousePos = ImVec2(-100, -100);
  view_frame(draw_lobby);
  view_frame(draw_lobby);
  const ImVec4 r = np_lobby_memcard_rect_for_tests();
  // The rectangle is stored as two corners: x and y are the top left, z and w the bottom right.
  EXPECT_FLOAT_EQ(r.z - r.x, 26);
  EXPECT_FLOAT_EQ(r.w - r.y, 18);
  io.MousePos = ImVec2((r.x + r.z) / 2, (r.y + r.w) / 2);
  std::string drawn;
  // Four frames of 0.2 s make 0.8 s with the mouse at rest, which gives a tooltip with a hover
  // delay time to appear. Only the last frame's text is kept.
  for (int i = 0; i < 4; i++) drawn = view_frame(draw_lobby, 0.2f);
  EXPECT_NE(drawn.find("P2's memory card is in: Gus brings their slot-1 card"), std::string::npos);
  EXPECT_NE(drawn.find("Click to turn it off."), std::string::npos);
  fake_.clear_calls();
  io.MouseDown[0] = true;
  view_frame(draw_lobby);
  io.MouseDown[0] = false;
  view_frame(draw_lobby);
  // Looked up by slot name, because the lobby also sends its own memory card announcement on each
  // frame.
  EXPECT_EQ(fake_.last_args("set_memory_cards_allowed"), "0");
  // The seats are stable: the click took the guest cards away, so the line under them has gone.
  drawn = view_frame(draw_lobby);
  EXPECT_EQ(drawn.find("brings their memory card"), std::string::npos);
}

// ---- Lobby mods ----

TEST_F(NetplayViews, PlanNotesAndTheTrustWarning) {
  // The warning comes from a host mod that names an image and is not installed here yet. Marking
  // that one row as installed is enough to end it.
  EXPECT_TRUE(lobby_plan_image_warning(&fake_.table));
  fake_.host_mods[2].installed = 1;  // an installed row naming the image warns nothing
  EXPECT_FALSE(lobby_plan_image_warning(&fake_.table));
  EXPECT_STREQ(lobby_download_label(1), "Download");
  EXPECT_STREQ(lobby_download_label(2), "Download All");
}

// A provider with one listed package, so that the guest's plan shows its rows.
VexlinLauncherCModProvider* plain_provider() {
  // Static because the descriptor keeps a pointer to it after this function has returned. It is
  // zeroed, so its callback slots are null, and code that finds the provider must check a slot
  // before calling it.
  static VexlinLauncherCModProvider p{};
  return &p;
}

TEST_F(NetplayViews, GuestPlanShowsTheTrustWarningWheneverDownloadsAreLive) {
  model_->descriptor.mods = plain_provider();
  fake_.is_host = 0;
  model_->np_lobby_mods_open = true;
  auto draw = [&] { draw_lobby_mods_modal(model_.get(), &theme_, &fake_.table, false); };
  std::string drawn = frame(draw) + frame(draw);
  EXPECT_NE(drawn.find("only accept mods from a host you trust"), std::string::npos);
  EXPECT_NE(drawn.find("One or more mods target a different dump"), std::string::npos);
  EXPECT_NE(drawn.find("host runs: sharper portraits"), std::string::npos);
  // Every mod installed: the arrows still fetch the host's copy, so the warning stays.
  for (auto& m : fake_.host_mods) m.installed = 1;
  // Counted apart from the installed flags, so both are changed to make the plan complete.
  fake_.unavailable_mods = 0;
  drawn = frame(draw);
  EXPECT_NE(drawn.find("You have every mod this lobby needs."), std::string::npos);
  EXPECT_NE(drawn.find("only accept mods from a host you trust"), std::string::npos);
  // Without downloads there is nothing to warn about.
  fake_.mod_downloads_allowed = 0;
  drawn = frame(draw);
  EXPECT_EQ(drawn.find("only accept mods from a host you trust"), std::string::npos);
}

// A provider whose features need files: "pack/a" and "pack/b" both need "Other game ROM" (a, not
// selected; b, selected), "pack/a" also an optional manual.
struct FileProvider {
  // Feature "a" has two files, the ROM and the manual, and "b" has one. Another package or feature
  // has none, which the label test uses for an unknown pair.
  static int count(void*, const char* package, const char* feature) {
    if (strcmp(package, "pack") != 0) return 0;
    return strcmp(feature, "a") == 0 ? 2 : strcmp(feature, "b") == 0 ? 1 : 0;
  }
  static int get(void*, const char*, const char* feature, int i, VexlinLauncherCModResource* out) {
    // Leaves required and valid at 0, which is what makes the manual an optional file.
    memset(out, 0, sizeof(*out));
    if (i == 0) {
      // The IDs differ by feature (rom_a, rom_b) while the label is the same, so the two entries
      // can only be merged by label.
      snprintf(out->id, sizeof(out->id), "rom_%s", feature);
      snprintf(out->label, sizeof(out->label), "%s", "Other game ROM");
      out->required = 1;
      out->valid = strcmp(feature, "b") == 0;
      return 1;
    }
    snprintf(out->id, sizeof(out->id), "%s", "manual");
    snprintf(out->label, sizeof(out->label), "%s", "Manual");
    return 1;
  }
  VexlinLauncherCModProvider table() {
    VexlinLauncherCModProvider p{};
    p.resource_count = count;
    p.resource_get = get;
    return p;
  }
};

TEST_F(NetplayViews, NeededFilesAreListedOncePerLabel) {
  FileProvider files;
  VexlinLauncherCModProvider provider = files.table();
  model_->descriptor.mods = &provider;
  // What the member lists is what is needed, valid or not, once per label; a piece without '/'
  // and empty pieces add nothing; a pair the provider knows nothing of stands for itself.
  EXPECT_EQ(lobby_files_labels(model_.get(), "pack/a;;nofeature;pack/b"), "Other game ROM");
  EXPECT_EQ(lobby_files_labels(model_.get(), "pack/zzz"), "zzz");
  EXPECT_EQ(lobby_files_labels(model_.get(), ""), "");
  // Locally only what is still missing: the installed package's two features need one file.
  fake_.host_mods.resize(1);
  snprintf(fake_.host_mods[0].package, 96, "%s", "pack");
  snprintf(fake_.host_mods[0].features, 192, "%s", "a,,b");
  // Feature "b" already has its file, so only the entry for "a" is left. The empty piece in "a,,b"
  // adds nothing.
  std::vector<LobbyMissingFile> missing = lobby_local_missing_files(model_.get(), &fake_.table);
  ASSERT_EQ(missing.size(), 1u);
  EXPECT_EQ(missing[0].feature, "a");
  EXPECT_STREQ(missing[0].resource.id, "rom_a");
  // A package that is not installed has no local files to ask for, so the list becomes empty even
  // though the ROM is still not selected.
  fake_.host_mods[0].installed = 0;
  EXPECT_TRUE(lobby_local_missing_files(model_.get(), &fake_.table).empty());
}

TEST_F(NetplayViews, DownloadArrowReportsABusyOrRefusedService) {
  // -2 means a download is already running, another non-zero value is a plain refusal, and 0 is a
  // start, which also clears the message left by the attempt before.
  fake_.results["download_mod"] = {-2, 3, 0};
  lobby_download_mod(model_.get(), 1, "Balance Patch");
  EXPECT_STREQ(model_->mods_message, "Already downloading — let it finish, then get Balance Patch.");
  lobby_download_mod(model_.get(), 1, "Balance Patch");
  EXPECT_STREQ(model_->mods_message, "Could not start the download for Balance Patch.");
  lobby_download_mod(model_.get(), 1, "Balance Patch");
  EXPECT_STREQ(model_->mods_message, "");
  EXPECT_EQ(fake_.last_args("download_mod"), "1");
}

// ---- Chat and the player menu ----

TEST_F(NetplayViews, ChatSendsTrimmedTextAndNothingForSpaces) {
  // The panel reaches its chat through this bundle of callbacks, so np_chat_send() does not need
  // to know which chat it is sending to.
  ChatPanelIo io{fake_.table.user, fake_.table.lobby_chat_send, fake_.table.lobby_chat_count,
                 fake_.table.lobby_chat_get};
  char input[256] = "   ";
  // Text that is empty after trimming counts as not sent: the result is 0, the service is not
  // called, and the input stays as typed.
  EXPECT_EQ(np_chat_send(model_.get(), io, "fail", input), 0);
  EXPECT_STREQ(input, "   ");
  EXPECT_EQ(fake_.count("lobby_chat_send"), 0);
  snprintf(input, sizeof(input), "%s", "  gg  ");
  EXPECT_EQ(np_chat_send(model_.get(), io, "fail", input), 1);
  EXPECT_EQ(fake_.last_args("lobby_chat_send"), "gg");
  EXPECT_STREQ(input, "");
  fake_.results["lobby_chat_send"] = {1};
  snprintf(input, sizeof(input), "%s", "again");
  // The caller supplies the failure text, which goes to the status line. The input is kept so that
  // the player can send it again.
  EXPECT_EQ(np_chat_send(model_.get(), io, "Chat is not available in this room.", input), 0);
  EXPECT_STREQ(input, "again");
  EXPECT_STREQ(model_->np_status, "Chat is not available in this room.");
}

TEST_F(NetplayViews, IgnoredSenderIsHiddenButItsLineStillScrollsTheLog) {
  ChatPanelIo io{fake_.table.user, fake_.table.lobby_chat_send, fake_.table.lobby_chat_count,
                 fake_.table.lobby_chat_get};
  char input[256] = "";
  int serial = 0;
  bool refocus = false;
  auto draw = [&] {
    draw_chat_panel(model_.get(), &theme_, io, "c", "CHAT", "empty", "hint", "fail", input, &serial, &refocus);
  };
  std::string drawn = frame(draw);
  EXPECT_NE(drawn.find("100%s %d"), std::string::npos);  // a line that looks like a format, drawn as text
  // serial holds the number of the newest line the panel has handled, 3 after the first draw.
  EXPECT_EQ(serial, 3);
  vexlin_moderation_set("acct-gus", "Gus", 1);
  fake_.lobby_chat.push_back(netplay_fake_chat(4, "Guest Gus", "acct-gus", "hidden line"));
  drawn = frame(draw);
  EXPECT_EQ(drawn.find("hidden line"), std::string::npos);
  // This line was visible a moment ago and is gone now, so ignoring someone also hides what they
  // wrote earlier, not just new lines.
  EXPECT_EQ(drawn.find("100%s"), std::string::npos);
  EXPECT_EQ(serial, 4);
}

TEST_F(NetplayViews, PlayerMenuWritesTheModerationListOnlineAndIsAbsentOnLan) {
  // Points the moderation list at dir_, so that the block made through the menu is written to a
  // moderation.ini the test can read.
  vexlin_moderation_load(dir_.path().c_str());
  // Kept in body_ because click_in_popup() redraws the same content. The menu belongs to the text
  // drawn just before it, which is placed at a fixed spot for the mouse.
  body_ = [&] {
    ImGui::SetCursorScreenPos(ImVec2(100, 100));
    ImGui::TextUnformatted("Otto");
    np_player_menu(model_.get(), &theme_, "acct-otto", "Otto", "msg-9");
  };
  ImGuiIO& io = ImGui::GetIO();
  auto right_click = [&] {
    // 10 px right of and 5 px below the corner where the text begins, which is inside the word.
    io.MousePos = ImVec2(110, 105);
    frame(body_);
    io.MouseDown[1] = true;
    frame(body_);
    io.MouseDown[1] = false;
    frame(body_);
  };
  model_->np_mode = 1;
  right_click();
  EXPECT_FALSE(ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId));
  model_->np_mode = 2;
  right_click();
  ASSERT_TRUE(ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId));
  ASSERT_TRUE(click_in_popup("Block Player"));
  EXPECT_EQ(vexlin_moderation_level("acct-otto"), 2);
  EXPECT_NE(read_file_text(dir_.file("moderation.ini")).find("[blocked]\nacct-otto = Otto\n"), std::string::npos);
  // Choosing an item closed the menu, so it has to be opened again for the second choice.
  right_click();
  ASSERT_TRUE(click_in_popup("Report Message..."));
  EXPECT_TRUE(model_->np_report_open);
  EXPECT_STREQ(model_->np_report_message_id, "msg-9");
  EXPECT_STREQ(model_->np_report_label, "Otto");
}

// ---- A service that offers nothing ----

TEST_F(NetplayViews, EveryViewRunsOverATableWithOnlyUser) {
  // In this table only user is set, so each view, modal and action below has to cope with null
  // callbacks. The test passes by getting through them and by the fallback texts.
  init(&fake_.user_only, false);
  model_->np_mode = 2;
  model_->np_lan_lobby = 1;
  model_->descriptor.mods = plain_provider();
  void (*draws[])(LauncherModel*, const LauncherTheme*) = {draw_netplay_mode_page, draw_sign_in_page, draw_netplay,
                                                           draw_lobby, draw_lobby_footer, draw_browser_footer};
  const int views[] = {kViewNetplayMode, kViewSignIn, kViewNetplayBrowser, kViewLobby, kViewLobby, kViewNetplayBrowser};
  for (int i = 0; i < 6; i++) {
    const int view = views[i];
    launcher_model_set_view(model_.get(), view);
    std::string drawn = view_frame(draws[i]);
    drawn += frame([&] { draw_netplay_modals(model_.get(), &theme_); });
    if (draws[i] == draw_netplay) {
      EXPECT_NE(drawn.find("No lobbies yet - host one."), std::string::npos);
    }
    if (draws[i] == draw_lobby) {
      EXPECT_NE(drawn.find("This build does not have lobby chat."), std::string::npos);
    }
  }
  model_->np_host_modal_open = model_->np_automatch_open = model_->np_report_open = true;
  model_->np_lobby_settings_open = model_->np_lobby_mods_open = model_->np_join_direct_open = true;
  // Several frames with all these modals requested at once, so their drawing code also runs after
  // the frame in which they open.
  for (int i = 0; i < 3; i++)
    frame([&] {
      draw_lobby(model_.get(), &theme_);
      draw_netplay_modals(model_.get(), &theme_);
    });
  model_->np_host_modal_open = false;
  // Set again so that this check does not depend on what the frames above did to the flag.
  model_->np_automatch_open = true;
  std::string drawn = frame([&] { draw_netplay_automatch_modal(model_.get(), &theme_); });
  EXPECT_NE(drawn.find("This server has no automatch queues."), std::string::npos);
  np_host_lobby_action(model_.get());
  np_join_selected(model_.get());
  // Comes last because the actions share one status line. A missing start_match slot gives the
  // same text as a start the service refused.
  np_lobby_play(model_.get());
  EXPECT_STREQ(model_->np_status, "Could not start lobby (need at least two players, or server rejected start).");
}

}  // namespace
