// The "Network Settings" and "Ignored & Blocked" modals without a window: an ImGui context with
// the default font and no renderer, frames driven by hand over the fake netplay service. Clicks
// are placed from the modal's layout rules (the last row of buttons sits one frame padding above
// the bottom of the auto-sized window; table cells come from ImGui's own table record).
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "launcher/launcher_model.h"
#include "launcher/launcher_moderation.h"
#include "launcher/launcher_netplay_settings.h"
#include "launcher/launcher_theme.h"
#include "launcher/views/launcher_netplay_dialogs.h"
#include "launcher/views/launcher_views.h"
#include "launcher/views/netplay_fake_service.h"
#include "support/temp_dir.h"
#include "support/test_files.h"

namespace {

constexpr float kW = 1100, kH = 880;

class NetplayDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.Fonts->AddFontDefault();
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    launcher_theme_by_name(&theme_, nullptr);
    g_th = &theme_;
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    old_cwd_ = cwd;
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    fake_.fill_canned();
    VexlinLauncherCConfig cfg{};
    cfg.netplay_enabled = 1;
    cfg.netplay = &fake_.table;
    model_ = std::make_unique<LauncherModel>();
    launcher_model_init(model_.get(), nullptr, &cfg, nullptr);
    vexlin_moderation_reset_for_tests();
    vexlin_moderation_load(dir_.path().c_str());
  }
  void TearDown() override {
    g_th = nullptr;
    ImGui::DestroyContext();
    vexlin_moderation_reset_for_tests();
    if (!old_cwd_.empty()) {
      EXPECT_EQ(chdir(old_cwd_.c_str()), 0);
    }
  }
  void frame() {
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(kW, kH);
    io.DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    np_draw_network_settings_modal(model_.get(), &theme_);
    np_draw_moderation_modal(model_.get(), &theme_);
    ImGui::Render();
  }
  // An opened modal takes a few frames to measure its content and centre itself.
  void settle() {
    for (int i = 0; i < 3; i++) frame();
  }
  void click(ImVec2 at) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = at;
    frame();
    io.MouseDown[0] = true;
    frame();
    io.MouseDown[0] = false;
    frame();
  }
  static ImGuiWindow* modal(const char* name) {
    ImGuiWindow* w = ImGui::FindWindowByName(name);
    return w && w->Active ? w : nullptr;
  }
  // The centre of button `index` (0-based, 120 px wide) in the modal's last row.
  static ImVec2 last_row_button(const char* name, int index) {
    ImGuiWindow* w = ImGui::FindWindowByName(name);
    const ImGuiStyle& s = ImGui::GetStyle();
    float h = ImGui::GetFontSize() + s.FramePadding.y * 2;
    return ImVec2(w->Pos.x + s.WindowPadding.x + float(index) * (120 + s.ItemSpacing.x) + 60,
                  w->Pos.y + w->Size.y - s.WindowPadding.y - h * 0.5f);
  }

  TempDir dir_;
  std::string old_cwd_;
  LauncherTheme theme_{};
  NetplayFake fake_;
  std::unique_ptr<LauncherModel> model_;
};

TEST_F(NetplayDialogs, NetworkSettingsSavesTheUrlAndReconnects) {
  model_->np_network_settings_open = true;
  snprintf(model_->np_lobby_url, sizeof(model_->np_lobby_url), "udp://new.invalid:9");
  snprintf(model_->np_host_password, sizeof(model_->np_host_password), "secret-pw");
  settle();
  ImGuiWindow* w = modal("Network Settings");
  ASSERT_NE(w, nullptr);
  EXPECT_NEAR(w->Pos.x + w->Size.x * 0.5f, kW * 0.5f, 1);  // centred
  click(last_row_button("Network Settings", 1));  // Save
  EXPECT_FALSE(model_->np_network_settings_open);
  EXPECT_EQ(fake_.last_args("set_lobby_server_url"), "udp://new.invalid:9");
  EXPECT_EQ(fake_.count("refresh_lobbies"), 1);
  std::string file = read_file_text(dir_.file(kNpNetworkSettingsPath));
  EXPECT_EQ(file.find("lobby_url=udp://new.invalid:9\n"), 0u);
  EXPECT_EQ(file.find("secret-pw"), std::string::npos);
  frame();
  EXPECT_EQ(modal("Network Settings"), nullptr);
}

TEST_F(NetplayDialogs, NetworkSettingsCancelRestoresTheServicesUrlAndSaveNeedsOne) {
  model_->np_network_settings_open = true;
  model_->np_lobby_url[0] = 0;
  settle();
  click(last_row_button("Network Settings", 1));  // Save is disabled without a URL
  EXPECT_TRUE(model_->np_network_settings_open);
  EXPECT_EQ(fake_.count("set_lobby_server_url"), 0);
  click(last_row_button("Network Settings", 0));  // Cancel
  EXPECT_FALSE(model_->np_network_settings_open);
  EXPECT_STREQ(model_->np_lobby_url, fake_.lobby_url.c_str());
  EXPECT_FALSE(file_exists(dir_.file(kNpNetworkSettingsPath)));

  // A service without the URL slot: Cancel leaves an empty URL.
  fake_.table.lobby_server_url = nullptr;
  model_->np_network_settings_open = true;
  settle();
  click(last_row_button("Network Settings", 0));
  EXPECT_STREQ(model_->np_lobby_url, "");
}

TEST_F(NetplayDialogs, ModerationListShowsEntriesAndRemovesThem) {
  model_->np_moderation_open = true;
  settle();
  ASSERT_NE(modal("Ignored & Blocked"), nullptr);
  click(last_row_button("Ignored & Blocked", 0));  // Close with the empty list
  EXPECT_FALSE(model_->np_moderation_open);

  vexlin_moderation_set("acct-1", "%s%n", 2);  // a label is drawn as text, never as a format
  model_->np_moderation_open = true;
  settle();
  ImGuiContext& g = *ImGui::GetCurrentContext();
  ASSERT_EQ(g.Tables.GetAliveCount(), 1);
  ImGuiTable* table = g.Tables.TryGetMapData(0);
  ASSERT_NE(table, nullptr);
  ImVec2 remove(table->Columns[2].WorkMinX + 20, (table->RowPosY1 + table->RowPosY2) * 0.5f);
  click(remove);
  EXPECT_EQ(vexlin_moderation_count(), 0);
  EXPECT_EQ(read_file_text(dir_.file("moderation.ini")).find("acct-1"), std::string::npos);
  EXPECT_TRUE(model_->np_moderation_open);  // Remove does not close the list
}

}  // namespace
