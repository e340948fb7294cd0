// snes/audio_shadow.cpp
//
// The shadow verifier. Each sample feeds four smoothed level averages; every 64th sample they
// are stored in two envelope rings (hardware, shadow). A full ring (65,536 samples, about two
// seconds) is one window, judged on the shadow's level ratio and on how well its envelope
// follows the hardware's (Pearson correlation, allowing the shadow to lead by up to 56 entries).
//
// Engaging is cautious and backing off is quick: a window must be accepted `windows_needed`
// times in a row before the shadow is heard, three unpaid strikes while engaged reject it, and
// every rejection doubles the windows needed next time (at most 16). A steady level mismatch in
// the first windows is treated as a gain error and calibrated away instead.
#include "snes/audio_shadow.h"

#include <cmath>
#include <cstdio>
#include <cstring>

static constexpr float kLevelSmoothing = 0.0075f;
static constexpr uint32_t kDecimation = 64;
static constexpr double kQuietLevel = 0.002;
static constexpr double kFlatVariance = 1e-10;
static constexpr double kChannelVariance = 1e-12;
static constexpr int kCorrelationFirst = 56;  // room for the largest lead
static constexpr int kCorrelationLags = 29;   // leads of 0, 2, ..., 56 entries
static constexpr uint32_t kMaxWindowsNeeded = 16;
static constexpr uint32_t kCalibrationTries = 6;

void shadow_verifier_init(DspShadow* shadow) {
  const uint32_t armed = shadow->armed;
  memset(shadow, 0, sizeof(*shadow));
  shadow->armed = armed;
  shadow->gain = 1.0f;
  shadow->windows_needed = 1;
}

static bool in_range(double x, double lo, double hi) { return x >= lo && x <= hi; }

static int verifier_accept(DspShadow* s) {
  if (s->engaged) {
    if (s->strikes > 0) s->strikes--;
  } else if (++s->good_windows >= s->windows_needed) {
    s->engaged = 1;
    s->strikes = 0;
  }
  return kShadowAccepted;
}

static int verifier_reject(DspShadow* s, double correlation, double ratio) {
  snprintf(s->message, sizeof(s->message),
           "shadow/canon correlation %.2f, level ratio %.2f (driver variant or unsupported "
           "feature)",
           correlation, ratio);
  s->engaged = 0;
  s->windows_needed = s->windows_needed * 2 > kMaxWindowsNeeded ? kMaxWindowsNeeded
                                                                 : s->windows_needed * 2;
  s->good_windows = 0;
  s->strikes = 0;
  return kShadowStruck;
}

static int verifier_strike(DspShadow* s, double correlation, double ratio) {
  if (s->engaged) {
    if (s->strikes >= 2) return verifier_reject(s, correlation, ratio);
    s->strikes++;
  } else {
    s->good_windows = 0;
  }
  return kShadowStruck;
}

// The shape matches but the level may not: a ratio that stays put over three windows is a gain
// error of the shadow, not a divergence.
static int verifier_calibrate(DspShadow* s, double correlation, double ratio) {
  if (in_range(ratio, 0.85, 1.15)) return verifier_accept(s);
  if (ratio < 0.2 || ratio > 5.0) return verifier_strike(s, correlation, ratio);
  if (s->calibration_count >= kCalibrationTries) {
    return in_range(ratio, 0.55, 1.6) ? verifier_accept(s) : verifier_strike(s, correlation, ratio);
  }
  s->calibration_ratio[s->calibration_count % 3] = static_cast<float>(ratio);
  s->calibration_count++;
  if (s->calibration_count >= 3) {
    const double mean =
        (s->calibration_ratio[0] + s->calibration_ratio[1] + s->calibration_ratio[2]) / 3.0;
    bool steady = true;
    for (float r : s->calibration_ratio) steady = steady && std::fabs(r - mean) <= 0.1 * mean;
    if (steady) {
      double gain = s->gain / mean;
      gain = gain < 0.25 ? 0.25 : (gain > 4.0 ? 4.0 : gain);
      s->gain = static_cast<float>(gain);
      s->calibrated = 1;
      s->strikes = 0;
    }
  }
  return kShadowNoVerdict;
}

// Pearson correlation of hardware entries [first, 1024) with shadow entries shifted back by
// lead; false when either side is (nearly) constant.
static bool envelope_correlation(const DspShadow* s, int channel, int lead, double* out) {
  const int n = static_cast<int>(kShadowEnvelopeEntries) - kCorrelationFirst;
  double sum_h = 0, sum_s = 0;
  for (int j = 0; j < n; j++) {
    sum_h += s->hardware_envelope[kCorrelationFirst + j][channel];
    sum_s += s->shadow_envelope[kCorrelationFirst - lead + j][channel];
  }
  const double mean_h = sum_h / n, mean_s = sum_s / n;
  double var_h = 0, var_s = 0, cov = 0;
  for (int j = 0; j < n; j++) {
    const double dh = s->hardware_envelope[kCorrelationFirst + j][channel] - mean_h;
    const double ds = s->shadow_envelope[kCorrelationFirst - lead + j][channel] - mean_s;
    var_h += dh * dh;
    var_s += ds * ds;
    cov += dh * ds;
  }
  var_h /= n;
  var_s /= n;
  if (var_h <= kChannelVariance || var_s <= kChannelVariance) return false;
  *out = (cov / n) / std::sqrt(var_h * var_s);
  return true;
}

static int verifier_judgeWindow(DspShadow* s) {
  double mean[4] = {0, 0, 0, 0};
  for (uint32_t i = 0; i < kShadowEnvelopeEntries; i++) {
    mean[0] += s->hardware_envelope[i][0];
    mean[1] += s->hardware_envelope[i][1];
    mean[2] += s->shadow_envelope[i][0];
    mean[3] += s->shadow_envelope[i][1];
  }
  for (double& m : mean) m /= kShadowEnvelopeEntries;
  const double hardware_level = (mean[0] + mean[1]) / 2.0;
  if (hardware_level < kQuietLevel) return kShadowNoVerdict;  // silence proves nothing
  const double ratio = ((mean[2] + mean[3]) / 2.0) / hardware_level;

  double variance = 0;
  for (uint32_t i = 0; i < kShadowEnvelopeEntries; i++) {
    const double dl = s->hardware_envelope[i][0] - mean[0];
    const double dr = s->hardware_envelope[i][1] - mean[1];
    variance += dl * dl + dr * dr;
  }
  variance /= 2.0 * kShadowEnvelopeEntries;
  if (variance <= kFlatVariance) {
    // A flat envelope has no shape to compare; only the level can be judged.
    if (!s->calibrated) return verifier_calibrate(s, 1.0, ratio);
    return in_range(ratio, 0.55, 1.6) ? verifier_accept(s) : verifier_strike(s, 1.0, ratio);
  }

  bool any = false;
  double best = 0;
  for (int lag = 0; lag < kCorrelationLags; lag++) {
    double sum = 0;
    int counted = 0;
    for (int channel = 0; channel < 2; channel++) {
      double r;
      if (envelope_correlation(s, channel, 2 * lag, &r)) {
        sum += r;
        counted++;
      }
    }
    if (!counted) continue;
    const double value = sum / counted;
    if (!any || value > best) best = value;
    any = true;
  }
  if (!any) return verifier_strike(s, 0.0, ratio);

  if (!s->calibrated && best >= 0.7) return verifier_calibrate(s, best, ratio);
  if (!in_range(ratio, 0.55, 1.6)) return verifier_strike(s, best, ratio);
  return best >= 0.5 ? verifier_accept(s) : verifier_strike(s, best, ratio);
}

int shadow_verifier_judge(DspShadow* s, float hardware_left, float hardware_right,
                          float shadow_left, float shadow_right) {
  const float x[4] = {std::fabs(hardware_left), std::fabs(hardware_right), std::fabs(shadow_left),
                      std::fabs(shadow_right)};
  for (int i = 0; i < 4; i++) s->level_average[i] += (x[i] - s->level_average[i]) * kLevelSmoothing;

  if (++s->decimation < kDecimation) return kShadowNoVerdict;
  s->decimation = 0;
  if (s->ring_index >= kShadowEnvelopeEntries) s->ring_index = 0;
  s->hardware_envelope[s->ring_index][0] = s->level_average[0];
  s->hardware_envelope[s->ring_index][1] = s->level_average[1];
  s->shadow_envelope[s->ring_index][0] = s->level_average[2];
  s->shadow_envelope[s->ring_index][1] = s->level_average[3];
  if (++s->ring_index < kShadowEnvelopeEntries) return kShadowNoVerdict;
  s->ring_index = 0;
  return verifier_judgeWindow(s);
}
