// The error box must never wait for a click in a headless run.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/message_box.h"

namespace {

// Sets or clears an environment variable for the scope and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

struct VisibilityCase {
  const char* name;
  const char* video_driver;
  const char* display;
  const char* wayland_display;
  bool visible;
};

const VisibilityCase kVisibilityCases[] = {
    {"dummy driver with a display", "dummy", ":0", nullptr, false},
    {"offscreen driver with a display", "offscreen", ":0", "wayland-0", false},
    {"driver name in capitals", "DUMMY", ":0", nullptr, false},
    {"no display server", nullptr, nullptr, nullptr, false},
    {"empty display values", nullptr, "", "", false},
    {"x11 display", nullptr, ":0", nullptr, true},
    {"wayland display", "wayland", nullptr, "wayland-0", true},
};

}  // namespace

TEST(MessageBox, ShownOnlyWhereSomeoneCanSeeIt) {
  for (const auto& c : kVisibilityCases) {
    SCOPED_TRACE(c.name);
    ScopedEnv driver("SDL_VIDEODRIVER", c.video_driver);
    ScopedEnv display("DISPLAY", c.display);
    ScopedEnv wayland("WAYLAND_DISPLAY", c.wayland_display);
    if (c.visible && SDL_WasInit(SDL_INIT_VIDEO)) continue;  // a running driver decides instead
    EXPECT_EQ(platform_message_box_visible(), c.visible);
    if (!c.visible) {
      EXPECT_FALSE(platform_show_error_box("title", "text"));
    }
  }
}
