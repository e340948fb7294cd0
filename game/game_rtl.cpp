// game/game_rtl.cpp
//
// The game's callbacks: the beam frame driver runs and draws every frame; the game is played by
// up to four people, on pads 1-4 with a multitap in port 2 whose last seat is left empty.
#include "game/game_rtl.h"

#include "engine/common_cpu_infra.h"
#include "runtime/beam_frame_driver.h"
#include "runtime/common_rtl.h"
#include "runtime/rtl_machine.h"

static void connect_pads() {
  RtlSetMultitap(1, true);
  RtlSetPadConnected(4, false);
}

void GameInitialize() { connect_pads(); }

void GameRunOneFrame() { snes_beam_frame_driver_run_frame(); }

void GameDrawPpuFrame() { snes_beam_frame_driver_draw_ppu_frame(); }

void GameSessionReset() {
  snes_beam_frame_driver_reset();
  connect_pads();
}

const RtlGameInfo kGameInfo = {
    /*name=*/"quarrelfield",
    /*init=*/GameInitialize,
    /*run_frame=*/GameRunOneFrame,
    /*draw_ppu_frame=*/GameDrawPpuFrame,
    /*reserved_hook=*/nullptr,
    /*save_prefix=*/"save",
    /*save_extra=*/nullptr,
    /*load_extra=*/nullptr,
    /*after_load=*/nullptr,
    /*session_reset=*/GameSessionReset,
    /*after_reset=*/nullptr,
    /*coverage_default=*/0,
    /*min_state_version=*/0,
    /*rollback_extra_bound=*/nullptr,
    /*rollback_save_extra=*/nullptr,
    /*rollback_load_extra=*/nullptr,
    /*snapshot_identity=*/RtlCartridgeIdentity,
    /*check_header=*/nullptr,
    /*snapshot_allowed=*/nullptr,
    /*input_filter=*/nullptr,
    /*end_of_frame=*/nullptr,
};
