// launcher/views/launcher_window_layout.cpp
//
// The launcher window once per frame: the full-viewport window over the background, the header
// with the title and the buttons that move between views, the current view's body, the footer
// with PLAY, and the dialogs. The rules that move between views live here ("< Back", the header
// buttons, the footer's NETPLAY); each view's body belongs to its own file.
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <cstring>

#include "launcher/binds/launcher_bind_conflicts.h"
#include "launcher/launcher_discs.h"
#include "launcher/launcher_i18n.h"
#include "launcher/launcher_jobs.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_patch.h"
#include "launcher/launcher_rom.h"
#include "launcher/launcher_sources.h"
#include "launcher/views/launcher_builtin_browser.h"
#include "launcher/views/launcher_settings_page.h"
#include "launcher/views/launcher_setup_wizard.h"
#include "launcher/views/launcher_controls.h"
#include "launcher/views/launcher_controls_common.h"
#include "launcher/views/launcher_netplay_views.h"
#include "launcher/views/launcher_views.h"
#include "launcher/views/launcher_mod_commit.h"
#include "launcher/views/launcher_mods_view.h"
#include "launcher/views/ui_compat.h"

namespace {

// The result is used as the label or format of the current frame. Popup names passed to
// begin_confirm do not go through here.
const char* tr(const char* text) { return launcher_i18n_text(text); }

// The alpha argument multiplies the theme colour's own alpha, and ImGui then applies the style's
// global alpha on top, so 1 means the colour as the theme has it.
ImU32 colour(const LauncherRgba& c, float alpha = 1.0f) { return ImGui::GetColorU32(ImVec4(c.r, c.g, c.b, c.a * alpha)); }
ImVec4 vec(const LauncherRgba& c) { return ImVec4(c.r, c.g, c.b, c.a); }

void set_view(LauncherModel* model, int view) { launcher_model_set_view(model, view); }

// The header's right side: view buttons on the dashboard, "< Back" elsewhere.
void draw_header_buttons(LauncherModel* model, const LauncherTheme* theme, float top) {
  // Window-local, the same coordinates SetCursorPos takes, so widths can be subtracted from it
  // directly.
  const float right = ImGui::GetWindowContentRegionMax().x;
  const ImVec2 size(110, 34);
  const int view = model->view;
  if (view == kViewDashboard) {
    struct Button {
      const char* label;
      int target;
    } buttons[4];
    int n = 0;
    // The array holds four entries and at most four are added below; a fifth button needs a larger
    // array.
    buttons[n++] = {"Settings", kViewSettings};
    // Without a provider the view still says why there are no mods, where a player looks.
    if (model->descriptor.mods || (model->descriptor.mods_unavailable && model->descriptor.mods_unavailable[0]))
      buttons[n++] = {"Mods", kViewMods};
    if (model->descriptor.assist_offered) buttons[n++] = {"Assist Tools", kViewAssist};
    if (model->descriptor.credits_text && model->descriptor.credits_text[0]) buttons[n++] = {"Credits", kViewCredits};
    // Right-aligns the row from the number of buttons shown: 110 for each and 6 between them. With
    // four buttons that is 3 * 6 + 4 * 110 = 458 left of the edge, and the step of 116 in the loop
    // is the same 110 + 6.
    float x = right - float(n - 1) * 6 - float(n) * 110;
    for (int i = 0; i < n; i++) {
      ImGui::SetCursorPos(ImVec2(x + float(i) * 116, top + 6));
      char id[64];
      // The index after ## keeps the ImGui IDs apart even when two labels translate to the same
      // word. A label too long for the buffer is cut, not overrun.
      snprintf(id, sizeof(id), "%s##hdr%d", tr(buttons[i].label), i);
      if (ImGui::Button(id, size)) set_view(model, buttons[i].target);
    }
    return;
  }
  if (view == kViewLobby) {
    // The lobby gets its own label in this place and no "< Back", so this branch must return
    // before the button below.
    draw_lobby_header_label(model, theme);
    return;
  }
  if ((view == kViewNetplayBrowser || view == kViewNetplayMode) && model->netplay_enabled) {
    // Leaves room for "< Back" at the edge: 110 for that button, a gap of 6 and 170 for the name,
    // so the name starts 286 left of the edge.
    ImGui::SetCursorPos(ImVec2(right - 110 - 6 - 170, top + 6));
    draw_player_name_button(model, theme);
  }
  ImGui::SetCursorPos(ImVec2(right - 110, top + 6));
  char id[64];
  snprintf(id, sizeof(id), "%s##back", tr("< Back"));
  // The browser and the sign-in page go back one step, to the netplay mode page; every other view
  // that gets here, the controller page included, goes straight to the dashboard.
  if (ImGui::Button(id, size))
    set_view(model, view == kViewNetplayBrowser || view == kViewSignIn ? kViewNetplayMode : kViewDashboard);
}

void draw_header(LauncherModel* model, const LauncherTheme* theme) {
  // Kept because centring the image moves the cursor; the title and the header buttons are both
  // placed from this top.
  const ImVec2 start = ImGui::GetCursorPos();
  const float line = ImGui::GetTextLineHeight();
  // The expected height of the title block: the enlarged title, one spacing and one normal line.
  // It serves only to centre the brand image. With a line of 16 and a spacing of 4 it is 24.8 + 4
  // + 16 = 44.8, which puts an image 32 high 6.4 below the top.
  const float block = line * 1.55f + ImGui::GetStyle().ItemSpacing.y + line;
  const LauncherSystemProfile* profile = model->profile;
  // Without a loaded texture nothing is reserved for it and the title starts at the left edge.
  if (g_brand.id && g_brand.width > 0) {
    bool named = profile && profile->brand_image && profile->brand_image[0];
    float bw = named ? 130.0f : 44.0f, bh = named ? 32.0f : 33.0f;
    if (named && g_brand.height > 0) {
      // A brand image named by the profile is scaled to a height of 32 with its width capped at
      // 130: a 256 x 64 texture gives 128, a 512 x 64 one would give 256 and is held to 130.
      float w = 32.0f * float(g_brand.width) / float(g_brand.height);
      bw = w < 130 ? w : 130;
    }
    ImGui::SetCursorPosY(start.y + (block - bh) * 0.5f);
    image_fit(g_brand, bw, bh);
    ImGui::SameLine(0, 12);
    // SameLine returns to the image's line, which was shifted for centring; the title has to start
    // at the top of the row again.
    ImGui::SetCursorPosY(start.y);
  }
  ImGui::BeginGroup();
  // The font scale belongs to the window, not to the text call, so it must go back to 1 before the
  // smaller line and everything after it.
  ImGui::SetWindowFontScale(1.55f);
  ImGui::TextUnformatted(model->game_name ? model->game_name : "(null)");
  ImGui::SetWindowFontScale(1.0f);
  // The wordmark takes the place of the region text; the two are never drawn together.
  if (g_wordmark.id && g_wordmark.width > 0) {
    ImGui::Dummy(ImVec2(0, 2));
    image_fit(g_wordmark, 240, 20);
  } else if (model->region_text && model->region_text[0]) {
    ImGui::TextColored(vec(theme->text_muted), "%s", model->region_text);
  }
  ImGui::EndGroup();
  // The bottom of the group just closed, turned from screen into window coordinates. It must be
  // read before the header buttons are drawn, because they become the last item and move the
  // cursor.
  const float below = ImGui::GetItemRectMax().y - ImGui::GetWindowPos().y + ImGui::GetScrollY();
  draw_header_buttons(model, theme, start.y);

  // The divider under the title.
  ImGui::SetCursorPosY(below);
  ImGui::Dummy(ImVec2(0, 8));
  ImVec2 a = ImGui::GetCursorScreenPos();
  float width = ImGui::GetContentRegionAvail().x;
  ImDrawList* draw = ImGui::GetWindowDrawList();
  // A soft glow behind the left half of the divider, largest and faintest layer first. At i = 3
  // the rectangle grows by 6 with an alpha near 0.017, at i = 1 by 2 with 0.05, so the overlapping
  // layers get stronger towards the line.
  for (int i = 3; i >= 1; i--) {
    float g = 2.0f * float(i);
    draw->AddRectFilled(ImVec2(a.x - g, a.y - g), ImVec2(a.x + width * 0.5f + g, a.y + 2 + g),
                        colour(theme->accent_text, float(4 - i) * 0.05f / 3.0f), g);
  }
  ImU32 left = colour(theme->accent_text, 0.9f), right = colour(theme->accent_text, 0.15f);
  // The corner colours go clockwise from the upper left, hence left, right, right, left for a fade
  // that runs only sideways.
  draw->AddRectFilledMultiColor(a, ImVec2(a.x + width, a.y + 2), left, right, right, left);
  // Draw list calls do not move the layout cursor; this reserves the space the divider covers.
  ImGui::Dummy(ImVec2(width, 2));
  ImGui::Dummy(ImVec2(0, 12));
}

void draw_credits(LauncherModel* model, const LauncherTheme* theme) {
  ui_compat::begin_auto_child("credits_page", 0, true);
  eyebrow_tracked("CREDITS");
  // TextUnformatted takes neither a colour nor a wrap width, so both come from pushed state. A
  // wrap position of 0 means the right edge of the child.
  ImGui::PushStyleColor(ImGuiCol_Text, vec(theme->text_primary));
  ImGui::PushTextWrapPos(0);
  const char* text = model->descriptor.credits_text && model->descriptor.credits_text[0] ? model->descriptor.credits_text
                                                                    : tr("Credits have not been supplied for this title.");
  ImGui::TextUnformatted(text);
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
  ui_compat::end_auto_child();
}

// Picks the body by model->view. Only the dashboard takes the width, and a view without a case
// leaves the body empty. A new view needs a case here, and its header and footer behaviour checked
// in draw_header_buttons and draw_footer.
void draw_body(LauncherModel* model, const LauncherTheme* theme, int width) {
  const LauncherSystemProfile* profile = model->profile;
  switch (model->view) {
    case kViewDashboard: draw_dashboard(model, theme, width); break;
    case kViewSettings: draw_settings(model, theme); break;
    case kViewControllerConfig:
      // The controller page is a panel the profile composes. Without a profile, without panels or
      // without a match the body stays empty.
      if (profile && profile->controller_panels)
        if (const LauncherPanel* p = find_composed(profile->controller_panels, "controller_config", model))
          p->draw(model, theme);
      break;
    case kViewNetplayBrowser: draw_netplay(model, theme); break;
    case kViewMods: draw_mods_page(model, theme); break;
    case kViewAssist: draw_assist_tools(model, theme); break;
    case kViewCredits: draw_credits(model, theme); break;
    case kViewLobby: draw_lobby(model, theme); break;
    case kViewNetplayMode: draw_netplay_mode_page(model, theme); break;
    case kViewSignIn: draw_sign_in_page(model, theme); break;
    default: break;
  }
}

// A confirmation dialog opened every frame its flag is set, centred, sized to its content.
bool begin_confirm(const char* name, bool open) {
  // On false no popup has been begun, so the caller must return without calling EndPopup.
  if (!open) return false;
  // The popup is opened only when it is not open yet. A flag that stays set after the popup closes
  // opens it again on the next frame, so an answer has to clear the flag as well as close the
  // popup.
  if (!ImGui::IsPopupOpen(name)) {
    ImGui::OpenPopup(name);
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    // The pivot of 0.5 puts the dialog's centre, not its corner, on the point: a 1280 x 720
    // viewport at the origin gives 640, 360. This works before the auto-sized dialog's final size
    // is known.
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
  }
  // The name is both the visible title and the popup's ID, so the open test, the opening and this
  // call must all get the same string.
  return ImGui::BeginPopupModal(name, nullptr, ImGuiWindowFlags_AlwaysAutoResize);
}

// The dialogs size themselves to their content, so the text needs a wrap limit of its own. A
// positive wrap is a width counted from the cursor; without one the limit is the fixed position
// 440 inside the window.
void wrapped(const char* text, float wrap = 0) {
  ImGui::PushTextWrapPos(wrap > 0 ? ImGui::GetCursorPosX() + wrap : 440.0f);
  ImGui::TextUnformatted(text);
  ImGui::PopTextWrapPos();
}

// Shown while the model's confirm flag is set. The footer's checkbox only asks for the change; the
// answer given here is what the model acts on.
void draw_skip_dialog(LauncherModel* model) {
  if (!begin_confirm("Skip the launcher on boot?", model->skip_launcher_confirm)) return;
  wrapped(tr("The launcher will no longer appear - the game boots straight in. Run with \"--launcher\" or set "
             "\"SkipLauncher = 0\" in config.ini to bring it back."));
  ImGui::Spacing();
  if (ImGui::Button(tr("Cancel"), ImVec2(120, 0))) {
    launcher_model_skip_cancel(model);
    ImGui::CloseCurrentPopup();
  }
  ImGui::SameLine();
  if (ImGui::Button(tr("Skip on Boot"), ImVec2(140, 0))) {
    launcher_model_skip_confirm(model);
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

// PLAY (RESUME) once nothing stands in its way: the ROM patch, then the mod commit, which ends
// the launcher with the play action.
void press_play(LauncherModel* model) {
  // A false result stops the start. When the patch is both offered and switched on, the player is
  // taken to the Mods view; otherwise the current view stays.
  if (launcher_model_prepare_rom_patch(model)) mod_commit_on_play(model);
  else if (model->descriptor.rom_patch_offered && model->settings.rom_patch_enabled) launcher_model_set_view(model, kViewMods);
}

// RESUME with another game chosen in the in-game launcher ends the running one: asked first.
void draw_switch_rom_dialog(LauncherModel* model) {
  if (!begin_confirm("End the running game?", model->rom_switch_confirm)) return;
  char text[400];
  // The format itself goes through tr, so a translation must keep exactly one %s. A long game name
  // is cut at the buffer's end.
  snprintf(text, sizeof(text),
           tr("%s is another game than the one running. Starting it ends the running game: what it has not saved is "
              "lost."),
           model->rom_display_name);
  wrapped(text);
  ImGui::Spacing();
  if (ImGui::Button(tr("Keep Playing"), ImVec2(140, 0))) {
    // draw_footer sets this flag directly and both buttons clear it here; left set, begin_confirm
    // would bring the dialog back.
    model->rom_switch_confirm = false;
    ImGui::CloseCurrentPopup();
  }
  controls::note_item("switch:Keep Playing");
  ImGui::SameLine();
  if (ImGui::Button(tr("End It and Start"), ImVec2(170, 0))) {
    // Cleared before press_play, because a start held up by the ROM patch leaves the launcher open
    // and the question must not come back with it.
    model->rom_switch_confirm = false;
    ImGui::CloseCurrentPopup();
    press_play(model);
  }
  controls::note_item("switch:End It and Start");
  ImGui::EndPopup();
}

// A captured key that another binding holds: the player keeps things as they were or swaps.
void draw_bind_conflict_dialog(LauncherModel* model) {
  if (!begin_confirm("Key already bound", model->bind_conflict_open)) return;
  char text[800];
  launcher_binds_conflict_text(model, text, sizeof(text));
  wrapped(text, 480);
  controls::note_item("conflict:text");
  ImGui::Spacing();
  bool keep = ImGui::Button(tr("Keep"), ImVec2(120, 0));
  controls::note_item("conflict:Keep");
  ImGui::SameLine();
  const bool swap = ImGui::Button(tr("Swap"), ImVec2(120, 0));
  controls::note_item("conflict:Swap");
  // Read here, after both buttons are drawn, so that Escape and the Keep button end in the same
  // call below.
  keep = keep || ui_compat::key_pressed(41);  // Escape keeps
  // Swap is tested first, so a click on it wins should Escape go down in the same frame; exactly
  // one of the two answers reaches the model.
  if (swap) launcher_binds_conflict_swap(model);
  else if (keep) launcher_binds_conflict_keep(model);
  if (swap || keep) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}

// Opened on the request of the footer's button in the settings view. The choices change only
// through the second button; Cancel just withdraws the request.
void draw_restore_dialog(LauncherModel* model) {
  if (!begin_confirm("Restore default settings?", model->restore_defaults_confirm)) return;
  wrapped(tr("This resets display, audio, controller, and launcher choices. Your selected ROM, SRAM, and save states "
             "are not changed."));
  ImGui::Spacing();
  if (ImGui::Button(tr("Cancel"), ImVec2(120, 0))) {
    launcher_model_cancel_restore_defaults(model);
    ImGui::CloseCurrentPopup();
  }
  ImGui::SameLine();
  if (ImGui::Button(tr("Restore Defaults"), ImVec2(150, 0))) {
    launcher_model_restore_defaults(model);
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

// The BIOS and build dialogs of disc consoles: the texts and the model calls behind the buttons.
void draw_bios_dialog(LauncherModel* model, const LauncherTheme* theme, bool play_form) {
  // One body serves two dialogs: the play form, for PLAY pressed while the BIOS stands in the way,
  // and the switch form, for choosing another BIOS. The form decides the name, the flag, the texts
  // and which model calls answer; draw_ui calls it once for each.
  const char* name = play_form ? "BIOS not ready to Play" : "Switch BIOS?";
  bool open = play_form ? model->bios_play_prompt : model->bios_switch_confirm;
  if (!begin_confirm(name, open)) return;
  // When the model can prepare the BIOS, it supplies the button's label and, in the switch form,
  // the explanation. The play form keeps its own text either way.
  bool prepare = launcher_model_bios_prepare_available(model);
  if (play_form)
    wrapped(tr("The selected retail BIOS is not compiled into this build. Generate & rebuild with it (same disc and "
               "toolchain), switch to OpenBIOS to Play without rebuilding, or cancel and keep the current selection."),
            440);
  else
    wrapped(prepare ? launcher_model_bios_prepare_note(model)
                    : tr("This retail BIOS is not compiled into the current build yet. Generate & rebuild will emit "
                         "its BIOS C and rebuild the game binary with your current disc and toolchain. OpenBIOS "
                         "switches never need this \xE2\x80\x94 use Use OpenBIOS instead."),
            420);
  // An empty pending path is shown as OpenBIOS in both forms.
  const char* selected = model->bios_pending_path[0] ? model->bios_pending_path : nullptr;
  if (selected) {
    ImGui::TextColored(vec(theme->text_muted), "%s", tr(play_form ? "Current selection:" : "Selected:"));
    wrapped(selected, 420);
  } else {
    ImGui::TextColored(vec(theme->text_muted), "%s",
                       tr(play_form ? "Current selection: OpenBIOS" : "Selected: OpenBIOS"));
  }
  if (model->bios_status_text[0]) ImGui::TextColored(vec(theme->warn), "%s", model->bios_status_text);
  const char* label = prepare ? launcher_model_bios_prepare_button(model) : tr("Generate & rebuild\xE2\x80\xA6");
  // Preparing needs nothing more. Generating also needs a ROM that is set, its path and a rebuild
  // function from the descriptor; if one is missing the button is drawn disabled.
  bool can_generate = prepare || (model->rom_set && model->rom_path[0] && model->descriptor.rebuild);
  if (!can_generate) ImGui::BeginDisabled();
  if (ImGui::Button(label ? label : "", ImVec2(200, 32))) {
    if (play_form) launcher_model_bios_play_generate(model);
    else launcher_model_bios_confirm_accept(model);
  }
  if (!can_generate) ImGui::EndDisabled();
  if (!can_generate) {
    const char* why = !model->descriptor.rebuild ? "Generate is unavailable (project/SDK not found).\nLaunch from Drovemark, or "
                                        "run the game from its source tree (src/current)."
                      : model->rom_set && model->rom_path[0] ? "Generate is unavailable."
                                                             : "Select a disc image first";
    // Uses the disabled-item form, since ImGui otherwise reports no hover over a disabled button.
    // It must come before the next button, because the tooltip belongs to the last item drawn.
    ui_compat::item_tooltip(tr(why), ui_compat::kDelayNormal, true);
  }
  ImGui::SameLine();
  if (ImGui::Button(tr("Use OpenBIOS"), ImVec2(130, 32))) {
    if (play_form) {
      launcher_model_bios_play_use_openbios(model);
    } else {
      // The pending switch is withdrawn before OpenBIOS is requested, so the cancel applies to the
      // old choice and not to the new one.
      launcher_model_bios_confirm_cancel(model);
      launcher_model_request_bios_path(model, "");
    }
  }
  ImGui::SameLine();
  if (ImGui::Button(tr("Cancel"), ImVec2(100, 32))) {
    if (play_form) launcher_model_bios_play_cancel(model);
    else launcher_model_bios_confirm_cancel(model);
  }
  // The buttons above do not close the popup themselves. It closes once the model has cleared the
  // flag, so a call that leaves the flag set keeps the dialog up, along with any status text.
  if (!(play_form ? model->bios_play_prompt : model->bios_switch_confirm)) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}

// Two build confirmations share this frame, with pgo choosing the flag, the texts and the model
// calls. As in draw_bios_dialog, the popup follows the flag: it closes at the end only when an
// answer has cleared it.
void draw_build_dialog(LauncherModel* model, const LauncherTheme* theme, bool pgo) {
  const char* name = pgo ? "Optimize FMV Playback?" : "Apply FMV Timing Opt?";
  if (!begin_confirm(name, pgo ? model->pgo_confirm : model->fmv_timing_confirm)) return;
  if (pgo) {
    wrapped(tr("This will rebuild an instrumented binary, run the intro FMV in PGO training mode (video window open "
               "\xE2\x80\x94 do not close or interact with it), then rebuild the game with those profiles. Existing "
               "generated C is reused; the setup wizard is not run."),
            460);
    ImGui::Dummy(ImVec2(0, 8));
    // wrapped draws plain text without a colour argument, so a coloured paragraph is bracketed by
    // a push and a pop.
    ImGui::PushStyleColor(ImGuiCol_Text, vec(theme->warn));
    wrapped(tr("Expect several minutes. Keep this launcher open until training finishes, then the optimized binary "
               "relaunches."),
            460);
    ImGui::PopStyleColor();
    ImGui::Dummy(ImVec2(0, 6));
    ImGui::PushStyleColor(ImGuiCol_Text, vec(theme->text_muted));
    wrapped(tr("Each peer may run this independently for rollback netplay. Digests must still match."), 460);
    ImGui::PopStyleColor();
    if (ImGui::Button(tr("Start training"), ImVec2(160, 32))) launcher_model_pgo_confirm_accept(model);
    ImGui::SameLine();
    if (ImGui::Button(tr("Cancel"), ImVec2(100, 32))) launcher_model_pgo_confirm_cancel(model);
  } else {
    wrapped(tr("This regenerates game C from game.toml (including load_charge_batch for VLC leaves), then rebuilds. "
               "It does not disable load-delay and does not run PGO training."),
            460);
    ImGui::PushStyleColor(ImGuiCol_Text, vec(theme->warn));
    wrapped(tr("Expect a few minutes for generate + rebuild. The launcher will relaunch the new binary when done."), 460);
    ImGui::PopStyleColor();
    ImGui::PushStyleColor(ImGuiCol_Text, vec(theme->text_muted));
    wrapped(tr("Both peers need the same load_charge_batch setting for matching rollback digests."), 460);
    ImGui::PopStyleColor();
    if (ImGui::Button(tr("Generate & rebuild"), ImVec2(180, 32))) launcher_model_fmv_timing_confirm_accept(model);
    ImGui::SameLine();
    if (ImGui::Button(tr("Cancel"), ImVec2(100, 32))) launcher_model_fmv_timing_confirm_cancel(model);
  }
  if (!(pgo ? model->pgo_confirm : model->fmv_timing_confirm)) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}

// Why PLAY is disabled, the first rule that applies.
void draw_play_disabled_tooltip(LauncherModel* model) {
  // Works on the last item, so the caller must have drawn the PLAY button as its latest one. The
  // reason is worked out only once the hover delay has passed.
  if (!ui_compat::item_tooltip_due(ui_compat::kDelayNormal, true)) return;
  const char* media = model->media_word && model->media_word[0] ? model->media_word : "ROM";
  const LauncherSystemProfile* profile = model->profile;
  char text[256];
  // The order matters when several things are missing: with a usable BIOS, no ROM and a job
  // running, the player is told to select the ROM, not to wait for the job.
  if (model->descriptor.bios_pick_label && model->descriptor.bios_pick_label[0] && launcher_model_bios_missing(model)) {
    snprintf(text, sizeof(text), tr("Select the %s first"), model->descriptor.bios_pick_label);
  } else if (model->descriptor.uses_bios && !model->bios_usable) {
    snprintf(text, sizeof(text), "%s", tr("Select a valid BIOS first (or Use OpenBIOS when this build allows it)."));
  } else if (!model->rom_set || strcmp(model->rom_size_text, "--") == 0) {
    // A size text of "--" counts as no ROM even when rom_set is true. The media word fills the %s
    // that a translation has to keep.
    snprintf(text, sizeof(text), tr("Select a valid %s first"), media);
  } else if (profile && profile->disc_media && (model->disc_status == 0 || model->disc_status == 3)) {
    snprintf(text, sizeof(text), tr("Select a verified %s first"), media);
  } else if (model->job_running) {
    snprintf(text, sizeof(text), "%s", tr("Wait for the current setup job to finish"));
  } else if (model->rom_verdict_message[0]) {
    // A verdict has a headline and a longer message, so it gets its own tooltip, wrapped at 32
    // times the font size (512 for a font of 16), and returns before the one-line form below.
    char headline[64];
    launcher_model_rom_headline(model, headline, sizeof(headline));
    ImGui::BeginTooltip();
    ImGui::TextUnformatted(headline);
    ImGui::PushTextWrapPos(ImGui::GetFontSize() * 32);
    ImGui::TextUnformatted(model->rom_verdict_message);
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
    controls::note_item("play:why");
    return;
  } else {
    snprintf(text, sizeof(text), tr("Select a valid %s first"), media);
  }
  ImGui::BeginTooltip();
  ImGui::TextUnformatted(text);
  ImGui::EndTooltip();
  controls::note_item("play:why");
}

}  // namespace

// Lays out one row from left to right: an item that depends on the view, then QUIT GAME or
// NETPLAY, then PLAY. The lobby and the browser hand over to their own footers after the divider,
// and the netplay mode page stops before PLAY.
void draw_footer(LauncherModel* model, const LauncherTheme* theme) {
  ImVec2 a = ImGui::GetCursorScreenPos();
  float width = ImGui::GetContentRegionAvail().x;
  ImU32 left = colour(theme->border, 0.2f), right = colour(theme->accent_text, 0.7f);
  ImGui::GetWindowDrawList()->AddRectFilledMultiColor(a, ImVec2(a.x + width, a.y + 1.5f), left, right, right, left);
  const float row_top = ImGui::GetCursorPosY() + 23.75f;
  const int view = model->view;
  if (view == kViewDashboard) {
    // Centres the checkbox on the 46 high button row: a frame height of 22 moves it down by 12.
    // The 34 high button below gets its 6 the same way.
    ImGui::SetCursorPosY(row_top + (46 - ImGui::GetFrameHeight()) * 0.5f);
    // The checkbox flips only this copy. The model is asked for the change, and the box shows the
    // stored setting again on the next frame.
    bool skip = model->settings.skip_launcher != 0;
    if (ImGui::Checkbox(tr("Skip launcher on boot"), &skip)) launcher_model_request_skip_toggle(model);
  } else if (view == kViewSettings && launcher_model_can_restore_defaults(model)) {
    ImGui::SetCursorPosY(row_top + 6);
    if (ImGui::Button(tr("Restore Defaults"), ImVec2(150, 34))) launcher_model_request_restore_defaults(model);
  }
  if (view == kViewLobby) {
    draw_lobby_footer(model, theme);
    return;
  }
  if (view == kViewNetplayBrowser) {
    draw_browser_footer(model, theme);
    return;
  }
  const ImGuiIO& io = ImGui::GetIO();
  bool focus_jump = false;
  // The jump to the footer is off while text is typed, an item is held or a popup is open at some
  // level, so Backspace in a text field only edits the text.
  if (!io.WantTextInput && !ImGui::IsAnyItemActive() &&
      !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel)) {
    // Backspace, or the gamepad's right face button.
    focus_jump = ui_compat::key_pressed(42) || ImGui::IsNavInputTest(ImGuiNavInput_Cancel, ImGuiInputReadMode_Pressed);
  }
  const float right_edge = ImGui::GetWindowContentRegionMax().x;
  const float play_x = right_edge - 210;
  if (model->descriptor.in_game) {
    // With the right edge at 1000, PLAY starts at 790 and this button at 608, which leaves a gap
    // of 12 between them.
    ImGui::SetCursorPos(ImVec2(play_x - 12 - 170, row_top));
    // Applies to the next item submitted, so it must stand directly before the button. Clearing
    // the flag afterwards stops PLAY from taking the focus too; PLAY gets it only when neither of
    // these buttons is shown.
    if (focus_jump) ImGui::SetKeyboardFocusHere();
    focus_jump = false;
    if (ImGui::Button(tr("QUIT GAME"), ImVec2(170, 46))) model->action = kActionQuit;
  } else if (model->netplay_enabled && view >= 0 && view <= 2) {
    ImGui::SetCursorPos(ImVec2(play_x - 12 - 170, row_top));
    if (focus_jump) ImGui::SetKeyboardFocusHere();
    focus_jump = false;
    if (ImGui::Button(tr("NETPLAY"), ImVec2(170, 46))) launcher_model_set_view(model, kViewNetplayMode);
  }
  if (view == kViewNetplayMode) return;
  ImGui::SetCursorPos(ImVec2(play_x, row_top));
  const bool blocks = launcher_model_bios_blocks_play(model);
  // A BIOS that blocks play still leaves the button enabled, because the press is what opens the
  // dialog offering a way out.
  const bool enabled = launcher_model_can_launch(model) || blocks;
  if (focus_jump) ImGui::SetKeyboardFocusHere();
  const bool clicked =
      neon_cta("##play", tr(model->descriptor.in_game ? "RESUME" : "PLAY"), ImVec2(210, 46), enabled, true);
  controls::note_item("play");
  if (enabled) ImGui::SetItemDefaultFocus();
  if (clicked) {
    // The BIOS question comes first, then the one about ending the running game, and only then the
    // start. draw_ui draws the dialogs after the footer, so a flag set here can show its dialog in
    // the same frame.
    if (blocks) launcher_model_bios_play_prompt(model);
    else if (launcher_model_rom_switches_game(model)) model->rom_switch_confirm = true;
    else press_play(model);
  }
  if (!enabled) {
    draw_play_disabled_tooltip(model);
    // A disabled PLAY still reacts to the mouse when setup is on offer: the hover test must allow
    // disabled items, and the click is read from the mouse because the button reports none.
    if (model->descriptor.setup_prepare_offered && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled) &&
        ImGui::IsMouseClicked(ImGuiMouseButton_Left))
      model->setup_open = true;
  }
}

// The word in the sentence has to match the label draw_footer puts on the button, RESUME in a game
// and PLAY otherwise. A null model gets the PLAY wording.
const char* launcher_keep_rule(const LauncherModel* model) {
  return tr(model && model->descriptor.in_game ? "Changes are kept when you press RESUME or close the launcher."
                                    : "Changes are kept when you press PLAY or close the launcher.");
}

void draw_ui(LauncherModel* model, const LauncherTheme* theme, int width) {
  if (!model || !theme) return;
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  // Drawn before the window begins; the window's background is made fully transparent so that this
  // shows through.
  draw_crt_background(vp->Pos, vp->Size);
  ImGui::SetNextWindowPos(vp->Pos);
  ImGui::SetNextWindowSize(vp->Size);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, 0));
  ImGui::Begin("##launcher", nullptr,
               ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBringToFrontOnFocus);
  // Begin has already used the colour, so it is popped at once and windows begun later keep the
  // style's own.
  ImGui::PopStyleColor();
  // Runs before the header, the body and the footer read model->view, so a change of view made
  // here reaches all three in the same frame.
  if (model->netplay_enabled) lobby_auto_switch(model);
  draw_header(model, theme);
  // Keeps 92 for the footer, whose row starts 23.75 down and is 46 high, 69.75 together, with the
  // rest for spacing. With 600 left under the header the body gets 508; with 150 it would get 58
  // and is raised to 80, pushing the footer down.
  float body = ImGui::GetContentRegionAvail().y - 92;
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  ImGui::BeginChild("body", ImVec2(0, body > 80 ? body : 80), false);
  draw_body(model, theme, width);
  // ImGui requires EndChild, and End for the window below, whatever the matching begin returned.
  ImGui::EndChild();
  ImGui::PopStyleColor();
  draw_footer(model, theme);
  // While the commit job runs none of these dialogs is submitted, even if its flag is set.
  if (!launcher_commit_job_running()) {
    draw_setup_wizard_modal(model, theme);
    draw_bios_dialog(model, theme, false);
    draw_bios_dialog(model, theme, true);
    draw_build_dialog(model, theme, true);
    draw_build_dialog(model, theme, false);
    draw_builtin_picker_host(model, theme);
    draw_skip_dialog(model);
    draw_switch_rom_dialog(model);
    draw_bind_conflict_dialog(model);
    draw_netplay_modals(model, theme);
    draw_restore_dialog(model);
  }
  ImGui::End();
}
