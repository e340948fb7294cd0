// host/gamepad_controls.h
//
// A controller's buttons as config.ini's Controls lists name them, for both sides of the file:
// the host's gamepad map reads the lists, the launcher's controller rows read and write them.
// One table of names, one default list and one way of splitting a list.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Controller button names and their ids (SDL's game-controller button numbers: 0 A, 1 B, 2 X,
// 3 Y, 4 Back, 5 Guide, 6 Start, 7 L3, 8 R3, 9 L1, 10 R1, 11-14 the d-pad; 15 L2 and 16 R2, the
// triggers), in matching order: compared case-insensitively as prefixes, so "Back" comes before
// "B". L1 and R1 have a second name, Lb and Rb, the one the files write.
constexpr int kGamepadKeyNameCount = 19;
extern const char* const kGamepadKeyNames[kGamepadKeyNameCount];
extern const uint8_t kGamepadKeyIds[kGamepadKeyNameCount];
// The name a file writes for a button id (the last of its names in the table), null for an id
// without one.
const char* GamepadButtonName(int id);

// The button of each command of a Controls row, in row order (Up, Down, Left, Right, Select,
// Start, A, B, X, Y, L, R): DpadUp, DpadDown, DpadLeft, DpadRight, Back, Start, B, A, Y, X, Lb, Rb.
constexpr int kGamepadControlsRows = 12;
extern const uint8_t kDefaultGamepadCmds[kGamepadControlsRows];
// That list as a Controls line's value writes it: the names joined by ", ".
std::string GamepadDefaultControls();

// The elements of a Controls list, at most `most`: the text split at ',', the blanks before each
// element skipped and those after it kept. An empty element leaves its row unbound.
std::vector<std::string> GamepadControlsElements(const char* list, int most);
