// Starting SDL with retries: a driver that works starts at once; one that cannot start fails
// every try, and SDL's own reason is what the caller reports. Window titles go to X in the
// character type of the process, which is UTF-8 whatever locale the player's environment names.
#include <gtest/gtest.h>

#include <SDL.h>
#include <langinfo.h>

#include <clocale>
#include <cstdlib>
#include <string>

#include "platform/sdl_start.h"
#include "support/temp_dir.h"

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

TEST(SdlStart, TheCharacterTypeIsUtf8WhateverTheEnvironmentNames) {
  for (const char* locale : {"C", "POSIX", "C.UTF-8", "no_SUCH.locale"}) {
    SCOPED_TRACE(locale);
    ScopedEnv all("LC_ALL", locale);
    setlocale(LC_ALL, "C");
    EXPECT_TRUE(platform_sdl_use_utf8_text());
    EXPECT_STREQ(nl_langinfo(CODESET), "UTF-8");
    EXPECT_STREQ(setlocale(LC_NUMERIC, nullptr), "C") << "number formats stay as the program reads them";
  }
  setlocale(LC_ALL, "C");
}
