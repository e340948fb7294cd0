// runtime/guarded_patch.cpp
//
// Guarded patches never write over bytes they do not expect: applying needs the original bytes
// in place, resuming after a suspension needs them too. Only the reverts restore the original
// bytes over whatever is there, and they report when what they found was not the replacement,
// so a caller learns that someone else wrote into the patched run.
#include "runtime/guarded_patch.h"

#include <cstring>

// Entries 0 to s_registered - 1 are in use, without gaps. Only pointers are stored, so a patch
// must outlive its registration.
static GuardedPatch* s_registry[kGuardedPatchRegistryMax];
static uint32_t s_registered = 0;
static uint32_t s_suspend_depth = 0;

// Guards the memcmp and memcpy below. A patch whose init failed has a null target and length 0, so
// it is refused here.
static bool patch_valid(const GuardedPatch* patch) {
  return patch && patch->target && patch->length >= 1 && patch->length <= kGuardedPatchMaxLength;
}

static bool target_holds(const GuardedPatch* patch, const uint8_t* bytes) {
  return memcmp(patch->target, bytes, size_t(patch->length)) == 0;
}

static void write_target(GuardedPatch* patch, const uint8_t* bytes) {
  memcpy(patch->target, bytes, size_t(patch->length));
}

// Callers that fail patch_valid return without this, since their pointer may be null.
static uint32_t finish(GuardedPatch* patch, uint32_t status) {
  patch->last_status = status;
  return status;
}

uint32_t guarded_patch_init(GuardedPatch* patch, const char* name, uint8_t* target, uint64_t length,
                            const uint8_t* expected, const uint8_t* replacement) {
  if (!patch) return kGuardedPatchInvalid;
  // Clearing comes before the argument check so that a failed init leaves no stale target. It also
  // clears applied, so a patch still in place must be reverted before it is initialised again.
  memset(patch, 0, sizeof(*patch));
  if (length < 1 || length > kGuardedPatchMaxLength || !target || !expected || !replacement)
    return finish(patch, kGuardedPatchInvalid);
  patch->name = name && *name ? name : "guarded_patch";
  patch->target = target;
  patch->length = length;
  memcpy(patch->expected, expected, size_t(length));
  memcpy(patch->replacement, replacement, size_t(length));
  return finish(patch, kGuardedPatchOk);
}

uint32_t guarded_patch_apply(GuardedPatch* patch) {
  if (!patch_valid(patch)) return kGuardedPatchInvalid;
  // A suspended patch passes on: its target should hold the original bytes, so it can be applied
  // anew, which also ends its own suspension.
  if (patch->applied && !patch->suspended) return finish(patch, kGuardedPatchAlreadyApplied);
  if (!target_holds(patch, patch->expected)) {
    patch->mismatch_count++;
    return finish(patch, kGuardedPatchExpectedMismatch);
  }
  write_target(patch, patch->replacement);
  patch->apply_count++;
  patch->applied = 1;
  patch->suspended = 0;
  return finish(patch, kGuardedPatchOk);
}

uint32_t guarded_patch_revert(GuardedPatch* patch) {
  if (!patch_valid(patch)) return kGuardedPatchInvalid;
  // A suspended patch counts as not applied here, but its applied flag stays set, so the last
  // resume still writes the replacement back.
  if (!patch->applied || patch->suspended) return finish(patch, kGuardedPatchNotApplied);
  uint32_t status = kGuardedPatchOk;
  if (!target_holds(patch, patch->replacement)) {
    patch->mismatch_count++;
    status = kGuardedPatchPatchMismatch;
  }
  write_target(patch, patch->expected);
  patch->applied = 0;
  patch->suspended = 0;
  return finish(patch, status);
}

uint32_t guarded_patch_verify(GuardedPatch* patch) {
  if (!patch_valid(patch)) return kGuardedPatchInvalid;
  // While suspended, the original bytes are the right ones, so the mismatch status depends on the
  // state as well as the bytes.
  const bool active = patch->applied && !patch->suspended;
  const uint8_t* want = active ? patch->replacement : patch->expected;
  if (target_holds(patch, want)) return finish(patch, kGuardedPatchOk);
  patch->mismatch_count++;
  return finish(patch, active ? kGuardedPatchPatchMismatch : kGuardedPatchExpectedMismatch);
}

uint32_t guarded_patch_register(GuardedPatch* patch) {
  if (!patch_valid(patch)) return kGuardedPatchInvalid;
  // Registering twice succeeds without a second entry, so one unregister is enough to remove the
  // patch.
  for (uint32_t i = 0; i < s_registered; i++)
    if (s_registry[i] == patch) return kGuardedPatchOk;
  if (s_registered >= kGuardedPatchRegistryMax) return kGuardedPatchRegistryFull;
  s_registry[s_registered++] = patch;
  return kGuardedPatchOk;
}

void guarded_patch_unregister(GuardedPatch* patch) {
  for (uint32_t i = 0; i < s_registered; i++) {
    if (s_registry[i] == patch) {
      // The last entry fills the hole: with three registered, removing index 0 moves entry 2 there
      // and leaves a count of 2.
      s_registry[i] = s_registry[--s_registered];
      s_registry[s_registered] = nullptr;
      return;
    }
  }
}

void guarded_patch_suspend_all() {
  // Two nested suspends take the depth to 2; the first resume lowers it to 1 and writes nothing,
  // the second reaches 0 and reapplies.
  if (s_suspend_depth++ != 0) return;
  for (uint32_t i = 0; i < s_registered; i++) {
    GuardedPatch* patch = s_registry[i];
    if (!patch_valid(patch) || !patch->applied || patch->suspended) continue;
    if (!target_holds(patch, patch->replacement)) {
      patch->mismatch_count++;
      // The mismatch is only recorded; the original bytes are still written below.
      patch->last_status = kGuardedPatchPatchMismatch;
    }
    write_target(patch, patch->expected);
    patch->suspended = 1;
  }
}

void guarded_patch_resume_all() {
  // The zero test comes first so that an unmatched resume cannot wrap the unsigned depth.
  if (s_suspend_depth == 0 || --s_suspend_depth != 0) return;
  for (uint32_t i = 0; i < s_registered; i++) {
    GuardedPatch* patch = s_registry[i];
    // A patch applied during the suspension is no longer marked suspended and is skipped.
    if (!patch_valid(patch) || !patch->applied || !patch->suspended) continue;
    if (!target_holds(patch, patch->expected)) {
      // Someone wrote over the original bytes meanwhile: writing the replacement now would
      // clobber their bytes, so the patch gives up its claim instead.
      patch->mismatch_count++;
      patch->last_status = kGuardedPatchExpectedMismatch;
      patch->applied = 0;
      patch->suspended = 0;
      continue;
    }
    write_target(patch, patch->replacement);
    patch->suspended = 0;
    patch->last_status = kGuardedPatchOk;
  }
}

void guarded_patch_revert_all() {
  for (uint32_t i = 0; i < s_registered; i++) {
    GuardedPatch* patch = s_registry[i];
    // A suspended patch needs no write, only its flags cleared. Reading applied before the
    // validity check relies on register refusing null pointers.
    if (patch->applied && !patch->suspended && patch_valid(patch)) {
      if (target_holds(patch, patch->replacement)) {
        patch->last_status = kGuardedPatchOk;
      } else {
        patch->mismatch_count++;
        patch->last_status = kGuardedPatchPatchMismatch;
      }
      write_target(patch, patch->expected);
    }
    patch->applied = 0;
    patch->suspended = 0;
  }
  // Resumes still owed by earlier suspends now find depth 0 and do nothing.
  s_suspend_depth = 0;
}

uint32_t guarded_patch_registered_count() { return s_registered; }

GuardedPatch* guarded_patch_registered_at(uint32_t index) {
  return index < s_registered ? s_registry[index] : nullptr;
}

const char* guarded_patch_status_name(uint32_t code) {
  switch (code) {
    case kGuardedPatchOk: return "ok";
    case kGuardedPatchAlreadyApplied: return "already-applied";
    case kGuardedPatchNotApplied: return "not-applied";
    case kGuardedPatchExpectedMismatch: return "expected-mismatch";
    case kGuardedPatchPatchMismatch: return "patch-mismatch";
    case kGuardedPatchInvalid: return "invalid";
    case kGuardedPatchRegistryFull: return "registry-full";
  }
  return "unknown";
}
