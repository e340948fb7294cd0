// launcher/launcher_video_edit.cpp
//
// Picture settings. Cycles walk fixed tables and put any value outside the table on a known
// entry, because settings arrive from config.ini and from other hosts' records and may hold
// anything; labels clamp instead of indexing out of a list. The aspect and view-mode cycles
// depend on what the host supplies (a label list, a mask of built-in ratios, or neither), so
// each case keeps its own branch.
#include "launcher/launcher_video_edit.h"

#include <cstdio>
#include <cstring>

#include "host/config_schema.h"
#include "launcher/launcher_files.h"
#include "launcher/launcher_model.h"

namespace cs = config_schema;

// Walked in order by launcher_model_cycle_interp_fps, wrapping from 240 back to 0. The entry 0
// stands for the display's own rate: the label function prints "Display refresh" for it. The loop
// there repeats the length 6, so a new entry needs both places changed.
const int kInterpFpsTable[6] = {0, 90, 120, 144, 165, 240};
// Used when the system profile brings no screen kind names of its own. The length is repeated as 4
// in screen_kind_count and as the bound 3 in the label function.
const char* const kScreenKindNames[4] = {"Raw", "CRT", "Composite", "Trinitron"};
// Indexed by quality_preset itself: 0 is blank, 1 to 4 are the presets a user can select, and 5 is
// the state launcher_model_quality_track sets once a preset has been edited by hand.
static const char* const kQualityLabels[6] = {"", "Low", "Medium", "High", "Ultra", "Custom"};
// Indexed by display_aspect. Entry 0 needs no permission from the host; entries 1 and 2 belong to
// the bits 2 and 4 of aspect_mask.
static const char* const kBuiltinAspectLabels[3] = {"4:3 (Native)", "16:9 (Widescreen)", "21:9 (Ultrawide)"};

// The bounds must satisfy low <= high. Callers that pass n - 1 as the upper bound first make sure
// that n is above 0, since the result is used as an array index.
template <typename T>
static T clamp(T value, T low, T high) {
  return value < low ? low : (value > high ? high : value);
}

// Host lists may contain null entries; a label function turns these into an empty string so that
// its caller can print the result unchecked.
static const char* text_or_empty(const char* s) { return s ? s : ""; }

// Steps through the range the config schema offers. At the upper bound or beyond it the scale
// returns to the lower bound, while a value below the range only moves up by one per call. Returns
// the stored result, or 0 without a model.
int launcher_model_cycle_scale(LauncherModel* model) {
  if (!model) return 0;
  int& scale = model->settings.window_scale;
  scale = scale < ConfigOfferedHigh(cs::kWindowScale) ? scale + 1 : int(ConfigOfferedLow(cs::kWindowScale));
  return scale;
}

void launcher_model_set_scale(LauncherModel* model, int scale) {
  if (model) model->settings.window_scale = int(ConfigOfferedWithin(cs::kWindowScale, scale));
}

const char* launcher_model_scale_label(const LauncherModel* model) {
  static char s_label[8];
  int scale = model ? model->settings.window_scale : 1;
  // The cap of 999999 fits the buffer exactly: six digits, the "x" and the terminator make 8
  // bytes. Zero and negative scales read as "1x".
  snprintf(s_label, sizeof(s_label), "%dx", scale < 1 ? 1 : clamp(scale, 1, 999999));
  return s_label;
}

void launcher_model_toggle_filter(LauncherModel* model) {
  if (!model) return;
  LauncherSettings& s = model->settings;
  s.linear_filtering = !s.linear_filtering;
  // Linear and sharp exclude each other, so switching linear on drops sharp. Switching linear off
  // leaves sharp as it was.
  if (s.linear_filtering && model->descriptor.sharp_scaling_offered) s.sharp_scaling = 0;
}

// Two flags encode three states, walked as Nearest, Linear, Sharp, Nearest. As (linear, sharp)
// pairs that is (0,0), (1,0), (0,1), (0,0). Sharp is tested first, so a stored (1,1) counts as
// Sharp and steps to Nearest.
void launcher_model_cycle_scaling_filter(LauncherModel* model) {
  if (!model || !model->descriptor.sharp_scaling_offered) return;
  LauncherSettings& s = model->settings;
  if (s.sharp_scaling) {
    s.sharp_scaling = 0;
    s.linear_filtering = 0;
  } else if (s.linear_filtering) {
    s.linear_filtering = 0;
    s.sharp_scaling = 1;
  } else {
    s.linear_filtering = 1;
  }
}

// Tests sharp before linear, in the same order as the cycle, so that the text names the state the
// next step starts from even when both flags are set.
const char* launcher_model_scaling_filter_label(const LauncherModel* model) {
  if (!model) return "Nearest";
  if (model->settings.sharp_scaling) return "Sharp fractional";
  return model->settings.linear_filtering ? "Linear" : "Nearest";
}

void launcher_model_toggle_affine_filter(LauncherModel* model) {
  if (model && model->descriptor.affine_filter_offered) model->settings.affine_filter = !model->settings.affine_filter;
}

void launcher_model_toggle_frame_blend(LauncherModel* model) {
  if (model && model->descriptor.frame_blend_offered) model->settings.frame_blend = !model->settings.frame_blend;
}

void launcher_model_toggle_widescreen(LauncherModel* model) {
  if (model && model->descriptor.widescreen_offered) model->settings.widescreen = !model->settings.widescreen;
}

// Flips the flag alone. display_aspect and widescreen keep their values, so switching adaptive off
// here returns to the earlier ratio, whereas leaving it through launcher_model_cycle_view_mode
// starts again at the first entry.
void launcher_model_toggle_adaptive_view(LauncherModel* model) {
  if (model && model->descriptor.adaptive_view_offered) model->settings.adaptive_view = !model->settings.adaptive_view;
}

// One button walks the fixed ratios and then Adaptive, if offered. The ratios come from the host's
// label list if it has entries, else from aspect_mask, else from the single widescreen flag. With
// three labels and adaptive offered, the steps are 0, 1, 2, Adaptive, 0.
void launcher_model_cycle_view_mode(LauncherModel* model) {
  if (!model) return;
  LauncherSettings& s = model->settings;
  bool adaptive = model->descriptor.adaptive_view_offered;
  int n = model->aspect_count;
  if (n > 0) {
    if (s.adaptive_view && adaptive) {
      s.adaptive_view = 0;
      // display_aspect still holds the last ratio from before Adaptive was entered, so it must be
      // reset here or the walk would resume at the end of the list.
      s.display_aspect = 0;
    } else if (s.adaptive_view) {
      // The adaptive flag is stored but this host does not offer the mode: the flag is left alone
      // and the step only walks the labels, wrapping to 0.
      int next = s.display_aspect + 1;
      s.display_aspect = (next >= 0 && next < n) ? next : 0;
    } else {
      int next = s.display_aspect + 1;
      // An index that is still outside the list after the step, such as -5 or one past the end,
      // counts as the end of the walk and leads to Adaptive or back to entry 0.
      if (next >= 0 && next < n) s.display_aspect = next;
      else if (adaptive) s.adaptive_view = 1;
      else s.display_aspect = 0;
    }
    return;
  }
  int mask = model->descriptor.aspect_mask;
  // Only the bits 2 and 4 matter here, as they stand for the indexes 1 and 2. Without either there
  // is no second ratio to step to and the widescreen flag takes over below.
  if (mask & 6) {
    if (s.adaptive_view && adaptive) {
      s.adaptive_view = 0;
      s.display_aspect = 0;
      return;
    }
    int current = s.display_aspect < 0 ? 0 : s.display_aspect;
    int next = -1;
    // Looks for the next permitted index above the current one. With mask 6 the walk is 0, 1, 2;
    // with mask 4 it goes from 0 straight to 2. From 2 or more, next stays -1, which ends the
    // walk.
    if (current < 1 && (mask & 2)) next = 1;
    else if (current < 2 && (mask & 4)) next = 2;
    if (next >= 0) s.display_aspect = next;
    else if (adaptive) s.adaptive_view = 1;
    else s.display_aspect = 0;
    return;
  }
  // Native, 16:9 fixed, Adaptive.
  if (s.adaptive_view && adaptive) {
    s.adaptive_view = 0;
    s.widescreen = 0;
  } else if (s.widescreen) {
    s.widescreen = 0;
    // widescreen was cleared just above, so the flag pair never leaves this step with both set. A
    // stored widescreen flag is cleared even if the host does not offer it.
    if (adaptive) s.adaptive_view = 1;
  } else if (model->descriptor.widescreen_offered) {
    s.widescreen = 1;
  } else if (adaptive) {
    s.adaptive_view = 1;
  } else {
    s.widescreen = 0;
  }
}

// Adaptive wins over a ratio, but only where the host offers it, so a flag left over in the
// settings does not hide the ratio. Below that, the host's labels come before the built-in ones,
// as in the cycle.
const char* launcher_model_view_mode_label(const LauncherModel* model) {
  if (!model) return "Native";
  const LauncherSettings& s = model->settings;
  if (model->descriptor.adaptive_view_offered && s.adaptive_view) return "Adaptive";
  if (model->aspect_count > 0) return text_or_empty(model->descriptor.aspect_labels[clamp(s.display_aspect, 0, model->aspect_count - 1)]);
  if (model->descriptor.aspect_mask == 0) return s.widescreen ? "16:9 fixed" : "Native";
  return kBuiltinAspectLabels[clamp(s.display_aspect, 0, 2)];
}

void launcher_model_cycle_display_layout(LauncherModel* model) {
  if (!model || model->display_layout_count <= 0) return;
  int n = model->display_layout_count;
  int current = model->settings.display_layout;
  // A negative value counts as entry 0 and so moves to entry 1; the modulo keeps that at 0 when
  // there is a single layout. A value past the end counts as the last entry and wraps. With three
  // layouts, -4 gives 1 and 9 gives 0.
  model->settings.display_layout = current < 0 ? 1 % n : (clamp(current, 0, n - 1) + 1) % n;
}

const char* launcher_model_display_layout_label(const LauncherModel* model) {
  if (!model || model->display_layout_count <= 0) return "Default";
  return text_or_empty(model->descriptor.display_layouts[clamp(model->settings.display_layout, 0, model->display_layout_count - 1)]);
}

// A stored 0 means the default of 8, so a first step of +1 gives 9. The result stays within 1..16,
// which leaves the return value 0 free to mean that the profile has no such cells.
int launcher_model_ws_cells_delta(LauncherModel* model, int delta) {
  if (!model || !model->profile || !model->profile->ws_cells) return 0;
  int cells = model->settings.ws_cells == 0 ? 8 : model->settings.ws_cells;
  model->settings.ws_cells = clamp(cells + delta, 1, 16);
  return model->settings.ws_cells;
}

const char* launcher_model_ws_cells_label(const LauncherModel* model) {
  static char s_label[16];
  int cells = model ? model->settings.ws_cells : 8;
  // Shows the default for 0, in agreement with the step above, and pulls other stray values into
  // 1..16.
  snprintf(s_label, sizeof(s_label), "%d cells", cells == 0 ? 8 : clamp(cells, 1, 16));
  return s_label;
}

// Answers from aspect_mask alone and does not consult the host's label list. The native ratio,
// type 0, is offered even without a model.
int launcher_model_aspect_offered(const LauncherModel* model, int type) {
  if (type == 0) return 1;
  if (!model) return 0;
  if (type == 1) return (model->descriptor.aspect_mask & 2) ? 1 : 0;
  if (type == 2) return (model->descriptor.aspect_mask & 4) ? 1 : 0;
  return 0;
}

void launcher_model_cycle_aspect(LauncherModel* model) {
  if (!model) return;
  LauncherSettings& s = model->settings;
  // In fullscreen the adaptive view decides the ratio, so the row stays put. In a window the ratio
  // can still be changed while adaptive is on.
  if (model->descriptor.adaptive_view_offered && s.adaptive_view && s.fullscreen != 0) return;
  int n = model->aspect_count;
  if (n > 0) {
    s.display_aspect = s.display_aspect < 0 ? 1 % n : (clamp(s.display_aspect, 0, n - 1) + 1) % n;
    return;
  }
  int mask = model->descriptor.aspect_mask;
  if (!mask) return;
  // Walks the permitted built-in ratios and wraps to native: mask 6 gives 0, 1, 2, 0 and mask 4
  // gives 0, 2, 0. Unlike the view mode cycle, there is no adaptive step at the end.
  int current = s.display_aspect < 0 ? 0 : s.display_aspect;
  if (current == 0) s.display_aspect = (mask & 2) ? 1 : ((mask & 4) ? 2 : 0);
  else if (current == 1) s.display_aspect = (mask & 4) ? 2 : 0;
  else s.display_aspect = 0;
}

// Names the stored ratio even while the adaptive view is on; launcher_model_view_mode_label is the
// one that reports Adaptive.
const char* launcher_model_aspect_label(const LauncherModel* model) {
  int index = model ? model->settings.display_aspect : 0;
  if (model && model->aspect_count > 0) return text_or_empty(model->descriptor.aspect_labels[clamp(index, 0, model->aspect_count - 1)]);
  return kBuiltinAspectLabels[clamp(index, 0, 2)];
}

void launcher_model_cycle_window_size(LauncherModel* model) {
  if (!model) return;
  int& w = model->settings.window_width;
  switch (w) {
    case 960: w = 1280; break;
    case 1280: w = 1600; break;
    case 1600: w = 1920; break;
    case 1920: w = 960; break;
    // Zero, negative and custom widths join the walk here. The label shows widths of 0 or less as
    // 960, and 1280 is also the step after 960.
    default: w = 1280; break;
  }
}

const char* launcher_model_window_size_label(const LauncherModel* model) {
  static char s_label[32];
  int width = model ? model->settings.window_width : 960;
  if (width <= 0) width = 960;
  int aspect = model ? model->settings.display_aspect : 0;
  // The height is derived for display and not stored. A width of 1280 gives 960 at 4:3, 720 at
  // 16:9 and 548 at 21:9, where the division drops the fraction. The 64-bit product matters
  // because a huge width from the settings would overflow an int when multiplied by 9.
  long long height = aspect <= 0 ? (long long)width * 3 / 4 : (aspect == 1 ? (long long)width * 9 / 16 : (long long)width * 9 / 21);
  // The two escaped bytes are the UTF-8 form of the multiplication sign. Two ten-digit numbers
  // around it still fit the 32 bytes.
  snprintf(s_label, sizeof(s_label), "%d \xC3\x97 %lld", width, height);
  return s_label;
}

// ---- Renderer ----

static bool has_ids(const LauncherModel* m) { return m->descriptor.renderer_ids != nullptr; }

// Keeps the stored id text in step with renderer_index. For an index outside the list or an empty
// slot, safe_copy is handed a null source.
static void copy_renderer_id(LauncherModel* m, int i) {
  const char* id = (i >= 0 && i < m->renderer_count) ? m->descriptor.renderer_ids[i] : nullptr;
  safe_copy(m->settings.renderer, sizeof(m->settings.renderer), id);
}

// Reconciles the stored renderer with what this host offers. With an id list the text id decides
// and the index is recomputed from it, so a choice survives a reordered list. With labels alone
// the index decides, and with neither the setting is a plain pair, 0 or 1.
void launcher_model_apply_renderer_settings(LauncherModel* model) {
  if (!model || !model->descriptor.renderer_offered) return;
  LauncherSettings& s = model->settings;
  int n = model->renderer_count;
  if (has_ids(model)) {
    // An id list without entries leaves nothing to choose, so both halves of the setting are
    // cleared together.
    if (n <= 0) {
      s.renderer_index = 0;
      s.renderer[0] = 0;
      return;
    }
    int chosen = 0;
    if (s.renderer[0]) {
      for (int i = 0; i < n; i++) {
        if (model->descriptor.renderer_ids[i] && strcmp(model->descriptor.renderer_ids[i], s.renderer) == 0) {
          chosen = i;
          break;
        }
      }
    }
    // With no id stored, or one the host does not know, chosen is still 0. Copying the id back
    // then replaces the unknown text with that of the first entry.
    s.renderer_index = chosen;
    copy_renderer_id(model, chosen);
    return;
  }
  if (model->descriptor.renderer_labels && n > 0) {
    // A valid index is the user's choice and is kept. Only one out of range falls to the first
    // label containing "OpenGL", or to entry 0 when no label does.
    if (s.renderer_index >= 0 && s.renderer_index < n) return;
    int chosen = 0;
    for (int i = 0; i < n; i++) {
      if (model->descriptor.renderer_labels[i] && strstr(model->descriptor.renderer_labels[i], "OpenGL")) {
        chosen = i;
        break;
      }
    }
    s.renderer_index = chosen;
    return;
  }
  s.renderer_index = s.renderer_index == 0 ? 0 : 1;
}

// Clamps before stepping, so a stale index past the end wraps to entry 0. With an id list the id
// text must follow the index, since launcher_model_apply_renderer_settings trusts the text and
// would otherwise bring the old choice back.
void launcher_model_toggle_renderer(LauncherModel* model) {
  if (!model) return;
  LauncherSettings& s = model->settings;
  int n = model->renderer_count;
  if (has_ids(model)) {
    if (n <= 0) return;
    s.renderer_index = (clamp(s.renderer_index, 0, n - 1) + 1) % n;
    copy_renderer_id(model, s.renderer_index);
    return;
  }
  if (model->descriptor.renderer_labels && n > 0) s.renderer_index = (clamp(s.renderer_index, 0, n - 1) + 1) % n;
  else s.renderer_index = s.renderer_index == 0 ? 1 : 0;
}

// The 2 stands for the fallback pair that label_for names when the host has no usable label list.
// An id list has no such fallback, so its count can be 0.
int launcher_model_renderer_count(const LauncherModel* model) {
  if (!model) return 0;
  if (has_ids(model)) return model->renderer_count < 0 ? 0 : model->renderer_count;
  if (!model->descriptor.renderer_labels) return 2;
  return model->renderer_count > 0 ? model->renderer_count : 2;
}

int launcher_model_renderer_offered(const LauncherModel* model) {
  if (!model || !model->descriptor.renderer_offered) return 0;
  if (has_ids(model) && model->renderer_count <= 0) return 0;
  return 1;
}

const char* launcher_model_renderer_id(const LauncherModel* model) { return model ? model->settings.renderer : ""; }

// An unknown id leaves the current choice untouched, where launcher_model_apply_renderer_settings
// would fall back to the first entry.
void launcher_model_set_renderer_id(LauncherModel* model, const char* id) {
  if (!model || !model->descriptor.renderer_offered || !has_ids(model) || !id || !id[0]) return;
  for (int i = 0; i < model->renderer_count; i++) {
    if (model->descriptor.renderer_ids[i] && strcmp(model->descriptor.renderer_ids[i], id) == 0) {
      model->settings.renderer_index = i;
      copy_renderer_id(model, i);
      return;
    }
  }
}

const char* launcher_model_renderer_note(const LauncherModel* model) { return model ? model->descriptor.renderer_note : nullptr; }

// Resolves a name from the most specific source down: the host's label, the host's id, the
// profile's pair, then the built-in pair. clamp_labels affects only a host with labels but no ids:
// the current choice is clamped to a real entry, while a query by position gets "" beyond the end.
static const char* label_for(const LauncherModel* m, int i, bool clamp_labels) {
  int n = m->renderer_count;
  if (has_ids(m)) {
    if (i < 0 || i >= n) return "";
    const char* label = m->descriptor.renderer_labels ? m->descriptor.renderer_labels[i] : nullptr;
    if (label && label[0]) return label;
    return text_or_empty(m->descriptor.renderer_ids[i]);
  }
  if (m->descriptor.renderer_labels && n > 0) {
    if (clamp_labels) i = clamp(i, 0, n - 1);
    return (i >= 0 && i < n) ? text_or_empty(m->descriptor.renderer_labels[i]) : "";
  }
  const char* const* pair = m->profile ? m->profile->renderer_labels : nullptr;
  // With a pair, each index other than 0 means the second name.
  if (pair) return text_or_empty(pair[i == 0 ? 0 : 1]);
  return i == 0 ? "Software" : "OpenGL";
}

const char* launcher_model_renderer_label_at(const LauncherModel* model, int i) {
  if (!model) return "";
  return label_for(model, i, false);
}

void launcher_model_set_renderer(LauncherModel* model, int i) {
  if (!model || !model->descriptor.renderer_offered) return;
  LauncherSettings& s = model->settings;
  int n = model->renderer_count;
  if (has_ids(model) && n > 0) {
    // Out-of-range requests go to the nearest end: with three renderers, 9 selects index 2 and -1
    // selects index 0.
    s.renderer_index = i < 0 ? 0 : (i > n - 1 ? n - 1 : i);
    copy_renderer_id(model, s.renderer_index);
    return;
  }
  if (has_ids(model)) return;
  if (i < 0) s.renderer_index = 0;
  else if (model->descriptor.renderer_labels && n > 0) s.renderer_index = i > n - 1 ? n - 1 : i;
  else s.renderer_index = i == 0 ? 0 : 1;
  // Without an id list the index is the whole choice, so an id text left in the settings is
  // dropped.
  s.renderer[0] = 0;
}

const char* launcher_model_renderer_label(const LauncherModel* model) {
  if (!model) return "";
  return label_for(model, model->settings.renderer_index, true);
}

// ---- VSync, supersampling, anti-aliasing, pipeline ----

void launcher_model_set_vsync(LauncherModel* model, int v) {
  // Accepts the span from kLauncherVSyncOn to kLauncherVSyncAdaptive, so it relies on the numeric
  // order of the constants: Off passes only while its value lies between these two.
  if (model && model->descriptor.vsync_offered && v >= kLauncherVSyncOn && v <= kLauncherVSyncAdaptive)
    model->settings.vsync = v;
}

void launcher_model_cycle_vsync(LauncherModel* model) {
  if (!model || !model->descriptor.vsync_offered) return;
  int& v = model->settings.vsync;
  // Walks On, Off, Adaptive, On. An unknown value goes to Off, as On does, which matches the label
  // function showing unknown values as "On".
  v = v == kLauncherVSyncOn         ? kLauncherVSyncOff
      : v == kLauncherVSyncOff      ? kLauncherVSyncAdaptive
      : v == kLauncherVSyncAdaptive ? kLauncherVSyncOn
                                    : kLauncherVSyncOff;
}

void launcher_model_toggle_vsync(LauncherModel* model) {
  if (!model || !model->descriptor.vsync_offered) return;
  // Adaptive counts as on and goes to Off; the next toggle gives plain On, so the adaptive choice
  // is not remembered.
  model->settings.vsync = model->settings.vsync == kLauncherVSyncOff ? kLauncherVSyncOn : kLauncherVSyncOff;
}

const char* launcher_model_vsync_label(const LauncherModel* model) {
  int v = model ? model->settings.vsync : kLauncherVSyncOn;
  return v == kLauncherVSyncOff ? "Off" : (v == kLauncherVSyncAdaptive ? "Adaptive" : "On");
}

void launcher_model_cycle_supersampling(LauncherModel* model) {
  if (!model) return;
  int& v = model->settings.supersampling;
  // Walks 1, 2, 3, 4, 1. A value of 0 or less is shown as "1x" and therefore steps to 2; a value
  // above 4 is shown as "4x" and steps to 1.
  v = v <= 0 ? 2 : (v >= 4 ? 1 : v + 1);
}

const char* launcher_model_supersampling_label(const LauncherModel* model) {
  static char s_label[24];
  int v = model ? model->settings.supersampling : 1;
  if (v > 1) snprintf(s_label, sizeof(s_label), "%dx", v > 4 ? 4 : v);
  else snprintf(s_label, sizeof(s_label), "1x");
  return s_label;
}

void launcher_model_cycle_aa(LauncherModel* model) {
  if (!model) return;
  int& v = model->settings.msaa;
  // Doubles the sample count through 0, 2, 4, 8 and back to 0. A count outside that list, such as
  // 3, is switched off.
  v = v == 0 ? 2 : (v == 2 ? 4 : (v == 4 ? 8 : 0));
}

const char* launcher_model_aa_label(const LauncherModel* model) {
  int v = model ? model->settings.msaa : 0;
  switch (v) {
    case 0: return "Off";
    case 2: return "2x";
    case 4: return "4x";
    case 8: return "8x";
    // A count the cycle does not produce, such as 16, is still reported as active without claiming
    // a number.
    default: return "On";
  }
}

// Tied to renderer index 1, the entry the built-in pair calls "OpenGL" and the one
// launcher_model_set_shader_path selects. A host with its own list has to keep the matching
// renderer at that position.
int launcher_model_render_pipeline_offered(const LauncherModel* model) {
  return model && model->descriptor.render_pipeline_offered && model->settings.renderer_index == 1;
}

// The rows below the pipeline switch depend on both the renderer and the switch, so a stored
// switch has no effect here while another renderer is selected.
int launcher_model_render_pipeline_children_enabled(const LauncherModel* model) {
  return launcher_model_render_pipeline_offered(model) && model->settings.render_pipeline;
}

// ---- Quality presets ----

int launcher_model_quality_offered(const LauncherModel* model) {
  return model && (model->descriptor.quality_mask & 0xF) != 0 && model->descriptor.quality_apply != nullptr;
}

// The parameter is unsigned, so a negative preset converts to a huge number and yields "" as well.
const char* launcher_model_quality_label(unsigned i) { return i <= 5 ? kQualityLabels[i] : ""; }

void launcher_model_quality_select(LauncherModel* model, int preset) {
  if (!launcher_model_quality_offered(model) || preset < 1 || preset > 4) return;
  // Preset p owns bit p - 1 of the mask: preset 3 is tested with 1 << 2, which is 4.
  if (!(model->descriptor.quality_mask & (1u << (preset - 1)))) return;
  // The host's callback edits the settings first. The preset fields are written after it and the
  // snapshot is taken last, so that launcher_model_quality_track compares later edits with exactly
  // what the preset left behind.
  model->descriptor.quality_apply(preset, &model->settings);
  model->settings.quality_preset = preset;
  model->settings.quality_base = preset;
  model->quality_snapshot = model->settings;
  model->quality_snapshot_valid = true;
}

void launcher_model_quality_redetect(LauncherModel* model) {
  if (!launcher_model_quality_offered(model) || !model->descriptor.quality_detect) return;
  int preset = model->descriptor.quality_detect();
  if (preset < 1 || preset > 4) return;
  // The detected preset is recorded before the selection, so it is kept even when the mask does
  // not include that preset and the selection does nothing.
  model->descriptor.quality_detected = preset;
  launcher_model_quality_select(model, preset);
}

// Notices when the user departs from a preset. It finds out only when called, so it has to run
// after edits to the rows it compares. Custom is not tracked further: setting the rows back by
// hand does not restore the preset.
void launcher_model_quality_track(LauncherModel* model) {
  if (!launcher_model_quality_offered(model)) return;
  LauncherSettings& s = model->settings;
  if (s.quality_preset < 1 || s.quality_preset > 4) return;
  // A preset can be in the settings without having been selected through this model. The first
  // call then takes the current values as the baseline instead of reporting a change.
  if (!model->quality_snapshot_valid) {
    model->quality_snapshot = s;
    model->quality_snapshot_valid = true;
    return;
  }
  const LauncherSettings& q = model->quality_snapshot;
  // Only these fields count as a departure from the preset; window size or VSync, for example, can
  // change freely. A field that a host's preset starts to control must be added here, or edits to
  // it go unnoticed.
  bool same = s.internal_resolution == q.internal_resolution && s.supersampling == q.supersampling &&
              s.dynamic_resolution == q.dynamic_resolution && s.dynamic_resolution_floor == q.dynamic_resolution_floor &&
              s.render_pipeline == q.render_pipeline && s.present_thread == q.present_thread &&
              s.smooth_motion == q.smooth_motion && s.msaa == q.msaa && s.texture_filter == q.texture_filter &&
              s.fmv_filter == q.fmv_filter && s.geometry_correction == q.geometry_correction &&
              s.perspective_texturing == q.perspective_texturing && s.frame_interp == q.frame_interp &&
              s.interp_fps == q.interp_fps;
  if (same) return;
  // Remembers which preset the custom settings started from. It must come before the next line,
  // which overwrites that number with 5, the index of "Custom".
  s.quality_base = s.quality_preset;
  s.quality_preset = 5;
}

// ---- Internal resolution ----

static bool ir_lists(const LauncherModel* m) {
  // Labels and values are parallel lists read with the same index, so both must be present. The
  // entry count is not part of this test and is checked separately.
  return m && m->descriptor.internal_resolution_offered && m->descriptor.internal_resolution_labels &&
         m->descriptor.internal_resolution_values;
}

int launcher_model_internal_resolution_offered(const LauncherModel* model) {
  return ir_lists(model) && model->internal_resolution_count > 0;
}

// Returns 0 for a null model, a missing list or a negative count. The functions below bound their
// indexes with it and can therefore use the model and its lists without checks of their own.
int launcher_model_internal_resolution_count(const LauncherModel* model) {
  return ir_lists(model) ? (model->internal_resolution_count < 0 ? 0 : model->internal_resolution_count) : 0;
}

const char* launcher_model_internal_resolution_label_at(const LauncherModel* model, int i) {
  if (i < 0 || i >= launcher_model_internal_resolution_count(model)) return "";
  return text_or_empty(model->descriptor.internal_resolution_labels[i]);
}

// Finds the position from the stored value. If the list holds the value twice the first position
// wins; -1 means the value is not in the list, which the label function turns into "".
int launcher_model_internal_resolution_index(const LauncherModel* model) {
  int n = launcher_model_internal_resolution_count(model);
  for (int i = 0; i < n; i++)
    if (model->descriptor.internal_resolution_values[i] == model->settings.internal_resolution) return i;
  return -1;
}

const char* launcher_model_internal_resolution_label(const LauncherModel* model) {
  return launcher_model_internal_resolution_label_at(model, launcher_model_internal_resolution_index(model));
}

// Stores the host's value and not the position: with the values 1, 2, 4, index 2 stores 4. An
// index outside the list changes nothing.
void launcher_model_set_internal_resolution(LauncherModel* model, int i) {
  if (i >= 0 && i < launcher_model_internal_resolution_count(model))
    model->settings.internal_resolution = model->descriptor.internal_resolution_values[i];
}

const char* launcher_model_internal_resolution_note(const LauncherModel* model) {
  return launcher_model_internal_resolution_offered(model) ? model->descriptor.internal_resolution_note : nullptr;
}

void launcher_model_apply_internal_resolution_settings(LauncherModel* model) {
  if (!launcher_model_internal_resolution_offered(model)) return;
  // A value the host does not list would have no position and an empty label, so it is replaced by
  // the first entry. The check above guarantees that this entry exists.
  if (launcher_model_internal_resolution_index(model) < 0)
    model->settings.internal_resolution = model->descriptor.internal_resolution_values[0];
}

// ---- Texture and FMV filters, shaders ----

static int tf_index(const LauncherModel* m, int value) {
  // The filter values need not be consecutive, so they are searched. An empty list gives -1 at
  // once.
  for (int i = 0; i < m->texture_filter_count; i++)
    if (m->texture_filter_values[i] == value) return i;
  return -1;
}

// Without a host list the setting is a plain switch, so 7 becomes 1. With a list, a known value
// passes unchanged and an unknown one becomes the first listed value.
unsigned launcher_model_normalize_texture_filter(const LauncherModel* model, unsigned value) {
  if (!model || model->texture_filter_count <= 0) return value ? 1u : 0u;
  return tf_index(model, int(value)) >= 0 ? value : unsigned(model->texture_filter_values[0]);
}

void launcher_model_toggle_texture_filter(LauncherModel* model) {
  if (!model) return;
  int& v = model->settings.texture_filter;
  int n = model->texture_filter_count;
  if (n <= 0) {
    v = v ? 0 : 1;
    return;
  }
  int i = tf_index(model, v);
  // A known value moves to the next one and wraps; an unknown value lands on the first entry.
  v = model->texture_filter_values[i < 0 ? 0 : (i + 1) % n];
}

const char* launcher_model_texture_filter_label(const LauncherModel* model) {
  if (!model) return "Nearest";
  if (model->texture_filter_count <= 0) return model->settings.texture_filter ? "Bilinear" : "Nearest";
  int i = tf_index(model, model->settings.texture_filter);
  return text_or_empty(model->texture_filter_names[i < 0 ? 0 : i]);
}

void launcher_model_cycle_fmv_filter(LauncherModel* model) {
  if (!model || !model->descriptor.fmv_filter_offered) return;
  int& v = model->settings.fmv_filter;
  // Walks 1, 2, 3, 4, 1. Everything outside 1..3 goes to 1, in line with the label function, which
  // shows such values as "Bicubic", the name of 4.
  v = (v >= 1 && v <= 3) ? v + 1 : 1;
}

const char* launcher_model_fmv_filter_label(const LauncherModel* model) {
  int v = model ? model->settings.fmv_filter : 4;
  return v == 1 ? "Nearest" : (v == 2 ? "Bilinear" : (v == 3 ? "Sharp" : "Bicubic"));
}

void launcher_model_set_shader_path(LauncherModel* model, const char* path) {
  if (!model || !model->descriptor.shader_offered) return;
  LauncherSettings& s = model->settings;
  safe_copy(s.shader, sizeof(s.shader), path);
  // An empty path stores no shader and must leave the output method and the renderer as they are.
  if (!s.shader[0]) return;
  // A shader brings OpenGL output with it, so choosing one also moves the renderer to index 1. The
  // id text is updated to match, or cleared if the host has no id at that position.
  s.output_method = kOutputOpenGL;
  s.renderer_index = 1;
  if (model->descriptor.renderer_ids && model->renderer_count > 1 && model->descriptor.renderer_ids[1])
    safe_copy(s.renderer, sizeof(s.renderer), model->descriptor.renderer_ids[1]);
  else
    s.renderer[0] = 0;
}

// Removes the path only. The output method and renderer that launcher_model_set_shader_path
// selected stay in force.
void launcher_model_clear_shader_path(LauncherModel* model) {
  if (model && model->descriptor.shader_offered) model->settings.shader[0] = 0;
}

// ---- Other picture switches ----

int launcher_model_toggle_geometry_correction(LauncherModel* model) {
  if (!model) return 0;
  model->settings.geometry_correction = !model->settings.geometry_correction;
  return model->settings.geometry_correction;
}

// Tells whether the correction is on but without effect because the picture is drawn at base
// resolution. Where the host offers an internal resolution row, that alone decides, with 1 as the
// base; otherwise a supersampling factor below 2 does.
int launcher_model_geometry_correction_inert(const LauncherModel* model) {
  if (!model || !model->settings.geometry_correction) return 0;
  if (launcher_model_internal_resolution_offered(model)) return model->settings.internal_resolution == 1;
  return model->settings.supersampling < 2;
}

void launcher_model_toggle_perspective_texturing(LauncherModel* model) {
  if (model) model->settings.perspective_texturing = !model->settings.perspective_texturing;
}

// Must apply the same test as launcher_model_screen_kind_label: if the two differed, the cycle
// could stop at an index for which the label has no name of its own.
static int screen_kind_count(const LauncherModel* m) {
  const LauncherSystemProfile* p = m->profile;
  return (p && p->screen_kind_names && p->screen_kind_count > 0) ? p->screen_kind_count : 4;
}

void launcher_model_cycle_screen_kind(LauncherModel* model) {
  if (!model) return;
  int n = screen_kind_count(model);
  int current = model->settings.screen_kind;
  // With the four built-in kinds, 3 wraps to 0, a stray 9 counts as 3 and also gives 0, and -1
  // counts as 0 and gives 1.
  model->settings.screen_kind = current < 0 ? 1 % n : (clamp(current, 0, n - 1) + 1) % n;
}

const char* launcher_model_screen_kind_label(const LauncherModel* model) {
  int kind = model ? model->settings.screen_kind : 0;
  const LauncherSystemProfile* p = model ? model->profile : nullptr;
  if (p && p->screen_kind_names && p->screen_kind_count > 0)
    return text_or_empty(p->screen_kind_names[clamp(kind, 0, p->screen_kind_count - 1)]);
  return kScreenKindNames[clamp(kind, 0, 3)];
}

void launcher_model_toggle_scanlines(LauncherModel* model) {
  if (!model || !model->descriptor.scanlines_offered) return;
  LauncherSettings& s = model->settings;
  s.scanlines = !s.scanlines;
  // A strength of 0 counts as not set, so switching scanlines on picks 50. A strength chosen
  // earlier survives switching them off and on.
  if (s.scanlines && s.scanline_strength == 0) s.scanline_strength = 50;
}

void launcher_model_set_scanline_strength_pct(LauncherModel* model, int pct) {
  if (model && model->descriptor.scanlines_offered) model->settings.scanline_strength = clamp(pct, 1, 100);
}

int launcher_model_scanline_strength_pct(const LauncherModel* model) {
  int v = model ? model->settings.scanline_strength : 50;
  // An invalid stored strength reads as the default and is not clamped: 150 gives 50 here, while
  // passing 150 to the setter stores 100.
  return (v >= 1 && v <= 100) ? v : 50;
}

int launcher_model_toggle_frame_interp(LauncherModel* model) {
  if (!model) return 0;
  model->settings.frame_interp = !model->settings.frame_interp;
  return model->settings.frame_interp;
}

void launcher_model_cycle_interp_fps(LauncherModel* model) {
  if (!model) return;
  int& v = model->settings.interp_fps;
  for (int i = 0; i < 6; i++) {
    if (kInterpFpsTable[i] == v) {
      // v refers to the setting itself, so the loop must end right after this write. Otherwise the
      // new value would match the next entry and run on through the table.
      v = kInterpFpsTable[(i + 1) % 6];
      return;
    }
  }
  // A rate outside the table, such as 60, goes to the lowest fixed rate and not to 0.
  v = 90;
}

const char* launcher_model_interp_fps_label(const LauncherModel* model) {
  static char s_label[24];
  int v = model ? model->settings.interp_fps : 0;
  if (v == 0) return "Display refresh";
  snprintf(s_label, sizeof(s_label), "%d fps", v);
  return s_label;
}

int launcher_model_cycle_fullscreen(LauncherModel* model) {
  if (!model) return 0;
  int& f = model->settings.fullscreen;
  const int low = int(ConfigOfferedLow(cs::kFullscreen)), high = int(ConfigOfferedHigh(cs::kFullscreen));
  // A value below the range counts as the lowest mode and steps to the one after it; the highest
  // mode or anything above wraps to the lowest. For a range of 0..2, -3 gives 1 and 2 gives 0.
  f = f < low ? low + 1 : (f >= high ? low : f + 1);
  return f;
}

void launcher_model_set_fullscreen(LauncherModel* model, int f) {
  if (model) model->settings.fullscreen = int(ConfigOfferedWithin(cs::kFullscreen, f));
}

int launcher_model_toggle_fullscreen(LauncherModel* model) {
  if (!model) return 0;
  // Each mode other than 0 goes to 0, and 0 goes to 1. A higher mode is therefore not restored by
  // toggling twice.
  model->settings.fullscreen = model->settings.fullscreen == 0 ? 1 : 0;
  return model->settings.fullscreen;
}

const char* launcher_model_fullscreen_label(const LauncherModel* model) {
  const ConfigChoices& choices = cs::kFullscreenChoices;
  // The stored mode is used directly as the index, so the schema's labels must be in the order of
  // the mode numbers, starting at 0 and with at least one entry.
  return choices.labels[clamp(model ? model->settings.fullscreen : 0, 0, choices.count - 1)];
}

void launcher_model_toggle_integer_scale(LauncherModel* model) {
  if (model && model->descriptor.integer_scale_offered) model->settings.integer_scale = !model->settings.integer_scale;
}

void launcher_model_toggle_hdpack(LauncherModel* model) {
  if (model && model->descriptor.hdpack_offered) model->settings.hdpack_enabled = !model->settings.hdpack_enabled;
}

// Replaces the directory only; whether the pack is used stays with launcher_model_toggle_hdpack.
void launcher_model_set_hdpack_dir(LauncherModel* model, const char* dir) {
  if (model) safe_copy(model->settings.hdpack_dir, sizeof(model->settings.hdpack_dir), dir);
}
