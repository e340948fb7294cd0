// host/opengl.cpp
//
// The frame lives in host memory between BeginDraw and EndDraw, so the caller writes the
// picture with plain stores and the GL upload happens once, in EndDraw, with BGRA and
// unsigned-int-8-8-8-8-reversed: each 0x00RRGGBB word is read as it lies in memory, no
// conversion on either side. The texture's storage is re-specified only when the frame size
// differs from what it holds (a preset with frame history may hand back an older texture of
// another size, which is why the record travels by reference).
//
// The letterbox rectangle comes from the shared rule in window coordinates (y from the top); GL
// counts y from the bottom, so an odd vertical margin is converted rather than mirrored.
//
// Screenshots are read back after the frame is drawn and before the flash, so the file shows the
// game and never the flash it causes. They are published through the .tmp-and-rename helper, so a
// full disk leaves no half-written picture.
#include "host/opengl.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "host/fatal.h"
#include "host/file_publish.h"
#include "host/game_host.h"
#include "host/glsl_shader.h"
#include "host/host_frame.h"
#include "host/host_main.h"
#include "host/tzk_config.h"
#include "platform/gl_loader.h"
#include "runtime/snes_osd.h"

namespace {

SDL_Window* s_window = nullptr;
SDL_GLContext s_context = nullptr;
bool s_vsync_set = false;
int s_vsync_override = 0;
void (*s_compute_viewport)(int, int, int, int, int*) = nullptr;
bool s_want_screenshot = false;
double s_flash_start = -1.0;
GlTexture s_texture = {0, 0, 0};
GLuint s_vao = 0, s_program = 0, s_flash_program = 0;
uint32_t* s_screen_buffer = nullptr;
uint64_t s_screen_buffer_size = 0;
int s_draw_width = 0, s_draw_height = 0;
GlslShader* s_glsl_shader = nullptr;
char s_shader_path[1024];
bool s_shader_resolved = false;
bool s_ready = false;
GLint s_max_texture_size = 0;
double (*s_clock_for_tests)() = nullptr;
void (*s_before_swap)(int, int) = nullptr;
char s_last_screenshot[64];
int (*s_set_swap_interval)(int) = SDL_GL_SetSwapInterval;

const float kQuad[20] = {-1, 1, 0, 0, 0, -1, -1, 0, 0, 1, 1, 1, 0, 1, 0, 1, -1, 0, 1, 1};

const char* const kVertexShader =
    "#version 330 core\nlayout(location = 0) in vec3 aPos; layout(location = 1) in vec2 aTexCoord; out vec2 "
    "TexCoord; void main(void) { gl_Position = vec4(aPos, 1.0); TexCoord = vec2(aTexCoord.x, aTexCoord.y); }";
const char* const kFrameFragmentShader =
    "#version 330 core\nout vec4 FragColor; in vec2 TexCoord; uniform sampler2D texture1; void main(void) { "
    "FragColor = texture(texture1, TexCoord); }";
const char* const kFlashFragmentShader =
    "#version 330 core\nout vec4 FragColor; uniform vec4 color; void main(void) { FragColor = color; }";

constexpr double kFlashSeconds = 0.15;

double now_seconds() {
  if (s_clock_for_tests) return s_clock_for_tests();
  return double(SDL_GetPerformanceCounter()) / double(SDL_GetPerformanceFrequency());
}

void apply_swap_interval() {
  if (s_vsync_set) {
    if (s_set_swap_interval(s_vsync_override) != 0 && s_vsync_override < 0) s_set_swap_interval(1);
  } else {
    s_set_swap_interval(g_config.DisableFrameDelay ? 0 : 1);
  }
}

GLuint compile(GLenum stage, const char* source) {
  GLuint shader = glCreateShader(stage);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[512] = {};
    glGetShaderInfoLog(shader, sizeof(log), nullptr, log);
    printf("%s\n", log);
  }
  return shader;
}

GLuint link(GLuint vertex, GLuint fragment) {
  GLuint program = glCreateProgram();
  glAttachShader(program, vertex);
  glAttachShader(program, fragment);
  glLinkProgram(program);
  GLint ok = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[512] = {};
    glGetProgramInfoLog(program, sizeof(log), nullptr, log);
    printf("%s\n", log);
  }
  return program;
}

constexpr char kScreenshotNotSaved[] = "Screenshot not saved: screenshots/ cannot be written";
constexpr int kScreenshotOsdMs = 4000;

void put16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v), p[1] = uint8_t(v >> 8); }
void put32(uint8_t* p, uint32_t v) { put16(p, uint16_t(v)), put16(p + 2, uint16_t(v >> 16)); }

void save_screenshot_bmp(int width, int height) {
  if (width <= 0 || height <= 0) return;
  size_t image = size_t(width) * size_t(height) * 4;
  uint8_t* pixels = static_cast<uint8_t*>(malloc(image));
  if (!pixels) return;
  glReadPixels(0, 0, width, height, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
  MkDir("screenshots");
  time_t t = time(nullptr);
  struct tm local;
  struct tm* lt = localtime_r(&t, &local);
  int year = lt ? lt->tm_year + 1900 : 1900, month = lt ? lt->tm_mon + 1 : 1, day = lt ? lt->tm_mday : 0;
  int hour = lt ? lt->tm_hour : 0, minute = lt ? lt->tm_min : 0, second = lt ? lt->tm_sec : 0;
  char path[64];
  snprintf(path, sizeof(path), "screenshots/screenshot_%04d%02d%02d_%02d%02d%02d.bmp", year, month, day, hour,
           minute, second);
  uint8_t header[54] = {'B', 'M'};
  put32(header + 2, uint32_t(54 + image));
  put32(header + 10, 54);
  put32(header + 14, 40);
  put32(header + 18, uint32_t(width));
  put32(header + 22, uint32_t(height));
  put16(header + 26, 1);
  put16(header + 28, 32);
  put32(header + 34, uint32_t(image));
  FilePublish fp;
  if (!FilePublishBegin(&fp, path)) {
    fprintf(stderr, "Screenshot: couldn't open '%s' for writing\n", path);
    snes_osd_push(kScreenshotNotSaved, kScreenshotOsdMs);
    free(pixels);
    return;
  }
  bool ok = FilePublishWrite(&fp, header, sizeof(header)) && FilePublishWrite(&fp, pixels, image);
  free(pixels);
  if (!ok || !FilePublishCommit(&fp)) {
    FilePublishAbort(&fp);
    fprintf(stderr, "Screenshot: couldn't write '%s'\n", path);
    snes_osd_push(kScreenshotNotSaved, kScreenshotOsdMs);
    return;
  }
  printf("Screenshot saved: %s\n", path);
  // On screen too, where a player without a console looks: the line wraps after the folder.
  char line[sizeof(path) + 24];
  snprintf(line, sizeof(line), "Screenshot saved: %s", path);
  snes_osd_push(line, kScreenshotOsdMs);
  snprintf(s_last_screenshot, sizeof(s_last_screenshot), "%s", path);
  s_flash_start = now_seconds();
}

// The letterbox rectangle in GL coordinates (y from the bottom of the drawable).
void frame_rect(int drawable_width, int drawable_height, int rect[4]) {
  RendererLetterbox(s_draw_width, s_draw_height, drawable_width, drawable_height, g_config.DisplayAspect,
                    g_config.IgnoreAspectRatio != 0, rect);
  if (s_compute_viewport && !(g_game && g_game->viewport == s_compute_viewport))
    s_compute_viewport(s_draw_width, s_draw_height, drawable_width, drawable_height, rect);
  rect[1] = drawable_height - rect[1] - rect[3];
}

// Whether the loaded preset was last too large for the window (said once per change).
bool s_shader_beyond_window = false;

// The preset for this frame, unless the window has grown since the load so far that its
// framebuffers would hold more than this window allows: the frame is then drawn plain until the
// window is small enough again.
bool draw_with_shader(int drawable_width, int drawable_height, const int rect[4]) {
  const GlslSizeLimit limit = GlslShader_SizeLimit(drawable_width, drawable_height, s_max_texture_size);
  GlslShader_SetSizeLimit(s_glsl_shader, limit);
  const bool drawn = GlslShader_Render(s_glsl_shader, &s_texture, rect[0], rect[1], rect[2], rect[3]);
  if (drawn == !s_shader_beyond_window) return drawn;
  s_shader_beyond_window = !drawn;
  if (drawn) {
    fprintf(stderr, "[video] shader preset '%s' fits this window again\n", s_shader_path);
  } else {
    const GlslOutput output = {s_texture.width, s_texture.height, rect[2], rect[3], limit};
    fprintf(stderr,
            "[video] shader preset '%s' would need %.0f MiB of framebuffers and lookup textures in this window; at most "
            "%.0f MiB fits it: the frame is drawn plain until it fits\n",
            s_shader_path, std::ceil(GlslShader_MemoryBytes(s_glsl_shader, output) / 1048576.0),
            std::floor(limit.total_bytes / 1048576.0));
  }
  return drawn;
}

void draw_frame(int drawable_width, int drawable_height) {
  int rect[4];
  frame_rect(drawable_width, drawable_height, rect);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glBindVertexArray(s_vao);
  if (!s_glsl_shader || !draw_with_shader(drawable_width, drawable_height, rect)) {
    glViewport(rect[0], rect[1], rect[2], rect[3]);
    glUseProgram(s_program);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, s_texture.id);
    GLint filter = g_config.LinearFiltering ? GL_LINEAR : GL_NEAREST;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glBindVertexArray(s_vao);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  }
}

void draw_veil(float red, float green, float blue, float alpha, int drawable_width, int drawable_height) {
  glViewport(0, 0, drawable_width, drawable_height);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glUseProgram(s_flash_program);
  glUniform4f(glGetUniformLocation(s_flash_program, "color"), red, green, blue, alpha);
  glBindVertexArray(s_vao);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  glDisable(GL_BLEND);
}

void swap(int drawable_width, int drawable_height) {
  if (s_before_swap) s_before_swap(drawable_width, drawable_height);
  SDL_GL_SwapWindow(s_window);
}

}  // namespace

double OpenGLRenderer_FlashAlpha(double elapsed) {
  if (elapsed >= kFlashSeconds) return -1.0;
  return (1.0 - elapsed / kFlashSeconds) * 0.5;
}

void ostraveil_opengl_set_vsync(int choice) {
  s_vsync_set = true;
  s_vsync_override = choice;
}

void ostraveil_opengl_set_viewport(void (*hook)(int, int, int, int, int*)) { s_compute_viewport = hook; }

void OpenGLRenderer_Create(RendererFuncs* funcs) {
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  funcs->Init = OpenGLRenderer_Init;
  funcs->Destroy = OpenGLRenderer_Destroy;
  funcs->GetOutputSize = OpenGLRenderer_GetOutputSize;
  funcs->BeginDraw = OpenGLRenderer_BeginDraw;
  funcs->EndDraw = OpenGLRenderer_EndDraw;
  funcs->Reconfigure = OpenGLRenderer_Reconfigure;
  funcs->RequestScreenshot = OpenGLRenderer_RequestScreenshot;
  funcs->SetVSync = ostraveil_opengl_set_vsync;
}

bool OpenGLRenderer_Init(SDL_Window* window) {
  s_window = window;
  s_context = SDL_GL_CreateContext(window);
  if (!s_context) {
    fprintf(stderr, "[video] OpenGL: no 3.3 core context: %s\n", SDL_GetError());
    s_window = nullptr;
    return false;
  }
  apply_swap_interval();
  const char* missing = nullptr;
  if (!gl_loader_load(&missing)) {
    fprintf(stderr, "[video] OpenGL: the GL library lacks %s\n", missing);
    SDL_GL_DeleteContext(s_context);
    s_context = nullptr;
    s_window = nullptr;
    return false;
  }
  if (gl_loader_context_version() < 33) Die("You need OpenGL 3.3");

  glGenTextures(1, &s_texture.id);
  s_texture.width = s_texture.height = 0;
  GLuint buffer = 0;
  glGenBuffers(1, &buffer);
  glGenVertexArrays(1, &s_vao);
  glBindVertexArray(s_vao);
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  glBufferData(GL_ARRAY_BUFFER, sizeof(kQuad), kQuad, GL_STATIC_DRAW);
  glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 20, reinterpret_cast<void*>(0));
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 20, reinterpret_cast<void*>(12));
  glEnableVertexAttribArray(1);

  GLuint vertex = compile(GL_VERTEX_SHADER, kVertexShader);
  GLuint fragment = compile(GL_FRAGMENT_SHADER, kFrameFragmentShader);
  GLuint flash = compile(GL_FRAGMENT_SHADER, kFlashFragmentShader);
  s_program = link(vertex, fragment);
  s_flash_program = link(vertex, flash);
  glDeleteShader(vertex);
  glDeleteShader(fragment);
  glDeleteShader(flash);
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &s_max_texture_size);
  s_ready = true;
  OpenGLRenderer_ReloadShader();
  return true;
}

// The context and what lives in it are left to process exit: destroying them is the window's
// last act anyway, and a driver that stalls on teardown would only delay quitting.
void OpenGLRenderer_Destroy() {}

void OpenGLRenderer_GetOutputSize(int* width, int* height) {
  *width = *height = 0;
  if (s_window) SDL_GL_GetDrawableSize(s_window, width, height);
}

void OpenGLRenderer_BeginDraw(int width, int height, uint8_t** pixels, int* pitch) {
  uint64_t need = uint64_t(width > 0 ? width : 0) * uint64_t(height > 0 ? height : 0);
  if (need > s_screen_buffer_size) {
    free(s_screen_buffer);
    s_screen_buffer = static_cast<uint32_t*>(malloc(size_t(need) * 4));
    s_screen_buffer_size = s_screen_buffer ? need : 0;
  }
  s_draw_width = width;
  s_draw_height = height;
  *pixels = reinterpret_cast<uint8_t*>(s_screen_buffer);
  *pitch = width * 4;
}

void OpenGLRenderer_EndDraw() {
  if (!s_ready) return;
  int dw = 0, dh = 0;
  SDL_GL_GetDrawableSize(s_window, &dw, &dh);
  // A buffer that could not be allocated holds no frame: the texture keeps the last one.
  if (s_screen_buffer && s_draw_width > 0 && s_draw_height > 0 &&
      uint64_t(s_draw_width) * uint64_t(s_draw_height) <= s_screen_buffer_size) {
    glBindTexture(GL_TEXTURE_2D, s_texture.id);
    if (s_texture.width == s_draw_width && s_texture.height == s_draw_height) {
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, s_draw_width, s_draw_height, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                      s_screen_buffer);
    } else {
      glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, s_draw_width, s_draw_height, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                   s_screen_buffer);
      s_texture.width = uint16_t(s_draw_width);
      s_texture.height = uint16_t(s_draw_height);
    }
  }
  draw_frame(dw, dh);
  if (s_want_screenshot) {
    s_want_screenshot = false;
    save_screenshot_bmp(dw, dh);
  }
  if (s_flash_start >= 0) {
    double alpha = OpenGLRenderer_FlashAlpha(now_seconds() - s_flash_start);
    if (alpha < 0)
      s_flash_start = -1.0;
    else
      draw_veil(1, 1, 1, float(alpha), dw, dh);
  }
  swap(dw, dh);
}

void OpenGLRenderer_Reconfigure() {
  if (s_context) SDL_GL_MakeCurrent(s_window, s_context);
  apply_swap_interval();
  OpenGLRenderer_ReloadShader();
}

void OpenGLRenderer_ReloadShader() {
  if (!s_ready) return;
  const char* wanted = g_config.Shader ? g_config.Shader : "";
  if (s_shader_resolved && strcmp(wanted, s_shader_path) == 0) return;
  GlslShader_Destroy(s_glsl_shader);
  s_glsl_shader = nullptr;
  s_shader_beyond_window = false;
  snprintf(s_shader_path, sizeof(s_shader_path), "%s", wanted);
  s_shader_resolved = true;
  if (!s_shader_path[0]) return;
  // The preset is measured against this window and the frame it will get (the game's size
  // until the first frame), so one that asks far more than the window can show is refused with
  // its load message instead of taking the run down with it.
  int dw = 0, dh = 0;
  SDL_GL_GetDrawableSize(s_window, &dw, &dh);
  GlslOutput output;
  output.frame_width = s_draw_width > 0 ? s_draw_width : g_snes_width;
  output.frame_height = s_draw_height > 0 ? s_draw_height : g_snes_height;
  int rect[4];
  RendererLetterbox(output.frame_width, output.frame_height, dw, dh, g_config.DisplayAspect,
                    g_config.IgnoreAspectRatio != 0, rect);
  output.viewport_width = rect[2];
  output.viewport_height = rect[3];
  output.limit = GlslShader_SizeLimit(dw, dh, s_max_texture_size);
  s_glsl_shader = GlslShader_CreateFromFile(s_shader_path, &output);
}

void OpenGLRenderer_RequestScreenshot() { s_want_screenshot = true; }

void OpenGLRenderer_SetClockForTests(double (*now)()) { s_clock_for_tests = now; }
void OpenGLRenderer_SetBeforeSwapForTests(void (*hook)(int, int)) { s_before_swap = hook; }
void OpenGLRenderer_SetSwapIntervalForTests(int (*set)(int)) { s_set_swap_interval = set ? set : SDL_GL_SetSwapInterval; }
const char* OpenGLRenderer_LastScreenshotPath() { return s_last_screenshot; }
GlslShader* OpenGLRenderer_LoadedShader() { return s_glsl_shader; }

void OpenGLRenderer_ShutdownForTests() {
  if (s_context) {
    GlslShader_Destroy(s_glsl_shader);
    SDL_GL_DeleteContext(s_context);
  }
  s_glsl_shader = nullptr;
  s_context = nullptr;
  s_window = nullptr;
  s_ready = false;
  s_texture = {0, 0, 0};
  s_shader_resolved = false;
  s_shader_path[0] = 0;
  s_want_screenshot = false;
  s_flash_start = -1.0;
  s_vsync_set = false;
  s_last_screenshot[0] = 0;
}
