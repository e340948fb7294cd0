// tests/fuzz/shader_preset_fuzz.cpp
//
// libFuzzer target of the shader-preset reader and the pass sizes it leads to, without GL. An
// input is the preset file. A preset the reader takes has 1 to 20 passes, and for a few frames
// and windows the limit check names a framebuffer pass only when that pass asks more than the
// limit, and the framebuffers' total is a number within what passes held to the limit hold.
//
// With QF_FUZZ_WRITE_SEEDS=<folder> in the environment it writes presets with every key, lookup
// textures and parameters, huge scales, and damaged lines there.
#include <cmath>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "host/glsl_shader.h"

namespace {

void write_seeds(const std::string& folder) {
  fuzz_write_seed(folder, "every_key",
                  "shaders = 3\n"
                  "shader0 = a.glsl\nfilter_linear0 = true\nscale_type0 = source\nscale0 = 2\nwrap_mode0 = repeat\n"
                  "mipmap_input0 = yes\nframe_count_mod0 = 4\nfloat_framebuffer0 = true\nalias0 = first\n"
                  "shader1 = \"b c.glsl\"\nscale_type_x1 = viewport\nscale_type_y1 = absolute\nscale_x1 = 0.5\n"
                  "scale_y1 = 240\nsrgb_framebuffer1 = on\nwrap_mode1 = clamp\n"
                  "shader2 = c.glsl\n"
                  "textures = lut;lut2 ; noise\nlut = lut.png\nlut_linear = true\nlut2_wrap_mode = repeat\n"
                  "noise_mipmap = true\nparameters = strength;curve\nstrength = 0.5\ncurve = 2\n");
  fuzz_write_seed(folder, "huge", "shaders = 3\nshader0 = a\nscale0 = 1000\nshader1 = b\nscale1 = 1000\nshader2 = c\n");
  std::string many = "shaders = 20\n";
  for (int i = 0; i < 20; i++) {
    const std::string n = std::to_string(i);
    many += "shader" + n + " = p.glsl\nscale_type" + n + " = absolute\nscale" + n + " = 2048\nfloat_framebuffer" + n +
            " = true\n";
  }
  fuzz_write_seed(folder, "many_float_passes", many);
  fuzz_write_seed(folder, "damaged",
                  "shaders = 2\nshader0 = a" + std::string(1, '\0') + "\nshader0 = a\nscale_type0 = absolute\n"
                  "scale0 = inf\nshader1 = b\nscale5 = 2\nunknown = 1\njunk\n");
}

std::string s_path;

const GlslOutput kOutputs[] = {
    {256, 224, 960, 720, {1920, 1440, 0}},
    {512, 448, 320, 240, {2048, 2048, 0}},
    {1, 1, 0, 0, {2048, 2048, 0}},
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz_write_seeds_if_asked(write_seeds);
  s_path = fuzz_scratch_dir() + "/preset.glslp";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_scratch_file("preset.glslp", data, size);
  GlslShader* s = GlslShader_ReadPresetFile(s_path.c_str());
  if (!s) return 0;
  const int passes = GlslShader_PassCount(s);
  FUZZ_CHECK(passes >= 1 && passes <= 20);
  for (const GlslOutput& output : kOutputs) {
    double width = 0, height = 0;
    const int pass = GlslShader_FirstPassBeyond(s, output, &width, &height);
    FUZZ_CHECK(pass >= 0 && pass < passes);
    if (pass > 0) FUZZ_CHECK(width > output.limit.width || height > output.limit.height);
    // Every framebuffer pass is held to the limit's sides, so the total is bounded whatever the
    // preset asks: what the budget compares against is always a number.
    const double bytes = GlslShader_FramebufferBytes(s, output);
    FUZZ_CHECK(bytes >= 0 && bytes <= double(passes - 1) * output.limit.width * output.limit.height * 16.0);
  }
  float value = 0;
  (void)GlslShader_ParameterValue(s, "strength", &value);
  GlslShader_Destroy(s);
  return 0;
}
