// launcher/launcher_rom.h
//
// Choosing the game file and judging it: is this the dump the build was made from? The verdict
// gates PLAY, decides whether the path is remembered, and is what the game panel shows as a
// headline, a message and a report. The file is read whole once per choice and hashed with all
// three digests; SHA-256 rows, SHA-1 texts and the CRC-32 from the host's record decide, and the
// host's catalog of known dumps names what else the file is.
#pragma once
#include <cstddef>

struct LauncherModel;

// Records and judges the file (null or empty clears the choice). A path longer than rom_path
// holds is refused with "That file's path is too long." in status_error_text and the previous
// ROM stays. A subchannel file (".sbi") is attached to the current disc instead.
void launcher_model_set_rom(LauncherModel* model, const char* path);

// The verdict's headline ("ROM verified", "Wrong ROM", ...) with the model's media word; the
// snprintf result.
int launcher_model_rom_headline(const LauncherModel* model, char* buf, size_t size);

// The report the game panel copies: game and headline, file, digests, identification,
// requirement and message, one per line. Its length (0 when buf is null or size 0).
int launcher_model_rom_report(const LauncherModel* model, char* buf, size_t size);

// The descriptor gives something to verify against: an expected CRC-32, SHA-256 rows, SHA-1
// texts, or a revision row flagged as expected.
bool launcher_model_rom_has_fingerprint(const LauncherModel* model);

// What the build wants, as the messages name it: the names of the expected revision rows with
// their first digest, else the first expected digest; "" when the descriptor names nothing.
void launcher_model_rom_requirement(const LauncherModel* model, char* buf, size_t size);

const char* launcher_model_rom_path(const LauncherModel* model);
// The prepared patch's output when there is one, else rom_path; "" for a null model.
const char* launcher_model_effective_rom_path(const LauncherModel* model);
bool launcher_model_rom_verified(const LauncherModel* model);
// Whether the chosen cartridge file can start at all, whatever the identity says: false for an
// archive, a file that could not be read and one the console refuses to load (verdicts 5 to 7).
// PLAY and rom.cfg both ask.
bool launcher_model_rom_playable(const LauncherModel* model);

// A ROM that could not be checked because the descriptor gives nothing to check it against
// (verdict 2): neither good nor bad, and shown so.
bool launcher_model_rom_unchecked(const LauncherModel* model);

// The line of why the game panel shows under the verdict when the verdict's own message says
// nothing: why an unchecked ROM cannot be checked, and that a path with a line break is not
// remembered in rom.cfg. Returns the length written (0 and "" when there is nothing to say).
int launcher_model_rom_aside(const LauncherModel* model, char* buf, size_t size);

// In the in-game launcher: the chosen file is another game than the one running (its bytes
// differ), so RESUME ends the running game and starts this one.
bool launcher_model_rom_switches_game(const LauncherModel* model);
