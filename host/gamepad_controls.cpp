// host/gamepad_controls.cpp
#include "host/gamepad_controls.h"

#include "host/util.h"

// Pairs controller button names with ids for reading and writing Controls lists, builds the
// default list from the same table, and splits a list into its elements.
const char* const kGamepadKeyNames[kGamepadKeyNameCount] = {
    "Back", "Guide", "Start", "L3", "R3", "L1", "R1", "DpadUp", "DpadDown", "DpadLeft",
    "DpadRight", "L2", "R2", "Lb", "Rb", "A", "B", "X", "Y"};
const uint8_t kGamepadKeyIds[kGamepadKeyNameCount] = {4,  5,  6,  7,  8, 9, 10, 11, 12, 13,
                                                      14, 15, 16, 9, 10, 0, 1,  2,  3};
const uint8_t kDefaultGamepadCmds[kGamepadControlsRows] = {11, 12, 13, 14, 4, 6, 1, 0, 3, 2, 9, 10};

const char* GamepadButtonName(int id) {
  const char* name = nullptr;
  // The scan runs on after a match, so the later of two names wins: id 9 matches L1, then Lb, and
  // yields Lb.
  for (int i = 0; i < kGamepadKeyNameCount; i++)
    if (kGamepadKeyIds[i] == id) name = kGamepadKeyNames[i];
  return name;
}

std::string GamepadDefaultControls() {
  std::string list;
  for (int k = 0; k < kGamepadControlsRows; k++) {
    if (k) list += ", ";
    list += GamepadButtonName(kDefaultGamepadCmds[k]);
  }
  return list;
}

std::vector<std::string> GamepadControlsElements(const char* list, int most) {
  std::vector<std::string> elements;
  // The split runs on a private copy, so the caller's text stays untouched; a null list gives no
  // elements.
  std::string copy = list ? list : "";
  char* cursor = copy.data();
  while (int(elements.size()) < most)
    if (char* element = NextDelim(&cursor, ',')) elements.emplace_back(element);
    else break;
  return elements;
}
