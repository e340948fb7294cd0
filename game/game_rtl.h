// game/game_rtl.h
//
// The game's callback record for the runtime library, and its hooks.
#pragma once

#include "runtime/rtl_machine.h"

struct RtlGameInfo;

extern const RtlGameInfo kGameInfo;

// Four pads on a multitap in port 2, the fifth seat left unconnected.
void GameInitialize();
void GameRunOneFrame();
void GameDrawPpuFrame();
void GameSessionReset();
