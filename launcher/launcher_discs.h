// launcher/launcher_discs.h
//
// Whether PLAY works, and the disc and BIOS state behind it. For a cartridge console (this
// build's SNES host) the answer is the ROM verdict plus a few flags; disc consoles add a set of
// disc images of one game, a disc identity, a BIOS file with its confirmation flows and a
// first-run setup wizard whose background work is in launcher_jobs.
#pragma once

struct LauncherModel;

// Disc sets.
int launcher_model_disc_count(const LauncherModel* model);
int launcher_model_disc_selected(const LauncherModel* model);
int launcher_model_disc_number(const LauncherModel* model, int i);
const char* launcher_model_disc_label(LauncherModel* model, int i);
const char* launcher_model_disc_path(const LauncherModel* model, int i);
const char* launcher_model_disc_suggested_name(const LauncherModel* model, int i);
bool launcher_model_disc_ready(const LauncherModel* model, int i);
int launcher_model_discs_ready_count(const LauncherModel* model);
void launcher_model_select_disc(LauncherModel* model, int i);
void launcher_model_set_disc_path(LauncherModel* model, int i, const char* path);
int launcher_model_autofill_sibling_discs(LauncherModel* model);

// BIOS.
void launcher_model_set_bios_path(LauncherModel* model, const char* path);
void launcher_model_request_bios_path(LauncherModel* model, const char* path);
void launcher_model_bios_confirm_accept(LauncherModel* model);
void launcher_model_bios_confirm_cancel(LauncherModel* model);
void launcher_model_bios_play_prompt(LauncherModel* model);
void launcher_model_bios_play_cancel(LauncherModel* model);
void launcher_model_bios_play_use_openbios(LauncherModel* model);
void launcher_model_bios_play_generate(LauncherModel* model);
bool launcher_model_bios_applies(const LauncherModel* model);
bool launcher_model_bios_missing(const LauncherModel* model);
bool launcher_model_bios_blocks_play(const LauncherModel* model);
bool launcher_model_bios_prepare_available(const LauncherModel* model);
const char* launcher_model_bios_prepare_title(const LauncherModel* model);
const char* launcher_model_bios_prepare_note(const LauncherModel* model);
const char* launcher_model_bios_prepare_button(const LauncherModel* model);
bool launcher_model_setup_media_confirm_only(const LauncherModel* model);
bool launcher_model_setup_needs_bios_regen(const LauncherModel* model);
const char* launcher_model_setup_bios_regen_blocker(const LauncherModel* model);
bool launcher_model_can_start_bios_regen(const LauncherModel* model);
void launcher_model_setup_start_bios_regen(LauncherModel* model);

// Restores the BIOS path saved before a switch (when one was saved), checks it and persists.
void lm_restore_previous_bios(LauncherModel* model);
// Forgets the saved previous BIOS path and persists.
void lm_drop_previous_bios(LauncherModel* model);

// Gating.
bool launcher_model_can_launch(const LauncherModel* model);
bool launcher_model_can_finish_setup(const LauncherModel* model);
void launcher_model_finish_setup(LauncherModel* model);
bool launcher_model_netplay_disc_ok(const LauncherModel* model);
