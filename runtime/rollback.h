// runtime/rollback.h
//
// Rollback snapshots: a save state followed by the game's rollback data and the residue, the
// timing and scheduling state that lives outside the devices (the guest CPU state and its clocks,
// the APU port queue and pacing, the frame timeline, the DRAM-refresh carry, the interpreter
// bridge's resume and cache state, the frame drivers' resume address, HDMA's pending
// initialisation and a few PPU latches). With it a few frames can be stepped back and run again
// exactly; run-ahead does that every frame.
//
// Also here: the netplay snapshot variants, taken while the S-DSP ring holds zeros, and the
// execution-state stream form of the residue.
#pragma once
#include <cstdint>

struct SaveLoadInfo;

constexpr uint32_t kRollbackResidueSize = 18568;
constexpr uint32_t kRollbackResidueShortSize = 18536;  // version 6: no frame clocks
constexpr uint32_t kRollbackResidueVersion = 7;
constexpr uint32_t kRollbackResidueWramWord = 32;  // the CPU state's WRAM pointer, never applied
constexpr uint64_t kRollbackTrailerSize = kRollbackResidueSize + 4;  // the extra length and the residue

// A memory image, little-endian, never exchanged between programs except through the
// execution-state stream. Offsets are those of the table in rollback.cpp.
struct RollbackResidue {
  uint8_t bytes[kRollbackResidueSize];
};

void rtl_rb_residue_capture(RollbackResidue* residue);
// Puts the residue back (the live WRAM pointer stays); the magic and version are not examined.
void rtl_rb_residue_apply(const RollbackResidue* residue);
// Whether the residue's clocks belong to one running machine: the guest CPU's clock, the frame
// starts and the refresh carry lie within a few frames of the machine's master clock, and neither
// the start of the CPU's last step nor the APU's last sync lies further ahead. A residue from
// outside (a save state's timeline) that fails would have the machine run billions of clocks to
// catch one of them up.
bool rtl_rb_residue_clocks_plausible(const RollbackResidue* residue);

// The snapshot's size, 0 on failure (a null buffer, no machine, a buffer too small, or game data
// that could not be written).
uint64_t RtlRollbackSaveToMemory(uint8_t* buffer, uint64_t capacity);
// False, with the machine unchanged, for anything but a complete snapshot of this build. A
// rollback load keeps the state generation, the audio already produced, the audio output's
// render state and the mod audio.
bool RtlRollbackLoadFromMemory(const uint8_t* buffer, uint64_t size);
// A buffer of this size holds any rollback snapshot of this machine.
uint64_t RtlRollbackSnapshotBound();

uint64_t RtlNetplaySnapshotToMemory(uint8_t* buffer, uint64_t capacity);
uint64_t RtlNetplaySnapshotHashedBytes(uint64_t size);
bool RtlSaveSnapshotRingBlanked(const char* path);

bool RtlSaveExecutionState(SaveLoadInfo* stream);
bool RtlLoadExecutionState(SaveLoadInfo* stream);
void RtlApplyExecutionState();
