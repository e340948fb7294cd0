// launcher/launcher_debug.cpp
//
// The script is read once per process and its index only moves forward, so that a launcher
// window opened again in the same process (a relaunch, the in-game launcher) continues where the
// script stopped. Commands that need the model wait while the frame loop has none to give (a
// mod commit holds it), so that a screenshot or a key press can still go through.
#include "launcher/launcher_debug.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/file_publish.h"
#include "launcher/launcher_gl.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_platform_sdl2.h"
#include "launcher/launcher_sources.h"
#include "platform/env_switch.h"

#include <stb_image_write.h>

namespace {

// Feeds a text script of UI commands to the launcher, one command per frame. The text is cut into
// commands once; after that each frame's step either counts a wait down or runs the command at the
// read index, and the step reports when the script is over. Input commands become SDL events on
// the normal queue, while view, player and capture commands change the model directly. The
// screenshot writer reads the GL framebuffer, encodes it in memory and only then publishes the
// file, so it needs the launcher's GL context to be current.
constexpr int kMaxCommands = 64;
// The joystick instance id that injected pad events carry.
constexpr int kFakePad = 42;

// Holds the whole script. The entries of s_commands point into this buffer, so a new load
// invalidates the pointers handed out earlier.
char s_text[2048];
const char* s_commands[kMaxCommands];
int s_count = 0;
int s_next = 0;
// Steps still to be skipped before the next command runs.
int s_wait = 0;
bool s_active = false;
bool s_read = false;

// On a match the argument points into the command itself, just after the prefix, with no blanks
// trimmed: "key:Tab" with "key:" gives "Tab". Passing null for the argument makes it a plain test.
bool starts(const char* command, const char* prefix, const char** argument) {
  size_t n = strlen(prefix);
  if (strncmp(command, prefix, n) != 0) return false;
  if (argument) *argument = command + n;
  return true;
}

// Splits in place by writing a terminator over each ';'. Leading blanks and empty pieces are
// dropped, so " view:settings;; wait:30" yields two commands; trailing blanks stay part of a
// command. Text past 2047 bytes and commands after the 64th are ignored. An empty or null text
// leaves the driver inactive.
void load(const char* text) {
  s_count = s_next = s_wait = 0;
  s_active = false;
  if (!text || !text[0]) return;
  snprintf(s_text, sizeof(s_text), "%s", text);
  char* p = s_text;
  while (*p) {
    char* end = strchr(p, ';');
    if (end) *end = 0;
    while (*p == ' ' || *p == '\t') p++;
    if (*p) {
      if (s_count == kMaxCommands) break;
      s_commands[s_count++] = p;
    }
    if (!end) break;
    p = end + 1;
  }
  if (s_count > 0) {
    s_active = true;
    fprintf(stderr, "[dbg] script: %d commands\n", s_count);
  }
}

uint32_t window_id(LauncherPlatform* platform) {
  return platform && platform->window ? SDL_GetWindowID(platform->window) : 0;
}

// Lists the commands that do without a model, so anything else, an unknown word included, waits
// for one. A new command that never touches the model has to be added here to run while none is
// available.
bool needs_model(const char* c) {
  return !(starts(c, "size:", nullptr) || starts(c, "click:", nullptr) || starts(c, "key:", nullptr) ||
           starts(c, "text:", nullptr) || starts(c, "wait:", nullptr) || starts(c, "shot:", nullptr) ||
           strcmp(c, "quit") == 0);
}

struct ViewName {
  const char* name;
  int view;
};
// The numbers are the ones launcher_model_set_view takes. They are not contiguous, as 4 has no
// script name.
const ViewName kViewNames[] = {{"dashboard", 0}, {"settings", 1},     {"controller", 2}, {"netplay", 3},
                               {"assist_tools", 5}, {"credits", 6}, {"lobby", 7},     {"netplay_mode", 8}};

// Queues press and release together, so both are waiting when events are next polled. SDL copies
// an event when it is pushed, which is why the same struct can be altered and pushed again.
void push_key(LauncherPlatform* platform, const char* name) {
  SDL_Keycode key = strcmp(name, "escape") == 0 ? SDLK_ESCAPE : SDL_GetKeyFromName(name);
  if (key == SDLK_UNKNOWN) {
    fprintf(stderr, "[dbg] unknown key: %s\n", name);
    return;
  }
  SDL_Event e;
  memset(&e, 0, sizeof(e));
  e.type = SDL_KEYDOWN;
  e.key.windowID = window_id(platform);
  e.key.state = SDL_PRESSED;
  e.key.keysym.sym = key;
  e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
  SDL_PushEvent(&e);
  e.type = SDL_KEYUP;
  e.key.state = SDL_RELEASED;
  SDL_PushEvent(&e);
}

// Moves the pointer before pressing, so that code reading hover state or the mouse position finds
// it on the target when the button goes down. Coordinates are window coordinates, cut to whole
// numbers: 10.9 becomes 10.
void push_click(LauncherPlatform* platform, float fx, float fy) {
  int x = int(fx), y = int(fy);
  uint32_t id = window_id(platform);
  if (platform && platform->window) SDL_WarpMouseInWindow(platform->window, x, y);
  SDL_Event e;
  memset(&e, 0, sizeof(e));
  e.type = SDL_MOUSEMOTION;
  e.motion.windowID = id;
  e.motion.x = x;
  e.motion.y = y;
  SDL_PushEvent(&e);
  memset(&e, 0, sizeof(e));
  e.type = SDL_MOUSEBUTTONDOWN;
  e.button.windowID = id;
  e.button.button = SDL_BUTTON_LEFT;
  e.button.state = SDL_PRESSED;
  e.button.clicks = 1;
  e.button.x = x;
  e.button.y = y;
  SDL_PushEvent(&e);
  e.type = SDL_MOUSEBUTTONUP;
  e.button.state = SDL_RELEASED;
  SDL_PushEvent(&e);
}

void push_text(LauncherPlatform* platform, const char* text) {
  char kept[256];
  snprintf(kept, sizeof(kept), "%s", text);
  SDL_Event e;
  memset(&e, 0, sizeof(e));
  e.type = SDL_TEXTINPUT;
  e.text.windowID = window_id(platform);
  size_t n = strlen(kept);
  // SDL's text event has a fixed array of 32 bytes, so one command types at most 31 bytes; longer
  // text needs several "text:" commands.
  if (n > sizeof(e.text.text) - 1) n = sizeof(e.text.text) - 1;
  memcpy(e.text.text, kept, n);
  e.text.text[n] = 0;
  SDL_PushEvent(&e);
}

void push_pad_button(int button) {
  if (button < 0 || button > 31) return;
  SDL_Event e;
  memset(&e, 0, sizeof(e));
  e.type = SDL_CONTROLLERBUTTONDOWN;
  e.cbutton.which = kFakePad;
  e.cbutton.button = uint8_t(button);
  e.cbutton.state = SDL_PRESSED;
  SDL_PushEvent(&e);
  e.type = SDL_CONTROLLERBUTTONUP;
  e.cbutton.state = SDL_RELEASED;
  SDL_PushEvent(&e);
}

void push_pad_axis(int axis, int value) {
  // Six axes, 0 to 5, and the signed 16-bit range. Values outside are dropped rather than wrapped
  // by the casts below.
  if (axis < 0 || axis > 5 || value < -32768 || value > 32767) return;
  SDL_Event e;
  memset(&e, 0, sizeof(e));
  e.type = SDL_CONTROLLERAXISMOTION;
  e.caxis.which = kFakePad;
  e.caxis.axis = uint8_t(axis);
  e.caxis.value = int16_t(value);
  SDL_PushEvent(&e);
}

// Runs one command; true when it ends the script ("quit").
bool run(const char* c, LauncherPlatform* platform, LauncherModel* model) {
  const char* a = nullptr;
  if (starts(c, "view:", &a)) {
    for (const ViewName& v : kViewNames)
      if (strcmp(a, v.name) == 0) {
        // Entering the netplay view clears the request flag first, so the lobby list counts as not
        // yet requested.
        if (v.view == 3 && model) model->np_lobbies_requested = false;
        launcher_model_set_view(model, v.view);
      }
  } else if (starts(c, "player:", &a)) {
    if (model) {
      int n = atoi(a);
      // Keeps the player index within 0 to 7: "player:12" selects 7.
      model->config_player = n < 0 ? 0 : n > 7 ? 7 : n;
    }
  } else if (starts(c, "capbtn:", &a)) {
    launcher_model_begin_capture(model, atoi(a));
  } else if (starts(c, "cappad:", &a)) {
    launcher_model_begin_pad_capture(model, atoi(a));
  } else if (starts(c, "caphk:", &a)) {
    launcher_model_begin_hk_capture(model, atoi(a));
  } else if (starts(c, "padbutton:", &a)) {
    push_pad_button(atoi(a));
  } else if (starts(c, "padaxis:", &a)) {
    int axis = 0, value = 0;
    if (sscanf(a, "%d,%d", &axis, &value) == 2) push_pad_axis(axis, value);
  } else if (starts(c, "size:", &a)) {
    int w = 0, h = 0;
    if (sscanf(a, "%dx%d", &w, &h) == 2 && w > 0 && h > 0 && platform && platform->window) {
      SDL_SetWindowSize(platform->window, w, h);
      // Refreshed at once so that a "shot:" on the next frame captures with the new drawable size.
      launcher_platform_refresh_metrics(platform);
    }
  } else if (starts(c, "click:", &a)) {
    float x = 0, y = 0;
    if (sscanf(a, "%f,%f", &x, &y) == 2) push_click(platform, x, y);
  } else if (starts(c, "key:", &a)) {
    push_key(platform, a);
  } else if (starts(c, "text:", &a)) {
    push_text(platform, a);
  } else if (starts(c, "wait:", &a)) {
    // Text that is not a number gives 0, and zero or a negative count means no wait at all.
    s_wait = atoi(a);
  } else if (starts(c, "shot:", &a)) {
    // A failed capture is only logged; the script goes on.
    if (platform && platform->drawable_width > 0 && platform->drawable_height > 0)
      launcher_capture_png(a, platform->drawable_width, platform->drawable_height);
  } else if (strcmp(c, "quit") == 0) {
    return true;
  } else {
    fprintf(stderr, "[dbg] unknown command: %s\n", c);
  }
  return false;
}

// Shared by both steps: true when the script has ended (or reached "quit").
bool step(LauncherPlatform* platform, LauncherModel* model, bool have_model) {
  // "wait:2" sets the counter on its own step, the next two steps count it down, and the following
  // command runs on the third. Waits also elapse while there is no model.
  if (s_wait > 0) {
    s_wait--;
    return false;
  }
  if (s_next >= s_count) return true;
  const char* c = s_commands[s_next];
  // The index stays put, so the same command is tried again on the next step.
  if (!have_model && needs_model(c)) return false;
  // Advanced before the command runs, so no command runs twice, even when "quit" ends this window
  // and another one is opened later.
  s_next++;
  return run(c, platform, model);
}

// Appends to the vector in context, so the encoder may deliver its output in one piece or several.
void collect_png(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<unsigned char>*>(context);
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  out->insert(out->end(), bytes, bytes + size);
}

}  // namespace

void launcher_debug_init() {
  if (s_read) return;
  // Set even when the variable is empty, so later calls do not look at the environment again.
  s_read = true;
  load(env_text("VOR_SCRIPT"));
}

bool launcher_debug_active() { return s_active; }

void launcher_debug_step(LauncherPlatform* platform, LauncherModel* model) {
  // Once an action is chosen the window is on its way out, and the remaining commands are kept for
  // the next one.
  if (!s_active || !model || model->action != 0) return;
  if (step(platform, model, true)) model->action = 2;
}

int launcher_debug_step_pending(LauncherPlatform* platform) {
  if (!s_active) return 0;
  return step(platform, nullptr, false) ? 1 : 0;
}

int launcher_capture_png(const char* path, int width, int height) {
  if (width <= 0 || height <= 0) return 0;
  const launcher_gl::Functions* gl = launcher_gl::get();
  std::vector<unsigned char> rgba;
  std::vector<unsigned char> png;
  bool ok = gl != nullptr && path && path[0];
  if (ok) {
    rgba.resize(size_t(width) * size_t(height) * 4);
    gl->PixelStorei(launcher_gl::kPackAlignment, 1);
    gl->ReadPixels(0, 0, width, height, launcher_gl::kRgba, launcher_gl::kUnsignedByte, rgba.data());
    // RGBA to RGB in place, then the rows top first (GL's run bottom-up).
    const size_t count = size_t(width) * size_t(height);
    // Going forwards is what makes this work in place: the write position never passes the read
    // position. Pixel 2, for example, moves from byte 8 to byte 6.
    for (size_t i = 0; i < count; i++) {
      rgba[i * 3 + 0] = rgba[i * 4 + 0];
      rgba[i * 3 + 1] = rgba[i * 4 + 1];
      rgba[i * 3 + 2] = rgba[i * 4 + 2];
    }
    const size_t row = size_t(width) * 3;
    std::vector<unsigned char> swap(row);
    // Half the rows are enough, since each pass places two. With a height of 5, rows 0 and 4 then
    // 1 and 3 change places, and row 2 stays.
    for (int y = 0; y < height / 2; y++) {
      unsigned char* top = rgba.data() + size_t(y) * row;
      unsigned char* bottom = rgba.data() + size_t(height - 1 - y) * row;
      memcpy(swap.data(), top, row);
      memcpy(top, bottom, row);
      memcpy(bottom, swap.data(), row);
    }
    ok = stbi_write_png_to_func(collect_png, &png, width, height, 3, rgba.data(), int(row)) != 0 && !png.empty();
  }
  if (ok) ok = FilePublishWhole(path, png.data(), png.size());
  if (!ok) {
    fprintf(stderr, "[dbg] shot FAILED -> %s\n", path ? path : "");
    return 0;
  }
  fprintf(stderr, "[dbg] shot -> %s (%dx%d)\n", path, width, height);
  return 1;
}

void launcher_debug_load_for_tests(const char* text) {
  // Marks the script as read, so a later launcher_debug_init does not replace it with VOR_SCRIPT.
  s_read = true;
  load(text);
}

int launcher_debug_command_count() { return s_count; }

const char* launcher_debug_command(int index) { return index >= 0 && index < s_count ? s_commands[index] : nullptr; }

void launcher_debug_reset_for_tests() {
  s_read = false;
  s_count = s_next = s_wait = 0;
  s_active = false;
}
