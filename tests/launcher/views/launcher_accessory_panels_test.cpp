// The accessory panels without a window, on an N64 model with a fake pak inspection hook: the
// Transfer Pak panel shows only with a pak plugged in, and Remove takes the cartridge out but
// leaves the pak in.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

#include "launcher/launcher_accessories.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_ng_capi.h"
#include "launcher/launcher_theme.h"
#include "launcher/views/launcher_accessory_panels.h"
#include "launcher/views/launcher_views.h"
#include "headless_imgui.h"

namespace {

int inspect(const char*, const char*, VexlinLauncherCPakInfo* out) {
  snprintf(out->title, sizeof(out->title), "POCKET");
  out->kind = 2;
  return 1;
}

class Accessories : public ::testing::Test {
 protected:
  void SetUp() override {
    headless_imgui_start(&theme_);
    g_th = &theme_;
    model_ = std::make_unique<LauncherModel>();
    memset(&cfg_, 0, sizeof(cfg_));
    cfg_.game_name = "Racer";
    cfg_.console_name = "NINTENDO 64";
    cfg_.players = 4;
    cfg_.pak_inspect = inspect;
    launcher_model_init(model_.get(), nullptr, &cfg_, nullptr);
    model_->descriptor.tpak_offered = true;
  }
  void TearDown() override {
    g_th = nullptr;
    ImGui::DestroyContext();
  }
  void frame(const std::function<void()>& draw) { headless_imgui_window_frame(ImVec2(1100, 880), ImVec2(460, 860), draw); }
  void click(ImVec2 at, const std::function<void()>& draw) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = at;
    frame(draw);
    io.MouseDown[0] = true;
    frame(draw);
    io.MouseDown[0] = false;
    frame(draw);
  }

  LauncherTheme theme_;
  VexlinLauncherCConfig cfg_;
  std::unique_ptr<LauncherModel> model_;
};

}  // namespace

TEST_F(Accessories, TransferPakPanelNeedsAPluggedPakAndRemoveKeepsItIn) {
  ASSERT_GE(launcher_model_pak_ports(model_.get()), 2);
  EXPECT_FALSE(avail_tpak(model_.get()));  // offered, but no port has the pak on
  launcher_model_toggle_tpak(model_.get(), 1);
  EXPECT_TRUE(avail_tpak(model_.get()));
  launcher_model_toggle_tpak(model_.get(), 1);
  EXPECT_FALSE(avail_tpak(model_.get()));

  // A cartridge alone turns the pak on; Remove takes the cartridge and leaves the pak.
  launcher_model_set_tpak_rom(model_.get(), 0, "/carts/pocket.gb");
  EXPECT_TRUE(launcher_model_tpak_enabled(model_.get(), 0));
  EXPECT_TRUE(model_->tpak_inspected[0]);
  auto draw = [&] { pak_body_transfer(model_.get(), &theme_, 0); };
  frame(draw);
  ImGuiWindow* host = ImGui::FindWindowByName("host");
  ASSERT_NE(host, nullptr);
  // "Remove": 26 high at (88 + 12, 80) from the body's top-left.
  const ImVec2 origin = host->DC.CursorStartPos;
  click(ImVec2(origin.x + 100 + 20, origin.y + 80 + 13), draw);
  EXPECT_STREQ(model_->settings.tpak_rom_paths[0], "");
  EXPECT_TRUE(launcher_model_tpak_enabled(model_.get(), 0));
  EXPECT_TRUE(avail_tpak(model_.get()));
}

TEST_F(Accessories, SolarAndIdentityFollowTheirOffers) {
  EXPECT_FALSE(avail_solar(model_.get()));
  EXPECT_FALSE(avail_identity(model_.get()));
  model_->descriptor.solar_offered = model_->descriptor.identity_offered = true;
  EXPECT_TRUE(avail_solar(model_.get()));
  EXPECT_TRUE(avail_identity(model_.get()));
  EXPECT_FALSE(avail_solar(nullptr));
  // Both draw (and keep their child windows) without a ROM or textures.
  frame([&] {
    panel_solar_draw(model_.get(), &theme_);
    panel_identity_draw(model_.get(), &theme_);
  });
  int children = 0;
  for (ImGuiWindow* w : GImGui->Windows)
    if (strstr(w->Name, "host/solar") || strstr(w->Name, "host/identity")) children++;
  EXPECT_EQ(children, 2);
}

TEST_F(Accessories, SolarPostalCodeIsEditedThenSavedWithEnter) {
  model_->descriptor.solar_offered = true;
  model_->settings.solar_source = 0;  // live: the postal code, country and full-sun rows
  auto draw = [&] { panel_solar_draw(model_.get(), &theme_); };
  for (int i = 0; i < 3; i++) frame(draw);
  ImGuiWindow* solar = nullptr;
  for (ImGuiWindow* w : GImGui->Windows)
    if (strstr(w->Name, "host/solar") && w->Active) solar = w;
  ASSERT_NE(solar, nullptr);
  const float lh = ImGui::GetTextLineHeight(), sp = ImGui::GetStyle().ItemSpacing.y;
  // Under the heading (a line and two spacings) and the 28-high light-source row with its spacer.
  const float row_y = solar->DC.CursorStartPos.y + lh + 2 * sp + 28 + sp + 4 + sp + 14;
  click(ImVec2(solar->ContentRegionRect.Max.x - 39, row_y), draw);  // "Edit"
  const float field_x = solar->DC.CursorStartPos.x + ImGui::CalcTextSize("Postal code").x + theme_.space_m + 20;
  click(ImVec2(field_x, row_y), draw);
  ImGuiIO& io = ImGui::GetIO();
  io.AddInputCharactersUTF8("10115");
  frame(draw);
  io.KeyMap[ImGuiKey_Enter] = 13;
  io.KeysDown[13] = true;
  frame(draw);
  io.KeysDown[13] = false;
  frame(draw);
  EXPECT_STREQ(model_->settings.solar_zip, "10115");
}
