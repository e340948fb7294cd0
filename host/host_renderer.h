// host/host_renderer.h
//
// The renderer interface: the operations through which every presented picture reaches the
// window, in the table g_renderer_funcs, and the SDL render-driver back end that fills it. Also
// what every back end shares: the letterbox rectangle, the renderer choices the launcher offers
// and their mapping onto the configuration, the window-scale change and the window hit test.
//
// Pixels at the interface are 32-bit 0x00RRGGBB words (the top byte is ignored), rows top to
// bottom, `pitch` bytes apart. Calling order: Init once the window exists; any number of
// BeginDraw/EndDraw pairs (EndDraw also after a BeginDraw that gave no pixels), the frame size
// free to change from one pair to the next; GetOutputSize and Reconfigure between pairs; Destroy
// once at exit.
#pragma once
#include <SDL.h>

#include <cstdint>

struct RendererFuncs {
  bool (*Init)(SDL_Window* window);
  void (*Destroy)();
  void (*GetOutputSize)(int* width, int* height);  // 0 x 0 when it cannot be queried
  // The buffer for a width x height frame: *pixels null when none could be provided.
  void (*BeginDraw)(int width, int height, uint8_t** pixels, int* pitch);
  void (*EndDraw)();     // uploads, scales and presents
  void (*Reconfigure)();  // re-applies v-sync and filtering
  // Null where the back end has no such operation:
  void (*RequestScreenshot)();     // saves the next presented picture (it says where)
  void (*SetVSync)(int interval);  // the swap interval Reconfigure applies (0, 1, -1 adaptive)
};

extern RendererFuncs g_renderer_funcs;

// ---- The SDL back end ----
bool SdlRenderer_Init(SDL_Window* window);
void SdlRenderer_Destroy();
void SdlRenderer_GetOutputSize(int* width, int* height);
void SdlRenderer_BeginDraw(int width, int height, uint8_t** pixels, int* pitch);
void SdlRenderer_EndDraw();
void SdlRenderer_Reconfigure();
// The six operations above, in slot order; the back end takes no screenshots and needs no
// v-sync handed to it.
void SdlRenderer_Fill(RendererFuncs* funcs);

extern SDL_Renderer* g_renderer;
extern SDL_Texture* g_texture;
extern SDL_Rect g_sdl_renderer_rect;  // source: 0, 0 and the frame size of the last BeginDraw
extern SDL_Rect g_sdl_present_rect;   // destination inside the output

// ---- Shared by the back ends ----

// The display width of a frame is width * kNumerators[a] / kDenominators[a] for the configured
// DisplayAspect a: 0 "4:3" (256 x 224 becomes exactly 4:3), 1 "8:7" (square pixels), 2 "1:1".
extern const uint8_t kNumerators[3];
extern const uint8_t kDenominators[3];

// Where a frame of width x height is shown in an output of output_width x output_height: the
// largest rectangle of the frame's display aspect, centred, except that a margin narrower than
// one scaled frame pixel is filled edge to edge. With ignore_aspect, or any size below 1, the
// whole output (at least 1 x 1). aspect 3 or above counts as 0. rect: x, y, width, height. The
// game descriptor's viewport hook, when it has one, may rewrite the result.
void RendererLetterbox(int width, int height, int output_width, int output_height, int aspect,
                       bool ignore_aspect, int rect[4]);

// The v-sync the back ends apply: 0 when the game paces presentation itself (its refresh-rate
// hook), with DisableFrameDelay, or with VSync 0; -1 for adaptive (VSync 2); else 1.
int RendererSwapInterval();

// ---- Renderer choices ----
constexpr int kRendererMaxChoices = 12;
extern int g_renderer_count;
extern char g_renderer_id[kRendererMaxChoices][32];
extern char g_renderer_label[kRendererMaxChoices][32];
extern const char* g_renderer_label_ptr[kRendererMaxChoices];

// "auto" and "opengl" first, then SDL's render drivers (the OpenGL ones left out) up to twelve
// entries. Runs once; later calls do nothing.
void RendererEnumerate();
// The entry of the back end OutputMethod names: OpenGL, SDL's software renderer, or for SDL the
// render driver [Graphics] Renderer names ("auto" when it names none, or another back end, which
// is reported). 0 with a warning when the request is not in the list ("auto" never warns).
int RendererChoice();
// Stores an entry (an index outside the list means 0) in Renderer and OutputMethod; a named SDL
// driver also becomes the SDL_RENDER_DRIVER hint.
void RendererApply(int index);
// Test seam: forget the list, so that the next call enumerates again.
void RendererForgetChoicesForTests();

// ---- The window ----

// The live window scale, 1 to 10.
extern uint8_t g_current_window_scale;

// Steps the window scale by delta (0 just re-applies it) within what the display can show, sizes
// the window to the base size times the scale and keeps its centre where it was, as far as the
// display's usable area lets it. Nothing happens in fullscreen or while the window is maximised
// or minimised.
void ChangeWindowScale(int delta);

// The window's base size at scale 1 for the current frame width: the descriptor's hooks, else
// (5 * width + 2) / 4 by 240.
void RendererBaseWindowSize(int* width, int* height);

// The display mode for exclusive fullscreen (Fullscreen = 2). SDL would take the mode closest to
// the window's size, which for a 4:3 window is often a 4:3 mode, and a wide panel then stretches
// that mode over its whole width: the letterbox inside the mode cannot undo that. The mode taken
// is therefore one of the desktop's own shape: the smallest that holds the window, at the
// desktop's refresh rate where there is one, else the desktop mode itself. The index into
// modes, or -1 for the desktop mode.
int RendererExclusiveModeIndex(const SDL_DisplayMode* modes, int count, const SDL_DisplayMode& desktop, int width,
                               int height);
// Gives the window that mode for its next exclusive fullscreen (SDL_SetWindowDisplayMode).
void RendererPrepareExclusiveMode(SDL_Window* window);

// Keeps SDL's idea of the window's size true to the window system's, for the renderers' output
// sizes and so the letterbox: called every pass of the loop and of the modals, it asks the window
// system every 0.25 s, and a difference that lasted four checks is put right (a fullscreen that
// the window system did not carry out is left; SDL is given the window's size).
void RendererWatchWindowSize(double now_seconds);
// Test seam: where the window system's size comes from (null: the window system), the watch
// started afresh.
void RendererSetWindowSystemSizeForTests(bool (*size)(SDL_Window* window, int* width, int* height));

// Borderless resizing and dragging: the 20-pixel edges resize, Ctrl held drags the whole window.
SDL_HitTestResult HitTestCallback(SDL_Window* window, const SDL_Point* point, void* data);
// The hit-test decision for a window of width x height (what HitTestCallback answers when the
// window is not fullscreen and Ctrl is not held).
SDL_HitTestResult RendererHitTestEdges(int width, int height, int x, int y);
