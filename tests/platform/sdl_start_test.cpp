// Starting SDL with retries: a driver that works starts at once; one that cannot start fails
// every try, and SDL's own reason is what the caller reports.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <string>

#include "platform/sdl_start.h"

TEST(SdlStart, StartsAWorkingDriverAndKeepsTheReasonOfOneThatCannotStart) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  ASSERT_EQ(platform_sdl_init(SDL_INIT_VIDEO), 0) << SDL_GetError();
  EXPECT_STREQ(SDL_GetCurrentVideoDriver(), "dummy");
  SDL_Quit();

  setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
  const uint32_t started = SDL_GetTicks();
  EXPECT_NE(platform_sdl_init(SDL_INIT_VIDEO), 0);
  EXPECT_NE(std::string(SDL_GetError()).find("no-such-driver"), std::string::npos) << SDL_GetError();
  EXPECT_GE(SDL_GetTicks() - started, (kSdlStartTries - 1) * kSdlStartRetryMs);
  EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
  SDL_Quit();
  setenv("SDL_VIDEODRIVER", "dummy", 1);
}
