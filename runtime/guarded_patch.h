// runtime/guarded_patch.h
//
// A short run of live bytes replaced only when the bytes there are exactly the expected ones,
// and put back on request; plus a registry of such patches that can be suspended and resumed as
// a group, for an operation that must see the original bytes. Main thread only.
#pragma once
#include <cstdint>

constexpr uint64_t kGuardedPatchMaxLength = 256;
constexpr uint32_t kGuardedPatchRegistryMax = 64;

enum {
  kGuardedPatchOk = 0,
  kGuardedPatchAlreadyApplied = 1,
  kGuardedPatchNotApplied = 2,
  kGuardedPatchExpectedMismatch = 3,  // the target does not hold the original bytes
  kGuardedPatchPatchMismatch = 4,     // the target does not hold the replacement bytes
  kGuardedPatchInvalid = 5,
  kGuardedPatchRegistryFull = 6,
};

// Owned by the caller; the registry keeps only pointers.
struct GuardedPatch {
  const char* name;  // "guarded_patch" when none was given
  uint8_t* target;
  uint64_t length;  // 1..256
  uint8_t expected[kGuardedPatchMaxLength];
  uint8_t replacement[kGuardedPatchMaxLength];
  uint32_t applied;
  uint32_t suspended;
  uint32_t apply_count;
  uint32_t mismatch_count;
  uint32_t last_status;
};

uint32_t guarded_patch_init(GuardedPatch* patch, const char* name, uint8_t* target, uint64_t length,
                            const uint8_t* expected, const uint8_t* replacement);
uint32_t guarded_patch_apply(GuardedPatch* patch);
uint32_t guarded_patch_revert(GuardedPatch* patch);
uint32_t guarded_patch_verify(GuardedPatch* patch);

uint32_t guarded_patch_register(GuardedPatch* patch);
void guarded_patch_unregister(GuardedPatch* patch);  // the order of the others may change
// Nests: only the outermost suspend puts the original bytes back, only the matching last
// resume applies the replacements again.
void guarded_patch_suspend_all();
void guarded_patch_resume_all();
// Restores every registered patch and ends any suspension.
void guarded_patch_revert_all();
uint32_t guarded_patch_registered_count();
GuardedPatch* guarded_patch_registered_at(uint32_t index);  // null at or past the count

const char* guarded_patch_status_name(uint32_t code);
