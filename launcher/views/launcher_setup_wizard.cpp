// launcher/views/launcher_setup_wizard.cpp
//
// The first-run setup wizard and its progress dialog. Two steps: the build toolchain (only for
// hosts that build the game on the player's machine) and the BIOS and media step; while a job
// runs only the progress dialog shows. Texts follow the console kind, since a PlayStation disc, a
// Game Boy Advance BIOS and a cartridge dump each need their own explanation. The built-in file
// browser, when a request asked for it inline, takes the wizard's place inside the same dialog so
// that one modal never stacks on another.
#include "launcher/views/launcher_setup_wizard.h"

#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cstdio>
#include <cstring>
#include <vector>

#include "launcher/launcher_discs.h"
#include "launcher/launcher_i18n.h"
#include "launcher/launcher_jobs.h"
#include "launcher/launcher_model.h"
#include "launcher/views/launcher_builtin_browser.h"
#include "launcher/views/launcher_game_panel.h"
#include "launcher/views/launcher_pick_requests.h"
#include "launcher/views/launcher_views.h"
#include "launcher/views/ui_compat.h"

namespace {

const char* const kWizardName = "First-run setup";
const char* const kProgressName = "Setup progress";
// UTF-8 bytes of U+2026, written as escapes so the string does not depend on the encoding the
// source is read in.
const char* const kEllipsis = "\xE2\x80\xA6";

const char* tr(const char* text) { return launcher_i18n_text(text); }
ImVec4 vec(const LauncherRgba& c) { return ImVec4(c.r, c.g, c.b, c.a); }
// Treats null and empty alike, so optional descriptor strings and fixed model buffers go through
// the same test.
bool has(const char* text) { return text && text[0]; }

// Case-blind containment of an ASCII needle.
bool contains(const char* hay, const char* needle) {
  if (!hay) return false;
  size_t n = strlen(needle);
  for (const char* p = hay; *p; p++) {
    // The p[i] test stops at the end of hay, so a needle longer than what is left fails without
    // reading past the terminator. The casts matter because tolower is undefined for negative char
    // values.
    size_t i = 0;
    while (i < n && p[i] && tolower((unsigned char)p[i]) == tolower((unsigned char)needle[i])) i++;
    if (i == n) return true;
  }
  return false;
}

// What the section functions share for one frame. It lives on the stack of the function that draws
// the dialog and borrows its pointers, so a callback that runs later has to capture the model
// pointer, not this struct.
struct Wizard {
  LauncherModel* model;
  const LauncherTheme* th;
  SetupConsoleKind kind;
  const char* media;  // the media word, "ROM" when empty
  const char* game;   // the game name, "this game" when empty
  float wrap;         // the dialog's content width
};

// The text goes through "%s" so that a percent sign in a title or a translation is printed, not
// read as a format.
void heading(const Wizard& w, const char* text) { ImGui::TextColored(vec(w.th->accent), "%s", text); }

// ImGui takes the wrap position as an x coordinate in the window, not a width, hence the cursor's
// x is added. Null text draws as an empty line, and both pushes are popped in reverse order.
void wrapped(const Wizard& w, const LauncherRgba& colour, const char* text) {
  ImGui::PushStyleColor(ImGuiCol_Text, vec(colour));
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + w.wrap);
  ImGui::TextUnformatted(text ? text : "");
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
}

void explain(const Wizard& w, const char* text) { wrapped(w, w.th->text_muted, text); }

// The verdict and the path are independent: ok picks the first word and its colour, while the path
// decides what follows. A usable BIOS without a path therefore reads "OK" followed by a muted
// "OpenBIOS". The path is shortened from the left so that the file name stays visible.
void badge(const Wizard& w, bool ok, const char* path, const char* empty_label, float width) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(vec(ok ? w.th->good : w.th->warn), "%s", ok ? tr("OK") : tr("Needed"));
  ImGui::SameLine();
  char shown[320];
  elide_left(has(path) ? path : empty_label, width, shown, sizeof(shown));
  ImGui::TextColored(vec(has(path) ? w.th->text_primary : w.th->text_muted), "%s", shown);
}

// Draws a button that can be greyed out and explains why on hover. The tip appears just in the
// disabled state, and a null or empty tip shows nothing.
bool button(const char* label, const ImVec2& size, bool enabled, const char* disabled_tip) {
  if (!enabled) ImGui::BeginDisabled();
  bool clicked = ImGui::Button(label, size);
  if (!enabled) ImGui::EndDisabled();
  if (!enabled && has(disabled_tip)) ui_compat::item_tooltip(disabled_tip, ui_compat::kDelayNormal, true);
  return clicked && enabled;
}

// The larger frame padding is pushed for this one button and popped before returning, so the
// widgets after it keep the normal style.
bool browse_button(const char* label, const ImVec2& size) {
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12, 6));
  bool clicked = ImGui::Button(label, size);
  ImGui::PopStyleVar();
  return clicked;
}

// Both the flag and a non-empty path are required, so a stale flag or a leftover path alone does
// not count as a selection.
bool file_selected(const LauncherModel* m) { return m->rom_set && m->rom_path[0]; }
// The model's size text doubles as the state here: the literal "--" means the size is not known.
// Changing that placeholder in the model means changing it here too.
bool size_known(const LauncherModel* m) { return strcmp(m->rom_size_text, "--") != 0; }
bool disc_profile(const LauncherModel* m) { return m->profile && m->profile->disc_media; }
// One hook out of the three is enough for media_step to show the prepare section.
bool has_prepare_hooks(const LauncherModel* m) { return m->descriptor.prepare_disc || m->descriptor.prepare_disc_progress || m->descriptor.rebuild; }

// Queues a file pick that draw_setup_wizard_modal shows in the wizard's own dialog, because
// inline_view is set. The callback runs after this frame's drawing code has returned, and the
// callbacks passed in here test the path for null before using it.
void pick_inline(LauncherModel* model, const char* title, std::vector<std::string> patterns, const char* label,
                 std::function<void(const char*)> done) {
  PickRequest r;
  r.kind = 0;
  r.title = title;
  r.patterns = std::move(patterns);
  r.filter_label = label;
  r.inline_view = true;
  r.on_done = std::move(done);
  ui_pick(model, std::move(r));
}

// A job message and an error can both be present; each gets its own paragraph, the error second
// and in the warning colour. The last spacer is added even when both are empty, so the buttons
// below keep their distance.
void status_lines(const Wizard& w) {
  if (w.model->job_status_text[0]) {
    ImGui::Dummy(ImVec2(0, 8));
    wrapped(w, w.th->text_primary, w.model->job_status_text);
  }
  if (w.model->status_error_text[0]) {
    ImGui::Dummy(ImVec2(0, 6));
    wrapped(w, w.th->warn, w.model->status_error_text);
  }
  ImGui::Dummy(ImVec2(0, 14));
}

void media_headline(const Wizard& w, bool confirm, bool regen) {
  LauncherModel* m = w.model;
  char text[600];
  // A needed BIOS rebuild wins over confirm-only: with both flags set this test and the next one
  // fail, and the last two branches explain the rebuild.
  if (confirm && !regen) {
    snprintf(text, sizeof(text), m->descriptor.uses_bios ? tr("Confirm BIOS and %s") : tr("Confirm %s"), w.media);
    heading(w, text);
    if (m->descriptor.uses_bios && w.kind == kSetupPlayStation)
      snprintf(text, sizeof(text),
               tr("This build is already generated. Select a PlayStation BIOS (or keep OpenBIOS) and a Redump-style "
                  ".cue with sibling .bin tracks so %s can launch. Your previous disc/BIOS picks were cleared from "
                  "settings."),
               w.game);
    else if (m->descriptor.uses_bios)
      snprintf(text, sizeof(text),
               tr("This build is already ready. Confirm a BIOS image and a playable %s below \xE2\x80\x94 previous "
                  "picks were cleared from settings."),
               w.media);
    else
      snprintf(text, sizeof(text),
               tr("This build is already ready. Confirm a playable %s below \xE2\x80\x94 the previous pick was "
                  "cleared from settings."),
               w.media);
    explain(w, text);
  } else if (!regen) {
    heading(w, tr("Setup required"));
    // The forms share one snprintf below, so each must take exactly two strings in the same order:
    // the game first, then the media word. A translation has to keep that order as well.
    const char* form;
    if (!m->descriptor.uses_bios && w.kind != kSetupSuperNintendo)
      form = "%s needs a playable %s before you can launch. Pick your file below (you must legally own this dump).";
    else if (w.kind == kSetupPlayStation)
      form = "%s needs a %s to launch. You must legally own the dumps.";
    else if (w.kind == kSetupGameBoyAdvance)
      form =
          "%s needs a Game Boy Advance BIOS dump and a playable %s before you can launch. Pick both below (you "
          "must legally own these dumps).";
    else if (w.kind == kSetupSuperNintendo)
      form =
          "%s needs a playable Super Nintendo %s before you can launch. Pick your file below (you must legally "
          "own this dump).";
    else
      form =
          "%s needs a BIOS image and a playable %s before you can launch. Pick both below (you must legally own "
          "these dumps).";
    snprintf(text, sizeof(text), tr(form), w.game, w.media);
    explain(w, text);
  } else if (launcher_model_bios_prepare_available(m)) {
    // When the model can prepare the BIOS itself it supplies its own title and note; the general
    // rebuild text is the fallback.
    heading(w, launcher_model_bios_prepare_title(m));
    explain(w, launcher_model_bios_prepare_note(m));
  } else {
    heading(w, tr("Rebuild required for this BIOS"));
    snprintf(text, sizeof(text),
             tr("%s was built against a different BIOS. Keep your selection below and choose Generate & rebuild to "
                "compile this one in (you need a disc image for that), or switch back to OpenBIOS to play now."),
             w.game);
    explain(w, text);
  }
  ImGui::Dummy(ImVec2(0, 10));
}

void bios_section(const Wizard& w) {
  LauncherModel* m = w.model;
  // The literals chosen here are translation keys. They go through tr where they are drawn, so a
  // new console kind needs just its four English strings.
  const char *title, *hint, *empty, *picker;
  if (w.kind == kSetupGameBoyAdvance) {
    title = "1. GBA BIOS (required)";
    hint =
        "Browse for your gba_bios.bin dump (16 KB, SHA-1 300c20df\xE2\x80\xA6 \xE2\x80\x94 dumped from a Game Boy "
        "Advance). Setup packages do not ship a redistributable GBA BIOS.";
    empty = "(none selected)";
    picker = "Select GBA BIOS (gba_bios.bin)";
  } else if (w.kind == kSetupPlayStation) {
    title = "1. PlayStation BIOS (optional)";
    hint = "Optional \xE2\x80\x94 OpenBIOS is used unless you browse for a retail dump (exactly 512 KB).";
    empty = "OpenBIOS";
    picker = "Select PlayStation BIOS (SCPH1001.BIN)";
  } else {
    title = "1. BIOS";
    hint = "Browse for a BIOS image required by this console.";
    empty = "(none selected)";
    picker = "Select BIOS file";
  }
  heading(w, tr(title));
  explain(w, tr(hint));
  // The verdict comes from the model's check and not from the path, so a selected file that failed
  // the check shows its path next to "Needed".
  badge(w, m->bios_usable, m->settings.bios_path, tr(empty), 300);
  // ImGui hides what follows "##" but uses the whole label as the widget's id. The suffix is also
  // part of the translation key, so a translated label should carry it too.
  if (browse_button(tr("Browse BIOS##setup"), ImVec2(120, 32))) request_bios_picker(m, tr(picker), true);
  if (w.kind == kSetupPlayStation) {
    ImGui::SameLine();
    // Read once before the button: the click below may change the path, and BeginDisabled and
    // EndDisabled must see the same answer to stay paired.
    const bool set = m->settings.bios_path[0] != 0;
    if (!set) ImGui::BeginDisabled();
    if (ImGui::Button(tr("Use OpenBIOS##setup"), ImVec2(128, 32))) launcher_model_request_bios_path(m, "");
    if (!set) ImGui::EndDisabled();
    ui_compat::item_tooltip(set ? tr("Switch to bundled OpenBIOS (no rebuild).") : tr("OpenBIOS is already selected."),
                            ui_compat::kDelayNormal, true);
  }
  // A BIOS that still needs preparing or a rebuild turns the status text to the warning colour;
  // other messages stay muted.
  if (m->bios_status_text[0])
    wrapped(w, m->bios_needs_prepare || m->bios_needs_regen ? w.th->warn : w.th->text_muted, m->bios_status_text);
  ImGui::Dummy(ImVec2(0, 12));
}

// The length of this list is passed as a literal 6 in disc_set_section, so adding or removing a
// pattern means changing that number as well.
const char* const kDiscPatterns[] = {"*.cue", "*.bin", "*.img", "*.iso", "*.car", "*.chd"};
const char* const kDiscHelp =
    "brinmoor games require a .cue + .bin dump of the disc, a .chd compressed dump, or an official re-release "
    "image (.car, e.g. from the Steam Special Edition).\n\nA single-track .bin or .iso cannot be converted to "
    "multitrack. Redump-style dumps are the usual source; you can make your own from the original disc with "
    "redumper.\n\nAlways point Generate at the .cue when one exists.";

// Used when the game has two or more discs. It draws one row per slot, with the file's path once
// it is located and otherwise the name to look for, then a button that fills the remaining slots
// from the discs' neighbours.
void disc_set_section(const Wizard& w, int number, int count) {
  LauncherModel* m = w.model;
  char text[256];
  snprintf(text, sizeof(text), tr("%d. Disc images (%d)"), number, count);
  heading(w, text);
  // Counted once per frame; the summary, its colour and the search button below all use this
  // number, so a pick made in the rows shows in them on the next frame.
  const int ready = launcher_model_discs_ready_count(m);
  snprintf(text, sizeof(text), tr("%d of %d located"), ready, count);
  ImGui::TextColored(vec(ready < count ? w.th->warn : w.th->good), "%s", text);
  ImGui::SameLine();
  ImGui::TextColored(vec(w.th->text_muted), "%s", tr("- all discs are required."));
  ImGui::SameLine();
  ImGui::TextColored(vec(w.th->text_muted), "(?)");
  if (ui_compat::item_tooltip_due(ui_compat::kDelayNormal, false)) {
    ImGui::BeginTooltip();
    // Wrapping at 32 font sizes lets the tooltip's width scale with the interface font.
    ImGui::PushTextWrapPos(ImGui::GetFontSize() * 32);
    ImGui::TextUnformatted(tr(kDiscHelp));
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
  }
  const ImGuiStyle& style = ImGui::GetStyle();
  // Sized to hold every row, since the child has no scrollbar: with a vertical padding of 8 and
  // rows of 30, three discs give 16 + 90 = 106.
  const float height = style.WindowPadding.y * 2 + ImGui::GetFrameHeightWithSpacing() * float(count);
  ImGui::BeginChild("##setup_discs", ImVec2(0, height), true, ImGuiWindowFlags_NoScrollbar);
  for (int i = 0; i < count; i++) {
    // The rows' Browse buttons have the same label; the slot index in the id stack is what keeps
    // them apart.
    ImGui::PushID(i);
    const char* label = launcher_model_disc_label(m, i);
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(vec(w.th->text_primary), "%s", label ? label : "");
    // A fixed column makes the paths line up whatever the length of the disc labels.
    ImGui::SameLine(72);
    // Measured after the label, so it is the room left for the path and the button. Taking off 100
    // leaves 88 for the button and 12 for a gap.
    const float row_width = ImGui::GetContentRegionAvail().x;
    char shown[320];
    if (launcher_model_disc_ready(m, i)) {
      const char* path = launcher_model_disc_path(m, i);
      elide_left(path ? path : "", row_width - 100, shown, sizeof(shown));
      ImGui::TextUnformatted(shown);
      ui_compat::item_tooltip(path ? path : "");
    } else {
      // A slot without a disc shows the expected file name if the model has one, muted so that it
      // does not look like a selection. The tooltip repeats it in full because the row may have
      // shortened it.
      const char* suggested = launcher_model_disc_suggested_name(m, i);
      if (has(suggested)) {
        elide_left(suggested, row_width - 100, shown, sizeof(shown));
        ImGui::TextColored(vec(w.th->text_muted), "%s", shown);
        char tip[320];
        snprintf(tip, sizeof(tip), tr("Look for a file named:\n%s"), suggested);
        ui_compat::item_tooltip(tip);
      } else {
        ImGui::TextColored(vec(w.th->text_muted), "%s", tr("(not selected)"));
      }
    }
    ImGui::SameLine(0, 0);
    // Pushes the button to the right edge but at least 8 away from the text. With 300 left it
    // moves by 212, leaving exactly 88; with 60 left the difference is -28 and the 8 applies.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(8.0f, ImGui::GetContentRegionAvail().x - 88));
    if (ImGui::Button(tr("Browse"), ImVec2(88, 0))) {
      char title[128];
      snprintf(title, sizeof(title), tr("Select %s (.cue/.bin/.car/.chd)"), label ? label : "");
      request_disc_slot_picker(m, i, title, kDiscPatterns, 6, tr("Disc image (.cue .bin .img .iso .car .chd)"), true);
    }
    ImGui::PopID();
  }
  ImGui::EndChild();
  const bool any = ready > 0;
  // The search looks next to discs already picked, so it needs at least one to start from.
  if (button(tr("Find other discs"), ImVec2(0, 34), any, tr("Pick one disc first, then this looks for the rest."))) {
    // The result is reported through the job status text. media_step calls status_lines after this
    // section, so the message appears in the same frame.
    int found = launcher_model_autofill_sibling_discs(m);
    if (found > 0)
      snprintf(m->job_status_text, sizeof(m->job_status_text), tr("Located %d more disc image(s)."), found);
    else
      snprintf(m->job_status_text, sizeof(m->job_status_text), "%s",
               tr("No sibling disc images found next to the one you picked -- browse for them."));
  }
}

void single_media_section(const Wizard& w, int number) {
  LauncherModel* m = w.model;
  char text[256];
  snprintf(text, sizeof(text), tr("%d. %s image"), number, w.media);
  heading(w, text);
  if (w.kind == kSetupPlayStation) {
    explain(w, tr("NOTE: brinmoor games require a .cue + .bin dump of the disc, a .chd compressed dump, or an "
                  "official re-release image (.car, e.g. from the Steam Special Edition). Note the number of tracks "
                  "required by this project; multitrack discs are often Redump-formatted dumps. You can generate "
                  "your own from the original disc with redumper. You cannot convert a "
                  "single-track .bin or .iso to multitrack."));
    // No address is known for the project page, so the link is plain text and opens nothing.
    ImGui::TextColored(vec(w.th->text_muted), "%s", tr("Open redumper"));
  } else {
    explain(w, w.kind == kSetupGameBoyAdvance  ? tr("Select your verified Game Boy Advance ROM (.gba).")
               : w.kind == kSetupSuperNintendo ? tr("Select your Super Nintendo ROM (.sfc / .smc).")
                                               : tr("Select your game ROM file."));
  }
  // The badge reads "Needed" until a file is chosen and its size is known. For disc profiles, a
  // disc_status of 0 or 3 also keeps it there.
  bool needed =
      !file_selected(m) || !size_known(m) || (disc_profile(m) && (m->disc_status == 0 || m->disc_status == 3));
  badge(w, !needed, file_selected(m) ? m->rom_path : nullptr, tr("(none selected)"), 360);
  // The media word is part of the label, and so of the button's id, which keeps it distinct from
  // "Browse BIOS##setup".
  char label[96];
  snprintf(label, sizeof(label), tr("Browse %s##setup"), w.media);
  if (browse_button(label, ImVec2(128, 32))) {
    char title[128];
    snprintf(title, sizeof(title),
             w.kind == kSetupPlayStation ? tr("Select %s (.cue/.bin/.car/.chd)") : tr("Select %s"), w.media);
    // The file filter comes from the most specific source available: the descriptor's own image
    // patterns, then the console profile's, then none at all.
    if (m->descriptor.disc_images && m->disc_image_count > 0)
      request_rom_picker(m, title, m->descriptor.disc_images, m->disc_image_count, m->descriptor.disc_image_label, true);
    else if (m->profile && m->profile->file_patterns)
      request_rom_picker(m, title, m->profile->file_patterns, m->profile->file_pattern_count, m->profile->file_label,
                         true);
    else
      request_rom_picker(m, title, nullptr, 0, nullptr, true);
  }
  if (disc_profile(m)) draw_verdict_block(m, w.th, w.wrap);
  if (w.kind == kSetupPlayStation && file_selected(m)) {
    const char* dot = strrchr(m->rom_path, '.');
    const char* slash = strrchr(m->rom_path, '/');
    // The last dot counts as an extension when it comes after the last slash. In
    // "/games/v1.2/disc" the dot belongs to a folder, so there is no extension to judge.
    if (dot && (!slash || dot > slash)) {
      char ext[8] = "";
      size_t n = strlen(dot);
      // Extensions too long for the buffer cannot be .bin or .img and are skipped. The loop runs
      // to i == n to copy the terminator too: ".BIN" has n = 4, and five bytes are written.
      if (n < sizeof(ext)) {
        for (size_t i = 0; i <= n; i++) ext[i] = char(tolower((unsigned char)dot[i]));
        if (strcmp(ext, ".bin") == 0 || strcmp(ext, ".img") == 0) {
          // The message quotes the extension as the player's file spells it; the lowercase copy
          // serves just for the comparison.
          snprintf(text, sizeof(text),
                   tr("You picked a track image (%s). Prefer the matching .cue in the same folder so multitrack discs "
                      "are handled correctly."),
                   dot);
          wrapped(w, w.th->warn, text);
        }
      }
    }
  }
}

// Title, note and button text each come from the descriptor when it sets them and otherwise from a
// default for the console. The descriptor's texts are shown as they are, without going through tr.
void prepare_section(const Wizard& w, int number) {
  LauncherModel* m = w.model;
  char text[256];
  if (has(m->descriptor.prepare_title))
    snprintf(text, sizeof(text), "%d. %s", number, m->descriptor.prepare_title);
  else
    snprintf(text, sizeof(text), "%d. %s", number,
             w.kind == kSetupPlayStation ? tr("Generate from disc") : tr("Convert raw dump (optional)"));
  heading(w, text);
  explain(w, has(m->descriptor.prepare_note) ? m->descriptor.prepare_note
             : w.kind == kSetupPlayStation
                 ? tr("Uses the selected disc image (.cue + track .bin files, or a single-file .bin/.car) with the "
                      "local SDK, then verifies digests against the game identity. Always point Generate at the .cue "
                      "when one exists.")
                 : tr("If your disc image is a raw dump that this game cannot boot directly, convert it here. Output "
                      "is written next to the game."));
  // The first match wins: the host's own button text, then the rebuild wording if a rebuild hook
  // is set and follows the preparation, then the wording for the console.
  const char* label = has(m->descriptor.prepare_button) ? m->descriptor.prepare_button
                      : m->descriptor.rebuild_after_prepare && m->descriptor.rebuild
                          ? tr("Generate & rebuild\xE2\x80\xA6")
                      : w.kind == kSetupPlayStation ? tr("Prepare disc\xE2\x80\xA6")
                                                    : tr("Convert raw dump\xE2\x80\xA6");
  char id[160];
  // The fixed suffix keeps this button's id apart from another one with the same visible text,
  // such as the rebuild button of media_step.
  snprintf(id, sizeof(id), "%s##prepare", label);
  // Either the file already selected above is converted, and the button waits for a selection with
  // a known size, or the button opens a picker of its own and the job starts from that callback.
  if (m->descriptor.prepare_uses_selected) {
    snprintf(text, sizeof(text), tr("Select a verified %s first"), w.media);
    if (button(id, ImVec2(240, 32), file_selected(m) && size_known(m), text))
      launcher_model_start_prepare_disc(m, m->rom_path);
  } else if (ImGui::Button(id, ImVec2(240, 32))) {
    // Captures the model by value as a pointer because w is gone by the time the player picks a
    // file. The path is measured against rom_path before the job starts, and a null path does
    // nothing.
    auto done = [m](const char* path) {
      if (path && pick_path_fits(m, path, sizeof(m->rom_path), "That disc image's path is too long."))
        launcher_model_start_prepare_disc(m, path);
    };
    if (w.kind == kSetupPlayStation)
      pick_inline(m, tr("Select disc (.cue/.bin/.car)"), {"*.cue", "*.bin", "*.car"},
                  tr("PlayStation disc (.cue/.bin/.car)"), done);
    else
      pick_inline(m, tr("Select raw disc dump to convert"),
                  {"*.cue", "*.iso", "*.bin", "*.img", "*.car", "*.chd", "*.*"}, tr("Disc dump"), done);
  }
}

// True when the wizard closed this frame.
bool media_step(const Wizard& w) {
  // Draws the sections from top to bottom and then one of three endings: the BIOS rebuild buttons,
  // an automatic finish without a button, or the finish button.
  LauncherModel* m = w.model;
  const bool confirm = launcher_model_setup_media_confirm_only(m);
  const bool regen = launcher_model_setup_needs_bios_regen(m);
  media_headline(w, confirm, regen);
  if (m->descriptor.uses_bios) bios_section(w);
  // The BIOS section takes number 1 when it is shown. The steps then read BIOS 1, media 2, prepare
  // 3; without a BIOS they are media 1, prepare 2.
  const int number = m->descriptor.uses_bios ? 2 : 1;
  // With a count of 0 or 1 the ordinary single-file section is used; the disc list starts at two.
  const int discs = launcher_model_disc_count(m);
  if (discs >= 2)
    disc_set_section(w, number, discs);
  else
    single_media_section(w, number);
  // Confirm-only means the build already exists, so the conversion step is left out even if the
  // host has hooks for it.
  if (!confirm && has_prepare_hooks(m)) {
    ImGui::Dummy(ImVec2(0, 12));
    prepare_section(w, m->descriptor.uses_bios ? 3 : 2);
  }
  status_lines(w);
  // Remembers whether Back was drawn, so that the next button joins its line; without Back, a
  // SameLine would put that button beside the text above.
  bool line_started = false;
  if (m->descriptor.toolchain_step_offered) {
    if (ImGui::Button(tr("Back"), ImVec2(100, 34))) {
      // Step 0 is the toolchain step, drawn from the next frame on. Both messages are cleared
      // because that step shows the same two buffers and would repeat text from this one.
      m->setup_step = 0;
      m->job_status_text[0] = 0;
      m->status_error_text[0] = 0;
    }
    line_started = true;
  }
  // These buttons are for hosts with none of the hooks that has_prepare_hooks tests. With any hook
  // set, a needed rebuild falls through to the endings below.
  const bool regen_buttons = regen && !(m->descriptor.prepare_disc || m->descriptor.prepare_disc_progress) && !m->descriptor.rebuild;
  if (regen_buttons) {
    if (line_started) ImGui::SameLine();
    const bool prepare = launcher_model_bios_prepare_available(m);
    // A null blocker means the rebuild can start; otherwise the same string disables the button
    // and explains why.
    const char* blocker = launcher_model_setup_bios_regen_blocker(m);
    const char* label = prepare ? launcher_model_bios_prepare_button(m) : tr("Generate & rebuild");
    char id[160];
    snprintf(id, sizeof(id), "%s##regen", label ? label : "");
    if (button(id, ImVec2(220, 34), !blocker, blocker)) launcher_model_setup_start_bios_regen(m);
    ImGui::SameLine();
    if (ImGui::Button(tr("Use OpenBIOS##regen"), ImVec2(130, 34))) launcher_model_request_bios_path(m, "");
    ui_compat::item_tooltip(tr("Play now with the bundled OpenBIOS (no rebuild)."));
  } else if (m->descriptor.setup_auto_finish) {
    // Finishes in the first frame in which the model allows it, with no click. A pending relaunch
    // action holds this back.
    if (launcher_model_can_finish_setup(m) && m->action != kActionRelaunch) {
      launcher_model_finish_setup(m);
      return true;
    }
  } else {
    if (line_started) ImGui::SameLine();
    char label[128];
    if (confirm)
      snprintf(label, sizeof(label), m->descriptor.uses_bios ? tr("Confirm BIOS and %s") : tr("Confirm %s"), w.media);
    else
      snprintf(label, sizeof(label), "%s", tr("Continue to launcher"));
    // The tests run from the most basic problem to the most specific and the first that applies is
    // shown. The text explains the disabled button but does not decide it:
    // launcher_model_can_finish_setup does, so a new condition there wants a matching reason here.
    char why[160] = "";
    if (!file_selected(m))
      snprintf(why, sizeof(why), tr("Select a %s first"), w.media);
    else if (m->job_running)
      snprintf(why, sizeof(why), "%s", tr("Wait for the current job to finish"));
    else if (m->descriptor.uses_bios && m->bios_needs_regen)
      snprintf(why, sizeof(why), "%s",
               launcher_model_bios_prepare_available(m)
                   ? tr("Prepare this BIOS first, or switch to OpenBIOS")
                   : tr("Generate & rebuild with this BIOS first, or switch to OpenBIOS"));
    else if (m->descriptor.uses_bios && !m->bios_usable)
      snprintf(why, sizeof(why), "%s", tr("BIOS check required"));
    else if (m->netplay_enabled && disc_profile(m) && m->disc_identified == 0)
      snprintf(why, sizeof(why), "%s", tr("Disc mount / track layout not accepted"));
    char id[160];
    snprintf(id, sizeof(id), "%s##finish", label);
    if (button(id, ImVec2(220, 34), launcher_model_can_finish_setup(m), why)) {
      launcher_model_finish_setup(m);
      return true;
    }
  }
  return false;
}

// True when a job started (the wizard then gives way to the progress dialog).
bool toolchain_step(const Wizard& w) {
  LauncherModel* m = w.model;
  // True for an installed toolchain with a newer release that was not skipped this session. It
  // switches the wording and adds the skip button; otherwise the step reads as a first install.
  const bool update = m->toolchain_ready && m->toolchain_update_available && !m->toolchain_update_skipped;
  char text[400];
  heading(w, update ? tr("Toolchain update") : tr("Build tools"));
  snprintf(text, sizeof(text),
           update ? tr("%s found a newer portable cmake/clang pack. Update now (recommended), keep your current "
                       "install for this session, or install from an offline zip.")
                  : tr("%s builds game sources on your machine. Install the portable cmake/clang pack "
                       "(cmake-clang-v1), or provide a matching zip for offline setup."),
           w.game);
  explain(w, text);
  heading(w, tr("1. Portable toolchain"));
  explain(w, tr("Automatic download pulls the latest cmake-clang-v1 release and caches it for reuse across titles (no "
                "per-game version pin). Uncheck to browse a local zip instead (for offline machines, grab a release "
                "asset from the repo below)."));
  // The version line also appears without an update once either version is known, in the good
  // colour. A version that is missing shows as a dash.
  if (update || m->toolchain_version[0] || m->toolchain_available_version[0]) {
    ImGui::Dummy(ImVec2(0, 4));
    snprintf(text, sizeof(text), tr("Installed: %s   Latest: %s"),
             m->toolchain_version[0] ? m->toolchain_version : "\xE2\x80\x94",
             m->toolchain_available_version[0] ? m->toolchain_available_version : "\xE2\x80\x94");
    ImGui::TextColored(vec(update ? w.th->warn : w.th->good), "%s", text);
  }
  ImGui::Dummy(ImVec2(0, 4));
  ImGui::TextColored(vec(w.th->text_muted), "%s", tr("Source / manual download:"));
  ImGui::SameLine();
  // No address is known for the repository, so its name is plain text and opens nothing.
  ImGui::TextUnformatted("Marrowgate/halvex-toolchains");
  ImGui::Dummy(ImVec2(0, 6));
  // The checkbox edits a copy, and the model changes when the player clicks. Turning the download
  // on clears the error, which may come from a zip that is no longer wanted.
  bool download = m->toolchain_download;
  if (ImGui::Checkbox(update ? tr("Download toolchain update##tc") : tr("Download latest portable toolchain##tc"),
                      &download)) {
    m->toolchain_download = download;
    if (download) m->status_error_text[0] = 0;
  }
  // Tested after the checkbox, so the zip row appears or goes away in the frame of the click.
  if (!m->toolchain_download) {
    ImGui::Dummy(ImVec2(0, 8));
    ImGui::TextUnformatted(tr("Toolchain zip"));
    explain(w, tr("Select a cmake-clang-v1-*.zip from Marrowgate/halvex-toolchains releases."));
    ImGui::TextColored(vec(w.th->text_muted), "%s", tr("Open halvex-toolchains releases"));
    // "OK" here means that a zip has been chosen; the badge does not look inside the file.
    badge(w, m->toolchain_zip[0] != 0, m->toolchain_zip, tr("(none selected)"), 320);
    if (browse_button(tr("Browse zip\xE2\x80\xA6##tc"), ImVec2(128, 32)))
      pick_inline(m, tr("Select cmake-clang-v1 toolchain zip"), {"*.zip"}, tr("Toolchain zip archives"),
                  [m](const char* path) {
                    // A null path leaves the zip chosen earlier in place. The length is checked
                    // before the copy because snprintf would silently cut a longer path, and a cut
                    // path names a different file.
                    if (!path) return;
                    if (!pick_path_fits(m, path, sizeof(m->toolchain_zip), "That toolchain zip's path is too long."))
                      return;
                    snprintf(m->toolchain_zip, sizeof(m->toolchain_zip), "%s", path);
                    m->status_error_text[0] = 0;
                  });
  }
  status_lines(w);
  bool started = false;
  if (button(update ? tr("Update##tc_next") : tr("Next##tc_next"), ImVec2(140, 34),
             launcher_model_can_advance_toolchain(m), tr("Enable automatic download or select a toolchain zip"))) {
    launcher_model_start_ensure_toolchain(m);
    // Read back from the model instead of assumed: if the job did not start, the step stays open
    // and any error the model set is shown by status_lines.
    started = m->job_running;
  }
  if (update) {
    ImGui::SameLine();
    if (ImGui::Button(tr("Skip for now##tc_skip"), ImVec2(140, 34))) launcher_model_skip_toolchain_update(m);
    ui_compat::item_tooltip(tr("Keep the installed toolchain for this session."));
  }
  return started;
}

}  // namespace

// Matches parts of the name without regard to case, and the first match wins, so the order of the
// tests matters for a name that fits two. "SNES" gives Super Nintendo, while plain "Game Boy" or a
// null name falls through to the other kind.
SetupConsoleKind setup_console_kind(const char* name) {
  if (contains(name, "PLAYSTATION") || contains(name, "psx") || contains(name, "ps1")) return kSetupPlayStation;
  if (contains(name, "GAME BOY ADVANCE") || contains(name, "gba")) return kSetupGameBoyAdvance;
  if (contains(name, "SUPER NINTENDO") || contains(name, "snes")) return kSetupSuperNintendo;
  return kSetupOtherConsole;
}

// Fits text into max_height by cutting at the end and adding an ellipsis. Returns true when it
// cut, false when out holds the whole text. The height comes from the caller's function, which
// keeps ImGui out of the search; the search relies on longer text not being less tall.
bool setup_status_shorten(const char* text, float max_height, const std::function<float(const char*)>& height,
                          std::string* out) {
  const std::string whole = text ? text : "";
  if (height(whole.c_str()) <= max_height) {
    *out = whole;
    return false;
  }
  // Offsets where a character starts; the search runs over them so no cut splits a character.
  std::vector<size_t> starts;
  // UTF-8 continuation bytes have the top bits 10, so every other byte begins a character. An "a"
  // followed by a two-byte letter gives the offsets 0 and 1.
  for (size_t i = 0; i < whole.size(); i++)
    if ((static_cast<unsigned char>(whole[i]) & 0xC0) != 0x80) starts.push_back(i);
  // The kept count lo has fitted, or is still 0 and untested; hi is too many. With ten characters
  // of which six fit, the search tries 5, 7 and 6, then stops at lo = 6 and hi = 7 and cuts before
  // the seventh character.
  size_t lo = 0, hi = starts.size();  // the answer is a count of characters in [0, hi)
  std::string candidate;
  while (lo + 1 < hi) {
    size_t mid = (lo + hi) / 2;
    // Measured with the ellipsis attached, since the ellipsis itself can push the last word onto
    // another line.
    candidate = whole.substr(0, starts[mid]) + kEllipsis;
    if (height(candidate.c_str()) <= max_height)
      lo = mid;
    else
      hi = mid;
  }
  *out = whole.substr(0, lo < starts.size() ? starts[lo] : 0) + kEllipsis;
  // If not even one character fits, out is the ellipsis alone, even where that is taller than the
  // limit. The check on lo covers text that has no character starts, such as an empty string.
  return true;
}

void draw_setup_progress_modal(LauncherModel* model, const LauncherTheme* theme) {
  if (!model || !theme) return;
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  // Set again each frame with a centred pivot, so the dialog stays in the middle while its height
  // follows the content.
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Always,
                          ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSizeConstraints(ImVec2(480, 0), ImVec2(480, FLT_MAX));
  // Opened on demand, so a caller just has to call this every frame while a job runs.
  if (!ImGui::IsPopupOpen(kProgressName)) ImGui::OpenPopup(kProgressName);
  if (!ImGui::BeginPopupModal(kProgressName, nullptr,
                              ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                  ImGuiWindowFlags_AlwaysAutoResize))
    return;
  // Matches the fixed width of 480 set above: with a padding of 8 the text wraps at 464.
  const float wrap = 480 - ImGui::GetStyle().WindowPadding.x * 2;
  // The media word is left empty because nothing this dialog draws uses it.
  Wizard w{
      model, theme, setup_console_kind(model->descriptor.console_name), "", has(model->game_name) ? model->game_name : "this game",
      wrap};
  const char* title = model->job_title[0]          ? model->job_title
                      : has(model->descriptor.prepare_button) ? model->descriptor.prepare_button
                                                   : tr("Setup");
  heading(w, title);
  char text[320];
  snprintf(text, sizeof(text), tr("Please wait \xE2\x80\x94 %s is working. Do not close this window."), w.game);
  explain(w, text);
  ImGui::Dummy(ImVec2(0, 14));

  const char* status = model->job_status_text[0] ? model->job_status_text : tr("Working\xE2\x80\xA6");
  // These look for exact English text with its case: "WARNING" counts at the very start, the other
  // two anywhere in the status. A match colours the status as a warning even when it fits.
  const bool warn_text =
      strncmp(status, "WARNING", 7) == 0 || strstr(status, "Do not close") || strstr(status, "DO NOT");
  // Room for two lines, with 1 to spare so that rounding does not reject text that just fits. At a
  // line height of 13 the block is 27: two lines take 26 and pass, three take 39 and are cut.
  const float block = ImGui::GetTextLineHeight() * 2 + 1;
  std::string shown;
  // Measured with the same wrap width that wrapped uses below; a different one would count the
  // lines wrongly.
  const bool cut = setup_status_shorten(
      status, block, [wrap](const char* t) { return ImGui::CalcTextSize(t, nullptr, false, wrap).y; }, &shown);
  const ImVec2 at = ImGui::GetCursorPos();
  wrapped(w, cut || warn_text ? theme->warn : theme->accent, shown.c_str());
  // Moves to the end of the reserved block whatever the text used, so the progress bar does not
  // jump when the status changes between one line and two.
  ImGui::SetCursorPos(ImVec2(at.x, at.y + block));
  ImGui::Dummy(ImVec2(0, 8));
  // A negative job_fraction means there is no value for it, and job_progress is shown instead.
  const float fraction = model->job_fraction >= 0 ? model->job_fraction : model->job_progress;
  // A width of -FLT_MIN stretches the bar to the right edge, and the empty overlay suppresses
  // ImGui's own percentage text.
  ImGui::ProgressBar(fraction, ImVec2(-FLT_MIN, 14), "");
  if (model->status_error_text[0]) {
    ImGui::Dummy(ImVec2(0, 8));
    wrapped(w, theme->warn, model->status_error_text);
  }
  // Has to come before EndPopup, because it closes the popup that is currently being drawn.
  if (!model->job_running) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}

// Called every frame, it shows at most one dialog body: the progress dialog while a job runs,
// otherwise the inline browser, the toolchain step or the media step.
void draw_setup_wizard_modal(LauncherModel* model, const LauncherTheme* theme) {
  if (!model || !theme || !model->descriptor.setup_prepare_offered) return;
  // A running job gets past this test even with the wizard closed, so its progress is still shown.
  if (!model->setup_open && !model->job_running) return;
  // Polled before job_running is read again, so that a job the poll finds finished is handled in
  // this frame.
  launcher_model_poll_prepare_disc(model);
  if (model->job_running) {
    draw_setup_progress_modal(model, theme);
    return;
  }
  // Needed again after the poll: a job may have been the one reason to get this far.
  if (!model->setup_open) return;
  // The inline browser replaces the steps inside the same popup and gets a wider dialog, since it
  // lists files.
  const bool browser = g_picker.open && g_picker.inline_view;
  const float width = browser ? 720.0f : 640.0f;
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Always,
                          ImVec2(0.5f, 0.5f));
  // Equal minimum and maximum widths fix the width, while the height follows the content up to 92%
  // of the viewport: at most 920 on one that is 1000 high.
  ImGui::SetNextWindowSizeConstraints(ImVec2(std::max(520.0f, width), 0),
                                      ImVec2(std::max(520.0f, width), vp->Size.y * 0.92f));
  if (!ImGui::IsPopupOpen(kWizardName)) ImGui::OpenPopup(kWizardName);
  if (!ImGui::BeginPopupModal(kWizardName, nullptr, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove))
    return;
  // Rebuilt each frame, so changes to the names or the dialog width take effect at once. A width
  // of 640 with a padding of 8 wraps text at 624.
  Wizard w{model,
           theme,
           setup_console_kind(model->descriptor.console_name),
           has(model->media_word) ? model->media_word : "ROM",
           has(model->game_name) ? model->game_name : "this game",
           width - ImGui::GetStyle().WindowPadding.x * 2};
  bool closed = false;
  if (browser) {
    draw_builtin_rom_picker_contents(model, theme, false);
  } else if (model->descriptor.toolchain_step_offered && model->setup_step == 0) {
    // A started job closes the wizard popup here; the progress dialog takes over at the end of
    // this function.
    if (toolchain_step(w)) closed = true;
  } else {
    closed = media_step(w);
  }
  // Offered under the browser as well as both steps, but not in the frame that closes the wizard.
  // It records the action in the model and leaves the dialog up.
  if (!closed && ImGui::Button(tr("Quit"), ImVec2(100, 34))) model->action = kActionQuit;
  // setup_open is read again because the body drawn above may have ended the setup through the
  // model.
  if (closed || !model->setup_open) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
  // Drawn after EndPopup so that the progress popup opens beside the wizard's and not nested in
  // it, and in the same frame so that no frame passes without a dialog. When media_step closed the
  // wizard and no job runs, nothing follows.
  if (closed && model->job_running) draw_setup_progress_modal(model, theme);
}
