// launcher/launcher_video_edit.h
//
// The picture settings the launcher's settings pages edit: window, scale and filter, aspect and
// view mode, renderer choice, quality presets and every other render row. Each operation changes
// the model's working settings and each label function formats into a buffer of its own that
// stays valid until it is called again. A row the host did not offer is gated: its setter does
// nothing, its label still reads the stored value. The SNES host offers only some of these rows;
// the rest serve sibling hosts that share the launcher.
#pragma once

// Edits and describes the picture rows of one launcher model, which the caller owns and passes to
// each call. A page calls a cycle, toggle or set function for a row and then asks the matching
// label function for the new text. The two apply functions bring stored choices in line with the
// host's lists, so they belong after loading settings and before the rows are shown. Functions
// that take a model accept null: operations then do nothing, and queries return a default.
struct LauncherModel;

// These declarations also give the tables external linkage. A const object at namespace scope is
// otherwise private to its source file, so the defining file has to include this header.
extern const int kInterpFpsTable[6];
extern const char* const kScreenKindNames[4];

int launcher_model_cycle_scale(LauncherModel* model);
void launcher_model_set_scale(LauncherModel* model, int scale);
const char* launcher_model_scale_label(const LauncherModel* model);
void launcher_model_toggle_filter(LauncherModel* model);
void launcher_model_cycle_scaling_filter(LauncherModel* model);
const char* launcher_model_scaling_filter_label(const LauncherModel* model);
void launcher_model_toggle_affine_filter(LauncherModel* model);
void launcher_model_toggle_frame_blend(LauncherModel* model);
void launcher_model_toggle_widescreen(LauncherModel* model);
void launcher_model_toggle_adaptive_view(LauncherModel* model);
void launcher_model_cycle_view_mode(LauncherModel* model);
const char* launcher_model_view_mode_label(const LauncherModel* model);
void launcher_model_cycle_display_layout(LauncherModel* model);
const char* launcher_model_display_layout_label(const LauncherModel* model);
// Returns the new cell count, or 0 when the profile has no such setting.
int launcher_model_ws_cells_delta(LauncherModel* model, int delta);
const char* launcher_model_ws_cells_label(const LauncherModel* model);
// type is an index as stored in display_aspect: 0 native, 1 for 16:9, 2 for 21:9.
int launcher_model_aspect_offered(const LauncherModel* model, int type);
void launcher_model_cycle_aspect(LauncherModel* model);
const char* launcher_model_aspect_label(const LauncherModel* model);
void launcher_model_cycle_window_size(LauncherModel* model);
const char* launcher_model_window_size_label(const LauncherModel* model);

// Repeat this whenever the settings are replaced or the host's renderer list changes, because a
// stored index may then point at another entry.
void launcher_model_apply_renderer_settings(LauncherModel* model);
void launcher_model_toggle_renderer(LauncherModel* model);
int launcher_model_renderer_count(const LauncherModel* model);
int launcher_model_renderer_offered(const LauncherModel* model);
// Points into the model's own settings, so the text changes with the next renderer choice and must
// not outlive the model.
const char* launcher_model_renderer_id(const LauncherModel* model);
void launcher_model_set_renderer_id(LauncherModel* model, const char* id);
// May be null when the host gives no note, unlike the label functions, so test it before printing.
const char* launcher_model_renderer_note(const LauncherModel* model);
// Meant for filling a list: i runs from 0 to launcher_model_renderer_count - 1, and the text does
// not depend on the current choice.
const char* launcher_model_renderer_label_at(const LauncherModel* model, int i);
void launcher_model_set_renderer(LauncherModel* model, int i);
const char* launcher_model_renderer_label(const LauncherModel* model);

void launcher_model_set_vsync(LauncherModel* model, int v);
void launcher_model_cycle_vsync(LauncherModel* model);
void launcher_model_toggle_vsync(LauncherModel* model);
const char* launcher_model_vsync_label(const LauncherModel* model);
void launcher_model_cycle_supersampling(LauncherModel* model);
const char* launcher_model_supersampling_label(const LauncherModel* model);
void launcher_model_cycle_aa(LauncherModel* model);
const char* launcher_model_aa_label(const LauncherModel* model);
int launcher_model_render_pipeline_offered(const LauncherModel* model);
int launcher_model_render_pipeline_children_enabled(const LauncherModel* model);

int launcher_model_quality_offered(const LauncherModel* model);
const char* launcher_model_quality_label(unsigned i);
// preset is 1 to 4. The call overwrites every setting the host's preset controls, including values
// the user had edited.
void launcher_model_quality_select(LauncherModel* model, int preset);
void launcher_model_quality_redetect(LauncherModel* model);
// Call after a row has been edited; nothing else in this interface switches a preset to custom.
void launcher_model_quality_track(LauncherModel* model);

int launcher_model_internal_resolution_offered(const LauncherModel* model);
int launcher_model_internal_resolution_count(const LauncherModel* model);
const char* launcher_model_internal_resolution_label_at(const LauncherModel* model, int i);
// Returns a position in the host's list, to be used with the label_at and set functions, and not
// the resolution value itself.
int launcher_model_internal_resolution_index(const LauncherModel* model);
const char* launcher_model_internal_resolution_label(const LauncherModel* model);
void launcher_model_set_internal_resolution(LauncherModel* model, int i);
const char* launcher_model_internal_resolution_note(const LauncherModel* model);
void launcher_model_apply_internal_resolution_settings(LauncherModel* model);

// Returns the corrected value without storing it; the caller writes it back.
unsigned launcher_model_normalize_texture_filter(const LauncherModel* model, unsigned value);
void launcher_model_toggle_texture_filter(LauncherModel* model);
const char* launcher_model_texture_filter_label(const LauncherModel* model);
void launcher_model_cycle_fmv_filter(LauncherModel* model);
const char* launcher_model_fmv_filter_label(const LauncherModel* model);
// Can change the output method and renderer too, so the labels of those rows need to be read again
// afterwards.
void launcher_model_set_shader_path(LauncherModel* model, const char* path);
void launcher_model_clear_shader_path(LauncherModel* model);
int launcher_model_toggle_geometry_correction(LauncherModel* model);
// A hint for the page only: the stored switch is not changed.
int launcher_model_geometry_correction_inert(const LauncherModel* model);
void launcher_model_toggle_perspective_texturing(LauncherModel* model);
void launcher_model_cycle_screen_kind(LauncherModel* model);
const char* launcher_model_screen_kind_label(const LauncherModel* model);
void launcher_model_toggle_scanlines(LauncherModel* model);
void launcher_model_set_scanline_strength_pct(LauncherModel* model, int pct);
// Corrects the value it returns, not the stored one.
int launcher_model_scanline_strength_pct(const LauncherModel* model);
int launcher_model_toggle_frame_interp(LauncherModel* model);
void launcher_model_cycle_interp_fps(LauncherModel* model);
const char* launcher_model_interp_fps_label(const LauncherModel* model);
int launcher_model_cycle_fullscreen(LauncherModel* model);
void launcher_model_set_fullscreen(LauncherModel* model, int f);
int launcher_model_toggle_fullscreen(LauncherModel* model);
const char* launcher_model_fullscreen_label(const LauncherModel* model);
void launcher_model_toggle_integer_scale(LauncherModel* model);
void launcher_model_toggle_hdpack(LauncherModel* model);
void launcher_model_set_hdpack_dir(LauncherModel* model, const char* dir);
