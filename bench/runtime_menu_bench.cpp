// bench/runtime_menu_bench.cpp
//
// The software menu renderer at doubled output: an open menu of 30 items with a toast, drawn
// into a 512 x 448 buffer, as a host would each presented frame. Side by side, the cost of one
// plain copy of the same buffer, for scale. The headline is the time of one menu frame.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "runtime_menu/vexlin_runtime_ui.h"
#include "runtime_menu/vexlin_runtime_ui_argb.h"

namespace {

int s_values[30];

int get_value(void*, const VexlinRuntimeUiItem* item, int* out) {
  *out = s_values[item->min];
  return 1;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
  static const char* const kChoices[] = {"Windowed", "Borderless", "Exclusive"};
  char labels[30][32];
  VexlinRuntimeUiItem items[30] = {};
  for (int i = 0; i < 30; ++i) {
    snprintf(labels[i], sizeof labels[i], "Setting number %d", i + 1);
    VexlinRuntimeUiItem& it = items[i];
    it.key = labels[i];
    it.section = i < 24 ? "Display" : "System";
    it.label = labels[i];
    it.help = "Choose how this setting behaves in game.";
    it.kind = i % 4;
    it.min = i;  // the index doubles as the value slot
    it.max = i + 2;
    it.step = 1;
    if (it.kind == VEXLIN_RUNTIME_UI_CHOICE) {
      it.choice_labels = kChoices;
      it.choice_count = 3;
    }
    s_values[i] = i + 1;
  }
  VexlinRuntimeUiDesc desc = {};
  desc.title = "Quarrelfield";
  desc.subtitle = "In-game settings";
  desc.items = items;
  desc.item_count = 30;
  desc.get_value = get_value;
  VexlinRuntimeUi* ui = vexlin_runtime_ui_create(&desc);
  if (!ui) return 1;
  vexlin_runtime_ui_open_section(ui, "Display");
  for (int i = 0; i < 14; ++i)
    vexlin_runtime_ui_handle_input(ui, VEXLIN_RUNTIME_UI_INPUT_DOWN, 1, 0);
  vexlin_runtime_ui_set_toast(ui, "State saved", "Slot 3\nPress F7 to load it again");
  vexlin_runtime_ui_set_status(ui, "Saved");

  const int w = 512, h = 448;
  std::vector<uint32_t> game(static_cast<size_t>(w) * h), frame(game.size());
  for (size_t i = 0; i < game.size(); ++i) game[i] = static_cast<uint32_t>(i * 2654435761u) >> 8;

  const int frames = 4000;
  uint64_t checksum = 0;
  // Each frame starts from the game picture, as it would on screen; the copy is timed on its own.
  auto start = std::chrono::steady_clock::now();
  for (int f = 0; f < frames; ++f) {
    memcpy(frame.data(), game.data(), game.size() * 4);
    checksum += frame[static_cast<size_t>(f) % frame.size()];
  }
  const double copy_ms = seconds_since(start) * 1000.0 / frames;
  start = std::chrono::steady_clock::now();
  for (int f = 0; f < frames; ++f) {
    memcpy(frame.data(), game.data(), game.size() * 4);
    ui->status_timer = 100;  // keep the status line drawn
    vexlin_runtime_ui_render_argb8888(ui, frame.data(), w, h, w * 4);
    checksum += frame[static_cast<size_t>(f) % frame.size()];
  }
  const double total_ms = seconds_since(start) * 1000.0 / frames;
  vexlin_runtime_ui_destroy(ui);
  printf("frames: %d, checksum %llu\n", frames, static_cast<unsigned long long>(checksum));
  printf("buffer copy alone: %.4f ms/frame\n", copy_ms);
  printf("copy + menu: %.4f ms/frame (goal: menu at most 0.5 ms)\n", total_ms);
  printf("runtime_menu_bench: %.4f ms/frame\n", total_ms - copy_ms);
  return 0;
}
