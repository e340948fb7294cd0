// game/host_contract.h
//
// This game's descriptor, the one `main` hands to the desktop host (the record's type is the
// host's, host/game_host.h).
#pragma once
#include "host/game_host.h"

extern const GameHostDescriptor kGameHost;
