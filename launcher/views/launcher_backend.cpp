// launcher/views/launcher_backend.cpp
//
// The launcher window's frame loop: Dear ImGui on the platform layer's SDL2 window and OpenGL
// context, the launcher's pictures, raw SDL input routed either to ImGui or to a binding capture,
// one launcher frame per iteration, until the model asks for an action or the window closes.
//
// A disc console's preparation job runs on a worker thread that writes into the model; the loop
// polls it every frame, and a close while it runs keeps a "preparing" screen up until the worker
// has ended and been joined, so that the model is never dropped under a running worker.
#include <SDL.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>
#include <imgui_internal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "launcher/binds/launcher_bind_conflicts.h"
#include "launcher/binds/launcher_binds.h"
#include "launcher/launcher_accessories.h"
#include "launcher/launcher_boot_timing.h"
#include "launcher/launcher_debug.h"
#include "launcher/launcher_emoji_flags.h"
#include "launcher/launcher_gamepad.h"
#include "launcher/launcher_gl.h"
#include "launcher/launcher_i18n.h"
#include "launcher/launcher_jobs.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_moderation.h"
#include "launcher/launcher_platform_sdl2.h"
#include "launcher/launcher_seam.h"
#include "launcher/launcher_sources.h"
#include "launcher/views/launcher_controls.h"
#include "launcher/views/launcher_mod_commit.h"
#include "launcher/views/launcher_views.h"
#include "launcher/views/launcher_views_install.h"
#include "launcher/views/ui_compat.h"
#include "platform/env_switch.h"

// These have external linkage, so code outside this file can draw with them. load_textures fills
// only the ones the console profile calls for; the rest stay zeroed.
LauncherTexture g_boxart, g_pad, g_pad_analog, g_pad_digital, g_brand, g_wordmark, g_cart[5], g_tpak, g_verdict_ok,
    g_verdict_warn, g_verdict_bad, g_verdict_none, g_memcard;

// Only the first g_pad_count entries are current. The frame loop refills them once per frame,
// except while a mod commit job runs, when the last poll's contents stay.
LauncherGamepad g_pads[kLauncherMaxGamepads];
int g_pad_count = 0;

namespace {

// Counts the Escape presses that reached a capture; it is never set back to zero here.
unsigned s_capture_escapes = 0;
// Gamepad navigation stays off until a pad button is pressed outside a binding capture; each
// backend run starts with it disarmed.
bool s_pad_nav_armed = false;

const char* const kCartFiles[5] = {"cart_empty.tga", "cart_red.tga", "cart_blue.tga", "cart_yellow.tga",
                                   "cart_green.tga"};
// SDL's controller button numbers for d-pad up, down, left and right, indexed by capture target 0
// to 3. They must agree with the `11 + target` test in capture_pad.
const int kExpect[4] = {11, 12, 13, 14};
// Compared as case-sensitive prefixes of SDL's current video driver name. Only on these does the
// loop work out the pointer position from desktop coordinates.
const char* const kWhitelist[] = {"windows", "cocoa", "x11", "DIVE", "VMAN"};

std::string img(const char* name) { return asset((std::string("assets/img/") + name).c_str()); }

// A 32-bit TGA carries its own alpha; anything else (or no file) is keyed on its background.
bool tga_has_alpha(const std::string& path) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return false;
  // A TGA header is 18 bytes long and byte 16 holds the bits per pixel. A file shorter than that
  // counts as having no alpha.
  unsigned char header[18];
  size_t got = fread(header, 1, sizeof(header), f);
  fclose(f);
  return got == sizeof(header) && header[16] == 32;
}

// Needs the OpenGL context to be current. The profile may be null, and then the default pad and
// brand pictures are used.
void load_textures(LauncherModel* model) {
  const LauncherSystemProfile* profile = model->profile;
  g_boxart = launcher_texture_load(asset("assets/img/boxart.tga").c_str());
  std::string pad = img(profile && profile->pad_image ? profile->pad_image : "pad.tga");
  g_pad = tga_has_alpha(pad) ? launcher_texture_load(pad.c_str()) : launcher_texture_load_colorkey(pad.c_str(), 0);
  if (profile && profile->pad_image_analog) g_pad_analog = launcher_texture_load(img(profile->pad_image_analog).c_str());
  if (profile && profile->pad_image_digital)
    g_pad_digital = launcher_texture_load(img(profile->pad_image_digital).c_str());
  // Three cases: no brand name given loads the default mark, a name loads that picture, and a name
  // that is present but empty leaves g_brand unloaded, so a profile can ask for no brand at all.
  if (!profile || !profile->brand_image) g_brand = launcher_texture_load(img("brand_mark.tga").c_str());
  else if (profile->brand_image[0]) g_brand = launcher_texture_load(img(profile->brand_image).c_str());
  if (profile && profile->wordmark_image && profile->wordmark_image[0])
    g_wordmark = launcher_texture_load(img(profile->wordmark_image).c_str());
  if (launcher_model_pak_ports(model) > 0) {
    for (int i = 0; i < 5; i++) g_cart[i] = launcher_texture_load(img(kCartFiles[i]).c_str());
    g_tpak = launcher_texture_load(img("tpak_empty.tga").c_str());
  }
  g_verdict_ok = launcher_texture_load(img("verdict_ok.tga").c_str());
  g_verdict_warn = launcher_texture_load(img("verdict_warn.tga").c_str());
  g_verdict_bad = launcher_texture_load(img("verdict_bad.tga").c_str());
  g_verdict_none = launcher_texture_load(img("verdict_none.tga").c_str());
  g_memcard = launcher_texture_load(img("memcard.tga").c_str());
  if (!vexlin_emoji_flags_load(img("flags.png").c_str()))
    fprintf(stderr, "[vlx] no flag sheet at assets/img/flags.png; flags fall back to the emoji provider\n");
}

// Must run while the OpenGL context still exists. Zeroing each texture after its release matters
// because load_textures skips some pictures for some profiles, and a later run would otherwise
// keep a stale handle.
void free_textures() {
  for (LauncherTexture* t : {&g_boxart, &g_pad, &g_pad_analog, &g_pad_digital, &g_brand, &g_verdict_ok, &g_verdict_warn,
                             &g_verdict_bad, &g_verdict_none, &g_memcard, &g_wordmark, &g_cart[0], &g_cart[1],
                             &g_cart[2], &g_cart[3], &g_cart[4], &g_tpak}) {
    launcher_texture_free(t);
    *t = LauncherTexture{0, 0, 0};
  }
  release_widget_textures();
}

bool any_capture(const LauncherModel* m) {
  return m->capture_active || m->hotkey_capture_active || m->camera_capture_active;
}

// Gives an empty string in place of null, so callers can pass the result straight to strcmp.
const char* profile_id(const LauncherModel* m) { return m->profile && m->profile->id ? m->profile->id : ""; }

// Decides where a captured binding goes: true sends it to the model for the host to keep, false to
// the launcher_binds functions. With host_keeps_bindings set, "n64" or a missing profile gives
// true, while "psx" gives true only during an assist capture.
bool to_model(const LauncherModel* m) {
  return m->descriptor.host_keeps_bindings &&
         (m->assist_capture || !m->profile || !m->profile->id || strcmp(m->profile->id, "psx") != 0);
}

int key_slots(const LauncherModel* m) { return m->profile ? m->profile->key_slots : 1; }

// Called after a target has been bound or cleared. A map-all run moves on; a single capture ends.
void finish(LauncherModel* m) {
  if (m->map_all_active) launcher_model_map_all_advance(m);
  else launcher_model_cancel_capture(m);
}

// The player's pad: `pad_instance_ids` of the seat, or, where that reads 0, the first connected
// pad with the seat's GUID. SDL numbers its first pad 0, so 0 alone does not mean "no pad": the
// GUID tells a seat whose pad is instance 0 from a seat without one. False when there is none.
bool player_pad(const LauncherModel* m, int* instance) {
  // The seat is clamped to 0..7 before it is used as an index, so a config_player of -1 reads seat
  // 0 and 9 reads seat 7.
  int seat = m->config_player < 0 ? 0 : m->config_player > 7 ? 7 : m->config_player;
  *instance = m->pad_instance_ids[seat];
  if (*instance != 0) return true;
  if (m->settings.sources[seat] != 2 || !m->settings.pad_guids[seat][0]) return false;
  for (int i = 0; i < g_pad_count; i++) {
    // The first match wins. Two pads of the same model can share a GUID, and then the one listed
    // earlier in g_pads is taken.
    if (strcmp(g_pads[i].guid, m->settings.pad_guids[seat]) != 0) continue;
    *instance = g_pads[i].instance_id;
    return true;
  }
  return false;
}

// The loop calls this only while a capture is active. Escape cancels, Backspace clears the
// binding, and other keys are bound. The launcher_binds functions number players from 1, hence the
// added one.
void capture_key(LauncherModel* m, const SDL_KeyboardEvent& key) {
  const int player = m->config_player + 1, target = m->capture_slot, slot = m->capture_secondary;
  if (key.keysym.sym == SDLK_ESCAPE) {
    s_capture_escapes++;
    // The three kinds of capture are cancelled without asking which one is active. Because of the
    // return, Escape itself can never be bound here.
    launcher_model_cancel_capture(m);
    launcher_model_cancel_hk_capture(m);
    launcher_model_cancel_camera_capture(m);
    return;
  }
  const int scancode = int(key.keysym.scancode);
  // Without the repeat test, a Backspace held down during a map-all run would clear one target
  // after another. Its repeats fall through to the map-all repeat check below, which drops them.
  if (key.keysym.sym == SDLK_BACKSPACE && !key.repeat) {
    if (m->camera_capture_active) {
      launcher_binds_set_camera(m, m->camera_capture_index, 0);
      launcher_model_cancel_camera_capture(m);
    } else if (m->hotkey_capture_active) {
      launcher_binds_set_hotkey(m, m->hotkey_capture_index, 0, 0);
      launcher_model_cancel_hk_capture(m);
    } else if (m->capture_pad) {
      if (to_model(m)) launcher_model_set_captured_pad(m, 0);
      else launcher_binds_set_pad_button(m, player, target, 0, 0, 0);
      finish(m);
    } else {
      if (to_model(m)) launcher_model_set_captured_key(m, 0);
      else launcher_binds_set_button(m, player, target, 0);
      (void)slot;
      finish(m);
    }
    return;
  }
  if (m->camera_capture_active) {
    // Camera and button bindings store the scancode, which is the key's physical place. Hotkeys
    // store the keysym with its modifiers instead, so the two kinds of value are not
    // interchangeable.
    launcher_binds_set_camera(m, m->camera_capture_index, scancode);
    launcher_model_cancel_camera_capture(m);
  } else if (m->hotkey_capture_active && !m->capture_active) {
    if (scancode >= 224 && scancode <= 231) return;  // a lone modifier: wait for the key it modifies
    // A key another binding holds waits for the player's keep or swap (the conflict dialog).
    launcher_binds_offer_hotkey(m, m->hotkey_capture_index, int(key.keysym.sym), int(key.keysym.mod));
    launcher_model_cancel_hk_capture(m);
  } else if (m->capture_pad) {
    // While a pad button is awaited, the keyboard can only cancel or clear, and both were handled
    // above.
    return;
  } else if (m->capture_active) {
    // A key still held from the previous target would otherwise fill the following ones through
    // its auto-repeat.
    if (m->map_all_active && key.repeat) return;
    if (to_model(m)) launcher_model_set_captured_key(m, scancode);
    else launcher_binds_offer_button(m, player, target, scancode);
    finish(m);
  }
}

// Has two separate paths. An assist capture takes input from whichever pad sent it and accepts
// button combinations; an ordinary capture listens to the player's own pad and applies the
// console's rules.
void capture_pad(LauncherModel* m, const SDL_Event& e) {
  if (!m->capture_active || !m->capture_pad) return;
  const int player = m->config_player + 1, target = m->capture_slot;
  const bool button_down = e.type == SDL_CONTROLLERBUTTONDOWN;
  const bool axis = e.type == SDL_CONTROLLERAXISMOTION;
  if (!button_down && !axis && e.type != SDL_CONTROLLERBUTTONUP) return;
  const int which = axis ? e.caxis.which : e.cbutton.which;
  if (m->descriptor.host_keeps_bindings && m->assist_capture) {
    if (button_down) {
      int button = e.cbutton.button;
      unsigned mask = launcher_input_gamepad_button_mask(which);
      // The event's own button is added to the polled mask, so it is counted even if the poll does
      // not report it. Buttons 0 and 1 held together give mask 3 and are stored as 1003; a single
      // button goes through the model's own conversion instead.
      if (button < 32) mask |= 1u << button;
      int held = __builtin_popcount(mask);
      if (held >= 2) launcher_model_set_captured_pad(m, int(1000 + mask));
      else launcher_model_set_captured_pad(m, launcher_model_assist_pad_button_capture_binding(m, target, button));
      launcher_model_cancel_capture(m);
    } else if (axis && (e.caxis.value >= 20000 || e.caxis.value <= -20000)) {
      // Two codes per axis, the even one for the negative direction: axis 1 pushed negative gives
      // 102, and positive gives 103. The ordinary path below uses the same numbering.
      launcher_model_set_captured_pad(m, 100 + 2 * e.caxis.axis + (e.caxis.value > 0 ? 1 : 0));
      launcher_model_cancel_capture(m);
    }
    return;
  }
  int instance = 0;
  const bool has_pad = player_pad(m, &instance);
  const char* id = profile_id(m);
  // A seat with a pad listens to that pad alone. Without one, "psx" and "n64" refuse the input,
  // while other profiles accept it from any pad.
  if (has_pad) {
    if (which != instance) return;
  } else if (strcmp(id, "psx") == 0 || strcmp(id, "n64") == 0) {
    return;
  }
  // While map_all_pad is set, input is ignored until the pad is at rest, so a button still held
  // from the last target cannot fill the next. The event that finds the pad at rest is used up
  // too. Button releases pass the type filter above for the sake of this check.
  if (m->map_all_pad) {
    if (launcher_input_gamepad_at_rest(which)) m->map_all_pad = 0;
    return;
  }
  if (button_down) {
    int button = e.cbutton.button;
    if (strcmp(id, "psx") == 0) {
      // On "psx", targets 0 to 3 each take only their own d-pad direction, and the other targets
      // refuse the d-pad. Target 2, for example, accepts only button 13.
      if (target < 4 && button != 11 + target) return;
      if (target >= 4 && button >= 11 && button <= 14) return;
    }
    // The model's code is the button number plus one, because 0 is what Backspace stores for a
    // cleared binding. Button 0 is therefore stored as 1.
    if (to_model(m)) launcher_model_set_captured_pad(m, button + 1);
    else launcher_binds_set_pad_button(m, player, target, 1, button, 0);
    finish(m);
  } else if (axis) {
    int value = e.caxis.value, a = e.caxis.axis;
    // An axis must travel 20000 of its roughly 32767 steps, so drift or a light touch binds
    // nothing.
    if (value < 20000 && value > -20000) return;
    // Axes 0 to 3 are the two sticks in SDL's numbering. On "psx" they may be bound only to
    // targets 16 to 23; the trigger axes 4 and 5 are not limited by this line.
    if (strcmp(id, "psx") == 0 && a <= 3 && (target < 16 || target > 23)) return;
    if (to_model(m)) launcher_model_set_captured_pad(m, (value < 0 ? 100 : 101) + 2 * a);
    else launcher_binds_set_pad_button(m, player, target, 2, a, value < 0 ? -1 : 1);
    finish(m);
  }
}

void capture_mouse(LauncherModel* m, const SDL_MouseButtonEvent& b) {
  if (!m->capture_active || m->capture_pad || key_slots(m) < 2 || !m->capture_accepts_mouse) return;
  if (b.type != SDL_MOUSEBUTTONDOWN || b.button < 1 || b.button > 5) return;
  // Keyboard scancodes lie below 512, so mouse buttons are stored above them in the same field:
  // the left button, 1, becomes 513. This path writes through launcher_binds without asking
  // to_model.
  launcher_binds_set_button(m, m->config_player + 1, m->capture_slot, 512 + b.button);
  finish(m);
}

// Converts window coordinates to the launcher's logical ones. With a ratio of 1.5, x = 300 becomes
// 200. The result is cut toward zero, so a relative move of 1 at ratio 2 becomes 0. The caller
// guarantees a ratio above zero.
void scale_mouse(SDL_Event* e, float ratio) {
  if (e->type == SDL_MOUSEMOTION) {
    e->motion.x = int(float(e->motion.x) / ratio);
    e->motion.y = int(float(e->motion.y) / ratio);
    e->motion.xrel = int(float(e->motion.xrel) / ratio);
    e->motion.yrel = int(float(e->motion.yrel) / ratio);
  } else if (e->type == SDL_MOUSEBUTTONDOWN || e->type == SDL_MOUSEBUTTONUP) {
    e->button.x = int(float(e->button.x) / ratio);
    e->button.y = int(float(e->button.y) / ratio);
  }
}

// Runs once per frame after the pads are polled. A direction already held down sends no new button
// event, so capture_pad would never see it; this reads the held buttons directly. It also lifts
// the map_all_pad wait when the pad comes to rest without sending a further event.
void held_dpad_check(LauncherModel* m) {
  if (!m->capture_active || !m->capture_pad) return;
  int instance = 0;
  const bool has_pad = player_pad(m, &instance);
  if (m->map_all_pad && has_pad && launcher_input_gamepad_at_rest(instance)) m->map_all_pad = 0;
  int target = m->capture_slot;
  if (!m->map_all_pad && target >= 0 && target < 4 && strcmp(profile_id(m), "psx") == 0 && has_pad) {
    unsigned mask = launcher_input_gamepad_button_mask(instance);
    int b = kExpect[target];
    if (mask & (1u << b)) {
      launcher_binds_set_pad_button(m, m->config_player + 1, target, 1, b, 0);
      finish(m);
    }
  }
}

// Drawn instead of the launcher while a mod commit or a closing preparation job runs.
void draw_preparing(const LauncherTheme* theme, bool closing) {
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  draw_crt_background(vp->Pos, vp->Size);
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Always,
                          ImVec2(0.5f, 0.5f));
  // A height of 0 lets ImGui fit the window to its contents, so longer translated text makes it
  // taller rather than being cut off.
  ImGui::SetNextWindowSize(ImVec2(420, 0));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(theme->bg.r, theme->bg.g, theme->bg.b, theme->bg.a));
  ImGui::Begin("Preparing game##launch_commit", nullptr,
               ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                   ImGuiWindowFlags_NoSavedSettings);
  ImGui::TextUnformatted(launcher_i18n_text("Preparing your game..."));
  ui_compat::progress_marquee(ImGui::GetContentRegionAvail().x, 12);
  // A wrap position of 0 wraps at the window's right edge.
  ImGui::PushTextWrapPos(0);
  ImGui::TextUnformatted(launcher_i18n_text(closing ? "Closing when preparation finishes."
                                                    : "Checking and preparing your selected content. Please wait."));
  ImGui::PopTextWrapPos();
  ImGui::End();
  ImGui::PopStyleColor();
}

// The commit job's completion, at the top of an iteration. True when the loop is to end.
bool commit_job_hooks(LauncherPlatform* platform, LauncherModel* model, LauncherModCommitJob* job) {
  // A pending job returns false even when a close was requested, which keeps the window alive
  // until the job is done. The close case sets close_requested so that the code after the frame
  // loop settles the final action. A job that was merely collected falls through to the ordinary
  // exit test.
  switch (mod_commit_job_complete(job, model, platform->close_requested)) {
    case kCommitPending: return false;
    case kCommitClose: platform->close_requested = true; return true;
    case kCommitPlay: return true;
    case kCommitCollected: break;
  }
  return platform->close_requested || model->action != 0;
}

}  // namespace

// Runs on a window and OpenGL context that the platform layer has already created, and does not
// destroy them. The result is the model's action; with a missing argument it returns at once,
// giving 0 if there is no model.
int launcher_backend_run(LauncherPlatform* platform, LauncherModel* model, const LauncherTheme* theme) {
  if (!platform || !model || !theme) return model ? model->action : 0;
  LauncherModCommitJob job;
  // This points at a local variable, so it must be cleared before the function returns.
  s_launch_commit = &job;
  launcher_boot_timing_mark("vlx:backend_run:begin");

  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  // Stops ImGui from reading and writing its imgui.ini file.
  io.IniFilename = nullptr;
  s_pad_nav_armed = false;
  const char* nav = env_text("VOR_NAV_ALWAYS");
  const bool nav_always = nav && nav[0] == '1';

  g_th = theme;
  ImGui_ImplSDL2_InitForOpenGL(platform->window, platform->gl_context);
  ImGui_ImplOpenGL3_Init("#version 330");
  launcher_boot_timing_mark("vlx:imgui_gl_ready");

  load_textures(model);
  launcher_boot_timing_mark("vlx:textures_loaded");

  const std::string font = asset("assets/fonts/LatoLatin-Regular.ttf");
  const std::string jp_font = asset("assets/fonts/NotoSansJP-Subset.ttf");
  const std::string symbol_font = asset("assets/fonts/NotoSansSymbols2-Regular.ttf");
  const std::string emoji_font = asset("assets/fonts/OpenMoji-black-glyf.ttf");

  launcher_debug_init();
  vexlin_moderation_load(asset("").c_str());
  const char* smoke_text = env_text("VOR_SMOKE_FRAMES");
  // Text that is not a number gives 0, which means no frame limit.
  const int smoke_limit = smoke_text ? SDL_atoi(smoke_text) : 0;
  int smoke_frames = 0;

  // Starts at a value no real scale has, so the first iteration counts as a scale change.
  float applied_scale = -1;
  bool first_iteration = true, first_swap = true;
  bool closing_with_job = false;
  const launcher_gl::Functions* gl = launcher_gl::get();

  for (;;) {
    // Loop test: a running commit job keeps the loop (and its preparing screen) going.
    if (job.running) {
      if (commit_job_hooks(platform, model, &job)) break;
    } else if (platform->close_requested && model->job_running) {
      // Closed while the preparation worker runs: wait for it on the preparing screen.
      closing_with_job = true;
    } else if (model->action != 0 || platform->close_requested) {
      break;
    }
    // With a limit of 3, three iterations run in full and the fourth asks to close. A running
    // preparation worker is still waited for on the following iterations, and a commit job is told
    // to close once it finishes.
    if (smoke_limit > 0 && ++smoke_frames > smoke_limit) {
      if (!job.running) {
        platform->close_requested = true;
        if (!model->job_running) break;
      } else {
        job.close_after_finish = true;
      }
    }

    SDL_Event event;
    // Waiting up to 16 ms keeps an idle launcher drawing at about 60 frames a second without
    // spinning. Events already queued are then drained without waiting.
    bool have = SDL_WaitEventTimeout(&event, 16) != 0;
    while (have) {
      const float ratio = platform->window_to_logical;
      if (ratio != 1.0f && ratio > 0) scale_mouse(&event, ratio);
      if (event.type == SDL_QUIT || event.type == 0x7FFFFFF0) {
        if (job.running) {
          // During a commit job, a quit request is only noted on the job. Setting close_requested
          // is left to commit_job_hooks once the job has completed.
          job.close_after_finish = true;
          ImGui_ImplSDL2_ProcessEvent(&event);
          have = SDL_PollEvent(&event) != 0;
          continue;
        }
        platform->close_requested = true;
      }
      // During a capture, ImGui receives no events, so the key being bound does not also operate
      // the page behind it. Events that none of the handlers want end up in capture_pad, which
      // ignores types other than controller buttons and axes.
      if (job.running || closing_with_job || !any_capture(model)) {
        if (event.type == SDL_JOYBUTTONDOWN || event.type == SDL_CONTROLLERBUTTONDOWN) s_pad_nav_armed = true;
        ImGui_ImplSDL2_ProcessEvent(&event);
      } else if (event.type == SDL_KEYDOWN) {
        capture_key(model, event.key);
      } else if (event.type == SDL_MOUSEBUTTONDOWN || event.type == SDL_MOUSEBUTTONUP) {
        capture_mouse(model, event.button);
      } else {
        capture_pad(model, event);
      }
      have = SDL_PollEvent(&event) != 0;
    }

    launcher_platform_refresh_metrics(platform);
    const double now = double(SDL_GetTicks64()) / 1000.0;
    const bool scale_changed = platform->ui_scale != applied_scale;
    // The fonts must be rebuilt before ImGui::NewFrame, because ImGui locks its font atlas from
    // there until the frame is rendered.
    if (emoji_atlas_rebuild_due(now, scale_changed)) {
      apply_scale(theme, platform->ui_scale, font.c_str(), jp_font.c_str(), symbol_font.c_str(), emoji_font.c_str());
      applied_scale = platform->ui_scale;
      emoji_note_atlas_built(now);
      if (first_iteration) launcher_boot_timing_mark("vlx:fonts_built");
    }

    // The preparation worker hands over its progress and result here, every frame.
    launcher_model_poll_prepare_disc(model);
    // This has to follow the poll, which is where a finished worker is noticed. The wait then
    // completes the hand-over before the loop is left.
    if (closing_with_job && !model->job_running) {
      launcher_model_wait_prepare_job(model);
      break;
    }

    if (!job.running) {
      g_pad_count = launcher_input_poll(g_pads, kLauncherMaxGamepads, model->descriptor.gyro_offered ? 1 : 0);
      launcher_binds_hydrate_snes_pad_names(model, g_pads, g_pad_count);
      held_dpad_check(model);
    }

    ImGui_ImplOpenGL3_NewFrame();
    // Worked out anew every frame, since a capture or job can begin at any time; a pad button
    // meant for a binding must not also move the focus.
    const bool pad_nav = !job.running && !any_capture(model) && s_pad_nav_armed;
    if (pad_nav) io.ConfigFlags |= ImGuiConfigFlags_NavEnableGamepad;
    else io.ConfigFlags &= ~ImGuiConfigFlags_NavEnableGamepad;
    ImGui_ImplSDL2_NewFrame();
    const float ratio = platform->window_to_logical;
    // Replaces the display size that the SDL backend has just set, so it must stay between that
    // call and ImGui::NewFrame. A logical size of 1280x720 at scale 1.5 is rasterised at
    // 1920x1080.
    if (platform->window && ratio != 1.0f && platform->logical_width > 0 && platform->logical_height > 0) {
      if (SDL_GetWindowFlags(platform->window) & SDL_WINDOW_MINIMIZED) {
        io.DisplaySize = ImVec2(0, 0);
      } else {
        io.DisplaySize = ImVec2(float(platform->logical_width), float(platform->logical_height));
        io.DisplayFramebufferScale = ImVec2(platform->ui_scale, platform->ui_scale);
        const char* driver = SDL_GetCurrentVideoDriver();
        bool listed = false;
        for (const char* name : kWhitelist)
          if (driver && strncmp(driver, name, strlen(name)) == 0) listed = true;
        if (listed && SDL_GetKeyboardFocus() == platform->window) {
          int gx = 0, gy = 0, wx = 0, wy = 0;
          SDL_GetGlobalMouseState(&gx, &gy);
          SDL_GetWindowPosition(platform->window, &wx, &wy);
          // Desktop position minus window position, brought to logical units: pointer 700, window
          // at 100 and ratio 1.5 give 400. This lets a focused window follow the pointer outside
          // its edges.
          io.MousePos = ImVec2(float(gx - wx) / ratio, float(gy - wy) / ratio);
        }
      }
    }

    // While the pointer is over the window, its own motion events say where: SDL's global pointer
    // state (which the ImGui backend reads) is refreshed only by raw device motion, so a pointer
    // moved by warping (remote desktops, xdotool, accessibility tools) left hover, tooltips and
    // row help on the spot where it last saw one.
    if (platform->window && SDL_GetMouseFocus() == platform->window) {
      int lx = 0, ly = 0;
      SDL_GetMouseState(&lx, &ly);
      const float to_logical = ratio > 0 ? ratio : 1.0f;
      io.MousePos = ImVec2(float(lx) / to_logical, float(ly) / to_logical);
    }
    ImGui::NewFrame();
    if (nav_always) ui_compat::keep_nav_cursor_visible();
    if (job.running || closing_with_job) draw_preparing(theme, job.close_after_finish || closing_with_job);
    else draw_ui(model, theme, platform->logical_width);
    ImGui::Render();

    // Background mod preparation advances only while the launcher is idle. The test comes after
    // drawing so that an action, popup or job started in this very frame already holds it back.
    if (!job.running && !closing_with_job && model->action == 0 && !platform->close_requested && model->rom_set &&
        !model->job_running && model->view != 3 && model->view != 7 && model->view != 8 && model->view != 9 &&
        !ImGui::IsAnyItemActive() && !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel))
      mod_prepare_step(model);
    // A commit requested while the page was being drawn starts only now, after ImGui::Render, so
    // the page and the preparing screen never share a frame.
    if (job.start_requested) mod_commit_job_start(&job, platform->close_requested);

    if (gl) {
      // The viewport is in drawable pixels, not in the logical units used for layout.
      gl->Viewport(0, 0, platform->drawable_width, platform->drawable_height);
      gl->ClearColor(theme->bg.r, theme->bg.g, theme->bg.b, theme->bg.a);
      gl->Clear(launcher_gl::kColorBufferBit);
    }
    trim_covered_draws(ImGui::GetDrawData());
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());

    // While a worker runs, the debug step does not get the model; a pending step only asks for a
    // close after the job. In both cases this comes before the swap, when the back buffer still
    // holds the new frame.
    if (job.running || closing_with_job) {
      if (launcher_debug_step_pending(platform)) job.close_after_finish = true;
    } else {
      launcher_debug_step(platform, model);
    }
    launcher_platform_present(platform);
    if (first_swap) {
      first_swap = false;
      launcher_boot_timing_mark("vlx:first_swap");
    }
    first_iteration = false;
  }

  launcher_boot_timing_mark("vlx:action_requested");
  launcher_input_shutdown();
  launcher_boot_timing_mark("vlx:input_closed");
  // Textures and both ImGui backends are released while the OpenGL context is alive, and the
  // backends must shut down before the ImGui context they belong to.
  free_textures();
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplSDL2_Shutdown();
  ImGui::DestroyContext();
  launcher_boot_timing_mark("vlx:backend_closed");
  // Closing the window without choosing an action means quit, except in a running game, where it
  // commits the mods and returns to play. An action already chosen is kept.
  if (platform->close_requested && model->action == 0) {
    if (model->descriptor.in_game) {
      mod_commit_launch(model);
      model->action = kActionPlay;
    } else {
      model->action = kActionQuit;
    }
  }
  s_launch_commit = nullptr;
  // Destroying a std::thread that is still joinable ends the program, so the job's thread is
  // joined before `job` goes out of scope.
  if (job.thread.joinable()) job.thread.join();
  g_th = nullptr;
  return model->action;
}

// The count only grows, so a difference between two readings tells the caller that Escape was used
// on a capture in between.
unsigned launcher_capture_escape_count() { return s_capture_escapes; }

void launcher_views_install() {
  // Starts from a copy of the current seam, so that only backend_run is replaced and the other
  // entries keep their values.
  LauncherSeam seam = *launcher_seam();
  seam.backend_run = launcher_backend_run;
  launcher_seam_install(&seam);
}
