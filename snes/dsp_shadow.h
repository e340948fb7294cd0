// snes/dsp_shadow.h
//
// The shadow mixer: an optional second rendering of the S-DSP's main mix in floating point with
// cubic instead of gaussian interpolation. It replaces the hardware mix only while the verifier
// (snes/audio_shadow.h) is satisfied that both agree in shape and level. Armed only by the
// developer switch OSTRAVEIL_AUDIO_SHADOW; otherwise the S-DSP holds a null pointer.
#pragma once
#include <cstdint>

struct Dsp;

constexpr uint32_t kShadowEnvelopeEntries = 1024;  // one window: 1024 x 64 samples

struct DspShadow {
  float level_average[4];  // |hardware left|, |hardware right|, |shadow left|, |shadow right|
  float hardware_envelope[kShadowEnvelopeEntries][2];
  float shadow_envelope[kShadowEnvelopeEntries][2];
  uint32_t ring_index;    // 0..1024
  uint32_t decimation;    // 0..63
  int32_t strikes;
  float gain;             // applied to the shadow mix; calibration keeps it in 0.25..4.0
  uint8_t calibrated;
  float calibration_ratio[3];
  uint32_t calibration_count;
  uint8_t engaged;         // the shadow mix is what is heard
  uint32_t windows_needed;  // 1, doubled after every rejection up to 16
  uint32_t good_windows;    // consecutive accepted windows while not engaged
  char message[160];        // reason of the last rejection, empty when none is pending
  uint32_t armed;
};

DspShadow* dsp_shadow_create();
void dsp_shadow_free(DspShadow* shadow);
// Called once per S-DSP sample with the main mix after the master volume.
void dsp_shadow_process(DspShadow* shadow, const Dsp* dsp, int left, int right, int* out_left,
                        int* out_right);
void dsp_shadow_verify_brr();
void dsp_shadow_verify_echo();
