// launcher/launcher_theme.cpp
//
// Only the first letters of the console code are looked at, so that "GBA", "gba" and "Gba-sp"
// all find the same palette; codes that match nothing get the default one, which is also the
// SNES host's (it passes no code).
#include "launcher/launcher_theme.h"

#include <cctype>
#include <cstring>

namespace {

// Turns a console code into a complete launcher theme. palette_for reduces the code to one of
// these values, which is also the row number in kColours, so the enum and the table must keep the
// same order. launcher_theme_by_name then gives that row's colours full opacity, adds the colours
// and metrics shared by all palettes, and copies the finished record to the caller. Nothing is
// kept between calls, so the same code gives the same theme each time.
enum Palette { kDefault, kPs, kGba, kGbc, kGb, kGe, kNds, kN64, kNes, kPaletteCount };

// Carries no alpha, because every colour in the table is solid; opaque adds it.
struct Rgb {
  float r, g, b;
};

// Per palette, the thirteen colours that differ: bg, bg_mid, surface, surface_alt, control,
// control_hover, border, accent, accent_deep, on_accent, accent_text, text_primary, text_muted.
const Rgb kColours[kPaletteCount][13] = {
    {{0.039f, 0.051f, 0.086f}, {0.071f, 0.090f, 0.145f}, {0.078f, 0.102f, 0.157f}, {0.125f, 0.165f, 0.243f},
     {0.106f, 0.137f, 0.208f}, {0.145f, 0.188f, 0.278f}, {0.169f, 0.208f, 0.314f}, {0.604f, 0.361f, 1.000f},
     {0.431f, 0.247f, 0.812f}, {1.000f, 1.000f, 1.000f}, {0.604f, 0.361f, 1.000f}, {0.925f, 0.933f, 0.965f},
     {0.529f, 0.565f, 0.659f}},
    {{0.039f, 0.047f, 0.078f}, {0.063f, 0.078f, 0.122f}, {0.071f, 0.094f, 0.149f}, {0.110f, 0.153f, 0.251f},
     {0.086f, 0.114f, 0.180f}, {0.129f, 0.176f, 0.271f}, {0.157f, 0.196f, 0.282f}, {0.180f, 0.490f, 1.000f},
     {0.102f, 0.353f, 0.839f}, {1.000f, 1.000f, 1.000f}, {0.180f, 0.490f, 1.000f}, {0.910f, 0.925f, 0.961f},
     {0.494f, 0.541f, 0.639f}},
    {{0.047f, 0.043f, 0.090f}, {0.082f, 0.075f, 0.145f}, {0.094f, 0.086f, 0.165f}, {0.145f, 0.133f, 0.247f},
     {0.118f, 0.110f, 0.200f}, {0.161f, 0.149f, 0.271f}, {0.204f, 0.188f, 0.325f}, {0.463f, 0.427f, 0.945f},
     {0.325f, 0.290f, 0.741f}, {1.000f, 1.000f, 1.000f}, {0.463f, 0.427f, 0.945f}, {0.922f, 0.918f, 0.957f},
     {0.525f, 0.510f, 0.647f}},
    {{0.055f, 0.039f, 0.063f}, {0.090f, 0.063f, 0.102f}, {0.102f, 0.071f, 0.114f}, {0.157f, 0.106f, 0.176f},
     {0.129f, 0.090f, 0.145f}, {0.180f, 0.125f, 0.204f}, {0.235f, 0.161f, 0.263f}, {0.859f, 0.239f, 0.616f},
     {0.643f, 0.157f, 0.451f}, {1.000f, 1.000f, 1.000f}, {0.604f, 0.361f, 1.000f}, {0.937f, 0.918f, 0.945f},
     {0.596f, 0.541f, 0.620f}},
    {{0.043f, 0.055f, 0.031f}, {0.071f, 0.090f, 0.051f}, {0.082f, 0.102f, 0.059f}, {0.122f, 0.153f, 0.086f},
     {0.098f, 0.125f, 0.071f}, {0.141f, 0.176f, 0.098f}, {0.180f, 0.220f, 0.125f}, {0.545f, 0.675f, 0.059f},
     {0.376f, 0.510f, 0.098f}, {0.043f, 0.055f, 0.031f}, {0.604f, 0.361f, 1.000f}, {0.914f, 0.929f, 0.878f},
     {0.545f, 0.573f, 0.475f}},
    {{0.035f, 0.047f, 0.075f}, {0.059f, 0.082f, 0.129f}, {0.067f, 0.094f, 0.149f}, {0.106f, 0.153f, 0.235f},
     {0.082f, 0.114f, 0.176f}, {0.122f, 0.173f, 0.263f}, {0.149f, 0.204f, 0.298f}, {0.090f, 0.635f, 0.902f},
     {0.055f, 0.451f, 0.702f}, {1.000f, 1.000f, 1.000f}, {0.090f, 0.635f, 0.902f}, {0.914f, 0.929f, 0.961f},
     {0.498f, 0.545f, 0.643f}},
    {{0.035f, 0.043f, 0.055f}, {0.059f, 0.071f, 0.086f}, {0.075f, 0.086f, 0.102f}, {0.114f, 0.133f, 0.157f},
     {0.094f, 0.110f, 0.129f}, {0.133f, 0.165f, 0.192f}, {0.204f, 0.235f, 0.267f}, {0.078f, 0.788f, 0.886f},
     {0.047f, 0.553f, 0.667f}, {0.020f, 0.043f, 0.055f}, {0.329f, 0.573f, 0.929f}, {0.925f, 0.941f, 0.957f},
     {0.557f, 0.596f, 0.639f}},
    {{0.075f, 0.078f, 0.086f}, {0.106f, 0.110f, 0.122f}, {0.098f, 0.102f, 0.114f}, {0.145f, 0.153f, 0.169f},
     {0.125f, 0.129f, 0.145f}, {0.176f, 0.184f, 0.204f}, {0.204f, 0.212f, 0.235f}, {0.878f, 0.227f, 0.184f},
     {0.686f, 0.145f, 0.114f}, {1.000f, 1.000f, 1.000f}, {0.204f, 0.451f, 0.878f}, {0.929f, 0.933f, 0.945f},
     {0.541f, 0.557f, 0.596f}},
    {{0.051f, 0.055f, 0.063f}, {0.086f, 0.094f, 0.106f}, {0.098f, 0.106f, 0.118f}, {0.149f, 0.161f, 0.180f},
     {0.125f, 0.137f, 0.153f}, {0.173f, 0.188f, 0.212f}, {0.200f, 0.216f, 0.239f}, {0.898f, 0.196f, 0.153f},
     {0.659f, 0.118f, 0.090f}, {1.000f, 1.000f, 1.000f}, {0.898f, 0.196f, 0.153f}, {0.925f, 0.925f, 0.933f},
     {0.541f, 0.557f, 0.588f}},
};

// toupper is undefined for negative values other than EOF, and a plain char may be negative, hence
// the cast. The index is not checked, so the caller must know that the characters before i are not
// the terminator.
int upper(const char* code, int i) { return std::toupper(static_cast<unsigned char>(code[i])); }

Palette palette_for(const char* code) {
  if (!code || !code[0]) return kDefault;
  // The first character is known to be non-zero here, so the second is at worst the terminator:
  // "G" gives b = 0 and ends up at the default palette.
  int a = upper(code, 0), b = upper(code, 1);
  // Two letters are enough, so "PS", "psx" and "PS2" all match.
  if (a == 'P' && b == 'S') return kPs;
  if (a == 'G' && b == 'B') {
    int c = b ? upper(code, 2) : 0;
    // Any other third character, or none, means kGb: "GB" and "GBX" both land there, while "gbc"
    // gives kGbc.
    return c == 'A' ? kGba : c == 'C' ? kGbc : kGb;
  }
  if (a == 'G' && b == 'E') return kGe;
  // The tests run left to right, so the third character is read only after the second has matched.
  // "ND" reads just the terminator and falls through to the default.
  if (a == 'N' && b == 'D' && upper(code, 2) == 'S') return kNds;
  // Digits have no case, so the last character is compared directly.
  if (a == 'N' && b == '6' && code[2] == '4') return kN64;
  if (a == 'N' && b == 'E' && upper(code, 2) == 'S') return kNes;
  return kDefault;
}

LauncherRgba opaque(const Rgb& c) { return {c.r, c.g, c.b, 1.0f}; }

}  // namespace

// Builds the theme in a local record and assigns it in one go. That record starts uninitialised,
// so a field added to LauncherTheme must also be set here or callers receive an indeterminate
// value.
LauncherTheme* launcher_theme_by_name(LauncherTheme* out, const char* code) {
  if (!out) return out;
  Palette p = palette_for(code);
  const Rgb* c = kColours[p];
  LauncherTheme t;
  // The indices follow the column order listed above kColours; moving a column there means
  // changing its number here.
  t.bg = opaque(c[0]);
  t.bg_mid = opaque(c[1]);
  t.surface = opaque(c[2]);
  t.surface_alt = opaque(c[3]);
  t.control = opaque(c[4]);
  t.control_hover = opaque(c[5]);
  t.border = opaque(c[6]);
  t.accent = opaque(c[7]);
  t.accent_deep = opaque(c[8]);
  t.on_accent = opaque(c[9]);
  t.accent_text = opaque(c[10]);
  t.text_primary = opaque(c[11]);
  t.text_muted = opaque(c[12]);
  // From here on the values don't depend on the palette, apart from the scanline flag at the end.
  t.good = {0.275f, 0.890f, 0.608f, 1.0f};
  t.warn = {0.961f, 0.698f, 0.235f, 1.0f};
  t.focus = {0.220f, 0.882f, 0.902f, 1.0f};
  // The one translucent colour: black at 18 percent, so what lies beneath a shadow still shows
  // through.
  t.shadow = {0.0f, 0.0f, 0.0f, 0.18f};
  t.space_xs = 4;
  t.space_s = 8;
  t.space_m = 16;
  t.space_l = 24;
  t.radius_s = 6;
  t.radius_l = 14;
  t.row_height = 44;
  t.font_size = 18;
  t.aux_metric_a = 34;
  t.aux_metric_b = 13;
  t.glow_width = 2.5f;
  // The three comparisons are joined before ?: applies, so the flag is 1 for these palettes and 0
  // for the rest. A null, empty or unknown code counts as kDefault and so gets the overlay too.
  t.scanline_overlay = p == kDefault || p == kGe || p == kNes ? 1 : 0;
  *out = t;
  return out;
}
