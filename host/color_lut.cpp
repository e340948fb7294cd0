// host/color_lut.cpp
//
// The primaries of the tube and of the sRGB display are turned into RGB-to-XYZ matrices from
// their chromaticities (the usual derivation: the primaries' XYZ columns scaled so that equal
// drive gives the white point), and the tube's linear light is carried into the display's with
// the inverse of the one times the other. Both share the D65 white, so no adaptation is needed.
// A tube cannot show black: the lift is added after the gamut mapping, and colours outside the
// sRGB gamut go to the black level (negative) or are capped before the lift (above 1).
#include "host/color_lut.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/env_switch.h"

namespace {

struct Chromaticity {
  double x, y;
};
struct Primaries {
  Chromaticity red, green, blue, white;
};
struct KindParams {
  double gamma, gain, lift;
  Primaries primaries;
};

const Primaries kSrgb = {{0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}, {0.3127, 0.329}};

const KindParams kKinds[3] = {
    {2.4, 0.92, 0.004, {{0.63, 0.34}, {0.31, 0.595}, {0.155, 0.07}, {0.3127, 0.329}}},
    {2.5, 0.9, 0.012, {{0.63, 0.34}, {0.31, 0.595}, {0.155, 0.07}, {0.3127, 0.329}}},
    {2.35, 0.95, 0.002, {{0.625, 0.34}, {0.28, 0.595}, {0.155, 0.07}, {0.3127, 0.329}}},
};

using Mat3 = double[3][3];

void mat_inverse(const Mat3 m, Mat3 out) {
  double a = m[1][1] * m[2][2] - m[1][2] * m[2][1];
  double b = m[1][2] * m[2][0] - m[1][0] * m[2][2];
  double c = m[1][0] * m[2][1] - m[1][1] * m[2][0];
  double det = m[0][0] * a + m[0][1] * b + m[0][2] * c;
  out[0][0] = a / det;
  out[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
  out[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
  out[1][0] = b / det;
  out[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
  out[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
  out[2][0] = c / det;
  out[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
  out[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
}

void mat_mul(const Mat3 a, const Mat3 b, Mat3 out) {
  for (int r = 0; r < 3; r++)
    for (int c = 0; c < 3; c++) out[r][c] = a[r][0] * b[0][c] + a[r][1] * b[1][c] + a[r][2] * b[2][c];
}

void rgb_to_xyz(const Primaries& p, Mat3 out) {
  const Chromaticity* prim[3] = {&p.red, &p.green, &p.blue};
  Mat3 m;
  for (int k = 0; k < 3; k++) {
    m[0][k] = prim[k]->x / prim[k]->y;
    m[1][k] = 1.0;
    m[2][k] = (1.0 - prim[k]->x - prim[k]->y) / prim[k]->y;
  }
  double white[3] = {p.white.x / p.white.y, 1.0, (1.0 - p.white.x - p.white.y) / p.white.y};
  Mat3 inv;
  mat_inverse(m, inv);
  double s[3];
  for (int r = 0; r < 3; r++) s[r] = inv[r][0] * white[0] + inv[r][1] * white[1] + inv[r][2] * white[2];
  for (int r = 0; r < 3; r++)
    for (int k = 0; k < 3; k++) out[r][k] = m[r][k] * s[k];
}

uint32_t* g_lut = nullptr;
int g_active = 0;

int encode_byte(double value, double lift) {
  double v = value < 0 ? lift : std::fmin(1.0, value) * (1.0 - lift) + lift;
  double e = v >= 1.0 ? 1.0 : v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
  return int(std::fmin(1.0, e) * 255.0 + 0.5);
}

bool build(unsigned kind) {
  if (kind < 1 || kind > 3) return false;
  if (!g_lut) {
    g_lut = static_cast<uint32_t*>(malloc(32768 * sizeof(uint32_t)));
    if (!g_lut) {
      g_active = 0;
      return false;
    }
  }
  const KindParams& k = kKinds[kind - 1];
  Mat3 srgb, srgb_inv, tube, m;
  rgb_to_xyz(kSrgb, srgb);
  mat_inverse(srgb, srgb_inv);
  rgb_to_xyz(k.primaries, tube);
  mat_mul(srgb_inv, tube, m);
  for (int i = 0; i < 32768; i++) {
    double in[3] = {(i & 31) / 31.0, ((i >> 5) & 31) / 31.0, (i >> 10) / 31.0};
    double lin[3];
    for (int c = 0; c < 3; c++) lin[c] = std::fmin(1.0, std::pow(in[c], k.gamma) * k.gain);
    int bytes[3];
    for (int r = 0; r < 3; r++) bytes[r] = encode_byte(m[r][0] * lin[0] + m[r][1] * lin[1] + m[r][2] * lin[2], k.lift);
    g_lut[i] = uint32_t(bytes[0]) << 16 | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]);
  }
  return true;
}

}  // namespace

bool snes_color_lut_kind_from_name(const char* name, int* kind) {
  static const char* const kNames[] = {"raw", "crt", "composite", "trinitron"};
  if (!name || !kind) return false;
  for (int i = 0; i < 4; i++)
    if (strcmp(name, kNames[i]) == 0) {
      *kind = i;
      return true;
    }
  return false;
}

const char* snes_color_lut_kind_name(unsigned kind) {
  static const char* const kLabels[] = {"Raw", "CRT", "Composite", "Trinitron"};
  return kind <= 3 ? kLabels[kind] : kLabels[0];
}

int snes_color_lut_setup_kind(unsigned kind) {
  g_active = 0;
  if (kind == 0) return 0;
  if (kind > 3) return -1;
  if (!build(kind)) return -1;
  g_active = 1;
  return 1;
}

int snes_color_lut_setup() {
  const char* value = env_text("OSTRAVEIL_SCREEN");
  int kind = 0;
  if (!value || !value[0] || !snes_color_lut_kind_from_name(value, &kind) || kind == 0) return 0;
  return snes_color_lut_setup_kind(unsigned(kind)) == 1 ? 1 : 0;
}

int snes_color_lut_active() { return g_active; }

void snes_color_lut_map(const uint32_t* src, uint32_t* dst, size_t count) {
  if (!g_active) {
    if (src != dst) memmove(dst, src, count * sizeof(uint32_t));
    return;
  }
  for (size_t i = 0; i < count; i++) {
    uint32_t c = src[i];
    uint32_t index = ((c >> 19) & 0x1F) | ((c >> 11) & 0x1F) << 5 | ((c >> 3) & 0x1F) << 10;
    dst[i] = (c & 0xFF000000u) | g_lut[index];
  }
}
