// tests/support/x_display.h
//
// An X display for tests that open real windows (OpenGL, the launcher): DISPLAY when it is set
// (CI starts one Xvfb for the whole run), else an Xvfb started for the scope on a free display
// number it picks itself, stopped again at the end. An empty name means neither was possible;
// the test then skips with a message rather than failing on a machine without X.
#pragma once
#include <sys/types.h>

#include <string>

class XDisplay {
 public:
  XDisplay();
  // Always an Xvfb of its own (DISPLAY is not looked at), at dpi dots per inch with a screen of
  // "WIDTHxHEIGHTxDEPTH": for what a display of another density does.
  XDisplay(int dpi, const char* screen);
  ~XDisplay();
  XDisplay(const XDisplay&) = delete;
  XDisplay& operator=(const XDisplay&) = delete;

  const std::string& name() const { return name_; }

 private:
  void start(int dpi, const char* screen);

  pid_t pid_ = -1;
  std::string name_;
};

// The message a test skips with when XDisplay found no display.
inline const char* kNoXDisplay =
    "no display: DISPLAY is not set and Xvfb could not be started (apt-get install xvfb)";
