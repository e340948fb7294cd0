// launcher/launcher_theme.h
//
// The colour palette and spacing metrics every launcher view draws with. The entry point owns
// one for the length of a launcher run and has it built from the host's console code; the in-game
// menu builds the same record from the same code.
#pragma once

struct LauncherRgba {
  float r, g, b, a;
};

struct LauncherTheme {
  LauncherRgba bg, bg_mid, surface, surface_alt, control, control_hover, border, accent, accent_deep,
      on_accent, accent_text, text_primary, text_muted, good, warn, focus, shadow;
  float space_xs, space_s, space_m, space_l;
  float radius_s, radius_l;
  float row_height;
  float font_size;
  float aux_metric_a, aux_metric_b;
  float glow_width;
  int scanline_overlay;
};

// Fills out with the palette for a console code (null, empty or unknown: the default palette)
// and the common metrics; returns out.
LauncherTheme* launcher_theme_by_name(LauncherTheme* out, const char* code);
