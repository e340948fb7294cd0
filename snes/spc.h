// snes/spc.h
//
// The SPC700 core of the audio unit.
// (Interface seed: the SPC700 module fills in the record and the rest of its contract.)
#pragma once
#include <cstdint>

struct Apu;
struct SaveLoadInfo;
struct Spc;

Spc* spc_init(Apu* apu);
void spc_free(Spc* spc);
void spc_reset(Spc* spc);
int spc_runOpcode(Spc* spc);  // runs one instruction, returns its cycle count
void spc_saveload(Spc* spc, SaveLoadInfo* ctx);
