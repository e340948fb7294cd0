// snes/audio_shadow.h
//
// The verifier behind the shadow mixer: compares level envelopes of the hardware and shadow
// mixes over windows of 65,536 samples, calibrates the shadow gain, and decides when the shadow
// mix may be heard and when it must give way to the hardware mix again.
#pragma once

#include "snes/dsp_shadow.h"

enum : int {
  kShadowNoVerdict = 0,
  kShadowAccepted = 1,
  kShadowStruck = 2,  // struck or rejected
};

// Zeroes everything but `armed`; gain 1.0, one window needed.
void shadow_verifier_init(DspShadow* shadow);
// One sample of each mix, scaled to +-1.0.
int shadow_verifier_judge(DspShadow* shadow, float hardware_left, float hardware_right,
                          float shadow_left, float shadow_right);
