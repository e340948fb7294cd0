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
#include <cstdint>

// A GL texture and the size its storage was last specified at (0 x 0: none yet).
struct GlTexture {
  uint32_t id;
  uint16_t width;
  uint16_t height;
};

struct GlslShader;

// Loads a preset; null, with the reason on standard error, when it cannot be used.
GlslShader* GlslShader_CreateFromFile(const char* path);
// Draws the chain for the frame texture into (x, y, width, height) of the framebuffer bound now
// (GL coordinates, y from the bottom). With frame history the caller's record may come back as an
// older texture: the next frame is uploaded into one that has left the ring.
void GlslShader_Render(GlslShader* shader, GlTexture* frame, int x, int y, int width, int height);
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
