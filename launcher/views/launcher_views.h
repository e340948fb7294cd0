// launcher/views/launcher_views.h
//
// What the launcher's view files share: the theme of the running loop, the loaded textures, the
// widgets, the window layout and the pages, and the panel registry. Everything here runs on the
// UI thread between the frame loop's start and its end; the frame loop owns the state and the
// files of each view family draw from it.
#pragma once
#include <cstddef>
#include <string>

#include "launcher/launcher_image.h"
#include "launcher/launcher_theme.h"

struct ImDrawData;
struct ImVec2;
struct ImFont;
struct ImFontAtlas;
struct ImGuiInputTextCallbackData;
struct LauncherModel;
struct LauncherPlatform;

// ---- Module state (owned by the frame loop) ----
extern const LauncherTheme* g_th;
extern LauncherTexture g_boxart, g_pad, g_pad_analog, g_pad_digital, g_brand, g_wordmark, g_cart[5], g_tpak,
    g_verdict_ok, g_verdict_warn, g_verdict_bad, g_verdict_none, g_memcard;

// The mod commit of a PLAY press, run off the UI thread when the provider asks for it. The loop
// starts it, draws the preparing screen while it runs, and joins it.
struct LauncherModCommitJob;
extern LauncherModCommitJob* s_launch_commit;
bool launcher_commit_job_running();

// ---- Theme, fonts and widgets ----
// The path resolved against the program's folder (absolute paths unchanged, '\' becomes '/').
std::string asset(const char* path);
// Fonts at font_size x scale with FontGlobalScale 1/scale, sprite glyphs, the style.
void apply_scale(const LauncherTheme* theme, float scale, const char* font_path, const char* jp_font_path,
                 const char* symbol_font_path, const char* emoji_font_path);
void draw_crt_background(const ImVec2& position, const ImVec2& size);
// Deletes the textures the widgets made in the current context (before the context goes).
void release_widget_textures();
bool neon_cta(const char* id, const char* label, const ImVec2& size, bool enabled, bool play_icon);
void eyebrow_tracked(const char* label);
void elide_left(const char* text, float max_width, char* out, size_t out_size);
void image_fit(const LauncherTexture& texture, float max_width, float max_height);
// Draws the current window's background as ImGui would (same rectangle, colour, rounding and
// corners) for a window begun after SetNextWindowBgAlpha(0), behind everything the window has
// drawn so far, with the part well inside its rim written without blending. Call it first thing
// after the window's Begin. The part well inside also becomes the frame's cover, which
// trim_covered_draws takes out of whatever was drawn before it.
void opaque_window_background();
// Before BeginChild: leaves the child's own fill out when it is opaque and of the colour of the
// window's fill under it, which it would only paint again.
void skip_fill_of_same_colour_child();
// Between ImGui::Render and the OpenGL back end's draw: the commands drawn before this frame's
// cover no longer reach its pixels (their scissor rectangles are split around it; the cover
// paints every one of them anyway), and a lone quad of the atlas's white pixel (a plain fill
// such as a modal's dimming layer) samples the widgets' white texel instead, which reads one
// texel per pixel where the atlas's filter reads four. When the commands under the cover are
// the same as the frame before's, this frame keeps a copy of the pixels they paint, and the
// frames after paint that copy instead of them while they stay the same: the page under a modal
// is then painted once, not every frame. The picture stays the same. The draw data must then be
// drawn (the copy is taken during the draw).
void trim_covered_draws(ImDrawData* data);

// ---- Emoji as font glyphs ----
// Sprite glyphs sit in the Private Use Area, U+E000 + index, 1,024 at most.
constexpr unsigned kEmojiFirstGlyph = 0xE000;
constexpr int kEmojiMaxSprites = 1024;
constexpr size_t kEmojiMaxBytes = 8388607;
extern int g_emoji_px;
extern bool g_emoji_atlas_dirty;
void emoji_display(const char* text, char* out, size_t out_size);
void emoji_restore(const char* text, char* out);  // out holds 1,024 bytes
int emoji_input_callback(ImGuiInputTextCallbackData* data);
int emoji_sprite_count();
// Renders every sprite again at height px when it differs from g_emoji_px.
void emoji_render_sprites(int px);
// apply_scale's steps: a glyph rectangle in the main font per sprite with pixels, then, once the
// atlas is built, the sprites' pixels copied into their rectangles.
void emoji_add_atlas_rects(ImFontAtlas* atlas, ImFont* font, float font_px);
void emoji_copy_into_atlas(ImFontAtlas* atlas);
// An atlas rebuild for new sprites waits until 250 ms after the last one (outside text could
// otherwise force one per frame); a scale change rebuilds at once.
bool emoji_atlas_rebuild_due(double now_seconds, bool scale_changed);
void emoji_note_atlas_built(double now_seconds);
// Test seams: a cluster scanner and a renderer in place of the emoji back end's; and a reset.
struct EmojiHooks {
  // The next cluster at or after offset: 1 with its start and length, 0 none.
  int (*scan)(const char* text, size_t offset, size_t* start, size_t* length);
  // RGBA of the cluster at height px; 1 rendered (pixels malloc'd, freed by the store), 0 failed.
  int (*render)(const char* cluster, size_t length, int px, unsigned char** pixels, int* width, int* height);
};
void emoji_set_hooks_for_tests(const EmojiHooks* hooks);
void emoji_reset_for_tests();

// ---- Window layout and pages ----
void draw_ui(LauncherModel* model, const LauncherTheme* theme, int width);
void draw_footer(LauncherModel* model, const LauncherTheme* theme);
void draw_dashboard(LauncherModel* model, const LauncherTheme* theme, int width);
// When the settings and the mod choices are kept, said alike on both pages: at the footer's own
// button (PLAY, or RESUME in the in-game launcher) or when the launcher closes.
const char* launcher_keep_rule(const LauncherModel* model);

// ---- Panels ----
struct LauncherPanel {
  const char* id;
  int page;       // 0 dashboard, 1 settings, 2 controller configuration
  int placement;  // 0 main column, 1 side column, 2 drawn on its own
  bool (*available)(const LauncherModel* model);
  void (*draw)(LauncherModel* model, const LauncherTheme* theme);
};
extern const LauncherPanel kPanelRegistry[];
const LauncherPanel* find_composed(const char* const* list, const char* id, const LauncherModel* model);

// Layout facts the dashboard hands to its panels.
extern float g_game_visible_h;
extern bool g_game_fill_h;
extern bool g_save_fill_h;

extern "C" {
const char* launcher_backend_name();
const LauncherPanel* launcher_panels_all();
const LauncherPanel* launcher_panel_find(const char* id);
int launcher_panel_available(const LauncherPanel* panel, const LauncherModel* model);
}

// The frame loop (launcher_backend.cpp).
int launcher_backend_run(LauncherPlatform* platform, LauncherModel* model, const LauncherTheme* theme);
