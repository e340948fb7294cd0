// The shadow's world buffers come all together or not at all: failing any one of the
// allocations of a slot's first WsShadowSetWorld leaves nothing allocated and the slot off, and
// a later call tries again. The process's malloc and calloc are replaced by counting versions
// that can fail the n-th call while armed.
#include <gtest/gtest.h>

#include <cstddef>

#include "snes/ppu.h"
#include "snes/ws_shadow.h"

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

TEST(WsShadow, AllocationIsAllOrNothing) {
  Ppu* ppu = ppu_init();
  ASSERT_NE(ppu, nullptr);
  ppu_reset(ppu);
  int failures = 0;
  for (long n = 1; n < 100; n++) {
    s_calls = 0;
    s_live = 0;
    s_fail_at = n;
    s_armed = true;
    WsShadowSetWorld(0, 64, 0);
    s_armed = false;
    const bool all_made = s_calls < n;
    WsShadowFrame(ppu);
    if (all_made) {
      EXPECT_TRUE(WsShadowLayerActive(0)) << "no allocation failed";
      break;
    }
    failures++;
    EXPECT_EQ(s_live, 0) << "allocation " << n << " failed and something was left allocated";
    EXPECT_FALSE(WsShadowLayerActive(0)) << "allocation " << n;
    EXPECT_FALSE(WsShadowLookupWorldTile(0, 8, 0, nullptr)) << "allocation " << n;
    EXPECT_EQ(WsShadowWorldX(0), 0) << "the slot is zeroed";
  }
  EXPECT_EQ(failures, 5) << "the map, three bit sets and the stamps each failed once";
  // Once made, the world holds the viewport of the next frame.
  WsShadowSetWorld(0, 64, 0);
  WsShadowFrame(ppu);
  EXPECT_TRUE(WsShadowLookupWorldTile(0, 8, 0, nullptr));
  ppu_free(ppu);
}
