// tests/fuzz/fuzz_machine.h
//
// What the fuzz targets that run the console share: the game record the beam frame driver
// serves, registered as the host registers the game's, and frames run and drawn as the host runs
// them, so that a state no running console keeps shows up in the drawing too.
#pragma once
#include <cstdint>
#include <vector>

#include "runtime/beam_frame_driver.h"
#include "runtime/common_rtl.h"
#include "runtime/rtl_machine.h"
#include "snes/ppu.h"
#include "snes/snes.h"

inline void fuzz_register_beam_game() {
  static RtlGameInfo info{};
  info.name = "fuzz";
  info.run_frame = snes_beam_frame_driver_run_frame;
  info.draw_ppu_frame = snes_beam_frame_driver_draw_ppu_frame;
  info.save_prefix = "save";
  RtlRegisterGame(&info);
}

// Runs frames of the published console (g_snes), each drawn 512 pixels wide at most.
inline void fuzz_run_and_draw(int frames) {
  static std::vector<uint32_t> pixels(512 * 480);
  for (int i = 0; i < frames; ++i) {
    RtlRunFrame(0);
    PpuBeginDrawing(g_snes->ppu, pixels.data(), 512 * 4, 0);
    snes_beam_frame_driver_draw_ppu_frame();
  }
}
