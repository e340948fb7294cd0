// host/host_loop.h
//
// The main loop: once per pass it polls input, serves the modal overlays (rewind filmstrip,
// save-state browser), asks the pacing clock whether a guest frame is due, runs one frame
// (directly or through run-ahead) with the input word of every player, draws and presents it,
// and sleeps until the next deadline. It runs on the main thread from the end of start-up until
// the player quits, a test script or a developer switch ends it.
#pragma once
#include <cstdint>

#include "host/host_clock.h"

struct ScriptSelftestHooks;

extern uint32_t g_input_state;          // keyboard pad bits: player 1 bits 0-11, player 2 12-23
extern uint16_t g_seat_keys[8];         // keyboard-binding pad bits of players 3-8 (entries 2-7)
extern uint32_t g_overlay_release_mask;  // held when a modal closed; withheld until released
extern uint64_t g_state_generation;     // the last RtlStateGeneration() the loop saw

// What the loop leaves for shutdown.
struct HostLoopResult {
  const char* exit_reason;
  uint32_t frames;
  uint64_t presentations;
  double seconds;         // since the loop started
  double frozen_seconds;  // of seconds, paused, in the in-game launcher or in an overlay
  double cpu_seconds;     // process CPU time the run used; -1 when it could not be measured
};

// The loop's set-up after start-up: extended frame timing, the loop state, run-ahead's capture,
// the developer switches, the pacing clock, rewind, the FPS counter and the thumbnail hook.
// selftests: the developer self-tests the loop runs (host/host_script.h); null for none.
void HostLoopPrepare(const ScriptSelftestHooks* selftests);

// Runs the loop until it stops; returns how it ended.
HostLoopResult HostLoopRun();

// The input word the guest gets: players 1 and 2 in bits 0-23, bit 30 and 31 their "connected"
// marks (a keyboard player, an assigned controller, or the test script pressing its buttons).
uint32_t HostGuestInputWord(uint32_t buttons);

// The player seats that travel through RtlSetPadState: the descriptor's count clamped to 2..8,
// lowered to what the joypad configuration has (not below 2).
int HostPadSeatCount(int descriptor_players, int runtime_players);

// The clock of the loop; exposed for the desktop control functions and the tests.
extern HostClock g_clock;

// The pad buttons held now (keyboard, controllers and the seat-0 stick), for the modals that
// withhold them from the game until they are released.
uint32_t HostLoopHeldButtons();
