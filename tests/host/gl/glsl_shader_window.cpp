// Shader presets in a real window: pass chains with their scale types and framebuffer formats,
// lookup images (RGB with rows of odd length, greyscale), parameters and their clamp, frame
// history, the FrameCount modulus, every message of a failed load, includes that never end, and a
// preset shipped under assets/shaders.
#include <gtest/gtest.h>
#include <stb_image_write.h>

#include <string>
#include <vector>

#include "host/gl/gl_window.h"
#include "host/glsl_shader.h"
#include "host/opengl.h"
#include "host/tzk_config.h"
#include "platform/gl_loader.h"
#include "support/png_image.h"

namespace {

// The vertex stage every test pass shares, and a fragment body given by the test.
std::string pass_source(const std::string& fragment_decls, const std::string& fragment_body) {
  return "#if defined(VERTEX)\n"
         "in vec4 VertexCoord;\nin vec2 TexCoord;\nout vec2 uv;\nuniform mat4 MVPMatrix;\n"
         "void main() { gl_Position = MVPMatrix * VertexCoord; uv = TexCoord; }\n"
         "#elif defined(FRAGMENT)\n"
         "in vec2 uv;\nout vec4 FragColor;\nuniform sampler2D Texture;\n" +
         fragment_decls + "\nvoid main() { " + fragment_body + " }\n#endif\n";
}

const std::string kCopy = pass_source("", "FragColor = texture(Texture, uv);");

struct Presets {
  Config saved = g_config;
  TempDir dir;
  std::string shader_path;
  Presets() {
    g_config.DisplayAspect = 0;
    g_config.IgnoreAspectRatio = 1;
    g_config.LinearFiltering = 0;
    g_config.Shader = nullptr;
  }
  ~Presets() { g_config = saved; }
  std::string write(const std::string& name, const std::string& text) { return dir.write(name, text); }
  // Selects a preset in the renderer, as the Shader setting does.
  GlslShader* use(const std::string& path) {
    shader_path = path;
    g_config.Shader = shader_path.c_str();
    OpenGLRenderer_ReloadShader();
    return OpenGLRenderer_LoadedShader();
  }
};

std::vector<uint32_t> flat(uint32_t colour, int w = 16, int h = 16) { return std::vector<uint32_t>(size_t(w) * h, colour); }

int red(uint32_t c) { return int(c >> 16) & 0xFF; }

}  // namespace

TEST(GlslShader, TwoPassesWithScaleTypesAndAFloatFramebuffer) {
  Presets p;
  GlWindow gl(64, 48);
  if (!gl.has_display()) GTEST_SKIP() << kNoXDisplay;
  ASSERT_TRUE(gl.ready());
  // Pass 0 doubles the source into a float framebuffer and writes 2.0, which RGBA8 would cap
  // at 1; pass 1 (absolute 100 x 50) scales it by a quarter: 0.5 -> 128 only through the float.
  p.write("a.glsl", pass_source("", "FragColor = vec4(texture(Texture, uv).rgb * 2.0, 1.0);"));
  p.write("b.glsl", pass_source("uniform vec2 OutputSize;",
                                "vec3 c = texture(Texture, uv).rgb * 0.25;"
                                "FragColor = vec4(c.r, OutputSize.x / 255.0, OutputSize.y / 255.0, 1.0);"));
  std::string preset = p.write("two.glslp",
                               "shaders = 2\n"
                               "shader0 = a.glsl\nscale_type0 = source\nscale0 = 2\nfloat_framebuffer0 = true\n"
                               "shader1 = b.glsl\nscale_type1 = absolute\nscale_x1 = 100\nscale_y1 = 50\n");
  GlslShader* s = p.use(preset);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(GlslShader_PassCount(s), 2);
  gl.present(flat(0xFF0000, 16, 8), 16, 8);
  int w = 0, h = 0;
  GlslShader_PassOutputSize(s, 1, &w, &h);
  EXPECT_EQ(w, 32);
  EXPECT_EQ(h, 16);
  GlslShader_PassOutputSize(s, 2, &w, &h);
  EXPECT_EQ(w, 100);
  EXPECT_EQ(h, 50);
  // The last pass still fills the whole window (the rectangle) while OutputSize says 100 x 50.
  for (auto [x, y] : {std::pair{0, 0}, {63, 47}, {32, 24}}) {
    uint32_t c = gl.drawn_at(x, y);
    EXPECT_NEAR(red(c), 128, 1) << x << "," << y;
    EXPECT_EQ((c >> 8) & 0xFF, 100u);
    EXPECT_EQ(c & 0xFF, 50u);
  }
}

TEST(GlslShader, SrgbFramebufferKeepsDarkValues) {
  Presets p;
  GlWindow gl(16, 16);
  if (!gl.has_display()) GTEST_SKIP() << kNoXDisplay;
  ASSERT_TRUE(gl.ready());
  // Linear 0.01 stored in RGBA8 comes back as 3/255 (x 20 = 60); an sRGB store keeps it (x 20 = 51).
  p.write("dark.glsl", pass_source("", "FragColor = vec4(0.01, 0.01, 0.01, 1.0);"));
  p.write("gain.glsl", pass_source("", "FragColor = vec4(texture(Texture, uv).rgb * 20.0, 1.0);"));
  struct Case {
    const char* format_line;
    int want;
  } cases[] = {{"srgb_framebuffer0 = true\n", 51}, {"", 60}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format_line);
    std::string preset = p.write(std::string("s") + (c.format_line[0] ? "1" : "0") + ".glslp",
                                 std::string("shaders = 2\nshader0 = dark.glsl\nshader1 = gain.glsl\n") + c.format_line);
    ASSERT_NE(p.use(preset), nullptr);
    gl.present(flat(0), 16, 16);
    EXPECT_NEAR(red(gl.drawn_at(8, 8)), c.want, 1);
  }
}

TEST(GlslShader, LookupImagesBecomeRgbaTextures) {
  Presets p;
  GlWindow gl(16, 16);
  if (!gl.has_display()) GTEST_SKIP() << kNoXDisplay;
  ASSERT_TRUE(gl.ready());
  // RGB, 3 x 2: rows of 9 bytes, which a 4-byte unpack alignment would skew. Grey, 3 x 1.
  const uint8_t rgb[18] = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150, 160, 170, 180};
  const uint8_t grey[3] = {5, 128, 250};
  ASSERT_TRUE(stbi_write_png(p.dir.file("rgb.png").c_str(), 3, 2, 3, rgb, 9));
  ASSERT_TRUE(stbi_write_png(p.dir.file("grey.png").c_str(), 3, 1, 1, grey, 3));
  p.write("copy.glsl", kCopy);
  std::string preset = p.write("lut.glslp",
                               "shaders = 1\nshader0 = copy.glsl\ntextures = lut;lut2\n"
                               "lut = rgb.png\nlut2 = grey.png\nlut2_wrap_mode = clamp\nlut_linear = true\n");
  GlslShader* s = p.use(preset);
  ASSERT_NE(s, nullptr);
  auto get_tex_image = reinterpret_cast<PFNGLGETTEXIMAGEPROC>(SDL_GL_GetProcAddress("glGetTexImage"));
  auto get_tex_param = reinterpret_cast<PFNGLGETTEXPARAMETERIVPROC>(SDL_GL_GetProcAddress("glGetTexParameteriv"));
  ASSERT_TRUE(get_tex_image && get_tex_param);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  std::vector<uint8_t> got(3 * 2 * 4);
  glBindTexture(GL_TEXTURE_2D, GlslShader_LookupTexture(s, "lut"));
  get_tex_image(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, got.data());
  for (int i = 0; i < 6; i++) {
    EXPECT_EQ(got[size_t(i) * 4 + 0], rgb[i * 3 + 0]) << "texel " << i;
    EXPECT_EQ(got[size_t(i) * 4 + 1], rgb[i * 3 + 1]);
    EXPECT_EQ(got[size_t(i) * 4 + 2], rgb[i * 3 + 2]);
    EXPECT_EQ(got[size_t(i) * 4 + 3], 255);
  }
  GLint filter = 0;
  get_tex_param(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &filter);
  EXPECT_EQ(filter, GL_LINEAR);
  std::vector<uint8_t> g(3 * 4);
  glBindTexture(GL_TEXTURE_2D, GlslShader_LookupTexture(s, "lut2"));
  get_tex_image(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, g.data());
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(g[size_t(i) * 4 + 0], grey[i]) << "grey texel " << i;
    EXPECT_EQ(g[size_t(i) * 4 + 2], grey[i]);
    EXPECT_EQ(g[size_t(i) * 4 + 3], 255);
  }
  GLint wrap = 0;
  get_tex_param(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
  EXPECT_EQ(wrap, GL_CLAMP_TO_EDGE) << "\"clamp\" is clamp-to-edge in a core context";
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST(GlslShader, ParametersTakePragmaRangesAndPresetValues) {
  Presets p;
  GlWindow gl(16, 16);
  if (!gl.has_display()) GTEST_SKIP() << kNoXDisplay;
  ASSERT_TRUE(gl.ready());
  // A pragma line would not compile as GLSL: it must never reach the compiler.
  p.write("param.glsl", "#pragma parameter GAIN \"Gain\" 1.0 0.0 2.0\n"
                        "#pragma parameter BIAS \"Bias\" 0.25 0.0 1.0\n"
                        "#pragma parameter LOW \"Low\" 0.5 0.2 0.9\n" +
                            pass_source("uniform float GAIN;\nuniform float BIAS;\nuniform float LOW;",
                                        "FragColor = vec4(GAIN / 4.0, BIAS, LOW, 1.0);"));
  std::string preset = p.write("param.glslp", "shaders = 1\nshader0 = param.glsl\nparameters = GAIN;LOW\n"
                                              "GAIN = 5.0\nLOW = 0.1\n");
  GlslShader* s = p.use(preset);
  ASSERT_NE(s, nullptr);
  struct Case {
    const char* name;
    float want;
  } cases[] = {{"GAIN", 2.0f}, {"BIAS", 0.25f}, {"LOW", 0.2f}};
  for (const Case& c : cases) {
    float v = -1;
    ASSERT_TRUE(GlslShader_ParameterValue(s, c.name, &v)) << c.name;
    EXPECT_FLOAT_EQ(v, c.want) << c.name << ": preset value clamped to the pragma's range";
  }
  gl.present(flat(0), 16, 16);
  uint32_t c = gl.drawn_at(4, 4);
  EXPECT_NEAR(red(c), 128, 1);
  EXPECT_NEAR(int((c >> 8) & 0xFF), 64, 1);
  EXPECT_NEAR(int(c & 0xFF), 51, 1);
}

TEST(GlslShader, FrameHistoryHoldsSevenFramesAndFrameCountWraps) {
  Presets p;
  GlWindow gl(16, 16);
  if (!gl.has_display()) GTEST_SKIP() << kNoXDisplay;
  ASSERT_TRUE(gl.ready());
  // Pass 0 samples Prev6 (needs 7 frames); pass 1 shows the previous frame's red, FrameCount
  // modulo 3 in green and the frame six back in blue.
  p.write("old.glsl", pass_source("uniform sampler2D Prev6Texture;",
                                  "FragColor = vec4(0.0, 0.0, texture(Prev6Texture, uv).r, 1.0);"));
  p.write("show.glsl", pass_source("uniform sampler2D PrevTexture;\nuniform int FrameCount;",
                                   "FragColor = vec4(texture(PrevTexture, uv).r, float(FrameCount) / 255.0,"
                                   " texture(Texture, uv).b, 1.0);"));
  std::string preset = p.write("hist.glslp", "shaders = 2\nshader0 = old.glsl\nshader1 = show.glsl\n"
                                             "frame_count_mod1 = 3\n");
  GlslShader* s = p.use(preset);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(GlslShader_HistoryDepth(s), 7);
  for (int frame = 0; frame < 12; frame++) {
    SCOPED_TRACE(frame);
    gl.present(flat(uint32_t(10 + frame) << 16), 16, 16);
    uint32_t c = gl.drawn_at(8, 8);
    EXPECT_EQ(int((c >> 8) & 0xFF), frame % 3) << "FrameCount modulo 3";
    if (frame >= 1) {
      EXPECT_EQ(red(c), 10 + frame - 1) << "the previous frame";
    }
    if (frame >= 7) {
      EXPECT_EQ(int(c & 0xFF), 10 + frame - 7) << "seven frames back";
    }
  }
}

TEST(GlslShader, EveryLoadFailureHasItsMessage) {
  Presets p;
  GlWindow gl(16, 16);
  if (!gl.has_display()) GTEST_SKIP() << kNoXDisplay;
  ASSERT_TRUE(gl.ready());
  p.write("copy.glsl", kCopy);
  p.write("broken.glsl", pass_source("", "FragColor = vec4(missing_name);"));
  p.write("nolink.glsl", "#if defined(VERTEX)\nvoid main() { gl_Position = vec4(0.0); }\n"
                         "#elif defined(FRAGMENT)\nout vec4 FragColor;\nvoid helper();\n"
                         "void main() { helper(); FragColor = vec4(1.0); }\n#endif\n");
  p.write("empty.glsl", "");
  p.write("self.glsl", "#include \"self.glsl\"\n" + kCopy);
  struct Case {
    const char* name;
    std::string preset_text;  // written as <name>.glslp; empty: the path is used as it is
    std::string path;
    std::vector<std::string> messages;
    bool loads;
  } cases[] = {
      {"unreadable preset", "", p.dir.file("nothing.glslp"), {"Unable to read file '" + p.dir.file("nothing.glslp") + "'"}, false},
      {"shaders 0", "shaders = 0\n", "", {"Unable to read file '"}, false},
      {"shaders 21", "shaders = 21\n", "", {"Unable to read file '"}, false},
      {"first key not shaders", "shader0 = copy.glsl\nshaders = 1\n", "", {".glslp:1: Expecting 'shaders'", "Unable to read file"}, false},
      {"line without =", "shaders = 1\nshader0 = copy.glsl\njunk\n", "", {".glslp:3: Expecting key=value"}, true},
      {"pass number out of range", "shaders = 1\nshader0 = copy.glsl\nscale1 = 2\n", "", {".glslp:3: Unknown key 'scale1'"}, true},
      {"missing shader", "shaders = 2\nshader0 = copy.glsl\n", "", {"shader1 attribute missing"}, false},
      {"unreadable source", "shaders = 1\nshader0 = gone.glsl\n", "", {"Unable to read file '", "Couldn't read shader in file 'gone.glsl'"}, false},
      {"empty source", "shaders = 1\nshader0 = empty.glsl\n", "", {"Couldn't read shader in file 'empty.glsl'"}, false},
      {"compile error", "shaders = 1\nshader0 = broken.glsl\n", "", {"Error compiling fragment shader in file 'broken.glsl':"}, false},
      {"link error", "shaders = 1\nshader0 = nolink.glsl\n", "", {"Error linking shader in file 'nolink.glsl':"}, false},
      {"unreadable PNG", "shaders = 1\nshader0 = copy.glsl\ntextures = lut\nlut = none.png\n", "", {"Unable to read PNG '"}, true},
      {"a file that includes itself", "shaders = 1\nshader0 = self.glsl\n", "", {"#include nested more than 16 deep"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = c.path.empty() ? p.write(std::string(c.name) + ".glslp", c.preset_text) : c.path;
    testing::internal::CaptureStderr();
    GlslShader* s = GlslShader_CreateFromFile(path.c_str());
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(s != nullptr, c.loads) << err;
    for (const std::string& m : c.messages) EXPECT_NE(err.find(m), std::string::npos) << "wanted: " << m << "\ngot: " << err;
    GlslShader_Destroy(s);
  }
}

TEST(GlslShader, SingleFileAndTheSamePathTwice) {
  Presets p;
  GlWindow gl(32, 32);
  if (!gl.has_display()) GTEST_SKIP() << kNoXDisplay;
  ASSERT_TRUE(gl.ready());
  std::string glsl = p.write("invert.glsl", pass_source("", "FragColor = vec4(1.0 - texture(Texture, uv).rgb, 1.0);"));
  GlslShader* s = p.use(glsl);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(GlslShader_PassCount(s), 1);
  gl.present(quadrant_frame(16, 16), 16, 16);
  EXPECT_EQ(gl.drawn_at(2, 2), 0x00FFFFu) << "red inverted, upright: top left";
  EXPECT_EQ(gl.drawn_at(2, 30), 0xFFFF00u) << "blue inverted: bottom left";
  EXPECT_EQ(p.use(glsl), s) << "the same path does not reload";
  EXPECT_EQ(p.use(""), nullptr) << "clearing the setting unloads the preset";
  gl.present(quadrant_frame(16, 16), 16, 16);
  EXPECT_EQ(gl.drawn_at(2, 2), 0xFF0000u);
}

TEST(GlslShader, ShippedPresetsRender) {
  Presets p;
  GlWindow gl(256, 224);
  if (!gl.has_display()) GTEST_SKIP() << kNoXDisplay;
  ASSERT_TRUE(gl.ready());
  for (const char* name : {"scanlines.glslp", "sharp.glsl"}) {
    SCOPED_TRACE(name);
    std::string path = std::string(QF_SOURCE_DIR) + "/assets/shaders/" + name;
    testing::internal::CaptureStderr();
    GlslShader* s = p.use(path);
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_NE(s, nullptr) << err;
    gl.present(quadrant_frame(256, 224), 256, 224);
    // Whatever the effect, each quadrant keeps its hue.
    uint32_t c = gl.drawn_at(64, 57);
    EXPECT_GT(red(c), 100) << std::hex << c;
    EXPECT_LT(int(c & 0xFF), 40) << std::hex << c;
    uint32_t w = gl.drawn_at(192, 169);
    EXPECT_GT(int(w & 0xFF), 100) << std::hex << w;
  }
}

// A preset beyond what the window can use is refused with its load message, and the frame is
// drawn plain. One pass at scale 1000 used to be capped only at 16,384 pixels a side (30 frames
// took 46 s and 1.19 GB under software GL); passes that each fit the window's limit can still
// hold too much together (20 float passes of 2048 x 2048 were once taken, and took gigabytes and
// seconds a frame): four of them hold 256 MiB where a window of this size allows 128.
TEST(GlslShader, APresetBeyondWhatTheWindowCanUseIsRefusedAndTheFrameDrawnPlain) {
  std::string many = "shaders = 5\n";
  for (int i = 0; i < 5; i++) {
    const std::string n = std::to_string(i);
    many += "shader" + n + " = copy.glsl\n";
    if (i < 4) many += "scale_type" + n + " = absolute\nscale" + n + " = 2048\nfloat_framebuffer" + n + " = true\n";
  }
  struct Case {
    const char* name;
    std::string text;
    std::string refusal;  // after "Refusing shader preset '<path>'"
  };
  const Case cases[] = {
      {"one pass too large", "shaders = 2\nshader0 = copy.glsl\nscale0 = 1000\nshader1 = copy.glsl\n",
       "': pass 0 would need a 16000x16000 framebuffer; at most 2048x2048 fits this window\n"},
      {"passes too large together", many,
       "': its framebuffers would need 256 MiB together; at most 128 MiB fits this window\n"},
      // Four copies of a small file that decodes to 16000 x 16000: nothing of it is decoded.
      {"lookup textures too large", "shaders = 1\nshader0 = copy.glsl\ntextures = a;b;c;d\na = big.png\nb = big.png\n"
                                     "c = big.png\nd = big.png\n",
       "': its framebuffers and lookup textures would need 3907 MiB together (3907 MiB of lookup textures); at most "
       "128 MiB fits this window\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Presets p;
    GlWindow gl(64, 48);
    if (!gl.has_display()) GTEST_SKIP() << kNoXDisplay;
    ASSERT_TRUE(gl.ready());
    p.write("copy.glsl", kCopy);
    p.write("big.png", png_header(16000, 16000));
    std::string preset = p.write("refused.glslp", c.text);
    gl.present(quadrant_frame(16, 16), 16, 16);
    testing::internal::CaptureStderr();
    GlslShader* s = p.use(preset);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(s, nullptr);
    EXPECT_NE(err.find("Refusing shader preset '" + preset + c.refusal), std::string::npos) << err;
    gl.present(quadrant_frame(16, 16), 16, 16);
    EXPECT_EQ(gl.drawn_at(2, 2), 0xFF0000u);
    EXPECT_EQ(gl.drawn_at(62, 46), 0xFFFFFFu);
  }
}

TEST(GlslShader, AFramebufferPassIsHeldToTheLimitWhenTheFrameGrowsAfterTheLoad) {
  // Loaded for 16 x 16 frames, where 100 times the source fits (1600 x 1600); a 64 x 32 frame
  // then asks 6400 x 3200, which the pass is held to 2048 x 2048 for, while the picture stays.
  Presets p;
  GlWindow gl(64, 48);
  if (!gl.has_display()) GTEST_SKIP() << kNoXDisplay;
  ASSERT_TRUE(gl.ready());
  p.write("copy.glsl", kCopy);
  std::string preset = p.write("big.glslp", "shaders = 2\nshader0 = copy.glsl\nscale0 = 100\nshader1 = copy.glsl\n");
  gl.present(quadrant_frame(16, 16), 16, 16);
  GlslShader* s = p.use(preset);
  ASSERT_NE(s, nullptr);
  gl.present(quadrant_frame(16, 16), 16, 16);
  int w = 0, h = 0;
  GlslShader_PassOutputSize(s, 1, &w, &h);
  EXPECT_EQ(w, 1600);
  EXPECT_EQ(h, 1600);
  gl.present(quadrant_frame(64, 32), 64, 32);
  GlslShader_PassOutputSize(s, 1, &w, &h);
  EXPECT_EQ(w, 2048);
  EXPECT_EQ(h, 2048);
  EXPECT_EQ(gl.drawn_at(2, 2), 0xFF0000u);
  EXPECT_EQ(gl.drawn_at(62, 46), 0xFFFFFFu);
}

TEST(GlslShader, APresetThatOutgrowsTheWindowsTotalAfterTheLoadIsSetAsideUntilItFitsAgain) {
  // Loaded for 16 x 16 frames: three float passes of 1600 x 1600 hold 117 MiB of the 128 this
  // window allows. A 64 x 32 frame makes each pass 2048 x 2048 (held to the limit), 192 MiB in
  // all: the preset is not rendered and the frame is drawn plain, until the frame is small again.
  Presets p;
  GlWindow gl(64, 48);
  if (!gl.has_display()) GTEST_SKIP() << kNoXDisplay;
  ASSERT_TRUE(gl.ready());
  p.write("copy.glsl", kCopy);
  std::string preset = p.write("grows.glslp",
                               "shaders = 4\n"
                               "shader0 = copy.glsl\nscale0 = 100\nfloat_framebuffer0 = true\n"
                               "shader1 = copy.glsl\nfloat_framebuffer1 = true\n"
                               "shader2 = copy.glsl\nfloat_framebuffer2 = true\n"
                               "shader3 = copy.glsl\n");
  gl.present(quadrant_frame(16, 16), 16, 16);
  GlslShader* s = p.use(preset);
  ASSERT_NE(s, nullptr);
  gl.present(quadrant_frame(16, 16), 16, 16);
  int w = 0, h = 0;
  GlslShader_PassOutputSize(s, 3, &w, &h);
  EXPECT_EQ(w, 1600);

  testing::internal::CaptureStderr();
  gl.present(quadrant_frame(64, 32), 64, 32);
  gl.present(quadrant_frame(64, 32), 64, 32);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "[video] shader preset '" + preset +
                     "' would need 192 MiB of framebuffers and lookup textures in this window; at most 128 MiB fits it: the frame is drawn "
                     "plain until it fits\n")
      << "said once";
  GlslShader_PassOutputSize(s, 3, &w, &h);
  EXPECT_EQ(w, 1600) << "the chain did not run";
  EXPECT_EQ(gl.drawn_at(2, 2), 0xFF0000u);
  EXPECT_EQ(gl.drawn_at(62, 46), 0xFFFFFFu);

  testing::internal::CaptureStderr();
  gl.present(quadrant_frame(16, 16), 16, 16);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[video] shader preset '" + preset + "' fits this window again\n");
  EXPECT_EQ(gl.drawn_at(2, 2), 0xFF0000u);
}
