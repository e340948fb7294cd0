// snes/dsp_shadow.cpp
//
// Renders the eight voices a second time from the S-DSP's own decode buffers and envelope
// levels, so the only differences from the hardware mix are the interpolation and the absence
// of integer clamping. The verifier decides whether that rendering is trusted; until it is, and
// again after any divergence, the hardware mix passes through unchanged.
#include "snes/dsp_shadow.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/env_switch.h"
#include "snes/audio_shadow.h"
#include "snes/dsp.h"

DspShadow* dsp_shadow_create() {
  const char* env = env_text("OSTRAVEIL_AUDIO_SHADOW");
  if (!env || strcmp(env, "0") == 0) return nullptr;
  DspShadow* shadow = static_cast<DspShadow*>(calloc(1, sizeof(DspShadow)));
  if (!shadow) return nullptr;
  shadow_verifier_init(shadow);
  shadow->armed = 1;
  fprintf(stderr,
          "[audio] SNES S-DSP shadow mixer ARMED (verified-enhancement; reverts to hardware mix "
          "on divergence)\n");
  return shadow;
}

void dsp_shadow_free(DspShadow* shadow) { free(shadow); }

// Catmull-Rom from b to c, with the point after c taken equal to c (the decode buffer holds no
// later sample yet). The extra half brings it to the S-DSP's 15-bit scale.
static inline float cubic_sample(const DspVoice& v) {
  const int k = v.pitch_counter >> 12;
  const float t = static_cast<float>((v.pitch_counter >> 4) & 255) / 256.0f;
  const float a = v.decode[k + 1];
  const float b = v.decode[k + 2];
  const float c = v.decode[k + 3];
  return 0.5f * 0.5f *
         (2.0f * b + (c - a) * t + (2.0f * a - 5.0f * b + 3.0f * c) * t * t +
          (3.0f * b - a - 2.0f * c) * t * t * t);
}

static void dsp_shadow_reportDegraded(DspShadow* shadow) {
  fprintf(stderr, "[audio] SNES S-DSP shadow DEGRADED: %s\n", shadow->message);
  shadow->message[0] = '\0';
}

static inline int clamp_to_int16(float x) {
  if (x <= -32768.0f) return -32768;
  if (x >= 32767.0f) return 32767;
  return static_cast<int>(x);  // truncation toward zero
}

void dsp_shadow_process(DspShadow* shadow, const Dsp* dsp, int left, int right, int* out_left,
                        int* out_right) {
  *out_left = left;
  *out_right = right;
  if (!shadow || !shadow->armed) return;

  float mix_l = 0.0f, mix_r = 0.0f;
  for (const DspVoice& v : dsp->voice) {
    const float sample = v.noise_on ? static_cast<float>(dsp->noise_value) : cubic_sample(v);
    const float e = static_cast<float>(v.envelope_level) / 2048.0f * sample;
    mix_l += static_cast<float>(v.volume_left) / 64.0f * e;
    mix_r += static_cast<float>(v.volume_right) / 64.0f * e;
  }
  mix_l *= static_cast<float>(dsp->master_volume_left) / 128.0f * shadow->gain;
  mix_r *= static_cast<float>(dsp->master_volume_right) / 128.0f * shadow->gain;

  shadow_verifier_judge(shadow, static_cast<float>(left) / 32768.0f,
                        static_cast<float>(right) / 32768.0f, mix_l / 32768.0f,
                        mix_r / 32768.0f);
  if (shadow->message[0]) dsp_shadow_reportDegraded(shadow);

  if (shadow->engaged) {
    *out_left = clamp_to_int16(mix_l);
    *out_right = clamp_to_int16(mix_r);
  }
}

// Hooks for checking the BRR decoder and the echo unit against a second implementation; the
// shadow mixer renders neither, so there is nothing to compare yet.
void dsp_shadow_verify_brr() {}
void dsp_shadow_verify_echo() {}
