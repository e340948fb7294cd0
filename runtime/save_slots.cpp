// runtime/save_slots.cpp
//
// Save roots, slot paths and battery RAM files.
//
// The battery RAM sequence keeps a complete "save.srm" on disk at every instant: the ".bak" is a
// copy written beside it (itself published through ".bak.tmp"), and the new content replaces
// "save.srm" by one rename of a synced ".tmp". The possible states after a crash are therefore
// the old file with a stale or partial ".tmp" or ".bak.tmp", or the new file; a missing
// "save.srm" can only come from the first write ever or from the older sequence that moved the
// file to ".bak" before the rename, and is recovered at start. The identity file that binds the
// save to its cartridge ("save.srm.id") is written before the first bytes of that cartridge go
// where another's were (which are kept aside first), so a crash between the two leaves a name
// without its save, never one cartridge's bytes under another's name.
//
// Paths are built into fixed buffers; a path that does not fit is an error with a message, never
// a shorter path, since a cut name points at another file or folder.
#include "runtime/rtl_machine.h"
#include "runtime/save_slots.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "engine/common_cpu_infra.h"
#include "engine/vexlin_hw.h"
#include "host/crc32.h"
#include "host/file_publish.h"
#include "host/util.h"
#include "runtime/common_rtl.h"
#include "runtime/diagnostics/host_report.h"
#include "runtime/savestate.h"
#include "runtime/snes_osd.h"
#include "snes/cart.h"
#include "snes/snes.h"

// The root starts as the default folder, copied from its one name when the program is built.
struct SaveRootText {
  char text[kSaveRootCapacity];
};
static constexpr SaveRootText default_root_text() {
  SaveRootText root{};
  for (size_t i = 0; i < sizeof(kRtlDefaultSaveRoot); i++) root.text[i] = kRtlDefaultSaveRoot[i];
  return root;
}
static SaveRootText s_save_root_text = default_root_text();
static char* const s_save_root = s_save_root_text.text;
static char s_quick_save_root[kSaveRootCapacity] = "";
static RtlSlotSavedHook s_slot_saved_hook = nullptr;

// ---------------------------------------------------------------------------------------------
// Roots and slot paths

// Copies path into root without its trailing separators (the first character always stays).
static bool set_root(char* root, const char* path, const char* which) {
  const size_t length = strlen(path);
  if (length >= static_cast<size_t>(kSaveRootCapacity)) {
    fprintf(stderr, "[saves] %s is too long (%zu characters, at most %d): %s\n", which, length,
            kSaveRootCapacity - 1, path);
    return false;
  }
  memcpy(root, path, length + 1);
  for (size_t n = length; n > 1 && (root[n - 1] == '/' || root[n - 1] == '\\'); --n) root[n - 1] = 0;
  return true;
}

bool RtlSetSaveRoot(const char* path) {
  if (!path || !path[0]) path = kRtlDefaultSaveRoot;
  return set_root(s_save_root, path, "save root");
}

bool RtlSetQuickSaveRoot(const char* path) {
  return set_root(s_quick_save_root, path ? path : "", "quick save root");
}

const char* RtlSaveRoot() { return s_save_root; }

static void make_folder(const char* path) {
  if (!path[0]) return;
  const size_t n = strlen(kRtlDefaultSaveRoot);
  if (strncmp(path, kRtlDefaultSaveRoot, n) == 0 && (path[n] == '/' || path[n] == '\\')) mkdir(kRtlDefaultSaveRoot, 0777);
  mkdir(path, 0777);  // an existing folder is fine
}

void RtlEnsureSaveDir() {
  make_folder(s_save_root);
  if (s_quick_save_root[0] && strcmp(s_quick_save_root, s_save_root) != 0)
    make_folder(s_quick_save_root);
}

// The folder exists and a file can be made in it (a probe, removed at once); else the reason.
static bool folder_takes_files(const char* folder, char* why, size_t size) {
  struct stat st;
  if (stat(folder, &st) != 0) {
    snprintf(why, size, "%s", strerror(errno));
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    snprintf(why, size, "it is a file, not a folder");
    return false;
  }
  char probe[kSaveRootCapacity + 48];
  snprintf(probe, sizeof(probe), "%s/.write-check-%ld.tmp", folder, static_cast<long>(getpid()));
  const int fd = open(probe, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    snprintf(why, size, "%s", strerror(errno));
    return false;
  }
  close(fd);
  unlink(probe);
  return true;
}

static bool check_folder(const char* folder) {
  char why[128];
  if (folder_takes_files(folder, why, sizeof(why))) return true;
  fprintf(stderr, "[saves] nothing can be saved in %s/ (%s): neither the battery RAM nor save states of this session "
                  "will be kept\n",
          folder, why);
  char line[kSaveRootCapacity + 160];  // the OSD shows what fits its line
  snprintf(line, sizeof(line), "Cannot save in %s/: %s", folder, why);
  snes_osd_push(line, 8000);
  return false;
}

bool RtlCheckSaveFolders() {
  RtlEnsureSaveDir();
  bool ok = check_folder(s_save_root);
  if (s_quick_save_root[0] && strcmp(s_quick_save_root, s_save_root) != 0) ok &= check_folder(s_quick_save_root);
  return ok;
}

int RtlSaveSlotPath(int slot, char* buffer, size_t buffer_size) {
  const RtlGameInfo* info = g_rtl_game_info;
  const char* prefix = info && info->save_prefix ? info->save_prefix : nullptr;
  const char* name = info && info->name ? info->name : nullptr;
  if (slot == kQuickSlot) {
    const char* root = s_quick_save_root[0] ? s_quick_save_root : s_save_root;
    if (prefix) return snprintf(buffer, buffer_size, "%s/%squick.sav", root, prefix);
    if (name) return snprintf(buffer, buffer_size, "%s/%s_quick.sav", root, name);
    return snprintf(buffer, buffer_size, "%s/quick.sav", root);
  }
  if (prefix) return snprintf(buffer, buffer_size, "%s/%s%d.sav", s_save_root, prefix, slot);
  if (name) return snprintf(buffer, buffer_size, "%s/%s_save%d.sav", s_save_root, name, slot);
  return snprintf(buffer, buffer_size, "%s/save%d.sav", s_save_root, slot);
}

int RtlResumeStatePath(char* buffer, size_t buffer_size) {
  mkdir(kRtlDefaultSaveRoot, 0777);  // an existing folder is fine
  return snprintf(buffer, buffer_size, "%s/resume.sav", kRtlDefaultSaveRoot);
}

int RtlSramFilePath(char* buffer, size_t buffer_size) {
  return snprintf(buffer, buffer_size, "%s/save.srm", s_save_root);
}

static bool fits(int written, size_t capacity) {
  return written >= 0 && static_cast<size_t>(written) < capacity;
}

void RtlSetSlotSavedHook(RtlSlotSavedHook hook) { s_slot_saved_hook = hook; }

static bool file_exists(const char* path) {
  struct stat st;
  return stat(path, &st) == 0;
}

static bool file_status(const char* path, struct stat* st) {
  return stat(path, st) == 0 && S_ISREG(st->st_mode);
}

// a's content is newer than b's (modification times, to the nanosecond).
static bool written_after(const struct stat& a, const struct stat& b) {
  if (a.st_mtim.tv_sec != b.st_mtim.tv_sec) return a.st_mtim.tv_sec > b.st_mtim.tv_sec;
  return a.st_mtim.tv_nsec > b.st_mtim.tv_nsec;
}

static bool is_regular_file(const char* path) {
  struct stat st;
  return file_status(path, &st);
}

// The sibling name, or false with a message when it cannot be built.
static bool sibling(const char* path, const char* suffix, char* out, size_t capacity) {
  if (fits(snprintf(out, capacity, "%s%s", path, suffix), capacity)) return true;
  fprintf(stderr, "[saves] the name %s%s does not fit %zu characters\n", path, suffix, capacity - 1);
  return false;
}

// "; <path> keeps its earlier content" when there is one: what a failed write leaves.
static const char* keeps_earlier(const char* path, char* out, size_t size) {
  if (is_regular_file(path))
    snprintf(out, size, "; %s keeps its earlier content", path);
  else
    out[0] = 0;
  return out;
}

// "<base><ext>" for the first attempt, "<base>-<n><ext>" (n from 2 to 99) for the later ones:
// the names a file is kept under without replacing one kept before.
constexpr int kKeptNameAttempts = 99;

static bool numbered_name(const char* base, int attempt, const char* ext, char* out, size_t capacity) {
  const int written = attempt == 0 ? snprintf(out, capacity, "%s%s", base, ext)
                                   : snprintf(out, capacity, "%s-%d%s", base, attempt + 1, ext);
  return fits(written, capacity);
}

// Renames without replacing what is at `to`: false with EEXIST when something is there.
static int (*s_rename_hook)(const char*, const char*) = nullptr;

void RtlSramSetRenameHookForTests(int (*hook)(const char* from, const char* to)) { s_rename_hook = hook; }

// The test seam's say before a rename of a battery save: 0 lets it happen.
static bool rename_allowed(const char* from, const char* to) {
  const int error = s_rename_hook ? s_rename_hook(from, to) : 0;
  errno = error;
  return error == 0;
}

static bool rename_keeping(const char* from, const char* to) {
  if (!rename_allowed(from, to)) return false;
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the flag: the check and the rename are two steps, which is enough in a
  // folder that only this program writes.
  if (file_exists(to)) {
    errno = EEXIST;
    return false;
  }
  return rename(from, to) == 0;
}

// Renames `from` to the first free one of its numbered names (the last one tried is in `kept`).
// False with errno when none could be taken.
static bool rename_to_free_name(const char* from, const char* base, const char* ext, char* kept, size_t capacity) {
  int error = EEXIST;
  for (int attempt = 0; attempt < kKeptNameAttempts && error == EEXIST; attempt++) {
    if (!numbered_name(base, attempt, ext, kept, capacity)) {
      error = ENAMETOOLONG;
      break;
    }
    if (rename_keeping(from, kept)) return true;
    error = errno;
  }
  errno = error;
  return false;
}

static const char* file_name_of(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash ? slash + 1 : path;
}

// ---------------------------------------------------------------------------------------------
// Refused loads

// Slots 0 to 63 whose file this session refused to load.
static uint64_t s_refused_slots = 0;

static uint64_t slot_bit(int slot) { return slot >= 0 && slot < 64 ? uint64_t{1} << slot : 0; }

void RtlReportStateLoadRefused(const char* what, const char* path, const char* reason) {
  const char* why = reason && reason[0] ? reason : "refused";
  fprintf(stderr, "[saves] %s not loaded: %s: %s\n", what, path ? path : "(no file)", why);
  // The OSD has one short line: the reason without its details in brackets.
  const char* details = strstr(why, " (");
  const int shown = details ? static_cast<int>(details - why) : static_cast<int>(strlen(why));
  char line[64];
  snprintf(line, sizeof(line), "%c%s not loaded: %.*s", toupper(static_cast<unsigned char>(what[0])), what + 1,
           shown, why);
  snes_osd_push(line, 4000);
}

bool RtlLoadSlotFile(int slot, const char* path) {
  if (RtlLoadSnapshot(path)) {
    s_refused_slots &= ~slot_bit(slot);
    return true;
  }
  char what[32];
  snprintf(what, sizeof(what), slot == kQuickSlot ? "quick slot" : "slot %d", slot);
  if (!file_exists(path)) {
    fprintf(stderr, "[saves] %s is empty: %s does not exist\n", what, path);
    return false;
  }
  s_refused_slots |= slot_bit(slot);
  RtlReportStateLoadRefused(what, path, RtlStateLoadError());
  return false;
}

// A cartridge identity in the characters that are safe in a file name on every system: letters,
// digits, "-" and "." as they are, any other as "_"; cut to what safe holds.
static void file_safe_identity(const char* identity, char (&safe)[kRtlCartridgeIdentitySize]) {
  size_t n = 0;
  for (; identity[n] && n + 1 < sizeof(safe); n++) {
    const unsigned char c = static_cast<unsigned char>(identity[n]);
    safe[n] = isalnum(c) || c == '-' || c == '.' ? static_cast<char>(c) : '_';
  }
  safe[n] = 0;
}

// The name another cartridge's state in a slot is kept under, without its extension: the slot's
// file name without ".sav", a "-" and the sealing identity in the characters of a kept battery
// save ("save0-OTHER_GAME_1A2B3C4D").
static bool kept_state_base(const char* path, const char* owner, char* out, size_t capacity) {
  const size_t length = strlen(path);
  const size_t stem = length > 4 && strcmp(path + length - 4, ".sav") == 0 ? length - 4 : length;
  char safe[kRtlCartridgeIdentitySize];
  file_safe_identity(owner, safe);
  return fits(snprintf(out, capacity, "%.*s-%s", static_cast<int>(stem), path, safe), capacity);
}

bool RtlSlotSetAsideRefused(int slot, const char* path) {
  const bool refused = (s_refused_slots & slot_bit(slot)) != 0;
  char owner[kRtlCartridgeIdentitySize];
  const RtlStateVerdict verdict = RtlJudgeSnapshotFile(path, owner, sizeof(owner));
  const bool not_ours = verdict != kStateLoads && verdict != kStateNone && verdict != kStateUnjudged;
  if (!file_exists(path) || (!refused && !not_ours)) {
    s_refused_slots &= ~slot_bit(slot);
    return true;
  }
  char what[32];
  snprintf(what, sizeof(what), slot == kQuickSlot ? "the quick slot" : "slot %d", slot);
  // Each file is kept: a name taken by an earlier one gets the next number. Another cartridge's
  // state goes under a name that says whose it is, the others (damaged, refused) as ".bad".
  char kept[kSlotPathCapacity + kRtlCartridgeIdentitySize + 16], base[kSlotPathCapacity + kRtlCartridgeIdentitySize];
  const bool by_owner = verdict == kStateOtherCartridge && owner[0] && kept_state_base(path, owner, base, sizeof(base));
  const bool moved = by_owner ? rename_to_free_name(path, base, ".sav", kept, sizeof(kept))
                              : rename_to_free_name(path, path, ".bad", kept, sizeof(kept));
  if (!moved) {
    fprintf(stderr, "[saves] %s could not be moved aside to %s (%s); %s is not saved over it\n", path, kept,
            strerror(errno), what);
    return false;
  }
  // Its thumbnail shows that state: it goes with it.
  char thumb[kSlotPathCapacity + 8], kept_thumb[sizeof(kept) + 8];
  if (fits(snprintf(thumb, sizeof(thumb), "%s.thumb", path), sizeof(thumb)) &&
      fits(snprintf(kept_thumb, sizeof(kept_thumb), "%s.thumb", kept), sizeof(kept_thumb)) && is_regular_file(thumb))
    rename_keeping(thumb, kept_thumb);
  if (verdict == kStateOtherCartridge && owner[0]) {
    char theirs[96];
    RtlDescribeCartridge(owner, theirs, sizeof(theirs));
    fprintf(stderr, "[saves] %s holds a state of another cartridge, %s: it is kept as %s before %s is saved\n", path,
            theirs, kept, what);
  } else if (refused) {
    fprintf(stderr, "[saves] the state in %s that could not be loaded is kept as %s\n", what, kept);
  } else {
    fprintf(stderr, "[saves] %s is %s: it is kept as %s before %s is saved\n", path, RtlStateVerdictText(verdict), kept,
            what);
  }
  s_refused_slots &= ~slot_bit(slot);
  return true;
}

void RtlForgetRefusedSlotsForTests() { s_refused_slots = 0; }

// ---------------------------------------------------------------------------------------------
// The automatic load at start

static void local_time_text(const struct stat& st, char* out, size_t size) {
  struct tm when;
  const time_t seconds = st.st_mtim.tv_sec;
  if (!localtime_r(&seconds, &when) || !strftime(out, size, "%Y-%m-%d %H:%M:%S", &when))
    snprintf(out, size, "%lld", static_cast<long long>(seconds));
}

// The battery RAM the state in path carries equals the bytes of the battery-RAM file srm; true
// also when that cannot be told (the state would be refused, or either file cannot be read): the
// load then goes ahead and says why it fails.
static bool state_battery_matches(const char* path, const char* srm) {
  uint8_t* state = nullptr;
  uint8_t* battery = nullptr;
  size_t state_size = 0, battery_size = 0;
  bool same = true;
  if (ReadFileIfPresent(path, &state, &state_size, kSnapshotMaxBytes) == kFileRead &&
      ReadFileIfPresent(srm, &battery, &battery_size, kSnapshotMaxBytes) == kFileRead) {
    uint64_t offset = 0, length = 0;
    if (RtlSnapshotBatteryRam(state, state_size, &offset, &length))
      same = length == battery_size && memcmp(state + offset, battery, battery_size) == 0;
  }
  free(state);
  free(battery);
  return same;
}

bool RtlAutoloadAllowed(int slot) {
  char path[kSlotPathCapacity], srm[kSlotPathCapacity];
  if (!fits(RtlSaveSlotPath(slot, path, sizeof(path)), sizeof(path)) ||
      !fits(RtlSramFilePath(srm, sizeof(srm)), sizeof(srm)))
    return true;
  struct stat state_st, srm_st;
  if (!file_status(path, &state_st) || !file_status(srm, &srm_st) || !written_after(srm_st, state_st)) return true;
  if (state_battery_matches(path, srm)) return true;
  char state_time[32], srm_time[32];
  local_time_text(state_st, state_time, sizeof(state_time));
  local_time_text(srm_st, srm_time, sizeof(srm_time));
  fprintf(stderr,
          "[saves] slot %d is not loaded at start: %s (%s) was written after %s (%s) and holds other battery RAM "
          "than the state; the game goes on from the battery save (the slot can still be loaded by hand)\n",
          slot, srm, srm_time, path, state_time);
  char line[64];
  snprintf(line, sizeof(line), "Slot %d not loaded: the battery save is newer", slot);
  snes_osd_push(line, 4000);
  return false;
}

void RtlReportSlotNotSaved(int slot, const char* path, int error) {
  char what[32], kept[kSlotPathCapacity + 40];
  snprintf(what, sizeof(what), slot == kQuickSlot ? "the quick slot" : "slot %d", slot);
  fprintf(stderr, "[saves] %s is not saved: %s could not be written (%s)%s\n", what, path,
          error ? strerror(error) : "the state could not be made", keeps_earlier(path, kept, sizeof(kept)));
}

bool RtlSaveLoad(RtlSlotOperation operation, int slot) {
  if (!g_snes) {
    fprintf(stderr, "[saves] no machine: cannot %s slot %d\n", operation == kRtlSaveSlot ? "save" : "load",
            slot);
    return false;
  }
  RtlEnsureSaveDir();
  char path[kSlotPathCapacity];
  if (!fits(RtlSaveSlotPath(slot, path, sizeof(path)), sizeof(path))) {
    fprintf(stderr, "[saves] the path of slot %d does not fit %d characters; nothing %s\n", slot,
            kSlotPathCapacity - 1, operation == kRtlSaveSlot ? "saved" : "loaded");
    return false;
  }
  if (operation == kRtlSaveSlot) {
    printf("*** %s slot %d: %s\n", "Saving", slot, path);
    host_report_breadcrumb("savestate %s: %s", "save", path);
    if (!RtlSlotSetAsideRefused(slot, path)) return false;
    errno = 0;
    if (!RtlSaveSnapshot(path)) {
      RtlReportSlotNotSaved(slot, path, errno);
      return false;
    }
    if (s_slot_saved_hook) s_slot_saved_hook(slot, path);
    return true;
  }
  printf("*** %s slot %d: %s\n", "Loading", slot, path);
  host_report_breadcrumb("savestate %s: %s", "load", path);
  return RtlLoadSlotFile(slot, path);
}

// ---------------------------------------------------------------------------------------------
// Battery RAM files

// The publishing sequence: the .bak becomes a copy of the current file, then the new content
// replaces the file by a synced rename. Any failure leaves the current file as it was, and says
// why and that this battery RAM was not written.
static bool publish_sram(const char* path, const uint8_t* data, size_t length) {
  char bak[kSlotPathCapacity + 8], tmp[kSlotPathCapacity + 8], kept[kSlotPathCapacity + 40];
  if (!sibling(path, ".bak", bak, sizeof(bak)) || !sibling(path, ".tmp", tmp, sizeof(tmp)))
    return false;
  if (is_regular_file(path)) {
    uint8_t* old = nullptr;
    size_t old_length = 0;
    errno = 0;
    const FileReadResult read = ReadFileIfPresent(path, &old, &old_length);
    const bool copied = read == kFileRead && FilePublishWhole(bak, old, old_length);
    const int error = errno;
    free(old);
    if (!copied) {
      fprintf(stderr, "Unable to rotate %s to %s (%s): the battery RAM is not saved%s\n", path, bak,
              read != kFileRead ? "it cannot be read" : strerror(error), keeps_earlier(path, kept, sizeof(kept)));
      return false;
    }
  }
  if (!FilePublishWhole(path, data, length)) {
    const int error = errno;
    fprintf(stderr, "Unable to write %s (%s): the battery RAM is not saved%s\n", tmp, strerror(error),
            keeps_earlier(path, kept, sizeof(kept)));
    return false;
  }
  return true;
}

bool RtlWriteSramImage(const char* path, const uint8_t* data, size_t length) {
  if (!path || !path[0] || (!data && length)) return false;
  return publish_sram(path, data, length);
}

// ---- Whose battery save ----
//
// All the games started from one folder share its saves/, so another game, another revision or a
// test ROM meets this game's save.srm, often with a battery RAM of the same size. Each battery
// save is bound to the cartridge that wrote it by "save.srm.id" beside it: its first line is that
// cartridge's identity as its save states name it (the header title and the digest of the header
// and the image's size), and each further line the size and CRC-32 of a content of that
// cartridge's that may lie at save.srm or its .bak ("8192 1A2B3C4D": the one being written and the
// two already there, so that every crash point leaves both files described). A file is that
// cartridge's only when its bytes are described; one whose bytes are not (copied in by the
// player, or written while the identity file was lost or damaged) names no cartridge. The builds
// before the description wrote the identity alone: such a file names whatever lies beside it, as
// those builds meant, until the next write describes the bytes.
//
// A save is read only by its own cartridge and at its own battery RAM size. Another cartridge's
// save (or this one's at another size, under another mod setting) is never read nor written
// over: it is renamed to a name that says whose it is, "save-<identity>-<size>-bytes.srm" (".bak"
// likewise, the .bak first, so that a stop between the two renames never leaves an older .bak
// where the newer save was), and given back only to that cartridge: when it starts without a
// save.srm of its own, or when the copy kept aside is newer than its save.srm (two runs at once);
// the newest is given back and the older ones named. A save that names no cartridge is taken by
// the first cartridge of its size to start, as the builds before did, but only once its bytes are
// kept as "save-unnamed-<crc>.srm", which nothing renames, rotates or removes: whichever cartridge
// takes it, no save is lost. One of another size is kept as "save-<size>-bytes.srm", the name the
// builds before used, and taken (after the same copy) by the first cartridge of that size to start
// without a save.
//
// One run at a time writes save.srm: the first start holds a lock on "save.srm.lock" in the
// folder until it ends. A start that finds it held (another run of the program in the same
// folder, of this cartridge or another) is told, goes on from the newest save of its cartridge,
// and writes its battery RAM only under its cartridge's kept name. And a run that finds save.srm
// changed under it since it read or wrote it (this cartridge's bytes, written by something else)
// does the same rather than write over it.

constexpr size_t kKeptNameCapacity = kSlotPathCapacity + 64;
constexpr int kBindingContents = 3;        // the content being written, save.srm's and its .bak's
constexpr size_t kBindingMaxBytes = 256;   // an identity and three contents take under 100
constexpr uint64_t kSaveFileMaxBytes = kSnapshotMaxBytes;  // far more than any battery RAM

// Bytes as the identity file describes them.
struct SaveContent {
  long long size = -1;
  uint32_t crc = 0;
  bool operator==(const SaveContent& other) const { return size == other.size && crc == other.crc; }
};

static SaveContent content_of(const uint8_t* bytes, size_t length) {
  return {static_cast<long long>(length), crc32_compute(bytes, length)};
}

// What "save.srm.id" says.
struct SaveBinding {
  enum Kind {
    kAbsent,     // no identity file
    kDamaged,    // one that names no cartridge (why says how)
    kNamesAll,   // an identity alone, as the builds before the description wrote it
    kDescribes,  // an identity and the contents of its that it describes
  } kind = kAbsent;
  const char* why = "";
  char identity[kRtlCartridgeIdentitySize] = {};
  int contents = 0;
  SaveContent content[kBindingContents];

  bool names_a_cartridge() const { return kind == kNamesAll || kind == kDescribes; }
  bool describes(const SaveContent& c) const {
    for (int i = 0; i < contents; i++)
      if (content[i] == c) return true;
    return false;
  }
};

// One of save.srm and its .bak as found.
struct SaveFile {
  bool present = false;   // a regular file is there
  bool readable = false;  // and it was read whole: content is its
  long long size = 0;
  struct timespec mtime = {};
  SaveContent content;
};

static bool identity_is_this(const char* identity) {
  const char* self = RtlCartridgeIdentity();
  return identity && self && strcmp(identity, self) == 0;
}

// An identity as the player reads it; a cartridge without one (its ROM has no header) is said so.
static void describe_identity(const char* identity, char* out, size_t size) {
  if (identity) {
    RtlDescribeCartridge(identity, out, size);
  } else {
    snprintf(out, size, "a cartridge without a header");
  }
}

// An identity file that is there but names no cartridge is said once per session.
static bool s_unnamed_owner_said = false;

static bool parse_identity_line(const char* line, size_t n, SaveBinding* b) {
  if (n == 0 || n >= sizeof(b->identity)) return false;
  for (size_t i = 0; i < n; i++)
    if (line[i] < 0x20 || line[i] >= 0x7F) return false;
  memcpy(b->identity, line, n);
  b->identity[n] = 0;
  return true;
}

// "<size> <8 hex digits>", nothing else.
static bool parse_content_line(const char* line, size_t n, SaveContent* c) {
  char text[40];
  if (n == 0 || n >= sizeof(text)) return false;
  memcpy(text, line, n);
  text[n] = 0;
  long long size = 0;
  unsigned crc = 0;
  int used = 0;
  if (sscanf(text, "%lld %8x%n", &size, &crc, &used) != 2 || used != static_cast<int>(n) || size < 0) return false;
  const char* space = strchr(text, ' ');
  if (!space || strlen(space + 1) != 8 || !isdigit(static_cast<unsigned char>(text[0]))) return false;
  c->size = size;
  c->crc = crc;
  return true;
}

static SaveBinding read_binding(const char* srm) {
  SaveBinding b;
  char path[kSlotPathCapacity + 8];
  if (!sibling(srm, ".id", path, sizeof(path))) {
    b.kind = SaveBinding::kDamaged;
    b.why = "its name does not fit";
    return b;
  }
  uint8_t* text = nullptr;
  size_t length = 0;
  const FileReadResult read = ReadFileIfPresent(path, &text, &length, kBindingMaxBytes);
  if (read == kFileMissing || (read != kFileRead && !file_exists(path))) {
    free(text);
    return b;
  }
  b.kind = SaveBinding::kDamaged;
  if (read == kFileTooLarge) {
    b.why = "it is longer than an identity file";
  } else if (read != kFileRead) {
    b.why = "it cannot be read";
  } else if (length == 0) {
    b.why = "it is empty";
  } else {
    b.why = "its text is no cartridge's identity";
    const char* at = reinterpret_cast<const char*>(text);
    const char* end = at + length;
    int line = 0;
    bool valid = true;
    while (valid && at < end) {
      const char* newline = static_cast<const char*>(memchr(at, '\n', static_cast<size_t>(end - at)));
      const char* stop = newline ? newline : end;
      size_t n = static_cast<size_t>(stop - at);
      if (n > 0 && at[n - 1] == '\r') n--;
      if (line == 0) {
        valid = parse_identity_line(at, n, &b);
      } else if (line - 1 < kBindingContents) {
        valid = parse_content_line(at, n, &b.content[line - 1]);
        if (valid) b.contents = line;
      } else {
        valid = false;
      }
      line++;
      at = newline ? newline + 1 : end;
    }
    if (valid && line > 0) b.kind = b.contents > 0 ? SaveBinding::kDescribes : SaveBinding::kNamesAll;
  }
  free(text);
  if (b.kind == SaveBinding::kDamaged && !s_unnamed_owner_said) {
    s_unnamed_owner_said = true;
    fprintf(stderr, "[saves] %s names no cartridge (%s): the battery saves beside it are taken as saves that name "
                    "none\n", path, b.why);
  }
  return b;
}

static SaveFile look_at(const char* path) {
  SaveFile f;
  struct stat st;
  if (!file_status(path, &st)) return f;
  f.present = true;
  f.size = static_cast<long long>(st.st_size);
  f.mtime = st.st_mtim;
  uint8_t* bytes = nullptr;
  size_t length = 0;
  if (ReadFileIfPresent(path, &bytes, &length, kSaveFileMaxBytes) == kFileRead) {
    f.readable = true;
    f.size = static_cast<long long>(length);
    f.content = content_of(bytes, length);
  }
  free(bytes);
  return f;
}

// The cartridge a file belongs to, or null when it names none.
static const char* owner_of(const SaveBinding& b, const SaveFile& f) {
  if (!f.present || !b.names_a_cartridge()) return nullptr;
  if (b.kind == SaveBinding::kNamesAll) return b.identity;
  return f.readable && b.describes(f.content) ? b.identity : nullptr;
}

// save.srm, its .bak and what the identity file says of both.
struct SavePair {
  char path[2][kSlotPathCapacity + 8];  // save.srm, its .bak
  char id[kSlotPathCapacity + 8];
  SaveBinding binding;
  SaveFile file[2];
  const char* owner[2] = {nullptr, nullptr};
};

static bool look_at_pair(const char* srm, SavePair* p) {
  if (!sibling(srm, "", p->path[0], sizeof(p->path[0])) || !sibling(srm, ".bak", p->path[1], sizeof(p->path[1])) ||
      !sibling(srm, ".id", p->id, sizeof(p->id)))
    return false;
  p->binding = read_binding(srm);
  for (int i = 0; i < 2; i++) {
    p->file[i] = look_at(p->path[i]);
    p->owner[i] = owner_of(p->binding, p->file[i]);
  }
  return true;
}

// The name `identity`'s save of `size` bytes is kept under, without its extension (".srm",
// ".srm.bak"): the identity in file-safe characters (file_safe_identity). Without an identity,
// the name the builds before the binding used.
static bool kept_base_name(const char* identity, long long size, char* out, size_t capacity) {
  if (!identity) return fits(snprintf(out, capacity, "%s/save-%lld-bytes", s_save_root, size), capacity);
  char safe[kRtlCartridgeIdentitySize];
  file_safe_identity(identity, safe);
  return fits(snprintf(out, capacity, "%s/save-%s-%lld-bytes", s_save_root, safe, size), capacity);
}

// The first attempt number at which base + ext (and base + ext2, when given) are both free.
static int free_attempt(const char* base, const char* ext, const char* ext2) {
  for (int attempt = 0; attempt < kKeptNameAttempts; attempt++) {
    char a[kKeptNameCapacity + 16], b[kKeptNameCapacity + 16];
    if (!numbered_name(base, attempt, ext, a, sizeof(a))) return -1;
    if (file_exists(a)) continue;
    if (ext2 && (!numbered_name(base, attempt, ext2, b, sizeof(b)) || file_exists(b))) continue;
    return attempt;
  }
  return -1;
}

// Renames `from` to base + ext at `attempt` when that name is free, else to the first free one.
static bool rename_to_kept(const char* from, const char* base, int attempt, const char* ext, char* kept,
                           size_t capacity) {
  if (attempt >= 0 && numbered_name(base, attempt, ext, kept, capacity) && rename_keeping(from, kept)) return true;
  return rename_to_free_name(from, base, ext, kept, capacity);
}

// ---- Keeping the bytes of a save that names no cartridge ----

// Copies the bytes of `path` to "save-unnamed-<CRC-32>.srm" ("-2" to "-99" when that name holds
// other bytes); a copy of the same bytes there already is enough. The name in `kept`.
static bool keep_unnamed_copy(const char* path, char* kept, size_t capacity, bool* already) {
  *already = false;
  uint8_t* bytes = nullptr;
  size_t length = 0;
  if (ReadFileIfPresent(path, &bytes, &length, kSaveFileMaxBytes) != kFileRead) {
    snprintf(kept, capacity, "(it cannot be read)");
    free(bytes);
    errno = EIO;
    return false;
  }
  char base[kKeptNameCapacity];
  bool ok = false;
  if (fits(snprintf(base, sizeof(base), "%s/save-unnamed-%08X", s_save_root, crc32_compute(bytes, length)),
           sizeof(base))) {
    errno = EEXIST;
    for (int attempt = 0; attempt < kKeptNameAttempts && !ok; attempt++) {
      if (!numbered_name(base, attempt, ".srm", kept, capacity)) break;
      uint8_t* there = nullptr;
      size_t there_length = 0;
      const FileReadResult read = ReadFileIfPresent(kept, &there, &there_length, kSaveFileMaxBytes);
      if (read == kFileRead && there_length == length && memcmp(there, bytes, length) == 0) {
        ok = *already = true;
      } else if (read == kFileMissing) {
        ok = FilePublishWhole(kept, bytes, length);
        free(there);
        break;
      }
      free(there);
    }
  } else {
    errno = ENAMETOOLONG;
  }
  free(bytes);
  return ok;
}

// The reason a file at save.srm or its .bak names no cartridge, for the player.
static void unnamed_reason(const SaveBinding& b, char* out, size_t size) {
  char theirs[96];
  switch (b.kind) {
    case SaveBinding::kAbsent: snprintf(out, size, "there is no save.srm.id"); break;
    case SaveBinding::kDamaged: snprintf(out, size, "save.srm.id is damaged: %s", b.why); break;
    default:
      describe_identity(b.identity, theirs, sizeof(theirs));
      snprintf(out, size, "save.srm.id names %s but describes other bytes: it was copied in or changed since", theirs);
      break;
  }
}

// ---- Keeping another cartridge's save aside ----

// Each set-aside that failed is said once per session, however often a write tries again.
static bool s_keep_aside_failure_said[2] = {false, false};

// What a look at save.srm and its .bak did.
struct KeptAside {
  bool free = true;    // nothing that is not this cartridge's is left at their names
  bool moved = false;  // something was renamed away
};

// A file of the pair that is not this cartridge's to read: another cartridge's, or of another size.
static bool not_ours(const SavePair& p, int i) {
  if (!p.file[i].present) return false;
  if (p.owner[i] && !identity_is_this(p.owner[i])) return true;
  return p.file[i].size != static_cast<long long>(g_sram_size);
}

// Renames file i of the pair (0 save.srm, 1 its .bak) to the kept name of its owner, at `attempt`
// when that is free; says so. `at_start` words the messages for the read at start.
static bool keep_aside(const SavePair& p, int i, int attempt, bool at_start, KeptAside* result) {
  const bool is_bak = i == 1;
  const char* owner = p.owner[i];
  const bool other_owner = owner && !identity_is_this(owner);
  const long long size = p.file[i].size;
  char theirs[96], mine[96], base[kKeptNameCapacity], kept[kKeptNameCapacity + 16];
  describe_identity(owner, theirs, sizeof(theirs));
  describe_identity(RtlCartridgeIdentity(), mine, sizeof(mine));
  const char* ext = is_bak ? ".srm.bak" : ".srm";
  bool kept_aside = false;
  if (kept_base_name(owner, size, base, sizeof(base))) {
    kept_aside = rename_to_kept(p.path[i], base, attempt, ext, kept, sizeof(kept));
  } else {
    snprintf(kept, sizeof(kept), "%s%s", base, ext);
    errno = ENAMETOOLONG;
  }
  const char* path = p.path[i];
  if (kept_aside) {
    result->moved = true;
    const char* then = at_start ? "" : ", and this cartridge's is written in its place";
    if (is_bak && other_owner) {
      fprintf(stderr, "[saves] %s is that cartridge's earlier battery save: it is kept as %s\n", path, kept);
    } else if (is_bak) {
      fprintf(stderr, "[saves] %s holds %lld bytes, not this cartridge's %d: it is kept as %s\n", path, size,
              g_sram_size, kept);
    } else if (other_owner) {
      fprintf(stderr, "[saves] %s is the battery save of another cartridge, %s (%lld bytes; this one is %s): it is "
                      "kept as %s%s\n", path, theirs, size, mine, kept, then);
    } else {
      fprintf(stderr, "[saves] %s holds %lld bytes of battery RAM, but this cartridge has %d: it is %s and is kept as "
                      "%s%s\n", path, size, g_sram_size,
              owner ? "this cartridge's save at another size" : "another cartridge's save", kept, then);
    }
    if (!is_bak) {
      char line[kKeptNameCapacity + 64];  // the OSD shows what fits its line
      if (other_owner)
        snprintf(line, sizeof(line), "Save of %s kept aside", theirs);
      else if (owner)
        snprintf(line, sizeof(line), "Battery save of another size kept aside");
      else
        snprintf(line, sizeof(line), "Other cartridge's save kept as %s", file_name_of(kept));
      snes_osd_push(line, 6000);
    }
    return true;
  }
  result->free = false;
  const int error = errno;
  if (s_keep_aside_failure_said[i]) return false;
  s_keep_aside_failure_said[i] = true;
  if (other_owner) {
    fprintf(stderr, "[saves] %s is the battery save of another cartridge, %s, and could not be kept aside as %s (%s): "
                    "it is not written over, so this session's battery RAM is not saved\n",
            path, theirs, kept, strerror(error));
    snes_osd_push("Battery RAM not saved: save.srm is another cartridge's", 6000);
  } else {
    fprintf(stderr, "[saves] %s holds %lld bytes, not this cartridge's %d, and could not be kept aside as %s (%s): it "
                    "is not written over, so this session's battery RAM is not saved\n",
            path, size, g_sram_size, kept, strerror(error));
    snes_osd_push("Battery RAM not saved: save.srm is another size", 6000);
  }
  return false;
}

// save.srm and its .bak as one: what is not this cartridge's is kept aside, the .bak first and
// both under one number when they go to the same name, and nothing more is moved once a rename
// failed. The identity file of another cartridge goes once none of its files is left here.
static KeptAside keep_others_aside(const char* srm, bool at_start) {
  KeptAside result;
  SavePair p;
  if (!look_at_pair(srm, &p)) {
    result.free = false;
    return result;
  }
  const bool move[2] = {not_ours(p, 0), not_ours(p, 1)};
  int attempt = -1;
  if (move[0] && move[1] && p.file[0].size == p.file[1].size &&
      (p.owner[0] == p.owner[1] || (p.owner[0] && p.owner[1] && strcmp(p.owner[0], p.owner[1]) == 0))) {
    char base[kKeptNameCapacity];
    if (kept_base_name(p.owner[0], p.file[0].size, base, sizeof(base))) attempt = free_attempt(base, ".srm", ".srm.bak");
  }
  if (move[1] && !keep_aside(p, 1, attempt, at_start, &result)) return result;
  if (move[0] && !keep_aside(p, 0, attempt, at_start, &result)) return result;
  if (p.binding.names_a_cartridge() && !identity_is_this(p.binding.identity)) {
    // Kept while a file stays that it names, or one it does not describe (it says whose the
    // identity file was when that one is taken).
    bool left = false;
    for (int i = 0; i < 2; i++) left |= !move[i] && p.file[i].present;
    if (!left) unlink(p.id);
  }
  return result;
}

// ---- Binding ----

// Writes this cartridge's identity and the contents of save.srm and its .bak (both this
// cartridge's by now) into "save.srm.id", with `pending`, the content about to be written, when
// given; nothing when the file says all that already. False (with errno) when it could not be
// written. Without an identity (a machine whose ROM has no header) nothing is bound.
static bool bind_to_this(const char* srm, const SaveContent* pending) {
  const char* self = RtlCartridgeIdentity();
  if (!self) return true;
  SavePair p;
  if (!look_at_pair(srm, &p)) {
    errno = ENAMETOOLONG;
    return false;
  }
  SaveContent wanted[kBindingContents];
  int count = 0;
  auto add = [&](const SaveContent& c) {
    for (int i = 0; i < count; i++)
      if (wanted[i] == c) return;
    if (count < kBindingContents) wanted[count++] = c;
  };
  if (pending) add(*pending);
  for (int i = 0; i < 2; i++)
    if (p.file[i].readable) add(p.file[i].content);
  if (count == 0) return true;  // nothing to describe yet
  bool described = p.binding.kind == SaveBinding::kDescribes && identity_is_this(p.binding.identity);
  for (int i = 0; described && i < count; i++) described = p.binding.describes(wanted[i]);
  if (described) return true;
  char text[kBindingMaxBytes];
  int length = snprintf(text, sizeof(text), "%s\n", self);
  for (int i = 0; i < count; i++)
    length += snprintf(text + length, sizeof(text) - static_cast<size_t>(length), "%lld %08X\n", wanted[i].size,
                       static_cast<unsigned>(wanted[i].crc));
  if (FilePublishWhole(p.id, text, static_cast<size_t>(length))) return true;
  const int error = errno;
  // An identity alone names whatever lies beside it; left from another cartridge, it would name
  // this one's bytes. One that describes bytes names only those, and stays.
  if (p.binding.kind == SaveBinding::kNamesAll && !identity_is_this(p.binding.identity)) unlink(p.id);
  errno = error;
  return false;
}

// ---- Giving back ----

// save.srm is this cartridge's this session though the identity file does not say so (yet): it
// was taken though it named no cartridge (its bytes kept first), or came back by its kept name.
static bool s_srm_adopted = false;

// The kept copies of `identity`'s save at this cartridge's size under ext, newest first.
struct KeptCopy {
  char path[kKeptNameCapacity + 16];
  int attempt;
  struct timespec mtime;
};
constexpr int kKeptCopiesListed = kKeptNameAttempts;

static bool newer(const struct timespec& a, const struct timespec& b) {
  if (a.tv_sec != b.tv_sec) return a.tv_sec > b.tv_sec;
  return a.tv_nsec > b.tv_nsec;
}

static int kept_copies(const char* identity, const char* ext, KeptCopy* out) {
  char base[kKeptNameCapacity];
  if (!kept_base_name(identity, g_sram_size, base, sizeof(base))) return 0;
  int count = 0;
  for (int attempt = 0; attempt < kKeptNameAttempts; attempt++) {
    KeptCopy c;
    struct stat st;
    if (!numbered_name(base, attempt, ext, c.path, sizeof(c.path)) || !file_status(c.path, &st) ||
        st.st_size != static_cast<off_t>(g_sram_size))
      continue;
    c.attempt = attempt;
    c.mtime = st.st_mtim;
    int at = count++;
    for (; at > 0 && newer(c.mtime, out[at - 1].mtime); at--) out[at] = out[at - 1];
    out[at] = c;
  }
  return count;
}

static KeptCopy s_kept[kKeptCopiesListed];

// Says which kept copies of this cartridge's save remain after one was given back.
static void say_older_copies_remain() {
  const int count = kept_copies(RtlCartridgeIdentity(), ".srm", s_kept);
  if (count == 0) return;
  char names[3 * (kKeptNameCapacity + 16) + 32] = "";
  size_t used = 0;
  for (int i = 0; i < count && i < 3; i++)
    used += static_cast<size_t>(snprintf(names + used, sizeof(names) - used, "%s%s", i ? ", " : "", s_kept[i].path));
  if (count > 3) snprintf(names + used, sizeof(names) - used, " and %d more", count - 3);
  fprintf(stderr, "[saves] older kept copies of this cartridge's battery save remain: %s\n", names);
}

// Renames the kept copy to save.srm, and its .bak of the same number to the .bak when none is in
// place (its name in bak_back, else empty).
static bool bring_back(const KeptCopy& copy, const char* identity, const SavePair& p, const char* ext,
                       char* bak_back, size_t capacity) {
  bak_back[0] = 0;
  if (!rename_keeping(copy.path, p.path[0])) {
    fprintf(stderr, "[saves] this cartridge's battery save %s could not be put back as %s (%s); it stays where it "
                    "is\n", copy.path, p.path[0], strerror(errno));
    return false;
  }
  char base[kKeptNameCapacity];
  struct stat st;
  if (strcmp(ext, ".srm") == 0 && !file_exists(p.path[1]) && kept_base_name(identity, g_sram_size, base, sizeof(base)) &&
      numbered_name(base, copy.attempt, ".srm.bak", bak_back, capacity) && file_status(bak_back, &st) &&
      st.st_size == static_cast<off_t>(g_sram_size) && rename_keeping(bak_back, p.path[1]))
    return true;
  bak_back[0] = 0;
  return true;
}

static void say_bak_back(const char* bak_back, const SavePair& p) {
  if (bak_back[0]) fprintf(stderr, "[saves] %s is %s again\n", bak_back, p.path[1]);
}

// What came back is this cartridge's: the identity file says so, and describes its bytes.
static void bind_what_came_back(const char* srm) {
  if (!bind_to_this(srm, nullptr))
    fprintf(stderr, "[saves] %s.id could not be written (%s); it is tried again when the battery RAM is written\n", srm,
            strerror(errno));
}

// The newest of this cartridge's saves goes on: without a save.srm, its newest kept copy (or its
// newest kept earlier save, or else a save an older build kept at this size without a name, after
// its bytes are kept); with a save.srm of its own, a kept copy newer than it takes its place (two
// runs at once, or a run that could not write its identity file), the older kept in its turn.
// True when a save came back.
static bool take_back_own(const char* srm) {
  SavePair p;
  if (!look_at_pair(srm, &p)) return false;
  const char* self = RtlCartridgeIdentity();
  if (p.file[0].present) {
    // A save.srm of this cartridge's, or one it would take (it names none): a newer kept copy of
    // its own goes on instead.
    const bool unnamed = !p.owner[0];
    if (!self || (!unnamed && !identity_is_this(p.owner[0])) || p.file[0].size != static_cast<long long>(g_sram_size))
      return false;
    if (kept_copies(self, ".srm", s_kept) == 0 || !newer(s_kept[0].mtime, p.file[0].mtime)) return false;
    const KeptCopy newest = s_kept[0];
    char base[kKeptNameCapacity], kept[kKeptNameCapacity + 16];
    if (unnamed) {
      // Its bytes are kept where nothing touches them; it goes aside as a save of its size.
      char copy[kKeptNameCapacity + 16];
      bool already = false;
      if (!keep_unnamed_copy(p.path[0], copy, sizeof(copy), &already) ||
          !kept_base_name(nullptr, p.file[0].size, base, sizeof(base)) ||
          !rename_to_free_name(p.path[0], base, ".srm", kept, sizeof(kept))) {
        fprintf(stderr, "[saves] %s names no cartridge and could not be kept aside for the newer %s (%s); this "
                        "cartridge does not take it, and goes on from neither\n", p.path[0], newest.path,
                strerror(errno));
        return false;
      }
      fprintf(stderr, "[saves] %s names no cartridge and was written before %s: it is kept as %s (its bytes also as "
                      "%s)\n", p.path[0], newest.path, kept, copy);
    } else {
      if (!kept_base_name(self, g_sram_size, base, sizeof(base))) return false;
      const int attempt = free_attempt(base, ".srm", ".srm.bak");
      if (p.file[1].present && !rename_to_kept(p.path[1], base, attempt, ".srm.bak", kept, sizeof(kept)))
        return false;
      if (!rename_to_kept(p.path[0], base, attempt, ".srm", kept, sizeof(kept))) {
        fprintf(stderr, "[saves] %s could not be kept aside for the newer %s (%s); it goes on as it is\n", p.path[0],
                newest.path, strerror(errno));
        return false;
      }
    }
    char bak_back[kKeptNameCapacity + 16];
    SavePair emptied = p;
    emptied.file[1].present = file_exists(p.path[1]);
    if (!bring_back(newest, self, emptied, ".srm", bak_back, sizeof(bak_back))) return false;
    s_srm_adopted = true;  // it came back by its name, described or not
    fprintf(stderr, "[saves] %s, this cartridge's battery save kept aside, was written after %s (another run of it, "
                    "or one that could not name its save): it is %s again, and the older one is kept as %s\n",
            newest.path, p.path[0], p.path[0], kept);
    say_bak_back(bak_back, p);
    bind_what_came_back(srm);
    snes_osd_push("This cartridge's newer battery save is back", 4000);
    say_older_copies_remain();
    return true;
  }
  const char* const owners[2] = {self, nullptr};
  for (int i = self ? 0 : 1; i < 2; i++) {
    const char* identity = owners[i];
    for (const char* ext : {".srm", ".srm.bak"}) {
      if (!identity && strcmp(ext, ".srm.bak") == 0) continue;
      if (kept_copies(identity, ext, s_kept) == 0) continue;
      const KeptCopy newest = s_kept[0];
      if (!identity) {
        // Bytes that name no cartridge: the adoption after this keeps them where nothing touches
        // them before this cartridge reads or writes them.
        char bak_back[kKeptNameCapacity + 16];
        if (!bring_back(newest, identity, p, ext, bak_back, sizeof(bak_back))) return false;
        fprintf(stderr, "[saves] %s (%d bytes) was kept aside by an older build, which did not name its cartridge: "
                        "this cartridge, the first of its size to start without a save, takes it as its own; it is %s "
                        "again\n", newest.path, g_sram_size, p.path[0]);
        say_bak_back(bak_back, p);
        snes_osd_push("A battery save kept aside earlier is back", 4000);
      } else {
        char bak_back[kKeptNameCapacity + 16];
        if (!bring_back(newest, identity, p, ext, bak_back, sizeof(bak_back))) return false;
        fprintf(stderr, "[saves] %s is this cartridge's %s (%d bytes), kept aside while another cartridge ran; it is "
                        "%s again\n", newest.path, strcmp(ext, ".srm") == 0 ? "battery save" : "earlier battery save",
                g_sram_size, p.path[0]);
        say_bak_back(bak_back, p);
        s_srm_adopted = true;  // it came back by its name, described or not
        bind_what_came_back(srm);
        snes_osd_push("This cartridge's battery save is back", 4000);
        say_older_copies_remain();
      }
      return true;
    }
  }
  return false;
}

// ---- Reading and writing ----

// What was last read from or published to the battery RAM file, to notice changes during play.
static uint8_t* s_sram_published = nullptr;
static size_t s_sram_published_size = 0;
static bool s_sram_armed = false;
static uint64_t s_sram_last_look_ms = 0;
static uint64_t (*s_sram_clock)() = nullptr;
// Set when the battery save from before the load of an old state could not be kept aside: the
// session's battery RAM, perhaps another cartridge's, is then written nowhere (said once).
static bool s_sram_held = false;
static bool s_sram_held_said = false;
// What save.srm held when this session last read or wrote it (known: it held this cartridge's
// bytes then), to tell a write of another run from this session's own.
static bool s_disk_known = false;
static SaveContent s_disk_content;
// Where this session writes instead of save.srm (another run holds it, or the identity file could
// not be written); empty while it writes save.srm.
static char s_diverted[kKeptNameCapacity + 16] = "";
// The lock on "save.srm.lock" this run holds (-1: none).
static int s_lock_fd = -1;

static uint64_t sram_now_ms() {
  return s_sram_clock ? s_sram_clock() : ostraveil_host_now_ns() / 1000000u;
}

static void remember_published() {
  const size_t size = g_sram && g_sram_size > 0 ? static_cast<size_t>(g_sram_size) : 0;
  if (size != s_sram_published_size) {
    free(s_sram_published);
    s_sram_published = size ? static_cast<uint8_t*>(malloc(size)) : nullptr;
    s_sram_published_size = s_sram_published ? size : 0;
  }
  if (s_sram_published) memcpy(s_sram_published, g_sram, s_sram_published_size);
}

// A machine built without a ROM (tools and tests) still has a small battery RAM, but it belongs
// to no game: writing it would put zeros over the player's save.
static bool machine_has_cartridge() {
  return g_snes && g_snes->cart && g_snes->cart->type != kCartNone;
}

static void release_folder_lock() {
  if (s_lock_fd >= 0) close(s_lock_fd);  // closing releases the lock; the empty file stays
  s_lock_fd = -1;
}

// Takes the lock of the save root for this run. False only when another run holds it; a folder
// where no lock can be made (read-only, a file system without locks) is used as before.
static bool take_folder_lock() {
  release_folder_lock();
  char path[kSlotPathCapacity + 8];
  if (!fits(snprintf(path, sizeof(path), "%s/save.srm.lock", s_save_root), sizeof(path))) return true;
  RtlEnsureSaveDir();
  const int fd = open(path, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) return true;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return true;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    close(fd);
    return error != EWOULDBLOCK;
  }
  s_lock_fd = fd;
  return true;
}

// The name this session writes its battery RAM under instead of save.srm: the file it went on
// from when that is a kept copy of its own, else the first free kept name of its cartridge.
static bool choose_diverted_name(const char* went_on_from) {
  char base[kKeptNameCapacity];
  if (went_on_from && went_on_from[0]) {
    snprintf(s_diverted, sizeof(s_diverted), "%s", went_on_from);
    return true;
  }
  const int attempt = kept_base_name(RtlCartridgeIdentity(), g_sram_size, base, sizeof(base))
                          ? free_attempt(base, ".srm", nullptr)
                          : -1;
  if (attempt < 0 || !numbered_name(base, attempt, ".srm", s_diverted, sizeof(s_diverted))) {
    s_diverted[0] = 0;
    return false;
  }
  return true;
}

// Reads the bytes of path into the battery RAM; false (said) when it could not be opened.
static bool read_into_sram(const char* path) {
  char why[kFileRefusalCapacity];
  FILE* file = OpenRegularFile(path, why, sizeof(why));
  if (!file) {
    fprintf(stderr, "[saves] %s cannot be opened (%s); this game starts with empty battery RAM\n", path, why);
    return false;
  }
  const size_t want = static_cast<size_t>(g_sram_size);
  if (fread(g_sram, 1, want, file) < want) fprintf(stderr, "Error reading %s\n", path);
  fclose(file);
  return true;
}

// A start while another run holds the folder: nothing of the first run's is moved or written.
// This run goes on from the newest save of its cartridge (save.srm when it is this cartridge's,
// or a kept copy), and writes under its cartridge's kept name.
static void start_beside_another_run(const char* srm) {
  SavePair p;
  const char* self = RtlCartridgeIdentity();
  const char* from = nullptr;
  char kept_from[kKeptNameCapacity + 16] = "";
  if (look_at_pair(srm, &p) && p.file[0].present && p.file[0].size == static_cast<long long>(g_sram_size) &&
      (identity_is_this(p.owner[0]) || (!self && !p.owner[0])))
    from = p.path[0];
  if (kept_copies(self, ".srm", s_kept) > 0 && (!from || newer(s_kept[0].mtime, p.file[0].mtime))) {
    snprintf(kept_from, sizeof(kept_from), "%s", s_kept[0].path);
    from = kept_from;
  }
  if (from) read_into_sram(from);
  char keeps[kKeptNameCapacity + 64];
  if (choose_diverted_name(kept_from))
    snprintf(keeps, sizeof(keeps), "keeps its battery RAM as %s", s_diverted);
  else
    snprintf(keeps, sizeof(keeps), "cannot keep its battery RAM (every name it could be kept under is taken)");
  fprintf(stderr, "[saves] another run of the program is using the battery saves in %s/ (it holds save.srm.lock): "
                  "this run goes on from %s and %s, writing nothing over save.srm; the next start goes on from the "
                  "newer one\n",
          s_save_root, from ? from : "empty battery RAM", keeps);
  snes_osd_push("Another run uses save.srm: this one saves apart", 8000);
}

static bool write_diverted() {
  if (!s_diverted[0]) return false;
  if (FilePublishWhole(s_diverted, g_sram, static_cast<size_t>(g_sram_size))) {
    remember_published();
    return true;
  }
  fprintf(stderr, "Unable to write %s.tmp (%s): the battery RAM is not saved\n", s_diverted, strerror(errno));
  return false;
}

// From now on this session's battery RAM goes under its cartridge's kept name, with the reason
// said once it is there. False (nothing said, errno set) when it could not be written there
// either; the session then tries save.srm again at its next write.
static bool divert(const char* srm, const char* reason) {
  if (!choose_diverted_name(nullptr)) {
    errno = EEXIST;
    return false;
  }
  if (!FilePublishWhole(s_diverted, g_sram, static_cast<size_t>(g_sram_size))) {
    const int error = errno;
    s_diverted[0] = 0;
    errno = error;
    return false;
  }
  remember_published();
  fprintf(stderr, "[saves] %s: %s is not written over, and this run's battery RAM is kept as %s (the next start goes "
                  "on from the newer one)\n", reason, srm, s_diverted);
  char line[kKeptNameCapacity + 64];
  snprintf(line, sizeof(line), "Battery save kept as %s", file_name_of(s_diverted));
  snes_osd_push(line, 6000);
  return true;
}

// Before this session writes save.srm (and rotates it into the .bak): bytes at either name that
// name no cartridge (copied in during the session) are kept first, so that no such save is lost.
static bool keep_unnamed_before_writing(const SavePair& p) {
  if (!RtlCartridgeIdentity()) return true;
  for (int i = 0; i < 2; i++) {
    if (!p.file[i].present || p.owner[i]) continue;
    char kept[kKeptNameCapacity + 16], why[200];
    bool already = false;
    if (!keep_unnamed_copy(p.path[i], kept, sizeof(kept), &already)) {
      fprintf(stderr, "[saves] %s names no cartridge and its bytes could not be kept as %s (%s): it is not written "
                      "over, so this session's battery RAM is not saved\n", p.path[i], kept, strerror(errno));
      return false;
    }
    if (!already) {
      unnamed_reason(p.binding, why, sizeof(why));
      fprintf(stderr, "[saves] %s names no cartridge (%s): its bytes are kept as %s before this cartridge's are "
                      "written in its place\n", p.path[i], why, kept);
    }
  }
  return true;
}

static bool write_sram() {
  if (!g_sram || g_sram_size <= 0) return true;
  if (s_sram_held) {
    if (!s_sram_held_said)
      fprintf(stderr, "[saves] this session's battery RAM is not saved: the battery save from before an old state "
                      "was loaded could not be kept aside, and stays as it is\n");
    s_sram_held_said = true;
    return false;
  }
  if (!machine_has_cartridge()) {
    fprintf(stderr, "[saves] no cartridge is loaded; its battery RAM is not written to %s/save.srm\n",
            s_save_root);
    return true;
  }
  RtlEnsureSaveDir();
  char path[kSlotPathCapacity];
  if (!fits(RtlSramFilePath(path, sizeof(path)), sizeof(path))) {
    fprintf(stderr, "[saves] the battery RAM path does not fit %d characters; the battery RAM is not saved\n",
            kSlotPathCapacity - 1);
    return false;
  }
  if (s_diverted[0]) return write_diverted();
  // A save another cartridge wrote since the start (another instance of the program) is kept
  // aside as at the start; the identity goes down before the bytes it names.
  if (!keep_others_aside(path, false).free) return false;
  SavePair p;
  if (!look_at_pair(path, &p)) return false;
  const SaveContent pending = content_of(g_sram, static_cast<size_t>(g_sram_size));
  if (p.file[0].present && identity_is_this(p.owner[0]) && p.file[0].readable && !(p.file[0].content == pending) &&
      (!s_disk_known || !(p.file[0].content == s_disk_content))) {
    if (divert(path, "save.srm holds this cartridge's bytes written by another run since this one read it"))
      return true;
    fprintf(stderr, "[saves] %s holds this cartridge's bytes written by another run since this one read it, and this "
                    "run's battery RAM could not be kept apart (%s): it is not saved, and %s is not written over\n",
            path, strerror(errno), path);
    return false;
  }
  if (!keep_unnamed_before_writing(p)) return false;
  if (!bind_to_this(path, &pending)) {
    const int error = errno;
    char reason[kSlotPathCapacity + 96], kept[kSlotPathCapacity + 40];
    snprintf(reason, sizeof(reason), "%s could not be written (%s), and without it the save would name no cartridge",
             p.id, strerror(error));
    if (divert(path, reason)) return true;
    fprintf(stderr, "Unable to write %s.tmp (%s): the battery RAM is not saved%s\n", p.id, strerror(error),
            keeps_earlier(path, kept, sizeof(kept)));
    return false;
  }
  if (!publish_sram(path, g_sram, static_cast<size_t>(g_sram_size))) return false;
  remember_published();
  s_disk_known = true;
  s_disk_content = pending;
  return true;
}

bool RtlWriteSram() { return write_sram(); }

// The .bak of a missing save.srm is older than a copy its cartridge kept aside: a stop between
// the two renames of an older build's set-aside (save.srm first, then the .bak). Bringing the
// .bak back would go back to the older save; it is left to be kept aside or taken as it is.
static bool bak_is_older_than_a_kept_copy(const char* srm, const char* bak, const struct stat& bak_st) {
  const SaveBinding b = read_binding(srm);
  const SaveFile f = look_at(bak);
  const char* owner = owner_of(b, f);
  char base[kKeptNameCapacity];
  if (!owner || !kept_base_name(owner, f.size, base, sizeof(base))) return false;
  for (int attempt = 0; attempt < kKeptNameAttempts; attempt++) {
    char kept[kKeptNameCapacity + 16];
    struct stat st;
    if (numbered_name(base, attempt, ".srm", kept, sizeof(kept)) && file_status(kept, &st) &&
        written_after(st, bak_st))
      return true;
  }
  return false;
}

// A missing save.srm next to a complete .tmp (the size of the battery RAM) or a .bak: the newer
// of the two is put back in its place before anything reads or migrates. A kill leaves a .tmp
// behind that may be days older than the .bak a later run wrote; on equal times the .bak wins,
// since it was published whole while a .tmp may never have been synced.
static void recover_missing_sram(const char* path) {
  if (is_regular_file(path)) return;
  char bak[kSlotPathCapacity + 8], tmp[kSlotPathCapacity + 8];
  if (!sibling(path, ".bak", bak, sizeof(bak)) || !sibling(path, ".tmp", tmp, sizeof(tmp))) return;
  struct stat tmp_st, bak_st;
  const bool have_tmp = file_status(tmp, &tmp_st) && tmp_st.st_size == static_cast<off_t>(g_sram_size);
  const bool have_bak = file_status(bak, &bak_st);
  if (have_tmp && (!have_bak || written_after(tmp_st, bak_st))) {
    if (rename_allowed(tmp, path) && rename(tmp, path) == 0) {
      fprintf(stderr, "[saves] %s was missing; recovered it from the complete %s%s\n", path, tmp,
              have_bak ? ", which is newer than the .bak" : "");
      return;
    }
  }
  if (!have_bak) return;
  if (bak_is_older_than_a_kept_copy(path, bak, bak_st)) {
    fprintf(stderr, "[saves] %s is missing, and %s beside it is older than the save its cartridge kept aside: it is "
                    "not brought back\n", path, bak);
    return;
  }
  uint8_t* old = nullptr;
  size_t length = 0;
  errno = 0;
  const FileReadResult read = ReadFileIfPresent(bak, &old, &length);
  if (read == kFileRead && FilePublishWhole(path, old, length)) {
    if (have_tmp)
      fprintf(stderr,
              "[saves] %s was missing; recovered it from %s (the older %s beside it is not used; the next write of "
              "the battery RAM replaces it)\n",
              path, bak, tmp);
    else
      fprintf(stderr, "[saves] %s was missing; recovered it from %s\n", path, bak);
  } else {
    fprintf(stderr, "[saves] %s is missing and %s could not be copied back (%s); %s stays as it is\n", path, bak,
            read != kFileRead ? "it cannot be read" : strerror(errno), bak);
  }
  free(old);
}

void RtlMigrateLegacySram(const char* name) {
  if (!name || !name[0] || strcmp(s_save_root, kRtlDefaultSaveRoot) != 0) return;
  char target[kSlotPathCapacity];
  if (!fits(RtlSramFilePath(target, sizeof(target)), sizeof(target)) || is_regular_file(target)) return;
  char legacy[64];
  if (!fits(snprintf(legacy, sizeof(legacy), "%s/%s.srm", kRtlDefaultSaveRoot, name), sizeof(legacy))) return;
  if (strcmp(legacy, target) == 0 || !is_regular_file(legacy)) return;
  struct stat st;
  if (g_sram && g_sram_size > 0 && file_status(legacy, &st) && st.st_size != static_cast<off_t>(g_sram_size)) {
    fprintf(stderr, "[saves] legacy %s holds %lld bytes, not this cartridge's %d; not migrated (it stays in place)\n",
            legacy, static_cast<long long>(st.st_size), g_sram_size);
    return;
  }
  uint8_t* image = nullptr;
  size_t length = 0;
  if (ReadFileIfPresent(legacy, &image, &length) != kFileRead) {
    fprintf(stderr, "[saves] cannot read legacy %s; not migrated (it stays in place)\n", legacy);
    free(image);
    return;
  }
  RtlEnsureSaveDir();
  if (publish_sram(target, image, length)) {
    fprintf(stderr, "[saves] migrated legacy %s -> %s\n", legacy, target);
  } else {
    fprintf(stderr, "[saves] legacy %s not migrated; it stays in place\n", legacy);
  }
  free(image);
}

// The files at save.srm and its .bak that name no cartridge and have this cartridge's size: it
// takes them as its own, as the builds before did, once their bytes are kept where no write
// touches them. A file whose bytes cannot be kept is not taken: not read, not written over.
static bool adopt_unnamed(const char* srm, bool on_osd) {
  if (!RtlCartridgeIdentity()) return true;  // nothing can be bound: read as the builds before did
  SavePair p;
  if (!look_at_pair(srm, &p)) return false;
  bool ok = true;
  for (int i = 0; i < 2; i++) {
    const SaveFile& f = p.file[i];
    if (!f.present || !f.readable || p.owner[i] || f.size != static_cast<long long>(g_sram_size)) continue;
    if (i == 0 && s_srm_adopted) continue;
    char kept[kKeptNameCapacity + 16], why[200];
    bool already = false;
    if (!keep_unnamed_copy(p.path[i], kept, sizeof(kept), &already)) {
      fprintf(stderr, "[saves] %s names no cartridge, and its bytes could not be kept as %s (%s): this cartridge does "
                      "not take it, and does not write over it\n", p.path[i], kept, strerror(errno));
      ok = ok && i == 1;  // a .bak that stays unnamed is only never read; save.srm is in the way
      continue;
    }
    unnamed_reason(p.binding, why, sizeof(why));
    char mine[96];
    describe_identity(RtlCartridgeIdentity(), mine, sizeof(mine));
    fprintf(stderr, "[saves] %s names no cartridge (%s): this cartridge, %s, takes it as its own, and its bytes %s "
                    "kept as %s, which no later write touches\n",
            p.path[i], why, mine, already ? "were already" : "are", kept);
    if (i == 0) s_srm_adopted = true;
    if (i == 0 && on_osd) {
      char line[kKeptNameCapacity + 64];
      snprintf(line, sizeof(line), "Unnamed battery save taken, kept as %s", file_name_of(kept));
      snes_osd_push(line, 6000);
    }
  }
  return ok;
}

// This cartridge's own save at save.srm: bound to it (or taken this session, or by a cartridge
// that cannot bind) and of its size.
static bool is_own_save(const char* srm) {
  SavePair p;
  if (!look_at_pair(srm, &p) || !p.file[0].present || p.file[0].size != static_cast<long long>(g_sram_size))
    return false;
  if (identity_is_this(p.owner[0])) return true;
  return !p.owner[0] && (s_srm_adopted || !RtlCartridgeIdentity());
}

void RtlReadSram() {
  s_sram_held = s_sram_held_said = false;
  s_disk_known = s_srm_adopted = false;
  s_diverted[0] = 0;
  if (!g_sram || g_sram_size <= 0 || !machine_has_cartridge()) return;
  char path[kSlotPathCapacity];
  if (!fits(RtlSramFilePath(path, sizeof(path)), sizeof(path))) return;
  if (!take_folder_lock()) {
    start_beside_another_run(path);
  } else {
    // A save.srm missing after a crash comes back from its own .tmp or .bak first, so that whose
    // they are is decided for the three together.
    recover_missing_sram(path);
    const KeptAside kept = keep_others_aside(path, true);
    const bool given_back = take_back_own(path);
    const RtlGameInfo* info = g_rtl_game_info;
    if (info && info->name) RtlMigrateLegacySram(info->name);
    const bool usable = kept.free && adopt_unnamed(path, !given_back);
    // Only this cartridge's own save is read: one that could not be kept aside is another's.
    if (usable && is_own_save(path)) {
      bind_what_came_back(path);
      if (read_into_sram(path)) {
        const SaveFile f = look_at(path);
        s_disk_known = f.readable;
        s_disk_content = f.content;
      }
    } else if (kept.moved) {
      fprintf(stderr, "[saves] this cartridge has no battery save of its own in %s/: the game starts with empty "
                      "battery RAM\n", s_save_root);
    }
  }
  remember_published();
  s_sram_armed = true;
  s_sram_last_look_ms = sram_now_ms();
}

void RtlSramFrameTick() {
  if (!s_sram_armed || !g_sram || g_sram_size <= 0) return;
  const uint64_t now = sram_now_ms();
  if (now - s_sram_last_look_ms < kSramAutosaveIntervalMs) return;
  s_sram_last_look_ms = now;
  if (s_sram_published && s_sram_published_size == static_cast<size_t>(g_sram_size) &&
      memcmp(s_sram_published, g_sram, s_sram_published_size) == 0)
    return;
  write_sram();  // on failure the bytes still differ, so the next look tries again
}

void RtlSramSetClockForTests(uint64_t (*now_ms)()) { s_sram_clock = now_ms; }

void RtlSramDisarmForTests() {
  s_sram_armed = false;
  free(s_sram_published);
  s_sram_published = nullptr;
  s_sram_published_size = 0;
  s_keep_aside_failure_said[0] = s_keep_aside_failure_said[1] = false;
  s_unnamed_owner_said = false;
  s_sram_held = s_sram_held_said = false;
  s_disk_known = s_srm_adopted = false;
  s_diverted[0] = 0;
  release_folder_lock();
}

// ---------------------------------------------------------------------------------------------
// A state from before identities

// The bytes kept under the first free one of "save-before-old-state.srm", "-2" to "-99".
static bool keep_copy_before_old_state(const uint8_t* bytes, size_t length, char* kept, size_t capacity) {
  char base[kKeptNameCapacity];
  if (!fits(snprintf(base, sizeof(base), "%s/save-before-old-state", s_save_root), sizeof(base))) {
    snprintf(kept, capacity, "%s.srm", base);
    errno = ENAMETOOLONG;
    return false;
  }
  for (int attempt = 0; attempt < kKeptNameAttempts; attempt++) {
    if (!numbered_name(base, attempt, ".srm", kept, capacity)) {
      errno = ENAMETOOLONG;
      return false;
    }
    if (!file_exists(kept)) return FilePublishWhole(kept, bytes, length);
  }
  errno = EEXIST;
  return false;
}

void RtlReportUncheckedStateLoad(const char* path, uint32_t version) {
  char note[kKeptNameCapacity + 160] = "";
  char srm[kSlotPathCapacity];
  if (g_sram && g_sram_size > 0 && machine_has_cartridge() && fits(RtlSramFilePath(srm, sizeof(srm)), sizeof(srm)) &&
      is_own_save(srm)) {
    uint8_t* before = nullptr;
    size_t length = 0;
    errno = 0;
    const FileReadResult read = ReadFileIfPresent(srm, &before, &length);
    const bool same = read == kFileRead && length == static_cast<size_t>(g_sram_size) &&
                      memcmp(before, g_sram, length) == 0;
    char kept[kKeptNameCapacity + 16];
    if (read == kFileRead && !same && keep_copy_before_old_state(before, length, kept, sizeof(kept))) {
      snprintf(note, sizeof(note), "; the battery save from before the load is kept as %s", kept);
    } else if (!same) {
      // A save that could not be read whole, or kept, is not written over this session.
      s_sram_held = true;
      snprintf(note, sizeof(note), "; the battery save from before the load could not be kept aside (%s): %s is not "
                                   "written this session",
               read != kFileRead ? "it cannot be read" : strerror(errno), srm);
    }
    free(before);
  }
  fprintf(stderr, "[saves] %s is a version %u state, from before save states named their cartridge: its blocks fit "
                  "this board, but whether it was made on this cartridge could not be checked%s\n",
          path, version, note);
  snes_osd_push("Old state loaded: its cartridge could not be checked", 6000);
}
