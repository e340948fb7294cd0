// tests/support/x_client.cpp
//
// Every X call goes through a pointer looked up in the libraries opened at run time; the Xlib
// header gives only the types and the few macros that are calls through an image's own
// function table (XGetPixel, XDestroyImage). Windows are found among the root's children, where
// a program's top-level window sits when no window manager reparents it; with one, the name is
// on a child of the frame, which the search also looks at. A window's name is read as a window
// manager reads it: _NET_WM_NAME (UTF-8) where the program set one, else WM_NAME, whose STRING
// type is Latin-1.
#include "support/x_client.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace {

struct XApi {
  decltype(&XOpenDisplay) open_display;
  decltype(&XCloseDisplay) close_display;
  decltype(&XDefaultRootWindow) default_root;
  decltype(&XQueryTree) query_tree;
  decltype(&XGetWindowProperty) get_property;
  decltype(&XFree) free;
  decltype(&XGetWindowAttributes) get_attributes;
  decltype(&XGetImage) get_image;
  decltype(&XSetInputFocus) set_input_focus;
  decltype(&XWarpPointer) warp_pointer;
  decltype(&XSync) sync;
  decltype(&XFlush) flush;
  decltype(&XStringToKeysym) string_to_keysym;
  decltype(&XKeysymToKeycode) keysym_to_keycode;
  decltype(&XInternAtom) intern_atom;
  decltype(&XSendEvent) send_event;
  decltype(&XSetErrorHandler) set_error_handler;
  int (*fake_key)(Display*, unsigned int, Bool, unsigned long);
};
XApi s_x;

// A window can go between the tree query that listed it and the next call about it (the program
// under test makes and drops windows as it starts and changes its mode). Xlib's own handler ends
// the process on that BadWindow; the calls here take a failed answer for "no such window", so
// the error is only passed over.
int pass_over_x_error(Display*, XErrorEvent*) { return 0; }

template <typename F>
bool find(void* library, const char* name, F* out) {
  *out = reinterpret_cast<F>(dlsym(library, name));
  return *out != nullptr;
}

Display* as_display(void* d) { return static_cast<Display*>(d); }

// The bytes of a text property of format 8 and its type; false when the window has none.
bool text_property(Display* d, Window w, const char* name, std::string* text, Atom* type) {
  Atom actual = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* bytes = nullptr;
  if (s_x.get_property(d, w, s_x.intern_atom(d, name, False), 0, 4096, False, AnyPropertyType, &actual, &format,
                       &count, &after, &bytes) != Success)
    return false;
  const bool ok = actual != None && format == 8 && bytes;
  if (ok) text->assign(reinterpret_cast<const char*>(bytes), count);
  if (bytes) s_x.free(bytes);
  *type = actual;
  return ok;
}

// The name a window manager shows, as UTF-8.
std::string window_name(Display* d, Window w) {
  std::string text;
  Atom type = None;
  if (text_property(d, w, "_NET_WM_NAME", &text, &type) && type == s_x.intern_atom(d, "UTF8_STRING", False))
    return text;
  if (!text_property(d, w, "WM_NAME", &text, &type)) return "";
  if (type != XA_STRING) return text;
  std::string utf8;
  for (unsigned char c : text) {
    if (c < 0x80) {
      utf8 += char(c);
    } else {
      utf8 += char(0xC0 | (c >> 6));
      utf8 += char(0x80 | (c & 0x3F));
    }
  }
  return utf8;
}

// Depth-first below w: the first mapped window whose name contains title.
Window search(Display* d, Window w, const char* title, int depth) {
  if (window_name(d, w).find(title) != std::string::npos) {
    XWindowAttributes a;
    if (s_x.get_attributes(d, w, &a) && a.map_state == IsViewable) return w;
  }
  if (depth == 0) return 0;
  Window root, parent, *children = nullptr;
  unsigned int count = 0;
  if (!s_x.query_tree(d, w, &root, &parent, &children, &count)) return 0;
  Window found = 0;
  for (unsigned int i = 0; i < count && !found; i++) found = search(d, children[i], title, depth - 1);
  if (children) s_x.free(children);
  return found;
}

}  // namespace

XClient::XClient(const std::string& display) {
  x11_ = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
  xtst_ = dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
  if (!x11_ || !xtst_ || display.empty()) return;
  bool ok = find(x11_, "XOpenDisplay", &s_x.open_display) && find(x11_, "XCloseDisplay", &s_x.close_display) &&
            find(x11_, "XDefaultRootWindow", &s_x.default_root) && find(x11_, "XQueryTree", &s_x.query_tree) &&
            find(x11_, "XGetWindowProperty", &s_x.get_property) && find(x11_, "XFree", &s_x.free) &&
            find(x11_, "XGetWindowAttributes", &s_x.get_attributes) && find(x11_, "XGetImage", &s_x.get_image) &&
            find(x11_, "XSetInputFocus", &s_x.set_input_focus) && find(x11_, "XWarpPointer", &s_x.warp_pointer) &&
            find(x11_, "XSync", &s_x.sync) && find(x11_, "XFlush", &s_x.flush) &&
            find(x11_, "XStringToKeysym", &s_x.string_to_keysym) &&
            find(x11_, "XKeysymToKeycode", &s_x.keysym_to_keycode) && find(x11_, "XInternAtom", &s_x.intern_atom) &&
            find(x11_, "XSendEvent", &s_x.send_event) && find(x11_, "XSetErrorHandler", &s_x.set_error_handler) &&
            find(xtst_, "XTestFakeKeyEvent", &s_x.fake_key);
  if (!ok) return;
  s_x.set_error_handler(pass_over_x_error);
  display_ = s_x.open_display(display.c_str());
}

// The libraries stay loaded: libX11 keeps process-wide state that must outlive its last display.
XClient::~XClient() {
  if (display_) s_x.close_display(as_display(display_));
}

unsigned long XClient::wait_for_window(const char* title, int timeout_ms) {
  if (!display_) return 0;
  Display* d = as_display(display_);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    s_x.sync(d, False);
    if (Window w = search(d, s_x.default_root(d), title, 3)) return w;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return 0;
}

std::string XClient::title(unsigned long window) {
  return display_ ? window_name(as_display(display_), window) : "";
}

void XClient::size(unsigned long window, int* width, int* height) {
  *width = *height = 0;
  XWindowAttributes a;
  if (display_ && s_x.get_attributes(as_display(display_), window, &a)) {
    *width = a.width;
    *height = a.height;
  }
}

void XClient::move_pointer(unsigned long window, int x, int y) {
  if (!display_) return;
  Display* d = as_display(display_);
  s_x.warp_pointer(d, None, window, 0, 0, 0, 0, x, y);
  s_x.sync(d, False);
}

void XClient::focus(unsigned long window) {
  if (!display_) return;
  Display* d = as_display(display_);
  s_x.set_input_focus(d, window, RevertToPointerRoot, CurrentTime);
  s_x.warp_pointer(d, None, window, 0, 0, 0, 0, 10, 10);
  s_x.sync(d, False);
}

void XClient::key(const char* keysym, bool down) {
  if (!display_) return;
  Display* d = as_display(display_);
  s_x.fake_key(d, s_x.keysym_to_keycode(d, s_x.string_to_keysym(keysym)), down ? True : False, CurrentTime);
  s_x.flush(d);
}

void XClient::chord(const std::vector<const char*>& keysyms, int hold_ms) {
  for (const char* k : keysyms) key(k, true);
  settle(hold_ms);
  for (auto k = keysyms.rbegin(); k != keysyms.rend(); ++k) key(*k, false);
  settle(0);
}

XWindowPicture XClient::capture(unsigned long window) {
  XWindowPicture picture;
  if (!display_) return picture;
  Display* d = as_display(display_);
  int width = 0, height = 0;
  size(window, &width, &height);
  if (width <= 0 || height <= 0) return picture;
  XImage* image = s_x.get_image(d, window, 0, 0, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
  if (!image) return picture;
  picture.width = width;
  picture.height = height;
  picture.pixels.resize(size_t(width) * size_t(height));
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) picture.pixels[size_t(y) * size_t(width) + size_t(x)] = uint32_t(XGetPixel(image, x, y)) & 0xFFFFFF;
  XDestroyImage(image);
  return picture;
}

void XClient::close(unsigned long window) {
  if (!display_) return;
  Display* d = as_display(display_);
  XEvent e = {};
  e.xclient.type = ClientMessage;
  e.xclient.window = window;
  e.xclient.message_type = s_x.intern_atom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = long(s_x.intern_atom(d, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  s_x.send_event(d, window, False, NoEventMask, &e);
  s_x.flush(d);
}

void XClient::settle(int ms) {
  if (display_) s_x.sync(as_display(display_), False);
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
