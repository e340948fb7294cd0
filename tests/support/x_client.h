// tests/support/x_client.h
//
// A test's own connection to an X display (tests/support/x_display.h), to play the player at a
// real window: find a program's window by its title, give it the keyboard, press and release
// keys as a keyboard would (the XTEST extension, so the X server treats them as typed), read back
// what the window shows, and close it as a window manager's close button does.
//
// libX11 and libXtst are opened at run time, so the test programs do not link them; where either
// is missing the client is not ready and the test skips with kNoXClient.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// What a window shows: 0x00RRGGBB pixels, rows top to bottom.
struct XWindowPicture {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
  uint32_t at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

class XClient {
 public:
  explicit XClient(const std::string& display);
  ~XClient();
  XClient(const XClient&) = delete;
  XClient& operator=(const XClient&) = delete;

  bool ready() const { return display_ != nullptr; }

  // The first mapped top-level window whose title (as title() reads it) contains title, waiting
  // up to timeout_ms for one to appear; 0 when none did.
  unsigned long wait_for_window(const char* title, int timeout_ms);
  // The window's title as a window manager shows it, in UTF-8 ("" when it has none).
  std::string title(unsigned long window);
  // The window's size now (0 x 0 when it is gone).
  void size(unsigned long window, int* width, int* height);
  // Gives the window the keyboard and puts the pointer over it.
  void focus(unsigned long window);
  // Moves the pointer to (x, y) in the window, as a warp does (remote desktops, xdotool): no raw
  // device motion, only the window's own motion event.
  void move_pointer(unsigned long window, int x, int y);
  // Presses (down) or releases a key named by its X keysym ("Return", "Alt_L", "F8", "x").
  void key(const char* keysym, bool down);
  // Presses the keys in order, holds them hold_ms, releases them in reverse order.
  void chord(const std::vector<const char*>& keysyms, int hold_ms);
  // What the window shows now.
  XWindowPicture capture(unsigned long window);
  // Asks the window to close (WM_DELETE_WINDOW), as a window manager does for its close button.
  void close(unsigned long window);
  // Waits until the X server has handled everything sent so far, then ms more.
  void settle(int ms);

 private:
  void* x11_ = nullptr;
  void* xtst_ = nullptr;
  void* display_ = nullptr;
};

inline const char* kNoXClient = "no X client: libX11 or libXtst could not be opened";
