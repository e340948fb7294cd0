// snes/dsp.h
//
// The S-DSP: eight BRR voices, envelopes, noise, echo with its FIR filter, and the output ring
// that the audio output drains.
// (Interface seed: the S-DSP module fills in the record and the rest of its contract.)
#pragma once
#include <cstdint>

struct SaveLoadInfo;
struct Dsp;

Dsp* dsp_init(uint8_t* aram);
void dsp_free(Dsp* dsp);
void dsp_reset(Dsp* dsp);
void dsp_cycle(Dsp* dsp);  // one sample step (every 32 SPC700 cycles)
uint8_t dsp_read(Dsp* dsp, uint8_t addr);
void dsp_write(Dsp* dsp, uint8_t addr, uint8_t value);
void dsp_saveload(Dsp* dsp, SaveLoadInfo* ctx);
