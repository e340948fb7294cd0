// Picture settings: one table of gated setters, each row run with its gate on (the expected
// result) and off (the settings untouched); then tables for the cycles and labels, the renderer
// choice with and without an id list, the quality preset tracking and the shader path.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "launcher/launcher_model.h"
#include "launcher/launcher_video_edit.h"

namespace {

// Builds a model with null settings, so each test starts from the defaults launcher_model_init
// picks. Most tests here then write offers and lists straight into the model, after init has run;
// only the quality test passes a cfg, because it needs the hooks in place from the start.
std::unique_ptr<LauncherModel> make_model(const VexlinLauncherCConfig* cfg = nullptr) {
  std::unique_ptr<LauncherModel> m(new LauncherModel());
  launcher_model_init(m.get(), nullptr, cfg, nullptr);
  return m;
}

// One setter under test. The gate is a pointer to member, so a single loop can open and close a
// different descriptor flag for each row, and the two callbacks around op set up the model and
// judge the result.
struct GatedRow {
  const char* name;
  int VexlinLauncherCConfig::*gate;  // a flag of the model's descriptor
  // Runs before the settings are copied for comparison, so what it writes counts as the starting
  // state and not as a change made by op.
  std::function<void(LauncherModel&)> prepare;
  std::function<void(LauncherModel*)> op;
  // Called only on the pass with the gate open; the closed pass needs no row-specific check, since
  // it expects no change at all.
  std::function<bool(const LauncherModel&)> expect_on;
};

TEST(LauncherVideoEdit, GatedSettersActOnlyWhenOffered) {
  // Several rows start from a value outside the valid set to fix where it lands: vsync 9 cycles to
  // 2, and fmv filter 7 goes to 1, the same place the last value 4 wraps to. The scanline rows
  // separate two rules: switching on at strength 0 fills in 50, while setting the strength to 0 by
  // hand gives 1.
  const GatedRow rows[] = {
      {"sharp filter cycle: nearest to linear", &VexlinLauncherCConfig::sharp_scaling_offered, [](LauncherModel&) {},
       launcher_model_cycle_scaling_filter, [](const LauncherModel& m) { return m.settings.linear_filtering == 1; }},
      {"sharp filter cycle: linear to sharp", &VexlinLauncherCConfig::sharp_scaling_offered,
       [](LauncherModel& m) { m.settings.linear_filtering = 1; }, launcher_model_cycle_scaling_filter,
       [](const LauncherModel& m) { return m.settings.sharp_scaling == 1 && !m.settings.linear_filtering; }},
      {"affine filter", &VexlinLauncherCConfig::affine_filter_offered, [](LauncherModel&) {},
       launcher_model_toggle_affine_filter, [](const LauncherModel& m) { return m.settings.affine_filter == 1; }},
      {"frame blend", &VexlinLauncherCConfig::frame_blend_offered, [](LauncherModel&) {},
       launcher_model_toggle_frame_blend, [](const LauncherModel& m) { return m.settings.frame_blend == 1; }},
      {"widescreen", &VexlinLauncherCConfig::widescreen_offered, [](LauncherModel&) {},
       launcher_model_toggle_widescreen, [](const LauncherModel& m) { return m.settings.widescreen == 1; }},
      {"adaptive view", &VexlinLauncherCConfig::adaptive_view_offered, [](LauncherModel&) {},
       launcher_model_toggle_adaptive_view, [](const LauncherModel& m) { return m.settings.adaptive_view == 1; }},
      {"vsync set", &VexlinLauncherCConfig::vsync_offered, [](LauncherModel& m) { m.settings.vsync = 1; },
       [](LauncherModel* m) { launcher_model_set_vsync(m, 3); },
       [](const LauncherModel& m) { return m.settings.vsync == 3; }},
      {"vsync cycle from junk", &VexlinLauncherCConfig::vsync_offered, [](LauncherModel& m) { m.settings.vsync = 9; },
       launcher_model_cycle_vsync, [](const LauncherModel& m) { return m.settings.vsync == 2; }},
      {"vsync toggle", &VexlinLauncherCConfig::vsync_offered, [](LauncherModel& m) { m.settings.vsync = 2; },
       launcher_model_toggle_vsync, [](const LauncherModel& m) { return m.settings.vsync == 1; }},
      {"fmv filter from junk", &VexlinLauncherCConfig::fmv_filter_offered,
       [](LauncherModel& m) { m.settings.fmv_filter = 7; }, launcher_model_cycle_fmv_filter,
       [](const LauncherModel& m) { return m.settings.fmv_filter == 1; }},
      {"fmv filter 4 wraps", &VexlinLauncherCConfig::fmv_filter_offered,
       [](LauncherModel& m) { m.settings.fmv_filter = 4; }, launcher_model_cycle_fmv_filter,
       [](const LauncherModel& m) { return m.settings.fmv_filter == 1; }},
      {"scanlines on at strength 0 gives 50", &VexlinLauncherCConfig::scanlines_offered,
       [](LauncherModel& m) { m.settings.scanline_strength = 0; }, launcher_model_toggle_scanlines,
       [](const LauncherModel& m) { return m.settings.scanlines == 1 && m.settings.scanline_strength == 50; }},
      {"scanlines on keeps 30", &VexlinLauncherCConfig::scanlines_offered,
       [](LauncherModel& m) { m.settings.scanline_strength = 30; }, launcher_model_toggle_scanlines,
       [](const LauncherModel& m) { return m.settings.scanline_strength == 30; }},
      {"scanline strength clamps", &VexlinLauncherCConfig::scanlines_offered, [](LauncherModel&) {},
       [](LauncherModel* m) { launcher_model_set_scanline_strength_pct(m, 0); },
       [](const LauncherModel& m) { return m.settings.scanline_strength == 1; }},
      {"integer scale", &VexlinLauncherCConfig::integer_scale_offered, [](LauncherModel&) {},
       launcher_model_toggle_integer_scale, [](const LauncherModel& m) { return m.settings.integer_scale == 1; }},
      {"hd pack", &VexlinLauncherCConfig::hdpack_offered, [](LauncherModel&) {}, launcher_model_toggle_hdpack,
       [](const LauncherModel& m) { return m.settings.hdpack_enabled == 1; }},
      {"shader path", &VexlinLauncherCConfig::shader_offered, [](LauncherModel&) {},
       [](LauncherModel* m) { launcher_model_set_shader_path(m, "crt.glslp"); },
       [](const LauncherModel& m) {
         // A shader path brings two other settings with it: output method 2 and renderer index 1.
         // This model has no renderer id list; ShaderPathEmptyLeavesTheOutputAlone covers the same
         // call with one.
         return strcmp(m.settings.shader, "crt.glslp") == 0 && m.settings.output_method == 2 && m.settings.renderer_index == 1;
       }},
      {"shader clear", &VexlinLauncherCConfig::shader_offered, [](LauncherModel& m) { strcpy(m.settings.shader, "x"); },
       launcher_model_clear_shader_path, [](const LauncherModel& m) { return m.settings.shader[0] == 0; }},
  };
  for (const GatedRow& row : rows) {
    // Both passes build their own model, so nothing op changed with the gate open can reach the
    // closed pass.
    for (bool on : {true, false}) {
      SCOPED_TRACE(std::string(row.name) + (on ? " (offered)" : " (not offered)"));
      auto m = make_model();
      // Member access binds tighter than the pointer-to-member operator, so this reads as
      // (m->descriptor).*(row.gate) and needs no parentheses. A new gated setter therefore needs
      // only a new row.
      m->descriptor.*row.gate = on;
      row.prepare(*m);
      // Copied after prepare and before op. The closed pass compares the whole struct, so a setter
      // that leaves its own field alone but touches a neighbouring one still fails.
      LauncherSettings before = m->settings;
      row.op(m.get());
      // The gtest macros expand to a complete if/else of their own, so the else below still pairs
      // with this if although there are no braces.
      if (on) EXPECT_TRUE(row.expect_on(*m));
      else EXPECT_EQ(memcmp(&before, &m->settings, sizeof(before)), 0);
    }
  }
}

// No offer is switched on for the table, so these functions must work without a gate. The rows
// share one model, and whatever an op changes besides its own field stays for the rows after it.
TEST(LauncherVideoEdit, UngatedCyclesAndClamps) {
  auto m = make_model();
  struct Row {
    const char* name;
    // The field is both written before op and read after it, so a row can only describe a function
    // whose result shows in the same int it started from.
    int LauncherSettings::*field;
    int from;
    std::function<void(LauncherModel*)> op;
    int expected;
  };
  // Setters clamp and cycles wrap: setting scale 12 gives 10, but cycling from 10 gives 1.
  // Unlisted values do not follow one common rule. MSAA 3 drops to 0, interpolation 100 goes to 90
  // just as 0 does, width 1000 goes to 1280, and screen kind 9 is first clamped to 3 and then
  // steps round to 0. Fullscreen -1 ends at 1, as a step from 0 would.
  const Row rows[] = {
      {"set scale 0", &LauncherSettings::window_scale, 3, [](LauncherModel* x) { launcher_model_set_scale(x, 0); }, 1},
      // The scales config.ini's WindowScale holds: 1 to 10.
      {"set scale 9", &LauncherSettings::window_scale, 3, [](LauncherModel* x) { launcher_model_set_scale(x, 9); }, 9},
      {"set scale 12", &LauncherSettings::window_scale, 3, [](LauncherModel* x) { launcher_model_set_scale(x, 12); }, 10},
      {"cycle scale 6", &LauncherSettings::window_scale, 6, [](LauncherModel* x) { launcher_model_cycle_scale(x); }, 7},
      {"cycle scale 10", &LauncherSettings::window_scale, 10, [](LauncherModel* x) { launcher_model_cycle_scale(x); }, 1},
      {"cycle scale 2", &LauncherSettings::window_scale, 2, [](LauncherModel* x) { launcher_model_cycle_scale(x); }, 3},
      {"window 1920", &LauncherSettings::window_width, 1920, launcher_model_cycle_window_size, 960},
      {"window junk", &LauncherSettings::window_width, 1000, launcher_model_cycle_window_size, 1280},
      {"supersampling 0", &LauncherSettings::supersampling, 0, launcher_model_cycle_supersampling, 2},
      {"supersampling 4", &LauncherSettings::supersampling, 4, launcher_model_cycle_supersampling, 1},
      {"supersampling 9", &LauncherSettings::supersampling, 9, launcher_model_cycle_supersampling, 1},
      {"msaa 8", &LauncherSettings::msaa, 8, launcher_model_cycle_aa, 0},
      {"msaa 3", &LauncherSettings::msaa, 3, launcher_model_cycle_aa, 0},
      {"msaa 4", &LauncherSettings::msaa, 4, launcher_model_cycle_aa, 8},
      {"interp 100", &LauncherSettings::interp_fps, 100, launcher_model_cycle_interp_fps, 90},
      {"interp 240", &LauncherSettings::interp_fps, 240, launcher_model_cycle_interp_fps, 0},
      {"interp 0", &LauncherSettings::interp_fps, 0, launcher_model_cycle_interp_fps, 90},
      {"fullscreen -1", &LauncherSettings::fullscreen, -1, [](LauncherModel* x) { launcher_model_cycle_fullscreen(x); }, 1},
      {"fullscreen 2", &LauncherSettings::fullscreen, 2, [](LauncherModel* x) { launcher_model_cycle_fullscreen(x); }, 0},
      {"fullscreen toggle 2", &LauncherSettings::fullscreen, 2, [](LauncherModel* x) { launcher_model_toggle_fullscreen(x); }, 0},
      {"fullscreen set 5", &LauncherSettings::fullscreen, 0, [](LauncherModel* x) { launcher_model_set_fullscreen(x, 5); }, 2},
      {"screen kind -3", &LauncherSettings::screen_kind, -3, launcher_model_cycle_screen_kind, 1},
      {"screen kind 3 wraps", &LauncherSettings::screen_kind, 3, launcher_model_cycle_screen_kind, 0},
      {"screen kind 9 clamps then steps", &LauncherSettings::screen_kind, 9, launcher_model_cycle_screen_kind, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Sets the start value again for every row, so rows that use the same field do not depend on
    // their order.
    m->settings.*row.field = row.from;
    row.op(m.get());
    EXPECT_EQ(m->settings.*row.field, row.expected);
  }
  // Without sharp scaling offered the filter cycle is inert, the toggle is not.
  m->settings.linear_filtering = 0;
  launcher_model_cycle_scaling_filter(m.get());
  EXPECT_EQ(m->settings.linear_filtering, 0);
  launcher_model_toggle_filter(m.get());
  EXPECT_EQ(m->settings.linear_filtering, 1);
  // With sharp scaling offered and on, the plain toggle must leave the sharp state. Otherwise a
  // user of the two-way control would stay on a filter that control does not show.
  m->descriptor.sharp_scaling_offered = true;
  m->settings.linear_filtering = 0;
  m->settings.sharp_scaling = 1;
  launcher_model_toggle_filter(m.get());
  EXPECT_EQ(m->settings.sharp_scaling, 0);
}

// Labels are asked for raw settings values, including ones no setter would store, because they
// must give sensible text for whatever a settings struct holds. Scale 0 reads "1x", supersampling
// 7 reads "4x", and 0 and 40 widescreen cells read "8 cells" and "16 cells".
TEST(LauncherVideoEdit, Labels) {
  auto m = make_model();
  struct Row {
    const char* name;
    std::function<void(LauncherModel&)> set;
    std::function<const char*(const LauncherModel*)> label;
    const char* expected;
  };
  // The window size label works out the height from width and aspect: 1280 * 9 / 16 = 720, 1600 *
  // 3 / 4 = 1200, and 960 * 9 / 21 = 411.4, cut to 411. Width 0 counts as 960 and aspect -1 as
  // 4:3. The bytes C3 97 are the UTF-8 multiplication sign; the space after them also ends the hex
  // escape, which would otherwise swallow the digits that follow.
  const Row rows[] = {
      {"scale 0", [](LauncherModel& x) { x.settings.window_scale = 0; }, launcher_model_scale_label, "1x"},
      {"scale 4", [](LauncherModel& x) { x.settings.window_scale = 4; }, launcher_model_scale_label, "4x"},
      {"1280 at 16:9", [](LauncherModel& x) { x.settings.window_width = 1280; x.settings.display_aspect = 1; },
       launcher_model_window_size_label, "1280 \xC3\x97 720"},
      {"width 0 at 21:9", [](LauncherModel& x) { x.settings.window_width = 0; x.settings.display_aspect = 2; },
       launcher_model_window_size_label, "960 \xC3\x97 411"},
      {"1600 at 4:3", [](LauncherModel& x) { x.settings.window_width = 1600; x.settings.display_aspect = -1; },
       launcher_model_window_size_label, "1600 \xC3\x97 1200"},
      {"aa 1", [](LauncherModel& x) { x.settings.msaa = 1; }, launcher_model_aa_label, "On"},
      {"aa 0", [](LauncherModel& x) { x.settings.msaa = 0; }, launcher_model_aa_label, "Off"},
      {"supersampling 7", [](LauncherModel& x) { x.settings.supersampling = 7; }, launcher_model_supersampling_label, "4x"},
      {"supersampling -2", [](LauncherModel& x) { x.settings.supersampling = -2; }, launcher_model_supersampling_label, "1x"},
      {"vsync 2", [](LauncherModel& x) { x.settings.vsync = 2; }, launcher_model_vsync_label, "Off"},
      {"vsync 0", [](LauncherModel& x) { x.settings.vsync = 0; }, launcher_model_vsync_label, "On"},
      {"interp 0", [](LauncherModel& x) { x.settings.interp_fps = 0; }, launcher_model_interp_fps_label, "Display refresh"},
      {"interp 144", [](LauncherModel& x) { x.settings.interp_fps = 144; }, launcher_model_interp_fps_label, "144 fps"},
      {"fmv 9", [](LauncherModel& x) { x.settings.fmv_filter = 9; }, launcher_model_fmv_filter_label, "Bicubic"},
      {"fullscreen 7", [](LauncherModel& x) { x.settings.fullscreen = 7; }, launcher_model_fullscreen_label, "Exclusive"},
      {"screen kind 8", [](LauncherModel& x) { x.settings.screen_kind = 8; }, launcher_model_screen_kind_label, "Trinitron"},
      {"ws cells 0", [](LauncherModel& x) { x.settings.ws_cells = 0; }, launcher_model_ws_cells_label, "8 cells"},
      {"ws cells 40", [](LauncherModel& x) { x.settings.ws_cells = 40; }, launcher_model_ws_cells_label, "16 cells"},
      {"scaling sharp", [](LauncherModel& x) { x.settings.sharp_scaling = 1; }, launcher_model_scaling_filter_label,
       "Sharp fractional"},
      {"texture filter no list", [](LauncherModel& x) { x.settings.texture_filter = 3; }, launcher_model_texture_filter_label,
       "Bilinear"},
      {"display layout no list", [](LauncherModel&) {}, launcher_model_display_layout_label, "Default"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The model is not reset between rows, so a row has to set every field its label depends on;
    // the aspect left by one size row would otherwise show up in the next.
    row.set(*m);
    // Compares the text, not the pointer, and does so before another label is asked for, so the
    // test does not rely on a returned string outliving the next call.
    EXPECT_STREQ(row.label(m.get()), row.expected);
  }
  // Takes a preset number instead of a model. 5 is the "Custom" state; 0 and 6 lie just outside
  // the named range and give an empty string, not null.
  EXPECT_STREQ(launcher_model_quality_label(0), "");
  EXPECT_STREQ(launcher_model_quality_label(5), "Custom");
  EXPECT_STREQ(launcher_model_quality_label(6), "");
  // Without a model the strength reads 50, the same value that switching scanlines on at strength
  // 0 fills in.
  EXPECT_EQ(launcher_model_scanline_strength_pct(nullptr), 50);
  EXPECT_STREQ(launcher_model_view_mode_label(nullptr), "Native");
}

// Each view-mode cycle, as the sequence of labels it walks from a fresh model.
TEST(LauncherVideoEdit, ViewModeAndAspectCycles) {
  // Static storage lets the setup lambdas use the array without a capture, and keeps it alive for
  // as long as a descriptor points to it.
  static const char* const kThree[] = {"4:3", "16:10", "16:9"};
  struct Row {
    const char* name;
    std::function<void(LauncherModel&)> setup;
    std::vector<std::string> labels;  // the label before and after each step
  };
  // The rows cover three sources of choices: a label list, whose strings are shown as they are; an
  // aspect mask, with built-in names; and neither, where widescreen and adaptive are added to
  // "Native". "Adaptive", when offered, comes last before the wrap.
  const Row rows[] = {
      {"list, adaptive offered",
       [](LauncherModel& m) {
         m.descriptor.aspect_labels = kThree;
         // The count lives in the model, not in the descriptor, so a list put in after init needs
         // both the pointer and the count.
         m.aspect_count = 3;
         m.descriptor.adaptive_view_offered = true;
       },
       {"4:3", "16:10", "16:9", "Adaptive", "4:3"}},
      {"list, no adaptive",
       [](LauncherModel& m) {
         m.descriptor.aspect_labels = kThree;
         m.aspect_count = 3;
       },
       {"4:3", "16:10", "16:9", "4:3"}},
      {"mask 16:9 and 21:9, adaptive",
       [](LauncherModel& m) {
         // 6 is binary 110: bit 1 offers 16:9 and bit 2 offers 21:9. Bit 0 is clear, yet 4:3 still
         // opens the cycle, because the native aspect needs no bit.
         m.descriptor.aspect_mask = 6;
         m.descriptor.adaptive_view_offered = true;
       },
       {"4:3 (Native)", "16:9 (Widescreen)", "21:9 (Ultrawide)", "Adaptive", "4:3 (Native)"}},
      {"mask 21:9 only",
       [](LauncherModel& m) { m.descriptor.aspect_mask = 4; },
       {"4:3 (Native)", "21:9 (Ultrawide)", "4:3 (Native)"}},
      {"no mask, widescreen and adaptive",
       [](LauncherModel& m) {
         m.descriptor.widescreen_offered = true;
         m.descriptor.adaptive_view_offered = true;
       },
       {"Native", "16:9 fixed", "Adaptive", "Native"}},
      {"no mask, adaptive only",
       [](LauncherModel& m) { m.descriptor.adaptive_view_offered = true; },
       {"Native", "Adaptive", "Native"}},
      {"no mask, nothing offered", [](LauncherModel&) {}, {"Native", "Native"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto m = make_model();
    row.setup(*m);
    // One side is a std::string, so EXPECT_EQ compares characters here and not addresses.
    EXPECT_EQ(launcher_model_view_mode_label(m.get()), row.labels[0]);
    // Entry i is the label after i steps. Each sequence ends on its starting label, which proves
    // the wrap; with nothing offered, the two equal entries show that a step changes nothing
    // visible.
    for (size_t i = 1; i < row.labels.size(); i++) {
      launcher_model_cycle_view_mode(m.get());
      EXPECT_EQ(launcher_model_view_mode_label(m.get()), row.labels[i]) << "step " << i;
    }
  }

  // cycle_aspect walks only the aspect index and has no adaptive stop, so three labels give 0, 1,
  // 2 and then 0 again.
  auto m = make_model();
  m->descriptor.aspect_labels = kThree;
  m->aspect_count = 3;
  int seen[4];
  for (int& s : seen) {
    // Reads before stepping, so seen[0] is the untouched default and seen[3] is the value after
    // three steps.
    s = m->settings.display_aspect;
    launcher_model_cycle_aspect(m.get());
  }
  EXPECT_EQ(seen[0], 0);
  EXPECT_EQ(seen[1], 1);
  EXPECT_EQ(seen[2], 2);
  EXPECT_EQ(seen[3], 0);
  // Adaptive on in borderless fullscreen: the aspect stays.
  m->descriptor.adaptive_view_offered = true;
  m->settings.adaptive_view = 1;
  m->settings.fullscreen = 1;
  m->settings.display_aspect = 1;
  launcher_model_cycle_aspect(m.get());
  EXPECT_EQ(m->settings.display_aspect, 1);
  // Mask cycles: from 1 with only bit 1 back to 0; a mask of 0 never moves.
  auto k = make_model();
  k->descriptor.aspect_mask = 2;
  k->settings.display_aspect = 1;
  launcher_model_cycle_aspect(k.get());
  EXPECT_EQ(k->settings.display_aspect, 0);
  // With no bits set, the stored 2 is kept as it is; the cycle does not pull an aspect that is not
  // offered back to 0.
  k->descriptor.aspect_mask = 0;
  k->settings.display_aspect = 2;
  launcher_model_cycle_aspect(k.get());
  EXPECT_EQ(k->settings.display_aspect, 2);
  // Index 0 counts as offered even with an empty mask, which is why the mask cycles always have a
  // native entry to return to.
  EXPECT_EQ(launcher_model_aspect_offered(k.get(), 0), 1);
  EXPECT_EQ(launcher_model_aspect_offered(k.get(), 1), 0);
  EXPECT_EQ(launcher_model_aspect_offered(k.get(), 3), 0);
}

// The chosen renderer is held twice, as an index and as an id string, and the checks follow both
// through each call to see that they stay in step.
TEST(LauncherVideoEdit, RendererIdsFallBackAndCut) {
  // The null entry is a counted renderer, not an end marker: renderer_count is 3, so index 2 can
  // be chosen although it has no id.
  static const char* const kIds[] = {"gl", "vulkan", nullptr};
  static const char* const kLabels[] = {"OpenGL", "", "Null"};
  LauncherSettings settings{};
  // This id is not in the list, so init must replace it: the index becomes 0 and the string
  // becomes "gl", not just one of the two.
  strcpy(settings.renderer, "metal");
  VexlinLauncherCConfig cfg{};
  cfg.renderer_offered = 1;
  cfg.renderer_ids = kIds;
  cfg.renderer_labels = kLabels;
  cfg.renderer_count = 3;
  std::unique_ptr<LauncherModel> m(new LauncherModel());
  launcher_model_init(m.get(), &settings, &cfg, nullptr);
  EXPECT_EQ(m->settings.renderer_index, 0);
  EXPECT_STREQ(m->settings.renderer, "gl");
  EXPECT_STREQ(launcher_model_renderer_label_at(m.get(), 1), "vulkan");  // empty label shows the id
  EXPECT_STREQ(launcher_model_renderer_label_at(m.get(), 2), "Null");
  EXPECT_STREQ(launcher_model_renderer_label_at(m.get(), 3), "");
  launcher_model_toggle_renderer(m.get());
  EXPECT_STREQ(m->settings.renderer, "vulkan");
  // Too large an index is clamped to the last entry, here 2. That entry's id is null, so the
  // stored string has to become empty and not keep "vulkan" from the step before.
  launcher_model_set_renderer(m.get(), 99);
  EXPECT_EQ(m->settings.renderer_index, 2);
  EXPECT_STREQ(m->settings.renderer, "");  // a null id
  launcher_model_set_renderer_id(m.get(), "gl");
  EXPECT_EQ(m->settings.renderer_index, 0);
  // An id that is not in the list must not move the choice off index 0, where the call above put
  // it.
  launcher_model_set_renderer_id(m.get(), "absent");
  EXPECT_EQ(m->settings.renderer_index, 0);
  EXPECT_EQ(launcher_model_renderer_count(m.get()), 3);

  // Longer than the settings field on purpose. The copy must be cut to 63 characters, which with
  // the terminating zero fills 64 bytes. The descriptor points at these locals, so they have to
  // outlive the calls that read the list.
  std::string long_id(80, 'r');
  const char* long_ids[] = {long_id.c_str()};
  m->descriptor.renderer_ids = long_ids;
  m->renderer_count = 1;
  launcher_model_set_renderer(m.get(), 0);
  EXPECT_EQ(strlen(m->settings.renderer), 63u);

  // Without ids or labels: the profile's pair, else the built-in names; the index is 0 or 1.
  auto plain = make_model();
  plain->descriptor.renderer_offered = true;
  // Outside the two built-in choices, so applying the settings brings it to 1, the "OpenGL" entry.
  plain->settings.renderer_index = 5;
  launcher_model_apply_renderer_settings(plain.get());
  EXPECT_EQ(plain->settings.renderer_index, 1);
  EXPECT_EQ(launcher_model_renderer_count(plain.get()), 2);
  EXPECT_STREQ(launcher_model_renderer_label_at(plain.get(), 0), "Software");
  EXPECT_STREQ(launcher_model_renderer_label(plain.get()), "OpenGL");
  launcher_model_set_renderer(plain.get(), 0);
  EXPECT_EQ(plain->settings.renderer_index, 0);
  // Labels only: an index out of range picks the first label holding "OpenGL".
  static const char* const kOnlyLabels[] = {"Software", "OpenGL 3.3", "Vulkan"};
  plain->descriptor.renderer_labels = kOnlyLabels;
  plain->renderer_count = 3;
  // Not clamped the way launcher_model_set_renderer does it: 7 would then give 2, "Vulkan".
  // Applying the settings searches the labels instead and finds "OpenGL 3.3" at 1.
  plain->settings.renderer_index = 7;
  launcher_model_apply_renderer_settings(plain.get());
  EXPECT_EQ(plain->settings.renderer_index, 1);
}

// Lives outside the test so that the apply hook, a lambda without captures, can write to it. 0 is
// no valid preset and so means the hook has not run.
int s_applied_preset = 0;

TEST(LauncherVideoEdit, QualityPresetTurnsCustomAfterAChange) {
  VexlinLauncherCConfig cfg{};
  // Preset n is bit n - 1, so 0x7 offers 1, 2 and 3, while preset 4 would need bit 3.
  cfg.quality_mask = 0x7;  // presets 1..3
  cfg.quality_apply = [](int preset, LauncherSettings* s) {
    s_applied_preset = preset;
    // Gives every preset its own visible effect. Preset 2 sets MSAA 4, a value
    // launcher_model_cycle_aa knows and moves to 8, so the later cycle is sure to differ from what
    // the preset wrote.
    s->msaa = preset * 2;
  };
  cfg.quality_detect = []() { return 3; };
  auto m = make_model(&cfg);
  ASSERT_TRUE(launcher_model_quality_offered(m.get()));
  // 5 stands for "Custom", a state that results from edits and cannot be applied, so selecting it
  // must not reach the hook.
  launcher_model_quality_select(m.get(), 5);
  launcher_model_quality_select(m.get(), 4);  // mask bit clear
  EXPECT_EQ(s_applied_preset, 0);
  launcher_model_quality_select(m.get(), 2);
  EXPECT_EQ(s_applied_preset, 2);
  EXPECT_EQ(m->settings.quality_preset, 2);
  // Tracking right after a select finds the settings still as the preset left them, so the preset
  // must not turn custom by itself.
  launcher_model_quality_track(m.get());
  EXPECT_EQ(m->settings.quality_preset, 2);
  // MSAA goes from 4 to 8, so the settings no longer match preset 2. The switch to 5 shows after
  // the quality_track call that follows.
  launcher_model_cycle_aa(m.get());
  launcher_model_quality_track(m.get());
  EXPECT_EQ(m->settings.quality_preset, 5);
  EXPECT_STREQ(launcher_model_quality_label(unsigned(m->settings.quality_preset)), "Custom");
  // The base keeps the preset the custom settings started from, which quality_preset can no longer
  // tell once it holds 5.
  EXPECT_EQ(m->settings.quality_base, 2);
  // Runs the detect hook again, stores its answer in the descriptor and selects it, so a custom
  // state is replaced by preset 3.
  launcher_model_quality_redetect(m.get());
  EXPECT_EQ(m->descriptor.quality_detected, 3);
  EXPECT_EQ(m->settings.quality_preset, 3);
}

TEST(LauncherVideoEdit, ShaderPathEmptyLeavesTheOutputAlone) {
  static const char* const kIds[] = {"soft", "gl"};
  auto m = make_model();
  m->descriptor.shader_offered = true;
  m->descriptor.renderer_ids = kIds;
  m->renderer_count = 2;
  // The output, renderer index and id all start away from what a shader path forces (2, 1 and
  // "gl"), so either call would show if it touched them.
  m->settings.output_method = 0;
  m->settings.renderer_index = 0;
  strcpy(m->settings.renderer, "soft");
  strcpy(m->settings.shader, "old.glslp");
  // An empty path only clears the shader. Moving the output here would change the renderer of
  // someone who is just removing a shader.
  launcher_model_set_shader_path(m.get(), "");
  EXPECT_STREQ(m->settings.shader, "");
  EXPECT_EQ(m->settings.output_method, 0);
  EXPECT_STREQ(m->settings.renderer, "soft");
  // With an id list present, the renderer id has to follow as well: "soft" becomes "gl", the entry
  // at index 1.
  launcher_model_set_shader_path(m.get(), "new.glslp");
  EXPECT_EQ(m->settings.output_method, 2);
  EXPECT_STREQ(m->settings.renderer, "gl");
}

TEST(LauncherVideoEdit, ListsOfTheOtherHosts) {
  static const char* const kLayouts[] = {"Stacked", "Side by side"};
  static const char* const kIrLabels[] = {"1x", "2x", "4x"};
  static const int kIrValues[] = {1, 2, 4};
  static const char* const kTfNames[] = {"Nearest", "xBR"};
  static const int kTfValues[] = {0, 5};
  auto m = make_model();
  m->descriptor.display_layouts = kLayouts;
  m->display_layout_count = 2;
  // A negative layout counts as 0 before the step, so the first cycle lands on 1 and the second
  // wraps back to 0.
  m->settings.display_layout = -4;
  launcher_model_cycle_display_layout(m.get());
  EXPECT_EQ(m->settings.display_layout, 1);
  EXPECT_STREQ(launcher_model_display_layout_label(m.get()), "Side by side");
  launcher_model_cycle_display_layout(m.get());
  EXPECT_EQ(m->settings.display_layout, 0);

  m->descriptor.internal_resolution_offered = true;
  m->descriptor.internal_resolution_labels = kIrLabels;
  m->descriptor.internal_resolution_values = kIrValues;
  m->internal_resolution_count = 3;
  // The setting holds a value from kIrValues, not an index. 3 is no listed value, so the index is
  // -1 and the label empty until applying the settings replaces it with the first value, 1.
  m->settings.internal_resolution = 3;
  EXPECT_EQ(launcher_model_internal_resolution_index(m.get()), -1);
  EXPECT_STREQ(launcher_model_internal_resolution_label(m.get()), "");
  launcher_model_apply_internal_resolution_settings(m.get());
  EXPECT_EQ(m->settings.internal_resolution, 1);
  m->settings.geometry_correction = 1;
  // The correction is switched on but counts as inert at resolution 1; at 4, further down, the
  // same setting takes effect.
  EXPECT_TRUE(launcher_model_geometry_correction_inert(m.get()));
  // Takes an index, and 2 selects the value 4. Passing the value itself would pick the wrong entry
  // or none.
  launcher_model_set_internal_resolution(m.get(), 2);
  EXPECT_EQ(m->settings.internal_resolution, 4);
  EXPECT_FALSE(launcher_model_geometry_correction_inert(m.get()));
  // One past the end is ignored and the value stays 4, unlike the renderer setter, which clamps.
  launcher_model_set_internal_resolution(m.get(), 3);
  EXPECT_EQ(m->settings.internal_resolution, 4);

  m->texture_filter_names = kTfNames;
  m->texture_filter_values = kTfValues;
  m->texture_filter_count = 2;
  // An unlisted value is shown as the first entry. The toggle then moves it to that entry's value,
  // 0, and not on to the second; only the next toggle reaches 5.
  m->settings.texture_filter = 9;
  EXPECT_STREQ(launcher_model_texture_filter_label(m.get()), "Nearest");
  launcher_model_toggle_texture_filter(m.get());
  EXPECT_EQ(m->settings.texture_filter, 0);
  launcher_model_toggle_texture_filter(m.get());
  EXPECT_EQ(m->settings.texture_filter, 5);
  // The fallback depends on the list: with one, an unknown 3 becomes its first value, 0; without a
  // model it becomes 1.
  EXPECT_EQ(launcher_model_normalize_texture_filter(m.get(), 3), 0u);
  EXPECT_EQ(launcher_model_normalize_texture_filter(nullptr, 3), 1u);

  // The widescreen-cells control exists only under a profile that has it.
  EXPECT_EQ(launcher_model_ws_cells_delta(m.get(), 1), 0);
}

}  // namespace
