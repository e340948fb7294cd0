// A negative OSTRAVEIL_WS_EXTRA is clamped to 0 like every other margin width, instead of
// reading as "unset" (-1) or reaching a margin setter as a huge unsigned width. Run with the
// variable set to -40 (ppu_ws_extra_env.cmake).
#include <gtest/gtest.h>

#include <cstdlib>

#include "snes/ppu.h"

TEST(PpuWidescreen, NegativeExtraOverrideIsClamped) {
  ASSERT_STREQ(getenv("OSTRAVEIL_WS_EXTRA"), "-40");
  EXPECT_EQ(PpuWsExtraOverride(), 0);
  EXPECT_EQ(PpuWsExtraOverride(), 0);
}
