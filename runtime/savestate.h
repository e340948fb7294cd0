// runtime/savestate.h
//
// Save-state files and streams: the 8-byte header ("SLTR", or "SLP1" on a DSP-1 cartridge, then
// the u32 version), the console's sections through the device serializer, MEMSEL, the guest's
// continuation, the machine's timeline, the game's extra state, and the identity envelope when
// the game names its build or its cartridge (this game does: a state of another cartridge is
// refused, naming both). The two streams the
// serializer runs over (a memory buffer and a file), the size walk that checks a state before
// anything live is touched, and the public save and load functions.
//
// A load that answers false leaves the machine exactly as it was: the header, the envelope and
// the sizes of every block are checked first, over the caller's bytes, and only a state that
// passes reaches the live devices. A save to a file goes through the publish helper, so the old
// file stays whole until the new one is complete on disk.
#pragma once
#include <cstdint>
#include <cstdio>

#include "snes/saveload.h"

struct FilePublish;

// Written by this build. Version 11 added MEMSEL after the console's sections, 12 the guest's
// continuation, 13 the machine's timeline (everything a rollback snapshot's residue carries and
// the state the devices keep between frames), the STP stop in the continuation's halt byte and
// the cartridge's identity in the envelope; 6 to 12 still load, MEMSEL then comes back as the
// console's reset leaves it (slow ROM) and the timeline as the machine had it before the load.
// The "PPU0" block's size word counts every byte that follows it, at version 13 the PPU's ports
// and the raster recorder's field too; the version-13 states written before it did say 66,656,
// and load as they always did.
constexpr uint32_t kSnapshotVersion = 13;
// From this version on the game's states are sealed with the cartridge's identity; a bare state
// of an older version is taken on its blocks alone.
constexpr uint32_t kSnapshotFirstIdentityVersion = 13;
constexpr uint32_t kSnapshotOldestVersion = 6;
constexpr uint64_t kSnapshotMaxBytes = 16u << 20;
constexpr uint64_t kSnapshotWramSize = 131072;

struct SnapshotHeader {
  char magic[4];     // "SLTR" or "SLP1"
  uint32_t version;
};
static_assert(sizeof(SnapshotHeader) == 8, "the header is 8 bytes");

// A memory stream: saving into a buffer (or only counting, with a null base), loading from one,
// or checking one (the size walk: moves the position, copies nothing).
struct MemorySaveLoadInfo {
  SaveLoadInfo sli;
  uint8_t* base;
  uint64_t capacity;
  uint64_t position;  // bytes moved so far, including any starting offset
  uint8_t is_save;
  uint8_t failed;
  // A watched transfer: when a transfer of exactly this buffer and length happens, the stream
  // position before it is stored through watch_offset (null = no watch).
  const void* watch_buffer;
  uint64_t watch_length;
  uint64_t* watch_offset;
};

// A file stream. Saving goes through the publish record when one is given, else straight to the
// file.
struct FileSaveLoadInfo {
  SaveLoadInfo sli;
  FILE* file;
  uint8_t is_save;
  uint8_t failed;
  FilePublish* publish;
};

void memory_sli_func(SaveLoadInfo* stream, void* pointer, size_t size);
bool memory_sli_peek(SaveLoadInfo* stream, size_t offset, void* destination, size_t size);
void snapshot_check_func(SaveLoadInfo* stream, void* pointer, size_t size);
void file_sli_func(SaveLoadInfo* stream, void* pointer, size_t size);

// The size of a save state (envelope included), 0 on failure. With a null buffer nothing is
// written and the size a save needs is answered.
uint64_t RtlSaveSnapshotToMemory(uint8_t* buffer, uint64_t capacity);
// The same at an older layout version (6 to 12, bare, as the builds of that version wrote it), or
// the current one; 0 for any other version. For the tests of older states and for tools that
// hand states to an older build; the machine is left as it was.
uint64_t RtlSaveSnapshotToMemoryAtVersion(uint8_t* buffer, uint64_t capacity, uint32_t version);
// Publishes a save state at path ("%s.tmp", synced, renamed over); the old file is kept on any
// failure.
bool RtlSaveSnapshot(const char* path);
bool RtlLoadSnapshotFromMemory(const uint8_t* buffer, uint64_t size);
bool RtlLoadSnapshot(const char* path);
// Why the last RtlLoadSnapshot or RtlLoadSnapshotFromMemory answered false, in words for the
// player: a short phrase, then details in brackets ("missing", "empty", "truncated or damaged
// (...)", "unknown version (...)", "made on another cartridge (...)"); empty after a load that
// succeeded. A state with bytes after its blocks is refused too (unless the game reads an extra
// state of its own there).
const char* RtlStateLoadError();
// The version of the state the last successful load took when it was a bare one from before
// identities in a game whose states are sealed with the cartridge's identity: its blocks fit this
// board, but nothing in it says which cartridge made it. 0 after a load that could check it, and
// after a refused one. A load of such a file (RtlLoadSnapshot) also says so and keeps the battery
// save from before it (RtlReportUncheckedStateLoad).
uint32_t RtlUncheckedLoadVersion();
// Where the cartridge's battery RAM lies inside a save state held in memory, as the state would
// load into this machine: its offset in buffer and its length. Checked like a load (nothing live
// changes); false when the state would be refused (RtlStateLoadError says why) or the machine has
// no battery RAM.
bool RtlSnapshotBatteryRam(const uint8_t* buffer, uint64_t size, uint64_t* offset, uint64_t* length);

// What a save state is to the running cartridge, judged as a load judges it, with nothing live
// changed and the words of the last refusal (RtlStateLoadError) left as they were.
enum RtlStateVerdict : int {
  kStateLoads,                // it would load (a bare state from before identities that fits, too)
  kStateNone,                 // no file, or an empty one: an empty slot
  kStateUnjudged,             // nothing can tell now (no machine, the game allows no states, a pipe)
  kStateOtherCartridge,       // sealed by another cartridge, or made for a board with(out) DSP-1
  kStateOtherBoardOrDamaged,  // a bare state from before identities whose blocks do not fit
  kStateOtherBuild,           // a version, an envelope or a header this build does not take
  kStateDamaged,              // no whole state: truncated, its CRC-32 wrong, no state at all
  kStateUnreadable,           // there, but it could not be read
};
// owner (may be null) receives the identity that sealed another cartridge's state, else "".
RtlStateVerdict RtlJudgeSnapshot(const uint8_t* buffer, uint64_t size, char* owner, size_t owner_size);
RtlStateVerdict RtlJudgeSnapshotFile(const char* path, char* owner, size_t owner_size);
// The verdict in words for a console line ("a state of another cartridge", "damaged"); "" for
// kStateLoads, kStateNone and kStateUnjudged.
const char* RtlStateVerdictText(RtlStateVerdict verdict);

// A save state's size without the game's extra state and without envelope (0 on failure), with
// the version it is written at and the offset of the WRAM block inside it (all ones when it was
// not seen). Either pointer may be null.
uint64_t RtlSnapshotGuestSize(uint32_t* version);
uint64_t RtlSnapshotGuestLayout(uint32_t* version, uint64_t* wram_offset);

// True while a load runs on behalf of rollback (run-ahead); such a load keeps the audio render
// state, the mod audio and the state generation.
bool RtlIsRollbackLoad();
// For the fuzzer: a load that fails after its size walk passed aborts instead of returning false.
void RtlSetStrictStateLoads(bool on);
void rtl_set_rollback_load(bool on);

// For devices and hooks that hold one of this module's streams.
void RtlStateStreamFail(SaveLoadInfo* stream);
int64_t RtlStateBytesRemaining(SaveLoadInfo* stream);
