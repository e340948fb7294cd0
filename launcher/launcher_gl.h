// launcher/launcher_gl.h
//
// The few OpenGL calls the launcher makes itself (textures, the clear, the screenshot read-back,
// the copy of a modal's backdrop), fetched through SDL from the context the launcher window made
// current. ImGui's OpenGL 3 back end loads its own; these are the rest, so the launcher links no
// GL library of its own.
#pragma once
#include <cstdint>

namespace launcher_gl {

constexpr uint32_t kTexture2D = 0x0DE1;
constexpr uint32_t kUnpackAlignment = 0x0CF5;
constexpr uint32_t kPackAlignment = 0x0D05;
constexpr uint32_t kTextureMagFilter = 0x2800;
constexpr uint32_t kTextureMinFilter = 0x2801;
constexpr uint32_t kTextureWrapS = 0x2802;
constexpr uint32_t kTextureWrapT = 0x2803;
constexpr uint32_t kNearest = 0x2600;
constexpr uint32_t kLinear = 0x2601;
constexpr uint32_t kRepeat = 0x2901;
constexpr uint32_t kClampToEdge = 0x812F;
constexpr uint32_t kRgba = 0x1908;
constexpr uint32_t kRgb = 0x1907;
constexpr uint32_t kUnsignedByte = 0x1401;
constexpr uint32_t kColorBufferBit = 0x4000;
constexpr uint32_t kBlend = 0x0BE2;

struct Functions {
  void (*Viewport)(int x, int y, int width, int height);
  void (*ClearColor)(float r, float g, float b, float a);
  void (*Clear)(uint32_t mask);
  void (*GenTextures)(int count, uint32_t* names);
  void (*DeleteTextures)(int count, const uint32_t* names);
  void (*BindTexture)(uint32_t target, uint32_t name);
  void (*PixelStorei)(uint32_t name, int value);
  void (*TexParameteri)(uint32_t target, uint32_t name, int value);
  void (*TexImage2D)(uint32_t target, int level, int internal_format, int width, int height, int border,
                     uint32_t format, uint32_t type, const void* pixels);
  void (*ReadPixels)(int x, int y, int width, int height, uint32_t format, uint32_t type, void* pixels);
  void (*Finish)();
  void (*Disable)(uint32_t capability);
  void (*CopyTexSubImage2D)(uint32_t target, int level, int x_offset, int y_offset, int x, int y, int width,
                            int height);
};

// The functions of the current context, loaded at the first call; null when no context is
// current or one of them is missing (the caller then skips its GL work).
const Functions* get();

// A count that moves whenever a texture may have changed what it holds: a texture made, filled
// or deleted through these functions (a new one may take a deleted one's name), or one made
// elsewhere that its maker notes. A picture kept from an earlier frame is reused only while
// the count stands.
uint32_t texture_changes();
void note_texture_change();

}  // namespace launcher_gl
