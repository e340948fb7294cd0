// host/glsl_shader.h
//
// GLSL shader presets for the OpenGL back end: a chain of 1 to 20 passes, each drawing a
// full-screen quad from the previous pass's output into its own framebuffer, the last one into
// the window's letterbox rectangle. A preset is a preset file (by convention ".glslp") listing the
// passes with their scaling, filtering and framebuffer formats, lookup textures and parameters,
// or a single ".glsl" file that is one pass. Each pass's source holds both stages, selected by the
// defines VERTEX and FRAGMENT; the passes see the frame, the earlier passes' outputs, up to seven
// previous frames, lookup images and named float parameters through uniforms of fixed names
// (Texture, InputSize, TextureSize, TexCoord after a block prefix such as "Orig", "Prev1",
// "Pass2", "PassPrev1"; OutputSize, FrameCount, FrameDirection, MVPMatrix, VertexCoord).
//
// Needs a current 3.3 context whose functions are loaded (platform/gl_loader.h).
#pragma once
#include <cstddef>
#include <cstdint>

// A GL texture and the size its storage was last specified at (0 x 0: none yet).
struct GlTexture {
  uint32_t id;
  uint16_t width;
  uint16_t height;
};

struct GlslShader;

// The largest framebuffer a pass may have: twice each side of the window's drawable, but at
// least 2048 (a small or minimised window still takes an ordinary preset), and never more than
// the GL's largest texture (max_texture_size; 0 or less when unknown). Beyond what the window can
// show, a larger framebuffer only costs memory and time (a scale of 1000 took gigabytes and
// seconds per frame under software GL). The passes' framebuffers together may hold at most
// total_bytes: kGlslPresetBudgetPictures pictures of the window's drawable in RGBA8 (each side
// counted as at least 1024), since many passes that each fit add up just the same (20 float
// passes of 2048 x 2048 took 1.36 GB and over a second a frame). A total of 0 bounds nothing.
struct GlslSizeLimit {
  int width;
  int height;
  double total_bytes;
};
constexpr int kGlslPresetBudgetPictures = 32;
GlslSizeLimit GlslShader_SizeLimit(int drawable_width, int drawable_height, int max_texture_size);

// What a preset is loaded for: the frame it gets, the rectangle it draws into, and the limit.
struct GlslOutput {
  int frame_width, frame_height;
  int viewport_width, viewport_height;
  GlslSizeLimit limit;
};

// Loads a preset; null, with the reason on standard error, when it cannot be used. With an
// output, a preset whose framebuffer passes would be larger than the limit for that frame and
// rectangle is refused before anything is compiled ("Refusing shader preset '%s': pass %d would
// need a %.0fx%.0f framebuffer; at most %dx%d fits this window\n"), and so is one whose
// framebuffers together would hold more than the limit's total ("Refusing shader preset '%s':
// its framebuffers would need %.0f MiB together; at most %.0f MiB fits this window\n"). Files
// are read only when they are regular files of at most kTextFileMaxBytes; a pass's source with
// its includes holds at most kGlslMaxSourceBytes.
GlslShader* GlslShader_CreateFromFile(const char* path, const GlslOutput* output = nullptr);
// Reads only the preset file (no sources, no GL), for tests and fuzzing; null as a load of the
// file would fail for it. Release it with GlslShader_Destroy.
GlslShader* GlslShader_ReadPresetFile(const char* path);
// The first framebuffer pass (1..n - 1; the last pass draws into the window) that would be
// larger than the limit for a frame and a rectangle, with the size it asks for; 0 when all fit.
int GlslShader_FirstPassBeyond(const GlslShader* shader, const GlslOutput& output, double* width,
                               double* height);
// The bytes the framebuffer passes' outputs hold for a frame and a rectangle, each pass held to
// the limit's sides as a render holds it (float framebuffers 16 bytes a pixel, others 4).
double GlslShader_FramebufferBytes(const GlslShader* shader, const GlslOutput& output);
// What the lookup textures of a preset read from path would hold once uploaded (RGBA8, a third
// more with mipmaps), from their image headers alone; files that cannot be read count nothing.
// A load counts them against the limit's total with the framebuffers ("Refusing shader preset
// '%s': its framebuffers and lookup textures would need %.0f MiB together (%.0f MiB of lookup
// textures); at most %.0f MiB fits this window\n"), and so does every render.
double GlslShader_LookupBytes(const GlslShader* shader, const char* preset_path);
// The framebuffers for a frame and a rectangle and the lookup textures of a loaded preset.
double GlslShader_MemoryBytes(const GlslShader* shader, const GlslOutput& output);
// The limit the passes are held to at every render from now on (the back end sets it from the
// drawable before each render). Until set, a pass side is held to 2048 and the total to what a
// 1024 x 1024 window allows.
void GlslShader_SetSizeLimit(GlslShader* shader, GlslSizeLimit limit);
// Draws the chain for the frame texture into (x, y, width, height) of the framebuffer bound now
// (GL coordinates, y from the bottom). With frame history the caller's record may come back as an
// older texture: the next frame is uploaded into one that has left the ring. False, with nothing
// drawn, when the framebuffers for this frame and rectangle would hold more than the limit's
// total (a window grown since the load): the caller then draws the frame plain.
bool GlslShader_Render(GlslShader* shader, GlTexture* frame, int x, int y, int width, int height);
void GlslShader_Destroy(GlslShader* shader);  // null accepted

// ---- What a loaded preset holds, for tests ----
int GlslShader_PassCount(const GlslShader* shader);
int GlslShader_HistoryDepth(const GlslShader* shader);
// A parameter's current value; false when the preset has none of that name.
bool GlslShader_ParameterValue(const GlslShader* shader, const char* name, float* value);
// A pass's (1..n) output size after the last render.
void GlslShader_PassOutputSize(const GlslShader* shader, int pass, int* width, int* height);
// A lookup texture's GL name by its name, 0 when there is none.
uint32_t GlslShader_LookupTexture(const GlslShader* shader, const char* name);
// The longest chain of nested "#include" lines a source may have.
constexpr int kGlslMaxIncludeDepth = 16;
// The most a pass's source may hold with its includes (a file included at many places counts
// each time).
constexpr size_t kGlslMaxSourceBytes = size_t(4) << 20;
