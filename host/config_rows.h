// host/config_rows.h
//
// Every setting of config.ini, one line each, end to end: its schema row (section, key, kind of
// value, range, default, words, choices: host/config_schema.h) and what each part of the program
// does with it. The line is expanded in each place that needs a part of it, so a setting is
// described once:
//   - host/config_schema.h makes the schema row (config_schema::<name>);
//   - host/tzk_config_keys.cpp makes the host's key row (its field of Config, how it is read and
//     whether the writer owns it);
//   - launcher/launcher_settings.cpp makes the launcher's config.ini row (kSettings) and
//     launcher/launcher_model.cpp settles the flags the launcher offers;
//   - host/launcher_handoff.cpp copies the value into the launcher's record and back, and applies
//     it live or names the restart it needs;
//   - launcher/views/launcher_settings_page.cpp draws the rows the page draws from the table.
// A new setting is its line here and its fields in Config and LauncherSettings.
//
// QF_CONFIG_ROWS(ROW) calls ROW(name, schema, host, launcher, handoff, apply, page) once a line,
// in the order the writer adds the keys a file lacks; an expansion defines the column macros it
// needs and ends with #include "host/config_rows_end.h". The columns:
//   name     the schema row's name in config_schema.
//   schema   the schema row (config_schema's builders).
//   host     what the host's record does with the key:
//              HOST(field, use)                     a field of Config, read and written by the rules
//                                                   of its kind;
//              HOST_AT(member, i, use)              element i of an array, the setting of player i + 1;
//              HOST_READS(field, use, read)         a field read by a rule of its own;
//              HOST_AT_READS(member, i, use, read)  the same for an element;
//              HOST_OWN(use, read, format)          no field: its own reading and writing;
//              NO_HOST                              the host does not read the key.
//            `use` (ConfigHostUse, host/tzk_config_keys.h) says whether the writer owns the key and
//            when it leaves it out.
//   launcher what the launcher's record does with it:
//              LAUNCHER_KEY(field)                  a field the launcher also reads from and writes
//                                                   to config.ini (a kSettings row);
//              LAUNCHER_KEY_IF(field, offer)        the same while the descriptor's int `offer` is set;
//              LAUNCHER_KEY_AT(member, i)           the same for an element;
//              LAUNCHER_FIELD(field)                a field the host fills, whose key is not the
//                                                   launcher's;
//              LAUNCHER_FIELD_AT(member, i)         the same for an element;
//              NO_LAUNCHER                          none.
//   handoff  ConfigHandOff: how the value crosses between the two records.
//   apply    ConfigApply: what a change made in the in-game launcher takes.
//   page     where the launcher shows it:
//              PAGE_CHECK(slot, id, label, tip)     a check box the settings page draws from the
//                                                   table, at `slot` of both layouts, the ImGui id
//                                                   `id`;
//              PAGE_OWN(id)                         a row of the settings page with code of its own,
//                                                   the ImGui id `id`;
//              PAGE_ELSEWHERE                       another view or panel shows it;
//              PAGE_NONE                            the launcher does not show it.
#pragma once
#include <cstdint>

struct ConfigSetting;

// The element of a table made from the list (one element a line, in its order, each naming its
// schema row in `setting`) that belongs to a setting; the first for a setting not in the list.
template <typename Column, int N>
constexpr const Column& ConfigRowColumn(const Column (&columns)[N], const ConfigSetting& setting) {
  for (const Column& c : columns)
    if (c.setting == &setting) return c;
  return columns[0];
}

// How a setting's value crosses from the host's record to the launcher's and back. Back, a value
// is copied only when the player changed it in the launcher.
enum ConfigHandOff : uint8_t {
  kHandNone,      // not handed over
  kHandCopy,      // the number as it is
  kHandFlag,      // back: any non-zero value is on
  kHandBounded,   // the value start-up works with (ConfigSettingBounded), both ways
  kHandWord,      // a value the row's words do not name is the default; the launcher may number
                  // the words otherwise (the schema row's launcher_numbering)
  kHandText,      // the text, the launcher's copy cut to its field
  kHandPositive,  // back: only a value above 0
  kHandVolume,    // bounded, and back it sets the mixer's volume too
  kHandDeadzone,  // axis units to every player's percent; back: player 1's percent to axis units
  kHandSource,    // a player's input source (the launcher's seat rules; back it sets EnableGamepad)
  kHandRenderer,  // the renderer's id and the launcher's choice index; back: the choice is applied
};

// What a setting changed in the in-game launcher takes: a value the game reads as it goes, an
// action of its own once per resume, or a restart. The restarts are in the order their reasons
// are named when several settings change.
enum ConfigApply : uint8_t {
  kApplyNone,        // not handed over
  kApplyLive,        // nothing beyond the value
  kApplyFullscreen,  // the window's fullscreen mode (and then its size)
  kApplyWindow,      // the window's size
  kApplyFrameBlend,
  kApplyRunAhead,
  kApplyRewind,
  kApplySeats,       // the controllers are given their seats again
  kApplyRestartAudio,
  kApplyRestartRenderer,
  kApplyRestartRate,
};

// The long tips of the rows the page draws from the table.
#define QF_FRAME_BLEND_TIP                                                                                \
  "Average each frame with the previous one.\nSteadies alternate-frame flicker transparency\n(thrusters, "             \
  "explosions) as a CRT would; costs a\nlittle motion ghosting."

// clang-format off
// The two keys of player n (3..8, element i = n - 1), written for the seats the game has.
#define QF_CONFIG_SEAT(ROW, n, i)                                                                                      \
  ROW(kEnableGamepad##n, flag("GamepadMap", "EnableGamepad" #n, 0, kFlagAsTrueFalse),                                  \
      HOST_AT(EnableGamepad, i, kHostWrittenForSeat), NO_LAUNCHER, kHandNone, kApplySeats, PAGE_NONE)                  \
  ROW(kSourceP##n, number("Controller", "SourceP" #n, 0, kSourceRange),                                                \
      HOST_AT_READS(SourceP, i, kHostWrittenForSeat, read_source), LAUNCHER_FIELD_AT(sources, i), kHandSource,          \
      kApplySeats, PAGE_ELSEWHERE)

#define QF_CONFIG_ROWS(ROW)                                                                                            \
  /* Written back by the host, in the order it adds what a file lacks. */                                              \
  ROW(kWindowScale,                                                                                                    \
      in_new_file(unset_when_zero(number("Graphics", "WindowScale", 0, {0, 10, kClampToRange, 0}), 2), 3),             \
      HOST(WindowScale, kHostWritten), LAUNCHER_KEY(window_scale), kHandBounded, kApplyWindow,                         \
      PAGE_OWN("##window_scale"))                                                                                      \
  ROW(kFullscreen, offering(number("Graphics", "Fullscreen", 0, {0, 2, kKeepCurrent, 0}), &kFullscreenChoices),        \
      HOST(Fullscreen, kHostWritten), LAUNCHER_KEY(fullscreen), kHandCopy, kApplyFullscreen, PAGE_OWN("##fullscreen")) \
  ROW(kDisplayAspect, words("Graphics", "DisplayAspect", 0, &kAspectWords),                                            \
      HOST(DisplayAspect, kHostWritten), LAUNCHER_KEY_IF(display_aspect, aspect_offered), kHandWord, kApplyWindow,     \
      PAGE_OWN("###aspect_ratio"))                                                                                     \
  ROW(kOutputMethod, words("Graphics", "OutputMethod", 0, &kOutputWords),                                              \
      HOST(OutputMethod, kHostWritten), LAUNCHER_KEY(output_method), kHandWord, kApplyRestartRenderer, PAGE_ELSEWHERE) \
  ROW(kLinearFiltering, flag("Graphics", "LinearFiltering", 0),                                                        \
      HOST(LinearFiltering, kHostWritten), LAUNCHER_KEY(linear_filtering), kHandFlag, kApplyLive, PAGE_OWN("##filter")) \
  ROW(kShader, text("Graphics", "Shader"),                                                                             \
      HOST(Shader, kHostWritten), LAUNCHER_KEY_IF(shader, shader_offered), kHandText, kApplyLive,                      \
      PAGE_OWN("##shader_preset"))                                                                                     \
  ROW(kWidescreen, flag("Graphics", "Widescreen", 0),                                                                  \
      HOST(Widescreen, kHostWritten), NO_LAUNCHER, kHandNone, kApplyNone, PAGE_NONE)                                   \
  ROW(kEnableAudio, flag("Sound", "EnableAudio", 1),                                                                   \
      HOST(EnableAudio, kHostWritten), LAUNCHER_KEY(enable_audio), kHandFlag, kApplyRestartAudio, PAGE_ELSEWHERE)      \
  ROW(kAudioFreq,                                                                                                      \
      in_new_file(offering(number("Sound", "AudioFreq", 32040, {11025, 48000, kUseFallback, 44100}),                   \
                           &kAudioFreqChoices), 32000),                                                                \
      HOST(AudioFreq, kHostWritten), LAUNCHER_KEY(audio_freq), kHandCopy, kApplyRestartRate, PAGE_ELSEWHERE)           \
  ROW(kEnableGamepad1, flag("GamepadMap", "EnableGamepad1", 1, kFlagAsTrueFalse),                                      \
      HOST_AT(EnableGamepad, 0, kHostWritten), NO_LAUNCHER, kHandNone, kApplySeats, PAGE_NONE)                         \
  ROW(kEnableGamepad2, flag("GamepadMap", "EnableGamepad2", 1, kFlagAsTrueFalse),                                      \
      HOST_AT(EnableGamepad, 1, kHostWritten), NO_LAUNCHER, kHandNone, kApplySeats, PAGE_NONE)                         \
  ROW(kSkipLauncher, flag("General", "SkipLauncher", 0),                                                               \
      HOST(SkipLauncher, kHostWritten), LAUNCHER_KEY(skip_launcher), kHandFlag, kApplyLive, PAGE_ELSEWHERE)            \
  /* In axis units; the launcher's Deadzone rows are percent. */                                                       \
  ROW(kGamepadDeadzone, own("GamepadMap", "GamepadDeadzone", 3277, {0, 32767, kClampToRange, 0}),                      \
      HOST_READS(GamepadDeadzone, kHostWritten, read_deadzone), LAUNCHER_FIELD(deadzones), kHandDeadzone, kApplyLive,  \
      PAGE_ELSEWHERE)                                                                                                  \
  ROW(kPlayerName, text("Netplay", "PlayerName"),                                                                      \
      HOST(PlayerName, kHostWritten), NO_LAUNCHER, kHandNone, kApplyNone, PAGE_NONE)                                   \
  ROW(kFrameBlend, flag("Graphics", "FrameBlend", 0),                                                                  \
      HOST(FrameBlend, kHostWritten | kHostAlsoInCompat), LAUNCHER_KEY_IF(frame_blend, frame_blend_offered),           \
      kHandFlag, kApplyFrameBlend,                                                                                     \
      PAGE_CHECK(kPageSlotFilters, "##frame_blend", "Frame blending", QF_FRAME_BLEND_TIP))                             \
  ROW(kVSync, numbered(words("Graphics", "VSync", 1, &kVSyncWords), kLauncherVSyncNumbers),                            \
      HOST(VSync, kHostWritten | kHostAlsoInCompat), LAUNCHER_KEY_IF(vsync, vsync_offered), kHandWord, kApplyLive,     \
      PAGE_OWN("##vsync_mode"))                                                                                        \
  ROW(kRenderer, empty_written_as(text("Graphics", "Renderer"), "auto"),                                               \
      HOST(Renderer, kHostWritten | kHostAlsoInCompat), LAUNCHER_KEY_IF(renderer, renderer_offered), kHandRenderer,    \
      kApplyRestartRenderer, PAGE_OWN("##renderer"))                                                                   \
  ROW(kRunAhead, number("General", "RunAhead", 0, {0, 4, kClampToRange, 0}),                                           \
      HOST(RunAhead, kHostWritten | kHostAlsoInCompat), LAUNCHER_KEY_IF(run_ahead, run_ahead_offered), kHandCopy,      \
      kApplyRunAhead, PAGE_OWN("##run_ahead"))                                                                         \
  ROW(kVolume, number("Sound", "Volume", 100, {0, 100, kClampToRange, 0}),                                             \
      HOST(Volume, kHostWritten), LAUNCHER_KEY(volume), kHandVolume, kApplyLive, PAGE_ELSEWHERE)                       \
  /* A player's input source, 0 none, 1 keyboard, 2 gamepad, and whether a controller may take the seat. */            \
  ROW(kSourceP1, number("Controller", "SourceP1", 1, kSourceRange),                                                    \
      HOST_AT_READS(SourceP, 0, kHostWritten, read_source), LAUNCHER_KEY_AT(sources, 0), kHandSource, kApplySeats,     \
      PAGE_ELSEWHERE)                                                                                                  \
  ROW(kSourceP2, number("Controller", "SourceP2", 0, kSourceRange),                                                    \
      HOST_AT_READS(SourceP, 1, kHostWritten, read_source), LAUNCHER_KEY_AT(sources, 1), kHandSource, kApplySeats,     \
      PAGE_ELSEWHERE)                                                                                                  \
  QF_CONFIG_SEAT(ROW, 3, 2)                                                                                            \
  QF_CONFIG_SEAT(ROW, 4, 3)                                                                                            \
  QF_CONFIG_SEAT(ROW, 5, 4)                                                                                            \
  QF_CONFIG_SEAT(ROW, 6, 5)                                                                                            \
  QF_CONFIG_SEAT(ROW, 7, 6)                                                                                            \
  QF_CONFIG_SEAT(ROW, 8, 7)                                                                                            \
  /* The launcher offers four depths and six intervals; a value off its lists is shown as it is. */                    \
  ROW(kRewindEnabled, flag("Rewind", "Enabled", 1),                                                                    \
      HOST(RewindEnabled, kHostWrittenWithRewindKeys), LAUNCHER_KEY_IF(rewind_enabled, rewind_offered), kHandFlag,     \
      kApplyRewind, PAGE_OWN("##rewind_enabled"))                                                                      \
  ROW(kRewindDepth, offering(number("Rewind", "Depth", 60, {1, 600, kClampToRange, 0}), &kRewindDepthChoices),         \
      HOST(RewindDepth, kHostWrittenWithRewindKeys), LAUNCHER_KEY_IF(rewind_depth, rewind_offered), kHandPositive,     \
      kApplyRewind, PAGE_OWN("###rewind_depth"))                                                                       \
  ROW(kRewindInterval, offering(number("Rewind", "Interval", 6, {1, 60, kClampToRange, 0}), &kRewindIntervalChoices),  \
      HOST(RewindInterval, kHostWrittenWithRewindKeys), LAUNCHER_KEY_IF(rewind_interval, rewind_offered),              \
      kHandPositive, kApplyRewind, PAGE_OWN("###rewind_interval"))                                                     \
  /* The bindings the VolumeUp/VolumeDown conversion gives; the key map reads the lines. */                            \
  ROW(kVolumeUpKey, text("KeyMap", "VolumeUp"), HOST_OWN(kHostWrittenAfterKeyMapConversion, nullptr,                   \
      write_keypad_plus), NO_LAUNCHER, kHandNone, kApplyNone, PAGE_NONE)                                               \
  ROW(kVolumeDownKey, text("KeyMap", "VolumeDown"), HOST_OWN(kHostWrittenAfterKeyMapConversion, nullptr,               \
      write_keypad_minus), NO_LAUNCHER, kHandNone, kApplyNone, PAGE_NONE)                                              \
                                                                                                                       \
  /* Read by the host only. */                                                                                         \
  /* A window's width and height, each at most what SDL makes a window of (0: automatic). */                           \
  ROW(kWindowSize, own("Graphics", "WindowSize", 0, {0, 16384, kKeepCurrent, 0}),                                      \
      HOST_OWN(kHostRead, read_window_size, nullptr), NO_LAUNCHER, kHandNone, kApplyNone, PAGE_NONE)                   \
  ROW(kNewRenderer, in_new_file(flag("Graphics", "NewRenderer", 0), 1),                                                \
      HOST(NewRenderer, kHostRead), NO_LAUNCHER, kHandNone, kApplyNone, PAGE_NONE)                                     \
  ROW(kIgnoreAspectRatio, flag("Graphics", "IgnoreAspectRatio", 0),                                                    \
      HOST(IgnoreAspectRatio, kHostRead), LAUNCHER_KEY(ignore_aspect_ratio), kHandFlag, kApplyLive, PAGE_ELSEWHERE)    \
  ROW(kNoSpriteLimits, in_new_file(flag("Graphics", "NoSpriteLimits", 0), 1),                                          \
      HOST(NoSpriteLimits, kHostRead), NO_LAUNCHER, kHandNone, kApplyNone, PAGE_NONE)                                  \
  ROW(kAudioChannels, number("Sound", "AudioChannels", 2, {1, 2, kUseFallback, 2}),                                    \
      HOST(AudioChannels, kHostRead), NO_LAUNCHER, kHandNone, kApplyNone, PAGE_NONE)                                   \
  /* A power of two within the range, else the fallback. */                                                            \
  ROW(kAudioSamples, power_of_two(number("Sound", "AudioSamples", 512, {1, 32768, kUseFallback, 2048})),               \
      HOST(AudioSamples, kHostRead), NO_LAUNCHER, kHandNone, kApplyNone, PAGE_NONE)                                    \
  ROW(kAutosave, number("General", "Autosave", 0, kAnyNumber),                                                         \
      HOST_READS(Autosave, kHostRead, read_nonzero), NO_LAUNCHER, kHandNone, kApplyNone, PAGE_NONE)                    \
  ROW(kDisplayPerfInTitle, flag("General", "DisplayPerfInTitle", 0),                                                   \
      HOST(DisplayPerfInTitle, kHostRead), NO_LAUNCHER, kHandNone, kApplyNone, PAGE_NONE)                              \
  ROW(kDisableFrameDelay, flag("General", "DisableFrameDelay", 0),                                                     \
      HOST(DisableFrameDelay, kHostRead), NO_LAUNCHER, kHandNone, kApplyNone, PAGE_NONE)                               \
  /* Kept for old files: checked, and nothing acts on it. */                                                           \
  ROW(kEnableSnes9xOracle, flag("General", "EnableSnes9xOracle", 0),                                                   \
      HOST_OWN(kHostRead, read_ignored_flag, nullptr), NO_LAUNCHER, kHandNone, kApplyNone, PAGE_NONE)                  \
  ROW(kRewindGesture, text("Controller", "RewindGesture"),                                                             \
      HOST(RewindGesture, kHostRead), NO_LAUNCHER, kHandNone, kApplyNone, PAGE_NONE)                                   \
  ROW(kLauncherGesture, text("Controller", "LauncherGesture"),                                                         \
      HOST(LauncherGesture, kHostRead), NO_LAUNCHER, kHandNone, kApplyNone, PAGE_NONE)                                 \
  /* [Video] and [Emulation]: the old name of LinearFiltering. */                                                      \
  ROW(kLinearFilterCompat, flag("Video", "LinearFilter", 0),                                                           \
      HOST(LinearFiltering, kHostRead), NO_LAUNCHER, kHandNone, kApplyNone, PAGE_NONE)                                 \
  ROW(kExposeCoverageMod, flag("Diagnostics", "ExposeCoverageMod", 0),                                                 \
      HOST(ExposeCoverageMod, kHostRead), NO_LAUNCHER, kHandNone, kApplyNone, PAGE_NONE)                               \
  /* -1 means not set. */                                                                                              \
  ROW(kCoverageCapture, flag("Diagnostics", "CoverageCapture", -1),                                                    \
      HOST(CoverageCapture, kHostRead), NO_LAUNCHER, kHandNone, kApplyNone, PAGE_NONE)                                 \
                                                                                                                       \
  /* Kept in config.ini by the launcher only; the host reports them "Can't parse" or ignores them. */                  \
  ROW(kMsu1Enabled, flag("Sound", "Msu1Enabled", 0),                                                                   \
      NO_HOST, LAUNCHER_KEY_IF(msu1_enabled, msu1_offered), kHandNone, kApplyNone, PAGE_ELSEWHERE)                     \
  ROW(kMsu1Dir, text("Sound", "Msu1Dir"),                                                                              \
      NO_HOST, LAUNCHER_KEY_IF(msu1_dir, msu1_offered), kHandNone, kApplyNone, PAGE_ELSEWHERE)                         \
  /* The launcher offers 0 to 50 percent in steps of 5. */                                                             \
  ROW(kDeadzone, offering(number("GamepadMap", "Deadzone", 0, {0, 100, kKeepCurrent, 0}), &kDeadzoneChoices),          \
      NO_HOST, LAUNCHER_KEY_AT(deadzones, 0), kHandNone, kApplyNone, PAGE_ELSEWHERE)                                   \
  ROW(kDeadzoneP2, offering(number("GamepadMap", "DeadzoneP2", 0, {0, 100, kKeepCurrent, 0}), &kDeadzoneChoices),      \
      NO_HOST, LAUNCHER_KEY_AT(deadzones, 1), kHandNone, kApplyNone, PAGE_ELSEWHERE)                                   \
  ROW(kGuidP1, text("Controller", "GuidP1"), NO_HOST, LAUNCHER_KEY_AT(pad_guids, 0), kHandNone, kApplyNone,            \
      PAGE_ELSEWHERE)                                                                                                  \
  ROW(kGuidP2, text("Controller", "GuidP2"), NO_HOST, LAUNCHER_KEY_AT(pad_guids, 1), kHandNone, kApplyNone,            \
      PAGE_ELSEWHERE)
// clang-format on
