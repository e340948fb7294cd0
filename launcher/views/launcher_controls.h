// launcher/views/launcher_controls.h
//
// The views through which a player maps controls: the dashboard's controller panel with its seat
// tabs and player cards, the source list it shares with the controller configuration view, the
// configuration view itself, the settings page's hotkeys and input panels and the Assist Tools
// page with the shortcut helpers both assist tables use. The bindings themselves live in the
// bindings layer (launcher_binds.h) and the captures in the model (launcher_sources.h); these
// views start captures, show their prompts and read the labels the bindings layer keeps.
#pragma once
#include <cstddef>

#include "launcher/launcher_gamepad.h"

struct LauncherModel;
struct LauncherTheme;

// ---- Pads polled by the frame loop this frame ----
extern LauncherGamepad g_pads[kLauncherMaxGamepads];
extern int g_pad_count;
// How many times the frame loop has ended a capture with Escape. During a capture the loop keeps
// keys from ImGui, so views that chain captures watch this count to see an Escape.
unsigned launcher_capture_escape_count();

// ---- Controller panel and player sources ----
void panel_controller_draw(LauncherModel* model, const LauncherTheme* theme);
void draw_player_panel(LauncherModel* model, const LauncherTheme& theme, int seat, float width);
// The entries of an open source combo (between BeginCombo and EndCombo).
void draw_source_selectables(LauncherModel* model, int seat);
const char* settings_pad_button_label(int button);
void settings_pad_label(int code, char* out, size_t size);

// One gamepad entry of a source list.
struct ControllerSourceEntry {
  char guid[40];
  char name[64];
  int instance_id;
  bool connected;
};
constexpr int kControllerSourceMax = 32;
// The gamepad entries a seat's source list offers, built from the profile's pad store and the
// polled pads (at most kControllerSourceMax); returns the count. Not for the NES list, which
// lists the polled pads as they are.
int controller_source_list_build(const LauncherModel* model, int seat, const LauncherGamepad* pads, int pad_count,
                                 ControllerSourceEntry* out);
// True when another visible seat already plays that pad.
bool controller_source_taken(const LauncherModel* model, int seat, const ControllerSourceEntry& entry);
// A seat's connection state as its card shows it: no source; a source whose device is there (the
// keyboard, or a gamepad among the polled pads: the one of the seat's GUID, any pad when the
// seat names none); or a gamepad source whose controller is not plugged in.
enum ControllerSeatState { kSeatNotAssigned, kSeatConnected, kSeatControllerMissing };
ControllerSeatState controller_seat_state(const LauncherModel* model, int seat, const LauncherGamepad* pads,
                                          int pad_count);

// ---- Controller configuration view ----
void panel_controller_config_draw(LauncherModel* model, const LauncherTheme* theme);
void draw_controller_config_view(LauncherModel* model, const LauncherTheme& theme);
// Starts the auto-map walk for a seat ("Auto Map All").
void controller_automap_begin(LauncherModel* model, int seat);
// The auto-map walk (seat and next step; both -1 when idle).
int controller_automap_seat();
int controller_automap_step();
void controller_automap_reset();

// ---- Hotkeys, input and assist ----
void panel_hotkeys_draw(LauncherModel* model, const LauncherTheme* theme);
bool avail_input(const LauncherModel* model);
void panel_input_draw(LauncherModel* model, const LauncherTheme* theme);
void draw_assist_tools(LauncherModel* model, const LauncherTheme* theme);
bool assist_pad_column_available(const LauncherModel* model);
void draw_assist_pad_chord_hint(const LauncherModel* model, const LauncherTheme& theme);
// A shortcut's pad cell text: the pad label of code, "select + ..." for a single PlayStation button.
void assist_pad_label(int code, bool psx, char* out, size_t size);
// Under the shortcut table: the chord hint with the pad column, else why the column is hidden.
void draw_assist_pad_footer(const LauncherModel* model, const LauncherTheme& theme, bool pad_column);

// ---- Test seams ----
// Where ImGui placed a control of these views on the last frame that drew it (by its label,
// "##" part included); false when no frame drew it.
bool controls_item_rect_for_tests(const char* label, float* x0, float* y0, float* x1, float* y1);
// Clears the record of control rectangles.
void controls_forget_items_for_tests();
// A function the configuration view calls at the start of each frame it draws (tests move their
// virtual joysticks there); null removes it.
void controller_config_set_frame_hook_for_tests(void (*hook)(LauncherModel* model));
