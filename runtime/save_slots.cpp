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
#include "host/file_publish.h"
#include "host/util.h"
#include "runtime/common_rtl.h"
#include "runtime/diagnostics/host_report.h"
#include "runtime/savestate.h"
#include "runtime/snes_osd.h"
#include "snes/cart.h"
#include "snes/snes.h"

static char s_save_root[kSaveRootCapacity] = "saves";
static_assert(sizeof(kRtlDefaultSaveRoot) == sizeof("saves"), "the root starts as the default folder");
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
static bool rename_keeping(const char* from, const char* to) {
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

bool RtlSlotSetAsideRefused(int slot, const char* path) {
  if (!(s_refused_slots & slot_bit(slot))) return true;
  char bad[kSlotPathCapacity + 16];
  if (file_exists(path)) {
    // Each refused file is kept: a name taken by an earlier one gets the next number.
    if (!rename_to_free_name(path, path, ".bad", bad, sizeof(bad))) {
      fprintf(stderr, "[saves] %s could not be moved aside to %s (%s); slot %d is not saved over it\n", path, bad,
              strerror(errno), slot);
      return false;
    }
    fprintf(stderr, "[saves] the state in slot %d that could not be loaded is kept as %s\n", slot, bad);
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
// save is bound to the cartridge that wrote it: "save.srm.id" beside it holds that cartridge's
// identity as its save states name it (the header title and the digest of the header and the
// image's size), for save.srm and its .bak alike. A save is read only by its own cartridge and at
// its own battery RAM size. Another cartridge's save (or this one's at another size, under another
// mod setting) is never read nor written over: it is renamed to a name that says whose it is,
// "save-<identity>-<size>-bytes.srm" (".bak" likewise), and given back only to that cartridge,
// when it starts without a save.srm of its own. A save.srm from before the binding names no
// cartridge: the first cartridge of its size to start takes it as its own, as it always did, and
// binds it; one of another size is kept as "save-<size>-bytes.srm", the name the builds before
// used, which the first cartridge of that size to start without a save takes back likewise.

constexpr size_t kKeptNameCapacity = kSlotPathCapacity + 64;

// The cartridge save.srm is bound to.
struct SaveOwner {
  bool named = false;  // "save.srm.id" names a cartridge
  char identity[kRtlCartridgeIdentitySize] = {};
};

static bool owner_is_this(const SaveOwner& owner) {
  const char* self = RtlCartridgeIdentity();
  return owner.named && self && strcmp(owner.identity, self) == 0;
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

// What "save.srm.id" says. An identity is 1 to 31 printable characters and a line end; anything
// else (a file edited by hand, a damaged one) names no cartridge, which is said once.
static SaveOwner read_owner(const char* srm) {
  SaveOwner owner;
  char path[kSlotPathCapacity + 8];
  if (!sibling(srm, ".id", path, sizeof(path))) return owner;
  uint8_t* text = nullptr;
  size_t length = 0;
  const FileReadResult read = ReadFileIfPresent(path, &text, &length, 64);
  if (read == kFileMissing || !file_exists(path)) {  // nothing there, or no folder to hold it
    free(text);
    return owner;
  }
  size_t n = length;
  if (read == kFileRead && n > 0 && text[n - 1] == '\n') n--;
  if (read == kFileRead && n > 0 && text[n - 1] == '\r') n--;
  bool valid = read == kFileRead && n > 0 && n < sizeof(owner.identity);
  for (size_t i = 0; valid && i < n; i++) valid = text[i] >= 0x20 && text[i] < 0x7F;
  if (valid) {
    memcpy(owner.identity, text, n);
    owner.named = true;
  } else if (!s_unnamed_owner_said) {
    s_unnamed_owner_said = true;
    fprintf(stderr,
            "[saves] %s names no cartridge (%s); %s is taken as a save from before battery saves named theirs\n", path,
            read == kFileRead ? "its text is no cartridge's identity" : "it cannot be read", srm);
  }
  free(text);
  return owner;
}

// Writes this cartridge's identity into "save.srm.id" unless it is there already. False when the
// file still names another cartridge afterwards: then this cartridge's bytes may not be written
// under it. Without an identity (a machine whose ROM has no header) nothing is bound.
static bool s_bind_failure_said = false;

static bool bind_to_this(const char* srm) {
  const char* self = RtlCartridgeIdentity();
  if (!self || owner_is_this(read_owner(srm))) return true;
  char path[kSlotPathCapacity + 8], line[kRtlCartridgeIdentitySize + 2];
  if (!sibling(srm, ".id", path, sizeof(path))) return false;
  const int length = snprintf(line, sizeof(line), "%s\n", self);
  if (FilePublishWhole(path, line, static_cast<size_t>(length))) return true;
  const int error = errno;
  unlink(path);  // an identity left from before must not name these bytes
  if (read_owner(srm).named) {
    fprintf(stderr, "[saves] %s could not be written (%s) and still names another cartridge: this session's battery "
                    "RAM is not saved\n", path, strerror(error));
    return false;
  }
  if (!s_bind_failure_said) {
    s_bind_failure_said = true;
    fprintf(stderr, "[saves] %s could not be written (%s): %s names no cartridge, and the next cartridge of its size "
                    "to start will take it as its own\n", path, strerror(error), srm);
  }
  return true;
}

// The name `identity`'s save of `size` bytes is kept under, without its extension (".srm",
// ".srm.bak"): the identity's characters that are safe in a file name on every system, the others
// as "_". Without an identity, the name the builds before the binding used.
static bool kept_base_name(const char* identity, long long size, char* out, size_t capacity) {
  if (!identity) return fits(snprintf(out, capacity, "%s/save-%lld-bytes", s_save_root, size), capacity);
  char safe[kRtlCartridgeIdentitySize];
  size_t n = 0;
  for (; identity[n] && n + 1 < sizeof(safe); n++) {
    const unsigned char c = static_cast<unsigned char>(identity[n]);
    safe[n] = isalnum(c) || c == '-' || c == '.' ? static_cast<char>(c) : '_';
  }
  safe[n] = 0;
  return fits(snprintf(out, capacity, "%s/save-%s-%lld-bytes", s_save_root, safe, size), capacity);
}

// Each set-aside that failed is said once per session, however often a write tries again.
static bool s_keep_aside_failure_said[2] = {false, false};

// What a look at save.srm and its .bak did.
struct KeptAside {
  bool free = true;    // nothing that is not this cartridge's is left at their names
  bool moved = false;  // something was renamed away
};

// When `path` (save.srm, or its .bak with suffix ".bak") is not this cartridge's to read (bound to
// another cartridge, or of another size), renames it to the kept-aside name of its owner. `at_start`
// words the messages for the read at start.
static void keep_aside_unless_ours(const char* path, const char* suffix, const SaveOwner& owner, bool at_start,
                                   KeptAside* result) {
  struct stat st;
  if (!file_status(path, &st)) return;
  const bool other_owner = owner.named && !owner_is_this(owner);
  if (!other_owner && st.st_size == static_cast<off_t>(g_sram_size)) return;
  const bool is_bak = suffix[0] != 0;
  const long long size = static_cast<long long>(st.st_size);
  char theirs[96], mine[96], base[kKeptNameCapacity], ext[16], kept[kKeptNameCapacity + 16];
  describe_identity(owner.named ? owner.identity : nullptr, theirs, sizeof(theirs));
  describe_identity(RtlCartridgeIdentity(), mine, sizeof(mine));
  snprintf(ext, sizeof(ext), ".srm%s", suffix);
  bool kept_aside = false;
  if (kept_base_name(owner.named ? owner.identity : nullptr, size, base, sizeof(base))) {
    kept_aside = rename_to_free_name(path, base, ext, kept, sizeof(kept));
  } else {
    snprintf(kept, sizeof(kept), "%s%s", base, ext);
    errno = ENAMETOOLONG;
  }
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
              owner.named ? "this cartridge's save at another size" : "another cartridge's save", kept, then);
    }
    if (!is_bak) {
      char line[kKeptNameCapacity + 64];  // the OSD shows what fits its line
      if (other_owner)
        snprintf(line, sizeof(line), "Save of %s kept aside", theirs);
      else if (owner.named)
        snprintf(line, sizeof(line), "Battery save of another size kept aside");
      else
        snprintf(line, sizeof(line), "Other cartridge's save kept as %s", file_name_of(kept));
      snes_osd_push(line, 6000);
    }
    return;
  }
  result->free = false;
  const int error = errno;
  if (s_keep_aside_failure_said[is_bak ? 1 : 0]) return;
  s_keep_aside_failure_said[is_bak ? 1 : 0] = true;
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
}

// save.srm and its .bak as one: bound together, kept aside together. The identity file of another
// cartridge goes once neither of its files is left here.
static KeptAside keep_others_aside(const char* path, bool at_start) {
  KeptAside result;
  char bak[kSlotPathCapacity + 8], id[kSlotPathCapacity + 8];
  if (!sibling(path, ".bak", bak, sizeof(bak)) || !sibling(path, ".id", id, sizeof(id))) {
    result.free = false;
    return result;
  }
  const SaveOwner owner = read_owner(path);
  keep_aside_unless_ours(path, "", owner, at_start, &result);
  keep_aside_unless_ours(bak, ".bak", owner, at_start, &result);
  if (owner.named && !owner_is_this(owner) && result.free) unlink(id);
  return result;
}

// Without a save.srm, the save kept aside under this cartridge's name, or else one a build
// before the binding kept at this size, is put back in its place (with its .bak) and bound to
// this cartridge. True when one came back.
static bool take_back_own(const char* path) {
  if (file_exists(path)) return false;
  char bak[kSlotPathCapacity + 8];
  if (!sibling(path, ".bak", bak, sizeof(bak))) return false;
  const char* self = RtlCartridgeIdentity();
  const char* const owners[2] = {self, nullptr};
  for (int i = self ? 0 : 1; i < 2; i++) {
    const char* identity = owners[i];
    char base[kKeptNameCapacity], kept[kKeptNameCapacity + 16], kept_bak[kKeptNameCapacity + 16];
    if (!kept_base_name(identity, g_sram_size, base, sizeof(base)) || !numbered_name(base, 0, ".srm", kept, sizeof(kept)) ||
        !numbered_name(base, 0, ".srm.bak", kept_bak, sizeof(kept_bak)))
      continue;
    struct stat st;
    if (!file_status(kept, &st) || st.st_size != static_cast<off_t>(g_sram_size)) continue;
    if (!rename_keeping(kept, path)) {
      fprintf(stderr, "[saves] this cartridge's battery save %s could not be put back as %s (%s); it stays where it "
                      "is\n", kept, path, strerror(errno));
      return false;
    }
    if (identity) {
      fprintf(stderr, "[saves] %s is this cartridge's battery save (%d bytes), kept aside while another cartridge ran; "
                      "it is %s again\n", kept, g_sram_size, path);
      snes_osd_push("This cartridge's battery save is back", 4000);
    } else {
      fprintf(stderr, "[saves] %s (%d bytes) was kept aside by an older build, which did not name its cartridge: this "
                      "cartridge, the first of its size to start without a save, takes it as its own; it is %s again\n",
              kept, g_sram_size, path);
      snes_osd_push("A battery save kept aside earlier is back", 4000);
    }
    if (!file_exists(bak) && file_status(kept_bak, &st) && st.st_size == static_cast<off_t>(g_sram_size) &&
        rename_keeping(kept_bak, bak))
      fprintf(stderr, "[saves] %s is %s again\n", kept_bak, bak);
    bind_to_this(path);
    return true;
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
  // A save another cartridge wrote since the start (another instance of the program) is kept
  // aside as at the start; the identity goes down before the bytes it names.
  if (!keep_others_aside(path, false).free || !bind_to_this(path)) return false;
  if (!publish_sram(path, g_sram, static_cast<size_t>(g_sram_size))) return false;
  remember_published();
  return true;
}

bool RtlWriteSram() { return write_sram(); }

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
    if (rename(tmp, path) == 0) {
      fprintf(stderr, "[saves] %s was missing; recovered it from the complete %s%s\n", path, tmp,
              have_bak ? ", which is newer than the .bak" : "");
      return;
    }
  }
  if (!have_bak) return;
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

// A save.srm that names no cartridge (written before the binding, or migrated just now) and is of
// this cartridge's size: this cartridge takes it as its own, as the builds before did, and binds it.
static void adopt_unnamed(const char* path) {
  struct stat st;
  const char* self = RtlCartridgeIdentity();
  if (!self || !file_status(path, &st) || st.st_size != static_cast<off_t>(g_sram_size) || read_owner(path).named)
    return;
  char mine[96];
  RtlDescribeCartridge(self, mine, sizeof(mine));
  fprintf(stderr, "[saves] %s names no cartridge (it was written before battery saves named theirs): this cartridge "
                  "takes it as its own, and it is bound to %s from now on\n", path, mine);
  bind_to_this(path);
}

// This cartridge's own save at save.srm: bound to it (or to none) and of its size.
static bool is_own_save(const char* path) {
  struct stat st;
  if (!file_status(path, &st) || st.st_size != static_cast<off_t>(g_sram_size)) return false;
  const SaveOwner owner = read_owner(path);
  return !owner.named || owner_is_this(owner);
}

void RtlReadSram() {
  s_sram_held = s_sram_held_said = false;
  if (!g_sram || g_sram_size <= 0 || !machine_has_cartridge()) return;
  char path[kSlotPathCapacity];
  if (!fits(RtlSramFilePath(path, sizeof(path)), sizeof(path))) return;
  // A save.srm missing after a crash comes back from its own .tmp or .bak first, so that whose
  // they are is decided for the three together.
  recover_missing_sram(path);
  const KeptAside kept = keep_others_aside(path, true);
  take_back_own(path);
  const RtlGameInfo* info = g_rtl_game_info;
  if (info && info->name) RtlMigrateLegacySram(info->name);
  adopt_unnamed(path);
  // Only this cartridge's own save is read: one that could not be kept aside is another's.
  if (is_own_save(path)) {
    if (FILE* file = fopen(path, "rb")) {
      const size_t want = static_cast<size_t>(g_sram_size);
      if (fread(g_sram, 1, want, file) < want) fprintf(stderr, "Error reading %s\n", path);
      fclose(file);
    } else {
      fprintf(stderr, "[saves] %s cannot be opened (%s); this game starts with empty battery RAM\n", path,
              strerror(errno));
    }
  } else if (kept.moved) {
    fprintf(stderr, "[saves] this cartridge has no battery save of its own in %s/: the game starts with empty battery "
                    "RAM\n", s_save_root);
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
  s_bind_failure_said = false;
  s_sram_held = s_sram_held_said = false;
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
