// runtime/mod_audio.h
//
// The mod audio mixer: PCM clips played on eight voices on top of the console's sound. (Interface
// seed: only the stop-all that resets and state loads call exists so far; no voice ever plays.)
#pragma once
#include <cstdint>

// Stops every voice and bumps the reset generation. Takes the audio lock.
void snes_mod_audio_stop_all();
// Bumped by every stop-all, so a caller can notice one; read without the lock.
uint32_t snes_mod_audio_reset_generation();
