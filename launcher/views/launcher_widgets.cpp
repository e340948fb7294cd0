// launcher/views/launcher_widgets.cpp
//
// The launcher's look: the background, the call-to-action button, section labels, path
// elision, fitted images, and apply_scale, which turns the theme and the UI scale into fonts and
// an ImGui style. Under a software rasteriser every pixel of every layer costs, so an opaque
// window drawn over the page (the built-in browser's modal) paints its inside without blending
// and the layers under it are cut out of its inside before the draw (trim_covered_draws): each
// pixel there is painted once instead of three or four times, and the picture stays the same.
// Around it the page and the modal's dimming stand still while the modal is up, so their pixels
// are copied once and the copy is painted in their place, one opaque texel per pixel, until
// their draws change.
// The packaged ImGui has no rasteriser density, so fonts are baked at font_size x scale pixels
// and shown at 1/scale (FontGlobalScale): the layout stays in logical units and the glyphs stay
// sharp on a scaled display.
#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_internal.h>

#include <cfloat>
#include <climits>
#include <cstdio>
#include <cstring>
#include <vector>

#include "launcher/launcher_emoji.h"
#include "launcher/launcher_emoji_flags.h"
#include "launcher/launcher_gl.h"
#include "launcher/views/launcher_views.h"

const LauncherTheme* g_th = nullptr;

static ImU32 rgba(const LauncherRgba& c, float alpha_scale = 1.0f) {
  return ImGui::GetColorU32(ImVec4(c.r, c.g, c.b, c.a * alpha_scale));
}

static ImVec4 vec(const LauncherRgba& c) { return ImVec4(c.r, c.g, c.b, c.a); }

std::string asset(const char* path) {
  std::string p = path ? path : "";
  for (char& c : p)
    if (c == '\\') c = '/';
  bool absolute = (!p.empty() && p[0] == '/') ||
                  (p.size() >= 3 && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')) && p[1] == ':' &&
                   p[2] == '/');
  if (absolute) return p;
  char* base = SDL_GetBasePath();
  if (!base) return p;
  std::string folder = base;
  SDL_free(base);
  for (char& c : folder)
    if (c == '\\') c = '/';
  if (!folder.empty() && !p.empty() && folder.back() != '/') folder += '/';
  return folder + p;
}

static bool readable(const char* path) {
  if (!path || !path[0]) return false;
  FILE* f = fopen(path, "rb");
  if (!f) return false;
  fclose(f);
  return true;
}

namespace {

// The background's fills and the scanline overlay sample textures of their own with nearest
// filtering: a software rasteriser builds its fragment code per sampler state, and the font
// atlas's bilinear filter costs four texel reads per pixel where these need one, over every
// pixel of the window. A plain white texel gives the fills the same colours as the atlas's white
// pixel. The scanline overlay is one quad over a repeating three-row pattern (a white row, two
// clear rows) tinted with the theme's shadow: the same rows a stack of one-unit rectangles
// darkens, but two triangles instead of hundreds of thin ones, which the rasteriser pays for per
// tile each one touches. Both are made with the first font build of a context and deleted with
// the context.
LauncherTexture s_white = {0, 0, 0};
LauncherTexture s_scanline_pattern = {0, 0, 0};

LauncherTexture make_nearest_texture(const unsigned char* rgba, int width, int height) {
  const launcher_gl::Functions* gl = launcher_gl::get();
  uint32_t id = 0;
  if (gl) gl->GenTextures(1, &id);
  if (!id) return LauncherTexture{0, 0, 0};
  gl->BindTexture(launcher_gl::kTexture2D, id);
  gl->TexParameteri(launcher_gl::kTexture2D, launcher_gl::kTextureMinFilter, int(launcher_gl::kNearest));
  gl->TexParameteri(launcher_gl::kTexture2D, launcher_gl::kTextureMagFilter, int(launcher_gl::kNearest));
  gl->TexParameteri(launcher_gl::kTexture2D, launcher_gl::kTextureWrapS, int(launcher_gl::kRepeat));
  gl->TexParameteri(launcher_gl::kTexture2D, launcher_gl::kTextureWrapT, int(launcher_gl::kRepeat));
  gl->PixelStorei(launcher_gl::kUnpackAlignment, 1);
  gl->TexImage2D(launcher_gl::kTexture2D, 0, int(launcher_gl::kRgba), width, height, 0, launcher_gl::kRgba,
                 launcher_gl::kUnsignedByte, rgba);
  return LauncherTexture{id, width, height};
}

void make_background_textures() {
  static const unsigned char kWhite[4] = {255, 255, 255, 255};
  static const unsigned char kRows[3 * 4] = {255, 255, 255, 255, 0, 0, 0, 0, 0, 0, 0, 0};
  if (!s_white.id) s_white = make_nearest_texture(kWhite, 1, 1);
  if (!s_scanline_pattern.id) s_scanline_pattern = make_nearest_texture(kRows, 1, 3);
}

ImTextureID texture_id(const LauncherTexture& t) { return reinterpret_cast<ImTextureID>(static_cast<intptr_t>(t.id)); }

// Opaque fills replace what lies under them, so blending them only makes the rasteriser read
// the colour buffer back for nothing. The back end's own state returns with the next command.
void blend_off(const ImDrawList*, const ImDrawCmd*) {
  if (const launcher_gl::Functions* gl = launcher_gl::get()) gl->Disable(launcher_gl::kBlend);
}

// The frame's cover: an opaque window interior (whole pixels, ImGui coordinates) and the command
// of its draw list that paints it, known by where its indices start (commands move: a modal's
// dimming layer goes in front at ImGui::Render); the commands before that one, and all of the
// lists before its list, lie under it.
struct Cover {
  int frame = -1;
  const ImDrawList* list = nullptr;
  unsigned idx_offset = 0;
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
Cover s_cover;

// A scissor box in framebuffer pixels, rows counted from the bottom as OpenGL counts them.
struct Box {
  int x0, y0, x1, y1;
  bool empty() const { return x1 <= x0 || y1 <= y0; }
};

// The box the OpenGL back end makes of a clip rectangle (at a framebuffer scale of 1).
Box scissor_of(const ImVec4& clip, const ImVec2& offset, int fb_height) {
  const ImVec2 min(clip.x - offset.x, clip.y - offset.y), max(clip.z - offset.x, clip.w - offset.y);
  if (max.x <= min.x || max.y <= min.y) return Box{0, 0, 0, 0};
  const int x = int(min.x), y = int(float(fb_height) - max.y);
  return Box{x, y, x + int(max.x - min.x), y + int(max.y - min.y)};
}

// The clip rectangle the back end turns into exactly this box.
ImVec4 clip_of(const Box& b, const ImVec2& offset, int fb_height) {
  return ImVec4(float(b.x0) + offset.x, float(fb_height - b.y1) + offset.y, float(b.x1) + offset.x,
                float(fb_height - b.y0) + offset.y);
}

bool overlap(const Box& a, const Box& b) { return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1; }

// The pixels a command's triangles can touch, with a pixel to spare on every side.
Box reach_of(const ImDrawList* list, const ImDrawCmd& cmd, const ImVec2& offset, int fb_height) {
  ImVec2 lo(FLT_MAX, FLT_MAX), hi(-FLT_MAX, -FLT_MAX);
  for (unsigned i = 0; i < cmd.ElemCount; i++) {
    const unsigned index = cmd.VtxOffset + list->IdxBuffer[int(cmd.IdxOffset + i)];
    if (index >= unsigned(list->VtxBuffer.Size)) return Box{INT_MIN / 2, INT_MIN / 2, INT_MAX / 2, INT_MAX / 2};
    const ImVec2& p = list->VtxBuffer[int(index)].pos;
    lo = ImMin(lo, p), hi = ImMax(hi, p);
  }
  if (lo.x > hi.x) return Box{0, 0, 0, 0};
  const int x0 = int(ImFloor(lo.x - offset.x)) - 1, x1 = int(ImFloor(hi.x - offset.x)) + 2;
  const int top = int(ImFloor(lo.y - offset.y)) - 1, bottom = int(ImFloor(hi.y - offset.y)) + 2;
  return Box{x0, fb_height - bottom, x1, fb_height - top};
}

// The command again for each part of its scissor box outside hole that its triangles reach
// (nothing when inside it): a part they miss would only send them all through the rasteriser's
// set-up again to draw nothing.
void split_around(const ImDrawList* list, const ImDrawCmd& cmd, const Box& hole, const ImVec2& offset,
                  int fb_height, ImVector<ImDrawCmd>* out) {
  const Box b = scissor_of(cmd.ClipRect, offset, fb_height);
  if (cmd.UserCallback || b.empty() || !overlap(b, hole)) {
    out->push_back(cmd);
    return;
  }
  const Box reach = reach_of(list, cmd, offset, fb_height);
  const int y0 = b.y0 > hole.y0 ? b.y0 : hole.y0, y1 = b.y1 < hole.y1 ? b.y1 : hole.y1;
  const Box parts[4] = {{b.x0, b.y0, b.x1, hole.y0},
                        {b.x0, hole.y1, b.x1, b.y1},
                        {b.x0, y0, hole.x0, y1},
                        {hole.x1, y0, b.x1, y1}};
  for (const Box& part : parts) {
    const Box clipped{part.x0 > b.x0 ? part.x0 : b.x0, part.y0 > b.y0 ? part.y0 : b.y0,
                      part.x1 < b.x1 ? part.x1 : b.x1, part.y1 < b.y1 ? part.y1 : b.y1};
    if (clipped.empty() || !overlap(clipped, reach)) continue;
    ImDrawCmd split = cmd;
    split.ClipRect = clip_of(clipped, offset, fb_height);
    out->push_back(split);
  }
}

// A command that is one quad of the atlas's white pixel.
bool plain_quad(const ImDrawList* list, const ImDrawCmd& cmd, ImTextureID atlas, const ImVec2& white) {
  if (cmd.UserCallback || cmd.ElemCount != 6 || cmd.TextureId != atlas) return false;
  for (unsigned i = 0; i < 6; i++) {
    const unsigned index = cmd.VtxOffset + list->IdxBuffer[int(cmd.IdxOffset + i)];
    if (index >= unsigned(list->VtxBuffer.Size)) return false;
    const ImVec2& uv = list->VtxBuffer[int(index)].uv;
    if (uv.x != white.x || uv.y != white.y) return false;
  }
  return true;
}

// The backdrop of a modal: what a frame paints before the cover's interior, which outside the
// interior is the page under the modal and the dimming over it. While the page does not change
// (a modal takes the input, so the page under it stands still) the same draws make the same
// pixels; the frame after two in a row with the same draws copies them into image, and the
// frames after that paint the copy instead, one opaque texel per pixel, until the draws change.
// The draws are known by their bytes (vertices, indices, commands, the cover's place), with the
// framebuffer's size and the count of texture changes, which a texture's contents depend on.
struct Backdrop {
  LauncherTexture image = {0, 0, 0};
  bool valid = false;  // image holds the pixels of the draws in key
  std::vector<unsigned char> key, next;
};
Backdrop s_backdrop;

void put(std::vector<unsigned char>* out, const void* bytes, size_t size) {
  const unsigned char* b = static_cast<const unsigned char*>(bytes);
  out->insert(out->end(), b, b + size);
}

void put_cmd(std::vector<unsigned char>* out, const ImDrawCmd& cmd) {
  put(out, &cmd.ClipRect, sizeof(cmd.ClipRect));
  put(out, &cmd.TextureId, sizeof(cmd.TextureId));
  put(out, &cmd.VtxOffset, sizeof(cmd.VtxOffset));
  put(out, &cmd.IdxOffset, sizeof(cmd.IdxOffset));
  put(out, &cmd.ElemCount, sizeof(cmd.ElemCount));
  put(out, &cmd.UserCallback, sizeof(cmd.UserCallback));
  put(out, &cmd.UserCallbackData, sizeof(cmd.UserCallbackData));
}

// The bytes of the draws under the cover: the lists before its list, and the first end commands
// of its list with the vertices they use. False when an index points outside its list.
bool backdrop_key(const ImDrawData* data, int cover, int end, const Box& hole, std::vector<unsigned char>* key) {
  key->clear();
  const uint32_t changes = launcher_gl::texture_changes();
  const ImTextureID atlas = ImGui::GetIO().Fonts->TexID;
  put(key, &data->DisplayPos, sizeof(data->DisplayPos));
  put(key, &data->DisplaySize, sizeof(data->DisplaySize));
  put(key, &hole, sizeof(hole));
  put(key, &changes, sizeof(changes));
  put(key, &atlas, sizeof(atlas));
  put(key, &cover, sizeof(cover));
  put(key, &end, sizeof(end));
  for (int n = 0; n < cover; n++) {
    const ImDrawList* list = data->CmdLists[n];
    const int sizes[3] = {list->CmdBuffer.Size, list->VtxBuffer.Size, list->IdxBuffer.Size};
    put(key, sizes, sizeof(sizes));
    for (const ImDrawCmd& cmd : list->CmdBuffer) put_cmd(key, cmd);
    put(key, list->VtxBuffer.Data, size_t(list->VtxBuffer.Size) * sizeof(ImDrawVert));
    put(key, list->IdxBuffer.Data, size_t(list->IdxBuffer.Size) * sizeof(ImDrawIdx));
  }
  const ImDrawList* list = data->CmdLists[cover];
  for (int i = 0; i < end; i++) {
    const ImDrawCmd& cmd = list->CmdBuffer[i];
    put_cmd(key, cmd);
    if (cmd.UserCallback) continue;
    for (unsigned k = 0; k < cmd.ElemCount; k++) {
      const unsigned index = cmd.VtxOffset + list->IdxBuffer[int(cmd.IdxOffset + k)];
      if (index >= unsigned(list->VtxBuffer.Size)) return false;
      put(key, &list->VtxBuffer[int(index)], sizeof(ImDrawVert));
    }
  }
  return true;
}

// Run by the back end where the cover's interior is about to be painted: everything outside it
// is then the backdrop.
void copy_backdrop(const ImDrawList*, const ImDrawCmd*) {
  const launcher_gl::Functions* gl = launcher_gl::get();
  if (!gl || !s_backdrop.image.id) return;
  gl->BindTexture(launcher_gl::kTexture2D, s_backdrop.image.id);
  gl->CopyTexSubImage2D(launcher_gl::kTexture2D, 0, 0, 0, 0, 0, s_backdrop.image.width, s_backdrop.image.height);
}

// A command that paints image over the whole display, texel for pixel, appended to list.
bool backdrop_quad(ImDrawList* list, const ImDrawData* data, ImDrawCmd* out) {
  const bool base_vertex = (ImGui::GetIO().BackendFlags & ImGuiBackendFlags_RendererHasVtxOffset) != 0;
  const unsigned first = unsigned(list->VtxBuffer.Size);
  if (!base_vertex && first + 4 > 0xFFFF) return false;
  const ImVec2 a = data->DisplayPos, b(a.x + data->DisplaySize.x, a.y + data->DisplaySize.y);
  // Rows of the copy run from the bottom, as OpenGL counts them.
  const ImDrawVert corners[4] = {{a, ImVec2(0, 1), IM_COL32_WHITE},
                                 {ImVec2(b.x, a.y), ImVec2(1, 1), IM_COL32_WHITE},
                                 {b, ImVec2(1, 0), IM_COL32_WHITE},
                                 {ImVec2(a.x, b.y), ImVec2(0, 0), IM_COL32_WHITE}};
  const unsigned at = base_vertex ? 0 : first;
  const ImDrawIdx indices[6] = {ImDrawIdx(at), ImDrawIdx(at + 1), ImDrawIdx(at + 2),
                                ImDrawIdx(at), ImDrawIdx(at + 2), ImDrawIdx(at + 3)};
  ImDrawCmd cmd;
  cmd.ClipRect = ImVec4(a.x, a.y, b.x, b.y);
  cmd.TextureId = texture_id(s_backdrop.image);
  cmd.VtxOffset = base_vertex ? first : 0;
  cmd.IdxOffset = unsigned(list->IdxBuffer.Size);
  cmd.ElemCount = 6;
  for (const ImDrawVert& v : corners) list->VtxBuffer.push_back(v);
  for (ImDrawIdx i : indices) list->IdxBuffer.push_back(i);
  *out = cmd;
  return true;
}

}  // namespace

void release_widget_textures() {
  launcher_texture_free(&s_white);
  launcher_texture_free(&s_scanline_pattern);
  launcher_texture_free(&s_backdrop.image);
  s_backdrop.valid = false;
  s_backdrop.key.clear();
}

void apply_scale(const LauncherTheme* theme, float scale, const char* font_path, const char* jp_font_path,
                 const char* symbol_font_path, const char* emoji_font_path) {
  (void)emoji_font_path;  // its ranges lie above U+FFFF, beyond the 16-bit glyph codes of this ImGui
  if (scale <= 0) scale = 1;
  const float font_size = theme && theme->font_size > 0 ? theme->font_size : 18.0f;
  ImGuiIO& io = ImGui::GetIO();
  ImFontAtlas* atlas = io.Fonts;
  atlas->Clear();
  static const ImWchar kMainRanges[] = {0x0020, 0x00FF, 0x2010, 0x2027, 0};
  static const ImWchar kSymbolRanges[] = {0x2000, 0x206F, 0x2190, 0x21FF, 0x2300, 0x23FF, 0x2460, 0x24FF, 0x25A0,
                                          0x25FF, 0x2600, 0x26FF, 0x2700, 0x27BF, 0x2B00, 0x2BFF, 0};
  ImFontConfig config;
  config.OversampleH = 2;
  config.OversampleV = 2;
  const float px = font_size * scale;
  ImFont* main = nullptr;
  if (readable(font_path)) main = atlas->AddFontFromFileTTF(font_path, px, &config, kMainRanges);
  if (!main) {
    ImFontConfig fallback = config;
    fallback.SizePixels = px;
    fallback.GlyphRanges = kMainRanges;
    main = atlas->AddFontDefault(&fallback);
  }
  if (readable(jp_font_path)) {
    ImFontConfig merge = config;
    merge.MergeMode = true;
    atlas->AddFontFromFileTTF(jp_font_path, px, &merge, atlas->GetGlyphRangesJapanese());
  }
  if (readable(symbol_font_path)) {
    ImFontConfig merge = config;
    merge.MergeMode = true;
    merge.PixelSnapH = true;
    atlas->AddFontFromFileTTF(symbol_font_path, px, &merge, kSymbolRanges);
  }
  io.FontGlobalScale = 1.0f / scale;

  emoji_render_sprites(int(font_size * scale + 0.5f));
  if (main) emoji_add_atlas_rects(atlas, main, px);
  atlas->Build();
  emoji_copy_into_atlas(atlas);
  g_emoji_atlas_dirty = false;
  static bool s_reported = false;
  if (!s_reported) {
    s_reported = true;
    fprintf(stderr, "[vlx] color emoji backend: %s; flags: %s\n", vexlin_emoji_backend_name(),
            vexlin_emoji_flags_available() ? "bundled sheet" : "provider");
  }
  ImGui_ImplOpenGL3_DestroyFontsTexture();
  ImGui_ImplOpenGL3_CreateFontsTexture();
  launcher_gl::note_texture_change();  // the back end's own texture, which may reuse the old name
  make_background_textures();

  if (!theme) return;
  ImGuiStyle style;
  ImGui::StyleColorsDark(&style);
  const LauncherTheme& t = *theme;
  style.WindowPadding = ImVec2(t.space_l, t.space_l);
  style.WindowRounding = style.ChildRounding = t.radius_l;
  style.FrameRounding = style.GrabRounding = t.radius_s;
  style.ChildBorderSize = style.FrameBorderSize = 1;
  style.FramePadding = style.ItemSpacing = ImVec2(t.space_m, t.space_s);
  ImVec4* c = style.Colors;
  c[ImGuiCol_Text] = vec(t.text_primary);
  c[ImGuiCol_TextDisabled] = vec(t.text_muted);
  c[ImGuiCol_WindowBg] = vec(t.bg);
  c[ImGuiCol_ChildBg] = c[ImGuiCol_PopupBg] = c[ImGuiCol_ScrollbarBg] = vec(t.surface);
  c[ImGuiCol_Border] = c[ImGuiCol_Separator] = vec(t.border);
  c[ImGuiCol_FrameBg] = c[ImGuiCol_Button] = vec(t.control);
  c[ImGuiCol_FrameBgHovered] = c[ImGuiCol_FrameBgActive] = c[ImGuiCol_ButtonHovered] = c[ImGuiCol_Header] =
      c[ImGuiCol_HeaderHovered] = c[ImGuiCol_ScrollbarGrabHovered] = vec(t.control_hover);
  c[ImGuiCol_ScrollbarGrab] = vec(t.border);
  c[ImGuiCol_CheckMark] = c[ImGuiCol_ButtonActive] = c[ImGuiCol_HeaderActive] = vec(t.accent);
  c[ImGuiCol_PlotHistogram] = vec(t.accent);
  c[ImGuiCol_NavHighlight] = vec(t.focus);
  ImGui::GetStyle() = style;
}

void draw_crt_background(const ImVec2& pos, const ImVec2& size) {
  if (!g_th) return;
  ImDrawList* bg = ImGui::GetBackgroundDrawList();
  const float split = pos.y + size.y * 0.42f;
  const ImU32 top = rgba(g_th->bg), mid = rgba(g_th->bg_mid);
  const bool opaque = (top >> IM_COL32_A_SHIFT & 0xFF) == 0xFF && (mid >> IM_COL32_A_SHIFT & 0xFF) == 0xFF;
  if (s_white.id) bg->PushTextureID(texture_id(s_white));
  if (opaque) bg->AddCallback(blend_off, nullptr);
  bg->AddRectFilledMultiColor(pos, ImVec2(pos.x + size.x, split), top, top, mid, mid);
  bg->AddRectFilledMultiColor(ImVec2(pos.x, split), ImVec2(pos.x + size.x, pos.y + size.y), mid, mid, top, top);
  if (opaque) bg->AddCallback(ImDrawCallback_ResetRenderState, nullptr);
  const ImU32 glow = rgba(g_th->accent, 0.1f), clear = rgba(g_th->accent, 0.0f);
  bg->AddRectFilledMultiColor(pos, ImVec2(pos.x + size.x, pos.y + 90), glow, glow, clear, clear);
  if (s_white.id) bg->PopTextureID();
  if (g_th->scanline_overlay) {
    ImDrawList* fg = ImGui::GetForegroundDrawList();
    const ImU32 line = rgba(g_th->shadow);
    if (s_scanline_pattern.id) {
      fg->AddImage(texture_id(s_scanline_pattern), pos, ImVec2(pos.x + size.x, pos.y + size.y), ImVec2(0, 0),
                   ImVec2(1, size.y / 3.0f), line);
    } else {
      for (float y = pos.y; y < pos.y + size.y; y += 3)
        fg->AddRectFilled(ImVec2(pos.x, y), ImVec2(pos.x + size.x, y + 1), line);
    }
  }
}

bool neon_cta(const char* id, const char* label, const ImVec2& size, bool enabled, bool play_icon) {
  if (!enabled) ImGui::BeginDisabled();
  bool clicked = ImGui::InvisibleButton(id, size);
  bool hovered = enabled && ImGui::IsItemHovered();
  bool focused = ImGui::IsItemFocused();
  if (!enabled) ImGui::EndDisabled();
  if (!g_th) return enabled && clicked;
  ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  ImDrawList* draw = ImGui::GetWindowDrawList();
  const float rs = g_th->radius_s;
  if (enabled) {
    const float g = hovered ? 0.16f : 0.10f;
    for (int n = 6; n >= 1; n--) {
      float grow = 2.0f * float(n);
      draw->AddRectFilled(ImVec2(a.x - grow, a.y - grow), ImVec2(b.x + grow, b.y + grow),
                          rgba(g_th->accent, float(7 - n) * g / 6.0f), grow + rs);
    }
    draw->AddRectFilled(a, b, rgba(g_th->accent_deep), rs);
    draw->PushClipRect(a, b, true);
    draw->AddRectFilledMultiColor(a, b, rgba(g_th->accent), rgba(g_th->accent), rgba(g_th->accent_deep),
                                  rgba(g_th->accent_deep));
    draw->PopClipRect();
    draw->AddRect(a, b, rgba(g_th->accent, hovered ? 0.9f : 0.5f), rs, 0, 1.0f);
  } else {
    // Unlit: a lit button that cannot be pressed looked usable (only its tooltip said why not).
    draw->AddRectFilled(a, b, rgba(g_th->control), rs);
    draw->AddRect(a, b, rgba(g_th->border), rs, 0, 1.0f);
  }
  if (focused)
    draw->AddRect(ImVec2(a.x - 2, a.y - 2), ImVec2(b.x + 2, b.y + 2), rgba(g_th->focus), rs + 2, 0, g_th->glow_width);
  ImVec2 text = ImGui::CalcTextSize(label ? label : "");
  float content = text.x + (play_icon ? 21.0f : 0.0f);
  float x = a.x + (size.x - content) * 0.5f;
  float cy = a.y + size.y * 0.5f;
  ImU32 on = rgba(enabled ? g_th->on_accent : g_th->text_muted);
  if (play_icon) {
    draw->AddTriangleFilled(ImVec2(x, cy - 6.05f), ImVec2(x, cy + 6.05f), ImVec2(x + 11, cy), on);
    x += 21.0f;
  }
  draw->AddText(ImVec2(x, cy - ImGui::GetTextLineHeight() * 0.5f), on, label ? label : "");
  return enabled && clicked;
}

void eyebrow_tracked(const char* label) {
  if (!label) label = "";
  ImVec2 pos = ImGui::GetCursorScreenPos();
  float line = ImGui::GetTextLineHeight();
  ImDrawList* draw = ImGui::GetWindowDrawList();
  ImU32 colour = g_th ? rgba(g_th->accent_text) : ImGui::GetColorU32(ImGuiCol_Text);
  draw->AddRectFilled(ImVec2(pos.x, pos.y + line * 0.12f), ImVec2(pos.x + 3, pos.y + line * 0.9f), colour, 1.5f);
  float x = pos.x + 10;
  for (const char* p = label; *p; p++) {
    char one[2] = {*p, 0};
    draw->AddText(ImVec2(x, pos.y), colour, one);
    x += ImGui::CalcTextSize(one).x + 2.2f;
  }
  ImGui::Dummy(ImVec2(x - pos.x, line));
  ImGui::Spacing();
}

void elide_left(const char* text, float max_width, char* out, size_t out_size) {
  if (!out || out_size == 0) return;
  if (!text) text = "";
  if (ImGui::CalcTextSize(text).x <= max_width) {
    snprintf(out, out_size, "%s", text);
    return;
  }
  size_t length = strlen(text);
  char candidate[320];
  for (size_t k = 1; k + 1 <= length - 1 + 1 && k < length; k++) {
    snprintf(candidate, sizeof(candidate), "\xE2\x80\xA6%s", text + k);
    if (ImGui::CalcTextSize(candidate).x <= max_width) {
      snprintf(out, out_size, "%s", candidate);
      return;
    }
  }
  snprintf(out, out_size, "%s", "\xE2\x80\xA6");
}

void image_fit(const LauncherTexture& t, float max_width, float max_height) {
  if (t.id && t.width > 0 && t.height > 0) {
    float s = max_width / float(t.width);
    float sh = max_height / float(t.height);
    if (sh < s) s = sh;
    ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(t.id)),
                 ImVec2(float(t.width) * s, float(t.height) * s), ImVec2(0, 0), ImVec2(1, 1));
  } else {
    ImGui::Dummy(ImVec2(max_width, max_height));
  }
}

// The colour index of a window's own fill.
static ImGuiCol fill_colour_of(ImGuiWindowFlags flags) {
  if (flags & (ImGuiWindowFlags_Tooltip | ImGuiWindowFlags_Popup)) return ImGuiCol_PopupBg;
  return (flags & ImGuiWindowFlags_ChildWindow) ? ImGuiCol_ChildBg : ImGuiCol_WindowBg;
}

void skip_fill_of_same_colour_child() {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (!window || (window->Flags & ImGuiWindowFlags_NoBackground)) return;
  const ImU32 under = ImGui::GetColorU32(fill_colour_of(window->Flags));
  if ((under >> IM_COL32_A_SHIFT & 0xFF) == 0xFF && ImGui::GetColorU32(ImGuiCol_ChildBg) == under)
    ImGui::SetNextWindowBgAlpha(0.0f);
}

void opaque_window_background() {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  if (!window || (window->Flags & ImGuiWindowFlags_NoBackground)) return;
  ImDrawList* draw = window->DrawList;
  const ImGuiWindowFlags flags = window->Flags;
  const ImU32 colour = ImGui::GetColorU32(fill_colour_of(flags));
  const ImVec2 a(window->Pos.x, window->Pos.y + window->TitleBarHeight());
  const ImVec2 b(window->Pos.x + window->Size.x, window->Pos.y + window->Size.y);
  const float rounding = window->WindowRounding;
  const ImDrawFlags corners = (flags & ImGuiWindowFlags_NoTitleBar) ? 0 : ImDrawFlags_RoundCornersBottom;
  const bool opaque = (colour >> IM_COL32_A_SHIFT & 0xFF) == 0xFF;
  // The inner rectangle lies a rounding (and a pixel of the edge's anti-aliasing) inside the
  // edges, on whole pixels so that it and the rim around it share no scissor row or column.
  const float inset = rounding + 2.0f;
  const ImVec2 in_a(ImFloor(a.x + inset) + 1.0f, ImFloor(a.y + inset) + 1.0f);
  const ImVec2 in_b(ImFloor(b.x - inset), ImFloor(b.y - inset));
  const ImVec2 out_a(ImFloor(a.x) - 1.0f, ImFloor(a.y) - 1.0f), out_b(ImFloor(b.x) + 2.0f, ImFloor(b.y) + 2.0f);
  const int first = draw->CmdBuffer.Size;
  draw->AddDrawCmd();  // the commands below stand apart from the ones before, to move them
  int interior = -1;
  if (s_white.id) draw->PushTextureID(texture_id(s_white));
  if (opaque && in_a.x < in_b.x && in_a.y < in_b.y) {
    const ImVec2 rim[4][2] = {{out_a, ImVec2(out_b.x, in_a.y)},
                              {ImVec2(out_a.x, in_b.y), out_b},
                              {ImVec2(out_a.x, in_a.y), ImVec2(in_a.x, in_b.y)},
                              {ImVec2(in_b.x, in_a.y), ImVec2(out_b.x, in_b.y)}};
    for (const auto& r : rim) {
      draw->PushClipRect(r[0], r[1], false);
      draw->AddRectFilled(a, b, colour, rounding, corners);
      draw->PopClipRect();
    }
    draw->AddCallback(blend_off, nullptr);
    draw->PushClipRect(in_a, in_b, false);
    interior = draw->CmdBuffer.Size - 1;
    draw->AddRectFilled(a, b, colour, rounding, corners);
    draw->PopClipRect();
    draw->AddCallback(ImDrawCallback_ResetRenderState, nullptr);
  } else {
    draw->PushClipRect(out_a, out_b, false);
    draw->AddRectFilled(a, b, colour, rounding, corners);
    draw->PopClipRect();
  }
  if (s_white.id) draw->PopTextureID();
  draw->AddDrawCmd();
  // Move the new commands (all but the fresh one at the end, which later drawing appends to)
  // in front of the window's own, keeping their order.
  const int last = draw->CmdBuffer.Size - 1;
  ImVector<ImDrawCmd> moved;
  for (int i = first; i < last; i++) moved.push_back(draw->CmdBuffer[i]);
  for (int i = first - 1; i >= 0; i--) draw->CmdBuffer[i + (last - first)] = draw->CmdBuffer[i];
  for (int i = 0; i < moved.Size; i++) draw->CmdBuffer[i] = moved[i];
  if (interior >= 0) {
    s_cover.frame = ImGui::GetFrameCount();
    s_cover.list = draw;
    s_cover.idx_offset = draw->CmdBuffer[interior - first].IdxOffset;
    s_cover.x0 = int(in_a.x), s_cover.y0 = int(in_a.y), s_cover.x1 = int(in_b.x), s_cover.y1 = int(in_b.y);
  }
}

void trim_covered_draws(ImDrawData* data) {
  if (!data || !data->Valid) return;
  const ImTextureID atlas = ImGui::GetIO().Fonts->TexID;
  const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
  // At other framebuffer scales the back end's scissor rounding would not map whole pixels back
  // to the same pixels; such frames are drawn untrimmed.
  const bool cover = s_cover.frame == ImGui::GetFrameCount() && data->FramebufferScale.x == 1.0f &&
                     data->FramebufferScale.y == 1.0f;
  const int fb_height = int(data->DisplaySize.y * data->FramebufferScale.y);
  const ImVec2 offset = data->DisplayPos;
  const Box hole = scissor_of(ImVec4(float(s_cover.x0) + offset.x, float(s_cover.y0) + offset.y,
                                     float(s_cover.x1) + offset.x, float(s_cover.y1) + offset.y),
                              offset, fb_height);
  // The cover's window is left out of the frame it first appears in (ImGui sizes it first): then
  // nothing is under it.
  int cover_list = -1, cover_end = 0;
  for (int n = 0; cover && n < data->CmdListsCount; n++) {
    const ImDrawList* list = data->CmdLists[n];
    if (list != s_cover.list) continue;
    cover_list = n;
    cover_end = list->CmdBuffer.Size;
    for (int i = 0; i < list->CmdBuffer.Size; i++) {
      const ImDrawCmd& cmd = list->CmdBuffer[i];
      if (!cmd.UserCallback && cmd.ElemCount && cmd.IdxOffset == s_cover.idx_offset) {
        cover_end = i;
        break;
      }
    }
    break;
  }
  for (int n = 0; n < data->CmdListsCount; n++) {
    ImDrawList* list = data->CmdLists[n];
    if (s_white.id)
      for (ImDrawCmd& cmd : list->CmdBuffer)
        if (plain_quad(list, cmd, atlas, white)) cmd.TextureId = texture_id(s_white);
  }
  if (cover_list < 0) {
    s_backdrop.valid = false;
    return;
  }

  // The same draws as last frame: paint the copy of their pixels when there is one, else make it.
  const bool keyed = cover_end < data->CmdLists[cover_list]->CmdBuffer.Size &&
                     backdrop_key(data, cover_list, cover_end, hole, &s_backdrop.next);
  const bool steady = keyed && s_backdrop.next == s_backdrop.key;
  s_backdrop.key.swap(s_backdrop.next);
  if (!steady) s_backdrop.valid = false;
  const int width = int(data->DisplaySize.x), height = int(data->DisplaySize.y);
  if (steady && !s_backdrop.valid && (s_backdrop.image.width != width || s_backdrop.image.height != height)) {
    launcher_texture_free(&s_backdrop.image);
    s_backdrop.image = make_nearest_texture(nullptr, width, height);
    // Made for the backdrop, the texture changes none of the pictures the key depends on.
    s_backdrop.key.clear();
    s_backdrop.valid = false;
    if (s_backdrop.image.id) backdrop_key(data, cover_list, cover_end, hole, &s_backdrop.key);
  }
  ImDrawList* covered = data->CmdLists[cover_list];
  ImDrawCmd copy;
  if (steady && s_backdrop.valid && s_backdrop.image.id && backdrop_quad(covered, data, &copy)) {
    for (int n = 0; n < cover_list; n++) data->CmdLists[n]->CmdBuffer.resize(0);
    ImVector<ImDrawCmd> painted;
    ImDrawCmd blend;
    blend.ClipRect = copy.ClipRect;
    blend.UserCallback = blend_off;
    painted.push_back(blend);
    split_around(covered, copy, hole, offset, fb_height, &painted);
    for (int i = cover_end; i < covered->CmdBuffer.Size; i++) painted.push_back(covered->CmdBuffer[i]);
    covered->CmdBuffer.swap(painted);
    data->TotalVtxCount += 4;
    data->TotalIdxCount += 6;
    return;
  }
  for (int n = 0; n <= cover_list; n++) {
    ImDrawList* list = data->CmdLists[n];
    const int end = n == cover_list ? cover_end : list->CmdBuffer.Size;
    ImVector<ImDrawCmd> trimmed;
    for (int i = 0; i < end; i++) split_around(list, list->CmdBuffer[i], hole, offset, fb_height, &trimmed);
    if (n == cover_list && steady && s_backdrop.image.id) {
      ImDrawCmd take;
      take.ClipRect = list->CmdBuffer[end].ClipRect;
      take.UserCallback = copy_backdrop;
      trimmed.push_back(take);
      s_backdrop.valid = true;
    }
    for (int i = end; i < list->CmdBuffer.Size; i++) trimmed.push_back(list->CmdBuffer[i]);
    list->CmdBuffer.swap(trimmed);
  }
}
