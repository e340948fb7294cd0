// host/opengl.h
//
// The OpenGL 3.3 back end of the renderer interface (host/host_renderer.h): the frame is kept in
// host memory, uploaded into one texture per presentation and drawn letterboxed into the window,
// with the built-in shader or through a GLSL shader preset (host/glsl_shader.h). It also saves
// screenshots of the window as BMP files and shows a short white flash after each one.
//
// Start-up calls ostraveil_opengl_set_vsync and OpenGLRenderer_Create before the window exists
// and creates the window with SDL_WINDOW_OPENGL; Init then makes the context. When Init returns
// false (no context, or the GL library lacks a 3.3 function) nothing of GL is left behind and the
// caller may fall back to the SDL back end on the same window.
#pragma once
#include <SDL.h>

#include "host/host_renderer.h"

// Asks SDL for a 3.3 core context and fills the table with the OpenGLRenderer_ operations.
void OpenGLRenderer_Create(RendererFuncs* funcs);
bool OpenGLRenderer_Init(SDL_Window* window);
void OpenGLRenderer_Destroy();
void OpenGLRenderer_GetOutputSize(int* width, int* height);
void OpenGLRenderer_BeginDraw(int width, int height, uint8_t** pixels, int* pitch);
void OpenGLRenderer_EndDraw();
void OpenGLRenderer_Reconfigure();
// Applies the Shader setting: a changed path unloads the preset and loads the new one (an empty
// path means none); the same path again does nothing, a failed load is not retried.
void OpenGLRenderer_ReloadShader();
// The next presentation saves "screenshots/screenshot_<local time>.bmp" and starts the flash.
void OpenGLRenderer_RequestScreenshot();

// The swap interval to use: 0 off, 1 on, -1 adaptive (falling back to 1 where the driver has no
// adaptive v-sync).
void ostraveil_opengl_set_vsync(int choice);
// The game's viewport hook (same contract as the descriptor's), or null.
void ostraveil_opengl_set_viewport(void (*hook)(int frame_width, int frame_height, int output_width,
                                                int output_height, int* rect));

// The flash after a screenshot: its alpha at `elapsed` seconds after the screenshot, or a value
// below 0 once it is over (0.15 s).
double OpenGLRenderer_FlashAlpha(double elapsed);

// ---- Test seams ----
// The clock the flash is timed by (seconds); null restores the performance counter.
void OpenGLRenderer_SetClockForTests(double (*now)());
// Called with the drawable size after everything is drawn, just before the buffers are swapped.
void OpenGLRenderer_SetBeforeSwapForTests(void (*hook)(int width, int height));
// What sets the swap interval (SDL_GL_SetSwapInterval's contract); null restores SDL's.
void OpenGLRenderer_SetSwapIntervalForTests(int (*set)(int));
// The path of the last screenshot written (empty before the first).
const char* OpenGLRenderer_LastScreenshotPath();
// The preset loaded now, or null.
struct GlslShader;
GlslShader* OpenGLRenderer_LoadedShader();
// Forgets the context and everything made in it (the context itself is deleted).
void OpenGLRenderer_ShutdownForTests();
