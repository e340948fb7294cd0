// The machine and its devices when memory runs out: for every allocation snes_init makes (the
// record and each device), failing that allocation makes snes_init return null with nothing left
// allocated; a device constructor whose allocation fails answers null. The process's malloc and
// calloc are replaced by counting versions that can fail the n-th call while armed.
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "runtime/rtl_machine.h"
#include "snes/ppu.h"
#include "snes/snes.h"

extern "C" void* __libc_malloc(size_t size);
extern "C" void* __libc_calloc(size_t count, size_t size);
extern "C" void __libc_free(void* p);

static bool s_armed = false;
static long s_fail_at = 0;  // 1-based index of the allocation to fail; 0 = none
static long s_calls = 0;
static long s_live = 0;

static bool fail_this_one() {
  if (!s_armed) return false;
  return ++s_calls == s_fail_at;
}

extern "C" void* malloc(size_t size) {
  if (fail_this_one()) return nullptr;
  void* p = __libc_malloc(size);
  if (s_armed && p) s_live++;
  return p;
}

extern "C" void* calloc(size_t count, size_t size) {
  if (fail_this_one()) return nullptr;
  void* p = __libc_calloc(count, size);
  if (s_armed && p) s_live++;
  return p;
}

extern "C" void free(void* p) {
  if (s_armed && p) s_live--;
  __libc_free(p);
}

TEST(SnesInit, OutOfMemoryFreesWhatItMadeAndReturnsNull) {
  std::vector<uint8_t> wram(kSnesWramSize);
  int failures = 0;
  for (long n = 1; n < 10000; n++) {
    s_calls = 0;
    s_live = 0;
    s_fail_at = n;
    s_armed = true;
    Snes* snes = snes_init(wram.data());
    s_armed = false;
    if (!snes) {
      EXPECT_EQ(s_live, 0) << "allocation " << n << " failed and something was left allocated";
      failures++;
      continue;
    }
    // A record came back: it is whole (a device may have coped with a failure of its own
    // inner allocations), and freeing it gives everything back.
    EXPECT_TRUE(snes->cpu && snes->apu && snes->dma && snes->ppu && snes->cart) << "allocation " << n;
    const bool all_succeeded = s_calls < n;
    s_fail_at = 0;
    s_armed = true;
    snes_free(snes);
    s_armed = false;
    EXPECT_EQ(s_live, 0) << "allocation " << n;
    if (all_succeeded) break;
  }
  EXPECT_GE(failures, 6) << "the record and the five devices each failed once";
}

TEST(PpuInit, AnswersNullWhenItsRecordCannotBeAllocated) {
  s_calls = 0;
  s_live = 0;
  s_fail_at = 1;
  s_armed = true;
  Ppu* ppu = ppu_init();
  s_armed = false;
  EXPECT_EQ(ppu, nullptr);
  EXPECT_EQ(s_live, 0);
  ppu_free(ppu);  // freeing nothing is allowed
}
