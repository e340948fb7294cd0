// runtime/save_slots.h
//
// Where the player's progress lives: the save root ("saves" by default), the numbered save-state
// slots and the quick slot (12), and the battery RAM file "save.srm" under the root, with the
// one-time migration of the older "saves/<name>.srm".
//
// Battery RAM is published crash-safely: "save.srm.bak" is first made a copy of the current file,
// then the new content is written to "save.srm.tmp", synced and renamed over "save.srm". There is
// no moment without a complete "save.srm" once one existed; when it is missing at start (a crash
// of an older sequence, or of the very first write), it is recovered from a complete ".tmp" or
// from the ".bak", whichever is newer. Besides at exit, the battery RAM is published during play
// whenever its bytes changed and a few seconds have passed since the last look, so a crash loses
// little.
//
// A battery save is bound to the cartridge that wrote it by its bytes: "save.srm.id" holds that
// cartridge's identity (RtlCartridgeIdentity) and, one line each, the size and CRC-32 of what
// "save.srm" and its ".bak" hold; it is published before the bytes it describes. A file it does
// not describe (copied in by hand, or left by a build whose identity file named all beside it) is
// one that names no cartridge. Another cartridge's save, or one of another size, is never read
// into this one nor written over, but renamed to a name that says whose it is,
// "save-<identity>-<size>-bytes.srm" (with ".bak"; the .bak is moved first, and both under one
// number), said once on standard error and the OSD. A cartridge takes back the newest copy kept
// aside under its own name when it has no save.srm, or when that copy is newer than its save.srm
// (which is then kept under the same name). A save that names no cartridge is taken by the first
// cartridge of its size to start, after its bytes were copied to "save-unnamed-<CRC>.srm", which
// no later write touches (one of another size is kept as "save-<size>-bytes.srm"). When a rename
// fails, nothing more is moved and this session's battery RAM is not written; when the identity
// file cannot be written, the battery RAM goes to its kept name instead of save.srm (and is not
// written when that fails too).
//
// One run at a time owns the battery saves of a folder: it holds a lock on "save.srm.lock" (the
// file stays; the lock ends with the process). A second run in the same folder goes on from the
// newest save of its cartridge and keeps its battery RAM under the kept name, writing nothing over
// save.srm; the next start takes back whichever is newer. A save.srm that changed on disk during
// the session is not written over either: the session's battery RAM goes to its kept name.
#pragma once
#include <cstddef>
#include <cstdint>

// The folder every save lies in unless a content variant moves the root into one of its own.
constexpr char kRtlDefaultSaveRoot[] = "saves";
constexpr int kSaveRootCapacity = 96;   // characters, with the NUL
constexpr int kSlotPathCapacity = 128;  // characters, with the NUL
constexpr int kQuickSlot = 12;
constexpr uint64_t kSramAutosaveIntervalMs = 3000;

// Null or empty restores "saves"; trailing "/" and "\" are removed (the first character stays).
// A root that does not fit (more than 95 characters) is refused with a message and the old root
// kept: a cut path would name another folder.
bool RtlSetSaveRoot(const char* path);
bool RtlSetQuickSaveRoot(const char* path);  // null counts as empty (quick slot under the root)
const char* RtlSaveRoot();
// Creates the root (and "saves" first when the root lies in it) and the quick root.
void RtlEnsureSaveDir();
// Creates the roots and makes sure a file can be made in each (a probe file, removed at once), so
// that a folder that takes no saves (a file of that name, a read-only folder) is said at the
// start of a session, not at its end: one line on standard error and on the OSD per folder,
// naming it and the reason. False when a folder cannot take files.
bool RtlCheckSaveFolders();
// The snprintf result: a value of buffer_size or more means the path did not fit.
int RtlSaveSlotPath(int slot, char* buffer, size_t buffer_size);
// The state the in-game launcher leaves for its restart: "saves/resume.sav", in the default
// folder whatever the variant (the new process reads it before it knows one), which is created.
// The snprintf result, as above.
int RtlResumeStatePath(char* buffer, size_t buffer_size);
int RtlSramFilePath(char* buffer, size_t buffer_size);
// What RtlSaveLoad does with its slot.
enum RtlSlotOperation : int {
  kRtlLoadSlot = 0,
  kRtlSaveSlot = 1,
};
// Saves or loads the slot. Without a machine nothing happens (false).
bool RtlSaveLoad(RtlSlotOperation operation, int slot);
// The console line of a slot save that failed: the slot, the file, the reason (errno, 0 when
// none was given) and what is left on disk.
void RtlReportSlotNotSaved(int slot, const char* path, int error);

// A state that is there but cannot be loaded is never replaced unseen. A refused load says why,
// on standard error and on the OSD ("Slot 0 not loaded: empty"), and marks the slot. Before a
// save replaces a slot's file, RtlSlotSetAsideRefused keeps it when the slot is marked or the
// file is judged one this cartridge does not load (RtlJudgeSnapshotFile): another cartridge's
// state as "<slot file without .sav>-<identity>.sav" (its thumbnail beside it), any other as
// "<path>.bad"; a taken name gets the next number ("-2" to "-99": each file is kept, a later
// build may still read it), one line says which, and nothing is saved when the file could not be
// moved. A missing file is only an empty slot; a pipe or a device there is left alone.
bool RtlLoadSlotFile(int slot, const char* path);
bool RtlSlotSetAsideRefused(int slot, const char* path);
// The console and OSD lines of a refused load; what names the state ("slot 3", "resume state").
void RtlReportStateLoadRefused(const char* what, const char* path, const char* reason);
// After a state from before identities was loaded from path (RtlUncheckedLoadVersion): says on
// the console and the OSD that its cartridge could not be checked, and copies the battery save
// from before the load (when it holds other bytes than the state brought) to
// "save-before-old-state.srm" ("-2" to "-99" when taken), which no later write touches: the
// state's battery RAM may be another cartridge's, and two writes of it would rotate the player's
// own out of save.srm and its .bak. When no copy can be made, the battery RAM of the session is
// not written at all.
void RtlReportUncheckedStateLoad(const char* path, uint32_t version);
void RtlForgetRefusedSlotsForTests();

// With Autosave the start loads slot 0, and a state carries the battery RAM of its moment (it
// belongs with the state's work RAM, where a game may keep copies of its save). When the battery
// save was written after the slot and holds other bytes than the slot's battery RAM (a crash, or
// a state save that failed at exit while save.srm was written), loading the slot would take the
// game back to older battery progress, which the exit would then write over save.srm. Then the
// automatic load is skipped, with one message naming both files and their times, and the game
// goes on from the battery save; the player can still load the slot by hand. After a normal exit
// the two are equal and the slot loads.
bool RtlAutoloadAllowed(int slot);

// Called after a slot's state is published (the save-state menu writes its thumbnail then); null
// removes it. Not called when the save failed, so a thumbnail never describes a state that is
// not on disk.
typedef void (*RtlSlotSavedHook)(int slot, const char* path);
void RtlSetSlotSavedHook(RtlSlotSavedHook hook);

// Battery RAM. RtlReadSram recovers a missing file, migrates the legacy one and reads it; it
// also arms the publishing during play. RtlWriteSram publishes at exit. A machine that loaded no
// cartridge (built without a ROM) reads nothing and never writes the file: its battery RAM is
// no game's.
void RtlReadSram();
bool RtlWriteSram();
bool RtlWriteSramImage(const char* path, const uint8_t* data, size_t length);
void RtlMigrateLegacySram(const char* name);

// Once per real frame: publishes the battery RAM when it changed and the interval has passed.
void RtlSramFrameTick();
// Test seams: the millisecond clock (null restores the host's) and switching the publishing
// during play off again (as before RtlReadSram).
void RtlSramSetClockForTests(uint64_t (*now_ms)());
// Test seam: called before each rename of a battery save (kept aside, given back, recovered) with
// its two names; an errno it answers fails that rename as the error would, 0 lets it happen.
void RtlSramSetRenameHookForTests(int (*hook)(const char* from, const char* to));
void RtlSramDisarmForTests();
