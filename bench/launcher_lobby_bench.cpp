// One lobby frame of the launcher (view 7) with 8 seated members, 4 spectators and 300 room-chat
// lines holding emoji, from ImGui's NewFrame to the end of the GL draw (a glFinish, so the
// software rasteriser's work is counted), in a real 1100 x 880 window under X. The service is a
// small table of canned rows built here. The median of 300 frames after 30 to warm up is the
// headline; the goal is under 4 ms.
#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "support/launcher_bench_window.h"
#include "launcher/launcher_gl.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_ng_capi.h"
#include "launcher/launcher_platform_sdl2.h"
#include "launcher/launcher_theme.h"
#include "launcher/views/launcher_views.h"

namespace {

VexlinLauncherCNetplayMember s_members[12];
VexlinLauncherCNetplayChatMessage s_chat[300];

int one(void*) { return 1; }
int member_count(void*) { return 12; }
int get_member(void*, int i, VexlinLauncherCNetplayMember* out) {
  if (i < 0 || i >= 12) return 0;
  *out = s_members[i];
  return 1;
}
int room_max(void*) { return 8; }
int slots(void*) { return 4; }
int base(void*, int) { return 8; }
int s_chat_lines = 300;
int chat_count(void*) { return s_chat_lines; }
int chat_get(void*, int i, VexlinLauncherCNetplayChatMessage* out) {
  if (i < 0 || i >= 300) return 0;
  *out = s_chat[i];
  return 1;
}
int chat_send(void*, const char*) { return 0; }

void fill() {
  const char* names[] = {"Hana", "Gus 😀", "Mia", "Otto", "Rin 🔥", "Sol", "Tariq", "Uma"};
  const char* countries[] = {"JP", "US", "DE", "SE", "FR", "BR", "EG", "IN"};
  for (int i = 0; i < 12; i++) {
    VexlinLauncherCNetplayMember& m = s_members[i];
    memset(&m, 0, sizeof(m));
    m.position = i < 8 ? i : i;
    snprintf(m.name, sizeof(m.name), "%s", i < 8 ? names[i] : "Watcher 👀");
    snprintf(m.account_id, sizeof(m.account_id), "acct-%d", i);
    snprintf(m.country, sizeof(m.country), "%s", countries[i % 8]);
    m.ready = 1;
    m.is_host = i == 0;
    m.is_self = i == 0;
    m.latency_ms = 20 + i * 9;
    m.is_spectator = i >= 8;
  }
  const char* lines[] = {"gg 👍🏽", "that combo 🔥🔥", "brb ☕", "rematch? 🎮", "nice one 😀 well played"};
  for (int i = 0; i < 300; i++) {
    VexlinLauncherCNetplayChatMessage& c = s_chat[i];
    memset(&c, 0, sizeof(c));
    snprintf(c.sender, sizeof(c.sender), "%s", names[i % 8]);
    snprintf(c.sender_id, sizeof(c.sender_id), "acct-%d", i % 8);
    snprintf(c.message_id, sizeof(c.message_id), "m%d", i);
    snprintf(c.text, sizeof(c.text), "%s #%d", lines[i % 5], i);
    c.is_self = i % 8 == 0;
    c.serial = i + 1;
  }
}

}  // namespace

int main() {
  LauncherBenchWindow window;
  if (!launcher_bench_open(&window, "launcher_lobby_bench", "Launcher lobby benchmark")) return 1;
  LauncherPlatform& platform = window.platform;
  fill();
  VexlinLauncherCNetplayCallbacks table;
  memset(&table, 0, sizeof(table));
  table.in_lobby = one;
  table.is_host = one;
  table.is_connected = one;
  table.member_count = member_count;
  table.get_member = get_member;
  table.room_max_players = room_max;
  table.has_spectator_table = one;
  table.spectator_slots = slots;
  table.spectator_base = base;
  table.lobby_chat_count = chat_count;
  table.lobby_chat_get = chat_get;
  table.lobby_chat_send = chat_send;
  VexlinLauncherCConfig cfg;
  memset(&cfg, 0, sizeof(cfg));
  cfg.game_name = "Quarrelfield";
  cfg.console_name = "SUPER NINTENDO";
  cfg.netplay_enabled = 1;
  cfg.netplay = &table;
  auto model = std::make_unique<LauncherModel>();
  launcher_model_init(model.get(), nullptr, &cfg, nullptr);
  model->np_mode = 2;
  launcher_model_set_view(model.get(), kViewLobby);
  // Three scenes in turns of ten frames, so that a busy machine weighs on all of them alike: the
  // dashboard (the window's baseline), the lobby with an empty chat, the lobby with 300 lines.
  struct Scene {
    const char* name;
    int view, lines;
    std::vector<double> total, ui;
  } scenes[3] = {{"dashboard", kViewDashboard, 300, {}, {}},
                 {"lobby, empty chat", kViewLobby, 0, {}, {}},
                 {"lobby", kViewLobby, 300, {}, {}}};
  for (int frame = 0; frame < 30 + 900; frame++) {
    Scene& scene = scenes[frame < 30 ? 2 : ((frame - 30) / 10) % 3];
    s_chat_lines = scene.lines;
    if (model->view != scene.view) launcher_model_set_view(model.get(), scene.view);
    // The sprites of new emoji go into the atlas between frames, as the frame loop does; the
    // warm-up frames are spaced out so that the rebuild's quiet period passes within them.
    if (frame < 30) {
      SDL_Delay(15);
      const double now = double(SDL_GetTicks64()) / 1000.0;
      if (emoji_atlas_rebuild_due(now, false)) {
        launcher_bench_fonts(&window, platform.ui_scale);
        emoji_note_atlas_built(now);
      }
    }
    const LauncherBenchTimes t = launcher_bench_frame(&window, model.get());
    if (frame >= 30 && frame % 10 >= 2) {  // the first two frames of a turn settle the view switch
      scene.total.push_back(t.frame_ms);
      scene.ui.push_back(t.views_ms);
    }
  }
  launcher_bench_close(&window);
  const auto median = launcher_bench_median;
  for (const Scene& sc : scenes)
    printf("%-18s frame %.3f ms, of which building the UI %.3f ms\n", sc.name, median(sc.total), median(sc.ui));
  printf("lobby / dashboard: %.2f\n", median(scenes[2].total) / median(scenes[0].total));
  printf("launcher_lobby_bench: %.3f ms\n", median(scenes[2].total));
  return 0;
}
