// launcher/launcher_discs.cpp
//
// Disc sets, the BIOS flows and the PLAY gate. A BIOS that the build cannot use as it is (a
// retail image that needs regenerating) is never switched to silently: outside the setup wizard
// the player confirms first; inside it the old path is kept aside so that a failed or cancelled
// preparation can put it back.
#include "launcher/launcher_discs.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/launcher_files.h"
#include "launcher/launcher_jobs.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_rom.h"

// Keeps the model's disc paths, BIOS path and play conditions consistent as the player chooses
// files. A disc chosen for the selected slot is passed on as the ROM. A requested BIOS is checked
// by the host's hook and then stored, refused, or held as pending; a confirmed or wizard-made
// switch keeps the old path until it is restored or dropped. The continuation step then starts a
// preparation job, sends the player to the wizard or puts the old path back. The gates at the end
// only read this state, so the status fields must be refreshed after a path changes.
static bool has_text(const char* s) { return s && s[0]; }

static void set_text(char* out, size_t size, const char* text) { safe_copy(out, size, text); }

// "--" is the text that stands for no known size; the gates treat a ROM in that state as not yet
// selected.
static bool size_unknown(const LauncherModel* m) { return strcmp(m->rom_size_text, "--") == 0; }

static bool disc_media(const LauncherModel* m) { return m->profile && m->profile->disc_media; }

// Only 0 and 3 count as a refusal. Any other status passes the play gate, though netplay asks for
// exactly 1.
static bool disc_rejected(const LauncherModel* m) { return m->disc_status == 0 || m->disc_status == 3; }

// Either form of the host's hook is enough, with or without progress reports.
static bool has_disc_prepare(const LauncherModel* m) { return m->descriptor.prepare_disc || m->descriptor.prepare_disc_progress; }

// ---- Disc sets ----

int launcher_model_disc_count(const LauncherModel* model) { return model ? model->disc_count : 0; }

// Gives -1 when there is no set, otherwise an index that can be used as it is: with three discs, a
// stored 7 reads as 2. The stored value is not corrected.
int launcher_model_disc_selected(const LauncherModel* model) {
  if (!model || model->disc_count <= 0) return -1;
  int s = model->disc_selected;
  return s < 0 ? 0 : (s >= model->disc_count ? model->disc_count - 1 : s);
}

// The bounds test in front of the per-disc arrays; it also covers a null model.
static bool in_set(const LauncherModel* m, int i) { return m && i >= 0 && i < m->disc_count; }

int launcher_model_disc_number(const LauncherModel* model, int i) {
  if (!in_set(model, i)) return 0;
  int number = model->descriptor.disc_set[i].number;
  // A host that gives no positive number gets the position counted from 1, so index 1 is disc 2.
  return number > 0 ? number : i + 1;
}

// The model is not const because a made-up label is formatted into the model's own buffer for that
// disc; the returned pointer therefore lives as long as the model does.
const char* launcher_model_disc_label(LauncherModel* model, int i) {
  if (!in_set(model, i)) return "";
  if (has_text(model->descriptor.disc_set[i].label)) return model->descriptor.disc_set[i].label;
  snprintf(model->disc_labels[i], sizeof(model->disc_labels[i]), "Disc %d", launcher_model_disc_number(model, i));
  return model->disc_labels[i];
}

// The player's own path wins over the host's default. The result may point into the model, so
// callers that go on to change the model copy it first.
const char* launcher_model_disc_path(const LauncherModel* model, int i) {
  if (!in_set(model, i)) return "";
  if (model->disc_paths[i][0]) return model->disc_paths[i];
  return model->descriptor.disc_set[i].default_path ? model->descriptor.disc_set[i].default_path : "";
}

// The file name part of the default path, with either slash taken as a separator: "game/Disc
// 1.cue" gives "Disc 1.cue".
const char* launcher_model_disc_suggested_name(const LauncherModel* model, int i) {
  if (!in_set(model, i) || !model->descriptor.disc_set[i].default_path) return "";
  const char* name = model->descriptor.disc_set[i].default_path;
  for (const char* p = name; *p; p++)
    if (*p == '/' || *p == '\\') name = p + 1;
  return name;
}

// Tells only that the file can be opened for reading, nothing about its contents.
static bool opens_rb(const char* path) {
  if (!has_text(path)) return false;
  FILE* f = fopen(path, "rb");
  if (!f) return false;
  fclose(f);
  return true;
}

bool launcher_model_disc_ready(const LauncherModel* model, int i) { return opens_rb(launcher_model_disc_path(model, i)); }

// Opens each disc's file on every call, so the answer follows files that appear or vanish, at the
// price of disk access.
int launcher_model_discs_ready_count(const LauncherModel* model) {
  int count = 0;
  for (int i = 0; model && i < model->disc_count; i++)
    if (launcher_model_disc_ready(model, i)) count++;
  return count;
}

void launcher_model_select_disc(LauncherModel* model, int i) {
  if (!in_set(model, i) || i == model->disc_selected) return;
  model->disc_selected = i;
  // A copy, because the path may point into the model that is about to be changed.
  std::string path = launcher_model_disc_path(model, i);
  launcher_model_set_rom(model, path.c_str());
}

static bool ends_with_sbi(const char* path) {
  size_t n = strlen(path);
  // The length is tested first, as a shorter path would make the pointer start before the string.
  return n >= 4 && strcasecmp(path + n - 4, ".sbi") == 0;
}

// Accepts either a disc image or an .sbi file that belongs to the disc already in this slot. For
// an .sbi the host's hook supplies the path to store; if it fails, the slot keeps its path and the
// hook's message is shown. An empty or null path removes the player's choice, and the host's
// default applies again.
void launcher_model_set_disc_path(LauncherModel* model, int i, const char* path) {
  if (!in_set(model, i)) return;
  if (!path) path = "";
  // Declared out here because path may point to it until the copy further down.
  char attached[512] = "";
  if (ends_with_sbi(path)) {
    const char* disc = launcher_model_disc_path(model, i);
    if (!disc[0] || !model->descriptor.sbi_attach) {
      set_text(model->status_error_text, sizeof(model->status_error_text),
               "Select a supported disc first, then select its matching SBI file.");
      return;
    }
    if (!model->descriptor.sbi_attach(disc, path, attached, sizeof(attached), model->status_error_text,
                           sizeof(model->status_error_text)))
      return;
    // The hook filled this buffer, so the terminator is forced before it is read as a string.
    attached[sizeof(attached) - 1] = 0;
    path = attached;
  }
  safe_copy(model->disc_paths[i], sizeof(model->disc_paths[i]), path);
  if (i == model->disc_selected) {
    // Read back through the getter, since a cleared path means the default is now in effect.
    std::string effective = launcher_model_disc_path(model, i);
    launcher_model_set_rom(model, effective.c_str());
  }
}

// Replaces every "<word><sep><from>" (word matched ignoring case, <from> not followed by a
// digit) by the same word and separator and <to>; the number of replacements.
static int replace_disc_number(const std::string& path, const char* word, const char* sep, int from, int to,
                               std::string* out) {
  std::string needle = std::string(word) + sep + std::to_string(from);
  std::string replacement_tail = std::string(sep) + std::to_string(to);
  size_t word_len = strlen(word);
  int count = 0;
  out->clear();
  size_t i = 0;
  while (i < path.size()) {
    // The digit test keeps "Disc 1" from matching inside "Disc 10".
    if (i + needle.size() <= path.size() && strncasecmp(path.c_str() + i, needle.c_str(), needle.size()) == 0 &&
        (i + needle.size() == path.size() || !isdigit((unsigned char)path[i + needle.size()]))) {
      // The word is taken from the path and not from the pattern, which keeps its case: "DISC 1"
      // becomes "DISC 2".
      out->append(path, i, word_len);
      out->append(replacement_tail);
      i += needle.size();
      count++;
    } else {
      out->push_back(path[i++]);
    }
  }
  return count;
}

// Uses the first disc that opens as a pattern for the ones that do not. From "Game (Disc 1)/Game
// (Disc 1).cue" it tries "Game (Disc 2)/Game (Disc 2).cue" for disc 2, and stores it only if that
// file opens. Returns how many discs were filled, 0 when none opens to start from.
int launcher_model_autofill_sibling_discs(LauncherModel* model) {
  if (!model || model->disc_count < 2) return 0;
  int found = -1;
  for (int i = 0; i < model->disc_count && found < 0; i++)
    if (opens_rb(launcher_model_disc_path(model, i))) found = i;
  if (found < 0) return 0;
  std::string source = launcher_model_disc_path(model, found);
  int from = launcher_model_disc_number(model, found);
  int filled = 0;
  static const char* const kWords[] = {"disc", "cd"};
  static const char* const kSeps[] = {" ", ""};
  for (int j = 0; j < model->disc_count; j++) {
    // Discs that already open keep their path; one whose path does not open may have it replaced.
    if (j == found || opens_rb(launcher_model_disc_path(model, j))) continue;
    int to = launcher_model_disc_number(model, j);
    bool done = false;
    for (const char* word : kWords) {
      for (const char* sep : kSeps) {
        std::string candidate;
        // Each spelling is tried on the original path in the order "disc 1", "disc1", "cd 1",
        // "cd1". The first that leads to an existing file wins, and a path without that spelling
        // is passed over.
        if (done || replace_disc_number(source, word, sep, from, to, &candidate) == 0) continue;
        if (candidate.size() > 511 || !opens_rb(candidate.c_str())) continue;
        // Goes through the setter so that filling the selected disc updates the ROM as well.
        launcher_model_set_disc_path(model, j, candidate.c_str());
        filled++;
        done = true;
      }
    }
  }
  return filled;
}

// ---- BIOS ----

// The absolute form within the 259 characters a BIOS path may have, else the path as given.
static std::string absolute_bios(const char* path) {
  if (!has_text(path)) return "";
  char full[260];
  if (lm_absolute_path(path, full, sizeof(full))) return full;
  return path;
}

// kCheckOk says only that the hook did its work; whether the BIOS can be used is in the flags it
// filled in.
enum CheckResult { kCheckNoHooks, kCheckFailed, kCheckOk };

// The full hook is preferred, as it is also told the current ROM, or "" when none is set. The
// result is zeroed beforehand, so fields a hook leaves alone read as false or empty, and the
// message is always terminated.
static CheckResult check_bios(const LauncherModel* m, const char* path, VexlinLauncherCBiosCheck* check) {
  memset(check, 0, sizeof(*check));
  if (m->descriptor.bios_check_full) {
    int ok = m->descriptor.bios_check_full(m->descriptor.bios_check_user, path, m->rom_set ? m->rom_path : "", check);
    check->message[sizeof(check->message) - 1] = 0;
    return ok ? kCheckOk : kCheckFailed;
  }
  if (m->descriptor.bios_check) {
    int ok = m->descriptor.bios_check(path, check);
    check->message[sizeof(check->message) - 1] = 0;
    return ok ? kCheckOk : kCheckFailed;
  }
  return kCheckNoHooks;
}

static void store_bios(LauncherModel* m, const std::string& path) {
  safe_copy(m->settings.bios_path, sizeof(m->settings.bios_path), path.c_str());
}

static void refresh_and_persist(LauncherModel* m) {
  launcher_model_refresh_bios_status(m);
  lm_persist_setup_sidecars(m);
}

// Stores the path without asking the hook or the player. It also forgets any pending or kept path,
// so nothing can be put back afterwards.
void launcher_model_set_bios_path(LauncherModel* model, const char* path) {
  if (!model) return;
  store_bios(model, absolute_bios(path));
  model->bios_pending_path[0] = 0;
  model->bios_previous_saved = false;
  refresh_and_persist(model);
}

// Puts back the path kept before a switch and uses it up, so a second call restores nothing. With
// none kept it still refreshes the status and writes the sidecars.
void lm_restore_previous_bios(LauncherModel* model) {
  if (!model) return;
  if (model->bios_previous_saved) {
    safe_copy(model->settings.bios_path, sizeof(model->settings.bios_path), model->bios_previous_path);
    model->bios_previous_saved = false;
    model->bios_previous_path[0] = 0;
  }
  refresh_and_persist(model);
}

// Makes the present BIOS path final by forgetting the kept one.
void lm_drop_previous_bios(LauncherModel* model) {
  if (!model) return;
  model->bios_previous_saved = false;
  model->bios_previous_path[0] = 0;
  lm_persist_setup_sidecars(model);
}

// The first save wins. If the player goes from A to B and then to C before a preparation is
// settled, A stays the path to return to.
static void save_previous_once(LauncherModel* m) {
  if (m->bios_previous_saved) return;
  safe_copy(m->bios_previous_path, sizeof(m->bios_previous_path), m->settings.bios_path);
  m->bios_previous_saved = true;
}

static void clear_bios(LauncherModel* m) {
  m->settings.bios_path[0] = 0;
  m->bios_pending_path[0] = 0;
  m->bios_previous_saved = false;
  refresh_and_persist(m);
}

// Outside the wizard only the pending path, the message and the question are set, and the setting
// stays as it was until the player accepts. Inside the wizard the switch happens at once, with the
// old path kept aside.
static void pending_switch(LauncherModel* m, const std::string& path, const char* message) {
  safe_copy(m->bios_pending_path, sizeof(m->bios_pending_path), path.c_str());
  set_text(m->bios_status_text, sizeof(m->bios_status_text),
           has_text(message) ? message
                             : "This retail BIOS is not compiled into the current build. Generate & rebuild to add it "
                               "(or Use OpenBIOS).");
  if (!m->setup_open) {
    m->bios_switch_confirm = true;
    return;
  }
  // The refresh works on this same text, so the message is saved and put back if the refresh
  // leaves it empty.
  char earlier[sizeof(m->bios_status_text)];
  memcpy(earlier, m->bios_status_text, sizeof(earlier));
  save_previous_once(m);
  store_bios(m, path);
  launcher_model_refresh_bios_status(m);
  if (!m->bios_status_text[0]) memcpy(m->bios_status_text, earlier, sizeof(earlier));
}

// The checked way to change the BIOS. An empty path asks for the built-in one. A usable file that
// needs no regeneration is stored, one that is neither usable nor fit for regeneration is refused
// with a notice, and one that needs regeneration becomes a pending switch even if it is marked
// usable.
void launcher_model_request_bios_path(LauncherModel* model, const char* path) {
  if (!model) return;
  std::string full = absolute_bios(path);
  // Choosing the current path again, in any case, does nothing and raises no prompt.
  if (strcasecmp(full.c_str(), model->settings.bios_path) == 0) return;
  VexlinLauncherCBiosCheck check;
  switch (check_bios(model, full.c_str(), &check)) {
    // With no hook to judge it, the path is taken as given.
    case kCheckNoHooks:
      if (full.empty()) model->settings.bios_path[0] = 0;
      else store_bios(model, full);
      refresh_and_persist(model);
      return;
    case kCheckFailed:
      if (full.empty()) clear_bios(model);
      else pending_switch(model, full, "BIOS verification failed.");
      return;
    case kCheckOk:
      break;
  }
  if (full.empty()) {
    clear_bios(model);
    return;
  }
  bool usable = check.usable || check.builtin;
  if (usable && !check.needs_regen) {
    store_bios(model, full);
    refresh_and_persist(model);
  } else if (!check.needs_regen) {
    set_text(model->bios_status_text, sizeof(model->bios_status_text),
             check.message[0] ? check.message : "That file is not a usable BIOS.");
    // The setting still holds the earlier BIOS here; only the message and the notice change.
    model->bios_unusable_notice = true;
  } else {
    pending_switch(model, full, check.message);
  }
}

// What follows a confirmed switch, a started regeneration or the play prompt's "generate".
static void bios_continuation(LauncherModel* m) {
  if (m->job_running) return;
  if (m->descriptor.setup_prepare_offered) {
    m->setup_open = false;
    m->bios_switch_confirm = false;
    // The host's own BIOS preparation comes first, as it needs neither the toolchain step nor a
    // disc. The regeneration flag and the kept path are left as they are while the job runs.
    if (m->descriptor.bios_prepare && m->settings.bios_path[0]) {
      launcher_model_begin_bios_prepare(m);
      return;
    }
    if (m->descriptor.toolchain_step_offered) {
      // The hook can only turn readiness on; a toolchain already found ready stays so.
      if (m->descriptor.toolchain_check && m->descriptor.toolchain_check()) m->toolchain_ready = true;
      if (!m->toolchain_ready) {
        // A regeneration asked for in the wizard, or a required preparation, continues at the
        // wizard's first step with the new path still in place. Otherwise the switch is undone.
        if (m->bios_regen_pending || m->descriptor.prepare_required) {
          m->setup_open = true;
          m->setup_step = 0;
        } else {
          lm_restore_previous_bios(m);
        }
        return;
      }
    }
    if (m->rom_set && has_disc_prepare(m)) {
      // Written before the job starts, so the sidecars hold the chosen paths while it runs.
      lm_persist_setup_sidecars(m);
      std::string rom = m->rom_path;
      launcher_model_start_prepare_disc(m, rom.c_str());
      return;
    }
    // Nothing can prepare this BIOS, so the old path comes back and the wizard is opened at step
    // 1.
    lm_restore_previous_bios(m);
    if (!(m->setup_open && !m->bios_regen_pending && !m->descriptor.prepare_required)) {
      m->setup_open = true;
      m->setup_step = 1;
    }
  } else {
    lm_restore_previous_bios(m);
  }
  // Reached only when no job was started; the early returns leave the flag for the steps that
  // follow them.
  m->bios_regen_pending = false;
}

void launcher_model_bios_confirm_accept(LauncherModel* model) {
  if (!model || model->job_running) return;
  model->bios_switch_confirm = false;
  // Must come before the next line, which overwrites the path being kept.
  save_previous_once(model);
  safe_copy(model->settings.bios_path, sizeof(model->settings.bios_path), model->bios_pending_path);
  launcher_model_refresh_bios_status(model);
  bios_continuation(model);
}

void launcher_model_bios_confirm_cancel(LauncherModel* model) {
  if (!model) return;
  model->bios_switch_confirm = false;
  model->bios_pending_path[0] = 0;
  // The continuation closes the wizard, so a regeneration begun there brings the player back to
  // it.
  if (model->bios_regen_pending) model->setup_open = true;
  launcher_model_refresh_bios_status(model);
}

void launcher_model_bios_play_prompt(LauncherModel* model) {
  if (model) model->bios_play_prompt = true;
}

void launcher_model_bios_play_cancel(LauncherModel* model) {
  if (model) model->bios_play_prompt = false;
}

void launcher_model_bios_play_use_openbios(LauncherModel* model) {
  if (!model) return;
  model->bios_play_prompt = false;
  // An empty path goes through the same checks as a chosen file and clears the setting.
  launcher_model_request_bios_path(model, "");
}

void launcher_model_bios_play_generate(LauncherModel* model) {
  if (!model) return;
  model->bios_play_prompt = false;
  bios_continuation(model);
}

bool launcher_model_bios_applies(const LauncherModel* model) {
  return model && model->descriptor.uses_bios && !model->bios_builtin;
}

bool launcher_model_bios_missing(const LauncherModel* model) {
  return launcher_model_bios_applies(model) && !model->bios_usable;
}

// True only when the BIOS is what stands in the way. A running job, no ROM, a refused disc or an
// empty BIOS path all give false, so that the player is not asked about the BIOS for another
// reason.
bool launcher_model_bios_blocks_play(const LauncherModel* model) {
  if (!model || !model->descriptor.uses_bios || model->job_running || !model->rom_set || size_unknown(model))
    return false;
  if (disc_media(model) && disc_rejected(model)) return false;
  if (!model->settings.bios_path[0]) return false;
  // When the host names a BIOS, or regeneration is due, only the need to regenerate counts; plain
  // unusability is considered in the remaining case.
  if (model->bios_needs_regen || has_text(model->descriptor.bios_name)) return model->bios_needs_regen;
  return !model->bios_usable;
}

bool launcher_model_bios_prepare_available(const LauncherModel* model) {
  return model && model->descriptor.setup_prepare_offered && model->descriptor.bios_prepare;
}

const char* launcher_model_bios_prepare_title(const LauncherModel* model) {
  return model && has_text(model->descriptor.bios_prepare_title) ? model->descriptor.bios_prepare_title : "Prepare this BIOS";
}

const char* launcher_model_bios_prepare_note(const LauncherModel* model) {
  return model && has_text(model->descriptor.bios_prepare_note)
             ? model->descriptor.bios_prepare_note
             : "This BIOS is not part of the build yet. Preparing it compiles a backend from your own image on this "
               "machine, once; no disc or rebuild is needed. Or switch back to OpenBIOS to play now.";
}

const char* launcher_model_bios_prepare_button(const LauncherModel* model) {
  return model && has_text(model->descriptor.bios_prepare_button) ? model->descriptor.bios_prepare_button : "Prepare BIOS";
}

// A disc preparation is on offer but finishing the setup does not depend on it.
bool launcher_model_setup_media_confirm_only(const LauncherModel* model) {
  return model && model->descriptor.setup_prepare_offered && !model->descriptor.prepare_required &&
         has_disc_prepare(model);
}

bool launcher_model_setup_needs_bios_regen(const LauncherModel* model) {
  return model && model->descriptor.setup_prepare_offered && model->descriptor.uses_bios &&
         model->settings.bios_path[0] && model->bios_needs_regen;
}

// Gives the first reason that applies, in the order the player can resolve them. Null means either
// that nothing blocks or that no regeneration is needed, so callers must ask about the need
// separately.
const char* launcher_model_setup_bios_regen_blocker(const LauncherModel* model) {
  if (!launcher_model_setup_needs_bios_regen(model)) return nullptr;
  if (model->job_running) return "Wait for the current job to finish";
  // The host's own BIOS preparation uses no disc, so the disc conditions below do not apply to it.
  if (model->descriptor.bios_prepare) return nullptr;
  if (!has_disc_prepare(model)) return "Generate is unavailable (project/SDK not found)";
  if (!model->rom_set || size_unknown(model)) return "Select a disc image first";
  if (model->disc_count >= 2 && launcher_model_discs_ready_count(model) < model->disc_count)
    return "Locate every disc of the set first";
  if (disc_media(model) && disc_rejected(model)) return "Disc image not accepted";
  return nullptr;
}

bool launcher_model_can_start_bios_regen(const LauncherModel* model) {
  return launcher_model_setup_needs_bios_regen(model) && !launcher_model_setup_bios_regen_blocker(model);
}

void launcher_model_setup_start_bios_regen(LauncherModel* model) {
  if (!launcher_model_can_start_bios_regen(model)) return;
  // Set before the continuation, which closes the wizard and would lose the fact that the request
  // came from there.
  if (model->setup_open) model->bios_regen_pending = true;
  bios_continuation(model);
}

// ---- Gating ----

bool launcher_model_can_launch(const LauncherModel* model) {
  if (!model || !model->rom_set || size_unknown(model)) return false;
  // A patch that is switched on without a file blocks play instead of being skipped.
  if (model->descriptor.rom_patch_offered && model->settings.rom_patch_enabled && !model->settings.rom_patch_path[0])
    return false;
  // Disc games are judged by disc status alone. Other ROMs must be verified when a fingerprint is
  // known, and merely playable when there is none.
  if (disc_media(model)) {
    if (disc_rejected(model)) return false;
  } else if (launcher_model_rom_has_fingerprint(model) && model->rom_verdict != kVerdictVerified) {
    return false;
  } else if (!launcher_model_rom_playable(model)) {
    return false;
  }
  if (model->descriptor.uses_bios && !model->bios_usable) return false;
  return !model->job_running;
}

// Looser than the launch gate on the ROM's verdict and patch, but stricter on sets: each disc must
// open, and a required preparation must be done.
bool launcher_model_can_finish_setup(const LauncherModel* model) {
  if (!model || model->job_running || !model->rom_set || !model->rom_path[0]) return false;
  if (model->descriptor.uses_bios && !model->bios_usable) return false;
  if (model->disc_count >= 2 && launcher_model_discs_ready_count(model) < model->disc_count) return false;
  if (model->descriptor.prepare_required && !model->setup_prepared) return false;
  if (disc_media(model)) {
    if (disc_rejected(model)) return false;
    // With netplay on, being accepted is not enough; the disc must also be identified.
    if (model->netplay_enabled && !model->disc_identified) return false;
  }
  return true;
}

void launcher_model_finish_setup(LauncherModel* model) {
  if (!launcher_model_can_finish_setup(model)) return;
  // Saved while the wizard is still open; the gate above has already confirmed that the paths are
  // complete.
  lm_persist_setup_sidecars(model);
  model->setup_open = false;
  model->job_status_text[0] = 0;
  model->status_error_text[0] = 0;
}

bool launcher_model_netplay_disc_ok(const LauncherModel* model) {
  if (!model || !model->netplay_enabled) return false;
  if (!disc_media(model)) return true;
  // Stricter than the play gate: a disc with status 2 can pass there but not here. Games without
  // discs pass whenever netplay is on.
  return model->rom_set && model->disc_status == 1 && model->disc_identified && model->disc_label[0];
}
